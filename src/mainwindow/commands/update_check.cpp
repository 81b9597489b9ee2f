/*
 * Fetches a version page over https, judges its answer against the program's version and builds
 * the failure report's mailto link. In a fetch, start() replaces the running transfer and connects
 * the reply's handlers; a handler that objects leaves its reason in refused_, and finish() turns
 * that reason or the answer into one Result for done_. reply_ names the current transfer, so
 * signals of an abandoned one are ignored. A transferred Result may still carry an error status,
 * which JudgeVersionAnswer sorts out.
 */
#include "mainwindow/commands/update_check.h"

#include "mainwindow/maker_addresses.h"
#include "transport/net/transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>

namespace vexo {

bool IsVersionText(const QByteArray& text)
{
    // At most nine digits in a group keep each number well within the qint64 that
    // CompareVersionTexts converts to.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return shape.match(QString::fromLatin1(text)).hasMatch();
}

int CompareVersionTexts(const QByteArray& a, const QByteArray& b)
{
    const QList<QByteArray> x = a.split('.');
    const QList<QByteArray> y = b.split('.');
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        // Groups are whole numbers, not decimals: "3.583" against "3.59" compares 583 with 59 and
        // gives 1. "3.5" and "3.5.0" give 0, because the missing group counts as 0.
        const qint64 p = i < x.size() ? x[i].toLongLong() : 0;
        const qint64 q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

UpdateVerdict JudgeVersionAnswer(int httpStatus, const QByteArray& body, const QByteArray& ours)
{
    const QByteArray version = body.trimmed();
    // The text test also turns away an empty body or an HTML page that was served with status 200.
    if (httpStatus < 200 || httpStatus > 299 || !IsVersionText(version))
        return UpdateVerdict::Failure;
    return CompareVersionTexts(version, ours) > 0 ? UpdateVerdict::NewerVersion : UpdateVerdict::UpToDate;
}

bool IsHttpsEndpoint(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

// ------------------------------------------------------------------------- VersionPageFetch

VersionPageFetch::VersionPageFetch(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this))
{
    connect(manager_, &QNetworkAccessManager::sslErrors, this,
            [this](QNetworkReply* reply, const QList<QSslError>& errors) {
                if (reply != reply_)
                    return;
                const QSslConfiguration conf = reply->sslConfiguration();
                // ignoreSslErrors() has to be called while this signal is being handled, or Qt
                // ends the transfer with an error. In the refused case that ending leads to
                // finish(), which reports the text kept in refused_.
                if (JudgeUnverifiedChain(conf.peerCertificateChain(), trusted_) == CertificateTrust::Accept) {
                    reply->ignoreSslErrors(errors);
                    return;
                }
                refused_ = UntrustedCertificateText(reply->url().host(), errors, conf.peerCertificate());
            });
}

VersionPageFetch::~VersionPageFetch()
{
    done_ = nullptr;
    abort();
}

void VersionPageFetch::abort()
{
    if (QNetworkReply* reply = reply_) {
        // Cleared before the reply is aborted, because QNetworkReply::abort() emits finished():
        // finish() then sees a reply that is no longer current and does not call done_.
        reply_ = nullptr;
        reply->abort();
        reply->deleteLater();
    }
}

void VersionPageFetch::start(const QUrl& url, const QList<QByteArray>& trustedFingerprints, Done done)
{
    abort();
    done_ = std::move(done);
    trusted_ = trustedFingerprints;
    // A reason left over from an earlier fetch would make finish() report this one as failed.
    refused_.clear();
    if (!IsHttpsEndpoint(url.toString())) {
        Result result;
        result.error = QStringLiteral("%1 is no https address.").arg(url.toString());
        // This callback runs before start() returns. done_ is emptied before the call, so the
        // callback may start another fetch without its new callback being lost.
        if (Done d = std::exchange(done_, nullptr))
            d(result);
        return;
    }
    QNetworkRequest request(url);
    // Redirections are followed to https addresses only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs_);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kProductName) + '/' + kProgramVersion);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(LearnedAuthorities(trusted_));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit ends the transfer before the body has to arrive.
        if (reply == reply_ && length.isValid() && length.toLongLong() > kAnswerLimit) {
            refused_ = QStringLiteral("The answer is larger than %1 bytes.").arg(kAnswerLimit);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Catches an answer that declares no length. Nothing is read before finish(), so
        // bytesAvailable() is the whole amount received so far.
        if (reply == reply_ && reply->bytesAvailable() > kAnswerLimit) {
            refused_ = QStringLiteral("The answer is larger than %1 bytes.").arg(kAnswerLimit);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void VersionPageFetch::finish(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;  // abandoned
    reply_ = nullptr;
    Result result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // One byte more than the limit is asked for, so that a body of exactly 4096 bytes passes while
    // 4097 shows that it is too large.
    const QByteArray body = reply->read(kAnswerLimit + 1);
    // Comes first because a reply aborted for its size can already carry status 200 from its
    // headers.
    if (!refused_.isEmpty()) {
        result.error = refused_;
    } else if (reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        result.error = QStringLiteral("The answer came from %1, no https address.").arg(reply->url().toString());
    } else if (result.status == 0) {
        // Qt reports a transfer time-out as a cancelled operation. The size checks set refused_
        // and abort() clears reply_, so their cancellations do not reach this branch.
        result.error = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The server did not answer in time.")
            : reply->errorString();
    } else if (body.size() > kAnswerLimit) {
        result.error = QStringLiteral("The answer is larger than %1 bytes.").arg(kAnswerLimit);
    } else {
        result.transferred = true;
        result.body = body;
    }
    if (Done d = std::exchange(done_, nullptr))
        d(result);
}

// ------------------------------------------------------------------------- failure report

QUrl FailureReportLink(const FailureReportFacts& facts)
{
    const QString address = facts.supportAddress.trimmed();
    // The part before "@" may hold no character that would end or split a mailto link, and exactly
    // one "@" is possible. An empty address fails here too.
    static const QRegularExpression mailAddress(QStringLiteral("^[^@\\s<>\"?&#%/:;,]+@[A-Za-z0-9.-]+$"));
    if (!mailAddress.match(address).hasMatch())
        return QUrl();
    const QString version = QString::fromLatin1(kProgramVersion);
    const QString subject = QStringLiteral("Failure from %1:_%2").arg(QLatin1String(kProductName), version);
    const QString cr = QStringLiteral("\r");
    const QString body = QLatin1String(kProductName) + QStringLiteral(": ") + version + cr + QStringLiteral("Settings:")
        + cr + QStringLiteral("Auto-Checkmail: ") + (facts.autoCheck ? QStringLiteral("True") : QStringLiteral("False"))
        + cr + facts.checkInterval + cr + QStringLiteral("Mail-Accounts:") + cr
        + QString::fromLatin1(facts.accountSummary) + (facts.encrypted ? cr + QStringLiteral("Encrypted") + cr : cr + cr)
        + facts.browserVersion;
    // Each value is encoded on its own: a "&" inside one becomes "%26" and a CR "%0D", while the
    // separators written here keep their meaning.
    const QByteArray link = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?Subject="
        + QUrl::toPercentEncoding(subject) + "&BODY=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

}  // namespace vexo
