// The check bridge in the real main window, offscreen: the check button and its states, the
// queue drain and the worker questions of Timer6, the termination handler (log, sound, pop-up,
// tree), the automatic check, the close and logout refusals, the pop-up and the tray.
#include "bridge_fixture.h"

#include "core/profile/mail_state.h"
#include "core/state/session_passwords.h"
#include "core/state/worker_requests.h"
#include "support/fake_pop3.h"
#include "support/servers.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>

#include <future>

using namespace vexo;
using namespace vexo::test;

namespace {

// Runs `whileShown` inside the password window, as its modal loop would run the timers.
struct NestedTickDialogs : ScriptedDialogs {
    std::function<void()> whileShown;
    std::optional<PasswordAnswer> askAccountPassword(const QString& account) override
    {
        if (whileShown)
            whileShown();
        return ScriptedDialogs::askAccountPassword(account);
    }
};

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dovecot = std::make_unique<DovecotServer>();
        for (const char* user : {"anna", "bert", "cora"})
            dovecot->addUser(user, "pw");
        // Anna's mails are large enough (2 MB each) that the window sees the transfer's progress
        // while it runs, also on a busy machine.
        QByteArray filler;
        for (int line = 0; line < 27000; ++line)
            filler += "The quick brown fox jumps over the lazy dog, again and again and again.\n";
        for (int i = 1; i <= 3; ++i)
            dovecot->seed("anna", "INBOX",
                          ServerMail("Anna mail " + QByteArray::number(i), "Sender <s" + QByteArray::number(i) + "@example.org>",
                                     "Text of mail " + QByteArray::number(i) + "\n" + filler));
        dovecot->seed("bert", "INBOX", ServerMail("For Bert", "Friend <f@example.org>", "Hello Bert"));
        started = dovecot->start();
        if (!started)
            startError = dovecot->error();
    }
    static void TearDownTestSuite() { dovecot.reset(); }
    void SetUp() override { ASSERT_TRUE(started) << startError.toStdString(); }

    TMailAccount account(const QByteArray& name, const QByteArray& user, const QByteArray& password = "pw") const
    {
        return PopAccount(name, dovecot->pop3Port(), user, password);
    }

    static std::unique_ptr<DovecotServer> dovecot;
    static bool started;
    static QString startError;
    BridgeProgram p;
};

std::unique_ptr<DovecotServer> Bridge::dovecot;
bool Bridge::started = false;
QString Bridge::startError;

TEST_F(Bridge, TheCheckButtonFillsTheListAndTheTreeAndAnnouncesTheNewMails)
{
    p.makeProfile("Anna", {account("Anna's Mail", "anna")});
    p.login("Anna");
    QToolButton* button = p.checkButton();
    EXPECT_EQ(p.bridge()->checkButtonImage(), 13);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    // The drop-down names the account as written ("&" is no accelerator).
    const QList<QAction*> drop = p.main()->menu(QStringLiteral("PopupMenu5"))->actions();
    ASSERT_EQ(drop.size(), 1);
    EXPECT_EQ(drop.front()->text(), QStringLiteral("Anna's Mail"));
    // "Auto check-mail" is on, the interval 0 minutes: no automatic check, no timer of 0 ms.
    EXPECT_TRUE(p.main()->action(QStringLiteral("Autocheckmail1"))->isChecked());
    EXPECT_FALSE(p.main()->autoCheckTimer()->isActive());

    bool sawChecking = false;
    auto c = QObject::connect(p.main()->progressBar(), &QProgressBar::valueChanged, [&] {
        sawChecking = sawChecking || p.bridge()->checkButtonImage() == 26;
    });
    button->click();
    EXPECT_EQ(p.bridge()->checkButtonImage(), 26);
    EXPECT_FALSE(p.main()->menu(QStringLiteral("CheckMail2"))->menuAction()->isEnabled());
    EXPECT_EQ(button->popupMode(), QToolButton::DelayedPopup);
    ASSERT_TRUE(WaitUntil([&] { return p.bridge()->checkButtonIdle() && !p.bridge()->CheckRunning(); }));
    QObject::disconnect(c);
    EXPECT_TRUE(sawChecking) << "the transfer's progress reached the window while checking";
    EXPECT_EQ(p.main()->progressBar()->value(), 0);
    EXPECT_TRUE(p.main()->menu(QStringLiteral("CheckMail2"))->menuAction()->isEnabled());
    EXPECT_FALSE(p.main()->autoCheckTimer()->isActive());

    // The rows come one a tick of Timer6, where the list's sort puts them.
    ASSERT_TRUE(WaitUntil([&] { return p.list().count() == 3; }));
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (3)"));
    EXPECT_TRUE(p.logText().contains(QStringLiteral("Checking Anna's Mail"))) << p.logText().toStdString();
    EXPECT_FALSE(p.main()->statusPanel(3).isEmpty());
    // The sound and the pop-up with the three mails.
    EXPECT_EQ(p.desktop.sound.plays, 1);
    ASSERT_TRUE(p.popup()->isVisible());
    EXPECT_TRUE(p.popup()->fromLabel()->text().startsWith(QStringLiteral("From: ")));
    // The ticker may have turned meanwhile: the text read round holds every subject.
    const QString ticker = p.popup()->tickerLabel()->text();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE((ticker + ticker).contains(QStringLiteral("Anna mail %1 -- ").arg(i))) << ticker.toStdString();

    // Nothing new: no second sound, the list and the counter stay.
    ASSERT_TRUE(p.checkAndWait());
    EXPECT_EQ(p.desktop.sound.plays, 1);
    QTest::qWait(400);
    EXPECT_EQ(p.list().count(), 3);
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (3)"));
}

