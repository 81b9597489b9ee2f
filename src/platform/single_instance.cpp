/*
 * Keeps one running copy per data folder and lets a later start pass its arguments to that copy.
 * start() decides by a lock file: the holder listens on a local socket, and any other copy becomes
 * a client of it. The server greets with its handle number, the client compares that with
 * VHandle.dat and sends one record, and the server emits it as a signal and answers "K". The
 * client side blocks with timeouts, while the server side runs from socket signals.
 */
#include "platform/single_instance.h"

#include "core/base/linefile.h"
#include "core/login/paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace vexo {

QByteArray GetCommandLineText(const QStringList& arguments)
{
    // A single argument goes over bare, while several each get a line end: a and b become
    // "a\r\nb\r\n". No arguments give empty text.
    if (arguments.size() == 1)
        return arguments.first().toUtf8();
    QByteArray text;
    for (const QString& a : arguments) {
        text += a.toUtf8();
        text += "\r\n";
    }
    return text;
}

QByteArray EncodeHandOver(const CommandLineHandOver& record)
{
    // Layout: argument count, byte length with the closing null, text, null, the numbers as 32-bit
    // little-endian. One argument "ab" gives count 1, length 3 and 11 bytes in all.
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(record.argumentCount, out.data());
    qToLittleEndian<quint32>(quint32(record.text.size() + 1), out.data() + 4);
    out += record.text;
    out += '\0';
    return out;
}

HandOverParse DecodeHandOver(const QByteArray& buffer, CommandLineHandOver& out, qsizetype* consumed)
{
    if (buffer.size() < 8)
        return HandOverParse::NeedMore;
    const quint32 count = qFromLittleEndian<quint32>(buffer.constData());
    const quint32 bytes = qFromLittleEndian<quint32>(buffer.constData() + 4);
    // Judged from the header alone, so an oversized length is refused at once rather than waited
    // for. Zero cannot occur in a proper record, because the closing null is counted.
    if (bytes == 0 || bytes > MaxHandOverBytes + 1)
        return HandOverParse::Invalid;
    if (buffer.size() < 8 + qsizetype(bytes))
        return HandOverParse::NeedMore;
    if (buffer.at(8 + bytes - 1) != '\0')
        return HandOverParse::Invalid;
    const QByteArray text = buffer.mid(8, bytes - 1);
    if (text.contains('\0'))
        return HandOverParse::Invalid;
    // The outputs are written only for a complete record; on the other results the caller's values
    // stay as they were.
    out.argumentCount = count;
    out.text = text;
    if (consumed)
        *consumed = 8 + bytes;
    return HandOverParse::Complete;
}

quint64 ReadInstanceHandle(const QString& dataRoot)
{
    QByteArray data;
    // 0 means no handle: a missing file, text that is no number and a stored 0 all come out the
    // same.
    if (!ReadWholeFile(DataRootFile(dataRoot, QStringLiteral("VHandle.dat")), data))
        return 0;
    bool ok = false;
    const quint64 n = data.toULongLong(&ok);
    return ok ? n : 0;
}

bool WriteInstanceHandle(const QString& dataRoot, quint64 handle)
{
    return bool(WriteFileAtomic(DataRootFile(dataRoot, QStringLiteral("VHandle.dat")),
                                QByteArray::number(handle)));
}

QString SingleInstanceBasePath(const QString& dataRoot)
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    // Cleaning the path makes "/a/b/" and "/a/b" name the same instance. The short hash keeps the
    // name at a fixed length, which matters because Unix socket paths are limited to about a
    // hundred bytes.
    const QByteArray rootHash = QCryptographicHash::hash(QDir::cleanPath(dataRoot).toUtf8(),
                                                         QCryptographicHash::Sha256).toHex().left(16);
    return runtime + QLatin1Char('/') + QLatin1String(SingleInstanceGuid) + QLatin1Char('-')
        + QString::fromLatin1(rootHash);
}

