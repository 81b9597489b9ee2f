// The logic behind the viewer windows: reading a mail file for display, the print pages, and
// the running copy's side of the command-line hand-off.
#include "core/base/linefile.h"
#include "core/login/command_line.h"
#include "mainwindow/reading/print_page.h"
#include "mainwindow/viewer/viewer_mail.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Turns raw mail sources into display pages, header values into print pages, and handed-over
// command lines into calls, and checks each result without opening a window. The mail tests share
// one path: a source is written to a scratch folder, prepared for viewer slot 0, and the page and
// saved pictures are read back from the profile's temp folder. The print tests compare exact
// bytes. The hand-off tests feed line counts and texts to the receiver and compare the calls a
// recording target collected.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

class PrepareMail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash matters: paths below the profile are built by plain concatenation, as
        // in Page().
        profile = home.file(QStringLiteral("profile/"));
        QDir().mkpath(profile);
        // Only the data folder is set; the rest of the context keeps its defaults.
        ctx.dataFolder = profile;
    }
    // Writes `source` as a mail file and prepares it for slot 0.
    bool Prepare(const QByteArray& source, TMailFile& mail)
    {
        home.write(QStringLiteral("mail.eml"), source);
        // The result tells whether the mail has an HTML body, not whether the call worked: a plain
        // text mail gives false and still gets its page. The mail file and page names are the same
        // on each call, so read Page() before preparing another mail.
        return PrepareMailForDisplay(mail, ViewerPageName(0), home.file(QStringLiteral("mail.eml")), ctx);
    }
    // Raw bytes, byte-order mark included, because the tests check how the page is encoded.
    QByteArray Page() const { return ReadFile(profile + QStringLiteral("temp/Mail0.html")); }

    ScratchHome home;
    QString profile;
    RenderContext ctx;
};

TEST_F(PrepareMail, PlainTextWithAnAttachmentThatHasNoContentId)
{
    TMailFile mail;
    // The subject is an encoded word plus a folded second line; unfolding must drop the line break
    // but keep the blank before "and more".
    EXPECT_FALSE(Prepare("From: Alice <Alice@X.ORG>\r\nTo: B@X.ORG, c@y.org\r\nCc: d@z.org, c@y.org\r\n"
                         "Bcc: e@z.org\r\nSubject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\r\n and more\r\n"
                         "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                         "Content-Type: text/plain; charset=utf-8\r\n\r\nhi \xE2\x9C\x93\r\n--b\r\n"
                         "Content-Type: application/pdf; name=r.pdf\r\nContent-Disposition: attachment; filename=r.pdf\r\n\r\n"
                         "%PDF\r\n--b--\r\n", mail));
    EXPECT_EQ(mail.FromAddress, QByteArray("\"alice \" <alice@x.org>"));  // the name up to "<", blank and all
    EXPECT_EQ(mail.ToAddress, QByteArray("b@x.org"));
    // Bcc then Cc, each address once, the last found first.
    EXPECT_EQ(mail.OtherRecipients, QByteArray("c@y.org; d@z.org; e@z.org; "));
    EXPECT_EQ(QString::fromUtf8(mail.Subject), QStringLiteral("Grüße and more"));
    EXPECT_FALSE(mail.Subject.contains('\n') || mail.Subject.contains('\r'));
    // Counted in days from 30 December 1899, 2 January 2024 is 45293. The loose bound keeps the
    // test independent of the local time zone.
    EXPECT_GT(mail.MailDate, 45000);
    // The attachment without a content id is neither listed nor saved; the page is the text.
    EXPECT_TRUE(mail.Attachments.isEmpty());
    EXPECT_EQ(QDir(profile + QStringLiteral("temp")).entryList(QDir::Files), QStringList{QStringLiteral("Mail0.html")});
    // FF FE is the UTF-16 little-endian mark: a text body is written as UTF-16.
    EXPECT_TRUE(Page().startsWith("\xFF\xFE"));
    EXPECT_EQ(DecodeTextWithBom(Page()).trimmed(), QStringLiteral("hi ✓"));
}

