#pragma once
// The `vexo-mail:` scheme: the program's own pages, served from memory, and the files a page
// refers to (its content-id pictures in the profile's temp folder), served only when the page
// named them. No page is ever loaded from a file:// address, so a page cannot reach the disk.
//
// A page lives at "vexo-mail://<token>/<name>": every published page has a host of its own and
// so an origin of its own; one page cannot read another's parts.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace vexo {

struct MailPageContent {
    QByteArray html;
    // The content type the page is served with; without a charset the page's own declaration
    // (or its byte-order mark) decides, else the browsers' default, ANSI.
    QByteArray mimeType = "text/html";
    // The page's name in its address ("Mail.html"); relative links resolve beside it.
    QString name = QStringLiteral("Mail.html");
    // Relative paths the page may load ("temp/image001.png") and the files they are served from.
    QHash<QString, QString> files;
};

class MailPageScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit MailPageScheme(QObject* parent = nullptr);

    // Makes the content reachable under a new address and returns it.
    QUrl publish(MailPageContent content);
    // Lets a published page load one more file under a relative path (a picture inserted into
    // the editor's document); false when the page is not published.
    bool addFile(const QUrl& page, const QString& relativePath, const QString& file);
    // Forgets a page; its address serves nothing any more.
    void withdraw(const QUrl& page);
    bool isPublished(const QUrl& page) const;
    int publishedCount() const { return int(pages_.size()); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QHash<QString, MailPageContent> pages_;  // by host
};

}  // namespace vexo
