/*
 * Checks how a mail is flattened into a list of parts that callers address by index. The outermost
 * type is reported by the model itself, and the parts below it follow in document order with their
 * depth. Text of a mail without parts is in the body, while a lone attachment becomes part 0 and
 * leaves the body empty. Content is decoded from its transfer encoding, and damaged mail still
 * yields what can be read.
 */
#include "core/mime/mail_model.h"
#include "core/mime/mime_message.h"
#include "support/test_paths.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace vexo;

// A container comes before its children, whose depth is one greater, so the depths alone give back
// the tree. The outer multipart/mixed has no row, and its direct children have depth 1.
TEST(MailModel, FlatListOfNestedMail)
{
    const auto m = MailModel::parse(test::ReadFixture("mime/mixed_related.eml"));
    EXPECT_EQ(m->contentType(), "multipart/mixed");
    EXPECT_TRUE(m->body().isEmpty());
    struct Want { QByteArray type; bool attachment; const char* name; QByteArray id; int depth; };
    const Want want[] = {
        {"multipart/alternative", false, "", "", 1},
        {"text/plain", false, "", "", 2},
        {"multipart/related", false, "", "", 2},
        {"text/html", false, "", "<root@x>", 3},  // the HTML root keeps being text
        {"image/png", true, "", "<img1@x>", 3},
        {"text/css", true, "", "<style@x>", 3},
        {"application/pdf", true, "report.pdf", "", 1},
        {"text/plain", true, "notes.txt", "", 1},
        {"message/rfc822", true, "", "", 1},
    };
    ASSERT_EQ(m->parts().size(), qsizetype(std::size(want)));
    for (size_t i = 0; i < std::size(want); ++i) {
        const MailPart& p = m->parts()[qsizetype(i)];
        EXPECT_EQ(p.contentType, want[i].type) << i;
        EXPECT_EQ(p.isAttachment, want[i].attachment) << i;
        EXPECT_EQ(p.fileName, QString::fromUtf8(want[i].name)) << i;
        EXPECT_EQ(p.contentId, want[i].id) << i;
        EXPECT_EQ(p.depth, want[i].depth) << i;
    }
    // The indexes from here on are rows of the table above: 4 is the PNG, 6 the PDF, 7 notes.txt
    // and 8 the attached message.
    EXPECT_EQ(m->parts()[1].charset, "utf-8");
    EXPECT_EQ(m->partContent(1), "Hello \xC3\xA9");  // quoted-printable decoded
    EXPECT_EQ(m->partContent(4), QByteArray("\x89PNG\r\n\x1A\n", 8));  // base64 decoded
    EXPECT_EQ(m->parts()[6].disposition, "attachment");
    // An attached message stays one part: its content starts with the inner mail's own header, and
    // its text gets no row.
    EXPECT_TRUE(m->partContent(8).startsWith("From: c@example.com\r\nSubject: inner\r\n"));
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(m->savePartToStream(7, buf));
    EXPECT_EQ(buf.data(), "note");
}

TEST(MailModel, SinglePartMessages)
{
    auto m = MailModel::parse("Content-Type: text/plain; charset=KOI8-R\r\n\r\n\xF0\xD2\xC9\r\n");
    EXPECT_EQ(m->contentType(), "text/plain");
    // The charset name comes back in lower case, but the body keeps its KOI8-R bytes unconverted.
    EXPECT_EQ(m->charset(), "koi8-r");
    EXPECT_EQ(m->body(), "\xF0\xD2\xC9\r\n");
    EXPECT_TRUE(m->parts().isEmpty());

    m = MailModel::parse("Content-Type: application/pdf; name=\"a.pdf\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n");
    ASSERT_EQ(m->parts().size(), 1);
    EXPECT_TRUE(m->parts()[0].isAttachment);
    EXPECT_EQ(m->parts()[0].fileName, "a.pdf");
    EXPECT_EQ(m->partContent(0), "%PDF");
    EXPECT_TRUE(m->body().isEmpty());

    // Empty input still gives a usable model, not a null pointer.
    m = MailModel::parse("");
    EXPECT_TRUE(m->parts().isEmpty());
    EXPECT_TRUE(m->body().isEmpty());
}

TEST(MailModel, MalformedMailGivesWhatCanBeRead)
{
    // A boundary that never closes, bad base64, bad quoted-printable.
    const QByteArray broken =
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "bad =ZZ qp =\r\n"
        "--b\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "R0l!!GOD\r\n";
    const auto m = MailModel::parse(broken);
    ASSERT_EQ(m->parts().size(), 2);
    // The invalid escape "=ZZ" is kept as it stands. Only the start is compared, as the text ends
    // in a soft line break.
    EXPECT_TRUE(m->partContent(0).startsWith("bad =ZZ qp"));
    EXPECT_TRUE(m->parts()[1].isAttachment);
    // No bytes are compared here; the call only has to return despite the characters that are not
    // base64.
    m->partContent(1);

    // A header of 100,000 bytes.
    QByteArray big = "Subject: " + QByteArray(100000, 'x') + "\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    EXPECT_EQ(MailModel::parse(big)->body(), "body\r\n");

    // A part nested 1,000 deep.
    QByteArray deep;
    // Each round opens a multipart and its first boundary, so the next header lies one level
    // deeper. None is closed.
    for (int i = 0; i < 1000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
            + QByteArray::number(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    const auto d = MailModel::parse(deep);
    // Must stop the test on an empty list, since last() needs an element. The innermost text comes
    // last because containers precede their children.
    ASSERT_FALSE(d->parts().isEmpty());
    EXPECT_EQ(d->parts().last().contentType, "text/plain");
    EXPECT_TRUE(d->partContent(int(d->parts().size()) - 1).startsWith("innermost"));
}

TEST(MailModel, SharesTheWrappersParse)
{
    const QByteArray src = test::ReadFixture("mime/mixed_related.eml");
    auto wrapper = MimeMessage::parse(src);
    const auto m = MailModel::fromMessage(*wrapper);
    // Dropped before the model is read, so the model has to keep the shared parse alive by itself.
    wrapper.reset();
    ASSERT_EQ(m->parts().size(), 9);
    EXPECT_EQ(m->partContent(4), QByteArray("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(m->parts()[6].fileName, "report.pdf");
}