TEST_F(Bridge, Timer6TakesAQueuedMailFirstAndThenOneQuestionATick)
{
    p.makeProfile("Anna", {account("Anna's Mail", "anna")});
    p.login("Anna");
    p.bridge()->dispatcherTimer()->stop();  // the test ticks
    for (int i = 1; i <= 2; ++i) {
        TMailFile m;
        m.MailId = "queued" + QByteArray::number(i);
        m.Subject = "Queued " + QByteArray::number(i);
        m.FromAddress = "q@example.org";
        m.MailDate = 45000 + i;
        m.Folder = "Inbox\\";
        ASSERT_TRUE(p.store().QueueNewMailHead(m, true));
    }
    TMailFile other;
    other.MailId = "elsewhere";
    other.Folder = "Work\\";
    EXPECT_FALSE(p.store().QueueNewMailHead(other, true));  // not the shown folder: never queued

    // While the password window is shown, its own event loop runs Timer6 again: nothing may
    // happen on such a tick (no row moves, no second window opens).
    NestedTickDialogs dialogs;
    p.program->dialogs = &dialogs;
    dialogs.passwords.push_back(PasswordAnswer{"typed", false});
    TMailFile late;
    late.MailId = "late";
    late.Subject = "Queued while asking";
    late.Folder = "Inbox\\";
    int rowsWhileShown = -1;
    dialogs.whileShown = [&] {
        ASSERT_TRUE(p.store().QueueNewMailHead(late, true));
        p.bridge()->DispatcherTick();
        rowsWhileShown = p.list().count();
    };
    std::atomic<bool> stop{false};
    auto asked = std::async(std::launch::async, [&] { return GetSessionPassword(*p.program->session, "Anna's Mail", &stop); });
    ASSERT_TRUE(WaitUntil([&] { return p.app.workerRequests.pending(WorkerRequestKind::Password); }));
    p.bridge()->DispatcherTick();
    p.bridge()->DispatcherTick();
    QStringList rows = p.subjects();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Queued 1"), QStringLiteral("Queued 2")}));
    EXPECT_TRUE(dialogs.passwordAccounts.isEmpty()) << "a question on a tick that moved a mail";
    p.bridge()->DispatcherTick();
    EXPECT_EQ(dialogs.passwordAccounts, QStringList{QStringLiteral("Anna's Mail")});
    EXPECT_EQ(asked.get(), std::optional<QByteArray>("typed"));
    EXPECT_EQ(rowsWhileShown, 2);
    p.bridge()->DispatcherTick();
    EXPECT_EQ(p.list().count(), 3);
}

TEST_F(Bridge, TheDownloadQuestionComesThroughTheWindowAndCancelStopsTheCheck)
{
    FakeServer server;
    const QByteArray mail = ServerMail("Broken", "b@example.org", "x");
    ASSERT_TRUE(server.start(Pop3Script({mail}, {Rule("^RETR 1$", "-ERR cannot read")}))) << server.error().toStdString();
    TMailAccount a = PopAccount("Fake", server.port(), "u", "pw");
    a.LeaveOnServer = false;
    p.makeProfile("Anna", {a});
    p.login("Anna");
    p.prompt.answers.push_back(PromptAnswer::Cancel);
    ASSERT_TRUE(p.checkAndWait());
    ASSERT_EQ(p.prompt.asked.size(), 1);
    EXPECT_TRUE(p.prompt.asked.front().startsWith(QStringLiteral("Could not download the Message. Should I delete it? (Broken: ")))
        << p.prompt.asked.front().toStdString();
    // Cancel stopped the check: nothing deleted, no QUIT, the button idle.
    EXPECT_FALSE(server.commands().contains("DELE 1"));
    EXPECT_FALSE(server.commands().contains("QUIT"));
    EXPECT_EQ(p.bridge()->checkButtonImage(), 13);
    EXPECT_EQ(p.list().count(), 0);
    EXPECT_FALSE(p.popup()->isVisible());
}

