/*
 * Imports saved mail files by turning each into a stored message plus an index record. A choice is
 * expanded into a flat list of paths, and the batch function then takes them one by one: read and
 * check the bytes, parse them, fill the record, file the attachments, store the message, insert
 * the record. A file that fails costs only itself; its reason goes into the report and the batch
 * goes on. The inserts change the index in memory, so the batch must end with the index save,
 * whose result also goes into the report. The last function words that report for the user.
 */
#include "core/upkeep/mail_import.h"

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/login/collected_addresses.h"
#include "core/mime/mail_model.h"
#include "core/mime/mime_message.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/server_message.h"
#include "transport/check/store_received.h"
#include "transport/net/transport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vexo {

namespace {

// A mail file begins with a header field: a name of printable characters other than ":", then
// ":" (blanks before it allowed, as old mailers wrote them); or with the "From " line of a mailbox
// file, which the parser passes over.
bool BeginsWithHeaderField(const QByteArray& bytes)
{
    // With the blank, so an ordinary "From:" field takes the general path below.
    if (bytes.startsWith("From "))
        return true;
    qsizetype i = 0;
    // Bytes above 127 end the name whether char is signed (negative, so not above 32) or unsigned
    // (not below 127).
    while (i < bytes.size() && bytes[i] > 32 && bytes[i] < 127 && bytes[i] != ':')
        ++i;
    // No name at all: an empty file, a leading blank or colon, or a byte order mark.
    if (i == 0)
        return false;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t'))
        ++i;
    // "Subject : x" stops at 7, skips the blank and finds ":" at 8, so it passes; "Hello world"
    // finds "w" at 6 and is refused.
    return i < bytes.size() && bytes[i] == ':';
}

// The file's bytes, or why it cannot be imported.
bool ReadMailFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& error)
{
    QFile file(path);
    // A folder exists without being a file, which is why the two reasons are told apart.
    if (!QFileInfo(path).isFile()) {
        error = QFileInfo::exists(path) ? QStringLiteral("not a file") : QStringLiteral("the file does not exist");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // Checked before the read; a file of exactly maxBytes still passes.
    if (file.size() > maxBytes) {
        error = QStringLiteral("the file is larger than %1").arg(LimitText(maxBytes));
        return false;
    }
    bytes = file.readAll();
    // readAll() reports no failure itself and may return only part of the file. This test comes
    // before the one for emptiness, so that a failed read is not called an empty file.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    if (bytes.isEmpty()) {
        error = QStringLiteral("the file is empty");
        return false;
    }
    if (!BeginsWithHeaderField(bytes)) {
        error = QStringLiteral("the file is not a mail (it does not begin with a header field)");
        return false;
    }
    return true;
}

void Log(const MailImportContext& ctx, const QString& text)
{
    if (ctx.log)
        ctx.log(text);
}

}  // namespace

// Every early return leaves `imported` false and `error` filled; `imported` is set only after both
// the store and the insert. A caller outside the batch must save the index itself.
ImportedMailFile ImportMailFile(MailImportContext& ctx, const QString& path, const QByteArray& folder)
{
    ImportedMailFile result;
    QByteArray bytes;
    if (!ReadMailFile(path, ctx.maxFileBytes, bytes, result.error))
        return result;
    std::unique_ptr<MimeMessage> message = MimeMessage::parse(bytes);
    // Nothing below needs the raw bytes, which may be as large as maxFileBytes, so they are let go
    // before the attachments are handled.
    bytes = QByteArray();
    const ServerMessageFacts facts = ReadServerMessageFacts(*message);
    const QByteArray charset = message->charset();

    // The index entry, as a received mail gets it, without an account.
    TMailFile& mail = result.mail;
    mail.MailId = NextMailIdPrefix() + facts.msgId;
    mail.Subject = facts.subject;
    mail.FromAddress = NormalizeAddress(facts.from);
    // A long header may be folded over several lines; it is joined into one before it is decoded.
    const QByteArray cc = DecodeHeader(RemoveLineBreaks(message->rawHeader("Cc")).trimmed(), charset);
    const QByteArray bcc = DecodeHeader(RemoveLineBreaks(message->rawHeader("Bcc")).trimmed(), charset);
    mail.OtherRecipients = GetReplyAllAddresses(bcc + "; " + cc, QByteArray());
    const QList<QByteArray> to = message->toAddresses();
    // The first To address becomes the recipient, the others join the Bcc and Cc addresses. To a,
    // b, c gives ToAddress a and appends "b; c; ". Without a To header ToAddress stays as it was
    // created.
    if (!to.isEmpty()) {
        mail.ToAddress = to.first();
        for (qsizetype i = 1; i < to.size(); ++i)
            mail.OtherRecipients += to[i] + "; ";
    }
    mail.Folder = folder;
    mail.Charset = RemoveLineBreaks(charset);
    mail.ReservedByte = 0;
    mail.ReservedFlag = false;
    mail.IsHtml = false;
    mail.Answered = false;
    if (ctx.collectedAddresses)
        ctx.collectedAddresses->AddCollectedAddress(ExtractMailAddress(mail.FromAddress));
    // A date of 0 counts as unknown even when dateKnown is set; then ctx.now decides, or the clock
    // when that is empty.
    mail.MailDate = facts.dateKnown && facts.date != 0 ? facts.date : (ctx.now ? ctx.now() : NowDayNumber());
    mail.Priority = ReceivedPriorityLevel(*message);

    // The attachments as those of a received mail: cleaned names, zip entries kept inside the
    // folder.
    {
        std::unique_ptr<MailModel> model = MailModel::fromMessage(*message);
        const QString name = QFileInfo(path).fileName();
        // The file name goes in front of each message, since the log is shared by the whole batch.
        const AttachmentFiling filing{ctx.saveAttachments, ctx.unzipAttachments, ctx.session.dataFolder(),
                                      [&ctx, name](const QString& text) { Log(ctx, name + QStringLiteral(": ") + text); }};
        // Runs before StoreMessage, so that anything it writes into the record is there when the
        // record is stored and inserted.
        NameAndSaveAttachments(*message, *model, mail, filing);
    }

    // Lives until the function returns and so spans both the store and the insert, and the failing
    // return between them.
    MailStore::PendingInsert pending(ctx.store);
    if (!ctx.store.StoreMessage(mail, *message, &result.error)) {
        // The report prints the reason after the file name, so it must not stay empty.
        if (result.error.isEmpty())
            result.error = QStringLiteral("the mail could not be stored");
        return result;
    }
    {
        LockGuard index(ctx.session.locks().mailIndex);
        ctx.store.InsertMailHead(mail, IndexSave::None);
    }
    result.imported = true;
    return result;
}

