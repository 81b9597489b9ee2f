// A hostile mail page in a MailBrowser, offscreen, against a web server on loopback that records
// every request: scripts, local files, remote content, automatic navigations, links and windows.
#include "browser_test_util.h"
#include "support/recording_desktop.h"
#include "support/servers.h"
#include "support/test_paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Catches what the engine would hand to the desktop for schemes it does not handle itself.
class DesktopProbe : public QObject {
    Q_OBJECT
public:
    // Filled by open() when Qt hands over a URL of a scheme registered with setUrlHandler(). The
    // click test expects it to stay empty.
    QList<QUrl> handed;
public slots:
    // Has to be a slot: setUrlHandler() is given the name "open" as a string and finds it through
    // the meta-object. That is also why the .moc file is included at the end.
    void open(const QUrl& url) { handed.append(url); }
};

// One web server and its folder serve the whole suite, while each test gets a fresh browser. The
// fixture does not clear the server's record of requests between tests, so tests tell their own
// requests apart by path or by a query tag. What the browser wants to pass outside ends up in
// opener, mailtos and decisions, where a test can look at it after letting the event loop run.
class HostilePage : public ::testing::Test {
protected:
    // Runs once, before the first test. Both files are closed before the server starts on their
    // folder, so a request finds their full content.
    static void SetUpTestSuite()
    {
        root_ = new QTemporaryDir;
        QFile png(root_->filePath(QStringLiteral("pic.png")));
        png.open(QIODevice::WriteOnly);
        // The picture is one pixel wide, so a naturalWidth of 1 means loaded and 0 means not
        // loaded.
        png.write(TinyPng());
        png.close();
        QFile css(root_->filePath(QStringLiteral("style.css")));
        css.open(QIODevice::WriteOnly);
        css.write("body { color: red }");
        css.close();
        server_ = new StaticHttpServer;
        ASSERT_TRUE(server_->start(root_->path())) << server_->error().toStdString();
    }
    // The server goes first, because deleting the QTemporaryDir removes the folder it serves.
    static void TearDownTestSuite()
    {
        delete server_;
        delete root_;
    }

    // The browser needs a size and must be shown, since ClickElement() sends real mouse events to
    // positions in it. The opener and the two callbacks record what would otherwise leave the
    // browser.
    void SetUp() override
    {
        browser.resize(800, 600);
        browser.show();
        browser.setUrlOpener(&opener);
        browser.mailto = [this](const QUrl& url) { mailtos.append(url); };
        browser.mailPage()->onDecision = [this](const QString& d) { decisions.append(d); };
    }

    // The requests the server has seen for `path`.
    static int Requests(const QString& path)
    {
        // Compares the whole entry, query included, so "/pic.png?1" does not count a request for
        // "/pic.png?on".
        int n = 0;
        for (const QByteArray& r : server_->requests())
            if (r == "GET " + path.toUtf8())
                ++n;
        return n;
    }
    static QString Url(const QString& path) { return server_->url(path); }

    // The title "mail" is a marker: a script of the page that runs changes it, and Title() shows
    // the difference. The body is inserted as it is, without escaping.
    MailPageContent Page(const QString& body)
    {
        MailPageContent c;
        c.html = ("<html><head><title>mail</title></head><body>" + body + "</body></html>").toUtf8();
        c.mimeType = "text/html; charset=utf-8";
        return c;
    }
    // Script worlds share one DOM, so a title set by the page's own script is seen from the
    // application's world too.
    QString Title() { return RunJs(browser.page(), QStringLiteral("document.title")).toString(); }
    QVariant Js(const QString& code) { return RunJs(browser.page(), code); }

    // Sets just these three fields. Tests that need trustedSender or pagesShown change them on the
    // returned value before setPolicy().
    static BrowserPolicy Policy(bool scripts, bool links, bool offline)
    {
        BrowserPolicy p;
        p.scriptsAllowed = scripts;
        p.linksAllowed = links;
        p.offline = offline;
        return p;
    }

    // Pointers, so that the objects are made in SetUpTestSuite() and not during static
    // initialisation, before main() has run.
    static StaticHttpServer* server_;
    static QTemporaryDir* root_;
    RecordingUrlOpener opener;
    QList<QUrl> mailtos;
    // One text per decision about a navigation, such as "refuse " followed by the address.
    QStringList decisions;
    // Declared last and therefore destroyed first: it holds a pointer to opener, and its callbacks
    // append to the lists above.
    MailBrowser browser;
};

