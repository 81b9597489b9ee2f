/*
 * Checks mail accounts on a thread of its own: it connects to each account, walks its mailboxes
 * from the newest message down, files what is new, and then deletes the queued messages on the
 * server. MessageNumbersToDelete, serverDeleteClaims_ and the scan's marks refer to messages by
 * number, so they are adjusted together whenever an IMAP server reports a change. A stop is a flag
 * in the session that the thread polls through StopRequested(), while requestStop() also aborts
 * the registered transport under a mutex. CheckFinished() gathers the results and must run after
 * the thread has been joined.
 */
#include "transport/check/check_thread.h"

#include "core/base/mail_addresses.h"
#include "core/base/system_routines.h"
#include "core/base/text_routines.h"
#include "core/login/collected_addresses.h"
#include "core/mime/mime_message.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/preview_decision.h"
#include "transport/check/server_message.h"
#include "transport/check/server_preview.h"
#include "transport/check/store_received.h"
#include "transport/httpmail/webdav_check.h"
#include "transport/imap/imap_client.h"
#include "transport/net/connection_options.h"
#include "core/base/dot_stuffing.h"
#include "transport/pop3/pop3_client.h"

#include <limits>

namespace vexo {

// Holds both clients, of which isImap selects the one in use. ConnectAccount makes a new object
// for each account, so no protocol state is carried from one server to the next. Both clients
// watch the same stop flag.
struct ChkMThread::Connection {
    explicit Connection(std::atomic<bool>& stop) : pop3(stop), imap(stop) {}
    Pop3Client pop3;
    ImapClient imap;
    bool isImap = false;
    Transport& transport() { return isImap ? imap.transport() : pop3.transport(); }
    QString errorString() const { return isImap ? imap.errorString() : pop3.errorString(); }
};

// The later initializers read env_ and not the moved-from parameter, so env_ has to be declared
// before observer_ and languageTexts_ in the class.
ChkMThread::ChkMThread(Environment environment)
    : env_(std::move(environment)), observer_(env_.observer ? env_.observer : &defaultObserver_),
      languageTexts_(env_.session->app().languageTexts)
{
}

ChkMThread::~ChkMThread()
{
    // Destroying a std::thread that is still joinable ends the program, and Execute uses this
    // object until it returns.
    stopAndJoin();
}

void ChkMThread::start()
{
    // Assigning to a joinable std::thread would end the program, so an earlier run is collected
    // first.
    join();
    // The thread's own copy: the window thread may load another language meanwhile.
    languageTexts_ = env_.session->app().languageTexts;
    // Set before the thread exists, so that the caller sees a running check as soon as start()
    // returns.
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void ChkMThread::requestStop()
{
    // The flag is set before the lock is taken, and setTransport() tests it under the same lock. A
    // transport registered before the lock is aborted here; one registered afterwards is aborted
    // there. Either way a stop cannot slip in between.
    env_.session->app().stopCheckRequested = true;
    std::lock_guard<std::mutex> guard(transportMutex_);
    if (transport_)
        transport_->abort();
}

void ChkMThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void ChkMThread::stopAndJoin()
{
    // A thread that has finished its work stays joinable until it is joined, so the stop flag is
    // set in that case too.
    if (thread_.joinable()) {
        requestStop();
        join();
    }
}

void ChkMThread::setTransport(Transport* transport)
{
    // Passing null under the lock before a connection is freed keeps requestStop() from calling
    // abort() on a destroyed transport.
    std::lock_guard<std::mutex> guard(transportMutex_);
    transport_ = transport;
    if (transport_ && env_.session->app().stopCheckRequested.load())
        transport_->abort();
}

QString ChkMThread::languageLine(int number, const char* english) const
{
    if (number < languageTexts_.size() && !languageTexts_[number].isEmpty())
        return languageTexts_[number];
    return QString::fromUtf8(english);
}

void ChkMThread::log(const QString& text)
{
    AddLog(env_.session->app(), text);
}

// More than a query: once a stop is asked for, it tells the observer a single time and saves the
// index, which takes the mailIndex lock and may write files. StopAcknowledged then lets callers
// see that a stop was noticed without calling this again.
bool ChkMThread::StopRequested()
{
    if (!env_.session->app().stopCheckRequested.load())
        return false;
    if (!StopAcknowledged) {
        StopAcknowledged = true;
        observer_->stopAcknowledged();
    }
    SaveMailHeadIndex();
    return true;
}

WriteResult ChkMThread::SaveMailHeadIndex()
{
    // Every insert of this check is already durable (journal) or waits for this save ("save
    // once"); MailHead.dat itself is rewritten here, once per mailbox and at a stop.
    if (indexChanged_) {
        LockGuard index(env_.session->locks().mailIndex);
        // A failed save leaves indexChanged_ set, so the next call tries again.
        lastIndexSave_ = env_.store->SaveMailIndexIfDirty();
        if (lastIndexSave_)
            indexChanged_ = false;
        else
            log(lastIndexSave_.error);
    }
    // The unread entries of the mails filed since the last save, after their index records.
    if (!deferredUnread_.isEmpty()) {
        const WriteResult saved = env_.profile->AddUnreadEntries(deferredUnread_);
        deferredUnread_.clear();
        if (!saved)
            log(saved.error);
    }
    // Gives the result of the latest index save, which may come from an earlier call when nothing
    // has changed since. A failure to add unread entries is logged but not returned.
    return lastIndexSave_;
}

void ChkMThread::Execute()
{
    running_ = true;
    CheckProfile& profile = *env_.profile;
    {
        // Lives until the end of this inner block, so the transfer run is over before running_ is
        // cleared and the observer hears that the thread has ended.
        MailStore::TransferRun transfer(*env_.store);
        FoldersCreated = false;
        NewMailArrived = false;
        StopAcknowledged = false;
        ConnectFailed = false;
        HeaderIndexDirty = false;
        MessageNumbersToDelete.clear();
        MailboxNameList.clear();

        if (!StopRequested()) {
            AccountNames = profile.ListAccountNames();
            const QByteArray all(kCheckAllAccountsCommand);
            if (!AccountString.isEmpty() && AccountString != all) {
                // A menu caption: the account of that exact name, else the caption without its
                // accelerator characters.
                QByteArray name = AccountString;
                // Looking for the exact name first keeps an account really called "A&B" reachable;
                // the caption "&Work" is not in the list and becomes "Work".
                if (!AccountNames.contains(name))
                    name = DeleteChar(AccountString, '&');
                AccountNames = {name};
            }
            for (const QByteArray& name : AccountNames) {
                observer_->progress(0, 0);
                if (StopRequested())
                    break;
                CheckedAccount = TMailAccount();
                if (!profile.GetAccountByName(name, CheckedAccount))
                    continue;
                // The automatic-check setting counts only when no command text was given. The
                // command for all accounts and the choice of one account ignore it.
                if (!CheckedAccount.AutoCheck && AccountString.isEmpty())
                    continue;
                observer_->accountStarted(CheckedAccount.AccountName);
                MessageCount = -1;
                if (CheckedAccount.Protocol == 2) {
                    if (StopRequested())
                        break;
                    // This protocol does not use conn_. The context gets pointers to this object's
                    // flags and callbacks into it, so mail filed there is covered by the same
                    // index save and the same stop handling as the other protocols.
                    WebDavCheckContext web{*env_.session, *env_.store, profile, env_.options, *observer_};
                    web.collectedAddresses = env_.collectedAddresses;
                    web.filterRules = env_.filterRules;
                    web.filterEnvironment = &env_.filterEnvironment;
                    web.deferredUnread = env_.options.saveIndexOnce ? &deferredUnread_ : nullptr;
                    web.previewByMenu = PreviewByMenu;
                    web.stopRequested = [this] { return StopRequested(); };
                    web.saveIndex = [this] { return SaveMailHeadIndex(); };
                    web.log = [this](const QString& text) { log(text); };
                    web.indexChanged = &indexChanged_;
                    web.foldersCreated = &FoldersCreated;
                    if (CheckWebDavAccount(web, CheckedAccount) > 0)
                        NewMailArrived = true;
                    if (StopRequested())
                        break;
                    continue;
                }
                log(languageLine(611, "Checking mails of ") + QString::fromUtf8(name));
                skippedForError_ = false;
                accountLost_ = false;
                serverDeleteClaims_.clear();
                const bool connected = ConnectAccount();
                // ConnectAccount returns false both for a stop and for a failed connection. Only
                // the stop ends the loop; after a failure the next account is tried.
                if (StopAcknowledged)
                    break;
                if (connected) {
                    // The old mark is read before it is cleared on the next line. Clearing it
                    // before the scan means that a check broken off halfway leaves the account
                    // marked as not completely checked.
                    AccountCheckedBefore = profile.IsAccountChecked(name);
                    profile.UpdateCheckedAccounts(name, false);
                    if (StopRequested())
                        break;
                    for (const QByteArray& mailbox : QList<QByteArray>(MailboxNameList)) {
                        ScanMailbox(mailbox);
                        if (StopAcknowledged || accountLost_)
                            break;
                    }
                    if (StopAcknowledged)
                        break;
                }
                // Complete only when every message could be examined and no preview was asked for.
                profile.UpdateCheckedAccounts(name, connected && !CheckedAccount.PreviewHeader && !PreviewByMenu
                                                        && !skippedForError_ && !accountLost_);
                // For POP3 this step carries out the deletions, since the server removes messages
                // at QUIT.
                Disconnect();
            }
        }
        // ConnectFailed is not reset between accounts, so one failed POP3 connection withholds
        // this line for the whole run.
        if (!ConnectFailed)
            log(languageLine(624, "Mail check finished"));
        // After a stop the connection is closed without a further command.
        setTransport(nullptr);
        // A POP3 session closed without QUIT does not remove the messages marked by DELE.
        conn_.reset();
    }
    running_ = false;
    observer_->threadEnded();
}

bool ChkMThread::ConnectAccount()
{
    MessageCount = 0;
    setTransport(nullptr);
    conn_ = std::make_unique<Connection>(env_.session->app().stopCheckRequested);
    const TMailAccount& account = CheckedAccount;
    const QString name = QString::fromUtf8(account.AccountName);

    ConnectionSettings settings;
    settings.host = QString::fromLatin1(account.IncomingHost);
    settings.port = quint16(account.IncomingPort);
    settings.implicitTls = ImplicitTlsForSslMode(account.IncomingSsl);
    settings.proxy = env_.options.proxy;
    settings.idleTimeoutMs = IdleTimeoutForAccount(account.TimeOut);
    settings.maxLineLength = kCheckMaxLineLength;
    settings.splitLongLines = true;
    settings.trustedFingerprints = env_.options.trustedFingerprints;
    settings.limits = env_.options.limits;

    // A protocol without a client here counts as connected with no mailboxes, so the scan loop has
    // nothing to do.
    if (account.Protocol != 0 && account.Protocol != 1) {
        MailboxNameList.clear();
        return true;
    }
    QByteArray password = account.Password;
    // When the password is not stored, the observer is asked for the one of this session. If it
    // has none, the login is tried with an empty password.
    if (!account.SavePassword && !observer_->sessionPassword(account.AccountName, password))
        password.clear();
    if (StopRequested())
        return false;

    conn_->isImap = account.Protocol == 1;
    Transport& transport = conn_->transport();
    transport.onLog = [this](const QString& text) { log(text); };
    // progressMax_ is read at the time of the call, so the maximum a download sets later is used
    // without installing the callback again.
    transport.onProgress = [this](qint64 n) { observer_->progress(n, progressMax_); };
    setTransport(&transport);

    if (!conn_->isImap) {
        if (!conn_->pop3.connect(settings, account.Login, password, account.Apop)) {
            // A stop aborts the transport and so makes the connect fail as well. Testing it first
            // keeps such a failure from discarding the session password or being logged as a
            // connection error.
            if (StopRequested())
                return false;
            observer_->forgetSessionPassword(account.AccountName);
            log(languageLine(633, "Could not connect to ") + name);
            log(conn_->pop3.errorString() + QStringLiteral(" ") + name);
            ConnectFailed = true;
            return false;
        }
        MessageNumbersToDelete.clear();
        int count = 0;
        qint64 size = 0;
        if (!conn_->pop3.stat(count, size)) {
            log(conn_->pop3.errorString());
            // The login worked, so the account goes on with no messages; the flag keeps it from
            // being marked as completely checked.
            skippedForError_ = true;
            count = 0;
        }
        MessageCount = count;
        // POP3 has a single mailbox. One placeholder name lets the same loop serve both protocols,
        // and SelectMailbox sends no command for it.
        MailboxNameList = {QByteArray("Pop")};
        return true;
    }

    if (!conn_->imap.connect(settings, account.Login, password)) {
        if (StopRequested())
            return false;
        observer_->forgetSessionPassword(account.AccountName);
        log(conn_->imap.errorString() + QStringLiteral(" ") + name);
        return false;
    }
    MessageNumbersToDelete.clear();
    MailboxNameList.clear();
    QList<ImapMailbox> mailboxes;
    if (!conn_->imap.list(mailboxes)) {
        log(conn_->imap.errorString());
        skippedForError_ = true;
    }
    // Mailboxes that cannot be selected are left out, and a name the server lists twice is scanned
    // once.
    for (const ImapMailbox& box : mailboxes)
        if (box.selectable() && !MailboxNameList.contains(box.name))
            MailboxNameList.append(box.name);
    return true;
}

// One mailbox's scan: the numbers it works with follow the mailbox as the server reports it.
struct ChkMThread::MailboxScan {
    QByteArray mailbox;
    QList<QByteArray> selection;  // the preview's marks, one per message ("true" = do not download)
    int position = 0;             // the number of the message being examined
    bool currentGone = false;     // that message was expunged meanwhile
    bool unfollowable = false;    // the mailbox changed in a way the numbers cannot follow
    int newIndex = 1;
    // With quick set, a run of known messages ends the scan early.
    bool quick = false;
};

void ChkMThread::ScanMailbox(const QByteArray& mailbox)
{
    const QString name = QString::fromUtf8(CheckedAccount.AccountName);
    MailboxScan scan;
    scan.mailbox = mailbox;
    currentMailbox_ = mailbox;
    // Each mailbox deletes only what was queued in it.
    MessageNumbersToDelete.clear();
    serverDeleteClaims_.clear();

    if (!SelectMailbox(scan))
        return;
    observer_->progress(0, 0);
    // False stands for a cancelled preview as well as for a stop. The StopRequested() test that
    // follows separates them; a plain cancel drops the delete list and goes on to the next
    // mailbox.
    const bool cancelled = !AskHeaderPreview(scan);
    if (StopRequested())
        return;
    if (cancelled) {
        MessageNumbersToDelete.clear();
    } else {
        if (!ExamineMessages(scan))
            return;
        // With the connection gone nothing can be deleted, but what was filed so far is still
        // saved.
        if (accountLost_) {
            SaveMailHeadIndex();
            return;
        }
        FinishMailbox(scan);
    }
    if (StopRequested() || accountLost_)
        return;
    log(languageLine(610, "Checked mails of ") + name);
}

bool ChkMThread::SelectMailbox(MailboxScan& scan)
{
    if (!conn_->isImap)
        return true;
    int exists = 0;
    if (conn_->imap.select(scan.mailbox, exists)) {
        MessageCount = exists;
        return true;
    }
    if (StopRequested())
        return false;
    log(conn_->imap.errorString());
    skippedForError_ = true;
    // While the connection holds, a mailbox that cannot be selected does not end the account. The
    // count -1 makes the preview see 0 messages and the loop in ExamineMessages run zero times.
    MessageCount = -1;
    return !ConnectionLost();
}

namespace {

// The preview reads over the check's own connection, on the check thread.
class ConnectionPreviewSource : public ServerPreviewSource {
public:
    ConnectionPreviewSource(Pop3Client& pop3, ImapClient& imap, bool isImap) : pop3_(pop3), imap_(imap), isImap_(isImap) {}
    bool fetchHeader(int n, QByteArray& header) override
    {
        // TOP with 0 body lines asks for the header alone.
        return isImap_ ? imap_.fetchHeader(n, header) : pop3_.top(n, 0, header);
    }
    bool fetchSize(int n, qint64& size) override { return isImap_ ? imap_.fetchSize(n, size) : pop3_.list(n, size); }
    bool connected() const override { return isImap_ ? imap_.isConnected() : pop3_.isConnected(); }
    QString errorString() const override { return isImap_ ? imap_.errorString() : pop3_.errorString(); }

private:
    Pop3Client& pop3_;
    ImapClient& imap_;
    bool isImap_;
};

}  // namespace

bool ChkMThread::AskHeaderPreview(MailboxScan& scan)
{
    const TMailAccount& account = CheckedAccount;
    if (!account.PreviewHeader && !PreviewByMenu)
        return true;
    const int count = qMax(MessageCount, 0);
    auto request = std::make_shared<ServerPreviewRequest>();
    request->account = account;
    // Changed in the copy only; the examination after the preview still uses the setting in
    // CheckedAccount.
    request->account.DeleteWhenDeleted = false;
    request->deleteList = MessageNumbersToDelete;
    ConnectionPreviewSource source(conn_->pop3, conn_->imap, conn_->isImap);
    const TMailAccount& previewAccount = request->account;
    FillServerPreview(*request, count, source,
                      [this, &previewAccount](const QByteArray& msgId, const QByteArray& from, int number,
                                              double date, bool dateKnown, const QByteArray& subject, qint64 size) {
                          return IsNewServerMessageForPreview(*env_.session, *env_.store, *env_.profile, msgId, from,
                                                              previewAccount, number, date, dateKnown, subject,
                                                              [size] { return size; });
                      });
    if (request->anyFailed)
        log(QStringLiteral("Failure by downloading Message (%1)").arg(request->firstError));
    if (StopRequested())
        return false;
    if (count == 0) {
        // No waiting mail: no window, an empty skip list.
        scan.selection.clear();
        return true;
    }
    // While the window is shown its timer asks for NOOPs; the wait sends them here, on the
    // connection's own thread: IMAP when the account is IMAP and connected, else POP3 when
    // connected.
    Connection* conn = conn_.get();
    // Captures a bare pointer to the connection, so it is valid only during the wait below. The
    // request is shared and a window may hold it longer, which is why it is withdrawn and this
    // function removed once the answer is in.
    request->keepAlive = [conn, imap = previewAccount.Protocol == 1] {
        if (imap && conn->imap.isConnected())
            conn->imap.noop();
        else if (conn->pop3.isConnected())
            conn->pop3.noop();
    };
    ServerPreviewAnswer answer;
    answer.deleteList = MessageNumbersToDelete;
    PendingServerPreview& pending = env_.session->app().pendingServerPreview;
    pending.set(request);
    const bool go = observer_->serverPreview(request, answer) && !answer.cancelled;
    pending.clear(request.get());
    request->withdraw();
    request->keepAlive = nullptr;
    if (go) {
        // Taken over only on a go-ahead; a cancelled preview leaves the marks and the delete list
        // as they were.
        scan.selection = answer.selection;
        MessageNumbersToDelete = answer.deleteList;
    }
    // Comes after the answer is taken over. The answer's numbers describe the mailbox as the
    // preview read it, so changes reported during the wait have to be applied to them as well.
    FollowMailboxChanges(scan);
    return go;
}

bool ChkMThread::ExamineMessages(MailboxScan& scan)
{
    const TMailAccount& account = CheckedAccount;
    // Without a preview the selection is empty, so a mailbox with 3 messages gets three "false"
    // marks and none is skipped.
    if (scan.selection.size() != MessageCount)
        for (int i = 0; i < MessageCount; ++i)
            scan.selection.append("false");
    // Used by the quick scan in ExamineMessage. Starting from 2, the first two known messages
    // lower it to 1 and 0, and the third ends the scan.
    KnownMailCountdown = 2;
    scan.newIndex = 1;
    // A quick scan needs an earlier complete check: only then does a run of known messages suggest
    // that the older ones below it were examined too.
    scan.quick = env_.options.quickCheck && AccountCheckedBefore && !account.DeleteWhenDeleted
        && !account.PreviewHeader && !PreviewByMenu;
    // Newest first. A message expunged meanwhile takes its number with it; `position` follows.
    for (scan.position = MessageCount; scan.position >= 1; --scan.position) {
        const ScanStep step = ExamineMessage(scan);
        if (step == ScanStep::Stopped)
            return false;
        if (step == ScanStep::EndScan)
            break;
    }
    return true;
}

ChkMThread::ScanStep ChkMThread::ExamineMessage(MailboxScan& scan)
{
    const TMailAccount& account = CheckedAccount;
    const bool imap = conn_->isImap;
    progressMax_ = 0;
    observer_->progress(0, 0);
    if (StopRequested())
        return ScanStep::Stopped;
    scan.currentGone = false;
    // Read before the header is fetched, because an expunge reported then removes this message's
    // mark from the list. A position without a mark gives an empty value and is not skipped.
    const bool skip = scan.selection.value(scan.position - 1) == "true";
    CurrentMailSubject = "Unknown";

    QByteArray header;
    QByteArray prefetched;
    ScanStep step = FetchHeader(scan, header, prefetched);
    if (step != ScanStep::Go)
        return step;

    const ServerMessageFacts facts = ReadServerMessageFacts(header);
    const QByteArray from = NormalizeAddress(facts.from);
    qint64 size = -1;
    step = FetchServerSizeIfNeeded(scan, facts.msgId, from, facts.date, facts.subject, size);
    if (step != ScanStep::Go)
        return step;
    // Also called for messages marked to be skipped, since it works on the delete list and the
    // claims as well as giving the answer. The size stays -1 when it was not needed or could not
    // be read.
    const bool isNew = IsNewServerMessage(*env_.session, *env_.store, *env_.profile, facts.msgId, from,
                                          account.AccountName, account.DeleteAfterDays, MessageNumbersToDelete,
                                          scan.position, account, facts.date, facts.dateKnown, facts.subject,
                                          &serverDeleteClaims_, [size] { return size; });
    if (isNew && !skip) {
        // A download allows a longer run: from 4, the fifth known message in a row ends a quick
        // scan.
        KnownMailCountdown = 4;
        log(languageLine(611, "Checking mails of ") + QString::fromUtf8(account.AccountName) + QStringLiteral(" (")
            + QString::number(scan.newIndex) + languageLine(635, ". new mail ")
            + (imap ? QString::fromUtf8(scan.mailbox) : QString()) + QStringLiteral(")"));
        ++scan.newIndex;
        CurrentMailSubject = facts.subject;
        CurrentMessageNumber = scan.position;
        DownloadMail(scan, facts.msgId, facts.subject, facts.from, prefetched, size);
        HeaderIndexDirty = true;
        if (StopRequested())
            return ScanStep::Stopped;
        // After a lost connection or a change that cannot be followed, the remaining positions no
        // longer name messages reliably.
        if (accountLost_ || scan.unfollowable)
            return ScanStep::EndScan;
    }
    if (scan.quick && !isNew) {
        if (KnownMailCountdown > 0)
            --KnownMailCountdown;
        else
            return ScanStep::EndScan;
    }
    return ScanStep::NextMessage;
}

// Go means that header is filled. NextMessage passes over this message alone, EndScan gives up the
// mailbox, and Stopped ends the check. If POP3 had to fetch the whole message, prefetched keeps it
// so that DownloadMail need not transfer it again.
ChkMThread::ScanStep ChkMThread::FetchHeader(MailboxScan& scan, QByteArray& header, QByteArray& prefetched)
{
    const bool imap = conn_->isImap;
    const int n = scan.position;
    bool haveHeader = imap ? conn_->imap.fetchHeader(n, header) : conn_->pop3.top(n, 0, header);
    // Applied before the outcome is judged, because scan.currentGone is set by the changes that
    // came with the reply.
    if (imap && !FollowMailboxChanges(scan))
        return ScanStep::EndScan;
    if (imap && (scan.currentGone || (!haveHeader && conn_->imap.messageGone()))) {
        // Another client took it away: there is nothing to examine, and nothing to delete.
        log(QStringLiteral("Message %1 of %2 is no longer on the server.").arg(n).arg(QString::fromUtf8(scan.mailbox)));
        return ScanStep::NextMessage;
    }
    if (!haveHeader) {
        if (StopRequested())
            return ScanStep::Stopped;
        log(conn_->errorString());
        log(QStringLiteral("Skip one mail"));
        if (ConnectionLost())
            return ScanStep::EndScan;
        if (!imap) {
            // A server without TOP (or a failed one): the header of the whole message.
            progressMax_ = 0;
            if (conn_->pop3.retr(n, prefetched)) {
                // The header gets the unstuffed text, while prefetched stays dot-stuffed like any
                // other stream from retr().
                header = RemoveDotStuffing(prefetched);
                haveHeader = true;
            } else {
                log(conn_->errorString());
                prefetched.clear();
                if (ConnectionLost())
                    return ScanStep::EndScan;
            }
        }
    } else if (!imap) {
        header = RemoveDotStuffing(header);
    }
    if (StopRequested())
        return ScanStep::Stopped;
    if (!haveHeader) {
        // Nothing is known of the message: it is neither examined nor deleted.
        skippedForError_ = true;
        return ScanStep::NextMessage;
    }
    return ScanStep::Go;
}

ChkMThread::ScanStep ChkMThread::FetchServerSizeIfNeeded(MailboxScan& scan, const QByteArray& msgId,
                                                         const QByteArray& from, double date,
                                                         const QByteArray& subject, qint64& size)
{
    // Only a message without a Message-ID that looks like a stored one needs its size to be told
    // apart; the download then reuses it.
    size = -1;
    if (!msgId.isEmpty()
        || StoredCopiesWithoutId(*env_.store, CheckedAccount.AccountName, from, date, subject).isEmpty())
        return ScanStep::Go;
    const int n = scan.position;
    qint64 got = 0;
    const bool ok = conn_->isImap ? conn_->imap.fetchSize(n, got) : conn_->pop3.list(n, got);
    if (conn_->isImap && !FollowMailboxChanges(scan))
        return ScanStep::EndScan;
    if (scan.currentGone || (conn_->isImap && !ok && conn_->imap.messageGone()))
        return ScanStep::NextMessage;
    // A failure on a connection that still works is no obstacle: the result is Go with the size
    // left at -1, and the message is judged without it.
    if (ok) {
        size = got;
    } else {
        if (StopRequested())
            return ScanStep::Stopped;
        log(conn_->errorString());
        if (ConnectionLost())
            return ScanStep::EndScan;
    }
    return ScanStep::Go;
}

void ChkMThread::FinishMailbox(MailboxScan& scan)
{
    // Filed mail is saved before anything is removed from the server.
    SaveMailHeadIndex();
    if (!scan.unfollowable)
        DeleteOnServer(scan);
    MessageNumbersToDelete.clear();
}

// Takes the changes the server has reported and moves every number held for this mailbox along
// with them. Taking them empties the client's list, so each change is applied once. False means
// the numbers can no longer be trusted: deletions are dropped and the scan must end. POP3 returns
// true at once.
bool ChkMThread::FollowMailboxChanges(MailboxScan& scan)
{
    if (!conn_ || !conn_->isImap)
        return true;
    const QList<ImapMailboxChange> changes = conn_->imap.takeMailboxChanges();
    for (const ImapMailboxChange& c : changes) {
        if (scan.unfollowable)
            break;
        const qint64 k = c.number;
        // From 10 messages, an EXISTS of 12 raises the count and moves no number; the two new ones
        // lie above the scan and wait for a later check. An EXPUNGE lowers the count to 9 first,
        // so an EXISTS of 9 after it fits, whereas an 8 cannot be explained.
        if (c.kind == ImapMailboxChange::Exists) {
            // More messages: new mail, above every number held. Fewer without an EXPUNGE for
            // each: which ones went is unknown.
            if (k >= MessageCount) {
                MessageCount = int(qMin<qint64>(k, std::numeric_limits<int>::max()));
                continue;
            }
        } else if (k >= 1 && k <= MessageCount) {
            ExpungeFromNumberList(MessageNumbersToDelete, k);
            serverDeleteClaims_.expunged(k);
            if (k <= scan.selection.size())
                scan.selection.removeAt(k - 1);
            --MessageCount;
            // At position 5, an expunge of 2 moves the position to 4, still the same message, and
            // the loop goes on with 3. An expunge of 5 leaves the position alone: the loop's own
            // step leads to 4, which was not renumbered.
            if (scan.position == k)
                scan.currentGone = true;
            else if (scan.position > k)
                --scan.position;
            if (CurrentMessageNumber > k)
                --CurrentMessageNumber;
            continue;
        }
        // Reached by a count that fell without matching expunges, or by an expunge outside 1 to
        // MessageCount.
        scan.unfollowable = true;
    }
    if (!scan.unfollowable)
        return true;
    // A number that may now name another message could delete the wrong mail, so the whole queue
    // is given up.
    MessageNumbersToDelete.clear();
    serverDeleteClaims_.clear();
    skippedForError_ = true;
    log(QStringLiteral("The mailbox %1 of %2 changed on the server in a way that cannot be followed; nothing is "
                       "deleted in it in this check.")
            .arg(QString::fromUtf8(scan.mailbox), QString::fromUtf8(CheckedAccount.AccountName)));
    return false;
}

// Notes and logs the loss once per account; after that accountLost_ answers directly. It is also
// called just for this effect, as at the end of a failed download.
bool ChkMThread::ConnectionLost()
{
    if (accountLost_)
        return true;
    if (!conn_ || (conn_->isImap ? conn_->imap.isConnected() : conn_->pop3.isConnected()))
        return false;
    accountLost_ = true;
    skippedForError_ = true;
    log(QStringLiteral("The connection to the server of %1 is lost (%2); its check ends here.")
            .arg(QString::fromUtf8(CheckedAccount.AccountName), conn_->errorString()));
    return true;
}

void ChkMThread::DeleteOnServer(MailboxScan& scan)
{
    RemoveDuplicates(MessageNumbersToDelete);
    if (MessageNumbersToDelete.isEmpty())
        return;
    if (StopRequested())
        return;
    // What was filed must be in MailHead.dat before the server lets go of it.
    {
        LockGuard index(env_.session->locks().mailIndex);
        // If this save fails, the delete list is emptied and the mails stay on the server.
        if (env_.store->isDirty()) {
            const WriteResult saved = env_.store->SaveMailIndex();
            lastIndexSave_ = saved;
            if (!saved) {
                log(saved.error);
                MessageNumbersToDelete.clear();
                return;
            }
            indexChanged_ = false;
        }
    }
    const bool imap = conn_->isImap;
    bool any = false;
    // One number at a time: an expunge the server reports meanwhile renumbers the rest.
    while (!MessageNumbersToDelete.isEmpty()) {
        if (StopRequested())
            return;
        // Taken off the list before the command, so that an expunge reported with the reply
        // renumbers only the deletions still to come.
        const int n = MessageNumbersToDelete.takeFirst().toInt();
        const bool ok = imap ? conn_->imap.storeDeleted(n) : conn_->pop3.dele(n);
        // Marked before the changes are followed, so that a later expunge shifts this claim
        // together with the others.
        if (ok)
            serverDeleteClaims_.markDeleted(n);
        any = any || ok;
        if (imap && !FollowMailboxChanges(scan))
            return;
        // One refused deletion is logged and the next is tried, unless the connection is gone or a
        // stop was asked for.
        if (!ok) {
            if (StopRequested())
                return;
            log(conn_->errorString());
            if (ConnectionLost())
                return;
        }
    }
    if (!imap || !any || StopRequested())
        return;
    // IMAP commits here; POP3 at QUIT.
    if (conn_->imap.expunge()) {
        // Drops the replies caused by this expunge; the numbers of this mailbox are finished with.
        conn_->imap.takeMailboxChanges();
        // The claims are recorded only now that the server has confirmed the removal. For POP3 the
        // same happens in Disconnect after QUIT.
        const WriteResult saved = serverDeleteClaims_.commit(*env_.session, *env_.profile);
        if (!saved)
            log(saved.error);
    } else {
        log(conn_->imap.errorString());
        serverDeleteClaims_.clear();
    }
}

void ChkMThread::Disconnect()
{
    if (!conn_)
        return;
    // After a stop no closing command is sent and no claim is committed.
    if (!env_.session->app().stopCheckRequested.load()) {
        if (conn_->isImap) {
            if (conn_->imap.isConnected())
                conn_->imap.logout();
        } else if (conn_->pop3.isConnected() && conn_->pop3.quit()) {
            // The server has committed the deletions of the session.
            const WriteResult saved = serverDeleteClaims_.commit(*env_.session, *env_.profile);
            if (!saved)
                log(saved.error);
        }
    }
    // Whatever was not committed above is forgotten, since its deletion was not confirmed.
    serverDeleteClaims_.clear();
    setTransport(nullptr);
    conn_.reset();
}

void ChkMThread::askDownloadError(const QString& errorText)
{
    AppState& app = env_.session->app();
    const QByteArray number = QByteArray::number(CurrentMessageNumber);
    if (app.stopCheckRequested.load()) {
        // Nobody is asked during a stop: a message that did not arrive stays on the server.
        MessageNumbersToDelete.removeAll(number);
        return;
    }
    // Yes queues the message for deletion on the server although it was not filed. Cancel keeps it
    // and stops the whole check, which the next StopRequested() notices. Any other answer keeps it
    // and goes on.
    switch (observer_->downloadError(CurrentMailSubject, errorText)) {
    case PromptAnswer::Yes:
        if (!MessageNumbersToDelete.contains(number))
            MessageNumbersToDelete.append(number);
        break;
    case PromptAnswer::Cancel:
        MessageNumbersToDelete.removeAll(number);
        app.stopCheckRequested = true;
        break;
    default:
        MessageNumbersToDelete.removeAll(number);
        break;
    }
}

// Fetches the message in CurrentMessageNumber and hands it to FileDownloadedMail; true means that
// it was filed. When a stop interrupts the transfer, its number is taken off the delete list, so a
// mail that was not stored is not removed.
bool ChkMThread::DownloadMail(MailboxScan& scan, const QByteArray& msgId, const QByteArray& subject,
                              const QByteArray& from, QByteArray prefetched, qint64 knownSize)
{
    if (StopRequested())
        return false;
    const bool imap = conn_->isImap;
    const qint64 maxMail = env_.options.limits.maxMailBytes;
    QByteArray stream;
    QByteArray raw;  // IMAP: the source as sent, without dot-stuffing
    qint64 size = knownSize;
    auto gone = [&] {
        if (!imap || !(scan.currentGone || conn_->imap.messageGone()))
            return false;
        log(QStringLiteral("Message %1 of %2 is no longer on the server.")
                .arg(CurrentMessageNumber).arg(QString::fromUtf8(scan.mailbox)));
        // An expunge that was reported took its number off the list already (the number now
        // names the next message); one not reported yet leaves the number naming the gone one.
        if (!scan.currentGone)
            MessageNumbersToDelete.removeAll(QByteArray::number(CurrentMessageNumber));
        return true;
    };
    // A size already read while examining the message is used again.
    if (size < 0) {
        const bool sized = imap ? conn_->imap.fetchSize(CurrentMessageNumber, size)
                                : conn_->pop3.list(CurrentMessageNumber, size);
        if (imap && !FollowMailboxChanges(scan))
            return false;
        if (gone())
            return false;
        // An unknown size counts as 0, so the limit below does not hold the download back.
        if (!sized)
            size = 0;
    }
    progressMax_ = size + 20;
    QString error;
    bool ok = false;
    // Leaves ok false, so the message takes the same path as a failed transfer, with this text in
    // place of the connection's error.
    if (size > maxMail) {
        // Asked before the transfer: the connection stays usable for the other messages.
        error = QStringLiteral("The message is larger than %1 and is not downloaded.").arg(LimitText(maxMail));
    } else if (imap) {
        ok = conn_->imap.fetchMessage(CurrentMessageNumber, raw);
        if (!FollowMailboxChanges(scan))
            return false;
        if (gone())
            return false;
        // Filing gets a dot-stuffed stream for both protocols. IMAP sends none, so the stuffing is
        // added here and raw keeps the source for parsing.
        if (ok)
            stream = AddDotStuffing(raw);
    } else if (!prefetched.isEmpty()) {
        stream = prefetched;
        ok = true;
    } else {
        ok = conn_->pop3.retr(CurrentMessageNumber, stream);
    }
    if (!ok) {
        if (StopRequested()) {
            MessageNumbersToDelete.removeAll(QByteArray::number(CurrentMessageNumber));
            return false;
        }
        if (error.isEmpty())
            error = conn_->errorString();
        log(error);
        log(QStringLiteral("Couldn't download: ") + QString::fromUtf8(subject));
        // Nothing of it is filed: the message is fetched again at the next check.
        skippedForError_ = true;
        askDownloadError(error);
        // Sets accountLost_ when the failure was a broken connection; ExamineMessage tests it
        // right after this call and ends the scan.
        ConnectionLost();
        return false;
    }
    if (StopRequested()) {
        MessageNumbersToDelete.removeAll(QByteArray::number(CurrentMessageNumber));
        return false;
    }
    return FileDownloadedMail(stream, raw, msgId, subject, from);
}

// The callbacks hold this object and the list pointers lead into it, so the context is meant for
// one filing on this thread. deferredUnread stays null unless the index is saved once per mailbox.
FilingContext ChkMThread::MakeFilingContext()
{
    FilingContext ctx{*env_.session, *env_.store, *env_.profile, env_.options, nullptr, nullptr, nullptr, {}, {},
                      nullptr, false};
    ctx.collectedAddresses = env_.collectedAddresses;
    ctx.filterRules = env_.filterRules;
    ctx.filterEnvironment = &env_.filterEnvironment;
    ctx.stopRequested = [this] { return StopRequested(); };
    ctx.log = [this](const QString& text) { log(text); };
    if (env_.options.saveIndexOnce)
        ctx.deferredUnread = &deferredUnread_;
    return ctx;
}

bool ChkMThread::FileDownloadedMail(QByteArray& stream, const QByteArray& raw, const QByteArray& msgId,
                                    const QByteArray& subject, const QByteArray& from)
{
    const bool imap = conn_->isImap;
    const int n = CurrentMessageNumber;
    // IMAP sends the source itself: it is parsed as it came, not undone from the stuffed copy.
    std::unique_ptr<MimeMessage> message = MimeMessage::parse(imap ? raw : RemoveDotStuffing(stream));
    FilingContext ctx = MakeFilingContext();
    FilingInput input;
    // The input borrows the message, the stream and the delete list; they must outlive the call of
    // StoreReceivedMail.
    input.message = message.get();
    input.stream = &stream;
    input.mailboxName = imap ? currentMailbox_ : QByteArray();
    input.account = CheckedAccount;
    input.from = from;
    input.subject = subject;
    input.msgId = msgId;
    input.deleteList = &MessageNumbersToDelete;
    input.messageNumber = n;
    input.previewByMenu = PreviewByMenu;
    const FilingResult result = StoreReceivedMail(ctx, input);
    // Merged before the result is looked at, because a folder may have been created even when the
    // mail was not filed.
    FoldersCreated = FoldersCreated || ctx.foldersCreated;
    progressMax_ = 0;
    observer_->progress(0, 0);
    if (result.filed) {
        // Makes the next SaveMailHeadIndex() write the index.
        indexChanged_ = true;
        if (result.announce)
            NewMailArrived = true;
        return true;
    }
    // A copy that is stored already is no error: nobody is asked and the account can still count
    // as completely checked.
    if (result.alreadyStored)
        return false;
    if (StopAcknowledged || env_.session->app().stopCheckRequested.load()) {
        MessageNumbersToDelete.removeAll(QByteArray::number(n));
        return false;
    }
    log(result.error);
    skippedForError_ = true;
    askDownloadError(result.error);
    return false;
}

// Reads the thread's fields without a lock, hence the join before it. It makes one more attempt at
// an index save that is still open and returns what the window has to act on.
CheckFinishedResult ChkMThread::CheckFinished()
{
    CheckFinishedResult result;
    AppState& app = env_.session->app();
    result.logLines = app.takeLog();
    result.indexSave = SaveMailHeadIndex();
    result.stopped = app.stopCheckRequested.load();
    result.closing = app.programClosing.load();
    // When the program closes during a stopped check, the remaining fields keep their defaults and
    // the collected addresses are not saved here.
    if (result.stopped && result.closing)
        return result;
    result.hangUp = ConnectFailed;
    result.announceNewMail = NewMailArrived;
    result.rebuildFolderTree = FoldersCreated;
    if (env_.collectedAddresses)
        result.addressSave = env_.collectedAddresses->SaveCollectedAddresses();
    return result;
}

}  // namespace vexo
