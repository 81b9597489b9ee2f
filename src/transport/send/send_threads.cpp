/*
 * Takes mails from the editor or the store, sends them on worker threads and records the outcome
 * in the store. For an editor mail the work is split: Execute builds and sends it, keeping the
 * built message in a member, and SendDone later runs the outgoing rules on it and files the copy.
 * A stored mail goes through SendStoredMail, which runs the rules before sending, and
 * SendAllThread then moves it. The helpers return an empty status text for success. Results are
 * plain members without a lock, so they may be read only once the thread has been joined.
 */
#include "transport/send/send_threads.h"

#include "core/base/dot_stuffing.h"
#include "core/base/mail_addresses.h"
#include "core/base/system_routines.h"
#include "core/login/collected_addresses.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/option_lists.h"
#include "core/profile/profile_error.h"
#include "core/render/render_store.h"
#include "core/state/session.h"
#include "core/upkeep/mail_selection.h"
#include "core/upkeep/upkeep_context.h"
#include "transport/send/auto_answer.h"

#include <cmath>

namespace vexo {

namespace {

QString Text(const SendThreadEnvironment& env, int number)
{
    return SendStatusText(env.send.messageTexts, number);
}

// The outgoing rules' call: outgoing, message number 0, answers allowed and queued for web-mail
// accounts.
FilterCall OutgoingFilterCall()
{
    FilterCall call;
    call.incoming = false;
    call.messageNumber = 0;
    call.queueAnswers = true;
    call.answersAllowed = true;
    return call;
}

// Runs the rules on `mail` in place: a rule may replace mail.Folder, so both callers put the
// default target folder there first and read it again afterwards. The filter environment is copied
// because `env` is const and ApplyFilterRules gets an object of its own to work with. Without a
// rule list the mail stays as it is.
void RunOutgoingRules(const SendThreadEnvironment& env, const ByteLines& body, TMailFile& mail,
                      const TMailAccount& account)
{
    if (!env.filterRules)
        return;
    FilterCall call = OutgoingFilterCall();
    FilterEnvironment filter = env.filter;
    ApplyFilterRules(*env.filterRules, body, mail, account, call, filter);
}

bool ContainsCaseless(const QList<QByteArray>& list, const QByteArray& entry)
{
    const QByteArray lower = entry.toLower();
    for (const QByteArray& e : list)
        if (e.toLower() == lower)
            return true;
    return false;
}

}  // namespace

// The size plus 4, then a fifth of that sum, rounded. 1000 attached bytes give 1004 + 201 = 1205;
// no attachment gives 4 + 1 = 5, so the maximum is above zero even then.
qint64 EditorSendProgressMaximum(qint64 attachedBytes)
{
    const qint64 maximum = attachedBytes + 4;
    return maximum + qRound64(double(maximum) * 0.2);
}

// Works without the extra 4: 1000 stored bytes give 1200, and 0 gives 0.
qint64 StoredSendProgressMaximum(qint64 storedBytes)
{
    return storedBytes + qRound64(double(storedBytes) * 0.2);
}

// The lower-casing is done on the QString, before the conversion to UTF-8, so that letters outside
// ASCII such as Ä change too. Doing it on the bytes would miss them.
ByteLines LowerCasedBodyLines(const QString& text)
{
    return SplitLines(text.toLower().toUtf8());
}

// To, subject and priority come from the request's sentMail record; the other mail fields come
// from the request itself. `html` is the reverse of the editor's plain-text box.
OutgoingMailInput EditorMailInput(const EditorSendRequest& request, const TMailAccount& account)
{
    OutgoingMailInput in;
    in.to = request.sentMail.ToAddress;
    in.bcc = request.bcc;
    in.cc = request.cc;
    in.attachments = request.attachments;
    in.subject = request.sentMail.Subject;
    in.references = request.references;
    in.htmlLines = request.htmlLines;
    in.plainLines = request.plainLines;
    in.relatedFiles = request.relatedFiles;
    in.account = account;
    // 1 selects UTF-8 and 0 ISO-8859-15, following the meaning of `unicode` in EditorSendRequest.
    in.charset = request.unicode ? 1 : 0;
    in.priorityLevel = request.sentMail.Priority;
    in.html = !request.plainText;
    in.zip = request.zip;
    in.readingConfirmation = request.readingConfirmation;
    return in;
}

// collectAddresses is set only when both the address list and the session exist. The callback
// keeps raw pointers to the two, so they must outlive the returned options.
OutgoingMailOptions EditorMailOptions(const SendThreadEnvironment& env)
{
    OutgoingMailOptions options;
    options.dataFolder = env.dataFolder;
    options.doNotZip = env.doNotZip;
    options.sentBySignature = env.sentBySignature;
    options.messageTexts = env.send.messageTexts;
    CollectedAddressList* collected = env.collectedAddresses;
    Session* session = env.session;
    if (collected && session)
        options.collectAddresses = [collected, session](const QList<QByteArray>& addresses) {
            LockGuard state(session->locks().mailState);
            bool added = false;
            // `|=` evaluates its right side even when `added` is already true; a short-circuiting
            // `||` would skip the addresses after the first new one. The list is saved once for
            // the whole batch, and only if something was new.
            for (const QByteArray& a : addresses)
                added |= collected->AddCollectedAddress(a);
            if (added)
                collected->SaveCollectedAddresses();
        };
    return options;
}

// Returns false with nothing changed when the option is off, there is no list, no address can be
// extracted from `recipient`, or the list already holds it in another letter case.
bool AddWrittenToTrusted(const SendDoneContext& ctx, const QByteArray& recipient)
{
    if (!ctx.addWrittenToTrusted || !ctx.trustedOptionList)
        return false;
    const QByteArray address = ExtractMailAddress(recipient);
    if (address.isEmpty() || ContainsCaseless(*ctx.trustedOptionList, address))
        return false;
    ctx.trustedOptionList->append(address);
    SortOptionList(*ctx.trustedOptionList);
    // Checked separately, since this list may already hold an address that the options list lacks.
    if (ctx.trustedSenderList && !ctx.trustedSenderList->contains(address))
        ctx.trustedSenderList->append(address);
    SavePlainList(ctx.dataFolder, kTrustedListFile, *ctx.trustedOptionList);
    return true;
}

// Builds the mail with the same helpers as SendMThread::Execute but sends nothing. Counter and
// trusted list are touched only after the copy has been stored, so a failed save leaves both as
// they were.
SaveMailResult SaveEditorMail(const SendThreadEnvironment& env, const EditorSendRequest& request,
                              const TMailAccount& account, const QByteArray& folder, bool markAnswered,
                              const SendDoneContext& ctx)
{
    SaveMailResult result;
    if (!env.store) {
        result.status = SendStatusText(env.send.messageTexts, 39);
        return result;
    }
    PreparedMail prepared = PrepareOutgoingMail(EditorMailInput(request, account), EditorMailOptions(env));
    // A mail that could not be built completely is not stored: the editor keeps it.
    if (!prepared.status.isEmpty() || !prepared.message) {
        result.status = prepared.status.isEmpty() ? SendStatusText(env.send.messageTexts, 39) : prepared.status;
        return result;
    }
    TMailFile record = prepared.sentRecord;
    // The builder's record gets its sender and target folder here, before filing; the counter call
    // below uses the same folder.
    record.FromAddress = account.MailAddress;
    record.Folder = folder;
    MailStore& store = *env.store;
    const TMailFile answered = request.answeredMail;
    result.stored = FileMailCopy(store, record, prepared.message->toStoredBytes(),
                                 [&store, answered, markAnswered] {
                                     if (markAnswered && !answered.MailId.isEmpty())
                                         store.MarkMailAnswered(answered);
                                 },
                                 &result.status);
    result.record = record;
    if (!result.stored) {
        // A failed save must leave with a text, as `status` is all the caller has to show. Message
        // text 39 fills in when FileMailCopy gave none.
        if (result.status.isEmpty())
            result.status = SendStatusText(env.send.messageTexts, 39);
        return result;
    }
    result.status.clear();
    if (ctx.counters)
        ctx.counters->mailEntered(record.Folder, false);
    result.trustedAdded = AddWrittenToTrusted(ctx, record.ToAddress);
    return result;
}

// --------------------------------------------------------------------------- SendThreadBase

SendThreadBase::SendThreadBase(SendThreadEnvironment environment, SendObserver* observer)
    : env_(std::move(environment)), observer_(observer ? observer : &defaultObserver_)
{
    // The environment points at this object's own stop flag and the password callback captures
    // `this`. Both stay valid because the class cannot be copied.
    env_.send.stop = &stop_;
    // Without a sessionPassword function, env_.send keeps the getSessionPassword it came with.
    if (auto ask = env_.sessionPassword)
        env_.send.getSessionPassword = [ask, this](const QByteArray& account) { return ask(account, stop_); };
}

// Destroying a std::thread that is still joinable ends the program, hence the join. The derived
// destructors must already have made the same call: by now their members, which Execute uses, are
// gone.
SendThreadBase::~SendThreadBase()
{
    stopAndJoin();
}

void SendThreadBase::start()
{
    // An earlier run is waited for first, since assigning to a joinable std::thread terminates the
    // program. stop_ is not cleared, so a stop requested before start still holds.
    join();
    if (env_.store)
        transfer_ = std::make_unique<MailStore::TransferRun>(*env_.store);
    // Set before the thread exists. Set afterwards, it could overwrite the false of an Execute
    // that ended quickly, and running() would stay true.
    running_ = true;
    thread_ = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            // Execute reports its own failures; nothing may leave the thread.
        }
        // Cleared before threadEnded, so the observer already sees running() as false. The thread
        // is still joinable at that point and must not be joined from inside the callback, which
        // runs on it.
        running_ = false;
        observer_->threadEnded();
    });
}

