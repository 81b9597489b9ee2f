#pragma once
// Real servers for the network tests, started on free loopback ports and stopped by their
// destructors: aiosmtpd (SMTP), Dovecot (POP3, IMAP4, pop3s, imaps), microsocks (SOCKS 5 with
// user and password), dante (SOCKS 4), an HTTPMail server and a small scripted fake server for
// exact transcripts and faults. Everything listens on 127.0.0.1 only. The TLS listeners use a
// test authority and server certificate made with openssl on first use.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace vexo::test {

// A TCP port that is free on 127.0.0.1 at the moment of the call.
quint16 FreePort();
// True once something accepts connections on 127.0.0.1:port, false after `timeoutMs`.
bool WaitForPort(quint16 port, int timeoutMs = 10000);
// A script of tests/harness.
QString HarnessPath(const QString& name);
// The Python every harness script runs under.
inline constexpr const char* kHarnessPython = "/usr/bin/python3";

// The test authority and a server certificate it signed for 127.0.0.1 only (so that a
// connection to "localhost" shows a host name mismatch).
struct TestCertificates {
    bool ok = false;
    QString caCert;       // PEM
    QString serverCert;   // PEM, the server certificate alone
    QString serverChain;  // PEM, server certificate followed by the authority
    QString serverKey;    // PEM
    QByteArray caFingerprint;      // SHA-256, lower-case hex
    QByteArray serverFingerprint;  // SHA-256, lower-case hex
    QString error;
};
// Made once per test program (in a temporary folder that lives until the program ends).
const TestCertificates& TestCerts();

// One child process with its own scratch folder.
class ServerProcess {
public:
    ServerProcess();
    virtual ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    void stop();
    bool running() const;
    QString error() const { return error_; }
    QString folder() const { return dir_.path(); }
    // What the process wrote to stdout and stderr (for failure messages).
    QByteArray output();

protected:
    bool launch(const QString& program, const QStringList& args);
    // A harness script run by kHarnessPython (its path first in `args`), with "--tls-cert" and
    // "--tls-key" of the test certificate when `tls`; waits for the port it writes to `portFile`.
    bool launchHarness(QStringList args, bool tls, const QString& portFile, quint16& port, const QString& what);
    bool fail(const QString& text);
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString error_;
};

// aiosmtpd, run by /usr/bin/python3 (tests/harness/smtp_server.py).
class SmtpTestServer : public ServerProcess {
public:
    struct Options {
        QByteArray user;      // empty: every AUTH fails
        QByteArray password;
        bool authRequired = false;
        bool authRequireTls = false;  // aiosmtpd's auth_require_tls
        bool implicitTls = false;     // aiosmtpd's ssl_context: TLS from the first byte
        QStringList excludeMechanisms;  // aiosmtpd's auth_exclude_mechanism, e.g. {"PLAIN"}
        QList<QByteArray> refuseRecipients;  // answered 550 with a text of the server's own
        double dataDelaySeconds = 0;    // the wait before the end of DATA is answered
    };
    struct Received {
        QByteArray mailFrom;
        QList<QByteArray> rcptTos;
        QByteArray data;  // as received after DATA, dot-stuffing removed
        QByteArray authUser;
        QByteArray authMechanism;
        bool tls = false;  // the message came over TLS
    };
    bool start(const Options& options);
    bool start() { return start(Options()); }
    quint16 port() const { return port_; }
    // Waits until at least `count` messages have arrived (or `timeoutMs` passed).
    bool waitForMessages(int count, int timeoutMs = 15000);
    QList<Received> received() const;

private:
    quint16 port_ = 0;
};

// Dovecot with POP3, IMAP4, pop3s and imaps; users from a passwd-file; maildirs seeded by the test.
class DovecotServer : public ServerProcess {
public:
    // Before start(): a user with a plain-text password (APOP works with it too).
    void addUser(const QByteArray& user, const QByteArray& password);
    bool start();
    quint16 pop3Port() const { return pop3_; }
    quint16 imapPort() const { return imap_; }
    quint16 pop3sPort() const { return pop3s_; }
    quint16 imapsPort() const { return imaps_; }
    // Puts a message into a mailbox ("INBOX" or another name) of `user`; messages get server
    // numbers in the order they are seeded. Works before and after start().
    // `flags` are the maildir flag letters the message starts with ("S" = seen).
    bool seed(const QByteArray& user, const QByteArray& mailbox, const QByteArray& message,
              const QByteArray& flags = QByteArray());
    // Messages now stored in the mailbox (files of the maildir).
    int messageCount(const QByteArray& user, const QByteArray& mailbox) const;
    QString maildir(const QByteArray& user, const QByteArray& mailbox) const;

private:
    QList<QPair<QByteArray, QByteArray>> users_;
    quint16 pop3_ = 0, imap_ = 0, pop3s_ = 0, imaps_ = 0;
    int seeded_ = 0;
};

