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

QByteArray LowerUtf8(const QString& text)
{
    return text.toLower().toUtf8();
}

}  // namespace

bool NameAndSaveAttachments(MimeMessage& message, const MailModel& model, TMailFile& mail,
                            const AttachmentFiling& filing)
{
    bool defaultNameGiven = false;
    const QList<MimePartInfo> wrapperParts = message.parts();
    const QList<MailPart>& parts = model.parts();
    for (int i = 0; i < parts.size(); ++i) {
        const MailPart& part = parts[i];
        if (!part.isAttachment)
            continue;
        const QString ext = FileExtension(part.fileName).toLower();
        if ((ext == QLatin1String(".html") || ext == QLatin1String(".htm")) && part.disposition.toLower() == "inline")
            continue;
        QString name = DefaultAttachmentName(part.fileName, QString::fromLatin1(part.contentType.toLower()), i);
        if (name != part.fileName && i < wrapperParts.size()) {
            if (message.setPartFileName(i, name))
                defaultNameGiven = true;
        }
        mail.Attachments.append(RemoveLineBreaks(name.toUtf8()));
        if (filing.save) {
            AttachmentContext render;
            render.dataFolder = filing.dataFolder;
            if (!SaveAttachmentPart(model, i, filing.dataFolder + QStringLiteral("Attachments/"), filing.unzip,
                                    nullptr, render)
                && filing.log)
                filing.log(QStringLiteral("Could not save ") + name);
        }
    }
    mail.AttachmentCount = mail.Attachments.size();
    return defaultNameGiven;
}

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

namespace {

// The steps of filing one received mail, in the order they run. Each step works on the mail's
// index entry; a stop ends the filing without a result.
class ReceivedMailFiler {
public:
    ReceivedMailFiler(FilingContext& ctx, FilingInput& in)
        : ctx_(ctx), in_(in), message_(*in.message), session_(ctx.session), account_(in.account)
    {
    }

    FilingResult run()
    {
        FilingResult result;
        FillIndexEntry();
        if (stopped())
            return result;
        RecordReceiptRequest();
        ChooseFolder();
        CollectSender();
        TakeSpamSettings();
        GatherTextsAndNameAttachments();
        if (stopped())
            return result;
        if (IsStoredAlready()) {
            result.alreadyStored = true;
            return result;
        }
        QString error;
        if (!StoreSource(error)) {
            result.error = error;
            return result;
        }
        ApplySpamScore();
        ApplyRules();
        const bool announce = RecordUnreadAndAnnouncement();
        InsertIntoIndex();
        QueueDeletionAfterDownload();
        CountAndQueueForList();
        result.filed = true;
        result.announce = announce;
        result.markedRead = markRead_;
        result.mail = mail_;
        return result;
    }

private:
    bool stopped() const { return ctx_.stopRequested && ctx_.stopRequested(); }
    void log(const QString& text) const
    {
        if (ctx_.log)
            ctx_.log(text);
    }

    // Date, ID, recipients, subject, sender and account; the first recipient is To, the others
    // join the other recipients.
    void FillIndexEntry()
    {
        ParseMailDate(message_.rawHeader("Date"), mail_.MailDate);
        mail_.MailId = NextMailIdPrefix() + in_.msgId;
        mail_.Answered = false;
        charset_ = message_.charset();
        const QByteArray cc = DecodeHeader(RemoveLineBreaks(message_.rawHeader("Cc")).trimmed(), charset_);
        const QByteArray bcc = DecodeHeader(RemoveLineBreaks(message_.rawHeader("Bcc")).trimmed(), charset_);
        mail_.OtherRecipients = GetReplyAllAddresses(bcc + "; " + cc, account_.MailAddress);
        mail_.Subject = RemoveLineBreaks(in_.subject);
        mail_.ReservedByte = 0;
        mail_.ReservedFlag = false;
        mail_.FromAddress = NormalizeAddress(RemoveLineBreaks(in_.from));
        mail_.Account = account_.AccountName;
        const QList<QByteArray> to = message_.toAddresses();
        if (to.isEmpty()) {
            mail_.ToAddress = LowerAscii(account_.MailAddress);
        } else {
            mail_.ToAddress = to.first();
            for (qsizetype i = 1; i < to.size(); ++i)
                mail_.OtherRecipients += to[i] + "; ";
        }
    }

    // A read receipt asked for goes to ReceiptAddr.dat.
    void RecordReceiptRequest()
    {
        const QByteArray receipt = RemoveLineBreaks(message_.rawHeader("Disposition-Notification-To")).trimmed();
        if (!receipt.isEmpty())
            ctx_.profile.AddReceiptRequest(mail_.MailId, ExtractMailAddress(receipt), mail_.Subject, mail_.ToAddress);
    }

