// Feeds fetched from a real HTTP server on loopback.
#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/state/session.h"
#include "organizer/news_feeds.h"
#include "organizer_test_util.h"
#include "support/servers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// The feed fixtures served from a folder of their own (so a test can change them).
struct FeedServer {
    QTemporaryDir root;
    test::StaticHttpServer server;

    // Fills the folder before the server starts, so each fixture is there for the first request. A
    // failed start is an EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit FeedServer(const QByteArray& routes = QByteArray())
    {
        for (const char* name : {"rss_utf8.xml", "rss_latin1.xml", "hostile.xml", "xxe.xml", "atom.xml"})
            put(name, test::ReadFixture(QStringLiteral("organizer/feeds/") + QLatin1String(name)));
        EXPECT_TRUE(server.start(root.path(), routes)) << server.error().toStdString();
    }
    // Also called in mid-test to swap a feed's content. Truncating keeps no tail of a longer old
    // file, and the QFile closes on return, so the next request reads the complete new data.
    void put(const QString& name, const QByteArray& data)
    {
        QFile f(root.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    QString url(const QString& path) const { return server.url(path); }
    // Compared before and after a step, this shows whether that step caused a download.
    int count(const QByteArray& path) const { return int(server.requests().count("GET " + path)); }
};

// Runs one download to its end. The spy is attached only after fetch() returns and wait() counts
// only signals that arrive while it waits, so finished has to come from the event loop, for
// refused URLs too.
FeedFetchResult Fetch(FeedFetcher& fetcher, const QString& url)
{
    FeedDownload* d = fetcher.fetch(QUrl(url));
    QSignalSpy done(d, &FeedDownload::finished);
    EXPECT_TRUE(done.wait(20000)) << url.toStdString();
    // After a timeout the spy is empty and indexing it would be out of range, so a default result
    // goes back and the test carries on with the failure already recorded.
    return done.isEmpty() ? FeedFetchResult() : done[0][0].value<FeedFetchResult>();
}

// The member order matters: the session is built on the home's path and the feeds on the session.
// Destruction runs the other way round, so the folder outlives both.
struct Reader {
    test::ScratchHome home;
    Session session{App(), home.path(), QByteArray()};
    NewsFeeds feeds{session};
    Reader() { QDir().mkpath(home.file("temp")); }

    // Shows a feed and waits for its page.
    QString show(const QString& name, bool refresh = false, QString* error = nullptr)
    {
        QSignalSpy page(&feeds, &NewsFeeds::pageReady);
        feeds.showFeed(name, refresh);
        // On a timeout the page is a null string and *error is left untouched. Otherwise the
        // signal's first argument is the page and its second the error text.
        if (!page.wait(20000))
            return QString();
        if (error)
            *error = page[0][1].toString();
        return page[0][0].toString();
    }
    bool check()
    {
        QSignalSpy done(&feeds, &NewsFeeds::checkFinished);
        feeds.checkFeedsForNewItems();
        return done.wait(30000);
    }
};

}  // namespace

// The macro specialises a Qt template, so it has to stand outside every namespace and spell out
// vexo::.
Q_DECLARE_METATYPE(vexo::FeedFetchResult)

TEST(FeedNetwork, FeedsAreShownInTheirEncodingAndRenamedAfterTheirChannel)
{
    qRegisterMetaType<FeedFetchResult>();
    FeedServer server;
    Reader r;
    const QString utf8 = server.url("/rss_utf8.xml");
    const QString latin1 = server.url("/rss_latin1.xml");
    ASSERT_TRUE(r.feeds.addFeed(utf8));
    ASSERT_TRUE(r.feeds.addFeed(latin1));
    EXPECT_EQ(r.feeds.names()->stringList(), (QStringList{latin1, utf8}));  // sorted

    QSignalSpy caption(&r.feeds, &NewsFeeds::captionChanged);
    QSignalSpy busy(&r.feeds, &NewsFeeds::busyChanged);
    const QString page = r.show(utf8);
    // The caption is still the URL, because the channel's name is known only after the download.
    // value() yields an empty default if no signal came, so the comparison fails instead of
    // reading out of range.
    EXPECT_EQ(caption.value(0).value(0).toString(), " " + utf8);
    EXPECT_TRUE(page.contains(QString::fromUtf8("<th align=\"left\">Grüße aus Köln</th>")));
    EXPECT_TRUE(page.contains(QString::fromUtf8("<th align=\"left\">中文 und ä</th>")));
    EXPECT_TRUE(page.contains(QString::fromUtf8("<td><p>Die <b>Straße</b> ist frei.</p></td>")));
    EXPECT_TRUE(page.contains("<td><a href=\"\"></a></td>"));  // the item without a link
    EXPECT_EQ(busy.count(), 2);
    // Named after its channel from now on (in the ANSI code page).
    const ByteLines file = SplitLines(r.home.read("RSSList.dat"));
    // Two lines for each feed, URL then name, so two feeds make four. The file keeps the order of
    // adding, unlike the sorted names() list: the UTF-8 feed comes first here.
    ASSERT_EQ(file.size(), 4);
    EXPECT_EQ(file[0], utf8.toLatin1());
    // The bytes are decoded before comparing since the en dash has no Latin-1 code, so toLatin1()
    // could not build the expected name.
    EXPECT_EQ(AnsiToUnicode(file[1]), QString::fromUtf8("Nachrichten – Grüße"));
    EXPECT_TRUE(r.feeds.names()->stringList().contains(QString::fromUtf8("Nachrichten – Grüße")));
    EXPECT_TRUE(QFile::exists(r.home.file("temp/news.xml")));

    const QString latinPage = r.show(latin1);
    EXPECT_TRUE(latinPage.contains(QString::fromUtf8("<th align=\"left\">München 中</th>")));
    EXPECT_TRUE(latinPage.contains(QString::fromUtf8("<td>Grüß Gott</td>")));

    // The feed shown already: nothing is downloaded; Refresh downloads it again.
    const QString latinName = QString::fromUtf8("Café über alles");
    const int before = server.count("/rss_latin1.xml");
    QSignalSpy page2(&r.feeds, &NewsFeeds::pageReady);
    r.feeds.showFeed(latinName);
    EXPECT_FALSE(page2.wait(300));
    EXPECT_EQ(server.count("/rss_latin1.xml"), before);
    EXPECT_FALSE(r.show(latinName, true).isEmpty());
    EXPECT_EQ(server.count("/rss_latin1.xml"), before + 1);
}

TEST(FeedNetwork, AHostileFeedIsEscapedAndSanitised)
{
    FeedServer server;
    Reader r;
    const QString hostile = server.url("/hostile.xml");
    ASSERT_TRUE(r.feeds.addFeed(hostile));
    const QString page = r.show(hostile);
    // An empty page would pass every check for absent markup below, so it has to be ruled out
    // first.
    ASSERT_FALSE(page.isEmpty());
    EXPECT_FALSE(page.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(page.contains("onerror", Qt::CaseInsensitive));
    EXPECT_FALSE(page.contains("onclick", Qt::CaseInsensitive));
    // Names the one script URL that must vanish entirely. A search for "javascript:" alone would
    // also hit the alert(5) text, which legitimately stays on the page as a title.
    EXPECT_FALSE(page.contains("javascript:alert(3)"));
    EXPECT_FALSE(page.contains("<iframe") || page.contains("<object") || page.contains("<embed")
                 || page.contains("<form"));
    EXPECT_TRUE(page.contains("<a href=\"http://ok.example/\" title=\"say &quot;hi&quot;\">ok</a>"));
    EXPECT_TRUE(page.contains("<img src=\"http://evil.example/i.png\">"));
    // The quotes inside the link become &quot;, so onmouseover stays part of the href value and
    // cannot turn into an attribute of its own.
    EXPECT_TRUE(page.contains("<td><a href=\"http://evil.example/a&quot;onmouseover=&quot;alert(1)\">"));
    // A link with a script scheme gives an empty href, while the same words remain readable as
    // plain text.
    EXPECT_TRUE(page.contains("<td><a href=\"\">javascript:alert(5)</a></td>"));
    // The title's line break does not split the page's title line, nor RSSList.dat.
    EXPECT_TRUE(page.contains("<th align=\"left\">Line one\nLine two &lt;script&gt;alert(1)&lt;/script&gt;</th>"));
    EXPECT_EQ(SplitLines(r.home.read("RSSList.dat")), (ByteLines{hostile.toLatin1(), "Evil Channel"}));

    // The timed check puts the title on one line into the pop-up list.
    ASSERT_TRUE(r.check());
    const QList<QByteArray> popup = r.session.lists().newMailPopupList.snapshot();
    // Three lines for each item, "Rss", title and feed name, so two items make six.
    ASSERT_EQ(popup.size(), 6);
    EXPECT_EQ(popup[1], "Line one Line two <script>alert(1)</script>");
    EXPECT_EQ(popup[2], "Evil Channel");

    // An external entity: the feed is not read; the page is the frame alone and the name stays.
    const QString xxe = server.url("/xxe.xml");
    ASSERT_TRUE(r.feeds.addFeed(xxe));
    QString error;
    const QString xxePage = r.show(xxe, false, &error);
    // The page's own lines end in CR LF, so three parts mean two line ends and no item rows
    // between them.
    EXPECT_EQ(xxePage.split("\r\n").size(), 3);
    EXPECT_FALSE(xxePage.contains("root:"));
    EXPECT_FALSE(error.isEmpty());
    // The lookup goes by name. It finds the URL under itself only because the failed read did not
    // rename the feed.
    EXPECT_EQ(r.feeds.feeds().FeedUrl(xxe), xxe.toLatin1());
}

TEST(FeedNetwork, RedirectsSizeCapAndTimeOut)
{
    FeedServer server(R"({
        "/moved": {"status": 301, "location": "/rss_utf8.xml"},
        "/moved-twice": {"status": 302, "location": "/moved"},
        "/to-file": {"status": 302, "location": "file:///etc/passwd"},
        "/to-data": {"status": 302, "location": "data:text/xml,<rss><item><title>x</title></item></rss>"},
        "/loop": {"status": 302, "location": "/loop"},
        "/huge": {"generate": 20000000, "content_type": "application/rss+xml"},
        "/huge-unannounced": {"generate": 20000000, "length": false},
        "/slow": {"delay": 4, "body": "<rss/>"},
        "/gone": {"status": 404, "body": "no"}
    })");
    FeedFetcher fetcher;
    // Follows two hops, /moved-twice to /moved to /rss_utf8.xml. The result's url is the last one,
    // and the three parsed items below show that the body came from there.
    FeedFetchResult r = Fetch(fetcher, server.url("/moved-twice"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.url.path(), "/rss_utf8.xml");
    QString why;
    const auto doc = ParseFeed(r.body, &why);
    ASSERT_TRUE(doc.has_value()) << why.toStdString() << " " << r.body.left(200).toStdString();
    EXPECT_EQ(doc->items.size(), 3);

    r = Fetch(fetcher, server.url("/to-file"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("refused")) << r.error.toStdString();
    r = Fetch(fetcher, server.url("/to-data"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("refused")) << r.error.toStdString();
    // A data: URL carries its content in itself, so an empty body shows that the redirect's
    // payload was not taken over.
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.body.isEmpty());

    r = Fetch(fetcher, server.url("/loop"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("too many")) << r.error.toStdString();

    r = Fetch(fetcher, server.url("/huge"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("larger"));
    r = Fetch(fetcher, server.url("/huge-unannounced"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("larger"));

    // Set only now, so that the two large downloads above end on the size cap and not on this
    // limit, which is shorter than the delay of /slow.
    fetcher.setTimeoutMs(800);
    r = Fetch(fetcher, server.url("/slow"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("in time")) << r.error.toStdString();

    r = Fetch(fetcher, server.url("/gone"));
    EXPECT_FALSE(r.ok);
    r = Fetch(fetcher, "ftp://127.0.0.1/x");
    EXPECT_FALSE(r.ok);
}

TEST(FeedNetwork, TheTimedCheckAnnouncesItemsNotSeenAtThePreviousCheck)
{
    FeedServer server;
    Reader r;
    ASSERT_TRUE(r.feeds.addFeed(server.url("/rss_latin1.xml")));
    ASSERT_TRUE(r.feeds.addFeed(server.url("/rss_utf8.xml")));
    ASSERT_TRUE(r.feeds.addFeed(server.url("/atom.xml")));  // never announces anything
    QSignalSpy announced(&r.feeds, &NewsFeeds::newItemsAnnounced);
    auto& popup = r.session.lists().newMailPopupList;

    ASSERT_TRUE(r.check());  // the first check announces every item
    ASSERT_EQ(announced.count(), 1);
    // One signal covers the whole check and carries the total: one item of the Latin-1 feed and
    // three of the UTF-8 feed, hence 4 * 3 = 12 pop-up lines.
    EXPECT_EQ(announced[0][0].toInt(), 4);
    QList<QByteArray> lines = popup.takeAll();
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], "Rss");
    EXPECT_EQ(lines[1], QString::fromUtf8("München 中").toUtf8());
    // These feeds were never shown, so they are not renamed and the third line is still the URL.
    EXPECT_EQ(lines[2], server.url("/rss_latin1.xml").toLatin1());
    EXPECT_TRUE(QFile::exists(r.home.file("temp/news2.xml")));

    ASSERT_TRUE(r.check());  // nothing new
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(popup.isEmpty());

    // A new item in one feed: only it is announced.
    QByteArray changed = test::ReadFixture("organizer/feeds/rss_latin1.xml");
    // replace() changes every match, but this feed has a single item, so exactly one "Neu" goes
    // in.
    changed.replace("<item>", "<item><title>Neu</title></item><item>");
    server.put("rss_latin1.xml", changed);
    ASSERT_TRUE(r.check());
    ASSERT_EQ(announced.count(), 2);
    EXPECT_EQ(popup.takeAll(), (QList<QByteArray>{"Rss", "Neu", server.url("/rss_latin1.xml").toLatin1()}));

    // A feed that fails at one check has all its items announced again at the next good one.
    QFile::rename(server.root.path() + "/rss_utf8.xml", server.root.path() + "/away.xml");
    // The check still finishes when one feed cannot be fetched, and the missing feed announces
    // nothing.
    ASSERT_TRUE(r.check());
    EXPECT_EQ(announced.count(), 2);
    QFile::rename(server.root.path() + "/away.xml", server.root.path() + "/rss_utf8.xml");
    ASSERT_TRUE(r.check());
    ASSERT_EQ(announced.count(), 3);
    // Three is the UTF-8 feed's full item count. The Latin-1 feed, unchanged since the last check,
    // adds none.
    EXPECT_EQ(announced[2][0].toInt(), 3);
}

TEST(FeedNetwork, TheTimerFollowsItsSettings)
{
    Reader r;
    r.home.write("RssSettings.dat", "True\r\n");  // a short file keeps the default minutes
    r.feeds.load();
    EXPECT_TRUE(r.feeds.timer().isActive());
    // The default is 3 minutes: 3 * 60 * 1000 ms.
    EXPECT_EQ(r.feeds.timer().interval(), 180000);

    // The returned optional is the error, so no value means that the text was accepted, stored and
    // applied to the timer at once.
    EXPECT_FALSE(r.feeds.setMinutesText("1").has_value());
    EXPECT_EQ(r.feeds.timer().interval(), 60000);
    EXPECT_EQ(r.home.read("RssSettings.dat"), "True\r\n1\r\n");
    EXPECT_TRUE(r.feeds.setMinutesText("abc").has_value());  // the interval and the file stay
    EXPECT_EQ(r.feeds.timer().interval(), 60000);
    EXPECT_EQ(r.home.read("RssSettings.dat"), "True\r\n1\r\n");
    EXPECT_FALSE(r.feeds.setMinutesText("0").has_value());
    EXPECT_FALSE(r.feeds.timer().isActive());  // 0 minutes: the timer does not fire
    EXPECT_FALSE(r.feeds.setMinutesText("2").has_value());
    EXPECT_TRUE(r.feeds.timer().isActive());
    ASSERT_TRUE(r.feeds.setCheckEnabled(false));
    EXPECT_FALSE(r.feeds.timer().isActive());
    // Switching the check off keeps the minutes in the file.
    EXPECT_EQ(r.home.read("RssSettings.dat"), "False\r\n2\r\n");

    // "Add" through the input box; a cancelled box adds nothing.
    test::ScriptedPrompt prompt;
    // The first answer is stored without its outer blank and line break, which would otherwise
    // split the line-based RSSList.dat. std::nullopt stands for the cancelled box, and addFeed
    // still returns true for it.
    prompt.texts = {QStringLiteral(" http://one.example/feed\n"), std::nullopt};
    ASSERT_TRUE(r.feeds.addFeed(prompt));
    ASSERT_TRUE(r.feeds.addFeed(prompt));
    EXPECT_EQ(r.feeds.names()->stringList(), QStringList{"http://one.example/feed"});
    EXPECT_EQ(prompt.asked[0], "input: URL/URL:/");
    ASSERT_TRUE(r.feeds.deleteFeed("http://one.example/feed"));
    EXPECT_TRUE(r.feeds.names()->stringList().isEmpty());
    EXPECT_EQ(r.home.read("RSSList.dat"), "");
}
