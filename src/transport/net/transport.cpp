/*
 * Carries the bytes of a mail protocol over one socket. connect() runs connectOnce(), which looks
 * up the host, opens the TCP connection, talks to a SOCKS proxy if one is set and starts TLS if
 * asked, in that order. Reading takes lines or byte counts from buffer_, which fill() tops up from
 * the socket; sending goes through sendRaw(), directly or by way of a WriteBuffer. Waits are cut
 * into short slices so that a stop is noticed, and socketMutex_ guards the descriptors that
 * abort() uses from another thread. Failures go through fail(), which keeps the reason in error_.
 */
#include "transport/net/transport.h"

#include "core/state/session.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vexo {

namespace {

// The length of one wait before the stop flags and the time-out are looked at again, so a stop
// takes effect within about a quarter of a second.
constexpr int kSliceMs = 250;

// Certificate authorities whose fingerprint the user listed and that were seen in a server's
// chain: from then on they verify chains like a system authority (as long as still listed).
QMutex gLearnedMutex;
// Shared by every Transport of the process and guarded by gLearnedMutex. It is held in memory
// only.
QList<QSslCertificate> gLearnedAuthorities;

// Lower-case hex without separators. LoadTrustedFingerprints brings the listed ones into the same
// form, as the two are compared byte for byte.
QByteArray Sha256Hex(const QSslCertificate& cert)
{
    return cert.digest(QCryptographicHash::Sha256).toHex();
}

// The resolver a test put in place of the system's (guarded by gResolverMutex).
QMutex gResolverMutex;
// When empty, lookupHost uses SystemLookup.
HostResolver gResolver;

// getaddrinfo on the lookup thread: only the C library and our own values there, so that a
// lookup still running when the program ends touches nothing that is being torn down.
struct RawAddresses {
    std::vector<sockaddr_storage> addresses;
    // The return code of getaddrinfo, to be read with gai_strerror and not with strerror; 0 on
    // success.
    int error = 0;
};

// Blocks for as long as the C library takes, which is why lookupHost runs it on a thread of its
// own.
RawAddresses SystemLookup(const std::string& name)
{
    RawAddresses out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With one socket type given, an address is not listed again for each other type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    out.error = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (out.error != 0)
        return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // The length test keeps the copy below within the fixed-size sockaddr_storage.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage ss{};
        std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
        out.addresses.push_back(ss);
    }
    ::freeaddrinfo(list);
    return out;
}

// What the lookup thread and the waiting thread share; whoever lets go last frees it.
struct LookupState {
    std::mutex mutex;
    std::condition_variable done;
    // Set under the mutex together with the results; the waiting thread reads those only once this
    // is true.
    bool finished = false;
    RawAddresses raw;
    // Tells which result counts: customResult and customOk when true, raw otherwise. Set before
    // the thread starts.
    bool custom = false;
    HostAddressList customResult;
    bool customOk = false;
};

// "ab12cd" becomes "AB:12:CD". LoadTrustedFingerprints undoes this form, so a fingerprint copied
// from the error text can be listed as it stands.
QString ColonHex(const QByteArray& hex)
{
    QString out;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        if (i)
            out += QLatin1Char(':');
        out += QString::fromLatin1(hex.mid(i, 2)).toUpper();
    }
    return out;
}

}  // namespace

// One fingerprint per line: "AB:CD 12" is kept as "abcd12". A file that cannot be opened gives an
// empty list, and lines that are no fingerprint stay in the list but match no certificate.
QList<QByteArray> LoadTrustedFingerprints(const QString& path)
{
    QList<QByteArray> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        QByteArray fp;
        for (const char c : raw) {
            if (c == ':' || c == ' ' || c == '\t' || c == '\r')
                continue;
            fp.append(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
        if (!fp.isEmpty())
            out.append(fp);
    }
    return out;
}

QList<QByteArray> LoadTrustedFingerprints(const Session& session)
{
    return LoadTrustedFingerprints(session.filePath(QString::fromLatin1(kTrustedCertificatesFile)));
}

// Called when the normal verification has failed. A listed server certificate, the first of the
// chain, is accepted directly; listed certificates further up can only lead to a second attempt.
CertificateTrust JudgeUnverifiedChain(const QList<QSslCertificate>& chain, const QList<QByteArray>& trusted)
{
    if (!chain.isEmpty() && !chain.first().isNull() && trusted.contains(Sha256Hex(chain.first())))
        return CertificateTrust::Accept;
    // A listed authority in the chain is not taken on trust as it stands (anyone can put it
    // there): it is learned, and the next attempt verifies the chain against it properly.
    bool learned = false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        if (!trusted.contains(Sha256Hex(chain[i])))
            continue;
        QMutexLocker lock(&gLearnedMutex);
        bool known = false;
        for (const QSslCertificate& c : std::as_const(gLearnedAuthorities))
            known = known || c == chain[i];
        // Only an authority added by this call is a reason to retry. If the listed ones were all
        // known before, the answer is Refuse.
        if (!known) {
            gLearnedAuthorities.append(chain[i]);
            learned = true;
        }
    }
    return learned ? CertificateTrust::Retry : CertificateTrust::Refuse;
}

