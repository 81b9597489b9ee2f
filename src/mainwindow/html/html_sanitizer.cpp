/*
 * Rewrites HTML in one forward pass: text is copied, comments, declarations and certain elements
 * are dropped, and the remaining tags are written anew from their parsed name and attributes.
 * SanitizeHtml drives the scan through a single position that each branch must move forward. The
 * tag name decides whether an element, only its tag, or nothing is removed; attributes then pass a
 * name check and IsScriptUrl, which decodes character references before it looks at the scheme.
 */
#include "mainwindow/html/html_sanitizer.h"

#include <QRegularExpression>
#include <QStringList>

namespace vexo {

namespace {

// Character references that can hide a scheme: numeric ones and the few named ones a URL uses.
QString DecodeReferences(const QString& s)
{
    // The semicolon is optional, so "&#106" and "&#x6A;" both match and both become "j".
    static const QRegularExpression ref(QStringLiteral("&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);?"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString body = m.captured(1);
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = body.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? body.mid(2).toUInt(&ok, 16)
                                                                                       : body.mid(1).toUInt(&ok, 10);
            // Zero, a number above the Unicode range or one too large for the conversion adds
            // nothing to the result.
            if (ok && code > 0 && code <= 0x10FFFF)
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            continue;
        }
        // Lower case lets the mixed-case names "Tab" and "NewLine" match. A name not handled here
        // is kept as written, so "&amp;" stays "&amp;".
        const QString name = body.toLower();
        if (name == QLatin1String("colon"))
            out += QLatin1Char(':');
        else if (name == QLatin1String("tab"))
            out += QLatin1Char('\t');
        else if (name == QLatin1String("newline"))
            out += QLatin1Char('\n');
        else
            out += m.captured(0);
    }
    out += s.mid(last);
    return out;
}

// Serves tag and attribute names alike; ":" is included for prefixed names such as "xml:lang".
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':')
        || c == QLatin1Char('.');
}

// Elements that go with their whole content, and elements whose tags alone go.
bool DropsContent(const QString& tag)
{
    // Entries here and in DropsTag must be lower case, because the caller lowers the tag name
    // before asking.
    static const QStringList tags{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
                                  QStringLiteral("template"), QStringLiteral("xmp"), QStringLiteral("noembed"),
                                  QStringLiteral("noframes")};
    return tags.contains(tag);
}

bool DropsTag(const QString& tag)
{
    static const QStringList tags{QStringLiteral("iframe"), QStringLiteral("frame"), QStringLiteral("frameset"),
                                  QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("applet"),
                                  QStringLiteral("param"), QStringLiteral("form"), QStringLiteral("base"),
                                  QStringLiteral("meta"), QStringLiteral("link")};
    return tags.contains(tag);
}

}  // namespace

bool IsScriptUrl(const QString& url)
{
    QString compact;
    for (QChar c : DecodeReferences(url))
        if (c.unicode() > 32 && c.unicode() != 127)
            compact += c;
    compact = compact.toLower();
    return compact.startsWith(QLatin1String("javascript:")) || compact.startsWith(QLatin1String("vbscript:"))
        || compact.startsWith(QLatin1String("livescript:"));
}

