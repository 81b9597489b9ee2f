// Downloads N messages (default 10,000; sizes from 2 KB to 2 MB, most of them small) from a local
// Dovecot into a profile that already holds P mails (default 100,000), over POP3 and IMAP, plain
// and TLS, with "Save eMail-Database only once for each account after checking" off and on; then
// runs mpop (POP3) or mbsync (IMAP) on the same mailbox for comparison. Prints both times, their
// ratio, and the mean time per mail of the first and the last 100 mails.
//
// VEXO_BENCH_CHECK_MAILS and VEXO_BENCH_PROFILE_MAILS change N and P; VEXO_BENCH_CHECK_ONLY
// (pop3, pop3s, imap or imaps) runs one protocol only.
//
// The "httpmail" run downloads the same mails from the loopback HTTPMail test server and prints
// its time beside the POP3 check of this run (VEXO_BENCH_CHECK_ONLY=httpmail runs POP3 and
// HTTPMail only, with 2,000 mails unless VEXO_BENCH_CHECK_MAILS says otherwise).

#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"
#include "support/servers.h"

#include "core/profile/mail_state.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/check_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <cstdio>
#include <cstdlib>

using namespace vexo;

namespace {

int EnvInt(const char* name, int fallback)
{
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

// 2 KB to 2 MB, most mails small: 85% up to 20 KB, 13% up to 200 KB, 2% up to 2 MB.
int MessageSize(QRandomGenerator& rng)
{
    const int r = rng.bounded(100);
    if (r < 85)
        return 2048 + rng.bounded(18 * 1024);
    if (r < 98)
        return 20 * 1024 + rng.bounded(180 * 1024);
    return 200 * 1024 + rng.bounded(1800 * 1024);
}

QByteArray MakeMessage(QRandomGenerator& rng, int i)
{
    QByteArray m = "From: Sender " + QByteArray::number(i % 97) + " <s" + QByteArray::number(i % 97) +
                   "@example.org>\r\nTo: me@example.org\r\nSubject: bench mail " + QByteArray::number(i) +
                   "\r\nDate: Mon, 7 Mar 2005 10:" + QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ":" +
                   QByteArray::number(i % 60).rightJustified(2, '0') + " +0000\r\nMessage-ID: <bench" +
                   QByteArray::number(i) + "@example.org>\r\n\r\n";
    const int size = MessageSize(rng);
    static const char* words[] = {"mail", "check", "server", "the", "a", "message", "line", "dot", "text"};
    int col = 0;
    while (m.size() < size) {
        const char* w = words[rng.bounded(9)];
        if (col == 0 && rng.bounded(50) == 0) {
            m += '.';
            ++col;
        }
        m += w;
        col += int(strlen(w));
        if (col > 70) {
            m += "\r\n";
            col = 0;
        } else {
            m += ' ';
            ++col;
        }
    }
    if (col)
        m += "\r\n";
    return m;
}

class NullProfile : public CheckProfile {
public:
    TMailAccount account;
    QList<QByteArray> ListAccountNames() override { return {account.AccountName}; }
    bool GetAccountByName(const QByteArray&, TMailAccount& a) override
    {
        a = account;
        return true;
    }
    bool IsAccountChecked(const QByteArray&) override { return false; }
    void UpdateCheckedAccounts(const QByteArray&, bool) override {}
    ByteLines serverDeleteLines() override { return {}; }
    WriteResult setServerDeleteLines(const ByteLines&) override { return {}; }
    // UnRead.dat through the profile's registry.
    WriteResult AddUnreadEntry(const TMailFile& m) override { return registries->AppendUnreadEntry(m); }
    WriteResult AddUnreadEntryUnsynced(const TMailFile& m) override { return registries->AddUnreadEntryUnsynced(m); }
    WriteResult AddUnreadEntries(const QList<TMailFile>& mails) override { return registries->AddUnreadEntries(mails); }
    WriteResult AddReceiptRequest(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&) override
    {
        return {};
    }
    bool FindFolderSettings(const QByteArray&) override { return true; }
    void AddFolderSettings(const QByteArray&) override {}
    bool ShowNoMessage(const QByteArray&) override { return false; }
    bool CountAll(const QByteArray&) override { return false; }
    void AddToFolderCount(const QByteArray&, int) override {}
    MailStateRegistries* registries = nullptr;
};

// Times the start of every download.
class TimingObserver : public CheckObserver {
public:
    QList<qint64> starts;
    QElapsedTimer clock;
    qint64 lastMax = 0;
    void progress(qint64, qint64 maximum) override
    {
        if (maximum > 0 && maximum != lastMax)
            starts.append(clock.nsecsElapsed());
        lastMax = maximum;
    }
};

double MeanGapMs(const QList<qint64>& starts, int from, int count)
{
    if (starts.size() < from + count + 1 || count <= 0)
        return 0;
    return double(starts[from + count] - starts[from]) / count / 1e6;
}

bool CopyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

double RunCheck(const QString& profileFolder, const QString& pristineHead, const TMailAccount& account,
                bool saveOnce, const QByteArray& password, const QByteArray& caFingerprint, int expected,
                QList<qint64>& starts)
{
    CopyFile(pristineHead, profileFolder + QStringLiteral("MailHead.dat"));
    QFile::remove(profileFolder + QStringLiteral("MailHead.jnl"));
    QFile::remove(profileFolder + QStringLiteral("UnRead.dat"));
    AppState app;
    Session session(app, profileFolder, password);
    // As at login: the registries first, then the store, whose journal hook syncs UnRead.dat.
    MailStateRegistries registries(session);
    registries.Load();
    MailStore store(session);
    QString error;
    if (!store.Open(&error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return -1;
    }
    store.setJournalClearHook([&registries] { return registries.SyncUnreadEntries(); });
    NullProfile profile;
    profile.account = account;
    profile.registries = &registries;
    TimingObserver observer;
    ChkMThread::Environment env;
    env.session = &session;
    env.store = &store;
    env.profile = &profile;
    env.observer = &observer;
    env.options.saveIndexOnce = saveOnce;
    env.options.trustedFingerprints = {caFingerprint};
    const int before = store.mailHeadCount();
    ChkMThread thread(std::move(env));
    thread.AccountString = kCheckAllAccountsCommand;
    QElapsedTimer t;
    t.start();
    observer.clock.start();
    thread.start();
    thread.join();
    const WriteResult closed = store.Close();  // logout
    const double seconds = t.nsecsElapsed() / 1e9;
    if (store.mailHeadCount() - before != expected || !closed)
        std::fprintf(stderr, "stored %d of %d mails (%s)\n", store.mailHeadCount() - before, expected,
                     qPrintable(closed.error));
    starts = observer.starts;
    return seconds;
}

double RunTool(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().left(2000).constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

double RunMpop(const QString& work, quint16 port, bool tls, const QString& caFile, const QByteArray& user)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/maildir/cur"));
    QDir().mkpath(work + QStringLiteral("/maildir/new"));
    QDir().mkpath(work + QStringLiteral("/maildir/tmp"));
    QByteArray conf = "defaults\nkeep on\nuidls_file " + (work + QStringLiteral("/uidls")).toUtf8() +
                      "\naccount bench\nhost 127.0.0.1\nport " + QByteArray::number(port) + "\nuser " + user +
                      "\npassword pw\nauth user\ndelivery maildir " + (work + QStringLiteral("/maildir")).toUtf8() + "\n";
    conf += tls ? "tls on\ntls_starttls off\ntls_trust_file " + caFile.toUtf8() + "\n" : QByteArray("tls off\n");
    WriteText(work + QStringLiteral("/mpoprc"), conf);
    return RunTool(QStringLiteral("mpop"), {QStringLiteral("-C"), work + QStringLiteral("/mpoprc"), QStringLiteral("-q"),
                                             QStringLiteral("bench")});
}

double RunMbsync(const QString& work, quint16 port, bool tls, const QString& caFile, const QByteArray& user)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/maildir"));
    QByteArray conf = "IMAPAccount bench\nHost 127.0.0.1\nPort " + QByteArray::number(port) + "\nUser " + user +
                      "\nPass pw\nAuthMechs LOGIN\n";
    conf += tls ? "SSLType IMAPS\nCertificateFile " + caFile.toUtf8() + "\n" : QByteArray("SSLType None\n");
    conf += "\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " + (work + QStringLiteral("/maildir/")).toUtf8() +
            "\nInbox " + (work + QStringLiteral("/maildir/INBOX")).toUtf8() +
            "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nSync Pull\nCreate Near\nSyncState *\n";
    WriteText(work + QStringLiteral("/mbsyncrc"), conf);
    return RunTool(QStringLiteral("mbsync"), {QStringLiteral("-q"), QStringLiteral("-c"), work + QStringLiteral("/mbsyncrc"),
                                               QStringLiteral("bench")});
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const QByteArray only = qgetenv("VEXO_BENCH_CHECK_ONLY");
    const bool webOnly = only == "httpmail";
    const int mails = EnvInt("VEXO_BENCH_CHECK_MAILS", webOnly ? 2000 : 10000);
    const int profileMails = EnvInt("VEXO_BENCH_PROFILE_MAILS", 100000);
    bench::ScratchFolder scratch;
    const QString profileFolder = scratch.path() + QStringLiteral("/profile/");
    QDir().mkpath(profileFolder);

    bench::SyntheticProfileOptions po;
    po.mailCount = profileMails;
    bench::SyntheticProfileStats stats;
    QString error;
    if (!bench::GenerateSyntheticProfile(profileFolder, po, &stats, &error)) {
        std::fprintf(stderr, "profile: %s\n", qPrintable(error));
        return 1;
    }
    const QString pristineHead = scratch.path() + QStringLiteral("/MailHead.pristine");
    CopyFile(profileFolder + QStringLiteral("MailHead.dat"), pristineHead);
    bench::PrintFigure("profile mails", profileMails, "mails");

    test::DovecotServer dovecot;
    dovecot.addUser("bench", "pw");
    const bool withWeb = only.isEmpty() || webOnly;
    test::HttpMailTestServer web;
    QRandomGenerator rng(777);
    qint64 bytes = 0;
    for (int i = 1; i <= mails; ++i) {
        const QByteArray m = MakeMessage(rng, i);
        bytes += m.size();
        // Seeded as seen: a download then changes no flag on the server, so neither the check
        // (which fetches RFC822) nor mbsync (which peeks) pays for the server renaming its files,
        // and whichever runs first is not charged for it.
        dovecot.seed("bench", "INBOX", m, "S");
        if (withWeb)
            web.addMail("inbox", QByteArray::number(i).rightJustified(6, '0') + ".eml", m);
    }
    if (!dovecot.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(dovecot.error()));
        return 1;
    }
    if (withWeb && !web.start({"bench", "pw", false})) {
        std::fprintf(stderr, "httpmail server: %s\n", qPrintable(web.error()));
        return 1;
    }
    bench::PrintFigure("mailbox messages", mails, "mails");
    bench::PrintFigure("mailbox size", bytes / 1048576.0, "MiB");
    const test::TestCertificates& certs = test::TestCerts();

    struct Run { const char* name; bool imap; bool tls; bool web = false; };
    const Run runs[] = {{"pop3", false, false}, {"pop3s", false, true}, {"imap", true, false}, {"imaps", true, true},
                        {"httpmail", false, false, true}};
    double pop3Times[2] = {0, 0};  // save-each, save-once: what the HTTPMail check is set beside
    for (const Run& r : runs) {
        if (!only.isEmpty() && only != r.name && !(webOnly && QByteArray(r.name) == "pop3"))
            continue;
        TMailAccount a;
        a.AccountName = "Bench";
        a.MailAddress = "me@example.org";
        a.Login = "bench";
        a.Password = "pw";
        a.SavePassword = true;
        a.IncomingHost = "127.0.0.1";
        a.IncomingPort = r.imap ? (r.tls ? dovecot.imapsPort() : dovecot.imapPort())
                                : (r.tls ? dovecot.pop3sPort() : dovecot.pop3Port());
        a.IncomingSsl = r.tls ? 4 : 0;
        a.Protocol = r.web ? 2 : r.imap ? 1 : 0;
        if (r.web)
            a.IncomingHost = web.rootUrl();
        a.IncomingFolder = "Inbox\\";
        a.SpamFolder = "Spam\\";
        a.AutoCheck = true;
        a.LeaveOnServer = true;
        const QString work = scratch.path() + QStringLiteral("/tool");
        const double tool = r.web ? 0
            : r.imap              ? RunMbsync(work, a.IncomingPort, r.tls, certs.caCert, "bench")
                                  : RunMpop(work, a.IncomingPort, r.tls, certs.caCert, "bench");
        for (const bool saveOnce : {false, true}) {
            QList<qint64> starts;
            const double ours = RunCheck(profileFolder, pristineHead, a, saveOnce, po.programPassword,
                                         certs.caFingerprint, mails, starts);
            const QByteArray label = QByteArray(r.name) + (saveOnce ? " save-once" : " save-each");
            bench::PrintFigure((label + " check").constData(), ours, "s");
            if (QByteArray(r.name) == "pop3")
                pop3Times[saveOnce] = ours;
            if (r.web) {
                if (pop3Times[saveOnce] > 0) {
                    bench::PrintFigure((label + " pop3 check").constData(), pop3Times[saveOnce], "s");
                    bench::PrintFigure((label + " ratio to pop3").constData(), ours / pop3Times[saveOnce], "x");
                }
            } else if (tool > 0) {
                bench::PrintFigure((label + " " + (r.imap ? "mbsync" : "mpop")).constData(), tool, "s");
                bench::PrintFigure((label + " ratio").constData(), ours / tool, "x");
            } else {
                std::printf("%s %s: failed (no comparison)\n", label.constData(), r.imap ? "mbsync" : "mpop");
            }
            const int window = std::min(100, int(starts.size() / 2) - 1);
            bench::PrintFigure((label + " first mails").constData(), MeanGapMs(starts, 0, window), "ms/mail");
            bench::PrintFigure((label + " last mails").constData(),
                               MeanGapMs(starts, int(starts.size()) - window - 1, window), "ms/mail");
            if (qEnvironmentVariableIsSet("VEXO_BENCH_CHECK_GAPS"))
                for (int i = 0; i + 100 < starts.size(); i += 100)
                    std::printf("  gap %d: %.3f ms/mail\n", i, MeanGapMs(starts, i, 100));
            std::fflush(stdout);
        }
    }
    bench::PrintFigure("peak memory", bench::PeakMemoryKiB() / 1024.0, "MiB");
    return 0;
}