// Filters by the caller's current list, so an authority whose fingerprint has been removed from it
// no longer counts for new connections, although it stays in memory.
QList<QSslCertificate> LearnedAuthorities(const QList<QByteArray>& trusted)
{
    QList<QSslCertificate> out;
    QMutexLocker lock(&gLearnedMutex);
    for (const QSslCertificate& ca : std::as_const(gLearnedAuthorities))
        if (trusted.contains(Sha256Hex(ca)))
            out.append(ca);
    return out;
}

QString UntrustedCertificateText(const QString& host, const QList<QSslError>& errors, const QSslCertificate& leaf)
{
    QStringList reasons;
    for (const QSslError& e : errors)
        reasons << e.errorString();
    // The server may have sent no certificate; the fingerprint in the text is then empty.
    const QByteArray leafFp = leaf.isNull() ? QByteArray() : Sha256Hex(leaf);
    return QStringLiteral("The certificate of %1 is not trusted: %2 (SHA-256 fingerprint %3)")
        .arg(host, reasons.join(QStringLiteral("; ")), ColonHex(leafFp));
}

QByteArray CertificateFingerprint(const QByteArray& derOrPem)
{
    // PEM is tried first, then DER. Only the first certificate found counts, and data that is
    // neither gives an empty result.
    QList<QSslCertificate> certs = QSslCertificate::fromData(derOrPem, QSsl::Pem);
    if (certs.isEmpty())
        certs = QSslCertificate::fromData(derOrPem, QSsl::Der);
    return certs.isEmpty() ? QByteArray() : Sha256Hex(certs.first());
}

// An empty resolver brings the system lookup back. Lookups already running keep the one they
// copied.
void SetHostResolver(HostResolver resolver)
{
    QMutexLocker lock(&gResolverMutex);
    gResolver = std::move(resolver);
}

// Uses the largest unit that divides the number evenly, so the text is exact: 26214400 is "25
// MiB", 1.5 GiB is "1536 MiB", and 1500 stays "1500 bytes".
QString LimitText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// ---------------------------------------------------------------------------------------------

bool WriteBuffer::write(const QByteArray& data)
{
    // Passes on full blocks and keeps the rest: with a threshold of 4, ten bytes make two blocks
    // and leave two bytes waiting.
    data_.append(data);
    // Without a threshold everything is collected until close().
    if (threshold_ <= 0)
        return true;
    qsizetype sent = 0;
    while (data_.size() - sent >= threshold_) {
        if (!sink_(data_.constData() + sent, threshold_))
            return false;
        sent += threshold_;
    }
    // Removed once after the loop, so that the remaining bytes are moved only one time.
    data_.remove(0, sent);
    return true;
}

// Sends what is left below the threshold. The data is dropped even when the sink fails, so a
// second close() sends nothing.
bool WriteBuffer::close()
{
    if (data_.isEmpty())
        return true;
    const bool ok = sink_(data_.constData(), data_.size());
    data_.clear();
    return ok;
}

// ---------------------------------------------------------------------------------------------

Transport::Transport(std::atomic<bool>& stopFlag) : stop_(stopFlag) {}

Transport::~Transport()
{
    close();
}

// stop_ refers to the caller's flag, aborted_ belongs to this transport. connect() clears neither,
// so after an abort() a new connect() fails at once.
bool Transport::stopRequested() const
{
    return stop_.load() || aborted_.load();
}

