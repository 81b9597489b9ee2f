// The folder tree and the message list of the main window, driven offscreen: the start-up fill,
// folder clicks, drops of rows on folders, the keys, the delayed preview and mark-as-read, the
// context menu's commands, new mails from the queue, and what the logout keeps.
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/login/profiles.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/profile/settings_file.h"
#include "core/startup/startup_files.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_model.h"
#include "store/store_test_util.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "support/test_profile.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/startup/program.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>
#include <thread>

using namespace vexo;
using namespace vexo::test;

namespace {

constexpr const char* kUser = "Anna";

// A profile on disk and a program logged into it, its main window shown offscreen.
struct Panes {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    test::ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    QList<MailKey> shown;
    int cleared = 0;
    int newMails = 0;

    // The mails of the profile, newest last.
    QList<TMailFile> mails;
    QList<QByteArray> unreadIds;
    Settings settings;

    Panes()
    {
        app.dataRoot = home.file(QStringLiteral("root"));
        settings = PrepareProgramAndProfile(app, home, profile());
        // With 0 seconds the mark-as-read follows the preview without a real delay, so a test can
        // simply poll for it.
        settings.secondsUntilRead = "0";
        // The folders and the mails of a small profile.
        for (const char* f : {"Inbox\\", "Inbox\\Lists\\", "Work\\", "Deleted\\", "Outbox\\"})
            folders << QByteArray(f);
        // The dates rise from mail to mail, so the inbox reads in3, in2, in1 with the newest on
        // top. Unread are in1, in3, l1 and l2, which gives the captions "Inbox (2)" and "Lists
        // (2)" and 0 elsewhere; the tests count on these numbers.
        addMail("in1", 45000.25, "Inbox\\", true);
        addMail("in2", 45001.5, "Inbox\\");
        addMail("in3", 45002.75, "Inbox\\", true);
        addMail("l1", 45003.1, "Inbox\\Lists\\", true);
        addMail("l2", 45004.2, "Inbox\\Lists\\", true);
        addMail("w1", 45005.3, "Work\\");
        addMail("d1", 45006.4, "Deleted\\");
    }
    ~Panes()
    {
        // The callbacks set in start write to shown, cleared and newMails, which are declared
        // after program and would be destroyed before it. Ending the program here keeps them alive
        // for as long as it can call back.
        program.reset();
    }

    QList<QByteArray> folders;
    QString profile() const { return app.dataRoot + QLatin1Char('/') + QLatin1String(kUser) + QLatin1Char('/'); }
    // Notes the mail in memory alone; writeProfile puts it on disk. A call after start therefore
    // changes nothing in the running program. The id also ends the subject, so "in1" gets "Subject
    // in1".
    void addMail(const QByteArray& id, double date, const QByteArray& folder, bool unread = false)
    {
        TMailFile m = MakeMail(id, date, "Subject " + id, folder);
        m.Account = "Acc";
        mails << m;
        if (unread)
            unreadIds << id;
    }

    // Writes the collected settings, mails, folders, unread marks and account to disk before any
    // Program exists. The ASSERT_ macros leave the function by a plain return, so it has to stay
    // void, as does start.
    void writeProfile()
    {
        ASSERT_TRUE(SaveSettings(profile(), settings));
        // These locks belong to this setup step; the program started later works with its own.
        ProgramLocks locks;
        {
            // The block ends this store before start creates the program, which opens the same
            // profile.
            MailStore store(profile(), QByteArray(), locks);
            ASSERT_TRUE(store.Open());
            // The loop variable is a non-const reference, so the body's append and the head's
            // insert work on the same object, and whatever the append notes in it reaches
            // InsertMailHead and the list in mails.
            for (TMailFile& m : mails) {
                ASSERT_TRUE(store.AppendStreamToMailDat(m, "Subject: " + m.Subject + "\r\n\r\nbody of " + m.MailId + "\r\n"));
                LockGuard g(locks.mailIndex);
                store.InsertMailHead(m, IndexSave::None);
            }
            ASSERT_TRUE(store.Close());
        }
        WriteFolderSettings(profile(), folders);
        MailStateRegistries registries(profile(), locks);
        // The marks are made from the whole mails, not from the ids, because an entry is looked up
        // by subject, sender, date and id together (see unread).
        QList<TMailFile> unread;
        for (const TMailFile& m : mails)
            if (unreadIds.contains(m.MailId))
                unread << m;
        ASSERT_TRUE(registries.AddUnreadEntries(unread));
        WriteTestAccount(profile());
    }

