/*
 * Turns plain text into HTML and reads HTML by searching a lower-cased copy for tag openings,
 * without a parser. The text builders share one path: escape the whole text, split it into lines,
 * wrap each line in markup and join the result with CR LF. TextFileToHtmlFile wraps TextToHtmlPage
 * in reading and writing a file, and TextToHtmlBody puts head and foot around TextToHtmlLines. The
 * two page readers find their tags through FindTagOpening.
 */
#include "mainwindow/html/html_text.h"

#include "core/base/linefile.h"
#include "core/charset/charset.h"

#include <QList>

namespace vexo {

// Holds the opening HTML tag and the whole head, so code that starts a page with it adds no HTML
// tag of its own and goes on with the body tag.
const char* const kUtf8MetaHead =
    "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></HEAD>";

namespace {

// The text's lines, split at CR LF, CR or LF; a final break adds no line; an empty text has none.
QList<QByteArray> TextLines(const QByteArray& text)
{
    return SplitLines(text);
}

QByteArray JoinCrLf(const QList<QByteArray>& lines)
{
    // The break goes between lines only; the last line ends without one.
    return lines.join("\r\n");
}

// Position (0-based) of the first occurrence of `plain`, or else of `spaced`; -1 when neither.
qsizetype FindTagOpening(const QByteArray& lower, const char* plain, const char* spaced, qsizetype* matched)
{
    qsizetype at = lower.indexOf(plain);
    *matched = qsizetype(qstrlen(plain));
    // The spaced form is tried only when the plain one occurs nowhere, so a plain tag wins even
    // over a spaced one that stands earlier.
    if (at < 0) {
        at = lower.indexOf(spaced);
        *matched = qsizetype(qstrlen(spaced));
    }
    return at;
}

}  // namespace

QByteArray EscapeHtml(const QByteArray& text)
{
    QByteArray out = text;
    // The ampersand goes first: replaced later, it would also hit the entities written here, and
    // "<" would end as "&amp;lt;".
    out.replace("&", "&amp;");
    out.replace("<", "&lt;");
    out.replace(">", "&gt;");
    out.replace("\"", "&quot;");
    return out;
}

bool IsAllChar(const QByteArray& text, char c)
{
    for (char ch : text)
        if (ch != c)
            return false;
    return true;
}

int FindHtmlContentStart(const QByteArray& html)
{
    const QByteArray lower = html.toLower();
    struct Tag { const char* plain; const char* spaced; bool heading; };
    const Tag tags[] = {
        {"<body", "< body", false}, {"<div", "< div", false}, {"<p", "< p", false},
        {"<h", "< h", true}, {"<blockquote", "< blockquote", false},
    };
    // Smallest 0-based index after a tag's ">" so far; -1 until a tag counts.
    qsizetype best = -1;
    for (const Tag& tag : tags) {
        qsizetype matched = 0;
        const qsizetype at = FindTagOpening(lower, tag.plain, tag.spaced, &matched);
        if (at < 0)
            continue;
        if (tag.heading) {
            // Only "<h" and a digit counts; the character right after the two matched ones.
            const qsizetype digit = at + 2;
            if (digit >= lower.size() || lower[digit] < '0' || lower[digit] > '9')
                continue;
        }
        // Just after the first ">" from the opening on; the text's end when there is none.
        const qsizetype close = lower.indexOf('>', at + 1);
        const qsizetype position = close < 0 ? lower.size() : close + 1;  // 0-based index after ">"
        // The earliest tag end wins, whatever the table order. In "<html><body><p>Hi" the "<h"
        // belongs to "<html" and is skipped, body ends at index 12 and p at 15, so the result is
        // 13 (1-based).
        if (best < 0 || position < best)
            best = position;
    }
    return best < 0 ? 1 : int(best + 1);
}

QByteArray ConvertHtmlToUtf8(const QByteArray& html)
{
    // Lower-casing keeps the length, so positions found here also hold in `html`.
    const QByteArray lower = html.toLower();
    qsizetype matched = 0;
    const qsizetype meta = FindTagOpening(lower, "<meta", "< meta", &matched);
    if (meta < 0)
        return html;
    const qsizetype close = lower.indexOf('>', meta);
    const qsizetype metaEnd = close < 0 ? lower.size() : close + 1;
    // The search starts at the top of the page, not at the meta tag: a "charset=" before the tag
    // leaves the page unchanged.
    qsizetype charset = lower.indexOf("charset=");
    qsizetype after = charset < 0 ? -1 : charset + 8;
    if (charset < 0) {
        charset = lower.indexOf("charset =");
        after = charset < 0 ? -1 : charset + 9;
    }
    if (charset < 0 || charset < meta || after > metaEnd)
        return html;
    qsizetype start = after;
    while (start < html.size() && html[start] == ' ')
        ++start;
    qsizetype end = start;
    while (end < html.size() && html[end] != ' ' && html[end] != '"' && html[end] != '>')
        ++end;
    // The old name is copied before it is overwritten, as the decoding below still needs it. With
    // "charset=iso-8859-1" the page then says "utf-8" and is decoded from iso-8859-1.
    const QByteArray name = html.mid(start, end - start);
    QByteArray changed = html;
    changed.replace(start, end - start, "utf-8");
    return DecodeCharsetText(changed, name).toUtf8();
}

QByteArray HtmlBodyTag(const EditorFont& font)
{
    if (font.name.isEmpty())
        return "<BODY>";
    return "<BODY style=\"FONT-FAMILY: " + font.name + "\">";
}

QByteArray HtmlParagraphTag(const EditorFont& font)
{
    // The size alone decides: without it the font name is not written here either.
    if (font.size.isEmpty())
        return "<P>";
    return "<P><FONT face=\"" + font.name + "\" size=" + font.size + ">";
}

QByteArray TextToHtmlPage(const QByteArray& utf8Text, const EditorFont& font)
{
    QList<QByteArray> out;
    // The head goes in front of the first text line, which stays in the page.
    out.append(font.name.isEmpty() ? QByteArray("<HTML><BODY>") : QByteArray(kUtf8MetaHead) + HtmlBodyTag(font));
    // Escaping adds no line breaks, so the lines stay those of the original text.
    const QList<QByteArray> lines = TextLines(EscapeHtml(utf8Text));
    // An empty text has no lines; this keeps one DIV in the body.
    if (lines.isEmpty())
        out.append("<DIV><FONT size=2></DIV>");
    for (const QByteArray& line : lines)
        out.append(IsAllChar(line, ' ') ? QByteArray("<DIV><FONT size=2><BR></DIV>")
                                        : "<DIV><FONT size=2>" + line + "</DIV>");
    out.append("</BODY></HTML>");
    return JoinCrLf(out);
}

bool TextFileToHtmlFile(const QString& path, const EditorFont& font)
{
    QByteArray data;
    // The file is read completely before the same path is written; a failed read returns before
    // any write.
    if (!ReadWholeFile(path, data))
        return false;
    const QByteArray page = TextToHtmlPage(DecodeTextWithBom(data).toUtf8(), font);
    return bool(WriteFileAtomic(path, page));
}

QString TextToHtmlLines(const QByteArray& text, bool isHtml)
{
    if (isHtml)
        return QString::fromUtf8(text);
    QStringList out;
    // IsAllChar is also true for an empty line, so "a", an empty line and "b" give "a<BR>", "<BR>"
    // and "b<BR>".
    for (const QByteArray& line : TextLines(EscapeHtml(text)))
        out.append(IsAllChar(line, ' ') ? QStringLiteral("<BR>") : QString::fromUtf8(line) + QStringLiteral("<BR>"));
    return out.join(QStringLiteral("\r\n"));
}

QString TextToHtmlBody(const QByteArray& text, bool isHtml, const EditorFont& font)
{
    if (isHtml)
        return QString::fromUtf8(text);
    const QString head = font.size.isEmpty() ? QStringLiteral("<body><P>")
                                             : QStringLiteral("<body>") + QString::fromUtf8(HtmlParagraphTag(font));
    QStringList out{head};
    const QString lines = TextToHtmlLines(text, false);
    // Without this check an empty text would put an empty line between head and foot.
    if (!lines.isEmpty())
        out.append(lines);
    out.append(QStringLiteral("</P></body>"));
    return out.join(QStringLiteral("\r\n"));
}

QByteArray TextToHtmlDocument(const QByteArray& text, bool isHtml, bool withMetaHead, const EditorFont& font)
{
    if (isHtml)
        return text;
    QList<QByteArray> out;
    out.append(withMetaHead ? QByteArray(kUtf8MetaHead) : QByteArray("<HTML>"));
    out.append(HtmlBodyTag(font));
    out.append(HtmlParagraphTag(font));
    for (const QByteArray& line : TextLines(EscapeHtml(text)))
        out.append(IsAllChar(line, ' ') ? QByteArray("<BR>") : line + "<BR>");
    out.append("</P></BODY></HTML>");
    return JoinCrLf(out);
}

}  // namespace vexo
