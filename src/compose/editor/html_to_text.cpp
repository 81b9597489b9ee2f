/*
 * Turns the editor's HTML into plain text in one forward pass, without building a tree. The
 * scanner takes references, comments and tags apart and hands characters, white space and breaks
 * to a builder, which holds blanks and block breaks back until a later character shows that they
 * are needed. Tag names are lower-cased before the lookups, which compare exactly. Markup left
 * open at the end consumes the rest of the input instead of failing. The list of body lines is
 * this text split at its line breaks.
 */
#include "compose/editor/html_to_text.h"

#include "compose/editor/editor_text.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace vexo {

namespace {

// The Latin-1 references, 160 to 255 in order.
const char* const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Built once, on first use, and shared by later calls. Names are case-sensitive: "Auml" and "auml"
// are different letters, so a reference must not be lower-cased before the lookup.
const QHash<QString, char32_t>& ReferenceTable()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t{
            {QStringLiteral("quot"), 0x22},    {QStringLiteral("amp"), 0x26},     {QStringLiteral("apos"), 0x27},
            {QStringLiteral("lt"), 0x3C},      {QStringLiteral("gt"), 0x3E},      {QStringLiteral("OElig"), 0x152},
            {QStringLiteral("oelig"), 0x153},  {QStringLiteral("Scaron"), 0x160}, {QStringLiteral("scaron"), 0x161},
            {QStringLiteral("Yuml"), 0x178},   {QStringLiteral("circ"), 0x2C6},   {QStringLiteral("tilde"), 0x2DC},
            {QStringLiteral("ensp"), 0x2002},  {QStringLiteral("emsp"), 0x2003},  {QStringLiteral("thinsp"), 0x2009},
            {QStringLiteral("zwnj"), 0x200C},  {QStringLiteral("zwj"), 0x200D},   {QStringLiteral("lrm"), 0x200E},
            {QStringLiteral("rlm"), 0x200F},   {QStringLiteral("ndash"), 0x2013}, {QStringLiteral("mdash"), 0x2014},
            {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019}, {QStringLiteral("sbquo"), 0x201A},
            {QStringLiteral("ldquo"), 0x201C}, {QStringLiteral("rdquo"), 0x201D}, {QStringLiteral("bdquo"), 0x201E},
            {QStringLiteral("dagger"), 0x2020}, {QStringLiteral("Dagger"), 0x2021}, {QStringLiteral("bull"), 0x2022},
            {QStringLiteral("hellip"), 0x2026}, {QStringLiteral("permil"), 0x2030}, {QStringLiteral("prime"), 0x2032},
            {QStringLiteral("Prime"), 0x2033}, {QStringLiteral("lsaquo"), 0x2039}, {QStringLiteral("rsaquo"), 0x203A},
            {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("trade"), 0x2122},
        };
        // The code comes from the position alone: "Agrave" is entry 32, so it gets 160 + 32 = 192.
        // Adding or dropping a name in the array would shift the ones after it.
        for (int i = 0; i < 96; ++i)
            t.insert(QString::fromLatin1(kLatin1Names[i]), char32_t(160 + i));
        return t;
    }();
    return table;
}

enum class Block { None, Line, Paragraph };

// Expects a lower-case name. Only "p" asks for an empty line. Table cells are not listed because
// the scanner separates them by a TAB, and "br" is handled before this is asked.
Block BlockKind(const QString& tag)
{
    static const QStringList lines{
        QStringLiteral("div"),     QStringLiteral("h1"),       QStringLiteral("h2"),      QStringLiteral("h3"),
        QStringLiteral("h4"),      QStringLiteral("h5"),       QStringLiteral("h6"),      QStringLiteral("ul"),
        QStringLiteral("ol"),      QStringLiteral("li"),       QStringLiteral("dl"),      QStringLiteral("dt"),
        QStringLiteral("dd"),      QStringLiteral("table"),    QStringLiteral("tr"),      QStringLiteral("caption"),
        QStringLiteral("blockquote"), QStringLiteral("pre"),   QStringLiteral("address"), QStringLiteral("hr"),
        QStringLiteral("center"),  QStringLiteral("section"),  QStringLiteral("article"), QStringLiteral("header"),
        QStringLiteral("footer"),  QStringLiteral("nav"),      QStringLiteral("aside"),   QStringLiteral("main"),
        QStringLiteral("figure"),  QStringLiteral("figcaption"), QStringLiteral("form"),  QStringLiteral("fieldset"),
        QStringLiteral("legend"),  QStringLiteral("thead"),    QStringLiteral("tbody"),   QStringLiteral("tfoot"),
        QStringLiteral("listing"), QStringLiteral("details"),  QStringLiteral("summary"), QStringLiteral("menu"),
        QStringLiteral("body"),
    };
    if (tag == QLatin1String("p"))
        return Block::Paragraph;
    return lines.contains(tag) ? Block::Line : Block::None;
}

