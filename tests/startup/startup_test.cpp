// The start-up phases, the shut-down and the logout, driven offscreen with scripted logins.
#include "core/base/linefile.h"
#include "core/login/collected_addresses.h"
#include "core/login/command_line.h"
#include "core/login/profiles.h"
#include "core/profile/settings_file.h"
#include "core/profile/start_password.h"
#include "core/startup/startup_files.h"
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "support/program_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Every file below `root` with its content.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    // Keys are paths relative to root, so two snapshots compare equal when the same files hold the
    // same bytes. Hidden files are included, but an empty folder leaves no entry, so a test that
    // compares snapshots doesn't notice one that was added or removed.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), test::ReadFile(path));
    }
    return files;
}

// Writes into the list the fixture's hooks also write to, so a test can check where the command
// line falls among the other start-up steps. The list isn't owned and must outlive this object.
struct RecordingTargets : CommandLineTargets {
    QStringList* calls;
    explicit RecordingTargets(QStringList* c) : calls(c) {}
    // The folder is cut off, so the expected text doesn't depend on where the scratch home lies.
    void openMailInViewer(const QString& path) override { calls->append(QStringLiteral("viewer ") + QFileInfo(path).fileName()); }
    void openMailtoLink(const QString& link) override { calls->append(QStringLiteral("mailto ") + link); }
};

// A program on a scratch data root, with scripted logins and recording hooks.
struct Fixture {
    // The order of the members matters: they are destroyed from last to first, so program goes
    // while the state, desktop, prompt and targets it was given still exist.
    test::ScratchHome home;
    AppState app;
    test::RecordingDesktop desktop;
    test::ScriptedPrompt prompt;
    QStringList calls;               // the hooks in the order they ran
    QStringList expanded;            // what the tree says is expanded
    QStringList logins;              // the users the scripted login window logs in, in turn
    RecordingTargets targets{&calls};
    std::unique_ptr<Program> program;

    Fixture()
    {
        // The folders come first, because Program is built on app and the tests derive the profile
        // paths from app.dataRoot.
        PrepareProgramFolders(app, home);
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->commandLineTargets = &targets;
        // The lambdas below capture this, so a Fixture has to stay where it was built. A test may
        // still replace a single hook before it starts the phases.
        StartupHooks& h = program->hooks;
        // Each call uses up one name: with Anna and Ben in logins, the first call logs "login
        // Anna" and leaves Ben for the login after the logout. Once the list is empty, a default
        // LoginOutcome plays the closed window.
        h.loginUser = [this](AppState&, const QString&) {
            if (logins.isEmpty())
                return LoginOutcome{};  // the window was closed
            // The name is logged before takeFirst() removes it from the list on the next line.
            calls << QStringLiteral("login ") + logins.front();
            return LoginOutcome{true, logins.takeFirst(), QByteArray()};
        };
        h.showWelcomeModally = [this] { calls << QStringLiteral("welcome"); };
        h.rebuildFolderTree = [this] { calls << QStringLiteral("tree"); };
        h.showFolderMails = [this](const QByteArray& f) { calls << QStringLiteral("list ") + QString::fromUtf8(f); };
        h.expandFolders = [this](const QStringList& paths) { calls << QStringLiteral("expand ") + paths.join(QLatin1Char('|')); };
        h.startMailCheck = [this] { calls << QStringLiteral("check"); };
        // Read when the program asks, not when the fixture is built, so a test can set expanded
        // after start-up and find it saved by the close or logout.
        h.expandedFolders = [this] { return expanded; };
        // The windows must exist before the phases run, as the tests look some of them up by name,
        // such as Form7 and Form21.
        for (const char* name : {"Form1", "Form26", "Form21", "Form7", "Form9", "Form6", "Form8", "Form13", "Form23", "InfoForm"})
            program->createWindow(QString::fromLatin1(name));
    }

