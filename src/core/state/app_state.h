#pragma once
// Program-wide state: the nine locks, the flags through which the GUI thread, the check thread
// and the send threads coordinate, the language and message tables and the check log. One object
// for the life of the program; what belongs to a logged-in user lives in `Session`.

#include "core/state/locks.h"
#include "core/state/worker_requests.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "core/state/pending_server_preview.h"

namespace vexo {

struct AppState {
    ProgramLocks locks;

    // Read-only resources (Languages/, image strips, ServerSettings.dat, ...).
    QString programFolder;
    // Where UserAccount.dat, AutoLogin.dat, VHandle.dat and the profile folders live.
    QString dataRoot;

    std::atomic<bool> firstLogin{true};
    std::atomic<bool> loginCancelled{false};
    std::atomic<bool> stopCheckRequested{false};
    std::atomic<bool> programClosing{false};
    std::atomic<bool> closeRequestedOnce{false};
    // The questions of the worker threads (the request flags of the main window's 300 ms timer).
    WorkerRequests workerRequests;
    std::atomic<bool> ownPageNavigation{false};
    std::atomic<bool> viewerOwnPageNavigation{false};
    std::atomic<int> editorWindowCount{0};
    std::atomic<int> viewerWindowCount{0};

    QString commandLineText;
    // Set once the program's own command line has been handled (once per program start).
    std::atomic<bool> commandLineHandled{false};

    // Language table (text n = line n of the language file) and the numbered message texts.
    QStringList languageTexts;
    QStringList messageTexts;
    QStringList tipTexts;
    // The caption of every question box: language line 761 once a language is applied.
    QString questionCaption;

    // The header preview of the mailbox the check thread is waiting in, while it waits.
    PendingServerPreview pendingServerPreview;

    // The check log: "time: text" lines, UTF-8. Any thread appends; the GUI reads.
    void addLogLine(const QByteArray& line);
    QList<QByteArray> takeLog();
    QList<QByteArray> logSnapshot() const;
    // Called after each appended line with the bare text (the status bar); may be empty.
    std::function<void(const QString&)> onLogText;

    // Resets what CreateGlobalLists resets at every login.
    void resetForLogin();

private:
    mutable QMutex logMutex_;
    QList<QByteArray> logBuffer_;
};

// The program's one AppState.
AppState& App();

}  // namespace vexo
