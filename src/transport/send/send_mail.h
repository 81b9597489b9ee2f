#pragma once
// Delivering a built message with an account: SMTP (plain or implicit TLS, direct or through a
// SOCKS proxy, AUTH LOGIN) or, for a web-mail account, the HTTPMail post.

#include "transport/account/mail_account.h"
#include "transport/send/outgoing_mail.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace vexo {

// Where and how one SMTP session connects.
struct SmtpEndpoint {
    QString host;
    quint16 port = 25;
    bool implicitTls = false;
    int idleTimeoutMs = 0;            // <= 0: the transport's default
    int socksVersion = 0;             // 0 none, 1 SOCKS 4, 2 SOCKS 4a, 3 SOCKS 5
    QString proxyHost;
    quint16 proxyPort = 0;
    bool proxyAuthenticate = false;
    QByteArray proxyUser;
    QByteArray proxyPassword;
    QList<QByteArray> trustedFingerprints;
};

// One SMTP dialogue, made new for every message that is sent. Implemented over the SMTP client.
class SmtpSession {
public:
    virtual ~SmtpSession() = default;
    // Connects, reads the greeting and says hello.
    virtual bool open(const SmtpEndpoint& endpoint) = 0;
    virtual bool authLogin(const QByteArray& user, const QByteArray& password) = 0;
    virtual bool sendMail(const QByteArray& from, const QList<QByteArray>& recipients,
                          const QByteArray& message) = 0;
    virtual bool quit() = 0;
    virtual QString errorString() const = 0;
    // The server refused the user name or password.
    virtual bool authenticationFailed() const = 0;
    // Called with the bytes of the message handed to the server so far, as they go out.
    virtual void setWriteProgress(std::function<void(qint64 bytes)> progress) { (void)progress; }
};
using SmtpSessionFactory = std::function<std::unique_ptr<SmtpSession>(std::atomic<bool>& stop)>;

// The SOCKS settings of the options ("Use Proxy" and the SMTP proxy lines of proxy.ini).
struct SmtpProxyOptions {
    bool useProxy = false;
    int version = 0;                  // 0 NoSocks, 1 Socks4, 2 Socks4A, 3 Socks5
    QString host;
    quint16 port = 0;
    bool authenticate = false;
    QByteArray user;
    QByteArray password;
};

// Everything a send needs from the program around it.
struct SendEnvironment {
    SmtpSessionFactory newSession;
    SmtpProxyOptions proxy;
    QList<QByteArray> trustedFingerprints;
    QStringList messageTexts;
    // The password remembered for this run, or asked from the user (worker threads only).
    std::function<QByteArray(const QByteArray& accountName)> getSessionPassword;
    std::function<void(const QByteArray& accountName)> forgetSessionPassword;
    // Posts the lines to the web-mail account, keeping a copy in its sent folder; unset: the
    // HTTPMail client's SendWebDavMail.
    std::function<bool(const TMailAccount& account, const QList<QByteArray>& lines,
                       const QByteArray& subject)> sendWebDavMail;
    std::atomic<bool>* stop = nullptr;
    // The bytes of the message written to the SMTP server so far (on the sending thread).
    std::function<void(qint64 bytes)> onWriteProgress;
};

// Sends the message; returns the empty status on success, else the text of the step that failed
// followed by " (" + the reason + ")".
QString SendMailWithAccount(const OutgoingMessage& message, const TMailAccount& account,
                            const SendEnvironment& env);

// The endpoint an account's SMTP send uses with these proxy options.
SmtpEndpoint SmtpEndpointFor(const TMailAccount& account, const SmtpProxyOptions& proxy,
                             const QList<QByteArray>& trustedFingerprints);

// The three lines put before a message posted over HTTPMail.
QList<QByteArray> WebDavEnvelopeLines(const OutgoingMessage& message, const TMailAccount& account);

}  // namespace vexo