// A stop or an abort outranks the given text, because it often shows up first as a lost
// connection. Callers that have just seen stopRequested() therefore pass an empty text. The result
// is false so that they can return it directly.
bool Transport::fail(const QString& text)
{
    if (stop_.load())
        error_ = QStringLiteral("The transfer was stopped.");
    else if (aborted_.load())
        error_ = QStringLiteral("The connection was aborted.");
    else
        error_ = text;
    return false;
}

bool Transport::isConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState && !aborted_.load();
}

// The lock keeps abort() from shutting down a descriptor number that has just been closed here.
// Bytes still in the write buffer are dropped unsent, while error_ stays for the caller to read.
void Transport::close()
{
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    if (ownFd_ >= 0) {
        ::close(ownFd_);
        ownFd_ = -1;
    }
    buffer_.clear();
    pos_ = scan_ = 0;
    writeBuffer_.reset();
}

void Transport::abort()
{
    // Set before the lock is taken. connectTcp looks at the flag after it has stored ownFd_, so
    // either this call finds the descriptor or connectTcp finds the flag.
    aborted_ = true;
    std::lock_guard<std::mutex> lock(socketMutex_);
    // Only the owning thread may touch the socket object. Shutting the connection down through
    // the transport's own duplicate wakes the owner's waits at once, and the owner then sees the
    // connection gone; the duplicate stays open until close(), so its number is never reused
    // meanwhile.
    if (connectingFd_ >= 0)
        ::shutdown(connectingFd_, SHUT_RDWR);
    if (ownFd_ >= 0)
        ::shutdown(ownFd_, SHUT_RDWR);
}

bool Transport::connect(const ConnectionSettings& settings)
{
    settings_ = settings;
    // Made positive here once, since the waits below compare against it without a check of their
    // own.
    if (settings_.idleTimeoutMs <= 0)
        settings_.idleTimeoutMs = kDefaultIdleTimeoutMs;
    error_.clear();
    timedOut_ = false;
    overLimit_ = false;
    // A certificate authority seen for the first time makes one more attempt with it known.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool retry = false;
        if (connectOnce(retry))
            return true;
        // Drops the failed socket and any bytes read from it before another attempt begins.
        close();
        if (!retry)
            return false;
    }
    return false;
}

// One pass through the stages. The proxy must be finished before TLS starts, because the
// encryption runs with the server behind it and not with the proxy.
bool Transport::connectOnce(bool& retry)
{
    if (stopRequested())
        return fail(QString());
    const bool viaProxy = settings_.proxy.version != SocksVersion::None;
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket_ = std::make_unique<QSslSocket>();
        // The SOCKS exchange is done here, so Qt must not put an application-wide proxy in
        // between.
        socket_->setProxy(QNetworkProxy::NoProxy);
        socket_->setReadBufferSize(0);
    }
    const QString host = viaProxy ? settings_.proxy.host : settings_.host;
    const quint16 port = viaProxy ? settings_.proxy.port : settings_.port;
    if (!connectTcp(host, port))
        return false;
    if (viaProxy && !socksHandshake())
        return false;
    if (settings_.implicitTls && !startTls(retry))
        return false;
    return true;
}

