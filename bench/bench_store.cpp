// Mail store figures for a synthetic profile of N mails (default 100,000; first argument):
// opening the profile, key lookups, inserts, one index save, reading mails back, peak memory.
// The profile is generated in a child process so that the figures of this process are the
// store's own.

#include "lib/bench_util.h"
#include "lib/paired_rounds.h"
#include "lib/synthetic_profile.h"

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

using namespace vexo;
using namespace vexo::bench;

// The steps run on one open store and in this order: lookups see the generated profile only, while
// the save, the serialisation and the read-back come after the inserts. A failed generation or a
// failed open ends the run with exit code 1.
int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, so "abc" or a negative count runs with 1 mail.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    // Declared before the store and so destroyed after it: the folder is removed only once the
    // store object is gone, on the early returns too.
    ScratchFolder scratch;
    const QString folder = scratch.path() + QStringLiteral("/profile/");
    SyntheticProfileOptions options;
    options.mailCount = n;

    std::printf("bench_store: synthetic profile of %d mails in %s\n", n, qPrintable(folder));
    if (!GenerateSyntheticProfileInChild(folder, options, [](const SyntheticProfileStats& stats) {
            PrintFigure("generate profile", stats.seconds, "s");
            PrintFigure("mails with attachment", stats.withAttachment, "mails");
        }))
        return 1;

    QCoreApplication app(argc, argv);
    const qint64 headBytes = QFileInfo(folder + "MailHead.dat").size();
    PrintFigure("Mail.dat size", QFileInfo(folder + "Mail.dat").size() / 1048576.0, "MiB");
    PrintFigure("MailHead.dat size", headBytes / 1048576.0, "MiB");

    // Taken before the store object exists, so the growth measured below covers its construction
    // as well as Open.
    const long rssBefore = CurrentMemoryKiB();
    ProgramLocks locks;
    MailStore store(folder, options.programPassword, locks);
    QElapsedTimer t;
    t.start();
    QString error;
    if (!store.Open(&error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return 1;
    }
    PrintFigure("open profile (load and index MailHead.dat)", t.nsecsElapsed() / 1e9, "s");
    const long rssIndex = CurrentMemoryKiB() - rssBefore;
    PrintFigure("index memory (RSS growth after open)", rssIndex / 1024.0, "MiB");
    // KiB times 1024 gives bytes: a growth of 2,048 KiB over a file of 1,048,576 bytes prints
    // 2.000. The lower bound of 1 keeps a size of 0 from being the divisor.
    PrintFigure("index memory / MailHead.dat size", rssIndex * 1024.0 / double(std::max<qint64>(1, headBytes)), "x");

    // The fixed seed repeats the same picks for an equal mail count. Draws may hit one mail twice,
    // so the keys need not be distinct.
    QRandomGenerator rng(7);
    constexpr int kLookups = 10000;
    QList<MailKey> keys;
    QList<TMailFile> heads;
    keys.reserve(kLookups);
    for (int i = 0; i < kLookups; ++i) {
        TMailFile m;
        store.DecodeMailHead(store.mailHeadAt(int(rng.bounded(store.mailHeadCount()))), m);
        keys.append(MailKey::of(m));
        heads.append(m);
    }
    {
        // Held before the clock restarts, so the time to get the lock is in none of the three
        // lookup figures.
        LockGuard g(locks.mailIndex);
        t.restart();
        int found = 0;
        for (const MailKey& k : keys)
            found += store.FindMailHead(k) != nullptr;
        const double ns = double(t.nsecsElapsed());
        PrintFigure("10,000 key lookups", ns / 1e6, "ms");
        PrintFigure("key lookup", ns / kLookups / 1000.0, "us each");
        if (found != kLookups)
            std::printf("(only %d of %d keys found)\n", found, kLookups);
        t.restart();
        for (const TMailFile& m : heads) {
            TMailFile out;
            store.ReadMailHead(m.MailId, FormatDayNumber(m.MailDate), m.FromAddress, m.Subject, m.ToAddress, out);
        }
        PrintFigure("ReadMailHead (lookup and full decode)", t.nsecsElapsed() / 1000.0 / kLookups, "us each");
        t.restart();
        // MailId starts with four digits that MakeSyntheticMessage puts before the message id, so
        // mid(4) leaves the id from its opening angle bracket on.
        for (const TMailFile& m : heads)
            store.FindMailHeadsByServerKey(m.Account, m.FromAddress, m.MailId.mid(4), m.MailDate);
        PrintFigure("server-key lookup", t.nsecsElapsed() / 1000.0 / kLookups, "us each");
    }

    constexpr int kInserts = 10000;
    {
        QList<TMailFile> fresh;
        QRandomGenerator mrng(99);
        double appendNs = 0;
        for (int i = 0; i < kInserts; ++i) {
            TMailFile head;
            // Numbering goes on from n, so ids and subjects do not repeat those of the profile.
            // Building the message stays outside the timed span.
            const QByteArray raw = MakeSyntheticMessage(mrng, n + i, false, head);
            t.restart();
            store.AppendStreamToMailDat(head, raw);
            appendNs += double(t.nsecsElapsed());
            fresh.append(head);
        }
        PrintFigure("append to Mail.dat", appendNs / 1000.0 / kInserts, "us each");
        LockGuard g(locks.mailIndex);
        t.restart();
        for (TMailFile& m : fresh)
            store.InsertMailHead(m, IndexSave::None);
        const double ns = double(t.nsecsElapsed());
        PrintFigure("10,000 inserts (index, no save)", ns / 1e6, "ms");
        PrintFigure("insert", ns / kInserts / 1000.0, "us each");
        t.restart();
        constexpr int kJournal = 100;
        for (int i = 0; i < kJournal; ++i) {
            TMailFile m = fresh[i];
            // The suffix gives a MailId other than that of the insert above; the head is a copy,
            // and no new body is appended for it.
            m.MailId += "-j";
            store.InsertMailHead(m, IndexSave::Journal);
        }
        PrintFigure("insert with journal (synced)", t.nsecsElapsed() / 1000.0 / kJournal, "us each");
        t.restart();
        constexpr int kGrouped = 1000;
        for (int i = 0; i < kGrouped; ++i) {
            TMailFile m = fresh[i % kInserts];
            m.MailId += "-g" + QByteArray::number(i);
            store.InsertMailHead(m, IndexSave::JournalGroup);
        }
        // The clock is still running, so the cost of this sync is spread over the 1,000 inserts.
        store.SyncJournalGroup();
        PrintFigure("insert with grouped journal (synced once per group)", t.nsecsElapsed() / 1000.0 / kGrouped,
                    "us each");
    }

    // The index save beside a bare synced write of the same bytes, in both orders: the save
    // adds the serialisation of the index and the rename; both write and sync the same bytes.
    {
        const QString plain = folder + QStringLiteral("plain-write.tmp");
        // Serialised once, after the last insert, so the reference side writes the same bytes in
        // each round.
        const QByteArray bytes = store.SerializeMailIndex();
        PrintFigure("index bytes", bytes.size() / 1048576.0, "MiB");
        const PairedFigures save = ComparePaired(
            "index save", "safe save", "synced write of the same bytes", BenchRounds(),
            [&] {
                LockGuard g(locks.mailIndex);
                QElapsedTimer w;
                w.start();
                const WriteResult saved = store.SaveMailIndex();
                if (!saved) {
                    std::printf("save failed: %s\n", qPrintable(saved.error));
                    return -1.0;
                }
                return w.nsecsElapsed() / 1e9;
            },
            [&] {
                QElapsedTimer w;
                w.start();
                const WriteResult written = WriteFileAtomic(plain, bytes);
                const double s = w.nsecsElapsed() / 1e9;
                // The time is already taken, so removing the file is not charged to the reference.
                QFile::remove(plain);
                return written ? s : -1.0;
            });
        save.print();
        // The guard starts after the rounds, as the save step above takes the same lock itself.
        LockGuard g(locks.mailIndex);
        t.restart();
        const qsizetype serialised = store.SerializeMailIndex().size();
        PrintFigure("index serialisation alone", t.nsecsElapsed() / 1e6, "ms");
        Q_UNUSED(serialised);
    }

    {
        constexpr int kReads = 1000;
        qint64 bytes = 0;
        QList<TMailFile> picks;
        // The picks carry on the rng sequence of the lookups, so changing kLookups changes which
        // mails are read. Nothing drops Mail.dat from the page cache first, so cached data can
        // serve part of the reads.
        for (int i = 0; i < kReads; ++i) {
            TMailFile m;
            store.DecodeMailHead(store.mailHeadAt(int(rng.bounded(store.mailHeadCount()))), m);
            picks.append(m);
        }
        t.restart();
        for (const TMailFile& m : picks)
            bytes += store.LoadMailSourceText(m).size();
        const double s = t.nsecsElapsed() / 1e9;
        PrintFigure("read back 1,000 random mails", s * 1000, "ms");
        PrintFigure("read-back rate", bytes / 1048576.0 / std::max(1e-9, s), "MiB/s");
    }

    store.Close();
    // VmHWM is a high-water mark, so reading it after Close still gives the peak of the whole run.
    PrintFigure("peak memory (VmHWM)", PeakMemoryKiB() / 1024.0, "MiB");
    return 0;
}
