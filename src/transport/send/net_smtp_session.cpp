/*
 * Lets the send code, which knows only the SmtpSession interface, work over the real SMTP client.
 * Opening a session translates the endpoint into connection settings, connects and greets the
 * server; the other calls go straight to the client, which also keeps the error state. The factory
 * makes a new session for each call, and the stop flag given to it must outlive that session.
 */
#include "transport/send/net_smtp_session.h"

#include "transport/smtp/smtp_client.h"

namespace vexo {

namespace {

class NetSmtpSession : public SmtpSession {
public:
    explicit NetSmtpSession(std::atomic<bool>& stop) : client_(stop) {}

    bool open(const SmtpEndpoint& e) override
    {
        ConnectionSettings s;
        s.host = e.host;
        s.port = e.port;
        s.implicitTls = e.implicitTls;
        // Zero or less keeps the default that ConnectionSettings brings along.
        if (e.idleTimeoutMs > 0)
            s.idleTimeoutMs = e.idleTimeoutMs;
        s.trustedFingerprints = e.trustedFingerprints;
        s.proxy.version = SocksVersion(e.socksVersion);
        s.proxy.host = e.proxyHost;
        s.proxy.port = e.proxyPort;
        s.proxy.authenticate = e.proxyAuthenticate;
        s.proxy.user = e.proxyUser;
        s.proxy.password = e.proxyPassword;
        // The greeting is tried only on a working connection; whichever step fails, errorString
        // reports the client's reason.
        return client_.connect(s) && client_.hello();
    }
    bool authLogin(const QByteArray& user, const QByteArray& password) override
    {
        return client_.authLogin(user, password);
    }
    bool sendMail(const QByteArray& from, const QList<QByteArray>& recipients,
                  const QByteArray& message) override
    {
        return client_.sendMail(from, recipients, message);
    }
    bool quit() override { return client_.quit(); }
    QString errorString() const override { return client_.errorString(); }
    bool authenticationFailed() const override { return client_.authenticationFailed(); }
    void setWriteProgress(std::function<void(qint64)> progress) override
    {
        client_.transport().onWriteProgress = std::move(progress);
    }

private:
    SmtpClient client_;
};

}  // namespace

SmtpSessionFactory NetSmtpSessionFactory()
{
    return [](std::atomic<bool>& stop) -> std::unique_ptr<SmtpSession> {
        return std::make_unique<NetSmtpSession>(stop);
    };
}

}  // namespace vexo
