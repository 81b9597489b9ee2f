/*
 * Passes questions from worker threads to the GUI thread and brings the answers back. ask() posts
 * an entry and sleeps in slices; take() hands the entry to the GUI, and answer() fills it in and
 * wakes the workers. The asking worker alone erases its entry, on an answer, a stop or a close.
 * One mutex guards the entries and the closed flag, and it is released while whileWaiting runs or
 * a dialog is open.
 */
#include "core/state/worker_requests.h"

#include "core/state/app_state.h"
#include "core/texts/message_texts.h"

#include <chrono>

namespace vexo {

int WorkerRequests::PollMs(WorkerRequestKind kind)
{
    switch (kind) {
    case WorkerRequestKind::DownloadError:
    case WorkerRequestKind::DeleteFromServer:
        return 100;
    default:
        return 300;
    }
}

WorkerAnswer WorkerRequests::ask(WorkerRequest request, const std::atomic<bool>* stop,
                                 const std::function<void()>& whileWaiting)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A null stop pointer means the worker can be ended only by an answer or by closing.
    if (closed_ || (stop && stop->load()))
        return {};
    const quint64 id = nextId_++;
    request.id = id;
    const auto slice = std::chrono::milliseconds(PollMs(request.kind));
    entries_[id].request = std::move(request);
    for (;;) {
        auto it = entries_.find(id);
        // Tested before the stop and closed flags, so an answer that has already arrived is still
        // delivered.
        if (it->second.done) {
            WorkerAnswer answer = std::move(it->second.answer);
            entries_.erase(it);
            return answer;
        }
        if (closed_ || (stop && stop->load())) {
            // With the entry gone, a late answer finds no id and is dropped.
            entries_.erase(it);
            return {};
        }
        // All workers share this condition, so waking proves nothing and the loop tests its own
        // entry again. The timeout catches a stop flag set without a wake.
        changed_.wait_for(lock, slice);
        if (whileWaiting) {
            // Unlocked so that a slow callback does not hold up the GUI thread or other workers,
            // and may itself call this object.
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
}

std::optional<WorkerRequest> WorkerRequests::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* best = nullptr;
    for (auto& [id, entry] : entries_) {
        if (entry.taken || entry.done)
            continue;
        // The strict comparison keeps the lowest id within a kind: with 1 DeleteFromServer, 2
        // Password and 3 Password, number 2 is served first.
        if (!best || int(entry.request.kind) < int(best->request.kind))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    // The entry stays in the map and still counts as pending until it is answered, but is not
    // handed out twice.
    best->taken = true;
    return best->request;
}

void WorkerRequests::answer(quint64 id, WorkerAnswer answer)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(id);
        // The first answer stands; a second one is ignored.
        if (it == entries_.end() || it->second.done)
            return;
        it->second.answer = std::move(answer);
        it->second.done = true;
    }
    changed_.notify_all();
}

bool WorkerRequests::pending(WorkerRequestKind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, entry] : entries_)
        if (entry.request.kind == kind && !entry.done)
            return true;
    return false;
}

int WorkerRequests::pendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [id, entry] : entries_)
        if (!entry.done)
            ++n;
    return n;
}

void WorkerRequests::closeAll()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void WorkerRequests::reopen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

bool WorkerRequests::closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void WorkerRequests::wake()
{
    // Needs no mutex, since a worker that misses this signal looks again after its slice.
    changed_.notify_all();
}

QString WorkerQuestionText(const AppState& app, const WorkerRequest& request)
{
    const int number = request.kind == WorkerRequestKind::DeleteFromServer ? 26 : 25;
    QString text = app.messageTexts.value(number);
    // Falls back to the English text when the loaded table has none for this number.
    if (text.isEmpty())
        text = EnglishMessageTexts().value(number);
    return text + QStringLiteral(" (") + QString::fromUtf8(request.subject) + QStringLiteral(": ") + request.errorText
        + QStringLiteral(")");
}

void AnswerQuestionRequest(AppState& app, const WorkerRequest& request, UserPrompt& prompt)
{
    WorkerAnswer answer;
    answer.answered = true;
    try {
        answer.answer = prompt.ask(WorkerQuestionText(app, request), PromptButtons::YesNoCancel);
    } catch (...) {
        // An exception must still lead to an answer: the request is already marked as taken, so it
        // would not be offered again and its worker would keep waiting.
        answer.answer = PromptAnswer::No;
    }
    app.workerRequests.answer(request.id, std::move(answer));
}

}  // namespace vexo
