// Sending built mail to real servers on loopback: aiosmtpd (plain and implicit TLS, AUTH LOGIN),
// microsocks in front of it; what arrives is read back by Python's email package.

#include "support/servers.h"
#include "support/test_paths.h"
#include "transport/filter/filter_rules.h"
#include "transport/send/auto_answer.h"
#include "transport/send/net_smtp_session.h"
#include "transport/send/send_mail.h"
#include "core/store/mail_store.h"
#include "core/state/locks.h"

#include "core/base/daynumber.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Runs parse_mail.py over a folder and returns its JSON output as an object keyed by file name. A
// non-zero exit is recorded with EXPECT, which does not stop the test; output that is not valid
// JSON gives an empty object, so later lookups yield empty values and the caller's own checks
// fail.
QJsonObject ParseFolder(const QString& folder)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VEXO_SOURCE_DIR "/tests/transport/parse_mail.py"), folder});
    // The exit code and the complete output are there only once the process has ended, so this
    // wait of up to 60 seconds comes before both are read.
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The file name m.eml is also the key under which the script reports the mail, so the two must
// change together. Calling this repeatedly with one home reuses the same path; mkpath succeeds
// when the folder already exists.
QJsonObject ParseOne(const ScratchHome& home, const QByteArray& data)
{
    QDir().mkpath(home.file("one"));
    home.write("one/m.eml", data);
    return ParseFolder(home.file("one"))["m.eml"].toObject();
}

// Baseline account without authentication; each test changes only the fields it is about. The name
// "Work" comes back in the password callbacks, and the folder names, with their trailing
// backslash, are what the filing tests compare against.
TMailAccount SmtpAccount(quint16 port)
{
    TMailAccount a;
    a.AccountName = "Work";
    a.DisplayName = "Me";
    a.MailAddress = "me@work.org";
    a.SmtpHost = "127.0.0.1";
    a.SmtpPort = port;
    a.TimeOut = 20000;
    a.SavePassword = true;
    a.SentFolder = "Sent\\";
    a.ToSendFolder = "Out\\";
    a.IncomingFolder = "In\\";
    return a;
}

// Uses real network sessions and leaves the other hooks unset. Tests add trusted fingerprints, a
// proxy, password callbacks or a web-mail hook to the returned copy, so nothing carries over from
// one test to the next.
SendEnvironment Env()
{
    SendEnvironment e;
    e.newSession = NetSmtpSessionFactory();
    return e;
}

// Gives the first value of a header that may occur more than once. A missing header gives a null
// string, so isEmpty() is true both for a missing header and for an empty one.
QString Header(const QJsonObject& mail, const char* name)
{
    const QJsonArray a = mail["headers"].toObject()[QLatin1String(name)].toArray();
    return a.isEmpty() ? QString() : a[0].toString();
}

// Lists the part types in the script's order, each multipart container before its children. That
// makes the flat list enough to check the nesting of the built mail.
QStringList Types(const QJsonObject& mail)
{
    QStringList out;
    for (const QJsonValue& v : mail["parts"].toArray())
        out << v["type"].toString();
    return out;
}

}  // namespace

