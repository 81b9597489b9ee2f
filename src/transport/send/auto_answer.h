#pragma once
// Mails the program sends on its own: template answers of the filter rules and reading
// confirmations. They run on a worker thread of their own, each with a new SMTP session.

#include "compose/template/template_engine.h"
#include "transport/filter/filter_rules.h"
#include "transport/send/send_mail.h"

#include <QByteArray>
#include <QList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vexo {

struct AnswerEnvironment {
    SendEnvironment send;
    // The lines of Template.dat as they are now.
    std::function<QList<QByteArray>()> templateList;
    // The read-confirmation template (RCTemplate.dat), UTF-8.
    std::function<QByteArray()> receiptTemplate;
    // GetAccountByName / GetAccountByAddress: fill the record, false when nothing was found.
    std::function<bool(const QByteArray& name, TMailAccount& account)> accountByName;
    std::function<bool(const QByteArray& address, TMailAccount& account)> accountByAddress;
    TemplateContext templateContext;
    // Stores the copy (StoreMessage, InsertMailHead, the folder counter); false when it failed.
    std::function<bool(const TMailFile& record, const QByteArray& message)> fileCopy;
    std::function<void(const QByteArray& text)> log;
};

struct AnswerResult {
    QString status;          // empty when the answer went out
    TMailFile copy;          // the record filed (sent folder, or to-send folder after a failure)
    bool filed = false;
};

// Builds, sends and files one template answer to `mail` now. The answer carries
// "Auto-Submitted: auto-replied"; a failed send is logged and its copy goes to the account's
// to-send folder instead of the sent folder.
AnswerResult SendTemplateAnswer(const TMailFile& mail, const QByteArray& templateName,
                                TMailAccount account, const AnswerEnvironment& env);

// Sends every answer queued so far for web-mail accounts and empties the queue (the end of a
// web-mail account's check). Returns how many went out.
int DrainDeferredAnswers(DeferredAnswerQueue& queue, const AnswerEnvironment& env);

// Builds and sends the reading confirmation for one received mail; nothing is stored. Returns
// the status (empty when sent); failures are logged.
QString SendReceipt(const QByteArray& mailId, const QByteArray& toAddress, const QByteArray& subject,
                    const QByteArray& fromAddress, const AnswerEnvironment& env);

// Runs jobs one after another on a thread of its own. The destructor lets the queued jobs run
// out and waits for the thread.
class AnswerWorker {
public:
    AnswerWorker();
    ~AnswerWorker();
    AnswerWorker(const AnswerWorker&) = delete;
    AnswerWorker& operator=(const AnswerWorker&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run.
    void waitIdle();
    // Set while the program closes: the running send gives up.
    std::atomic<bool>& stopFlag() { return stop_; }

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool quit_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class MailStore;
// Files one copy into the store: StoreMessage of `message` (parsed first), then, holding
// MailIndexLock, `underIndexLock` (when set; it runs even when the copy could not be stored) and
// InsertMailHead with the safe index save. A failed save takes the record out of the index
// again. `record` becomes the record as stored. False (with the reason in `error`) when any step
// failed.
bool FileMailCopy(MailStore& store, TMailFile& record, const QByteArray& message,
                  const std::function<void()>& underIndexLock = {}, QString* error = nullptr);

// The copy filer over the mail store: StoreMessage, then InsertMailHead under MailIndexLock
// with the safe index save; then, with no lock held, `countFolder` for the folder's counter
// (AddToFolderCount under FolderCounterLock, which is the caller's). False when any step failed,
// the index save included (the record then leaves the index again and nothing is counted).
std::function<bool(const TMailFile& record, const QByteArray& message)>
FileCopyIntoStore(MailStore& store, std::function<void(const QByteArray& folder)> countFolder = {});

// The reading confirmation handed to the worker (the GUI thread never speaks SMTP). `done`, when
// set, gets SendReceipt's status on the worker thread.
void PostReceipt(AnswerWorker& worker, const QByteArray& mailId, const QByteArray& toAddress,
                 const QByteArray& subject, const QByteArray& fromAddress, const AnswerEnvironment& env,
                 std::function<void(const QString& status)> done = {});

// The answer path of the filter rules: every answer is handed to the worker.
std::function<void(const TMailFile&, const QByteArray&, const TMailAccount&)>
AnswerOnWorker(AnswerWorker& worker, const AnswerEnvironment& env);

}  // namespace vexo
