#pragma once
// `RememberedPasswords` and the session passwords of accounts that keep no password.
//
// GetSessionPassword runs on a worker thread (the check or a send thread): the password of the
// last remembered pair with the account's name, else the user is asked through the password
// request of WorkerRequests. One password question is open at a time; a worker waiting for its
// turn looks at the remembered pairs again when the turn comes, so a password the user typed for
// an account and asked to keep is not asked twice. The pairs live until the logout and are never
// written anywhere.

#include "core/state/worker_requests.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace vexo {

class DialogService;
class Session;

class SessionPasswords {
public:
    // The password of the last pair whose name equals `accountName`.
    std::optional<QByteArray> remembered(const QByteArray& accountName) const;
    void remember(const QByteArray& accountName, const QByteArray& password);
    // `ForgetSessionPassword`: removes the last pair whose name equals `accountName`.
    void forget(const QByteArray& accountName);
    int pairCount() const;
    bool isEmpty() const { return pairCount() == 0; }

    // The turn of one password question: waits until no other worker asks, the stop flag is set
    // or `requests` are closed (then false).
    bool acquireTurn(const WorkerRequests& requests, const std::atomic<bool>* stop);
    void releaseTurn();

private:
    mutable std::mutex mutex_;
    std::condition_variable turnFree_;
    bool asking_ = false;
    QList<QByteArray> lines_;  // name, password, name, password, ...
};

// `GetSessionPassword` (worker threads): nothing when the user gave none (the window was closed
// without OK, the worker was stopped, the program closes).
std::optional<QByteArray> GetSessionPassword(Session& session, const QByteArray& accountName,
                                             const std::atomic<bool>* stop);
// `ForgetSessionPassword`: a connection with this password failed.
void ForgetSessionPassword(Session& session, const QByteArray& accountName);

// The GUI side of a password request: the password window for the account that asks; a password
// the user asked to keep is remembered under that same account before the answer goes back.
void AnswerPasswordRequest(Session& session, const WorkerRequest& request, DialogService& dialogs);

}  // namespace vexo
