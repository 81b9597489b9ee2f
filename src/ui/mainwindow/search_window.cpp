/*
 * Searches the stored mails and lets the user read, move, delete, answer or export what was found.
 * A query comes from the window's own boxes or ready-made through `searchFor`; both end in
 * `startSearch`, which hands it to a `MailSearchJob`. The job's signals bring hits and progress
 * back, the hits go into `model_`, and the list shows that model. Commands turn the selected rows
 * into hits or mail keys and reach the rest of the program through the `commands` hooks, many of
 * which `ConnectSearchWindow` fills. The job works on the login's store and on `unread_`, so
 * `releaseLogin` has to run before the login's data is freed.
 */
#include "ui/mainwindow/search_window.h"

#include "compose/template/template_engine.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/login/user_data.h"
#include "core/render/render_store.h"
#include "core/state/app_state.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/startup/login_upkeep.h"
#include "core/texts/language_texts.h"
#include "core/upkeep/upkeep_profile.h"
#include "mainwindow/search/search_actions.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/contact_windows.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace vexo {

namespace {

constexpr int kStopLine = 729;    // "Stop" (also the filter action that stops the rules)
constexpr int kDeleteLine = 530;  // "Delete"

// The row picture in the Read column and the attachment picture in the Attachment column, from
// the image strip of the lists.
class ResultImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call comes first because it fills the option from the model; the picture is then
    // laid over it. A negative index means no picture. The model has to return one explicitly,
    // since a missing value converts to 0 and would ask for picture 0.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != SearchResultsModel::ReadColumn && index.column() != SearchResultsModel::AttachmentColumn)
            return;
        const int image = index.data(SearchResultsModel::ImageIndexRole).toInt();
        const QIcon icon = image >= 0 ? StripIcon(ImageStrip::ImageList1, image) : QIcon();
        if (icon.isNull())
            return;
        option->icon = icon;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = StripIconSize(ImageStrip::ImageList1);
    }
};

// Used on key release: letting go of Ctrl or Shift after extending a selection is no navigation
// and must not show a mail again.
bool IsBareModifier(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr;
}

// Only the Ctrl bit is tested, so Ctrl+Shift+A counts as well.
bool IsSelectAll(const QKeyEvent* event)
{
    return event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier);
}

}  // namespace

// ------------------------------------------------------------------------- the result list

