#include "support/servers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::test {

namespace {

// Creates the parent folders first, so callers can name a path in a folder that does not exist
// yet. An existing file is replaced, and a short or failed write gives false.
bool WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// A missing file and an empty one both give an empty array. The polling and log readers below rely
// on this: a file that the child has not created yet reads as "nothing there".
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a command to its end, for at most 60 seconds. Success means a normal exit with code 0; the
// exit status is tested before the code because the code means nothing after a crash. `error` may
// be null.
bool RunTool(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Standard error is merged into the output, so the tool's own complaint follows the
        // command line in this text.
        if (error)
            *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// SHA-256 over the first certificate of the file, as 64 lower-case hex digits without colons.
// Empty when the file holds no readable certificate, which TestCerts() uses as its final check.
QByteArray Fingerprint(const QString& pemPath)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    return certs.isEmpty() ? QByteArray() : certs.first().digest(QCryptographicHash::Sha256).toHex();
}

// Waits for a file that a harness script writes when it is ready (holding its port).
// The lines a server logged, one per line of its log file.
QList<QByteArray> ReadLogLines(const QString& path)
{
    // Drops just the final line end: "a\nb\n" gives two lines, not a third empty one. Blank lines
    // in the middle are kept.
    QByteArray data = ReadFile(path);
    if (data.endsWith('\n'))
        data.chop(1);
    // Splitting an empty array would give a list with one empty entry, so a log without lines has
    // to be answered here.
    if (data.isEmpty())
        return {};
    return data.split('\n');
}

// Polls every 20 ms and returns the number found in the file. 0 stands for failure, including a
// file whose text is not a number, so callers need just one test.
quint16 WaitForPortFile(const QString& path, QProcess* process, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QByteArray text = ReadFile(path).trimmed();
        if (!text.isEmpty())
            return quint16(text.toUInt());
        if (process && process->state() == QProcess::NotRunning)
            return 0;
        QThread::msleep(20);
    }
    return 0;
}

// The owner Dovecot accesses the test mail as: the package's "dovecot" user when running as
// root (Dovecot refuses root for mail), else the current user.
void MailOwner(uint& uid, uint& gid)
{
    uid = ::getuid();
    gid = ::getgid();
    if (uid == 0) {
        // Without such an account the ids stay 0, and GiveToMailOwner() then finds that the owner
        // is already the current user and changes nothing.
        if (const passwd* pw = ::getpwnam("dovecot")) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
    }
}

// Hands a folder tree to the mail owner, and lets it reach the tree from the scratch folder.
void GiveToMailOwner(const QString& root, const QString& path)
{
    // `path` has to lie below `root`: the walk upwards compares lengths, not names.
    uint uid = 0, gid = 0;
    MailOwner(uid, gid);
    // Ownership needs changing when root runs the tests for another user; otherwise the files
    // already belong to the right one.
    if (uid == ::getuid())
        return;
    ::chmod(QFile::encodeName(root).constData(), 0755);
    // Goes from the path up to, but not including, the root. With root /t/x and path
    // /t/x/mail/u/cur it changes cur, then u, then mail, and stops when p is /t/x.
    QString p = path;
    while (p.size() > root.size()) {
        // Ends at the first failure, so a path that does not exist, such as the subscriptions file
        // of a user with mail in INBOX alone, leaves its parents as they were.
        if (::chown(QFile::encodeName(p).constData(), uid, gid) != 0)
            break;
        p = QFileInfo(p).absolutePath();
    }
}

}  // namespace