void SendThreadBase::join()
{
    if (thread_.joinable())
        thread_.join();
}

void SendThreadBase::stopAndJoin()
{
    if (thread_.joinable()) {
        requestStop();
        join();
    }
}

// --------------------------------------------------------------------------- SendMThread

SendMThread::SendMThread(SendThreadEnvironment environment, EditorSendRequest request, SendObserver* observer)
    : SendThreadBase(std::move(environment), observer), request_(std::move(request))
{
    // Copied from the member: the parameter `request` has been moved from by now.
    SentMail = request_.sentMail;
}

SendMThread::~SendMThread()
{
    // The body must be over before the members it uses go.
    stopAndJoin();
}

// Each early return leaves Succeeded false and the reason in Status; SendDone passes both on.
void SendMThread::Execute()
{
    Succeeded = false;
    ProgressMaximum = 0;
    observer_->progress(0, 0);

    // An account that is gone (renamed or deleted since the editor was opened) fails here.
    bool found = false;
    // Caught here because the catch-all in start would end the thread with no reason in Status.
    try {
        found = env_.accounts && env_.accounts->GetAccountByName(SentMail.Account, Account);
    } catch (const ProfileFileError& e) {
        Status = Text(env_, 42) + QStringLiteral(" (") + QString::fromStdString(e.what()) + QLatin1Char(')');
        return;
    }
    if (!found) {
        Status = Text(env_, 42);
        return;
    }

    const OutgoingMailInput in = EditorMailInput(request_, Account);
    const OutgoingMailOptions options = EditorMailOptions(env_);
    CollectedAddressList* collected = env_.collectedAddresses;
    Session* session = env_.session;

    PreparedMail prepared = PrepareOutgoingMail(in, options);
    Status = prepared.status;
    if (!Status.isEmpty())
        return;
    // Kept in a member because SendDone files this same message after the thread has ended.
    message_ = std::move(prepared.message);
    SentMail = prepared.sentRecord;

    ProgressMaximum = EditorSendProgressMaximum(SentMail.FullEnd);
    observer_->progress(0, ProgressMaximum);
    // A copy, so the progress callback belongs to this one send. Its `stop` pointer still leads to
    // stop_.
    SendEnvironment send = env_.send;
    const qint64 maximum = ProgressMaximum;
    SendObserver* observer = observer_;
    send.onWriteProgress = [observer, maximum](qint64 bytes) { observer->progress(bytes, maximum); };
    Status = SendMailWithAccount(*message_, Account, send);

    // The To text is collected as one entry, also when the send failed.
    if (collected && session && !SentMail.ToAddress.isEmpty()) {
        LockGuard state(session->locks().mailState);
        if (collected->AddCollectedAddress(SentMail.ToAddress))
            collected->SaveCollectedAddresses();
    }
    Succeeded = Status.isEmpty();
}

