/*
 * Carries the check thread's questions to the user and brings the answers back. The preview and
 * the two delete questions each fill a WorkerRequest and block in ask(), which also gets the stop
 * flag. Notifications go straight to optional callbacks. accountStarted must run before a
 * question, because the request takes its account name from there.
 */
#include "transport/check/request_check_observer.h"

#include "core/state/session.h"
#include "core/state/session_passwords.h"
#include "transport/check/server_preview.h"

namespace vexo {

void RequestCheckObserver::progress(qint64 position, qint64 maximum)
{
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (onProgress)
        onProgress(position, maximum);
}

bool RequestCheckObserver::sessionPassword(const QByteArray& accountName, QByteArray& password)
{
    const std::optional<QByteArray> given =
        GetSessionPassword(session_, accountName, &session_.app().stopCheckRequested);
    // No value means no password was given, and the caller's variable stays untouched; an empty
    // password that was given still returns true.
    if (!given)
        return false;
    password = *given;
    return true;
}

void RequestCheckObserver::forgetSessionPassword(const QByteArray& accountName)
{
    ForgetSessionPassword(session_, accountName);
}

bool RequestCheckObserver::headerPreview(const TMailAccount& account, int messageCount,
                                         QList<QByteArray>& selection, QList<QByteArray>& deleteList)
{
    WorkerRequest request;
    request.kind = WorkerRequestKind::HeaderPreview;
    request.accountName = account.AccountName;
    request.messageCount = messageCount;
    request.deleteList = deleteList;
    // The window works on copies: a preview still open after a stop cannot touch the check's lists.
    // While it waits the check thread sends the keep-alive NOOPs the preview window asks for.
    AppState& app = session_.app();
    const WorkerAnswer answer = app.workerRequests.ask(request, &app.stopCheckRequested, [this, &app] {
        ServePendingServerPreviewKeepAlive(app.pendingServerPreview);
        if (whilePreviewWaits)
            whilePreviewWaits();
    });
    if (!answer.answered || answer.previewCancelled)
        return false;
    // Both lists are replaced whole, not merged, which is why the current delete numbers travel
    // with the request. After a cancelled or unanswered preview the caller's lists keep their
    // contents.
    selection = answer.selection;
    deleteList = answer.deleteList;
    return true;
}

PromptAnswer RequestCheckObserver::question(WorkerRequestKind kind, const QByteArray& subject,
                                            const QString& errorText)
{
    WorkerRequest request;
    request.kind = kind;
    request.accountName = accountName_;
    request.subject = subject;
    request.errorText = errorText;
    const WorkerAnswer answer = session_.app().workerRequests.ask(request, &session_.app().stopCheckRequested);
    // An unanswered question becomes No, which keeps the message on the server; Cancel is passed
    // on only when it was really the answer.
    return answer.answered ? answer.answer : PromptAnswer::No;
}

PromptAnswer RequestCheckObserver::downloadError(const QByteArray& subject, const QString& errorText)
{
    return question(WorkerRequestKind::DownloadError, subject, errorText);
}

PromptAnswer RequestCheckObserver::deleteFromServer(const QByteArray& subject, const QString& errorText)
{
    return question(WorkerRequestKind::DeleteFromServer, subject, errorText);
}

void RequestCheckObserver::stopAcknowledged()
{
    if (onStopAcknowledged)
        onStopAcknowledged();
}

void RequestCheckObserver::threadEnded()
{
    // Nothing may follow this call, since the GUI takes it as the end of the thread.
    if (onThreadEnded)
        onThreadEnded();
}

}  // namespace vexo
