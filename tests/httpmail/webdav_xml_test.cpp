// Reading the HTTPMail answers: root URLs, folder renames, every field from its own response,
// namespaces by URI not by prefix, the repairs of a broken listing (and that a sound one is read
// as it came), document type declarations refused, the date rewrite and the move body.

#include "transport/httpmail/webdav_xml.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Wraps responses into a complete answer. The default prefixes D, hm and m are the ones that the
// snippets in these tests use; without their declarations the text would not be well-formed for a
// namespace-aware reader.
QByteArray Multistatus(const QByteArray& responses, const QByteArray& prefixes =
                                                         "xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\" "
                                                         "xmlns:m=\"urn:schemas:mailheader:\"")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<D:multistatus " + prefixes + ">\r\n" + responses
        + "</D:multistatus>\r\n";
}

// One response whose properties all stand in a propstat with status 200. Cases with a failed
// propstat or without an href are written out by hand in the tests.
QByteArray Response(const QByteArray& href, const QByteArray& props)
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props
        + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\r\n";
}

// Runs both steps of reading a mail listing, parsing and then collecting the mails. An empty list
// can mean a failed parse or a listing without mails, so callers that need to know the difference
// pass ok.
QList<TMailInfo> Messages(const QByteArray& answer, bool* ok = nullptr)
{
    XmlElement root;
    const bool parsed = ParseListing(answer, true, root);
    if (ok)
        *ok = parsed;
    return parsed ? ParseWebDavMessages(root, "http://h/f/") : QList<TMailInfo>();
}

// The answer uses unusual prefixes and puts a foreign sentitems in front of the real one. A reader
// that goes by prefix or by local name alone would pick the wrong address.
TEST(WebDavXml, RootUrlsAreReadByNamespaceAndTheOutboxIsKeptApart)
{
    // Other prefixes than the usual ones, and a property of another namespace with a known name.
    const QByteArray answer =
        "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\" xmlns:x=\"urn:schemas:httpmail:\" xmlns:o=\"urn:other\">"
        "<a:response><a:href>http://h/</a:href><a:propstat><a:prop>"
        "<x:sendmsg>http://h/send</x:sendmsg><x:outbox>http://h/out/</x:outbox>"
        "<o:sentitems>http://evil/</o:sentitems><x:sentitems> http://h/sent/ </x:sentitems>"
        "<x:deleteditems>http://h/del/</x:deleteditems><x:msgfolderroot>http://h/f/</x:msgfolderroot>"
        "</a:prop></a:propstat></a:response></a:multistatus>";
    WebDavRootUrls urls;
    ASSERT_TRUE(ParseWebDavRoot(answer, urls));
    EXPECT_EQ(urls.folderRoot, "http://h/f/");
    // The text in the answer has a space on both sides, so this also checks that addresses are
    // trimmed.
    EXPECT_EQ(urls.sentItems, "http://h/sent/");
    EXPECT_EQ(urls.deletedItems, "http://h/del/");
    EXPECT_EQ(urls.sendMessage, "http://h/send");
    EXPECT_EQ(urls.outbox, "http://h/out/");

    // The last entry is a correct multistatus with no response in it, which must be refused just
    // like a login page or plain text.
    for (const QByteArray& bad : {QByteArray(), QByteArray("<html>login</html>"), QByteArray("not xml"),
                                  Multistatus("")})
        EXPECT_FALSE(ParseWebDavRoot(bad, urls)) << bad.constData();
}

// The replacement is case-sensitive and also works inside a longer name: "my inbox" becomes "my
// Inbox", while "INBOX" stays as it is. Names without a rule, such as "msnpromo", pass unchanged.
TEST(WebDavXml, FolderNamesAreRenamedAsTheServerSpellsThem)
{
    const struct {
        QByteArray listed, shown;
    } cases[] = {{"inbox", "Inbox"},           {"sentitems", "Sent Items"}, {"deleteditems", "Deleted Items"},
                 {"Junk E-Mail", "Bulk Mail"}, {"msnpromo", "msnpromo"},    {"INBOX", "INBOX"},
                 {"my inbox", "my Inbox"}};
    QByteArray responses;
    for (const auto& c : cases)
        responses += Response("http://h/f/" + c.listed + "/", "<D:displayname>" + c.listed
                                                               + "</D:displayname><hm:unreadcount>3</hm:unreadcount>"
                                                                 "<D:visiblecount>7</D:visiblecount>");
    XmlElement root;
    ASSERT_TRUE(ParseListing(Multistatus(responses), false, root));
    const QList<TFolderInfo> folders = ParseWebDavFolders(root);
    ASSERT_EQ(folders.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(folders[i].name, cases[i].shown);
        // Only the shown name changes. The href keeps the server's spelling, since requests to the
        // folder depend on it.
        EXPECT_EQ(folders[i].href, "http://h/f/" + cases[i].listed + "/");
        EXPECT_EQ(folders[i].unread, 3);
        EXPECT_EQ(folders[i].visible, 7);
    }
}

