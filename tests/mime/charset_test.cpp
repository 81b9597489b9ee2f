/*
 * Checks how mail text in many charsets becomes Unicode, from single byte strings up to whole
 * header values. A charset name is looked up in a table, and a name outside it, or bytes that are
 * not valid UTF-8, fall back to ANSI, here Windows-1252. Encoded words build on the same table but
 * stay raw when their charset is unknown, apart from us-ascii. Header decoding adds the mail's own
 * charset, which decides whether raw 8-bit text is kept as UTF-8 or converted from ANSI.
 */
#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

QString U8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Every table name decodes its sample (encoded by Python's codecs or glibc iconv) to the sample
// text, and not by the ANSI fallback.
TEST(Charset, EveryTableNameDecodesItsSample)
{
    // Each line has three fields separated by tabs: the charset name, the sample bytes in hex, and
    // the expected text as UTF-8 in hex.
    const QList<QByteArray> lines = test::ReadFixture("mime/charset_vectors.txt").split('\n');
    QList<QByteArray> seen;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        ASSERT_EQ(f.size(), 3) << line.constData();
        const QByteArray name = f[0];
        const QByteArray bytes = QByteArray::fromHex(f[1]);
        const QString expected = QString::fromUtf8(QByteArray::fromHex(f[2]));
        seen.append(name);
        EXPECT_EQ(DecodeCharsetText(bytes, name), expected) << name.constData();
        // The upper-case name must find the same table entry.
        EXPECT_EQ(DecodeCharsetText2(bytes, name.toUpper()), expected) << name.constData();
        // Windows-1252 is left out because the fallback gives the same text for it. Every other
        // sample needs a byte that ANSI reads differently, or the fallback could pass for the real
        // decoder.
        if (name != "windows-1252") {
            EXPECT_NE(AnsiToUnicode(bytes), expected) << name.constData();
        }
    }
    // The lists are compared in order, so a new table name needs its fixture line at the same
    // position, and the count below raised.
    EXPECT_EQ(seen, CharsetTableNames());
    EXPECT_EQ(CharsetTableNames().size(), 59);
}

TEST(Charset, FallbacksAndLookupRules)
{
    // One bad sequence sends the whole text to ANSI, not just the bad byte: "caf" with a lone C3
    // becomes "cafÃ".
    struct Case { QByteArray bytes; QByteArray charset; QString expected; };
    const Case cases[] = {
        {"\x80", "iso-8859-1", QString(QChar(0x80))},
        {"\x80", "ISO-8859-1", QString(QChar(0x80))},
        {"\x80", "latin1", U8("€")},                       // not in the table: ANSI
        {"\x80", "us-ascii", U8("€")},
        {"\xC3\xA9", "utf-8", U8("é")},
        {"\xE9", "utf-8", U8("é")},                         // invalid UTF-8: ANSI
        {"caf\xC3", "utf-8", U8("cafÃ")},
        {"\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", U8("Привет")},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", U8("Привет")},
        {"\xC1", "windows-37", U8("A")},
        {"\x82", "windows-437", U8("é")},
        {"", "utf-8", QString()},
        {"A", "", U8("A")},
        {"\xC3\xA9", " utf-8", U8("Ã©")},                   // no trimming
        {"\x8A", "", U8("Š")},                               // no name: ANSI
        {"\x1A\x1C\x7F", "windows-437", QString::fromLatin1("\x1A\x1C\x7F")},  // controls as Windows
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCharsetText(c.bytes, c.charset), c.expected)
            << c.bytes.toHex().constData() << " " << c.charset.constData();
    EXPECT_EQ(CodePageToWide("\xCF\xF0\xE8\xE2\xE5\xF2", 1251), U8("Привет"));
    // Unlike DecodeCharsetText, an unknown code page gives an empty result and no ANSI fallback.
    EXPECT_TRUE(CodePageToWide("A", 12345).isEmpty());
}

TEST(Charset, AnsiMapsEveryByteBothWays)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The unknown name forces the ANSI path. Bytes without a character in Windows-1252, such as
    // 0x81, must survive the round trip too, so they cannot all become one replacement character.
    EXPECT_EQ(UnicodeToAnsi(DecodeCharsetText(all, "no-such-charset")), all);
}