// The peer of a local connection runs as this user.
static bool PeerIsSameUser(QLocalSocket* socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot state a user of its own choosing.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

SingleInstance::SingleInstance(const QString& dataRoot, QObject* parent)
    : QObject(parent), dataRoot_(dataRoot)
{
    const QString base = SingleInstanceBasePath(dataRoot);
    serverPath_ = base + QStringLiteral(".sock");
    lockPath_ = base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance()
{
    // Closing removes the socket file, so it has to come before the unlock. The other way round, a
    // new copy could take the lock and listen, and then lose its fresh socket to this close.
    if (server_)
        server_->close();
    if (lock_)
        lock_->unlock();
}

SingleInstance::Outcome SingleInstance::start(const QStringList& arguments)
{
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Only a dead owner makes the lock stale, never its age.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const QLockFile::LockError error = lock_->error();
        lock_.reset();
        // Any other error, such as a folder that cannot be written, says nothing about a running
        // copy.
        if (error != QLockFile::LockFailedError)
            return Outcome::Failed;
        // Without the file there is no number to check the other copy against, so no contact is
        // tried.
        if (!QFile::exists(DataRootFile(dataRoot_, QStringLiteral("VHandle.dat"))))
            return Outcome::AlreadyRunning;
        return PassCommandLineToRunningInstance(dataRoot_, serverPath_, arguments)
            ? Outcome::HandedOver : Outcome::NotDelivered;
    }
    // We hold the lock: a socket left behind belongs to a copy that is gone.
    QLocalServer::removeServer(serverPath_);
    server_ = new QLocalServer(this);
    // Takes effect only when set before listen().
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverPath_))
        return Outcome::Failed;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Outcome::FirstCopy;
}

void SingleInstance::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QByteArray hello(SingleInstanceGreeting);
        QByteArray handle(8, '\0');
        qToLittleEndian<quint64>(handle_, handle.data());
        socket->write(hello + handle);
        socket->flush();
        buffers_.insert(socket, QByteArray());
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // The largest valid record is MaxHandOverBytes plus 9, for the header and the null; 16 leaves
    // a little room above that.
    if (buffer.size() > qsizetype(MaxHandOverBytes) + 16) {
        buffers_.remove(socket);
        socket->abort();
        return;
    }
    CommandLineHandOver record;
    qsizetype used = 0;
    switch (DecodeHandOver(buffer, record, &used)) {
    case HandOverParse::NeedMore:
        return;
    case HandOverParse::Invalid:
        buffers_.remove(socket);
        socket->abort();
        return;
    case HandOverParse::Complete:
        break;
    }
    // One record per connection.
    buffers_.remove(socket);
    // Drops both handlers, so further bytes are ignored. The one that deleted the socket goes with
    // them, which is why deletion is connected anew below.
    socket->disconnect(this);
    // Emitted before the "K", so directly connected slots have finished when the sender gets its
    // answer.
    emit commandLineReceived(record.argumentCount, record.text);
    socket->write("K");
    socket->flush();
    socket->disconnectFromServer();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // If the socket is already closed, its disconnected signal came before the new connection and
    // will not come again.
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

static bool ReadExactly(QLocalSocket& socket, qsizetype n, QByteArray& out, const QDeadlineTimer& deadline)
{
    while (out.size() < n) {
        // At least 1 ms, since a negative time would make Qt wait without limit.
        if (socket.bytesAvailable() == 0
            && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        // Reads no more than is asked for, so later bytes stay in the socket for the next call.
        out += socket.read(n - out.size());
        if (deadline.hasExpired() && out.size() < n)
            return false;
    }
    return true;
}

bool PassCommandLineToRunningInstance(const QString& dataRoot, const QString& serverPath,
                                      const QStringList& arguments, int timeoutMs)
{
    const quint64 handle = ReadInstanceHandle(dataRoot);
    if (handle == 0)
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    // This wait has its own limit, and the deadline starts after it: a timeout of 10000 can take
    // up to about 15 seconds in all.
    if (!socket.waitForConnected(qMin(timeoutMs, 5000)))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QByteArray greeting;
    const qsizetype greetingSize = qsizetype(sizeof SingleInstanceGreeting - 1) + 8;
    if (!ReadExactly(socket, greetingSize, greeting, deadline))
        return false;
    if (!greeting.startsWith(SingleInstanceGreeting))
        return false;
    // The number in VHandle.dat must name the copy that answers; otherwise it is left over.
    if (qFromLittleEndian<quint64>(greeting.constData() + 4) != handle)
        return false;
    CommandLineHandOver record;
    record.argumentCount = quint32(arguments.size());
    record.text = GetCommandLineText(arguments);
    // The receiver would reject a longer text as invalid, so it is not sent.
    if (record.text.size() > qsizetype(MaxHandOverBytes))
        return false;
    socket.write(EncodeHandOver(record));
    // The wait also returns false when nothing was left to write, so only bytes still pending
    // count as a failure.
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))) && socket.bytesToWrite() > 0)
        return false;
    QByteArray ack;
    // True therefore means that the other copy accepted the record, not merely that it was sent.
    return ReadExactly(socket, 1, ack, deadline) && ack == "K";
}

}  // namespace vexo
