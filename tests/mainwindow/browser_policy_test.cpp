// The mail browsers' rules: navigation, new windows, links of the plain-text view, requests for
// parts of a page, and the reading pane's view and remote-content choices.
#include "core/profile/folder_settings.h"
#include "core/state/shared_list.h"
#include "mainwindow/browser/browser_policy.h"
#include "mainwindow/reading/reading_pane_logic.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

using K = NavigationKind;
using D = NavigationDecision;

// Checks the rules that decide what a displayed mail may load, open or hand to another program.
// The decision functions take an address, the page's own address and a BrowserPolicy, and return
// an answer without starting a browser, so the tests are mostly tables of inputs and expected
// results. This address plays the browser's own page throughout, and Links supplies a policy that
// differs from the default only in its link switch. The later tests cover the step before, where
// MailBrowserPolicy builds such a policy from the sender, the folder and the pane's options, and
// the helpers that choose the view, take an attachment's extension and turn plain text into a
// page.
const QUrl kOwn(QStringLiteral("vexo-mail://m0123/Mail.html"));

// Everything else keeps its default, under which pages are shown; otherwise the Load rows of the
// navigation table would be refused.
BrowserPolicy Links(bool allowed)
{
    BrowserPolicy p;
    p.linksAllowed = allowed;
    return p;
}

TEST(BrowserPolicy, NavigationDecisions)
{
    struct Case {
        const char* url;
        K kind;
        bool mainFrame;
        bool user;
        bool links;
        D expected;
    } cases[] = {
        // The browser's own page: by its exact address, in the main frame, however it came.
        {"vexo-mail://m0123/Mail.html", K::Typed, true, false, false, D::Load},
        {"vexo-mail://m0123/Mail.html#part2", K::LinkClicked, true, true, false, D::Load},
        {"vexo-mail://m0123/Mail.html", K::Reload, true, false, true, D::Load},
        {"vexo-mail://m0123/Mail.html", K::Other, false, false, true, D::Refuse},       // not as a frame
        {"vexo-mail://m0123/Mail.html?x", K::Typed, true, false, true, D::Refuse},      // not another address
        {"vexo-mail://m9999/Mail.html", K::LinkClicked, true, true, true, D::Refuse},   // another page of ours
        {"vexo-mail://m0123/temp/a.png", K::LinkClicked, true, true, true, D::Refuse},
        // A user's click on a web or mail link in the main frame, in a folder that allows links.
        {"http://example.com/a", K::LinkClicked, true, true, true, D::OpenExternally},
        {"https://example.com/a", K::LinkClicked, true, true, true, D::OpenExternally},
        {"ftp://example.com/a", K::LinkClicked, true, true, true, D::OpenExternally},
        {"HTTPS://Example.com/", K::LinkClicked, true, true, true, D::OpenExternally},
        {"mailto:a@example.com?subject=x", K::LinkClicked, true, true, true, D::OpenMailto},
        // The same click where links are not allowed, not by the user, or in a frame.
        {"http://example.com/a", K::LinkClicked, true, true, false, D::Refuse},
        {"mailto:a@example.com", K::LinkClicked, true, true, false, D::Refuse},
        {"http://example.com/a", K::LinkClicked, true, false, true, D::Refuse},
        {"http://example.com/a", K::LinkClicked, false, true, true, D::Refuse},
        // Every other scheme, even clicked.
        {"file:///etc/passwd", K::LinkClicked, true, true, true, D::Refuse},
        {"javascript:alert(1)", K::LinkClicked, true, true, true, D::Refuse},
        {"data:text/html,<b>x</b>", K::LinkClicked, true, true, true, D::Refuse},
        {"smb://host/share", K::LinkClicked, true, true, true, D::Refuse},
        {"x-custom-handler:run", K::LinkClicked, true, true, true, D::Refuse},
        {"http:no-host", K::LinkClicked, true, true, true, D::Refuse},
        // Navigations nobody clicked: refreshes, redirects, scripts, forms, frames, typed.
        {"http://example.com/r", K::Redirect, true, true, true, D::Refuse},
        {"http://example.com/s", K::Other, true, true, true, D::Refuse},
        {"http://example.com/f", K::FormSubmitted, true, true, true, D::Refuse},
        {"http://example.com/t", K::Typed, true, true, true, D::Refuse},
        {"http://example.com/b", K::BackForward, true, true, true, D::Refuse},
        {"http://example.com/i", K::Other, false, false, true, D::Refuse},
    };
    for (const Case& c : cases) {
        const NavigationRequest r{QUrl(QString::fromLatin1(c.url)), c.kind, c.mainFrame, c.user};
        // The row's values are printed with a failure because every row fails at this same line.
        EXPECT_EQ(DecideNavigation(r, kOwn, Links(c.links)), c.expected)
            << c.url << " kind " << int(c.kind) << " main " << c.mainFrame << " user " << c.user << " links " << c.links;
    }
}

