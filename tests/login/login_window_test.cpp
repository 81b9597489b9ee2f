// LoginUser and the login window, driven under the offscreen platform.
#include "core/base/linefile.h"
#include "core/login/paths.h"
#include "core/login/profiles.h"
#include "core/state/app_state.h"
#include "support/test_paths.h"
#include "ui/login/login_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Stands in for the user at message boxes. It keeps each text in order, so a test can check both
// wording and sequence, and it takes its replies from a queue the test fills beforehand.
struct ScriptedPrompt : UserPrompt {
    QStringList shown;
    std::deque<PromptAnswer> answers;
    PromptAnswer ask(const QString& text, PromptButtons buttons) override
    {
        shown << text;
        // A plain Ok message never uses up a queued answer, so tests queue replies for real
        // questions only. A question that finds the queue empty gets No, which means a forgotten
        // answer cannot confirm a deletion.
        if (buttons == PromptButtons::Ok || answers.empty())
            return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::No;
        const PromptAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
};

using Showing = std::function<void(LoginWindow&)>;

// Runs LoginUser; each time the window is shown the next action of `showings` acts on it (and
// must close it). Returns the outcome; `shows` counts the showings.
LoginOutcome RunLogin(AppState& app, const QString& root, ScriptedPrompt& prompt,
                      std::vector<Showing> showings, QStringList names = {}, int* shows = nullptr)
{
    std::deque<QString> namesToType(names.begin(), names.end());
    LoginInteraction interaction;
    interaction.prompt = &prompt;
    // Replaces the name dialog: each call hands out the next typed name, and an empty string once
    // the list is used up. The queue is captured by reference and must outlive LoginUser, which it
    // does as a local of RunLogin.
    interaction.askUserName = [&namesToType](QWidget*) {
        QString n = namesToType.empty() ? QString() : namesToType.front();
        if (!namesToType.empty())
            namesToType.pop_front();
        return n;
    };
    int count = 0;
    bool handled = false;
    QTimer driver;
    driver.setInterval(5);
    // LoginUser blocks until the login ends, so the script has to run from inside its event loop.
    // The timer polls every 5 ms for a visible LoginWindow and acts once for each showing.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        LoginWindow* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* lw = qobject_cast<LoginWindow*>(top); lw && lw->isVisible())
                w = lw;
        }
        if (!w) {
            handled = false;
            return;
        }
        if (handled)
            return;
        // Raised before the action runs, so that a tick arriving while the action is still busy
        // does not start the next one on the same showing.
        handled = true;
        const size_t i = size_t(count++);
        if (count > 20) {  // a window that keeps coming back: give up
            w->reject();
            return;
        }
        if (i < showings.size())
            showings[i](*w);
        else
            w->reject();  // a script that runs out closes the window
        // If the action closed the window, the flag drops at once. Otherwise a window shown again
        // within 5 ms, with no tick in between that saw it hidden, would be taken for the old
        // showing and its action skipped.
        handled = w->isVisible();
    });
    driver.start();
    LoginOutcome out = LoginUser(app, root, interaction);
    driver.stop();
    if (shows)
        *shows = count;
    return out;
}

class LoginTest : public ::testing::Test {
protected:
    // The tests place files through `home` while LoginUser works through `root`, so both must name
    // the same folder. The member `home` already exists when SetUp resolves the root.
    void SetUp() override { root = ResolveDataRoot(QString()); app.dataRoot = root; }
    void makeProfile(const QString& name, bool withPassword)
    {
        ASSERT_TRUE(CreateUserFolder(root, name));
        if (withPassword) {
            ByteLines lines(59);
            lines[25] = "verifier";
            home.write(name + "/Setup.ini", JoinLines(lines));
        }
    }
    void writeUsers(const QStringList& names) { ASSERT_TRUE(SaveUserAccounts(root, names)); }

    test::ScratchHome home;
    QString root;
    AppState app;
    ScriptedPrompt prompt;
};

// Presses Login on whatever the window has preselected, so the resulting user name also tells
// which profile that was.
const Showing kPressLogin = [](LoginWindow& w) { w.loginButton()->click(); };
const Showing kClose = [](LoginWindow& w) { w.reject(); };