QString SanitizeHtml(const QString& html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    // Moves just past the next `end`, ignoring case. When there is none, the position goes to the
    // end of the text, so everything left is dropped.
    auto skipTo = [&](const QString& end) {
        const qsizetype at = html.indexOf(end, i, Qt::CaseInsensitive);
        i = at < 0 ? n : at + end.size();
    };
    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
            ++i;
            continue;
        }
        if (c != QLatin1Char('<')) {
            out += c;
            ++i;
            continue;
        }
        // Comments, declarations and processing instructions go.
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            i += 4;
            skipTo(QStringLiteral("-->"));
            continue;
        }
        // This test has to follow the one for comments: they begin with "<!" too, but may contain
        // a ">" that does not end them.
        if (i + 1 < n && (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))) {
            skipTo(QStringLiteral(">"));
            continue;
        }
        const bool closing = i + 1 < n && html[i + 1] == QLatin1Char('/');
        qsizetype p = i + (closing ? 2 : 1);
        if (p >= n || !html[p].isLetter()) {
            // Only the "<" is consumed, and what follows is read again as text: "a < b" becomes "a
            // &lt; b".
            out += QLatin1String("&lt;");  // a "<" that starts no tag is text
            ++i;
            continue;
        }
        const qsizetype nameStart = p;
        while (p < n && IsNameChar(html[p]))
            ++p;
        const QString tag = html.mid(nameStart, p - nameStart).toLower();

        // The attributes, up to the tag's ">".
        struct Attribute {
            QString name, value;
            bool hasValue;
        };
        // Attributes are parsed even for tags that will be dropped, since a ">" inside a quoted
        // value, as in title="x>y", must not be taken for the tag's end.
        QList<Attribute> attributes;
        bool ended = false;
        while (p < n) {
            // A "/" counts as a separator here, so "<br/>" has no attributes and comes out as
            // "<br>".
            while (p < n && (html[p].isSpace() || html[p] == QLatin1Char('/')))
                ++p;
            if (p >= n)
                break;
            if (html[p] == QLatin1Char('>')) {
                ended = true;
                ++p;
                break;
            }
            const qsizetype an = p;
            while (p < n && !html[p].isSpace() && html[p] != QLatin1Char('=') && html[p] != QLatin1Char('>')
                   && html[p] != QLatin1Char('/'))
                ++p;
            Attribute a{html.mid(an, p - an).toLower(), QString(), false};
            while (p < n && html[p].isSpace())
                ++p;
            if (p < n && html[p] == QLatin1Char('=')) {
                ++p;
                while (p < n && html[p].isSpace())
                    ++p;
                // Tells alt="" from a bare name such as "disabled", which is written back without
                // "=".
                a.hasValue = true;
                if (p < n && (html[p] == QLatin1Char('"') || html[p] == QLatin1Char('\''))) {
                    const QChar quote = html[p++];
                    const qsizetype vs = p;
                    // With no closing quote the value runs to the end of the text, so the tag
                    // never ends and is discarded with all it took in.
                    while (p < n && html[p] != quote)
                        ++p;
                    a.value = html.mid(vs, p - vs);
                    if (p < n)
                        ++p;
                } else {
                    const qsizetype vs = p;
                    // A "/" belongs to an unquoted value, so href=a/b keeps "a/b" whole.
                    while (p < n && !html[p].isSpace() && html[p] != QLatin1Char('>'))
                        ++p;
                    a.value = html.mid(vs, p - vs);
                }
            }
            // A stray "=" yields an empty name: its value is consumed, which keeps the loop
            // advancing, but nothing is stored. The check of the first character further down
            // depends on names not being empty.
            if (!a.name.isEmpty())
                attributes << a;
        }
        i = p;
        if (!ended)
            break;  // a tag cut off at the end goes
        // An opening tag takes its content along in two steps, first past "</script", then past
        // the next ">", so "</script >" is covered too. A closing tag on its own just disappears.
        if (DropsContent(tag)) {
            if (!closing)
                skipTo(QStringLiteral("</") + tag);
            if (!closing)
                skipTo(QStringLiteral(">"));
            continue;
        }
        if (DropsTag(tag))
            continue;
        if (closing) {
            // Anything written after the name in a closing tag is lost: "</b class=x>" becomes
            // "</b>".
            out += QLatin1String("</") + tag + QLatin1Char('>');
            continue;
        }
        out += QLatin1Char('<') + tag;
        for (const Attribute& a : attributes) {
            // A name has to begin with a letter or "_" and hold name characters only, because it
            // is written out without escaping.
            bool valid = a.name[0].isLetter() || a.name[0] == QLatin1Char('_');
            for (QChar ch : a.name)
                valid = valid && IsNameChar(ch);
            // Any name starting with "on" is refused, with no list of events to maintain, and the
            // scheme is checked on every attribute, not just on links. A refused attribute goes
            // alone; its tag stays.
            if (!valid || a.name.startsWith(QLatin1String("on")) || a.name == QLatin1String("srcdoc")
                || a.name == QLatin1String("formaction") || IsScriptUrl(a.value))
                continue;
            out += QLatin1Char(' ') + a.name;
            if (a.hasValue) {
                // The value as written (its references still meaning what they meant), only its
                // quotes and angle brackets made safe inside double quotes.
                QString v = a.value;
                // Needed because the source may have used single quotes: title='say "hi"' is
                // written as title="say &quot;hi&quot;".
                v.replace(QLatin1Char('"'), QLatin1String("&quot;"));
                v.replace(QLatin1Char('<'), QLatin1String("&lt;"));
                v.replace(QLatin1Char('>'), QLatin1String("&gt;"));
                out += QLatin1String("=\"") + v + QLatin1Char('"');
            }
        }
        out += QLatin1Char('>');
    }
    return out;
}

}  // namespace vexo