// Folders are not searched recursively. A path that does not exist is no folder and is passed on,
// so that the import reports it by name; a path chosen twice stays in the list twice.
QStringList MailFilesToImport(const QStringList& chosen)
{
    QStringList files;
    for (const QString& path : chosen) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            files << path;
            continue;
        }
        QDir dir(path);
        // Without QDir::CaseSensitive the name filter ignores the letter case.
        QStringList names = dir.entryList({QStringLiteral("*.eml")}, QDir::Files);
        // Ignoring the case puts "a.eml" before "B.eml"; a plain comparison would put the capital
        // first.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& n : names)
            files << dir.filePath(n);
    }
    return files;
}

MailImportReport ImportMailFiles(MailImportContext& ctx, const QStringList& files, const QByteArray& folder,
                                 const std::function<void(int done, int total)>& progress,
                                 const std::atomic<bool>* stop)
{
    MailImportReport report;
    report.total = int(files.size());
    for (int i = 0; i < files.size(); ++i) {
        // Looked at only between files, so a file once begun is carried through. When set from the
        // start, nothing is imported and the report still says stopped.
        if (stop && stop->load()) {
            report.stopped = true;
            break;
        }
        const ImportedMailFile one = ImportMailFile(ctx, files[i], folder);
        if (one.imported) {
            ++report.imported;
        } else {
            // The report names the file alone, the log line gives its path as it was passed in.
            const QString line = QFileInfo(files[i]).fileName() + QStringLiteral(": ") + one.error;
            report.failed << line;
            Log(ctx, QStringLiteral("Not imported: ") + files[i] + QStringLiteral(": ") + one.error);
        }
        // Called after a failed file too, so the count reaches the total unless the batch is
        // stopped.
        if (progress)
            progress(i + 1, report.total);
    }
    // Also reached after a stop. When nothing was imported the index is left alone and indexSave
    // keeps its initial value.
    if (report.imported > 0) {
        report.indexSave = ctx.store.SaveMailIndexIfDirty();
        if (!report.indexSave)
            Log(ctx, report.indexSave.error);
    }
    return report;
}

QString MailImportReportText(const MailImportReport& report, const QString& finished)
{
    QString text = finished;
    // Neither imported nor failed: with 12 files, 7 imported and 2 failed, a stop leaves 3 not
    // tried.
    const int notTried = report.total - report.imported - int(report.failed.size());
    if (!report.failed.isEmpty() || report.stopped) {
        text += QStringLiteral("\n\n%1 of %2 files imported.").arg(report.imported).arg(report.total);
        if (report.stopped && notTried > 0)
            text += QStringLiteral("\nStopped before the last %1.").arg(notTried);
    }
    if (!report.failed.isEmpty()) {
        text += QStringLiteral("\n%1 could not be imported:").arg(report.failed.size());
        constexpr int kNamed = 10;
        for (int i = 0; i < std::min<int>(kNamed, int(report.failed.size())); ++i)
            text += QLatin1Char('\n') + report.failed[i];
        // 14 failures give ten lines and "... and 4 more"; ImportMailFiles has logged each of them
        // when a log is set.
        if (report.failed.size() > kNamed)
            text += QStringLiteral("\n... and %1 more (see the log).").arg(report.failed.size() - kNamed);
    }
    // Stands apart from the counts, so it is shown even when every file was imported.
    if (!report.indexSave)
        text += QStringLiteral("\n\nThe mail index could not be saved: ") + report.indexSave.error;
    return text;
}

}  // namespace vexo
