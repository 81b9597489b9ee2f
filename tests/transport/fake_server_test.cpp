// Exact transcripts and faults against the scripted fake server: the commands as they go on
// the wire, a SOCKS 4a peer, -ERR on TOP, a connection dropped mid-RETR, a silent server, a stop
// and an abort in the middle of a transfer, and the line rules of the reader.

#include "support/servers.h"
#include "transport/imap/imap_client.h"
#include "transport/pop3/pop3_client.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vexo;
using namespace vexo::test;

namespace {

// One answer of the script; texts are bytes (Latin-1), as the fake server reads and sends them.
struct Rule {
    // Not explicit, so that the tests can write a rule as a braced list. fromLatin1 maps each byte
    // to the character of the same number, which keeps a byte such as \xe4 intact on its way into
    // the JSON.
    Rule(const char* m, const char* r, const char* a = "", int b = 0)
        : match(QString::fromLatin1(m)), reply(QString::fromLatin1(r)), action(QString::fromLatin1(a)), bytes(b) {}
    QString match;
    QString reply;
    QString action;
    int bytes;
};

// Builds the JSON text FakeServer::start() takes. `fallback` answers each line that no rule
// matches, so a test needs rules only for the commands whose answer matters to it.
QByteArray Script(const QString& greeting, const QList<Rule>& rules, bool socks4a = false,
                  const char* fallback = "+OK")
{
    QJsonArray list;
    for (const Rule& r : rules) {
        QJsonObject o{{"match", r.match}, {"reply", r.reply}};
        // `action` and `bytes` are left out when unset, so a plain rule holds only its pattern and
        // reply.
        if (!r.action.isEmpty())
            o.insert(QStringLiteral("action"), r.action);
        if (r.bytes)
            o.insert(QStringLiteral("bytes"), r.bytes);
        list.append(o);
    }
    QJsonObject script{{"greeting", greeting}, {"rules", list}, {"default", QString::fromLatin1(fallback)}, {"socks4a", socks4a}};
    return QJsonDocument(script).toJson();
}

// Settings for a direct connection to a server of the test. The idle time-out of 20 s is long
// enough not to interfere; tests about silence or aborts put their own value in its place.
ConnectionSettings Local(quint16 port)
{
    ConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.idleTimeoutMs = 20000;
    s.maxLineLength = kCheckMaxLineLength;
    return s;
}

// USER, PASS, DELE and NOOP have no rule here and get the default "+OK". Each "\n" in a reply goes
// out as CR LF, and the "." at the end of a multi-line reply is its end marker.
const QList<Rule> kPop3Mailbox = {
    {"^STAT$", "+OK 3 300"},
    {"^TOP (\\d) 0$", "+OK\nSubject: head\n..dot header\n\n."},
    {"^LIST 3$", "+OK 3 120"},
    // The body lines ".", "..x" and "..." as a server stuffs them, then the end marker.
    {"^RETR 3$", "+OK\nSubject: three\n\n..\n...x\n....\n."},
    {"^QUIT$", "+OK bye", "close"},
};

}  // namespace

TEST(FakeServer, Pop3CommandsGoOutExactly)
{
    FakeServer server;
    ASSERT_TRUE(server.start(Script("+OK ready", kPop3Mailbox))) << server.error().toStdString();
    std::atomic<bool> stop{false};
    Pop3Client pop(stop);
    ASSERT_TRUE(pop.connect(Local(server.port()), "user name", "pa ss", false)) << pop.errorString().toStdString();
    int count = 0;
    qint64 size = 0;
    ASSERT_TRUE(pop.stat(count, size));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(size, 300);
    QByteArray header, body;
    ASSERT_TRUE(pop.top(3, 0, header));
    EXPECT_EQ(header, "Subject: head\r\n..dot header\r\n\r\n");  // kept as sent: stuffed
    ASSERT_TRUE(pop.list(3, size));
    EXPECT_EQ(size, 120);
    ASSERT_TRUE(pop.retr(3, body));
    // The body comes back still stuffed, without the end marker: the lines stand for ".", "..x"
    // and "...", but no dot has been taken off. Code that uses the result of retr() has to reckon
    // with that.
    EXPECT_EQ(body, "Subject: three\r\n\r\n..\r\n...x\r\n....\r\n");
    ASSERT_TRUE(pop.dele(3));
    ASSERT_TRUE(pop.noop());
    EXPECT_TRUE(pop.quit());
    // The whole dialogue in order. The spaces inside the user name and the password go out
    // unquoted, and nothing is sent beyond what the calls above ask for.
    EXPECT_EQ(server.commands(), (QList<QByteArray>{"USER user name", "PASS pa ss", "STAT", "TOP 3 0", "LIST 3",
                                                    "RETR 3", "DELE 3", "NOOP", "QUIT"}));
}

