// The main window's commands driven offscreen through their controls (found by objectName) and
// keys, on a small profile: what each does to the list, the tree, the store and the files, and
// what it hands to the windows other work builds.
#include "commands/commands_fixture.h"

#include "core/profile/option_lists.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/search_window.h"
#include "ui/mainwindow/statistics_window.h"
#include "ui/transport/filter_windows.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace vexo;
using namespace vexo::test;

namespace {

// The profile of most tests: three mails in the inbox (one unread), one in Work, one in Deleted.
struct Profile : CommandsFixture {
    // Inbox stays the shown folder, so w1 and d1 are in the store but not in the list. in1 and w1
    // are unread, and each takes four lines in the unread file.
    void startWithMails()
    {
        start();
        store("in1", 45000.25, "Inbox\\", "\"Alice Example\" <alice@example.org>", "First", "Hello there.", true);
        store("in2", 45001.5, "Inbox\\", "carol@ex-ample.co.uk", "Second");
        store("in3", 45002.75, "Inbox\\", "dave@example.com", "Third");
        store("w1", 45001.6, "Work\\", "erin@example.org", "Work mail", "Hi", true);
        store("d1", 45003.0, "Deleted\\", "frank@example.org", "Gone");
    }
    // Clicks a tool button or triggers a menu item by its objectName.
    void run(const char* name)
    {
        // Buttons are looked up first, then actions. click() and trigger() go through the control
        // itself, so a disabled one does nothing, as for a user.
        if (QToolButton* b = button(name)) {
            b->click();
            return;
        }
        QAction* a = action(name);
        ASSERT_TRUE(a) << name;
        a->trigger();
    }
    QString caption(const QByteArray& folder) const
    {
        // Finds the folder by its path, since the caption also carries the unread count and
        // changes during a test.
        FolderTreeModel& tree = *main()->folderTreeModel();
        return tree.caption(tree.indexOfFolder(folder));
    }
    ByteLines fileLines(const char* name) const { return SplitLines(profileFile(name)); }
};

}  // namespace

TEST(MainCommands, MailCommandsOpenOneEditorPerSelectedRowInRowOrder)
{
    Profile p;
    p.startWithMails();
    // Newest first: 45002.75, 45001.5, 45000.25. The subject checks below rest on this order.
    ASSERT_EQ(p.listIds(), (QList<QByteArray>{"in3", "in2", "in1"}));
    const char* const controls[] = {"ToolButton3", "Replay1",     "Reply1",   "ToolButton6", "Replayall1", "ToolButton4",
                                    "Forward3",    "Forward2",    "ToolButton9", "SendAgain3", "Sendagain2"};
    for (const char* control : controls) {
        // Nothing selected: nothing opens.
        p.select({});
        // Nothing is selected at this point, so the command must leave without falling back on
        // some other row.
        p.run(control);
        EXPECT_TRUE(p.shownEditors().isEmpty()) << control;
        // Two rows: exactly two editors, in row order.
        p.select({"in1", "in3"});
        // in1 was selected before in3, yet the editor for in3 has to come first because its row
        // stands higher in the list.
        p.run(control);
        const QStringList subjects = p.shownEditorSubjects();
        // Stops here on a wrong count, since the next lines index into the list.
        ASSERT_EQ(subjects.size(), 2) << control;
        EXPECT_TRUE(subjects[0].contains(QLatin1String("Third"))) << control << ": " << subjects[0].toStdString();
        EXPECT_TRUE(subjects[1].contains(QLatin1String("First"))) << control << ": " << subjects[1].toStdString();
        // Closed before the next control runs, so that each control is judged only by the editors
        // it opened itself.
        p.closeEditors();
    }
    // New mail needs no row and never answers one: the button, the File menu, the tray.
    p.select({"in2"});
    // in2 stays selected on purpose: a new mail that took the selected row for an answer would
    // carry its id and subject.
    for (const char* control : {"ToolButton2", "NewMail2", "NewMail1"}) {
        p.run(control);
        const QList<EditorWindow*> shown = p.shownEditors();
        ASSERT_EQ(shown.size(), 1) << control;
        EXPECT_TRUE(shown[0]->AnsweredMail.MailId.isEmpty()) << control;
        EXPECT_TRUE(shown[0]->subjectBox()->text().isEmpty()) << control;
        p.closeEditors();
    }
}

