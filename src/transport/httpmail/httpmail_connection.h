#pragma once
// The HTTP requests of the HTTPMail client, one at a time and waited for, over a
// QNetworkAccessManager of the calling worker thread (made and destroyed in that thread, driven
// by a local event loop while a request runs).
//
// The login goes only to the origin (scheme, host and port) of the account's root URL: a request
// for any other origin is refused before anything is sent, and so is a redirect to one; both are
// logged. The server is authenticated by the HTTP challenge, answered once per request. A plain
// "http" account answered with Basic authentication is logged as a warning (the password then
// travels readable). Certificates are verified like every other connection of the program
// (chain and host name, or a fingerprint listed in TrustedCertificates.dat). Every wait runs in
// slices of at most 250 ms that look at the stop flag, and a server that sends nothing for the
// account's time-out is given up.

#include "transport/account/mail_account.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QEventLoop;
class QNetworkAccessManager;

namespace vexo {

struct HttpMailSettings {
    QByteArray rootUrl;   // the account's IncomingHost
    QByteArray login;
    QByteArray password;
    QByteArray accountName;  // for the log
    int idleTimeoutMs = 0;   // <= 0: the program's default for a silent server
    QList<QByteArray> trustedFingerprints;
    std::atomic<bool>* stop = nullptr;  // none: never stopped
};

// The settings of an account's connection (its URL, login, name and time-out).
HttpMailSettings HttpMailSettingsFor(const TMailAccount& account, const QByteArray& password,
                                     const QList<QByteArray>& trustedFingerprints, std::atomic<bool>* stop);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The answer to one request.
struct HttpAnswer {
    bool answered = false;   // the server answered (any status); false: no answer at all
    int status = 0;
    QByteArray reason;
    QByteArray body;
    HttpHeaders headers;     // the answer's headers as sent
    QString error;           // why there is no usable answer (also set for a status outside 2xx)
    bool stopped = false;    // the stop flag ended the request
    bool refused = false;    // the URL (or a redirect) leads to another origin: nothing was sent there
    bool loginRefused = false;  // the server refused the login given

    bool ok() const { return answered && status >= 200 && status < 300; }
};

// The largest answer taken in; a bigger one fails the request.
inline constexpr qint64 kMaxHttpAnswerBytes = qint64(256) * 1024 * 1024;
// Redirects followed within the account's origin, per request.
inline constexpr int kMaxHttpRedirects = 5;

class HttpMailConnection {
public:
    explicit HttpMailConnection(HttpMailSettings settings);
    ~HttpMailConnection();
    HttpMailConnection(const HttpMailConnection&) = delete;
    HttpMailConnection& operator=(const HttpMailConnection&) = delete;

    // A URL of an answer, resolved against the root URL (hrefs may be relative).
    QUrl resolve(const QByteArray& href) const;
    // Whether the URL belongs to the root URL's origin.
    bool sameOrigin(const QUrl& url) const;
    // "scheme://host:port" of the root URL.
    QString origin() const;

    // One request: the method, the URL (resolved against the root URL), the headers in order, and
    // a body (none when `body` is null). Answers of every status come back as answered; `error`
    // then says what the status was.
    HttpAnswer request(const QByteArray& method, const QByteArray& url, const HttpHeaders& headers,
                       const QByteArray& body = QByteArray());

    // The check log; unset: nothing is logged.
    std::function<void(const QString&)> onLog;
    // Bytes of the answer received so far and its announced size (0 when unknown).
    std::function<void(qint64, qint64)> onProgress;

private:
    struct Attempt;
    enum class Retry { None, Tls, Login };
    HttpAnswer requestOnce(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
                           const QByteArray& body, Retry& retry);
    void log(const QString& text);
    bool stopRequested() const;

    HttpMailSettings settings_;
    QUrl root_;
    std::unique_ptr<QEventLoop> loop_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    Attempt* current_ = nullptr;
    bool challengeSeen_ = false;  // the server's login challenge was seen once
};

// "scheme://host:port" of a URL, the scheme's default port filled in (http 80, https 443).
QString UrlOrigin(const QUrl& url);

}  // namespace vexo