// The lookup cannot be interrupted, so it runs on a detached thread and this one waits in slices.
// On a stop or time-out it walks away, and the shared state lives on until the thread has finished
// too.
bool Transport::lookupHost(const QString& host, QList<QHostAddress>& addresses)
{
    addresses.clear();
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        addresses << literal;
        return true;
    }
    // International names become their ASCII form, and an invalid name comes back empty. A zero
    // byte would cut the name short when it is passed on as a C string.
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty() || ace.contains('\0'))
        return fail(QStringLiteral("Could not find the host %1: the name is not valid.").arg(host));
    // Copied so that the mutex is not held while the lookup runs.
    HostResolver custom;
    {
        QMutexLocker lock(&gResolverMutex);
        custom = gResolver;
    }
    auto state = std::make_shared<LookupState>();
    state->custom = bool(custom);
    std::thread lookup;
    try {
        // Everything is captured by value and nothing of this Transport, which may be gone before
        // the lookup ends.
        lookup = std::thread([state, custom, name = ace.toStdString(), ace] {
            RawAddresses raw;
            HostAddressList list;
            bool ok = false;
            if (custom)
                ok = custom(ace, list);
            else
                raw = SystemLookup(name);
            // Locked only after the lookup is done; otherwise the waiting thread could not look at
            // its stop flags.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->raw = std::move(raw);
            state->customResult = std::move(list);
            state->customOk = ok;
            state->finished = true;
            state->done.notify_all();
        });
    } catch (const std::system_error&) {
        return fail(QStringLiteral("Could not find the host %1: no thread for the lookup.").arg(host));
    }
    lookup.detach();

    QElapsedTimer timer;
    timer.start();
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->finished) {
        if (stopRequested())
            return fail(QString());
        if (timer.elapsed() >= settings_.idleTimeoutMs)
            return fail(QStringLiteral("Could not find the host %1: no answer within %2 seconds.")
                            .arg(host).arg(settings_.idleTimeoutMs / 1000));
        // Releases the mutex while it waits. Waking early does no harm, as the loop tests finished
        // again.
        state->done.wait_for(lock, std::chrono::milliseconds(kSliceMs));
    }
    if (state->custom) {
        for (const QHostAddress& a : state->customResult.addresses)
            addresses << a;
        // A resolver that reports success but gives no address counts as a failure too.
        if (!state->customOk || addresses.isEmpty())
            return fail(QStringLiteral("Could not find the host %1: %2").arg(host, state->customResult.error));
        return true;
    }
    for (const sockaddr_storage& ss : state->raw.addresses)
        addresses << QHostAddress(reinterpret_cast<const sockaddr*>(&ss));
    if (addresses.isEmpty()) {
        const QString why = state->raw.error ? QString::fromLocal8Bit(::gai_strerror(state->raw.error))
                                             : QStringLiteral("no address");
        return fail(QStringLiteral("Could not find the host %1: %2").arg(host, why));
    }
    return true;
}

// Tries the addresses in the order of the lookup until one connects. Each gets the full time-out,
// and the error reported at the end is that of the last failure.
bool Transport::connectTcp(const QString& host, quint16 port)
{
    QList<QHostAddress> addresses;
    if (!lookupHost(host, addresses))
        return false;
    QString lastError;
    for (const QHostAddress& address : std::as_const(addresses)) {
        if (stopRequested())
            return fail(QString());
        sockaddr_storage sa{};
        socklen_t saLen = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&sa);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            // toIPv4Address gives the number in host order, while the socket address needs network
            // order. The 16 bytes of an IPv6 address below are already in network order.
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            saLen = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR a6 = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, a6.c, 16);
            in6->sin6_scope_id = address.scopeId().toUInt();
            saLen = sizeof(sockaddr_in6);
        } else {
            continue;
        }
        // Non-blocking, so that connect() returns at once and the wait for it can be cut into
        // slices.
        const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(socketMutex_);
            // From here on abort() can shut the attempt down while it is still connecting.
            connectingFd_ = fd;
        }
        int err = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), saLen) == 0 ? 0 : errno;
        QElapsedTimer timer;
        timer.start();
        // An interrupted connect goes on in the background, so EINTR is waited out like
        // EINPROGRESS and the call is not repeated.
        while (err == EINPROGRESS || err == EINTR) {
            if (stopRequested())
                break;
            if (timer.elapsed() >= settings_.idleTimeoutMs) {
                err = ETIMEDOUT;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, kSliceMs);
            if (r > 0) {
                socklen_t len = sizeof err;
                // A socket turns writable on failure as well as on success; only SO_ERROR tells
                // which, and it replaces EINPROGRESS in err to end the loop.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                // A socket that reports a hang-up without an error code is not connected either,
                // so it gets a code of its own.
                if (err == 0 && (p.revents & (POLLERR | POLLHUP)))
                    err = ECONNREFUSED;
            } else if (r < 0 && errno != EINTR) {
                err = errno;
            }
        }
        {
            std::lock_guard<std::mutex> lock(socketMutex_);
            // Cleared before the descriptor is handed over or closed, so that abort() does not act
            // on a number that may be in use elsewhere.
            connectingFd_ = -1;
        }
        if (err == 0 && !stopRequested()) {
            // The transport keeps a duplicate of its own for abort(); the socket owns `fd`.
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (own >= 0 && socket_->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
                std::lock_guard<std::mutex> lock(socketMutex_);
                ownFd_ = own;
                // A stop that came meanwhile found no descriptor to shut down.
                if (aborted_.load())
                    ::shutdown(ownFd_, SHUT_RDWR);
                return true;
            }
            if (own >= 0)
                ::close(own);
            else
                err = errno;
        }
        ::close(fd);
        if (stopRequested())
            return fail(QString());
        lastError = err ? QString::fromLocal8Bit(std::strerror(err)) : socket_->errorString();
    }
    return fail(QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(lastError));
}

