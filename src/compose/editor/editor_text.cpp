/*
 * Converts the texts that pass through the mail editor; the functions share no changing state, and
 * only the attachment sizes and the picture copy touch the disk. For an answer, DecodeHtmlPage
 * turns the rendered bytes into text, QuoteOfHtmlMail cuts out the body, sanitizes it and evens
 * its line ends, and InsertQuote puts the result where the page has its marker. Other functions
 * tidy the line breaks of a page's source, adjust its charset declaration and file links, and work
 * out header values such as the references and the Cc line of a reply.
 */
#include "compose/editor/editor_text.h"

#include "core/base/file_routines.h"
#include "core/base/mail_addresses.h"
#include "core/base/text_routines.h"
#include "core/charset/charset.h"
#include "core/mime/mime_message.h"
#include "core/render/render.h"
#include "mainwindow/html/html_sanitizer.h"
#include "mainwindow/html/html_text.h"
#include "transport/send/outgoing_mail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace vexo {

// Drops a leading byte order mark and turns each line break into CR LF. A TAB right after a line
// feed goes with the break, but one after a lone CR stays: "a\r\n\tb\rc" becomes "a\r\nb\r\nc".
QString GetDocumentSource(const QString& saved)
{
    QString out;
    out.reserve(saved.size() + saved.size() / 32);
    const qsizetype n = saved.size();
    qsizetype i = 0;
    if (n > 0 && saved.at(0) == QChar(0xFEFF))
        i = 1;
    for (; i < n; ++i) {
        const QChar c = saved.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            const bool crLf = c == QLatin1Char('\r') && i + 1 < n && saved.at(i + 1) == QLatin1Char('\n');
            // Steps over the LF of a pair; otherwise it would count as a second break.
            if (crLf)
                ++i;
            out += QLatin1String("\r\n");
            // A line feed followed by a TAB is one line break.
            if ((crLf || c == QLatin1Char('\n')) && i + 1 < n && saved.at(i + 1) == QLatin1Char('\t'))
                ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Runs once per tag, each pass working on the result of the one before. Case is ignored in the
// search and kept in the output. The match is literal, so a br tag with a slash or attributes gets
// no break.
QString InsertBlockTagBreaks(const QString& html)
{
    QString text = html;
    for (const QLatin1String tag : {QLatin1String("<br>"), QLatin1String("</p>"), QLatin1String("</div>")}) {
        QString out;
        out.reserve(text.size() + text.size() / 16);
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = text.indexOf(tag, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype end = at + tag.size();  // just after the tag's ">"
            out += QStringView(text).mid(from, end - from);
            from = end;
            // A tag already followed by CR gets no second break, so a repeated run adds nothing. A
            // bare LF is not recognised, which is why the text should have CR LF breaks
            // beforehand, as GetDocumentSource makes them. The bound also keeps at(end) inside the
            // text.
            if (end < text.size() - 1 && text.at(end) != QLatin1Char('\r'))
                out += QLatin1String("\r\n");
        }
        out += QStringView(text).mid(from);
        text = std::move(out);
    }
    return text;
}

// Red sits in the lowest byte, so the order turns round: 0x00FF8000 has red 00, green 80 and blue
// FF and gives "#0080FF". The top byte is ignored.
QByteArray ColorToHtml(quint32 colorValue)
{
    const uint red = colorValue & 0xFF;
    const uint green = (colorValue >> 8) & 0xFF;
    const uint blue = (colorValue >> 16) & 0xFF;
    return QStringLiteral("#%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

// Paths that are no longer files add nothing, and a sum of zero gives no text at all. The division
// rounds down: 2047 bytes show as " (1kb)", 500 bytes as " (0kb)".
QString AttachmentSizeText(const QString& attachmentText)
{
    qint64 sum = 0;
    for (const QString& path : SplitAttachmentPaths(attachmentText.toUtf8())) {
        const QFileInfo info(path);
        if (info.isFile())
            sum += info.size();
    }
    if (sum == 0)
        return QString();
    return QStringLiteral(" (") + QString::number(sum / 1024) + QStringLiteral("kb)");
}

QString EditorCaption(const QString& subject, const QString& attachmentText)
{
    return subject + AttachmentSizeText(attachmentText);
}

// Entries 0 to 4 become levels 1 to 5; no selection (-1) or an index beyond the list falls back to
// the middle level, 3.
int PriorityLevelOfSelection(int selectedIndex)
{
    return selectedIndex >= 0 && selectedIndex < 5 ? selectedIndex + 1 : 3;
}

// Gives the id in one pair of angle brackets, or nothing when it is not fit for a header line. The
// brackets come off first because the character test below refuses them.
QByteArray ReplyReferences(const QByteArray& storedMailId)
{
    QByteArray id = StripMailIdPrefix(storedMailId).trimmed();
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    // Something must stand on both sides of the "@".
    const qsizetype at = id.indexOf('@');
    if (at <= 0 || at == id.size() - 1)
        return QByteArray();
    // Blanks, line breaks, control characters and non-ASCII bytes refuse the whole id; a line
    // break kept here could start a new header line.
    for (char c : id)
        if (uchar(c) <= 32 || uchar(c) >= 127 || c == '<' || c == '>')
            return QByteArray();
    return '<' + id + '>';
}

QByteArray ReplyAllCcText(const QByteArray& otherRecipients, const QByteArray& toAddress,
                          const QList<QByteArray>& hiddenAddresses)
{
    QList<QByteArray> hidden;
    // Both sides are lowered for the comparison only; the Cc line keeps the address as it was
    // written.
    for (const QByteArray& h : hiddenAddresses)
        hidden << LowerAscii(h.trimmed());
    QByteArray out;
    auto add = [&](const QByteArray& text) {
        for (const QByteArray& entry : DeleteChar(text, ' ').split(';')) {
            if (entry.isEmpty())
                continue;
            const QByteArray address = ExtractMailAddress(entry);
            if (address.isEmpty() || hidden.contains(LowerAscii(address)))
                continue;
            out += address + "; ";
        }
    };
    // A lone separator stands for "no other recipients".
    if (otherRecipients != "; " && otherRecipients != ";")
        add(otherRecipients);
    // The To address goes in last and through the same filter, so a hidden address is left out
    // there too.
    add(toAddress);
    return out;
}

QList<QByteArray> BccAddressesOfSource(const QByteArray& mailSource)
{
    // The header block alone is enough.
    qsizetype end = mailSource.indexOf("\r\n\r\n");
    // Mails stored with bare line feeds have their blank line in this form.
    if (end < 0)
        end = mailSource.indexOf("\n\n");
    // The cut removes the blank line, so it is put back to give the parser a finished header with
    // an empty body. Without a blank line the source is passed as it is.
    const QByteArray head = end < 0 ? mailSource : mailSource.left(end) + "\r\n\r\n";
    const auto message = MimeMessage::parse(head);
    // A header that cannot be parsed counts as one without Bcc.
    const QByteArray bcc = message ? message->rawHeader("Bcc") : QByteArray();
    QList<QByteArray> out;
    for (const QByteArray& a : GetReplyAllAddresses(bcc, QByteArray()).split(';')) {
        const QByteArray address = a.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

namespace {

// The end of the tag that starts at `lt` (just after its ">"), quoted attribute values skipped;
// -1 when the tag is not closed.
qsizetype TagEnd(const QString& html, qsizetype lt)
{
    // Null means outside a quoted value. Inside one, ">" and the other kind of quote are plain
    // text: with title="a>b" the tag ends at the ">" after the closing quote.
    QChar quote;
    for (qsizetype i = lt + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return -1;
}

// The first opening tag `name` (followed by a blank, "/" or ">"), from `from` on; -1 when none.
qsizetype FindOpeningTag(const QString& html, QLatin1String name, qsizetype from = 0)
{
    const QString open = QLatin1Char('<') + name;
    for (qsizetype at = html.indexOf(open, from, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(open, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + open.size();
        if (after >= html.size())
            return -1;
        // The character after the name decides, so a longer tag name that merely begins with the
        // wanted one is passed over.
        const QChar c = html.at(after);
        if (c.isSpace() || c == QLatin1Char('>') || c == QLatin1Char('/'))
            return at;
    }
    return -1;
}

// Unlike GetDocumentSource this keeps a TAB after a break and a leading byte order mark:
// "a\rb\n\tc" becomes "a\r\nb\r\n\tc".
QString WithCrLfLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Falls back in steps: the content of the body element, without one whatever follows the end of
// the head, and without that the page as it came. A body or head tag that is never closed by ">"
// gives an empty result.
QString HtmlBodyInner(const QString& page)
{
    const qsizetype body = FindOpeningTag(page, QLatin1String("body"));
    if (body < 0) {
        const qsizetype head = page.indexOf(QLatin1String("</head"), 0, Qt::CaseInsensitive);
        if (head < 0)
            return page;
        const qsizetype end = page.indexOf(QLatin1Char('>'), head);
        return end < 0 ? QString() : page.mid(end + 1);
    }
    const qsizetype start = TagEnd(page, body);
    if (start < 0)
        return QString();
    // Searched from the back, so an earlier closing tag, as in a mail that holds another page,
    // does not cut the text short.
    qsizetype close = page.lastIndexOf(QLatin1String("</body"), -1, Qt::CaseInsensitive);
    // Covers both a missing closing tag (-1) and one that stands before the body: the text then
    // runs to the end of the page.
    if (close < start)
        close = page.size();
    return page.mid(start, close - start);
}

// Only the inner part is taken, because the quote lands inside an answer page that has its own
// head and body. The closing line break makes the template's text after the quote start on a new
// source line.
QString QuoteOfHtmlMail(const QString& page)
{
    QString quote = WithCrLfLines(SanitizeHtml(HtmlBodyInner(page)));
    if (!quote.isEmpty() && !quote.endsWith(QLatin1String("\r\n")))
        quote += QLatin1String("\r\n");
    return quote;
}

QString QuoteOfPlainMail(const QString& text)
{
    return TextToHtmlLines(text.toUtf8(), false);
}

// Fills each marker in the page; an empty quote deletes them. Inserted text is not searched again,
// so a marker inside the quoted mail survives this call, and PrepareMailEditor removes it with a
// second call and an empty quote.
QString InsertQuote(const QString& page, const QString& quote)
{
    QString out = page;
    out.replace(QLatin1String(kQuotedTextMarker), quote);
    return out;
}

QString DecodeHtmlPage(const QByteArray& bytes)
{
    // A byte order mark is tested first and beats whatever charset the page declares. It is cut
    // off so that it does not end up as a character in the text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    // The declaration is looked for where a browser looks for it: near the start; its name may
    // stand in quotes.
    QString head = AnsiToUnicode(bytes.left(4096));
    // Takes out the opening quote only: charset="utf-8" becomes charset=utf-8", which puts the
    // name directly after the equals sign for ExtractCharset.
    static const QRegularExpression quoted(QStringLiteral("(charset\\s*=\\s*)[\"']"),
                                           QRegularExpression::CaseInsensitiveOption);
    head.replace(quoted, QStringLiteral("\\1"));
    const QString charset = ExtractCharset(head);
    // The altered head served just to find the name; the whole of the original bytes is decoded.
    return DecodeCharsetText(bytes, charset.toLatin1().toLower());
}

// Changes the name in the first declaration and nothing else, so the caller has to store the page
// as UTF-8 for it to be true. A page without a declaration comes back unchanged.
QString DeclareUtf8Charset(const QString& page)
{
    qsizetype at = page.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    qsizetype length = 8;
    if (at < 0) {
        at = page.indexOf(QLatin1String("charset ="), 0, Qt::CaseInsensitive);
        length = 9;
    }
    if (at < 0)
        return page;
    // Blanks and the opening quote are stepped over, not replaced, so charset="iso-8859-1" becomes
    // charset="utf-8" with its quotes intact. An empty value simply gets the name inserted.
    qsizetype start = at + length;
    while (start < page.size() && (page.at(start) == QLatin1Char(' ') || page.at(start) == QLatin1Char('"')
                                   || page.at(start) == QLatin1Char('\'')))
        ++start;
    qsizetype end = start;
    while (end < page.size() && !page.at(end).isSpace() && page.at(end) != QLatin1Char('"')
           && page.at(end) != QLatin1Char('\'') && page.at(end) != QLatin1Char('>') && page.at(end) != QLatin1Char(';')
           && page.at(end) != QLatin1Char('/'))
        ++end;
    QString out = page;
    out.replace(start, end - start, QStringLiteral("utf-8"));
    return out;
}

// "/tmp/a.png" becomes "tmp/a.png"; LinkDocumentFiles puts the leading slash back before it
// compares.
QString PagePathOfFile(const QString& filePath)
{
    QString path = filePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

QString LinkDocumentFiles(const QString& html, const QStringList& files)
{
    if (files.isEmpty())
        return html;
    // Groups 2, 3 and 4 are the value in double quotes, in single quotes and without quotes. A
    // group that took no part is null, which the tests below use to find the one that matched.
    static const QRegularExpression attribute(
        QStringLiteral("(\\s(?:src|background|href)\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ownPage(QStringLiteral("^vexo-mail://[^/]*"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = attribute.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString value = m.captured(2);
        if (value.isNull())
            value = m.captured(3);
        if (value.isNull())
            value = m.captured(4);
        QString path = value;
        path.replace(QLatin1String("&amp;"), QLatin1String("&"));
        path.remove(ownPage);
        if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            path = path.mid(7);
        // Percent signs are decoded last, after the prefixes are gone, so an encoded character
        // cannot pass for part of a prefix. "/tmp/a%20b.png" is compared as "/tmp/a b.png".
        path = QUrl::fromPercentEncoding(path.toUtf8());
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        // `last` is not moved here, so a link to a file not on the list is copied unchanged with
        // the next piece of text.
        if (!files.contains(path))
            continue;
        QString written = path;
        // The value is written in double quotes whatever the page used, so a quote in the file
        // name would end it early.
        written.replace(QLatin1Char('"'), QLatin1String("%22"));
        out += html.mid(last, m.capturedStart() - last) + m.captured(1) + QLatin1Char('"') + written + QLatin1Char('"');
        last = m.capturedEnd();
    }
    out += html.mid(last);
    return out;
}

// Returns the path of the copy, or an empty string with the reason in `error`. The source is read
// before the folder is made, so an unreadable picture leaves no empty folder behind.
QString CopyPictureToTemp(const QString& tempFolder, const QString& source, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QString();
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    const QByteArray bytes = in.readAll();
    // readAll can return part of a file when reading breaks off; without this test a cut-off
    // picture would be stored.
    if (in.error() != QFileDevice::NoError)
        return fail(in.errorString());
    if (!QDir().mkpath(tempFolder))
        return fail(QStringLiteral("cannot create ") + tempFolder);
    const QString name = CleanAttachmentFileName(QFileInfo(source).fileName());
    const QString dir = WithTrailingSlash(QDir::cleanPath(tempFolder));
    // The picture already in the temp folder (inserted before, or the very file chosen).
    const QString first = dir + name;
    QFile existing(first);
    // The size is compared first, which saves reading a file that cannot be equal. The same name
    // with other content falls through and gets a name of its own below.
    if (existing.exists() && existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size()
        && existing.readAll() == bytes)
        return first;
    const QString target = UniqueFilePath(dir, name);
    if (!SaveNewFile(target, bytes))
        return fail(QStringLiteral("cannot write ") + target);
    return target;
}

}  // namespace vexo