// Three showings are needed: Login with no profile brings a message, the second creates the user,
// and Login pressed there leads to one more showing with the new user selected, from which the
// login succeeds.
TEST_F(LoginTest, FirstStartWithoutUsers)
{
    int shows = 0;
    const LoginOutcome out = RunLogin(app, root, prompt, {
        kPressLogin,  // nothing selected: shown again
        [](LoginWindow& w) { EXPECT_EQ(w.profiles().size(), 0); w.createUserButton()->click(); w.loginButton()->click(); },
        [](LoginWindow& w) { EXPECT_EQ(w.selectedProfile(), QStringLiteral("Émile")); w.loginButton()->click(); },
    }, {QStringLiteral("Émile")}, &shows);
    EXPECT_EQ(shows, 3);
    ASSERT_TRUE(out.loggedIn);
    EXPECT_EQ(out.userName, QStringLiteral("Émile"));
    // Stops the test here if a message is missing, because the two lines below index into the
    // list.
    ASSERT_GE(prompt.shown.size(), 2);
    EXPECT_EQ(prompt.shown[0], QStringLiteral("Please create a user first, by pressing Create new User. After this press Login to enter Vexo-Mail"));
    EXPECT_EQ(prompt.shown[1], QStringLiteral("To set a password for this account, please go to Options->Securiy."));
    // The list is written as UTF-16 little endian with a byte order mark. Five letters and the
    // line end make 7 units, 14 bytes; the length is given because the text holds zero bytes.
    EXPECT_EQ(home.read("UserAccount.dat"), QByteArray("\xFF\xFE") + QByteArray("\xC9\0m\0i\0l\0e\0\r\0\n\0", 14));
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("Émile"))).isDir());
    EXPECT_EQ(QFileInfo(home.file(QStringLiteral("Émile"))).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
              QFile::Permissions());
}

