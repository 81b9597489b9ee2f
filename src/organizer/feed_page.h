#pragma once
// Reading a feed and turning it into the page of the news-feeds window.
//
// The XML is read by Qt's stream reader from the bytes as downloaded, so their own encoding
// decides the text (a byte-order mark, else the declaration, else UTF-8; a declared charset the
// reader does not know, or bytes that are not the UTF-8 they claim to be, are decoded through
// the program's charset table, falling back to ANSI). A document type that declares entities is
// not read at all, and no external entity or DTD is ever fetched.
//
// In the page, titles and links are escaped; descriptions keep their HTML but lose scripts,
// frames, objects, embeds, forms, event handler attributes and script URLs.

#include "mainwindow/html/html_sanitizer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace vexo {

struct FeedItem {
    QString title, description, link;
};

struct FeedDocument {
    QString channelTitle;  // the text of the first "title" element anywhere (empty without one)
    QList<FeedItem> items; // every "item" element, in document order
};

// `XmlDeclaredEncoding`: the "encoding" of the XML declaration, lower-cased; empty without one.
QByteArray XmlDeclaredEncoding(const QByteArray& xml);

// Nothing (and `error` set) when the bytes are not a well-formed document or declare entities.
// An item's title, description and link are the texts of its first child elements of those names
// (empty when missing).
std::optional<FeedDocument> ParseFeed(const QByteArray& xml, QString* error = nullptr);

// The four-character escaping of text and attribute values (& < > ").
QString EscapeFeedText(const QString& text);
// A description's HTML with everything that could run or submit taken out
// (mainwindow/html/html_sanitizer.h, which also gives IsScriptUrl).
inline QString SanitizeFeedHtml(const QString& html) { return SanitizeHtml(html); }

// `ShowFeed`'s page: the head and body lines, seven lines per item, the end line, joined by
// CR LF. A failed reading gives the frame alone (pass no document).
QString BuildFeedPage(const FeedDocument* document);

// The navigation rule of the feed page: the page's own load (`FeedViewNavigating` set just
// before it) goes through; any later navigation is a click on a link and is cancelled, web
// addresses being opened in the user's browser. The flag is cleared by every decision.
enum class FeedNavigation { Allow, OpenExternally, Cancel };
FeedNavigation DecideFeedNavigation(const QUrl& url, bool& feedViewNavigating);

}  // namespace vexo
