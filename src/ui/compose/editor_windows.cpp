/*
 * Opens, fills and recycles the mail editor windows and ties them to the program's menus, buttons
 * and hooks. An opening first acquires a slot holding a fresh window, then prepares the content
 * from the login's data and the settings, and last lets apply() write it into the window and show
 * it. The slot table and the window array share one numbering, so they have to grow and be emptied
 * together. The size of a closed editor is passed to the start-up editor, from which the next
 * window takes its own. CreateStartupEditor does the wiring and keeps hooks that were already set
 * by calling them first.
 */
#include "ui/compose/editor_windows.h"

#include "compose/editor/mailto_link.h"
#include "core/charset/charset.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/render/render_store.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/message_texts.h"
#include "mainwindow/list/message_list_model.h"
#include "transport/account/accounts_editor.h"
#include "ui/compose/editor_window.h"
#include "ui/compose/html_editor.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/mainwindow/search_window.h"
#include "ui/organizer/address_book.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace vexo {

namespace {

constexpr int kBusyMessage = 34;  // "You are sending/checking eMails. Please try later"

// Without login data the list is empty, which in RebuildTemplateMenus removes the drop-downs from
// the buttons.
QStringList TemplateNameTexts(const Program& program)
{
    QStringList names;
    if (program.data)
        for (const QByteArray& name : TemplateNames(program.data->templateList))
            names << QString::fromUtf8(name);
    return names;
}

}  // namespace

EditorWindows::EditorWindows(Program& program, EditorWindow* startupEditor, QObject* parent)
    : QObject(parent), program_(program), startup_(startupEditor)
{
    // FindEditorWindows looks the object up by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("EditorWindows"));
}

EditorWindows::~EditorWindows() = default;

// Any slot outside the array gives null, including the -1 that OpenNewMailEditor returns when it
// opens nothing.
EditorWindow* EditorWindows::window(int slot) const
{
    return slot >= 0 && slot < int(windows_.size()) ? windows_[size_t(slot)].get() : nullptr;
}

QList<QWidget*> EditorWindows::windows() const
{
    QList<QWidget*> out;
    for (const auto& w : windows_)
        if (w)
            out << w.get();
    return out;
}

// Qt counts a minimised or covered window as visible, so such an editor still holds up closing and
// logging out.
bool EditorWindows::anyOpen() const
{
    for (const auto& w : windows_)
        if (w && w->isVisible())
            return true;
    return false;
}

QSize EditorWindows::editorSize() const
{
    // `EditorClientWidth` and `EditorClientHeight`: the start-up editor keeps them (restored from
    // and saved to WindowState.dat with it).
    return startup_ ? startup_->size() : QSize(760, 620);
}

// Returns a slot whose window is new, hidden and already sized. A slot is offered again when it
// has no window, or when its window is hidden and not sending: with slot 0 on screen and slot 1
// closed and idle, the test refuses 0 and accepts 1. A window that is still sending must keep its
// slot, because reuse destroys it.
int EditorWindows::AcquireEditorSlot()
{
    bool reused = false;
    const int slot = slots_.acquire(
        [this](int i) {
            const EditorWindow* w = window(i);
            return !w || (w->isHidden() && !w->sending());
        },
        &reused);
    // The table has grown by one slot, so the array gets an empty entry to match; otherwise the
    // index below would lie past its end.
    if (!reused)
        windows_.emplace_back();
    // A hidden window is freed and a fresh one made in its place.
    windows_[size_t(slot)].reset();
    auto fresh = std::make_unique<EditorWindow>(program_);
    // The raw pointer stays valid after the move below, since moving the unique_ptr does not move
    // the window.
    EditorWindow* w = fresh.get();
    w->resize(editorSize());
    // The window is itself the sender, so the connection ends with it and the captured pointer is
    // not used after its destruction.
    connect(w, &EditorWindow::windowClosed, this, [this, w] { windowClosed(w); });
    windows_[size_t(slot)] = std::move(fresh);
    return slot;
}

// Hands the size on to the next editor through the start-up editor. A maximized window is left
// out, or the next one would open at the size of the screen without being maximized.
void EditorWindows::windowClosed(EditorWindow* w)
{
    if (startup_ && !w->isMaximized())
        startup_->resize(w->size());
}

