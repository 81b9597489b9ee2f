// The HTML text helpers.
#include "core/charset/charset.h"
#include "mainwindow/html/html_text.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

TEST(HtmlText, ContentStart)
{
    struct Case { const char* html; int position; };
    const Case cases[] = {
        {"abc", 1},
        {"<html><body a=1><p>x", 17},   // just after the body tag's ">"
        {"<h1>x", 5},
        {"<hr><h1>x", 1},               // the first "<h" is "<hr": no heading
        {"<html><h1>x", 1},             // the first "<h" is "<html"
        {"<BODY>", 7},
        {"< body>text", 8},
        {"<html><div class=a><p>", 20},
        {"<blockquote>q", 13},
        {"<body", 6},                   // no ">": the text's end
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindHtmlContentStart(c.html), c.position) << c.html;
}

TEST(HtmlText, ConvertToUtf8)
{
    const QByteArray latin = "<html><head><meta content=\"text/html; charset=iso-8859-1\"></head><body>\xE4</body>";
    const QByteArray converted = ConvertHtmlToUtf8(latin);
    EXPECT_TRUE(converted.contains("charset=utf-8\""));
    EXPECT_TRUE(converted.contains("<body>\xC3\xA4</body>"));
    // Unchanged: no meta tag; the first charset outside the first meta; no charset at all.
    for (const char* page : {"<html><body>\xE4</body>",
                             "<meta name=a><meta content=\"text/html; charset=iso-8859-1\">\xE4",
                             "<meta name=a>\xE4"})
        EXPECT_EQ(ConvertHtmlToUtf8(page), QByteArray(page)) << page;
    // "charset =" with a blank, and a name followed by ">".
    EXPECT_EQ(ConvertHtmlToUtf8("<meta charset = windows-1252>\x80"), QByteArray("<meta charset = utf-8>\xE2\x82\xAC"));
}

TEST(HtmlText, SmallPredicates)
{
    EXPECT_TRUE(IsAllChar("", ' '));
    EXPECT_TRUE(IsAllChar("   ", ' '));
    EXPECT_FALSE(IsAllChar(" x ", ' '));
    EXPECT_TRUE(IsUnicodeCharset("unicode"));
    EXPECT_TRUE(IsUnicodeCharset("Utf-8"));
    EXPECT_FALSE(IsUnicodeCharset("UTF8"));
    EXPECT_EQ(EscapeHtml("a&b<c>\"d\""), QByteArray("a&amp;b&lt;c&gt;&quot;d&quot;"));
}

TEST(HtmlText, TextFileToHtmlFileKeepsTheFirstLine)
{
    test::ScratchHome home;
    // UTF-16 LE with mark: "a<b", a line of blanks, "c".
    const QString text = QStringLiteral("a<b\r\n  \r\nc");
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar ch : text)
        utf16.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    home.write(QStringLiteral("m.txt"), utf16);
    ASSERT_TRUE(TextFileToHtmlFile(home.file(QStringLiteral("m.txt")), EditorFont{}));
    EXPECT_EQ(home.read(QStringLiteral("m.txt")),
              QByteArray("<HTML><BODY>\r\n<DIV><FONT size=2>a&lt;b</DIV>\r\n<DIV><FONT size=2><BR></DIV>\r\n"
                         "<DIV><FONT size=2>c</DIV>\r\n</BODY></HTML>"));
    // An empty file: one empty DIV.
    home.write(QStringLiteral("e.txt"), QByteArray());
    ASSERT_TRUE(TextFileToHtmlFile(home.file(QStringLiteral("e.txt")), EditorFont{}));
    EXPECT_EQ(home.read(QStringLiteral("e.txt")), QByteArray("<HTML><BODY>\r\n<DIV><FONT size=2></DIV>\r\n</BODY></HTML>"));
    // With an editor font: the meta head and the body tag, then the first line.
    EXPECT_EQ(TextToHtmlPage("first", EditorFont{"Arial", ""}),
              QByteArray(kUtf8MetaHead) + "<BODY style=\"FONT-FAMILY: Arial\">\r\n<DIV><FONT size=2>first</DIV>\r\n</BODY></HTML>");
    EXPECT_FALSE(TextFileToHtmlFile(home.file(QStringLiteral("missing.txt")), EditorFont{}));
}

TEST(HtmlText, TextToHtmlConverters)
{
    const EditorFont arial{"Arial", "3"};
    EXPECT_EQ(TextToHtmlDocument("x\r\n\r\n\"y\"", false, true, arial),
              QByteArray(kUtf8MetaHead) + "\r\n<BODY style=\"FONT-FAMILY: Arial\">\r\n<P><FONT face=\"Arial\" size=3>\r\n"
                                          "x<BR>\r\n<BR>\r\n&quot;y&quot;<BR>\r\n</P></BODY></HTML>");
    EXPECT_EQ(TextToHtmlDocument("a", false, false, EditorFont{}), QByteArray("<HTML>\r\n<BODY>\r\n<P>\r\na<BR>\r\n</P></BODY></HTML>"));
    EXPECT_EQ(TextToHtmlDocument("<b>as is</b>", true, true, arial), QByteArray("<b>as is</b>"));
    // A size without a face: face="".
    EXPECT_EQ(HtmlParagraphTag(EditorFont{"", "2"}), QByteArray("<P><FONT face=\"\" size=2>"));
    // The wide converters decode UTF-8 and drop the blanks of a blank line.
    EXPECT_EQ(TextToHtmlLines("\xC3\xA4\r\n   \r\n<", false), QStringLiteral("ä<BR>\r\n<BR>\r\n&lt;<BR>"));
    EXPECT_EQ(TextToHtmlLines("\xC3\xA4<b>", true), QStringLiteral("ä<b>"));
    EXPECT_EQ(TextToHtmlBody("x", false, EditorFont{}), QStringLiteral("<body><P>\r\nx<BR>\r\n</P></body>"));
    EXPECT_EQ(TextToHtmlBody("x", false, arial), QStringLiteral("<body><P><FONT face=\"Arial\" size=3>\r\nx<BR>\r\n</P></body>"));
}
