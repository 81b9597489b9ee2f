#include <gmime/gmime.h>

#include "transport/check/store_received.h"

#include "core/base/daynumber.h"
#include "core/base/file_routines.h"
#include "core/base/mail_addresses.h"
#include "core/base/text_routines.h"
#include "core/charset/charset.h"
#include "core/login/collected_addresses.h"
#include "core/mime/attachments.h"
#include "core/mime/mail_model.h"
#include "core/mime/mime_message.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/server_message.h"
#include "transport/filter/filter_rules.h"
#include "core/base/dot_stuffing.h"
#include "transport/send/outgoing_mail.h"

#include <QFileInfo>

namespace vexo {

namespace {

// The bare addresses of one address header, lower-cased, groups flattened, in header order.
void CollectMailboxes(InternetAddressList* list, QList<QByteArray>& out)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            if (addr && *addr)
                out.append(LowerAscii(RemoveLineBreaks(QByteArray(addr))));
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        }
    }
}

QList<QByteArray> ToAddresses(const MimeMessage& message)
{
    QList<QByteArray> out;
    auto* msg = static_cast<GMimeMessage*>(message.handle());
    if (msg)
        CollectMailboxes(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO), out);
    return out;
}

QByteArray LowerUtf8(const QString& text)
{
    return text.toLower().toUtf8();
}

}  // namespace

QByteArray StripParensAndBackslash(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '(' && c != ')' && c != '\\')
            out += c;
    return out;
}

int ReceivedPriorityLevel(const MimeMessage& message)
{
    // The priorities of the message class: 0 highest, 1 high, 2 normal, 3 low, 4 lowest.
    int priority = 2;
    const QByteArray x = message.rawHeader("X-Priority").trimmed();
    if (!x.isEmpty() && x[0] >= '1' && x[0] <= '5') {
        priority = x[0] - '1';
    } else {
        QByteArray imp = LowerAscii(message.rawHeader("Importance").trimmed());
        if (imp.isEmpty())
            imp = LowerAscii(message.rawHeader("X-MSMail-Priority").trimmed());
        if (imp == "high")
            priority = 1;
        else if (imp == "low")
            priority = 3;
    }
    return MessagePriorityToLevel(priority);
}

bool IsSmartscanSpam(const QByteArray& text, const TMailFile& mail, const SmartscanSettings& settings)
{
    if (settings.spamWords.isEmpty() || !settings.smartscan)
        return false;
    const QByteArray sender = ExtractMailAddress(mail.FromAddress);
    for (const QByteArray& t : settings.trustedSenders)
        if (EqualsIgnoreCase(t, sender))
            return false;
    if (settings.moveAllExceptTrusted)
        return true;

    QString all = QString::fromUtf8(text) + QString::fromUtf8(mail.Subject).toLower()
        + QString::fromUtf8(LowerAscii(mail.FromAddress));
    QByteArray s = NormalizeSpamWord(all.left(5000).toUtf8());
    const qint64 chunks = s.size() / 600 + 1;
    for (const QByteArray& name : mail.Attachments) {
        const qsizetype cut = std::max(name.lastIndexOf('\\'), name.lastIndexOf('/'));
        s += name.mid(cut + 1);
    }
    qint64 hits = 0;
    for (const QByteArray& word : settings.spamWords)
        if (!word.isEmpty())
            hits += CountOccurrences(word, s);
    const int level = std::clamp(settings.level, 0, 100);
    return hits * 100 > chunks * (100 - level);
}

