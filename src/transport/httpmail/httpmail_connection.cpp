/*
 * Carries out one HTTP request at a time, blocking the caller in a local event loop, and keeps the
 * account's login on the origin of its root URL. request checks the address, then repeats
 * requestOnce for redirects, for one TLS retry and for a login whose challenge had to be seen
 * first. requestOnce puts an Attempt on its stack and points current_ at it, so that the manager's
 * handlers for logins and certificates can record what happened. The flags of the Attempt then
 * decide which error the answer carries.
 */
#include "transport/httpmail/httpmail_connection.h"

#include "transport/net/connection_options.h"
#include "transport/net/transport.h"

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

namespace vexo {

namespace {

// How often a running transfer looks for a stop request or a time-out; either is noticed up to
// about this much late.
constexpr int kSliceMs = 250;

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The scheme the client answers a challenge with: the strongest one offered. True when that is
// Basic (the password then goes as it is, only base64-coded).
bool AnswersWithBasic(const QByteArray& challenges)
{
    const QByteArray text = challenges.toLower();
    // A header that offers Digest beside Basic gives false; only Basic without any of these three
    // gives true, and so leads to the warning in requestOnce.
    if (text.contains("negotiate") || text.contains("ntlm") || text.contains("digest"))
        return false;
    return text.contains("basic");
}

QString ForLog(const QUrl& url)
{
    // A user name or password written into the URL must not reach the log or an error text.
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

}  // namespace

HttpMailSettings HttpMailSettingsFor(const TMailAccount& account, const QByteArray& password,
                                     const QList<QByteArray>& trustedFingerprints, std::atomic<bool>* stop)
{
    HttpMailSettings s;
    s.rootUrl = account.IncomingHost;
    s.login = account.Login;
    s.password = password;
    s.accountName = account.AccountName;
    s.idleTimeoutMs = IdleTimeoutForAccount(account.TimeOut);
    s.trustedFingerprints = trustedFingerprints;
    s.stop = stop;
    return s;
}

QString UrlOrigin(const QUrl& url)
{
    // The port is always written out, so an https URL without a port equals one with port 443. The
    // scheme is part of the text, so http and https on the same host are different origins.
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// The state of one requestOnce call. The handlers only set flags here; requestOnce reads them
// after the loop has ended.
struct HttpMailConnection::Attempt {
    QNetworkReply* reply = nullptr;
    QByteArray body;
    QElapsedTimer idle;
    bool credentialsGiven = false;
    bool tooBig = false;
    bool timedOut = false;
    bool stopped = false;
    bool retryTls = false;
    bool probed = false;  // a challenge left unanswered to see its scheme
    QString certificateError;
};

HttpMailConnection::HttpMailConnection(HttpMailSettings settings)
    : settings_(std::move(settings))
{
    root_ = QUrl(QString::fromLatin1(settings_.rootUrl.trimmed()), QUrl::TolerantMode);
    if (settings_.idleTimeoutMs <= 0)
        settings_.idleTimeoutMs = kDefaultIdleTimeoutMs;
    // The loop first: it gives this thread the event dispatcher the manager's timers need.
    loop_ = std::make_unique<QEventLoop>();
    manager_ = std::make_unique<QNetworkAccessManager>();
    manager_->setProxy(QNetworkProxy::NoProxy);
    // Redirects have to come back to request, which checks the origin of the target before
    // anything is sent there.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    // The handler runs while the manager waits for it, so the authenticator must be filled before
    // it returns. Returning without filling it lets the request end with the server's 401.
    QObject::connect(manager_.get(), &QNetworkAccessManager::authenticationRequired, manager_.get(),
                     [this](QNetworkReply* reply, QAuthenticator* auth) {
                         Attempt* a = current_;
                         // One answer per request: a refused login is not tried again and again.
                         if (!a || a->reply != reply || a->credentialsGiven || settings_.login.isEmpty())
                             return;
                         // Checked again at the moment the login is handed over, although request
                         // has already compared the URL.
                         if (!sameOrigin(reply->url()))
                             return;
                         // Over plain HTTP the first challenge comes back unanswered, so that its
                         // scheme can be seen (the manager does not show it while it answers).
                         if (reply->url().scheme().toLower() == QLatin1String("http") && !challengeSeen_) {
                             a->probed = true;
                             return;
                         }
                         auth->setUser(QString::fromLatin1(settings_.login));
                         auth->setPassword(QString::fromLatin1(settings_.password));
                         a->credentialsGiven = true;
                     });
    QObject::connect(manager_.get(), &QNetworkAccessManager::sslErrors, manager_.get(),
                     [this](QNetworkReply* reply, const QList<QSslError>& errors) {
                         Attempt* a = current_;
                         if (!a || a->reply != reply)
                             return;
                         const QSslConfiguration conf = reply->sslConfiguration();
                         switch (JudgeUnverifiedChain(conf.peerCertificateChain(), settings_.trustedFingerprints)) {
                         // ignoreSslErrors only has an effect when called from within this
                         // handler. In the two other cases it is not called, so the handshake
                         // fails and the request ends without a status.
                         case CertificateTrust::Accept:
                             reply->ignoreSslErrors(errors);
                             return;
                         case CertificateTrust::Retry:
                             a->retryTls = true;
                             return;
                         case CertificateTrust::Refuse:
                             // The text is built here, where the errors and the peer certificate
                             // are at hand; requestOnce prefers it to the general error text of
                             // the reply.
                             a->certificateError =
                                 UntrustedCertificateText(reply->url().host(), errors, conf.peerCertificate());
                             return;
                         }
                     });
}

HttpMailConnection::~HttpMailConnection()
{
    // The reverse of the order in the constructor: the manager goes while the loop still exists.
    manager_.reset();
    loop_.reset();
}

void HttpMailConnection::log(const QString& text)
{
    if (onLog)
        onLog(text);
}

bool HttpMailConnection::stopRequested() const
{
    return settings_.stop && settings_.stop->load();
}

QUrl HttpMailConnection::resolve(const QByteArray& href) const
{
    // A relative href takes scheme, host and port from the root, but an absolute one replaces
    // them. The result can therefore lie on another origin, and callers that send to it must test
    // sameOrigin.
    QUrl url = root_.resolved(QUrl(QString::fromUtf8(href.trimmed()), QUrl::TolerantMode));
    // Logins travel only as the account's own, never inside a URL.
    url.setUserInfo(QString());
    return url;
}

bool HttpMailConnection::sameOrigin(const QUrl& url) const
{
    return url.isValid() && root_.isValid() && UrlOrigin(url) == UrlOrigin(root_);
}

QString HttpMailConnection::origin() const
{
    return UrlOrigin(root_);
}

HttpAnswer HttpMailConnection::request(const QByteArray& method, const QByteArray& href, const HttpHeaders& headers,
                                       const QByteArray& body)
{
    HttpAnswer answer;
    const QString scheme = root_.scheme().toLower();
    // Without a host or with another scheme there is no origin to compare with, so this comes
    // before sameOrigin.
    if (!root_.isValid() || root_.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        answer.error = QStringLiteral("The address of %1 (\"%2\") is no http or https address")
                           .arg(QString::fromUtf8(settings_.accountName), ForLog(root_));
        return answer;
    }
    QUrl url = resolve(href);
    // Marked as refused so that a caller can tell one bad URL from a server that does not answer.
    if (!sameOrigin(url)) {
        answer.refused = true;
        answer.error = QStringLiteral("Refused %1: the login of %2 goes only to %3")
                           .arg(ForLog(url), QString::fromUtf8(settings_.accountName), origin());
        log(answer.error);
        return answer;
    }
    QByteArray verb = method;
    QByteArray data = body;
    bool tlsRetried = false;
    for (int redirects = 0;;) {
        Retry retry = Retry::None;
        answer = requestOnce(verb, url, headers, data, retry);
        // Allowed once per call; if the second handshake asks for a retry again, the unanswered
        // result is returned below. The cache is cleared so that the retry opens a new connection.
        if (retry == Retry::Tls && !tlsRetried && !answer.stopped) {
            // A listed authority was met: once more, verifying against it.
            tlsRetried = true;
            manager_->clearConnectionCache();
            continue;
        }
        // This cannot go on without end: requestOnce sets challengeSeen_ before it asks for this,
        // and from then on the handler gives the login instead of probing. The round does not
        // count as a redirect.
        if (retry == Retry::Login && !answer.stopped)
            continue;
        if (!answer.answered || !IsRedirect(answer.status))
            return answer;
        QByteArray location;
        for (const auto& h : std::as_const(answer.headers))
            if (h.first.compare("Location", Qt::CaseInsensitive) == 0)
                location = h.second;
        if (location.isEmpty())
            return answer;
        // A relative location is resolved against the URL just asked, not against the root, as
        // both may differ after an earlier redirect.
        const QUrl next = url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode)).adjusted(QUrl::RemoveUserInfo);
        if (!sameOrigin(next)) {
            HttpAnswer refused;
            refused.refused = true;
            refused.error = QStringLiteral("Refused the redirect from %1 to %2: the login of %3 goes only to %4")
                                .arg(ForLog(url), ForLog(next), QString::fromUtf8(settings_.accountName), origin());
            log(refused.error);
            return refused;
        }
        // Counted before the comparison: with a limit of 5, five redirects are followed and the
        // sixth answer is returned with the error.
        if (++redirects > kMaxHttpRedirects) {
            answer.error = QStringLiteral("Too many redirects from %1").arg(ForLog(url));
            return answer;
        }
        // Only 303 changes the request to a GET without a body. The other redirects repeat method
        // and body, so a PROPFIND stays a PROPFIND.
        if (answer.status == 303) {
            verb = "GET";
            data = QByteArray();
        }
        url = next;
    }
}

HttpAnswer HttpMailConnection::requestOnce(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
                                           const QByteArray& body, Retry& retry)
{
    HttpAnswer answer;
    if (stopRequested()) {
        answer.stopped = true;
        answer.error = QStringLiteral("The transfer was stopped.");
        return answer;
    }
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& h : headers)
        req.setRawHeader(h.first, h.second);
    if (url.scheme().toLower() == QLatin1String("https")) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setProtocol(QSsl::SecureProtocols);
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Asked for anew on each request, so the TLS retry works with the authorities known by
        // then.
        conf.addCaCertificates(LearnedAuthorities(settings_.trustedFingerprints));
        req.setSslConfiguration(conf);
    }

    // Declared before the reply because the handlers below hold references to it: the reply, and
    // with it their connections, is destroyed first.
    Attempt attempt;
    attempt.idle.start();
    current_ = &attempt;
    // Null and empty differ here: null sends no body at all, empty sends one of length zero.
    std::unique_ptr<QNetworkReply> reply(body.isNull() ? manager_->sendCustomRequest(req, method)
                                                       : manager_->sendCustomRequest(req, method, body));
    attempt.reply = reply.get();
    QNetworkReply* r = reply.get();
    auto take = [&attempt, r] {
        // An aborted reply is closed and can no longer be read.
        if (!r->isOpen())
            return;
        const QByteArray chunk = r->readAll();
        // Tested before the chunk is added, so the collected body never grows beyond the limit.
        if (attempt.body.size() + chunk.size() > kMaxHttpAnswerBytes) {
            attempt.tooBig = true;
            r->abort();
            return;
        }
        attempt.body += chunk;
    };
    QObject::connect(r, &QNetworkReply::readyRead, r, [&attempt, take] {
        attempt.idle.restart();
        take();
    });
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [this, &attempt](qint64 received, qint64 total) {
        // Any sign of life in either direction restarts the clock. The time-out therefore limits
        // silence, not the length of a transfer.
        attempt.idle.restart();
        // Qt gives -1 when the size is unknown; the callback gets 0 for that.
        if (onProgress)
            onProgress(received, total > 0 ? total : 0);
    });
    QObject::connect(r, &QNetworkReply::uploadProgress, r, [&attempt](qint64, qint64) { attempt.idle.restart(); });
    QObject::connect(r, &QNetworkReply::finished, loop_.get(), &QEventLoop::quit);
    QTimer slice;
    slice.setInterval(kSliceMs);
    QObject::connect(&slice, &QTimer::timeout, r, [this, &attempt, r] {
        if (r->isFinished())
            return;
        if (stopRequested()) {
            attempt.stopped = true;
            r->abort();
        } else if (attempt.idle.elapsed() >= settings_.idleTimeoutMs) {
            attempt.timedOut = true;
            r->abort();
        }
    });
    slice.start();
    // If the reply has already finished, its signal is gone, and a loop started now would wait for
    // a quit that does not come again.
    if (!r->isFinished())
        loop_->exec();
    slice.stop();
    // Fetches what arrived after the last readyRead. It is left out for an answer that was too
    // big, whose reply has been aborted.
    if (!attempt.tooBig)
        take();
    // The Attempt ends with this call, so the manager's handlers must not find it afterwards.
    current_ = nullptr;

    if (attempt.retryTls)
        retry = Retry::Tls;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    answer.reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto& h : r->rawHeaderPairs())
        answer.headers.append({h.first, h.second});
    answer.body = std::move(attempt.body);
    // These three cases are tested before the status: a transfer cut off halfway may already have
    // a status of 200, and its partial body must not pass as an answer.
    if (attempt.stopped) {
        answer.stopped = true;
        answer.error = QStringLiteral("The transfer was stopped.");
        return answer;
    }
    if (attempt.timedOut) {
        answer.error = QStringLiteral("%1 sent nothing for %2 s").arg(origin()).arg(settings_.idleTimeoutMs / 1000.0);
        return answer;
    }
    if (attempt.tooBig) {
        answer.error = QStringLiteral("The answer of %1 is larger than %2 MiB")
                           .arg(ForLog(url)).arg(kMaxHttpAnswerBytes / (1024 * 1024));
        return answer;
    }
    // No status means that no HTTP answer arrived, for example after a failed connection or
    // handshake.
    if (answer.status == 0) {
        answer.error = !attempt.certificateError.isEmpty() ? attempt.certificateError
                                                           : QStringLiteral("%1: %2").arg(ForLog(url), r->errorString());
        return answer;
    }
    answer.answered = true;
    // The probe over plain HTTP has done its work: the scheme is known, Basic is warned about, and
    // request repeats the call, this time with the login. Since challengeSeen_ stays set, neither
    // the probe nor the warning is repeated on later requests.
    if (attempt.probed && answer.status == 401) {
        challengeSeen_ = true;
        if (AnswersWithBasic(r->rawHeader("WWW-Authenticate")))
            log(QStringLiteral("Warning: %1 asks for Basic authentication over plain HTTP; the password of %2 "
                               "can be read on its way")
                    .arg(origin(), QString::fromUtf8(settings_.accountName)));
        retry = Retry::Login;
        return answer;
    }
    if (!answer.ok())
        answer.error = QStringLiteral("%1 answered HTTP %2 %3")
                           .arg(ForLog(url)).arg(answer.status).arg(QString::fromLatin1(answer.reason)).trimmed();
    // Only a 401 that came although the login was handed over counts as a refusal; with an empty
    // login the handler gives nothing, and a 401 is then just a failed answer.
    answer.loginRefused = answer.status == 401 && attempt.credentialsGiven;
    return answer;
}

}  // namespace vexo