TEST(FakeServer, Socks4aPeerGetsTheHostName)
{
    FakeServer server;
    ASSERT_TRUE(server.start(Script("+OK ready", kPop3Mailbox, true))) << server.error().toStdString();
    std::atomic<bool> stop{false};
    // Port 110 appears only in the SOCKS request; the connection itself goes to the proxy address
    // below, which is the fake server.
    ConnectionSettings s = Local(110);
    s.host = QStringLiteral("mail.example.test");  // resolved by the proxy, never here
    s.proxy = {SocksVersion::Socks4a, QStringLiteral("127.0.0.1"), server.port(), true, "proxyuser", "unused"};
    Pop3Client pop(stop);
    ASSERT_TRUE(pop.connect(s, "u", "p", false)) << pop.errorString().toStdString();
    EXPECT_TRUE(pop.quit());
    const QList<QByteArray> t = server.transcript();
    ASSERT_GE(t.size(), 2);
    // Entry 0 is the "--- connection" marker, so the SOCKS request is entry 1. It carries the host
    // name unresolved and the proxy's user name; the proxy password has no place in it.
    EXPECT_EQ(t[1], "SOCKS4 4 mail.example.test 110 proxyuser");
    EXPECT_EQ(server.commands(), (QList<QByteArray>{"USER u", "PASS p", "QUIT"}));
}

TEST(FakeServer, Pop3FaultsAreReported)
{
    FakeServer server;
    // The greeting holds a time stamp in angle brackets, which APOP needs for its digest. The RETR
    // answer is cut after 30 bytes, long before any end marker, and STAT gets no answer at all.
    ASSERT_TRUE(server.start(Script("+OK <1.2@fake>", {
        {"^TOP 1 0$", "-ERR TOP not supported"},
        {"^RETR 2$", "+OK\nSubject: cut\n\nfirst line\nsecond line\n", "close_after_bytes", 30},
        {"^STAT$", "", "silent"},
        {"^APOP u ([0-9a-f]{32})$", "+OK"},
    }))) << server.error().toStdString();
    std::atomic<bool> stop{false};

    Pop3Client apop(stop);
    // The last argument asks for APOP: the login is then one command with a digest in place of
    // USER and PASS.
    ASSERT_TRUE(apop.connect(Local(server.port()), "u", "secret", true)) << apop.errorString().toStdString();
    // MD5 of the greeting's time stamp followed by the password.
    EXPECT_EQ(server.commands().last(), "APOP u " + QCryptographicHash::hash("<1.2@fake>secret", QCryptographicHash::Md5).toHex());

    QByteArray text;
    EXPECT_FALSE(apop.top(1, 0, text));
    EXPECT_EQ(apop.errorString(), QStringLiteral("-ERR TOP not supported"));
    EXPECT_TRUE(apop.noop());  // the session goes on
    // The connection ends in the middle of the message. retr() must report that as a failure and
    // not pass the part received off as a whole mail.
    EXPECT_FALSE(apop.retr(2, text));
    EXPECT_TRUE(apop.errorString().contains(QStringLiteral("closed")));
    apop.close();

    Pop3Client silent(stop);
    ConnectionSettings s = Local(server.port());
    // STAT is met with silence, so this one second is how long the call below waits before it
    // fails.
    s.idleTimeoutMs = 1000;
    ASSERT_TRUE(silent.connect(s, "u", "p", false));
    int count = 0;
    qint64 size = 0;
    EXPECT_FALSE(silent.stat(count, size));
    // timedOut() sets a silent server apart from a connection that was closed, as in the RETR
    // above.
    EXPECT_TRUE(silent.transport().timedOut());
    EXPECT_TRUE(silent.errorString().contains(QStringLiteral("sent nothing")));
}