// Five responses give three mails. The folder's own entry is left out and the one without an href
// is skipped; the others keep their own fields however many are missing.
TEST(WebDavXml, MessageFieldsComeFromTheirOwnResponse)
{
    const QByteArray answer = Multistatus(
        Response("http://h/f/", "<D:isfolder>1</D:isfolder><D:displayname>f</D:displayname>")
        + Response("http://h/f/1.eml", "<D:isfolder>0</D:isfolder><hm:read>1</hm:read><m:subject>one</m:subject>"
                                       "<m:date>2005-03-07T10:11:12Z</m:date><D:getcontentlength>10</D:getcontentlength>")
        + Response("http://h/f/2.eml", "<m:from>x@y</m:from>")
        // A property the server could not give stands in a failed propstat.
        + "<D:response><D:href>http://h/f/3.eml</D:href><D:propstat><D:prop><m:subject>three</m:subject></D:prop>"
          "<D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><m:date>bogus</m:date></D:prop>"
          "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"
        + "<D:response><D:propstat><D:prop><m:subject>no url</m:subject></D:prop></D:propstat></D:response>");
    XmlElement root;
    ASSERT_TRUE(ParseListing(answer, true, root));
    QStringList problems;
    const QList<TMailInfo> m = ParseWebDavMessages(root, "http://h/f/", &problems);
    ASSERT_EQ(m.size(), 3);
    EXPECT_EQ(m[0].href, "http://h/f/1.eml");
    EXPECT_EQ(m[0].subject, "one");
    EXPECT_EQ(m[0].date, "03/07/2005  10:11:12Z");
    EXPECT_EQ(m[0].size, "10");
    EXPECT_EQ(m[0].read, 1);
    EXPECT_EQ(m[1].subject, "");
    EXPECT_EQ(m[1].from, "x@y");
    // The second response has no date, so the field stays empty and does not take over the date of
    // the first or third.
    EXPECT_EQ(m[1].date, "");
    EXPECT_EQ(m[2].subject, "three");
    // The value "bogus" stands in a propstat with status 404 and is ignored, while the subject
    // from the same response's good propstat is used.
    EXPECT_EQ(m[2].date, "");
    for (const TMailInfo& i : m)
        EXPECT_EQ(i.folder, "http://h/f/");
    // Only the entry without an address is reported. Leaving out the folder itself is normal and
    // adds no line.
    EXPECT_EQ(problems, QStringList{"One Mail skiped in http://h/f/"});
}

// Shows that the repair is a second resort: a listing that parses is left untouched, a broken one
// is mended where possible, and a hopeless one fails.
TEST(WebDavXml, ASoundListingIsReadAsItCameAndABrokenOneIsRepaired)
{
    bool ok = false;
    // Well-formed but with a ">" in a text and a tag over two lines: the line repair would break it.
    QList<TMailInfo> m = Messages(Multistatus("<D:response\r\n   ><D:href>http://h/f/1.eml</D:href><D:propstat>"
                                              "<D:prop><m:subject>a -> b</m:subject></D:prop></D:propstat>"
                                              "</D:response>\r\n"),
                                  &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].subject, "a -> b");

    // A bare "&" in a subject: the character at the error goes, the rest is read.
    m = Messages(Multistatus(Response("http://h/f/1.eml", "<m:subject>Tom & Jerry</m:subject>")
                             + Response("http://h/f/2.eml", "<m:subject>fine</m:subject>")),
                 &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(m.size(), 2);
    // Only the "&" was removed, so the spaces on both sides of it now stand next to each other.
    EXPECT_EQ(m[0].subject, "Tom  Jerry");
    EXPECT_EQ(m[1].href, "http://h/f/2.eml");

    // What cannot be repaired is given up, without end.
    for (const QByteArray& hopeless : {QByteArray("no xml at all"), QByteArray("<<<<>"), QByteArray(5000, '<'),
                                       Multistatus("<D:response><D:href>x</D:href>")}) {
        // The last text lacks the end tag of its response. The 5000 brackets would keep a repair
        // without a limit busy for long, so merely finishing this loop is part of the test.
        Messages(hopeless, &ok);
        EXPECT_FALSE(ok) << hopeless.left(40).constData();
    }
}