bool DropsContent(const QString& tag)
{
    return tag == QLatin1String("head") || tag == QLatin1String("title") || tag == QLatin1String("script")
        || tag == QLatin1String("style") || tag == QLatin1String("template") || tag == QLatin1String("noscript");
}

// "textarea" keeps its white space but is no block in BlockKind, so it adds no line breaks around
// itself.
bool KeepsWhiteSpace(const QString& tag)
{
    return tag == QLatin1String("pre") || tag == QLatin1String("textarea") || tag == QLatin1String("listing");
}

// The no-break space is left out on purpose of the collapsing rule: QChar::isSpace would include
// it and runs of it would shrink to one blank.
bool IsCollapsible(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QChar(0x0C);
}

// The text as it is put together: finished text, the line breaks blocks ask for (merged to the
// largest), and a blank waiting for the next character of the line.
class TextBuilder {
public:
    void character(QChar c)
    {
        // Breaks go first: writing them marks the line as empty, and that drops a blank waiting
        // from before the break. "a</div> b" gives "a", a line break and "b" without a leading
        // blank.
        flushBreaks();
        if (pendingSpace_ && !lineEmpty_)
            out_ += QLatin1Char(' ');
        pendingSpace_ = false;
        out_ += c;
        lineEmpty_ = false;
        lastHardBreak_ = false;
    }
    void whiteSpace() { pendingSpace_ = true; }
    // Written at once, unlike block breaks, so several in a row add up. Breaks still owed by a
    // block come before it.
    void hardBreak()
    {
        flushBreaks();
        out_ += QLatin1Char('\n');
        lineEmpty_ = true;
        pendingSpace_ = false;
        lastHardBreak_ = true;
    }
    // Only notes the breaks. They are written when more text or a <br> follows, so a block at the
    // end leaves nothing behind.
    void requireBreaks(int count)
    {
        pendingSpace_ = false;
        if (out_.isEmpty() && pendingBreaks_ == 0)
            return;  // nothing before: no break at the start
        // A <br> that ends a block makes no line of its own.
        if (lastHardBreak_) {
            // The last character is certain to be the "\n" of hardBreak here, since character()
            // clears the flag. "a<br></div>b" thus gives one break between a and b, while
            // "a<br><br></div>b" keeps one empty line.
            out_.chop(1);
            lastHardBreak_ = false;
            count = std::max(count, 1);
        }
        // The largest request wins, not the sum: "</div><p>" asks for 1 and then 2 and gets 2, and
        // "</p><p>" gets 2 rather than 4.
        pendingBreaks_ = std::max(pendingBreaks_, count);
    }
    // Trims blanks and line breaks at the end, also those from <br>, <pre> or no-break spaces. A
    // TAB stays, so an empty last cell still shows.
    QString finish()
    {
        qsizetype end = out_.size();
        while (end > 0 && (out_.at(end - 1) == QLatin1Char('\n') || out_.at(end - 1) == QLatin1Char(' ')))
            --end;
        out_.truncate(end);
        return out_;
    }

private:
    void flushBreaks()
    {
        if (pendingBreaks_ > 0 && !out_.isEmpty()) {
            out_ += QString(pendingBreaks_, QLatin1Char('\n'));
            lineEmpty_ = true;
        }
        pendingBreaks_ = 0;
    }

    QString out_;
    // Breaks owed before the next output; 0 when none.
    int pendingBreaks_ = 0;
    bool pendingSpace_ = false;
    // True while the current line has no character yet; a waiting blank is then dropped.
    bool lineEmpty_ = true;
    // True only directly after a <br> or a kept line break, while its "\n" still ends the text.
    bool lastHardBreak_ = false;
};

}  // namespace

QString DecodeHtmlReference(const QString& reference)
{
    if (reference.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = reference.size() > 1 && (reference.at(1) == QLatin1Char('x') || reference.at(1) == QLatin1Char('X'));
        const uint code = hex ? reference.mid(2).toUInt(&ok, 16) : reference.mid(1).toUInt(&ok, 10);
        // Zero, surrogate halves and values above the Unicode range are refused, as are failed
        // conversions such as "#x" without digits. The empty result tells the scanner to leave the
        // reference as typed.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString();
        const char32_t c = char32_t(code);
        return QString::fromUcs4(&c, 1);
    }
    const auto it = ReferenceTable().constFind(reference);
    if (it == ReferenceTable().constEnd())
        return QString();
    const char32_t c = *it;
    return QString::fromUcs4(&c, 1);
}

