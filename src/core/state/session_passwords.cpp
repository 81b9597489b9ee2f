/*
 * Finds the password of an account on a worker thread, from the remembered pairs or by asking the
 * user. A worker looks at the pairs, takes the single asking turn, looks again and only then posts
 * a request and waits. The GUI side shows the dialog, stores a password to be kept and then
 * answers. One mutex guards both the pairs and the turn flag, and it is not held while the user is
 * being asked.
 */
#include "core/state/session_passwords.h"

#include "core/state/dialog_service.h"
#include "core/state/session.h"

#include <chrono>

namespace vexo {

std::optional<QByteArray> SessionPasswords::remembered(const QByteArray& accountName) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Walks back from the newest pair: with A, p1, A, p2 it starts at index 2 and returns p2. An
    // empty list starts at -2 and skips the loop.
    for (qsizetype i = lines_.size() - 2; i >= 0; i -= 2)
        if (lines_[i] == accountName)
            return lines_[i + 1];
    return std::nullopt;
}

void SessionPasswords::remember(const QByteArray& accountName, const QByteArray& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Appends without replacing, so an older pair of the same name stays and shows again once
    // forget removes the newer one.
    lines_ << accountName << password;
}

void SessionPasswords::forget(const QByteArray& accountName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (qsizetype i = lines_.size() - 2; i >= 0; i -= 2)
        if (lines_[i] == accountName) {
            // Name and password go together, which keeps names at even indexes.
            lines_.remove(i, 2);
            return;
        }
}

int SessionPasswords::pairCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(lines_.size() / 2);
}

bool SessionPasswords::acquireTurn(const WorkerRequests& requests, const std::atomic<bool>* stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // closed() takes the mutex of WorkerRequests while this one is held. That order must stay
        // one-way: nothing there may call back in here under its own mutex.
        if (requests.closed() || (stop && stop->load()))
            return false;
        if (!asking_) {
            asking_ = true;
            return true;
        }
        // The wait is sliced (300 ms) because neither a stop flag nor closeAll signals this
        // condition.
        turnFree_.wait_for(lock, std::chrono::milliseconds(WorkerRequests::PollMs(WorkerRequestKind::Password)));
    }
}

void SessionPasswords::releaseTurn()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        asking_ = false;
    }
    turnFree_.notify_all();
}

std::optional<QByteArray> GetSessionPassword(Session& session, const QByteArray& accountName,
                                             const std::atomic<bool>* stop)
{
    SessionPasswords& passwords = session.lists().sessionPasswords;
    if (std::optional<QByteArray> known = passwords.remembered(accountName))
        return known;
    WorkerRequests& requests = session.app().workerRequests;
    if (!passwords.acquireTurn(requests, stop))
        return std::nullopt;
    // Gives the turn back on every way out, exceptions included; otherwise the other workers would
    // wait until stopped or closed.
    struct Turn {
        SessionPasswords& p;
        ~Turn() { p.releaseTurn(); }
    } turn{passwords};
    // The question before ours may have been for this account.
    if (std::optional<QByteArray> known = passwords.remembered(accountName))
        return known;
    WorkerRequest request;
    request.kind = WorkerRequestKind::Password;
    request.accountName = accountName;
    const WorkerAnswer answer = requests.ask(request, stop);
    if (!answer.answered)
        return std::nullopt;
    // Empty when the user closed the password window, so the caller sees the same result as for a
    // withdrawn request.
    return answer.password;
}

void ForgetSessionPassword(Session& session, const QByteArray& accountName)
{
    session.lists().sessionPasswords.forget(accountName);
}

void AnswerPasswordRequest(Session& session, const WorkerRequest& request, DialogService& dialogs)
{
    WorkerAnswer answer;
    // Set even when the dialog is cancelled, so the waiting worker is released with no password.
    answer.answered = true;
    if (const std::optional<PasswordAnswer> typed = dialogs.askAccountPassword(QString::fromUtf8(request.accountName))) {
        answer.password = typed->password;
        // Storing comes before the answer: the answer ends the asking worker's turn, and the next
        // worker then rereads the pairs. An empty password is passed on but not kept.
        if (typed->rememberForSession && !typed->password.isEmpty())
            session.lists().sessionPasswords.remember(request.accountName, typed->password);
    }
    session.app().workerRequests.answer(request.id, std::move(answer));
}

}  // namespace vexo
