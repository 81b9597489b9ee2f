// Downloads N messages (default 10,000; sizes from 2 KB to 2 MB, most of them small) from a local
// Dovecot into a profile that already holds P mails (default 100,000), over POP3 and IMAP, plain
// and TLS, with "Save eMail-Database only once for each account after checking" off (the
// default) and on, beside mpop (POP3) or mbsync (IMAP) on the same mailbox. In each of
// VEXO_BENCH_ROUNDS rounds (at least 3) the tool runs before and after each of our checks, which
// is held against the mean of the two; the disk settles before every step, and every check starts
// from the same profile. Prints each side's min, median and max, the median of the paired ratios,
// and the mean time per mail of the first and the last 100 mails.
//
// VEXO_BENCH_CHECK_MAILS and VEXO_BENCH_PROFILE_MAILS change N and P; VEXO_BENCH_CHECK_ONLY
// (pop3, pop3s, imap, imaps or httpmail) runs one protocol only.
//
// The "httpmail" run downloads the same mails from the loopback HTTPMail test server and holds
// them against our POP3 check of the same mails (VEXO_BENCH_CHECK_ONLY=httpmail: 2,000 mails
// unless VEXO_BENCH_CHECK_MAILS says otherwise).

#include "lib/bench_util.h"
#include "lib/paired_rounds.h"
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
#include <QFileInfo>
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

double RunCheck(const QString& profileFolder, const QString& pristineHead, qint64 pristineBodySize,
                const TMailAccount& account,
                bool saveOnce, const QByteArray& password, const QByteArray& caFingerprint, int expected,
                QList<qint64>& starts)
{
    // The profile as it was generated: its index, and Mail.dat cut back to the areas it names.
    CopyFile(pristineHead, profileFolder + QStringLiteral("MailHead.dat"));
    QFile::resize(profileFolder + QStringLiteral("Mail.dat"), pristineBodySize);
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
    const qint64 pristineBodySize = QFileInfo(profileFolder + QStringLiteral("Mail.dat")).size();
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
    const int rounds = bench::BenchRounds();
    std::printf("bench_check: %d rounds per protocol; in each round the tool runs before and after each of our\n"
                "checks, and each check is held against the mean of the two tool runs around it. The disk\n"
                "settles (sync and a pause) before every step; each check starts from the same profile.\n",
                rounds);
    for (const Run& r : runs) {
        if (!only.isEmpty() && only != r.name)
            continue;
        if (r.web && !withWeb)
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
        TMailAccount pop = a;
        pop.Protocol = 0;
        pop.IncomingHost = "127.0.0.1";
        pop.IncomingPort = dovecot.pop3Port();
        pop.IncomingSsl = 0;
        // The reference: the tool on the same mailbox; for HTTPMail our own POP3 check of the
        // same mails (with the same setting).
        auto reference = [&](bool saveOnce) {
            bench::SettleDisk();
            if (r.web) {
                QList<qint64> ignored;
                return RunCheck(profileFolder, pristineHead, pristineBodySize, pop, saveOnce, po.programPassword,
                                certs.caFingerprint, mails, ignored);
            }
            return r.imap ? RunMbsync(work, a.IncomingPort, r.tls, certs.caCert, "bench")
                          : RunMpop(work, a.IncomingPort, r.tls, certs.caCert, "bench");
        };
        const QByteArray tool = r.web ? "pop3 check" : r.imap ? "mbsync" : "mpop";
        struct Side {
            const char* label;
            bool saveOnce;
            QList<double> firstGaps, lastGaps;
        };
        Side sides[] = {{"save-each", false, {}, {}}, {"save-once", true, {}, {}}};
        const QByteArray how = "each check against the mean of the " + tool + " runs right before and after it";
        bench::PairedFigures each(QByteArray(r.name) + " save-each", "check", tool, how);
        bench::PairedFigures once(QByteArray(r.name) + " save-once", "check", tool, how);
        for (int round = 0; round < rounds; ++round) {
            // tool, check (save-each), tool, check (save-once), tool: each check between two
            // tool runs, so that both orders are in every pair.
            // (For HTTPMail the reference is our POP3 check, with the setting of the side.)
            double before = -1;
            for (Side& side : sides) {
                if (before < 0 || r.web)
                    before = reference(side.saveOnce);
                bench::SettleDisk();
                QList<qint64> starts;
                const double ours = RunCheck(profileFolder, pristineHead, pristineBodySize, a, side.saveOnce,
                                             po.programPassword, certs.caFingerprint, mails, starts);
                const double after = reference(side.saveOnce);
                if (ours > 0 && before > 0 && after > 0)
                    (side.saveOnce ? once : each).add(ours, (before + after) / 2);
                before = after;
                const int window = std::min(100, int(starts.size() / 2) - 1);
                side.firstGaps.append(MeanGapMs(starts, 0, window));
                side.lastGaps.append(MeanGapMs(starts, int(starts.size()) - window - 1, window));
            }
        }
        each.print();
        once.print();
        for (const Side& side : sides) {
            const QByteArray label = QByteArray(r.name) + " " + side.label;
            bench::PrintFigure((label + " first mails (median)").constData(), bench::Median(side.firstGaps), "ms/mail");
            bench::PrintFigure((label + " last mails (median)").constData(), bench::Median(side.lastGaps), "ms/mail");
        }
        std::fflush(stdout);
    }
    bench::PrintFigure("peak memory", bench::PeakMemoryKiB() / 1024.0, "MiB");
    return 0;
}
