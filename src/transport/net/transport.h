#pragma once
// The blocking connection under the POP3, IMAP4 and SMTP clients. It is made, used and destroyed
// by one worker thread: TCP over QSslSocket, optionally through a SOCKS 4, 4a or 5 proxy (our own
// handshake), then optionally implicit TLS with the server certificate verified (chain and host
// name). Every wait runs in slices of at most 250 ms that look at the caller's stop flag, and a
// server that sends nothing for the idle time-out is given up. abort() may be called from any
// thread and breaks a wait at once.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSslSocket;
class QSslError;
class QSslCertificate;

namespace vexo {

class Session;

enum class SocksVersion { None = 0, Socks4 = 1, Socks4a = 2, Socks5 = 3 };

struct ProxySettings {
    SocksVersion version = SocksVersion::None;
    QString host;
    quint16 port = 0;
    bool authenticate = false;  // "Needs Username and Password:"
    QByteArray user;
    QByteArray password;
};

// How long a silent server is waited for when the account sets no time-out.
constexpr int kDefaultIdleTimeoutMs = 120000;
// The line limit of a new connection, and the one the mail check sets before connecting.
constexpr qsizetype kDefaultMaxLineLength = 16384;
constexpr qsizetype kCheckMaxLineLength = 163840000;
// Reads and writes go to the socket in pieces of this size.
constexpr qsizetype kSocketBufferSize = 32768;

// The most a server may make the client hold: one mail (a RETR or TOP answer, an IMAP literal,
// the whole of one IMAP response) and one line outside a mail (a status line, an IMAP response
// line without its literals). No real mail comes near them; a server that goes past one is cut
// off, since the rest of its answer cannot be told from what follows it.
struct TransferLimits {
    qint64 maxMailBytes = qint64(1) << 30;  // 1 GiB
    qint64 maxLineBytes = qint64(1) << 20;  // 1 MiB
};

// "1 GiB", "64 KiB", "100 bytes": a limit as the log shows it.
QString LimitText(qint64 bytes);

struct ConnectionSettings {
    QString host;
    quint16 port = 0;
    bool implicitTls = false;
    ProxySettings proxy;
    // Milliseconds without any data after which the server is given up; <= 0 means the default.
    int idleTimeoutMs = kDefaultIdleTimeoutMs;
    qsizetype maxLineLength = kDefaultMaxLineLength;
    // true: an over-long line is returned in pieces; false: the read fails.
    bool splitLongLines = true;
    // SHA-256 fingerprints (lower-case hex) of certificates the user accepts although they do not
    // verify: a server certificate, or a certificate authority that signed it.
    QList<QByteArray> trustedFingerprints;
    TransferLimits limits;
};

// Name lookups run on a thread of their own, so that a wait for a slow resolver stays stoppable
// like every other wait. The resolver is getaddrinfo; a test may put its own in its place (it
// runs on the lookup thread and fills `addresses`, or returns false with `error`). Empty: the
// system's again.
struct HostAddressList {
    std::vector<QHostAddress> addresses;
    QString error;
};
using HostResolver = std::function<bool(const QByteArray& asciiName, HostAddressList& out)>;
void SetHostResolver(HostResolver resolver);

// The profile file of accepted certificate fingerprints, one hex fingerprint a line.
inline constexpr const char* kTrustedCertificatesFile = "TrustedCertificates.dat";
// Reads such a file: blanks and ":" are dropped, letters lower-cased, empty lines skipped.
QList<QByteArray> LoadTrustedFingerprints(const QString& path);
QList<QByteArray> LoadTrustedFingerprints(const Session& session);
// Lower-case hex of a certificate's SHA-256 digest.
QByteArray CertificateFingerprint(const QByteArray& derOrPem);

// What the user's list says of a server chain that did not verify: the server certificate itself
// is listed (Accept, the errors are ignored); a listed authority in the chain was met for the
// first time and is now learned (Retry: a new attempt verifies the chain against it); or neither
// (Refuse). Shared by every connection of the program, HTTP included.
enum class CertificateTrust { Accept, Retry, Refuse };
CertificateTrust JudgeUnverifiedChain(const QList<QSslCertificate>& chain, const QList<QByteArray>& trusted);
// The authorities learned so far that are still listed: a connection verifies against them
// besides the system's.
QList<QSslCertificate> LearnedAuthorities(const QList<QByteArray>& trusted);
// The log text of a refused certificate, with its SHA-256 fingerprint.
QString UntrustedCertificateText(const QString& host, const QList<QSslError>& errors, const QSslCertificate& leaf);

// Collects written bytes and hands them on in pieces of exactly `threshold` bytes while at
// least that many are held; close() hands on the rest. A threshold of 0 holds everything
// until close().
class WriteBuffer {
public:
    using Sink = std::function<bool(const char*, qsizetype)>;
    WriteBuffer(qsizetype threshold, Sink sink) : threshold_(threshold), sink_(std::move(sink)) {}
    bool write(const QByteArray& data);
    bool close();
    qsizetype pending() const { return data_.size(); }

private:
    qsizetype threshold_;
    Sink sink_;
    QByteArray data_;
};

class Transport {
public:
    explicit Transport(std::atomic<bool>& stopFlag);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Connects (proxy, then TLS); false with errorString() on failure.
    bool connect(const ConnectionSettings& settings);
    bool isConnected() const;
    // Closes the connection without sending anything more.
    void close();
    // Thread-safe: breaks every wait and makes every later call fail. It shuts down only the
    // connection's own descriptor (a duplicate the transport holds until close()), never a
    // number the system may since have given to another file.
    void abort();

