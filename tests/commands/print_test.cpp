// File › Print and its tool button: the page MailP.html written for the selected mail holds no
// markup taken from the mail's header or text, and it is printed through the reading pane.
#include "commands/commands_fixture.h"

#include "ui/widgets/link_text_view.h"

#include <QFile>

using namespace vexo;
using namespace vexo::test;

namespace {

struct PrintProfile : CommandsFixture {
    int printerAsked = 0;

    void startPrinting()
    {
        start();
        // The printer dialog is cancelled: that the page got as far as it is what counts.
        pane()->askPrinter = [this](QPrinter&) {
            ++printerAsked;
            return false;
        };
    }
    bool show(const MailKey& key)
    {
        bool shown = false;
        auto c = QObject::connect(pane(), &ReadingPane::mailShown, [&] { shown = true; });
        pane()->showMail(key);
        const bool ok = WaitFor([&] { return shown; });
        QObject::disconnect(c);
        return ok;
    }
    QByteArray printPage() const { return profileFile("MailP.html"); }
};

// Markup of the hostile mail that must not reach the page as markup.
const char* const kHostileMarkup[] = {"<script", "<img", "<b>", "<iframe", "onerror=\"", "</title"};

}  // namespace

TEST(Print, APlainMailsPageEscapesItsHeaderAndText)
{
    PrintProfile p;
    p.startPrinting();
    const QByteArray from = "\"<b>Eve</b>\" <eve@example.org>";
    const QByteArray subject = "<script>alert(1)</script> & more";
    const MailKey key = p.store("h1", 45000.5, "Inbox\\", from, subject,
                                "<img src=x onerror=\"alert(2)\">\r\n   \r\n</title><iframe src=file:///etc/passwd>\r\nfine");
    ASSERT_TRUE(p.show(key));
    ASSERT_TRUE(p.action("Viewasplaintext1")->isChecked());

    // Without exactly one selected row nothing is printed.
    p.select({});
    p.action("Print2")->trigger();
    EXPECT_FALSE(QFile::exists(p.profile() + QStringLiteral("MailP.html")));

    p.select({"h1"});
    p.button("ToolButton10")->click();
    const QByteArray page = p.printPage();
    ASSERT_FALSE(page.isEmpty());
    for (const char* markup : kHostileMarkup)
        EXPECT_FALSE(page.toLower().contains(markup)) << markup << "\n" << page.toStdString();
    EXPECT_TRUE(page.contains("Subject:&lt;script&gt;alert(1)&lt;/script&gt; &amp; more<br>"));
    EXPECT_TRUE(page.contains("Form:&quot;&lt;b&gt;Eve&lt;/b&gt;&quot; &lt;eve@example.org&gt;<br>"));
    EXPECT_TRUE(page.contains("&lt;img src=x onerror=&quot;alert(2)&quot;&gt;<BR>"));
    EXPECT_TRUE(page.contains("\r\n<BR>\r\n"));  // the blank line
    EXPECT_TRUE(page.startsWith("<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></HEAD>"));
    EXPECT_TRUE(page.trimmed().endsWith("</P></BODY></HTML>"));
    // The page is loaded and printed.
    EXPECT_TRUE(WaitFor([&] { return p.printerAsked == 1; }));
    EXPECT_TRUE(p.pane()->htmlViewShown());
}

TEST(Print, AnHtmlMailsPageGetsAnEscapedHeaderBlock)
{
    PrintProfile p;
    p.startPrinting();
    TMailFile m;
    m.MailId = "h2";
    m.MailDate = 45000.5;
    m.Folder = "Inbox\\";
    m.FromAddress = "alice@example.org";
    m.ToAddress = "bob@example.org";
    m.Subject = "<svg onload=alert(3)>";
    m.Account = "Acc";
    m.Charset = "utf-8";
    m.IsHtml = true;
    p.storeSource(m, "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/html; charset=utf-8\r\n\r\n"
                     "<html><head><title>t</title></head><body bgcolor=\"#ffffff\"><p>Hello <i>there</i></p></body></html>\r\n");
    p.refresh();
    ASSERT_TRUE(p.show(MailKey::of(m)));
    ASSERT_FALSE(p.action("Viewasplaintext1")->isChecked());
    p.select({"h2"});
    p.action("Print2")->trigger();
    const QByteArray page = p.printPage();
    const qsizetype body = page.indexOf("<body bgcolor=\"#ffffff\">");
    ASSERT_GE(body, 0) << page.toStdString();
    // The header block follows the body tag, its values escaped; the mail's own page follows it.
    const QByteArray block = page.mid(body + 24);
    EXPECT_TRUE(block.startsWith("Date:")) << block.toStdString();
    EXPECT_TRUE(block.contains("Subject:&lt;svg onload=alert(3)&gt;<br>")) << block.toStdString();
    EXPECT_FALSE(page.contains("<svg"));
    EXPECT_TRUE(block.contains("---------------------------------------<br>\r\n<br>\r\n<br>\r\n<p>Hello <i>there</i></p>"));
    EXPECT_TRUE(WaitFor([&] { return p.printerAsked == 1; }));
}