namespace {
// The number of connections of a signal, to see that a command is wired once.
struct SignalPeek : QObject {
    // QObject::receivers() is protected, so it is called through a derived type. It takes the
    // signal as the text the SIGNAL macro makes.
    static int receiversOf(const QObject* sender, const char* signal)
    {
        return static_cast<const SignalPeek*>(sender)->receivers(signal);
    }
};
}  // namespace

TEST(MainCommands, EveryCommandIsConnectedOnce)
{
    Profile p;
    p.startWithMails();
    const char* const actions[] = {
        "NewMail2", "NewMail1", "SendAgain3", "Sendagain2", "Replay1", "Reply1", "Replayall1", "Forward3", "Forward2",
        "DeleteMail2", "Delete1", "Print2", "ViewSource1", "Markallemailsasread1", "Search3", "Search1",
        "Exporteml1", "ShoeeMailtrafficwiththatperson1", "Stats1", "Options5", "Importeml1", "ImporteMail1",
        "Checkallaccounts1", "Copymailaddress1", "Copyname1", "Visitdomain1", "Addtocontacts1", "AddtoSpamlist1",
        "DeletefromSpam1", "Addtotrustedaddresses1", "Deletefromtrustedaddresses1", "Filter1", "MarkasRead1",
        "DeletefromServer1", "Checkforupdates1", "FailureReport1", "Show1", "DateWindow1", "ShowContacts1",
        "Contacts2", "Groups2", "Filter2", "N8", "MakeaDonation1", "Log1", "Logout1", "Exit2", "Exit1",
        "ImportContacts2", "Importcsv1", "ImportWab1"};
    // Besides its command, an item is connected to each menu that holds it.
    const auto commandsOf = [](QAction* a) {
        // An item that sits in two menus and has one command shows three receivers, and 3 - 2
        // leaves 1.
        int menus = 0;
        for (QObject* o : a->associatedObjects())
            menus += qobject_cast<QMenu*>(o) ? 1 : 0;
        return SignalPeek::receiversOf(a, SIGNAL(triggered(bool))) - menus;
    };
    for (const char* name : actions) {
        QAction* a = p.action(name);
        ASSERT_TRUE(a) << name;
        // One is the only good count: 0 is an item that does nothing, 2 is a command that would
        // run twice on one click.
        EXPECT_EQ(commandsOf(a), 1) << name;
    }
    for (const char* name : {"ToolButton2", "ToolButton3", "ToolButton4", "ToolButton5", "ToolButton6",
                             "ToolButton9", "ToolButton10", "ToolButton13"}) {
        QToolButton* b = p.button(name);
        ASSERT_TRUE(b) << name;
        // The clicked signal of a button has no connections from menus, so its count is compared
        // as it is.
        EXPECT_EQ(SignalPeek::receiversOf(b, SIGNAL(clicked(bool))), 1) << name;
    }
    // The items of these menus are reached by walking the menu instead of by object name.
    for (const char* menu : {"PopupMenu7", "PopupMenu8", "Account1", "SearchMailsfrom1"})
        for (QAction* item : p.menu(menu)->actions())
            EXPECT_EQ(commandsOf(item), 1) << menu;
}