// Works once: message_ is released on both paths, so a second call returns only `succeeded` and
// `status` and files nothing. Must run after the thread has ended, since it changes members that
// Execute writes.
SendDoneResult SendMThread::SendDone(const SendDoneContext& ctx)
{
    SendDoneResult result;
    result.succeeded = Succeeded;
    result.status = Status;
    if (!Succeeded || !message_ || !env_.store) {
        message_.reset();
        return result;
    }
    // The account's sent folder is the default; it has to be set before the rules run, or it would
    // overwrite the folder a rule chose.
    SentMail.FromAddress = Account.MailAddress;
    SentMail.Folder = Account.SentFolder;

    // The outgoing rules may move the copy (or answer it) before it is stored.
    QStringList lines;
    for (const QByteArray& l : request_.plainLines)
        lines << QString::fromUtf8(l);
    RunOutgoingRules(env_, LowerCasedBodyLines(lines.join(QLatin1Char('\n'))), SentMail, Account);

    // The stored copy keeps the Bcc header; the index marks the answered mail in the same hold.
    MailStore& store = *env_.store;
    const TMailFile answered = request_.answeredMail;
    // `filed` is separate from `succeeded`: the mail has already gone out, so a store error is
    // reported in fileError and does not turn the send into a failure.
    result.filed = FileMailCopy(store, SentMail, message_->toStoredBytes(),
                                [&store, answered] {
                                    if (!answered.MailId.isEmpty())
                                        store.MarkMailAnswered(answered);
                                },
                                &result.fileError);
    result.sentCopy = SentMail;

    // Done even when filing failed, because the recipient was written to all the same. The counter
    // below depends on `filed`, and uses the folder as the rules left it.
    result.trustedAdded = AddWrittenToTrusted(ctx, SentMail.ToAddress);

    // A copy in a to-send folder always counts; elsewhere only where the folder counts all mails.
    if (result.filed && ctx.counters)
        ctx.counters->mailEntered(SentMail.Folder, false);
    message_.reset();
    return result;
}

