// The main window during a check: N mails (default 2,000) are downloaded from a local Dovecot
// over POP3 into a profile of P mails (default 100,000; about a third of them in the shown
// folder), once started with the check button of the real main window (offscreen), once
// without the window (the same check with the same profile objects, the thread joined on the
// GUI thread, as bench_check runs it). While the windowed check runs, a 5 ms timer measures its
// own lateness: the longest and the total time the GUI thread did not get to its event loop.
// Prints the figures of each of VEXO_BENCH_ROUNDS rounds (default 2) and their medians; it does
// not judge them.
//
// VEXO_BENCH_CHECK_MAILS and VEXO_BENCH_PROFILE_MAILS change N and P.

#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"
#include "support/servers.h"

#include "core/login/profiles.h"
#include "core/profile/account_store.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "mainwindow/list/message_list_model.h"
#include "transport/check/check_runner.h"
#include "ui/browser/mail_browser_setup.h"
#include "ui/mainwindow/check_bridge.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;

namespace {

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int n = qgetenv(name).toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The lateness of a 5 ms timer: how long the GUI thread was kept from its event loop.
class LatenessProbe : public QObject {
public:
    LatenessProbe() { connect(&timer_, &QTimer::timeout, this, [this] { tick(); }); }
    void start()
    {
        longestMs = 0;
        blockedMs = 0;
        over50 = 0;
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kIntervalMs);
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longestMs = 0, blockedMs = 0;
    int over50 = 0;

private:
    static constexpr int kIntervalMs = 5;
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        const double late = (now - last_) / 1e6 - kIntervalMs;
        last_ = now;
        if (late > 1) {
            longestMs = std::max(longestMs, late);
            blockedMs += late;
            over50 += late > 50 ? 1 : 0;
        }
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

struct Profile {
    QString folder;            // the profile folder (ends in "/")
    QString pristineHead;      // MailHead.dat as generated
    qint64 pristineBodySize = 0;
    // Back to the profile as generated: its index, Mail.dat cut back to what the index names,
    // no journal, no unread entries and no account marked as checked through.
    void restore() const
    {
        QFile::remove(folder + QStringLiteral("MailHead.dat"));
        QFile::copy(pristineHead, folder + QStringLiteral("MailHead.dat"));
        QFile::resize(folder + QStringLiteral("Mail.dat"), pristineBodySize);
        for (const char* name : {"MailHead.jnl", "UnRead.dat", "CheckedAccounts.dat", "ServerDel.dat", "Address.dat"})
            QFile::remove(folder + QLatin1String(name));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int mails = EnvInt("VEXO_BENCH_CHECK_MAILS", 2000);
    const int profileMails = EnvInt("VEXO_BENCH_PROFILE_MAILS", 100000);
    const int rounds = EnvInt("VEXO_BENCH_ROUNDS", 2);
    bench::ScratchFolder scratch;
    const QString root = scratch.path() + QStringLiteral("/root");
    Profile profile;
    profile.folder = root + QStringLiteral("/Bench/");
    QDir().mkpath(profile.folder);
    bench::SyntheticProfileOptions po;
    po.mailCount = profileMails;
    po.programPassword.clear();  // the login below has no start password
    if (!bench::GenerateSyntheticProfileInChild(profile.folder, po, [](const bench::SyntheticProfileStats&) {})) {
        std::fprintf(stderr, "profile generation failed\n");
        return 1;
    }
    profile.pristineHead = scratch.path() + QStringLiteral("/MailHead.pristine");
    QFile::copy(profile.folder + QStringLiteral("MailHead.dat"), profile.pristineHead);
    profile.pristineBodySize = QFileInfo(profile.folder + QStringLiteral("Mail.dat")).size();

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareMailBrowsers();
    QApplication application(argc, argv);
    bench::PrintFigure("profile mails", profileMails, "mails");

    test::DovecotServer dovecot;
    dovecot.addUser("bench", "pw");
    QRandomGenerator rng(4711);
    qint64 bytes = 0;
    for (int i = 0; i < mails; ++i) {
        TMailFile head;
        const QByteArray m = bench::MakeSyntheticMessage(rng, 1000000 + i, rng.bounded(100) < 3, head);
        bytes += m.size();
        dovecot.seed("bench", "INBOX", m, "S");
    }
    if (!dovecot.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(dovecot.error()));
        return 1;
    }
    bench::PrintFigure("mailbox messages", mails, "mails");
    bench::PrintFigure("mailbox size", bytes / 1048576.0, "MiB");