// Lets the system pick a port by listening on port 0, then gives it up again. The number is not
// reserved, so it should be used soon. Returns 0 if listening fails.
quint16 FreePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Tries a new connection until one is accepted. The server sees that probe as a client that
// connects and leaves at once; harness scripts are awaited through their port file instead, so
// their logs hold no such visit. The last attempt may run somewhat past the timeout.
bool WaitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(500)) {
            s.abort();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QString HarnessPath(const QString& name)
{
    return QStringLiteral(VEXO_TEST_HARNESS) + QLatin1Char('/') + name;
}

// Makes the certificates once per test process and hands out the same object from then on. The
// files stay until the static folder is destroyed at exit. Callers have to look at `ok` before
// using the paths.
const TestCertificates& TestCerts()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static TestCertificates certs;
    static bool made = false;
    if (made)
        return certs;
    // Set before the work, so a failure is remembered too: later calls return the same error at
    // once instead of running openssl again.
    made = true;
    dir = std::make_unique<QTemporaryDir>();
    const QString d = dir->path() + QLatin1Char('/');
    certs.caCert = d + QStringLiteral("ca.pem");
    certs.serverCert = d + QStringLiteral("server.pem");
    certs.serverChain = d + QStringLiteral("server-chain.pem");
    certs.serverKey = d + QStringLiteral("server-key.pem");
    const QString caKey = d + QStringLiteral("ca-key.pem");
    const QString csr = d + QStringLiteral("server.csr");
    const QString ext = d + QStringLiteral("server.ext");
    WriteFile(ext, "basicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=IP:127.0.0.1\n");
    const QString openssl = QStringLiteral("openssl");
    // Each step needs the files of the one before: the authority with its key, then the server key
    // and signing request, then the certificate signed by the authority. The first failure skips
    // the rest and leaves its output in certs.error.
    if (!RunTool(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", certs.caCert,
                           "-days", "30", "-subj", "/CN=Vexo Test Authority",
                           "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign"}, &certs.error) ||
        !RunTool(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", certs.serverKey, "-out", csr,
                           "-subj", "/CN=Vexo Test Server"}, &certs.error) ||
        !RunTool(openssl, {"x509", "-req", "-in", csr, "-CA", certs.caCert, "-CAkey", caKey, "-CAcreateserial",
                           "-out", certs.serverCert, "-days", "30", "-extfile", ext}, &certs.error))
        return certs;
    // The server's own certificate must come first and its issuer after it, as TLS expects of a
    // chain file.
    WriteFile(certs.serverChain, ReadFile(certs.serverCert) + ReadFile(certs.caCert));
    certs.caFingerprint = Fingerprint(certs.caCert);
    certs.serverFingerprint = Fingerprint(certs.serverCert);
    // openssl may have reported success, but the set counts as usable when Qt could read both
    // certificates back.
    certs.ok = !certs.caFingerprint.isEmpty() && !certs.serverFingerprint.isEmpty();
    if (!certs.ok)
        certs.error = QStringLiteral("could not read the test certificates");
    return certs;
}

// ---------------------------------------------------------------------------------------------

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess()
{
    // Runs before the members are destroyed, so dir_ is still there while the child shuts down.
    stop();
}

// Common way out of a failed start. It returns false so that callers can write `return fail(...)`.
bool ServerProcess::fail(const QString& text)
{
    error_ = text;
    // The output has to be fetched before stop(), which drops process_ and with it everything not
    // yet read.
    if (process_)
        error_ += QStringLiteral("\n") + QString::fromLocal8Bit(output());
    stop();
    return false;
}

// Reading consumes: a second call returns just what arrived since the first. Empty when there is
// no process, also after stop().
QByteArray ServerProcess::output()
{
    if (!process_)
        return QByteArray();
    return process_->readAll();
}

// Success means that the program was executed, not that it is listening yet; each start() waits
// for that itself. Standard error is merged in, so output() carries both streams.
bool ServerProcess::launch(const QString& program, const QStringList& args)
{
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setWorkingDirectory(dir_.path());
    process_->start(program, args);
    if (!process_->waitForStarted(10000))
        return fail(program + QStringLiteral(" did not start: ") + process_->errorString());
    return true;
}

// Shared start of the harness scripts that can speak TLS. `args` is a copy, so the certificate
// options can be appended here. `port` receives the number the script reported, or 0 if none came
// within 20 seconds.
bool ServerProcess::launchHarness(QStringList args, bool tls, const QString& portFile, quint16& port,
                                  const QString& what)
{
    if (tls) {
        const TestCertificates& c = TestCerts();
        if (!c.ok)
            return fail(QStringLiteral("no test certificates: ") + c.error);
        args << QStringLiteral("--tls-cert") << c.serverChain << QStringLiteral("--tls-key") << c.serverKey;
    }
    if (!launch(QString::fromLatin1(kHarnessPython), args))
        return false;
    port = WaitForPortFile(portFile, process_.get(), 20000);
    if (!port)
        return fail(what + QStringLiteral(" did not come up"));
    return true;
}

bool ServerProcess::running() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