// --------------------------------------------------------------------------- SendStoredMail

bool SendStoredMail(TMailFile& work, const SendThreadEnvironment& env, std::atomic<bool>& stop,
                    SendObserver* observer, QString* status)
{
    // Puts the text into `status`, which may be null, and returns false, so that each check below
    // can end the function in one statement.
    auto fail = [&](const QString& text) {
        if (status)
            *status = text;
        return false;
    };
    if (!env.store)
        return fail(Text(env, 39));
    MailStore& store = *env.store;
    QByteArray stored;
    QString error;
    if (!store.LoadMailSourceText(work, stored, &error))
        return fail(Text(env, 39) + QStringLiteral("(") + error + QLatin1Char(')'));
    // The dots added for storage are removed before parsing. SmtpDataBlock adds them again on the
    // way out; a line ".x" kept as "..x" would otherwise leave with three dots and arrive with
    // two.
    std::unique_ptr<OutgoingMessage> message = OutgoingMessage::fromStored(RemoveDotStuffing(stored));
    if (!message)
        return fail(Text(env, 39));

    const ByteLines body = LowerCasedBodyLines(GetMailDisplayText(store, work));

    // A mail whose From matches no account has no server to go to.
    TMailAccount account;
    bool found = false;
    // Turned into an ordinary failure of this one mail; an exception passing through here would
    // end the whole run of SendAllThread.
    try {
        found = env.accounts && env.accounts->GetAccountByAddress(work.FromAddress, account);
    } catch (const ProfileFileError& e) {
        return fail(Text(env, 42) + QStringLiteral(" (") + QString::fromStdString(e.what()) + QLatin1Char(')'));
    }
    if (!found)
        return fail(Text(env, 42) + QStringLiteral(" (") + QString::fromUtf8(work.FromAddress) + QLatin1Char(')'));

    // Runs before the send, unlike in SendMThread. The folder left in `work` is the one
    // SendAllThread moves the mail to.
    RunOutgoingRules(env, body, work, account);

    const qint64 maximum = StoredSendProgressMaximum(work.FullEnd - work.FullStart);
    if (observer)
        observer->progress(0, maximum);
    SendEnvironment send = env.send;
    // The caller's flag replaces the one in `env`, so this function can also be stopped when it is
    // used without a thread object.
    send.stop = &stop;
    if (observer)
        send.onWriteProgress = [observer, maximum](qint64 bytes) { observer->progress(bytes, maximum); };
    const QString result = SendMailWithAccount(*message, account, send);
    if (!result.isEmpty())
        return fail(result);
    if (status)
        status->clear();
    return true;
}

// --------------------------------------------------------------------------- SendAllThread

SendAllThread::SendAllThread(SendThreadEnvironment environment, SendObserver* observer)
    : SendThreadBase(std::move(environment), observer)
{
}

// Execute writes to this class's Failures and WorkRecord, so it has to be over before they are
// destroyed.
SendAllThread::~SendAllThread()
{
    stopAndJoin();
}