// Builds six combinations of HTML, attachment and picture, sends each through the same account,
// and checks both the SMTP envelope and the mail as an independent parser reads it back.
TEST(SendMail, EveryShapeArrivesAsBuilt)
{
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.user = "alice";
    o.password = "pw";
    o.authRequired = true;
    // With PLAIN withdrawn the client has to use LOGIN, which the authMechanism check below
    // confirms.
    o.excludeMechanisms = {QStringLiteral("PLAIN")};
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();

    ScratchHome home;
    home.write("Notes.txt", "notes\n");
    // The bytes are filler and no real JPEG, so the image/jpeg type expected later cannot come
    // from the content. The size of 2000 checks that the transfer encoding is undone without loss.
    home.write("pic.jpg", QByteArray(2000, '\x42'));
    const QString pic = home.file("pic.jpg");
    const QByteArray att = home.file("Notes.txt").toUtf8();

    TMailAccount account = SmtpAccount(server.port());
    account.SmtpAuth = true;
    account.Login = "alice";       // no SmtpLogin: the incoming login is used
    account.Password = "pw";       // no SmtpPassword: the incoming password is used

    struct Shape { const char* name; bool html; bool withAtt; bool withPic; QStringList types; };
    // The generated plain text beside the HTML is not present in every HTML shape: "html" and
    // "html+both" have a multipart/alternative, while "html+pic" and "html+att" carry the HTML
    // alone. The table holds the builder to exactly these structures.
    const Shape shapes[] = {
        {"plain", false, false, false, {"text/plain"}},
        {"plain+att", false, true, false, {"multipart/mixed", "text/plain", "text/plain"}},
        {"html", true, false, false, {"multipart/alternative", "text/plain", "text/html"}},
        {"html+pic", true, false, true, {"multipart/related", "text/html", "image/jpeg"}},
        {"html+att", true, true, false, {"multipart/mixed", "text/html", "text/plain"}},
        {"html+both", true, true, true, {"multipart/mixed", "multipart/alternative", "text/plain",
                                         "multipart/related", "text/html", "image/jpeg", "text/plain"}},
    };
    int i = 0;
    for (const Shape& s : shapes) {
        OutgoingMailInput in;
        in.to = "Ann <ann@x.org>";
        in.cc = "cc@x.org";
        in.bcc = "hidden@z.org";
        // The subject is UTF-8 and ends in a non-ASCII letter, so it has to be encoded for the
        // header and must decode to the same text on arrival.
        in.subject = QByteArray("Shape ") + s.name + " \xc3\xa4";
        // The literal is split before the "e" because a hex escape takes every hex digit that
        // follows: "\x9fe" would be read as one escape. The second line starts with a dot, which
        // SMTP requires to be doubled on the way and restored by the receiver.
        in.plainLines = {"Gr\xc3\xbc\xc3\x9f" "e", ".dot line"};
        // The HTML names the picture by its local file URL in every shape. Only when the same path
        // is also in relatedFiles is the link expected to become a cid reference.
        in.htmlLines = {"<p>Gr\xc3\xbc\xc3\x9f" "e <img src=\"file://" + pic.toUtf8() + "\"></p>"};
        if (s.withPic)
            in.relatedFiles = {pic};
        if (s.withAtt)
            in.attachments = att;
        // Both texts are filled in for every shape; this flag decides whether the HTML is used.
        in.html = s.html;
        in.account = account;
        OutgoingMailOptions opt;
        opt.dataFolder = home.path();
        PreparedMail p = PrepareOutgoingMail(in, opt);
        // A failed assertion leaves the test here, before p.message is dereferenced; an empty
        // status means the mail was built.
        ASSERT_TRUE(p.status.isEmpty()) << s.name << p.status.toStdString();
        const QString status = SendMailWithAccount(*p.message, account, Env());
        ASSERT_TRUE(status.isEmpty()) << s.name << " " << status.toStdString();
        ++i;
        // The server counts messages over its whole life, so the wait is for the running total.
        // Sends happen one after another, which makes the last received message the one just sent.
        ASSERT_TRUE(server.waitForMessages(i));
        const SmtpTestServer::Received r = server.received().last();
        EXPECT_EQ(r.mailFrom, "me@work.org");
        EXPECT_EQ(r.rcptTos, (QList<QByteArray>{"ann@x.org", "cc@x.org", "hidden@z.org"}));
        EXPECT_EQ(r.authUser, "alice");
        EXPECT_EQ(r.authMechanism, "LOGIN");

        const QJsonObject mail = ParseOne(home, r.data);
        EXPECT_EQ(Types(mail), s.types) << s.name;
        EXPECT_EQ(Header(mail, "Subject"), QString::fromUtf8(in.subject)) << s.name;
        EXPECT_EQ(Header(mail, "To"), "Ann <ann@x.org>");
        EXPECT_EQ(Header(mail, "Cc"), "cc@x.org");
        EXPECT_TRUE(Header(mail, "Bcc").isEmpty());
        EXPECT_EQ(Header(mail, "X-Mailer"), "Vexo-Mail");
        EXPECT_FALSE(mail["eightBit"].toBool()) << s.name;
        for (const QJsonValue& v : mail["parts"].toArray()) {
            // The body and the attached Notes.txt are both text/plain and differ only in the file
            // name. isNull() is true for an explicit JSON null but not for an absent key, so the
            // script has to write null for a part without a name.
            if (v["type"] == "text/plain" && v["filename"].isNull()) {
                EXPECT_EQ(v["charset"].toString(), "iso-8859-15") << s.name;
                QString text = v["text"].toString().trimmed();
                // Line ends are made uniform and outer blank space is trimmed, so the comparison
                // covers the letters, the line break and the single leading dot, not the final
                // line end.
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                EXPECT_EQ(text, QStringLiteral("Gr\u00fc\u00dfe\n.dot line")) << s.name;
            }
            if (v["type"] == "text/plain" && !v["filename"].isNull()) {
                EXPECT_EQ(v["filename"].toString(), "Notes.txt");
            }
            if (v["type"] == "text/html") {
                // Compares for equality, so a cid link that appears without a picture fails just
                // as a missing one does. The name must match the Content-ID of the image part
                // checked below.
                EXPECT_EQ(v["text"].toString().contains("cid:image00"), s.withPic) << s.name;
            }
            if (v["type"] == "image/jpeg") {
                EXPECT_EQ(v["cid"].toString(), "image00");
                EXPECT_EQ(v["size"].toInt(), 2000);
            }
        }
    }
}