// Asks the child to end and gives it 5 seconds, so that a server with children of its own, such as
// Dovecot, can end them too; kill() leaves no chance for that. Calling it again, or before any
// launch, does nothing.
void ServerProcess::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

// ---------------------------------------------------------------------------------------------

bool SmtpTestServer::start(const Options& o)
{
    // No port is passed to the script; the one it uses comes back through this file.
    const QString portFile = dir_.path() + QStringLiteral("/port");
    QStringList args{HarnessPath(QStringLiteral("smtp_server.py")), QStringLiteral("--port-file"), portFile,
                     QStringLiteral("--record-dir"), dir_.path() + QStringLiteral("/received")};
    // An empty user means no account at all, and the password is then ignored.
    if (!o.user.isEmpty())
        args << QStringLiteral("--user") << QString::fromUtf8(o.user) << QStringLiteral("--password")
             << QString::fromUtf8(o.password);
    if (o.authRequired)
        args << QStringLiteral("--auth-required");
    // Passed in both cases, so the script's own default plays no part.
    args << QStringLiteral("--auth-require-tls") << (o.authRequireTls ? QStringLiteral("true") : QStringLiteral("false"));
    for (const QString& m : o.excludeMechanisms)
        args << QStringLiteral("--auth-exclude-mechanism") << m;
    for (const QByteArray& r : o.refuseRecipients)
        args << QStringLiteral("--refuse-recipient") << QString::fromUtf8(r);
    if (o.dataDelaySeconds > 0)
        args << QStringLiteral("--data-delay") << QString::number(o.dataDelaySeconds);
    return launchHarness(args, o.implicitTls, portFile, port_, QStringLiteral("aiosmtpd"));
}

// Reads the record folder again at each turn. More messages than asked for also count: with
// `count` 2, three received messages give true. With a timeout of 0 nothing is looked at and the
// result is false.
bool SmtpTestServer::waitForMessages(int count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (received().size() >= count)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Each message is a pair of files, the raw text in name.eml and the envelope in name.json. The
// list follows the file names. If the JSON is missing or unreadable the message is still listed,
// with empty envelope fields and tls false.
QList<SmtpTestServer::Received> SmtpTestServer::received() const
{
    QList<Received> out;
    const QDir d(dir_.path() + QStringLiteral("/received"));
    const QStringList names = d.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        Received r;
        r.data = ReadFile(d.filePath(name));
        const QJsonObject meta =
            QJsonDocument::fromJson(ReadFile(d.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".json")))).object();
        r.mailFrom = meta.value(QStringLiteral("mail_from")).toString().toUtf8();
        for (const QJsonValue& v : meta.value(QStringLiteral("rcpt_tos")).toArray())
            r.rcptTos.append(v.toString().toUtf8());
        r.authUser = meta.value(QStringLiteral("auth_user")).toString().toUtf8();
        r.authMechanism = meta.value(QStringLiteral("auth_mechanism")).toString().toUtf8();
        r.tls = meta.value(QStringLiteral("tls")).toBool();
        out.append(r);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

void DovecotServer::addUser(const QByteArray& user, const QByteArray& password)
{
    // Has to be called before start(), which writes the password file from this list.
    users_.append({user, password});
}

// Maps a mailbox to its folder in the Maildir++ layout: INBOX, in any case, is the user's folder
// itself, and other mailboxes are subfolders with a leading dot. For user u, "Work" gives
// mail/u/.Work.
QString DovecotServer::maildir(const QByteArray& user, const QByteArray& mailbox) const
{
    QString path = dir_.path() + QStringLiteral("/mail/") + QString::fromUtf8(user);
    if (mailbox.compare("INBOX", Qt::CaseInsensitive) != 0)
        path += QStringLiteral("/.") + QString::fromUtf8(mailbox);
    return path;
}

