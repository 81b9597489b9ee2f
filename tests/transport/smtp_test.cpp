// The SMTP client against aiosmtpd: AUTH LOGIN, the envelope, DATA with dot-stuffing, implicit
// TLS with the certificate checked, the proxy in front, and a failure reported at its step.

#include "support/servers.h"
#include "transport/smtp/smtp_client.h"

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// The servers these tests start are reached over the loopback address, so just the port differs
// from test to test. TLS, fingerprints and the proxy keep their defaults; a test that needs them
// sets them on the returned copy. The idle limit turns a stalled exchange into a failed step
// instead of a hanging test.
ConnectionSettings Local(quint16 port)
{
    ConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.idleTimeoutMs = 20000;
    return s;
}

// CR LF line ends, as the message arrives.
QByteArray Crlf(const QByteArray& lfText)
{
    // Every LF gets a CR in front, even one that has it already, so the text must hold bare LF
    // ends: "a\n" gives "a\r\n", but "a\r\n" would give "a\r\r\n".
    QByteArray out = lfText;
    out.replace("\n", "\r\n");
    return out;
}

// The body holds the lines that a wrong dot-stuffing would damage: a lone dot, which would end the
// data early, and lines that start with one, two and three dots. The last line has no line end, so
// the client must add one before the closing dot line.
const QByteArray kMessage =
    "From: Me <me@example.org>\n"
    "To: you@example.org\n"
    "Subject: dots\n"
    "\n"
    ".\n"
    "..x\n"
    "...\n"
    ".leading\n"
    "last line without break";

}  // namespace

TEST(Smtp, AuthLoginEnvelopeAndDotsArriveExactly)
{
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.user = "alice";
    o.password = "s3cret pass";
    o.excludeMechanisms = {QStringLiteral("PLAIN")};  // only LOGIN left: proves the mechanism
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();

    // An atomic cannot be copied, so the client works with this very flag. It is declared before
    // the client to outlive it, and it stays false through the whole test.
    std::atomic<bool> stop{false};
    SmtpClient client(stop);
    qint64 written = 0;
    // Each call overwrites the value, so what remains is the last count reported and no sum of the
    // calls.
    client.transport().onWriteProgress = [&](qint64 n) { written = n; };
    ASSERT_TRUE(client.connect(Local(server.port()))) << client.errorString().toStdString();
    ASSERT_TRUE(client.hello("client.example"));
    EXPECT_TRUE(client.extensions().contains("AUTH LOGIN"));
    ASSERT_TRUE(client.authLogin("alice", "s3cret pass")) << client.errorString().toStdString();
    ASSERT_TRUE(client.sendMail("me@example.org", {"you@example.org", "cc@example.org", "hidden@example.org"}, kMessage))
        << client.errorString().toStdString();
    // The 103 bytes of kMessage become 120: 8 CRs for its bare LFs, 4 stuffed dots, 2 bytes to end
    // the last line and 3 for the closing dot line.
    EXPECT_EQ(written, SmtpDataBlock(kMessage).size());  // the data block, counted from DATA on
    EXPECT_TRUE(client.quit());

    ASSERT_TRUE(server.waitForMessages(1));
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].mailFrom, "me@example.org");
    EXPECT_EQ(got[0].rcptTos, (QList<QByteArray>{"you@example.org", "cc@example.org", "hidden@example.org"}));
    EXPECT_EQ(got[0].authUser, "alice");
    EXPECT_EQ(got[0].authMechanism, "LOGIN");
    EXPECT_FALSE(got[0].tls);
    // The server has taken the stuffed dots off again, so the text matches kMessage with CR LF
    // ends. The extra CR LF is the line end the client gave the unfinished last line.
    EXPECT_EQ(got[0].data, Crlf(kMessage) + "\r\n");
}