// Sends one prepared message three times: to a server that is not trusted, to the same server once
// trusted, and again through a proxy. It also shows that a prepared message can be sent
// repeatedly.
TEST(SendMail, ImplicitTlsAndProxy)
{
    const TestCertificates& certs = TestCerts();
    ASSERT_TRUE(certs.ok) << certs.error.toStdString();
    SmtpTestServer tlsServer;
    SmtpTestServer::Options o;
    // With implicit TLS the handshake comes before any SMTP command, so a rejected certificate
    // shows up as a failure to connect, not as a failure to send.
    o.implicitTls = true;
    ASSERT_TRUE(tlsServer.start(o)) << tlsServer.error().toStdString();

    OutgoingMailInput in;
    in.to = "bob@x.org";
    in.subject = "tls";
    in.plainLines = {"over tls"};
    in.account = SmtpAccount(tlsServer.port());
    in.account.SmtpSsl = 4;
    PreparedMail p = PrepareOutgoingMail(in, OutgoingMailOptions());
    ASSERT_TRUE(p.status.isEmpty());

    // Not trusted: the connect step fails with the reason.
    QString status = SendMailWithAccount(*p.message, in.account, Env());
    EXPECT_TRUE(status.startsWith("Could not connect to the server (")) << status.toStdString();

    SendEnvironment env = Env();
    env.trustedFingerprints = {certs.caFingerprint};
    status = SendMailWithAccount(*p.message, in.account, env);
    ASSERT_TRUE(status.isEmpty()) << status.toStdString();
    // One message in total means the rejected attempt delivered nothing; the proxied send below is
    // therefore the second, at index 1.
    ASSERT_TRUE(tlsServer.waitForMessages(1));
    EXPECT_TRUE(tlsServer.received()[0].tls);

    // Through microsocks with user and password: TLS runs inside the tunnel.
    MicrosocksServer socks;
    ASSERT_TRUE(socks.start("pu", "pp")) << socks.error().toStdString();
    // The same env is extended, so the trusted fingerprint stays in force. It is still needed,
    // because the proxy only carries the bytes and the certificate comes from the mail server
    // behind it.
    env.proxy.useProxy = true;
    env.proxy.version = 3;
    env.proxy.host = QStringLiteral("127.0.0.1");
    env.proxy.port = socks.port();
    env.proxy.authenticate = true;
    env.proxy.user = "pu";
    env.proxy.password = "pp";
    status = SendMailWithAccount(*p.message, in.account, env);
    ASSERT_TRUE(status.isEmpty()) << status.toStdString();
    ASSERT_TRUE(tlsServer.waitForMessages(2));
    EXPECT_TRUE(tlsServer.received()[1].tls);
    EXPECT_EQ(tlsServer.received()[1].rcptTos, (QList<QByteArray>{"bob@x.org"}));
}