// Collects what the preparing functions need. The store, locks, accounts and address lists are
// borrowed pointers into the login's objects, so a context must not outlive the login; each
// opening builds its own. Without a login those fields keep their defaults, while the templates
// and options are filled in either way.
EditorOpeningContext EditorWindows::openingContext() const
{
    EditorOpeningContext ctx;
    if (program_.data && program_.session) {
        UserData& data = *program_.data;
        ctx.store = data.mailStore.get();
        ctx.locks = &program_.session->locks();
        ctx.accounts = data.accounts.get();
        ctx.collectedAddresses = &data.collectedAddresses;
        ctx.trustedSenders = &program_.session->lists().trustedSenderList;
        ctx.templateList = data.templateList;
        ctx.render = MakeRenderContext(*program_.session, program_.prompt);
    }
    ctx.newTemplate = program_.optionLists.newTemplate;
    ctx.replyTemplate = program_.optionLists.replyTemplate;
    ctx.forwardTemplate = program_.optionLists.forwardTemplate;
    const Settings& s = program_.settings;
    ctx.options.quoteWholeMail = s.quoteWholeMail;
    ctx.options.neverShowHtml = s.neverShowHtml;
    ctx.options.plainTextDefault = s.plainTextDefault;
    ctx.options.autofillAddresses = s.autofillAddresses;
    ctx.options.defaultAccountName = s.defaultAccountName;
    ctx.options.font = EditorFont{s.editorFontName, s.editorFontSize};
    ctx.templateContext.dateFormatIndex = s.dateFormatIndex;
    return ctx;
}

void EditorWindows::fillAccountBox(EditorWindow* w) const
{
    QComboBox* box = w->accountBox();
    // Read before clear(), which would lose the user's choice, and put back once the new names are
    // in.
    const QString text = box->currentText();
    box->clear();
    if (program_.data && program_.data->accounts)
        box->addItems(AccountNamesForDisplay(*program_.data->accounts));
    box->setCurrentText(text);
}

void EditorWindows::selectDefaultAccount(EditorWindow* w) const
{
    QComboBox* box = w->accountBox();
    if (box->count() == 0)
        return;
    // The first account is the fallback when the configured name is not found. With "Home" and
    // "Work" in the box, the setting "Work" ends at index 1 and an unknown name stays at 0.
    box->setCurrentIndex(0);
    const int index = box->findText(QString::fromUtf8(program_.settings.defaultAccountName));
    if (index >= 0)
        box->setCurrentIndex(index);
}

// Writes the prepared content into a window that AcquireEditorSlot has just made; the slot is not
// checked here. The order matters: the reset comes before the fields are set, and the account
// names are in the box before one of them is chosen.
void EditorWindows::apply(int slot, const EditorContent& c)
{
    EditorWindow* w = window(slot);
    // The new window is already in the array, so this also gives it its template names.
    RebuildTemplateMenus();
    fillAccountBox(w);
    w->ResetForNewMail(slot);
    w->AnsweredMail = c.answeredMail;
    w->References = c.references;
    // Set before the page is loaded, so that the load already follows the rule for remote content.
    w->setRemoteContent(program_.settings.offlineMode, c.trustedSender);
    w->LoadBrowserHTML(c.page, c.pageFiles);
    if (c.fillRecipientChoices)
        for (const QByteArray& address : c.recipientChoices)
            w->recipientBox()->addItem(AnsiToUnicode(address));
    // QComboBox makes the first item added to an empty box current. Clearing the text keeps a
    // collected address from standing there as the recipient.
    w->recipientBox()->setCurrentText(QString());
    w->attachmentBox()->setText(c.attachments);
    w->show();
    w->raise();
    w->activateWindow();
    w->subjectBox()->setText(c.subject);
    program_.texts.ApplyLanguageToEditor(w);
    w->RelatedFiles << c.relatedFiles;
    w->setPlainText(c.plainText);
    if (c.selectDefaultAccount)
        selectDefaultAccount(w);
    // Comes after the default so that an account named by the content wins: default "Home" and
    // content "Work" leave "Work" selected.
    if (!c.account.isEmpty())
        w->accountBox()->setCurrentText(c.account);
    w->recipientBox()->setCurrentText(c.recipient);
    if (c.ccBccShown) {
        w->ccBccAction()->setChecked(true);
        w->ccBccPanel()->show();
        w->ccBox()->setText(c.cc);
    }
    // A new mail starts at its recipient, an answer in its body, ready for typing.
    if (c.focusRecipient) {
        w->recipientBox()->setFocus();
    } else {
        HtmlEditorView* view = w->browser();
        QPointer<HtmlEditorView> guard(view);
        // The slot has to disconnect itself, but its handle exists only after connect() has
        // returned; the shared pointer lets the lambda read it later. Reports of false are passed
        // over, and the first true ends the connection, so a later load does not move the caret.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(view, &HtmlEditorView::documentReadyChanged, view, [guard, connection](bool ready) {
            if (!ready || !guard)
                return;
            QObject::disconnect(*connection);
            guard->focusDocument();
        });
    }
}