// Asks the proxy for a connection to the real target. Each reply is read to its exact length,
// since whatever follows already belongs to the server's stream.
bool Transport::socksHandshake()
{
    const ProxySettings& px = settings_.proxy;
    const QByteArray targetHost = settings_.host.toUtf8();
    const quint16 port = settings_.port;
    QByteArray reply;

    if (px.version == SocksVersion::Socks4 || px.version == SocksVersion::Socks4a) {
        QByteArray req;
        req.append(char(4)).append(char(1));
        // The port goes out with its high byte first: 993 is sent as 3 and 225.
        req.append(char(port >> 8)).append(char(port & 0xff));
        QHostAddress addr(settings_.host);
        const bool literal = addr.protocol() == QAbstractSocket::IPv4Protocol;
        // SOCKS 4 carries only an IPv4 address, so the name is looked up here; with 4A the name
        // itself is sent to the proxy.
        if (px.version == SocksVersion::Socks4 && !literal) {
            QList<QHostAddress> found;
            if (!lookupHost(settings_.host, found))
                return false;
            addr = QHostAddress();
            for (const QHostAddress& a : std::as_const(found))
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    addr = a;
                    break;
                }
            if (addr.isNull())
                return fail(QStringLiteral("SOCKS 4 needs an IPv4 address, and %1 has none.").arg(settings_.host));
        }
        if (px.version == SocksVersion::Socks4a && !literal) {
            req.append(QByteArray("\0\0\0\1", 4));  // 0.0.0.1: the proxy resolves the name
        } else {
            const quint32 ip = addr.toIPv4Address();
            req.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
        }
        if (px.authenticate)
            req.append(px.user);
        // The zero byte ends the user name and is needed even when there is none.
        req.append('\0');
        if (px.version == SocksVersion::Socks4a && !literal)
            req.append(targetHost).append('\0');
        if (!write(req) || !readBytes(8, reply))
            return fail(QStringLiteral("SOCKS proxy: %1").arg(error_));
        // 0x5a is the one code for a granted request.
        if (quint8(reply[1]) != 0x5a)
            return fail(QStringLiteral("The SOCKS proxy refused the connection to %1:%2 (code %3).")
                            .arg(settings_.host).arg(port).arg(quint8(reply[1])));
        return true;
    }

    // SOCKS 5: offer "no authentication" and, when asked for, user name and password.
    QByteArray hello;
    hello.append(char(5));
    // Version, number of methods, then the methods: 5, 2, 0, 2 with a log-in and 5, 1, 0 without.
    if (px.authenticate)
        hello.append(char(2)).append(char(0)).append(char(2));
    else
        hello.append(char(1)).append(char(0));
    if (!write(hello) || !readBytes(2, reply))
        return fail(QStringLiteral("SOCKS proxy: %1").arg(error_));
    if (reply[0] != 5)
        return fail(QStringLiteral("The proxy does not speak SOCKS 5."));
    const quint8 method = quint8(reply[1]);
    if (method == 2) {
        // Each length is sent in a single byte, so a longer value could not be announced.
        if (px.user.size() > 255 || px.password.size() > 255)
            return fail(QStringLiteral("The proxy user name or password is longer than 255 bytes."));
        QByteArray auth;
        auth.append(char(1)).append(char(px.user.size())).append(px.user);
        auth.append(char(px.password.size())).append(px.password);
        if (!write(auth) || !readBytes(2, reply))
            return fail(QStringLiteral("SOCKS proxy: %1").arg(error_));
        if (reply[1] != 0)
            return fail(QStringLiteral("The SOCKS proxy did not accept the user name and password."));
    } else if (method != 0) {
        return fail(QStringLiteral("The SOCKS proxy accepts none of the offered log-in methods."));
    }
    QByteArray req;
    req.append(char(5)).append(char(1)).append(char(0));
    const QHostAddress addr(settings_.host);
    // An address is sent in binary form; for a name the proxy does the lookup.
    if (addr.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = addr.toIPv4Address();
        req.append(char(1)).append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
    } else if (addr.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip6 = addr.toIPv6Address();
        req.append(char(4)).append(reinterpret_cast<const char*>(ip6.c), 16);
    } else {
        if (targetHost.size() > 255)
            return fail(QStringLiteral("The host name is too long for SOCKS 5."));
        req.append(char(3)).append(char(targetHost.size())).append(targetHost);
    }
    req.append(char(port >> 8)).append(char(port & 0xff));
    if (!write(req) || !readBytes(4, reply))
        return fail(QStringLiteral("SOCKS proxy: %1").arg(error_));
    if (reply[1] != 0)
        return fail(QStringLiteral("The SOCKS proxy refused the connection to %1:%2 (code %3).")
                        .arg(settings_.host).arg(port).arg(quint8(reply[1])));
    // The proxy's own address and port follow. They are not used but must be read, or they would
    // be taken for the server's first bytes. A name of 9 bytes leaves 9 + 2 = 11 to read.
    qint64 rest = 0;
    switch (quint8(reply[3])) {
    case 1: rest = 4 + 2; break;
    case 4: rest = 16 + 2; break;
    case 3: {
        QByteArray len;
        if (!readBytes(1, len))
            return fail(QStringLiteral("SOCKS proxy: %1").arg(error_));
        rest = quint8(len[0]) + 2;
        break;
    }
    default:
        return fail(QStringLiteral("The SOCKS proxy sent an unknown address type."));
    }
    if (!readBytes(rest, reply))
        return fail(QStringLiteral("SOCKS proxy: %1").arg(error_));
    return true;
}