TEST(SendMail, FailuresNameTheirStep)
{
    OutgoingMailInput in;
    in.to = "bob@x.org";
    in.plainLines = {"x"};
    in.account = SmtpAccount(FreePort());   // nothing listens
    PreparedMail p = PrepareOutgoingMail(in, OutgoingMailOptions());
    ASSERT_TRUE(p.status.isEmpty());
    QString status = SendMailWithAccount(*p.message, in.account, Env());
    EXPECT_TRUE(status.startsWith("Could not connect to the server (")) << status.toStdString();
    // Together with the prefix this fixes the form "step (reason)" without depending on the
    // wording of the reason.
    EXPECT_TRUE(status.endsWith(")"));

    // A wrong session password: the send step fails and the password is forgotten.
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.user = "alice";
    o.password = "right";
    o.authRequired = true;
    o.excludeMechanisms = {QStringLiteral("PLAIN")};
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();
    TMailAccount account = SmtpAccount(server.port());
    account.SmtpAuth = true;
    // With no saved password the sender has to ask getSessionPassword, which receives the account
    // name "Work", not the login "alice".
    account.SavePassword = false;
    account.SmtpLogin = "alice";
    SendEnvironment env = Env();
    QList<QByteArray> asked, forgotten;
    env.getSessionPassword = [&](const QByteArray& name) { asked << name; return QByteArray("wrong"); };
    env.forgetSessionPassword = [&](const QByteArray& name) { forgotten << name; };
    status = SendMailWithAccount(*p.message, account, env);
    // Logging in belongs to the send step: the connection itself succeeded, so the prefix differs
    // from the one above.
    EXPECT_TRUE(status.startsWith("Could not send the message (")) << status.toStdString();
    // Exactly one entry in each list: the password is asked for once, with no second try in the
    // same send, and then dropped once.
    EXPECT_EQ(asked, (QList<QByteArray>{"Work"}));
    EXPECT_EQ(forgotten, (QList<QByteArray>{"Work"}));

    // The right one goes through and is kept.
    env.getSessionPassword = [&](const QByteArray&) { return QByteArray("right"); };
    // The forget hook from the failed attempt is still installed. Clearing the list makes an empty
    // result prove that a successful login does not drop the password.
    forgotten.clear();
    status = SendMailWithAccount(*p.message, account, env);
    EXPECT_TRUE(status.isEmpty()) << status.toStdString();
    EXPECT_TRUE(forgotten.isEmpty());

    // A saved SmtpPassword wins over the incoming password.
    account.SavePassword = true;
    account.Password = "wrong";
    account.SmtpPassword = "right";
    // A fresh Env() has no password callback, so the password can only come from the account.
    // Using the incoming one, "wrong", would be refused by the server.
    EXPECT_TRUE(SendMailWithAccount(*p.message, account, Env()).isEmpty());
}

// Checks that a web-mail account is sent through the sendWebDavMail hook instead of SMTP, and
// which envelope lines the hook is given.
TEST(SendMail, WebMailAccounts)
{
    OutgoingMailInput in;
    in.to = "a@x.org";
    in.cc = "c@y.org";
    in.bcc = "b@z.org";
    in.plainLines = {"x"};
    in.account = SmtpAccount(25);
    in.account.Protocol = 2;
    PreparedMail p = PrepareOutgoingMail(in, OutgoingMailOptions());
    ASSERT_TRUE(p.status.isEmpty());
    // Without a web-mail server to post to (the account has no URL) nothing is sent.
    EXPECT_EQ(SendMailWithAccount(*p.message, in.account, Env()), "Could not send the message");

    SendEnvironment env = Env();
    QList<QByteArray> posted;
    // Returning false reports a failed post, so the status is the same as without a hook; the
    // captured lines are what show that the hook was reached.
    env.sendWebDavMail = [&](const TMailAccount&, const QList<QByteArray>& lines, const QByteArray&) {
        posted = lines;
        return false;
    };
    EXPECT_EQ(SendMailWithAccount(*p.message, in.account, env), "Could not send the message");
    // Three lines are indexed below. Asking for at least four also requires the message to follow
    // the blank line that ends the envelope.
    ASSERT_GE(posted.size(), 4);
    EXPECT_EQ(posted[0], "MAIL FROM: \"Me\" <me@work.org>");
    // All recipients share one RCPT TO line in the order To, Cc, Bcc, unlike SMTP, where each has
    // its own command.
    EXPECT_EQ(posted[1], "RCPT TO:<a@x.org>, <c@y.org>, <b@z.org>");
    EXPECT_EQ(posted[2], "");
}