// The slot is acquired before the content is prepared because the preparation is given its number.
// The returned window belongs to the array and is destroyed when its slot is reused or the login
// ends, so callers should not keep the pointer.
EditorWindow* EditorWindows::OpenMailEditor(const MailKey& key, TEditorMode mode, const QByteArray& templateName)
{
    if (!program_.session || !program_.data)
        return nullptr;
    const int slot = AcquireEditorSlot();
    const EditorContent content = PrepareMailEditor(openingContext(), slot, key, mode, templateName);
    if (!content.opened)
        return nullptr;  // the acquired window stays hidden and free
    apply(slot, content);
    return window(slot);
}

int EditorWindows::OpenNewMailEditor(const QString& recipient, const QString& subject, const QString& body,
                                     bool offerCollectedAddresses)
{
    if (!program_.session || !program_.data)
        return -1;
    const int slot = AcquireEditorSlot();
    EditorContent content = PrepareNewMailEditor(openingContext(), recipient, subject, body);
    // With the choices emptied, apply() has nothing to add to the recipient box, whatever
    // fillRecipientChoices says.
    if (!offerCollectedAddresses)
        content.recipientChoices.clear();
    apply(slot, content);
    return slot;
}

// A result of -1 means either a link without content or no login; the caller cannot tell which.
int EditorWindows::OpenMailtoLink(const QString& link, bool evenWhenEmpty)
{
    const TMailHead head = ParseMailtoUrl(link.toUtf8());
    if (!evenWhenEmpty && head.to.isEmpty() && head.subject.isEmpty() && head.body.isEmpty())
        return -1;
    return OpenNewMailEditor(MailtoText(head.to), MailtoText(head.subject), MailtoText(head.body));
}

// Opens the editors one after another, so three selected rows give up to three windows. A mail
// that cannot be opened is passed over and the loop goes on with the next.
void EditorWindows::MailCommand(TEditorMode mode, const QByteArray& templateName)
{
    MailPanes* panes = program_.mailPanes();
    MainWindow* main = program_.mainWindow();
    if (!panes || !main || !main->messageListModel())
        return;
    // The keys first: an opening may let other events run.
    QList<MailKey> keys;
    for (int row : panes->selectedRows())
        keys << main->messageListModel()->mailKey(row);
    for (const MailKey& key : keys)
        OpenMailEditor(key, mode, templateName);
}

void EditorWindows::NewMailCommand(const QByteArray& templateName)
{
    // A new mail answers no stored mail, hence the empty key; it still runs through
    // OpenMailEditor, which applies the template.
    OpenMailEditor(MailKey(), emNew, templateName);
}