// Puts a message straight into the mailbox on disk, so it needs no running server. `flags` are
// Maildir letters, such as S for seen.
bool DovecotServer::seed(const QByteArray& user, const QByteArray& mailbox, const QByteArray& message,
                         const QByteArray& flags)
{
    const QString box = maildir(user, mailbox);
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(box + QLatin1Char('/') + QLatin1String(sub));
    if (mailbox.compare("INBOX", Qt::CaseInsensitive) != 0) {
        // Make the folder known to LIST.
        QFile subs(dir_.path() + QStringLiteral("/mail/") + QString::fromUtf8(user) + QStringLiteral("/subscriptions"));
        if (subs.open(QIODevice::Append))
            subs.write(mailbox + "\n");
    }
    // The counter runs across all users and mailboxes, which keeps names unique. With seeded_ at 1
    // and flags "S" the name becomes 1700000001.M000001P1.vexotest:2,S.
    ++seeded_;
    // Names that sort in seeding order give the server numbers in that order.
    const QString name = QStringLiteral("%1.M%2P1.vexotest:2,").arg(1700000000 + seeded_).arg(seeded_, 6, 10, QLatin1Char('0'))
        + QString::fromLatin1(flags);
    // Goes to cur and not new, because a name with a flag part belongs there in a Maildir.
    if (!WriteFile(box + QStringLiteral("/cur/") + name, message))
        return false;
    // What was created as root has to be handed over, or the mail user could not change it.
    for (const char* sub : {"cur", "new", "tmp"})
        GiveToMailOwner(dir_.path(), box + QLatin1Char('/') + QLatin1String(sub));
    GiveToMailOwner(dir_.path(), box + QStringLiteral("/cur/") + name);
    GiveToMailOwner(dir_.path(), dir_.path() + QStringLiteral("/mail/") + QString::fromUtf8(user) + QStringLiteral("/subscriptions"));
    return true;
}

// Counts both new, where mail lies that no client has seen yet, and cur. Files in tmp are
// deliveries in progress and are left out. A mailbox that does not exist has 0 messages.
int DovecotServer::messageCount(const QByteArray& user, const QByteArray& mailbox) const
{
    const QString box = maildir(user, mailbox);
    return int(QDir(box + QStringLiteral("/cur")).entryList(QDir::Files).size() +
               QDir(box + QStringLiteral("/new")).entryList(QDir::Files).size());
}