    // The profile's settings and its one account.
    AppState app;
    app.programFolder = scratch.path() + QStringLiteral("/program");
    app.dataRoot = root;
    QDir().mkpath(app.programFolder);
    Settings settings = Settings::Defaults(app.programFolder);
    settings.showTipOfTheDay = false;
    settings.scanStoreAtStart = false;
    settings.currentFolder = "Inbox\\";
    settings.checkIntervalMinutes = 0;
    SaveSettings(profile.folder, settings);
    TMailAccount a;
    a.AccountName = "Bench";
    a.MailAddress = "me@example.org";
    a.Login = "bench";
    a.Password = "pw";
    a.SavePassword = true;
    a.IncomingHost = "127.0.0.1";
    a.IncomingPort = dovecot.pop3Port();
    a.Protocol = 0;
    a.IncomingFolder = "Inbox\\";
    a.SpamFolder = "Spam\\";
    a.AutoCheck = true;
    a.LeaveOnServer = true;
    WriteLineFileAtomic(profile.folder + QLatin1String(kMailAccountFile), AccountStore::AccountToLines(a));

    FixedAnswerPrompt prompt;
    Program program(app, PlatformServices{});
    program.prompt = &prompt;
    // Every login starts from the profile as generated.
    program.hooks.loginUser = [&profile](AppState&, const QString&) {
        profile.restore();
        return LoginOutcome{true, QStringLiteral("Bench"), QByteArray()};
    };
    for (const char* name : {"Form1", "Form26", "Form17", "Form6", "Form7", "Form8", "Form9", "MInfo"})
        program.createWindow(QString::fromLatin1(name));
    MainWindow* main = program.mainWindow();
    main->resize(1200, 800);
    main->show();
    QElapsedTimer loginClock;
    loginClock.start();
    program.StartProgram();
    program.FinishStartup();
    bench::PrintFigure("first login with the list shown", loginClock.nsecsElapsed() / 1e9, "s");
    bench::PrintFigure("rows in the shown folder", main->messageListModel()->count(), "rows");

    std::vector<double> windowed, headless, longest, blocked;
    for (int round = 1; round <= rounds; ++round) {
        // Without the window: the same check on the same profile objects, joined on this thread.
        {
            std::unique_ptr<CheckProfile> checkProfile;
            ChkMThread::Environment env = ProgramCheckEnvironment(program, nullptr, checkProfile);
            MailCheckRunner runner;
            const int before = program.data->mailStore->mailHeadCount();
            QElapsedTimer t;
            t.start();
            runner.Start(std::move(env), program.optionLists, QByteArray(), false);
            runner.current()->join();
            runner.Finished();
            headless.push_back(t.nsecsElapsed() / 1e9);
            const int filed = program.data->mailStore->mailHeadCount() - before;
            if (filed != mails)
                std::fprintf(stderr, "headless check filed %d of %d mails\n", filed, mails);
        }
        program.Logout();  // and in again, from the profile as generated

        // With the window: the check button, the bridge's queued reports, Timer6 moving rows.
        {
            LatenessProbe probe;
            QEventLoop loop;
            QObject::connect(program.checkBridge(), &CheckBridge::checkEnded, &loop, &QEventLoop::quit);
            const int before = program.data->mailStore->mailHeadCount();
            QElapsedTimer t;
            t.start();
            probe.start();
            main->toolButton(QStringLiteral("ToolButton1"))->click();
            loop.exec();
            probe.stop();
            windowed.push_back(t.nsecsElapsed() / 1e9);
            longest.push_back(probe.longestMs);
            blocked.push_back(probe.blockedMs);
            const int filed = program.data->mailStore->mailHeadCount() - before;
            if (filed != mails)
                std::fprintf(stderr, "windowed check filed %d of %d mails\n", filed, mails);
            std::printf("round %d: headless %.2f s, with the window %.2f s, longest GUI block %.1f ms, "
                        "blocked %.0f ms in all, %d blocks over 50 ms\n",
                        round, headless.back(), windowed.back(), probe.longestMs, probe.blockedMs, probe.over50);
            std::fflush(stdout);
        }
        program.Logout();
    }
    bench::PrintFigure("headless check (median)", Median(headless), "s");
    bench::PrintFigure("check with the window (median)", Median(windowed), "s");
    bench::PrintFigure("with the window / headless", Median(windowed) / std::max(1e-9, Median(headless)), "x");
    bench::PrintFigure("longest GUI block (median of rounds)", Median(longest), "ms");
    bench::PrintFigure("GUI blocked in all (median of rounds)", Median(blocked), "ms");
    bench::PrintFigure("peak memory", bench::PeakMemoryKiB() / 1024.0, "MiB");
    program.checkBridge()->StopAndJoin();
    return 0;
}
