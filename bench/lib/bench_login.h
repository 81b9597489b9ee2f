#pragma once
// The login of the window benchmarks: the program folder and the data root around a synthetic
// profile folder named "bench", its Setup.ini (no tips, no store scan), and a program logged into
// it without a program password. Header only: the window benchmarks link the window library, the
// others do not.

#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "ui/startup/program.h"

#include <QDir>
#include <QString>

namespace vexo::bench {

// `root` holds the profile folder "bench"; the program folder is made beside it.
inline void PrepareBenchLogin(AppState& app, const QString& root)
{
    app.programFolder = root + QStringLiteral("/program");
    app.dataRoot = root;
    QDir().mkpath(app.programFolder);
    Settings settings = Settings::Defaults(app.programFolder);
    settings.showTipOfTheDay = false;
    settings.scanStoreAtStart = false;
    SaveSettings(root + QStringLiteral("/bench"), settings);
}

// Logs `program` in as "bench" (both start-up phases); the windows it needs are made before.
inline bool LoginBenchProgram(Program& program, UserPrompt& prompt)
{
    program.prompt = &prompt;
    program.hooks.loginUser = [](AppState&, const QString&) {
        return LoginOutcome{true, QStringLiteral("bench"), QByteArray()};
    };
    program.StartProgram();
    if (program.exitRequested() || !program.data)
        return false;
    program.FinishStartup();
    return true;
}

}  // namespace vexo::bench
