/*
 * Builds print pages as bytes in two ways: a complete UTF-8 page around plain text, or a header
 * block inserted into an existing HTML page. Both pass the header values through EscapeHtmlAscii,
 * which matters for the second way, where the page's charset is not known here. The two write the
 * header fields in opposite order.
 */
#include "mainwindow/reading/print_page.h"

#include "core/base/linefile.h"

#include <QList>

namespace vexo {

namespace {

const char kRule[] = "---------------------------------------<br>";

}  // namespace

QByteArray EscapeHtmlAscii(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    // UCS-4 joins surrogate pairs, so a character beyond U+FFFF yields one reference: U+1F600
    // becomes &#128512;, where UTF-16 units would yield two invalid ones.
    const QList<uint> codes = text.toUcs4();
    for (uint c : codes) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (c < 0x80)
                out += char(c);
            else
                out += "&#" + QByteArray::number(c) + ';';
        }
    }
    return out;
}

QByteArray PlainTextPrintPage(const PrintHeader& header, const QString& text, const EditorFont& font)
{
    QList<QByteArray> lines;
    lines << QByteArray(kUtf8MetaHead) << HtmlBodyTag(font) + HtmlParagraphTag(font) << QByteArray(kRule)
          << "To:" + EscapeHtmlAscii(header.to) + "<br>" << "Form:" + EscapeHtmlAscii(header.from) + "<br>"
          << "Subject:" + EscapeHtmlAscii(header.subject) + "<br>" << "Date:" + EscapeHtmlAscii(header.date) + "<br>";
    // The text may stay UTF-8 here, as the page's own head declares that charset.
    for (const QByteArray& line : SplitLines(text.toUtf8()))
        lines << (IsAllChar(line, ' ') ? QByteArray("<BR>") : EscapeHtml(line) + "<BR>");
    lines << QByteArray("</P></BODY></HTML>");
    return lines.join("\r\n") + "\r\n";
}

QByteArray HtmlPrintPage(const QByteArray& page, const PrintHeader& header)
{
    const QByteArray block = "Date:" + EscapeHtmlAscii(header.date) + "<br>\r\n"
        + "Subject:" + EscapeHtmlAscii(header.subject) + "<br>\r\n"
        + "Form:" + EscapeHtmlAscii(header.from) + "<br>\r\n"
        + "To:" + EscapeHtmlAscii(header.to) + "<br>\r\n"
        + kRule + "\r\n<br>\r\n<br>\r\n";
    // A page that begins with a byte-order mark keeps it in front.
    qsizetype at = FindHtmlContentStart(page) - 1;
    // The mark is three bytes long; text put before it would stop it from being recognised as a
    // byte-order mark.
    if (at == 0 && page.startsWith("\xEF\xBB\xBF"))
        at = 3;
    QByteArray out = page;
    out.insert(at, block);
    return out;
}

}  // namespace vexo
