/*
 * Turns the downloaded bytes of a feed into a FeedDocument, builds the HTML page from it, and
 * decides which navigations of that page go through. ParseFeed chooses who decodes the bytes, the
 * XML reader or the charset table, and Read then collects the texts in a single pass.
 * BuildFeedPage takes the result, or null when reading failed. DecideFeedNavigation shares a flag
 * with its caller, who has to set it before each load of the page itself.
 */
#include "organizer/feed_page.h"

#include "core/charset/charset.h"
#include "mainwindow/html/html_sanitizer.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace vexo {

QByteArray XmlDeclaredEncoding(const QByteArray& xml)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml\\s[^>]*?\\bencoding\\s*=\\s*[\"']([^\"'>]*)[\"']"));
    // Latin-1 maps each byte to one character, so the search works before the encoding is known;
    // 512 bytes are enough to hold a usual declaration.
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(xml.left(512)));
    return m.hasMatch() ? m.captured(1).trimmed().toLatin1().toLower() : QByteArray();
}

namespace {

// The values 0 to 2 also index OpenItem::seen, so another field needs a larger array there.
enum class ItemField { Title, Description, Link };

// An element whose text is being collected. Its depth is that of its start tag, which is how its
// end tag is recognized.
struct Capture {
    int depth;
    int item;  // -1: the channel title
    ItemField field;
};

// Walks the tokens once. openItems works as a stack with the innermost item last; captures can
// hold several targets at a time, and text inside nested elements is added too, because a capture
// lasts until its own element ends.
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
    // Looks the string up by index each time: doc.items can grow during the pass, and a kept
    // reference would then dangle.
    auto target = [&](const Capture& c) -> QString& {
        if (c.item < 0)
            return doc.channelTitle;
        FeedItem& item = doc.items[c.item];
        return c.field == ItemField::Title ? item.title : c.field == ItemField::Description ? item.description : item.link;
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            // The document type comes before the first element, so such a feed is given up before
            // any of its text is taken. A document type without entity declarations passes.
            if (!r.entityDeclarations().isEmpty()) {
                if (error)
                    *error = QStringLiteral("the feed declares entities; it is not read");
                return std::nullopt;
            }
            break;
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = r.qualifiedName();
            // When the first title lies directly in an item, it is captured twice: here for the
            // channel and below for the item.
            if (name == QLatin1String("title") && !channelTitleTaken) {
                channelTitleTaken = true;
                captures << Capture{depth, -1, ItemField::Title};
            }
            // Direct children only: with an item at depth 3, a title at depth 4 counts and one at
            // depth 5 does not.
            if (!openItems.isEmpty() && openItems.last().depth + 1 == depth) {
                OpenItem& open = openItems.last();
                std::optional<ItemField> field;
                if (name == QLatin1String("title"))
                    field = ItemField::Title;
                else if (name == QLatin1String("description"))
                    field = ItemField::Description;
                else if (name == QLatin1String("link"))
                    field = ItemField::Link;
                // Marked at the start tag, so even an empty first element keeps a later one of the
                // same name out.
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
            // One element's text can arrive in several pieces, for example around a CDATA section,
            // so it is appended.
            for (const Capture& c : captures)
                target(c) += r.text();
            break;
        case QXmlStreamReader::EndElement:
            // Has to come before the depth is lowered: depth is still that of the element now
            // closing.
            captures.removeIf([&](const Capture& c) { return c.depth == depth; });
            if (!openItems.isEmpty() && openItems.last().depth == depth)
                openItems.removeLast();
            --depth;
            break;
        default:
            break;
        }
    }
    // The loop also ends on an error, such as a document cut short; what was read until then is
    // dropped.
    if (r.hasError()) {
        if (error)
            *error = r.errorString();
        return std::nullopt;
    }
    // Trimmed only now, since trimming each piece would lose blanks between pieces.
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
    // Stateless makes an incomplete sequence at the end count as an error instead of waiting for
    // more bytes.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = d.decode(bytes);  // the decoding happens on the conversion to QString
    return !d.hasError();
}

}  // namespace

std::optional<FeedDocument> ParseFeed(const QByteArray& xml, QString* error)
{
    const QByteArray declared = XmlDeclaredEncoding(xml);
    bool decodeHere = false;
    // A byte-order mark leaves the decoding to the reader. Otherwise, a feed with no declaration
    // but a lone byte E9 before a plain letter is not valid UTF-8, so it goes to the charset table
    // with an empty charset name.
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
    // One pass over the input, so the ampersand of an inserted entity is not escaped again.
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

// ----------------------------------------------------------------- the page

QString BuildFeedPage(const FeedDocument* document)
{
    QStringList lines{
        QStringLiteral("<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></HEAD>"),
        QStringLiteral("<HTML><BODY bgcolor=\"#C8C9CD\"  LINK=\"#1F3B7C\"  VLINK=\"#1F3B7C\">")};
    if (document) {
        for (const FeedItem& item : document->items) {
            // Escaping the double quote keeps the link from ending the href attribute it is placed
            // in.
            const QString link = EscapeFeedText(item.link);
            lines << QStringLiteral("<p><table border=\"0\" bgcolor=\"#E0E1E5\" width=\"100%\"><tr>")
                  << QStringLiteral("<th align=\"left\">") + EscapeFeedText(item.title) + QStringLiteral("</th>")
                  << QStringLiteral("</tr><tr>")
                  << QStringLiteral("<td>") + SanitizeHtml(item.description) + QStringLiteral("</td>")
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
    // Read and cleared before any return, so one setting of the flag lets exactly one navigation
    // through.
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
