// Upkeep figures for a synthetic profile of N mails (default 100,000; first argument; the share
// of mails with an attachment is the second, default 0.08): a purge of 1,000 mails, an optimize,
// a re-key and a backup, each printed beside `cp` of the same files on the same disk, as it is and
// followed by a sync of the copies. The profile is generated in a child process.

#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"

#include "core/base/linefile.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/upkeep/backup.h"
#include "core/upkeep/mail_selection.h"
#include "core/upkeep/store_rewrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

using namespace vexo;
using namespace vexo::bench;

namespace {

// `cp` of the files into `targetFolder`, timed as it is and with a `sync` of the copies after
// it. The rewrites and the backup fsync what they write (a crash may not lose mail), so the
// synced figure is the fair one to hold them against; both are printed.
struct CpFigures {
    double copy = 0;    // cp alone: the copies may still sit in the page cache
    double synced = 0;  // cp, then sync of each copy: on the disk
};

CpFigures CopyWithCp(const QStringList& files, const QString& targetFolder)
{
    QDir().mkpath(targetFolder);
    QElapsedTimer t;
    t.start();
    QStringList copies;
    for (const QString& f : files) {
        const QString to = targetFolder + QFileInfo(f).fileName();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=never"), f, to});
        copies << to;
    }
    CpFigures out;
    out.copy = t.nsecsElapsed() / 1e9;
    QProcess::execute(QStringLiteral("sync"), copies);  // fsync of each named file
    out.synced = t.nsecsElapsed() / 1e9;
    for (const QString& c : copies)
        QFile::remove(c);  // frees the copies' blocks before the next figure is taken
    return out;
}

// Where a rewrite's time goes: the walk that fills Mail.new, the syncs, the swap and install.
QElapsedTimer t;
double walked = 0, synced = 0;

void WatchPhases()
{
    MailStoreRewrite::setCommitObserver([](MailStoreRewrite::CommitStep step) {
        if (step == MailStoreRewrite::CommitStep::BodyWritten)
            walked = t.nsecsElapsed() / 1e9;
        if (step == MailStoreRewrite::CommitStep::IndexWritten)
            synced = t.nsecsElapsed() / 1e9;
    });
}

void PrintPhases(const char* what, double total)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s: walk and copy into Mail.new", what);
    PrintFigure(line, walked, "s");
    std::snprintf(line, sizeof line, "%s: sync of Mail.new and MailHeadNew.dat", what);
    PrintFigure(line, synced - walked, "s");
    std::snprintf(line, sizeof line, "%s: renames and new index installed", what);
    PrintFigure(line, total - synced, "s");
}

void Report(const char* what, double seconds, const CpFigures& cp)
{
    PrintFigure(what, seconds, "s");
    char line[256];
    std::snprintf(line, sizeof line, "%s: cp of the same files", what);
    PrintFigure(line, cp.copy, "s");
    std::snprintf(line, sizeof line, "%s: cp of the same files, then sync of the copies", what);
    PrintFigure(line, cp.synced, "s");
    std::snprintf(line, sizeof line, "%s / cp", what);
    PrintFigure(line, seconds / std::max(1e-9, cp.copy), "x");
    std::snprintf(line, sizeof line, "%s / (cp + sync)", what);
    PrintFigure(line, seconds / std::max(1e-9, cp.synced), "x");
}