// Runs at each opening and from the start-up hook, so it must be repeatable: it replaces the menu
// entries rather than adding to them.
void EditorWindows::RebuildTemplateMenus()
{
    const QStringList names = TemplateNameTexts(program_);
    for (const auto& w : windows_)
        if (w)
            w->setTemplateNames(names);
    MainWindow* main = program_.mainWindow();
    if (!main)
        return;
    struct DropDown {
        const char* button;
        const char* menu;
        bool reply;
    };
    for (const DropDown& d : {DropDown{"ToolButton2", "PopupMenu7", false}, DropDown{"ToolButton3", "PopupMenu8", true}}) {
        QMenu* menu = main->menu(QString::fromLatin1(d.menu));
        QToolButton* button = main->toolButton(QString::fromLatin1(d.button));
        if (!menu || !button)
            continue;
        // Deletes the old actions the menu owns and their connections with them, so repeated
        // rebuilds do not pile up entries.
        menu->clear();
        for (const QString& name : names) {
            QAction* item = menu->addAction(name);
            // Copied because the table entry is gone by the time the item is triggered.
            const bool reply = d.reply;
            connect(item, &QAction::triggered, this, [this, item, reply] {
                if (reply)
                    MailCommand(emReply, item->text().toUtf8());
                else
                    NewMailCommand(item->text().toUtf8());
            });
        }
        // With templates the button gets its drop-down arrow.
        button->setMenu(names.isEmpty() ? nullptr : menu);
        // With MenuButtonPopup only the arrow opens the menu. A click on the button itself still
        // emits clicked and starts the command without a template name.
        button->setPopupMode(names.isEmpty() ? QToolButton::DelayedPopup : QToolButton::MenuButtonPopup);
    }
}

void EditorWindows::refreshAccountBoxes()
{
    for (const auto& w : windows_)
        if (w)
            fillAccountBox(w.get());
}

// Both members are reset together. If the table kept its old count, the next slot could lie beyond
// the emptied array.
void EditorWindows::releaseAll()
{
    windows_.clear();
    slots_ = EditorSlotTable();
}

// ------------------------------------------------------------------------------ installing

