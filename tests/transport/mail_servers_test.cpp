// The POP3 and IMAP4 clients against a real Dovecot: plain and TLS, direct and through the
// SOCKS proxies, messages with dot lines, a 200,000-byte header line, 8-bit and encoded headers
// and a 5 MB body arriving exactly.

#include "support/servers.h"
#include "core/base/dot_stuffing.h"
#include "transport/imap/imap_client.h"
#include "transport/pop3/pop3_client.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vexo;
using namespace vexo::test;

namespace {

// Expects bare LF line ends. Text that already held CRLF would come out as CR CR LF.
QByteArray Crlf(const QByteArray& lfText)
{
    QByteArray out = lfText;
    out.replace("\n", "\r\n");
    return out;
}

// Builds the same bytes on each call. The suite seeds the server with one call and the check
// helpers compare against another, so nothing random or time-dependent may go in here. The list
// position is the message number minus one.
QList<QByteArray> SampleMails()
{
    QList<QByteArray> mails;
    // Four body lines start with a dot, so the stuffed form of this mail is four bytes longer than
    // the mail itself.
    mails << Crlf("From: One <one@example.org>\nTo: me@example.org\nSubject: dots\nMessage-ID: <1@x>\n\n"
                  ".\n..x\n...\n.a\nend\n");
    mails << Crlf("From: Two <two@example.org>\nSubject: long header\nX-Long: " + QByteArray(200000, 'L') +
                  "\nMessage-ID: <2@x>\n\nshort body\n");
    // The literal is split after \x9f because the following "e" is a hex digit and would be read
    // as part of the escape.
    mails << Crlf("From: =?UTF-8?B?SsO8cmdlbg==?= <three@example.org>\nSubject: Gr\xc3\xbc\xc3\x9f"
                  "e 8-bit\nMessage-ID: <3@x>\nContent-Type: text/plain; charset=UTF-8\n\n\xc3\xa4\xc3\xb6\n");
    QByteArray big = "From: Four <four@example.org>\nSubject: big\nMessage-ID: <4@x>\n\n";
    // The size is measured before Crlf adds one byte per line, so the seeded mail ends up somewhat
    // above 5 MiB. The running number makes each line different, so a lost or repeated line shows
    // in the comparison, and every seventh line starts with a dot.
    for (int i = 0; big.size() < 5 * 1024 * 1024; ++i)
        big += (i % 7 == 0 ? "." : "") + QByteArray::number(i).rightJustified(76, 'x') + "\n";
    mails << Crlf(big);
    return mails;
}

// With tls set, trust comes only from the test authority's fingerprint. The line limit is set
// explicitly because the second sample has a header line of 200,008 bytes.
ConnectionSettings Local(quint16 port, bool tls = false)
{
    ConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.implicitTls = tls;
    s.idleTimeoutMs = 30000;
    s.maxLineLength = kCheckMaxLineLength;
    if (tls)
        s.trustedFingerprints = {TestCerts().caFingerprint};
    return s;
}

// One Dovecot serves the whole suite, so mailbox changes last from one test to the next. The tests
// that compare against SampleMails only read; deletions are kept to "deluser".
class MailServers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dovecot = std::make_unique<DovecotServer>();
        // The password holds a double quote and a backslash, the two characters that IMAP requires
        // to be escaped in a quoted string.
        for (const char* user : {"popuser", "imapuser", "deluser", "proxyuser"})
            dovecot->addUser(user, "pw\"\\x");
        const QList<QByteArray> mails = SampleMails();
        for (const QByteArray& m : mails) {
            // Seeding order matters: the checks expect message n to be mails[n - 1].
            dovecot->seed("popuser", "INBOX", m);
            dovecot->seed("imapuser", "INBOX", m);
            dovecot->seed("proxyuser", "INBOX", m);
        }
        for (int i = 0; i < 3; ++i) {
            // Both mailboxes get three messages, so a deletion that reached the wrong one shows up
            // in its count.
            dovecot->seed("deluser", "INBOX", Crlf("Subject: inbox " + QByteArray::number(i) + "\n\nx\n"));
            dovecot->seed("deluser", "Other", Crlf("Subject: other " + QByteArray::number(i) + "\n\ny\n"));
        }
        // The result is kept in statics so that SetUp can fail every test with the server's own
        // error text.
        started = dovecot->start();
        if (!started)
            startError = dovecot->error();
    }
    static void TearDownTestSuite() { dovecot.reset(); }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(started) << startError.toStdString(); }

    static std::unique_ptr<DovecotServer> dovecot;
    static bool started;
    static QString startError;
    // Handed to each client in the tests. It stays false throughout, so no transfer is cancelled.
    std::atomic<bool> stop{false};
};
std::unique_ptr<DovecotServer> MailServers::dovecot;
bool MailServers::started = false;
QString MailServers::startError;

