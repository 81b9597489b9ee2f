/*
 * Turns a mail file on disk into what a viewer slot shows: a filled TMailFile and a page file
 * written for it. The source is parsed into a message, which supplies the header fields, and then
 * into a model of its parts. Rendering that model yields the page and the paths of the saved
 * parts, and the attachment list is built from those paths and the model together.
 */
#include "mainwindow/viewer/viewer_mail.h"

#include "core/base/file_routines.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/mime/mail_model.h"
#include "core/mime/mime_message.h"
#include "transport/check/server_message.h"

#include <QDir>
#include <QFileInfo>

namespace vexo {

QString ViewerPageName(int slot)
{
    return QStringLiteral("temp/Mail%1.html").arg(slot);
}

int FirstFreeViewerSlot(const QList<bool>& slotInUse)
{
    for (int i = 0; i < slotInUse.size(); ++i)
        if (!slotInUse[i])
            return i;
    return -1;
}

namespace {

// A header value as one line of UTF-8.
QByteArray HeaderText(const MimeMessage& message, const char* name, const QByteArray& charset)
{
    // Breaks go first so that a folded header decodes as one line, and again afterwards because an
    // encoded word can itself decode to a line break.
    return RemoveLineBreaks(DecodeHeader(RemoveLineBreaks(message.rawHeader(name)).trimmed(), charset));
}

}  // namespace

bool PrepareMailForDisplay(TMailFile& mail, const QString& pageName, const QString& path, const RenderContext& ctx)
{
    QByteArray source;
    ReadWholeFile(path, source);  // an unreadable file reads as an empty mail
    const auto message = MimeMessage::parse(source);
    const auto model = MailModel::fromMessage(*message);

    // Set before the header fields below, which are decoded with it.
    mail.Charset = message->charset();
    mail.Subject = HeaderText(*message, "Subject", mail.Charset);
    mail.FromAddress = NormalizeAddress(HeaderText(*message, "From", mail.Charset));
    const QList<QByteArray> to = message->toAddresses();
    mail.ToAddress = to.isEmpty() ? QByteArray() : to.first();
    const QByteArray cc = HeaderText(*message, "Cc", mail.Charset);
    const QByteArray bcc = HeaderText(*message, "Bcc", mail.Charset);
    mail.OtherRecipients = GetReplyAllAddresses(bcc + "; " + cc, QByteArray());
    ParseMailDate(message->rawHeader("Date"), mail.MailDate);

    // The parts with a content id are saved beside the page and listed; the others are not.
    bool anyContentId = false;
    for (const MailPart& p : model->parts())
        anyContentId = anyContentId || (p.isAttachment && !p.contentId.isEmpty());
    QStringList saved;
    const RenderedMail page = RenderMailModel(*model, anyContentId, CidLinkBareName, &saved, ctx);
    mail.Attachments.clear();
    int k = 0;
    for (int i = 0; i < model->parts().size(); ++i) {
        const MailPart& p = model->parts()[i];
        if (!p.isAttachment || p.contentId.isEmpty())
            continue;
        // The k-th part with a content id takes the k-th saved name, so this loop has to visit
        // those parts in the order rendering saved them. When `saved` runs short, a default name
        // stands in.
        const QString file = k < saved.size() ? QFileInfo(saved[k]).fileName() : QString();
        ++k;
        // Backslashes become slashes so that QFileInfo also cuts off a Windows folder part:
        // "pics\a.png" gives "a.png".
        const QString name = !file.isEmpty()
            ? file
            : DefaultAttachmentName(QFileInfo(QString(p.fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName(),
                                    QString::fromLatin1(p.contentType), i);
        mail.Attachments.append(RemoveLineBreaks(name.toUtf8()));
    }
    mail.AttachmentCount = mail.Attachments.size();
    mail.IsHtml = page.isHtml;

    const QString target = QDir::isAbsolutePath(pageName) ? pageName : WithTrailingSlash(ctx.dataFolder) + pageName;
    EnsurePrivateFolder(QFileInfo(target).absolutePath());
    WriteRenderedPage(target, page.page);
    return page.isHtml;
}

}  // namespace vexo