    QString profile(const QString& user) const { return app.dataRoot + QLatin1Char('/') + user; }
    // A profile whose settings exist (no first start) with the tips switched off.
    void makeProfile(const QString& user, const std::function<void(Settings&)>& adjust = {})
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so the test runs
        // on without the profile and may report further failures.
        ASSERT_TRUE(test::WriteProfileSettings(profile(user), app.programFolder, adjust));
    }
    void startBothPhases()
    {
        // Phase two is skipped once phase one asks for the exit. That is why a cancelled login
        // leaves no "tree" in calls.
        program->StartProgram();
        if (!program->exitRequested())
            program->FinishStartup();
    }
};

QByteArray SetupLine(const QString& folder, int line)
{
    // The line number counts from 0. value() gives an empty line when the file is too short, so a
    // missing Setup.ini shows as a failed comparison instead of an access past the end.
    ByteLines lines;
    ReadLineFile(folder + QStringLiteral("/Setup.ini"), lines);
    return lines.value(line);
}

}  // namespace

TEST(StartupFiles, DeleteTempFiles)
{
    test::ScratchHome home;
    QDir().mkpath(home.file(QStringLiteral("temp/sub")));
    home.write(QStringLiteral("temp/a.jpg"), "a");
    home.write(QStringLiteral("temp/sub/b.html"), "b");
    home.write(QStringLiteral("outside.txt"), "keep");
    // A link inside temp that points out of it: the link has to go, while its target, outside.txt,
    // must keep its content.
    QFile::link(home.file(QStringLiteral("outside.txt")), home.file(QStringLiteral("temp/link")));
    for (const QString& name : TempFileNames())
        home.write(name, "x");
    home.write(QStringLiteral("Keep.dat"), "keep");
    home.write(QStringLiteral("Setup.ini"), "keep");
    // The 3 are a.jpg, sub/b.html and the link; each name of TempFileNames() adds one. The sum
    // needs OutTemp.dat and Outtemp.dat to be two files, so the file system must tell upper from
    // lower case.
    EXPECT_EQ(DeleteTempFiles(home.path()), 3 + int(TempFileNames().size()));
    EXPECT_TRUE(QDir(home.file(QStringLiteral("temp/sub"))).isEmpty());
    // isEmpty() is also true for a folder that doesn't exist, so this check is what proves that
    // the subfolder itself was kept.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("temp/sub"))).isDir());
    for (const QString& name : TempFileNames())
        EXPECT_FALSE(QFileInfo::exists(home.file(name))) << name.toStdString();
    // Both spellings, the link's target and every other file stay or go as they should.
    EXPECT_TRUE(TempFileNames().contains(QStringLiteral("OutTemp.dat")));
    EXPECT_TRUE(TempFileNames().contains(QStringLiteral("Outtemp.dat")));
    EXPECT_EQ(home.read(QStringLiteral("outside.txt")), QByteArray("keep"));
    EXPECT_EQ(home.read(QStringLiteral("Keep.dat")), QByteArray("keep"));
    EXPECT_EQ(home.read(QStringLiteral("Setup.ini")), QByteArray("keep"));
    // Nothing there: nothing fails.
    EXPECT_EQ(DeleteTempFiles(home.path()), 0);
}

TEST(StartupFiles, FolderStateRoundTripAndLimit)
{
    test::ScratchHome home;
    const QStringList paths = {QStringLiteral("\\"), QStringLiteral("Inbox"), QStringLiteral("Inbox\\Lists"), QStringLiteral("Ü")};
    ASSERT_TRUE(SaveFolderState(home.path(), paths));
    // One path per line in UTF-8, with CR LF after the last one too. The Ü becomes the two bytes
    // C3 9C.
    EXPECT_EQ(home.read(QStringLiteral("FolderState.dat")), QByteArray("\\\r\nInbox\r\nInbox\\Lists\r\n\xC3\x9C\r\n"));
    EXPECT_EQ(LoadFolderState(home.path()), paths);
    // A folder without the state file gives an empty list, not an error.
    EXPECT_TRUE(LoadFolderState(home.file(QStringLiteral("none"))).isEmpty());

    // Exactly 10000 addresses are still accepted and 10001 is the first count over the limit. With
    // false as the first argument the size plays no part, as 20000 shows.
    EXPECT_FALSE(AddressListLimitReached(true, 10000));
    EXPECT_TRUE(AddressListLimitReached(true, 10001));
    EXPECT_FALSE(AddressListLimitReached(false, 20000));
}