    // One line without its terminator (LF, with a CR before it removed). An over-long line comes
    // back in pieces (lastReadSplit()). False on a closed connection, a stop, an abort or a
    // time-out (timedOut(); the line is then empty).
    bool readLine(QByteArray& line);
    bool lastReadSplit() const { return lastSplit_; }
    bool timedOut() const { return timedOut_; }
    // One whole line, its split pieces joined, of at most limits.maxLineBytes bytes (reading
    // never holds more); a longer line fails and closes the connection (overLimit()).
    bool readWholeLine(QByteArray& line);
    // The server went past a limit; the connection is closed.
    bool overLimit() const { return overLimit_; }
    // Fails with `text` and closes the connection: what the server sends next cannot be read.
    bool failOverLimit(const QString& text);

    // Reads lines until one equals `endMarker`. Each line goes to `out` followed by CR LF (the
    // pieces of a split line are kept together). With `removeStuffing` a line starting with ".."
    // loses its first dot; without it the lines stay as the server sent them. More than
    // limits.maxMailBytes in `out` fails and closes the connection (overLimit()).
    bool captureLines(QByteArray& out, bool removeStuffing, const QByteArray& endMarker = ".");
    // Exactly `count` bytes.
    bool readBytes(qint64 count, QByteArray& out);

    bool write(const QByteArray& data);
    bool writeLine(const QByteArray& line) { return write(line + "\r\n"); }
    // While a write buffer is open, writes collect and go out in pieces of `threshold` bytes.
    void openWriteBuffer(qsizetype threshold);
    bool closeWriteBuffer();

    void setMaxLineLength(qsizetype length) { settings_.maxLineLength = length; }
    const ConnectionSettings& settings() const { return settings_; }

    QString errorString() const { return error_; }
    bool stopRequested() const;

    // Bytes read since the last reset; onProgress gets the new total after every read.
    qint64 bytesRead() const { return bytesRead_; }
    void resetBytesRead() { bytesRead_ = 0; }
    std::function<void(qint64)> onProgress;
    // The same for bytes handed to the server (a send's progress).
    qint64 bytesWritten() const { return bytesWritten_; }
    void resetBytesWritten() { bytesWritten_ = 0; }
    std::function<void(qint64)> onWriteProgress;
    // Lines for the caller's log (certificate failures and their fingerprints).
    std::function<void(const QString&)> onLog;

private:
    bool connectOnce(bool& retry);
    // TCP connect of our own (poll in slices), so that a slow connect is neither cut short nor
    // unstoppable; the connected descriptor is then handed to the socket.
    bool connectTcp(const QString& host, quint16 port);
    // The addresses of a host name (a literal address as it is), waited for in stoppable slices.
    bool lookupHost(const QString& host, QList<QHostAddress>& addresses);
    bool socksHandshake();
    bool startTls(bool& retry);
    void handleSslErrors(const QList<QSslError>& errors, bool& retry);
    bool fill();
    bool readPiece(QByteArray& line, qsizetype maxLen);
    bool sendRaw(const char* data, qsizetype size);
    bool fail(const QString& text);
    void compact();

    std::atomic<bool>& stop_;
    std::atomic<bool> aborted_{false};
    std::mutex socketMutex_;  // guards socket_ against abort() while it is made or destroyed
    std::unique_ptr<QSslSocket> socket_;
    int connectingFd_ = -1;  // the descriptor while connecting (guarded by socketMutex_)
    int ownFd_ = -1;         // a duplicate of the connected descriptor (guarded by socketMutex_)
    ConnectionSettings settings_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qsizetype scan_ = 0;
    bool lastSplit_ = false;
    bool tlsRetry_ = false;  // a listed authority was learned during the handshake
    bool timedOut_ = false;
    bool overLimit_ = false;
    QString error_;
    qint64 bytesRead_ = 0;
    qint64 bytesWritten_ = 0;
    std::unique_ptr<WriteBuffer> writeBuffer_;
};

}  // namespace vexo
