/*
 * Turns the bytes of a server answer into folder, message and URL records, and builds the body of
 * a move request. Bytes are decoded to text, parsed into a tree of XmlElement, and the tree is
 * then searched for D:response elements whose properties fill the records. ParseListing adds
 * repair and repeated parsing for broken listings, while the root answer gets a single parse. The
 * lists of element pointers passed between the helpers point into the tree, so the root must
 * outlive them and stay unchanged.
 */
#include "transport/httpmail/webdav_xml.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>

namespace vexo {

// The adjacent literals join without a line break between them. This text is sent as a header
// value, and a line break inside it would end the header early.
const QByteArray kWebDavRootQuery = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"             xmlns:hm=\"urn:schemas:httpmail:\">"
    "  <D:prop>    <h:adbar/>    <hm:contacts/>    <hm:inbox/>    <hm:outbox/>"
    "    <hm:sendmsg/>    <hm:sentitems/>    <hm:deleteditems/>    <hm:drafts/>"
    "    <hm:msgfolderroot/>    <h:maxpoll/>    <h:sig/>  </D:prop>"
    "</D:propfind>"
    );
const QByteArray kWebDavFolderQuery = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"             xmlns:hm=\"urn:schemas:httpmail:\">"
    "  <D:prop>    <D:isfolder/>    <D:displayname/>    <hm:special/>"
    "    <D:hassubs/>    <D:nosubs/>    <hm:unreadcount/>    <D:visiblecount/>"
    "    <hm:special/>  </D:prop></D:propfind>"
    );
const QByteArray kWebDavMessageQuery = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"             xmlns:hm=\"urn:schemas:httpmail:\"             xmlns:m=\"urn:schemas:mailheader:\">"
    "  <D:prop>    <D:isfolder/>    <hm:read/>    <m:hasattachment/>"
    "    <m:to/>    <m:from/>    <m:subject/>    <m:date/>    <D:getcontentlength/>"
    "  </D:prop></D:propfind>"
    );
// The closing D:target tag marks where WebDavMoveBody puts the message names, so its spelling here
// and in the search there must stay the same.
const QByteArray kWebDavMoveTemplate = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:move xmlns:D=\"DAV:\">"
    "  <D:target></D:target></D:move>"
    );
const QByteArray kWebDavUserAgent =
    QByteArrayLiteral("Outlook-Express/6.0 (MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705; TmstmpExt)");

// --- Elements ---------------------------------------------------------------------------------

bool XmlElement::is(const char* namespaceUri, const char* localName) const
{
    // Comparing the namespace URI and not the prefix means an answer may use any prefix it likes
    // for "DAV:", as long as it declares it.
    return name == QLatin1String(localName) && ns == QLatin1String(namespaceUri);
}

const XmlElement* XmlElement::child(const char* namespaceUri, const char* localName) const
{
    for (const XmlElement& c : children)
        if (c.is(namespaceUri, localName))
            return &c;
    return nullptr;
}

void XmlElement::collect(const char* namespaceUri, const char* localName, QList<const XmlElement*>& out) const
{
    // The element is added before its children are visited, which gives document order. A match
    // does not stop the descent, so matches nested in other matches are found too.
    if (is(namespaceUri, localName))
        out.append(this);
    for (const XmlElement& c : children)
        c.collect(namespaceUri, localName, out);
}

QByteArray XmlElement::trimmedText() const
{
    return text.trimmed().toUtf8();
}