TEST(FakeServer, StopMidTransferSendsNoFurtherCommand)
{
    FakeServer server;
    // The reply stops in the middle of a line and the connection stays open, so retr() is left
    // waiting and only the stop flag can end it soon.
    ASSERT_TRUE(server.start(Script("+OK ready", {
        {"^RETR 2$", "+OK\nSubject: half\n\nthe first lines", "silent"},
    }))) << server.error().toStdString();
    std::atomic<bool> stop{false};
    Pop3Client pop(stop);
    ASSERT_TRUE(pop.connect(Local(server.port()), "u", "p", false));
    ASSERT_TRUE(pop.dele(1));
    std::thread stopper([&] {
        // The pause lets RETR 2 go out first. With the flag set earlier the command would never be
        // sent, and the list of commands checked below would be one short.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    QByteArray body;
    EXPECT_FALSE(pop.retr(2, body));
    // Joined before anything else is checked, as the thread writes to `stop`, a local of this
    // test.
    stopper.join();
    EXPECT_FALSE(pop.dele(2));
    EXPECT_FALSE(pop.noop());
    EXPECT_FALSE(pop.quit());  // no QUIT: the DELE of message 1 is not committed
    EXPECT_EQ(server.commands(), (QList<QByteArray>{"USER u", "PASS p", "DELE 1", "RETR 2"}));

    // abort() from another thread ends a wait on a silent server at once (the time-out is long).
    std::atomic<bool> noStop{false};
    // A flag of its own, because `stop` is still true and would end this session before it began.
    Pop3Client other(noStop);
    ConnectionSettings s = Local(server.port());
    // Ten minutes: if abort() did not break the wait, the test would hang visibly instead of
    // passing through a time-out.
    s.idleTimeoutMs = 600000;
    ASSERT_TRUE(other.connect(s, "u", "p", false));
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.transport().abort();
    });
    EXPECT_FALSE(other.retr(2, body));
    aborter.join();
    EXPECT_FALSE(other.quit());
    // The transcript runs across connections: four commands from the first session (USER, PASS,
    // DELE 1, RETR 2) and three from the second.
    EXPECT_EQ(server.commands().size(), 7);  // USER, PASS, RETR 2 of the second session, nothing after
}

TEST(FakeServer, ImapCommandsAndResponsesAreParsed)
{
    FakeServer server;
    // The script's line breaks go out as CR LF, inside literals too.
    ASSERT_TRUE(server.start(Script("* OK IMAP4rev1 ready", {
        {"^A0001 LOGIN \"me\" \\{3\\}$", "+ go ahead"},
        {"^p\xe4\"$", "A0001 OK logged in"},
        {"^A0002 LIST", "* LIST (\\HasNoChildren) \".\" INBOX\n"
                        "* LIST (\\HasChildren \\Noselect) \".\" \"Work \\\"old\\\"\"\n"
                        "* LIST () NIL {10}\nWith\nCRLF\n"
                        "* LIST (\\HasNoChildren) \".\" INBOX\n"
                        "A0002 OK done"},
        {"^A0003 SELECT \"INBOX\"$", "* FLAGS (\\Seen \\Deleted)\n* 2 EXISTS\n* 0 RECENT\n"
                                     "* OK [UIDVALIDITY 1] ok\nA0003 OK [READ-WRITE] selected"},
        {"^A0004 FETCH 2 \\(RFC822.HEADER\\)$", "* 2 FETCH (RFC822.HEADER {17}\nSubject: x\n\n.\n)\nA0004 OK"},
        {"^A0005 FETCH 2 \\(RFC822.SIZE\\)$", "* 2 FETCH (RFC822.SIZE 1234)\nA0005 OK"},
        {"^A0006 FETCH 2 \\(RFC822\\)$", "* 2 FETCH (FLAGS (\\Seen) RFC822 {7}\n..\n.\n)\nA0006 OK"},
        {"^A0007 STORE", "A0007 OK"},
        {"^A0008 EXPUNGE", "* 2 EXPUNGE\nA0008 OK"},
        {"^A0009 LOGOUT", "* BYE bye\nA0009 OK", "close"},
    }, false, "{tag} BAD unexpected"))) << server.error().toStdString();
    std::atomic<bool> stop{false};
    ImapClient imap(stop);
    ASSERT_TRUE(imap.connect(Local(server.port()), "me", "p\xe4\"")) << imap.errorString().toStdString();
    QList<ImapMailbox> boxes;
    ASSERT_TRUE(imap.list(boxes)) << imap.errorString().toStdString();
    // INBOX is listed twice by the server and both entries are kept; list() does not merge
    // duplicates.
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_EQ(boxes[0].name, "INBOX");
    EXPECT_EQ(boxes[0].delimiter, ".");
    // The backslashes of the quoted string are gone, while the quotes they protected remain.
    EXPECT_EQ(boxes[1].name, "Work \"old\"");
    EXPECT_FALSE(boxes[1].selectable());
    EXPECT_EQ(boxes[2].name, "With\r\nCRLF");
    // A NIL delimiter, meaning a mailbox without hierarchy, becomes an empty one.
    EXPECT_TRUE(boxes[2].delimiter.isEmpty());
    int exists = 0;
    ASSERT_TRUE(imap.select("INBOX", exists));
    EXPECT_EQ(exists, 2);
    QByteArray header, message;
    qint64 size = 0;
    ASSERT_TRUE(imap.fetchHeader(2, header));
    // The literal's 17 bytes are taken by count: 10 + 2 for the subject line, 2 for the empty
    // line, 1 + 2 for the dot. A lone "." is therefore content here and not an end marker as in
    // POP3.
    EXPECT_EQ(header, "Subject: x\r\n\r\n.\r\n");
    ASSERT_TRUE(imap.fetchSize(2, size));
    EXPECT_EQ(size, 1234);
    ASSERT_TRUE(imap.fetchMessage(2, message));
    // Nothing is unstuffed either: the ".." line keeps both its dots.
    EXPECT_EQ(message, "..\r\n.\r\n");
    ASSERT_TRUE(imap.storeDeleted(2));
    ASSERT_TRUE(imap.expunge());
    EXPECT_TRUE(imap.logout());
    // The tag goes up by one with each command. The password literal belongs to A0001 and so takes
    // no number of its own.
    EXPECT_EQ(server.commands(), (QList<QByteArray>{
        "A0001 LOGIN \"me\" {3}", "p\xe4\"", "A0002 LIST \"\" *", "A0003 SELECT \"INBOX\"",
        "A0004 FETCH 2 (RFC822.HEADER)", "A0005 FETCH 2 (RFC822.SIZE)", "A0006 FETCH 2 (RFC822)",
        "A0007 STORE 2 +FLAGS.SILENT (\\Deleted)", "A0008 EXPUNGE", "A0009 LOGOUT"}));
}

