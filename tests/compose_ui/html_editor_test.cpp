// The editor's browser alone: design mode with the page's scripts off, typing, the Enter rule,
// no navigation out of the page.
#include "../browser/browser_test_util.h"
#include "support/recording_desktop.h"
#include "ui/compose/html_editor.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Shared setup for the three tests: each gets a fresh view, a recorder for links passed outside
// and a log of the page's navigation decisions.
class HtmlEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both hooks are in place before any document loads, so what a load triggers is recorded
        // too.
        view.setUrlOpener(&urls);
        view.mailPage()->onDecision = [this](const QString& d) { decisions << d; };
        view.resize(600, 400);
        view.show();
    }

    bool Load(const QString& html)
    {
        view.loadDocument(html, {});
        return WaitFor([&] { return view.documentReady(); });
    }

    // Turns the callback of saveDocument() into a return value by waiting until done is set. If
    // the wait ends first, the result is an empty string.
    QString Saved()
    {
        QString html;
        bool done = false;
        view.saveDocument([&](const QString& h) {
            html = h;
            done = true;
        });
        WaitFor([&] { return done; });
        return html;
    }

    // Key events go to the widget that holds the view's focus, not to the view itself. Without a
    // focus proxy the first child widget stands in.
    QWidget* Input() { return view.focusProxy() ? view.focusProxy() : view.findChild<QWidget*>(); }

    // The caret to the start of the document, the focus into it.
    void Focus()
    {
        view.focusDocument();
        Settle(150);
    }
    void Type(const QString& text)
    {
        QTest::keyClicks(Input(), text);
        Settle(150);
    }

    RecordingUrlOpener urls;
    HtmlEditorView view;
    QStringList decisions;
};

}  // namespace

TEST_F(HtmlEditorTest, ThePagesOwnScriptsNeverRun)
{
    ASSERT_TRUE(Load(QStringLiteral(
        "<html><head><script>document.title='ran'</script></head><body onload=\"document.title='onload'\">"
        "<p>start</p><script>document.body.setAttribute('data-ran','1')</script>"
        "<img src=\"missing.png\" onerror=\"document.body.setAttribute('data-ran','2')\"></body></html>")));
    // The image's onerror fires only after its load has failed, so an immediate check could pass
    // before the handler had its chance.
    Settle(400);
    EXPECT_TRUE(view.page()->title().isEmpty() || !view.page()->title().contains(QLatin1String("ran")));
    EXPECT_NE(view.page()->title(), QStringLiteral("onload"));
    // A missing attribute comes back as null and reads as an empty string. The inline script would
    // have left 1, the onerror handler 2.
    EXPECT_EQ(RunJs(view.page(), QStringLiteral("document.body.getAttribute('data-ran')")).toString(), QString());
    EXPECT_EQ(RunJs(view.page(), QStringLiteral("document.designMode")).toString(), QStringLiteral("on"));
    // The saved document carries no editing attribute of ours.
    EXPECT_FALSE(Saved().contains(QLatin1String("contenteditable"), Qt::CaseInsensitive));
}

TEST_F(HtmlEditorTest, EnterIsALineBreakUnlessMoreStylingIsOn)
{
    ASSERT_TRUE(Load(QStringLiteral("<html><body></body></html>")));
    Focus();
    Type(QStringLiteral("Hello"));
    QTest::keyClick(Input(), Qt::Key_Return);
    // Return and Shift+Return must each give one <br>, hence the two between Hello and World.
    QTest::keyClick(Input(), Qt::Key_Return, Qt::ShiftModifier);
    Type(QStringLiteral("World"));
    const QString lineBreaks = Saved();
    EXPECT_TRUE(lineBreaks.contains(QLatin1String("Hello<br><br>World"))) << lineBreaks.toStdString();

    view.setMoreStyling(true);
    ASSERT_TRUE(Load(QStringLiteral("<html><body></body></html>")));
    Focus();
    Type(QStringLiteral("One"));
    QTest::keyClick(Input(), Qt::Key_Return);
    Type(QStringLiteral("Two"));
    const QString paragraphs = Saved();
    EXPECT_FALSE(paragraphs.contains(QLatin1String("One<br>Two"))) << paragraphs.toStdString();
    // Either block element will do. What counts is that Two sits in a block of its own.
    EXPECT_TRUE(paragraphs.contains(QLatin1String("<div>Two</div>")) || paragraphs.contains(QLatin1String("<p>Two</p>")))
        << paragraphs.toStdString();
}

TEST_F(HtmlEditorTest, NothingLeavesThePage)
{
    // A refresh of the document and a click on a link: the page stays, nothing is opened.
    ASSERT_TRUE(Load(QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0; url=http://127.0.0.1:9/\">"
                                    "</head><body><a id=l href=\"http://127.0.0.1:9/x\">link</a></body></html>")));
    const QUrl own = view.pageUrl();
    ASSERT_TRUE(ClickElement(view, QStringLiteral("l")));
    Settle(600);
    EXPECT_EQ(view.url(), own);
    EXPECT_TRUE(urls.opened.isEmpty());
    // At least one logged decision must say refuse or block. An unchanged URL alone would also fit
    // a page that never tried to navigate.
    EXPECT_FALSE(decisions.filter(QStringLiteral("refuse")).isEmpty() && decisions.filter(QStringLiteral("block")).isEmpty())
        << decisions.join(QLatin1Char('\n')).toStdString();

    // A link to a script is never made.
    ASSERT_TRUE(Load(QStringLiteral("<html><body>word</body></html>")));
    // The whole text is selected so that createLink() has something to wrap. With no selection, a
    // missing anchor would prove little.
    RunJs(view.page(), QStringLiteral("getSelection().selectAllChildren(document.body)"));
    // The leading space matters: URL parsers strip it, so a check on the bare prefix would miss
    // this script address.
    view.createLink(QStringLiteral(" javascript:alert(1)"));
    Settle(200);
    EXPECT_FALSE(Saved().contains(QLatin1String("<a"))) << Saved().toStdString();
}