// Needs a logged-in session on a mailbox seeded with SampleMails. A failed ASSERT leaves only this
// helper, and the calling test still goes on to quit().
void CheckPop3Mailbox(Pop3Client& pop)
{
    const QList<QByteArray> mails = SampleMails();
    int count = 0;
    qint64 total = 0;
    ASSERT_TRUE(pop.stat(count, total)) << pop.errorString().toStdString();
    ASSERT_EQ(count, mails.size());
    // Counts down so that the 5 MB mail comes first; bytes of it left unread would upset the
    // replies to the commands after it.
    for (int n = count; n >= 1; --n) {
        const QByteArray& want = mails[n - 1];
        QByteArray header, body;
        ASSERT_TRUE(pop.top(n, 0, header)) << pop.errorString().toStdString();
        // The + 4 takes in the CRLF CRLF, so the blank line that ends the header is expected too.
        // top() hands the text over still dot-stuffed.
        EXPECT_EQ(RemoveDotStuffing(header), want.left(want.indexOf("\r\n\r\n") + 4)) << "header of " << n;
        qint64 size = 0;
        ASSERT_TRUE(pop.list(n, size));
        // LIST has to give the size of the mail itself, without the dots added for the transfer.
        EXPECT_EQ(size, want.size());
        ASSERT_TRUE(pop.retr(n, body)) << pop.errorString().toStdString();
        EXPECT_EQ(body, AddDotStuffing(want)) << "message " << n << " kept dot-stuffed";
        EXPECT_TRUE(RemoveDotStuffing(body) == want) << "message " << n;
    }
}

// Works like the POP3 check, but the texts are compared directly, since IMAP has no dot-stuffing
// to undo.
void CheckImapInbox(ImapClient& imap)
{
    const QList<QByteArray> mails = SampleMails();
    QList<ImapMailbox> boxes;
    ASSERT_TRUE(imap.list(boxes)) << imap.errorString().toStdString();
    ASSERT_FALSE(boxes.isEmpty());
    // The user has to see INBOX as the first entry, because that entry is the one selected below.
    EXPECT_EQ(boxes[0].name, "INBOX");
    int exists = 0;
    ASSERT_TRUE(imap.select(boxes[0].name, exists)) << imap.errorString().toStdString();
    ASSERT_EQ(exists, mails.size());
    for (int n = exists; n >= 1; --n) {
        const QByteArray& want = mails[n - 1];
        QByteArray header, body;
        ASSERT_TRUE(imap.fetchHeader(n, header)) << imap.errorString().toStdString();
        EXPECT_EQ(header, want.left(want.indexOf("\r\n\r\n") + 4));
        qint64 size = 0;
        ASSERT_TRUE(imap.fetchSize(n, size));
        EXPECT_EQ(size, want.size());
        ASSERT_TRUE(imap.fetchMessage(n, body)) << imap.errorString().toStdString();
        // Compared as a bool so that a mismatch does not print two 5 MB texts.
        EXPECT_TRUE(body == want) << "message " << n;
    }
}

}  // namespace

TEST_F(MailServers, Pop3PlainAndTls)
{
    // The second pass needs the mailbox as the first one left it, which holds because the check
    // deletes nothing.
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "pop3s" : "pop3");
        Pop3Client pop(stop);
        ASSERT_TRUE(pop.connect(Local(tls ? dovecot->pop3sPort() : dovecot->pop3Port(), tls), "popuser", "pw\"\\x", false))
            << pop.errorString().toStdString();
        CheckPop3Mailbox(pop);
        EXPECT_TRUE(pop.quit());
    }
    Pop3Client apop(stop);
    ASSERT_TRUE(apop.connect(Local(dovecot->pop3Port()), "popuser", "pw\"\\x", true)) << apop.errorString().toStdString();
    // A command after the login shows that the session is usable, not just that connect() returned
    // true.
    EXPECT_TRUE(apop.noop());
    EXPECT_TRUE(apop.quit());

    Pop3Client wrong(stop);
    EXPECT_FALSE(wrong.connect(Local(dovecot->pop3Port()), "popuser", "nope", false));
    // Tells a refused password apart from a connection that failed.
    EXPECT_TRUE(wrong.loginFailed());
}

TEST_F(MailServers, ImapPlainAndTls)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "imaps" : "imap");
        ImapClient imap(stop);
        ASSERT_TRUE(imap.connect(Local(tls ? dovecot->imapsPort() : dovecot->imapPort(), tls), "imapuser", "pw\"\\x"))
            << imap.errorString().toStdString();
        CheckImapInbox(imap);
        EXPECT_TRUE(imap.logout());
    }
    ImapClient wrong(stop);
    EXPECT_FALSE(wrong.connect(Local(dovecot->imapPort()), "imapuser", "nope"));
    EXPECT_TRUE(wrong.loginFailed());
}