// Each row tells whether the window appears and who gets in. A direct login needs firstLogin and a
// profile without a password, either the only one or the one AutoLogin.dat names. An unknown name
// there brings up the window even with a single profile.
TEST_F(LoginTest, LoginDecisions)
{
    struct Case {
        const char* name;
        QStringList users;
        QStringList withPassword;
        QByteArray autoLogin;  // empty: no AutoLogin.dat
        bool firstLogin;
        int expectedShows;
        QString expectedUser;
    };
    const Case cases[] = {
        {"one profile without password", {"Anna"}, {}, "", true, 0, "Anna"},
        {"one profile, after a logout", {"Anna"}, {}, "", false, 1, "Anna"},
        {"two profiles, no AutoLogin.dat", {"Anna", "Ben"}, {}, "", true, 1, "Anna"},
        {"AutoLogin.dat names a profile", {"Anna", "Ben"}, {}, "Ben", true, 0, "Ben"},
        {"AutoLogin.dat names a profile with a password", {"Anna", "Ben"}, {"Ben"}, "Ben", true, 1, "Anna"},
        {"one profile with a password", {"Anna"}, {"Anna"}, "", true, 1, "Anna"},
        {"AutoLogin.dat names an unknown profile", {"Anna"}, {}, "Carl", true, 1, "Anna"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchHome caseHome;
        // Resolved again after caseHome is made, because the root from SetUp belongs to the
        // fixture's own home.
        root = ResolveDataRoot(QString());
        for (const QString& u : c.users) {
            ASSERT_TRUE(CreateUserFolder(root, u));
            if (c.withPassword.contains(u)) {
                ByteLines lines(26);
                lines[25] = "verifier";
                caseHome.write(u + "/Setup.ini", JoinLines(lines));
            }
        }
        SaveUserAccounts(root, c.users);
        if (!c.autoLogin.isEmpty())
            caseHome.write("AutoLogin.dat", c.autoLogin);
        AppState caseApp;
        caseApp.firstLogin = c.firstLogin;
        ScriptedPrompt p;
        int shows = 0;
        const LoginOutcome out = RunLogin(caseApp, root, p, {kPressLogin}, {}, &shows);
        EXPECT_EQ(shows, c.expectedShows);
        EXPECT_TRUE(out.loggedIn);
        EXPECT_EQ(out.userName, c.expectedUser);
        // Also holds for Anna with a password and nothing typed: LoginUser passes the typed text
        // on and does not compare it with the verifier.
        EXPECT_TRUE(out.loginPassword.isEmpty());
        // The flag is used up by any login, with or without a window, so the next login in the
        // same run shows the window as in the second row.
        EXPECT_FALSE(caseApp.firstLogin);
        EXPECT_TRUE(p.shown.isEmpty());
    }
}

TEST_F(LoginTest, PasswordBoxFollowsTheSelectedProfile)
{
    makeProfile("Anna", false);
    makeProfile("Ben", true);
    ASSERT_TRUE(CreateUserFolder(root, "Cleo"));
    home.write("Cleo/Setup.ini", JoinLines(ByteLines(25, "x")));  // exactly 25 lines: no password
    writeUsers({"Ben", "Anna", "Cleo"});
    // Ben has a password, so naming him here does not skip the window. Nor is he preselected: the
    // password box starts hidden, as it is for Anna, the first in the sorted list.
    home.write("AutoLogin.dat", "Ben");
    const LoginOutcome out = RunLogin(app, root, prompt, {[](LoginWindow& w) {
        EXPECT_EQ(w.profiles(), QStringList({"Anna", "Ben", "Cleo"}));
        EXPECT_EQ(w.passwordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(w.passwordEdit()->isVisible());
        w.selectProfile("Cleo");
        EXPECT_FALSE(w.passwordEdit()->isVisible());
        w.selectProfile("Ben");
        EXPECT_TRUE(w.passwordEdit()->isVisible());
        EXPECT_TRUE(w.passwordLabel()->isVisible());
        EXPECT_EQ(w.passwordLabel()->text(), QStringLiteral("Password:"));
        // The umlaut makes the encoding visible: the outcome must carry the password as UTF-8
        // bytes.
        w.passwordEdit()->setText(QStringLiteral("pässword"));
        w.loginButton()->click();
    }});
    ASSERT_TRUE(out.loggedIn);
    EXPECT_EQ(out.userName, QStringLiteral("Ben"));
    EXPECT_EQ(out.loginPassword, QStringLiteral("pässword").toUtf8());
}

TEST_F(LoginTest, ClosingTheWindowSavesNothing)
{
    makeProfile("Anna", false);
    makeProfile("Ben", false);
    writeUsers({"Anna", "Ben"});
    const QByteArray before = home.read("UserAccount.dat");
    // Meant for the delete question. The message after creating Dora is an Ok box and leaves this
    // answer in the queue.
    prompt.answers = {PromptAnswer::Yes};
    const LoginOutcome out = RunLogin(app, root, prompt, {[](LoginWindow& w) {
        w.createUserButton()->click();
        w.selectProfile("Anna");
        w.deleteUserButton()->click();
        EXPECT_EQ(w.profiles(), QStringList({"Ben", "Dora"}));
        w.reject();
    }}, {"Dora"});
    EXPECT_FALSE(out.loggedIn);
    EXPECT_TRUE(app.loginCancelled);
    EXPECT_EQ(home.read("UserAccount.dat"), before);
    EXPECT_TRUE(QFileInfo(home.file("Anna")).isDir());  // Delete User leaves the folder
}

TEST_F(LoginTest, CreateAndDeleteUser)
{
    makeProfile("Bob", false);
    writeUsers({"Bob"});
    // With firstLogin set, Bob as the only profile without a password would be logged in directly
    // and the script would never see a window.
    app.firstLogin = false;
    prompt.answers = {PromptAnswer::No, PromptAnswer::Yes};
    // One name for each click on Create. "bob" collides with Bob because names are compared
    // without case; the others before Zoë are refused as empty, as path parts or for a colon.
    const QStringList typed = {"", "bob", "../evil", "a/b", ".", "..", "x:y", "Zoë"};
    const LoginOutcome out = RunLogin(app, root, prompt, {[&](LoginWindow& w) {
        for (int i = 0; i < typed.size(); ++i)
            w.createUserButton()->click();
        w.selectProfile("Bob");
        w.deleteUserButton()->click();  // No: stays
        EXPECT_EQ(w.profiles(), QStringList({"Bob", "Zoë"}));
        w.deleteUserButton()->click();  // Yes
        EXPECT_EQ(w.profiles(), QStringList({"Zoë"}));
        w.selectProfile("Zoë");
        w.loginButton()->click();
    }}, typed);
    const QString bad = QStringLiteral("Please don't use special characters.");
    const QStringList expected = {bad, "User allready exist", bad, bad, bad, bad, bad,
        "To set a password for this account, please go to Options->Securiy.",
        "Do you really want to delete the user (Please remove the user-folder manually)?",
        "Do you really want to delete the user (Please remove the user-folder manually)?"};
    EXPECT_EQ(prompt.shown, expected);
    ASSERT_TRUE(out.loggedIn);
    EXPECT_EQ(out.userName, QStringLiteral("Zoë"));
    // The refused names must leave no folder behind, neither beside the home nor inside it.
    EXPECT_FALSE(QFileInfo::exists(QDir(home.path()).absoluteFilePath("../evil")));
    EXPECT_FALSE(QFileInfo::exists(home.file("a")));
    EXPECT_EQ(LoadUserAccounts(root), QStringList({"Zoë"}));
}

TEST(Profiles, AutoLoginNameAndUserListEncodings)
{
    test::ScratchHome home;
    const QString root = ResolveDataRoot(QString());
    home.write("AutoLogin.dat", "J\xC3\xBCrgen");
    EXPECT_EQ(ReadAutoLoginName(root), QStringLiteral("Jürgen"));
    // A lone FC byte is not valid UTF-8, so the reader falls back to the ANSI code page.
    home.write("AutoLogin.dat", "J\xFCrgen");  // ANSI
    EXPECT_EQ(ReadAutoLoginName(root), QStringLiteral("Jürgen"));
    // The literal is split after BF because A is a hex digit and would otherwise be read as part
    // of the escape.
    home.write("UserAccount.dat", "\xEF\xBB\xBF" "A\r\nB\xC3\xA9\r\n");
    EXPECT_EQ(LoadUserAccounts(root), QStringList({"A", "Bé"}));
    // Bare line feeds and a last line without an end are accepted as well, here together with the
    // ANSI fallback.
    home.write("UserAccount.dat", "A\nB\xE9");
    EXPECT_EQ(LoadUserAccounts(root), QStringList({"A", "Bé"}));
}

}  // namespace
