/*
 * Serves mail pages and their attached files to the web engine from a table in memory, keyed by a
 * random host name. Publishing adds an entry and returns its address, files can be added while the
 * entry exists, and withdrawing it makes later requests fail. A request is matched by host, then
 * by path.
 */
#include "ui/browser/mail_page_scheme.h"

#include "mainwindow/browser/browser_policy.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>

namespace vexo {

MailPageScheme::MailPageScheme(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl MailPageScheme::publish(MailPageContent content)
{
    // A host nobody can guess from another page's.
    QString host;
    do {
        // Pads to 16 hex digits, so 255 gives "m00000000000000ff". The lookups lower-case the host
        // to match.
        host = QStringLiteral("m%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    } while (pages_.contains(host));
    QUrl url;
    url.setScheme(QString::fromLatin1(kMailPageScheme));
    url.setHost(host);
    url.setPath(QLatin1Char('/') + content.name);
    // Moved last, since the path above still needs content.name.
    pages_.insert(host, std::move(content));
    return url;
}

bool MailPageScheme::addFile(const QUrl& page, const QString& relativePath, const QString& file)
{
    const auto it = pages_.find(page.host().toLower());
    if (it == pages_.end())
        return false;
    // Records only the disk path; the file is opened on request, and a repeated relative path
    // replaces the earlier entry.
    it->files.insert(relativePath, file);
    return true;
}

void MailPageScheme::withdraw(const QUrl& page)
{
    pages_.remove(page.host().toLower());
}

bool MailPageScheme::isPublished(const QUrl& page) const
{
    return pages_.contains(page.host().toLower());
}

void MailPageScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl url = job->requestUrl();
    const auto page = pages_.constFind(url.host().toLower());
    if (page == pages_.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString path = url.path().mid(1);  // without the leading "/"
    if (path == page->name) {
        // The job owns the buffer, which holds its own data, so withdrawing the page does not
        // disturb a running reply.
        auto* buffer = new QBuffer(job);
        buffer->setData(page->html);
        buffer->open(QIODevice::ReadOnly);
        job->reply(page->mimeType, buffer);
        return;
    }
    // Only an exact registered path matches; the requested path itself never reaches the disk.
    const auto file = page->files.constFind(path);
    if (file == page->files.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* device = new QFile(*file, job);
    if (!device->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    static const QMimeDatabase mimeTypes;
    job->reply(mimeTypes.mimeTypeForFile(*file, QMimeDatabase::MatchExtension).name().toLatin1(), device);
}

}  // namespace vexo