TEST_F(MailServers, TlsRefusesAnUntrustedServer)
{
    ConnectionSettings s = Local(dovecot->pop3sPort(), true);
    // Without the authority's fingerprint nothing vouches for the test certificate, so connect()
    // has to fail before any login.
    s.trustedFingerprints.clear();
    QStringList log;
    Pop3Client pop(stop);
    // Set before connect(), which is where the message appears. The list is declared before the
    // clients, so it outlives the lambdas that refer to it.
    pop.transport().onLog = [&](const QString& l) { log << l; };
    EXPECT_FALSE(pop.connect(s, "popuser", "pw\"\\x", false));
    // Exactly one line is expected, and the ASSERT also guards the log[0] access below.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("SHA-256"))) << log[0].toStdString();
    // The host name is checked too: the certificate names 127.0.0.1 only, so "localhost" fails
    // although the authority is trusted.
    ConnectionSettings other = Local(dovecot->imapsPort(), true);
    other.host = QStringLiteral("localhost");
    // Both clients log into the same list; without this the count below would be 2.
    log.clear();
    ImapClient imap(stop);
    imap.transport().onLog = [&](const QString& l) { log << l; };
    EXPECT_FALSE(imap.connect(other, "imapuser", "pw\"\\x"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("host name"), Qt::CaseInsensitive)) << log[0].toStdString();
}

TEST_F(MailServers, DeletionsStayInTheirMailbox)
{
    ImapClient imap(stop);
    ASSERT_TRUE(imap.connect(Local(dovecot->imapPort()), "deluser", "pw\"\\x")) << imap.errorString().toStdString();
    QList<ImapMailbox> boxes;
    ASSERT_TRUE(imap.list(boxes));
    QList<QByteArray> names;
    for (const ImapMailbox& b : boxes)
        names << b.name;
    ASSERT_TRUE(names.contains("INBOX"));
    ASSERT_TRUE(names.contains("Other"));
    int exists = 0;
    ASSERT_TRUE(imap.select("Other", exists));
    ASSERT_EQ(exists, 3);
    // Marks the middle of three messages; the message goes away only with expunge().
    ASSERT_TRUE(imap.storeDeleted(2));
    ASSERT_TRUE(imap.expunge());
    ASSERT_TRUE(imap.select("INBOX", exists));
    EXPECT_EQ(exists, 3);
    EXPECT_TRUE(imap.logout());
    // Counted on the server's side after logout, independent of what the client believes.
    EXPECT_EQ(dovecot->messageCount("deluser", "Other"), 2);
    EXPECT_EQ(dovecot->messageCount("deluser", "INBOX"), 3);

    // POP3: DELE takes effect at QUIT, and only then.
    {
        Pop3Client pop(stop);
        ASSERT_TRUE(pop.connect(Local(dovecot->pop3Port()), "deluser", "pw\"\\x", false));
        ASSERT_TRUE(pop.dele(1));
        pop.close();  // no QUIT: nothing is deleted
    }
    // Still 3, so the DELE of the closed session was dropped.
    EXPECT_EQ(dovecot->messageCount("deluser", "INBOX"), 3);
    Pop3Client pop(stop);
    ASSERT_TRUE(pop.connect(Local(dovecot->pop3Port()), "deluser", "pw\"\\x", false));
    ASSERT_TRUE(pop.dele(1));
    ASSERT_TRUE(pop.quit());
    EXPECT_EQ(dovecot->messageCount("deluser", "INBOX"), 2);
}

TEST_F(MailServers, ThroughSocksProxiesTlsStaysOn)
{
    // The proxies are declared before the clients and so are destroyed after them.
    MicrosocksServer socks5;
    ASSERT_TRUE(socks5.start("sockuser", "sockpass")) << socks5.error().toStdString();
    DanteServer socks4;
    ASSERT_TRUE(socks4.start()) << socks4.error().toStdString();

    // SOCKS 5 with user and password, then TLS to Dovecot's pop3s through the tunnel.
    ConnectionSettings s5 = Local(dovecot->pop3sPort(), true);
    // Only the route changes: host and port still name Dovecot, so the certificate is checked
    // against the mail server and not the proxy.
    s5.proxy = {SocksVersion::Socks5, QStringLiteral("127.0.0.1"), socks5.port(), true, "sockuser", "sockpass"};
    Pop3Client pop(stop);
    ASSERT_TRUE(pop.connect(s5, "proxyuser", "pw\"\\x", false)) << pop.errorString().toStdString();
    CheckPop3Mailbox(pop);
    EXPECT_TRUE(pop.quit());

    // SOCKS 4 (dante), then imaps.
    ConnectionSettings s4 = Local(dovecot->imapsPort(), true);
    // No login for this proxy, hence false and the two empty values.
    s4.proxy = {SocksVersion::Socks4, QStringLiteral("127.0.0.1"), socks4.port(), false, {}, {}};
    ImapClient imap(stop);
    ASSERT_TRUE(imap.connect(s4, "proxyuser", "pw\"\\x")) << imap.errorString().toStdString();
    CheckImapInbox(imap);
    EXPECT_TRUE(imap.logout());

    // SOCKS 4 plain IMAP as well.
    ConnectionSettings plain = Local(dovecot->imapPort());
    plain.proxy = s4.proxy;
    ImapClient imap2(stop);
    ASSERT_TRUE(imap2.connect(plain, "proxyuser", "pw\"\\x")) << imap2.errorString().toStdString();
    EXPECT_TRUE(imap2.noop());
    EXPECT_TRUE(imap2.logout());
}