    // Spam senders go to the spam folder; IMAP mailboxes and web folders get folders of their own
    // below the incoming folder.
    void ChooseFolder()
    {
        sender_ = ExtractMailAddress(mail_.FromAddress);
        // An account without a spam folder keeps spam in its usual folder: an empty folder path
        // would leave the mail in no folder at all.
        if (!account_.SpamFolder.isEmpty() && session_.lists().spamSenderList.contains(sender_)) {
            mail_.Folder = account_.SpamFolder;
        } else if (account_.Protocol == 0 && !in_.isWeb) {
            mail_.Folder = account_.IncomingFolder;
        } else {
            // Server-given names lose line breaks and controls before they become a folder line.
            const QByteArray name =
                RemoveLineBreaks(StripParensAndBackslash(in_.isWeb ? in_.webFolder : in_.mailboxName));
            if (name.isEmpty()) {
                mail_.Folder = account_.IncomingFolder;
            } else {
                mail_.Folder = account_.IncomingFolder + name + "\\";
                if (!ctx_.profile.FindFolderSettings(mail_.Folder)) {
                    ctx_.profile.AddFolderSettings(mail_.Folder);
                    ctx_.foldersCreated = true;
                }
            }
        }
    }

    // The sender's address (the list honours the "collect addresses" setting).
    void CollectSender()
    {
        if (ctx_.collectedAddresses)
            ctx_.collectedAddresses->AddCollectedAddress(sender_);
    }

    // The spam settings of this mail, taken once. The decoded texts are needed only by the spam
    // score and the filter rules; without either they are not made.
    void TakeSpamSettings()
    {
        spam_.spamWords = session_.lists().spamWordList.snapshot();
        spam_.trustedSenders = session_.lists().trustedSenderList.snapshot();
        spam_.smartscan = ctx_.options.smartscan;
        spam_.moveAllExceptTrusted = ctx_.options.moveAllExceptTrusted;
        spam_.level = ctx_.options.spamLevel;
        filtering_ = ctx_.filterRules && ctx_.filterEnvironment;
        needTexts_ = filtering_
            || (mail_.Folder != account_.SpamFolder && spam_.smartscan && !spam_.spamWords.isEmpty()
                && !spam_.moveAllExceptTrusted);
    }

    // Charset, priority, the lower-cased texts, and the attachment names (unnamed parts get
    // their default names, and then the stored source carries them).
    void GatherTextsAndNameAttachments()
    {
        mail_.Charset = RemoveLineBreaks(charset_);
        mail_.Priority = ReceivedPriorityLevel(message_);
        std::unique_ptr<MailModel> model = MailModel::fromMessage(message_);
        if (needTexts_) {
            textParts_.append(LowerUtf8(DecodeCharsetText2(model->body(), model->charset().toLower())));
            const QList<MailPart>& parts = model->parts();
            for (int i = 0; i < parts.size(); ++i)
                if (!parts[i].isAttachment && !parts[i].contentType.startsWith("multipart/"))
                    textParts_.append(LowerUtf8(DecodeCharsetText2(model->partContent(i), parts[i].charset.toLower())));
        }
        const AttachmentFiling filing{ctx_.options.saveAttachments, ctx_.options.unzipAttachments,
                                      session_.dataFolder(), ctx_.log};
        const bool defaultNameGiven = NameAndSaveAttachments(message_, *model, mail_, filing);
        model.reset();
        if (defaultNameGiven)
            *in_.stream = AddDotStuffing(message_.sourceWithPartNames());
    }

    // A mail without a Message-ID whose copy, byte for byte, is stored already under the same
    // account, sender, date and subject: the server still holds a mail filed before (its size
    // could not tell it apart because the stored copy carries the default names given above).
    bool IsStoredAlready()
    {
        if (!in_.msgId.isEmpty() || in_.isWeb)
            return false;
        for (const TMailFile& m : StoredCopiesWithoutId(ctx_.store, account_.AccountName, mail_.FromAddress,
                                                        mail_.MailDate, mail_.Subject)) {
            QByteArray stored;
            if (ctx_.store.LoadMailSourceText(m, stored) && stored == *in_.stream)
                return true;
        }
        return false;
    }

    // The source into Mail.dat; the position fields are set.
    bool StoreSource(QString& error)
    {
        pending_ = std::make_unique<MailStore::PendingInsert>(ctx_.store);
        if (ctx_.store.StoreReceivedMessage(mail_, message_, *in_.stream, &error))
            return true;
        if (error.isEmpty())
            error = QStringLiteral("Could not store the mail");
        return false;
    }

