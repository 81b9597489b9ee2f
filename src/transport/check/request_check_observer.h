#pragma once
// The check thread's observer in the program: its questions and password requests go to the user
// through the program's WorkerRequests (served one at a time by the main window's 300 ms timer),
// session passwords through GetSessionPassword; progress, the stop acknowledgement and the end
// of the thread are handed to callbacks, which only post to the GUI thread.
//
// Every wait ends at once when the check is asked to stop (StopCheckRequested) or the requests
// are closed: a question is then answered No, a password request cancelled, a preview cancelled.

#include "core/state/worker_requests.h"
#include "transport/check/check_types.h"

#include <functional>

namespace vexo {

class Session;

class RequestCheckObserver : public CheckObserver {
public:
    explicit RequestCheckObserver(Session& session) : session_(session) {}

    // Called on the check thread.
    std::function<void(qint64 position, qint64 maximum)> onProgress;
    std::function<void()> onStopAcknowledged;
    std::function<void()> onThreadEnded;
    // Runs on the check thread between the slices of a preview wait (a keep-alive).
    std::function<void()> whilePreviewWaits;

    void progress(qint64 position, qint64 maximum) override;
    void accountStarted(const QByteArray& accountName) override { accountName_ = accountName; }
    bool sessionPassword(const QByteArray& accountName, QByteArray& password) override;
    void forgetSessionPassword(const QByteArray& accountName) override;
    bool headerPreview(const TMailAccount& account, int messageCount, QList<QByteArray>& selection,
                       QList<QByteArray>& deleteList) override;
    PromptAnswer downloadError(const QByteArray& subject, const QString& errorText) override;
    PromptAnswer deleteFromServer(const QByteArray& subject, const QString& errorText) override;
    void stopAcknowledged() override;
    void threadEnded() override;

private:
    PromptAnswer question(WorkerRequestKind kind, const QByteArray& subject, const QString& errorText);

    Session& session_;
    QByteArray accountName_;  // the account being checked (check thread only)
};

}  // namespace vexo
