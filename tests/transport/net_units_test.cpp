// The coders, the write buffer, dot-stuffing, the SMTP data block and the IMAP response parser
// on their own.

#include "core/base/dot_stuffing.h"
#include "transport/imap/imap_parser.h"
#include "transport/net/base64_coder.h"
#include "transport/net/transport.h"
#include "transport/smtp/smtp_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace vexo;

TEST(Base64Coder, EncodesAndDecodesWithTheFillRules)
{
    struct Case {
        QByteArray text;
        qint64 length;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"QQ==", -1, "A"},
        {"QUI=", -1, "AB"},
        {"QUJD", -1, "ABC"},
        {"QUJD\r\nREVG", -1, "ABCDEF"},      // line breaks skipped
        {"QUJD", 2, "AB"},                   // cut to the given length
        {"QU\xc3\xa9JD", -1, "ABC"},         // bytes outside the alphabet (above 127) skipped
        {"QQ=garbage", -1, "A"},             // the fill ends the data
        {"=QUJD", -1, ""},
        {"QUJ", -1, "AB"},                   // unpadded tail
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode4to3(c.text, c.length), c.bytes) << c.text.constData();
    EXPECT_EQ(Encode3to4("A"), "QQ==");
    EXPECT_EQ(Encode3to4("AB"), "QUI=");
    EXPECT_EQ(Encode3to4("ABC"), "QUJD");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(Encode3to4(all), all.toBase64());
    EXPECT_EQ(Decode4to3(Encode3to4(all)), all);
}

TEST(WriteBuffer, SendsPiecesOfTheThreshold)
{
    QList<qsizetype> pieces;
    QByteArray seen;
    WriteBuffer buffer(10, [&](const char* d, qsizetype n) {
        pieces << n;
        seen.append(d, n);
        return true;
    });
    EXPECT_TRUE(buffer.write(QByteArray(7, 'a')));
    EXPECT_TRUE(pieces.isEmpty());
    EXPECT_TRUE(buffer.write(QByteArray(18, 'b')));
    EXPECT_EQ(pieces, (QList<qsizetype>{10, 10}));
    EXPECT_TRUE(buffer.close());
    EXPECT_EQ(pieces, (QList<qsizetype>{10, 10, 5}));
    EXPECT_EQ(seen, QByteArray(7, 'a') + QByteArray(18, 'b'));
}

TEST(DotStuffing, RoundTripsEveryDotLine)
{
    // A dot after a lone CR starts no line; a pair of dots there gets one more, as stored copies
    // of the older rule have it.
    const QByteArray mail = "a\r\n.\r\n..x\r\n...\r\n.lead\nlf.\n.lf\r.cr\r..cr2\r\n.";
    const QByteArray stuffed = AddDotStuffing(mail);
    EXPECT_EQ(stuffed, "a\r\n..\r\n...x\r\n....\r\n..lead\nlf.\n..lf\r.cr\r...cr2\r\n..");
    EXPECT_EQ(RemoveDotStuffing(stuffed), mail);
}

TEST(DotStuffing, DotsFoundAtEveryPlaceOfALongText)
{
    // The dots to stuff are searched for many bytes at a time: at every offset against those
    // steps, each kind is still found, and a text without one comes back shared.
    const QByteArray hay(70, 'h');
    for (int at = 0; at < 70; ++at) {
        SCOPED_TRACE(at);
        const QByteArray head = hay.left(at), tail = hay.mid(at);
        for (const auto& [mail, stuffed] : {std::pair{head + "\n." + tail, head + "\n.." + tail},
                                            std::pair{head + "\r.." + tail, head + "\r..." + tail},
                                            std::pair{head + "\r." + tail, head + "\r." + tail},
                                            std::pair{head + "a." + tail, head + "a." + tail}}) {
            EXPECT_EQ(AddDotStuffing(mail), stuffed);
            EXPECT_EQ(RemoveDotStuffing(stuffed), mail);
        }
        const QByteArray plain = "x" + head + ".\r\nx.y\r\n" + tail;
        EXPECT_EQ(RemoveDotStuffing(plain).constData(), plain.constData()) << "shared, not copied";
    }
}

TEST(DotStuffing, ServerFormAndOlderStoredCopiesReadBack)
{
    // What a POP3 server sends for "x\r.y", "x\r..y" and ".z" lines: stuffed after LF only.
    const QByteArray mail = "x\r.y\r\nx\r..y\r\n.z\r\n";
    const QByteArray wire = "x\r.y\r\nx\r..y\r\n..z\r\n";
    EXPECT_EQ(RemoveDotStuffing(StoredFormFromServer(wire)), mail);
    EXPECT_EQ(StoredFormFromServer(wire), AddDotStuffing(mail));
    // Without a dot pair after a lone CR the server's text is kept as it is.
    const QByteArray plain = "a\r\n..b\r.c\r\n";
    EXPECT_EQ(StoredFormFromServer(plain).constData(), plain.constData()) << "shared, not copied";
    // A copy stored under the older rule (a dot after any CR doubled) reads back unchanged.
    const QByteArray older = "x\r..y\r\nx\r...y\r\n...z\r\n";
    EXPECT_EQ(RemoveDotStuffing(older), "x\r.y\r\nx\r..y\r\n..z\r\n");
}