TEST_F(Bridge, CloseAndLogoutAreRefusedAsTheWorkAsksAndTheTimersRunAgain)
{
    FakeServer server;
    ASSERT_TRUE(server.start(Pop3Script({ServerMail("Slow", "s@example.org", "x")}, {Rule("^STAT$", "", "silent")})))
        << server.error().toStdString();
    p.makeProfile("Anna", {PopAccount("Slow", server.port(), "u", "pw")}, [](Settings& s) { s.checkIntervalMinutes = 5; });
    p.login("Anna");
    ASSERT_TRUE(p.main()->autoCheckTimer()->isActive());
    EXPECT_EQ(p.main()->autoCheckTimer()->interval(), 5 * 60000);

    // An editor window open: message 34, and every timer runs again.
    bool editorOpen = true;
    p.bridge()->editorWindowOpen = [&] { return editorOpen; };
    EXPECT_FALSE(p.main()->close());
    EXPECT_EQ(p.prompt.asked, QStringList{QStringLiteral("You are sending/checking eMails. Please try later")});
    EXPECT_TRUE(p.main()->autoCheckTimer()->isActive());
    EXPECT_TRUE(p.main()->clockTimer()->isActive());
    EXPECT_TRUE(p.bridge()->dispatcherTimer()->isActive());
    EXPECT_FALSE(p.program->Logout());
    EXPECT_EQ(p.prompt.asked.size(), 2);
    editorOpen = false;
    // A send-all that runs refuses both as well.
    bool sending = true;
    p.bridge()->sendAllRunning = [&] { return sending; };
    EXPECT_FALSE(p.main()->close());
    EXPECT_FALSE(p.program->Logout());
    EXPECT_EQ(p.prompt.asked.size(), 4);
    sending = false;

    // A check that hangs at a silent server.
    p.checkButton()->click();
    ASSERT_TRUE(WaitForCommand(server, "STAT"));
    EXPECT_FALSE(p.program->Logout());
    EXPECT_EQ(p.prompt.asked.size(), 5);
    EXPECT_EQ(p.program->userName, QStringLiteral("Anna"));
    // The close asks the check to stop and waits; the timers stay off meanwhile.
    EXPECT_FALSE(p.main()->close());
    EXPECT_TRUE(p.app.stopCheckRequested);
    EXPECT_TRUE(p.app.closeRequestedOnce);
    EXPECT_TRUE(p.bridge()->closeAfterStopTimer()->isActive());
    EXPECT_FALSE(p.bridge()->dispatcherTimer()->isActive());
    EXPECT_FALSE(p.main()->autoCheckTimer()->isActive());
    // The stop broke the wait; the window closes by itself, and only after the thread ended.
    ASSERT_TRUE(WaitUntil([&] { return !p.main()->isVisible(); }, 8000));
    EXPECT_FALSE(p.bridge()->CheckRunning());
    EXPECT_FALSE(server.commands().contains("QUIT"));
    EXPECT_EQ(p.program->session, nullptr);
}

TEST_F(Bridge, ALogoutLetsAnotherUserCheckInTheSameProcess)
{
    TMailAccount anna = account("Anna", "anna", QByteArray());  // asks for its password
    p.makeProfile("Anna", {anna});
    p.makeProfile("Bert", {account("Bert's", "bert")});
    p.login("Anna");
    p.dialogs.passwords.push_back(PasswordAnswer{"pw", true});
    ASSERT_TRUE(p.checkAndWait());
    ASSERT_TRUE(WaitUntil([&] { return p.list().count() == 3; }));
    EXPECT_EQ(p.dialogs.passwordAccounts, QStringList{QStringLiteral("Anna")});
    EXPECT_EQ(p.program->session->lists().sessionPasswords.pairCount(), 1);

    p.logins << QStringLiteral("Bert");
    ASSERT_TRUE(p.program->Logout());
    EXPECT_EQ(p.program->userName, QStringLiteral("Bert"));
    EXPECT_TRUE(p.program->session->lists().sessionPasswords.isEmpty());
    const QList<QAction*> drop = p.main()->menu(QStringLiteral("PopupMenu5"))->actions();
    ASSERT_EQ(drop.size(), 1);
    EXPECT_EQ(drop.front()->text(), QStringLiteral("Bert's"));
    ASSERT_TRUE(p.checkAndWait());
    ASSERT_TRUE(WaitUntil([&] { return p.list().count() == 1; }));
    EXPECT_EQ(p.subjects(), QStringList{QStringLiteral("For Bert")});
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (1)"));
    EXPECT_EQ(p.dialogs.passwordAccounts.size(), 1);
}

