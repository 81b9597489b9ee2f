// The search window over the synthetic profile (100,000 mails by default; the first argument
// changes it), offscreen, logged in as the program logs in: from the click on Search to the first
// row in the window and to the end, for a subject word and a text word that occur in one mail in
// 1,000, and for a word in nearly every subject (a result list of about every mail); then a
// column click on that list, the stop of a search under way, and the memory the rows take.

#include "lib/bench_login.h"
#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"

#include "ui/mainwindow/search_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

using namespace vexo;
using namespace vexo::bench;

namespace {

struct Timing {
    double firstRow = -1;  // ms
    double end = 0;        // ms
    int rows = 0;
};

Timing SearchAndWait(SearchWindow& w, const QString& words, bool headersOnly)
{
    Timing t;
    QElapsedTimer clock;
    auto c = QObject::connect(&w.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (t.firstRow < 0)
            t.firstRow = double(clock.nsecsElapsed()) / 1e6;
    });
    w.wordBox()->setText(words);
    w.headersOnlyBox()->setChecked(headersOnly);
    clock.start();
    w.searchButton()->click();
    while (w.searchRunning() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    t.end = double(clock.nsecsElapsed()) / 1e6;
    t.rows = w.model().rowCount();
    QObject::disconnect(c);
    return t;
}

void Report(const char* name, const Timing& t)
{
    char label[160];
    std::snprintf(label, sizeof label, "%s: rows", name);
    PrintFigure(label, t.rows, "rows");
    std::snprintf(label, sizeof label, "%s: first row in the window", name);
    PrintFigure(label, t.firstRow, "ms");
    std::snprintf(label, sizeof label, "%s: search ended, every row shown", name);
    PrintFigure(label, t.end, "ms");
}

}  // namespace

int main(int argc, char** argv)
{
    const int mails = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ScratchFolder root;
    const QString profile = root.path() + QStringLiteral("/bench");
    SyntheticProfileOptions options;
    options.mailCount = mails;
    options.markerEvery = 1000;
    options.programPassword = QByteArray();  // the login below has no program password
    if (!GenerateSyntheticProfileInChild(profile, options, [](const SyntheticProfileStats& s) {
            PrintFigure("profile mails", s.mails, "mails");
            PrintFigure("profile generation", s.seconds, "s");
        }))
        return 1;

    QApplication application(argc, argv);
    AppState app;
    PrepareBenchLogin(app, root.path());
    FixedAnswerPrompt prompt(PromptAnswer::No);
    Program program(app, PlatformServices{});
    auto* search = static_cast<SearchWindow*>(program.createWindow(QStringLiteral("Form10")));
    if (!LoginBenchProgram(program, prompt))
        return 1;
    search->resize(1080, 540);
    search->showSearch();
    QCoreApplication::processEvents();

    const long before = CurrentMemoryKiB();
    ResetPeakMemory();
    Report("subject word, 0.1 % of the mails", SearchAndWait(*search, QString::fromLatin1(options.subjectMarker), true));
    Report("text word, 0.1 % of the mails", SearchAndWait(*search, QString::fromLatin1(options.bodyMarker), false));
    const Timing broad = SearchAndWait(*search, QStringLiteral("e"), true);
    Report("a letter in nearly every subject", broad);
    PrintFigure("memory of the window's rows, peak above the logged-in program",
                double(PeakMemoryKiB() - before) / 1024.0, "MiB");
    if (broad.rows > 0)
        PrintFigure("memory per row", double(PeakMemoryKiB() - before) * 1024.0 / broad.rows, "bytes");

    // A column click on the big list, and back.
    QElapsedTimer t;
    t.start();
    search->model().clickColumn(SearchResultsModel::SubjectColumn);
    PrintFigure("column click (Subject) on the big list", double(t.nsecsElapsed()) / 1e6, "ms");
    t.restart();
    search->model().clickColumn(SearchResultsModel::DateColumn);
    PrintFigure("column click (Date) on the big list", double(t.nsecsElapsed()) / 1e6, "ms");

    // Stop: from the click on Stop to a quiet window, for a text search under way.
    search->wordBox()->setText(QStringLiteral("nowhere-to-be-found"));
    search->headersOnlyBox()->setChecked(false);
    search->searchButton()->click();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    t.restart();
    search->stopButton()->click();
    PrintFigure("stop of a text search under way", double(t.nsecsElapsed()) / 1e6, "ms");
    PrintFigure("peak memory of the process", double(PeakMemoryKiB()) / 1024.0, "MiB");
    return 0;
}