bool Transport::startTls(bool& retry)
{
    // Bytes received in the clear must not be read later as if they had come through the encrypted
    // connection.
    if (pos_ < buffer_.size())
        return fail(QStringLiteral("The server sent data before the encryption started."));
    buffer_.clear();
    pos_ = scan_ = 0;

    QSslConfiguration conf = socket_->sslConfiguration();
    conf.setProtocol(QSsl::SecureProtocols);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Includes an authority learned in the first attempt, which is what lets the second one
    // succeed.
    conf.addCaCertificates(LearnedAuthorities(settings_.trustedFingerprints));
    socket_->setSslConfiguration(conf);
    // The socket was given a ready descriptor and knows no host name, so the name to check the
    // certificate against is set here. With a proxy it is still the target's name.
    socket_->setPeerVerifyName(settings_.host);
    tlsRetry_ = false;
    // A direct connection runs the handler inside the socket's own wait. ignoreSslErrors has to be
    // called during the signal to have an effect.
    QObject::connect(socket_.get(), &QSslSocket::sslErrors, socket_.get(),
                     [this](const QList<QSslError>& errors) { handleSslErrors(errors, tlsRetry_); },
                     Qt::DirectConnection);
    socket_->startClientEncryption();

    QElapsedTimer timer;
    timer.start();
    while (!socket_->isEncrypted()) {
        if (stopRequested())
            return fail(QString());
        // Errors that were not ignored make the socket drop the connection. The handler has then
        // set either tlsRetry_ or error_, and that is passed on in place of the general text.
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            retry = tlsRetry_;
            if (!error_.isEmpty() || retry)
                return false;
            return fail(QStringLiteral("The secure connection to %1 failed: %2")
                            .arg(settings_.host, socket_->errorString()));
        }
        if (timer.elapsed() >= settings_.idleTimeoutMs)
            return fail(QStringLiteral("The secure connection to %1 was not set up within %2 seconds.")
                            .arg(settings_.host).arg(settings_.idleTimeoutMs / 1000));
        socket_->waitForEncrypted(kSliceMs);
    }
    return true;
}

// Accept ignores the reported errors and the handshake goes on. Retry and Refuse let it fail,
// Retry without a text because connect() tries again.
void Transport::handleSslErrors(const QList<QSslError>& errors, bool& retry)
{
    switch (JudgeUnverifiedChain(socket_->peerCertificateChain(), settings_.trustedFingerprints)) {
    case CertificateTrust::Accept:
        socket_->ignoreSslErrors(errors);
        return;
    case CertificateTrust::Retry:
        retry = true;
        return;
    case CertificateTrust::Refuse:
        break;
    }
    error_ = UntrustedCertificateText(settings_.host, errors, socket_->peerCertificate());
    if (onLog)
        onLog(error_);
}