TEST(FakeServer, LineReaderSplitsAndCaptures)
{
    const QString longLine(20000, QLatin1Char('a'));
    FakeServer server;
    // All the test data is in the greeting, which is sent on connecting, so the transport can be
    // read without any command. No rules are needed.
    ASSERT_TRUE(server.start(Script(longLine + QStringLiteral("\nnext\na\n..b\n..\n.\nafter"), {})))
        << server.error().toStdString();
    std::atomic<bool> stop{false};

    ConnectionSettings s = Local(server.port());
    s.maxLineLength = kDefaultMaxLineLength;
    Transport t(stop);
    ASSERT_TRUE(t.connect(s));
    QByteArray line;
    ASSERT_TRUE(t.readLine(line));
    // A line of 20000 characters comes in two pieces, 16384 and then 3616. lastReadSplit() is true
    // for the piece that has more to follow and false for the one that ends the line.
    EXPECT_EQ(line.size(), 16384);
    EXPECT_TRUE(t.lastReadSplit());
    ASSERT_TRUE(t.readLine(line));
    EXPECT_EQ(line.size(), 3616);
    EXPECT_FALSE(t.lastReadSplit());
    ASSERT_TRUE(t.readLine(line));
    EXPECT_EQ(line, "next");
    QByteArray captured;
    ASSERT_TRUE(t.captureLines(captured, true));
    // With `true` the stuffing is removed: "..b" becomes ".b" and ".." becomes ".". The lone "."
    // ends the capture and is consumed, so the next read gives "after".
    EXPECT_EQ(captured, "a\r\n.b\r\n.\r\n");
    ASSERT_TRUE(t.readLine(line));
    EXPECT_EQ(line, "after");
    t.close();

    // The raising setting fails instead; a capture keeps the pieces of a split line together.
    s.splitLongLines = false;
    // A new transport for each part: every connection receives the greeting afresh, from its first
    // byte.
    Transport strict(stop);
    ASSERT_TRUE(strict.connect(s));
    EXPECT_FALSE(strict.readLine(line));
    EXPECT_EQ(strict.errorString(), QStringLiteral("Max line length exceeded."));
    s.splitLongLines = true;
    Transport capture(stop);
    ASSERT_TRUE(capture.connect(s));
    captured.clear();
    ASSERT_TRUE(capture.captureLines(captured, false));
    // With `false` the dots stay stuffed. The long line comes back whole, without a line break
    // where it was split at 16384.
    EXPECT_EQ(captured, longLine.toLatin1() + "\r\nnext\r\na\r\n..b\r\n..\r\n");
}

