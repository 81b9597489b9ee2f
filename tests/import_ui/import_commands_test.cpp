// The main window's import and re-filter commands, driven offscreen: "Import eml" with a scripted
// file chooser and move dialog, "Import eMail" on a folder of the tree, "Use filter" on a folder,
// and the progress dialog's Cancel.

#include "core/base/linefile.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_model.h"
#include "support/program_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/dialogs/work_progress_dialog.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/mail_import_commands.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

constexpr const char* kUser = "ann";

struct ImportProgram {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    QStringList logins{QString::fromLatin1(kUser)};
    std::unique_ptr<Program> program;

    explicit ImportProgram(const std::function<void(Settings&)>& adjust = {}, const ByteLines& rules = {})
    {
        PrepareProgramFolders(app, home);
        EXPECT_TRUE(WriteProfileSettings(profile(), app.programFolder, [&](Settings& s) {
            s.scanStoreAtStart = false;
            s.currentFolder = "Archive\\";
            if (adjust)
                adjust(s);
        }));
        FolderSettingsStore folders(profile() + QLatin1String(kFolderSettingsFile));
        for (const char* f : {"Archive\\", "Inbox\\", "Spam\\", "Work\\"}) {
            TFolder t;
            t.FolderPath = f;
            EXPECT_TRUE(folders.SaveFolderSettings(t));
        }
        TMailAccount a;
        a.AccountName = "Acc";
        a.MailAddress = "me@example.org";
        a.IncomingFolder = "Inbox\\";
        a.SpamFolder = "Spam\\";
        EXPECT_TRUE(WriteLineFileAtomic(profile() + QLatin1String(kMailAccountFile), AccountStore::AccountToLines(a)));
        if (!rules.isEmpty()) {
            EXPECT_TRUE(WriteLineFileAtomic(profile() + QStringLiteral("Actions.dat"), rules));
        }

        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        program->hooks.loginUser = LoginUsersInTurn(logins);
        for (const char* name : {"Form1", "Form26", "Form7", "Form9", "Form6", "Form8"})
            program->createWindow(QString::fromLatin1(name));
        main()->resize(1000, 650);
        main()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main()));
        program->StartProgram();
        EXPECT_FALSE(program->exitRequested());
        program->FinishStartup();
        QCoreApplication::processEvents();
    }
    ~ImportProgram() { program.reset(); }

    QString profile() const { return app.dataRoot + QLatin1Char('/') + QLatin1String(kUser) + QLatin1Char('/'); }
    MainWindow* main() const { return program->mainWindow(); }
    MailPanes* panes() const { return program->mailPanes(); }
    MessageListModel& list() const { return *main()->messageListModel(); }
    FolderTreeModel& tree() const { return *main()->folderTreeModel(); }
    QList<QByteArray> listSubjects() const
    {
        QList<QByteArray> out;
        for (int r = 0; r < list().count(); ++r)
            out << list().row(r).fieldBytes(MailListRow::Subject);
        return out;
    }
    // The folders of the mails in MailHead.dat as a second reader finds the file.
    QList<QByteArray> foldersOnDisk() const
    {
        ProgramLocks locks;
        MailStore reader(profile(), QByteArray(), locks);
        EXPECT_TRUE(reader.Open());
        QList<QByteArray> out;
        {
            LockGuard g(locks.mailIndex);
            for (int i = 0; i < reader.mailHeadCount(); ++i)
                out << reader.MailHeadLine(reader.mailHeadAt(i), 5);
        }
        reader.CloseWithoutSaving();
        return out;
    }
    // Mail files below the scratch folder.
    QString mailFile(const QString& name, const QByteArray& from, const QByteArray& subject) const
    {
        home.write("mails/" + name, "From: " + from + "\r\nTo: me@example.org\r\nSubject: " + subject
                                        + "\r\nDate: Tue, 05 Mar 2024 10:30:00 +0000\r\n\r\nbody\r\n");
        return home.file("mails/" + name);
    }
};

}  // namespace