// One document points an entity at a local file, the other builds an entity from six copies of
// another, 6 x 10 = 60 characters. Both are refused because of the declaration itself, before any
// entity matters.
TEST(WebDavXml, ADocumentTypeDeclarationIsNeverRead)
{
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE D:multistatus [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<D:multistatus xmlns:D=\"DAV:\" xmlns:m=\"urn:schemas:mailheader:\"><D:response><D:href>http://h/f/1</D:href>"
        "<D:propstat><D:prop><m:subject>&x;</m:subject></D:prop></D:propstat></D:response></D:multistatus>";
    const QByteArray internal =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY b \"bbbbbbbbbb\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]>"
        "<a xmlns=\"DAV:\"><response><href>&c;</href></response></a>";
    for (const QByteArray& doc : {external, internal}) {
        XmlElement root;
        QString why;
        EXPECT_FALSE(ParseListing(doc, true, root, &why));
        // Checks the reason as well, since the second document is no multistatus and could also
        // fail for that.
        EXPECT_TRUE(why.contains("document type")) << why.toStdString();
        WebDavRootUrls urls;
        EXPECT_FALSE(ParseWebDavRoot(doc, urls));
    }
}

// Tries the repair steps one by one, with positions counted from 1.
TEST(WebDavXml, LineRepairHelpers)
{
    const struct {
        // A missing bracket is added next to the lone one: "a>" gets "<" at its start, and "<b"
        // gets ">" right behind its "<". A balanced line, a single ">" and an empty line stay as
        // they are.
        QString line, repaired;
    } tags[] = {{"a>", "<a>"}, {"<b", "<>b"}, {"<ok>", "<ok>"}, {">", ">"}, {"", ""}};
    for (const auto& c : tags) {
        const QString got = HasUnbalancedTags(c.line) ? RepairTagLine(c.line) : c.line;
        EXPECT_EQ(got, c.repaired) << c.line.toStdString();
    }
    // The repaired text comes back with CRLF between the lines, whatever the line ends were
    // before, and with none after the last.
    EXPECT_EQ(RepairXmlText("<a>\nb>\n<c>"), "<a>\r\n<b>\r\n<c>");
    EXPECT_EQ(DeleteCharAt("abc\r\ndefghij", 2, 5), "abc\r\ndefhij");
    EXPECT_EQ(DeleteCharAt("abc\ndef", 2, 1), "abc\r\ndef") << "no character before position 1";
    EXPECT_EQ(DeleteCharAt("abc", 7, 2), "abc");
    // Counting from 1, the last slash of the address is character 11. The result 0 therefore can
    // only mean that the character does not occur.
    EXPECT_EQ(LastCharPos("http://h/f/1.eml", '/'), 11);
    EXPECT_EQ(LastCharPos("name", '/'), 0);
}

TEST(WebDavXml, DatesEncodingsAndTheMoveBody)
{
    // Day and time end up two spaces apart, and the order becomes month/day/year. Fractions and
    // the zone, "Z" or "+01:00", are carried over without being converted.
    EXPECT_EQ(RewriteWebDavDate("2005-03-07T10:11:12Z"), "03/07/2005  10:11:12Z");
    EXPECT_EQ(RewriteWebDavDate("2005-03-07T10:11:12.345+01:00"), "03/07/2005  10:11:12.345+01:00");
    EXPECT_EQ(RewriteWebDavDate(""), "");

    EXPECT_EQ(GetXmlEncoding("<?xml version=\"1.0\" encoding=\"windows-1252\" ?><a/>"), "windows-1252");
    EXPECT_EQ(GetXmlEncoding("<?xml version='1.0' encoding = 'utf-8'?><a/>"), "utf-8");
    // Only the XML declaration counts; an attribute of the same name on an element is not taken
    // for it.
    EXPECT_EQ(GetXmlEncoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), "");
    EXPECT_EQ(GetXmlEncoding("<a/>"), "");
    // Declared single-byte text is read as declared.
    XmlElement root;
    // The bytes FC and DF are two single characters in windows-1252 and become two bytes each in
    // UTF-8. The element "a" is the first child of root, so root stands for the document and not
    // for its top element.
    ASSERT_TRUE(ParseXmlDocument(DecodeXmlBytes("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>Gr\xfc\xdf</a>"), root));
    EXPECT_EQ(root.children.at(0).trimmedText(), "Gr\xc3\xbc\xc3\x9f");

    // A name with "&", "<" or ">" must be escaped, otherwise the body would no longer be
    // well-formed XML.
    EXPECT_EQ(WebDavMoveBody({"1.eml", "a&b<c>.eml"}),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:move xmlns:D=\"DAV:\">  <D:target>"
              "<D:href>1.eml</D:href><D:href>a&amp;b&lt;c&gt;.eml</D:href></D:target></D:move>");
}

}  // namespace