TEST(BrowserPolicy, NothingLoadsWhilePagesAreNotShown)
{
    BrowserPolicy p = Links(true);
    // This switch outranks the others: with links allowed, even the browser's own page and a
    // user's click are refused.
    p.pagesShown = false;
    EXPECT_EQ(DecideNavigation({kOwn, K::Typed, true, false}, kOwn, p), D::Refuse);
    EXPECT_EQ(DecideNavigation({QUrl(QStringLiteral("http://a.b/")), K::LinkClicked, true, true}, kOwn, p), D::Refuse);
    EXPECT_EQ(DecideNewWindow(QUrl(QStringLiteral("http://a.b/")), true, p), D::Refuse);
    // Without a page of its own a browser loads nothing either.
    EXPECT_EQ(DecideNavigation({kOwn, K::Typed, true, false}, QUrl(), Links(true)), D::Refuse);
}

// A new window follows the link rules for a click, but has no page of its own to load. Even the
// address that navigation would accept is refused here.
TEST(BrowserPolicy, NewWindowsOnlyForTheUsersClicks)
{
    const QUrl web(QStringLiteral("https://example.com/x"));
    EXPECT_EQ(DecideNewWindow(web, true, Links(true)), D::OpenExternally);
    EXPECT_EQ(DecideNewWindow(web, false, Links(true)), D::Refuse);
    EXPECT_EQ(DecideNewWindow(web, true, Links(false)), D::Refuse);
    EXPECT_EQ(DecideNewWindow(QUrl(QStringLiteral("mailto:a@b.c")), true, Links(true)), D::OpenMailto);
    EXPECT_EQ(DecideNewWindow(QUrl(QStringLiteral("file:///tmp/x")), true, Links(true)), D::Refuse);
    EXPECT_EQ(DecideNewWindow(kOwn, true, Links(true)), D::Refuse);
}

TEST(BrowserPolicy, TextViewLinks)
{
    EXPECT_EQ(DecideTextLink(QStringLiteral("www.example.com/a"), Links(true)), D::OpenExternally);
    EXPECT_EQ(TextLinkUrl(QStringLiteral("www.example.com/a")), QUrl(QStringLiteral("http://www.example.com/a")));
    // Host and path may hold characters outside ASCII; the link does not have to be
    // percent-encoded first.
    EXPECT_EQ(DecideTextLink(QStringLiteral("https://例え.jp/パス"), Links(true)), D::OpenExternally);
    EXPECT_EQ(DecideTextLink(QStringLiteral("mailto:a@example.com"), Links(true)), D::OpenMailto);
    EXPECT_EQ(DecideTextLink(QStringLiteral("http://example.com"), Links(false)), D::Refuse);
    EXPECT_EQ(DecideTextLink(QStringLiteral("file:///etc/passwd"), Links(true)), D::Refuse);
}

TEST(BrowserPolicy, PartsOfAPage)
{
    // A default policy is offline, with an untrusted sender and scripts off, so each of the three
    // policies here differs from it in at most one switch.
    BrowserPolicy offline;
    BrowserPolicy online;
    online.offline = false;
    BrowserPolicy trusted;
    trusted.trustedSender = true;
    // The three flags are the answers expected from the offline, online and trusted policies, in
    // that order. Parts of the page itself are matched by host, whatever their path and letter
    // case, so m0123 passes and m9999 does not. Being online or trusted adds http and https only;
    // ftp, ws and file stay refused.
    struct Case {
        const char* url;
        bool offline, online, trusted;
    } cases[] = {
        {"vexo-mail://m0123/temp/a.png", true, true, true},
        {"vexo-mail://M0123/Mail.html", true, true, true},
        {"vexo-mail://m9999/temp/a.png", false, false, false},  // another page's part
        {"data:image/png;base64,AAAA", true, true, true},
        {"http://example.com/p.png", false, true, true},
        {"https://example.com/p.png", false, true, true},
        {"ftp://example.com/p.png", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"ws://example.com/", false, false, false},
        {"blob:vexo-mail://m0123/1234", false, false, false},   // only with scripts
        {"qrc:/x.png", false, false, false},
    };
    for (const Case& c : cases) {
        const QUrl u(QString::fromLatin1(c.url));
        EXPECT_EQ(AllowResourceRequest(u, kOwn, offline), c.offline) << c.url;
        EXPECT_EQ(AllowResourceRequest(u, kOwn, online), c.online) << c.url;
        EXPECT_EQ(AllowResourceRequest(u, kOwn, trusted), c.trusted) << c.url;
    }
    BrowserPolicy scripts;
    // Scripts open up blob addresses, but only those made by this page: the host inside the blob
    // address must still be m0123, so m9 is refused. The policy is otherwise the offline default.
    scripts.scriptsAllowed = true;
    EXPECT_TRUE(AllowResourceRequest(QUrl(QStringLiteral("blob:vexo-mail://m0123/1234")), kOwn, scripts));
    EXPECT_FALSE(AllowResourceRequest(QUrl(QStringLiteral("blob:vexo-mail://m9/1234")), kOwn, scripts));
}

