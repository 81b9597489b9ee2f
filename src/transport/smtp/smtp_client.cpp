/*
 * Speaks the client side of SMTP, one command and one reply at a time. The calls build on each
 * other: connect, hello, authLogin where the account needs it, sendMail, then quit. Steps pass
 * through command, which writes a line, lets readReply collect the answer and compares its code. A
 * failure is kept by failStep as step and text, and the false it returns travels up to the caller.
 */
#include "transport/smtp/smtp_client.h"

#include "transport/net/base64_coder.h"

#include <QHostInfo>

namespace vexo {

namespace {

// An address for the envelope: no line breaks, NUL or angle brackets that could end the
// command early or add another one.
bool SafeEnvelopeAddress(const QByteArray& a)
{
    for (const char c : a)
        if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>')
            return false;
    return true;
}

// Keeps only ASCII letters, digits, "-" and ".": "my_pc" becomes "mypc". If nothing is left,
// "localhost" is used, so the greeting always carries a name.
QByteArray LocalHostName()
{
    QByteArray name = QHostInfo::localHostName().toLatin1();
    QByteArray clean;
    for (const char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            clean.append(c);
    return clean.isEmpty() ? QByteArray("localhost") : clean;
}

}  // namespace

// Turns CR, LF and CRLF alike into CRLF, doubles a dot at a line start and adds the closing dot
// line. "a\n.b" becomes "a\r\n..b\r\n.\r\n"; an empty message becomes just ".\r\n".
QByteArray SmtpDataBlock(const QByteArray& message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 32 + 8);
    bool lineStart = true;
    const qsizetype n = message.size();
    const char* p = message.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            out.append("\r\n", 2);
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out.append('.');
        out.append(c);
        lineStart = false;
    }
    // The closing dot ends the data only at the start of a line, so an unfinished last line is
    // closed first.
    if (!lineStart)
        out.append("\r\n", 2);
    out.append(".\r\n", 3);
    return out;
}

SmtpClient::SmtpClient(std::atomic<bool>& stopFlag) : transport_(stopFlag) {}

bool SmtpClient::failStep(SmtpStep step, const QString& text)
{
    failedStep_ = step;
    error_ = text;
    return false;
}

bool SmtpClient::readReply(SmtpStep step)
{
    replyLines_.clear();
    // Stays 0 until a reply is complete, so an aborted read cannot pass for the previous command's
    // code.
    lastCode_ = 0;
    QByteArray line;
    qint64 total = 0;
    for (;;) {
        if (!transport_.readLine(line))
            return failStep(step, transport_.errorString());
        // A reply of endless lines is cut off like one endless line.
        total += line.size();
        if (total > transport_.settings().limits.maxLineBytes) {
            transport_.failOverLimit(QStringLiteral("The server sent a reply longer than %1.")
                                         .arg(LimitText(transport_.settings().limits.maxLineBytes)));
            return failStep(step, transport_.errorString());
        }
        if (transport_.lastReadSplit())
            continue;  // the rest of an over-long reply line follows
        replyLines_.append(line);
        if (line.size() < 3)
            return failStep(step, QStringLiteral("The server sent an invalid reply: %1").arg(QString::fromLatin1(line)));
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        if (!ok)
            return failStep(step, QStringLiteral("The server sent an invalid reply: %1").arg(QString::fromLatin1(line)));
        // "250-" announces another line; "250 " or a bare "250" ends the reply. The size is tested
        // first because a bare code has no fourth character.
        if (line.size() == 3 || line[3] != '-') {
            lastCode_ = code;
            return true;
        }
    }
}

// An empty `line` sends nothing and only reads a reply, as for the greeting. A nonzero expectCode
// overrides the first digit: with 3 and 334 a 354 fails, while 2 alone accepts 250 and 251.
bool SmtpClient::command(SmtpStep step, const QByteArray& line, int expectFirstDigit, int expectCode)
{
    if (transport_.stopRequested())
        return failStep(step, QStringLiteral("The sending was stopped."));
    if (!line.isEmpty() && !transport_.writeLine(line))
        return failStep(step, transport_.errorString());
    if (!readReply(step))
        return false;
    const bool ok = expectCode ? lastCode_ == expectCode : lastCode_ / 100 == expectFirstDigit;
    if (!ok) {
        QStringList text;
        for (const QByteArray& l : std::as_const(replyLines_))
            text << QString::fromUtf8(l);
        return failStep(step, text.join(QLatin1Char(' ')));
    }
    return true;
}