// Follows an automatic answer from the filter rule through the worker to the server and into the
// filed copy. Four mails go in and only the first may be answered.
TEST(SendMail, TemplateAnswersThroughTheRules)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const TMailAccount account = SmtpAccount(server.port());

    AnswerEnvironment aenv;
    aenv.send = Env();
    const QByteArray M = kTemplateMarker;
    // Templates form one flat list: a marker, the template name, then its lines. Placeholders also
    // work inside NewSubject, so the subject "Question" gives "Away: Question", and that line
    // leaves no text in the body.
    aenv.templateList = [M] {
        return QList<QByteArray>{M, "Away", "I am away. Your mail: [%Subject%]",
                                 "[%NewSubject{Away: [%Subject%]}%]"};
    };
    QList<TMailFile> filed;
    QList<QByteArray> filedData;
    // The hooks run on the worker's thread while the rules may log from the test's thread, so both
    // lists share this lock. The hooks refer to these locals, which are declared before the worker
    // and so outlive it.
    std::mutex filedMutex;
    aenv.fileCopy = [&](const TMailFile& r, const QByteArray& data) {
        std::lock_guard lock(filedMutex);
        filed << r;
        filedData << data;
        return true;
    };
    QList<QByteArray> log;
    aenv.log = [&](const QByteArray& t) { std::lock_guard lock(filedMutex); log << t; };

    AnswerWorker worker;
    FilterRuleList rules;
    rules.setLines({"1", "0", "1", "", "0", "Away"});   // answer every incoming mail
    FilterEnvironment fenv;
    fenv.ownAddresses = {"me@work.org"};
    fenv.sendAnswer = AnswerOnWorker(worker, aenv);
    fenv.log = [&](const QByteArray& t) { std::lock_guard lock(filedMutex); log << t; };

    // Runs one mail through the rules the way an incoming one would go. The facts come from the
    // two header values; an ordinary mail passes both empty.
    auto file = [&](const QByteArray& from, const QByteArray& autoSubmitted, const QByteArray& precedence) {
        TMailFile mail;
        mail.FromAddress = from;
        mail.Subject = "Question";
        mail.Account = "Work";
        mail.Folder = "In\\";
        FilterCall call;
        call.facts = AutoAnswerFactsFromHeaders(autoSubmitted, precedence);
        ApplyFilterRules(rules, {}, mail, account, call, fenv);
    };
    file("\"Bob\" <Bob@X.org>", "", "");
    file("robot@x.org", "auto-replied", "");   // another responder's answer
    file("list@x.org", "", "bulk");
    file("me@work.org", "", "");               // our own answer coming back
    // Answers are only queued by the rules. After this wait the worker has nothing left to do, so
    // the lists can be read below without the lock.
    worker.waitIdle();

    ASSERT_TRUE(server.waitForMessages(1));
    // The wait above is satisfied by one message or more; the exact count is what shows that the
    // other three mails got no answer.
    ASSERT_EQ(server.received().size(), 1);
    const SmtpTestServer::Received r = server.received()[0];
    // The envelope address is in lower case and without the display name, while the filed copy
    // below keeps the sender as it was written.
    EXPECT_EQ(r.rcptTos, (QList<QByteArray>{"bob@x.org"}));
    EXPECT_EQ(r.mailFrom, "me@work.org");
    ScratchHome home;
    const QJsonObject mail = ParseOne(home, r.data);
    EXPECT_EQ(Header(mail, "Auto-Submitted"), "auto-replied");
    EXPECT_EQ(Header(mail, "Subject"), "Away: Question");
    EXPECT_EQ(mail["parts"].toArray()[0].toObject()["text"].toString().trimmed(), "I am away. Your mail: Question");

    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed[0].Folder, "Sent\\");
    EXPECT_EQ(filed[0].ToAddress, "\"Bob\" <Bob@X.org>");
    EXPECT_EQ(filed[0].Subject, "Away: Question");
    EXPECT_EQ(filed[0].Account, "Work");
    EXPECT_EQ(log.size(), 3);   // the three refused answers

    // The answer of an answer does not start a loop: the reply arrives auto-submitted.
    const AutoAnswerFacts facts = AutoAnswerFactsFromHeaders(Header(mail, "Auto-Submitted").toUtf8(), "");
    EXPECT_TRUE(facts.autoSubmitted);

    // A failed answer is logged and kept in the to-send folder, not filed as sent.
    TMailAccount down = account;
    down.SmtpPort = FreePort();
    TMailFile mail2;
    mail2.FromAddress = "ann@x.org";
    mail2.Subject = "Q2";
    mail2.Account = "Work";
    // Called directly on the test's thread, so the result and the new copy are there on return
    // without a wait. The copy is added after the one from the successful answer, hence index 1.
    const AnswerResult res = SendTemplateAnswer(mail2, "Away", down, aenv);
    EXPECT_TRUE(res.status.startsWith("Could not connect to the server"));
    ASSERT_EQ(filed.size(), 2);
    EXPECT_EQ(filed[1].Folder, "Out\\");
    EXPECT_TRUE(log.last().contains("kept in the to-send folder"));
}

