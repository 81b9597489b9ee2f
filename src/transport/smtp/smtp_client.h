#pragma once
// SMTP client over our transport: greeting, EHLO (HELO when refused), AUTH LOGIN, MAIL FROM,
// RCPT TO for every recipient (To, Cc and Bcc alike), DATA with dot-stuffing, QUIT. Every step
// reports its own failure; nothing more is sent after a stop.

#include "transport/net/transport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>

namespace vexo {

enum class SmtpStep { None, Connect, Greeting, Hello, Auth, MailFrom, RcptTo, Data, Quit };

// Message bytes as they go after DATA: every line ends in CR LF (lone CR and LF become CR LF),
// every line that starts with "." gets one more, and the end marker "." follows.
QByteArray SmtpDataBlock(const QByteArray& message);

class SmtpClient {
public:
    explicit SmtpClient(std::atomic<bool>& stopFlag);

    Transport& transport() { return transport_; }

    // Connects and reads the 220 greeting.
    bool connect(const ConnectionSettings& settings);
    // EHLO `domain`; a 5xx answer falls back to HELO. An empty domain uses the local host name.
    bool hello(const QByteArray& domain = QByteArray());
    // AUTH LOGIN: the user name and the password each base64-coded on their own line.
    bool authLogin(const QByteArray& user, const QByteArray& password);
    bool mailFrom(const QByteArray& address);
    bool rcptTo(const QByteArray& address);
    // DATA, the message (SmtpDataBlock) and the end marker; 250 expected. The transport's
    // onWriteProgress follows the bytes of the message as they go out.
    bool data(const QByteArray& message);
    // MAIL FROM, RCPT TO for each recipient in order, DATA.
    bool sendMail(const QByteArray& from, const QList<QByteArray>& recipients, const QByteArray& message);
    // QUIT and close; the connection is closed also when the answer fails.
    bool quit();
    void close() { transport_.close(); }

    // Extension keywords of the EHLO answer, upper-case ("AUTH LOGIN PLAIN", "SIZE 1000", ...).
    const QList<QByteArray>& extensions() const { return extensions_; }
    SmtpStep failedStep() const { return failedStep_; }
    QString errorString() const { return error_; }
    int lastCode() const { return lastCode_; }
    // The server refused the user name or password (535 and the like).
    bool authenticationFailed() const { return authFailed_; }

private:
    bool command(SmtpStep step, const QByteArray& line, int expectFirstDigit, int expectCode = 0);
    bool readReply(SmtpStep step);
    bool failStep(SmtpStep step, const QString& text);

    Transport transport_;
    QList<QByteArray> replyLines_;
    QList<QByteArray> extensions_;
    int lastCode_ = 0;
    SmtpStep failedStep_ = SmtpStep::None;
    QString error_;
    bool authFailed_ = false;
};

}  // namespace vexo
