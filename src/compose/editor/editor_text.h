#pragma once
// The text routines of the mail editor: the document source as it is handed on, the breaks after
// block tags, the caption with the attachments' size, the priority of the priority box, colours
// as HTML, the references and the Cc text of a reply, the quote of the mail answered and the
// links of the document's pictures. They hold no state and need no browser.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vexo {

// The marker of the mode templates where the quoted mail goes.
inline constexpr const char* kQuotedTextMarker = "[%QuotedText%]";

// `GetDocumentSource`: the source as the document saved it, with every line break followed by a
// TAB made a plain line break, every line break (CR LF, lone LF, lone CR) written as CR LF, and
// a byte-order mark at the very start removed. An existing CR LF stays one CR LF.
QString GetDocumentSource(const QString& savedSource);

// `InsertBlockTagBreaks`: CR LF after every "<br>", "</p>" and "</div>" (any case) that is not
// directly followed by a CR; a tag ending within the last two characters stays as it is. The
// three tags in three passes, in this order.
QString InsertBlockTagBreaks(const QString& html);

// `ColorToHtml`: "#" and six upper-case hex digits red, green, blue of a colour value that holds
// them as blue, green, red (0x00BBGGRR).
QByteArray ColorToHtml(quint32 colorValue);

// `GetAttachmentSizeText`: " (" + the whole kilobytes of the files the ";" list names that exist
// + "kb)"; empty when their sizes add up to 0. Blanks at the start of an entry are skipped.
QString AttachmentSizeText(const QString& attachmentText);
// The editor's caption: the subject followed by the size text.
QString EditorCaption(const QString& subject, const QString& attachmentText);

// The priority level (1 highest .. 5 lowest) of the priority box's selected position; 3 (normal)
// when nothing, or nothing valid, is selected.
int PriorityLevelOfSelection(int selectedIndex);

// The References value of a reply to a stored mail: the Message-ID that the mail ID carries after
// its four-character store prefix, in angle brackets; empty when the stored mail had none (a mail
// without a Message-ID, a copy the program sent itself).
QByteArray ReplyReferences(const QByteArray& storedMailId);

// The Cc text of a reply to all: each entry of the mail's other recipients, then each entry of
// its To text, as its bare address followed by "; ". Entries are split at ";" after every blank
// is removed; empty entries and the addresses of `hiddenAddresses` (the mail's Bcc recipients,
// any case) are left out. Other recipients of exactly "; " or ";" count as none.
QByteArray ReplyAllCcText(const QByteArray& otherRecipients, const QByteArray& toAddress,
                          const QList<QByteArray>& hiddenAddresses);

// The bare addresses a mail's header block names in its Bcc fields (lower case).
QList<QByteArray> BccAddressesOfSource(const QByteArray& mailSource);

// The inner HTML of a page's body element: from after the body's opening tag to its closing tag
// (or the end). A page without a body tag gives everything after its head.
QString HtmlBodyInner(const QString& page);

// The quote of an HTML mail: the body's inner HTML with everything that could run taken out
// (mainwindow/html/html_sanitizer.h), line breaks as CR LF and one at the end.
QString QuoteOfHtmlMail(const QString& page);
// The quote of a plain mail: its text escaped, every line followed by "<BR>".
QString QuoteOfPlainMail(const QString& text);

// Every "[%QuotedText%]" of the page replaced by the quote (an empty quote removes the marker).
QString InsertQuote(const QString& page, const QString& quote);

// A page read from the bytes a mail was rendered into: a byte-order mark decides, else the
// charset the page declares, else ANSI.
QString DecodeHtmlPage(const QByteArray& bytes);

// The first charset a page declares made "utf-8" (the page is served and sent as UTF-8).
QString DeclareUtf8Charset(const QString& page);

// The editor page's own address for a file the document shows by its full path: a document link
// "/home/u/temp/a.png" resolves within the page to the path "home/u/temp/a.png", under which the
// page serves that file.
QString PagePathOfFile(const QString& filePath);

// The document's links to the listed files (src, background and href values that name one of
// them, percent-encoded or not, with or without "file://" or the page's own address in front)
// written as the plain path, which the outgoing message turns into a link to its picture part.
QString LinkDocumentFiles(const QString& html, const QStringList& files);

// The picture command's copy of `source` in the profile's temp folder `tempFolder` under the
// picture's own (cleaned) file name. A file of that name already there is never overwritten: when
// it holds the same bytes it is the copy (one picture inserted twice is copied once); when it
// holds other bytes the copy gets a free numbered name ("a0.png"). The path of the copy; empty,
// with `error` set, when the picture cannot be read or the copy cannot be written.
QString CopyPictureToTemp(const QString& tempFolder, const QString& source, QString* error = nullptr);

}  // namespace vexo
