// Checks killed (kill -9) at random points against a real Dovecot, with deletion on the server:
// after each kill the profile is opened again and held against what Dovecot still has. Every mail
// the server no longer holds must be in the store, whole and once; what a kill lost, the server
// still holds for the next check. A last check that runs to its end leaves every mail in the
// store. The check itself runs in a child process (this test program, started again with the
// child's test) so that it can be killed anywhere.

#include "check_test_util.h"
#include "support/servers.h"

#include "core/base/dot_stuffing.h"
#include "transport/check/server_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

constexpr const char* kChildFolder = "VEXO_CHECK_CRASH_FOLDER";
constexpr const char* kChildPort = "VEXO_CHECK_CRASH_PORT";
constexpr const char* kChildProtocol = "VEXO_CHECK_CRASH_PROTOCOL";
constexpr const char* kChildUser = "VEXO_CHECK_CRASH_USER";
constexpr const char* kDownloadMark = "vexo-crash-download";

TMailAccount CrashAccount(int protocol, quint16 port, const QByteArray& user)
{
    TMailAccount a = MakeAccount("Acc", protocol, port, user, "pw");
    a.LeaveOnServer = false;  // every downloaded mail is deleted at the end of the mailbox
    return a;
}

// Prints a mark line at the start of every download.
class MarkingObserver : public CheckObserver {
public:
    qint64 lastMax = 0;
    void progress(qint64, qint64 maximum) override
    {
        if (maximum > 0 && maximum != lastMax) {
            std::fputs(kDownloadMark, stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }
        lastMax = maximum;
    }
};

// The child: one whole check of the account into the profile folder, with the default setting
// ("save once" off), as a login would run it.
TEST(CheckCrashChild, RunsOneCheck)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by CheckCrash";
    AppState app;
    Session session(app, folder, QByteArray("secret"));
    MailStore store(session);
    QString error;
    ASSERT_TRUE(store.Open(&error)) << error.toStdString();
    MemoryCheckProfile profile(session.dataFolder());
    profile.addAccount(CrashAccount(qEnvironmentVariableIntValue(kChildProtocol),
                                    quint16(qEnvironmentVariableIntValue(kChildPort)),
                                    qEnvironmentVariable(kChildUser).toUtf8()));
    MarkingObserver observer;
    ChkMThread::Environment env;
    env.session = &session;
    env.store = &store;
    env.profile = &profile;
    env.observer = &observer;
    ChkMThread thread(std::move(env));
    thread.AccountString = kCheckAllAccountsCommand;
    thread.start();
    thread.join();
    thread.CheckFinished();
    EXPECT_TRUE(store.Close());
}

QByteArray CrashMail(int i, QRandomGenerator& rng)
{
    QByteArray m = Crlf("From: Sender " + QByteArray::number(i % 7) + " <s" + QByteArray::number(i % 7)
                        + "@example.org>\nTo: me@example.org\nSubject: crash mail " + QByteArray::number(i)
                        + "\nDate: Mon, 7 Mar 2005 10:" + QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ":"
                        + QByteArray::number(i % 60).rightJustified(2, '0') + " +0000\nMessage-ID: <crash-"
                        + QByteArray::number(i) + "@x>\n\n");
    const int size = 1000 + int(rng.bounded(30000));
    for (int line = 0; m.size() < size; ++line)
        m += (line % 9 == 0 ? "." : "") + QByteArray::number(i * 1000 + line).rightJustified(70, 'x') + "\r\n";
    return m;
}

// The Message-IDs of the mails in the maildir, read until two listings agree (the server may be
// renaming a file while it is listed).
QSet<QByteArray> ServerIds(const DovecotServer& dovecot, const QByteArray& user)
{
    auto list = [&] {
        QSet<QByteArray> ids;
        const QString cur = dovecot.maildir(user, "INBOX") + QStringLiteral("/cur");
        for (const QString& name : QDir(cur).entryList(QDir::Files)) {
            QFile f(cur + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly))
                ids.insert(ReadServerMessageFacts(f.read(4096)).msgId);
        }
        return ids;
    };
    QSet<QByteArray> last = list();
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(40);
        QSet<QByteArray> now = list();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

