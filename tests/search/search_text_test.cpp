// The words of a query, the lower-cased header fields, and the test of a mail's text: the byte
// test of simple mails must decide exactly as the decoded text does.

#include "search_test_util.h"

#include "core/base/dot_stuffing.h"
#include "mainwindow/search/search_text.h"

using namespace vexo;
using namespace vexo::test;

// The rows are the contract for how a query is cut up: words are divided by spaces alone, runs of
// spaces leave no empty words behind, and lower-casing covers all of Unicode rather than just A to
// Z.
TEST(SearchWords, SplitAtBlanksLowerCased)
{
    struct Case {
        QString query;
        // Expected words are UTF-8 bytes, so a letter outside ASCII takes more than one: U+00C4
        // lower-cases to U+00E4, which is C3 A4.
        QList<QByteArray> words;
    };
    const QList<Case> cases = {
        {QStringLiteral("  Invoice   MARCH "), {"invoice", "march"}},
        {QStringLiteral("\u00C4RGER"), {"\xC3\xA4rger"}},        // Unicode lower-casing
        {QStringLiteral("   "), {}},                               // blanks only: no word
        {QStringLiteral("a\tb c"), {"a\tb", "c"}},                 // only character 32 splits
        {QStringLiteral("\u041F\u0420\u0418\u0412\u0415\u0422"), {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitSearchWords(c.query), c.words) << c.query.toStdString();
}

TEST(SearchWords, FieldsLowerCasedAsText)
{
    EXPECT_EQ(LowerField("Alice <ALICE@Example.ORG>"), "alice <alice@example.org>");
    // UTF-8 (a decoded display name) is read as UTF-8; other bytes as ANSI.
    EXPECT_EQ(LowerField("\"M\xC3\x9C" "LLER\" <m@x>"), "\"m\xC3\xBCller\" <m@x>");
    // DC opens a two-byte UTF-8 sequence, but the L after it cannot continue one, so the field is
    // read as ANSI. The result is UTF-8 all the same: DC becomes U+00DC, lower-cased U+00FC,
    // written C3 BC.
    EXPECT_EQ(LowerField("M\xDCLLER"), "m\xC3\xBCller");
    // FieldText only decodes: the capitals stay, unlike with LowerField.
    EXPECT_EQ(FieldText("M\xDC"), QStringLiteral("M\u00DC"));
}

TEST(SearchWords, AllWordsInAnyOrderAcrossTexts)
{
    const QList<QByteArray> words = SplitSearchWords(QStringLiteral("march invoice"));
    // A WordMatch remembers across calls which words it has met, so "invoice" from the first text
    // and "march" from the second together complete the query. matchIn returns true once no word
    // is left.
    WordMatch m(words);
    EXPECT_FALSE(m.matchIn(QByteArray("invoice 4")));
    EXPECT_EQ(m.wordsLeft(), 1);
    EXPECT_TRUE(m.matchIn(QByteArray("march.pdf")));
    // Without the reset both words would still count as found and the next call could not return
    // false.
    m.reset();
    EXPECT_FALSE(m.matchIn(QByteArray("march")));
    // The saved state has "march" found and "invoice" open. Restored into a second matcher built
    // from the same words, it needs only "invoice" to finish.
    const std::vector<char> saved = m.state();
    WordMatch later(words);
    later.restore(saved);
    EXPECT_TRUE(later.matchIn(QByteArray("the invoice")));
}

namespace {

struct TextCase {
    const char* name;
    // The message before dot stuffing. The source with a NUL is built with its length, 13, because
    // a plain C string would end after its first seven bytes.
    QByteArray source;
    // False says nothing about a match; it means that MatchSimpleMailBytes must decline and leave
    // the answer to the decoded text.
    bool simple;  // the byte test decides it
};

// The printable ASCII characters in order, twice over a line of odd length, so that they fall on
// every position of an eight-byte word.
QByteArray Printable()
{
    QByteArray s;
    for (int c = 0x20; c < 0x7F; ++c)
        s += char(c);
    // 95 characters, the x and 95 more make 191 bytes. The x also gives the query "xyz{|}~x" its
    // one place to match, where the first copy ends.
    return s + "x" + s;
}

// The simple cases have plain or HTML text, no encoding that changes bytes, and a body of
// printable ASCII, tabs and line ends. The others depart from that in header or body. The "far in"
// cases put the odd byte behind 191 ordinary ones, so a test that inspects only the start would
// miss it. In "CR LF across a block" the CR is byte 31 of the body and the LF byte 32, so the pair
// straddles a 32-byte boundary and must not be taken for a lone CR.
QList<TextCase> TextCases()
{
    // The last line starts with a dot, which stuffing doubles in the stored form, while "..dots"
    // stands inside a line and stays as it is. The query "..leading" would therefore expose a test
    // that searches the stuffed bytes.
    const QByteArray body = "Dear Bob,\r\nthe Quokka report and\tthe ..dots\r\n.leading dot line\r\n";
    return {
        {"no content type", "Subject: s\r\n\r\n" + body, true},
        {"plain us-ascii", Message("Content-Type: text/plain; charset=us-ascii\r\n", body), true},
        {"plain utf-8 8bit", Message("Content-Type: text/plain; charset=\"UTF-8\"; format=flowed\r\n"
                                     "Content-Transfer-Encoding: 8bit\r\n", body), true},
        {"folded content type", Message("Content-Type: text/plain;\r\n\tcharset=iso-8859-15\r\n", body), true},
        {"html windows-1252", Message("Content-Type: text/html; charset=windows-1252\r\n",
                                      "<html><body><p>" + body + "</p></body></html>\r\n"), true},
        {"html declaring utf-16", Message("Content-Type: text/html; charset=utf-8\r\n",
                                          "<meta charset=utf-16><p>" + body + "</p>\r\n"), true},
        {"LF line ends", QByteArray("Subject: s\nContent-Type: text/plain\n\nthe Quokka report\n"), true},
        {"unknown charset", Message("Content-Type: text/plain; charset=x-unknown\r\n", body), true},
        {"EBCDIC charset", Message("Content-Type: text/plain; charset=windows-37\r\n", body), false},
        {"DOS charset", Message("Content-Type: text/plain; charset=windows-864\r\n", body), false},
        {"iso-2022-jp", Message("Content-Type: text/plain; charset=iso-2022-jp\r\n", "the \x1b$B0!\x1b(B Quokka\r\n"), false},
        {"quoted-printable", Message("Content-Type: text/plain; charset=iso-8859-1\r\n"
                                     "Content-Transfer-Encoding: quoted-printable\r\n", "the Quo=\r\nkka r=E9port\r\n"), false},
        {"base64", Message("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n",
                           QByteArray("the Quokka report").toBase64() + "\r\n"), false},
        {"named part", Message("Content-Type: text/plain; name=\"a.txt\"\r\n", body), false},
        {"disposition", Message("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n", body), false},
        {"non-ASCII body", Message("Content-Type: text/plain; charset=utf-8\r\n", "the Quokka r\xC3\xA9port\r\n"), false},
        {"NUL in body", Message("Content-Type: text/plain\r\n", QByteArray("the Quo\0kka\r\n", 13)), false},
        {"two content types", Message("Content-Type: text/plain\r\nContent-Type: text/html\r\n", body), false},
        {"header line without colon", QByteArray("Subject s\r\n\r\n") + body, false},
        {"multipart", Message("Content-Type: multipart/alternative; boundary=b\r\n",
                              "--b\r\nContent-Type: text/plain\r\n\r\nthe Quokka report\r\n--b--\r\n"), false},
        {"every printable character", Message("Content-Type: text/plain\r\n", Printable() + "\r\n" + Printable() + "\r\n"), true},
        {"DEL in body", Message("Content-Type: text/plain\r\n", "the Quokka\x7F report\r\n"), false},
        {"lone CR in body", Message("Content-Type: text/plain\r\n", "the Quokka\rreport\r\n"), false},
        {"encoded parameter", Message("Content-Type: text/plain; charset*=utf-8''x\r\n", body), false},
        // Far enough into a long body to be met in a block of bytes looked at in one go.
        {"long body", Message("Content-Type: text/plain\r\n", Printable() + "\r\n" + body + Printable()), true},
        {"lone CR far in", Message("Content-Type: text/plain\r\n", Printable() + "\rthe Quokka report\r\n" + Printable()), false},
        {"CR LF across a block", Message("Content-Type: text/plain\r\n", Printable().left(31) + "\r\nthe Quokka report " + Printable()), true},
        {"DEL far in", Message("Content-Type: text/plain\r\n", Printable() + "the Quokka report\x7F" + Printable()), false},
        {"8-bit byte far in", Message("Content-Type: text/plain\r\n", Printable() + "the Quokka r\xE9port" + Printable()), false},
        {"control byte far in", Message("Content-Type: text/plain\r\n", Printable() + "the Quokka\x1B report" + Printable()), false},
    };
}

}  // namespace

// The decoded text gives the reference answer. MatchMailText must agree with it for every source
// and query, and MatchSimpleMailBytes must agree whenever it takes a decision.
TEST(SearchMailText, ByteTestDecidesAsTheDecodedText)
{
    // The queries with punctuation sit at the edges of the letter ranges. Setting the lower-case
    // bit on everything would turn @ (40) into a backquote (60) and [ (5B) into { (7B), so "?@abc"
    // and "yz[\]" catch a fold that reaches one character too far. "subject" checks that the tests
    // agree on words of the header.
    const QStringList queries = {QStringLiteral("quokka"), QStringLiteral("QUOKKA REPORT"), QStringLiteral("bob, the"),
                                 QStringLiteral("..dots"), QStringLiteral(".leading"), QStringLiteral("..leading"),
                                 QStringLiteral("r\u00E9port"), QStringLiteral("absent"), QStringLiteral("and\tthe"),
                                 QStringLiteral("<p>"), QStringLiteral("subject"), QStringLiteral("?@abc"),
                                 QStringLiteral("yz[\\]"), QStringLiteral("_`abc"), QStringLiteral("xyz{|}~x"),
                                 QStringLiteral("~x !")};
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        // The first two tests take the mail as the store holds it, with leading dots doubled; the
        // byte test below gets the unstuffed source.
        const QByteArray stored = AddDotStuffing(c.source);
        for (const QString& q : queries) {
            SCOPED_TRACE(q.toStdString());
            const QList<QByteArray> words = SplitSearchWords(q);
            // One matcher for each test, since found words stay marked: a shared one would carry
            // the first test's finds into the next.
            WordMatch decoded(words), fast(words), bytes(words);
            const bool expected = MatchMailTextDecoded(stored, decoded);
            EXPECT_EQ(MatchMailText(stored, fast), expected);
            // The return value tells whether the bytes could decide, not whether the words were
            // found; that answer is left in the matcher.
            const bool simple = MatchSimpleMailBytes(c.source, bytes);
            // For a query with a tab it is left open whether the byte test decides. If it does,
            // its answer is still compared below.
            if (!q.contains(QLatin1Char('\t')))
                EXPECT_EQ(simple, c.simple);
            if (simple)
                EXPECT_EQ(bytes.allFound(), expected);
        }
    }
}

TEST(SearchMailText, HtmlFoundByItsDeclaredCharset)
{
    // A page shown by its own declaration (kept byte for byte for the browser) is searched in the
    // characters it shows: a word with umlauts is found in UTF-8 and in ISO-8859-1 pages.
    const QByteArray utf8 = Message("Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n",
                                    "<html><head><meta charset=\"utf-8\"></head><body>Stra\xC3\x9F" "e</body></html>\r\n");
    // The literal is broken after \xDF because the E that follows is a hexadecimal digit and would
    // be read as part of the escape.
    const QByteArray latin1 = Message("Content-Type: text/html; charset=iso-8859-1\r\n",
                                      "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">"
                                      "</head><body>STRA\xDF" "E</body></html>\r\n");
    // The query holds U+00DF, which is C3 9F in the first page and the single byte DF in the
    // second. The second page also has its other letters in capitals, so finding it takes both the
    // right charset and lower-casing.
    const QList<QByteArray> words = SplitSearchWords(QStringLiteral("stra\u00DFe"));
    for (const QByteArray& source : {utf8, latin1}) {
        // A fresh matcher for each page, or the find in the first would let the second pass
        // unread.
        WordMatch m(words);
        EXPECT_TRUE(MatchMailText(AddDotStuffing(source), m));
    }
}