    void start()
    {
        writeProfile();
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        // Succeeds on every call with the same user, so a Logout in a test ends in a new login of
        // Anna.
        program->hooks.loginUser = [](AppState&, const QString&) {
            return LoginOutcome{true, QString::fromLatin1(kUser), QByteArray()};
        };
        // The windows have to exist before main() and panes() are used below to set the callbacks.
        for (const char* name : {"Form1", "Form26", "Form7", "Form9", "Form6", "Form8", "Form23", "InfoForm"})
            program->createWindow(QString::fromLatin1(name));
        // Set before StartProgram, so calls made during the start-up fill are recorded too. A test
        // that counts later calls first resets its counter or compares with an earlier value.
        main()->showMail = [this](const MailKey& k) { shown << k; };
        main()->clearReadingPane = [this] { ++cleared; };
        panes()->commands.newMail = [this] { ++newMails; };
        // A fixed size gives the nodes, rows and headers real rectangles, which the simulated
        // clicks take their positions from.
        main()->resize(1100, 700);
        main()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main()));
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        // Lets events posted during start-up run, so that a test begins with them handled.
        QCoreApplication::processEvents();
    }

    MainWindow* main() const { return program->mainWindow(); }
    MailPanes* panes() const { return program->mailPanes(); }
    FolderTreeView* tree() const { return main()->folderTree(); }
    FolderTreeModel& treeModel() const { return *main()->folderTreeModel(); }
    MessageListView* list() const { return main()->messageList(); }
    MessageListModel& listModel() const { return *main()->messageListModel(); }
    MailStore& store() const { return *program->data->mailStore; }

    // The node's text with its unread number, for example "Inbox (2)".
    QString caption(const QByteArray& folder) const { return treeModel().caption(treeModel().indexOfFolder(folder)); }
    // The ids from the top row down, so comparing them checks the sort order as well as the
    // contents.
    QList<QByteArray> listIds() const
    {
        QList<QByteArray> ids;
        for (int r = 0; r < listModel().count(); ++r)
            ids << listModel().row(r).fieldBytes(MailListRow::Id);
        return ids;
    }
    int rowOf(const QByteArray& id) const { return listModel().findRow(id); }
    QList<QByteArray> selectedIds() const
    {
        QList<QByteArray> ids;
        for (int r : panes()->selectedRows())
            ids << listModel().row(r).fieldBytes(MailListRow::Id);
        return ids;
    }
    // Selects whole rows through the selection model, without mouse or keyboard. The ids must be
    // in the list as shown at the moment. The current index stays where it was, since select()
    // does not move it.
    void selectRows(const QList<QByteArray>& ids)
    {
        list()->clearSelection();
        for (const QByteArray& id : ids)
            list()->selectionModel()->select(listModel().index(rowOf(id), 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QPoint nodeCenter(const QByteArray& folder) const
    {
        const QModelIndex node = treeModel().indexOfFolder(folder);
        tree()->scrollTo(node);
        return tree()->visualRect(node).center();
    }
    void clickFolder(const QByteArray& folder)
    {
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, nodeCenter(folder));
    }
    // The payload names the list that the rows come from; which rows move is decided by the
    // current selection, so call selectRows first.
    void dropOn(const QPoint& at, const QByteArray& source = "ListView3")
    {
        QMimeData mime;
        mime.setData(QString::fromLatin1(kMailRowsMime), source);
        // QDrag::exec would wait for a real mouse: the tree's drop step takes the payload.
        tree()->dropMailRows(&mime, at);
    }
    // Asks the store's index instead of the list, so it also finds mails in folders that are not
    // shown. Field 6 of a head is the id and field 5 the folder. An empty result means that no
    // head has this id, which is how the tests recognise a purged mail.
    QByteArray folderOf(const QByteArray& id) const
    {
        LockGuard g(store().locks().mailIndex);
        for (int i = 0; i < store().mailHeadCount(); ++i)
            if (store().MailHeadLine(store().mailHeadAt(i), 6) == id)
                return store().MailHeadLine(store().mailHeadAt(i), 5);
        return QByteArray();
    }
    // Looks the mail up in the registry by the key built from its entry in mails. The folder is
    // not part of that key, so a moved mail is still found. An id that was not added through
    // addMail gives false.
    bool unread(const QByteArray& id) const
    {
        for (const TMailFile& m : mails)
            if (m.MailId == id)
                return program->data->registries->FindUnreadEntry(m.Subject, m.FromAddress, FormatDayNumber(m.MailDate), m.MailId, false);
        return false;
    }
    void keyOnList(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A key sent without the focus could miss shortcuts that depend on it.
        list()->setFocus();
        QTest::keyClick(list(), key, mods);
    }
};

}  // namespace

