// Mail search over a synthetic profile of N mails (default 100,000; first argument) in which one
// mail in 1,000 has a marker word in its subject and another one in 1,000 a marker word in its
// text: the subject search (header fields only) and the full-text search (every text read, since
// no header field holds the word), each with its time to the first result, beside the time to
// read the same texts and a `cat` of Mail.dat from the page cache; peak memory; and the cost of
// a text that has to go through the MIME decoding, on a sample; the statistics report.

#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"

#include "core/base/daynumber.h"
#include "core/profile/account_store.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "mainwindow/search/mail_search.h"
#include "mainwindow/search/search_text.h"
#include "mainwindow/statistics/mail_statistics.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

using namespace vexo;
using namespace vexo::bench;

namespace {

double CatSeconds(const QString& path)
{
    QElapsedTimer t;
    t.start();
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("cat"), {path});
    cat.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

struct Run {
    double seconds = 0;
    double firstResult = -1;
    SearchOutcome outcome;
};

Run Search(MailStore& store, const SearchQuery& q)
{
    Run run;
    QElapsedTimer t;
    t.start();
    SearchSinks sinks;
    sinks.hits = [&](QList<SearchHit>&& hits) {
        if (run.firstResult < 0 && !hits.isEmpty())
            run.firstResult = t.nsecsElapsed() / 1e9;
    };
    run.outcome = RunMailSearch(store, nullptr, q, sinks);
    run.seconds = t.nsecsElapsed() / 1e9;
    return run;
}

void Report(const char* name, const Run& r)
{
    std::printf("%s: %lld mails looked at, %lld found, %lld texts read\n", name, qint64(r.outcome.examined),
                qint64(r.outcome.found), qint64(r.outcome.textsRead));
    PrintFigure((QByteArray(name) + " time").constData(), r.seconds, "s");
    PrintFigure((QByteArray(name) + " time to the first result").constData(), r.firstResult * 1000, "ms");
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    ScratchFolder scratch;
    // VEXO_BENCH_SEARCH_PROFILE names a folder that keeps the profile between runs (made when
    // it has no Mail.dat yet).
    const QString kept = qEnvironmentVariable("VEXO_BENCH_SEARCH_PROFILE");
    const QString folder = kept.isEmpty() ? scratch.path() + QStringLiteral("/profile/") : kept + QLatin1Char('/');
    SyntheticProfileOptions options;
    options.mailCount = n;
    options.markerEvery = 1000;

    std::printf("bench_search: synthetic profile of %d mails in %s\n", n, qPrintable(folder));
    if ((kept.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("Mail.dat")))
        && !GenerateSyntheticProfileInChild(folder, options, [](const SyntheticProfileStats& stats) {
               PrintFigure("generate profile", stats.seconds, "s");
           }))
        return 1;

    QCoreApplication app(argc, argv);
    const QString mailDat = folder + QStringLiteral("Mail.dat");
    PrintFigure("Mail.dat size", QFileInfo(mailDat).size() / 1048576.0, "MiB");
    CatSeconds(mailDat);  // into the page cache
    const double cat = CatSeconds(mailDat);
    PrintFigure("cat Mail.dat > /dev/null (page cache)", cat, "s");

    ProgramLocks locks;
    MailStore store(folder, options.programPassword, locks);
    QString error;
    if (!store.Open(&error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return 1;
    }
    const long rssOpen = CurrentMemoryKiB();
    PrintFigure("memory after open (index in memory)", rssOpen / 1024.0, "MiB");

    // The texts the full-text search reads, read once through the store (one thread).
    QList<TMailFile> lights;
    store.ForEachMailHead([&](const MailRecord& r) {
        TMailFile m;
        m.LightStart = r.lightStart();
        m.LightChunks = r.lightChunks();
        m.LightRemainder = r.lightRemainder();
        lights.append(m);
        return true;
    });
    QElapsedTimer t;
    t.start();
    qint64 textBytes = 0;
    QByteArray text;
    for (const TMailFile& m : lights)
        if (store.LoadMailLightText(m, text))
            textBytes += text.size();
    const double readTexts = t.nsecsElapsed() / 1e9;
    PrintFigure("texts read by the full-text search", textBytes / 1048576.0, "MiB");
    PrintFigure("read of those texts through the store (1 thread, unscrambled)", readTexts, "s");
    // The same bytes as they lie in Mail.dat, read as cat reads (no unscrambling).
    {
        QFile raw(mailDat);
        raw.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QByteArray buf;
        t.restart();
        for (const TMailFile& m : lights) {
            buf.resize(m.LightChunks * kMailChunkSize + m.LightRemainder);
            raw.seek(m.LightStart + kMailMarkerSize);
            raw.read(buf.data(), buf.size());
        }
        PrintFigure("read of those texts as stored (1 thread, like cat)", t.nsecsElapsed() / 1e9, "s");
    }

    SearchQuery subject;
    subject.text = QString::fromLatin1(options.subjectMarker);
    subject.headersOnly = true;
    SearchQuery full;
    full.text = QString::fromLatin1(options.bodyMarker);
    full.headersOnly = false;

    for (int round = 0; round < 2; ++round) {
        std::printf("-- round %d\n", round + 1);
        ResetPeakMemory();
        const long before = CurrentMemoryKiB();
        const Run s = Search(store, subject);
        Report("subject search", s);
        const Run f = Search(store, full);
        Report("full-text search", f);
        PrintFigure("full-text search / read of its texts", f.seconds / readTexts, "x");
        PrintFigure("full-text search / cat of Mail.dat", f.seconds / cat, "x");
        PrintFigure("peak memory of the searches above the open store", (PeakMemoryKiB() - before) / 1024.0, "MiB");
    }

    // The statistics report: one walk of the index under its lock, three accounts.
    {
        OrderedLock accountLock{LockId::AccountStore};
        AccountStore accounts(folder + QStringLiteral("MailAccount.dat"), accountLock);
        int k = 0;
        for (const char* name : {"Work", "Private", "Lists"}) {
            TMailAccount a;
            a.AccountName = name;
            a.MailAddress = "user" + QByteArray::number(k++) + "@example.org";
            a.SentFolder = "Sent\\";
            accounts.SaveAccount(a);
        }
        AppState appState;
        t.restart();
        const QList<StatisticsRow> rows = BuildStatisticsReport(appState, store, accounts, NowDayNumber());
        PrintFigure("statistics report (9 rows + 3 accounts)", t.nsecsElapsed() / 1e9, "s");
        std::printf("statistics: %lld mails, %lld sent\n", qint64(rows.value(1).value), qint64(rows.value(2).value));
    }

    // Texts that need the MIME decoding (quoted-printable, base64, multipart, other charsets):
    // the same texts, every one through the decoding, on the first 10,000.
    const QList<QByteArray> words = SplitSearchWords(QString::fromLatin1(options.bodyMarker));
    const int sample = int(std::min<qsizetype>(10000, lights.size()));
    qint64 sampleBytes = 0;
    t.restart();
    for (int i = 0; i < sample; ++i) {
        if (!store.LoadMailLightText(lights[i], text))
            continue;
        sampleBytes += text.size();
        WordMatch match(words);
        MatchMailTextDecoded(text, match);
    }
    const double decoded = t.nsecsElapsed() / 1e9;
    PrintFigure("decoding path, 1 thread, per mail", decoded / std::max(1, sample) * 1e6, "us");
    PrintFigure("decoding path, 1 thread", sampleBytes / 1048576.0 / std::max(1e-9, decoded), "MiB/s");
    PrintFigure("peak memory of the process", PeakMemoryKiB() / 1024.0, "MiB");
    return 0;
}