class CheckCrash : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dovecot = std::make_unique<DovecotServer>();
        for (const char* user : {"crashpop", "crashimap"})
            dovecot->addUser(user, "pw");
        started = dovecot->start();
    }
    static void TearDownTestSuite() { dovecot.reset(); }

    // How a round's child is ended: after some downloads, once the server lets go of a mail,
    // after a while, or not at all.
    struct Kill {
        enum Kind { AfterDownloads, AtFirstDeletion, AfterTime, None } kind;
        int value = 0;  // downloads, or milliseconds
    };

    // Seeds `count` new mails, runs one check in a child and ends it as `kill` says; then holds
    // the profile against the server.
    void round(int protocol, const QByteArray& user, int count, const Kill& kill)
    {
        for (int k = 0; k < count; ++k) {
            const int i = int(seeded.size()) + 1;
            const QByteArray m = CrashMail(i, rng);
            seeded.insert("<crash-" + QByteArray::number(i) + "@x>", m);
            ASSERT_TRUE(dovecot->seed(user, "INBOX", m, "S"));
        }
        const int before = dovecot->messageCount(user, "INBOX");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildFolder), folder());
        env.insert(QLatin1String(kChildPort),
                   QString::number(protocol == 1 ? dovecot->imapPort() : dovecot->pop3Port()));
        env.insert(QLatin1String(kChildProtocol), QString::number(protocol));
        env.insert(QLatin1String(kChildUser), QString::fromUtf8(user));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CheckCrashChild.RunsOneCheck")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        QByteArray output;
        bool killed = false;
        while (child.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
            child.waitForReadyRead(1);
            output += child.readAll();
            const bool due = (kill.kind == Kill::AfterDownloads && output.count(kDownloadMark) >= kill.value)
                || (kill.kind == Kill::AtFirstDeletion && dovecot->messageCount(user, "INBOX") < before)
                || (kill.kind == Kill::AfterTime && clock.elapsed() >= kill.value);
            if (due) {
                child.kill();  // SIGKILL: no destructor, no close, no flush
                killed = true;
                break;
            }
        }
        child.waitForFinished(20000);
        output += child.readAll();
        if (kill.kind == Kill::None)
            ASSERT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
        SCOPED_TRACE(killed ? "killed" : "ran to its end");

        // The profile as the next login finds it, against the server.
        const QSet<QByteArray> onServer = ServerIds(*dovecot, user);
        ProgramLocks locks;
        MailStore store(folder(), "secret", locks);
        QString error;
        ASSERT_TRUE(store.Open(&error)) << error.toStdString();
        QMap<QByteArray, int> stored;
        {
            LockGuard index(locks.mailIndex);
            for (int n = 0; n < store.mailHeadCount(); ++n) {
                TMailFile m;
                ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(n), m));
                const QByteArray id = m.MailId.mid(4);
                ++stored[id];
                ASSERT_TRUE(seeded.contains(id)) << id.toStdString();
                EXPECT_EQ(RemoveDotStuffing(store.LoadMailSourceText(m)), seeded[id]) << id.toStdString();
            }
        }
        for (auto it = stored.begin(); it != stored.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " is stored more than once";
        for (auto it = seeded.begin(); it != seeded.end(); ++it)
            if (!onServer.contains(it.key()))
                EXPECT_TRUE(stored.contains(it.key())) << it.key().toStdString()
                                                       << " is gone from the server and not in the store";
        if (kill.kind == Kill::None)
            EXPECT_EQ(stored.size(), seeded.size()) << "a whole check leaves every mail in the store";
        store.CloseWithoutSaving();
    }

    void run(int protocol, const QByteArray& user)
    {
        ASSERT_TRUE(started) << dovecot->error().toStdString();
        const quint32 seed = QRandomGenerator::global()->generate();
        rng.seed(seed);
        SCOPED_TRACE("random seed " + std::to_string(seed));
        QDir().mkpath(folder());
        const Kill kills[] = {
            {Kill::AfterDownloads, 1 + int(rng.bounded(40))},
            {Kill::AtFirstDeletion},
            {Kill::AfterTime, 50 + int(rng.bounded(400))},
            {Kill::AfterDownloads, 1 + int(rng.bounded(30))},
            {Kill::None},
        };
        for (const Kill& k : kills) {
            round(protocol, user, 40, k);
            if (HasFatalFailure())
                return;
        }
    }

    QString folder() const { return home.path() + QStringLiteral("/profile/"); }

    static std::unique_ptr<DovecotServer> dovecot;
    static bool started;
    ScratchHome home;
    QRandomGenerator rng;
    QMap<QByteArray, QByteArray> seeded;  // Message-ID -> the mail as seeded
};
std::unique_ptr<DovecotServer> CheckCrash::dovecot;
bool CheckCrash::started = false;

TEST_F(CheckCrash, KilledPop3ChecksLoseNoMailTheServerLetGoOf)
{
    run(0, "crashpop");
}

TEST_F(CheckCrash, KilledImapChecksLoseNoMailTheServerLetGoOf)
{
    run(1, "crashimap");
}

}  // namespace
