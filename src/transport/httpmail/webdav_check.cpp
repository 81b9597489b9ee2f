/*
 * Runs one check of a web-mail account through an HttpMailClient, from the root request down to
 * single messages. A WebDavCheck lives for one run(), which passes each folder to checkFolder and
 * each listed message to checkMessage; a false from either ends the account, and ended_ then tells
 * a silent server from a stop. A message is known by its index in the client's Messages:
 * deleteList_ holds it as decimal text, claims_ by number, and moveDeleted turns it back into an
 * href. That listing must therefore stay as it is until the folder's move, which comes after
 * filing and saving the index.
 */
#include "transport/httpmail/webdav_check.h"

#include "core/base/dot_stuffing.h"
#include "core/base/mail_addresses.h"
#include "core/mime/mime_message.h"
#include "core/state/session.h"
#include "core/texts/language_texts.h"
#include "transport/check/server_message.h"
#include "transport/check/store_received.h"
#include "transport/filter/filter_rules.h"
#include "transport/httpmail/httpmail_client.h"

namespace vexo {

bool LooksLikeMail(const QByteArray& raw)
{
    // A mailbox file's separator line may come first.
    if (raw.startsWith("From "))
        return true;
    // The first line is a header field: a name of printable characters without ":", then ":".
    qsizetype i = 0;
    // "Subject: x" reaches its colon at i = 7 and passes, ": x" finds it at i = 0 and fails, and
    // "<html>" followed by a line end fails at the CR. Input that runs out before a colon, empty
    // input included, is no mail.
    while (i < raw.size()) {
        const uchar c = uchar(raw[i]);
        if (c == ':')
            return i > 0;
        if (c <= 32 || c >= 127)
            return false;
        ++i;
    }
    return false;
}

namespace {

// The mail with every line ended by CR LF, as the parser keeps a received one. Most servers send
// it so already; then it is not copied.
QByteArray WithCrlfLines(const QByteArray& mail)
{
    // A last line without CR LF is enough to have the mail rebuilt, as is a CR or LF standing
    // alone: in "a\nb\r\n" the LF at 1 follows "a", so the scan ends there.
    bool clean = mail.isEmpty() || mail.endsWith("\r\n");
    for (qsizetype i = 0; clean && i < mail.size(); ++i) {
        if (mail[i] == '\r')
            clean = i + 1 < mail.size() && mail[i + 1] == '\n';
        else if (mail[i] == '\n')
            clean = i > 0 && mail[i - 1] == '\r';
    }
    return clean ? mail : JoinLines(SplitLines(mail));
}

// The header of a downloaded mail: everything before its first empty line.
QByteArray HeaderPart(const QByteArray& mail)
{
    // The search relies on the line ends made by WithCrlfLines. The + 2 keeps the last field's own
    // CR LF: "A: 1\r\n\r\nBody" matches at 4 and gives the 6 bytes "A: 1\r\n". Without an empty
    // line the whole mail counts as header.
    const qsizetype end = mail.indexOf("\r\n\r\n");
    return end < 0 ? mail : mail.left(end + 2);
}

// Holds references to the context and the account, so both must outlive it.
class WebDavCheck {
public:
    WebDavCheck(WebDavCheckContext& ctx, const TMailAccount& account)
        : ctx_(ctx), account_(account), app_(ctx.session.app()), name_(QString::fromUtf8(account.AccountName))
    {
    }

    int run();

private:
    bool stopped() { return ctx_.stopRequested ? ctx_.stopRequested() : app_.stopCheckRequested.load(); }
    void log(const QString& text)
    {
        if (ctx_.log)
            ctx_.log(text);
    }
    QString text(int line, const char* english) const
    {
        return LanguageText(app_, line, QString::fromUtf8(english));
    }
    // Returns the count so far, because mails filed before the failure are still to be announced.
    // An empty reason leaves just the closing log line.
    int fail(const QString& why)
    {
        if (!why.isEmpty())
            log(why);
        log(QStringLiteral("Couldn't check ") + name_);
        return count_;
    }
    // The user's answer about listing entry `index`: Yes queues it for deletion, No and Cancel
    // take it off the list, Cancel also stops the check. Nobody is asked once a stop is asked for.
    void answer(PromptAnswer a, int index)
    {
        const QByteArray number = QByteArray::number(index);
        if (a == PromptAnswer::Yes) {
            AddNumberOnce(deleteList_, index);
            return;
        }
        deleteList_.removeAll(number);
        if (a == PromptAnswer::Cancel)
            app_.stopCheckRequested = true;
    }
    void askDownloadError(int index, const QByteArray& subject, const QString& error)
    {
        // Reads the flag itself rather than stopped(), whose callback also acknowledges the stop.
        // The entry comes off the list, so an unanswered question never deletes anything.
        if (app_.stopCheckRequested.load()) {
            deleteList_.removeAll(QByteArray::number(index));
            return;
        }
        answer(ctx_.observer.downloadError(subject, error), index);
    }
    void askDelete(int index, const QByteArray& subject, const QString& error)
    {
        if (app_.stopCheckRequested.load()) {
            deleteList_.removeAll(QByteArray::number(index));
            return;
        }
        answer(ctx_.observer.deleteFromServer(subject, error), index);
    }

