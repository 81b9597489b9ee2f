/*
 * Joins the folder tree, the message list and the login's stores, and turns clicks, keys, drops,
 * menu commands and two timers into changes of mails and folders. A click on a folder fills the
 * list and then makes that folder the current one. Commands on the selection turn its rows into
 * text entries, hand them to a store routine, and take off the rows whose entries the routine
 * removed. A row selection is remembered by mail id and starts the preview timer, which shows the
 * mail and starts the mark-as-read timer. Code that selects rows itself switches the selection
 * event off first.
 */
#include "ui/mainwindow/mail_panes.h"

#include "core/base/daynumber.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/profile/profile_error.h"
#include "core/startup/login_upkeep.h"
#include "core/state/dialog_service.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "core/upkeep/mail_selection.h"
#include "core/upkeep/store_rewrites.h"
#include "mainwindow/folders/folder_recount.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_fill.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/mainwindow/pane_keys.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

namespace vexo {

namespace {

// Runs a hook if one is set. An empty std::function would throw when called, so hooks that may be
// unset go through here or are tested first.
template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

// Message texts and language lines of the panes.
constexpr int kDeleteFolderQuestion = 27;  // "Do You really want to delete the Folder ...?"
constexpr int kDeleteMailQuestion = 28;    // "Do You really want to delete the eMail?"
constexpr int kMarkAsReadLine = 532;
constexpr int kDefaultDaysLine = 636;
constexpr int kMailsFoundLine = 619;
constexpr int kDeleteAttachmentsLine = 755;

// The rows whose entries a store routine took off its list (it leaves the entries it found no
// mail for, in their order). Entries compare by their first six lines: the routine may have
// rewritten the unread line.
QList<int> RowsTakenOff(const QList<int>& rows, const ByteLines& before, const ByteLines& after)
{
    // Both lists are flat: entry i takes the k lines from i * k on. The comparison leaves out the
    // last line of an entry, the unread one.
    constexpr int k = MailSelectionEntry::kLines;
    const auto same = [&](qsizetype b, qsizetype a) {
        for (int j = 0; j < k - 1; ++j)
            if (before.at(b + j) != after.at(a + j))
                return false;
        return true;
    };
    // One pass is enough because the routine keeps the order. With rows 4, 7, 9 and only the entry
    // of 7 left in after: 4 differs from it and is taken, 7 matches and moves a on, and for 9
    // nothing is left to compare, so it is taken too. The result is 4 and 9.
    QList<int> taken;
    qsizetype a = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const qsizetype b = qsizetype(i) * k;
        if (a + k <= after.size() && same(b, a))
            a += k;  // still on the list: not found
        else
            taken << rows[i];
    }
    return taken;
}

// The last component of a folder path and the path before it ("\" when there is none).
std::pair<QByteArray, QByteArray> SplitLastComponent(const QByteArray& path)
{
    // Components A, B and C give the name C and the parent path "A\B\"; a single component A gives
    // A and "\". The parent keeps its closing backslash, the form in which folder paths are built
    // here.
    QList<QByteArray> parts = FolderPathComponents(path);
    if (parts.isEmpty())
        return {QByteArray(), QByteArrayLiteral("\\")};
    const QByteArray last = parts.takeLast();
    return {last, parts.isEmpty() ? QByteArrayLiteral("\\") : parts.join('\\') + '\\'};
}

}  // namespace

// Switches the list's selection event off for a scope and back to what it was.
class MailPanes::Unhooked {
public:
    // A counter and not a flag, so scopes can nest: the event comes back when the outermost scope
    // ends.
    explicit Unhooked(MailPanes& panes) : panes_(panes) { ++panes_.unhookDepth_; }
    ~Unhooked() { --panes_.unhookDepth_; }
    Unhooked(const Unhooked&) = delete;
    Unhooked& operator=(const Unhooked&) = delete;

private:
    MailPanes& panes_;
};

// The views and their models must be in place in the main window before the panes are built: the
// hooks are set on the views and the signals connected here once.
MailPanes::MailPanes(Program& program, MainWindow& main) : program_(program), main_(main)
{
    FolderTreeView* tree = main_.folderTree();
    MessageListView* list = main_.messageList();
    // The tree accepts drops by the object name of the source list. DropRowsOnFolder() compares
    // with the same name to tell the message list from other lists.
    tree->acceptDropsFrom(list->objectName());
    tree->onDrop = [this](const QString& source, const QModelIndex& node) { DropRowsOnFolder(source, node); };
    tree->onKeyUp = [this](QKeyEvent* e) { treeKeyUp(e); };
    tree->onContextMenu = [this](const QModelIndex& node, const QPoint& at) { showFolderMenu(node, at); };
    // Only a click is connected, not a change of the tree's selection. Code that moves the
    // selection itself therefore fills no list unless it calls FolderClicked(), as clickNode()
    // does.
    connect(tree, &QAbstractItemView::clicked, this, [this] { FolderClicked(); });

    // This hangs on the selection model the view has now. QAbstractItemView::setModel() creates a
    // new one, so giving the list another model later would lose the connection.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MailPanes::listSelectionChanged);
    list->onKeyDown = [this](QKeyEvent* e) { return listKeyDown(e); };
    list->onKeyUp = [this](QKeyEvent* e) { listKeyUp(e); };
    list->onDoubleClick = [this](const QModelIndex& at) { listDoubleClicked(at.row()); };
    list->onContextMenu = [this](const QPoint& at) {
        if (QMenu* menu = main_.menu(QStringLiteral("PopupMenu2")))
            menu->exec(at);
    };

    // Both timer handlers stop their timer first, so one start leads to one run.
    connect(main_.autoviewTimer(), &QTimer::timeout, this, &MailPanes::autoview);
    connect(main_.markAsReadTimer(), &QTimer::timeout, this, &MailPanes::markShownMailRead);
    wireMenus();
}

MailPanes::~MailPanes() = default;