TEST(MainCommands, TemplateDropDownsOpenOneEditorEach)
{
    Profile p;
    p.startWithMails();
    // Both buttons drop their menu down, one item per template.
    for (const char* name : {"ToolButton2", "ToolButton3"}) {
        // In this mode the arrow opens the menu while a click on the button itself still runs its
        // command.
        EXPECT_EQ(p.button(name)->popupMode(), QToolButton::MenuButtonPopup) << name;
        ASSERT_TRUE(p.button(name)->menu()) << name;
    }
    QMenu* news = p.menu("PopupMenu7");
    QMenu* replies = p.menu("PopupMenu8");
    // The fixture writes two templates, and each one appears in both menus.
    ASSERT_EQ(news->actions().size(), 2);
    ASSERT_EQ(replies->actions().size(), 2);
    // A reply item answers every selected row once; a new-mail item opens one new mail.
    p.select({"in2", "in3"});
    // The second template, on two rows: two editors, again in row order, with in3 above in2.
    replies->actions()[1]->trigger();
    QList<EditorWindow*> shown = p.shownEditors();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->AnsweredMail.MailId, QByteArray("in3"));
    EXPECT_EQ(shown[1]->AnsweredMail.MailId, QByteArray("in2"));
    p.closeEditors();
    news->actions()[0]->trigger();
    shown = p.shownEditors();
    ASSERT_EQ(shown.size(), 1);
    // in2 and in3 were selected for the replies, yet the new mail from a template must not be tied
    // to either.
    EXPECT_TRUE(shown[0]->AnsweredMail.MailId.isEmpty());
    p.closeEditors();
    // Without templates the buttons are plain buttons again.
    p.program->data->templateList.clear();
    // The menus are built from templateList, so after the list is emptied the hook has to run to
    // bring the buttons in line with it.
    p.program->hooks.rebuildTemplateMenus();
    for (const char* name : {"ToolButton2", "ToolButton3"})
        EXPECT_FALSE(p.button(name)->menu()) << name;
    // This is the menu fetched at the start of the test, so the rebuild has to empty it and leave
    // the object alive.
    EXPECT_TRUE(replies->actions().isEmpty());
}

TEST(MainCommands, DeleteFromEachControlAndTheQuestionInTheDeletedFolder)
{
    Profile p;
    p.startWithMails();
    // Each control gets a mail of its own, because a deleted mail has left the inbox and cannot be
    // selected there again.
    const std::pair<const char*, const char*> cases[] = {
        {"ToolButton5", "in3"}, {"DeleteMail2", "in2"}, {"Delete1", "in1"}};
    for (const auto& [control, id] : cases) {
        p.select({id});
        p.run(control);
        EXPECT_EQ(p.folderOf(id), QByteArray("Deleted\\")) << control;
        EXPECT_FALSE(p.listIds().contains(id)) << control;
    }
    // Moving a mail to the deleted folder asks nothing; the question belongs only to the final
    // delete below.
    EXPECT_TRUE(p.prompt.asked.isEmpty());
    // In the account's deleted folder the mail goes for good, after message 28; No keeps it.
    p.panes()->setCurrentFolder("Deleted\\");
    // Setting the current folder and filling the list are two calls, and both are needed before d1
    // can be selected and deleted from here.
    p.panes()->ShowFolderMails("Deleted\\");
    p.select({"d1"});
    p.run("ToolButton5");
    // No answer was scripted for this first question and the mail stays, so it takes a Yes to
    // delete it. The text is compared as a list of one, which also shows that it was asked once.
    ASSERT_EQ(p.prompt.asked, QStringList{QStringLiteral("Do You really want to delete the eMail?")});
    EXPECT_EQ(p.folderOf("d1"), QByteArray("Deleted\\"));
    p.prompt.answers = {PromptAnswer::Yes};
    p.run("DeleteMail2");
    // An empty folder means the id is no longer in the index at all.
    EXPECT_EQ(p.folderOf("d1"), QByteArray());
    EXPECT_FALSE(p.listIds().contains("d1"));
}

TEST(MainCommands, MarkAllMailsAsReadEmptiesTheRegistry)
{
    Profile p;
    p.startWithMails();
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (1)"));
    EXPECT_EQ(p.caption("Work\\"), QStringLiteral("Work (1)"));
    // Two unread mails at four lines each.
    ASSERT_EQ(p.fileLines(kUnreadFile).size(), 8);
    p.run("Markallemailsasread1");
    // The file and the registry in memory are checked separately, since either could be emptied
    // without the other.
    EXPECT_TRUE(p.fileLines(kUnreadFile).isEmpty());
    EXPECT_TRUE(p.program->data->registries->unreadLines().isEmpty());
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (0)"));
    EXPECT_EQ(p.caption("Work\\"), QStringLiteral("Work (0)"));
    // The row already in the list has to change its picture too, without the test calling
    // refresh().
    const int row = p.list().findRow("in1");
    EXPECT_EQ(p.list().row(row).image, MailListImage::Read);
}