// Prepares folders, users and configuration, then launches. The configuration is written last
// because it contains the mail owner's ids and the four ports.
bool DovecotServer::start()
{
    const TestCertificates& c = TestCerts();
    if (!c.ok)
        return fail(QStringLiteral("no test certificates: ") + c.error);
    const QString base = dir_.path();
    for (const char* sub : {"run", "state", "home", "mail"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    // The server gets its own copies, so narrowing the key's permissions does not touch the files
    // shared with other servers.
    WriteFile(base + QStringLiteral("/server-chain.pem"), ReadFile(c.serverChain));
    WriteFile(base + QStringLiteral("/server-key.pem"), ReadFile(c.serverKey));
    QFile::setPermissions(base + QStringLiteral("/server-key.pem"), QFile::ReadOwner | QFile::WriteOwner);
    QByteArray users;
    for (const auto& u : std::as_const(users_)) {
        // One passwd-file entry with the remaining fields empty: user u with password x gives
        // "u:{PLAIN}x::::::". A colon separates fields, so neither value may contain one.
        users += u.first + ":{PLAIN}" + u.second + "::::::\n";
        // Gives a user an INBOX even if no message was seeded.
        for (const char* sub : {"cur", "new", "tmp"}) {
            QDir().mkpath(maildir(u.first, "INBOX") + QLatin1Char('/') + QLatin1String(sub));
            GiveToMailOwner(base, maildir(u.first, "INBOX") + QLatin1Char('/') + QLatin1String(sub));
        }
        QDir().mkpath(base + QStringLiteral("/home/") + QString::fromUtf8(u.first));
        GiveToMailOwner(base, base + QStringLiteral("/home/") + QString::fromUtf8(u.first));
    }
    // With at least one user the calls above have already reached these two folders; without users
    // they are handed over here.
    GiveToMailOwner(base, base + QStringLiteral("/mail"));
    GiveToMailOwner(base, base + QStringLiteral("/home"));
    WriteFile(base + QStringLiteral("/users"), users);
    pop3_ = FreePort();
    imap_ = FreePort();
    pop3s_ = FreePort();
    imaps_ = FreePort();
    QByteArray conf = ReadFile(HarnessPath(QStringLiteral("dovecot.conf.in")));
    if (conf.isEmpty())
        return fail(QStringLiteral("tests/harness/dovecot.conf.in is missing"));
    uint uid = 0, gid = 0;
    MailOwner(uid, gid);
    conf.replace("@MAIL_UID@", QByteArray::number(uid));
    conf.replace("@MAIL_GID@", QByteArray::number(gid));
    conf.replace("@BASE@", base.toUtf8());
    // Process id and port together tell apart servers of parallel test runs and several servers
    // within one test, as in "4321-40001".
    conf.replace("@INSTANCE@", QByteArray::number(QCoreApplication::applicationPid()) + "-" + QByteArray::number(pop3_));
    conf.replace("@POP3_PORT@", QByteArray::number(pop3_));
    conf.replace("@IMAP_PORT@", QByteArray::number(imap_));
    conf.replace("@POP3S_PORT@", QByteArray::number(pop3s_));
    conf.replace("@IMAPS_PORT@", QByteArray::number(imaps_));
    const QString confPath = base + QStringLiteral("/dovecot.conf");
    WriteFile(confPath, conf);
    // -F keeps Dovecot in the foreground. Otherwise the launched process would go to the
    // background, and stop() would have nothing to end.
    if (!launch(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"), confPath}))
        return false;
    // All four listeners must accept a connection. The 15 seconds apply to each port in turn, not
    // to the sum.
    for (quint16 p : {pop3_, imap_, pop3s_, imaps_})
        if (!WaitForPort(p, 15000) || !running())
            return fail(QStringLiteral("Dovecot did not come up:\n") +
                        QString::fromLocal8Bit(ReadFile(base + QStringLiteral("/dovecot.log"))));
    // A listener that could not bind (its port taken meanwhile) shows as a fatal line.
    if (ReadFile(base + QStringLiteral("/dovecot.log")).contains("Fatal:"))
        return fail(QStringLiteral("Dovecot reported a fatal error:\n") +
                    QString::fromLocal8Bit(ReadFile(base + QStringLiteral("/dovecot.log"))));
    return true;
}

// ---------------------------------------------------------------------------------------------

bool MicrosocksServer::start(const QByteArray& user, const QByteArray& password)
{
    // The port is chosen here and passed on the command line, so readiness is found by connecting.
    port_ = FreePort();
    QStringList args{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_)};
    // With an empty user the proxy asks for no login, and the password is ignored.
    if (!user.isEmpty())
        args << QStringLiteral("-u") << QString::fromUtf8(user) << QStringLiteral("-P") << QString::fromUtf8(password);
    if (!launch(QStringLiteral("/usr/bin/microsocks"), args))
        return false;
    if (!WaitForPort(port_))
        return fail(QStringLiteral("microsocks did not come up"));
    return true;
}

bool DanteServer::start()
{
    port_ = FreePort();
    const QString base = dir_.path();
    // Dante applies two sets of rules: "client pass" admits the connection to the proxy, "socks
    // pass" the request made through it. Both are limited to loopback, and of the commands just
    // TCP connect is allowed, so tests cannot reach outside hosts through it.
    const QByteArray conf =
        "logoutput: " + base.toUtf8() + "/danted.log\n"
        "internal: 127.0.0.1 port = " + QByteArray::number(port_) + "\n"
        "external: 127.0.0.1\n"
        "clientmethod: none\n"
        "socksmethod: none\n"
        "user.privileged: root\n"
        "user.unprivileged: nobody\n"
        "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
        "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n  protocol: tcp\n}\n";
    const QString confPath = base + QStringLiteral("/danted.conf");
    WriteFile(confPath, conf);
    // Without the -D option danted stays in the foreground as a direct child, which stop() can
    // end. -N 1 asks for a single server process.
    if (!launch(QStringLiteral("/usr/sbin/danted"),
                {QStringLiteral("-f"), confPath, QStringLiteral("-p"), base + QStringLiteral("/danted.pid"),
                 QStringLiteral("-N"), QStringLiteral("1")}))
        return false;
    if (!WaitForPort(port_))
        return fail(QStringLiteral("dante did not come up: ") +
                    QString::fromLocal8Bit(ReadFile(base + QStringLiteral("/danted.log"))));
    return true;
}

// ---------------------------------------------------------------------------------------------

bool FakeServer::start(const QByteArray& scriptJson)
{
    const QString script = dir_.path() + QStringLiteral("/script.json");
    const QString portFile = dir_.path() + QStringLiteral("/port");
    // Must be on disk before the launch, since the child is given just its path.
    WriteFile(script, scriptJson);
    if (!launch(QString::fromLatin1(kHarnessPython),
                {HarnessPath(QStringLiteral("fake_server.py")), QStringLiteral("--script"), script,
                 QStringLiteral("--port-file"), portFile, QStringLiteral("--transcript"),
                 dir_.path() + QStringLiteral("/transcript")}))
        return false;
    port_ = WaitForPortFile(portFile, process_.get(), 20000);
    if (!port_)
        return fail(QStringLiteral("the fake server did not come up"));
    return true;
}

QList<QByteArray> FakeServer::transcript() const
{
    return ReadLogLines(dir_.path() + QStringLiteral("/transcript"));
}

// The transcript without its lines that start with "--- " or "SOCKS"; the rest keeps its order.
QList<QByteArray> FakeServer::commands() const
{
    QList<QByteArray> out;
    for (const QByteArray& l : transcript())
        if (!l.startsWith("--- ") && !l.startsWith("SOCKS"))
            out.append(l);
    return out;
}

// ---------------------------------------------------------------------------------------------

bool StaticHttpServer::start(const QString& root, const QByteArray& routesJson, bool tls)
{
    // With an empty `root` the server's own folder is served, which is also where the port file,
    // the request log and routes.json are kept.
    const QString portFile = dir_.path() + QStringLiteral("/port");
    QStringList args{HarnessPath(QStringLiteral("static_http_server.py")), QStringLiteral("--root"),
                     root.isEmpty() ? dir_.path() : root, QStringLiteral("--port-file"), portFile,
                     QStringLiteral("--log"), dir_.path() + QStringLiteral("/requests")};
    if (!routesJson.isEmpty()) {
        const QString routes = dir_.path() + QStringLiteral("/routes.json");
        WriteFile(routes, routesJson);
        args << QStringLiteral("--routes") << routes;
    }
    // Remembered for url(), which picks the scheme by it.
    tls_ = tls;
    return launchHarness(args, tls, portFile, port_, QStringLiteral("the static HTTP server"));
}

QString StaticHttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port_).arg(path);
}

QList<QByteArray> StaticHttpServer::requests() const
{
    return ReadLogLines(dir_.path() + QStringLiteral("/requests"));
}

}  // namespace vexo::test