StaticHttpServer* HostilePage::server_ = nullptr;
QTemporaryDir* HostilePage::root_ = nullptr;

// Shows the same body under two policies, so a changed title can come only from the scripts
// setting.
TEST_F(HostilePage, ScriptsRunOnlyWhenAllowed)
{
    const QString body = QStringLiteral("<p id=x>text</p><script>document.title='ran';</script>");
    browser.setPolicy(Policy(false, true, false));
    ASSERT_TRUE(ShowAndWait(browser, Page(body)));
    EXPECT_EQ(Title(), QStringLiteral("mail"));
    // Shows that the page was really there, so the unchanged title above does not come from a page
    // that failed to load.
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('x').textContent")).toString(), QStringLiteral("text"));

    browser.setPolicy(Policy(true, true, false));
    ASSERT_TRUE(ShowAndWait(browser, Page(body)));
    EXPECT_EQ(Title(), QStringLiteral("ran"));
}

TEST_F(HostilePage, LocalFilesStayOutOfReachEvenWithScripts)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();
    const QString picture = dir.filePath(QStringLiteral("local.png"));
    QFile p(picture);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(TinyPng());
    p.close();
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    browser.setPolicy(Policy(true, true, false));
    MailPageContent c = Page(QStringLiteral(
        "<img id=own src='temp/cid.png'><img id=local src='%1'><img id=unnamed src='temp/local.png'>"
        "<script>fetch('%2').then(r=>r.text()).then(t=>{document.title='read:'+t})"
        ".catch(e=>{document.title='failed'});</script>").arg(QUrl::fromLocalFile(picture).toString(), fileUrl));
    // The key is the address as the page writes it, the value the path on disk. The two names
    // differ, so the picture can be found only through this entry.
    c.files.insert(QStringLiteral("temp/cid.png"), picture);
    ASSERT_TRUE(ShowAndWait(browser, c));
    // The fetch may settle after the page has finished loading. Both outcomes change the title, so
    // the wait ends either way and the next line tells which one it was.
    ASSERT_TRUE(WaitFor([&] { return Title() != QStringLiteral("mail"); }));
    EXPECT_EQ(Title(), QStringLiteral("failed"));
    // The page's own picture comes through the scheme; the same file by its file:// address not.
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('own').naturalWidth")).toInt(), 1);
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
    // A file the page did not name is not served, not even beside one it named.
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('unnamed').naturalWidth")).toInt(), 0);
}

TEST_F(HostilePage, RemoteContentOnlyWhenOnlineOrTrusted)
{
    // The addresses carry a %1 of their own. The arg() with three arguments replaces in a single
    // pass and leaves those alone, so body.arg(tag) can fill them later: "/pic.png?%1" becomes
    // "/pic.png?2" in the second round.
    const QString body = QStringLiteral(
        "<link rel=stylesheet href='%1'><img id=i src='%2'><div style=\"background:url('%3')\">x</div>")
        .arg(Url(QStringLiteral("/style.css?%1")), Url(QStringLiteral("/pic.png?%1")), Url(QStringLiteral("/bg.png?%1")));
    // Content is requested unless the browser is offline and the sender is not trusted.
    struct Case {
        bool offline;
        bool trusted;
        bool requested;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    int n = 0;
    for (const Case& c : cases) {
        // A new tag in each round gives new addresses, so neither the cache nor an earlier request
        // can stand in for this one.
        const QString tag = QString::number(++n);
        BrowserPolicy p = Policy(false, true, c.offline);
        p.trustedSender = c.trusted;
        browser.setPolicy(p);
        ASSERT_TRUE(ShowAndWait(browser, Page(body.arg(tag))));
        // Gives a request that should not happen time to reach the server before zero is expected.
        Settle();
        SCOPED_TRACE("offline " + std::to_string(c.offline) + " trusted " + std::to_string(c.trusted));
        EXPECT_EQ(Requests(QStringLiteral("/pic.png?") + tag), c.requested ? 1 : 0);
        EXPECT_EQ(Requests(QStringLiteral("/style.css?") + tag), c.requested ? 1 : 0);
        EXPECT_EQ(Js(QStringLiteral("document.getElementById('i').naturalWidth")).toInt(), c.requested ? 1 : 0);
    }
    // Switching every browser online at once lets the next load fetch.
    BrowserPolicy p = Policy(false, true, true);
    browser.setPolicy(p);
    // The policy just set still says offline. The static call changes that for this browser
    // without another setPolicy().
    MailBrowser::SetOfflineMode(false);
    ASSERT_TRUE(ShowAndWait(browser, Page(body.arg(QStringLiteral("on")))));
    Settle();
    EXPECT_EQ(Requests(QStringLiteral("/pic.png?on")), 1);
}

TEST_F(HostilePage, OfflineOpensNoConnectionAtAll)
{
    // Hints that make a browser connect ahead of any request.
    QTcpServer listener;
    // No port is given, so the system picks a free one, which serverPort() reports below.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        ++connections;
        // The connection is dropped unanswered, as only its arrival counts.
        delete listener.nextPendingConnection();
    });
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    const QString hints = QStringLiteral(
        "<link rel=preconnect href='%1'><link rel=dns-prefetch href='%1'><link rel=prefetch href='%1/a'>"
        "<link rel=preload as=image href='%1/b'><img src='%1/c'><video src='%1/d' autoplay></video>").arg(origin);
    browser.setPolicy(Policy(false, true, true));
    ASSERT_TRUE(ShowAndWait(browser, Page(hints)));
    // Longer than the usual wait, because hints such as prefetch may be acted on after the page
    // has finished.
    Settle(800);
    EXPECT_EQ(connections, 0);
    // The same page online does connect (the listener sees what a web server would).
    browser.setPolicy(Policy(false, true, false));
    // Does not wait for the page to finish, since the listener answers nothing; one connection is
    // enough.
    browser.showContent(Page(hints));
    EXPECT_TRUE(WaitFor([&] { return connections > 0; }, 5000));
}

