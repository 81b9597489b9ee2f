// Showing stored mails in the reading pane of the main window, on the synthetic profile (100,000
// mails by default; the argument changes it), offscreen: 200 random mails shown one after the
// other, each timed from showMail until it is on screen (rendered, and in the HTML view its page
// loaded by the browser). Two runs: the profile's plain mails as the settings show them (the text
// view), and with "Show all eMails as html" (each mail made a page and loaded in the browser).

#include "lib/bench_login.h"
#include "lib/bench_util.h"
#include "lib/synthetic_profile.h"

#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "ui/browser/mail_browser.h"
#include "ui/browser/mail_browser_setup.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/startup/program.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;
using namespace vexo::bench;

namespace {

bool ShowAndWait(ReadingPane& pane, const MailKey& key, double* ms)
{
    bool shown = false;
    auto c = QObject::connect(&pane, &ReadingPane::mailShown, [&] { shown = true; });
    QElapsedTimer t;
    t.start();
    pane.showMail(key);
    while (!shown && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    *ms = double(t.nsecsElapsed()) / 1e6;
    QObject::disconnect(c);
    return shown;
}

void Run(const char* name, ReadingPane& pane, const std::vector<MailKey>& keys)
{
    std::vector<double> times;
    int failed = 0;
    for (const MailKey& key : keys) {
        double ms = 0;
        if (!ShowAndWait(pane, key, &ms))
            ++failed;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
    char label[128];
    std::snprintf(label, sizeof label, "%s: mails shown", name);
    PrintFigure(label, double(times.size()), "mails");
    std::snprintf(label, sizeof label, "%s: median", name);
    PrintFigure(label, at(0.5), "ms");
    std::snprintf(label, sizeof label, "%s: 90th percentile", name);
    PrintFigure(label, at(0.9), "ms");
    std::snprintf(label, sizeof label, "%s: slowest", name);
    PrintFigure(label, times.back(), "ms");
    if (failed) {
        std::snprintf(label, sizeof label, "%s: not shown within 30 s", name);
        PrintFigure(label, failed, "mails");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int mails = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int shows = 200;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ScratchFolder root;
    const QString profile = root.path() + QStringLiteral("/bench");
    SyntheticProfileOptions options;
    options.mailCount = mails;
    options.programPassword = QByteArray();  // the login below has no program password
    if (!GenerateSyntheticProfileInChild(profile, options, [](const SyntheticProfileStats& s) {
            PrintFigure("profile mails", s.mails, "mails");
            PrintFigure("profile generation", s.seconds, "s");
        }))
        return 1;

    PrepareMailBrowsers();
    QApplication application(argc, argv);
    AppState app;
    PrepareBenchLogin(app, root.path());
    FixedAnswerPrompt prompt(PromptAnswer::No);
    Program program(app, PlatformServices{});
    auto* main = static_cast<MainWindow*>(program.createWindow(QStringLiteral("Form1")));
    auto* pane = main->findChild<ReadingPane*>();
    QElapsedTimer login;
    login.start();
    if (!LoginBenchProgram(program, prompt))
        return 1;
    PrintFigure("login with the profile", double(login.elapsed()), "ms");
    main->resize(1240, 900);
    main->show();

    // 200 mails at random positions of the index.
    MailStore& store = *program.data->mailStore;
    QRandomGenerator rng(20240611);
    std::vector<MailKey> keys;
    while (int(keys.size()) < shows) {
        TMailFile m;
        if (store.DecodeMailHead(store.mailHeadAt(int(rng.bounded(store.mailHeadCount()))), m))
            keys.push_back(MailKey::of(m));
    }

    // The first mail in the browser starts the engine; timed on its own.
    program.settings.alwaysShowHtml = true;
    double first = 0;
    ShowAndWait(*pane, keys.front(), &first);
    PrintFigure("first mail in the browser (engine start)", first, "ms");

    program.settings.alwaysShowHtml = false;
    Run("text view", *pane, keys);
    program.settings.alwaysShowHtml = true;
    Run("browser (Show all eMails as html)", *pane, keys);
    PrintFigure("peak memory", double(PeakMemoryKiB()) / 1024.0, "MiB");
    return 0;
}