// ---------------------------------------------------------------------------------------------

namespace vexo::test {

// Names are compared without regard to case, and the first of several equal headers wins. An
// absent header and one with an empty value both give an empty result; hasHeader() tells them
// apart.
QByteArray HttpMailTestServer::Request::header(const char* name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool HttpMailTestServer::Request::hasHeader(const char* name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Starts with three default folders, so the configuration file and the mail folders exist before
// start().
HttpMailTestServer::HttpMailTestServer()
{
    setFolders({{"inbox", "inbox", "inbox"},
                {"sentitems", "sentitems", "sentitems"},
                {"deleteditems", "deleteditems", "deleteditems"}});
}

// Replaces the whole list in the configuration. Folders on disk are added but not removed, so mail
// in a folder that is no longer listed stays there.
void HttpMailTestServer::setFolders(const QList<Folder>& folders)
{
    QJsonArray list;
    for (const Folder& f : folders) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), QString::fromUtf8(f.id));
        o.insert(QStringLiteral("displayname"), QString::fromUtf8(f.displayName));
        if (!f.special.isEmpty())
            o.insert(QStringLiteral("special"), QString::fromUtf8(f.special));
        list.append(o);
        QDir().mkpath(dir_.path() + QStringLiteral("/mail/") + QString::fromUtf8(f.id));
    }
    config_.insert(QStringLiteral("folders"), list);
    writeConfig();
}

void HttpMailTestServer::writeConfig()
{
    // Written whole and renamed, so that a request never reads half a file.
    const QString path = dir_.path() + QStringLiteral("/config.json");
    // The C rename() replaces an existing target, which QFile::rename() refuses to do. The part
    // file lies in the same folder because a rename is atomic just within one file system.
    WriteFile(path + QStringLiteral(".part"), QJsonDocument(config_).toJson());
    ::rename(QFile::encodeName(path + QStringLiteral(".part")).constData(), QFile::encodeName(path).constData());
}

void HttpMailTestServer::setConfig(const QString& key, const QJsonValue& value)
{
    config_.insert(key, value);
    writeConfig();
}