// A server that makes the client hold more than the limits: each answer fails at once with a
// clear text, and the connection is closed (what follows cannot be read in step with it). The
// limits are small here so that no test sends a gigabyte.
TEST(FakeServer, AnswersPastTheLimitsFailAndCloseTheConnection)
{
    const QByteArray longLine(100000, 'x');
    QByteArray bigMessage;  // 1.5 MiB of short lines
    // Built up to 1536 KiB, past the 1 MiB allowed below, out of lines far shorter than the line
    // limit, so only the total size can be what fails.
    for (int i = 0; bigMessage.size() < 1536 * 1024; ++i)
        bigMessage += "line " + QByteArray::number(i) + "\n";
    // 60000 brackets stay under the 64 KiB line limit, so it is the depth of 30000 lists that the
    // answer fails on.
    const QByteArray nested = QByteArray(30000, '(') + QByteArray(30000, ')');
    struct Case {
        const char* name;
        bool imap;
        QByteArray greeting;
        QByteArray answer;  // to RETR 1 or to the IMAP FETCH
        const char* error;
    };
    // The literal case sends only the announcement of 2000000 bytes and then falls silent: the
    // client has to refuse it by the number alone, without waiting for the data.
    const Case cases[] = {
        {"POP3 greeting line", false, "+OK " + longLine, "", "a line longer than 64 KiB"},
        {"POP3 message", false, "+OK ready", "+OK\n" + bigMessage + ".", "a message larger than 1 MiB"},
        {"IMAP literal", true, "* OK ready", "* 1 FETCH (RFC822.HEADER {2000000}",
         "announced 2000000 bytes at once, more than 1 MiB"},
        {"IMAP line", true, "* OK ready", "* 1 FETCH (RFC822.HEADER \"" + longLine + "\")\nA0002 OK",
         "a line longer than 64 KiB"},
        {"IMAP nesting", true, "* OK ready", "* 1 FETCH " + nested + "\nA0002 OK", "nests lists more than 100 deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Rule> rules{
            {c.imap ? "^A0002 FETCH" : "^RETR 1$", c.answer.constData(), c.imap ? "silent" : ""},
            {"^A0001 LOGIN", "A0001 OK"},
            {"^USER|^PASS", "+OK"},
        };
        FakeServer server;
        ASSERT_TRUE(server.start(Script(QString::fromLatin1(c.greeting), rules, false, c.imap ? "{tag} OK" : "+OK")))
            << server.error().toStdString();
        std::atomic<bool> stop{false};
        ConnectionSettings s = Local(server.port());
        s.limits.maxMailBytes = 1 << 20;
        s.limits.maxLineBytes = 64 * 1024;
        QString error;
        if (c.imap) {
            ImapClient imap(stop);
            QByteArray header;
            // The greeting case already fails in connect(), the others in the second call; &&
            // covers both and skips the command when there is no connection.
            EXPECT_FALSE(imap.connect(s, "me", "pw") && imap.fetchHeader(1, header));
            error = imap.errorString();
            EXPECT_FALSE(imap.isConnected());
            EXPECT_TRUE(imap.transport().overLimit());
        } else {
            Pop3Client pop(stop);
            QByteArray message;
            EXPECT_FALSE(pop.connect(s, "me", "pw", false) && pop.retr(1, message));
            error = pop.errorString();
            EXPECT_FALSE(pop.isConnected());
            EXPECT_TRUE(pop.transport().overLimit());
        }
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

#include <QElapsedTimer>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A resolver that answers only when the test lets it (or after 20 s), with 127.0.0.1.
struct SlowResolver {
    SlowResolver()
    {
        // The resolver holds its own copy of the shared future, so a lookup that is still waiting
        // does not depend on this object staying alive.
        std::shared_future<void> released = gate.get_future().share();
        SetHostResolver([released](const QByteArray&, HostAddressList& out) {
            released.wait_for(std::chrono::seconds(20));
            out.addresses.push_back(QHostAddress(QHostAddress::LocalHost));
            return true;
        });
    }
    ~SlowResolver()
    {
        // Released first, so that lookups still waiting after a stop or an abort can finish, and
        // then an empty resolver replaces this one.
        gate.set_value();
        SetHostResolver({});
    }
    std::promise<void> gate;
};

}  // namespace

// A name lookup is waited for in stoppable slices: a stop or an abort ends the wait for a
// resolver that does not answer, and an answer that comes is used.
TEST(NameLookup, StopAndAbortEndTheWaitForASlowResolver)
{
    FakeServer server;
    ASSERT_TRUE(server.start(Script("+OK ready", {})));
    {
        SlowResolver slow;
        for (const bool viaAbort : {false, true}) {
            SCOPED_TRACE(viaAbort ? "abort" : "stop");
            std::atomic<bool> stop{false};
            Transport t(stop);
            ConnectionSettings s = Local(server.port());
            s.host = QStringLiteral("slow.example");
            QElapsedTimer timer;
            timer.start();
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (viaAbort)
                    t.abort();
                else
                    stop = true;
            });
            EXPECT_FALSE(t.connect(s));
            stopper.join();
            // Far below the 20 s the resolver may take, so only the stop or the abort can have
            // ended the wait, which began about 300 ms before.
            EXPECT_LT(timer.elapsed(), 2000);
        }
    }
    // The resolver's answer is connected to.
    SetHostResolver([](const QByteArray& name, HostAddressList& out) {
        if (name != "mail.example")
            return false;
        out.addresses.push_back(QHostAddress(QHostAddress::LocalHost));
        return true;
    });
    std::atomic<bool> stop{false};
    Transport t(stop);
    ConnectionSettings s = Local(server.port());
    s.host = QStringLiteral("mail.example");
    EXPECT_TRUE(t.connect(s)) << t.errorString().toStdString();
    QByteArray line;
    EXPECT_TRUE(t.readLine(line));
    EXPECT_EQ(line, "+OK ready");
    // The resolver returns false for this name, and the error has to name the host that was not
    // found.
    s.host = QStringLiteral("unknown.example");
    Transport u(stop);
    EXPECT_FALSE(u.connect(s));
    EXPECT_TRUE(u.errorString().contains(QLatin1String("Could not find the host unknown.example")));
    // The resolver is shared by the whole test program; left in place it would answer the lookups
    // of later tests as well.
    SetHostResolver({});
}