TEST(Startup, CancelledLoginChangesNoFile)
{
    Fixture f;
    f.makeProfile(QStringLiteral("Anna"));
    f.app.firstLogin = true;
    // Taken after makeProfile(), so the profile's own files belong to the starting state and
    // whatever start-up writes shows as a difference.
    const QMap<QString, QByteArray> before = Snapshot(f.app.dataRoot);
    f.startBothPhases();  // no login scripted: the window is closed
    EXPECT_TRUE(f.program->exitRequested());
    // The cancel comes before a session exists, unlike a wrong start password, which ends the
    // start with a session in place.
    EXPECT_FALSE(f.program->session);
    EXPECT_FALSE(f.calls.contains(QStringLiteral("tree")));
    EXPECT_EQ(Snapshot(f.app.dataRoot), before);
}

TEST(Startup, WrongStartPasswordEndsTheStartUpAndSavesNothing)
{
    Fixture f;
    // The settings hold a verifier made from the password; the password itself reaches the program
    // through the third field of LoginOutcome.
    f.makeProfile(QStringLiteral("Anna"), [](Settings& s) { s.startPasswordLine = MakeStartPasswordVerifier("right"); });
    // A first login makes the profile's files; the wrong password then changes none of them.
    f.logins = {QStringLiteral("Anna")};
    // The fixture's own hook returns an empty third field, so this one takes its place to hand
    // over the start password.
    f.program->hooks.loginUser = [&f](AppState&, const QString&) {
        f.calls << QStringLiteral("login");
        return LoginOutcome{true, QStringLiteral("Anna"), QByteArray("right")};
    };
    f.startBothPhases();
    ASSERT_FALSE(f.program->exitRequested());
    f.program->CloseProgram();
    // The snapshot has to follow CloseProgram(), because closing writes files itself, such as
    // FolderState.dat and WindowState.dat.
    const QMap<QString, QByteArray> before = Snapshot(f.app.dataRoot);
    // Drops the entries of the successful start, so the later comparison sees the second start
    // alone.
    f.calls.clear();
    f.program->hooks.loginUser = [&f](AppState&, const QString&) {
        f.calls << QStringLiteral("login");
        return LoginOutcome{true, QStringLiteral("Anna"), QByteArray("wrong")};
    };
    f.startBothPhases();
    EXPECT_TRUE(f.program->exitRequested());
    EXPECT_TRUE(f.prompt.asked.contains(QStringLiteral("Wrong Password")));
    EXPECT_EQ(f.calls, QStringList{QStringLiteral("login")});  // no tree, no list, no check
    // The session was already made when the password was refused. It stays, marked as aborted, and
    // the unchanged snapshot shows that nothing was saved for it.
    ASSERT_TRUE(f.program->session);
    EXPECT_TRUE(f.program->session->startupAborted());
    EXPECT_EQ(Snapshot(f.app.dataRoot), before);
}