// Sends a receipt through the worker, first directly and then by PostReceipt, and checks that an
// address without an account sends nothing.
TEST(SendMail, ReadingConfirmation)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const TMailAccount account = SmtpAccount(server.port());

    AnswerEnvironment env;
    env.send = Env();
    // Unlike the answer templates this is a single text with CRLF line ends, with the subject
    // directive as its last line.
    env.receiptTemplate = [] {
        return QByteArray("[%OwnName%]  ([%OwnMail%]) has read the following eMail.\r\n\r\n"
                          "MessageId: [%MailId%]\r\nSubject: [%Subject%]\r\nFrom: [%ReplyMail%]\r\n"
                          "To: [%OwnMail%]\r\n[%NewSubject{Confirmation: [%Subject%]}%]");
    };
    env.accountByAddress = [&](const QByteArray& address, TMailAccount& a) {
        if (address != "me@work.org")
            return false;
        a = account;
        return true;
    };
    QList<QByteArray> log;
    env.log = [&](const QByteArray& t) { log << t; };

    AnswerWorker worker;
    // A start value that is not empty, so a job that never ran cannot pass as a success.
    QString status = QStringLiteral("unset");
    worker.post([&] { status = SendReceipt("ID7", "Me@Work.org", "Hello\r\nBcc: x@y.org", "\"Bob\" <bob@x.org>", env); });
    worker.waitIdle();
    EXPECT_TRUE(status.isEmpty()) << status.toStdString();
    ASSERT_TRUE(server.waitForMessages(1));
    const SmtpTestServer::Received r = server.received()[0];
    EXPECT_EQ(r.rcptTos, (QList<QByteArray>{"bob@x.org"}));
    ScratchHome home;
    const QJsonObject mail = ParseOne(home, r.data);
    EXPECT_EQ(Header(mail, "Subject"), "Confirmation: HelloBcc: x@y.org");
    const QString text = mail["parts"].toArray()[0].toObject()["text"].toString();
    // The name and address come from the account the lookup returned, so the address is in its
    // stored lower-case form. The two spaces are in the template and must survive.
    EXPECT_TRUE(text.startsWith("Me  (me@work.org) has read the following eMail.")) << text.toStdString();
    EXPECT_TRUE(text.contains("MessageId: ID7"));

    // Handed to the worker the way the reading pane does it.
    PostReceipt(worker, "ID9", "me@work.org", "Second", "bob@x.org", env);
    worker.waitIdle();
    ASSERT_TRUE(server.waitForMessages(2));

    // No account for the address: nothing is sent.
    EXPECT_EQ(SendReceipt("ID8", "other@x.org", "S", "bob@x.org", env), "no account");
    EXPECT_EQ(server.received().size(), 2);
}

// Checks answers that are queued by the rules and sent later in one go, with one post succeeding
// and one failing.
TEST(SendMail, DeferredWebMailAnswers)
{
    TMailAccount web = SmtpAccount(25);
    web.Protocol = 2;
    AnswerEnvironment env;
    env.send = Env();
    QList<QList<QByteArray>> posts;
    env.send.sendWebDavMail = [&](const TMailAccount&, const QList<QByteArray>& lines, const QByteArray&) {
        posts << lines;
        // The post is recorded before the comparison: the first call sees size 1 and returns true,
        // the second sees 2 and returns false.
        return posts.size() == 1;   // the second post fails
    };
    QList<TMailFile> filed;
    env.fileCopy = [&](const TMailFile& r, const QByteArray&) { filed << r; return true; };
    env.log = [](const QByteArray&) {};

    DeferredAnswerQueue queue;
    FilterRuleList rules;
    rules.setLines({"0", "0", "0", "bob@x.org", "0", "T"});
    FilterEnvironment fenv;
    fenv.answerQueue = &queue;
    // Any direct send fails the test, since queueAnswers must lead to the queue instead. FAIL()
    // needs a function that returns void, which this lambda does.
    fenv.sendAnswer = [](const TMailFile&, const QByteArray&, const TMailAccount&) { FAIL() << "sent at once"; };
    for (int i = 0; i < 2; ++i) {
        TMailFile mail;
        mail.FromAddress = "bob@x.org";
        mail.Account = "Work";
        FilterCall call;
        call.incoming = false;
        call.queueAnswers = true;
        ApplyFilterRules(rules, {}, mail, web, call, fenv);
    }
    ASSERT_EQ(queue.count(), 2);
    // The result counts successful sends, not entries handled. The failed answer also leaves the
    // queue, so it is not tried again from there; its copy in the to-send folder is what remains.
    EXPECT_EQ(DrainDeferredAnswers(queue, env), 1);
    EXPECT_EQ(queue.count(), 0);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0][1], "RCPT TO:<bob@x.org>");
    // Copies are filed in queue order, so the first is the sent one and the second the failed one.
    ASSERT_EQ(filed.size(), 2);
    EXPECT_EQ(filed[0].Folder, "Sent\\");
    EXPECT_EQ(filed[1].Folder, "Out\\");
}