SearchResultsView::SearchResultsView(QWidget* parent) : QTreeView(parent)
{
    // `ConnectSearchWindow` registers the folder tree's drops under this object name, so the name
    // has to be set before that call and stay the same afterwards.
    setObjectName(QStringLiteral("ListView2"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets Qt measure one row for all of them, which keeps long results quick. It holds only as
    // long as no row is taller than the others.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    setIconSize(StripIconSize(ImageStrip::ImageList1));
    setItemDelegate(new ResultImageDelegate(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    header()->setSectionsClickable(true);
    // Qt's own sorting stays off. The header only reports the click and draws the arrow; the
    // window has the model sort and then sets the arrow from it.
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(false);
}

void SearchResultsView::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window, and still shows the selected mail: it is handed on pressed,
    // since the window is gone when the key comes up.
    if (event->key() == Qt::Key_Escape) {
        if (onKeyUp)
            onKeyUp(event);
        // Accepted so that the dialog does not handle Escape a second time; the `onKeyUp` handler
        // has already closed it.
        event->accept();
        return;
    }
    // Enter would start the search again through the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SearchResultsView::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    // While a key is held down the system sends repeated releases marked as auto-repeat. Skipping
    // them means that holding Down across thirty rows shows one mail, at the final release. Escape
    // was already handed on when it was pressed.
    if (event->isAutoRepeat() || IsBareModifier(event->key()) || event->key() == Qt::Key_Escape)
        return;
    if (onKeyUp)
        onKeyUp(event);
}

void SearchResultsView::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu)
        onContextMenu(event->globalPos());
    // Accepted even without a handler, so that the event does not travel on to the parent window.
    event->accept();
}

void SearchResultsView::startDrag(Qt::DropActions)
{
    // The folder tree takes the drag by this list's name and moves the selected rows.
    StartMailRowsDrag(this);
}

// ------------------------------------------------------------------------- the window

SearchWindow::SearchWindow(Program& program, QWidget* parent) : QDialog(parent), program_(program)
{
    setObjectName(QStringLiteral("Form10"));
    setWindowTitle(QStringLiteral("Search"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setSizeGripEnabled(true);
    setWindowIcon(StripIcon(ImageStrip::ImageList3, 14));

    auto* searchLabel = NamedControl<QLabel>(this, "Label1");
    searchLabel->setText(QStringLiteral("Search for:"));
    words_ = NamedControl<QLineEdit>(this, "Edit1");
    words_->setClearButtonEnabled(true);
    searchLabel->setBuddy(words_);
    auto* folderLabel = NamedControl<QLabel>(this, "Label2");
    folderLabel->setText(QStringLiteral("Folder:"));
    folders_ = NamedControl<QComboBox>(this, "ComboBox1");
    folders_->setEditable(false);
    folders_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    folders_->setMinimumContentsLength(20);
    folderLabel->setBuddy(folders_);
    headersOnly_ = NamedControl<QCheckBox>(this, "CheckBox1");
    headersOnly_->setText(QStringLiteral("Search only in Subject/Filenames/Adress"));
    headersOnly_->setChecked(true);
    search_ = NamedButton(this, "Button1", QStringLiteral("Search"));
    // As the default button it is pressed by Enter in the word box.
    search_->setDefault(true);
    search_->setAutoDefault(true);
    search_->setIcon(StripIcon(ImageStrip::ImageList4, 7));
    stop_ = NamedButton(this, "StopButton", QStringLiteral("Stop"));
    // An auto-default button takes over Enter while it has the focus, so this is turned off for
    // Stop.
    stop_->setAutoDefault(false);
    stop_->setIcon(StripIcon(ImageStrip::ImageList4, 8));
    stop_->setEnabled(false);
    connect(search_, &QPushButton::clicked, this, &SearchWindow::searchButtonClicked);
    connect(stop_, &QPushButton::clicked, this, &SearchWindow::stopSearch);

    // The query: the boxes take the width the buttons leave.
    auto* query = new QGridLayout;
    query->addWidget(searchLabel, 0, 0);
    query->addWidget(words_, 0, 1);
    query->addWidget(search_, 0, 2);
    query->addWidget(folderLabel, 1, 0);
    query->addWidget(folders_, 1, 1);
    query->addWidget(stop_, 1, 2);
    query->addWidget(headersOnly_, 2, 1, 1, 2);
    query->setColumnStretch(1, 1);

    list_ = new SearchResultsView(this);
    list_->setModel(&model_);
    // The list knows nothing of the window; these two callbacks are its only way back. They
    // capture `this`, which holds because the list is the window's child.
    list_->onKeyUp = [this](QKeyEvent* e) { listKeyUp(e); };
    list_->onContextMenu = [this](const QPoint& at) { showResultMenu(at); };
    connect(list_, &QAbstractItemView::clicked, this, [this] { showSelectedMail(false); });
    // The first click of a double-click has already arrived through `clicked` and shown the mail.
    // This call shows it again and opens the viewer too.
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { showSelectedMail(true); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The model decides the new direction, so it has to be told first. The arrow is then set
        // from its flag, whatever the header did to the arrow on its own.
        model_.clickColumn(column);
        list_->header()->setSortIndicator(column, model_.directionFlag() ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // One width for each model column, in the order of the column numbers. A column added to the
    // model without a width here compiles and silently gets 0.
    const int widths[SearchResultsModel::ColumnCount] = {40, 82, 170, 250, 140, 150, 100, 150};
    for (int c = 0; c < SearchResultsModel::ColumnCount; ++c)
        list_->setColumnWidth(c, widths[c]);
    list_->header()->setSortIndicator(SearchResultsModel::DateColumn, Qt::DescendingOrder);

    statusBar_ = NamedControl<QStatusBar>(this, "StatusBar1");
    statusBar_->setSizeGripEnabled(false);
    status_ = new QLabel(statusBar_);
    // Plain text keeps characters such as < in the status from being read as markup.
    status_->setTextFormat(Qt::PlainText);
    statusBar_->addWidget(status_, 1);
    progress_ = new QProgressBar(statusBar_);
    progress_->setObjectName(QStringLiteral("SearchProgress"));
    progress_->setMaximumWidth(200);
    progress_->setTextVisible(true);
    progress_->setVisible(false);
    statusBar_->addPermanentWidget(progress_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addLayout(query);
    layout->addWidget(list_, 1);
    layout->addWidget(statusBar_);

    // Needs `list_`, because the Delete action is added to the list as well as to the menu.
    buildMenu();
    prepareFolders();
    resize(1080, 540);
}

SearchWindow::~SearchWindow()
{
    // The job holds a plain pointer to `unread_` and signals to this window's slots, so it goes
    // while the members and the child widgets still exist.
    job_.reset();
}

void SearchWindow::buildMenu()
{
    // Builds the pop-up menu once. The object names matter: `showResultMenu` and `exportSelected`
    // look the actions up by them, and a renamed action would just no longer be found. An image of
    // -1 means no icon.
    popup_ = NamedControl<QMenu>(this, "PopupMenu1");
    auto add = [this](const char* name, const char* text, int image, std::function<void()> run) {
        QAction* a = popup_->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(name));
        if (image >= 0)
            a->setIcon(StripIcon(ImageStrip::ImageList3, image));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    add("MoveTo1", "Move To", -1, [this] { moveToCommand(); });
    delete_ = add("Delete1", "Delete", 8, [this] { deleteSelected(); });
    delete_->setShortcut(QKeySequence::Delete);
    // With the widget context, Delete works only while the list has the focus, so the key still
    // edits text in the word box. For that the action has to belong to the list itself, hence the
    // `addAction` on it.
    delete_->setShortcutContext(Qt::WidgetShortcut);
    list_->addAction(delete_);
    popup_->addSeparator();
    add("Reply1", "Reply", 5, [this] { openEditors(kReplyMode); });
    add("Forward1", "Forward", 7, [this] { openEditors(kForwardMode); });
    add("Sendagain1", "Send again", 0, [this] { openEditors(kSendAgainMode); });
    popup_->addSeparator();
    add("Addtocontacts1", "Add to contacts", 17, [this] { addSenderToContacts(); });
    add("AddtoSpamlist1", "Add to Spamlist", 26, [this] { changeSpamList(true); });
    add("Deletefromspamlist1", "Delete from Spamlist", -1, [this] { changeSpamList(false); });
    popup_->addSeparator();
    add("Saveaseml1", "Save as eml", 23, [this] { exportSelected(false); });
    add("Saveashtml1", "Save as html", 23, [this] { exportSelected(true); });
}

// The two controls the language table does not name take their lines here.
void SearchWindow::updateOwnTexts()
{
    stop_->setText(languageText(kStopLine, "Stop"));
    delete_->setText(languageText(kDeleteLine, "Delete"));
}

void SearchWindow::showEvent(QShowEvent* event)
{
    // The texts are read again at each opening, so a language chosen while the window was hidden
    // takes effect.
    updateOwnTexts();
    QDialog::showEvent(event);
}

// Escape, the title bar's close button and `close()` end up here. A plain `hide()` does not, which
// is why `releaseLogin` drops the job itself.
void SearchWindow::done(int result)
{
    // Closing the window ends its search.
    stopSearch();
    QDialog::done(result);
}

UserData* SearchWindow::data() const
{
    // Borrowed, and null without a login. Ask again for each command instead of keeping the
    // pointer, since a logout frees the data.
    return program_.data.get();
}

MailStore* SearchWindow::store() const
{
    // Null without a login or while the login has no store; callers test this before they search
    // or export.
    UserData* d = data();
    return d ? d->mailStore.get() : nullptr;
}

QString SearchWindow::languageText(int line, const char* fallback) const
{
    return LanguageText(program_.app, line, QString::fromLatin1(fallback));
}

// ------------------------------------------------------------------------- opening

void SearchWindow::prepareFolders()
{
    // Fills the folder box and resets it to "All". Entry 0 carries empty data; the others show the
    // name decoded from UTF-8 but keep the raw bytes, and it is those bytes that the query uses.
    folders_->clear();
    folders_->addItem(QStringLiteral("All"), QByteArray());
    if (UserData* d = data(); d && d->folderSettings)
        for (const QByteArray& folder : d->folderSettings->ListFolders())
            folders_->addItem(QString::fromUtf8(folder), folder);
    folders_->setCurrentIndex(0);
}

void SearchWindow::showSearch()
{
    // Only the folder box starts anew: the words and the rows of the last search stay. Raising and
    // activating matter when the window is already open, where `show()` alone does nothing.
    prepareFolders();
    show();
    raise();
    activateWindow();
}

void SearchWindow::searchFor(SearchMode mode, const QString& text)
{
    // Starts a search without the window's boxes: the words typed there are neither read nor
    // changed, and the query keeps its default folder and `headersOnly` values.
    prepareFolders();
    SearchQuery query;
    query.mode = mode;
    query.text = text;
    startSearch(query);
    show();
    raise();
    activateWindow();
}

// ------------------------------------------------------------------------- searching

void SearchWindow::searchButtonClicked()
{
    // The empty test belongs to the button. `searchMails` does not repeat it, so a direct call
    // with an empty box goes on to the search.
    if (words_->text().isEmpty()) {
        if (program_.prompt)
            program_.prompt->inform(SearchEmptyQueryText(program_.app));
        return;
    }
    searchMails();
}

void SearchWindow::searchMails()
{
    if (folders_->currentIndex() < 0)
        folders_->setCurrentIndex(0);
    SearchQuery query;
    query.mode = SearchMode::Words;
    query.text = words_->text();
    query.headersOnly = headersOnly_->isChecked();
    // With the folders Inbox and Sent the box holds All, Inbox, Sent: index 2 gives the bytes of
    // Sent, while index 0 gives an empty folder, which stands for all of them.
    query.folder = folders_->currentIndex() > 0 ? folders_->currentData().toByteArray() : QByteArray();
    startSearch(query);
}

void SearchWindow::startSearch(const SearchQuery& query)
{
    // The running search is stopped before the model starts afresh, so that it does not go on
    // delivering old hits among the new rows.
    if (job_)
        job_->stop();
    model_.setDateFormatIndex(program_.settings.dateFormatIndex);
    // True for the ready-made searches, false for a search by words. The model may choose its sort
    // column from this, so the header's arrow is read back from the model right after.
    model_.beginSearch(query.mode != SearchMode::Words);
    list_->header()->setSortIndicator(model_.sortColumn(), model_.directionFlag() ? Qt::AscendingOrder
                                                                                  : Qt::DescendingOrder);
    MailStore* s = store();
    UserData* d = data();
    // `ProfileMailState` takes references to the registries and the counters, so both have to
    // exist. Without a login the search ends here, with the row count in the status line and no
    // job.
    if (!s || !d || !d->registries || !d->folderCounters) {
        showRowCount();
        return;
    }
    // One job serves all the searches of a login, so its signals are connected once. `jobStore_`
    // is only compared, to notice that the store is another one.
    if (!job_ || jobStore_ != s) {
        // The old job goes before `unread_` is replaced; otherwise it would be left pointing at a
        // freed object.
        job_.reset();
        unread_ = std::make_unique<ProfileMailState>(*d->registries, *d->folderCounters);
        job_ = std::make_unique<MailSearchJob>(*s, unread_.get());
        jobStore_ = s;
        connect(job_.get(), &MailSearchJob::started, this, &SearchWindow::searchStarted);
        connect(job_.get(), &MailSearchJob::hitsFound, this, &SearchWindow::hitsArrived);
        connect(job_.get(), &MailSearchJob::progressChanged, this, &SearchWindow::progressMade);
        connect(job_.get(), &MailSearchJob::finished, this, &SearchWindow::searchFinished);
    }
    job_->start(query);
}

void SearchWindow::stopSearch()
{
    // Without a running search this does nothing, so `done` can call it each time. The controls
    // are reset at once instead of waiting for `finished`; should that signal still come, its slot
    // merely repeats the same two steps. Rows already found stay.
    if (!job_ || !job_->isRunning())
        return;
    job_->stop();
    setRunning(false);
    showRowCount();
}

bool SearchWindow::searchRunning() const
{
    return job_ && job_->isRunning();
}

void SearchWindow::searchStarted()
{
    // A range of 0 to 0 makes Qt draw a busy bar. It lasts until the first `progressMade` sets a
    // real range.
    progress_->setRange(0, 0);
    setRunning(true);
    showRowCount();
}

void SearchWindow::hitsArrived(const QList<SearchHit>& hits)
{
    // Only the first batch scrolls to the top. Later ones leave the view alone, so the list does
    // not jump away while the user reads it.
    const bool wasEmpty = model_.rowCount() == 0;
    model_.appendHits(hits);
    if (wasEmpty && model_.rowCount() > 0)
        list_->scrollToTop();
    showRowCount();
}

void SearchWindow::progressMade(qint64 done, qint64 total)
{
    // The bar counts in thousandths, so that a store of any size fits its int range.
    progress_->setRange(0, 1000);
    // Multiplying before dividing keeps the fraction: 250 of 2000 gives 250000 / 2000 = 125
    // thousandths, where 250 / 2000 alone would give 0. More done than expected is capped at 1000,
    // and a total of 0 counts as finished.
    progress_->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 1000);
}

void SearchWindow::searchFinished(const SearchOutcome&)
{
    setRunning(false);
    showRowCount();
}

void SearchWindow::setRunning(bool running)
{
    // The Search button stays enabled during a search; pressing it again makes `startSearch` stop
    // the running one first.
    stop_->setEnabled(running);
    progress_->setVisible(running);
    if (!running)
        progress_->reset();
}

void SearchWindow::setStatus(const QString& text)
{
    status_->setText(text);
}

QString SearchWindow::statusText() const
{
    return status_->text();
}

void SearchWindow::showRowCount()
{
    setStatus(SearchStatusText(program_.app, model_.rowCount()));
}

// ------------------------------------------------------------------------- rows

QList<int> SearchWindow::selectedRows() const
{
    // Qt returns the selected rows in no promised order, so they are sorted to make the commands
    // work from top to bottom. The numbers hold only until the model changes; use them at once.
    QList<int> rows;
    if (!list_->selectionModel())
        return rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int SearchWindow::shownRow() const
{
    // The row to show: the current one if it is selected, else the topmost selected one, else -1.
    // If rows 2, 5 and 7 are selected and Ctrl+click takes 7 out, row 7 is still current but no
    // longer selected, so the answer is 2.
    const QModelIndex current = list_->currentIndex();
    if (current.isValid() && list_->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void SearchWindow::showSelectedMail(bool inViewer)
{
    showMailOfRow(shownRow(), inViewer);
}

void SearchWindow::showMailOfRow(int row, bool inViewer)
{
    // Also catches the -1 that `shownRow` gives for an empty selection.
    if (row < 0 || row >= model_.rowCount())
        return;
    const TMailFile& mail = model_.hit(row).mail;
    // Each hook may be empty, and its step is then left out. The sound and the timer are stopped
    // before the new mail is shown, and the viewer opens after the reading pane has the mail.
    if (program_.soundAvailable && commands.stopNewMailSound)
        commands.stopNewMailSound();
    if (commands.stopMarkAsReadTimer)
        commands.stopMarkAsReadTimer();
    const MailKey key = MailKey::of(mail);
    if (commands.showMail)
        commands.showMail(key);
    if (inViewer && commands.openInViewer)
        commands.openInViewer(key, mail.Folder);
}

void SearchWindow::listKeyUp(QKeyEvent* event)
{
    // Showing a mail here would load one of many rows although the user only meant to select them.
    if (IsSelectAll(event))
        return;  // the view has selected every row
    if (event->key() == Qt::Key_Delete)
        return;  // the Delete command
    // Escape closes the window first and still shows the mail that was selected.
    const int row = shownRow();
    // The row was read before closing and is still valid after it: closing ends the search but
    // takes no rows out of the model.
    if (event->key() == Qt::Key_Escape)
        close();
    showMailOfRow(row, false);
}

void SearchWindow::showResultMenu(const QPoint& globalPos)
{
    // The tests match what the commands need. With no row all four entries are off, with one row
    // all are on, and with three rows the editor commands stay on while "Add to contacts" goes
    // off.
    const int selected = int(selectedRows().size());
    for (const char* name : {"Reply1", "Forward1", "Sendagain1"})
        if (QAction* a = popup_->findChild<QAction*>(QString::fromLatin1(name)))
            a->setEnabled(selected > 0);
    if (QAction* a = popup_->findChild<QAction*>(QStringLiteral("Addtocontacts1")))
        a->setEnabled(selected == 1);
    updateOwnTexts();
    popup_->popup(globalPos);
}

// ------------------------------------------------------------------------- commands

void SearchWindow::prepareUpkeep(UpkeepContext& ctx)
{
    // Has to be called on each new `LoginUpkeep` before its context goes to a move or a delete, so
    // that those routines can reach the reading pane and the folder's mail list.
    ctx.clearReadingPane = commands.clearReadingPane;
    ctx.showFolderMails = program_.hooks.showFolderMails;
}

void SearchWindow::moveToCommand()
{
    UserData* d = data();
    if (!d || !program_.dialogs || selectedRows().isEmpty())
        return;
    const QList<QByteArray> folders = d->folderSettings->ListFolders();
    // `value(0)` gives an empty name when there are no folders, where `first()` would not be
    // allowed. A cancelled dialog returns no value and nothing is moved.
    const std::optional<QByteArray> chosen = program_.dialogs->chooseMailFolder(folders, folders.value(0));
    if (chosen)
        moveSelectedTo(*chosen);
}

void SearchWindow::moveSelectedTo(const QByteArray& folder)
{
    // Both "Move To" and a drop on the folder tree end here. The selection is read now, so a drop
    // moves the rows that are selected when it lands.
    UserData* d = data();
    const QList<int> rows = selectedRows();
    if (!d || rows.isEmpty())
        return;
    LoginUpkeep upkeep(*d, program_.prompt);
    prepareUpkeep(upkeep.ctx);
    const SearchMoveResult result = MoveSearchResults(upkeep.ctx, model_, rows, folder);
    // Shown before the result is tested, so the count follows the model even when saving failed.
    showRowCount();
    if (!result.saved && program_.prompt)
        program_.prompt->inform(result.saved.error);
}

void SearchWindow::deleteSelected()
{
    UserData* d = data();
    const QList<int> rows = selectedRows();
    if (!d || rows.isEmpty())
        return;
    LoginUpkeep upkeep(*d, program_.prompt);
    prepareUpkeep(upkeep.ctx);
    const SearchDeleteResult result = DeleteSearchResults(upkeep.ctx, model_, rows);
    showRowCount();
    if (!program_.prompt)
        return;
    // At most one message appears, and a failed move goes first. A false `purged` with an empty
    // error text is not reported, so whoever returns a real failure there has to supply a text.
    if (!result.moved)
        program_.prompt->inform(result.moved.error);
    else if (!result.purged && !result.purged.error.isEmpty())
        program_.prompt->inform(result.purged.error);
}

void SearchWindow::openEditors(int editorMode)
{
    if (!commands.openEditor)
        return;
    // Opens one editor for each selected row, from top to bottom. The row numbers were taken once,
    // so `openEditor` must not change the model during the loop.
    for (int row : selectedRows()) {
        const TMailFile& mail = model_.hit(row).mail;
        commands.openEditor(MailKey::of(mail), mail.Folder, editorMode);
    }
}

void SearchWindow::addSenderToContacts()
{
    const QList<int> rows = selectedRows();
    if (rows.size() != 1 || !commands.addToContacts)
        return;
    // The address and the name apart, as the message list's command gives them: the whole From
    // text would make an address the contact's mails could not be sent to.
    const QByteArray from = model_.hit(rows.first()).mail.FromAddress;
    commands.addToContacts(ExtractMailAddress(from), ExtractQuotedName(from));
}

void SearchWindow::changeSpamList(bool add)
{
    UserData* d = data();
    // Points at the live list of the options, not at a copy, and is null without a session. The
    // same call serves adding and removing; `add` chooses which.
    QList<QByteArray>* spam = commands.spamSenders ? commands.spamSenders() : nullptr;
    const QList<int> rows = selectedRows();
    if (!d || !spam || rows.isEmpty())
        return;
    const WriteResult saved = UpdateSpamList(*spam, d->session.dataFolder(), model_.hits(rows), add);
    if (!saved && program_.prompt)
        program_.prompt->inform(saved.error);
}

void SearchWindow::exportSelected(bool asHtml)
{
    MailStore* s = store();
    if (!s || !program_.dialogs)
        return;
    const QString filter = asHtml ? QStringLiteral("html (*.html)") : QStringLiteral("eml (*.eml)");
    // The first export starts in the home folder, later ones in the folder used last. A cancelled
    // dialog leaves that memory as it was.
    const QString start = lastExportFolder_.isEmpty() ? QDir::homePath() : lastExportFolder_;
    const std::optional<QString> chosen = program_.dialogs->chooseSaveFile(filter, start);
    if (!chosen || chosen->isEmpty())
        return;
    lastExportFolder_ = QFileInfo(*chosen).absolutePath();
    const QList<SearchHit> hits = model_.hits(selectedRows());
    // A long export shows its progress and can be cancelled between two mails.
    const QAction* command = popup_->findChild<QAction*>(QLatin1String(asHtml ? "Saveashtml1" : "Saveaseml1"));
    QProgressDialog progress(this);  // with its own Cancel button
    progress.setLabelText(command ? command->text() : QString());
    progress.setRange(0, int(hits.size()));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // Otherwise the dialog would reset and hide itself on reaching the last value; here it stays
    // until the export has returned and `close()` is called.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // A false return asks the export to stop. Since the dialog is modal, `setValue` also processes
    // pending events, and that is how a click on Cancel gets through while the export keeps this
    // thread busy. The capture by reference relies on `progress` outliving the export call.
    const SearchExportProgress onProgress = [&progress](int done, int) {
        progress.setValue(done);
        return !progress.wasCanceled();
    };
    SearchExportResult result;
    if (asHtml) {
        UserData* d = data();
        const RenderContext render = MakeRenderContext(d->session, program_.prompt);
        const EditorFont font{program_.settings.editorFontName, program_.settings.editorFontSize};
        result = ExportSearchResultsAsHtml(*s, hits, *chosen, render, font, onProgress);
    } else {
        result = ExportSearchResultsAsEml(*s, hits, *chosen, onProgress);
    }
    // Closed before the report, so that the message does not come up over a leftover progress
    // window. The report is shown after a cancelled export too.
    progress.close();
    if (program_.prompt)
        program_.prompt->inform(SearchExportReport(program_.app, result));
}

// ------------------------------------------------------------------------- logout

void SearchWindow::releaseLogin()
{
    // The order counts: the job first, because it uses the store and `unread_`, then `unread_`,
    // and then the rows and controls that its signals would have changed.
    job_.reset();
    unread_.reset();
    jobStore_ = nullptr;
    model_.beginSearch(false);
    setRunning(false);
    setStatus(QString());
    words_->clear();
    prepareFolders();
    hide();
}

}  // namespace vexo

// ------------------------------------------------------------------------- the program's wiring

namespace vexo {

void ConnectSearchWindow(Program& program, SearchWindow* search)
{
    // Hooks in `commands` are filled only while empty, so one set beforehand is kept. The windows
    // are held through `QPointer`, so a call after one is gone does nothing; `program` is captured
    // by reference and has to outlive the hooks.
    MainWindow* main = program.mainWindow();
    QPointer<MainWindow> window(main);
    QPointer<SearchWindow> searchWindow(search);
    if (main) {
        // Search › Search, the list menu's "Search" and File › Export eMails › eml.
        for (const char* name : {"Search3", "Search1", "Exporteml1"})
            if (QAction* a = main->action(QString::fromLatin1(name)))
                QObject::connect(a, &QAction::triggered, search, &SearchWindow::showSearch);
        // The list menu's "Show eMail-traffic with that person": exactly one row, its From.
        if (QAction* a = main->action(QStringLiteral("ShoeeMailtrafficwiththatperson1")))
            QObject::connect(a, &QAction::triggered, search, [&program, search] {
                // The panes and the list are looked up at the click, not at wiring time, so either
                // may be missing or replaced in between.
                MailPanes* panes = program.mailPanes();
                MessageListModel* list = program.mainWindow() ? program.mainWindow()->messageListModel() : nullptr;
                if (!panes || !list)
                    return;
                const QList<int> rows = panes->selectedRows();
                if (rows.size() != 1)
                    return;
                search->searchFor(SearchMode::Traffic,
                                  AnsiToUnicode(list->row(rows.first()).fieldBytes(MailListRow::From)));
            });
        // The reading pane and the main list's timers, as they are at the time of the call.
        if (!search->commands.showMail)
            search->commands.showMail = [window](const MailKey& key) {
                if (window && window->showMail)
                    window->showMail(key);
            };
        if (!search->commands.clearReadingPane)
            search->commands.clearReadingPane = [window] {
                if (window && window->clearReadingPane)
                    window->clearReadingPane();
            };
        if (!search->commands.stopMarkAsReadTimer)
            search->commands.stopMarkAsReadTimer = [window] {
                if (window)
                    window->markAsReadTimer()->stop();
            };
    }
    if (MailPanes* panes = program.mailPanes()) {
        // The rows dragged onto a folder of the tree move there.
        panes->acceptDropsFrom(search->resultList()->objectName(), [searchWindow](const QByteArray& folder) {
            if (searchWindow)
                searchWindow->moveSelectedTo(folder);
        });
        // The sound and the viewer go through the panes' seams, which their windows fill.
        if (!search->commands.stopNewMailSound)
            search->commands.stopNewMailSound = [&program] {
                if (MailPanes* p = program.mailPanes(); p && p->commands.stopNewMailSound)
                    p->commands.stopNewMailSound();
            };
        if (!search->commands.openInViewer)
            search->commands.openInViewer = [&program](const MailKey& key, const QByteArray& folder) {
                if (MailPanes* p = program.mailPanes(); p && p->commands.openMailInViewer)
                    p->commands.openMailInViewer(key, folder);
            };
    }
    // "Add to contacts": the contact editor for a new contact with the sender's address and name.
    if (!search->commands.addToContacts)
        search->commands.addToContacts = [&program](const QByteArray& address, const QByteArray& name) {
            AddressBook& book = program.addressBook();
            ContactBook* contacts = book.contacts();
            auto* editor = book.window<ContactEditorWindow>("Form22");
            // Without a contact book or an editor window the command does nothing.
            if (!contacts || !editor)
                return;
            ContactEditorFields fields = editor->fields();
            // The address and the name are written after `beginNewContact`, so that its
            // preparation of the fields cannot overwrite them.
            contacts->beginNewContact(fields);
            fields.mail = AnsiToUnicode(address);
            fields.name = AnsiToUnicode(name);
            editor->setFields(fields);
            ShowInFront(editor);
        };
    // The options' spam sender list of the login.
    if (!search->commands.spamSenders)
        search->commands.spamSenders = [&program]() -> QList<QByteArray>* {
            // The list lives in `program`, so the pointer is for immediate use; without a session
            // the null makes `changeSpamList` return at once.
            return program.session ? &program.optionLists.spamSenders : nullptr;
        };
    // The search thread ends, and the rows go, before the login's data is freed.
    program.hooks.loginDataBound = [before = program.hooks.loginDataBound, searchWindow](bool open) {
        // The hook set earlier was captured before being replaced and still runs first. Since each
        // call of `ConnectSearchWindow` wraps another layer around it, call it once per window.
        // Opening a login needs nothing here, because `startSearch` makes the job when it is first
        // needed.
        if (before)
            before(open);
        if (!open && searchWindow)
            searchWindow->releaseLogin();
    };
}

}  // namespace vexo
