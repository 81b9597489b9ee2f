/*
 * Speaks the client side of a POP3 session as lines written and answers read in strict turn. Each
 * operation sends one command, takes the status line into status_, and then picks numbers out of
 * that line or reads the lines that follow it. A false result leaves its reason in error_. connect
 * comes first, and an answer opened by startTop must be read by finishTop before another command
 * goes out, or the answers fall out of step.
 */
#include "transport/pop3/pop3_client.h"

#include "core/base/dot_stuffing.h"

#include <QCryptographicHash>

namespace vexo {

namespace {

// A value for a command line: nothing that could end the line and start another command.
bool SafeArgument(const QByteArray& a)
{
    return !a.contains('\r') && !a.contains('\n') && !a.contains('\0');
}

}  // namespace

Pop3Client::Pop3Client(std::atomic<bool>& stopFlag) : transport_(stopFlag) {}

bool Pop3Client::fail(const QString& text)
{
    error_ = text;
    return false;
}

bool Pop3Client::readStatus()
{
    QByteArray line;
    if (!transport_.readWholeLine(line))
        return fail(transport_.errorString());
    // Kept before it is judged, because connect, stat and list look at status_ afterwards,
    // refusals included.
    status_ = line;
    if (line.startsWith("+OK"))
        return true;
    return fail(line.isEmpty() ? QStringLiteral("The server sent an empty answer.")
                               : QString::fromUtf8(line));
}

bool Pop3Client::send(const QByteArray& line)
{
    // Checked before each write, so a stop between two commands keeps the next one from going out.
    if (transport_.stopRequested())
        return fail(QStringLiteral("The transfer was stopped."));
    if (!transport_.writeLine(line))
        return fail(transport_.errorString());
    return true;
}

bool Pop3Client::command(const QByteArray& line)
{
    return send(line) && readStatus();
}

bool Pop3Client::connect(const ConnectionSettings& settings, const QByteArray& user, const QByteArray& password,
                         bool apop)
{
    error_.clear();
    loginFailed_ = false;
    // Tested before connecting, since both values are pasted into command lines.
    if (!SafeArgument(user) || !SafeArgument(password))
        return fail(QStringLiteral("The user name or password holds a line break."));
    if (!transport_.connect(settings))
        return fail(transport_.errorString());
    if (!readStatus())
        return false;
    greeting_ = status_;
    if (apop) {
        const qsizetype open = greeting_.indexOf('<');
        const qsizetype shut = open < 0 ? -1 : greeting_.indexOf('>', open);
        if (shut < 0)
            return fail(QStringLiteral("The server does not offer APOP (no time stamp in its greeting)."));
        // The digest covers the stamp with its angle brackets. For "+OK <12@a>" open is 4 and shut
        // is 9, so six characters are taken: "<12@a>".
        const QByteArray stamp = greeting_.mid(open, shut - open + 1);
        const QByteArray digest = QCryptographicHash::hash(stamp + password, QCryptographicHash::Md5).toHex();
        if (!command("APOP " + user + ' ' + digest)) {
            // Only a refusal by the server counts as a failed login. When the line broke instead,
            // status_ still holds the greeting, which is no "-ERR".
            loginFailed_ = status_.startsWith("-ERR");
            return false;
        }
        return true;
    }
    if (!command("USER " + user) || !command("PASS " + password)) {
        loginFailed_ = status_.startsWith("-ERR");
        return false;
    }
    return true;
}

bool Pop3Client::stat(int& count, qint64& size)
{
    count = 0;
    size = 0;
    if (!command("STAT"))
        return false;
    const QList<QByteArray> parts = status_.split(' ');
    bool ok1 = false, ok2 = false;
    // "+OK 3 1200" gives three parts, so count is 3 and size 1200; further parts are ignored. With
    // fewer than three, ok1 and ok2 stay false and the answer is rejected.
    if (parts.size() >= 3) {
        count = parts[1].toInt(&ok1);
        size = parts[2].toLongLong(&ok2);
    }
    if (!ok1 || !ok2 || count < 0)
        return fail(QStringLiteral("The server sent an invalid STAT answer: %1").arg(QString::fromUtf8(status_)));
    return true;
}

bool Pop3Client::top(int n, int lines, QByteArray& text)
{
    return startTop(n, lines) && finishTop(text);
}

bool Pop3Client::startTop(int n, int lines)
{
    return send("TOP " + QByteArray::number(n) + ' ' + QByteArray::number(lines));
}

bool Pop3Client::finishTop(QByteArray& text)
{
    // Cleared first, so a refused TOP leaves an empty text and not the caller's old one.
    text.clear();
    if (!readStatus())
        return false;
    if (!transport_.captureLines(text, false))
        return fail(transport_.errorString());
    text = StoredFormFromServer(text);
    return true;
}

bool Pop3Client::list(int n, qint64& size)
{
    size = 0;
    if (!command("LIST " + QByteArray::number(n)))
        return false;
    const QList<QByteArray> parts = status_.split(' ');
    bool ok = false;
    // In "+OK 2 200" the size is the third part; the message number before it is not compared with
    // n.
    if (parts.size() >= 3)
        size = parts[2].toLongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("The server sent an invalid LIST answer: %1").arg(QString::fromUtf8(status_)));
    return true;
}

bool Pop3Client::retr(int n, QByteArray& message)
{
    message.clear();
    transport_.resetBytesRead();  // progress counts this message from its first byte
    if (!command("RETR " + QByteArray::number(n)))
        return false;
    if (!transport_.captureLines(message, false))
        return fail(transport_.errorString());
    message = StoredFormFromServer(message);
    return true;
}

bool Pop3Client::dele(int n)
{
    return command("DELE " + QByteArray::number(n));
}

bool Pop3Client::noop()
{
    return command("NOOP");
}

bool Pop3Client::quit()
{
    if (transport_.stopRequested() || !transport_.isConnected()) {
        transport_.close();
        return fail(transport_.stopRequested() ? QStringLiteral("The transfer was stopped.")
                                               : QStringLiteral("Not connected."));
    }
    // The result is kept before closing, and the connection is closed whether or not the server
    // accepted QUIT.
    const bool ok = command("QUIT");
    transport_.close();
    return ok;
}

}  // namespace vexo