TEST(Panes, StartupBuildsTheTreeAndFillsTheShownFolder)
{
    Panes p;
    // Stored before start so that the first build of the tree reads it. Inbox has to come back
    // expanded; Gone has no folder in this profile and must not disturb the rest.
    ASSERT_TRUE(SaveFolderState(p.profile(), {QStringLiteral("\\"), QStringLiteral("Inbox"), QStringLiteral("Gone")}));
    p.start();
    QStringList captions;
    for (const QModelIndex& node : p.treeModel().allNodes())
        captions << p.treeModel().caption(node);
    // Children follow their parent directly. The number counts the node's own unread mails: Inbox
    // shows 2 for in1 and in3, without the two of Lists, and Work shows 0 although it holds the
    // read mail w1.
    EXPECT_EQ(captions, (QStringList{"\\ (0)", "Deleted (0)", "Inbox (2)", "Lists (2)", "Outbox (0)", "Work (0)"}));
    // The role pictures of the account's folders.
    EXPECT_EQ(p.treeModel().image(p.treeModel().indexOfFolder("Inbox\\")), 14);
    EXPECT_EQ(p.treeModel().image(p.treeModel().indexOfFolder("Deleted\\")), 6);
    EXPECT_EQ(p.treeModel().image(p.treeModel().indexOfFolder("Outbox\\")), 8);
    EXPECT_EQ(p.treeModel().image(p.treeModel().indexOfFolder("Work\\")), 5);
    EXPECT_TRUE(p.tree()->isExpanded(p.treeModel().indexOfFolder("Inbox\\")));
    // The shown folder's mails, newest on top, its node selected.
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in3", "in2", "in1"}));
    EXPECT_EQ(p.main()->statusPanel(0), QStringLiteral("3 eMails"));
    EXPECT_EQ(p.main()->listHeader()->text(), QStringLiteral(" Inbox\\"));
    EXPECT_EQ(p.tree()->selectedNode(), p.treeModel().indexOfFolder("Inbox\\"));
    EXPECT_EQ(p.store().currentFolder(), QByteArray("Inbox\\"));
    // Row 0 is in3, which is unread and therefore bold.
    EXPECT_TRUE(p.listModel().data(p.listModel().index(0, 4), MessageListModel::BoldRole).toBool());
}

TEST(Panes, ClickingAFolderShowsItsMails)
{
    Panes p;
    // Has to be set before start, which saves these settings to the profile that the program then
    // loads.
    p.settings.newMailsOnTop = false;
    p.start();
    // The start-up fill may have emptied the reading pane already; from here on the click alone is
    // counted.
    p.cleared = 0;
    p.clickFolder("Inbox\\Lists\\");
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"l1", "l2"}));  // oldest on top
    EXPECT_EQ(p.program->settings.currentFolder, QByteArray("Inbox\\Lists\\"));
    EXPECT_EQ(p.store().currentFolder(), QByteArray("Inbox\\Lists\\"));
    EXPECT_EQ(p.main()->listHeader()->text(), QStringLiteral(" Inbox\\Lists\\"));
    EXPECT_EQ(p.main()->statusPanel(0), QStringLiteral("2 eMails"));
    EXPECT_EQ(p.cleared, 1);
    // Clicking the date header twice turns the order round.
    QHeaderView* header = p.list()->header();
    // The section's position is its left edge in viewport coordinates; 5 pixels further right and
    // half the height down lies inside the header cell.
    const QPoint dateHeader(header->sectionViewportPosition(5) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, dateHeader);
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"l2", "l1"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, dateHeader);
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"l1", "l2"}));
}

