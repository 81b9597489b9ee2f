// What the parser reads of headers it would misread, unreadable content types, and the stored copy
// after parts were given file names.

#include "core/base/linefile.h"
#include "core/mime/attachments.h"
#include "core/mime/mail_model.h"
#include "core/mime/mime_message.h"
#include "core/render/render.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {
QString U8(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Every line the stored copy holds is shown: a body right after the header, a mail without any
// header, a blank line only further down; a line inside the header that is no header line, with
// header lines after it, leaves the header as it is.
TEST(MimeSource, TheDisplayShowsWhatTheCopyHolds)
{
    struct Case { const char* what; QByteArray source; QString shown; };
    const Case cases[] = {
        {"no blank line after the header", "Subject: x\r\nFrom: a@b.c\r\nBody line 1\r\nBody line 2\r\n",
         U8("Body line 1\r\nBody line 2\r\n")},
        {"no header at all", "Just text\r\nmore: text\r\n", U8("Just text\r\nmore: text\r\n")},
        {"one line, no line end", "hello", U8("hello")},
        {"a blank line further down", "Subject: x\r\nBody line 1\r\nBody line 2\r\n\r\nParagraph 2\r\n",
         U8("Body line 1\r\nBody line 2\r\n\r\nParagraph 2\r\n")},
        {"line ends LF", "Subject: x\nline one\nline two\n", U8("line one\nline two\n")},
        {"folded header then body", "Subject: a\r\n b\r\nbody\r\n", U8("body\r\n")},
        {"stray line inside the header", "Subject: x\r\n>From y\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n",
         U8("<p>x</p>\r\n")},
        {"ordinary mail", "Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n\xC3\xA9t\xC3\xA9\r\n",
         U8("été\r\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetMailDisplayText(c.source), c.shown) << c.what;
        // The repair is the parser's alone: the message still gives back the bytes it came as.
        EXPECT_EQ(MimeMessage::parse(c.source)->sourceWithPartNames(), c.source) << c.what;
    }
    EXPECT_EQ(MailModel::parse(cases[6].source)->contentType(), "text/html");
    // The reading pane's files too.
    test::ScratchHome home;
    const RenderContext ctx{home.path(), nullptr, QString()};
    for (const Case& c : {cases[0], cases[1]}) {
        EXPECT_FALSE(RenderMail(c.source, TMailFile(), "Mail.html", CidLinkTempFolder, nullptr, ctx)) << c.what;
        EXPECT_EQ(DecodeTextWithBom(home.read("Mail.rtf")), c.shown) << c.what;
    }
    // The message wrapper reads the same.
    const auto m = MimeMessage::parse("Subject: x\r\nBody line 1\r\nBody line 2\r\n");
    EXPECT_EQ(m->rawHeader("Subject"), "x");
    EXPECT_EQ(m->partContent(0), "Body line 1\r\nBody line 2\r\n");
}

// A NUL in a header value no longer ends the value; a NUL in the body stays.
TEST(MimeSource, NulInsideAHeaderValue)
{
    const QByteArray source("Subject: NUL\0in subject\r\nFrom: a\0b@c.d\r\nTo: e@f.g\r\n\r\nx\0y\r\n", 58);
    const auto m = MimeMessage::parse(source);
    EXPECT_EQ(m->rawHeader("Subject"), "NULin subject");
    EXPECT_EQ(m->rawHeader("From"), "ab@c.d");
    EXPECT_EQ(m->rawHeader("To"), "e@f.g");
    EXPECT_EQ(m->partContent(0), QByteArray("x\0y\r\n", 5));
    EXPECT_EQ(m->sourceWithPartNames(), source);
}

// A content type that cannot be parsed is text/plain with its charset (RFC 2045 section 5.2).
TEST(MimeSource, UnparsableContentTypeIsPlainText)
{
    struct Case { QByteArray header; QByteArray charset; };
    const Case cases[] = {
        {"text; charset=us-ascii", "us-ascii"}, {"; charset=\"KOI8-R\"", "koi8-r"}, {"garbage", ""},
        {"/html", ""}, {"text/", ""}, {"image; name=x.png", ""},
    };
    for (const Case& c : cases) {
        const QByteArray source = "Content-Type: " + c.header + "\r\n\r\nplain body\r\n";
        const auto m = MailModel::parse(source);
        EXPECT_EQ(m->contentType(), "text/plain") << c.header.constData();
        EXPECT_EQ(m->charset(), c.charset) << c.header.constData();
        EXPECT_TRUE(m->parts().isEmpty()) << c.header.constData();
        EXPECT_EQ(m->body(), "plain body\r\n") << c.header.constData();
        EXPECT_EQ(MimeMessage::parse(source)->charset().toLower(), c.charset) << c.header.constData();
    }
    // Readable forms keep their type; a part inside a multipart follows the same rule.
    EXPECT_EQ(MailModel::parse("Content-Type: (c) text/html\r\n\r\nx")->contentType(), "text/html");
    EXPECT_EQ(MailModel::parse("Content-Type: text / html\r\n\r\nx")->contentType(), "text/html");
    const auto multi = MailModel::parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                        "Content-Type: text; charset=iso-8859-1\r\n\r\ncaf\xE9\r\n--b--\r\n");
    ASSERT_EQ(multi->parts().size(), 1);
    EXPECT_FALSE(multi->parts()[0].isAttachment);
    EXPECT_EQ(multi->parts()[0].contentType, "text/plain");
    EXPECT_EQ(multi->parts()[0].charset, "iso-8859-1");
}

// Giving parts file names changes their Content-Type and Content-Disposition fields and nothing
// else, also where the parse saw a repaired header; changed otherwise, the message is written anew.
TEST(MimeSource, NamedPartsChangeOnlyTheirOwnFields)
{
    // A single-part picture: its fields are the message's, after a NUL and a line ending in LF.
    const QByteArray single("Subject: a\0b\nContent-Type: image/png\nContent-ID: <p@x>\n\nPNG", 59);
    auto m = MimeMessage::parse(single);
    ASSERT_TRUE(m->setPartFileName(0, "image0.png"));
    QByteArray expected = single;
    expected.replace("Content-Type: image/png\n", "Content-Type: image/png; name=image0.png\n");
    EXPECT_EQ(m->sourceWithPartNames(), expected);

    // An attached message with a disposition; a long name folds the new field, CR LF kept.
    const QByteArray multi = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n"
                             "Content-Disposition: attachment\r\n\r\nSubject: in\r\n\r\nx\r\n--b--\r\n";
    m = MimeMessage::parse(multi);
    ASSERT_TRUE(m->setPartFileName(0, "message0.eml"));
    EXPECT_EQ(m->parts()[0].fileName, "message0.eml");
    expected = multi;
    expected.replace("Content-Disposition: attachment\r\n", "Content-Disposition: attachment; filename=message0.eml\r\n");
    expected.replace("Content-Type: message/rfc822\r\n", "Content-Type: message/rfc822; name=message0.eml\r\n");
    EXPECT_EQ(m->sourceWithPartNames(), expected);
    const QString longName = QString(120, QLatin1Char('n')) + ".eml";
    ASSERT_TRUE(m->setPartFileName(0, longName));
    const QByteArray folded = m->sourceWithPartNames();
    EXPECT_TRUE(folded.startsWith(multi.left(multi.indexOf("Content-Type: message"))));
    EXPECT_TRUE(folded.endsWith("\r\n\r\nSubject: in\r\n\r\nx\r\n--b--\r\n"));
    EXPECT_FALSE(folded.contains("\n\n")) << "every line ends in CR LF";
    EXPECT_EQ(MimeMessage::parse(folded)->parts()[0].fileName, longName);

    // A type that does not read as one is named as the plain text it is read as, charset kept.
    const QByteArray unreadable = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text;\r\n"
                                  " charset=us-ascii\r\nContent-Disposition: attachment\r\n\r\nx\r\n--b--\r\n";
    m = MimeMessage::parse(unreadable);
    ASSERT_TRUE(m->setPartFileName(0, "unknown0.dat"));
    expected = unreadable;
    expected.replace("Content-Type: text;\r\n charset=us-ascii\r\nContent-Disposition: attachment\r\n",
                     "Content-Type: text/plain; charset=us-ascii; name=unknown0.dat\r\n"
                     "Content-Disposition: attachment; filename=unknown0.dat\r\n");
    EXPECT_EQ(m->sourceWithPartNames(), expected);

    // Nothing named: the bytes as they came; parts removed: written anew.
    EXPECT_EQ(MimeMessage::parse(multi)->sourceWithPartNames(), multi);
    m = MimeMessage::parse(multi);
    m->setPartFileName(0, "x.eml");
    m->removePart(0);
    EXPECT_EQ(m->sourceWithPartNames(), m->toBytes());
}

// Pictures get the extension of their type in their default name.
TEST(MimeSource, PictureDefaultNames)
{
    struct Case { const char* name; const char* type; int n; const char* out; };
    const Case cases[] = {
        {"", "image/png", 3, "image3.png"},   {"", "image/x-png", 2, "image2.png"},
        {"", "image/webp", 1, "image1.webp"}, {"", "image/svg+xml", 4, "image4.svg"},
        {"pic", "image/tiff", 1, "pic.tif"},  {"", "image/x-unheard-of", 5, "unknown5.dat"},
        {"", "image/jpeg", 6, "image6.jpeg"}, {"", "application/pdf", 7, "unknown7.dat"},
        {"a.b", "image/png", 8, "a.b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultAttachmentName(U8(c.name), U8(c.type), c.n), U8(c.out)) << c.type;
}