TEST(MainCommands, SpamAndTrustedListsFollowTheSelectedSenders)
{
    Profile p;
    p.startWithMails();
    p.select({"in1", "in3"});
    p.run("AddtoSpamlist1");
    // The sender of in1 is stored with a display name, but only the bare address goes to the file.
    EXPECT_EQ(p.fileLines(kSpamListFile), (ByteLines{"alice@example.org", "dave@example.com"}));
    // The list in memory has to follow the file at once, without a new login.
    EXPECT_EQ(p.program->optionLists.spamSenders, (QList<QByteArray>{"alice@example.org", "dave@example.com"}));
    // Once only, and sorted, however often it is added.
    p.select({"in2", "in3"});
    p.run("AddtoSpamlist1");
    // dave was on the list already and stays there once. carol is new and is put between the other
    // two by the alphabet, not at the end.
    EXPECT_EQ(p.fileLines(kSpamListFile), (ByteLines{"alice@example.org", "carol@ex-ample.co.uk", "dave@example.com"}));
    p.select({"in1", "in3"});
    p.run("DeletefromSpam1");
    // Both selected senders are removed in one run, and carol, who was not selected, stays.
    EXPECT_EQ(p.fileLines(kSpamListFile), (ByteLines{"carol@ex-ample.co.uk"}));

    // The trusted addresses also go to the list the reading pane asks.
    p.select({"in1"});
    p.run("Addtotrustedaddresses1");
    EXPECT_EQ(p.fileLines(kTrustedListFile), (ByteLines{"alice@example.org"}));
    // The file alone is not enough: the session holds its own list of trusted senders, and adding
    // and removing must both reach it.
    EXPECT_TRUE(p.program->session->lists().trustedSenderList.contains("alice@example.org"));
    p.run("Deletefromtrustedaddresses1");
    EXPECT_TRUE(p.fileLines(kTrustedListFile).isEmpty());
    EXPECT_FALSE(p.program->session->lists().trustedSenderList.contains("alice@example.org"));
}

TEST(MainCommands, SenderCommandsOnExactlyOneRow)
{
    Profile p;
    p.startWithMails();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text on the clipboard shows whether a command copied anything while two rows were
    // selected.
    clipboard->setText(QStringLiteral("before"));
    // Two rows: none of them does anything.
    p.select({"in1", "in2"});
    for (const char* control : {"Copymailaddress1", "Copyname1", "Visitdomain1", "Addtocontacts1", "Filter1"})
        p.run(control);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_TRUE(p.desktop.urls.opened.isEmpty());

    p.select({"in1"});
    p.run("Copymailaddress1");
    EXPECT_EQ(clipboard->text(), QStringLiteral("alice@example.org"));
    p.run("Copyname1");
    EXPECT_EQ(clipboard->text(), QStringLiteral("Alice Example"));
    p.run("Visitdomain1");
    p.select({"in2"});
    p.run("Visitdomain1");
    // The recorder keeps the opened addresses in order, so this one comparison covers both visits
    // and shows that nothing else was opened.
    EXPECT_EQ(p.desktop.urls.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://www.example.org")), QUrl(QStringLiteral("https://www.ex-ample.co.uk"))}));

    // Add to contacts: a new contact with the sender's address and name, nothing of the last one.
    auto* editor = p.program->window<QWidget>(QStringLiteral("Form22"));
    ASSERT_TRUE(editor);
    auto* company = editor->findChild<QLineEdit*>(QStringLiteral("Edit2"));
    // Text left in a field the command does not fill shows whether the form is cleared before the
    // new contact is put in.
    company->setText(QStringLiteral("Left over"));
    p.select({"in1"});
    p.run("Addtocontacts1");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("Edit8"))->text(), QStringLiteral("alice@example.org"));
    EXPECT_EQ(editor->findChild<QLineEdit*>(QStringLiteral("Edit9"))->text(), QStringLiteral("Alice Example"));
    EXPECT_TRUE(company->text().isEmpty());

    // Filter: a new rule for incoming mail of every account from that sender.
    auto* rule = p.program->window<FilterRuleEditorWindow>(QStringLiteral("Form24"));
    ASSERT_TRUE(rule);
    // in1 is still selected from the contact step, and its address becomes the value of the
    // condition.
    p.run("Filter1");
    EXPECT_TRUE(rule->isVisible());
    EXPECT_EQ(rule->directionBox()->currentIndex(), 1);
    EXPECT_EQ(rule->accountBox()->currentIndex(), 0);
    EXPECT_EQ(rule->conditionBox()->currentIndex(), 0);
    EXPECT_EQ(rule->conditionValueBox()->currentText(), QStringLiteral("alice@example.org"));
}

