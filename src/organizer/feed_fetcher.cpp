/*
 * Downloads feeds, one FeedDownload object for each, within limits on size, waiting time and
 * redirections. FeedFetcher checks the address and hands out the download; get() sends a request,
 * and replyFinished() either follows a redirection with another get() or ends the download.
 * Successes, refusals, timeouts and stops all meet in done(), which emits the result once and then
 * has the object deleted, so a caller must not keep the pointer beyond that signal.
 */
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

// A manager passed in stays the caller's; one made here is a child and goes with the fetcher.
FeedFetcher::FeedFetcher(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent), manager_(manager ? manager : new QNetworkAccessManager(this))
{
}

FeedDownload* FeedFetcher::fetch(const QUrl& url, const QString& workFile)
{
    if (!url.isValid() || (!IsWebScheme(url) && !url.isLocalFile())) {
        auto* d = new FeedDownload(nullptr, nullptr, sizeLimit_, workFile, this);
        const QString why = QStringLiteral("%1 is no address a feed can be read from").arg(url.toString());
        // Reported from the event loop, so the caller can connect to the returned object first.
        // With d as context, nothing runs if it is deleted before.
        QTimer::singleShot(0, d, [d, why] { d->fail(why); });
        return d;
    }
    QNetworkRequest request(url);
    // Redirections are left to replyFinished(), which checks the scheme of each target and counts
    // them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs_);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vexo-Mail"));
    return new FeedDownload(manager_, &request, sizeLimit_, workFile, this);
}

FeedDownload::FeedDownload(QNetworkAccessManager* manager, const QNetworkRequest* request, qint64 sizeLimit,
                           const QString& workFile, QObject* parent)
    : QObject(parent), manager_(manager), sizeLimit_(sizeLimit), workFile_(workFile)
{
    if (!manager || !request)
        return;
    request_ = std::make_unique<QNetworkRequest>(*request);
    get(request->url());
}

void FeedDownload::get(const QUrl& url)
{
    request_->setUrl(url);
    body_.clear();
    QNetworkReply* reply = manager_->get(*request_);
    reply->setParent(this);
    reply_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Stops an oversized feed before its body arrives; the count in readyRead covers answers
        // that announce no length.
        if (reply == reply_ && length.isValid() && length.toLongLong() > sizeLimit_)
            fail(QStringLiteral("The feed is larger than %1 bytes.").arg(sizeLimit_));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Signals of a reply already replaced by a redirection must not add to the new body.
        if (reply != reply_)
            return;
        body_ += reply->readAll();
        if (body_.size() > sizeLimit_)
            fail(QStringLiteral("The feed is larger than %1 bytes.").arg(sizeLimit_));
    });
    connect(reply, &QNetworkReply::finished, this, &FeedDownload::replyFinished);
}

void FeedDownload::replyFinished()
{
    if (finished_ || !reply_ || sender() != reply_)
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!refused_.isEmpty() || reply_->error() != QNetworkReply::NoError || status < 300 || status > 399
        || !target.isValid()) {
        done();
        return;
    }
    // A target may be relative: "new.xml" seen from "/a/feed.xml" becomes "/a/new.xml".
    const QUrl next = reply_->url().resolved(target);
    // Local files are accepted as the starting address only, not as a target named by a server.
    if (!IsWebScheme(next)) {
        refused_ = QStringLiteral("The feed's redirection to %1 was refused.").arg(next.toString());
        done();
        return;
    }
    // A count of 5 is still followed, 6 is refused.
    if (++redirects_ > 5) {
        refused_ = QStringLiteral("The feed was redirected too many times.");
        done();
        return;
    }
    // Deferred because this runs inside the reply's own finished signal.
    reply_->deleteLater();
    get(next);
}

void FeedDownload::abort() { fail(QStringLiteral("The download was stopped.")); }

void FeedDownload::fail(const QString& why)
{
    if (finished_)
        return;
    // Has to be set before the abort, since replyFinished() and done() look at it to report this
    // reason.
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
    // Set before the signal goes out, so a receiver calling abort() gets no second result.
    finished_ = true;
    FeedFetchResult result;
    if (reply_) {
        result.url = reply_->url();
        if (reply_->isOpen())
            body_ += reply_->readAll();
    }
    // The refusal comes first because an aborted reply also carries OperationCanceledError, which
    // would otherwise be reported as a timeout.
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