TEST(EncodedWords, DecodeTable)
{
    struct Case { QByteArray in; QString out; bool found; };
    const Case cases[] = {
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", U8("Café au lait"), true},
        {"=?utf-8?b?w6k=?=", U8("é"), true},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", U8("ab"), true},
        {"=?utf-8?q?a?=  =?utf-8?q?b?=", U8("a  b"), true},        // only one blank is dropped
        {"=?utf-8?q?a?= b", U8("a b"), true},
        {"=?x-foo?q?a?=", U8("=?x-foo?q?a?="), false},
        {"a_b", U8("a_b"), false},
        {"=?utf-8?b?YV9i?=", U8("a_b"), true},                     // "_" inside a B word stays
        {"=?UTF-8?Q?x?=", U8("x"), true},
        {"Re: =?koi8-r?B?8NLJ18XU?= now", U8("Re: Привет now"), true},
        {"=?windows-875?q?=C1=C2?=", U8("AB"), true},
        {"=?utf-8?q?unclosed", U8("=?utf-8?q?unclosed"), false},
        {"plain \xE9t\xE9", U8("plain été"), false},
        // Words in different charsets, each decoded with its own, left to right.
        {"=?iso-8859-1?q?caf=E9?= =?utf-8?q?=E2=82=AC?=", U8("café€"), true},
        {"=?koi8-r?q?=F0=D2=C9=D7=C5=D4?= =?utf-8?q?=D0=96?=", U8("ПриветЖ"), true},
        // Raw 8-bit text after a word: read in the word's charset, else as ANSI.
        {"=?utf-8?q?=C3=A9?= caf\xE9", U8("é café"), true},
        {"=?iso-8859-5?q?=BF?= \xE0", U8("П р"), true},
        // Decoded text is never decoded again.
        {"=?utf-8?b?PT91dGYtOD9xP3g/PQ==?=", U8("=?utf-8?q?x?="), true},
        {"=?windows-37?q?=C1?= rest", U8("A rest"), true},
        // "us-ascii", outside the table, is decoded as ASCII; other names outside it stay raw.
        {"=?us-ascii?Q?plain=20?=", U8("plain "), true},
        {"Re: =?US-ASCII?b?aGVsbG8=?= =?us-ascii?q?_world?=", U8("Re: hello world"), true},
        {"=?us-ascii?q?a?= =?utf-8?q?=C3=A9?=", U8("aé"), true},
        {"=?gb2312?b?xOO6ww==?= =?latin1?q?x?=", U8("=?gb2312?b?xOO6ww==?= =?latin1?q?x?="), false},
        {"=?us-ascii*en?q?x?=", U8("=?us-ascii*en?q?x?="), false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the call does not
        // write the flag.
        bool found = !c.found;
        EXPECT_EQ(QString::fromUtf8(DecodeEncodedWords(c.in, &found)), c.out) << c.in.constData();
        EXPECT_EQ(found, c.found) << c.in.constData();
    }
}

TEST(EncodedWords, DecodeHeaderKeepsUtf8OnlyInUtf8Mail)
{
    const QByteArray gruesse = U8("Grüße").toUtf8();
    EXPECT_EQ(DecodeHeader(gruesse, "utf-8"), gruesse);
    EXPECT_EQ(DecodeHeader(gruesse, "UNICODE"), gruesse);
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // \xDF escape.
    EXPECT_EQ(DecodeHeader("Gr\xFC\xDF" "e", "iso-8859-1"), gruesse);
    // The raw bytes are read as ANSI, not as the charset named: 9F becomes "Ÿ", where iso-8859-1
    // would give the control character U+009F.
    EXPECT_EQ(DecodeHeader(gruesse, "iso-8859-1"), U8("GrÃ¼ÃŸe").toUtf8());
    EXPECT_EQ(DecodeHeader("Gr\xFC\xDF" "e", "utf-8"), gruesse);   // not UTF-8: read as ANSI
    EXPECT_EQ(DecodeHeader("=?utf-8?q?Gr=C3=BC=C3=9Fe?=", "utf-8"), gruesse);
    EXPECT_TRUE(IsUnicodeCharset("utf-8"));
    EXPECT_TRUE(IsUnicodeCharset("Unicode"));
    // The name has to match apart from case; the spelling without the hyphen does not count as
    // Unicode.
    EXPECT_FALSE(IsUnicodeCharset("utf8"));
}

TEST(EncodedWords, HugeHeaderWithManyWordsDecodes)
{
    QByteArray h;
    // Each round adds 43 bytes, so 2,326 rounds pass the limit.
    while (h.size() < 100000)
        h += "=?utf-8?q?=C3=A9?= =?iso-8859-1?b?6Q==?= x ";
    const QString out = QString::fromUtf8(DecodeEncodedWords(h));
    // A round decodes to "éé x ": the blank between the two words is dropped, which leaves two "é"
    // for each " x".
    EXPECT_EQ(out.count(QChar(0xE9)), 2 * out.count(QLatin1String(" x")));
}