    void ApplySpamScore()
    {
        if (!account_.SpamFolder.isEmpty() && mail_.Folder != account_.SpamFolder &&
            IsSmartscanSpam(textParts_.join("\r\n"), mail_, spam_))
            mail_.Folder = account_.SpamFolder;
    }

    // The filter rules may move the mail, mark it read, queue it for deletion and answer it.
    void ApplyRules()
    {
        if (filtering_) {
            FilterCall call;
            call.incoming = true;
            call.messageNumber = in_.messageNumber;
            call.queueAnswers = false;
            call.answersAllowed = true;
            call.facts = AutoAnswerFactsFromHeaders(message_.rawHeader("Auto-Submitted").trimmed(),
                                                    message_.rawHeader("Precedence").trimmed());
            call.deleteOnServer = in_.deleteList;
            ApplyFilterRules(*ctx_.filterRules, ByteLines(textParts_), mail_, account_, call, *ctx_.filterEnvironment);
            markRead_ = call.markAsRead;
        }
        mail_.Folder = RemoveLineBreaks(mail_.Folder);
    }

    // The unread entry and the pop-up line; true when the mail is to be announced. Without "save
    // once" the journal entry of the index insert carries the unread mark, so the entry needs no
    // sync of its own (the store syncs UnRead.dat before it clears the journal). It is added
    // before the insert, so that a save between the two cannot clear the journal without it.
    bool RecordUnreadAndAnnouncement()
    {
        journalUnread_ = !markRead_ && !ctx_.deferredUnread && !ctx_.options.saveIndexOnce
            && ctx_.store.hasJournalClearHook();
        if (!markRead_ && !ctx_.deferredUnread) {
            const WriteResult saved =
                journalUnread_ ? ctx_.profile.AddUnreadEntryUnsynced(mail_) : ctx_.profile.AddUnreadEntry(mail_);
            if (!saved)
                log(saved.error);
        }
        const bool announce = !ctx_.profile.ShowNoMessage(mail_.Folder);
        if (announce)
            session_.lists().newMailPopupList.append(QList<QByteArray>{mail_.ToAddress, mail_.Subject, mail_.FromAddress});
        return announce;
    }

    // Into the index; without "save once" the insert is made durable at once (journal).
    void InsertIntoIndex()
    {
        {
            LockGuard index(session_.locks().mailIndex);
            ctx_.store.InsertMailHead(mail_, ctx_.options.saveIndexOnce ? IndexSave::None : IndexSave::Journal,
                                      journalUnread_);
            if (!ctx_.options.saveIndexOnce) {
                const WriteResult saved = ctx_.store.lastSaveResult();
                if (!saved)
                    log(saved.error);
            }
        }
        pending_.reset();
        if (!markRead_ && ctx_.deferredUnread)
            ctx_.deferredUnread->append(mail_);
    }

    // Not left on the server: deleted at the end of the mailbox (POP3 and IMAP only).
    void QueueDeletionAfterDownload()
    {
        if (!account_.LeaveOnServer && !in_.previewByMenu && !account_.PreviewHeader && !in_.isWeb && in_.deleteList)
            AddNumberOnce(*in_.deleteList, in_.messageNumber);
    }

    // The folder counter and the message list: a mail marked read counts only in a to-send
    // folder or a folder that counts all its mails.
    void CountAndQueueForList()
    {
        bool count = true;
        {
            LockGuard counter(session_.locks().folderCounter);
            if (markRead_) {
                const ByteLines& pairs = session_.lists().outboxSentPairs;
                bool toSend = false;
                for (qsizetype i = 0; i < pairs.size(); i += 2)
                    if (pairs[i] == mail_.Folder)
                        toSend = true;
                count = toSend || ctx_.profile.CountAll(mail_.Folder);
            }
        }
        ctx_.store.QueueNewMailHead(mail_, count);
        if (count) {
            LockGuard tree(session_.locks().folderTree);
            ctx_.profile.AddToFolderCount(mail_.Folder, 1);
        }
    }

    FilingContext& ctx_;
    FilingInput& in_;
    MimeMessage& message_;
    Session& session_;
    const TMailAccount& account_;
    TMailFile mail_;
    QByteArray charset_;
    QByteArray sender_;
    SmartscanSettings spam_;
    bool filtering_ = false;
    bool needTexts_ = false;
    QByteArrayList textParts_;
    bool markRead_ = false;
    bool journalUnread_ = false;
    std::unique_ptr<MailStore::PendingInsert> pending_;
};

}  // namespace

FilingResult StoreReceivedMail(FilingContext& ctx, FilingInput& in)
{
    if (!in.message || !in.stream) {
        FilingResult result;
        result.error = QStringLiteral("No message to file");
        return result;
    }
    return ReceivedMailFiler(ctx, in).run();
}

}  // namespace vexo
