// Filing received mails whose headers or parts are unusual: what reaches the index, the stored
// copy and the names under which the attachments are listed, saved and shown.

#include "check_test_util.h"
#include "core/base/dot_stuffing.h"
#include "core/mime/mime_message.h"
#include "core/render/render.h"
#include "core/render/render_store.h"
#include "transport/check/server_message.h"
#include "transport/check/store_received.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

class FilingMime : public ::testing::Test {
protected:
    // Files one mail as the check does: the header facts decide subject and sender.
    FilingResult fileMail(const QByteArray& source)
    {
        QByteArray stream = AddDotStuffing(source);
        const std::unique_ptr<MimeMessage> parsed = MimeMessage::parse(source);
        const ServerMessageFacts facts = ReadServerMessageFacts(source);
        FilingContext ctx{*login.session, *login.store, *login.profile, login.options};
        FilingInput in;
        in.message = parsed.get();
        in.stream = &stream;
        in.account = account;
        in.from = facts.from;
        in.subject = facts.subject;
        in.msgId = facts.msgId;
        in.deleteList = &deleteList;
        return StoreReceivedMail(ctx, in);
    }
    QByteArray storedCopy() { return login.storedSources().first(); }

    CheckLogin login;
    TMailAccount account = MakeAccount("Acc", 0, 110, "u", "p");
    QList<QByteArray> deleteList;
};

// A message of every kind of unnamed attachment, after an mbox "From " line, with unquoted and
// folded parameters, a preamble and an epilogue.
const QByteArray kUnnamedParts = Crlf(
    "From sender@example.org Mon Mar  7 10:11:12 2005\n"
    "From: Ann <ann@example.org>\nTo: me@example.org\nSubject: names\nMessage-ID: <names@x>\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n"
    "preamble text\n"
    "--outer\nContent-Type: multipart/related; type=\"text/html\";\n\tboundary=\"inner\"\n\n"
    "--inner\nContent-Type: text/html; charset=utf-8\n\n<p><img src=\"cid:pic1@x\"></p>\n"
    "--inner\nContent-Type: image/png\nContent-ID: <pic1@x>\nContent-Transfer-Encoding: base64\n\n"
    "iVBORw0KGgo=\n--inner--\n"
    "--outer\nContent-Type: message/rfc822\n\nFrom: b@example.org\nSubject: inner\n\ninner body\n"
    "--outer\nContent-Type: application/octet-stream; name=report\n"
    "Content-Disposition: attachment; filename=report\n\ndata\n"
    "--outer\nContent-Type: image/gif\nContent-Disposition: inline\n\nGIF89a\n"
    "--outer--\nepilogue\n");

}  // namespace

// Only the headers of the parts that get a default name change; every other byte of the stored
// copy is the byte that came.
TEST_F(FilingMime, DefaultNamesChangeOnlyTheHeadersOfThoseParts)
{
    const FilingResult r = fileMail(kUnnamedParts);
    ASSERT_TRUE(r.filed) << r.error.toStdString();
    EXPECT_EQ(r.mail.Attachments, (QList<QByteArray>{"image2.png", "message3.eml", "report", "image5.gif"}));

    QByteArray expected = kUnnamedParts;
    expected.replace("Content-Type: image/png\r\n", "Content-Type: image/png; name=image2.png\r\n");
    expected.replace("Content-Type: message/rfc822\r\n", "Content-Type: message/rfc822; name=message3.eml\r\n");
    expected.replace("Content-Type: image/gif\r\nContent-Disposition: inline\r\n",
                     "Content-Type: image/gif; name=image5.gif\r\nContent-Disposition: inline; filename=image5.gif\r\n");
    EXPECT_EQ(storedCopy().toStdString(), expected.toStdString());
}

// An attached message without a name is saved under the name it is listed with.
TEST_F(FilingMime, UnnamedAttachedMessageIsSavedUnderItsListedName)
{
    ASSERT_TRUE(fileMail(kUnnamedParts).filed);
    const TMailFile mail = login.storedMails().first();
    const RenderContext ctx{login.session->dataFolder(), nullptr, QString()};
    QString path;
    ASSERT_TRUE(SaveMailAttachment(*login.store, mail, login.home.file("saved"), "message3.eml", &path, ctx));
    EXPECT_EQ(QFileInfo(path).fileName(), "message3.eml");
    EXPECT_TRUE(ReadFile(path).startsWith("From: b@example.org\r\nSubject: inner\r\n"));
    QStringList all;
    ASSERT_TRUE(SaveAllMailAttachments(*login.store, mail, login.home.file("all"), &all, ctx));
    QStringList names;
    for (const QString& p : all)
        names << QFileInfo(p).fileName();
    EXPECT_EQ(names, (QStringList{"image2.png", "message3.eml", "report", "image5.gif"}));
}

// An inline picture with a content id and no name is shown: its default name is a picture name.
TEST_F(FilingMime, UnnamedInlinePictureIsShown)
{
    ASSERT_TRUE(fileMail(kUnnamedParts).filed);
    const TMailFile mail = login.storedMails().first();
    const RenderContext ctx{login.session->dataFolder(), nullptr, QString()};
    QStringList saved;
    ASSERT_TRUE(RenderMail(*login.store, mail, "Mail.html", CidLinkTempFolder, &saved, ctx));
    EXPECT_TRUE(ReadFile(login.session->filePath("Mail.html")).contains("<img src=\"temp/image2.png\">"));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(QFileInfo(saved.first()).fileName(), "image2.png");
}

// A content type that cannot be parsed is text/plain with its charset: no attachment, the stored
// copy as it came, the charset indexed and used.
TEST_F(FilingMime, UnparsableContentTypeIsPlainTextWithItsCharset)
{
    const QByteArray source = Crlf("From: a@b.c\nSubject: y\nMessage-ID: <t@x>\n"
                                   "Content-Type: text; charset=koi8-r\n\n\xF0\xD2\xC9\n");
    const FilingResult r = fileMail(source);
    ASSERT_TRUE(r.filed) << r.error.toStdString();
    EXPECT_TRUE(r.mail.Attachments.isEmpty());
    EXPECT_EQ(r.mail.Charset, "koi8-r");
    EXPECT_EQ(storedCopy(), source);
    EXPECT_EQ(GetMailDisplayText(*login.store, login.storedMails().first()), QString::fromUtf8("При\r\n"));
}

// Header values keep what follows a NUL (NUL, CR and LF go); an empty address stays empty.
TEST_F(FilingMime, HeaderValuesReachTheIndexWhole)
{
    const QByteArray source("From: MAILER DAEMON <>\r\nSubject: NUL\0in subject\r\nMessage-ID: <n@x>\r\n"
                            "To: me@example.org\r\n\r\nbody\r\n", 96);
    const FilingResult r = fileMail(source);
    ASSERT_TRUE(r.filed) << r.error.toStdString();
    EXPECT_EQ(r.mail.Subject, "NULin subject");
    EXPECT_EQ(r.mail.FromAddress, "\"mailer daemon \" <>");
    EXPECT_EQ(r.mail.ToAddress, "me@example.org");
    const TMailFile stored = login.storedMails().first();
    EXPECT_EQ(stored.Subject, "NULin subject");
    EXPECT_EQ(storedCopy(), source);
}
