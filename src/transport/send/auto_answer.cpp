/*
 * Turns a template into a finished mail, sends it and, for template answers, files a copy.
 * ApplyTemplate fills in the text and may name another account, BuildMimeMessage and
 * AddressOutgoingMessage make the message, and SendMailWithAccount delivers it; an empty status
 * means success throughout. PostReceipt and AnswerOnWorker put that work on an AnswerWorker, whose
 * one thread takes jobs in the order posted. mutex_ guards its queue and the busy_ and quit_
 * flags. The worker, and a store given to FileCopyIntoStore, must outlive the function objects
 * that refer to them.
 */
#include "transport/send/auto_answer.h"

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/base/system_routines.h"
#include "core/mime/mime_message.h"
#include "core/state/app_state.h"
#include "core/store/mail_store.h"

#include <QTime>

namespace vexo {

namespace {

void Log(const AnswerEnvironment& env, const QByteArray& text)
{
    if (env.log)
        env.log(text);
    else
        AddLog(QString::fromUtf8(text));
}

QStringList ToPaths(const QList<QByteArray>& list)
{
    QStringList out;
    for (const QByteArray& p : list)
        out << QString::fromUtf8(p);
    return out;
}

}  // namespace

// The account comes by value because the template may replace it with another one. Whatever
// happens to the send, a message that could be built also gets a record in result.copy.
AnswerResult SendTemplateAnswer(const TMailFile& mail, const QByteArray& templateName,
                                TMailAccount account, const AnswerEnvironment& env)
{
    AnswerResult result;
    const QList<QByteArray> templates = env.templateList ? env.templateList() : QList<QByteArray>();
    TTemplate t;
    ApplyTemplate(GetTemplateText(templates, templateName), account, mail, t, env.templateContext);
    if (!t.MailAccount.isEmpty()) {
        TMailAccount named = account;
        // The lookup fills a separate record, so a failed one cannot leave half-changed settings
        // in account.
        if (env.accountByName && env.accountByName(t.MailAccount, named))
            account = named;
        else
            account.AccountName = kNoAccountName;   // the settings stay as they were
    }

    const QString text = QString::fromUtf8(t.Text);
    TMailFile copy;
    // The charset argument 1 forces UTF-8. A failed build writes its reason into result.status,
    // which is then wrapped in the general failure text.
    std::unique_ptr<OutgoingMessage> message =
        BuildMimeMessage(text, text, 1, copy, t.Html, ToPaths(t.RelatedFiles), ToPaths(t.AttachFiles),
                         &result.status);
    if (!message) {
        result.status = SendStatusText(env.send.messageTexts, 40) + QStringLiteral(" (") + result.status
            + QLatin1Char(')');
        Log(env, "Automatic answer not sent: " + result.status.toUtf8());
        return result;
    }
    AddressOutgoingMessage(*message, t.NewSubject, ExtractMailAddress(mail.FromAddress), account);
    message->setHeader("Auto-Submitted", "auto-replied");

    result.status = SendMailWithAccount(*message, account, env.send);
    const bool sent = result.status.isEmpty();
    if (!sent)
        Log(env, "Automatic answer to " + ExtractMailAddress(mail.FromAddress) + " failed: "
                     + result.status.toUtf8() + "; kept in the to-send folder");

    copy.Subject = RemoveLineBreaks(t.NewSubject);
    copy.ToAddress = RemoveLineBreaks(mail.FromAddress);
    copy.MailDate = NowDayNumber();
    copy.FromAddress = RemoveLineBreaks(account.MailAddress);
    // The copy stays with the account of the received mail, while its folder and sender come from
    // the account that sent the answer.
    copy.Account = mail.Account;
    copy.Folder = sent ? account.SentFolder : account.ToSendFolder;
    copy.MailId = NewSentMailId();
    copy.IsHtml = t.Html;
    copy.Charset = message->charset;
    // BuildMimeMessage has already entered the bare file names here. They are cleared so that the
    // list holds the template's own entries, and each file once.
    copy.Attachments.clear();
    for (const QByteArray& a : t.AttachFiles + t.RelatedFiles)
        copy.Attachments << RemoveLineBreaks(a);
    result.copy = copy;
    if (env.fileCopy) {
        // Filed after a failed send too, since the folder chosen above then is the to-send folder.
        // Without fileCopy, filed stays false.
        result.filed = env.fileCopy(copy, message->toBytes());
        if (!result.filed)
            Log(env, "The copy of the automatic answer to " + ExtractMailAddress(mail.FromAddress)
                         + " could not be stored");
    }
    return result;
}

int DrainDeferredAnswers(DeferredAnswerQueue& queue, const AnswerEnvironment& env)
{
    int sent = 0;
    // takeAll empties the queue before the first send, so an answer that fails is not put back
    // here; it is just left out of the count.
    for (const THMRecord& r : queue.takeAll())
        if (SendTemplateAnswer(r.mail, r.templateName, r.account, env).status.isEmpty())
            ++sent;
    return sent;
}

QString SendReceipt(const QByteArray& mailId, const QByteArray& toAddress, const QByteArray& subject,
                    const QByteArray& fromAddress, const AnswerEnvironment& env)
{
    TMailAccount account;
    // This name marks "nothing found". The result of the address lookup is not looked at; the
    // check before building relies on the name alone.
    account.AccountName = kNoAccountName;
    if (env.accountByAddress)
        env.accountByAddress(toAddress.toLower().trimmed(), account);
    TMailFile work;
    work.MailId = mailId;
    work.FromAddress = fromAddress;
    work.Subject = subject;
    work.ToAddress = account.MailAddress;
    work.Account = account.AccountName;
    TTemplate t;
    ApplyTemplate(env.receiptTemplate ? env.receiptTemplate() : QByteArray(), account, work, t,
                  env.templateContext);
    if (!t.MailAccount.isEmpty()) {
        TMailAccount named = account;
        named.AccountName = kNoAccountName;
        if (env.accountByName && env.accountByName(t.MailAccount, named))
            account = named;
        else
            account.AccountName = kNoAccountName;
    }
    // Checked after the template had its say: a template that names a known account can still send
    // when the address lookup found none, and one that names an unknown account stops the receipt.
    if (account.AccountName == kNoAccountName) {
        Log(env, "No reading confirmation sent: no account for " + RemoveLineBreaks(toAddress));
        return QStringLiteral("no account");
    }
    const QString text = QString::fromUtf8(t.Text);
    TMailFile record;
    QString error;
    std::unique_ptr<OutgoingMessage> message =
        BuildMimeMessage(text, text, 1, record, t.Html, ToPaths(t.RelatedFiles), ToPaths(t.AttachFiles), &error);
    if (!message) {
        Log(env, "No reading confirmation sent: " + error.toUtf8());
        return error;
    }
    AddressOutgoingMessage(*message, t.NewSubject, ExtractMailAddress(fromAddress), account);
    const QString status = SendMailWithAccount(*message, account, env.send);
    if (!status.isEmpty())
        Log(env, "Reading confirmation to " + ExtractMailAddress(fromAddress) + " failed: "
                     + status.toUtf8());
    return status;
}

bool FileMailCopy(MailStore& store, TMailFile& record, const QByteArray& message,
                  const std::function<void()>& underIndexLock, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    std::unique_ptr<MimeMessage> parsed = MimeMessage::parse(message);
    MailStore::PendingInsert pending(store);
    QString storeError;
    // Parsing and storing happen before the index lock is taken, so others wait only for the index
    // work. An unreadable message is never handed to StoreMessage.
    const bool stored = parsed && store.StoreMessage(record, *parsed, &storeError);
    // Declared after pending, so the lock is released before pending ends.
    LockGuard lock(store.locks().mailIndex);
    if (underIndexLock)
        underIndexLock();
    if (!stored)
        return fail(parsed ? storeError : QStringLiteral("the message cannot be read"));
    const MailRecord* inserted = store.InsertMailHead(record, IndexSave::Full);
    if (!inserted)
        return fail(QStringLiteral("the index refused the record"));
    // The record is filed only once the index holding it is saved; otherwise it leaves the index
    // again, so that nothing counts or shows a copy the next start would not have.
    const WriteResult saved = store.lastSaveResult();
    if (!saved) {
        store.RemoveMailHead(inserted);
        return fail(saved.error);
    }
    return true;
}

std::function<bool(const TMailFile& record, const QByteArray& message)>
FileCopyIntoStore(MailStore& store, std::function<void(const QByteArray& folder)> countFolder)
{
    return [&store, countFolder](const TMailFile& record, const QByteArray& bytes) {
        // FileMailCopy changes the record it gets, so it works on a copy, and the folder counted
        // below is the one in the record as stored.
        TMailFile mail = record;
        if (!FileMailCopy(store, mail, bytes))
            return false;
        if (countFolder)
            countFolder(mail.Folder);
        return true;
    };
}

// --- AnswerWorker ----------------------------------------------------------------------------------

AnswerWorker::AnswerWorker() : thread_([this] { run(); }) {}

// Does not set stop_ itself: a caller that wants the running send to give up sets stopFlag first.
// It must not run on the worker thread, which cannot join itself.
AnswerWorker::~AnswerWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AnswerWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void AnswerWorker::waitIdle()
{
    std::unique_lock lock(mutex_);
    // Both conditions are needed, because a running job has already left the queue. A job must not
    // call this: busy_ stays true while it runs, so it would wait forever.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void AnswerWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            // The wait ends with an empty queue only when quit_ is set; jobs still queued at that
            // time are run first.
            if (jobs_.empty()) {
                idle_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock that removes the job, so waitIdle never sees an empty queue
            // with the job not yet marked as running.
            busy_ = true;
        }
        // Runs without the lock, so post does not block meanwhile and a job may post another.
        job();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void PostReceipt(AnswerWorker& worker, const QByteArray& mailId, const QByteArray& toAddress,
                 const QByteArray& subject, const QByteArray& fromAddress, const AnswerEnvironment& env,
                 std::function<void(const QString& status)> done)
{
    AnswerEnvironment jobEnv = env;
    // The copy's stop flag is pointed at the worker's, so setting that one flag reaches the sends
    // queued here.
    jobEnv.send.stop = &worker.stopFlag();
    worker.post([=] {
        const QString status = SendReceipt(mailId, toAddress, subject, fromAddress, jobEnv);
        if (done)
            done(status);
    });
}

std::function<void(const TMailFile&, const QByteArray&, const TMailAccount&)>
AnswerOnWorker(AnswerWorker& worker, const AnswerEnvironment& env)
{
    return [&worker, env](const TMailFile& mail, const QByteArray& name, const TMailAccount& account) {
        // Each job owns copies of the mail, the account and the environment, since the caller's
        // objects may be gone when it runs. The answer's result is dropped; failures show in the
        // log only.
        AnswerEnvironment jobEnv = env;
        jobEnv.send.stop = &worker.stopFlag();
        worker.post([mail, name, account, jobEnv] { SendTemplateAnswer(mail, name, account, jobEnv); });
    };
}

}  // namespace vexo