TEST(MainCommands, MarkAndServerDeleteFollowTheirCaptions)
{
    Profile p;
    p.startWithMails();
    QMenu* listMenu = p.menu("PopupMenu2");
    QAction* mark = p.action("MarkasRead1");
    QAction* server = p.action("DeletefromServer1");
    // Finds the row by id on each call, so the answer follows the list as it is now and not an
    // index taken earlier.
    const auto unread = [&](const char* id) {
        return p.list().row(p.list().findRow(id)).image == MailListImage::Unread;
    };
    // An unread row among the selected: the item marks read.
    p.select({"in1", "in2"});
    // The captions are worked out when the menu is about to show. Emitting that signal does this
    // without opening a menu, and it has to come before the texts are read.
    emit listMenu->aboutToShow();
    EXPECT_EQ(mark->text(), QStringLiteral("Mark as Read"));
    EXPECT_EQ(server->text(), QStringLiteral("Delete from Server"));
    mark->trigger();
    EXPECT_FALSE(unread("in1"));
    EXPECT_EQ(p.fileLines(kUnreadFile).size(), 4);  // only Work's mail is left unread
    // Waited for instead of compared at once, because the folder caption may be updated later than
    // the row and the file.
    EXPECT_TRUE(WaitFor([&] { return p.caption("Inbox\\") == QStringLiteral("Inbox (0)"); }));
    // Only read rows: the item marks unread.
    emit listMenu->aboutToShow();
    EXPECT_EQ(mark->text(), QStringLiteral("Mark as Unread"));
    mark->trigger();
    EXPECT_TRUE(unread("in1"));
    EXPECT_TRUE(unread("in2"));
    // The 4 lines of Work's mail plus 4 for each of in1 and in2 make 12. in2 had never been
    // unread, but it is marked along with in1.
    EXPECT_EQ(p.fileLines(kUnreadFile).size(), 12);

    // Delete from Server queues both, shows "D", and the next opening offers the undo.
    server->trigger();
    const ByteLines queued = p.fileLines(kServerDeleteFile);
    // Two queued mails at four lines each; the third line of a record holds the account.
    ASSERT_EQ(queued.size(), 8);
    EXPECT_EQ(queued[2], QByteArray("Acc"));  // the account whose address the mail went to
    EXPECT_TRUE(p.list().row(p.list().findRow("in1")).deleteMark);
    // Both rows are selected again so that the caption is worked out from the two queued mails.
    p.select({"in1", "in2"});
    emit listMenu->aboutToShow();
    EXPECT_EQ(server->text(), QStringLiteral("Undo Delete from Server"));
    server->trigger();
    // The undo takes both records out of the file and the mark off the row, so the queue is as it
    // was before.
    EXPECT_TRUE(p.fileLines(kServerDeleteFile).isEmpty());
    EXPECT_FALSE(p.list().row(p.list().findRow("in1")).deleteMark);
}