// Changes one entry of a nested object and keeps the others. The object is a copy, so it has to be
// stored back. A missing table starts empty: table "t", key "k" and value 1 give "t": {"k": 1}.
void HttpMailTestServer::setConfigEntry(const QString& table, const QString& key, const QJsonValue& value)
{
    QJsonObject t = config_.value(table).toObject();
    t.insert(key, value);
    setConfig(table, t);
}

bool HttpMailTestServer::start(const Options& o)
{
    tls_ = o.tls;
    // An empty user leaves alone whatever login setConfig() may have stored before.
    if (!o.user.isEmpty()) {
        config_.insert(QStringLiteral("user"), QString::fromUtf8(o.user));
        config_.insert(QStringLiteral("password"), QString::fromUtf8(o.password));
    }
    // The child is given the path of this file, so the login has to be in it before the launch.
    writeConfig();
    const QString portFile = dir_.path() + QStringLiteral("/port");
    QStringList args{HarnessPath(QStringLiteral("httpmail_server.py")),
                     QStringLiteral("--port-file"), portFile,
                     QStringLiteral("--mail-dir"), dir_.path() + QStringLiteral("/mail"),
                     QStringLiteral("--config"), dir_.path() + QStringLiteral("/config.json"),
                     QStringLiteral("--log"), dir_.path() + QStringLiteral("/requests.jsonl")};
    return launchHarness(args, o.tls, portFile, port_, QStringLiteral("the HTTPMail server"));
}

QByteArray HttpMailTestServer::baseUrl() const
{
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(port_);
}

QByteArray HttpMailTestServer::rootUrl() const
{
    return baseUrl() + "/httpmail";
}

// Works before and after start(), as the mail folder is passed to the server by path. A message of
// the same name is replaced. A folder that is not in setFolders() is created on disk but not added
// to the configuration.
bool HttpMailTestServer::addMail(const QByteArray& folder, const QByteArray& name, const QByteArray& message)
{
    const QString box = dir_.path() + QStringLiteral("/mail/") + QString::fromUtf8(folder);
    // Written beside and renamed: a listing never sees half a message.
    const QString tmp = dir_.path() + QStringLiteral("/mail/.part");
    if (!WriteFile(tmp, message))
        return false;
    QDir().mkpath(box);
    return ::rename(QFile::encodeName(tmp).constData(),
                    QFile::encodeName(box + QLatin1Char('/') + QString::fromUtf8(name)).constData()) == 0;
}

// File names in sorted order, not message contents. A folder that does not exist gives an empty
// list.
QList<QByteArray> HttpMailTestServer::mails(const QByteArray& folder) const
{
    QList<QByteArray> out;
    const QDir d(dir_.path() + QStringLiteral("/mail/") + QString::fromUtf8(folder));
    for (const QString& n : d.entryList(QDir::Files, QDir::Name))
        out.append(n.toUtf8());
    return out;
}

QList<HttpMailTestServer::Request> HttpMailTestServer::requests() const
{
    QList<Request> out;
    for (const QByteArray& line : ReadFile(dir_.path() + QStringLiteral("/requests.jsonl")).split('\n')) {
        // The text after the last line end is an empty piece and not a request.
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Request r;
        r.method = o.value(QStringLiteral("method")).toString().toUtf8();
        r.path = o.value(QStringLiteral("path")).toString().toUtf8();
        // Headers are logged as an array of pairs and not as an object, so their order and
        // repeated names survive.
        for (const QJsonValue& h : o.value(QStringLiteral("headers")).toArray())
            r.headers.append({h.toArray().at(0).toString().toUtf8(), h.toArray().at(1).toString().toUtf8()});
        // The body is base64 in the log because a JSON string cannot hold arbitrary bytes.
        r.body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1());
        r.authorized = o.value(QStringLiteral("authorized")).toBool();
        out.append(r);
    }
    return out;
}

// Afterwards requests() finds no file and returns an empty list, so a test can look at the
// requests of its next step alone.
void HttpMailTestServer::clearRequests()
{
    QFile::remove(dir_.path() + QStringLiteral("/requests.jsonl"));
}

// Contents of the files in the order of their names.
QList<QByteArray> HttpMailTestServer::posted() const
{
    QList<QByteArray> out;
    const QDir d(dir_.path() + QStringLiteral("/posted"));
    for (const QString& n : d.entryList(QDir::Files, QDir::Name))
        out.append(ReadFile(d.filePath(n)));
    return out;
}

}  // namespace vexo::test