void Transport::compact()
{
    // Moves the unread rest to the front only when over 1 MiB has been used up and that is more
    // than half the buffer. The move then copies fewer bytes than were consumed, so long transfers
    // do not copy the same data over and over.
    if (pos_ > (1 << 20) && pos_ * 2 > buffer_.size()) {
        buffer_.remove(0, pos_);
        scan_ -= pos_;
        pos_ = 0;
    }
}

// Adds whatever the socket has to buffer_ and returns true only when at least one byte came. The
// idle time starts anew with each call.
bool Transport::fill()
{
    if (!socket_)
        return fail(QStringLiteral("Not connected."));
    QElapsedTimer idle;
    idle.start();
    for (;;) {
        if (stopRequested())
            return fail(QString());
        // Looked at before the connection state, so that the last bytes of a server that has
        // already closed are still delivered.
        const qint64 avail = socket_->bytesAvailable();
        if (avail > 0) {
            compact();
            const qsizetype old = buffer_.size();
            buffer_.resize(old + avail);
            const qint64 got = socket_->read(buffer_.data() + old, avail);
            // Cuts the buffer back to what was really read; an error of -1 counts as nothing.
            buffer_.resize(old + qMax<qint64>(got, 0));
            if (got > 0) {
                bytesRead_ += got;
                if (onProgress)
                    onProgress(bytesRead_);
                return true;
            }
        }
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return fail(QStringLiteral("The server closed the connection."));
        if (idle.elapsed() >= settings_.idleTimeoutMs) {
            timedOut_ = true;
            return fail(QStringLiteral("The server sent nothing for %1 seconds.")
                            .arg(settings_.idleTimeoutMs / 1000));
        }
        socket_->waitForReadyRead(kSliceMs);
    }
}

// Closes the connection because the rest of the oversized answer is still to come and would be
// read as the next one.
bool Transport::failOverLimit(const QString& text)
{
    overLimit_ = true;
    fail(text);
    const QString why = error_;
    close();
    error_ = why;
    return false;
}

// A line longer than the limit comes back in pieces with lastSplit_ set, or fails when splitting
// is off.
bool Transport::readLine(QByteArray& line)
{
    return readPiece(line, settings_.maxLineLength > 0 ? settings_.maxLineLength : kDefaultMaxLineLength);
}

bool Transport::readWholeLine(QByteArray& line)
{
    const qint64 cap = settings_.limits.maxLineBytes;
    const qsizetype maxLen = settings_.maxLineLength > 0 ? settings_.maxLineLength : kDefaultMaxLineLength;
    line.clear();
    QByteArray piece;
    for (;;) {
        // Never more than one byte past the limit is held, however the line is split.
        const qsizetype room = qsizetype(qMin<qint64>(maxLen, cap - line.size() + 1));
        if (!readPiece(piece, qMax<qsizetype>(room, 1))) {
            line.clear();
            return false;
        }
        line += piece;
        if (line.size() > cap) {
            line.clear();
            return failOverLimit(QStringLiteral("The server sent a line longer than %1.").arg(LimitText(cap)));
        }
        if (!lastSplit_)
            return true;
    }
}

// pos_ is the start of the unread bytes and scan_ the place up to which no newline was found,
// never before pos_. Searching from scan_ spares a slow line from being searched again after every
// fill().
bool Transport::readPiece(QByteArray& line, qsizetype maxLen)
{
    line.clear();
    lastSplit_ = false;
    timedOut_ = false;
    for (;;) {
        const qsizetype nl = buffer_.indexOf('\n', scan_);
        if (nl >= 0) {
            qsizetype end = nl;
            // A bare LF ends a line as well; the test against pos_ keeps an empty line from
            // looking at the byte before it.
            if (end > pos_ && buffer_[end - 1] == '\r')
                --end;
            if (end - pos_ > maxLen)
                break;  // over-long: handled below
            line = buffer_.mid(pos_, end - pos_);
            pos_ = scan_ = nl + 1;
            return true;
        }
        scan_ = buffer_.size();
        if (buffer_.size() - pos_ > maxLen)
            break;
        if (!fill()) {
            line.clear();
            return false;
        }
    }
    if (!settings_.splitLongLines)
        return fail(QStringLiteral("Max line length exceeded."));
    // With a limit of 4, "abcdef" comes as "abcd" with lastSplit_ set and then as "ef" without it.
    line = buffer_.mid(pos_, maxLen);
    pos_ += maxLen;
    scan_ = pos_;
    lastSplit_ = true;
    return true;
}

