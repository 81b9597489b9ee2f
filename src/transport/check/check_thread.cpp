#include "transport/check/check_thread.h"

#include "core/base/mail_addresses.h"
#include "core/base/system_routines.h"
#include "core/base/text_routines.h"
#include "core/login/collected_addresses.h"
#include "core/mime/mime_message.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/server_message.h"
#include "transport/check/store_received.h"
#include "transport/httpmail/webdav_check.h"
#include "transport/imap/imap_client.h"
#include "transport/net/connection_options.h"
#include "core/base/dot_stuffing.h"
#include "transport/pop3/pop3_client.h"

namespace vexo {

struct ChkMThread::Connection {
    explicit Connection(std::atomic<bool>& stop) : pop3(stop), imap(stop) {}
    Pop3Client pop3;
    ImapClient imap;
    bool isImap = false;
    Transport& transport() { return isImap ? imap.transport() : pop3.transport(); }
    QString errorString() const { return isImap ? imap.errorString() : pop3.errorString(); }
};

ChkMThread::ChkMThread(Environment environment)
    : env_(std::move(environment)), observer_(env_.observer ? env_.observer : &defaultObserver_)
{
}

ChkMThread::~ChkMThread()
{
    stopAndJoin();
}

void ChkMThread::start()
{
    join();
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void ChkMThread::requestStop()
{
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
    if (thread_.joinable()) {
        requestStop();
        join();
    }
}

void ChkMThread::setTransport(Transport* transport)
{
    std::lock_guard<std::mutex> guard(transportMutex_);
    transport_ = transport;
    if (transport_ && env_.session->app().stopCheckRequested.load())
        transport_->abort();
}

QString ChkMThread::languageLine(int number, const char* english) const
{
    const QStringList& texts = env_.session->app().languageTexts;
    if (number < texts.size() && !texts[number].isEmpty())
        return texts[number];
    return QString::fromUtf8(english);
}

void ChkMThread::log(const QString& text)
{
    AddLog(env_.session->app(), text);
}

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
    return lastIndexSave_;
}

void ChkMThread::Execute()
{
    running_ = true;
    Session& session = *env_.session;
    CheckProfile& profile = *env_.profile;
    {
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
                if (!CheckedAccount.AutoCheck && AccountString.isEmpty())
                    continue;
                MessageCount = -1;
                if (CheckedAccount.Protocol == 2) {
                    if (StopRequested())
                        break;
                    WebDavCheckContext web{session, *env_.store, profile, env_.options, *observer_};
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
                const bool connected = ConnectAccount();
                if (StopAcknowledged)
                    break;
                if (connected) {
                    AccountCheckedBefore = profile.IsAccountChecked(name);
                    profile.UpdateCheckedAccounts(name, false);
                    if (StopRequested())
                        break;
                    for (const QByteArray& mailbox : QList<QByteArray>(MailboxNameList)) {
                        ScanMailbox(mailbox);
                        if (StopAcknowledged)
                            break;
                    }
                    if (StopAcknowledged)
                        break;
                }
                // Complete only when every message could be examined and no preview was asked for.
                profile.UpdateCheckedAccounts(name, connected && !CheckedAccount.PreviewHeader && !PreviewByMenu
                                                        && !skippedForError_);
                Disconnect();
            }
        }
        if (!ConnectFailed)
            log(languageLine(624, "Mail check finished"));
        // After a stop the connection is closed without a further command.
        setTransport(nullptr);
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

    if (account.Protocol != 0 && account.Protocol != 1) {
        MailboxNameList.clear();
        return true;
    }
    QByteArray password = account.Password;
    if (!account.SavePassword && !observer_->sessionPassword(account.AccountName, password))
        password.clear();
    if (StopRequested())
        return false;

    conn_->isImap = account.Protocol == 1;
    Transport& transport = conn_->transport();
    transport.onLog = [this](const QString& text) { log(text); };
    transport.onProgress = [this](qint64 n) { observer_->progress(n, progressMax_); };
    setTransport(&transport);

    if (!conn_->isImap) {
        if (!conn_->pop3.connect(settings, account.Login, password, account.Apop)) {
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
            skippedForError_ = true;
            count = 0;
        }
        MessageCount = count;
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
    for (const ImapMailbox& box : mailboxes)
        if (box.selectable() && !MailboxNameList.contains(box.name))
            MailboxNameList.append(box.name);
    return true;
}

void ChkMThread::ScanMailbox(const QByteArray& mailbox)
{
    const TMailAccount& account = CheckedAccount;
    const bool imap = conn_->isImap;
    const QString name = QString::fromUtf8(account.AccountName);
    currentMailbox_ = mailbox;
    // Each mailbox deletes only what was queued in it.
    MessageNumbersToDelete.clear();

    if (imap) {
        int exists = 0;
        if (conn_->imap.select(mailbox, exists)) {
            MessageCount = exists;
        } else {
            if (StopRequested())
                return;
            log(conn_->imap.errorString());
            skippedForError_ = true;
            MessageCount = -1;
        }
    }
    observer_->progress(0, 0);
    QList<QByteArray> selection;
    bool cancelled = false;
    if (account.PreviewHeader || PreviewByMenu)
        cancelled = !observer_->headerPreview(account, MessageCount, selection, MessageNumbersToDelete);
    if (StopRequested())
        return;
    if (!cancelled) {
        if (selection.size() != MessageCount)
            for (int i = 0; i < MessageCount; ++i)
                selection.append("false");
        KnownMailCountdown = 2;
        int newIndex = 1;
        const bool quick = env_.options.quickCheck && AccountCheckedBefore && !account.DeleteWhenDeleted
            && !account.PreviewHeader && !PreviewByMenu;

        for (int n = MessageCount; n >= 1; --n) {
            progressMax_ = 0;
            observer_->progress(0, 0);
            if (StopRequested())
                return;
            bool skip = selection.value(n - 1) == "true";
            CurrentMailSubject = "Unknown";

            QByteArray header;
            QByteArray prefetched;
            bool haveHeader = imap ? conn_->imap.fetchHeader(n, header) : conn_->pop3.top(n, 0, header);
            if (!haveHeader) {
                if (StopRequested())
                    return;
                log(conn_->errorString());
                log(QStringLiteral("Skip one mail"));
                if (!imap) {
                    // A server without TOP (or a failed one): the header of the whole message.
                    progressMax_ = 0;
                    if (conn_->pop3.retr(n, prefetched)) {
                        header = RemoveDotStuffing(prefetched);
                        haveHeader = true;
                    } else {
                        log(conn_->errorString());
                        prefetched.clear();
                    }
                }
            } else if (!imap) {
                header = RemoveDotStuffing(header);
            }
            if (StopRequested())
                return;
            if (!haveHeader) {
                // Nothing is known of the message: it is neither examined nor deleted.
                skippedForError_ = true;
                continue;
            }

            const ServerMessageFacts facts = ReadServerMessageFacts(header);
            const bool isNew = IsNewServerMessage(*env_.session, *env_.store, *env_.profile, facts.msgId,
                                                  NormalizeAddress(facts.from), account.AccountName,
                                                  account.DeleteAfterDays, MessageNumbersToDelete, n, account,
                                                  facts.date, facts.dateKnown, facts.subject);
            if (isNew && !skip) {
                KnownMailCountdown = 4;
                log(languageLine(611, "Checking mails of ") + name + QStringLiteral(" (") + QString::number(newIndex)
                    + languageLine(635, ". new mail ") + (imap ? QString::fromUtf8(mailbox) : QString())
                    + QStringLiteral(")"));
                ++newIndex;
                CurrentMailSubject = facts.subject;
                CurrentMessageNumber = n;
                DownloadMail(facts.msgId, facts.subject, facts.from, prefetched);
                HeaderIndexDirty = true;
                if (StopRequested())
                    return;
            }
            if (quick && !isNew) {
                if (KnownMailCountdown > 0)
                    --KnownMailCountdown;
                else
                    break;
            }
        }
        SaveMailHeadIndex();
        DeleteOnServer();
    } else {
        MessageNumbersToDelete.clear();
    }
    if (StopRequested())
        return;
    log(languageLine(610, "Checked mails of ") + name);
}

void ChkMThread::DeleteOnServer()
{
    RemoveDuplicates(MessageNumbersToDelete);
    if (MessageNumbersToDelete.isEmpty())
        return;
    if (StopRequested())
        return;
    // What was filed must be in MailHead.dat before the server lets go of it.
    {
        LockGuard index(env_.session->locks().mailIndex);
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
    for (const QByteArray& number : MessageNumbersToDelete) {
        if (StopRequested())
            return;
        const int n = number.toInt();
        const bool ok = imap ? conn_->imap.storeDeleted(n) : conn_->pop3.dele(n);
        if (!ok) {
            if (StopRequested())
                return;
            log(conn_->errorString());
        }
        any = any || ok;
    }
    if (imap && any && !StopRequested() && !conn_->imap.expunge())
        log(conn_->imap.errorString());
    MessageNumbersToDelete.clear();
}

void ChkMThread::Disconnect()
{
    if (!conn_)
        return;
    if (!env_.session->app().stopCheckRequested.load()) {
        if (conn_->isImap) {
            if (conn_->imap.isConnected())
                conn_->imap.logout();
        } else if (conn_->pop3.isConnected()) {
            conn_->pop3.quit();
        }
    }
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

bool ChkMThread::DownloadMail(const QByteArray& msgId, const QByteArray& subject, const QByteArray& from,
                              QByteArray prefetched)
{
    if (StopRequested())
        return false;
    const bool imap = conn_->isImap;
    const int n = CurrentMessageNumber;
    QByteArray stream;
    QByteArray raw;  // IMAP: the source as sent, without dot-stuffing
    bool ok = false;
    qint64 size = 0;
    if (imap) {
        if (!conn_->imap.fetchSize(n, size))
            size = 0;
        progressMax_ = size + 20;
        ok = conn_->imap.fetchMessage(n, raw);
        if (ok)
            stream = AddDotStuffing(raw);
    } else {
        if (!conn_->pop3.list(n, size))
            size = 0;
        progressMax_ = size + 20;
        if (!prefetched.isEmpty()) {
            stream = prefetched;
            ok = true;
        } else {
            ok = conn_->pop3.retr(n, stream);
        }
    }
    if (!ok) {
        if (StopRequested()) {
            MessageNumbersToDelete.removeAll(QByteArray::number(n));
            return false;
        }
        const QString error = conn_->errorString();
        log(error);
        log(QStringLiteral("Couldn't download: ") + QString::fromUtf8(subject));
        // Nothing of it is filed: the message is fetched again at the next check.
        skippedForError_ = true;
        askDownloadError(error);
        return false;
    }
    if (StopRequested()) {
        MessageNumbersToDelete.removeAll(QByteArray::number(n));
        return false;
    }

    // IMAP sends the source itself: it is parsed as it came, not undone from the stuffed copy.
    std::unique_ptr<MimeMessage> message = MimeMessage::parse(imap ? raw : RemoveDotStuffing(stream));
    raw = QByteArray();
    FilingContext ctx{*env_.session, *env_.store, *env_.profile, env_.options};
    ctx.collectedAddresses = env_.collectedAddresses;
    ctx.filterRules = env_.filterRules;
    ctx.filterEnvironment = &env_.filterEnvironment;
    ctx.stopRequested = [this] { return StopRequested(); };
    ctx.log = [this](const QString& text) { log(text); };
    if (env_.options.saveIndexOnce)
        ctx.deferredUnread = &deferredUnread_;
    FilingInput input;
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
    FoldersCreated = FoldersCreated || ctx.foldersCreated;
    progressMax_ = 0;
    observer_->progress(0, 0);
    if (result.filed) {
        indexChanged_ = true;
        if (result.announce)
            NewMailArrived = true;
        return true;
    }
    if (StopAcknowledged || env_.session->app().stopCheckRequested.load()) {
        MessageNumbersToDelete.removeAll(QByteArray::number(n));
        return false;
    }
    log(result.error);
    skippedForError_ = true;
    askDownloadError(result.error);
    return false;
}

CheckFinishedResult ChkMThread::CheckFinished()
{
    CheckFinishedResult result;
    AppState& app = env_.session->app();
    result.logLines = app.takeLog();
    result.indexSave = SaveMailHeadIndex();
    result.stopped = app.stopCheckRequested.load();
    result.closing = app.programClosing.load();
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
