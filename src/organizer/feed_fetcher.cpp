#include "organizer/feed_fetcher.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vexo {

static bool IsWebScheme(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

FeedFetcher::FeedFetcher(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent), manager_(manager ? manager : new QNetworkAccessManager(this))
{
}

FeedDownload* FeedFetcher::fetch(const QUrl& url, const QString& workFile)
{
    const bool local = url.isLocalFile();
    if (!url.isValid() || (!IsWebScheme(url) && !local)) {
        auto* d = new FeedDownload(nullptr, sizeLimit_, workFile, this);
        const QString why = QStringLiteral("%1 is no address a feed can be read from").arg(url.toString());
        QTimer::singleShot(0, d, [d, why] { d->fail(why); });
        return d;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs_);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vexo-Mail"));
    return new FeedDownload(manager_->get(request), sizeLimit_, workFile, this);
}

FeedDownload::FeedDownload(QNetworkReply* reply, qint64 sizeLimit, const QString& workFile, QObject* parent)
    : QObject(parent), reply_(reply), sizeLimit_(sizeLimit), workFile_(workFile)
{
    if (!reply)
        return;
    reply->setParent(this);
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (IsWebScheme(to)) {
            body_.clear();  // whatever came so far belonged to the redirecting answer
            emit reply_->redirectAllowed();
        }
        else
            fail(QStringLiteral("The feed's redirection to %1 was refused.").arg(to.toString()));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > sizeLimit_)
            fail(QStringLiteral("The feed is larger than %1 bytes.").arg(sizeLimit_));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        body_ += reply_->readAll();
        if (body_.size() > sizeLimit_)
            fail(QStringLiteral("The feed is larger than %1 bytes.").arg(sizeLimit_));
    });
    connect(reply, &QNetworkReply::finished, this, &FeedDownload::done);
}

void FeedDownload::abort() { fail(QStringLiteral("The download was stopped.")); }

void FeedDownload::fail(const QString& why)
{
    if (finished_)
        return;
    refused_ = why;
    if (reply_ && reply_->isRunning()) {
        reply_->abort();  // finished() follows and reports the refusal
        return;
    }
    done();
}

void FeedDownload::done()
{
    if (finished_)
        return;
    finished_ = true;
    FeedFetchResult result;
    if (reply_) {
        result.url = reply_->url();
        if (reply_->isOpen())
            body_ += reply_->readAll();
    }
    if (!refused_.isEmpty()) {
        result.error = refused_;
    } else if (reply_ && reply_->error() != QNetworkReply::NoError) {
        result.error = reply_->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The server did not answer in time.")
            : reply_->errorString();
    } else if (body_.size() > sizeLimit_) {
        result.error = QStringLiteral("The feed is larger than %1 bytes.").arg(sizeLimit_);
    } else {
        result.ok = true;
        result.body = body_;
        if (!workFile_.isEmpty()) {
            QFile work(workFile_);
            if (work.open(QIODevice::WriteOnly | QIODevice::Truncate))
                work.write(body_);
        }
    }
    body_.clear();
    emit finished(result);
    deleteLater();
}

}  // namespace vexo