TEST(Startup, PhaseTwoOrderAndCommandLine)
{
    Fixture f;
    // Both settings leave a trace in calls: checkMailAtStart leads to "check" and currentFolder to
    // "list Inbox\".
    f.makeProfile(QStringLiteral("Anna"), [](Settings& s) {
        s.checkMailAtStart = true;
        s.currentFolder = "Inbox\\";
    });
    // The saved paths reach expandFolders as they stand, including Gone\Folder, which the test
    // doesn't create anywhere. Whoever implements that hook has to cope with paths the tree lacks.
    ASSERT_TRUE(SaveFolderState(f.profile(QStringLiteral("Anna")), {QStringLiteral("\\"), QStringLiteral("Gone\\Folder")}));
    f.home.write(QStringLiteral("mail.eml"), "Subject: x\r\n\r\nbody\r\n");
    // The first argument is the program's own name, as in argv; the mail file is the second.
    f.program->arguments = {QStringLiteral("vexo-mail"), f.home.file(QStringLiteral("mail.eml"))};
    f.logins = {QStringLiteral("Anna")};
    f.startBothPhases();
    ASSERT_FALSE(f.program->exitRequested());
    // The whole list is compared, so the order counts: the tree is built before a folder is listed
    // or expanded, and the command line is served last, after the mail check has begun. The hook
    // joins the two saved paths with a bar.
    EXPECT_EQ(f.calls, (QStringList{QStringLiteral("login Anna"), QStringLiteral("tree"), QStringLiteral("list Inbox\\"),
                                    QStringLiteral("expand \\|Gone\\Folder"), QStringLiteral("check"),
                                    QStringLiteral("viewer mail.eml")}));
    // Phase 1's traces: the user in the status bar, the tray icon, the profile's folders.
    MainWindow* main = f.program->mainWindow();
    EXPECT_EQ(main->statusPanel(2), QStringLiteral("Anna"));
    EXPECT_FALSE(main->statusPanel(1).isEmpty());
    EXPECT_TRUE(main->clockTimer()->isActive());
    EXPECT_TRUE(f.desktop.tray.shown);
    EXPECT_TRUE(QFileInfo(f.profile(QStringLiteral("Anna")) + QStringLiteral("/Attachments")).isDir());
    // A normal start with an existing profile asks the user nothing.
    EXPECT_TRUE(f.prompt.asked.isEmpty());
    // The language of the settings was applied: the question caption is line 761.
    EXPECT_EQ(f.app.questionCaption, QStringLiteral("Question"));
}

TEST(Startup, FirstStartShowsWelcomeAndTipsAndSavesSettings)
{
    Fixture f;
    // Without makeProfile() this user has no Setup.ini, which makes it a first start: the welcome
    // hook runs and start-up writes the settings file.
    f.logins = {QStringLiteral("Neu")};
    f.startBothPhases();
    EXPECT_TRUE(f.calls.contains(QStringLiteral("welcome")));
    EXPECT_TRUE(f.program->windows.find(QStringLiteral("Form21"))->isVisible());
    EXPECT_TRUE(QFileInfo::exists(f.profile(QStringLiteral("Neu")) + QStringLiteral("/Setup.ini")));
}

