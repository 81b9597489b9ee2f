// A second copy of the program (a real process) hands its command line to this running copy:
// its .eml files open in viewers, its mailto link reaches the editor's seam. The mail handed over
// is hostile; its viewer runs no script, reads no local file, asks the web for nothing while the
// program is offline, and its javascript: and file: links do nothing.
#include "viewer_fixture.h"

#include "core/login/paths.h"
#include "platform/single_instance.h"
#include "support/servers.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

using namespace vexo;
using namespace vexo::test;

namespace {

class HandOverToViewer : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The running copy's single-instance guard, as the program block makes it.
        root = ResolveDataRoot(QString());
        instance = std::make_unique<SingleInstance>(root);
        ASSERT_EQ(instance->start({}), SingleInstance::Outcome::FirstCopy);
        instance->setInstanceHandle(4242);
        ASSERT_TRUE(WriteInstanceHandle(root, 4242));
        ConnectCommandLineReceiver(*instance, *program);
        program->editor.openMailtoLink = [this](const QString& link, bool evenWhenEmpty) {
            mailtos << link;
            EXPECT_TRUE(evenWhenEmpty);
        };
    }
    void adjustSettings(Settings& s) override { s.offlineMode = true; }

    // Runs the second copy with `args` while this copy's event loop serves it.
    QString runSecondCopy(const QStringList& args)
    {
        return RunWhileServing(QStringLiteral(VEXO_SINGLE_INSTANCE_HELPER), args);
    }

    QString root;
    std::unique_ptr<SingleInstance> instance;
    QStringList mailtos;
};

TEST_F(HandOverToViewer, AHostileMailFileOpensInAViewerThatKeepsItHarmless)
{
    StaticHttpServer web;
    ASSERT_TRUE(web.start());
    // A picture beside the profile that the mail tries to reach by its file:// address.
    home.write(QStringLiteral("private/secret.png"), TinyPng());
    const QString secret = QUrl::fromLocalFile(home.file(QStringLiteral("private/secret.png"))).toString();
    const QByteArray html =
        "<html><head><title>mail</title></head><body onload=\"document.title='onload'\">"
        "<p id=t>Hostile body</p>"
        "<script>document.title='ran';fetch('" + secret.toUtf8() + "').then(()=>{document.title='read'})</script>"
        "<img id=cid src=\"cid:pic1@evil\">"
        "<img id=local src=\"" + secret.toUtf8() + "\" onerror=\"document.title='onerror'\">"
        "<img id=remote src=\"" + web.url(QStringLiteral("/remote.png")).toUtf8() + "\">"
        "<iframe id=frame src=\"file:///etc/passwd\"></iframe>"
        "<p><a id=js href=\"javascript:document.title='js'\">javascript link</a></p>"
        "<p><a id=file href=\"" + secret.toUtf8() + "\">file link</a></p>"
        "<p><a id=web href=\"" + web.url(QStringLiteral("/page")).toUtf8() + "\">web link</a></p>"
        "</body></html>";
    home.write(QStringLiteral("in a folder/hostile.eml"),
               "From: \"Eve <img src=x>\" <eve@evil.example>\r\nTo: me@example.org\r\n"
               "Cc: boss@example.org\r\nSubject: =?utf-8?Q?Invoice_=E2=9C=93_<b>bold</b>?=\r\n"
               "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
               "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--rel\r\n"
               "Content-Type: image/png; name=\"pic.png\"\r\nContent-ID: <pic1@evil>\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + TinyPng().toBase64() + "\r\n--rel--\r\n");
    const QString path = home.file(QStringLiteral("in a folder/hostile.eml"));

    // The registered command passes "/m" first; the file opens, no new mail does.
    EXPECT_EQ(runSecondCopy({QStringLiteral("/m"), path}), QStringLiteral("HandedOver"));
    ASSERT_EQ(viewers().count(), 1);
    ViewerWindow* w = Shown(viewers().windows().front());
    ASSERT_TRUE(w);
    EXPECT_TRUE(mailtos.isEmpty());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->fromFile());
    // The header as text, never as markup.
    EXPECT_EQ(w->fromValue()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->fromValue()->text(), QStringLiteral("\"eve <img src=x>\" <eve@evil.example>"));
    EXPECT_EQ(w->subjectValue()->text(), QStringLiteral("Invoice ✓ <b>bold</b>"));
    EXPECT_EQ(w->toValue()->text(), QStringLiteral("me@example.org"));
    EXPECT_EQ(w->otherRecipients()->text(), QStringLiteral("boss@example.org; "));
    ASSERT_EQ(w->attachmentList()->count(), 1);
    EXPECT_EQ(w->attachmentList()->item(0)->text(), QStringLiteral("pic.png"));
    EXPECT_FALSE(w->toolButton(QStringLiteral("ToolButton5"))->isEnabled());

    // The page: the program's own scheme, its own picture, no script, no local file, no web.
    ASSERT_TRUE(w->htmlViewShown());
    EXPECT_EQ(w->browser()->url().scheme(), QStringLiteral("vexo-mail"));
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementById('t').textContent")).toString(), QStringLiteral("Hostile body"));
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementById('cid').naturalWidth")).toInt(), 1);
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
    Settle(600);
    EXPECT_EQ(Js(w, QStringLiteral("document.title")).toString(), QStringLiteral("mail"));
    EXPECT_TRUE(web.requests().isEmpty());

    // The javascript: and file: links do nothing; a web link the user clicks opens outside.
    ASSERT_TRUE(ClickElement(*w->browser(), QStringLiteral("js")));
    ASSERT_TRUE(ClickElement(*w->browser(), QStringLiteral("file")));
    Settle(600);
    EXPECT_EQ(Js(w, QStringLiteral("document.title")).toString(), QStringLiteral("mail"));
    EXPECT_TRUE(desktop.urls.opened.isEmpty());
    EXPECT_EQ(w->browser()->url().path(), QStringLiteral("/Mail0.html"));
    ASSERT_TRUE(ClickElement(*w->browser(), QStringLiteral("web")));
    ASSERT_TRUE(WaitFor([&] { return !desktop.urls.opened.isEmpty(); }, 5000));
    EXPECT_EQ(desktop.urls.opened, QList<QUrl>{QUrl(web.url(QStringLiteral("/page")))});
    EXPECT_TRUE(web.requests().isEmpty());  // opened outside, not fetched by the viewer
    EXPECT_EQ(w->browser()->url().path(), QStringLiteral("/Mail0.html"));
}

TEST_F(HandOverToViewer, AMailtoLinkReachesTheEditorsSeamAsItCame)
{
    const QString link = QStringLiteral("mailto:r@x.org?subject=Hi%0D%0ABcc:%20evil@x.org&body=%3Cb%3Ex%3C/b%3E");
    EXPECT_EQ(runSecondCopy({QStringLiteral("/m"), link}), QStringLiteral("HandedOver"));
    EXPECT_EQ(mailtos, QStringList{link});
    EXPECT_EQ(viewers().count(), 0);
    // A second copy with a lone link (the first line never counts) and one naming a missing file.
    EXPECT_EQ(runSecondCopy({QStringLiteral("mailto:a@b.c")}), QStringLiteral("HandedOver"));
    EXPECT_EQ(runSecondCopy({QStringLiteral("/m"), home.file(QStringLiteral("gone.eml"))}), QStringLiteral("HandedOver"));
    EXPECT_EQ(mailtos.size(), 1);
    EXPECT_EQ(viewers().count(), 0);
}

}  // namespace