// Uses a real mail store instead of a recording hook, first with a copy that is stored and then
// with an index that cannot be saved.
TEST(SendMail, AnswerCopyIsStored)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ScratchHome home;
    ProgramLocks locks;
    MailStore store(home.path(), "pw", locks);
    ASSERT_TRUE(store.Open());
    home.write("a.txt", "attached");

    AnswerEnvironment env;
    env.send = Env();
    const QByteArray M = kTemplateMarker;
    // The directive carries a full path, and the file has to exist when the answer is built. The
    // path must later appear in the stored mail's attachment list.
    const QByteArray attach = "[%AttachFile{" + home.file("a.txt").toUtf8() + "}%]";
    env.templateList = [M, attach] { return QList<QByteArray>{M, "T", "Thanks" + attach, "[%NewSubject{Re}%]"}; };
    QList<QByteArray> counted;
    // The second callback is told the folder only after a copy was stored, so its list shows
    // whether the folder's count would change.
    env.fileCopy = FileCopyIntoStore(store, [&](const QByteArray& folder) { counted << folder; });
    TMailFile mail;
    mail.FromAddress = "bob@x.org";
    mail.Subject = "Hi";
    mail.Account = "Work";
    const AnswerResult r = SendTemplateAnswer(mail, "T", SmtpAccount(server.port()), env);
    ASSERT_TRUE(r.status.isEmpty()) << r.status.toStdString();
    EXPECT_TRUE(r.filed);
    EXPECT_EQ(counted, (QList<QByteArray>{"Sent\\"}));

    TMailFile stored;
    // The entry is looked up by id, day, sender, subject and recipient together. All five come
    // from the returned copy, so this also checks that the copy matches what was stored.
    ASSERT_TRUE(store.ReadMailHead(r.copy.MailId, FormatDayNumber(r.copy.MailDate), r.copy.FromAddress,
                                   r.copy.Subject, r.copy.ToAddress, stored));
    EXPECT_EQ(stored.Folder, "Sent\\");
    EXPECT_EQ(stored.Subject, "Re");
    EXPECT_EQ(stored.Attachments, (QList<QByteArray>{home.file("a.txt").toUtf8()}));
    const QByteArray source = store.LoadMailSourceText(stored);
    EXPECT_TRUE(source.contains("Auto-Submitted: auto-replied"));
    ASSERT_TRUE(server.waitForMessages(1));

    // A copy counts as filed only when the index that holds it was saved: here MailHeadNew.dat
    // cannot be written (a folder, not empty, stands in its place).
    ASSERT_TRUE(QDir().mkpath(store.mailHeadNewPath() + QStringLiteral("/blocked")));
    QList<QByteArray> logged;
    env.log = [&](const QByteArray& text) { logged << text; };
    counted.clear();
    // The index already holds the first answer, so the check below compares with this count and
    // not with zero.
    const int before = store.mailHeadCount();
    const AnswerResult blocked = SendTemplateAnswer(mail, "T", SmtpAccount(server.port()), env);
    // Sending and filing are reported separately: the mail went out, so the status is empty, while
    // filed is false and the log names the storage failure.
    EXPECT_TRUE(blocked.status.isEmpty()) << blocked.status.toStdString();
    EXPECT_FALSE(blocked.filed);
    EXPECT_TRUE(counted.isEmpty()) << "not counted in its folder";
    EXPECT_EQ(store.mailHeadCount(), before) << "not left in the index either";
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.last().contains("could not be stored")) << logged.last().toStdString();
    store.Close();
}
