#pragma once
// The XML side of the HTTPMail client: the four request texts exactly as they go to the server,
// and the reading of the server's answers (the root properties, the folder listing, a folder's
// message listing). Answers are read namespace-aware, every field from its own D:response; a
// document type declaration is never processed (such an answer is refused whole). A listing that
// does not parse as it came is repaired line by line, then character by character at the reported
// error, a bounded number of times.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace vexo {

// The XML namespaces of the answers.
inline constexpr const char* kDavNamespace = "DAV:";
inline constexpr const char* kHttpMailNamespace = "urn:schemas:httpmail:";
inline constexpr const char* kMailHeaderNamespace = "urn:schemas:mailheader:";

// The request texts, byte for byte (the runs of blanks are part of them).
extern const QByteArray kWebDavRootQuery;     // the value of the root request's "PROPFIND" header
extern const QByteArray kWebDavFolderQuery;   // PROPFIND body on the folder root
extern const QByteArray kWebDavMessageQuery;  // PROPFIND body on a folder
extern const QByteArray kWebDavMoveTemplate;  // BMOVE body before the message names go in
// The "User-Agent" of every request but the download of a message.
extern const QByteArray kWebDavUserAgent;

// One folder of the folder listing.
struct TFolderInfo {
    QByteArray name;  // display name (UTF-8) after the renames
    QByteArray href;  // the folder's URL as listed
    qint32 unread = 0;
    qint32 visible = 0;
};

// One message of a folder's listing.
struct TMailInfo {
    QByteArray subject;
    QByteArray to;
    QByteArray from;
    QByteArray date;  // MM/DD/YYYY, two blanks, the time part as sent
    QByteArray size;  // D:getcontentlength
    QByteArray href;  // the message's URL as listed
    qint32 read = 0;
    QByteArray folder;  // URL of the folder it was listed in
};

// The URLs the root answer names.
struct WebDavRootUrls {
    QByteArray folderRoot;    // hm:msgfolderroot
    QByteArray sentItems;     // hm:sentitems
    QByteArray deletedItems;  // hm:deleteditems
    QByteArray sendMessage;   // hm:sendmsg: where a mail is posted
    QByteArray outbox;        // hm:outbox, kept apart from the send URL
};

// A parsed element: namespace URI, local name, its own text and its child elements.
struct XmlElement {
    QString ns;
    QString name;
    QString text;
    std::vector<XmlElement> children;

    bool is(const char* namespaceUri, const char* localName) const;
    // The first child of that name, or null.
    const XmlElement* child(const char* namespaceUri, const char* localName) const;
    // Every element of that name below this one (this one included), in document order.
    void collect(const char* namespaceUri, const char* localName, QList<const XmlElement*>& out) const;
    // The text, blanks at both ends removed.
    QByteArray trimmedText() const;
};

struct XmlParseError {
    bool refused = false;  // a document type declaration: never read, never repaired
    qint64 line = 0;       // 1-based
    qint64 column = 0;     // 0-based characters read on that line
    QString message;
};

// Parses a whole document (namespace-aware). False with the error on malformed XML or a document
// type declaration. `root` is a nameless element holding the document element.
bool ParseXmlDocument(const QString& text, XmlElement& root, XmlParseError* error = nullptr);

// The "encoding" attribute of the XML declaration, empty when there is none.
QByteArray GetXmlEncoding(const QByteArray& xml);
// The answer's bytes as text: by its byte-order mark, else by its declared encoding, else UTF-8.
QString DecodeXmlBytes(const QByteArray& xml);

// The line repair of a listing. Positions are 1-based.
bool HasUnbalancedTags(const QString& line);
QString RepairTagLine(const QString& line);
// Every line whose "<" and ">" counts differ is repaired; the lines are joined with CR LF.
QString RepairXmlText(const QString& text);
// The character before position `pos` of line `lineNo` (both 1-based) deleted; lines joined with
// CR LF. Nothing is deleted when there is no such character.
QString DeleteCharAt(const QString& text, qint64 lineNo, qint64 pos);
// The 1-based position of the last `c` in `text`, 0 when there is none.
qsizetype LastCharPos(const QByteArray& text, char c);

// How often a listing that still does not parse is repaired at its error before it is given up.
inline constexpr int kMaxListingRepairs = 200;

// A listing made readable: as it came when it parses, else line-repaired; with `repairAtErrors`
// also repaired at each reported error until it parses, an attempt changes nothing, or the bound
// is reached. False when it stays unreadable (`why` says what was wrong).
bool ParseListing(const QByteArray& answer, bool repairAtErrors, XmlElement& root, QString* why = nullptr);

// The root answer: false when it is empty, not XML, or names no property element.
bool ParseWebDavRoot(const QByteArray& answer, WebDavRootUrls& urls);
// The folder listing, renames applied ("inbox" "Inbox", "sentitems" "Sent Items", "deleteditems"
// "Deleted Items", "Junk E-Mail" "Bulk Mail"). `problems` gets a line per entry left out.
QList<TFolderInfo> ParseWebDavFolders(const XmlElement& root, QStringList* problems = nullptr);
// A folder's messages in listing order; collections (D:isfolder) are not messages. An entry
// without a URL is left out with "One Mail skiped in " and the folder URL in `problems`.
QList<TMailInfo> ParseWebDavMessages(const XmlElement& root, const QByteArray& folderUrl,
                                     QStringList* problems = nullptr);

// The listing's date (YYYY-MM-DDThh:mm:ss...) as MM/DD/YYYY, two blanks, the text after the "T".
QByteArray RewriteWebDavDate(const QByteArray& isoDate);
// The BMOVE body: the move template with one D:href per name inside D:target.
QByteArray WebDavMoveBody(const QList<QByteArray>& names);

}  // namespace vexo