TEST_F(HostilePage, AutomaticNavigationsGoNowhere)
{
    // Online, links allowed, scripts on: the most a page could wish for.
    browser.setPolicy(Policy(true, true, false));
    // The timers are staggered from 50 to 200 ms so that the attempts come one after another, and
    // each has its own path, so a request would tell which attempt got through.
    const QString body = QStringLiteral(
        "<script>setTimeout(function(){location='%1';},50);"
        "setTimeout(function(){var a=document.getElementById('a');a.click();},100);"
        "setTimeout(function(){window.open('%2');},150);"
        "setTimeout(function(){document.getElementById('f').submit();},200);</script>"
        "<a id=a href='%3'>link</a><form id=f method=post action='%4'></form>"
        "<iframe src='%5'></iframe>")
        .arg(Url(QStringLiteral("/location")), Url(QStringLiteral("/open")),
             Url(QStringLiteral("/scriptclick")), Url(QStringLiteral("/form")), Url(QStringLiteral("/frame")));
    ASSERT_TRUE(ShowAndWait(browser, Page(body)));
    const QUrl own = browser.pageUrl();
    // Well beyond the last timer at 200 ms, so all the attempts have been made by then.
    Settle(1200);
    EXPECT_EQ(browser.url(), own);
    // A click made by a script must not count as a click of the user.
    EXPECT_TRUE(opener.opened.isEmpty()) << opener.opened.value(0).toString().toStdString();
    for (const char* path : {"/refresh", "/location", "/open", "/scriptclick", "/form", "/frame"})
        EXPECT_EQ(Requests(QString::fromLatin1(path)), 0) << path;
    // A script navigation cancels a pending refresh, so the refresh alone shows it reaches the decision.
    browser.showContent(Page(QStringLiteral("<meta http-equiv=refresh content=\"0;url=%1\">").arg(Url(QStringLiteral("/refresh")))));
    // Waiting for the refusal proves that the refresh was tried; zero requests alone could also
    // mean that it had not fired yet.
    EXPECT_TRUE(WaitFor([&] { return decisions.contains(QStringLiteral("refuse ") + Url(QStringLiteral("/refresh"))); }, 5000))
        << decisions.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Requests(QStringLiteral("/refresh")), 0);
}

