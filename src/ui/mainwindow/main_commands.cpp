/*
 * Connects the main window's menu items, tool buttons and form keys to the print, source, sender,
 * calendar and help commands, and carries those commands out. Setup runs once, calendar panel
 * first and signals second; after that a command takes the selected rows from the mail panes,
 * reads them through the message list model and hands the work to the store, the registries, the
 * option lists or another window. Settings travel both ways: a settings load sets the menu ticks,
 * and a tick by the user changes the settings and saves them. Two commands of the list menu depend
 * on an order of calls, because they learn their direction from captions that were written when
 * the menu opened.
 */
#include "ui/mainwindow/main_commands.h"

#include "compose/template/template_engine.h"
#include "core/base/daynumber.h"
#include "core/base/dot_stuffing.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/mail_state.h"
#include "core/profile/option_lists.h"
#include "core/profile/profile_error.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "mainwindow/commands/sender_commands.h"
#include "mainwindow/commands/update_check.h"
#include "mainwindow/html/html_text.h"
#include "mainwindow/list/message_list_model.h"
#include "mainwindow/maker_addresses.h"
#include "mainwindow/reading/print_page.h"
#include "mainwindow/search/mail_search.h"
#include "mainwindow/search/search_actions.h"
#include "transport/account/mail_account.h"
#include "transport/net/transport.h"
#include "ui/dialogs/source_window.h"
#include "ui/mainwindow/check_bridge.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/mainwindow/pane_keys.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/mainwindow/search_window.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/contact_windows.h"
#include "ui/startup/program.h"
#include "ui/transport/transport_windows.h"
#include "ui/widgets/link_text_view.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace vexo {

namespace {

// Message texts and language lines of the commands.
constexpr int kFailureText = 2;
constexpr int kOutOfDateQuestion = 37;
constexpr int kNewestVersionText = 38;
// These four captions also carry state: the mark and server commands compare the menu item's text
// with them to choose between doing and undoing, so the two captions of a pair must differ in
// every language file.
constexpr int kServerDeleteLine = 151;
constexpr int kServerDeleteUndoLine = 152;
constexpr int kMarkAsUnreadLine = 531;
constexpr int kMarkAsReadLine = 532;

// Columns of the message list (`ListView3`): sub-item k is column k + 1.
constexpr int kFromColumn = 3;
constexpr int kSubjectColumn = 4;
constexpr int kDateColumn = 5;
constexpr int kToColumn = 6;

// Shown when the maker's endpoints are not set (Maker.ini beside the program).
const char kNoUpdateCheck[] = "The update check is not available: no version page is set.";
const char kNoFailureReport[] = "The failure report is not available: no support address is set.";

// Hooks are std::function members that may be unset, and calling an empty one would throw
// std::bad_function_call; here it becomes a no-op.
template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

// Runs what was in `hook` before, then `more`.
void Chain(std::function<void()>& hook, std::function<void()> more)
{
    // The capture copies the old function before the assignment replaces it, so several parts can
    // hang on one hook and run in the order in which they were chained.
    hook = [before = hook, more = std::move(more)] {
        if (before)
            before();
        more();
    };
}

// Used on both sides of a caption comparison, so "Mark as &read" and "Mark as read" count as
// equal. Every ampersand goes, also a doubled one that stands for a visible "&".
QString WithoutAccelerators(QString text)
{
    return text.remove(QLatin1Char('&'));
}

}  // namespace

// The panel is built before the hook on loaded settings is chained, so the next load finds the
// calendar. Nothing is applied here: ticks and visibility follow only when that hook runs.
MainWindowCommands::MainWindowCommands(Program& program, MainWindow& main)
    : program_(program), main_(main)
{
    buildDatePanel();
    wire();
}

MainWindowCommands::~MainWindowCommands() = default;

QString MainWindowCommands::messageText(int n) const
{
    // A number that the loaded texts lack or hold as an empty string gets the built-in English
    // text, so a partial text file still gives readable messages.
    const QString text = program_.app.messageTexts.value(n);
    return text.isEmpty() ? EnglishMessageTexts().value(n) : text;
}

QString MainWindowCommands::languageText(int n) const
{
    return LanguageText(program_.app, n);
}

