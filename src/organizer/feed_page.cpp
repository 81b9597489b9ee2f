#include "organizer/feed_page.h"

#include "core/charset/charset.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace vexo {

QByteArray XmlDeclaredEncoding(const QByteArray& xml)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml\\s[^>]*?\\bencoding\\s*=\\s*[\"']([^\"'>]*)[\"']"));
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(xml.left(512)));
    return m.hasMatch() ? m.captured(1).trimmed().toLatin1().toLower() : QByteArray();
}

namespace {

enum class ItemField { Title, Description, Link };

struct Capture {
    int depth;
    int item;  // -1: the channel title
    ItemField field;
};

std::optional<FeedDocument> Read(QXmlStreamReader& r, QString* error)
{
    FeedDocument doc;
    struct OpenItem {
        int index, depth;
        bool seen[3] = {false, false, false};
    };
    QList<OpenItem> openItems;
    QList<Capture> captures;
    bool channelTitleTaken = false;
    int depth = 0;
    auto target = [&](const Capture& c) -> QString& {
        if (c.item < 0)
            return doc.channelTitle;
        FeedItem& item = doc.items[c.item];
        return c.field == ItemField::Title ? item.title : c.field == ItemField::Description ? item.description : item.link;
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            if (!r.entityDeclarations().isEmpty()) {
                if (error)
                    *error = QStringLiteral("the feed declares entities; it is not read");
                return std::nullopt;
            }
            break;
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = r.qualifiedName();
            if (name == QLatin1String("title") && !channelTitleTaken) {
                channelTitleTaken = true;
                captures << Capture{depth, -1, ItemField::Title};
            }
            if (!openItems.isEmpty() && openItems.last().depth + 1 == depth) {
                OpenItem& open = openItems.last();
                std::optional<ItemField> field;
                if (name == QLatin1String("title"))
                    field = ItemField::Title;
                else if (name == QLatin1String("description"))
                    field = ItemField::Description;
                else if (name == QLatin1String("link"))
                    field = ItemField::Link;
                if (field && !open.seen[int(*field)]) {
                    open.seen[int(*field)] = true;
                    captures << Capture{depth, open.index, *field};
                }
            }
            if (name == QLatin1String("item")) {
                doc.items.append(FeedItem());
                openItems << OpenItem{int(doc.items.size()) - 1, depth};
            }
            break;
        }
        case QXmlStreamReader::Characters:
            for (const Capture& c : captures)
                target(c) += r.text();
            break;
        case QXmlStreamReader::EndElement:
            captures.removeIf([&](const Capture& c) { return c.depth == depth; });
            if (!openItems.isEmpty() && openItems.last().depth == depth)
                openItems.removeLast();
            --depth;
            break;
        default:
            break;
        }
    }
    if (r.hasError()) {
        if (error)
            *error = r.errorString();
        return std::nullopt;
    }
    doc.channelTitle = doc.channelTitle.trimmed();
    for (FeedItem& item : doc.items) {
        item.title = item.title.trimmed();
        item.description = item.description.trimmed();
        item.link = item.link.trimmed();
    }
    return doc;
}

bool HasBom(const QByteArray& xml)
{
    return xml.startsWith("\xEF\xBB\xBF") || xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF");
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = d.decode(bytes);  // the decoding happens on the conversion to QString
    return !d.hasError();
}

}  // namespace

std::optional<FeedDocument> ParseFeed(const QByteArray& xml, QString* error)
{
    const QByteArray declared = XmlDeclaredEncoding(xml);
    bool decodeHere = false;
    if (!HasBom(xml)) {
        if (declared.isEmpty() || declared == "utf-8" || declared == "utf8")
            decodeHere = !IsValidUtf8(xml);  // bytes that are not the UTF-8 they default to
        else
            decodeHere = !QStringDecoder(declared.constData()).isValid();  // a charset the reader lacks
    }
    if (decodeHere) {
        // Decoded through the charset table (ANSI for what it does not know); the declaration in
        // the text is then not looked at again.
        QXmlStreamReader r(DecodeCharsetText(xml, declared));
        return Read(r, error);
    }
    QXmlStreamReader r(xml);
    return Read(r, error);
}

