// The program block: the single-instance test, the login and the opening of the user's data;
// until the main window exists a placeholder window stands in for it.
#include "core/base/linefile.h"
#include "core/login/command_line.h"
#include "core/login/paths.h"
#include "core/login/profiles.h"
#include "core/login/user_data.h"
#include "core/state/app_state.h"
#include "core/state/global_lists.h"
#include "core/state/session.h"
#include "platform/single_instance.h"
#include "ui/login/login_window.h"
#include "ui/login/message_box_prompt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <memory>

namespace {

// Until the viewer and editor windows exist, the command line's requests are only noted.
class PendingCommandLineTargets : public vexo::CommandLineTargets {
public:
    void openMailInViewer(const QString& emlPath) override
    {
        vexo::App().addLogLine("open in viewer: " + emlPath.toUtf8());
    }
    void openMailtoLink(const QString& link) override
    {
        vexo::App().addLogLine("new mail from link: " + link.toUtf8());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexo-Mail"));
    vexo::AppState& app = vexo::App();
    app.programFolder = vexo::ProgramFolderPath();
    app.dataRoot = vexo::ResolveDataRoot(app.programFolder);
    vexo::EnsurePrivateFolder(app.dataRoot);

    // One copy per user: a second one hands its command line over and ends.
    QStringList arguments = QApplication::arguments();
    vexo::SingleInstance instance(app.dataRoot);
    switch (instance.start(arguments.mid(1))) {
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

    // Phase 1: the login and the user's data.
    vexo::CreateGlobalLists(app);
    vexo::MessageBoxPrompt prompt(nullptr, app.questionCaption);
    vexo::LoginInteraction interaction;
    interaction.prompt = &prompt;
    const vexo::LoginOutcome login = vexo::LoginUser(app, app.dataRoot, interaction);
    if (!login.loggedIn)
        return 0;  // the login window was closed: nothing is opened or saved
    vexo::Session session(app, vexo::ProfileFolderPath(app.dataRoot, login.userName), QByteArray());
    vexo::UserData data(session);
    vexo::ProgramUserDataHooks hooks;
    if (!vexo::OpenUserData(data, login.loginPassword, hooks, prompt).opened())
        return 0;  // wrong password or a failed step: the start-up ends here

    QLabel window(QStringLiteral("Vexo-Mail"));
    window.setObjectName(QStringLiteral("Form1"));
    window.resize(320, 120);
    window.show();

    // Phase 2's end: VHandle.dat and the command line, then the hand-offs of later copies.
    PendingCommandLineTargets targets;
    instance.setInstanceHandle(quint64(window.winId()));
    vexo::HandleCommandLine(app, arguments, instance.instanceHandle(), targets);
    QObject::connect(&instance, &vexo::SingleInstance::commandLineReceived, &window,
                     [&window](quint32, const QByteArray&) {
                         window.raise();
                         window.activateWindow();
                     });
    return application.exec();
}
