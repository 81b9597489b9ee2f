/*
 * Checks the path of a news feed from raw bytes to what the user sees. XML bytes are parsed into a
 * FeedDocument, the document is rendered to an HTML page whose descriptions are stripped of active
 * content, and a navigation rule decides what a click in that page may do. The feed list and the
 * settings are tested against files in a scratch home folder, so the expected values there are
 * exact bytes with CRLF line ends. The timed check is tested as a plain comparison of two lists of
 * titles.
 */
#include "core/base/linefile.h"
#include "organizer/feed_list.h"
#include "organizer/feed_page.h"
#include "organizer/news_feeds.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Records a failure with the parser's message but still returns an empty document, because gtest's
// ASSERT macros cannot be used in a function that returns a value. Callers that index items must
// therefore assert the size first.
FeedDocument Parsed(const QByteArray& xml)
{
    QString error;
    const auto doc = ParseFeed(xml, &error);
    EXPECT_TRUE(doc.has_value()) << error.toStdString();
    return doc.value_or(FeedDocument());
}

// The title is spliced in raw, so a case can pass bytes of any encoding or character references.
// An empty declaration gives a document without an XML prolog.
QByteArray Rss(const QByteArray& declaration, const QByteArray& title)
{
    return declaration + "<rss><channel><title>C</title><item><title>" + title + "</title></item></channel></rss>";
}

}  // namespace

TEST(FeedParsing, TheBytesOwnEncodingDecidesTheText)
{
    struct Case {
        const char* what;
        QByteArray xml;
        QString title;
    };
    // Input is spelled as hex escapes so that the test bytes do not depend on the encoding of this
    // source file. "\x9F" "e" is split because the e would otherwise be read as a further hex
    // digit. In the last case E4 opens a three-byte UTF-8 sequence that 80 does not complete, so
    // both bytes are read as ANSI and give ä and €.
    const Case cases[] = {
        {"UTF-8 declared", Rss("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Gr\xC3\xBC\xC3\x9F" "e"),
         QString::fromUtf8("Grüße")},
        {"UTF-8 by default", Rss("", "Gr\xC3\xBC\xC3\x9F" "e"), QString::fromUtf8("Grüße")},
        {"ISO-8859-1", Rss("<?xml version='1.0' encoding='ISO-8859-1'?>", "M\xFCnchen"), QString::fromUtf8("München")},
        {"references outside Latin-1", Rss("<?xml version='1.0' encoding='ISO-8859-1'?>", "&#x4E2D;&#25991;\xE4"),
         QString::fromUtf8("中文ä")},
        {"KOI8-R", Rss("<?xml version=\"1.0\" encoding=\"koi8-r\"?>", "\xF0\xD2\xC9\xD7\xC5\xD4"),
         QString::fromUtf8("Привет")},
        {"windows-1252", Rss("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\x80 5"), QString::fromUtf8("€ 5")},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + Rss("", "\xC3\xA4"), QString::fromUtf8("ä")},
        {"an unknown charset falls back to ANSI", Rss("<?xml version=\"1.0\" encoding=\"x-nonsense\"?>", "\xE4"),
         QString::fromUtf8("ä")},
        {"undeclared bytes that are no UTF-8 fall back to ANSI", Rss("", "\xE4\x80"), QString::fromUtf8("ä€")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FeedDocument d = Parsed(c.xml);
        // Must be fatal, since the next line indexes the first item.
        ASSERT_EQ(d.items.size(), 1);
        EXPECT_EQ(d.items[0].title, c.title);
        EXPECT_EQ(d.channelTitle, "C");
    }
    // UTF-16 by its mark.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QString::fromUtf8("<rss><item><title>Ωmega</title></item></rss>");
    // size() counts 16-bit units, hence the factor 2 for bytes. utf16() gives them in the
    // machine's own order, which matches the FF FE mark on a little-endian host.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // value(0) yields a default item when the list is empty, so a failed parse shows up as a wrong
    // title and not as an out-of-range access.
    EXPECT_EQ(Parsed(utf16).items.value(0).title, QString::fromUtf8("Ωmega"));
    // The name comes back in lower case, and empty when there is no declaration.
    EXPECT_EQ(XmlDeclaredEncoding("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"), "iso-8859-1");
    EXPECT_EQ(XmlDeclaredEncoding("<a/>"), "");
}