QString EscapeFeedText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// ----------------------------------------------------------------- sanitising

namespace {

// Character references that can hide a scheme: numeric ones and the few named ones a URL uses.
QString DecodeReferences(const QString& s)
{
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
            if (ok && code > 0 && code <= 0x10FFFF)
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            continue;
        }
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

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':')
        || c == QLatin1Char('.');
}

// Elements that go with their whole content, and elements whose tags alone go.
bool DropsContent(const QString& tag)
{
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

QString SanitizeFeedHtml(const QString& html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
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
        if (i + 1 < n && (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))) {
            skipTo(QStringLiteral(">"));
            continue;
        }
        const bool closing = i + 1 < n && html[i + 1] == QLatin1Char('/');
        qsizetype p = i + (closing ? 2 : 1);
        if (p >= n || !html[p].isLetter()) {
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
        QList<Attribute> attributes;
        bool ended = false;
        while (p < n) {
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
                a.hasValue = true;
                if (p < n && (html[p] == QLatin1Char('"') || html[p] == QLatin1Char('\''))) {
                    const QChar quote = html[p++];
                    const qsizetype vs = p;
                    while (p < n && html[p] != quote)
                        ++p;
                    a.value = html.mid(vs, p - vs);
                    if (p < n)
                        ++p;
                } else {
                    const qsizetype vs = p;
                    while (p < n && !html[p].isSpace() && html[p] != QLatin1Char('>'))
                        ++p;
                    a.value = html.mid(vs, p - vs);
                }
            }
            if (!a.name.isEmpty())
                attributes << a;
        }
        i = p;
        if (!ended)
            break;  // a tag cut off at the end goes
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
            out += QLatin1String("</") + tag + QLatin1Char('>');
            continue;
        }
        out += QLatin1Char('<') + tag;
        for (const Attribute& a : attributes) {
            bool valid = a.name[0].isLetter() || a.name[0] == QLatin1Char('_');
            for (QChar ch : a.name)
                valid = valid && IsNameChar(ch);
            if (!valid || a.name.startsWith(QLatin1String("on")) || a.name == QLatin1String("srcdoc")
                || a.name == QLatin1String("formaction") || IsScriptUrl(a.value))
                continue;
            out += QLatin1Char(' ') + a.name;
            if (a.hasValue) {
                // The value as written (its references still meaning what they meant), only its
                // quotes and angle brackets made safe inside double quotes.
                QString v = a.value;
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

// ----------------------------------------------------------------- the page

QString BuildFeedPage(const FeedDocument* document)
{
    QStringList lines{
        QStringLiteral("<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></HEAD>"),
        QStringLiteral("<HTML><BODY bgcolor=\"#C8C9CD\"  LINK=\"#1F3B7C\"  VLINK=\"#1F3B7C\">")};
    if (document) {
        for (const FeedItem& item : document->items) {
            const QString link = EscapeFeedText(item.link);
            lines << QStringLiteral("<p><table border=\"0\" bgcolor=\"#E0E1E5\" width=\"100%\"><tr>")
                  << QStringLiteral("<th align=\"left\">") + EscapeFeedText(item.title) + QStringLiteral("</th>")
                  << QStringLiteral("</tr><tr>")
                  << QStringLiteral("<td>") + SanitizeFeedHtml(item.description) + QStringLiteral("</td>")
                  << QStringLiteral("</tr><tr>")
                  << QStringLiteral("<td><a href=\"") + (IsScriptUrl(item.link) ? QString() : link)
                         + QStringLiteral("\">") + link + QStringLiteral("</a></td>")
                  << QStringLiteral("</tr></table></p>");
        }
    }
    lines << QStringLiteral("</BODY></HTML>");
    return lines.join(QStringLiteral("\r\n"));
}

FeedNavigation DecideFeedNavigation(const QUrl& url, bool& feedViewNavigating)
{
    const bool own = feedViewNavigating;
    feedViewNavigating = false;
    if (own)
        return FeedNavigation::Allow;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return FeedNavigation::OpenExternally;
    return FeedNavigation::Cancel;
}

}  // namespace vexo