namespace {

// Byte by byte: a line starts at the beginning and after LF; after a lone CR (one not followed
// by LF) only a run of two or more dots is stuffed.
QByteArray ReferenceRestuff(const QByteArray& text, bool add)
{
    QByteArray out;
    bool lineStart = true;
    bool afterLoneCr = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool pair = i + 1 < text.size() && text[i + 1] == '.';
        if (c == '.' && (lineStart || (afterLoneCr && pair))) {
            if (add)
                out += "..";
            lineStart = afterLoneCr = false;
            continue;
        }
        out += c;
        lineStart = c == '\n';
        afterLoneCr = c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n');
    }
    return out;
}

}  // namespace

TEST(DotStuffing, MatchesTheByteByByteRuleOnMixedLineEnds)
{
    // Every string of up to 6 bytes over '.', CR, LF and 'x'; a dot-stuffed source can hold
    // anything, so Remove is checked on unstuffed input too.
    const char alphabet[] = {'.', '\r', '\n', 'x'};
    for (int len = 0; len <= 6; ++len) {
        int total = 1;
        for (int i = 0; i < len; ++i)
            total *= 4;
        for (int code = 0; code < total; ++code) {
            QByteArray text;
            for (int i = 0, c = code; i < len; ++i, c /= 4)
                text += alphabet[c % 4];
            ASSERT_EQ(AddDotStuffing(text), ReferenceRestuff(text, true)) << text.toHex().constData();
            ASSERT_EQ(RemoveDotStuffing(text), ReferenceRestuff(text, false)) << text.toHex().constData();
            ASSERT_EQ(RemoveDotStuffing(AddDotStuffing(text)), text) << text.toHex().constData();
        }
    }
}

TEST(SmtpDataBlock, EndsLinesInCrLfAndStuffsDots)
{
    EXPECT_EQ(SmtpDataBlock("a\n.\n..x\r...\r\nend"), "a\r\n..\r\n...x\r\n....\r\nend\r\n.\r\n");
    EXPECT_EQ(SmtpDataBlock("x\r\n"), "x\r\n.\r\n");
    EXPECT_EQ(SmtpDataBlock(""), ".\r\n");
}

namespace {

ImapResponse Parse(const QList<QByteArray>& pieces, bool* ok = nullptr)
{
    // pieces: first line, then literal bytes and following line in turns
    ImapResponseParser p;
    qint64 lit = p.begin(pieces[0]);
    for (qsizetype i = 1; lit >= 0 && i + 1 < pieces.size(); i += 2) {
        EXPECT_EQ(lit, pieces[i].size());
        lit = p.resume(pieces[i], pieces[i + 1]);
    }
    if (ok)
        *ok = !p.error() && lit < 0;
    return p.take();
}

}  // namespace

TEST(ImapResponseParser, ReadsAtomsStringsLiteralsAndLists)
{
    ImapResponse r = Parse({"* LIST (\\HasNoChildren) \".\" INBOX"});
    ASSERT_EQ(r.items.size(), 4);
    EXPECT_EQ(r.items[3].text, "INBOX");
    EXPECT_EQ(r.items[3].kind, ImapValue::Atom);
    EXPECT_EQ(r.items[1].items[0].text, "\\HasNoChildren");

    r = Parse({"* LIST () \"/\" \"a \\\"b\\\" \\\\c\""});
    EXPECT_EQ(r.items[3].text, "a \"b\" \\c");
    EXPECT_EQ(r.items[2].text, "/");

    r = Parse({"* LIST () NIL {5}", "x\r\ny)", ""});
    EXPECT_EQ(r.items[2].kind, ImapValue::Nil);
    EXPECT_EQ(r.items[3].text, "x\r\ny)");

    r = Parse({"* 12 FETCH (UID 5 BODY[HEADER.FIELDS (FROM TO)] {3}", "a\r\n", " FLAGS (\\Seen))"});
    ASSERT_EQ(r.items.size(), 3);
    const QList<ImapValue>& kv = r.items[2].items;
    ASSERT_EQ(kv.size(), 6);
    EXPECT_EQ(kv[2].text, "BODY[HEADER.FIELDS (FROM TO)]");
    EXPECT_EQ(kv[3].text, "a\r\n");
    EXPECT_EQ(kv[5].items[0].text, "\\Seen");

    // Status responses keep their text whatever it holds.
    r = Parse({"A0001 NO [AUTHENTICATIONFAILED] Authentication \"failed (x"});
    EXPECT_EQ(r.tag, "A0001");
    EXPECT_EQ(r.status, "NO");
    EXPECT_EQ(r.text, "[AUTHENTICATIONFAILED] Authentication \"failed (x");

    bool ok = true;
    Parse({"* 1 FETCH (RFC822 {x}"}, &ok);
    EXPECT_FALSE(ok);
    Parse({"* LIST (\\a \"/\" INBOX"}, &ok);
    EXPECT_FALSE(ok);
}