bool ParseXmlDocument(const QString& text, XmlElement& root, XmlParseError* error)
{
    // Starting from a fresh element lets ParseListing pass the same root to one attempt after
    // another without children piling up.
    root = XmlElement();
    QXmlStreamReader reader(text);
    // The path of open elements; each lives in its parent's child list, which only grows while
    // that parent is the innermost open element, so the pointers stay valid.
    std::vector<XmlElement*> open{&root};
    bool refused = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities of a document type declaration (external ones above all) are never used.
            refused = true;
            break;
        case QXmlStreamReader::StartElement: {
            XmlElement e;
            e.ns = reader.namespaceUri().toString();
            e.name = reader.name().toString();
            open.back()->children.push_back(std::move(e));
            open.push_back(&open.back()->children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            // The entry for root stays at the bottom of the stack, so open.back() is valid for
            // every token, even outside the document element.
            if (open.size() > 1)
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // The reader may deliver one text in several pieces, hence the appending. Text before
            // and after a child element ends up joined in the parent's single string.
            open.back()->text += reader.text();
            break;
        // A reference the reader leaves unresolved arrives as its own token. It is refused like a
        // declaration, which also keeps ParseListing from trying to repair it.
        case QXmlStreamReader::EntityReference:
            refused = true;
            break;
        default:
            break;
        }
        if (refused)
            break;
    }
    if (refused) {
        if (error) {
            *error = XmlParseError();
            error->refused = true;
            error->message = QStringLiteral("the answer holds a document type declaration, which is not read");
        }
        root = XmlElement();
        return false;
    }
    // After a syntax error root may still hold the elements read up to that point, unlike after a
    // refusal. Callers must go by the return value, not by whether root has children.
    if (reader.hasError() || root.children.empty()) {
        if (error) {
            *error = XmlParseError();
            error->line = reader.lineNumber();
            error->column = reader.columnNumber();
            error->message = reader.hasError() ? reader.errorString() : QStringLiteral("the answer is empty");
        }
        return false;
    }
    return true;
}

// --- Encoding ---------------------------------------------------------------------------------

QByteArray GetXmlEncoding(const QByteArray& xml)
{
    // Works on raw bytes because the encoding is not known yet. The declaration itself can be
    // searched as ASCII, and each part that is missing or malformed on the way gives an empty
    // result.
    qsizetype start = 0;
    if (xml.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < xml.size() && (xml[start] == ' ' || xml[start] == '\t' || xml[start] == '\r' || xml[start] == '\n'))
        ++start;
    if (xml.mid(start, 5) != "<?xml")
        return QByteArray();
    const qsizetype end = xml.indexOf("?>", start);
    if (end < 0)
        return QByteArray();
    // Cutting out the declaration first keeps a later "encoding" in the document's own content
    // from being taken for the attribute.
    const QByteArray decl = xml.mid(start, end - start);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    // 8 is the length of "encoding"; blanks are allowed on both sides of the equals sign.
    qsizetype i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return QByteArray();
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return QByteArray();
    const char quote = decl[i];
    // The value must close with the same kind of quote that opened it. With the opening quote at
    // 30 and the closing one at 36, the 5 characters from 31 on are returned, as for utf-8.
    const qsizetype close = decl.indexOf(quote, i + 1);
    if (close < 0)
        return QByteArray();
    return decl.mid(i + 1, close - i - 1);
}