TEST_F(PrepareMail, ContentIdPicturesAreSavedBesideThePageAndLinkedByName)
{
    TMailFile mail;
    // img1 is a prefix of img10 on purpose: a plain search and replace of "cid:img1" would turn
    // the second link into "a%20b.png0".
    ASSERT_TRUE(Prepare("From: a@x.org\r\nSubject: pic\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\n"
                        "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><img src=\"cid:img1\"><img src=\"cid:img10\"></body></html>\r\n"
                        "--b\r\nContent-Type: image/png; name=\"a b.png\"\r\nContent-ID: <img1>\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n" + kPng.toBase64() + "\r\n"
                        "--b\r\nContent-Type: image/png; name=\"../../up.png\"\r\nContent-ID: <img10>\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n" + kPng.toBase64() + "\r\n--b--\r\n", mail));
    EXPECT_TRUE(mail.ToAddress.isEmpty());
    // The folder part of "../../up.png" is cut off, leaving the bare name. The extra parentheses
    // keep the preprocessor from splitting the macro's arguments at the comma inside the braces.
    ASSERT_EQ(mail.Attachments, (QList<QByteArray>{"a b.png", "up.png"}));
    for (const QByteArray& name : mail.Attachments)
        EXPECT_EQ(ReadFile(profile + QStringLiteral("temp/") + QString::fromUtf8(name)), kPng);
    // The page lies in temp/ beside the pictures: each link is the bare name, percent-encoded, and
    // "cid:img10" is never taken for "img1".
    const QByteArray page = Page();
    EXPECT_TRUE(page.contains("<img src=\"a%20b.png\"><img src=\"up.png\">")) << page.constData();
    EXPECT_FALSE(page.contains("cid:"));
    // Taken literally from profile/temp/, "../../up.png" would climb two levels and land here,
    // directly in the scratch home.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("up.png"))));
}

TEST_F(PrepareMail, TheHtmlBodiesAMailFileCanHave)
{
    // `html` is the expected result of Prepare, `contains` a text the decoded page must hold, and
    // `what` names the case in a failure message.
    struct Case { const char* what; QByteArray source; bool html; QString contains; };
    // The first case relies on the .HTM extension, in any letter case, since its declared type is
    // only octet-stream. In the charset case the part header's utf-8 wins over the meta tag: C5 81
    // must come out as Ł. The literal there is split before "d" because a hex escape would
    // otherwise swallow that letter as another digit.
    const Case cases[] = {
        {"an inline .htm attachment is the only body",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: application/octet-stream; name=a.HTM\r\nContent-Disposition: inline; filename=a.HTM\r\n\r\n"
         "<p>inline page</p>\r\n--b--\r\n", true, QStringLiteral("<p>inline page</p>")},
        {"a single-part HTML mail",
         "Subject: s\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<p>caf\xE9</p>\r\n", true, QStringLiteral("<p>café</p>")},
        {"a part whose meta names another charset is converted, the page written as UTF-8",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n<meta charset=iso-8859-1><p>\xC5\x81\xC3\xB3" "d\xC5\xBA</p>\r\n--b--\r\n",
         true, QStringLiteral("<p>Łódź</p>")},
        {"a single-part text mail",
         "Subject: s\r\nContent-Type: text/plain\r\n\r\nonly text\r\n", false, QStringLiteral("only text")},
        {"no mail at all", "", false, QString()},
    };
    for (const Case& c : cases) {
        TMailFile mail;
        EXPECT_EQ(Prepare(c.source, mail), c.html) << c.what;
        const QByteArray page = Page();
        // Latin-1 maps each byte to the character of the same number, so an unmarked page with
        // byte E9 still compares equal to "é".
        QString text = page.startsWith("\xEF\xBB\xBF") || page.startsWith("\xFF\xFE")
            ? DecodeTextWithBom(page)
            : QString::fromLatin1(page);  // byte for byte, as the page declares itself
        // Checked in one direction only: a UTF-8 mark implies an HTML body, but an HTML page may
        // also come without a mark.
        if (page.startsWith("\xEF\xBB\xBF"))
            EXPECT_TRUE(c.html) << c.what;
        EXPECT_TRUE(text.contains(c.contains)) << c.what << ": " << text.toStdString();
    }
}