// File > Import > "Import eml": a file and a folder of files chosen, the folder picked in the
// move dialog (the first folder offered); every mail imported, its attachments saved inside the
// profile, the list of the shown folder refilled, "Finished" with the file that failed, and the
// index on disk although "save once" is on.
TEST(ImportCommands, ImportEmlThroughTheMainWindow)
{
    ImportProgram p([](Settings& s) {
        s.saveIndexOncePerAccount = true;
        s.saveAttachmentsInFolder = true;
        s.unzipAttachments = true;
    });
    p.home.write("mails/dir/one.eml", "From: a@x.org\r\nSubject: one\r\n\r\nbody\r\n");
    p.home.write("mails/dir/two.eml", "From: b@x.org\r\nSubject: two\r\n\r\nbody\r\n");
    p.home.write("mails/dir/broken.eml", "this is no mail\r\n");
    p.dialogs.fileChoices = {{FixturePath("import/hostile_attachments.eml"), p.home.file("mails/dir")}};
    p.dialogs.folders = {QByteArray("Archive\\")};

    p.main()->action("Importeml1")->trigger();
    EXPECT_EQ(p.dialogs.fileRequests, 1);
    EXPECT_EQ(p.dialogs.fileFilters, (QStringList{"eml (*.eml)"}));
    EXPECT_EQ(p.dialogs.folderOffers, (QList<QByteArray>{"Archive\\"}));
    ASSERT_FALSE(p.prompt.asked.isEmpty());
    EXPECT_EQ(p.prompt.asked.back(), "Finished\n\n3 of 4 files imported.\n1 could not be imported:\n"
                                     "broken.eml: the file is not a mail (it does not begin with a header field)");
    EXPECT_EQ(p.listSubjects(), (QList<QByteArray>{"two", "one", "Hostile attachments"}));
    EXPECT_EQ(p.foldersOnDisk(), (QList<QByteArray>(3, "Archive\\")));
    const QStringList saved = QDir(p.profile() + "Attachments").entryList(QDir::Files);
    EXPECT_TRUE(saved.contains("x") && saved.contains("inside.txt")) << saved.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.home.file("x")));
    EXPECT_FALSE(QFileInfo::exists(p.app.dataRoot + "/evil.txt"));

    // Cancelled in the open dialog: nothing imported, the tree and list refreshed, "Finished".
    p.main()->action("Importeml1")->trigger();
    EXPECT_EQ(p.dialogs.folderRequests, 1);
    EXPECT_EQ(p.prompt.asked.back(), "Finished");
    // Cancelled in the move dialog: nothing imported either.
    p.dialogs.fileChoices = {{p.mailFile("late.eml", "c@x.org", "late")}};
    p.dialogs.folders = {std::nullopt};
    p.main()->action("Importeml1")->trigger();
    EXPECT_EQ(p.foldersOnDisk().size(), 3);
}

// "Import eMail" on a folder of the tree offers that folder first.
TEST(ImportCommands, ImportEmailOnATreeNodeOffersItsFolder)
{
    ImportProgram p;
    p.dialogs.fileChoices = {{p.mailFile("w.eml", "w@x.org", "for work")}};
    p.dialogs.folders = {QByteArray("Work\\")};
    QMenu* menu = p.main()->menu("PopupMenu1");
    QTimer::singleShot(0, menu, [&] {
        p.main()->action("ImporteMail1")->trigger();
        menu->close();
    });
    const QModelIndex work = p.tree().indexOfFolder("Work\\");
    p.panes()->showFolderMenu(work, p.main()->folderTree()->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(p.dialogs.folderOffers, (QList<QByteArray>{"Work\\"}));
    EXPECT_EQ(p.foldersOnDisk(), (QList<QByteArray>{"Work\\"}));
}

// "Use filter" on a folder: a rule moves the mails of one sender, a spam sender's mail goes to
// the spam folder only when its account is known (imported mails have none), the tree is counted
// again and the folder shown.
TEST(ImportCommands, UseFilterMovesTheFoldersMailsByTheRules)
{
    ImportProgram p({}, {"1", "0", "0", "boss@work.org", "1", "Work\\", "1", "0", "0", "w2@x.org", "5", "-"});
    p.dialogs.fileChoices = {{p.mailFile("b1.eml", "boss@work.org", "b1"), p.mailFile("b2.eml", "Boss@Work.org", "b2"),
                              p.mailFile("o.eml", "other@x.org", "o"), p.mailFile("w2.eml", "w2@x.org", "w2")}};
    p.dialogs.folders = {QByteArray("Archive\\")};
    p.main()->action("Importeml1")->trigger();
    ASSERT_EQ(p.listSubjects().size(), 4);

    p.panes()->UseFilter(p.tree().indexOfFolder("Archive\\"));
    EXPECT_EQ(p.listSubjects(), (QList<QByteArray>{"w2", "o"}));
    const QList<QByteArray> folders = p.foldersOnDisk();
    EXPECT_EQ(folders.count("Work\\"), 2);
    EXPECT_EQ(folders.count("Archive\\"), 2);
    EXPECT_EQ(p.panes()->currentFolder(), "Archive\\");
}

// The progress dialog: shown over long work, modal, Cancel asks the work to stop and the dialog
// stays until it has; the logout's stop waits for the work as well.
TEST(ImportCommands, ProgressDialogShowsAndCancels)
{
    ImportProgram p;
    WorkProgressDialog dialog(p.main(), "Import eml",
                              [](int done, int total) { return QString("Importing mail %1 of %2").arg(done).arg(total); });
    bool sawDialog = false;
    QString text;
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (!dialog.isVisible() || dialog.progress().done.load() < 3)
            return;
        sawDialog = true;
        text = dialog.textLabel()->text();
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        poke.stop();
    });
    poke.start();
    int steps = 0;
    dialog.run([&](WorkProgress& progress) {
        for (steps = 0; steps < 100000 && !progress.stop.load(); ++steps) {
            progress.report(steps, 100000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }, 0);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(text.startsWith("Importing mail ")) << text.toStdString();
    EXPECT_LT(steps, 100000);
    EXPECT_FALSE(dialog.isVisible());

    // A failure of the work reaches the caller.
    EXPECT_THROW(dialog.run([](WorkProgress&) { throw std::runtime_error("disk gone"); }), std::runtime_error);
}