// Each case has a client of its own, so a step or reply code left by one failure cannot pass for
// the result of the next. The server runs on through all of them and must end up with no mail.
TEST(Smtp, FailuresAreReportedAtTheirStep)
{
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.user = "alice";
    o.password = "right";
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();
    std::atomic<bool> stop{false};

    SmtpClient wrong(stop);
    ASSERT_TRUE(wrong.connect(Local(server.port())));
    ASSERT_TRUE(wrong.hello());
    EXPECT_FALSE(wrong.authLogin("alice", "wrong"));
    EXPECT_EQ(wrong.failedStep(), SmtpStep::Auth);
    EXPECT_TRUE(wrong.authenticationFailed());
    // 535 is the SMTP reply for credentials that are not accepted, so the refusal came from the
    // server's answer and not from a lost connection.
    EXPECT_EQ(wrong.lastCode(), 535);
    wrong.quit();

    SmtpClient injected(stop);
    ASSERT_TRUE(injected.connect(Local(server.port())));
    ASSERT_TRUE(injected.hello());
    // The single address carries a CR LF and a second RCPT TO command. Written out as it stands it
    // would become two commands, so the whole mail has to fail at this recipient.
    EXPECT_FALSE(injected.sendMail("me@example.org", {"a@example.org>\r\nRCPT TO:<b@example.org"}, "x"));
    EXPECT_EQ(injected.failedStep(), SmtpStep::RcptTo);
    injected.quit();

    SmtpClient refused(stop);
    EXPECT_FALSE(refused.connect(Local(FreePort())));
    EXPECT_EQ(refused.failedStep(), SmtpStep::Connect);
    EXPECT_FALSE(refused.errorString().isEmpty());
    EXPECT_EQ(server.received().size(), 0);
}

TEST(Smtp, ImplicitTlsVerifiesTheCertificate)
{
    const TestCertificates& certs = TestCerts();
    ASSERT_TRUE(certs.ok) << certs.error.toStdString();
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.user = "bob";
    o.password = "pw";
    o.implicitTls = true;
    // aiosmtpd counts only STARTTLS as TLS for auth_require_tls, so it stays off here.
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();
    std::atomic<bool> stop{false};

    // Not trusted: the connection fails, the log names the reason and the fingerprint.
    {
        SmtpClient client(stop);
        QStringList log;
        client.transport().onLog = [&](const QString& line) { log << line; };
        ConnectionSettings s = Local(server.port());
        s.implicitTls = true;
        EXPECT_FALSE(client.connect(s));
        EXPECT_EQ(client.failedStep(), SmtpStep::Connect);
        ASSERT_EQ(log.size(), 1);
        // The certificates hold the fingerprint as bare hex digits, while the log shows upper-case
        // pairs joined by colons: "ab01" becomes "AB:01".
        QString colon;
        for (qsizetype i = 0; i < certs.serverFingerprint.size(); i += 2)
            colon += (i ? QStringLiteral(":") : QString()) + QString::fromLatin1(certs.serverFingerprint.mid(i, 2)).toUpper();
        EXPECT_TRUE(log[0].contains(colon)) << log[0].toStdString();
    }
    // The authority's fingerprint listed, and then the server's own: both accepted.
    for (const QByteArray& fp : {certs.caFingerprint, certs.serverFingerprint}) {
        SmtpClient client(stop);
        ConnectionSettings s = Local(server.port());
        s.implicitTls = true;
        // The list holds one entry per round, so it is this fingerprint alone that lets the
        // connection through; the same settings without it failed above.
        s.trustedFingerprints = {fp};
        ASSERT_TRUE(client.connect(s)) << client.errorString().toStdString();
        ASSERT_TRUE(client.hello());
        ASSERT_TRUE(client.authLogin("bob", "pw")) << client.errorString().toStdString();
        ASSERT_TRUE(client.sendMail("bob@example.org", {"x@example.org"}, "Subject: tls\r\n\r\nbody\r\n"));
        client.quit();
    }
    // One mail for each accepted fingerprint; the connection refused at first has left none.
    ASSERT_TRUE(server.waitForMessages(2));
    EXPECT_TRUE(server.received()[0].tls);
}

TEST(Smtp, ThroughSocks5WithPassword)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    MicrosocksServer socks;
    ASSERT_TRUE(socks.start("proxyuser", "proxypass")) << socks.error().toStdString();
    std::atomic<bool> stop{false};

    ConnectionSettings s = Local(server.port());
    s.proxy.version = SocksVersion::Socks5;
    s.proxy.host = QStringLiteral("127.0.0.1");
    s.proxy.port = socks.port();
    s.proxy.authenticate = true;
    s.proxy.user = "proxyuser";
    s.proxy.password = "wrong";
    // The mail server asks for no login here, so a failure caused by the proxy password alone
    // shows that the connection really goes through the proxy.
    SmtpClient refused(stop);
    EXPECT_FALSE(refused.connect(s));
    EXPECT_EQ(refused.failedStep(), SmtpStep::Connect);

    s.proxy.password = "proxypass";
    SmtpClient client(stop);
    ASSERT_TRUE(client.connect(s)) << client.errorString().toStdString();
    ASSERT_TRUE(client.hello());
    ASSERT_TRUE(client.sendMail("a@example.org", {"b@example.org"}, "Subject: via proxy\r\n\r\nhi\r\n"));
    client.quit();
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.received()[0].rcptTos, QList<QByteArray>{"b@example.org"});
}