TEST(ViewerSlots, FirstFreeSlot)
{
    // True marks a slot in use. The lowest free index is returned, and -1 stands for an empty pool
    // as well as a full one.
    EXPECT_EQ(FirstFreeViewerSlot({}), -1);
    EXPECT_EQ(FirstFreeViewerSlot({true, true, true}), -1);
    EXPECT_EQ(FirstFreeViewerSlot({true, false, false}), 1);
    EXPECT_EQ(ViewerPageName(3), QStringLiteral("temp/Mail3.html"));
}

// ------------------------------------------------------------------------ print pages

TEST(PrintPage, NothingOfTheMailBecomesMarkup)
{
    PrintHeader h;
    h.to = QStringLiteral("<img src=x onerror=alert(1)>@x.org");
    h.from = QStringLiteral("\"Eve\" <eve@x.org>");
    h.subject = QStringLiteral("a & b </P><script>alert(2)</script> ✓");
    h.date = QStringLiteral("01.02.2024, 10:00:00");
    // Three kinds of line: one with markup, one of blanks only, and a last one without a line
    // break.
    const QByteArray plain = PlainTextPrintPage(h, QStringLiteral("line <b>1</b>\n   \nline 3"), EditorFont{});
    EXPECT_TRUE(plain.startsWith(kUtf8MetaHead));
    EXPECT_TRUE(plain.contains("\r\n<BODY><P>\r\n---------------------------------------<br>\r\n"));
    EXPECT_TRUE(plain.contains("To:&lt;img src=x onerror=alert(1)&gt;@x.org<br>"));
    EXPECT_TRUE(plain.contains("Form:&quot;Eve&quot; &lt;eve@x.org&gt;<br>"));
    // The check mark is U+2713, decimal 10003. As a numeric reference it is pure ASCII and reads
    // the same whatever charset the page declares.
    EXPECT_TRUE(plain.contains("Subject:a &amp; b &lt;/P&gt;&lt;script&gt;alert(2)&lt;/script&gt; &#10003;<br>"));
    // The line of three blanks shrinks to a bare <BR>, and the last line gets its <BR> too.
    EXPECT_TRUE(plain.contains("Date:01.02.2024, 10:00:00<br>\r\nline &lt;b&gt;1&lt;/b&gt;<BR>\r\n<BR>\r\nline 3<BR>\r\n</P></BODY></HTML>"));
    // Looks for opened tags, not for words: "onerror=alert(1)" rightly remains as escaped text.
    EXPECT_FALSE(plain.contains("<script") || plain.contains("<img") || plain.contains("<b>"));

    // The page's own bytes stay (any charset); the header goes after its first content tag.
    const QByteArray page = "<html><head><meta charset=iso-8859-1></head><body bgcolor=white>caf\xE9</body></html>";
    const QByteArray printed = HtmlPrintPage(page, h);
    // Here the date comes first and the dashes last; in the plain page the dashes open the header
    // and the date stands right before the text.
    const QByteArray block = "Date:01.02.2024, 10:00:00<br>\r\nSubject:a &amp; b &lt;/P&gt;&lt;script&gt;alert(2)&lt;/script&gt; "
                             "&#10003;<br>\r\nForm:&quot;Eve&quot; &lt;eve@x.org&gt;<br>\r\n"
                             "To:&lt;img src=x onerror=alert(1)&gt;@x.org<br>\r\n"
                             "---------------------------------------<br>\r\n<br>\r\n<br>\r\n";
    // The block goes in after the complete body tag, attributes included, and the lone byte E9,
    // which is not valid UTF-8, passes through unchanged.
    EXPECT_EQ(printed, "<html><head><meta charset=iso-8859-1></head><body bgcolor=white>" + block + "caf\xE9</body></html>");
    // No content tag: in front, after a byte-order mark.
    EXPECT_EQ(HtmlPrintPage("\xEF\xBB\xBFtext", h), "\xEF\xBB\xBF" + block + "text");
}