TEST_F(Bridge, TheAutomaticCheckDialsWhenOfflineAndHangsUpAtTheEnd)
{
    p.makeProfile("Anna", {account("Anna's Mail", "anna")}, [](Settings& s) {
        s.checkIntervalMinutes = 3;
        s.dialAutomatically = true;
        s.dialUpEntry = "Provider";
    });
    p.login("Anna");
    p.desktop.dialUp.phoneBook = {QStringLiteral("Other"), QStringLiteral("Provider")};
    p.bridge()->internetConnected = [] { return false; };
    bool ended = false;
    QObject::connect(p.bridge(), &CheckBridge::checkEnded, [&] { ended = true; });
    p.bridge()->AutoCheckTick();
    EXPECT_EQ(p.desktop.dialUp.dialled, QStringList{QStringLiteral("Provider")});
    EXPECT_TRUE(p.bridge()->CheckRunning());
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_EQ(p.desktop.dialUp.hangUps, 1);
    EXPECT_TRUE(p.main()->autoCheckTimer()->isActive());

    // "Auto check-mail" off: no timer, and the choice is saved.
    p.main()->action(QStringLiteral("Autocheckmail1"))->trigger();
    EXPECT_FALSE(p.main()->autoCheckTimer()->isActive());
    Settings saved;
    LoadSettings(p.profile("Anna"), p.app.programFolder, saved);
    EXPECT_FALSE(saved.autoCheck);
}

TEST_F(Bridge, ThePopupSitsInTheWorkAreaAndItsClicksCloseItOrBringTheWindow)
{
    p.makeProfile("Anna", {account("Anna's Mail", "anna")});
    p.login("Anna");
    p.program->soundAvailable = true;
    p.program->ShowNewMailNotifier({"me@example.org", "Short one", "Friend <f@example.org>"});
    NewMailPopup* popup = p.popup();
    ASSERT_TRUE(popup->isVisible());
    const QRect area = p.main()->screen()->availableGeometry();
    EXPECT_EQ(popup->geometry().right(), area.right());
    EXPECT_EQ(popup->geometry().bottom(), area.bottom());
    EXPECT_EQ(popup->fromLabel()->text(), QStringLiteral("From: Friend <f@example.org>"));
    EXPECT_EQ(popup->tickerLabel()->text(), QStringLiteral("Short one"));
    // A single short subject stands still.
    EXPECT_FALSE(p.main()->popupTickerTimer()->isActive());

    // A second announcement while it is open joins the rotation.
    p.program->ShowNewMailNotifier({"me@example.org", "Second", "Other <o@example.org>"});
    EXPECT_TRUE(p.main()->popupTickerTimer()->isActive());
    EXPECT_EQ(popup->tickerLabel()->text(), QStringLiteral("Short one -- Second -- "));

    // Right click: the main window comes to the front and the pop-up goes.
    p.main()->showMinimized();
    QTest::mouseClick(popup->tickerLabel(), Qt::RightButton);
    EXPECT_FALSE(p.main()->isMinimized());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(p.program->session->lists().newMailPopupList.isEmpty());
    EXPECT_EQ(p.desktop.sound.stops, 1);

    // Left click: closed; a mail announced later starts a new ticker.
    p.program->ShowNewMailNotifier({"me@example.org", "Third", "T <t@example.org>"});
    EXPECT_EQ(popup->tickerLabel()->text(), QStringLiteral("Third"));
    QTest::mouseClick(popup->fromLabel(), Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(p.program->session->lists().newMailPopupList.isEmpty());
}

TEST_F(Bridge, MinimisingGoesToTheTrayOnlyWhenATrayShowsTheIcon)
{
    p.makeProfile("Anna", {account("Anna's Mail", "anna")});
    p.login("Anna");
    ASSERT_TRUE(p.desktop.tray.shown);
    EXPECT_EQ(p.desktop.tray.menu, p.main()->menu(QStringLiteral("PopupMenu4")));
    p.main()->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return !p.main()->isVisible(); }, 2000));
    // The tray's double click brings it back.
    p.desktop.tray.onActivated(TrayIcon::Activation::DoubleClick);
    EXPECT_TRUE(p.main()->isVisible());
    EXPECT_FALSE(p.main()->isMinimized());

    // No tray to show the icon: the window stays minimised where the user can find it.
    p.desktop.tray.available = false;
    p.main()->showMinimized();
    QTest::qWait(100);
    EXPECT_TRUE(p.main()->isVisible());
    p.main()->showNormal();
    // The option off: as usual.
    p.desktop.tray.available = true;
    p.program->settings.minimizeToTray = false;
    p.main()->showMinimized();
    QTest::qWait(100);
    EXPECT_TRUE(p.main()->isVisible());
}

}  // namespace