QList<int> MainWindowCommands::selectedRows() const
{
    // Without mail panes the answer is an empty list, which the row commands treat like "nothing
    // selected".
    return program_.mailPanes() ? program_.mailPanes()->selectedRows() : QList<int>();
}

QString MainWindowCommands::rowFrom(int row) const
{
    // This is the cell's text as the model gives it for display, whereas rowAddress() starts from
    // the row's stored bytes. Neither checks the row, so pass only rows that come from the current
    // selection.
    const MessageListModel* model = main_.messageListModel();
    return model->data(model->index(row, kFromColumn)).toString();
}

QByteArray MainWindowCommands::rowAddress(int row) const
{
    return ExtractMailAddress(main_.messageListModel()->row(row).fieldBytes(MailListRow::From));
}

void MainWindowCommands::saveSettings()
{
    // Without a session there is nowhere to write: the changed value then stays in memory only,
    // and the user is told nothing.
    if (!program_.session)
        return;
    const WriteResult saved = SaveSettings(*program_.session, program_.settings);
    if (!saved)
        program_.prompt->inform(saved.error);
}

bool MainWindowCommands::openUrl(const QUrl& url)
{
    // The tests run left to right, so a missing URL opener or an invalid URL ends in false before
    // anything is opened.
    return program_.platform.urls && url.isValid() && program_.platform.urls->openUrl(url);
}

// ------------------------------------------------------------------------- wiring

