/*
 * Checks how a parsed mail is shown as one flat, numbered list of parts, and what happens to that
 * list when parts or headers are taken away. The tests parse bytes held in memory, read parts()
 * and use the positions in it for partContent() and removePart(). A removal shifts the later
 * positions down, so the list has to be fetched again after it. Changes are checked by writing the
 * message with toBytes() and parsing the result anew. Broken input must still give a message
 * object whose calls can be made.
 */
#include "core/mime/mime_message.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// The positions used below follow from this nesting: 0 is the inner alternative container, 1 the
// plain text, 2 the HTML, 3 the PDF and 4 the image. A part added or moved here shifts the numbers
// in the tests.
const QByteArray kMixed =
    "From: Alice <alice@example.org>\r\n"
    "To: bob@example.org\r\n"
    "Subject: Report\r\n"
    "Date: Mon, 3 Jul 2023 12:00:00 +0000\r\n"
    "X-Custom: kept only in the full copy\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: multipart/alternative; boundary=\"b2\"\r\n"
    "\r\n"
    "--b2\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Hello\r\n"
    "--b2\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Hello</p>\r\n"
    "--b2--\r\n"
    "--b1\r\n"
    "Content-Type: application/pdf; name=\"r.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"r.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--b1\r\n"
    "Content-Type: image/png\r\n"
    "Content-ID: <img1@x>\r\n"
    "Content-Disposition: inline\r\n"
    "\r\n"
    "PNG\r\n"
    "--b1--\r\n";

}  // namespace

TEST(MimeWrapper, FlatPartsAndAttachmentRule)
{
    auto m = MimeMessage::parse(kMixed);
    ASSERT_TRUE(m);
    const QList<MimePartInfo> parts = m->parts();
    // The outermost multipart/mixed isn't counted; contentType() of the message gives its type.
    ASSERT_EQ(parts.size(), 5);
    // The nested container first, as a text part of its own type, then its leaves.
    EXPECT_EQ(parts[0].contentType, "multipart/alternative");
    EXPECT_FALSE(parts[0].isAttachment);
    // Depth 1 is a direct child of the message, so the two texts inside the container have depth
    // 2.
    EXPECT_EQ(parts[0].depth, 1);
    EXPECT_EQ(parts[1].contentType, "text/plain");
    EXPECT_EQ(parts[1].charset, "utf-8");
    EXPECT_EQ(parts[1].depth, 2);
    EXPECT_FALSE(parts[1].isAttachment);
    EXPECT_EQ(parts[2].contentType, "text/html");
    EXPECT_FALSE(parts[2].isAttachment);
    EXPECT_EQ(parts[3].fileName, QStringLiteral("r.pdf"));
    EXPECT_EQ(parts[3].disposition, "attachment");
    EXPECT_EQ(parts[3].transferEncoding.toLower(), "base64");
    EXPECT_TRUE(parts[3].isAttachment);
    // Neither text nor multipart: an attachment even without a name.
    EXPECT_TRUE(parts[4].isAttachment);
    // The angle brackets of the Content-ID header are taken off.
    EXPECT_EQ(parts[4].contentId, "img1@x");

    // The content comes out decoded: the base64 text JVBERi0xLjQK stands for these nine bytes.
    EXPECT_EQ(m->partContent(3), QByteArray("%PDF-1.4\n"));
    EXPECT_EQ(m->partContent(1).trimmed(), QByteArray("Hello"));
    EXPECT_EQ(m->contentType(), "multipart/mixed");
    EXPECT_EQ(m->rawHeader("Subject"), "Report");
    // A position past the end gives empty content instead of a failure.
    EXPECT_TRUE(m->partContent(99).isEmpty());
}

TEST(MimeWrapper, NamedTextPartIsAnAttachment)
{
    auto m = MimeMessage::parse("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
                                "Content-Type: text/plain\r\n\r\nbody\r\n--x\r\n"
                                "Content-Type: text/html; name=page.html\r\n"
                                "Content-Disposition: inline\r\n\r\n<b>x</b>\r\n--x--\r\n");
    const auto parts = m->parts();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_FALSE(parts[0].isAttachment);
    // The name decides: this part is text and marked inline, yet counts as an attachment, while
    // the unnamed text before it doesn't. The name comes from Content-Type, as Content-Disposition
    // has none.
    EXPECT_TRUE(parts[1].isAttachment);
    EXPECT_EQ(parts[1].fileName, QStringLiteral("page.html"));
    EXPECT_EQ(parts[1].disposition, "inline");
}

TEST(MimeWrapper, RemovePartAndClearHeadersStillParse)
{
    auto m = MimeMessage::parse(kMixed);
    // Takes out the PDF, so five parts become four and the image goes from position 4 to 3.
    ASSERT_TRUE(m->removePart(3));
    ASSERT_EQ(m->parts().size(), 4);
    EXPECT_TRUE(m->parts()[3].isAttachment);  // the image moved down
    m->clearHeaderFields();
    const QByteArray out = m->toBytes();
    // Parsed from the written bytes, so the checks cover what a reader of the stored copy would
    // get, not just the object in memory.
    auto again = MimeMessage::parse(out);
    EXPECT_TRUE(again->rawHeader("From").isEmpty());
    EXPECT_TRUE(again->rawHeader("To").isEmpty());
    EXPECT_TRUE(again->rawHeader("Subject").isEmpty());
    EXPECT_TRUE(again->rawHeader("Date").isEmpty());
    EXPECT_TRUE(again->rawHeader("X-Custom").isEmpty());
    EXPECT_FALSE(out.contains("boundary=\"b1\""));  // a fresh boundary
    const auto parts = again->parts();
    // The cleared mail headers must not take the multipart structure with them, or the parts could
    // no longer be found.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].contentType, "multipart/alternative");
    EXPECT_EQ(again->partContent(1).trimmed(), QByteArray("Hello"));
}

TEST(MimeWrapper, SinglePartAndJunkNeverFail)
{
    auto single = MimeMessage::parse("Subject: x\r\nContent-Type: application/zip\r\n\r\nPK");
    // Without a multipart container the message itself is listed as part 0.
    ASSERT_EQ(single->parts().size(), 1);
    EXPECT_TRUE(single->parts()[0].isAttachment);
    EXPECT_TRUE(single->removePart(0));
    // The only part can't leave the list; removing it leaves one part that is no longer an
    // attachment.
    EXPECT_EQ(single->parts().size(), 1);
    EXPECT_FALSE(single->parts()[0].isAttachment);

    // The length is given because a plain literal would end at its first zero byte. The two
    // multipart samples lack a boundary parameter and a closing boundary line.
    const QList<QByteArray> junk = {QByteArray(), QByteArray("\0\0\x01\xff", 4),
                                    QByteArray("no headers at all"),
                                    QByteArray("Content-Type: multipart/mixed\r\n\r\n--\r\n"),
                                    QByteArray("Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n")};
    for (const QByteArray& j : junk) {
        auto m = MimeMessage::parse(j);
        ASSERT_TRUE(m);
        const auto parts = m->parts();
        // The results are thrown away: what counts is that reading, writing and clearing get
        // through on each input.
        for (const auto& p : parts)
            (void)m->partContent(p.index);
        (void)m->toBytes();
        m->clearHeaderFields();
        (void)m->toBytes();
    }
}