TEST(FeedParsing, ItemsTheirFirstChildrenAndWhatIsNotRead)
{
    const FeedDocument d = Parsed(test::ReadFixture("organizer/feeds/rss_utf8.xml"));
    EXPECT_EQ(d.channelTitle, QString::fromUtf8("Nachrichten – Grüße"));
    ASSERT_EQ(d.items.size(), 3);
    EXPECT_EQ(d.items[0].description, QString::fromUtf8("<p>Die <b>Straße</b> ist frei.</p>"));
    EXPECT_EQ(d.items[1].description, "<i>escaped</i> markup");
    EXPECT_EQ(d.items[2].link, "");

    // Only an item's own first children count; items may sit anywhere; the first title of the
    // document is the channel's title even inside an item.
    const FeedDocument nested = Parsed(
        "<rdf><item><title>A</title><title>A2</title><x><link>deep</link></x><link>L</link></item>"
        "<group><item><description>D</description></item></group></rdf>");
    EXPECT_EQ(nested.channelTitle, "A");
    ASSERT_EQ(nested.items.size(), 2);
    EXPECT_EQ(nested.items[0].title, "A");
    // "deep" comes earlier in the text but is a child of x, not of the item, so it is passed over
    // and L is taken.
    EXPECT_EQ(nested.items[0].link, "L");
    EXPECT_EQ(nested.items[1].title, "");
    EXPECT_EQ(nested.items[1].description, "D");

    // Atom calls its elements "entry", not "item". The document still parses, as Parsed would
    // report a failure otherwise; it just has no items.
    EXPECT_TRUE(Parsed(test::ReadFixture("organizer/feeds/atom.xml")).items.isEmpty());

    // Entity declarations are not read: the feed is refused. An external DTD is never fetched.
    QString error;
    EXPECT_FALSE(ParseFeed(test::ReadFixture("organizer/feeds/xxe.xml"), &error).has_value());
    // The expansion would be only 4 times "aaaa", 16 letters, so it is the declaration that leads
    // to the refusal and not the size of the result.
    EXPECT_FALSE(ParseFeed("<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r><item>"
                           "<title>&b;</title></item></r>").has_value());
    // A DOCTYPE that only names an external DTD is accepted, and the predefined reference &amp;
    // still resolves.
    const FeedDocument old = Parsed("<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                                    "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">"
                                    "<rss><channel><title>Old</title><item><title>T&amp;U</title></item></channel></rss>");
    EXPECT_EQ(old.items.value(0).title, "T&U");
    EXPECT_FALSE(ParseFeed("<rss><item><title>unclosed</item></rss>").has_value());
    EXPECT_FALSE(ParseFeed("").has_value());
}

TEST(FeedPage, TheExactPageAndEscapedTitlesAndLinks)
{
    FeedDocument d;
    // The fields are title, description and link, in that order.
    d.items << FeedItem{"T", "<b>D</b>", "http://x/"};
    EXPECT_EQ(BuildFeedPage(&d),
              "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></HEAD>\r\n"
              "<HTML><BODY bgcolor=\"#C8C9CD\"  LINK=\"#1F3B7C\"  VLINK=\"#1F3B7C\">\r\n"
              "<p><table border=\"0\" bgcolor=\"#E0E1E5\" width=\"100%\"><tr>\r\n"
              "<th align=\"left\">T</th>\r\n"
              "</tr><tr>\r\n"
              "<td><b>D</b></td>\r\n"
              "</tr><tr>\r\n"
              "<td><a href=\"http://x/\">http://x/</a></td>\r\n"
              "</tr></table></p>\r\n"
              "</BODY></HTML>");
    // Without a document the head, the body tag and the closing line remain, which makes three
    // lines.
    EXPECT_EQ(BuildFeedPage(nullptr).split("\r\n").size(), 3);

    FeedDocument evil;
    evil.items << FeedItem{"<script>x</script> & co", "", "http://x/\"onmouseover=\"alert(1)"}
               << FeedItem{"j", "", "JavaScript:alert(1)"};
    const QStringList lines = BuildFeedPage(&evil).split("\r\n");
    EXPECT_EQ(lines[3], "<th align=\"left\">&lt;script&gt;x&lt;/script&gt; &amp; co</th>");
    EXPECT_EQ(lines[7], "<td><a href=\"http://x/&quot;onmouseover=&quot;alert(1)\">"
                        "http://x/&quot;onmouseover=&quot;alert(1)</a></td>");
    // The scheme is matched without regard to case. Only the href is emptied; the address stays
    // visible as text.
    EXPECT_EQ(lines[14], "<td><a href=\"\">JavaScript:alert(1)</a></td>");
}

