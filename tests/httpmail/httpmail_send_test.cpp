// Sending through a web-mail account against the loopback HTTPMail server: the exact post, sent
// only when the server takes it (a 2xx answer), never to a send URL of another server, and the
// send path of the program (SendMailWithAccount) reaching it.

#include "httpmail_test_util.h"

#include "transport/httpmail/webdav_send.h"
#include "transport/send/outgoing_mail.h"
#include "transport/send/send_mail.h"

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

const QByteArray kUserAgent = "Outlook-Express/6.0 (MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705; TmstmpExt)";

TMailAccount SendAccount(const HttpMailTestServer& server)
{
    TMailAccount a = WebAccount(server);
    a.DisplayName = "Me";
    return a;
}

// Follows the whole conversation of a send: the root is asked twice, then the folder list, then
// the mail is posted. Each case has its own server, so the request indexes always start at 0.
TEST(HttpMailSend, ThePostIsSentOnlyWhenTheServerTakesIt)
{
    // Envelope lines, an empty line, then the mail itself. The posted body must be these lines
    // joined by CRLF, with no line end after the last.
    const QList<QByteArray> lines{"MAIL FROM: \"Me\" <me@example.org>", "RCPT TO:<a@x.org>", "",
                                  "Subject: hi", "", "body"};
    const struct {
        int status;
        bool sent;
    } cases[] = {{200, true}, {201, true}, {500, false}, {403, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        HttpMailTestServer server;
        server.setConfig(QStringLiteral("post_status"), c.status);
        ASSERT_TRUE(server.start({"webuser", "webpw", false})) << server.error().toStdString();
        QString error;
        EXPECT_EQ(SendWebDavMail(SendAccount(server), lines, true, WebDavSendEnvironment(), &error), c.sent)
            << error.toStdString();
        const auto got = Authorized(server.requests());
        // Also four when the server refuses, so a refused post is not tried a second time. As an
        // ASSERT it guards the indexes below.
        ASSERT_EQ(got.size(), 4);
        EXPECT_EQ(got[0].method + got[0].path, "PROPFIND/httpmail");
        EXPECT_EQ(got[1].method + got[1].path, "PROPFIND/httpmail");
        EXPECT_EQ(got[2].method + got[2].path, "PROPFIND/folders/");
        const auto& post = got[3];
        EXPECT_EQ(post.method + post.path, "POST/sendmsg");
        EXPECT_EQ(post.header("SAVEINSENT"), "t");
        EXPECT_EQ(post.header("User-Agent"), kUserAgent);
        EXPECT_EQ(post.header("Content-Type"), "message/rfc821");
        EXPECT_EQ(post.body, lines.join("\r\n"));
        // The reported error has to name the status, such as 403, so that the user can tell why
        // the mail was not taken.
        if (!c.sent)
            EXPECT_TRUE(error.contains(QString::number(c.status))) << error.toStdString();
    }
}

// Three sends that must fail before any mail text leaves: a foreign send address, an account
// without a login name and a server that does not answer.
TEST(HttpMailSend, NoLoginNoServerAndForeignSendUrlsSendNothing)
{
    HttpMailTestServer other;
    ASSERT_TRUE(other.start({"webuser", "webpw", false})) << other.error().toStdString();
    HttpMailTestServer server;
    // The root answer of the account's own server names a send address on the other server, which
    // would accept the same login.
    server.setConfigEntry(QStringLiteral("root_urls"), QStringLiteral("hm:sendmsg"),
                          QString::fromUtf8(other.baseUrl() + "/sendmsg"));
    ASSERT_TRUE(server.start({"webuser", "webpw", false})) << server.error().toStdString();
    const QList<QByteArray> lines{"MAIL FROM: <me@example.org>", "RCPT TO:<a@x.org>", "", "Subject: x", "", "y"};

    QString error;
    EXPECT_FALSE(SendWebDavMail(SendAccount(server), lines, true, WebDavSendEnvironment(), &error));
    EXPECT_TRUE(error.startsWith("Refused")) << error.toStdString();
    // Checked without the Authorized() filter, so that a bare first try would be noticed too. The
    // next line makes sure the mail was not posted to the own server instead.
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_TRUE(OfMethod(server.requests(), "POST").isEmpty());

    TMailAccount noLogin = SendAccount(server);
    noLogin.Login.clear();
    // The refused send above had already asked this server for its addresses, so the list must be
    // emptied before it can prove that nothing was sent.
    server.clearRequests();
    EXPECT_FALSE(SendWebDavMail(noLogin, lines, true, WebDavSendEnvironment(), &error));
    EXPECT_TRUE(server.requests().isEmpty());

    TMailAccount gone = SendAccount(server);
    gone.IncomingHost = "http://127.0.0.1:" + QByteArray::number(FreePort()) + "/httpmail";
    EXPECT_FALSE(SendWebDavMail(gone, lines, true, WebDavSendEnvironment(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Goes through PrepareOutgoingMail() and SendMailWithAccount() as the program does, over TLS and
// with a password that is not stored.
TEST(HttpMailSend, TheSendPathPostsWebMailAccountsMailAndAsksForTheSessionPassword)
{
    HttpMailTestServer server;
    ASSERT_TRUE(server.start({"webuser", "webpw", true})) << server.error().toStdString();
    OutgoingMailInput in;
    in.to = "a@x.org";
    in.cc = "c@y.org";
    in.subject = "Over the web";
    in.plainLines = {"hello"};
    in.account = SendAccount(server);
    // With no stored password and saving switched off, the send has to call getSessionPassword,
    // which receives the account's name.
    in.account.Password.clear();
    in.account.SavePassword = false;
    PreparedMail p = PrepareOutgoingMail(in, OutgoingMailOptions());
    ASSERT_TRUE(p.status.isEmpty()) << p.status.toStdString();

    SendEnvironment env;
    // The server uses a certificate of the test authority, so the send would fail at the handshake
    // without this entry.
    env.trustedFingerprints = {TestCerts().caFingerprint};
    QList<QByteArray> asked;
    env.getSessionPassword = [&](const QByteArray& name) {
        asked.append(name);
        return QByteArray("webpw");
    };
    // An empty text means success; a failure returns the message for the user.
    EXPECT_EQ(SendMailWithAccount(*p.message, in.account, env), QString());
    EXPECT_EQ(asked, QList<QByteArray>{"Web"});
    const QList<QByteArray> posted = server.posted();
    ASSERT_EQ(posted.size(), 1);
    // The To and Cc receivers share a single RCPT TO line, separated by a comma, and an empty line
    // ends the envelope.
    EXPECT_TRUE(posted[0].startsWith("MAIL FROM: \"Me\" <me@example.org>\r\nRCPT TO:<a@x.org>, <c@y.org>\r\n\r\n"))
        << posted[0].left(200).constData();
    EXPECT_TRUE(posted[0].contains("Subject: Over the web"));

    server.setConfig(QStringLiteral("post_status"), 500);
    EXPECT_EQ(SendMailWithAccount(*p.message, in.account, env), "Could not send the message")
        << "a refused post is not reported as sent";
    // Still the one mail from before: a post answered with 500 does not count as posted.
    EXPECT_EQ(server.posted().size(), 1);
}

}  // namespace
