// The main window's commands driven offscreen through their controls (found by objectName) and
// keys, on a small profile: what each does to the list, the tree, the store and the files, and
// what it hands to the windows other work builds.
#include "commands/commands_fixture.h"

#include "core/profile/option_lists.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/transport/filter_windows.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace vexo;
using namespace vexo::test;

namespace {

// The profile of most tests: three mails in the inbox (one unread), one in Work, one in Deleted.
struct Profile : CommandsFixture {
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
    ASSERT_EQ(p.listIds(), (QList<QByteArray>{"in3", "in2", "in1"}));
    struct Case {
        const char* control;
        int mode;
    };
    const Case cases[] = {
        {"ToolButton3", EditorMode::Reply},    {"Replay1", EditorMode::Reply},        {"Reply1", EditorMode::Reply},
        {"ToolButton6", EditorMode::ReplyAll}, {"Replayall1", EditorMode::ReplyAll},  {"ToolButton4", EditorMode::Forward},
        {"Forward3", EditorMode::Forward},     {"Forward2", EditorMode::Forward},     {"ToolButton9", EditorMode::SendAgain},
        {"SendAgain3", EditorMode::SendAgain}, {"Sendagain2", EditorMode::SendAgain},
    };
    for (const Case& c : cases) {
        // Nothing selected: nothing opens.
        p.select({});
        p.editors.clear();
        p.run(c.control);
        EXPECT_TRUE(p.editors.isEmpty()) << c.control;
        // Two rows: two editors, in row order, each without a template.
        p.select({"in1", "in3"});
        p.run(c.control);
        EXPECT_EQ(p.editors, (QList<EditorCall>{{"in3", "Inbox\\", c.mode, QString()},
                                                {"in1", "Inbox\\", c.mode, QString()}}))
            << c.control;
    }
    // New mail needs no row and never a stored mail: the button, the File menu, the tray.
    p.select({"in2"});
    for (const char* control : {"ToolButton2", "NewMail2", "NewMail1"}) {
        p.editors.clear();
        p.run(control);
        EXPECT_EQ(p.editors, (QList<EditorCall>{{"", "", EditorMode::New, QString()}})) << control;
    }
}

TEST(MainCommands, TemplateDropDownsOpenTheirTemplate)
{
    Profile p;
    QStringList editorMenus;
    p.startWithMails();
    p.program->editor.rebuildTemplateMenus = [&](const QStringList& names) { editorMenus = names; };
    p.program->hooks.rebuildTemplateMenus();
    EXPECT_EQ(editorMenus, (QStringList{"Offer", "Re&ply"}));
    // Both buttons drop their menu down; the menus hold the names as they are.
    for (const char* name : {"ToolButton2", "ToolButton3"}) {
        EXPECT_EQ(p.button(name)->popupMode(), QToolButton::MenuButtonPopup) << name;
        ASSERT_TRUE(p.button(name)->menu()) << name;
    }
    QMenu* news = p.menu("PopupMenu7");
    QMenu* replies = p.menu("PopupMenu8");
    ASSERT_EQ(replies->actions().size(), 2);
    EXPECT_EQ(replies->actions()[1]->text(), QStringLiteral("Re&&ply"));  // shown with its "&"
    // A reply item passes its template to every selected row; a new-mail item its own.
    p.select({"in2"});
    replies->actions()[1]->trigger();
    news->actions()[0]->trigger();
    EXPECT_EQ(p.editors, (QList<EditorCall>{{"in2", "Inbox\\", EditorMode::Reply, QStringLiteral("Re&ply")},
                                            {"", "", EditorMode::New, QStringLiteral("Offer")}}));
    // Without templates the buttons are plain buttons again.
    p.program->data->templateList.clear();
    p.program->hooks.rebuildTemplateMenus();
    for (const char* name : {"ToolButton2", "ToolButton3"})
        EXPECT_FALSE(p.button(name)->menu()) << name;
    EXPECT_TRUE(replies->actions().isEmpty());
    EXPECT_TRUE(editorMenus.isEmpty());
}

TEST(MainCommands, DeleteFromEachControlAndTheQuestionInTheDeletedFolder)
{
    Profile p;
    p.startWithMails();
    const std::pair<const char*, const char*> cases[] = {
        {"ToolButton5", "in3"}, {"DeleteMail2", "in2"}, {"Delete1", "in1"}};
    for (const auto& [control, id] : cases) {
        p.select({id});
        p.run(control);
        EXPECT_EQ(p.folderOf(id), QByteArray("Deleted\\")) << control;
        EXPECT_FALSE(p.listIds().contains(id)) << control;
    }
    EXPECT_TRUE(p.prompt.asked.isEmpty());
    // In the account's deleted folder the mail goes for good, after message 28; No keeps it.
    p.panes()->setCurrentFolder("Deleted\\");
    p.panes()->ShowFolderMails("Deleted\\");
    p.select({"d1"});
    p.run("ToolButton5");
    ASSERT_EQ(p.prompt.asked, QStringList{QStringLiteral("Do You really want to delete the eMail?")});
    EXPECT_EQ(p.folderOf("d1"), QByteArray("Deleted\\"));
    p.prompt.answers = {PromptAnswer::Yes};
    p.run("DeleteMail2");
    EXPECT_EQ(p.folderOf("d1"), QByteArray());
    EXPECT_FALSE(p.listIds().contains("d1"));
}

TEST(MainCommands, MarkAllMailsAsReadEmptiesTheRegistry)
{
    Profile p;
    p.startWithMails();
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (1)"));
    EXPECT_EQ(p.caption("Work\\"), QStringLiteral("Work (1)"));
    ASSERT_EQ(p.fileLines(kUnreadFile).size(), 8);
    p.run("Markallemailsasread1");
    EXPECT_TRUE(p.fileLines(kUnreadFile).isEmpty());
    EXPECT_TRUE(p.program->data->registries->unreadLines().isEmpty());
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (0)"));
    EXPECT_EQ(p.caption("Work\\"), QStringLiteral("Work (0)"));
    const int row = p.list().findRow("in1");
    EXPECT_EQ(p.list().row(row).image, MailListImage::Read);
}

TEST(MainCommands, SpamAndTrustedListsFollowTheSelectedSenders)
{
    Profile p;
    p.startWithMails();
    p.select({"in1", "in3"});
    p.run("AddtoSpamlist1");
    EXPECT_EQ(p.fileLines(kSpamListFile), (ByteLines{"alice@example.org", "dave@example.com"}));
    EXPECT_EQ(p.program->optionLists.spamSenders, (QList<QByteArray>{"alice@example.org", "dave@example.com"}));
    // Once only, and sorted, however often it is added.
    p.select({"in2", "in3"});
    p.run("AddtoSpamlist1");
    EXPECT_EQ(p.fileLines(kSpamListFile), (ByteLines{"alice@example.org", "carol@ex-ample.co.uk", "dave@example.com"}));
    p.select({"in1", "in3"});
    p.run("DeletefromSpam1");
    EXPECT_EQ(p.fileLines(kSpamListFile), (ByteLines{"carol@ex-ample.co.uk"}));

    // The trusted addresses also go to the list the reading pane asks.
    p.select({"in1"});
    p.run("Addtotrustedaddresses1");
    EXPECT_EQ(p.fileLines(kTrustedListFile), (ByteLines{"alice@example.org"}));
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
    EXPECT_EQ(p.desktop.urls.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://www.example.org")), QUrl(QStringLiteral("https://www.ex-ample.co.uk"))}));

    // Add to contacts: a new contact with the sender's address and name, nothing of the last one.
    auto* editor = p.program->window<QWidget>(QStringLiteral("Form22"));
    ASSERT_TRUE(editor);
    auto* company = editor->findChild<QLineEdit*>(QStringLiteral("Edit2"));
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
    const auto unread = [&](const char* id) {
        return p.list().row(p.list().findRow(id)).image == MailListImage::Unread;
    };
    // An unread row among the selected: the item marks read.
    p.select({"in1", "in2"});
    emit listMenu->aboutToShow();
    EXPECT_EQ(mark->text(), QStringLiteral("Mark as Read"));
    EXPECT_EQ(server->text(), QStringLiteral("Delete from Server"));
    mark->trigger();
    EXPECT_FALSE(unread("in1"));
    EXPECT_EQ(p.fileLines(kUnreadFile).size(), 4);  // only Work's mail is left unread
    EXPECT_TRUE(WaitFor([&] { return p.caption("Inbox\\") == QStringLiteral("Inbox (0)"); }));
    // Only read rows: the item marks unread.
    emit listMenu->aboutToShow();
    EXPECT_EQ(mark->text(), QStringLiteral("Mark as Unread"));
    mark->trigger();
    EXPECT_TRUE(unread("in1"));
    EXPECT_TRUE(unread("in2"));
    EXPECT_EQ(p.fileLines(kUnreadFile).size(), 12);

    // Delete from Server queues both, shows "D", and the next opening offers the undo.
    server->trigger();
    const ByteLines queued = p.fileLines(kServerDeleteFile);
    ASSERT_EQ(queued.size(), 8);
    EXPECT_EQ(queued[2], QByteArray("Acc"));  // the account whose address the mail went to
    EXPECT_TRUE(p.list().row(p.list().findRow("in1")).deleteMark);
    p.select({"in1", "in2"});
    emit listMenu->aboutToShow();
    EXPECT_EQ(server->text(), QStringLiteral("Undo Delete from Server"));
    server->trigger();
    EXPECT_TRUE(p.fileLines(kServerDeleteFile).isEmpty());
    EXPECT_FALSE(p.list().row(p.list().findRow("in1")).deleteMark);
}

TEST(MainCommands, ViewSourceShowsTheShownMailAsStored)
{
    Profile p;
    p.start();
    const MailKey key = p.store("s1", 45000.5, "Inbox\\", "alice@example.org", "Source test",
                                "first line\r\n..dotted line\r\nlast line");
    p.pane()->showMail(key);
    ASSERT_TRUE(p.pane()->shownMail());
    // A later mail moves the shown mail's bytes nowhere, but the index is asked again anyway.
    p.store("s2", 45001.5, "Inbox\\", "bob@example.org", "Another");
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
    Settings saved = Settings::Defaults(p.app.programFolder);
    LoadSettings(p.profile(), p.app.programFolder, saved);
    EXPECT_TRUE(saved.dateWindowShown);

    // A day picked in the calendar keeps that day's mails of the shown folder.
    QCalendarWidget* calendar = p.commands()->monthCalendar();
    emit calendar->clicked(DayNumberToDateTime(45001.5).date());
    EXPECT_EQ(p.listIds(), QList<QByteArray>{"in2"});
    emit calendar->clicked(DayNumberToDateTime(45000.25).date());
    EXPECT_EQ(p.listIds(), QList<QByteArray>{"in1"});

    auto* contacts = p.main()->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_TRUE(contacts);
    EXPECT_TRUE(p.action("ShowContacts1")->isChecked());
    EXPECT_TRUE(contacts->isVisible());
    p.run("ShowContacts1");
    EXPECT_FALSE(contacts->isVisible());
    LoadSettings(p.profile(), p.app.programFolder, saved);
    EXPECT_FALSE(saved.showContacts);
    EXPECT_TRUE(saved.dateWindowShown);
}

TEST(MainCommands, CommandsOfOtherWindowsGoThroughTheirSeams)
{
    Profile p;
    p.startWithMails();
    const std::pair<const char*, const char*> cases[] = {
        {"Options5", "options"},     {"Search3", "search"},     {"Search1", "search"},
        {"Exporteml1", "search"},    {"Stats1", "statistics"},  {"Importeml1", "import"},
        {"ImporteMail1", "import"},  {"Checkallaccounts1", "check all"},
    };
    for (const auto& [control, call] : cases) {
        p.seamCalls.clear();
        p.run(control);
        EXPECT_EQ(p.seamCalls, QStringList{QString::fromLatin1(call)}) << control;
    }
    // The traffic with a sender: exactly one row, its From as shown.
    p.seamCalls.clear();
    p.select({"in1", "in2"});
    p.run("ShoeeMailtrafficwiththatperson1");
    EXPECT_TRUE(p.seamCalls.isEmpty());
    p.select({"in1"});
    p.run("ShoeeMailtrafficwiththatperson1");
    EXPECT_EQ(p.seamCalls, QStringList{QStringLiteral("traffic \"Alice Example\" <alice@example.org>")});
}

TEST(MainCommands, AccountMenusAndTheTrayCheckItem)
{
    Profile p;
    p.startWithMails();
    const auto texts = [&](const char* menu) {
        QStringList out;
        for (QAction* a : p.menu(menu)->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    // Names sorted, "&" shown as it is; the addresses sorted on their own.
    EXPECT_EQ(texts("CheckMail1"), (QStringList{"Check all accounts", "-", "Acc", "Work && Play"}));
    for (const char* menu : {"Account1", "Accountwithheader1", "PopupMenu5"})
        EXPECT_EQ(texts(menu), (QStringList{"Acc", "Work && Play"})) << menu;
    for (const char* menu : {"SearchMailsfrom1", "SearcheMailsrecievedfrom1"})
        EXPECT_EQ(texts(menu), (QStringList{"bob@example.org", "play@example.net"})) << menu;

    p.menu("Account1")->actions()[1]->trigger();
    p.menu("Accountwithheader1")->actions()[0]->trigger();
    p.menu("PopupMenu5")->actions()[1]->trigger();
    p.menu("SearchMailsfrom1")->actions()[0]->trigger();
    p.menu("SearcheMailsrecievedfrom1")->actions()[1]->trigger();
    EXPECT_EQ(p.seamCalls, (QStringList{"check Work & Play", "check Acc with header", "check Work & Play",
                                        "sent from bob@example.org", "received by play@example.net"}));

    // The tray's first check item is captioned as "Check all accounts" now is and acts as the
    // check button.
    int buttonClicks = 0;
    QObject::connect(p.button("ToolButton1"), &QToolButton::clicked, [&] { ++buttonClicks; });
    p.action("Checkallaccounts1")->setText(QStringLiteral("Stop"));
    emit p.menu("PopupMenu4")->aboutToShow();
    QAction* first = p.menu("CheckMail1")->actions().first();
    EXPECT_EQ(first->text(), QStringLiteral("Stop"));
    first->trigger();
    EXPECT_EQ(buttonClicks, 1);

    // A renamed account's menus after the accounts window saved.
    p.program->data->accounts->DeleteAccount("Work & Play");
    p.program->hooks.rebuildAccountMenus();
    EXPECT_EQ(texts("Account1"), QStringList{"Acc"});
    EXPECT_EQ(texts("SearchMailsfrom1"), QStringList{"bob@example.org"});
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
    const Case cases[] = {{contacts, "quick contacts"},
                          {p.main()->messageList(), "message list"},
                          {p.main()->folderTree(), "folder tree"}};
    for (const Case& c : cases) {
        c.focus->setFocus();
        p.editors.clear();
        p.seamCalls.clear();
        QTest::keyClick(c.focus, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_E, Qt::ControlModifier);
        EXPECT_EQ(p.editors, (QList<EditorCall>{{"", "", EditorMode::New, QString()},
                                                {"in2", "Inbox\\", EditorMode::Reply, QString()},
                                                {"in2", "Inbox\\", EditorMode::Forward, QString()}}))
            << c.where;
        EXPECT_EQ(p.seamCalls, QStringList{QStringLiteral("auto check")}) << c.where;
        // Ctrl with Shift is no shortcut.
        p.editors.clear();
        QTest::keyClick(c.focus, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(p.editors.isEmpty()) << c.where;
    }
}