bool SmtpClient::connect(const ConnectionSettings& settings)
{
    failedStep_ = SmtpStep::None;
    error_.clear();
    authFailed_ = false;
    if (!transport_.connect(settings))
        return failStep(SmtpStep::Connect, transport_.errorString());
    return command(SmtpStep::Greeting, QByteArray(), 2, 220);
}

bool SmtpClient::hello(const QByteArray& domain)
{
    const QByteArray name = domain.isEmpty() || !SafeEnvelopeAddress(domain) ? LocalHostName() : domain;
    extensions_.clear();
    if (command(SmtpStep::Hello, "EHLO " + name, 2)) {
        // Starts at 1 because the first line is the server's greeting. mid(4) cuts off the code
        // and its separator: "250-size 100" is kept as "SIZE 100".
        for (qsizetype i = 1; i < replyLines_.size(); ++i)
            extensions_.append(replyLines_[i].mid(4).toUpper());
        return true;
    }
    // HELO is tried only after a 5xx refusal; after a lost connection or a temporary error it
    // would not help.
    if (lastCode_ / 100 != 5)
        return false;
    return command(SmtpStep::Hello, "HELO " + name, 2);
}

bool SmtpClient::authLogin(const QByteArray& user, const QByteArray& password)
{
    if (!command(SmtpStep::Auth, "AUTH LOGIN", 3, 334))
        return false;
    if (!command(SmtpStep::Auth, Encode3to4(user), 3, 334)) {
        // authFailed_ marks rejected credentials. Other failures, such as a 4xx reply or a broken
        // connection, leave it false.
        authFailed_ = lastCode_ == 535 || lastCode_ == 530 || lastCode_ == 501;
        return false;
    }
    if (!command(SmtpStep::Auth, Encode3to4(password), 2, 235)) {
        authFailed_ = lastCode_ / 100 == 5;
        return false;
    }
    return true;
}

bool SmtpClient::mailFrom(const QByteArray& address)
{
    // An empty address passes and gives "<>", the null sender of SMTP; rcptTo refuses an empty
    // one.
    if (!SafeEnvelopeAddress(address))
        return failStep(SmtpStep::MailFrom, QStringLiteral("The sender address holds characters not allowed in it."));
    return command(SmtpStep::MailFrom, "MAIL FROM:<" + address + ">", 2);
}

bool SmtpClient::rcptTo(const QByteArray& address)
{
    if (!SafeEnvelopeAddress(address) || address.isEmpty())
        return failStep(SmtpStep::RcptTo,
                        QStringLiteral("The recipient address \"%1\" is not valid.").arg(QString::fromUtf8(address)));
    return command(SmtpStep::RcptTo, "RCPT TO:<" + address + ">", 2);
}

bool SmtpClient::data(const QByteArray& message)
{
    if (!command(SmtpStep::Data, "DATA", 3, 354))
        return false;
    const QByteArray block = SmtpDataBlock(message);
    // Restarts the count, so that it covers the message block without the commands before it.
    transport_.resetBytesWritten();
    transport_.openWriteBuffer(kSocketBufferSize);
    const bool sent = transport_.write(block) && transport_.closeWriteBuffer();
    if (!sent) {
        // When write fails, `&&` skips the close above, so the buffer is closed here.
        transport_.closeWriteBuffer();
        return failStep(SmtpStep::Data, transport_.errorString());
    }
    return command(SmtpStep::Data, QByteArray(), 2);
}

// One refused recipient ends the attempt before DATA, so no recipient gets the message.
bool SmtpClient::sendMail(const QByteArray& from, const QList<QByteArray>& recipients, const QByteArray& message)
{
    if (recipients.isEmpty())
        return failStep(SmtpStep::RcptTo, QStringLiteral("The message has no recipient."));
    if (!mailFrom(from))
        return false;
    for (const QByteArray& r : recipients)
        if (!rcptTo(r))
            return false;
    return data(message);
}

// Closes the connection whether or not QUIT succeeds. A failed QUIT replaces the stored error, so
// an earlier one must be read before this call.
bool SmtpClient::quit()
{
    const bool ok = transport_.isConnected() && command(SmtpStep::Quit, "QUIT", 2);
    transport_.close();
    return ok;
}

}  // namespace vexo