TEST(ReadingPaneLogic, ViewChoice)
{
    // (HTML body, never HTML, all as HTML) -> view, over every combination.
    struct Case {
        // "All as HTML" is the strongest: it gives Html even for a mail without an HTML body and
        // even when "never" is set too. With it off, Html needs an HTML body and "never" off,
        // which leaves one such row among the first four.
        bool html, never, all;
        MailView view;
    } cases[] = {
        {false, false, false, MailView::Plain}, {true, false, false, MailView::Html},
        {false, true, false, MailView::Plain},  {true, true, false, MailView::Plain},
        {false, false, true, MailView::Html},   {true, false, true, MailView::Html},
        {false, true, true, MailView::Html},    {true, true, true, MailView::Html},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseMailView(c.html, c.never, c.all), c.view) << c.html << c.never << c.all;
}

TEST(ReadingPaneLogic, EachMailTakesItsOwnSendersRule)
{
    SharedStringList trusted(false);
    trusted.append(QByteArrayLiteral("friend@example.com"));
    TFolder folder;
    // Links follow the folder, not the sender: the trusted friend's mail below gets remote content
    // but still no links.
    folder.AllowUrls = false;
    TMailFile friendMail;
    friendMail.FromAddress = "\"a friend\" <Friend@Example.COM>";
    TMailFile stranger;
    stranger.FromAddress = "stranger@example.com";
    const ReadingPaneOptions offline{true, false, true};
    const BrowserPolicy a = MailBrowserPolicy(friendMail, folder, offline, trusted);
    EXPECT_TRUE(a.remoteContentAllowed());
    EXPECT_TRUE(a.scriptsAllowed);
    EXPECT_FALSE(a.linksAllowed);
    // Same folder, options and list as for the friend, so the sender alone makes the difference.
    EXPECT_FALSE(MailBrowserPolicy(stranger, folder, offline, trusted).remoteContentAllowed());
    EXPECT_TRUE(MailBrowserPolicy(stranger, folder, ReadingPaneOptions{false, false, false}, trusted).remoteContentAllowed());
    // Only the middle option differs from the line above, and it alone stops pages from being
    // shown.
    EXPECT_FALSE(MailBrowserPolicy(stranger, folder, ReadingPaneOptions{false, true, false}, trusted).pagesShown);
}

// The result starts at the last dot and is in lower case, so a.tar.gz gives .gz. A name without a
// dot gives a single dot, not an empty string.
TEST(ReadingPaneLogic, AttachmentExtensions)
{
    EXPECT_EQ(AttachmentExtension(QStringLiteral("Setup.EXE")), QByteArray(".exe"));
    EXPECT_EQ(AttachmentExtension(QStringLiteral("a.tar.gz")), QByteArray(".gz"));
    EXPECT_EQ(AttachmentExtension(QStringLiteral("run")), QByteArray("."));
    EXPECT_EQ(AttachmentExtension(QStringLiteral("file.ADE")), QByteArray(".ade"));
}

// The text must reach the page as characters to read, not as markup: the angle brackets of a tag
// come out as &lt; and &gt;.
TEST(ReadingPaneLogic, PlainTextBecomesAnEscapedPage)
{
    const QByteArray page = PlainTextPage(QStringLiteral("<script>x</script>\r\nä"), EditorFont());
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_TRUE(page.contains("&lt;script&gt;x&lt;/script&gt;"));
    // These two bytes are ä in UTF-8, so the page is checked as encoded bytes and not as a
    // QString.
    EXPECT_TRUE(page.contains("\xC3\xA4"));
}

}  // namespace