TEST(MainCommands, ViewSourceShowsTheShownMailAsStored)
{
    Profile p;
    p.start();
    // Mail transfer doubles a dot at the start of a line. The body is stored that way, and the
    // source window is to show the line with a single dot.
    const MailKey key = p.store("s1", 45000.5, "Inbox\\", "alice@example.org", "Source test",
                                "first line\r\n..dotted line\r\nlast line");
    p.pane()->showMail(key);
    ASSERT_TRUE(p.pane()->shownMail());
    // A later mail moves the shown mail's bytes nowhere, but the index is asked again anyway.
    p.store("s2", 45001.5, "Inbox\\", "bob@example.org", "Another");
    // No row is selected in this test, so the command has to work from the mail in the reading
    // pane. That is still s1, as the window title confirms below.
    p.run("ViewSource1");
    auto* source = p.program->window<QWidget>(QStringLiteral("Form23"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(source->windowTitle(), QStringLiteral("Source test"));
    const QString text = source->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("From: alice@example.org"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n.dotted line"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("..dotted")));
}

TEST(MainCommands, DateWindowContactsAndTheMonthCalendar)
{
    Profile p;
    p.startWithMails();
    QWidget* panel = p.commands()->datePanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->objectName(), QStringLiteral("Panel9"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(p.commands()->monthCalendar()->selectedDate(), QDate::currentDate());
    p.run("DateWindow1");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(p.action("DateWindow1")->isChecked());
    // Read back from disk into fresh defaults, so the check sees what the command saved and not
    // what the program holds in memory.
    Settings saved = Settings::Defaults(p.app.programFolder);
    LoadSettings(p.profile(), p.app.programFolder, saved);
    EXPECT_TRUE(saved.dateWindowShown);

    // A day picked in the calendar keeps that day's mails of the shown folder.
    QCalendarWidget* calendar = p.commands()->monthCalendar();
    emit calendar->clicked(DayNumberToDateTime(45001.5).date());
    EXPECT_EQ(p.listIds(), QList<QByteArray>{"in2"});
    // in1 is found although the first pick had left only in2 in the list, so each pick filters the
    // whole folder again and not the last result.
    emit calendar->clicked(DayNumberToDateTime(45000.25).date());
    EXPECT_EQ(p.listIds(), QList<QByteArray>{"in1"});

    auto* contacts = p.main()->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_TRUE(contacts);
    EXPECT_TRUE(p.action("ShowContacts1")->isChecked());
    EXPECT_TRUE(contacts->isVisible());
    p.run("ShowContacts1");
    EXPECT_FALSE(contacts->isVisible());
    // Loaded from disk again after the second change: the contacts setting is now off and the date
    // window setting saved earlier must still be on.
    LoadSettings(p.profile(), p.app.programFolder, saved);
    EXPECT_FALSE(saved.showContacts);
    EXPECT_TRUE(saved.dateWindowShown);
}

TEST(MainCommands, SearchStatisticsAndOptionsWindowsOpenFromTheirItems)
{
    Profile p;
    p.startWithMails();
    auto* search = p.program->window<SearchWindow>(QStringLiteral("Form10"));
    auto* statistics = p.program->window<StatisticsWindow>(QStringLiteral("Form16"));
    ASSERT_TRUE(search && statistics);
    for (const char* control : {"Search3", "Search1", "Exporteml1"}) {
        // Hidden before each run, so a window left open by the control before cannot pass for this
        // one's work.
        search->hide();
        p.run(control);
        EXPECT_TRUE(search->isVisible()) << control;
        EXPECT_EQ(search->folderBox()->itemText(0), QStringLiteral("All")) << control;
    }
    search->hide();
    p.run("Stats1");
    EXPECT_TRUE(statistics->isVisible());
    statistics->hide();
    QWidget* options = p.program->window<QWidget>(QStringLiteral("Form2"));
    ASSERT_TRUE(options);
    p.run("Options5");
    EXPECT_TRUE(options->isVisible());
    options->hide();

    // The traffic with a sender: exactly one row, its From.
    search->hide();
    p.select({"in1", "in2"});
    p.run("ShoeeMailtrafficwiththatperson1");
    // Two rows give no single sender, so the window must stay closed.
    EXPECT_FALSE(search->isVisible());
    p.select({"in1"});
    p.run("ShoeeMailtrafficwiththatperson1");
    EXPECT_TRUE(search->isVisible());
    // The search goes on after the command has returned, so its rows are counted only once it has
    // finished.
    ASSERT_TRUE(WaitFor([&] { return !search->searchRunning(); }));
    EXPECT_EQ(search->model().rowCount(), 1);

    // The address searches of the accounts: every mail here was received by bob@example.org,
    // none sent from it.
    const std::pair<const char*, int> searches[] = {{"SearcheMailsrecievedfrom1", 5}, {"SearchMailsfrom1", 0}};
    for (const auto& [menu, hits] : searches) {
        search->hide();
        // The first item of each menu is enough here; the test of the connections goes through the
        // items of SearchMailsfrom1.
        p.menu(menu)->actions()[0]->trigger();
        EXPECT_TRUE(search->isVisible()) << menu;
        ASSERT_TRUE(WaitFor([&] { return !search->searchRunning(); })) << menu;
        EXPECT_EQ(search->model().rowCount(), hits) << menu;
    }
}

TEST(MainCommands, TrayShowBringsTheWindowBack)
{
    Profile p;
    p.start();
    p.main()->hide();
    p.run("Show1");
    EXPECT_TRUE(p.main()->isVisible());
}

TEST(MainCommands, FormKeysRunOnceWhereverTheFocusIs)
{
    Profile p;
    p.startWithMails();
    auto* contacts = p.main()->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_TRUE(contacts);
    p.select({"in2"});
    struct Case {
        QWidget* focus;
        const char* where;
    };
    // Lists and trees use typed letters themselves to jump to an entry, so the shortcuts are tried
    // with the focus on each of them.
    const Case cases[] = {{contacts, "quick contacts"},
                          {p.main()->messageList(), "message list"},
                          {p.main()->folderTree(), "folder tree"}};
    for (const Case& c : cases) {
        p.main()->activateWindow();
        c.focus->setFocus();
        // Emptied for each focus, so the comparison below sees only the mail check of this round.
        p.seamCalls.clear();
        QTest::keyClick(c.focus, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_E, Qt::ControlModifier);
        // One new mail, one reply and one forward of the selected row, each once.
        const QList<EditorWindow*> shown = p.shownEditors();
        // Four keys but three editors: Ctrl+E starts the mail check and opens no window.
        ASSERT_EQ(shown.size(), 3) << c.where;
        EXPECT_TRUE(shown[0]->subjectBox()->text().isEmpty()) << c.where;
        EXPECT_EQ(shown[1]->AnsweredMail.MailId, QByteArray("in2")) << c.where;
        EXPECT_TRUE(shown[2]->subjectBox()->text().contains(QLatin1String("Second"))) << c.where;
        EXPECT_EQ(p.seamCalls, QStringList{QStringLiteral("auto check")}) << c.where;
        p.closeEditors();
        // Ctrl with Shift is no shortcut.
        c.focus->setFocus();
        // The same key with Shift added must open nothing, so the modifiers have to match exactly.
        QTest::keyClick(c.focus, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(p.shownEditors().isEmpty()) << c.where;
    }
}

// Pictures of the main window with each of its menus open, for looking at by eye: run under a
// real display with --gtest_also_run_disabled_tests and VEXO_SHOTS set to a folder.
TEST(MainCommands, DISABLED_MenuPictures)
{
    const QString folder = qEnvironmentVariable("VEXO_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "VEXO_SHOTS is not set";
    QDir().mkpath(folder);
    InstallIconTheme();
    Profile p;
    p.startWithMails();
    // The umlauts and the ampersand show in the pictures whether such texts are drawn correctly.
    p.store("in4", 45004.4, "Inbox\\", "\"Jörg Müller\" <joerg@example.de>", "Quarterly report & figures");
    p.store("in5", 45004.9, "Inbox\\", "newsletter@shop.example.com", "Your weekly offers");
    p.select({"in2"});
    p.main()->resize(1200, 760);
    p.main()->activateWindow();
    const auto shoot = [&](const QString& name) {
        QCoreApplication::processEvents();
        // Handling the events alone does not mean the picture is on the screen yet; the pause
        // gives the window system time to draw it.
        QTest::qWait(150);
        // Window 0 is the whole screen. An open menu is a window of its own and would be missing
        // from a picture of the main window alone.
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    shoot(QStringLiteral("main"));
    for (const char* name : {"File2", "Edit1", "Search2", "CheckMail2", "PIM1", "Options4", "N9", "PopupMenu2",
                             "PopupMenu4", "PopupMenu1", "PopupMenu7", "PopupMenu8", "Import1", "Special1"}) {
        QMenu* m = p.menu(name);
        if (!m)
            continue;
        // popup() returns at once with the menu open, where exec() would wait until it is closed
        // and no picture could be taken.
        m->popup(p.main()->mapToGlobal(QPoint(160, 60)));
        shoot(QString::fromLatin1(name));
        m->hide();
    }
    p.action("DateWindow1")->trigger();
    shoot(QStringLiteral("datewindow"));
}