// microsocks: SOCKS 5, with user and password when given.
class MicrosocksServer : public ServerProcess {
public:
    bool start(const QByteArray& user = QByteArray(), const QByteArray& password = QByteArray());
    quint16 port() const { return port_; }

private:
    quint16 port_ = 0;
};

// dante (danted): SOCKS 4 and 5 without authentication.
class DanteServer : public ServerProcess {
public:
    bool start();
    quint16 port() const { return port_; }

private:
    quint16 port_ = 0;
};

// The scripted fake server (tests/harness/fake_server.py). The script is JSON:
//   {"greeting": "+OK ready",
//    "socks4a": false,                       // expect a SOCKS 4/4a request first
//    "rules": [{"match": "^TOP 3 0$",        // regular expression on the received line
//               "reply": "-ERR no",          // text sent back (CR LF added per line; may hold \n)
//               "raw": false,                // true: reply sent byte for byte
//               "action": "close"|"silent"|"close_after_bytes", "bytes": 100}],
//   (close: after the reply; silent: the reply, then nothing more; close_after_bytes: only the
//    first "bytes" bytes of the reply; "{tag}" in a reply is the received line's first word)
//    "default": "+OK"}
// Every received line goes to the transcript; a SOCKS request is recorded as
// "SOCKS4 <version-byte> <host-or-ip> <port> <user>".
class FakeServer : public ServerProcess {
public:
    bool start(const QByteArray& scriptJson);
    quint16 port() const { return port_; }
    // The lines received so far, across connections ("--- connection" starts each one).
    QList<QByteArray> transcript() const;
    // Only the received command lines of all connections (markers and SOCKS lines left out).
    QList<QByteArray> commands() const;

private:
    quint16 port_ = 0;
};

// A static HTTP server (tests/harness/static_http_server.py) for pages, feeds and downloads: it
// serves the files of a folder by their path and, in their place, the routes of a JSON object
// (files, literal bodies, redirections, generated bodies of a given size, delays; see the
// script). Every request is logged.
class StaticHttpServer : public ServerProcess {
public:
    // `root`: the folder served (the server's own scratch folder when empty); with `tls` over
    // HTTPS with the test certificate.
    bool start(const QString& root = QString(), const QByteArray& routesJson = QByteArray(), bool tls = false);
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by `path` (which starts with "/").
    QString url(const QString& path) const;
    // The requests served so far, as "GET /path".
    QList<QByteArray> requests() const;

private:
    quint16 port_ = 0;
    bool tls_ = false;
};

// The HTTPMail server (tests/harness/httpmail_server.py): one user's mailbox of folders and
// message files, over plain HTTP or HTTPS with the test certificate; Basic authentication when a
// user is set; every request recorded. The configuration (faults, overrides; see the script) is
// read again at every request, so a test may change it between two checks.
class HttpMailTestServer : public ServerProcess {
public:
    struct Options {
        QByteArray user;      // empty: no login asked for
        QByteArray password;
        bool tls = false;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
        QByteArray body;
        bool authorized = false;  // valid credentials came with it
        // The value of the first header of that name (case ignored); empty when none.
        QByteArray header(const char* name) const;
        bool hasHeader(const char* name) const;
    };
    // A folder of the listing: its id (path /folders/<id>/), display name and hm:special value.
    struct Folder {
        QByteArray id;
        QByteArray displayName;
        QByteArray special;
    };

    HttpMailTestServer();
    // Before start(): the folders (default inbox, sentitems, deleteditems).
    void setFolders(const QList<Folder>& folders);
    bool start(const Options& options);
    quint16 port() const { return port_; }
    QByteArray baseUrl() const;  // "http://127.0.0.1:<port>" (https with TLS)
    QByteArray rootUrl() const;  // the account's URL
    // A message file of a folder; listed in name order. Works before and after start().
    bool addMail(const QByteArray& folder, const QByteArray& name, const QByteArray& message);
    QList<QByteArray> mails(const QByteArray& folder) const;
    // One entry of the configuration ("{base}" in texts is the server's own address).
    void setConfig(const QString& key, const QJsonValue& value);
    // One entry of a configuration table keyed by "<folder>/<name>" or a folder.
    void setConfigEntry(const QString& table, const QString& key, const QJsonValue& value);
    QList<Request> requests() const;
    void clearRequests();
    // The bodies of the accepted POSTs, in order.
    QList<QByteArray> posted() const;

private:
    void writeConfig();
    quint16 port_ = 0;
    bool tls_ = false;
    QJsonObject config_;
};

}  // namespace vexo::test
