/*
 * Delivers a built message by one of two routes: Protocol 2 posts envelope lines plus message over
 * HTTPMail, any other value runs one SMTP dialogue. The SMTP route calls open, authLogin if the
 * account wants it, sendMail and quit in that order on a session made for this call. The status
 * text is set before each step runs, so an early return names the step that failed.
 */
#include "transport/send/send_mail.h"

#include "core/base/linefile.h"
#include "transport/httpmail/webdav_send.h"

namespace vexo {

SmtpEndpoint SmtpEndpointFor(const TMailAccount& account, const SmtpProxyOptions& proxy,
                             const QList<QByteArray>& trustedFingerprints)
{
    SmtpEndpoint e;
    e.host = QString::fromLatin1(account.SmtpHost.trimmed());
    e.port = quint16(account.SmtpPort);
    // Every SSL mode means implicit TLS with today's protocols; through a proxy the TLS runs
    // inside the tunnel.
    e.implicitTls = account.SmtpSsl >= 1 && account.SmtpSsl <= 4;
    e.idleTimeoutMs = account.TimeOut > 0 ? account.TimeOut : 0;
    // With useProxy set but a version outside 1 to 3, socksVersion stays 0 and the connection is
    // direct.
    if (proxy.useProxy && proxy.version >= 1 && proxy.version <= 3) {
        e.socksVersion = proxy.version;
        e.proxyHost = proxy.host;
        e.proxyPort = proxy.port;
        e.proxyAuthenticate = proxy.authenticate;
        e.proxyUser = proxy.user;
        e.proxyPassword = proxy.password;
    }
    e.trustedFingerprints = trustedFingerprints;
    return e;
}

QList<QByteArray> WebDavEnvelopeLines(const OutgoingMessage& message, const TMailAccount& account)
{
    QByteArray rcpt = "RCPT TO:<" + message.to.join(", ") + ">";
    // Bcc recipients go into the envelope like Cc: the post has no other way to reach them.
    for (const QByteArray& a : message.cc + message.bcc)
        rcpt += ", <" + a + ">";
    // The empty third line separates the envelope from the message headers the caller appends.
    return {RemoveLineBreaks("MAIL FROM: \"" + account.DisplayName + "\" <" + account.MailAddress + ">"),
            RemoveLineBreaks(rcpt), QByteArray()};
}

QString SendMailWithAccount(const OutgoingMessage& message, const TMailAccount& account,
                            const SendEnvironment& env)
{
    QString status = SendStatusText(env.messageTexts, 42);
    // Captures status by reference, so it reports the step current when called: a failed open with
    // the reason "timeout" gives text 43 followed by " (timeout)".
    auto failed = [&](const QString& reason) {
        return reason.isEmpty() ? status : status + QStringLiteral(" (") + reason + QLatin1Char(')');
    };

    if (account.Protocol == 2) {
        status = SendStatusText(env.messageTexts, 44);
        QList<QByteArray> lines = WebDavEnvelopeLines(message, account);
        lines += SplitLines(message.toBytes());
        if (env.sendWebDavMail)
            return env.sendWebDavMail(account, lines, message.header("Subject")) ? QString() : status;
        WebDavSendEnvironment web;
        web.trustedFingerprints = env.trustedFingerprints;
        web.stop = env.stop;
        web.getSessionPassword = env.getSessionPassword;
        web.forgetSessionPassword = env.forgetSessionPassword;
        return SendWebDavMail(account, lines, true, web) ? QString() : status;
    }

    if (!env.newSession)
        return failed(QStringLiteral("no SMTP client"));
    // Stands in when no stop flag is given; declared before the session, it outlives it.
    std::atomic<bool> noStop{false};
    std::atomic<bool>& stop = env.stop ? *env.stop : noStop;

    QByteArray user, password;
    bool sessionPassword = false;
    if (account.SmtpAuth) {
        // Login and password fall back separately, so an SmtpLogin with an empty SmtpPassword is
        // paired with the account's Password. Without SavePassword neither stored password is
        // used.
        user = account.SmtpLogin.isEmpty() ? account.Login : account.SmtpLogin;
        if (!account.SavePassword) {
            sessionPassword = true;
            password = env.getSessionPassword ? env.getSessionPassword(account.AccountName) : QByteArray();
        } else {
            password = account.SmtpPassword.isEmpty() ? account.Password : account.SmtpPassword;
        }
    }
    const SmtpEndpoint endpoint = SmtpEndpointFor(account, env.proxy, env.trustedFingerprints);
    std::unique_ptr<SmtpSession> session = env.newSession(stop);
    if (env.onWriteProgress)
        session->setWriteProgress(env.onWriteProgress);

    status = SendStatusText(env.messageTexts, 43);
    if (!session->open(endpoint))
        return failed(session->errorString());

    status = SendStatusText(env.messageTexts, 44);
    // Only a refusal by the server drops the session password; a broken connection keeps it.
    if (account.SmtpAuth && !session->authLogin(user, password)) {
        // A wrong remembered password is asked again at the next send.
        if (sessionPassword && session->authenticationFailed() && env.forgetSessionPassword)
            env.forgetSessionPassword(account.AccountName);
        // The reason is read before quit, which may change the session's error text.
        const QString reason = session->errorString();
        session->quit();
        return failed(reason);
    }
    // Bcc addresses travel only in recipients(), since toBytes() leaves their header out.
    if (!session->sendMail(message.envelopeFrom, message.recipients(), message.toBytes())) {
        const QString reason = session->errorString();
        session->quit();
        return failed(reason);
    }
    status = SendStatusText(env.messageTexts, 45);
    session->quit();   // a failed disconnect does not undo the delivery
    return QString();
}

}  // namespace vexo