QWidget* CreateStartupEditor(Program& program)
{
    auto* startup = new EditorWindow(program);
    // The start-up editor is the parent and deletes this object with itself. Hooks kept in the
    // program may live longer, which is why they go through the guard.
    auto* editors = new EditorWindows(program, startup, startup);
    QPointer<EditorWindows> guard(editors);

    program.texts.editorWindows = [guard] { return guard ? guard->windows() : QList<QWidget*>(); };
    StartupHooks& hooks = program.hooks;
    // The capture copies the previous hook before the assignment replaces it, so both run, the
    // earlier one first. The next two hooks are chained the same way.
    hooks.rebuildTemplateMenus = [before = hooks.rebuildTemplateMenus, guard] {
        if (before)
            before();
        if (guard)
            guard->RebuildTemplateMenus();
    };
    hooks.refreshAccountLists = [before = hooks.refreshAccountLists, guard] {
        if (before)
            before();
        if (guard)
            guard->refreshAccountBoxes();
    };
    hooks.loginDataBound = [before = hooks.loginDataBound, guard](bool open) {
        if (before)
            before(open);
        // Only the end of a login frees the windows; the earlier hook has then already run, while
        // they still existed.
        if (!open && guard)
            guard->releaseAll();
    };
    // Closing and logging out wait until no editor is open.
    auto refuseWhileOpen = [&program, guard](const std::function<bool()>& before) {
        // Capturing by value copies the old query. A reference would point at the very hook being
        // overwritten, and the query would end up calling itself.
        return [&program, guard, before] {
            if (guard && guard->anyOpen()) {
                if (program.prompt) {
                    // The loaded message texts may lack this entry; the English text then stands
                    // in. Without a prompt the refusal is silent.
                    const QString text = program.app.messageTexts.value(kBusyMessage);
                    program.prompt->inform(text.isEmpty() ? EnglishMessageTexts().value(kBusyMessage) : text);
                }
                return false;
            }
            // The earlier query is asked only when no editor is open; if there was none, the
            // answer is yes.
            return !before || before();
        };
    };
    hooks.closeQuery = refuseWhileOpen(hooks.closeQuery);
    hooks.logoutQuery = refuseWhileOpen(hooks.logoutQuery);

    MainWindow* main = program.mainWindow();
    if (main) {
        // Names the main window does not know are skipped silently. With editors as context
        // object, Qt drops the connection when it is destroyed.
        auto connectAction = [&](const char* name, std::function<void()> command) {
            if (QAction* a = main->action(QString::fromLatin1(name)))
                QObject::connect(a, &QAction::triggered, editors, [command] { command(); });
        };
        auto connectButton = [&](const char* name, std::function<void()> command) {
            if (QToolButton* b = main->toolButton(QString::fromLatin1(name)))
                QObject::connect(b, &QToolButton::clicked, editors, [command] { command(); });
        };
        const auto newMail = [editors] { editors->NewMailCommand(); };
        const auto reply = [editors] { editors->MailCommand(emReply); };
        const auto replyAll = [editors] { editors->MailCommand(emReplyAll); };
        const auto forward = [editors] { editors->MailCommand(emForward); };
        const auto sendAgain = [editors] { editors->MailCommand(emSendAgain); };
        for (const char* name : {"NewMail2", "NewMail1"})
            connectAction(name, newMail);
        for (const char* name : {"Replay1", "Reply1"})
            connectAction(name, reply);
        connectAction("Replayall1", replyAll);
        for (const char* name : {"Forward3", "Forward2"})
            connectAction(name, forward);
        for (const char* name : {"SendAgain3", "Sendagain2"})
            connectAction(name, sendAgain);
        connectButton("ToolButton2", newMail);
        connectButton("ToolButton3", reply);
        connectButton("ToolButton6", replyAll);
        connectButton("ToolButton4", forward);
        connectButton("ToolButton9", sendAgain);
        if (MailPanes* panes = program.mailPanes()) {
            panes->commands.newMail = newMail;
            panes->commands.reply = reply;
            panes->commands.forward = forward;
        }
        // A mail link of a mail shown in the reading pane.
        if (auto* pane = main->findChild<ReadingPane*>())
            pane->openMailto = [guard](const QUrl& url) {
                // The encoded form keeps the percent escapes for ParseMailtoUrl to decode. Passing
                // true opens an editor even for a link without any content.
                if (guard)
                    guard->OpenMailtoLink(QString::fromUtf8(url.toEncoded()), true);
            };
    }

    // The viewers' commands on the mail they show, and mailto links of the command line, of a
    // second copy's hand-over and of the viewers.
    EditorCommands& commands = program.editor;
    commands.newMail = [guard] {
        if (guard)
            guard->NewMailCommand();
    };
    // Makes one handler per mode. The mode is captured by value because the handlers stay in the
    // program after this function returns.
    auto answer = [guard](TEditorMode mode) {
        return [guard, mode](const TMailFile& mail) {
            if (guard)
                guard->OpenMailEditor(MailKey::of(mail), mode);
        };
    };
    commands.reply = answer(emReply);
    commands.replyAll = answer(emReplyAll);
    commands.forward = answer(emForward);
    commands.sendAgain = answer(emSendAgain);
    commands.openMailtoLink = [guard](const QString& link, bool evenWhenEmpty) {
        if (guard)
            guard->OpenMailtoLink(link, evenWhenEmpty);
    };
    // The search window's result menu.
    if (auto* search = program.window<SearchWindow>(QStringLiteral("Form10")))
        search->commands.openEditor = [guard](const MailKey& mail, const QByteArray&, int mode) {
            // The mode arrives as a plain int, so its range is checked before the cast to the
            // enum.
            if (guard && mode >= emNew && mode <= emReplyAll)
                guard->OpenMailEditor(mail, TEditorMode(mode));
        };
    // The contact list's "eMail" command and the quick-contacts list.
    program.addressBook().openNewMail = [guard](const ContactMailRequest& request) {
        // The contact's autofill flag decides whether the collected addresses are offered; subject
        // and body start empty.
        if (guard)
            guard->OpenNewMailEditor(AnsiToUnicode(request.recipient), QString(), QString(), request.autofill);
    };
    return startup;
}

// Searches by name in two steps, the window first and then its child, so it depends on
// EditorWindows being parented to the start-up editor.
EditorWindows* FindEditorWindows(const Program& program)
{
    QWidget* startup = program.windows.find(QStringLiteral("VEditor"));
    return startup ? startup->findChild<EditorWindows*>(QStringLiteral("EditorWindows")) : nullptr;
}

}  // namespace vexo
