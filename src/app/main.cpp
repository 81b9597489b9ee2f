// The program block: the single-instance test, the windows in their fixed order, the splash and
// the image strips, the two start-up phases, the message loop, and the end.
#include "core/login/command_line.h"
#include "core/login/paths.h"
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "platform/single_instance.h"
#include "platform/system_desktop.h"
#include "platform/termination_signals.h"
#include "ui/browser/mail_browser_setup.h"
#include "ui/dialogs/splash_window.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>

namespace {

// Makes each named window in order; a window that comes with later work is skipped here and
// made by its own factory once it exists.
void CreateWindows(vexo::Program& program, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        program.createWindow(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char** argv)
{
    // The application; the single-instance test comes first: a second copy hands its command
    // line over and ends. The mail browsers' scheme is known to the engine before that.
    vexo::PrepareMailBrowsers();
    vexo::PrepareSoundBackend();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexo-Mail"));
    QApplication::setDesktopFileName(QStringLiteral("vexo-mail"));
    vexo::AppState& app = vexo::App();
    app.programFolder = vexo::ProgramFolderPath();
    app.dataRoot = vexo::ResolveDataRoot(app.programFolder);
    vexo::EnsurePrivateFolder(app.dataRoot);
    const QStringList arguments = QApplication::arguments();
    vexo::SingleInstance instance(app.dataRoot);
    // A second copy started in another folder names its files by their full paths.
    switch (instance.start(vexo::AbsoluteFileArguments(arguments.mid(1)))) {
    case vexo::SingleInstance::Outcome::FirstCopy:
    case vexo::SingleInstance::Outcome::Failed:  // no guard to be had: run unguarded
        break;
    case vexo::SingleInstance::Outcome::AlreadyRunning:
        QMessageBox::information(nullptr, QString(), vexo::SingleInstance::alreadyRunningText());
        return 0;
    case vexo::SingleInstance::Outcome::HandedOver:
    case vexo::SingleInstance::Outcome::NotDelivered:
        return 0;
    }
    vexo::InstallIconTheme();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("internet-mail")));

    // The nine locks are made, in their order, with the program's state (AppState) before the
    // first window exists.
    vexo::SystemDesktop desktop;
    vexo::Program program(app, desktop.services());
    program.arguments = arguments;

    // The main window (it loads the English texts) and the first windows.
    vexo::LoadEnglishLanguageTexts(app);
    CreateWindows(program, {"Form1", "Form20", "Form22", "Form28"});

    // The splash, with its picture when one lies beside the program.
    vexo::SplashWindow* splash = program.createSplash();
    splash->loadPicture(QDir(app.programFolder).filePath(QStringLiteral("SplashScreen.jpg")));
    splash->showAndPaint();

    // The image strips are the icon tables of ui/icons/image_strips.h: nothing to load.

    CreateWindows(program, {"Form24", "Form25", "Form26"});
    QApplication::setApplicationDisplayName(QStringLiteral("Vexo-Mail"));
    CreateWindows(program, {"Form10", "Form14", "Form17", "Form21", "VViewer", "Form8", "Form11", "Form12",
                            "Form13", "Form4", "Form5", "Form6", "Form7", "Form9", "Form15", "IMContacts",
                            "emPrw", "MInfo"});

    // The options window; phase 1: the login and the user's data.
    CreateWindows(program, {"Form2"});
    program.StartProgram();

    CreateWindows(program, {"Form16", "Form18", "Form19", "Form27", "Form23"});

    if (!program.exitRequested()) {
        CreateWindows(program, {"VEditor", "NFForm", "InfoForm"});
        // The main window's handle for the hand-off of later copies, then phase 2.
        vexo::MainWindow* main = program.mainWindow();
        instance.setInstanceHandle(quint64(main->winId()));
        program.instanceHandle = instance.instanceHandle();
        program.FinishStartup();
        // Later copies hand their .eml files and mailto links over from now on.
        vexo::ConnectCommandLineReceiver(instance, program);
    }
    program.freeSplash();

    int result = 0;
    if (!program.exitRequested()) {
        vexo::MainWindow* main = program.mainWindow();
        main->show();
        // The tips of the start-up stay in front of the window that has just appeared.
        if (QWidget* tips = program.windows.find(QStringLiteral("Form21")); tips && tips->isVisible()) {
            tips->raise();
            tips->activateWindow();
        }
        // SIGTERM, SIGINT and the end of the desktop session close the window the ordinary way.
        vexo::TerminationSignals termination;
        QObject::connect(&termination, &vexo::TerminationSignals::terminationRequested, main, &QWidget::close);
        QObject::connect(&application, &QGuiApplication::commitDataRequest, main, [main](QSessionManager&) {
            main->close();
        });
        QApplication::setQuitOnLastWindowClosed(false);
        result = QApplication::exec();
    }
    // The windows go with the program object, the locks with the program's state.
    return result;
}
