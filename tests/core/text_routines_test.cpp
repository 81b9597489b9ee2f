/*
 * Checks the byte-level text helpers: folding disguised spam words to plain letters, ASCII-only
 * case handling, list clean-up and the conversion of wide text to UTF-8 lines.
 */
#include "core/base/text_routines.h"

#include <gtest/gtest.h>

using namespace vexo;

// Separators vanish and look-alikes become letters: in "4|l" the 4 turns into a, the bar into i,
// and the l stays.
TEST(TextRoutines, NormalizeSpamWordTable)
{
    struct Case { QByteArray in, out; };
    const Case cases[] = {
        {"V-I-A-G-R-A", "viagra"},
        {"H0T", "hot"},
        {"c@$h", "cash"},
        {"$1ngle", "single"},
        {"f r.e,e_*'", "free"},
        {"4|l", "ail"},
        {"fr\xE9\xE8\xEA", "freee"},             // Windows-1252 small accented e
        {"\xE1\xE0\xE2\xEC\xED\xEE", "aaaiii"},
        {"\x80uro", "euro"},
        {"\xC9t\xE9", "\xC9te"},                 // capital accented letters stay
        {"fr\xC3\xA9" "e", "free"},              // the same letters written as UTF-8
        {"\xC3\xA0 \xC3\xAC \xE2\x82\xAC", "aie"},
        {"\xC3\x89t\xC3\xA9", "\xC3\x89te"},
        // Other UTF-8 characters stay whole, so their lead bytes are not taken for letters.
        {"\xE2\x82\xAC\xE6\x97\xA5\xE6\x9C\xAC", "e\xE6\x97\xA5\xE6\x9C\xAC"},
        {"x", "x"},
        {"A", "a"},
        {"", ""},
    };
    // Inputs may hold bytes that are not valid UTF-8, so a failure prints them as hex.
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeSpamWord(c.in), c.out) << c.in.toHex().toStdString();
}

TEST(TextRoutines, ListAndTextHelpers)
{
    EXPECT_TRUE(ContainsText("", ""));
    EXPECT_TRUE(ContainsText("ABC", "xxabcxx"));
    EXPECT_FALSE(ContainsText("abd", "xxabcxx"));
    EXPECT_FALSE(ContainsText("\xC9", "\xE9"));  // only A-Z fold

    // The first spelling of each entry stays in its place: A and b survive, the later a, B and A
    // go.
    QList<QByteArray> list{"A", "b", "a", "B", "c", "A"};
    RemoveDuplicates(list);
    EXPECT_EQ(list, (QList<QByteArray>{"A", "b", "c"}));

    EXPECT_EQ(JoinWithSemicolons({"x"}), "x; ");
    EXPECT_EQ(JoinWithSemicolons({"x", "y"}), "x; y; ");
    EXPECT_EQ(JoinWithSemicolons({}), "");

    EXPECT_EQ(DeleteChar("a&b&&c", '&'), "abc");
    EXPECT_EQ(LowerAscii("AbC\xC4"), "abc\xC4");
}

// CR LF, LF and a lone CR each count as one line end. A last line without one gets it, but empty
// text stays empty.
TEST(TextRoutines, WideTextToUTF8EndsEveryLine)
{
    EXPECT_EQ(WideTextToUTF8(QStringLiteral("a\nb")), "a\r\nb\r\n");
    EXPECT_EQ(WideTextToUTF8(QStringLiteral("a\r\nb\r\n")), "a\r\nb\r\n");
    EXPECT_EQ(WideTextToUTF8(QString::fromUtf8("\xC3\xA9\rx")), "\xC3\xA9\r\nx\r\n");
    EXPECT_EQ(WideTextToUTF8(QString()), "");
}