FilingResult StoreReceivedMail(FilingContext& ctx, FilingInput& in)
{
    FilingResult result;
    auto stopped = [&] { return ctx.stopRequested && ctx.stopRequested(); };
    if (!in.message || !in.stream) {
        result.error = QStringLiteral("No message to file");
        return result;
    }
    MimeMessage& message = *in.message;
    Session& session = ctx.session;
    ProgramLocks& locks = session.locks();
    const TMailAccount& account = in.account;
    TMailFile mail;

    // 1-3: date, ID, recipients, subject, sender, account.
    QByteArrayList textParts;
    ParseMailDate(message.rawHeader("Date"), mail.MailDate);
    if (stopped())
        return result;
    mail.MailId = NextMailIdPrefix() + in.msgId;
    mail.Answered = false;
    const QByteArray charset = message.charset();
    const QByteArray cc = DecodeHeader(RemoveLineBreaks(message.rawHeader("Cc")).trimmed(), charset);
    const QByteArray bcc = DecodeHeader(RemoveLineBreaks(message.rawHeader("Bcc")).trimmed(), charset);
    mail.OtherRecipients = GetReplyAllAddresses(bcc + "; " + cc, account.MailAddress);
    mail.Subject = RemoveLineBreaks(in.subject);
    mail.ReservedByte = 0;
    mail.ReservedFlag = false;
    mail.FromAddress = NormalizeAddress(RemoveLineBreaks(in.from));
    mail.Account = account.AccountName;

    // 4: the first recipient is To, the others join the other recipients.
    const QList<QByteArray> to = ToAddresses(message);
    if (to.isEmpty()) {
        mail.ToAddress = LowerAscii(account.MailAddress);
    } else {
        mail.ToAddress = to.first();
        for (qsizetype i = 1; i < to.size(); ++i)
            mail.OtherRecipients += to[i] + "; ";
    }

    // 5: a read receipt asked for.
    const QByteArray receipt = RemoveLineBreaks(message.rawHeader("Disposition-Notification-To")).trimmed();
    if (!receipt.isEmpty())
        ctx.profile.AddReceiptRequest(mail.MailId, ExtractMailAddress(receipt), mail.Subject, mail.ToAddress);

    // 6: the folder.
    const QByteArray sender = ExtractMailAddress(mail.FromAddress);
    const bool spamSender = session.lists().spamSenderList.contains(sender);
    if (spamSender) {
        mail.Folder = account.SpamFolder;
    } else if (account.Protocol == 0 && !in.isWeb) {
        mail.Folder = account.IncomingFolder;
    } else {
        // Server-given names lose line breaks and controls before they become a folder line.
        const QByteArray name =
            RemoveLineBreaks(StripParensAndBackslash(in.isWeb ? in.webFolder : in.mailboxName));
        if (name.isEmpty()) {
            mail.Folder = account.IncomingFolder;
        } else {
            mail.Folder = account.IncomingFolder + name + "\\";
            if (!ctx.profile.FindFolderSettings(mail.Folder)) {
                ctx.profile.AddFolderSettings(mail.Folder);
                ctx.foldersCreated = true;
            }
        }
    }

    // 7: the sender's address (the list honours the "collect addresses" setting).
    if (ctx.collectedAddresses)
        ctx.collectedAddresses->AddCollectedAddress(sender);

    // The spam settings of this mail, taken once. The decoded texts are needed only by the spam
    // score and the filter rules; without either they are not made.
    SmartscanSettings spam;
    spam.spamWords = session.lists().spamWordList.snapshot();
    spam.trustedSenders = session.lists().trustedSenderList.snapshot();
    spam.smartscan = ctx.options.smartscan;
    spam.moveAllExceptTrusted = ctx.options.moveAllExceptTrusted;
    spam.level = ctx.options.spamLevel;
    const bool filtering = ctx.filterRules && ctx.filterEnvironment;
    const bool needTexts = filtering
        || (mail.Folder != account.SpamFolder && spam.smartscan && !spam.spamWords.isEmpty()
            && !spam.moveAllExceptTrusted);

    // 8-10: charset, priority, texts, attachment names.
    mail.Charset = RemoveLineBreaks(charset);
    mail.Priority = ReceivedPriorityLevel(message);
    bool defaultNameGiven = false;
    std::unique_ptr<MailModel> model = MailModel::fromMessage(message);
    if (needTexts)
        textParts.append(LowerUtf8(DecodeCharsetText2(model->body(), model->charset().toLower())));
    const QList<MimePartInfo> wrapperParts = message.parts();
    const QList<MailPart>& parts = model->parts();
    for (int i = 0; i < parts.size(); ++i) {
        const MailPart& part = parts[i];
        if (!part.isAttachment) {
            if (needTexts && !part.contentType.startsWith("multipart/"))
                textParts.append(LowerUtf8(DecodeCharsetText2(model->partContent(i), part.charset.toLower())));
            continue;
        }
        const QString ext = FileExtension(part.fileName).toLower();
        if ((ext == QLatin1String(".html") || ext == QLatin1String(".htm")) && part.disposition.toLower() == "inline")
            continue;
        QString name = DefaultAttachmentName(part.fileName, QString::fromLatin1(part.contentType.toLower()), i);
        if (name != part.fileName && i < wrapperParts.size()) {
            if (message.setPartFileName(i, name))
                defaultNameGiven = true;
        }
        mail.Attachments.append(RemoveLineBreaks(name.toUtf8()));
        if (ctx.options.saveAttachments) {
            AttachmentContext render;
            render.dataFolder = session.dataFolder();
            if (!SaveAttachmentPart(*model, i, session.dataFolder() + QStringLiteral("Attachments/"),
                                    ctx.options.unzipAttachments, nullptr, render)
                && ctx.log)
                ctx.log(QStringLiteral("Could not save ") + name);
        }
    }
    model.reset();
    mail.AttachmentCount = mail.Attachments.size();

    // 11: the source carries the new names.
    if (defaultNameGiven)
        *in.stream = AddDotStuffing(message.sourceWithPartNames());

    // 12-13: into Mail.dat.
    if (stopped())
        return result;
    MailStore::PendingInsert pending(ctx.store);
    QString error;
    if (!ctx.store.StoreReceivedMessage(mail, message, *in.stream, &error)) {
        result.error = error.isEmpty() ? QStringLiteral("Could not store the mail") : error;
        return result;
    }

    // 14: the spam score.
    if (mail.Folder != account.SpamFolder) {
        if (IsSmartscanSpam(textParts.join("\r\n"), mail, spam))
            mail.Folder = account.SpamFolder;
    }

    // 15: the filter rules.
    bool markRead = false;
    if (filtering) {
        FilterCall call;
        call.incoming = true;
        call.messageNumber = in.messageNumber;
        call.queueAnswers = false;
        call.answersAllowed = true;
        call.facts = AutoAnswerFactsFromHeaders(message.rawHeader("Auto-Submitted").trimmed(),
                                                message.rawHeader("Precedence").trimmed());
        call.deleteOnServer = in.deleteList;
        ApplyFilterRules(*ctx.filterRules, ByteLines(textParts), mail, account, call, *ctx.filterEnvironment);
        markRead = call.markAsRead;
    }
    mail.Folder = RemoveLineBreaks(mail.Folder);

    // 16-18: unread, announcement. Without "save once" the journal entry of the insert below
    // carries the unread mark, so the entry needs no sync of its own (the store syncs UnRead.dat
    // before it clears the journal). It is added before the insert, so that a save between the
    // two cannot clear the journal without it.
    const bool journalUnread = !markRead && !ctx.deferredUnread && !ctx.options.saveIndexOnce
        && ctx.store.hasJournalClearHook();
    if (!markRead && !ctx.deferredUnread) {
        WriteResult saved = journalUnread ? ctx.profile.AddUnreadEntryUnsynced(mail) : ctx.profile.AddUnreadEntry(mail);
        if (!saved && ctx.log)
            ctx.log(saved.error);
    }
    const bool announce = !ctx.profile.ShowNoMessage(mail.Folder);
    if (announce)
        session.lists().newMailPopupList.append(QList<QByteArray>{mail.ToAddress, mail.Subject, mail.FromAddress});

    // 19: the index. Without "save once" the insert is made durable at once (journal).
    {
        LockGuard index(locks.mailIndex);
        ctx.store.InsertMailHead(mail, ctx.options.saveIndexOnce ? IndexSave::None : IndexSave::Journal,
                                 journalUnread);
        if (!ctx.options.saveIndexOnce) {
            const WriteResult saved = ctx.store.lastSaveResult();
            if (!saved && ctx.log)
                ctx.log(saved.error);
        }
    }

    if (!markRead && ctx.deferredUnread)
        ctx.deferredUnread->append(mail);

    // 21: deletion after download.
    if (!account.LeaveOnServer && !in.previewByMenu && !account.PreviewHeader && !in.isWeb && in.deleteList)
        AddNumberOnce(*in.deleteList, in.messageNumber);

    // 22-24: the counter and the message list.
    bool count = true;
    {
        LockGuard counter(locks.folderCounter);
        if (markRead) {
            const ByteLines& pairs = session.lists().outboxSentPairs;
            bool toSend = false;
            for (qsizetype i = 0; i < pairs.size(); i += 2)
                if (pairs[i] == mail.Folder)
                    toSend = true;
            count = toSend || ctx.profile.CountAll(mail.Folder);
        }
    }
    ctx.store.QueueNewMailHead(mail, count);
    if (count) {
        LockGuard tree(locks.folderTree);
        ctx.profile.AddToFolderCount(mail.Folder, 1);
    }

    result.filed = true;
    result.announce = announce;
    result.markedRead = markRead;
    result.mail = mail;
    return result;
}

}  // namespace vexo