// Works in two phases: it first collects the to-send mails under the index lock, then sends them
// one by one without holding it. A mail that fails is noted and the loop goes on; only a missing
// store or session, or a stop, ends the run early.
void SendAllThread::Execute()
{
    Finished = false;
    SentCount = 0;
    Failures.clear();
    ErrorText.clear();
    if (!env_.store || !env_.session) {
        ErrorText = QStringLiteral("no mail store");
        return;
    }
    MailStore& store = *env_.store;
    ProgramLocks& locks = env_.session->locks();

    ByteLines pairs;
    {
        LockGuard counter(locks.folderCounter);
        pairs = env_.session->lists().outboxSentPairs;
    }

    // The mails of every to-send folder, newest first: subject, To, date text, From, account,
    // ID, folder.
    struct Entry {
        // Holds copies of the head lines and no pointers to records, because the index can change
        // once the lock is released. ReadMailHead uses these values to find the mail again.
        QByteArray subject, to, dateText, from, account, id, folder;
    };
    QList<Entry> entries;
    {
        LockGuard index(locks.mailIndex);
        store.ForEachMailHead([&](const MailRecord& record) {
            // Returning true goes on to the next head, so a damaged record is passed over and does
            // not end the walk.
            if (record.damaged())
                return true;
            const QByteArray folder = store.MailHeadLine(&record, 5);
            if (IsToSendFolder(pairs, folder))
                entries.append({store.MailHeadLine(&record, 0), store.MailHeadLine(&record, 1),
                                store.MailHeadLine(&record, 2), store.MailHeadLine(&record, 3),
                                store.MailHeadLine(&record, 4), store.MailHeadLine(&record, 6), folder});
            return true;
        });
    }

    UpkeepContext ctx;
    ctx.store = &store;
    SendObserver* observer = observer_;
    ctx.showRowCount = [observer] { observer->mailMoved(); };

    for (const Entry& e : entries) {
        // Checked before each mail. Mails not reached yet stay in their folders, and Finished
        // stays false.
        if (stop_) {
            ErrorText = Text(env_, 1);
            return;
        }
        TMailFile work;
        work.Attachments.clear();
        // A mail the user deleted or moved out of its to-send folder since the walk is left alone.
        if (!store.ReadMailHead(e.id, e.dateText, e.from, e.subject, e.to, work) || work.Folder != e.folder)
            continue;
        WorkRecord = work;
        observer_->showMail(work.FromAddress, work.ToAddress, work.Subject);
        observer_->progress(0, 0);

        // The old folder is kept for the move below, since `work` gets the sent folder before the
        // send. That order lets an outgoing rule in SendStoredMail still choose another target.
        const QByteArray oldFolder = work.Folder;
        work.Folder = SentFolderOf(pairs, oldFolder);
        QString status;
        // On failure the loop skips the move, so the mail can be tried again in a later run.
        if (!SendStoredMail(work, env_, stop_, observer_, &status)) {
            Failures.append({work.Subject, work.ToAddress, status});
            continue;
        }
        // Counted before the move, because the mail is out whatever happens to the index. With
        // three mails sent and one move not saved, SentCount is 3 and Failures has one entry.
        ++SentCount;
        WorkRecord = work;
        WriteResult saved;
        MoveMailHeadToFolder(ctx, work.Subject, work.FromAddress, work.ToAddress, work.MailDate, work.Folder,
                             oldFolder, work.MailId, &saved);
        if (!saved)
            Failures.append({work.Subject, work.ToAddress,
                             QStringLiteral("sent, but the move to %1 could not be saved: %2")
                                 .arg(QString::fromUtf8(work.Folder), saved.error)});
    }
    // Means that the loop reached its end, not that every mail went out; Failures tells that.
    Finished = true;
}

// A stopped run never gets message text 4, even with no failure: it gets message text 2 and
// ErrorText at the end.
QString SendAllReportText(const SendAllThread& thread, const QStringList& messageTexts)
{
    if (thread.Finished && thread.Failures.isEmpty())
        return SendStatusText(messageTexts, 4);
    QString text = SendStatusText(messageTexts, 2);
    for (const SendAllFailure& f : thread.Failures) {
        text += QStringLiteral("\n\n\"") + QString::fromUtf8(f.subject) + QStringLiteral("\" (")
            + QString::fromLatin1(f.to) + QStringLiteral("):\n") + f.status;
    }
    if (!thread.Finished && !thread.ErrorText.isEmpty())
        text += QStringLiteral("\n\n") + thread.ErrorText;
    return text;
}

}  // namespace vexo
