#pragma once
// Downloads of feeds through QNetworkAccessManager. Redirects are followed by the download itself,
// hop by hop, only to http and https addresses and at most five times; a body larger than the
// size limit is refused (by its announced length or as soon as it grows past it); a transfer that
// stays silent for the time-out is given up. Each download optionally leaves the body in a work
// file.

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace vexo {

struct FeedFetchResult {
    bool ok = false;
    QByteArray body;
    QString error;  // why the download failed
    QUrl url;       // where the body came from, after redirects
};

// One download; emits finished() once and then deletes itself later.
class FeedDownload : public QObject {
    Q_OBJECT
public:
    void abort();
signals:
    void finished(const vexo::FeedFetchResult& result);

private:
    friend class FeedFetcher;
    FeedDownload(QNetworkAccessManager* manager, const QNetworkRequest* request, qint64 sizeLimit,
                 const QString& workFile, QObject* parent);
    void get(const QUrl& url);
    void replyFinished();
    void fail(const QString& why);
    void done();

    QPointer<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QNetworkRequest> request_;
    int redirects_ = 0;
    qint64 sizeLimit_;
    QString workFile_;
    QByteArray body_;
    QString refused_;
    bool finished_ = false;
};

class FeedFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultSizeLimit = 10 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    // Without a manager of its own the fetcher makes one.
    explicit FeedFetcher(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);

    void setSizeLimit(qint64 bytes) { sizeLimit_ = bytes; }
    qint64 sizeLimit() const { return sizeLimit_; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

    // Starts a download of a feed address (http, https, or a local file). The body is also
    // written to `workFile` when one is named. The result always comes through finished(), also
    // for an address that cannot be fetched.
    FeedDownload* fetch(const QUrl& url, const QString& workFile = QString());

private:
    QNetworkAccessManager* manager_;
    qint64 sizeLimit_ = kDefaultSizeLimit;
    int timeoutMs_ = kDefaultTimeoutMs;
};

}  // namespace vexo
