#pragma once
// The questions of the worker threads (the check and the send threads) for the user. A worker
// never shows a window: it posts a request and waits for its answer in short slices, while the
// main window's 300 ms timer takes one request at a time, asks the user and hands the answer
// back. Every request carries its own number and the name of the account that asks, and an
// answer reaches only the request it was given for: a password typed for one account can never
// be taken by another thread.
//
// A worker whose stop flag is set, or any worker once the requests are closed (the program
// closes, the user logs out), stops waiting at once and gets the "not answered" answer: a
// question counts as No, a password request as cancelled. An answer given later for a request
// that was withdrawn so is dropped.

#include "core/state/user_prompt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace vexo {

struct AppState;

// In the order the main window serves them when several are pending.
enum class WorkerRequestKind {
    Password,          // `PasswordRequested`: the password of an account that keeps none
    HeaderPreview,     // `HeaderPreviewRequested`: the server preview of one mailbox
    DownloadError,     // `DownloadErrorRequest`: message text 25 after a failed download or filing
    DeleteFromServer,  // `WebDavDeleteRequest`: message text 26 for a web-mail message
};

struct WorkerRequest {
    quint64 id = 0;
    WorkerRequestKind kind = WorkerRequestKind::Password;
    QByteArray accountName;         // the account that asks
    QByteArray subject;             // questions: the subject of the mail concerned
    QString errorText;              // questions: the worker's own error text
    int messageNumber = 0;          // the server number of the message concerned
    int messageCount = 0;           // header preview: messages in the mailbox
    QList<QByteArray> deleteList;   // header preview: the numbers queued for deletion so far
};

struct WorkerAnswer {
    bool answered = false;                    // false: withdrawn, counts as No / cancelled
    PromptAnswer answer = PromptAnswer::No;   // questions
    std::optional<QByteArray> password;       // password requests: nothing when cancelled
    QList<QByteArray> selection;              // header preview: one entry per message
    QList<QByteArray> deleteList;             // header preview: the delete list as it leaves it
    bool previewCancelled = false;
};

class WorkerRequests {
public:
    // How often a waiting worker looks at its stop flag: 300 ms for passwords and previews, 100 ms
    // for the error questions.
    static int PollMs(WorkerRequestKind kind);

    // Worker threads: posts `request` (its id is given here) and waits until it is answered, the
    // worker's `stop` flag is set or the requests are closed. `whileWaiting` runs on the worker
    // between two slices (a keep-alive of its connection).
    WorkerAnswer ask(WorkerRequest request, const std::atomic<bool>* stop,
                     const std::function<void()>& whileWaiting = {});

    // GUI thread: the pending request to serve next (the first of the highest-ranking kind) that
    // is not being served already; it is marked as being served.
    std::optional<WorkerRequest> take();
    // GUI thread: the answer to request `id`; dropped when the request is no longer waiting.
    // A request taken but never answered is answered "not answered" by answer(id, {}).
    void answer(quint64 id, WorkerAnswer answer);

    // Whether a request of that kind waits (the request flags of the main window).
    bool pending(WorkerRequestKind kind) const;
    int pendingCount() const;

    // Closing and logout: every waiting request is withdrawn and every later ask returns at once,
    // until reopen() (the next login).
    void closeAll();
    void reopen();
    bool closed() const;
    // Wakes the waiting workers to look at their stop flags now (after a stop was requested).
    void wake();

private:
    struct Entry {
        WorkerRequest request;
        bool taken = false;
        bool done = false;
        WorkerAnswer answer;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<quint64, Entry> entries_;  // by id, that is in the order of asking
    quint64 nextId_ = 1;
    bool closed_ = false;
};

// The text of a question: message text 25 ("Could not download the Message. Should I delete
// it?"), 26 for DeleteFromServer, followed by " (" + the subject + ": " + the worker's error + ")".
QString WorkerQuestionText(const AppState& app, const WorkerRequest& request);
// The GUI side of a question: a Yes/No/Cancel box through `prompt`; the answer goes to the request.
// A box that fails answers No.
void AnswerQuestionRequest(AppState& app, const WorkerRequest& request, UserPrompt& prompt);

}  // namespace vexo
