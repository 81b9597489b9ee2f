#pragma once
// The ground of tests that run the Program: a program folder with the English language file and
// an empty data root below a scratch folder, and a login that logs in the users of a list in turn.

#include "core/state/app_state.h"
#include "support/test_paths.h"
#include "ui/login/login_window.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>

namespace vexo::test {

// app.programFolder := <home>/program (with Languages/English.txt), app.dataRoot := <home>/root.
inline void PrepareProgramFolders(AppState& app, const ScratchHome& home)
{
    app.programFolder = home.file(QStringLiteral("program"));
    app.dataRoot = home.file(QStringLiteral("root"));
    QDir().mkpath(app.programFolder + QStringLiteral("/Languages"));
    QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"),
                app.programFolder + QStringLiteral("/Languages/English.txt"));
    QDir().mkpath(app.dataRoot);
}

// The login window as a script: each login takes the next user of `logins` (with no password);
// when none is left the window was closed.
inline std::function<LoginOutcome(AppState&, const QString&)> LoginUsersInTurn(QStringList& logins)
{
    return [&logins](AppState&, const QString&) {
        if (logins.isEmpty())
            return LoginOutcome{};
        return LoginOutcome{true, logins.takeFirst(), QByteArray()};
    };
}

}  // namespace vexo::test
