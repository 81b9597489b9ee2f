// Import figures: 10,000 mail files (the second argument) imported into a synthetic profile of
// N mails (default 100,000; first argument), printed beside `cp` of the same files into a folder
// on the same disk, in 3 rounds whose order alternates (the disk synced and left to settle before
// each step); and what the first and the last 1,000 files of an import cost. The import's time
// includes its index save, which syncs Mail.dat and MailHead.dat; `cp` syncs nothing, and is
// also printed followed by a sync of the copies' file system. Between rounds the profile is put
// back as it was (untimed).

#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"

#include "core/login/collected_addresses.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/upkeep/mail_import.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace vexo;
using namespace vexo::bench;

namespace {

// Every file system synced, then a pause, so that no step pays for the one before it.
void Settle()
{
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

struct ImportRun {
    double total = 0;     // the whole batch with its index save
    double first = 0;     // files 1 to 1,000
    double last = 0;      // the last 1,000 files
    double save = 0;      // the index save at the end
    int imported = 0;
    QList<double> blocks; // each 1,000 files
};

ImportRun RunImport(const QString& profile, const QByteArray& password, const QStringList& files)
{
    AppState app;
    Session session(app, profile, password);
    MailStore store(session);
    QString error;
    if (!store.Open(&error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return {};
    }
    CollectedAddressList addresses(session);
    MailImportContext ctx{session, store, &addresses};
    const int n = int(files.size());
    const int block = std::min(1000, n);
    ImportRun run;
    QElapsedTimer t;
    double atFirstBlock = 0, beforeLastBlock = 0, atEnd = 0;
    t.start();
    double blockStart = 0;
    const MailImportReport report = ImportMailFiles(ctx, files, "Imported\\", [&](int done, int) {
        const double now = t.nsecsElapsed() / 1e9;
        if (done % 1000 == 0) {
            run.blocks << now - blockStart;
            blockStart = now;
        }
        if (done == block)
            atFirstBlock = now;
        if (done == n - block)
            beforeLastBlock = now;
        if (done == n)
            atEnd = now;
    });
    run.total = t.nsecsElapsed() / 1e9;
    run.first = atFirstBlock;
    run.last = atEnd - beforeLastBlock;
    run.save = run.total - atEnd;
    run.imported = report.imported;
    if (!report.failed.isEmpty())
        std::fprintf(stderr, "%d files failed, the first: %s\n", int(report.failed.size()),
                     qPrintable(report.failed.first()));
    store.CloseWithoutSaving();
    return run;
}

struct CpRun {
    double copy = 0;    // cp alone: the copies may still sit in the page cache
    double synced = 0;  // cp, then a sync of the file system that holds them
};

CpRun RunCp(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    CpRun run;
    run.copy = t.nsecsElapsed() / 1e9;
    QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), to});
    run.synced = t.nsecsElapsed() / 1e9;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int fileCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    ScratchFolder scratch;
    const QString profile = scratch.path() + QStringLiteral("/profile/");
    SyntheticProfileOptions options;
    options.mailCount = n;
    std::printf("bench_import: %d mail files into a synthetic profile of %d mails in %s\n", fileCount, n,
                qPrintable(profile));
    if (!GenerateSyntheticProfileInChild(profile, options, [](const SyntheticProfileStats& stats) {
            PrintFigure("generate profile", stats.seconds, "s");
        }))
        return 1;
    QCoreApplication qapp(argc, argv);

    // The files: synthetic mails as a server would send them, a few with attachments.
    const QString mails = scratch.path() + QStringLiteral("/mails");
    QDir().mkpath(mails);
    QStringList files;
    qint64 bytes = 0;
    QRandomGenerator rng(424242);
    for (int i = 0; i < fileCount; ++i) {
        TMailFile head;
        const QByteArray message = MakeSyntheticMessage(rng, n + i, rng.bounded(100) < 3, head);
        const QString path = mails + QStringLiteral("/mail%1.eml").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(message) != message.size())
            return 1;
        files << path;
        bytes += message.size();
    }
    PrintFigure("mail files", fileCount, "files");
    PrintFigure("mail files size", bytes / 1048576.0, "MiB");

    // What is put back after each import.
    const QString head = profile + QStringLiteral("MailHead.dat");
    const QString pristineHead = scratch.path() + QStringLiteral("/MailHead.pristine");
    QFile::copy(head, pristineHead);
    const qint64 bodySize = QFileInfo(profile + QStringLiteral("Mail.dat")).size();
    const QString copyTarget = scratch.path() + QStringLiteral("/copied");

    QList<double> imports, copies, syncedCopies, ratios, syncedRatios, firsts, lasts, saves;
    for (int round = 0; round < 3; ++round) {
        ImportRun run;
        CpRun cp;
        for (int step = 0; step < 2; ++step) {
            Settle();
            if ((step == 0) == (round % 2 == 0))
                run = RunImport(profile, options.programPassword, files);
            else
                cp = RunCp(mails, copyTarget);
        }
        if (run.imported != fileCount)
            std::fprintf(stderr, "round %d: %d of %d imported\n", round + 1, run.imported, fileCount);
        std::printf("round %d (%s first): import %.3f s, cp %.3f s (with sync %.3f s), ratio %.2f, "
                    "first 1000 files %.3f s, last 1000 files %.3f s, index save %.3f s\n",
                    round + 1, round % 2 == 0 ? "import" : "cp", run.total, cp.copy, cp.synced,
                    run.total / std::max(cp.copy, 1e-9), run.first, run.last, run.save);
        QByteArray blocks;
        for (double b : run.blocks)
            blocks += QByteArray::number(b, 'f', 3) + ' ';
        std::printf("round %d: each 1000 files: %s s\n", round + 1, blocks.constData());
        imports << run.total;
        copies << cp.copy;
        syncedCopies << cp.synced;
        ratios << run.total / std::max(cp.copy, 1e-9);
        syncedRatios << run.total / std::max(cp.synced, 1e-9);
        firsts << run.first;
        lasts << run.last;
        saves << run.save;
        // The profile as it was.
        QFile::remove(head);
        QFile::copy(pristineHead, head);
        QFile::resize(profile + QStringLiteral("Mail.dat"), bodySize);
        QDir(copyTarget).removeRecursively();
    }
    PrintFigure("import of the files, median", Median(imports), "s");
    PrintFigure("cp of the files, median", Median(copies), "s");
    PrintFigure("import / cp, median of the rounds", Median(ratios), "x");
    PrintFigure("cp and sync of the files, median", Median(syncedCopies), "s");
    PrintFigure("import / (cp and sync), median of the rounds", Median(syncedRatios), "x");
    PrintFigure("first 1000 files, median", Median(firsts), "s");
    PrintFigure("last 1000 files, median", Median(lasts), "s");
    PrintFigure("last / first 1000 files", Median(lasts) / std::max(Median(firsts), 1e-9), "x");
    PrintFigure("index save at the end, median", Median(saves), "s");
    PrintFigure("import per file, median", Median(imports) / fileCount * 1e3, "ms");
    return 0;
}