// Collects lines with CR LF endings up to the end marker, which is consumed but not stored.
bool Transport::captureLines(QByteArray& out, bool removeStuffing, const QByteArray& endMarker)
{
    QByteArray line;
    bool continuing = false;  // the previous piece was split: this one belongs to it
    for (;;) {
        if (!readLine(line))
            return false;
        // Kept because the next readLine() overwrites lastSplit_.
        const bool split = lastSplit_;
        // Only a whole line can be the marker; a piece from the middle of a long line may look the
        // same by chance. The same holds for the doubled dot below, where ".." becomes ".".
        if (!continuing && !split && line == endMarker)
            return true;
        if (!continuing && removeStuffing && line.startsWith(".."))
            out.append(line.constData() + 1, line.size() - 1);
        else
            out.append(line);
        // A split piece gets no line end, so the long line is joined again in the output.
        if (!split)
            out.append("\r\n", 2);
        continuing = split;
        if (out.size() > settings_.limits.maxMailBytes) {
            out.clear();
            out.squeeze();
            return failOverLimit(QStringLiteral("The server sent a message larger than %1.")
                                     .arg(LimitText(settings_.limits.maxMailBytes)));
        }
    }
}

// Takes the bytes as they are, line ends included. If the connection fails on the way, out stays
// empty; a count of 0 succeeds without reading.
bool Transport::readBytes(qint64 count, QByteArray& out)
{
    out.clear();
    while (buffer_.size() - pos_ < count)
        if (!fill())
            return false;
    out = buffer_.mid(pos_, count);
    pos_ += count;
    scan_ = pos_;
    return true;
}

// Sends piece by piece and waits until each has left the socket's buffers, so true means that
// nothing is still queued there.
bool Transport::sendRaw(const char* data, qsizetype size)
{
    if (!socket_)
        return fail(QStringLiteral("Not connected."));
    qsizetype done = 0;
    while (done < size) {
        if (stopRequested())
            return fail(QString());
        const qsizetype piece = qMin(size - done, kSocketBufferSize);
        const qint64 w = socket_->write(data + done, piece);
        if (w < 0)
            return fail(QStringLiteral("Could not send to the server: %1").arg(socket_->errorString()));
        done += w;
        QElapsedTimer idle;
        idle.start();
        // Under TLS the data waits in two places: plain bytes not yet encrypted and encrypted ones
        // not yet sent. Both must drain.
        qint64 lastPending = socket_->bytesToWrite() + (socket_->isEncrypted() ? socket_->encryptedBytesToWrite() : 0);
        while (lastPending > 0) {
            if (stopRequested())
                return fail(QString());
            if (socket_->state() != QAbstractSocket::ConnectedState)
                return fail(QStringLiteral("The server closed the connection."));
            socket_->waitForBytesWritten(kSliceMs);
            const qint64 pending = socket_->bytesToWrite() + (socket_->isEncrypted() ? socket_->encryptedBytesToWrite() : 0);
            // The time-out counts only time without progress, so a slow but steady connection may
            // take as long as it needs.
            if (pending < lastPending)
                idle.restart();
            else if (idle.elapsed() >= settings_.idleTimeoutMs) {
                timedOut_ = true;
                return fail(QStringLiteral("The server took nothing for %1 seconds.")
                                .arg(settings_.idleTimeoutMs / 1000));
            }
            // Taken over even when it grew, as encrypting adds bytes; the next round then compares
            // with the new amount.
            lastPending = pending;
        }
        bytesWritten_ += w;
        if (onWriteProgress)
            onWriteProgress(bytesWritten_);
    }
    return true;
}

// While a write buffer is open, true may only mean that the bytes were stored. An error in sending
// them can then show up in a later write or in closeWriteBuffer().
bool Transport::write(const QByteArray& data)
{
    if (writeBuffer_)
        return writeBuffer_->write(data);
    return sendRaw(data.constData(), data.size());
}

void Transport::openWriteBuffer(qsizetype threshold)
{
    writeBuffer_ = std::make_unique<WriteBuffer>(
        threshold, [this](const char* d, qsizetype n) { return sendRaw(d, n); });
}

bool Transport::closeWriteBuffer()
{
    if (!writeBuffer_)
        return true;
    // Taken out of the member first, so later writes go straight to the socket even when this last
    // flush fails.
    auto buffer = std::move(writeBuffer_);
    return buffer->close();
}

}  // namespace vexo
