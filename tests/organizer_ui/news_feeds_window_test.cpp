// The news-feed window against feeds served on loopback: adding, showing, renaming, refreshing
// and deleting feeds, a hostile feed in the page, and the timed check with its pop-up.
#include "core/charset/charset.h"
#include "core/state/session.h"
#include "organizer/news_feeds.h"
#include "organizer_ui_util.h"
#include "support/servers.h"
#include "ui/browser/mail_browser.h"
#include "ui/organizer/news_feeds_window.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

QVariant RunJs(MailBrowser* browser, const QString& code)
{
    QVariant out;
    bool done = false;
    browser->page()->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    WaitFor([&] { return done; });
    return out;
}

QByteArray Rss(const QByteArray& channel, const QList<QByteArray>& items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>" + channel + "</title>";
    for (const QByteArray& item : items)
        xml += "<item>" + item + "</item>";
    return xml + "</channel></rss>";
}

struct FeedFixture : test::OrganizerProgram {
    QTemporaryDir root;
    test::StaticHttpServer server;
    NewsFeedsWindow* window = nullptr;

    FeedFixture()
    {
        put("news.xml", Rss("Vexo N\xC3\xBC" "chrichten", {"<title>Gr\xC3\xBC\xC3\x9F" "e</title><description>&lt;b&gt;bold&lt;/b&gt;</description><link>http://127.0.0.1/a</link>",
                                                          "<title>Second</title><description>two</description>"}));
        EXPECT_TRUE(server.start(root.path())) << server.error().toStdString();
        makeProfile(QStringLiteral("ann"));
        start(QStringLiteral("ann"));
        window = program->window<NewsFeedsWindow>(QStringLiteral("NFForm"));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void put(const char* name, const QByteArray& data)
    {
        QFile f(root.path() + QLatin1Char('/') + QLatin1String(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
    }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)); }
    int gets(const char* path) const { return int(server.requests().count(QByteArray("GET ") + path)); }
    QStringList names() const { return feeds()->names()->stringList(); }
    NewsFeeds* feeds() const { return program->organizer().feeds(); }
    QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    ByteLines file(const char* name) const
    {
        ByteLines lines;
        ReadLineFile(profile(QStringLiteral("ann")) + QLatin1Char('/') + QLatin1String(name), lines);
        return lines;
    }
    // A click on the row of a name, as the user clicks it.
    void click(const QString& name)
    {
        const int row = int(names().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect r = window->nameList()->visualRect(feeds()->names()->index(row));
        QTest::mouseClick(window->nameList()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Shows a feed by a click and waits for its page.
    bool clickAndWait(const QString& name)
    {
        QSignalSpy shown(window, &NewsFeedsWindow::pageShown);
        click(name);
        return shown.wait(20000);
    }
    void addFeed(const QString& address)
    {
        prompt.texts.push_back(address);
        action("Add1")->trigger();
    }
};

}  // namespace

TEST(NewsFeedsWindow, AFeedIsAddedShownUnderItsChannelTitleAndRefreshed)
{
    FeedFixture f;
    const QString address = f.url("/news.xml");
    f.addFeed(address);
    EXPECT_EQ(f.prompt.inputs, QStringList({QStringLiteral("URL/URL:/")}));
    EXPECT_EQ(f.names(), QStringList({address}));
    EXPECT_EQ(f.file("RSSList.dat"), ByteLines({address.toLatin1(), address.toLatin1()}));

    // Shown: the page in the browser, the caption, and the feed renamed after its channel.
    ASSERT_TRUE(f.clickAndWait(address));
    const QString channel = QStringLiteral("Vexo Nüchrichten");
    EXPECT_EQ(f.names(), QStringList({channel}));
    EXPECT_EQ(f.window->selectedName(), channel);
    EXPECT_EQ(f.window->captionPanel()->text(), QStringLiteral(" ") + channel);
    EXPECT_EQ(f.file("RSSList.dat").value(1), UnicodeToAnsi(channel));
    EXPECT_TRUE(f.window->nameList()->isEnabled());
    EXPECT_EQ(RunJs(f.window->page(), QStringLiteral("document.querySelector('th').textContent")).toString(),
              QStringLiteral("Grüße"));
    EXPECT_EQ(RunJs(f.window->page(), QStringLiteral("document.querySelectorAll('table').length")).toInt(), 2);
    EXPECT_EQ(RunJs(f.window->page(), QStringLiteral("document.querySelector('td b').textContent")).toString(),
              QStringLiteral("bold"));
    EXPECT_EQ(f.gets("/news.xml"), 1);

    // The feed shown already: a click fetches nothing; Refresh fetches it again.
    f.click(channel);
    QTest::qWait(200);
    EXPECT_EQ(f.gets("/news.xml"), 1);
    QSignalSpy shown(f.window, &NewsFeedsWindow::pageShown);
    f.action("Refresh1")->trigger();
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(f.gets("/news.xml"), 2);

    // A feed that cannot be fetched: the empty frame and the reason; its name stays.
    const QString missing = f.url("/gone.xml");
    f.addFeed(missing);
    ASSERT_TRUE(f.clickAndWait(missing));
    EXPECT_TRUE(f.names().contains(missing));
    EXPECT_TRUE(f.window->captionPanel()->text().startsWith(QStringLiteral(" ") + missing + QStringLiteral(" - ")));
    EXPECT_EQ(RunJs(f.window->page(), QStringLiteral("document.querySelectorAll('table').length")).toInt(), 0);

    // Delete removes the selected feed.
    f.click(missing);
    f.action("Delete1")->trigger();
    EXPECT_EQ(f.names(), QStringList({channel}));
    EXPECT_EQ(f.file("RSSList.dat").size(), 2);
    // An empty or cancelled address adds nothing.
    f.prompt.texts.push_back(std::nullopt);
    f.action("Add1")->trigger();
    f.addFeed(QString());
    EXPECT_EQ(f.names().size(), 1);
}

TEST(NewsFeedsWindow, AHostileFeedRunsNothingAndItsLinksLeaveOnlyForTheWeb)
{
    FeedFixture f;
    const QString base = f.url("");
    f.put("evil.xml", Rss("Evil\nChannel",
                          {"<title>Line one\nLine two &lt;script&gt;x()&lt;/script&gt;</title>"
                           "<link>" + (base + "/a\"onmouseover=\"x()").toUtf8() + "</link>"
                           "<description><![CDATA[<p id=\"p\" onclick=\"x()\">Hi<script>document.title='ran'</script>"
                           "<img id=\"pic\" src=\"" + (base + "/pic.png").toUtf8() + "\" onerror=\"document.title='ran'\">"
                           "<iframe src=\"" + (base + "/frame").toUtf8() + "\"></iframe>"
                           "<a id=\"js\" href=\"javascript:document.title='ran'\">js</a>"
                           "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"
                           "<a id=\"mail\" href=\"mailto:x@example.org\">mail</a>"
                           "<a id=\"web\" href=\"" + (base + "/web").toUtf8() + "\">web</a></p>]]></description>"}));
    f.put("pic.png", QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    f.addFeed(f.url("/evil.xml"));
    ASSERT_TRUE(f.clickAndWait(f.url("/evil.xml")));
    MailBrowser* page = f.window->page();

    // The channel title is one line in the list and in RSSList.dat.
    EXPECT_EQ(f.names(), QStringList({QStringLiteral("Evil Channel")}));
    EXPECT_EQ(f.file("RSSList.dat").size(), 2);
    // Scripts are off, and nothing of the feed could run: no script, no handler, no frame.
    EXPECT_FALSE(page->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_EQ(RunJs(page, QStringLiteral("document.scripts.length")).toInt(), 0);
    EXPECT_EQ(RunJs(page, QStringLiteral("document.querySelectorAll('iframe,object,embed,form').length")).toInt(), 0);
    EXPECT_EQ(RunJs(page, QStringLiteral("Array.from(document.querySelectorAll('*')).filter(e => "
                                         "Array.from(e.attributes).some(a => a.name.startsWith('on'))).length")).toInt(), 0);
    EXPECT_NE(RunJs(page, QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    // The title is text, the link one attribute that holds the whole address.
    EXPECT_TRUE(RunJs(page, QStringLiteral("document.querySelector('th').textContent")).toString().contains(QStringLiteral("<script>")));
    const QString href = RunJs(page, QStringLiteral("document.querySelectorAll('table a')[document.querySelectorAll('table a').length-1].getAttribute('href')")).toString();
    EXPECT_EQ(href, base + QStringLiteral("/a\"onmouseover=\"x()"));
    // The page's own pictures load; the frame is never asked for.
    EXPECT_TRUE(WaitFor([&] { return f.gets("/pic.png") == 1; }));
    EXPECT_EQ(f.gets("/frame"), 0);

    // Clicks: a web link opens in the user's browser, the page stays; file, mail and script
    // links do nothing.
    const QUrl pageUrl = page->page()->url();
    auto clickLink = [&](const char* id) {
        const QVariantList xy = RunJs(page, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                                           "return [r.left+r.width/2, r.top+r.height/2];})()")
                                                .arg(QLatin1String(id)))
                                    .toList();
        ASSERT_EQ(xy.size(), 2);
        QWidget* input = page->focusProxy();
        ASSERT_NE(input, nullptr);
        const QPoint at(int(xy[0].toDouble()), int(xy[1].toDouble()));
        QTest::mouseMove(input, at);
        QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, at);
    };
    for (const char* id : {"file", "mail", "js"})
        clickLink(id);
    QTest::qWait(500);
    EXPECT_TRUE(f.desktop.urls.opened.isEmpty());
    clickLink("web");
    ASSERT_TRUE(WaitFor([&] { return !f.desktop.urls.opened.isEmpty(); }));
    EXPECT_EQ(f.desktop.urls.opened, QList<QUrl>({QUrl(base + QStringLiteral("/web"))}));
    EXPECT_EQ(page->page()->url(), pageUrl);
    EXPECT_EQ(f.gets("/web"), 0);
    EXPECT_NE(RunJs(page, QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
}

TEST(NewsFeedsWindow, TheTimedCheckIsSetInTheWindowAndAnnouncesNewItemsOnce)
{
    FeedFixture f;
    f.addFeed(f.url("/news.xml"));
    NewsFeeds* feeds = f.feeds();
    EXPECT_FALSE(feeds->timer().isActive());
    EXPECT_EQ(f.window->minutesEdit()->text(), QStringLiteral("3"));

    // The check box switches the timer and writes the settings.
    f.window->checkBox()->click();
    EXPECT_TRUE(feeds->timer().isActive());
    EXPECT_EQ(feeds->timer().interval(), 180000);
    EXPECT_EQ(f.file("RssSettings.dat"), ByteLines({"True", "3"}));
    // The minutes as typed; an emptied box keeps the interval in use.
    f.window->minutesEdit()->selectAll();
    QTest::keyClick(f.window->minutesEdit(), Qt::Key_Backspace);
    EXPECT_EQ(feeds->timer().interval(), 180000);
    QTest::keyClicks(f.window->minutesEdit(), QStringLiteral("1x"));  // no letter gets in
    EXPECT_EQ(f.window->minutesEdit()->text(), QStringLiteral("1"));
    EXPECT_EQ(feeds->timer().interval(), 60000);
    EXPECT_EQ(f.file("RssSettings.dat"), ByteLines({"True", "1"}));
    EXPECT_TRUE(f.prompt.asked.isEmpty());
    // 0 minutes: the timer stops (a Qt timer of 0 ms would fire without pause).
    f.window->minutesEdit()->setText(QString());
    QTest::keyClicks(f.window->minutesEdit(), QStringLiteral("0"));
    EXPECT_FALSE(feeds->timer().isActive());
    QTest::keyClick(f.window->minutesEdit(), Qt::Key_Backspace);
    QTest::keyClicks(f.window->minutesEdit(), QStringLiteral("2"));
    EXPECT_TRUE(feeds->timer().isActive());

    // A tick: every item is new at the first check, announced through the pop-up.
    QSignalSpy finished(feeds, &NewsFeeds::checkFinished);
    QMetaObject::invokeMethod(&feeds->timer(), "timeout");
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(f.notifierShown, 1);
    const QString name = f.url("/news.xml");
    EXPECT_EQ(f.program->session->lists().newMailPopupList.snapshot(),
              QList<QByteArray>({"Rss", "Gr\xC3\xBC\xC3\x9F" "e", name.toLatin1(), "Rss", "Second", name.toLatin1()}));
    EXPECT_EQ(f.file("RssSettings.dat"), ByteLines({"True", "2"}));
    // The next tick finds nothing new; a new item is announced alone.
    QMetaObject::invokeMethod(&feeds->timer(), "timeout");
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(f.notifierShown, 1);
    f.put("news.xml", Rss("Vexo", {"<title>Second</title>", "<title>Third</title>"}));
    QMetaObject::invokeMethod(&feeds->timer(), "timeout");
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(f.notifierShown, 2);
    EXPECT_EQ(f.program->session->lists().newMailPopupList.snapshot().mid(6), QList<QByteArray>({"Rss", "Third", name.toLatin1()}));

    // The settings come back with the next login; after the logout the window holds nothing.
    f.logins << QStringLiteral("ann");
    ASSERT_TRUE(f.program->Logout());
    EXPECT_TRUE(f.window->checkBox()->isChecked());
    EXPECT_EQ(f.window->minutesEdit()->text(), QStringLiteral("2"));
    EXPECT_TRUE(f.feeds()->timer().isActive());
    EXPECT_EQ(f.names().size(), 1);
    ASSERT_TRUE(f.program->Logout());
    EXPECT_EQ(f.program->organizer().feeds(), nullptr);
    EXPECT_EQ(f.window->nameList()->model()->rowCount(), 0);
}