void MailPanes::wireMenus()
{
    // An action the main window does not have is skipped without a message, so a misspelled name
    // here shows up only as a menu entry that does nothing.
    const auto on = [this](const char* name, std::function<void()> run) {
        if (QAction* a = main_.action(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    };
    // PopupMenu1 on the node it was opened on.
    on("NewFolder1", [this] { NewFolder(menuNode_); });
    // menuNode_ is read when the action fires, not when it is connected, so these commands work on
    // the node that showFolderMenu() stored last.
    on("Properties1", [this] { FolderProperties(menuNode_); });
    on("DeleteFolder1", [this] { DeleteFolder(menuNode_); });
    on("Deleteallemals1", [this] { DeleteAllMails(menuNode_); });
    on("Deleteallattachmentsinthisfolder1", [this] { DeleteAllAttachments(menuNode_); });
    on("MarkalleMailsasread2", [this] { MarkAllMailsRead(menuNode_); });
    on("Usefilter1", [this] { UseFilter(menuNode_); });
    // Opened beside the nodes, the menu has no valid node and the import gets an empty path, which
    // leaves the choice of the first folder to the move dialog.
    on("ImporteMail1", [this] {
        if (commands.importMails)
            commands.importMails(menuNode_.isValid() ? treeModel().folderPath(menuNode_) : QByteArray());
    });
    // The list's "Show" filters and "Move To".
    on("AlleMailsnewerthenDays1", [this] { ShowMailsNewerThan(9); });
    // The argument is the number of days handed to the filter. These filters narrow the rows now
    // listed, while AlleMails1 below fills the list again from the store and so undoes them.
    on("AlleMailsnewerthen1", [this] { ShowMailsNewerThan(2); });
    on("AlleMailsnewerthen1day1", [this] { ShowMailsNewerThan(1); });
    on("AllunreadeMails1", [this] { ShowUnreadMails(); });
    on("AllunreplyedeMails1", [this] { ShowUnrepliedMails(); });
    on("AlleMails1", [this] { ShowFolderMails(currentFolder()); });
    on("MoveTo1", [this] { MoveToCommand(); });
}

// ------------------------------------------------------------------------- helpers

UserData* MailPanes::data() const
{
    // Null while no login is open. Methods that touch the login's data test this first, since a
    // timer, key or menu command can arrive without one.
    return program_.data.get();
}

MailStore* MailPanes::store() const
{
    // Null without a login and also when the login has no mail store, so one test covers both
    // cases.
    return data() ? data()->mailStore.get() : nullptr;
}

FolderTreeModel& MailPanes::treeModel() const
{
    return *main_.folderTreeModel();
}

MessageListModel& MailPanes::listModel() const
{
    return *main_.messageListModel();
}

QString MailPanes::messageText(int n) const
{
    // A text that is missing or empty in the loaded message texts falls back to the English one,
    // so a question is not asked with a blank text because of a gap in a translation.
    const QString text = program_.app.messageTexts.value(n);
    return text.isEmpty() ? EnglishMessageTexts().value(n) : text;
}

QString MailPanes::languageText(int n) const
{
    return LanguageText(program_.app, n);
}

void MailPanes::clearReadingPane()
{
    if (main_.clearReadingPane)
        main_.clearReadingPane();
}

void MailPanes::showRowCount(int languageLine)
{
    // The number and the language line are joined with nothing between them, so a space has to
    // come from the line itself.
    main_.setStatusPanel(0, QString::number(listModel().count()) + languageText(languageLine));
}

bool MailPanes::selectionHooked() const
{
    // Three independent switches: detached_ is set from outside through setSelectionHooked(),
    // jumping_ lasts from the press of a paging key to the next key release, and unhookDepth_
    // counts the open Unhooked scopes. The selection event counts only when all three are off.
    return !detached_ && !jumping_ && unhookDepth_ == 0;
}

void MailPanes::applySettings()
{
    // Passes on the settings that the models and the timer hold as copies of their own. Other
    // settings, such as newMailsOnTop and autoviewMessage, are read at the time of use and need no
    // call here.
    const Settings& s = program_.settings;
    treeModel().setBoldUnreadFolders(s.boldUnreadFolders);
    listModel().setDateFormatIndex(s.dateFormatIndex);
    setMarkAsReadDelay(s.secondsUntilRead);
}

void MailPanes::setMarkAsReadDelay(const QByteArray& secondsText)
{
    // Text that is no number, or a negative one, leaves the interval as it was. " 3 " gives 3000
    // ms and "0" gives 1 ms. The product is taken in 64 bits and capped: 3000000 seconds would be
    // 3000000000 ms, more than an int holds, and become INT_MAX.
    bool ok = false;
    const int seconds = secondsText.trimmed().toInt(&ok);
    if (!ok || seconds < 0)
        return;
    const qint64 ms = qint64(seconds) * 1000;
    main_.markAsReadTimer()->setInterval(ms == 0 ? 1 : int(std::min<qint64>(ms, INT_MAX)));
}

QByteArray MailPanes::currentFolder() const
{
    return program_.settings.currentFolder;
}

void MailPanes::setCurrentFolder(const QByteArray& folder)
{
    // The current folder is kept in the settings and the store is told of each change, so code
    // that changes it should come through here. Without a store the setting still changes.
    program_.settings.currentFolder = folder;
    if (MailStore* s = store())
        s->setCurrentFolder(folder);
}

void MailPanes::prepareUpkeep(UpkeepContext& ctx)
{
    // Gives a store routine its ways back into the panes. To be called on the context before the
    // routine runs, as the delete, move and attachment commands do.
    ctx.clearReadingPane = [this] { clearReadingPane(); };
    ctx.showRowCount = nullptr;  // the panes show the count once their rows are gone
    ctx.showFolderMails = [this](const QByteArray& folder) {
        // Only the shown folder's list is filled again; another folder's mails are not shown.
        if (folder == currentFolder())
            ShowFolderMails(currentFolder());
    };
}

// ------------------------------------------------------------------------- folder tree

void MailPanes::connectCounters()
{
    // Called on each tree rebuild. When the counter model is the one already connected nothing
    // happens; otherwise each rebuild would add a connection and one change would be delivered
    // several times. A new login brings another model, and the old connection is cut before the
    // new one is made.
    FolderCounterModel* counters = data() ? data()->folderCounters.get() : nullptr;
    if (counters == counters_.data())
        return;
    QObject::disconnect(countersConnection_);
    counters_ = counters;
    if (!counters)
        return;
    FolderTreeModel* tree = &treeModel();
    // The check thread changes the numbers too: they reach the tree on the GUI thread.
    countersConnection_ = connect(
        counters, &FolderCounterModel::countChanged, tree,
        [tree](const QByteArray& path, int count) { tree->setFolderCount(path, count); }, Qt::QueuedConnection);
}

void MailPanes::RebuildFolderTree()
{
    // Counts the folders anew, works out the image of each node, then replaces the nodes and puts
    // the expanded and selected ones back. Without a login or store the tree is emptied instead.
    UserData* d = data();
    if (!d || !d->mailStore) {
        ClearFolderTree();
        return;
    }
    connectCounters();
    Session& session = d->session;
    FolderRoles roles;
    {
        // The pairs are copied under the lock and the lock is let go before the recount, which
        // then works on the copies.
        LockGuard guard(session.locks().folderCounter);
        roles.deletedFolderPairs = session.lists().deletedFolderPairs;
        roles.outboxSentPairs = session.lists().outboxSentPairs;
    }
    const FolderRecount recount = RecountFolders(*d->mailStore, d->registries.get(), d->folderSettings.get(),
                                                 roles.outboxSentPairs);
    // A failed save of the counts is only logged. The fresh numbers are in recount all the same
    // and the tree is built from them.
    if (!recount.saved)
        program_.app.addLogLine("UnRead.dat: " + recount.saved.error.toUtf8());
    const QList<QByteArray> folders = d->folderSettings->ListFolders();
    const AccountStore* accounts = d->accounts.get();
    // Wraps a test of the account store so that it can be asked for any path: without accounts, or
    // when the account file cannot be read, the answer is no and the rebuild goes on.
    const auto guarded = [accounts](bool (AccountStore::*test)(const QByteArray&) const) {
        return [accounts, test](const QByteArray& path) {
            try {
                return accounts && (accounts->*test)(path);
            } catch (const ProfileFileError&) {
                return false;  // a damaged account block names no folder
            }
        };
    };
    roles.isSpamFolder = guarded(&AccountStore::IsSpamFolder);
    roles.isInboxFolder = guarded(&AccountStore::IsInboxFolder);
    roles.isSentFolder = guarded(&AccountStore::IsSentFolder);
    // The images before the tree lock: the account lookups take a lock of their own.
    QHash<QByteArray, int> images;
    images.insert(kRootFolder, FolderNodeImage(kRootFolder, roles));
    // Each prefix of a folder path gets an image, since parents are nodes too even when they are
    // not in the list. For "A\B\" these are "A\" and "A\B\". A prefix shared by several folders is
    // worked out once.
    for (const QByteArray& folder : folders) {
        QByteArray path;
        for (const QByteArray& part : FolderPathComponents(folder)) {
            path += part + '\\';
            if (!images.contains(path))
                images.insert(path, FolderNodeImage(path, roles));
        }
    }

    FolderTreeView* view = main_.folderTree();
    // Taken as paths before the rebuild, because model indexes do not outlive the nodes they point
    // to. Without a selected node the current folder is the one to mark afterwards.
    const QStringList expanded = expandedFolders();
    const QModelIndex selected = view->selectedNode();
    const QByteArray selectedPath = selected.isValid() ? treeModel().folderPath(selected) : currentFolder();
    {
        LockGuard tree(session.locks().folderTree);
        // The nodes and the counter model change under the same lock, so code that takes the lock
        // sees them in step. A path without a prepared image gets image 5.
        treeModel().rebuild(folders, recount.counts, [&images](const QByteArray& p) { return images.value(p, 5); });
        // The numbers of every node, which AddToFolderCount changes until the next rebuild.
        d->folderCounters->clear();
        for (const QModelIndex& node : treeModel().allNodes())
            d->folderCounters->setCount(treeModel().folderPath(node), treeModel().count(node));
    }
    // The root is opened in any case, then the nodes that were open before. A folder that is gone
    // is left out.
    view->expand(treeModel().rootIndex());
    expandFolders(expanded);
    // Marks the node without a click, so the message list is not filled again by a rebuild.
    const QModelIndex again = treeModel().indexOfFolder(selectedPath);
    if (again.isValid())
        view->selectionModel()->setCurrentIndex(again, QItemSelectionModel::ClearAndSelect);
}

void MailPanes::ClearFolderTree()
{
    treeModel().clear();
}

QStringList MailPanes::expandedFolders() const
{
    // Holds paths in the form that indexOfNodePath() looks up in expandFolders(), so the pair can
    // be used around a rebuild.
    QStringList paths;
    FolderTreeView* view = main_.folderTree();
    for (const QModelIndex& node : treeModel().allNodes())
        if (view->isExpanded(node))
            paths << treeModel().nodeFolderPath(node);
    return paths;
}

void MailPanes::expandFolders(const QStringList& paths)
{
    FolderTreeView* view = main_.folderTree();
    view->expand(treeModel().rootIndex());
    for (const QString& path : paths) {
        const QModelIndex node = treeModel().indexOfNodePath(path);
        if (node.isValid())
            view->expand(node);
    }
}

void MailPanes::FolderClicked()
{
    // Works on the selected node, so a click and a key release share this path. A click beside the
    // nodes with nothing selected does nothing.
    const QModelIndex node = main_.folderTree()->selectedNode();
    if (!node.isValid())
        return;
    // The user is looking at the mails now, so the popup is closed and the sound stopped before
    // the list is filled.
    Call(program_.hooks.closeNewMailPopup);
    if (program_.soundAvailable && commands.stopNewMailSound)
        commands.stopNewMailSound();
    const QByteArray folder = treeModel().folderPath(node);
    ShowFolderMails(folder);
    MessageListView* list = main_.messageList();
    if (listModel().count() > 0) {
        // Goes to the end where the newest mails are. For a click on the folder already shown this
        // overrides the top row that ShowFolderMails() has just put back.
        if (program_.settings.newMailsOnTop)
            list->scrollToTop();
        else
            list->scrollToBottom();
    }
    // After the fill, so that the fill of another folder keeps no selection.
    setCurrentFolder(folder);
    clearReadingPane();
}

void MailPanes::clickNode(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // Setting the current index sends no clicked signal, so the handler is called directly.
    // Commands on a whole folder use this to make sure the list shows that folder before they
    // select its rows.
    main_.folderTree()->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
    FolderClicked();
}

void MailPanes::treeKeyUp(QKeyEvent* event)
{
    const QModelIndex node = main_.folderTree()->selectedNode();
    // Delete ends here, because DeleteFolder() rebuilds the tree itself.
    if (event->key() == Qt::Key_Delete) {
        if (node.isValid())
            DeleteFolder(node);
        return;
    }
    if (IsExactlyCtrl(event)) {
        switch (event->key()) {
        case Qt::Key_N: Call(commands.newMail); break;
        case Qt::Key_R: Call(commands.reply); break;
        case Qt::Key_F: Call(commands.forward); break;
        case Qt::Key_E: Call(commands.startMailCheck); break;
        default: break;
        }
    }
    // Other keys, the Ctrl shortcuts among them, end with the selected folder being shown. This is
    // how moving through the tree with the arrow keys fills the list.
    if (node.isValid())
        FolderClicked();
}

void MailPanes::showFolderMenu(const QModelIndex& node, const QPoint& globalPos)
{
    QMenu* menu = main_.menu(QStringLiteral("PopupMenu1"));
    if (!menu)
        return;
    // Set before exec(), which returns only when the menu is closed: the chosen command runs
    // inside it and reads this node.
    menuNode_ = node;
    // These commands need a folder. NewFolder1 and ImporteMail1 are left out because they also
    // work without a node.
    for (const char* name : {"DeleteFolder1", "Properties1", "MarkalleMailsasread2", "Deleteallemals1",
                             "Usefilter1", "Deleteallattachmentsinthisfolder1"})
        if (QAction* a = main_.action(QString::fromLatin1(name)))
            a->setEnabled(node.isValid());
    menu->exec(globalPos);
    // The right click marked the node it was made on; the tree marks the shown folder again
    // (a command that showed another folder made that one the shown folder).
    const QModelIndex shown = treeModel().indexOfFolder(currentFolder());
    if (shown.isValid() && main_.folderTree()->selectedNode() != shown)
        main_.folderTree()->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
}

void MailPanes::NewFolder(const QModelIndex& node)
{
    // The same window name serves FolderProperties(), which locks the name and the parent. That is
    // why both fields are enabled again below and the boxes are set to their starting state.
    auto* dialog = program_.window<FolderDialog>(QStringLiteral("Form7"));
    if (!dialog || !data())
        return;
    const QString days = languageText(kDefaultDaysLine);
    dialog->setRootFolder(false);
    dialog->nameEdit()->clear();
    dialog->deleteDaysEdit()->setText(days);
    dialog->moveDaysEdit()->setText(days);
    dialog->setFolderChoices(data()->folderSettings->ListFoldersW());
    // The new folder starts under the node the menu was opened on, or under the root when there
    // was none.
    dialog->parentBox()->setCurrentText(node.isValid() ? QString::fromUtf8(treeModel().folderPath(node))
                                                       : QString::fromLatin1(kRootFolder));
    dialog->noMessageBox()->setChecked(false);
    dialog->deleteBox()->setChecked(false);
    dialog->moveBox()->setChecked(false);
    dialog->countAllBox()->setChecked(false);
    dialog->attachmentsBox()->setChecked(true);
    dialog->urlsBox()->setChecked(true);
    dialog->nameEdit()->setEnabled(true);
    dialog->parentBox()->setEnabled(true);
    // show() does not wait for the user, so the tree is rebuilt from this callback once the dialog
    // has saved.
    dialog->onSaved = [this] { RebuildFolderTree(); };
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MailPanes::FolderProperties(const QModelIndex& node)
{
    auto* dialog = program_.window<FolderDialog>(QStringLiteral("Form7"));
    if (!dialog || !data() || !node.isValid())
        return;
    const QByteArray path = treeModel().folderPath(node);
    const bool root = treeModel().isRoot(node);
    // A node without settings of its own (a parent component) shows the defaults.
    TFolder folder;
    // The catch assigns a fresh TFolder, which drops whatever the call had filled in before it
    // threw.
    try {
        data()->folderSettings->GetFolderSettings(path, folder);
    } catch (const ProfileFileError&) {
        folder = TFolder();
    }
    const QString days = languageText(kDefaultDaysLine);
    dialog->setFolderChoices(data()->folderSettings->ListFoldersW());
    dialog->setRootFolder(root);
    if (root) {
        dialog->nameEdit()->setText(QString::fromLatin1(kRootFolder));
        dialog->parentBox()->setCurrentText(QString());
    } else {
        const auto [name, parent] = SplitLastComponent(path);
        dialog->nameEdit()->setText(QString::fromUtf8(name));
        dialog->parentBox()->setCurrentText(QString::fromUtf8(parent));
    }
    // -1 stands for switched off. DeleteAfterDays of 30 checks the box and shows 30; -1 leaves the
    // box empty and puts the default days in the field, ready in case the user checks it.
    // MoveAfterDays works the same way.
    dialog->deleteBox()->setChecked(folder.DeleteAfterDays != -1);
    dialog->deleteDaysEdit()->setText(folder.DeleteAfterDays != -1 ? QString::number(folder.DeleteAfterDays) : days);
    dialog->moveBox()->setChecked(folder.MoveAfterDays != -1);
    dialog->moveDaysEdit()->setText(folder.MoveAfterDays != -1 ? QString::number(folder.MoveAfterDays) : days);
    dialog->moveTargetBox()->setCurrentText(QString::fromUtf8(folder.MoveTarget));
    dialog->noMessageBox()->setChecked(folder.NoNewMailMessage);
    dialog->countAllBox()->setChecked(folder.CountAll);
    dialog->attachmentsBox()->setChecked(folder.AllowAttachments);
    dialog->urlsBox()->setChecked(folder.AllowUrls);
    // Name and parent make up the path under which the settings are found, so they can be read
    // here but not changed.
    dialog->nameEdit()->setEnabled(false);
    dialog->parentBox()->setEnabled(false);
    dialog->onSaved = [this] { RebuildFolderTree(); };
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MailPanes::DeleteFolder(const QModelIndex& node)
{
    if (!node.isValid() || !data())
        return;
    const QByteArray path = treeModel().folderPath(node);
    if (program_.prompt->ask(messageText(kDeleteFolderQuestion), PromptButtons::YesNo) == PromptAnswer::Yes) {
        // The settings go; the mails stay under their path and come back with a folder of it.
        const WriteResult saved = data()->folderSettings->DeleteFolderSettings(path);
        if (!saved)
            program_.prompt->inform(saved.error);
    }
    // Runs after a No and after a failed write as well; the tree then shows what the settings
    // hold.
    RebuildFolderTree();
}

void MailPanes::DeleteAllMails(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // Order matters: the click puts this folder's mails in the list and makes it the current
    // folder, on which DeleteCommand() decides whether to ask. The rows are selected quietly so
    // that no mail is previewed just before it goes.
    clickNode(node);
    {
        Unhooked quiet(*this);
        main_.messageList()->selectAll();
    }
    DeleteCommand();
}

void MailPanes::DeleteAllAttachments(const QModelIndex& node)
{
    if (!node.isValid() || !data())
        return;
    // Asked before anything is set up. The folder is not clicked first; if it is the one shown,
    // the showFolderMails callback from prepareUpkeep() can fill the list again.
    if (program_.prompt->ask(languageText(kDeleteAttachmentsLine), PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    LoginUpkeep upkeep(*data(), program_.prompt);
    prepareUpkeep(upkeep.ctx);
    DeleteFolderAttachments(upkeep.ctx, treeModel().folderPath(node));
}

void MailPanes::MarkAllMailsRead(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // MarkSelectedMails() works on the list's selection, so the folder has to be shown and its
    // rows selected first.
    clickNode(node);
    {
        Unhooked quiet(*this);
        main_.messageList()->selectAll();
    }
    if (QAction* mark = main_.action(QStringLiteral("MarkasRead1")))
        mark->setText(languageText(kMarkAsReadLine));
    MarkSelectedMails(false);
}

void MailPanes::UseFilter(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // Makes the node the current folder, which is then handed to the hook. The list is filled
    // again after the hook returns, because the filter rules may have taken mails out of the
    // folder.
    clickNode(node);
    if (commands.rescanFolderForSpamAndFilters)
        commands.rescanFolderForSpamAndFilters(currentFolder());
    ShowFolderMails(currentFolder());
}

void MailPanes::acceptDropsFrom(const QString& listName, std::function<void(const QByteArray&)> onDrop)
{
    // Lets another list drop on the tree. Registering the same name again replaces its handler; a
    // handler under the message list's own name would not be reached, since DropRowsOnFolder()
    // handles that list first.
    main_.folderTree()->acceptDropsFrom(listName);
    dropHandlers_.insert(listName, std::move(onDrop));
}

void MailPanes::DropRowsOnFolder(const QString& listName, const QModelIndex& node)
{
    if (listName == main_.messageList()->objectName()) {
        clearReadingPane();
        if (node.isValid())
            MoveSelectedMails(treeModel().folderPath(node));
        return;
    }
    // An unknown list name yields an empty function, so its drop is ignored, as is a drop beside
    // the nodes.
    const auto handler = dropHandlers_.value(listName);
    if (handler && node.isValid())
        handler(treeModel().folderPath(node));
}

// ------------------------------------------------------------------------- message list

void MailPanes::ShowFolderMails(const QByteArray& folder)
{
    // Remembers the view's state, fills the list quietly, then restores the state. It does not
    // change the current folder: a caller that shows another one sets it afterwards, which is why
    // the comparison below can tell a refill from a switch.
    MessageListView* view = main_.messageList();
    MessageListModel& model = listModel();
    // Refilling the shown folder keeps its selection and its top row.
    QList<QByteArray> selectedIds;
    QByteArray topId;
    int horizontal = 0;
    if (folder == currentFolder()) {
        for (int row : selectedRows())
            selectedIds << model.row(row).fieldBytes(MailListRow::Id);
        // The row at the top left corner of the visible area, remembered by id because its number
        // may change with the fill.
        const QModelIndex top = view->indexAt(QPoint(1, 1));
        if (top.isValid())
            topId = model.row(top.row()).fieldBytes(MailListRow::Id);
        horizontal = view->horizontalScrollBar()->value();
    }
    main_.listHeader()->setText(QStringLiteral(" ") + QString::fromUtf8(folder));
    MailStore* s = store();
    {
        // Replacing the rows must not count as the user's selection, and painting is held back so
        // that the rows do not appear before they are sorted. Without a store the list ends up
        // empty.
        Unhooked quiet(*this);
        view->setUpdatesEnabled(false);
        std::vector<MailListRow> rows;
        // What the queue holds is shown by the fill; a record queued while the index was
        // walked is recognised as listed when it is drained.
        if (s)
            rows = CollectFolderRows(*s, data()->registries.get(), folder, true);
        model.setRows(std::move(rows));
        model.sortAfterFill(program_.settings.newMailsOnTop);
        view->setUpdatesEnabled(true);
    }
    showRowCount();
    if (!selectedIds.isEmpty()) {
        Unhooked quiet(*this);
        QHash<QByteArray, int> firstRow;
        // Walks backwards so that the lowest row wins, since insert() replaces an earlier value.
        // An id in rows 5 and 2 is entered with 5 first and ends with 2.
        for (int r = model.count() - 1; r >= 0; --r)
            firstRow.insert(model.row(r).fieldBytes(MailListRow::Id), r);
        QItemSelection selection;
        int last = -1;
        // Mails that are no longer in the folder are passed over. last ends at the row of the last
        // id still found and becomes the current row.
        for (const QByteArray& id : selectedIds) {
            const int r = firstRow.value(id, -1);
            if (r < 0)
                continue;
            selection.select(model.index(r, 0), model.index(r, MessageListModel::kColumns - 1));
            last = r;
        }
        view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row and leaves the selection just restored as it is.
        if (last >= 0)
            view->selectionModel()->setCurrentIndex(model.index(last, 0), QItemSelectionModel::NoUpdate);
    }
    // Done last, because making a row current can scroll the view to it. If the former top row is
    // gone, only the horizontal position is put back.
    if (!topId.isEmpty()) {
        const int r = model.findRow(topId);
        if (r >= 0)
            view->scrollTo(model.index(r, 0), QAbstractItemView::PositionAtTop);
        view->horizontalScrollBar()->setValue(horizontal);
    }
}

void MailPanes::EmptyMessageList()
{
    // With the event switched off nothing else stops the timers, so they are stopped by hand
    // below; otherwise a preview could still start for a row that is gone.
    Unhooked quiet(*this);
    listModel().clear();
    main_.listHeader()->setText(QStringLiteral(" "));
    main_.markAsReadTimer()->stop();
    main_.autoviewTimer()->stop();
}

bool MailPanes::DrainOneQueuedMail()
{
    // Handles at most one record per call. True means that a record was taken from the queue, even
    // when it led to no new row; false means there is no store or nothing was waiting.
    MailStore* s = store();
    ByteLines record;
    if (!s || !s->TakeNewMailHead(record))
        return false;
    InsertQueuedMail(record);
    return true;
}

int MailPanes::InsertQueuedMail(const ByteLines& record)
{
    if (record.value(7) != currentFolder())
        return -1;
    // Returns -1 for a record that makes no row and for a mail already listed. The second case is
    // normal: ShowFolderMails() also lists what is still queued, and the same record arrives here
    // later.
    std::optional<MailListRow> row = MailListRowFromQueue(record);
    if (!row || listModel().findSameMail(*row) >= 0)
        return -1;
    const int at = listModel().insertSorted(std::move(*row));
    showRowCount();
    return at;
}

QList<int> MailPanes::selectedRows() const
{
    return main_.messageList()->selectedRowNumbers();
}

ByteLines MailPanes::entriesOf(const QList<int>& rows, bool unreadFromRegistry, bool unreadFromImage) const
{
    const MessageListModel& model = listModel();
    MailStateRegistries* registries = data() ? data()->registries.get() : nullptr;
    // One entry per row, in the order of rows. RowsTakenOff() relies on this when it matches
    // entries with row numbers.
    ByteLines lines;
    for (int r : rows) {
        bool unread = false;
        if (unreadFromImage)
            unread = model.row(r).image == MailListImage::Unread;
        // If both sources are asked for, the registry's answer replaces the one from the image.
        // The lookup passes false here, where markShownMailRead() passes true to take the entry
        // out.
        if (unreadFromRegistry && registries) {
            const MailRowKey k = model.rowKey(r);
            unread = registries->FindUnreadEntryLocked(k.Subject, k.FromAddress, k.DateText, k.MailId, false);
        }
        model.selectionEntry(r, unread).appendTo(lines);
    }
    return lines;
}

void MailPanes::removeRowsAndSelectNext(const QList<int>& rows)
{
    if (!rows.isEmpty()) {
        // Found before the removal, while the numbers still fit. For rows 5, 3 and 4 of ten this
        // is 3, and the next row is chosen from 3 and the seven rows left. A negative answer
        // selects nothing.
        const int first = *std::min_element(rows.begin(), rows.end());
        listModel().removeRowList(rows);
        const int next = RowToSelectAfterRemoval(first, listModel().count());
        // Not inside an Unhooked scope, so the event is left on and the next mail can be previewed
        // as after a selection by the user.
        if (next >= 0)
            main_.messageList()->selectOnlyRow(next);
    }
    showRowCount();
}

void MailPanes::DeleteCommand()
{
    if (!data() || selectedRows().isEmpty())
        return;
    bool deletedFolder = false;
    {
        // The answer is kept in a local and the lock released before the question is asked, so
        // other threads do not wait for the lock while the user thinks.
        LockGuard guard(data()->session.locks().folderCounter);
        deletedFolder = IsDeletedFolder(data()->session.lists().deletedFolderPairs, currentFolder());
    }
    // Only mails in a deleted folder are asked about; elsewhere Delete goes ahead without a
    // question.
    if (deletedFolder
        && program_.prompt->ask(messageText(kDeleteMailQuestion), PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    DeleteSelectedMails();
}

void MailPanes::DeleteSelectedMails()
{
    // The unread mark of each entry comes from UnRead.dat (DeleteMails looks it up).
    removeSelectedMails(false, &DeleteMails);
}

void MailPanes::PurgeSelectedMails()
{
    // The unread marks are taken from the row images, unlike in DeleteSelectedMails(). The
    // question to the user belongs to the caller, listKeyUp().
    removeSelectedMails(true, &PurgeMails);
}

void MailPanes::removeSelectedMails(bool unreadFromImage, RewriteOutcome (*remove)(UpkeepContext&, ByteLines&))
{
    if (!data())
        return;
    clearReadingPane();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        showRowCount();
        return;
    }
    // The routine edits entries in place, so the untouched copy is needed afterwards to tell which
    // rows it dealt with.
    const ByteLines before = entriesOf(rows, false, unreadFromImage);
    ByteLines entries = before;
    LoginUpkeep upkeep(*data(), program_.prompt);
    prepareUpkeep(upkeep.ctx);
    const RewriteOutcome outcome = remove(upkeep.ctx, entries);
    clearReadingPane();
    // A refused or failed rewrite leaves every mail where it was: so do the rows.
    removeRowsAndSelectNext(outcome.ok ? RowsTakenOff(rows, before, entries) : QList<int>());
    // A refusal because the store is busy brings no message from here; other failures show their
    // error text.
    if (!outcome.ok && !outcome.refusedBusy && !outcome.error.isEmpty())
        program_.prompt->inform(outcome.error);
}

void MailPanes::MoveSelectedMails(const QByteArray& target)
{
    if (!data() || target.isEmpty())
        return;
    clearReadingPane();
    // Rows that are in the target already stay: there is nothing to move for them.
    QList<int> rows;
    // Judged by each row's own folder and not by the current one.
    for (int r : selectedRows())
        if (listModel().row(r).folder != target)
            rows << r;
    if (rows.isEmpty()) {
        showRowCount();
        return;
    }
    // The unread marks come from the registry here, not from the images.
    const ByteLines before = entriesOf(rows, true, false);
    ByteLines entries = before;
    LoginUpkeep upkeep(*data(), program_.prompt);
    prepareUpkeep(upkeep.ctx);
    const WriteResult saved = MoveMailsToFolder(upkeep.ctx, entries, target);
    // The rows follow what is left in entries and not the result of the save: an entry still on
    // the list keeps its row, whether or not an error is reported below.
    removeRowsAndSelectNext(RowsTakenOff(rows, before, entries));
    if (!saved)
        program_.prompt->inform(saved.error);
}

void MailPanes::MoveToCommand()
{
    if (!data() || !program_.dialogs || selectedRows().isEmpty())
        return;
    const QList<QByteArray> folders = data()->folderSettings->ListFolders();
    // value(0) preselects the first folder and is empty when there is none. A cancelled dialog
    // gives no value, and an empty choice is turned away by MoveSelectedMails().
    const std::optional<QByteArray> chosen = program_.dialogs->chooseMailFolder(folders, folders.value(0));
    if (chosen)
        MoveSelectedMails(*chosen);
}

void MailPanes::MarkSelectedMails(bool markUnread)
{
    UserData* d = data();
    if (!d || !d->registries)
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The registries get the whole selection in one call, together with the store lookup and the
    // counter rules, so marks and folder numbers are updated in the same step.
    QList<MailRowKey> keys;
    for (int r : rows)
        keys << listModel().rowKey(r);
    MailStoreLookup lookup(*d->mailStore);
    FolderCounterRules rules = d->counterRules();
    const MarkResult result = d->registries->MarkMails(keys, markUnread, lookup, rules, currentFolder());
    // The images a new fill would show: a replied mail keeps its image.
    for (int r : rows)
        if (listModel().row(r).image != MailListImage::Replied)
            listModel().setRowImage(r, markUnread ? MailListImage::Unread : MailListImage::Read);
    // The images are already changed at this point; a failed save is reported but does not turn
    // them back.
    if (!result.save)
        program_.prompt->inform(result.save.error);
}

void MailPanes::ShowMailsNewerThan(int days)
{
    // Works on the rows now listed, so filters add up: unread mails first and then newer than 2
    // leaves the unread ones among the recent. The status panel switches to the line for found
    // mails.
    KeepMailsNewerThan(listModel(), days, NowDayNumber());
    showRowCount(kMailsFoundLine);
}

void MailPanes::ShowMailsOfDay(int day)
{
    // Starts from the full folder, unlike the other filters, so that choosing one day after
    // another does not search the rows left by the previous day.
    ShowFolderMails(currentFolder());
    KeepMailsOfDay(listModel(), day);
    showRowCount(kMailsFoundLine);
}

void MailPanes::ShowUnreadMails()
{
    KeepUnreadMails(listModel());
    showRowCount(kMailsFoundLine);
}

void MailPanes::ShowUnrepliedMails()
{
    DropRepliedMails(listModel());
    showRowCount(kMailsFoundLine);
}

// ------------------------------------------------------------------------- selection and timers

void MailPanes::setSelectionHooked(bool on)
{
    // A plain switch that stays until it is set again, in contrast to the Unhooked scopes, which
    // end by themselves.
    detached_ = !on;
}

void MailPanes::clearRememberedSelection()
{
    // The id is what identifies the mail; the row number is only passed along to findRow() with
    // it. autoview() and markShownMailRead() do nothing while the id is empty.
    selectedId_.clear();
    selectedRow_ = -1;
}

void MailPanes::listSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (!selectionHooked())
        return;
    // A pending preview or mark belongs to the mail selected before and must not run for the new
    // selection.
    main_.markAsReadTimer()->stop();
    main_.autoviewTimer()->stop();
    // selected holds just the rows added by this change. Taking one of three selected rows out
    // with Ctrl+click gives an empty list here, so no mail is remembered although two rows stay
    // selected.
    if (selected.isEmpty()) {
        // The last event was a deselection.
        clearRememberedSelection();
        return;
    }
    // The row selected last: the current one when it is among them.
    const QModelIndex current = main_.messageList()->currentIndex();
    // If the current row is not among the new ones, the lower end of the last range is used: a
    // range of rows 2 to 4 gives 4.
    int row = -1;
    if (current.isValid() && selected.contains(current.siblingAtColumn(0)))
        row = current.row();
    else
        row = selected.last().bottom();
    rowSelected(row);
}

void MailPanes::rowSelected(int row)
{
    // listKeyUp() also calls this directly, past the selection event, so the range check and the
    // stop of the timer are done here as well.
    if (row < 0 || row >= listModel().count())
        return;
    main_.markAsReadTimer()->stop();
    selectedId_ = listModel().row(row).fieldBytes(MailListRow::Id);
    selectedRow_ = row;
    // The mail is shown when this timer fires and not at once. Selecting another row first stops
    // it, so quick steps through the list do not show each mail.
    main_.autoviewTimer()->start();
}

void MailPanes::autoview()
{
    main_.autoviewTimer()->stop();
    if (selectedId_.isEmpty())
        return;
    // Looked up again because rows may have been inserted or removed since the selection. With the
    // preview setting off this ends here, and the mark-as-read timer is not started either.
    const int row = listModel().findRow(selectedId_, selectedRow_);
    if (row < 0 || !program_.settings.autoviewMessage)
        return;
    const MailKey key = listModel().mailKey(row);
    if (main_.showMail)
        main_.showMail(key);
    // The shown mail counts as read after the delay (when it is still in the store).
    MailStore* s = store();
    if (s && s->FindMailHead(key))
        main_.markAsReadTimer()->start();
}

void MailPanes::markShownMailRead()
{
    main_.markAsReadTimer()->stop();
    UserData* d = data();
    if (selectedId_.isEmpty() || !d || !d->registries)
        return;
    // The row is looked up before the memory is cleared, since the search needs both remembered
    // values. Clearing them means one selection is marked at most once.
    const int row = listModel().findRow(selectedId_, selectedRow_);
    clearRememberedSelection();
    if (row < 0)
        return;
    const MailRowKey key = listModel().rowKey(row);
    WriteResult saved;
    // true takes the entry out of the unread registry, and saved receives the result of writing
    // it. The return value tells whether there was an entry.
    bool removed = d->registries->FindUnreadEntryLocked(key.Subject, key.FromAddress, key.DateText, key.MailId, true, &saved);
    if (!removed) {
        // An entry written with the index line's own date text.
        const MailKey mail = listModel().mailKey(row);
        // The second attempt is made only if the stored date text differs from the row's; with the
        // same text it would be the same search again.
        if (const MailRecord* rec = store()->FindMailHead(mail)) {
            const QByteArray stored = store()->MailHeadLine(rec, 2);
            if (stored != key.DateText)
                removed = d->registries->FindUnreadEntryLocked(key.Subject, key.FromAddress, stored, key.MailId, true, &saved);
        }
    }
    // Without an entry nothing was unread, so neither the image nor the folder's number may
    // change; lowering the number here would make it wrong.
    if (!removed)
        return;
    if (listModel().row(row).image != MailListImage::Replied)
        listModel().setRowImage(row, MailListImage::Read);
    // Logged and not shown in a dialog, since this runs from a timer and not from a command.
    if (!saved)
        program_.app.addLogLine("UnRead.dat: " + saved.error.toUtf8());
    d->counterRules().mailsMarked(key.Folder, false, 1);
}

void MailPanes::listDoubleClicked(int)
{
    main_.markAsReadTimer()->stop();
    // The mail is shown now; the click's delayed preview would show it once more.
    main_.autoviewTimer()->stop();
    // Opens all selected mails, so the row number passed in is not needed. Key and folder are
    // taken before the hooks are called.
    for (int row : selectedRows()) {
        const MailKey key = listModel().mailKey(row);
        const QByteArray folder = listModel().row(row).folder;
        if (main_.showMail)
            main_.showMail(key);
        if (commands.openMailInViewer)
            commands.openMailInViewer(key, folder);
    }
    // The delay is started again for the remembered mail, provided it is still listed and in the
    // store. markShownMailRead() handles this one mail, not each one opened.
    MailStore* s = store();
    if (!selectedId_.isEmpty() && s) {
        const int row = listModel().findRow(selectedId_, selectedRow_);
        if (row >= 0 && s->FindMailHead(listModel().mailKey(row)))
            main_.markAsReadTimer()->start();
    }
}

namespace {

bool IsJumpKey(int key)
{
    return key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

}  // namespace

bool MailPanes::listKeyDown(QKeyEvent* event)
{
    // jumping_ switches the selection event off until listKeyUp() clears it, so holding Page Down
    // over five pages selects rows on the way without starting a preview.
    if (IsJumpKey(event->key())) {
        // Moving over many rows shows none of them; the row reached is shown on release.
        jumping_ = true;
        return false;
    }
    // Ctrl+A selects on release, without showing anything.
    return event->key() == Qt::Key_A && IsExactlyCtrl(event);
}

void MailPanes::listKeyUp(QKeyEvent* event)
{
    // Any key release ends the jump, so the event cannot stay off; the row reached is shown only
    // if a jump key was the one released.
    const bool wasJumping = jumping_;
    jumping_ = false;
    MessageListView* list = main_.messageList();
    if (wasJumping && IsJumpKey(event->key())) {
        const QModelIndex current = list->currentIndex();
        // The event was off during the jump, so the row is reported by hand. A current row that is
        // not selected, as when Ctrl moves the focus alone, is not shown.
        if (current.isValid() && list->selectionModel()->isRowSelected(current.row(), QModelIndex()))
            rowSelected(current.row());
    }
    if (IsExactlyCtrl(event)) {
        switch (event->key()) {
        case Qt::Key_N: Call(commands.newMail); return;
        case Qt::Key_E: Call(commands.startMailCheck); return;
        case Qt::Key_R: Call(commands.reply); return;
        case Qt::Key_F: Call(commands.forward); return;
        case Qt::Key_A: {
            // Selecting all rows is no choice of one mail, so no preview is started.
            Unhooked quiet(*this);
            list->selectAll();
            return;
        }
        default: break;
        }
    }
    if (event->key() == Qt::Key_Delete) {
        // Shift+Delete asks in any folder and then purges. Delete without exactly that modifier
        // takes the normal way, which asks only in a deleted folder.
        if (ShortcutModifiers(event) == Qt::ShiftModifier) {
            if (!selectedRows().isEmpty()
                && program_.prompt->ask(messageText(kDeleteMailQuestion), PromptButtons::YesNo) == PromptAnswer::Yes)
                PurgeSelectedMails();
        } else {
            DeleteCommand();
        }
    }
}

}  // namespace vexo
