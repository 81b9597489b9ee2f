// Upkeep figures for a synthetic profile of N mails (default 100,000; first argument; the share
// of mails with an attachment is the second, default 0.08): a purge of 1,000 mails, an optimize,
// a re-key and a backup, each in paired rounds beside `cp` of the same files on the same disk
// followed by a sync of the copies, every step starting with the store's files out of the page
// cache (VEXO_BENCH_ROUNDS rounds, at least 3; VEXO_BENCH_UPKEEP_ONLY = purge, optimize, rekey or
// backup runs one job). The profile is generated in a child process.

#include "lib/bench_util.h"
#include "lib/paired_rounds.h"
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

// `cp` of the files into `targetFolder` followed by a sync of the copies: the rewrites and the
// backup sync what they write before they swap or finish (a crash may not lose mail), so this is
// the like-for-like figure. The copies are removed afterwards (untimed).
double SyncedCopy(const QStringList& files, const QString& targetFolder)
{
    QDir().mkpath(targetFolder);
    QElapsedTimer t;
    t.start();
    QStringList copies;
    for (const QString& f : files) {
        const QString to = targetFolder + QFileInfo(f).fileName();
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=never"), f, to}) != 0)
            return -1;
        copies << to;
    }
    QProcess::execute(QStringLiteral("sync"), copies);  // fsync of each named file
    const double s = t.nsecsElapsed() / 1e9;
    for (const QString& c : copies)
        QFile::remove(c);
    return s;
}

// Where a rewrite's time goes: the walk that fills Mail.new, the syncs, the swap and install.
struct Phases {
    QList<double> walk, sync, swap, cpu;
};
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

double cpuAtStart = 0;

void StartJob()
{
    cpuAtStart = ProcessCpuSeconds();
    t.start();
}

void NotePhases(Phases& p, double total)
{
    p.cpu.append(ProcessCpuSeconds() - cpuAtStart);
    p.walk.append(walked);
    p.sync.append(synced - walked);
    p.swap.append(total - synced);
}

void PrintPhases(const char* what, const Phases& p)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s: walk and copy into Mail.new (median)", what);
    PrintFigure(line, Median(p.walk), "s");
    std::snprintf(line, sizeof line, "%s: sync of Mail.new and MailHeadNew.dat (median)", what);
    PrintFigure(line, Median(p.sync), "s");
    std::snprintf(line, sizeof line, "%s: renames and new index installed (median)", what);
    PrintFigure(line, Median(p.swap), "s");
    std::snprintf(line, sizeof line, "%s: CPU time of all threads (median)", what);
    PrintFigure(line, Median(p.cpu), "s");
}

// Times one job (`run` returns its outcome): the phases and CPU time noted; the replaced files,
// which the store frees on a thread of its own after the locks are released, are waited for
// (untimed) so that freeing them does not spill into the next step. -1 when the job failed.
template <typename Run>
double TimeJob(MailStore& store, const char* what, Phases* phases, Run run)
{
    DropFromPageCache({store.dataFolder() + QStringLiteral("Mail.dat"), store.dataFolder() + QStringLiteral("MailHead.dat")});
    StartJob();
    const auto r = run();
    const double s = t.nsecsElapsed() / 1e9;
    if (phases)
        NotePhases(*phases, s);
    store.WaitForReleasedFiles();
    if (!r) {
        std::printf("%s failed: %s\n", what, qPrintable(r.error));
        return -1.0;
    }
    return s;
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

    std::printf("bench_upkeep: each job is held against cp of the same files followed by a sync of the copies,\n"
                "made in the same round (the order alternating from round to round, the disk settled and the\n"
                "store's files dropped from the page cache before each step): the rewrites and the backup sync\n"
                "what they write, so that is the like-for-like figure.\n");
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
    const int rounds = BenchRounds();
    // VEXO_BENCH_UPKEEP_ONLY (purge, optimize, rekey or backup) runs one job only.
    const QByteArray only = qgetenv("VEXO_BENCH_UPKEEP_ONLY");
    auto runs = [&](const char* job) { return only.isEmpty() || only == job; };
    const QStringList files{body, head};
    // Every step starts with the store's files out of the page cache: what ran before a step (a
    // job that read them through the cache, or one that wrote its copy past it) then charges
    // neither side.
    auto cp = [&] {
        DropFromPageCache(files);
        return SyncedCopy(files, cpFolder);
    };

    // A purge of 1,000 mails spread over the index; each round purges other mails.
    if (runs("purge")) {
        Phases phases;
        int round = 0;
        const PairedFigures f = ComparePaired(
            "purge of 1,000 mails", "purge", "cp + sync", rounds,
            [&] {
                ByteLines entries;
                {
                    LockGuard g(locks.mailIndex);
                    const int count = store.mailHeadCount();
                    const int step = std::max(1, count / 1000);
                    for (int i = round++ % step; i < count && entries.size() < 7000; i += step) {
                        TMailFile m;
                        if (store.DecodeMailHead(store.mailHeadAt(i), m))
                            MailSelectionEntry::of(m, false).appendTo(entries);
                    }
                }
                return TimeJob(store, "purge", &phases, [&] { return PurgeMails(ctx, entries); });
            },
            cp);
        f.print();
        PrintPhases("purge of 1,000 mails", phases);
    }
    // Optimize (integrity test, then the compacting rewrite).
    if (runs("optimize")) {
        Phases phases;
        const PairedFigures f = ComparePaired(
            "optimize", "optimize", "cp + sync", rounds,
            [&] { return TimeJob(store, "optimize", &phases, [&] { return OptimizeMailDatabase(ctx); }); },
            cp);
        f.print();
        PrintPhases("optimize", phases);
    }
    // Re-key: the old key off and the new key on, chunk by chunk, in one pass; each round to
    // another key.
    if (runs("rekey")) {
        Phases phases;
        int round = 0;
        const PairedFigures f = ComparePaired(
            "re-key", "re-key", "cp + sync", rounds,
            [&] {
                const QByteArray key = "another bench key " + QByteArray::number(++round);
                return TimeJob(store, "re-key", &phases, [&] { return RekeyMailStore(ctx, key); });
            },
            cp);
        f.print();
        PrintPhases("re-key", phases);
    }
    // Backup into a folder of the same disk.
    if (runs("backup")) {
        const PairedFigures f = ComparePaired(
            "backup", "backup", "cp + sync", rounds,
            [&] {
                return TimeJob(store, "backup", nullptr, [&] {
                    return BackupDataFiles(ctx, scratch.path() + QStringLiteral("/backup"), BackupOptions{});
                });
            },
            cp);
        f.print();
    }
    PrintFigure("peak memory", PeakMemoryKiB() / 1024.0, "MiB");
    store.Close();
    return 0;
}