TEST(FeedPage, DescriptionsLoseWhatCouldRun)
{
    struct Case {
        const char* html;
        const char* clean;
    };
    // script, style and iframe vanish with their content, while a form loses only its own tags and
    // keeps the input inside. References are decoded before the scheme is judged: &#106; is a j
    // and &#x09; a tab, so both spellings count as javascript. Attributes that remain are written
    // again in double quotes with their value escaped once, so &amp; does not grow into &amp;amp;.
    // A tag cut off at the end of the text is dropped.
    const Case cases[] = {
        {"<p>Hi <b>there</b></p>", "<p>Hi <b>there</b></p>"},
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=x>alert(1)</SCRIPT >b", "ab"},
        {"<style>body{}</style>t", "t"},
        {"<img src=\"p.png\" onerror=\"alert(1)\" alt=x>", "<img src=\"p.png\" alt=\"x\">"},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" java&#x09;script:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href='&#106;avascript:alert(1)'>x</a>", "<a>x</a>"},
        {"<a href=\"vbscript:x\" title='a \"b\"'>x</a>", "<a title=\"a &quot;b&quot;\">x</a>"},
        {"<iframe src=\"http://e/\"></iframe>t", "t"},
        {"<object data=x><embed src=y></object>", ""},
        {"<form action=\"http://e/\"><input name=pw></form>", "<input name=\"pw\">"},
        {"<svg onload=alert(1)><a xlink:href=\"javascript:1\">z</a></svg>", "<svg><a>z</a></svg>"},
        {"<!-- <script>alert(1)</script> -->ok", "ok"},
        {"1 < 2 > 0", "1 &lt; 2 &gt; 0"},
        {"<a href=\"http://ok/?a=1&amp;b=2\">ok</a>", "<a href=\"http://ok/?a=1&amp;b=2\">ok</a>"},
        {"<b>cut <i", "<b>cut "},
        {"<meta http-equiv=refresh content=\"0;url=http://e/\"><base href=\"http://e/\">t", "t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeFeedHtml(QString::fromUtf8(c.html)), QString::fromUtf8(c.clean)) << c.html;
}

TEST(FeedPage, NavigationFromThePage)
{
    // The flag is passed by reference and cleared by the first call, so the order of the calls
    // matters: the later ones run with it false, as a click in the loaded page would.
    bool navigating = true;
    EXPECT_EQ(DecideFeedNavigation(QUrl("about:blank"), navigating), FeedNavigation::Allow);
    EXPECT_FALSE(navigating);
    EXPECT_EQ(DecideFeedNavigation(QUrl("https://a.example/"), navigating), FeedNavigation::OpenExternally);
    EXPECT_EQ(DecideFeedNavigation(QUrl("HTTP://a.example/"), navigating), FeedNavigation::OpenExternally);
    EXPECT_EQ(DecideFeedNavigation(QUrl("file:///etc/passwd"), navigating), FeedNavigation::Cancel);
    EXPECT_EQ(DecideFeedNavigation(QUrl("javascript:alert(1)"), navigating), FeedNavigation::Cancel);
    EXPECT_EQ(DecideFeedNavigation(QUrl("mailto:a@b"), navigating), FeedNavigation::Cancel);
}

TEST(FeedList, NamesAddressesAndSettingsFiles)
{
    test::ScratchHome home;
    FeedList list(home.path());
    ASSERT_TRUE(list.SetFeedName("http://f/", "http://f/"));
    EXPECT_EQ(home.read("RSSList.dat"), "http://f/\r\nhttp://f/\r\n");
    ASSERT_TRUE(list.SetFeedName("Feed A", "http://f/"));
    EXPECT_EQ(home.read("RSSList.dat"), "http://f/\r\nFeed A\r\n");
    // A title with line breaks stays on its line.
    ASSERT_TRUE(list.SetFeedName("Evil\r\nhttp://attacker/\n", "http://g/"));
    // The inner CRLF becomes one blank and the trailing break is dropped. A break left in the name
    // would shift the pairing of all lines after it.
    EXPECT_EQ(home.read("RSSList.dat"), "http://f/\r\nFeed A\r\nhttp://g/\r\nEvil http://attacker/\r\n");
    // Starts as true so that the call has to write false. The return value is still true, because
    // doing nothing is no failure.
    bool changed = true;
    ASSERT_TRUE(list.SetFeedName("", "http://g/", &changed));  // nothing without a name
    EXPECT_FALSE(changed);
    ASSERT_TRUE(list.SetFeedName("Feed A", "http://h/"));  // a second feed of that name
    // The names come back sorted, not in the order of the file, where Feed A is first.
    EXPECT_EQ(list.names(), (QStringList{"Evil http://attacker/", "Feed A", "Feed A"}));
    EXPECT_EQ(list.FeedUrl("Feed A"), "http://h/");  // the last one
    ASSERT_TRUE(list.DeleteFeed("Feed A"));            // the first one
    EXPECT_EQ(list.FeedUrl("Feed A"), "http://h/");
    EXPECT_EQ(list.entries().size(), 2);
    FeedList again(home.path());
    again.LoadFeedList();
    EXPECT_EQ(again.entries().size(), 2);
    // Three lines make one pair and an address without a name, which is not loaded. The count of 1
    // also shows that loading replaces the entries held before.
    home.write("RSSList.dat", "http://a/\r\nA\r\nhttp://dangling/\r\n");
    again.LoadFeedList();
    EXPECT_EQ(again.entries().size(), 1);

    // RssSettings.dat: the lines present apply, the defaults stay for the rest.
    EXPECT_FALSE(LoadFeedSettings(home.path()).checkOn);
    // The default of 3 minutes times 60000.
    EXPECT_EQ(LoadFeedSettings(home.path()).intervalMs(), 180000);
    home.write("RssSettings.dat", "True\r\n");
    FeedSettings s = LoadFeedSettings(home.path());
    EXPECT_TRUE(s.checkOn);
    EXPECT_EQ(s.minutesText, "3");
    home.write("RssSettings.dat", "True\r\n5\r\n");
    s = LoadFeedSettings(home.path());
    EXPECT_EQ(s.intervalMs(), 300000);
    EXPECT_TRUE(s.timerRuns());
    home.write("RssSettings.dat", "True\r\n0");
    EXPECT_FALSE(LoadFeedSettings(home.path()).timerRuns());  // 0 minutes: stopped
    home.write("RssSettings.dat", "True\r\nabc\r\n");
    EXPECT_EQ(LoadFeedSettings(home.path()).minutesText, "3");
    // Text that is no whole number gives no value at all, while a negative number is raised to 0,
    // which means stopped.
    EXPECT_FALSE(FeedSettings::IntervalMs("2.5").has_value());
    EXPECT_EQ(FeedSettings::IntervalMs("-4"), 0);
    // 35791 minutes are 2147460000 ms, the last full minute that fits a signed 32-bit int; one
    // more would be 2147520000, above 2147483647.
    EXPECT_EQ(FeedSettings::IntervalMs("99999999"), 35791 * 60000);
    ASSERT_TRUE(SaveFeedSettings(home.path(), FeedSettings{true, "7"}));
    EXPECT_EQ(home.read("RssSettings.dat"), "True\r\n7\r\n");
}

TEST(FeedList, WhatATimedCheckAnnounces)
{
    auto pairs = [](std::initializer_list<const char*> titles) {
        QList<FeedItemPair> out;
        for (const char* t : titles)
            out << FeedItemPair{"News", t};
        return out;
    };
    // The first argument is what was known before, the second what was just read. The result keeps
    // the order of the second.
    EXPECT_EQ(NewFeedItems({}, pairs({"a", "b", "a"})), pairs({"a", "b"}));  // one title counts once
    EXPECT_TRUE(NewFeedItems(pairs({"a", "b"}), pairs({"a", "b"})).isEmpty());
    EXPECT_EQ(NewFeedItems(pairs({"a", "b"}), pairs({"a", "c"})), pairs({"c"}));
    EXPECT_EQ(NewFeedItems({}, pairs({"a", "c"})), pairs({"a", "c"}));  // after a failed check
    // The feed name is part of the comparison, so the same title from another feed is announced.
    QList<FeedItemPair> other = pairs({"a"});
    other[0].feedName = "Other";
    EXPECT_EQ(NewFeedItems(pairs({"a"}), other), other);
    EXPECT_EQ(FeedPopupLines(pairs({"x"})), (QList<QByteArray>{"Rss", "x", "News"}));
}
