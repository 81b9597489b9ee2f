#pragma once
// Small routines that turn plain text into the HTML the program shows or edits, find where the
// content of a page begins, and move a page to UTF-8. They hold no state; the editor's default
// font comes in as an argument.
//
// Texts are bytes (UTF-8 unless said otherwise). Escaping replaces "&", "<", ">" and the double
// quote, in this order. A blank line is empty or blanks only.

#include <QByteArray>
#include <QString>

namespace vexo {

// The editor's default font: `EditorFontName` and `EditorFontSize` (Setup.ini lines 29 and 55);
// empty means not set.
struct EditorFont {
    QByteArray name;
    QByteArray size;
};

QByteArray EscapeHtml(const QByteArray& text);

// True when every character of `text` is `c`; true for an empty text.
bool IsAllChar(const QByteArray& text, char c);

// IsUnicodeCharset ("UTF-8" or "UNICODE", any case) is core/charset/charset.h's.

// The 1-based position just after the first content tag (body, div, p, h1-h9, blockquote; also
// written with a blank after "<"); 1 when the page has none. The heading counts only when the
// first "<h" of the page is followed by a digit.
int FindHtmlContentStart(const QByteArray& html);

// Makes a page self-describing as UTF-8: when its first meta tag holds the first "charset=" (or
// "charset =") of the page, that name becomes "utf-8" and the whole page is decoded from it and
// returned as UTF-8; otherwise the page comes back unchanged.
QByteArray ConvertHtmlToUtf8(const QByteArray& html);

// The head line TextToHtmlDocument writes with a meta head.
extern const char* const kUtf8MetaHead;

// A plain-text file (BOM-aware) rewritten in place as a page: a head line, then every text line
// as "<DIV><FONT size=2>line</DIV>" (a blank line "<DIV><FONT size=2><BR></DIV>"), then
// "</BODY></HTML>"; CR LF, no byte-order mark. The head comes before the first text line, which
// stays in the page. False when the file cannot be read or written.
bool TextFileToHtmlFile(const QString& path, const EditorFont& font);
// The page TextFileToHtmlFile writes for a text (UTF-8).
QByteArray TextToHtmlPage(const QByteArray& utf8Text, const EditorFont& font);

// With `isHtml` the text decoded from UTF-8; else "<body>" and the paragraph tag (or "<P>"),
// every line + "<BR>" (a blank line "<BR>"), "</P></body>", as wide text.
QString TextToHtmlBody(const QByteArray& text, bool isHtml, const EditorFont& font);
// TextToHtmlBody without head and foot.
QString TextToHtmlLines(const QByteArray& text, bool isHtml);
// With `isHtml` the text unchanged; else a whole page: head (with the UTF-8 meta head when
// `withMetaHead`), body tag, paragraph tag, every line + "<BR>", "</P></BODY></HTML>"; the line
// bytes stay as they are. Lines are joined with CR LF.
QByteArray TextToHtmlDocument(const QByteArray& text, bool isHtml, bool withMetaHead, const EditorFont& font);

// The body tag and the paragraph tag of TextToHtmlDocument for a font.
QByteArray HtmlBodyTag(const EditorFont& font);
QByteArray HtmlParagraphTag(const EditorFont& font);

}  // namespace vexo