void MainWindowCommands::buildDatePanel()
{
    // `Panel9` with the month calendar, below the folder tree; hidden until "Date-Window" is ticked.
    datePanel_ = new QWidget(main_.folderPane());
    // The folder pane is the panel's parent and the panel is the calendar's, so Qt deletes both
    // with the pane and no code here has to.
    datePanel_->setObjectName(QStringLiteral("Panel9"));
    auto* layout = new QVBoxLayout(datePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    calendar_ = new QCalendarWidget(datePanel_);
    calendar_->setObjectName(QStringLiteral("MonthCalendar1"));
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar_->setSelectedDate(QDate::currentDate());
    layout->addWidget(calendar_);
    main_.folderPaneLayout()->addWidget(datePanel_);
    datePanel_->hide();
    // QCalendarWidget emits clicked for the mouse only. Setting today's date from code, here and
    // at each settings load, therefore never filters the message list.
    connect(calendar_, &QCalendarWidget::clicked, this, &MainWindowCommands::CalendarDayClicked);
}

void MainWindowCommands::wire()
{
    // An action the window does not have is skipped without a word, so a mistyped name shows up
    // only as a dead menu item. Having this object as the receiver cuts the connection when it is
    // destroyed.
    const auto on = [this](const char* name, std::function<void()> run) {
        if (QAction* a = main_.action(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    };
    const auto onButton = [this](const char* name, std::function<void()> run) {
        if (QToolButton* b = main_.toolButton(QString::fromLatin1(name)))
            connect(b, &QToolButton::clicked, this, [run = std::move(run)] { run(); });
    };
    // Each menu item and the button get their own copy of the function. A null button name means
    // the command has menu items only.
    const auto onBoth = [&](std::initializer_list<const char*> items, const char* button, std::function<void()> run) {
        for (const char* item : items)
            on(item, run);
        if (button)
            onButton(button, run);
    };

    // New, Reply, Reply all, Forward and Send again (menus, buttons, the tree's and the list's
    // keys) and the template drop-downs are the editor's own wiring; the form's keys come here.
    onBoth({"DeleteMail2", "Delete1"}, "ToolButton5", [this] {
        // The panes are asked for at each click and not captured, so they need not exist yet when
        // the wiring is done.
        if (MailPanes* panes = program_.mailPanes())
            panes->DeleteCommand();
    });
    onBoth({"Print2"}, "ToolButton10", [this] { Print(); });

    // The Edit and Search menus.
    on("ViewSource1", [this] { ViewSource(); });
    on("Markallemailsasread1", [this] { MarkAllMailsRead(); });
    // The two checkable items are connected directly because their slots need the new tick state,
    // which the helper above drops.
    if (QAction* a = main_.action(QStringLiteral("DateWindow1")))
        connect(a, &QAction::triggered, this, &MainWindowCommands::setDateWindowShown);
    if (QAction* a = main_.action(QStringLiteral("ShowContacts1")))
        connect(a, &QAction::triggered, this, &MainWindowCommands::setContactsShown);

    // The list menu.
    on("Copymailaddress1", [this] { CopyMailAddress(); });
    on("Copyname1", [this] { CopyName(); });
    on("Visitdomain1", [this] { VisitDomain(); });
    on("Addtocontacts1", [this] { AddToContacts(); });
    // The first flag picks the list (true for spam, false for trusted) and the second the
    // direction (true adds), so (true, false) takes the senders off the spam list.
    on("AddtoSpamlist1", [this] { ChangeSenderList(true, true); });
    on("DeletefromSpam1", [this] { ChangeSenderList(true, false); });
    on("Addtotrustedaddresses1", [this] { ChangeSenderList(false, true); });
    on("Deletefromtrustedaddresses1", [this] { ChangeSenderList(false, false); });
    on("Filter1", [this] { FilterOnSender(); });
    on("MarkasRead1", [this] { MarkAsReadCommand(); });
    on("DeletefromServer1", [this] { DeleteFromServerCommand(); });
    // aboutToShow fires before the menu is drawn, so the captions match the selection by the time
    // the user can choose an item.
    if (QMenu* list = main_.menu(QStringLiteral("PopupMenu2")))
        connect(list, &QMenu::aboutToShow, this, &MainWindowCommands::updateListMenuCaptions);

    // Help.
    on("Checkforupdates1", [this] { CheckForUpdates(); });
    on("FailureReport1", [this] { SendFailureReport(); });

    // The account searches of the Edit menu (the check's account menus hold them).
    if (CheckBridge* bridge = program_.checkBridge()) {
        // Builds one handler per search direction; the mode is captured by value because the
        // handler outlives this call. The search window is looked up when the handler runs. The
        // bridge itself must exist during wiring, or its two searches stay unset.
        const auto search = [this](SearchMode mode) {
            return [this, mode](const QByteArray& address) {
                if (auto* window = program_.window<SearchWindow>(QStringLiteral("Form10")))
                    window->searchFor(mode, QString::fromUtf8(address));
            };
        };
        bridge->searchMailsSentFrom = search(SearchMode::SentFrom);
        bridge->searchMailsReceivedFrom = search(SearchMode::ReceivedBy);
    }

    // The form's own keys (and those of the quick-contacts list, which leaves them to the form).
    main_.installEventFilter(this);
    // These widgets are watched only to note which key releases started in them. The
    // quick-contacts list is left out on purpose: its keys then reach the form without a note and
    // are carried out there.
    for (QWidget* own : std::initializer_list<QWidget*>{main_.folderTree(), main_.messageList()})
        if (own)
            own->installEventFilter(this);
    if (auto* pane = main_.findChild<ReadingPane*>())
        for (QWidget* own : std::initializer_list<QWidget*>{pane->textView(), pane->attachmentList()})
            if (own)
                own->installEventFilter(this);

    // The settings the menus show.
    Chain(program_.hooks.settingsLoaded, [this] { applySettings(); });
}

// setChecked() emits toggled but not triggered, so loading settings does not run the two slots
// that would write the settings back to disk.
void MainWindowCommands::applySettings()
{
    const Settings& s = program_.settings;
    if (QAction* a = main_.action(QStringLiteral("DateWindow1")))
        a->setChecked(s.dateWindowShown);
    if (datePanel_)
        datePanel_->setVisible(s.dateWindowShown);
    if (QAction* a = main_.action(QStringLiteral("ShowContacts1")))
        a->setChecked(s.showContacts);
    // Each settings load puts the calendar back on today, whichever day was picked before.
    if (calendar_)
        calendar_->setSelectedDate(QDate::currentDate());
}

bool MainWindowCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Commands run on release, not on press, so a key held down with auto-repeat is judged by its
    // release events alone.
    if (event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    // The tree, the list and the reading pane answer these keys themselves; a key they had comes
    // on to the form as the same event, and the form leaves it alone. (The focus is no guide: a
    // command of theirs may have opened a window that took it.)
    auto* key = static_cast<QKeyEvent*>(event);
    // The address alone would not identify an event, since a later one may be created at the same
    // place; key, modifiers and timestamp have to match too.
    const OwnKey seen{event, key->key(), key->modifiers(), key->timestamp()};
    if (watched != &main_) {
        // Returning false lets the widget handle the key as usual. If it ignores the event, Qt
        // passes the same object up to the form, where the note is compared.
        ownKey_ = seen;
        return false;
    }
    // Ctrl+N released in the folder tree is noted there first, so at the form it matches and is
    // not run a second time. Released in the quick-contacts list it has no note, and the form
    // clicks the button.
    const bool theirs = seen == ownKey_;
    // The note serves for one comparison. Clearing it keeps an old key from matching a later
    // event.
    ownKey_ = OwnKey();
    if (theirs || !IsExactlyCtrl(key))
        return false;
    // True ends the event here; any other Ctrl combination goes on to the window's normal
    // handling.
    switch (key->key()) {
    // New mail, reply and forward act as their tool buttons (the editor's commands).
    case Qt::Key_N: clickButton("ToolButton2"); return true;
    case Qt::Key_R: clickButton("ToolButton3"); return true;
    case Qt::Key_F: clickButton("ToolButton4"); return true;
    case Qt::Key_E: Call(program_.hooks.startMailCheck); return true;
    default: return false;
    }
}

// ------------------------------------------------------------------------- mail commands

void MainWindowCommands::clickButton(const char* name)
{
    // click() takes the same path as the mouse, so a disabled button does nothing and the key
    // cannot start a command that the button refuses.
    if (QToolButton* button = main_.toolButton(QString::fromLatin1(name)))
        button->click();
}

// ------------------------------------------------------------------------- print

QByteArray MainWindowCommands::PrintPageOf(int row) const
{
    // The header comes from the row, but the body comes from the reading pane or from the
    // session's Mail.html. The row must therefore be the mail on display, or the page would mix
    // two mails. A row out of range, a missing pane or no session gives an empty result.
    const MessageListModel* model = main_.messageListModel();
    auto* pane = main_.findChild<ReadingPane*>();
    if (row < 0 || row >= model->count() || !pane || !program_.session)
        return QByteArray();
    const auto cell = [model, row](int column) { return model->data(model->index(row, column)).toString(); };
    PrintHeader header;
    header.to = cell(kToColumn);
    header.from = cell(kFromColumn);
    header.subject = cell(kSubjectColumn);
    header.date = cell(kDateColumn);
    const QAction* plain = main_.action(QStringLiteral("Viewasplaintext1"));
    // The tick for plain text decides the source: the pane's visible text in the editor font, or
    // else the HTML file of the shown mail, converted to UTF-8 before the header is put in.
    if (plain && plain->isChecked()) {
        const Settings& s = program_.settings;
        return PlainTextPrintPage(header, pane->textView()->toPlainText(), EditorFont{s.editorFontName, s.editorFontSize});
    }
    QByteArray page;
    ReadWholeFile(program_.session->filePath(QStringLiteral("Mail.html")), page);
    return HtmlPrintPage(ConvertHtmlToUtf8(page), header);
}

void MainWindowCommands::Print()
{
    // Exactly one row must be selected; with none or several the command does nothing.
    const QList<int> rows = selectedRows();
    auto* pane = main_.findChild<ReadingPane*>();
    if (rows.size() != 1 || !pane || !program_.session)
        return;
    const QByteArray page = PrintPageOf(rows.first());
    // The page is also kept as MailP.html in the session's files. It is written before printing,
    // and a failed write stops the command with the error.
    const WriteResult saved = WriteFileAtomic(program_.session->filePath(QStringLiteral("MailP.html")), page);
    if (!saved) {
        program_.prompt->inform(saved.error);
        return;
    }
    pane->printPage(page);
}

// ------------------------------------------------------------------------- Edit and Search menus

void MainWindowCommands::ViewSource()
{
    // The pane, the source window, an open store and a shown mail are all required, so the command
    // does nothing while the pane is empty.
    auto* pane = main_.findChild<ReadingPane*>();
    auto* window = program_.window<SourceWindow>(QStringLiteral("Form23"));
    UserData* data = program_.data.get();
    if (!pane || !window || !data || !data->mailStore || !pane->shownMail())
        return;
    // The shown mail is looked up again: a rewrite of the store since it was shown moved its bytes.
    const TMailFile& shown = *pane->shownMail();
    MailStore& store = *data->mailStore;
    TMailFile mail;
    bool found = false;
    {
        // The record stays in place while it is decoded.
        LockGuard guard(store.locks().mailIndex);
        // The record pointer belongs to the index and holds only under the lock. Decoding copies
        // what is needed into the local mail, so the slower read of the source can happen after
        // the lock is released.
        const MailRecord* record = store.FindMailHead(MailKey::of(shown));
        found = record && store.DecodeMailHead(record, mail);
    }
    // The mail may have left the store while it was still on display; then no window opens.
    if (!found)
        return;
    QByteArray source;
    QString error;
    if (!store.LoadMailSourceText(mail, source, &error)) {
        program_.prompt->inform(error);
        return;
    }
    // Stored text still has the doubled leading dots of mail transfer, so a line "..end" is shown
    // as ".end". They are removed on the raw bytes, before the conversion to Unicode.
    window->showSource(QString::fromUtf8(shown.Subject), AnsiToUnicode(RemoveDotStuffing(source)));
}

void MainWindowCommands::MarkAllMailsRead()
{
    UserData* data = program_.data.get();
    MailPanes* panes = program_.mailPanes();
    if (!data || !data->registries || !panes)
        return;
    // The result is kept and reported last, so the tree's counters and the list are refreshed even
    // when the file could not be written.
    const WriteResult saved = data->registries->ClearUnreadEntries();
    panes->RebuildFolderTree();
    panes->ShowFolderMails(panes->currentFolder());
    if (!saved)
        program_.prompt->inform(saved.error);
}

// Also usable from code: setting the tick again does not emit triggered, so the slot does not call
// itself.
void MainWindowCommands::setDateWindowShown(bool shown)
{
    if (QAction* a = main_.action(QStringLiteral("DateWindow1")))
        a->setChecked(shown);
    if (datePanel_)
        datePanel_->setVisible(shown);
    program_.settings.dateWindowShown = shown;
    saveSettings();
}

void MainWindowCommands::setContactsShown(bool shown)
{
    if (QAction* a = main_.action(QStringLiteral("ShowContacts1")))
        a->setChecked(shown);
    // The contacts list is found by its object name at each call. If it is missing, the tick and
    // the setting still change.
    if (auto* quick = main_.findChild<QListWidget*>(QStringLiteral("ListBox1")))
        quick->setVisible(shown);
    program_.settings.showContacts = shown;
    saveSettings();
}

void MainWindowCommands::CalendarDayClicked(const QDate& date)
{
    // Midnight is passed so that the conversion to int has no part of a day to cut off. The panes
    // refill the list before filtering, so a second day is not searched among the rows left by the
    // first.
    if (MailPanes* panes = program_.mailPanes(); panes && date.isValid())
        panes->ShowMailsOfDay(int(DateTimeToDayNumber(QDateTime(date, QTime(0, 0)))));
}

// ------------------------------------------------------------------------- sender commands

void MainWindowCommands::CopyMailAddress()
{
    // With several rows selected the clipboard keeps its old content instead of getting one
    // arbitrary address.
    const QList<int> rows = selectedRows();
    if (rows.size() == 1)
        QGuiApplication::clipboard()->setText(QString::fromUtf8(ExtractMailAddress(rowFrom(rows.first()).toUtf8())));
}

void MainWindowCommands::CopyName()
{
    const QList<int> rows = selectedRows();
    if (rows.size() == 1)
        QGuiApplication::clipboard()->setText(QString::fromUtf8(ExtractQuotedName(rowFrom(rows.first()).toUtf8())));
}

void MainWindowCommands::VisitDomain()
{
    const QList<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    // A sender from which no web address can be formed gives no value, and nothing is opened.
    if (const std::optional<QUrl> url = VisitDomainUrl(rowFrom(rows.first()).toUtf8()))
        openUrl(*url);
}

void MainWindowCommands::AddToContacts()
{
    const QList<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    AddressBook& book = program_.addressBook();
    auto* editor = book.window<ContactEditorWindow>("Form22");
    if (!editor)
        return;
    const QByteArray from = rowFrom(rows.first()).toUtf8();
    // A new contact: no edited contact, every box empty, then the sender's address and name.
    editor->newContact();
    // The fields are read after the reset and written back whole, so only address and name differ
    // from an empty contact.
    ContactEditorFields fields = editor->fields();
    fields.mail = QString::fromUtf8(ExtractMailAddress(from));
    fields.name = QString::fromUtf8(ExtractQuotedName(from));
    editor->setFields(fields);
    book.showWindow("Form22");
}

void MainWindowCommands::ChangeSenderList(bool spamList, bool add)
{
    // Works on the whole selection, unlike the neighbouring sender commands, which want one row.
    // The order is change, sort, copy to the session, save, reload the options window.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !program_.session)
        return;
    QList<QByteArray> addresses;
    for (int row : rows)
        addresses << rowAddress(row);
    // A reference to the program's live list, so adding, removing and sorting act on it directly.
    // A failed save does not take the change back; it holds in memory.
    QList<QByteArray>& list = spamList ? program_.optionLists.spamSenders : program_.optionLists.trustedSenders;
    if (add)
        AddToSenderList(list, addresses);
    else
        RemoveFromSenderList(list, addresses);
    SortOptionList(list);
    // The session keeps its own copy of the trusted senders, which has to be replaced here or it
    // would go on using the old list.
    if (!spamList)
        program_.session->lists().trustedSenderList.assign(list);
    const WriteResult saved =
        SavePlainList(program_.session->dataFolder(), spamList ? kSpamListFile : kTrustedListFile, list);
    // The options window shows the lists anew.
    Call(program_.hooks.loadOptionLists);
    if (!saved)
        program_.prompt->inform(saved.error);
}

void MainWindowCommands::FilterOnSender()
{
    const QList<int> rows = selectedRows();
    if (rows.size() == 1)
        ShowSenderRuleEditor(program_, QString::fromUtf8(ExtractMailAddress(rowFrom(rows.first()).toUtf8())));
}

void MainWindowCommands::updateListMenuCaptions()
{
    // With no selection both captions stay as they were.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    const MessageListModel* model = main_.messageListModel();
    bool unread = false, queued = false;
    for (int row : rows) {
        unread = unread || model->row(row).image == MailListImage::Unread;
        queued = queued || model->row(row).deleteMark;
    }
    if (QAction* mark = main_.action(QStringLiteral("MarkasRead1")))
        mark->setText(languageText(unread ? kMarkAsReadLine : kMarkAsUnreadLine));
    if (QAction* server = main_.action(QStringLiteral("DeletefromServer1"))) {
        QString text = languageText(queued ? kServerDeleteUndoLine : kServerDeleteLine);
        // A language file without the undo's text: the command still says what it does.
        if (queued && text.trimmed().isEmpty())
            text = QStringLiteral("Undo Delete from Server");
        server->setText(text);
    }
}

void MainWindowCommands::MarkAsReadCommand()
{
    MailPanes* panes = program_.mailPanes();
    QAction* mark = main_.action(QStringLiteral("MarkasRead1"));
    if (!panes || !mark)
        return;
    panes->MarkSelectedMails(WithoutAccelerators(mark->text()) == WithoutAccelerators(languageText(kMarkAsUnreadLine)));
}

void MainWindowCommands::DeleteFromServerCommand()
{
    MailPanes* panes = program_.mailPanes();
    QAction* server = main_.action(QStringLiteral("DeletefromServer1"));
    UserData* data = program_.data.get();
    const QList<int> rows = selectedRows();
    if (!panes || !server || !data || !data->registries || !data->accounts || rows.isEmpty())
        return;
    // Compared with the "delete" caption and not with the undo's, so the built-in English undo
    // text, used when the language file has none, also counts as undo.
    const bool undo = WithoutAccelerators(server->text()) != WithoutAccelerators(languageText(kServerDeleteLine));
    // The keys are collected before the list is refilled below, since row numbers mean nothing
    // after that.
    QList<MailRowKey> keys;
    for (int row : rows)
        keys << main_.messageListModel()->rowKey(row);
    MailStoreLookup lookup(*data->mailStore);
    WriteResult saved;
    // A damaged profile file is reported by exception. Turning it into a failed result lets the
    // refresh and the message below run the same way as for a failed write.
    try {
        saved = data->registries->DeleteFromServer(keys, undo, *data->accounts, lookup);
    } catch (const ProfileFileError& e) {
        saved = WriteResult{false, QString::fromUtf8(e.what())};
    }
    // The "D" marks follow.
    panes->ShowFolderMails(panes->currentFolder());
    if (!saved)
        program_.prompt->inform(saved.error);
}

// ------------------------------------------------------------------------- Help menu

bool MainWindowCommands::updateCheckRunning() const
{
    // The fetch object is created at the first check, so before that the answer is false.
    return versionFetch_ && versionFetch_->running();
}

void MainWindowCommands::CheckForUpdates()
{
    // The addresses are read anew for each check, and a version page that is not an HTTPS endpoint
    // counts as not set.
    const MakerAddresses maker = LoadMakerAddresses(program_.app.programFolder);
    if (!IsHttpsEndpoint(maker.versionPage)) {
        program_.prompt->inform(QString::fromLatin1(kNoUpdateCheck));
        return;
    }
    // One object, owned by this one, serves all later checks.
    if (!versionFetch_)
        versionFetch_ = new VersionPageFetch(this);
    // Before a login there is no session to read fingerprints from, and the fetch starts with an
    // empty list. The callback below runs after this method has returned, so it holds its own copy
    // of the addresses.
    const QList<QByteArray> trusted = program_.session ? LoadTrustedFingerprints(*program_.session) : QList<QByteArray>();
    // A check still under way is given up for this one.
    versionFetch_->start(QUrl(maker.versionPage), trusted, [this, maker](const VersionPageFetch::Result& r) {
        // Status and body are judged only if the transfer went through; a broken connection is a
        // failure at once.
        const UpdateVerdict verdict = r.transferred ? JudgeVersionAnswer(r.status, r.body, kProgramVersion)
                                                    : UpdateVerdict::Failure;
        switch (verdict) {
        case UpdateVerdict::NewerVersion:
            // Yes opens the home page and then the download page, each only if it is an HTTPS
            // endpoint, so a page left unset is passed over.
            if (program_.prompt->ask(messageText(kOutOfDateQuestion), PromptButtons::YesNo) == PromptAnswer::Yes)
                for (const QString& page : {maker.homePage, maker.downloadPage})
                    if (IsHttpsEndpoint(page))
                        openUrl(QUrl(page));
            return;
        case UpdateVerdict::UpToDate:
            program_.prompt->inform(messageText(kNewestVersionText));
            return;
        case UpdateVerdict::Failure:
            // The log holds the detail and the user gets a general text. A failed check with
            // status 404 logs "Check for updates: HTTP 404"; without a transfer the network error
            // stands there instead.
            program_.app.addLogLine("Check for updates: "
                                    + (r.transferred ? "HTTP " + QByteArray::number(r.status) : r.error.toUtf8()));
            program_.prompt->inform(messageText(kFailureText));
            return;
        }
    });
}

void MainWindowCommands::SendFailureReport()
{
    FailureReportFacts facts;
    facts.supportAddress = LoadMakerAddresses(program_.app.programFolder).supportAddress;
    const QAction* autoCheck = main_.action(QStringLiteral("Autocheckmail1"));
    // The menu's tick is what the user sees now, so it goes before the stored setting, which
    // serves only when the item is missing.
    facts.autoCheck = autoCheck ? autoCheck->isChecked() : program_.settings.autoCheck;
    facts.checkInterval = QString::number(program_.settings.checkIntervalMinutes);
    if (program_.data && program_.data->accounts) {
        try {
            // A damaged account file must not stop the report, since it may be the very failure to
            // be reported; a fixed sentence takes the summary's place.
            facts.accountSummary = program_.data->accounts->GetAccountSummary();
        } catch (const ProfileFileError&) {
            facts.accountSummary = "MailAccount.dat is damaged";
        }
    }
    // Only whether a program password is set goes into the report, not the password.
    facts.encrypted = program_.session && !program_.session->programPassword().isEmpty();
    facts.browserVersion = QString::fromLatin1(qWebEngineChromiumVersion());
    const QUrl link = FailureReportLink(facts);
    // An invalid link is treated as a missing support address: the user is told so and nothing is
    // opened.
    if (!link.isValid()) {
        program_.prompt->inform(QString::fromLatin1(kNoFailureReport));
        return;
    }
    openUrl(link);
}

}  // namespace vexo