// abort() shuts down the transport's own connection only: after the server closed it and the
// system gave its number to a new descriptor, an abort leaves that one alone, and an abort of a
// live connection still breaks the wait on it.
TEST(TransportAbort, ShutsDownOnlyTheConnectionItOwns)
{
    FakeServer server;
    ASSERT_TRUE(server.start(Script("+OK ready", {{"^QUIT$", "+OK bye", "close"}, {"^WAIT$", "", "silent"}})));
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> stop{false};
        Transport t(stop);
        ASSERT_TRUE(t.connect(Local(server.port())));
        QByteArray line;
        ASSERT_TRUE(t.readLine(line));
        ASSERT_TRUE(t.writeLine("QUIT"));
        ASSERT_TRUE(t.readLine(line));
        // QUIT has been answered and the server has closed, so this read meets the end of the
        // stream and fails.
        EXPECT_FALSE(t.readLine(line)) << "the server closed the connection";
        int pair[2];
        // A new descriptor takes the lowest free number, so one end of the pair can get the number
        // the transport's socket had.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::thread([&] { t.abort(); }).join();
        char c = 'x';
        EXPECT_EQ(::write(pair[1], &c, 1), 1);
        // A byte passes through the pair only if neither end was shut down; after a shutdown the
        // read would return 0 instead of 1.
        EXPECT_EQ(::read(pair[0], &c, 1), 1) << "a descriptor the transport does not own was shut down";
        ::close(pair[0]);
        ::close(pair[1]);
    }
    std::atomic<bool> stop{false};
    Transport live(stop);
    ASSERT_TRUE(live.connect(Local(server.port())));
    QByteArray line;
    ASSERT_TRUE(live.readLine(line));
    // WAIT has an empty, silent answer: the connection stays open and the next read blocks.
    ASSERT_TRUE(live.writeLine("WAIT"));
    QElapsedTimer timer;
    timer.start();
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        live.abort();
    });
    EXPECT_FALSE(live.readLine(line));
    aborter.join();
    // The idle time-out of Local() is 20 s, so a read that ends within 2 s was ended by the abort.
    EXPECT_LT(timer.elapsed(), 2000);
}