// The replaced files are freed on the store's own thread after the locks are released: not
// part of the user's wait, but timed here so it does not spill into the next figure.
void WaitForRelease(const char* what, MailStore& store)
{
    QElapsedTimer w;
    w.start();
    store.WaitForReleasedFiles();
    char line[256];
    std::snprintf(line, sizeof line, "%s: old Mail.dat freed afterwards, outside the locks", what);
    PrintFigure(line, w.nsecsElapsed() / 1e9, "s");
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    ScratchFolder scratch;
    const QString folder = scratch.path() + QStringLiteral("/profile/");
    const QString cpFolder = scratch.path() + QStringLiteral("/cp/");
    SyntheticProfileOptions options;
    options.mailCount = n;
    // More mails with an attachment than the store bench's profile: a Mail.dat of about 2.3 GB
    // at 100,000 mails, where the rewrites are limited by the disk.
    options.attachmentShare = argc > 2 ? std::atof(argv[2]) : 0.08;

    std::printf("bench_upkeep: synthetic profile of %d mails (%.0f%% with an attachment) in %s\n", n,
                options.attachmentShare * 100, qPrintable(folder));
    if (!GenerateSyntheticProfileInChild(folder, options, [](const SyntheticProfileStats& stats) {
            PrintFigure("generate profile", stats.seconds, "s");
        }))
        return 1;

    std::printf("bench_upkeep: each figure is printed beside cp of the same files as it is (the copies may\n"
                "still sit in the page cache) and beside cp followed by a sync of the copies. The rewrites and\n"
                "the backup sync what they write before they swap or finish (a crash may not lose mail), so\n"
                "the synced cp is the like-for-like figure.\n");
    QCoreApplication app(argc, argv);
    const QString body = folder + QStringLiteral("Mail.dat");
    const QString head = folder + QStringLiteral("MailHead.dat");
    PrintFigure("Mail.dat size", QFileInfo(body).size() / 1048576.0, "MiB");
    PrintFigure("MailHead.dat size", QFileInfo(head).size() / 1048576.0, "MiB");

    ProgramLocks locks;
    MailStore store(folder, options.programPassword, locks);
    QString error;
    if (!store.Open(&error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return 1;
    }
    FixedAnswerPrompt prompt(PromptAnswer::No);
    UpkeepContext ctx;
    ctx.store = &store;
    ctx.prompt = &prompt;
    WatchPhases();

    // A purge of 1,000 mails spread over the index.
    {
        ByteLines entries;
        {
            LockGuard g(locks.mailIndex);
            const int count = store.mailHeadCount();
            const int step = std::max(1, count / 1000);
            for (int i = 0; i < count && entries.size() < 7000; i += step) {
                TMailFile m;
                if (store.DecodeMailHead(store.mailHeadAt(i), m))
                    MailSelectionEntry::of(m, false).appendTo(entries);
            }
        }
        const CpFigures cp = CopyWithCp({body, head}, cpFolder);
        t.start();
        const RewriteOutcome r = PurgeMails(ctx, entries);
        const double s = t.nsecsElapsed() / 1e9;
        if (!r)
            std::printf("purge failed: %s\n", qPrintable(r.error));
        PrintFigure("mails purged", r.dropped, "mails");
        PrintPhases("purge of 1,000 mails", s);
        Report("purge of 1,000 mails", s, cp);
        WaitForRelease("purge of 1,000 mails", store);
    }
    // Optimize (integrity test, then the compacting rewrite).
    {
        const CpFigures cp = CopyWithCp({body, head}, cpFolder);
        t.start();
        const RewriteOutcome r = OptimizeMailDatabase(ctx);
        const double s = t.nsecsElapsed() / 1e9;
        PrintPhases("optimize", s);
        if (!r)
            std::printf("optimize failed: %s\n", qPrintable(r.error));
        Report("optimize", s, cp);
        WaitForRelease("optimize", store);
    }
    // Re-key: the old key off and the new key on, chunk by chunk, in one pass.
    {
        const CpFigures cp = CopyWithCp({body, head}, cpFolder);
        t.start();
        const RewriteOutcome r = RekeyMailStore(ctx, QByteArrayLiteral("another bench key"));
        const double s = t.nsecsElapsed() / 1e9;
        if (!r)
            std::printf("re-key failed: %s\n", qPrintable(r.error));
        PrintPhases("re-key", s);
        Report("re-key", s, cp);
        WaitForRelease("re-key", store);
    }
    // Backup into a folder of the same disk.
    {
        const CpFigures cp = CopyWithCp({body, head}, cpFolder);
        t.start();
        const BackupResult r = BackupDataFiles(ctx, scratch.path() + QStringLiteral("/backup"), BackupOptions{});
        const double s = t.nsecsElapsed() / 1e9;
        if (!r)
            std::printf("backup failed: %s\n", qPrintable(r.error));
        Report("backup", s, cp);
    }
    PrintFigure("peak memory", PeakMemoryKiB() / 1024.0, "MiB");
    store.Close();
    return 0;
}