// ------------------------------------------------------------------------ the hand-off receiver

struct Recorded : CommandLineTargets {
    // One string per call, in call order, so a single comparison checks the target, the argument,
    // the order and the number of calls.
    QStringList calls;
    // Only the file name is kept, as the scratch folder's path is not known to the expected lists.
    void openMailInViewer(const QString& path) override { calls << QStringLiteral("viewer ") + QFileInfo(path).fileName(); }
    // No expected list holds "own mailto", so a handed-over link that took this route would fail
    // the test.
    void openMailtoLink(const QString& link) override { calls << QStringLiteral("own mailto ") + link; }
    void openHandedOverMailtoLink(const QString& link) override { calls << QStringLiteral("mailto ") + link; }
};

TEST(HandOverReceiver, LinesFilesAndTheMailtoLink)
{
    ScratchHome home;
    home.write(QStringLiteral("a b.EML"), "Subject: x\r\n\r\n");
    home.write(QStringLiteral("notes.txt"), "x");
    const QString eml = home.file(QStringLiteral("a b.EML"));
    const QString txt = home.file(QStringLiteral("notes.txt"));
    const QString missing = home.file(QStringLiteral("gone.eml"));
    struct Case { quint32 count; QString text; QStringList calls; };
    const Case cases[] = {
        {2, QStringLiteral("/m\r\nmailto:r@x.org?subject=S&body=T\r\n"), {QStringLiteral("mailto mailto:r@x.org?subject=S&body=T")}},
        // The only line is line 0, which never counts for the link.
        {1, QStringLiteral("mailto:r@x.org"), {}},
        {2, QStringLiteral("/m\r\n") + eml + QStringLiteral("\r\n"), {QStringLiteral("viewer a b.EML")}},
        // A single argument is the whole text, blanks and all; line 0 opens a file too.
        {1, eml, {QStringLiteral("viewer a b.EML")}},
        {3, eml + QStringLiteral("\r\n") + txt + QStringLiteral("\r\n") + missing + QStringLiteral("\r\n"),
         {QStringLiteral("viewer a b.EML")}},
        // The lines from the second on, joined by blanks, cut at the first "mailto".
        {3, QStringLiteral("/m\r\nxx\r\nMAILTO:r@x.org\r\n"), {QStringLiteral("mailto MAILTO:r@x.org")}},
        {0, QString(), {}},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so calls of an earlier one cannot leak in.
        Recorded targets;
        ReceiveHandedOverCommandLine(c.count, c.text, targets);
        EXPECT_EQ(targets.calls, c.calls) << c.text.toStdString();
    }
}

TEST(HandOverReceiver, RelativeFileArgumentsBecomeAbsolute)
{
    ScratchHome home;
    home.write(QStringLiteral("here.eml"), "x");
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked; later tests would otherwise run inside this scratch folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    const QStringList out = AbsoluteFileArguments({QStringLiteral("/m"), QStringLiteral("here.eml"),
                                                   QStringLiteral("mailto:a@b.c"), QStringLiteral("nothere.eml")});
    QDir::setCurrent(before);
    // Only a name that exists as a file is made absolute, since the running copy may have another
    // current directory. The switch, the link and the missing file pass unchanged, and the order
    // stays.
    EXPECT_EQ(out, (QStringList{QStringLiteral("/m"), QDir(home.path()).absoluteFilePath(QStringLiteral("here.eml")),
                                QStringLiteral("mailto:a@b.c"), QStringLiteral("nothere.eml")}));
}

}  // namespace