QString DecodeXmlBytes(const QByteArray& xml)
{
    // A byte-order mark outranks the declared encoding, and it is cut off so that it does not
    // appear as a character in front of the XML.
    if (xml.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(xml.mid(3));
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(xml.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return utf16.decode(xml.mid(2));
    }
    const QByteArray encoding = GetXmlEncoding(xml);
    if (!encoding.isEmpty()) {
        QStringDecoder decoder(encoding.constData());
        // An encoding name that Qt does not know is no failure: the bytes are then read as UTF-8,
        // as if nothing had been declared.
        if (decoder.isValid())
            return decoder.decode(xml);
    }
    return QString::fromUtf8(xml);
}

// --- Line repair ------------------------------------------------------------------------------

namespace {

// 1-based character access and edits that tolerate positions outside the line.
QChar At(const QString& s, qsizetype pos)
{
    // The null character returned outside the line equals none of the characters the repair looks
    // for, so callers can compare without checking the range first.
    return pos >= 1 && pos <= s.size() ? s[pos - 1] : QChar();
}

void InsertAt(QString& s, qsizetype pos, QChar c)
{
    // Positions below 1 insert at the front and positions past the end append. For "ab" the valid
    // range is 1 to 3, where 3 puts the character behind the "b".
    s.insert(std::clamp<qsizetype>(pos, 1, s.size() + 1) - 1, c);
}

void DeleteAt(QString& s, qsizetype pos)
{
    if (pos >= 1 && pos <= s.size())
        s.remove(pos - 1, 1);
}

QStringList SplitTextLines(const QString& text)
{
    QString t = text;
    // Line ends are unified before splitting so that no line keeps a trailing CR, which would
    // shift the positions counted from the end in RepairTagLine.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(QLatin1Char('\n'));
}

}  // namespace

bool HasUnbalancedTags(const QString& line)
{
    // Counts alone are compared, not order or nesting, so "><" passes as balanced.
    return line.count(QLatin1Char('<')) != line.count(QLatin1Char('>'));
}

QString RepairTagLine(const QString& line)
{
    QString s = line;
    // The passes cover half the line because position j is counted from the front and from the
    // back at once. An empty line or one of a single character gets no pass and comes back as it
    // was.
    const qsizetype passes = line.size() / 2;
    bool changed = false;
    if (line.count(QLatin1Char('<')) < line.count(QLatin1Char('>'))) {
        // The first pass that edits the line is the last one. Inserts change the length, so
        // positions from the end are worked out from s.size() anew each time.
        for (qsizetype j = 1; j <= passes && !changed; ++j) {
            if (At(s, j) == QLatin1Char('>')) {
                InsertAt(s, s.size() - j + 2, QLatin1Char('<'));
                if (At(s, s.size() - j + 1) == QLatin1Char('?'))
                    DeleteAt(s, s.size() - j + 1);
                if (At(s, s.size() - j + 3) != QLatin1Char('/'))
                    InsertAt(s, s.size() - j + 3, QLatin1Char('/'));
                changed = true;
            }
            // Handles a lost opening bracket at the start of the line: "a>x</a>" has one "<" and
            // two ">", its first character is not "<", and the result is "<a>x</a>".
            if (At(s, 1) != QLatin1Char('<')) {
                InsertAt(s, 1, QLatin1Char('<'));
                changed = true;
            }
        }
    } else {
        for (qsizetype j = 1; j <= passes && !changed; ++j) {
            if (At(s, s.size() - j + 1) == QLatin1Char('<')) {
                InsertAt(s, j, QLatin1Char('>'));
                changed = true;
            }
            if (At(s, s.size()) != QLatin1Char('<')) {
                InsertAt(s, s.size(), QLatin1Char('>'));
                changed = true;
            }
        }
    }
    return s;
}

QString RepairXmlText(const QString& text)
{
    QStringList lines = SplitTextLines(text);
    for (QString& l : lines)
        if (HasUnbalancedTags(l))
            l = RepairTagLine(l);
    return lines.join(QStringLiteral("\r\n"));
}

QString DeleteCharAt(const QString& text, qint64 lineNo, qint64 pos)
{
    QStringList lines = SplitTextLines(text);
    // DeleteAt ignores position 0, so pos 1 deletes nothing; pos 7 deletes the sixth character. A
    // line number outside the text also leaves every line as it was.
    if (lineNo >= 1 && lineNo <= lines.size())
        DeleteAt(lines[lineNo - 1], pos - 1);
    return lines.join(QStringLiteral("\r\n"));
}

qsizetype LastCharPos(const QByteArray& text, char c)
{
    return text.lastIndexOf(c) + 1;
}

bool ParseListing(const QByteArray& answer, bool repairAtErrors, XmlElement& root, QString* why)
{
    const QString asSent = DecodeXmlBytes(answer);
    XmlParseError error;
    // A well-formed listing is read as it came: the repairs are only for broken ones.
    if (ParseXmlDocument(asSent, root, &error))
        return true;
    // A refused answer skips all repair, since deleting characters could otherwise break up the
    // declaration until the rest parsed.
    if (!error.refused) {
        QString text = RepairXmlText(asSent);
        // Attempt 0 parses the line-repaired text, and each later attempt follows one deletion.
        // With the bound at 200 there are at most 201 parses and 200 deletions here.
        for (int attempt = 0; attempt <= kMaxListingRepairs; ++attempt) {
            if (ParseXmlDocument(text, root, &error))
                return true;
            // The refusal is tested again because a repair can carry the reader past the first
            // fault to a declaration it had not reached before.
            if (error.refused || !repairAtErrors || attempt == kMaxListingRepairs)
                break;
            // The reader stands behind the character that showed the fault; the one before that
            // is the culprit (a bare "&" or "<" in a text, say).
            const QString repaired = DeleteCharAt(text, error.line, error.column);
            // Both texts are already joined with CR LF, so equality means that no character was
            // deleted. Another parse would then fail at the same place, and the loop ends early.
            if (repaired == text)
                break;
            text = repaired;
        }
    }
    // This is the message of the last parse tried, which may concern a different fault from the
    // one in the answer as sent.
    if (why)
        *why = error.message;
    return false;
}

// --- Answers ----------------------------------------------------------------------------------

namespace {

// The properties of one D:response: the children of the D:prop of every D:propstat whose status
// is a success (a missing status counts as one).
QList<const XmlElement*> ResponseProperties(const XmlElement& response)
{
    QList<const XmlElement*> out;
    for (const XmlElement& propstat : response.children) {
        if (!propstat.is(kDavNamespace, "propstat"))
            continue;
        if (const XmlElement* status = propstat.child(kDavNamespace, "status")) {
            // "HTTP/1.1 404 Not Found" has "404" as its second word, so its properties are left
            // out. A status of fewer than two words is treated like a missing one.
            const QList<QByteArray> words = status->trimmedText().split(' ');
            if (words.size() >= 2 && !words[1].startsWith('2'))
                continue;
        }
        if (const XmlElement* prop = propstat.child(kDavNamespace, "prop"))
            for (const XmlElement& p : prop->children)
                out.append(&p);
    }
    return out;
}

QByteArray Property(const QList<const XmlElement*>& props, const char* ns, const char* name)
{
    // The first match wins. A missing property and an empty one both give an empty array, so
    // callers cannot tell them apart.
    for (const XmlElement* p : props)
        if (p->is(ns, name))
            return p->trimmedText();
    return QByteArray();
}

QByteArray ResponseHref(const XmlElement& response)
{
    const XmlElement* href = response.child(kDavNamespace, "href");
    return href ? href->trimmedText() : QByteArray();
}

}  // namespace

bool ParseWebDavRoot(const QByteArray& answer, WebDavRootUrls& urls)
{
    // Clearing first means that a failed parse leaves no URLs of an earlier answer behind.
    urls = WebDavRootUrls();
    XmlElement root;
    if (!ParseXmlDocument(DecodeXmlBytes(answer.trimmed()), root))
        return false;
    QList<const XmlElement*> responses;
    root.collect(kDavNamespace, "response", responses);
    if (responses.isEmpty())
        return false;
    // Reads the first D:propstat of the first D:response, without looking at its status; the
    // listings instead gather every successful D:propstat.
    const XmlElement* propstat = responses.first()->child(kDavNamespace, "propstat");
    const XmlElement* prop = propstat ? propstat->child(kDavNamespace, "prop") : nullptr;
    if (!prop)
        return false;
    for (const XmlElement& p : prop->children) {
        if (p.ns != QLatin1String(kHttpMailNamespace))
            continue;
        if (p.name == QLatin1String("msgfolderroot"))
            urls.folderRoot = p.trimmedText();
        else if (p.name == QLatin1String("sentitems"))
            urls.sentItems = p.trimmedText();
        else if (p.name == QLatin1String("deleteditems"))
            urls.deletedItems = p.trimmedText();
        else if (p.name == QLatin1String("sendmsg"))
            urls.sendMessage = p.trimmedText();
        else if (p.name == QLatin1String("outbox"))
            urls.outbox = p.trimmedText();
    }
    // True does not promise that any URL was found: those not named stay empty, so a caller must
    // test the one it needs, as SendWebDavMail does with the send URL.
    return true;
}

QList<TFolderInfo> ParseWebDavFolders(const XmlElement& root, QStringList* problems)
{
    QList<TFolderInfo> out;
    QList<const XmlElement*> responses;
    root.collect(kDavNamespace, "response", responses);
    for (const XmlElement* response : responses) {
        TFolderInfo f;
        f.href = ResponseHref(*response);
        if (f.href.isEmpty()) {
            if (problems)
                problems->append(QStringLiteral("A folder without a URL was left out"));
            continue;
        }
        const QList<const XmlElement*> props = ResponseProperties(*response);
        QByteArray name = Property(props, kDavNamespace, "displayname");
        // toInt gives 0 for an absent or non-numeric count, so such a folder is still listed.
        f.unread = Property(props, kHttpMailNamespace, "unreadcount").toInt();
        f.visible = Property(props, kDavNamespace, "visiblecount").toInt();
        // The replacements are case-sensitive and also act inside longer names: "inbox-old"
        // becomes "Inbox-old", while "INBOX" stays as it is.
        name.replace("inbox", "Inbox");
        name.replace("sentitems", "Sent Items");
        name.replace("deleteditems", "Deleted Items");
        name.replace("Junk E-Mail", "Bulk Mail");
        f.name = name;
        out.append(f);
    }
    return out;
}

QList<TMailInfo> ParseWebDavMessages(const XmlElement& root, const QByteArray& folderUrl, QStringList* problems)
{
    QList<TMailInfo> out;
    QList<const XmlElement*> responses;
    root.collect(kDavNamespace, "response", responses);
    for (const XmlElement* response : responses) {
        const QList<const XmlElement*> props = ResponseProperties(*response);
        const QByteArray isFolder = Property(props, kDavNamespace, "isfolder").toLower();
        // Tested before the URL, so a collection without one is passed over silently and not
        // reported as a skipped mail.
        if (isFolder == "1" || isFolder == "true")
            continue;  // the folder itself, or one inside it
        TMailInfo m;
        m.href = ResponseHref(*response);
        if (m.href.isEmpty()) {
            if (problems)
                problems->append(QStringLiteral("One Mail skiped in ") + QString::fromUtf8(folderUrl));
            continue;
        }
        m.subject = Property(props, kMailHeaderNamespace, "subject");
        m.to = Property(props, kMailHeaderNamespace, "to");
        m.from = Property(props, kMailHeaderNamespace, "from");
        m.date = RewriteWebDavDate(Property(props, kMailHeaderNamespace, "date"));
        m.size = Property(props, kDavNamespace, "getcontentlength");
        m.read = Property(props, kHttpMailNamespace, "read").toInt();
        m.folder = folderUrl;
        out.append(m);
    }
    return out;
}

QByteArray RewriteWebDavDate(const QByteArray& d)
{
    // Without this an absent date would come out as bare slashes and blanks.
    if (d.isEmpty())
        return d;
    const qsizetype t = d.indexOf('T');
    // The date is cut by fixed positions: "2004-03-05T10:20:30" gives "03" from 5, "05" from 8 and
    // "2004" from the left, so the result is "03/05/2004  10:20:30".
    return d.mid(5, 2) + "/" + d.mid(8, 2) + "/" + d.left(4) + "  " + d.mid(t + 1);
}

QByteArray WebDavMoveBody(const QList<QByteArray>& names)
{
    QByteArray hrefs;
    for (const QByteArray& name : names) {
        QByteArray escaped = name;
        // The ampersand must be replaced first. "a<b" becomes "a&lt;b"; in the reverse order the
        // new ampersand would be escaped again, giving "a&amp;lt;b".
        escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
        hrefs += "<D:href>" + escaped + "</D:href>";
    }
    QByteArray body = kWebDavMoveTemplate;
    // The insert works on a copy, so the shared template stays unchanged. Without names the body
    // equals the template.
    body.insert(body.indexOf("</D:target>"), hrefs);
    return body;
}

}  // namespace vexo