// Lists nested past the limit make the response malformed at once; a deep value (built by hand
// past any parse) is freed without recursion.
TEST(ImapResponseParser, NestingAndValueCountAreBoundedAndDeepValuesFreeFlat)
{
    ImapResponseParser p;
    const QByteArray nested = "* 1 FETCH " + QByteArray(500000, '(') + QByteArray(500000, ')');
    EXPECT_EQ(p.begin(nested), -1);
    EXPECT_TRUE(p.error());
    EXPECT_TRUE(p.errorText().contains("nests lists more than 100 deep")) << p.errorText().toStdString();

    bool ok = false;
    const QByteArray deepest = "* 1 FETCH " + QByteArray(kImapMaxDepth, '(') + QByteArray(kImapMaxDepth, ')');
    ImapResponse r = Parse({deepest}, &ok);
    EXPECT_TRUE(ok) << "as deep as allowed";

    QByteArray many = "* SEARCH";
    for (qsizetype i = 0; i <= kImapMaxValues; ++i)
        many += " 1";
    EXPECT_EQ(p.begin(many), -1);
    EXPECT_TRUE(p.errorText().contains("values")) << p.errorText().toStdString();

    auto root = std::make_unique<ImapValue>();
    root->kind = ImapValue::List;
    ImapValue* cur = root.get();
    for (int i = 0; i < 1000000; ++i) {
        ImapValue child;
        child.kind = ImapValue::List;
        cur->items.append(std::move(child));
        cur = &cur->items.last();
    }
    ImapValue copy = *root;  // shares the lists: freeing one copy leaves the other whole
    root.reset();
    EXPECT_EQ(copy.items.size(), 1);
}

#include "transport/net/connection_options.h"

TEST(ConnectionOptions, ProxyLinesBecomeSettings)
{
    struct Case {
        bool use;
        const char* host;
        const char* port;
        int version;
        bool ok;
        SocksVersion expect;
    };
    const Case cases[] = {
        {false, "proxy", "1080", 3, true, SocksVersion::None},
        {true, "proxy", "1080", -1, true, SocksVersion::None},  // nothing chosen
        {true, "proxy", "1080", 0, true, SocksVersion::None},   // "NoSocks"
        {true, "proxy", "1080", 1, true, SocksVersion::Socks4},
        {true, "proxy", "1080", 2, true, SocksVersion::Socks4a},
        {true, " proxy ", " 1080", 3, true, SocksVersion::Socks5},
        {true, "proxy", "10x", 3, false, SocksVersion::None},
        {true, "", "1080", 3, false, SocksVersion::None},
        {true, "proxy", "70000", 1, false, SocksVersion::None},
    };
    for (const Case& c : cases) {
        ProxySettings p;
        EXPECT_EQ(MakeProxySettings(c.use, QString::fromLatin1(c.host), QString::fromLatin1(c.port), "u", "pw", true,
                                    c.version, p),
                  c.ok)
            << c.host << " " << c.port << " " << c.version;
        EXPECT_EQ(p.version, c.expect);
        if (c.expect != SocksVersion::None) {
            EXPECT_EQ(p.host, QStringLiteral("proxy"));
            EXPECT_EQ(p.port, 1080);
            EXPECT_TRUE(p.authenticate);
        }
    }
    EXPECT_FALSE(ImplicitTlsForSslMode(0));
    EXPECT_TRUE(ImplicitTlsForSslMode(1));
    EXPECT_TRUE(ImplicitTlsForSslMode(4));
    EXPECT_FALSE(ImplicitTlsForSslMode(5));
    EXPECT_EQ(IdleTimeoutForAccount(-1), kDefaultIdleTimeoutMs);
    EXPECT_EQ(IdleTimeoutForAccount(5000), 5000);
}

#include "support/test_paths.h"

TEST(TrustedCertificates, FileLinesBecomeFingerprints)
{
    vexo::test::ScratchHome home;
    home.write(QStringLiteral("TrustedCertificates.dat"),
               "AB:CD:ef:01\r\n\r\n  0123abcd \nDEADBEEF");
    EXPECT_EQ(LoadTrustedFingerprints(home.file(QStringLiteral("TrustedCertificates.dat"))),
              (QList<QByteArray>{"abcdef01", "0123abcd", "deadbeef"}));
    EXPECT_TRUE(LoadTrustedFingerprints(home.file(QStringLiteral("missing.dat"))).isEmpty());
}