TEST(Panes, DroppedRowsMoveToTheFolder)
{
    Panes p;
    p.start();
    p.selectRows({"in3", "in2"});
    p.dropOn(p.nodeCenter("Work\\"));
    EXPECT_EQ(p.folderOf("in3"), QByteArray("Work\\"));
    EXPECT_EQ(p.folderOf("in2"), QByteArray("Work\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in1"}));
    EXPECT_EQ(p.selectedIds(), (QList<QByteArray>{"in1"}));  // the row now at the first removed one's place
    EXPECT_EQ(p.main()->statusPanel(0), QStringLiteral("1 eMails"));
    // The unread mail took its count along (the numbers come through the counter's signal).
    QTRY_COMPARE(p.caption("Work\\"), QStringLiteral("Work (1)"));
    // Inbox began with 2 unread mails, in1 and in3. Of the two mails moved, in2 was already read,
    // so only in3 shifts a number: 2 - 1 = 1 here and 0 + 1 = 1 for Work.
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (1)"));
    EXPECT_TRUE(p.unread("in3"));
    // A drop on the shown folder's own node moves nothing and keeps the rows.
    p.selectRows({"in1"});
    p.dropOn(p.nodeCenter("Inbox\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in1"}));
    EXPECT_EQ(p.folderOf("in1"), QByteArray("Inbox\\"));
    // Outside any node only the reading pane is emptied; from an unknown list nothing happens.
    const int cleared = p.cleared;
    // The profile's six nodes end far above this point, 3 pixels from the bottom of the viewport,
    // so no node is hit.
    p.dropOn(QPoint(5, p.tree()->viewport()->height() - 3));
    EXPECT_EQ(p.cleared, cleared + 1);
    p.dropOn(p.nodeCenter("Work\\"), "SomeOtherList");
    EXPECT_EQ(p.folderOf("in1"), QByteArray("Inbox\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in1"}));
}

