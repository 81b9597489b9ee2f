/*
 * Provides the single program-wide state object, created on the first App() call, with a mutex
 * around each access to its log buffer.
 */
#include "core/state/app_state.h"

namespace vexo {

AppState& App()
{
    static AppState state;
    return state;
}

void AppState::addLogLine(const QByteArray& line)
{
    QMutexLocker lock(&logMutex_);
    logBuffer_.append(line);
}

QList<QByteArray> AppState::takeLog()
{
    QMutexLocker lock(&logMutex_);
    QList<QByteArray> out;
    // Swapping under the lock empties the buffer in one step, so no line is taken twice.
    out.swap(logBuffer_);
    return out;
}

QList<QByteArray> AppState::logSnapshot() const
{
    QMutexLocker lock(&logMutex_);
    return logBuffer_;
}

void AppState::resetForLogin()
{
    stopCheckRequested = false;
    programClosing = false;
    workerRequests.reopen();
    ownPageNavigation = false;
    viewerOwnPageNavigation = false;
    editorWindowCount = 0;
    viewerWindowCount = 0;
}

}  // namespace vexo
