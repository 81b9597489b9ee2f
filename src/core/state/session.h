#pragma once
// The state of one logged-in user: the profile folder, the program password and the objects
// that hold the profile's data files. Made at login, freed at logout; nothing of one user
// survives into the next login.

#include "core/state/app_state.h"
#include "core/state/global_lists.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace vexo {

class Session {
public:
    // `dataFolder` is the profile folder on disk; a trailing "/" is added when missing.
    Session(AppState& app, const QString& dataFolder, const QByteArray& programPassword);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AppState& app() const { return app_; }
    ProgramLocks& locks() const { return app_.locks; }

    const QString& dataFolder() const { return dataFolder_; }
    // A file of the profile folder.
    QString filePath(const QString& name) const { return dataFolder_ + name; }

    // The key of the index and body scrambling; empty when the user has none.
    const QByteArray& programPassword() const { return programPassword_; }
    void setProgramPassword(const QByteArray& password) { programPassword_ = password; }

    // Set when the start-up was aborted (cancelled login, wrong password): every save refuses.
    bool startupAborted() const { return startupAborted_.load(); }
    void setStartupAborted(bool aborted) { startupAborted_ = aborted; }

    // The lists of this login (fresh at every login, gone at logout).
    LoginLists& lists() { return lists_; }
    const LoginLists& lists() const { return lists_; }

private:
    AppState& app_;
    QString dataFolder_;
    QByteArray programPassword_;
    std::atomic<bool> startupAborted_{false};
    LoginLists lists_;
};

}  // namespace vexo