TEST(Panes, DeleteKeys)
{
    Panes p;
    p.start();
    // Delete in a normal folder: to the account's deleted folder, no question.
    p.selectRows({"in2"});
    p.keyOnList(Qt::Key_Delete);
    EXPECT_TRUE(p.prompt.asked.isEmpty());
    EXPECT_EQ(p.folderOf("in2"), QByteArray("Deleted\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in3", "in1"}));
    // Shift+Delete asks, No keeps, Yes removes the mail for good with its unread mark.
    p.selectRows({"in3"});
    // No answer is queued, which the scripted prompt treats as a refusal.
    p.keyOnList(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(p.prompt.asked.size(), 1);
    EXPECT_EQ(p.prompt.asked.back(), QStringLiteral("Do You really want to delete the eMail?"));
    EXPECT_EQ(p.folderOf("in3"), QByteArray("Inbox\\"));
    p.prompt.answers = {PromptAnswer::Yes};
    // The refusal left in3 selected, so the key can be pressed again without a new selection.
    p.keyOnList(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(p.folderOf("in3").isEmpty());
    // mails still lists in3, so this false comes from the registry and not from an id the fixture
    // does not know.
    EXPECT_FALSE(p.unread("in3"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in1"}));
    EXPECT_EQ(p.selectedIds(), (QList<QByteArray>{"in1"}));  // the new last row
    // In the deleted folder Delete asks first; No keeps the mail.
    p.clickFolder("Deleted\\");
    p.selectRows({"d1"});
    // Emptied so that the count below covers this one question. The single Yes queued above has
    // been used, so the question is refused.
    p.prompt.asked.clear();
    p.keyOnList(Qt::Key_Delete);
    EXPECT_EQ(p.prompt.asked.size(), 1);
    EXPECT_EQ(p.folderOf("d1"), QByteArray("Deleted\\"));
    // Here are d1 and in2, which the plain Delete moved; in3 was purged and did not come this way.
    EXPECT_EQ(p.listIds().size(), 2);
}

TEST(Panes, APurgeRefusedWhileACheckRunsKeepsTheRows)
{
    Panes p;
    p.start();
    p.selectRows({"in2"});
    // Agreeing to the question makes sure that the mail is kept because of the running transfer
    // and not because of a No.
    p.prompt.answers = {PromptAnswer::Yes};
    {
        // The run lasts as long as this object, so the key press has to stay inside the block.
        MailStore::TransferRun check(p.store());
        p.keyOnList(Qt::Key_Delete, Qt::ShiftModifier);
    }
    EXPECT_EQ(p.folderOf("in2"), QByteArray("Inbox\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in3", "in2", "in1"}));
    EXPECT_TRUE(p.prompt.asked.back().startsWith(QStringLiteral("You are sending/checking")));
}

TEST(Panes, TreeKeysAndFolderDeletion)
{
    Panes p;
    p.start();
    p.clickFolder("Work\\");
    p.tree()->setFocus();
    // Delete asks; No keeps the settings and the tree is built again all the same.
    p.program->data->folderCounters->setCount("Work\\", 7);
    QTest::keyClick(p.tree(), Qt::Key_Delete);
    ASSERT_EQ(p.prompt.asked.size(), 1);
    EXPECT_TRUE(p.prompt.asked[0].startsWith(QStringLiteral("Do You really want to delete the Folder")));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.caption("Work\\"), QStringLiteral("Work (0)"));
    // The result is an index: 0 or more means found, a negative value means that the folder has no
    // settings.
    EXPECT_GE(p.program->data->folderSettings->FindFolderSettings("Work\\"), 0);
    // Yes removes the settings; the mails stay.
    p.prompt.answers = {PromptAnswer::Yes};
    // The rebuild replaced the nodes, so the current one has to be set again from a fresh index. A
    // click would also show the folder, which is not wanted here.
    p.tree()->selectionModel()->setCurrentIndex(p.treeModel().indexOfFolder("Work\\"), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(p.tree(), Qt::Key_Delete);
    EXPECT_LT(p.program->data->folderSettings->FindFolderSettings("Work\\"), 0);
    EXPECT_FALSE(p.treeModel().indexOfFolder("Work\\").isValid());
    EXPECT_EQ(p.folderOf("w1"), QByteArray("Work\\"));
    // Ctrl+N on the tree: a new mail, then the node's folder is shown.
    p.tree()->selectionModel()->setCurrentIndex(p.treeModel().indexOfFolder("Inbox\\Lists\\"), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(p.tree(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(p.newMails, 1);
    EXPECT_EQ(p.program->settings.currentFolder, QByteArray("Inbox\\Lists\\"));
    // Ctrl with another modifier is no shortcut.
    QTest::keyClick(p.tree(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(p.newMails, 1);
}

TEST(Panes, SelectionShowsTheMailLaterAndMarksItRead)
{
    Panes p;
    p.start();
    // With the newest on top, in1 is the last of the three rows.
    const int row = p.rowOf("in1");
    QTest::mouseClick(p.list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      p.list()->visualRect(p.listModel().index(row, 4)).center());
    EXPECT_EQ(p.panes()->selectedMailId(), QByteArray("in1"));
    EXPECT_TRUE(p.shown.isEmpty());  // not at once
    QTRY_COMPARE(p.shown.size(), 1);
    EXPECT_EQ(p.shown[0].MailId, QByteArray("in1"));
    EXPECT_EQ(p.shown[0].MailDate, 45000.25);
    // Then it counts as read: its entry goes, its row and its folder's number follow.
    QTRY_VERIFY(!p.unread("in1"));
    // The row is looked up again by id instead of reusing the earlier number, which holds only
    // while the list stays unchanged.
    EXPECT_EQ(p.listModel().row(p.rowOf("in1")).image, MailListImage::Read);
    QTRY_COMPARE(p.caption("Inbox\\"), QStringLiteral("Inbox (1)"));
    ByteLines file;
    ASSERT_TRUE(ReadLineFile(p.profile() + QLatin1String(kUnreadFile), file));
    // Checks the stored list as well as the registry in memory. contains compares whole lines, so
    // a subject line such as "Subject in1" would not count as a match.
    EXPECT_FALSE(file.contains("in1"));
    // Ctrl+A selects every row without showing one.
    p.shown.clear();
    p.keyOnList(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(p.selectedIds().size(), 3);
    // That something does not happen cannot be polled for, so the test waits a fixed time in which
    // a delayed preview would have come.
    QTest::qWait(350);
    EXPECT_TRUE(p.shown.isEmpty());
    // With "Autoview message" off nothing is shown and nothing marked.
    p.program->settings.autoviewMessage = false;
    p.selectRows({"in3"});
    QTest::qWait(350);
    EXPECT_TRUE(p.shown.isEmpty());
    EXPECT_TRUE(p.unread("in3"));
}

TEST(Panes, DoubleClickShowsTheMailAndOpensAViewer)
{
    Panes p;
    p.start();
    QList<QByteArray> viewed;
    p.panes()->commands.openMailInViewer = [&](const MailKey& k, const QByteArray& folder) { viewed << k.MailId + " " + folder; };
    const QRect cell = p.list()->visualRect(p.listModel().index(p.rowOf("in2"), 4));
    // A real double click begins with a single click, which sets off the delayed preview; both are
    // sent so that the two ways of showing the mail meet.
    QTest::mouseClick(p.list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(p.list()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(viewed, (QList<QByteArray>{"in2 Inbox\\"}));
    // Checked without polling: the double click itself shows the mail, not the preview that comes
    // later.
    ASSERT_EQ(p.shown.size(), 1);
    EXPECT_EQ(p.shown[0].MailId, QByteArray("in2"));
    QTest::qWait(350);
    EXPECT_EQ(p.shown.size(), 1);  // not shown a second time by the click's preview
    // Without a selection the delete keys ask nothing.
    p.list()->clearSelection();
    p.keyOnList(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(p.prompt.asked.isEmpty());
}

TEST(Panes, JumpKeysShowOnlyTheRowReached)
{
    Panes p;
    p.start();
    p.list()->setFocus();
    p.list()->selectOnlyRow(0);
    // Waits for the preview of row 0 and then clears it, so that it cannot be mistaken for one
    // caused by the End key.
    QTRY_COMPARE(p.shown.size(), 1);
    p.shown.clear();
    // Pressed but not released, as when a key is held down: the preview waits for the release
    // below. End leads to the last row, in1.
    QTest::keyPress(p.list(), Qt::Key_End);
    QTest::qWait(300);
    EXPECT_TRUE(p.shown.isEmpty());  // the rows passed are not shown
    QTest::keyRelease(p.list(), Qt::Key_End);
    EXPECT_EQ(p.panes()->selectedMailId(), QByteArray("in1"));
    QTRY_COMPARE(p.shown.size(), 1);
    EXPECT_EQ(p.shown[0].MailId, QByteArray("in1"));
}

TEST(Panes, RefillKeepsTheSelectionOfTheShownFolderOnly)
{
    Panes p;
    p.start();
    p.selectRows({"in3", "in1"});
    // Fills the same folder again. The rows are made anew, yet both selected mails have to be
    // selected afterwards.
    p.panes()->ShowFolderMails("Inbox\\");
    EXPECT_EQ(p.selectedIds(), (QList<QByteArray>{"in3", "in1"}));
    p.clickFolder("Work\\");
    EXPECT_TRUE(p.selectedIds().isEmpty());
}

TEST(Panes, NewMailsFromTheQueue)
{
    Panes p;
    p.start();
    // This mail is not added to mails, so the fixture's unread() cannot answer for it; the bold
    // row is checked instead.
    TMailFile m = MakeMail("new", 45010.5, "Brand new", "Inbox\\");
    {
        LockGuard g(p.store().locks().mailIndex);
        p.store().InsertMailHead(m, IndexSave::None);
    }
    ASSERT_TRUE(p.store().QueueNewMailHead(m, true));
    ASSERT_TRUE(p.store().QueueNewMailHead(m, true));  // queued while a fill showed it: no second row
    TMailFile elsewhere = MakeMail("elsewhere", 45011, "x", "Work\\");
    // Queues a record while another folder is current and then switches back, as happens when the
    // user changes the folder before the queue is drained.
    p.store().setCurrentFolder("Work\\");
    ASSERT_TRUE(p.store().QueueNewMailHead(elsewhere, false));
    p.store().setCurrentFolder("Inbox\\");
    // Takes one record per call, and true means that a record was taken, not that a row was added.
    // The three queued records give true, true, true with 4, 4 and 4 rows; the fourth call finds
    // the queue empty and gives false.
    EXPECT_TRUE(p.panes()->DrainOneQueuedMail());
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"new", "in3", "in2", "in1"}));
    EXPECT_TRUE(p.listModel().data(p.listModel().index(0, 4), MessageListModel::BoldRole).toBool());
    EXPECT_TRUE(p.panes()->DrainOneQueuedMail());
    EXPECT_TRUE(p.panes()->DrainOneQueuedMail());  // another folder's record goes without a row
    EXPECT_EQ(p.listIds().size(), 4);
    EXPECT_FALSE(p.panes()->DrainOneQueuedMail());
    EXPECT_EQ(p.main()->statusPanel(0), QStringLiteral("4 eMails"));
}

TEST(Panes, FolderMenuCommands)
{
    Panes p;
    p.start();
    auto* dialog = p.program->window<FolderDialog>(QStringLiteral("Form7"));
    ASSERT_TRUE(dialog);

    p.panes()->NewFolder(p.treeModel().indexOfFolder("Inbox\\"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentBox()->currentText(), QStringLiteral("Inbox\\"));
    EXPECT_EQ(dialog->deleteDaysEdit()->text(), QStringLiteral("30"));
    EXPECT_TRUE(dialog->nameEdit()->isEnabled());
    EXPECT_TRUE(dialog->nameEdit()->text().isEmpty());
    // Saving it rebuilds the tree with the new folder.
    dialog->nameEdit()->setText(QStringLiteral("Projects"));
    // The node is looked up directly after the save, without running events in between, so the
    // rebuild has to be done by the time save returns.
    ASSERT_TRUE(dialog->save());
    EXPECT_TRUE(p.treeModel().indexOfFolder("Inbox\\Projects\\").isValid());

    // Taken after the save, because the rebuild makes indexes from before it useless.
    const QModelIndex lists = p.treeModel().indexOfFolder("Inbox\\Lists\\");
    p.panes()->FolderProperties(lists);
    EXPECT_EQ(dialog->nameEdit()->text(), QStringLiteral("Lists"));
    EXPECT_EQ(dialog->parentBox()->currentText(), QStringLiteral("Inbox\\"));
    // The properties of an existing folder do not let its name be changed, unlike the dialog for a
    // new one above.
    EXPECT_FALSE(dialog->nameEdit()->isEnabled());
    EXPECT_FALSE(dialog->deleteBox()->isChecked());
    EXPECT_TRUE(dialog->urlsBox()->isChecked());
    p.panes()->FolderProperties(p.treeModel().rootIndex());
    EXPECT_EQ(dialog->nameEdit()->text(), QStringLiteral("\\"));
    dialog->hide();

    // Mark all as read: the folder is shown, its mails read, its number 0.
    p.panes()->MarkAllMailsRead(p.treeModel().indexOfFolder("Inbox\\Lists\\"));
    EXPECT_EQ(p.program->settings.currentFolder, QByteArray("Inbox\\Lists\\"));
    EXPECT_FALSE(p.unread("l1"));
    EXPECT_FALSE(p.unread("l2"));
    EXPECT_EQ(p.listModel().row(0).image, MailListImage::Read);
    QTRY_COMPARE(p.caption("Inbox\\Lists\\"), QStringLiteral("Lists (0)"));
    EXPECT_EQ(p.main()->action(QStringLiteral("MarkasRead1"))->text(), QStringLiteral("Mark as Read"));

    // Deleting all attachments asks first (No: nothing).
    p.panes()->DeleteAllAttachments(p.treeModel().indexOfFolder("Inbox\\Lists\\"));
    EXPECT_EQ(p.prompt.asked.back(),
              QStringLiteral("Do you really want to delete all attachments of the eMails in this folder?"));

    // Delete all emails: the folder's mails go to the deleted folder.
    p.panes()->DeleteAllMails(p.treeModel().indexOfFolder("Inbox\\Lists\\"));
    EXPECT_EQ(p.folderOf("l1"), QByteArray("Deleted\\"));
    EXPECT_EQ(p.folderOf("l2"), QByteArray("Deleted\\"));
    EXPECT_TRUE(p.listIds().isEmpty());

    // Use filter: the folder is shown and handed to the re-filtering.
    QByteArray rescanned;
    // Records the folder handed over in place of a real re-filtering, so the test sees the call
    // without its effects.
    p.panes()->commands.rescanFolderForSpamAndFilters = [&](const QByteArray& f) { rescanned = f; };
    p.panes()->UseFilter(p.treeModel().indexOfFolder("Work\\"));
    EXPECT_EQ(rescanned, QByteArray("Work\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"w1"}));
}

TEST(Panes, MoveToAndShowFilters)
{
    Panes p;
    p.start();
    p.selectRows({"in1"});
    p.dialogs.folders = {std::nullopt};  // cancelled: nothing moves
    p.main()->action(QStringLiteral("MoveTo1"))->trigger();
    EXPECT_EQ(p.folderOf("in1"), QByteArray("Inbox\\"));
    p.dialogs.folders = {QByteArray("Work\\")};
    // The cancelled attempt kept in1 selected, so the same command now moves it.
    p.main()->action(QStringLiteral("MoveTo1"))->trigger();
    EXPECT_EQ(p.folderOf("in1"), QByteArray("Work\\"));
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in3", "in2"}));

    p.main()->action(QStringLiteral("AllunreadeMails1"))->trigger();
    // Left in the inbox are in3, unread, and in2, read, so the filter leaves one row. The panel
    // then says "found", which tells a filtered list from the full one.
    EXPECT_EQ(p.listIds(), (QList<QByteArray>{"in3"}));
    EXPECT_EQ(p.main()->statusPanel(0), QStringLiteral("1 eMails found"));
    p.main()->action(QStringLiteral("AlleMails1"))->trigger();
    EXPECT_EQ(p.listIds().size(), 2);
    EXPECT_EQ(p.main()->statusPanel(0), QStringLiteral("2 eMails"));
}

TEST(Panes, CountersFromAnotherThreadChangeTheTree)
{
    Panes p;
    p.start();
    std::thread check([&] {
        // The counter is changed under the folder-tree lock, taken on the worker thread itself.
        LockGuard tree(p.store().locks().folderTree);
        p.program->data->folderCounters->AddToFolderCount("Work\\", 1);
    });
    check.join();
    // The caption changes once the main thread runs its events, which the polling does. Work holds
    // no unread mail, so 0 becomes 1.
    QTRY_COMPARE(p.caption("Work\\"), QStringLiteral("Work (1)"));
    EXPECT_TRUE(p.treeModel().folderTreeHasUnread(p.treeModel().indexOfFolder("Work\\")));
}

TEST(Panes, ExpandedFoldersAndPaneSizesOutliveARebuildAndALogout)
{
    Panes p;
    p.start();
    const QModelIndex inbox = p.treeModel().indexOfFolder("Inbox\\");
    p.tree()->expand(inbox);
    // The index in inbox is of no use after this call, so the next line looks the folder up again.
    p.panes()->RebuildFolderTree();
    EXPECT_TRUE(p.tree()->isExpanded(p.treeModel().indexOfFolder("Inbox\\")));
    p.main()->folderSplitter()->setSizes({300, 800});
    p.main()->readingSplitter()->setSizes({250, 350});
    p.list()->setColumnWidth(4, 333);
    QCoreApplication::processEvents();
    // The splitter fits the requested sizes to the room it has, so the real ones are measured and
    // compared later, not the 300 and 250 asked for.
    const int treeWidth = p.main()->folderPane()->width();
    const int listHeight = p.list()->height();

    ASSERT_TRUE(p.program->Logout());  // the same user logs in again
    EXPECT_EQ(LoadFolderState(p.profile()), (QStringList{"\\", "Inbox"}));
    const WindowState saved = LoadWindowState(p.profile());
    EXPECT_EQ(saved.numbers.value(WindowState::TreePaneWidth), treeWidth);
    EXPECT_EQ(saved.numbers.value(WindowState::MessageListHeight), listHeight);
    // The column widths follow one another from ColumnWidth0, so column 4 is found at offset 4.
    EXPECT_EQ(saved.numbers.value(WindowState::ColumnWidth0 + 4), 333);
    EXPECT_TRUE(p.tree()->isExpanded(p.treeModel().indexOfFolder("Inbox\\")));
    EXPECT_EQ(p.listIds().size(), 3);

    // Moves the panes away from the saved sizes first; otherwise the checks below would pass even
    // if restorePaneSizes did nothing.
    p.main()->folderSplitter()->setSizes({100, 1000});
    p.list()->setColumnWidth(4, 50);
    p.main()->restorePaneSizes(saved);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.main()->folderSplitter()->sizes().value(0), treeWidth);
    EXPECT_EQ(p.list()->columnWidth(4), 333);
}