TEST(Startup, AddressListLimit)
{
    struct Case { int entries; PromptAnswer answer; bool asked; QByteArray line45; bool emptied; };
    const Case cases[] = {
        {10000, PromptAnswer::Yes, false, "True", false},
        {10001, PromptAnswer::Yes, true, "True", true},
        {10001, PromptAnswer::No, true, "False", false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so neither the emptied list nor the changed setting reaches
        // the next one.
        Fixture f;
        f.makeProfile(QStringLiteral("Anna"));
        ByteLines addresses;
        for (int i = 0; i < c.entries; ++i)
            addresses << QByteArray("user") + QByteArray::number(i) + "@example.org";
        // The addresses are generated in number order, which isn't text order (as plain bytes
        // user10 comes before user2), so they are put into AddressLessThan's order before
        // encoding.
        std::sort(addresses.begin(), addresses.end(), AddressLessThan);
        const QByteArray file = CollectedAddressList::EncodeFile(addresses);
        f.home.write(QStringLiteral("root/Anna/Address.dat"), file);
        f.prompt.answers = {c.answer};
        f.logins = {QStringLiteral("Anna")};
        f.startBothPhases();
        EXPECT_EQ(f.prompt.asked.size(), c.asked ? 1 : 0) << c.entries;
        if (c.asked) {
            EXPECT_EQ(f.prompt.asked.front(), BuiltInEnglishLine(651));
        }
        EXPECT_EQ(SetupLine(f.profile(QStringLiteral("Anna")), 45), c.line45) << c.entries;
        const QByteArray now = f.home.read(QStringLiteral("root/Anna/Address.dat"));
        EXPECT_EQ(now.isEmpty(), c.emptied) << c.entries;
        if (!c.emptied) {
            // When the list is kept, the file must still hold the same bytes; start-up may not
            // write it in another form.
            EXPECT_EQ(now, file);
        }
        // The list in memory has to agree with the file: all entries kept, or none after a Yes.
        EXPECT_EQ(f.program->data->collectedAddresses.size(), c.emptied ? 0 : c.entries);
    }
}

TEST(Startup, CloseSavesStateButNotSettings)
{
    Fixture f;
    f.makeProfile(QStringLiteral("Anna"));
    f.logins = {QStringLiteral("Anna")};
    f.startBothPhases();
    const QString anna = f.profile(QStringLiteral("Anna"));
    const QByteArray setup = test::ReadFile(anna + QStringLiteral("/Setup.ini"));
    // Written after start-up, so it is the close that must have removed this file and the one in
    // temp.
    f.home.write(QStringLiteral("root/Anna/Mail.html"), "<p>shown</p>");
    f.home.write(QStringLiteral("root/Anna/temp/part.jpg"), "jpg");
    f.expanded = {QStringLiteral("\\"), QStringLiteral("Inbox")};
    f.program->settings.checkMailAtStart = true;  // a change that only a settings save would write
    f.program->CloseProgram();
    EXPECT_FALSE(QFileInfo::exists(anna + QStringLiteral("/Mail.html")));
    EXPECT_FALSE(QFileInfo::exists(anna + QStringLiteral("/temp/part.jpg")));
    EXPECT_EQ(LoadFolderState(anna), f.expanded);
    EXPECT_TRUE(QFileInfo::exists(anna + QStringLiteral("/WindowState.dat")));
    EXPECT_TRUE(QFileInfo::exists(anna + QStringLiteral("/proxy.ini")));
    // Equal bytes show that the changed checkMailAtStart stayed in memory: closing saves the
    // folder and window state but leaves Setup.ini alone.
    EXPECT_EQ(test::ReadFile(anna + QStringLiteral("/Setup.ini")), setup);
    EXPECT_TRUE(f.app.programClosing);
    EXPECT_FALSE(f.desktop.tray.shown);
    // CloseProgram() drops both session and data, so whatever a test needs from them has to be
    // read before the call.
    EXPECT_FALSE(f.program->session);
    EXPECT_FALSE(f.program->data);
}

TEST(Startup, WindowSizesComeBack)
{
    Fixture f;
    f.makeProfile(QStringLiteral("Anna"));
    // Two logins, because Logout() starts the next one itself; with one, the program would ask for
    // its exit instead.
    f.logins = {QStringLiteral("Anna"), QStringLiteral("Anna")};
    f.startBothPhases();
    QWidget* folderDialog = f.program->windows.find(QStringLiteral("Form7"));
    folderDialog->resize(517, 333);
    f.program->mainWindow()->resize(900, 640);
    // The logout is what stores the sizes. The dialog pointer stays usable afterwards, as the
    // windows outlive the session.
    ASSERT_TRUE(f.program->Logout());
    // A different size is set on purpose: without it the check could pass although
    // RestoreWindowSizes() did nothing.
    folderDialog->resize(100, 100);
    f.program->RestoreWindowSizes();
    EXPECT_EQ(folderDialog->size(), QSize(517, 333));
    EXPECT_EQ(f.program->mainWindow()->size(), QSize(900, 640));
}

TEST(Startup, LogoutThenAnotherUserLeavesNothingOfTheFirst)
{
    Fixture f;
    f.makeProfile(QStringLiteral("Anna"), [](Settings& s) { s.currentFolder = "Anna\\"; });
    f.makeProfile(QStringLiteral("Ben"), [](Settings& s) { s.currentFolder = "Ben\\"; });
    // One folder's record takes eight lines, starting with the folder name, so ListFolders() gives
    // exactly this one name for Anna. Ben gets no such file, and a leftover would show in his
    // list.
    f.home.write(QStringLiteral("root/Anna/FolderSettings.dat"),
                 "Anna\\\r\n-1\r\n-1\r\n\r\nFalse\r\nFalse\r\nTrue\r\nTrue\r\n");
    ASSERT_TRUE(SaveFolderState(f.profile(QStringLiteral("Ben")), {QStringLiteral("\\"), QStringLiteral("Ben")}));
    f.logins = {QStringLiteral("Anna"), QStringLiteral("Ben")};
    f.startBothPhases();
    ASSERT_TRUE(f.program->data);
    EXPECT_EQ(f.program->data->folderSettings->ListFolders(), (QList<QByteArray>{"Anna\\"}));
    f.app.addLogLine("10:00: checked Anna's account");
    f.home.write(QStringLiteral("root/Anna/Mail.html"), "<p>Anna's mail</p>");
    f.home.write(QStringLiteral("root/Anna/temp/a.jpg"), "jpg");
    f.expanded = {QStringLiteral("\\"), QStringLiteral("Anna")};
    // From here calls holds just what the logout and Ben's start add.
    f.calls.clear();

    // This one call closes Anna's session, shows the login and runs both start-up phases for Ben.
    ASSERT_TRUE(f.program->Logout());
    const QString anna = f.profile(QStringLiteral("Anna"));
    // Anna's state was saved and her temp files are gone.
    EXPECT_EQ(LoadFolderState(anna), f.expanded);
    EXPECT_FALSE(QFileInfo::exists(anna + QStringLiteral("/Mail.html")));
    EXPECT_FALSE(QFileInfo::exists(anna + QStringLiteral("/temp/a.jpg")));
    // Ben is logged in, with his own files and nothing of Anna's.
    ASSERT_TRUE(f.program->session);
    EXPECT_EQ(f.program->userName, QStringLiteral("Ben"));
    // dataFolder() ends with a slash and profile() doesn't, hence the added character.
    EXPECT_EQ(f.program->session->dataFolder(), f.profile(QStringLiteral("Ben")) + QLatin1Char('/'));
    EXPECT_TRUE(f.program->data->folderSettings->ListFolders().isEmpty());
    EXPECT_EQ(f.program->settings.currentFolder, QByteArray("Ben\\"));
    EXPECT_TRUE(f.app.logSnapshot().isEmpty());
    EXPECT_EQ(f.program->mainWindow()->statusPanel(2), QStringLiteral("Ben"));
    // Closing sets this flag, so a logout has to take it back before the next user works with the
    // program.
    EXPECT_FALSE(f.app.programClosing);
    EXPECT_EQ(f.calls, (QStringList{QStringLiteral("login Ben"), QStringLiteral("tree"), QStringLiteral("list Ben\\"),
                                    QStringLiteral("expand \\|Ben")}));
    // The dialogs now store into Ben's folder settings.
    EXPECT_TRUE(f.program->data->folderSettings->filePath().startsWith(f.profile(QStringLiteral("Ben"))));

    // A logout whose login is cancelled ends the program without touching Ben's files again.
    const QMap<QString, QByteArray> before = Snapshot(f.profile(QStringLiteral("Anna")));
    // Both scripted names are used up, so this login counts as cancelled. Logout() still returns
    // true; whether the program goes on is told by exitRequested(). The snapshots compare Anna's
    // folder, which ending Ben's session must leave alone.
    ASSERT_TRUE(f.program->Logout());
    EXPECT_TRUE(f.program->exitRequested());
    EXPECT_EQ(Snapshot(f.profile(QStringLiteral("Anna"))), before);
}