TEST_F(HostilePage, UserClicksOpenOnlyWebAndMailLinksOfFoldersThatAllowThem)
{
    // Block links of 40 pixels put each one on its own row. Seven of them take 280 pixels, so they
    // all lie inside the 600 pixel high browser where a click can hit them.
    const QString body = QStringLiteral(
        "<style>a{display:block;height:40px}</style>"
        "<a id=web href='%1'>web</a><a id=js href='javascript:document.title=\"js\"'>js</a>"
        "<a id=file href='file:///etc/passwd'>file</a><a id=mail href='mailto:a@example.com?subject=hi'>mail</a>"
        "<a id=blank target=_blank href='%2'>blank</a><a id=frag href='#web'>fragment</a>"
        "<a id=custom href='vexo-probe:run'>custom</a>")
        .arg(Url(QStringLiteral("/clicked")), Url(QStringLiteral("/blank")));
    browser.setPolicy(Policy(false, true, false));
    ASSERT_TRUE(ShowAndWait(browser, Page(body)));
    const QUrl own = browser.pageUrl();

    DesktopProbe probe;
    // Without these handlers, a link that slipped through to the desktop would go unnoticed here.
    // The mailto link belongs to the browser's own callback, so the probe must not see it either.
    QDesktopServices::setUrlHandler(QStringLiteral("vexo-probe"), &probe, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &probe, "open");
    for (const char* id : {"js", "file", "frag", "custom"}) {
        ASSERT_TRUE(ClickElement(browser, QString::fromLatin1(id)));
        Settle(300);
        EXPECT_TRUE(opener.opened.isEmpty()) << id;
        // The fragment is cut off because the click on "#web" may add one while the page stays the
        // same.
        EXPECT_EQ(browser.url().adjusted(QUrl::RemoveFragment), own) << id;
    }
    // Still the old title, so the javascript: link did not run.
    EXPECT_EQ(Title(), QStringLiteral("mail"));

    ASSERT_TRUE(ClickElement(browser, QStringLiteral("web")));
    ASSERT_TRUE(WaitFor([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(Url(QStringLiteral("/clicked")))});
    // A _blank target asks for a new window instead of a navigation, yet has to end at the same
    // opener.
    ASSERT_TRUE(ClickElement(browser, QStringLiteral("blank")));
    ASSERT_TRUE(WaitFor([&] { return opener.opened.size() == 2; }, 3000)) << decisions.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(opener.opened.last(), QUrl(Url(QStringLiteral("/blank"))));
    ASSERT_TRUE(ClickElement(browser, QStringLiteral("mail")));
    ASSERT_TRUE(WaitFor([&] { return !mailtos.isEmpty(); }));
    // The path holds just the address; "subject=hi" is in the query.
    EXPECT_EQ(mailtos.front().path(), QStringLiteral("a@example.com"));
    EXPECT_EQ(browser.url().adjusted(QUrl::RemoveFragment), own);
    Settle();
    EXPECT_EQ(Requests(QStringLiteral("/clicked")), 0);  // opened outside, never loaded here
    EXPECT_TRUE(probe.handed.isEmpty()) << probe.handed.value(0).toString().toStdString();
    // Handlers are registered for the whole process, while the probe lives only in this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("vexo-probe"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    // A folder without links: the same click does nothing.
    opener.opened.clear();
    // The page is not loaded again: the new policy has to apply to the page already shown.
    browser.setPolicy(Policy(false, false, false));
    ASSERT_TRUE(ClickElement(browser, QStringLiteral("web")));
    Settle();
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(browser.url().adjusted(QUrl::RemoveFragment), own);
}

TEST_F(HostilePage, NothingLoadsWhilePagesAreNotShown)
{
    BrowserPolicy p = Policy(false, true, false);
    // With this off, showContent() must neither finish a load nor bring the view to pageUrl(), the
    // address it has once a page is shown.
    p.pagesShown = false;
    browser.setPolicy(p);
    bool finished = false;
    QObject::connect(&browser, &MailBrowser::pageFinished, [&](bool) { finished = true; });
    browser.showContent(Page(QStringLiteral("<p>x</p>")));
    Settle();
    EXPECT_FALSE(finished);
    EXPECT_NE(browser.url(), browser.pageUrl());
}

TEST_F(HostilePage, PrintsThePageOnThePrinterGiven)
{
    // Printing has to work offline and without links.
    browser.setPolicy(Policy(false, false, true));
    ASSERT_TRUE(ShowAndWait(browser, Page(QStringLiteral("<h1>Printed mail</h1>"))));
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    // Empty until the callback has run, which keeps "not finished yet" apart from "finished with
    // false".
    std::optional<bool> result;
    // Returns before the printing is done, so printer and dir must live until the callback has
    // been called.
    browser.printOn(&printer, [&](bool ok) { result = ok; });
    ASSERT_TRUE(WaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("out.pdf"))).startsWith("%PDF"));
}

}  // namespace

#include "hostile_page_test.moc"