    // One folder; false when the account ends (a stop, or the server is gone).
    bool checkFolder(const TFolderInfo& folder);
    // One message of the folder's listing; false when the account ends.
    bool checkMessage(const TFolderInfo& folder, int index);
    FilingResult storeWebMail(const QByteArray& raw, const ServerMessageFacts& facts, const QByteArray& webFolder,
                              int index);
    void moveDeleted(const TFolderInfo& folder);
    void sendDeferredAnswers();

    WebDavCheckContext& ctx_;
    const TMailAccount& account_;
    AppState& app_;
    const QString name_;
    std::unique_ptr<HttpMailClient> client_;
    QList<QByteArray> deleteList_;  // `WebDavDeleteList`
    ServerDeleteClaims claims_;     // ServerDel.dat requests matched in the current folder
    // Counts the mails to announce over the whole account, while newIndex_ restarts in each folder
    // and counts every filed one for the log.
    int count_ = 0;
    int newIndex_ = 0;
    bool ended_ = false;  // the server stopped answering: the account ends
    QString endReason_;
};

int WebDavCheck::run()
{
    // A working copy: with SavePassword it is used as stored; otherwise sessionPassword is handed
    // it, and an empty Login or a false answer clears it.
    QByteArray password = account_.Password;
    // Without a login nothing is asked for: no request is made.
    if (!account_.SavePassword
        && (account_.Login.isEmpty() || !ctx_.observer.sessionPassword(account_.AccountName, password)))
        password.clear();

    // The connection polls the program's stop flag itself, so a Cancel in a prompt, which raises
    // that flag, also cuts short a running request.
    client_ = std::make_unique<HttpMailClient>(
        HttpMailSettingsFor(account_, password, ctx_.options.trustedFingerprints, &app_.stopCheckRequested));
    client_->connection().onLog = [this](const QString& t) { log(t); };
    client_->connection().onProgress = [this](qint64 received, qint64 total) {
        // With 1000 bytes announced, a complete body reports 1000 of 1020, leaving a rest for the
        // filing; storeWebMail then reports 0 of 0. An unknown size stays 0.
        ctx_.observer.progress(received, total > 0 ? total + 20 : 0);
    };

    log(text(611, "Checking mails of ") + name_);
    const bool rootAnswered = client_->WebDavConnectRoot();
    // Looked at before failed(), here and after the later requests, so that a request cut short by
    // a stop is not reported as a failed check.
    if (stopped())
        return count_;
    if (client_->failed()) {
        // A password the server turned down must not be offered again from the session's memory.
        if (client_->lastAnswer().loginRefused || client_->lastAnswer().status == 401)
            ctx_.observer.forgetSessionPassword(account_.AccountName);
        // A refusal was logged where it happened.
        return fail(client_->lastAnswer().refused ? QString() : client_->errorString());
    }
    if (rootAnswered) {
        const bool rootRead = client_->ParseWebDavRoot();
        if (stopped())
            return count_;
        if (rootRead) {
            client_->LoadWebDavFolders();
            if (stopped())
                return count_;
            if (client_->failed())
                return fail(QString());
        }
        // The matching call at the end is reached only when no folder ended the account; a stopped
        // or failed pass over the folders makes this one alone.
        ctx_.profile.UpdateCheckedAccounts(account_.AccountName, false);
        // Loops over a copy of the list, so the folder references stay valid whatever the client
        // does to Folders meanwhile.
        for (const TFolderInfo& folder : QList<TFolderInfo>(client_->Folders)) {
            if (!checkFolder(folder))
                return ended_ ? fail(endReason_) : count_;
        }
    }
    client_.reset();
    sendDeferredAnswers();
    ctx_.profile.UpdateCheckedAccounts(account_.AccountName, !account_.PreviewHeader);
    log(text(610, "Checked mails of ") + name_);
    return count_;
}

bool WebDavCheck::checkFolder(const TFolderInfo& folder)
{
    if (stopped())
        return false;
    const bool special = client_->IsSpecialFolder(folder.href);
    if (special) {
        // Without this the previous folder's listing would be gone through again under this
        // folder's name.
        client_->Messages.clear();
    } else {
        client_->LoadWebDavMessages(folder.href);
        if (stopped())
            return false;
        if (client_->failed()) {
            ended_ = true;
            endReason_ = client_->errorString();
            return false;
        }
    }
    // Indexes start again at 0 with each listing; a leftover "3" would name a different message
    // here.
    deleteList_.clear();
    claims_.clear();
    newIndex_ = 0;
    for (int i = int(client_->Messages.size()) - 1; i >= 0; --i)
        if (!checkMessage(folder, i))
            return false;
    log(text(610, "Checked mails of ") + name_);
    if (ctx_.saveIndex) {
        // When saving fails, the emptied list gives moveDeleted no names: it returns without a
        // request, and the server keeps its copies.
        const WriteResult saved = ctx_.saveIndex();
        if (!saved) {
            // What was filed must be in MailHead.dat before the server lets go of it.
            deleteList_.clear();
        }
    }
    if (!special && (!account_.LeaveOnServer || account_.DeleteWhenDeleted))
        moveDeleted(folder);
    return !stopped();
}

bool WebDavCheck::checkMessage(const TFolderInfo& folder, int index)
{
    if (stopped())
        return false;
    const TMailInfo entry = client_->Messages[index];
    const HttpAnswer got = client_->GetMessage(entry.href);
    if (got.stopped || stopped())
        return false;
    // Must come before the test of answered: a refused URL may have no answer, and would otherwise
    // end the account instead of skipping one message.
    if (got.refused)
        return true;  // logged; not this server's message
    // No answer at all means the server is gone, so the remaining messages are not tried. A status
    // such as 404 concerns this message alone and is handled below.
    if (!got.answered) {
        ended_ = true;
        endReason_ = got.error;
        return false;
    }
    if (!got.ok()) {
        log(got.error);
        log(QStringLiteral("Couldn't download: ") + QString::fromUtf8(entry.subject));
        askDownloadError(index, entry.subject, got.error);
        // Asked again because the user may have ended the check with Cancel in the prompt.
        return !stopped();
    }

    // As the parser would keep it: every line ended by CR LF.
    const QByteArray raw = WithCrlfLines(got.body);
    // A server can answer 200 with something else, such as an HTML page, so a good status does not
    // prove that the body is a mail.
    if (!LooksLikeMail(raw)) {
        const QString why = QStringLiteral("%1 is not a mail").arg(QString::fromUtf8(entry.href));
        log(why);
        askDelete(index, entry.subject, why);
        return !stopped();
    }
    const ServerMessageFacts facts = ReadServerMessageFacts(HeaderPart(raw));
    const bool isNew = IsNewServerMessage(ctx_.session, ctx_.store, ctx_.profile, facts.msgId,
                                          NormalizeAddress(facts.from), account_.AccountName,
                                          account_.DeleteAfterDays, deleteList_, index, account_, facts.date,
                                          facts.dateKnown, facts.subject, &claims_);
    if (!isNew)
        return true;
    // The number is the one this mail gets if it is filed: after two filed mails the English text
    // reads "(3. new mail in ...". A mail that fails to be filed leaves its number to the next.
    log(text(611, "Checking mails of ") + name_ + QStringLiteral(" (") + QString::number(newIndex_ + 1)
        + text(613, ". new mail in ") + QString::fromUtf8(folder.name) + text(614, "") + QStringLiteral(")"));
    const FilingResult filed = storeWebMail(raw, facts, folder.name, index);
    if (filed.filed) {
        ++newIndex_;
        if (filed.announce)
            ++count_;
        // Queued only once the mail is filed, and moved only after the index is saved, so a mail
        // that could not be kept here is not removed there on this account.
        if (!account_.LeaveOnServer)
            AddNumberOnce(deleteList_, index);
        return true;
    }
    // Filing can also end because of a stop, which is neither logged as an error nor asked about.
    if (stopped())
        return false;
    log(filed.error);
    askDownloadError(index, facts.subject, filed.error);
    log(text(610, "Checked mails of ") + name_);
    return !stopped();
}

FilingResult WebDavCheck::storeWebMail(const QByteArray& raw, const ServerMessageFacts& facts,
                                       const QByteArray& webFolder, int index)
{
    FilingContext fc{ctx_.session, ctx_.store, ctx_.profile, ctx_.options};
    fc.collectedAddresses = ctx_.collectedAddresses;
    fc.filterRules = ctx_.filterRules;
    fc.filterEnvironment = ctx_.filterEnvironment;
    fc.stopRequested = [this] { return stopped(); };
    fc.log = [this](const QString& t) { log(t); };
    fc.deferredUnread = ctx_.deferredUnread;

    // Kept as every received mail is: dot-stuffed.
    QByteArray stream = AddDotStuffing(raw);
    // Parsed from the unstuffed bytes, since a body line ".x" stands as "..x" in the stream. The
    // input below only points to message and stream, so both must live until StoreReceivedMail
    // returns.
    std::unique_ptr<MimeMessage> message = MimeMessage::parse(raw);
    FilingInput in;
    in.message = message.get();
    in.stream = &stream;
    in.webFolder = webFolder;
    in.isWeb = true;
    in.account = account_;
    in.from = facts.from;
    in.subject = facts.subject;
    in.msgId = facts.msgId;
    in.deleteList = &deleteList_;
    in.messageNumber = index;
    in.previewByMenu = ctx_.previewByMenu;
    FilingResult result = StoreReceivedMail(fc, in);
    // The caller's flags are only ever set here, never cleared, so one mail's result survives the
    // ones after it.
    if (fc.foldersCreated && ctx_.foldersCreated)
        *ctx_.foldersCreated = true;
    if (result.filed && ctx_.indexChanged)
        *ctx_.indexChanged = true;
    ctx_.observer.progress(0, 0);
    return result;
}

void WebDavCheck::moveDeleted(const TFolderInfo& folder)
{
    QList<QByteArray> names;
    QList<int> indexes;
    // Collects names for the server and indexes for claims_ in the same pass, so both describe the
    // same messages.
    for (int i = 0; i < client_->Messages.size(); ++i) {
        if (!deleteList_.contains(QByteArray::number(i)))
            continue;
        const QByteArray& href = client_->Messages[i].href;
        names.append(href.mid(LastCharPos(href, '/')));
        indexes.append(i);
    }
    deleteList_.clear();
    if (names.isEmpty() || stopped())
        return;
    const QByteArray destination = client_->Urls.deletedItems;
    if (destination.isEmpty()) {
        log(QStringLiteral("The server named no folder for deleted mail; nothing was deleted in ")
            + QString::fromUtf8(folder.name));
        return;
    }
    // A relative destination is resolved against the root URL and passes; one on another host,
    // port or scheme ends the move before any request.
    if (!client_->connection().sameOrigin(client_->connection().resolve(destination))) {
        log(QStringLiteral("Refused to move mail to %1: it is not on the account's server %2")
                .arg(QString::fromUtf8(destination), client_->connection().origin()));
        return;
    }
    const HttpAnswer moved = client_->WebDavMoveMessages(names, folder.href, destination);
    // After a failed move the claims are not committed, so the "Delete from Server" requests are
    // not marked as done. A stop is no error and is not logged.
    if (!moved.ok()) {
        if (!moved.stopped)
            log(moved.error);
        return;
    }
    // The server has moved them: their "Delete from Server" requests are done.
    for (const int i : indexes)
        claims_.markDeleted(i);
    const WriteResult saved = claims_.commit(ctx_.session, ctx_.profile);
    if (!saved)
        log(saved.error);
}

void WebDavCheck::sendDeferredAnswers()
{
    // Reached only when the check ran to its end; after a stop or failure the queue is left
    // untouched.
    FilterEnvironment* env = ctx_.filterEnvironment;
    if (!env || !env->answerQueue)
        return;
    // Taken out whole: answers queued meanwhile wait for the next web-mail check.
    for (const THMRecord& r : env->answerQueue->takeAll()) {
        if (env->sendAnswer)
            env->sendAnswer(r.mail, r.templateName, r.account);
        else
            log(QStringLiteral("The automatic answer to %1 could not be sent").arg(QString::fromUtf8(r.mail.FromAddress)));
    }
}

}  // namespace

int CheckWebDavAccount(WebDavCheckContext& context, const TMailAccount& account)
{
    // A fresh object per call keeps counts, delete list and claims from carrying over between
    // accounts.
    WebDavCheck check(context, account);
    return check.run();
}

}  // namespace vexo