QString HtmlToMailText(const QString& html)
{
    TextBuilder text;
    const qsizetype n = html.size();
    int keepWhiteSpace = 0;  // depth of pre, textarea, listing
    bool dropNextNewline = false;
    int cellsInRow = 0;
    qsizetype i = 0;
    // Used for source characters and decoded references alike, so "&#10;" within <pre> breaks the
    // line too. Outside such elements a no-break space goes through character() as a blank, so
    // several in a row are all kept.
    auto putChar = [&](QChar c) {
        if (keepWhiteSpace > 0) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                if (!dropNextNewline)
                    text.hardBreak();
                dropNextNewline = false;
                return;
            }
            dropNextNewline = false;
            text.character(c == QLatin1Char('\t') ? c : (IsCollapsible(c) ? QLatin1Char(' ') : c));
            return;
        }
        if (IsCollapsible(c))
            text.whiteSpace();
        else
            text.character(c == QChar(0x00A0) ? QLatin1Char(' ') : c);
    };
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('&')) {
            qsizetype semi = i + 1;
            // The length limit keeps a stray "&" from starting a long search. Without a ";" after
            // the name the "&" is plain text.
            while (semi < n && semi - i <= 32 && (html.at(semi).isLetterOrNumber() || html.at(semi) == QLatin1Char('#')))
                ++semi;
            if (semi < n && html.at(semi) == QLatin1Char(';')) {
                const QString decoded = DecodeHtmlReference(html.mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    // A code point above 0xFFFF arrives as two QChars. The scan goes on after the
                    // ";", so the result is not read again: "&amp;lt;" gives "&lt;" and
                    // "&lt;b&gt;" gives "<b>" as text, not a tag.
                    for (QChar d : decoded)
                        putChar(d);
                    i = semi + 1;
                    continue;
                }
            }
            putChar(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') && keepWhiteSpace > 0 && i + 1 < n && html.at(i + 1) == QLatin1Char('\n')) {
            ++i;  // CR LF inside pre is one line break
            continue;
        }
        if (c != QLatin1Char('<')) {
            putChar(c);
            ++i;
            continue;
        }
        // Comments, declarations and processing instructions.
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Covers a doctype or "<?xml ...?>", which end at the first ">".
        if (i + 1 < n && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const bool closing = i + 1 < n && html.at(i + 1) == QLatin1Char('/');
        qsizetype p = i + (closing ? 2 : 1);
        if (p >= n || !html.at(p).isLetter()) {
            putChar(c);  // a "<" that starts no tag is text
            ++i;
            continue;
        }
        const qsizetype nameStart = p;
        // "-" and ":" belong to the name, so "<pre-x>" is not mistaken for "pre".
        while (p < n && (html.at(p).isLetterOrNumber() || html.at(p) == QLatin1Char('-') || html.at(p) == QLatin1Char(':')))
            ++p;
        const QString tag = html.mid(nameStart, p - nameStart).toLower();
        // The tag's end, quoted attribute values skipped.
        QChar quote;
        while (p < n) {
            const QChar d = html.at(p);
            // A ">" inside quotes does not end the tag: in <img alt="a>b"> the text continues
            // after the second one.
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                quote = d;
            } else if (d == QLatin1Char('>')) {
                break;
            }
            ++p;
        }
        i = p < n ? p + 1 : n;

        if (!closing && DropsContent(tag)) {
            // The skipped content is not parsed, so tags or quotes in a script have no effect.
            // Without a closing tag the rest of the document is dropped.
            const qsizetype end = html.indexOf(QLatin1String("</") + tag, i, Qt::CaseInsensitive);
            if (end < 0) {
                i = n;
            } else {
                const qsizetype gt = html.indexOf(QLatin1Char('>'), end);
                i = gt < 0 ? n : gt + 1;
            }
            continue;
        }
        if (tag == QLatin1String("br")) {
            if (!closing)
                text.hardBreak();
            continue;
        }
        if (tag == QLatin1String("tr")) {
            cellsInRow = 0;
        } else if ((tag == QLatin1String("td") || tag == QLatin1String("th")) && !closing) {
            // The first cell of a row gets no TAB: "<tr><td>a</td><td>b</td></tr>" gives a, TAB,
            // b. Cells skip the block handling below, which would put each on its own line.
            if (cellsInRow++ > 0)
                text.character(QLatin1Char('\t'));
            continue;
        }
        if (KeepsWhiteSpace(tag)) {
            if (closing) {
                // A closing tag without an opening one must not take the depth below 0, or a later
                // <pre> would not count.
                keepWhiteSpace = std::max(0, keepWhiteSpace - 1);
            } else {
                ++keepWhiteSpace;
                dropNextNewline = true;  // a line break right after the opening tag is no text
            }
        }
        // Opening and closing tags both come here, which puts a block on lines of its own at
        // either end.
        switch (BlockKind(tag)) {
        case Block::Paragraph: text.requireBreaks(2); break;
        case Block::Line: text.requireBreaks(1); break;
        case Block::None: break;
        }
    }
    return text.finish();
}

// Outside elements that keep white space, the inserted CR LF is only white space and vanishes at
// the start of a line. Empty lines within the text stay as empty entries.
QList<QByteArray> DocumentBodyLines(const QString& documentSource)
{
    QList<QByteArray> lines;
    const QString text = HtmlToMailText(InsertBlockTagBreaks(documentSource));
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines << line.toUtf8();
    return lines;
}

}  // namespace vexo
