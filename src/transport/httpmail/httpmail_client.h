#pragma once
// The HTTPMail client: the root request, the folder and message listings, the download of a
// message, the move of messages into the deleted-items folder and the post of a mail, each with
// its exact request. One client per worker thread and account; it holds the URLs the root answer
// named and the listings of the moment.

#include "transport/httpmail/httpmail_connection.h"
#include "transport/httpmail/webdav_xml.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

class HttpMailClient {
public:
    explicit HttpMailClient(HttpMailSettings settings);

    HttpMailConnection& connection() { return connection_; }

    // `WebDavConnectRoot`: the root PROPFIND twice in a row (the query as the value of a
    // "PROPFIND" header, no body). True when the second answer holds text; true without any
    // request when the login is empty. A request that gets no answer, or an answer outside 2xx,
    // gives false with failed() set.
    bool WebDavConnectRoot();
    // `ParseWebDavRoot`: the URLs of the last root answer; "Invalid response from server" is logged
    // when it cannot be read.
    bool ParseWebDavRoot();
    // `LoadWebDavFolders` and `LoadWebDavMessages`: fill the listings. False when nothing could be
    // listed (the reason is logged; failed() when the server did not answer at all).
    bool LoadWebDavFolders();
    bool LoadWebDavMessages(const QByteArray& folderUrl);

    // The requests. `WebDavPropFind` carries "User-Agent" and the body.
    HttpAnswer WebDavPropFind(const QByteArray& url, const QByteArray& body);
    HttpAnswer WebDavFolderQuery();
    HttpAnswer WebDavMessageQuery(const QByteArray& folderUrl);
    // BMOVE on the source folder, "Destination" the destination URL, the names inside the move
    // template's D:target.
    HttpAnswer WebDavMoveMessages(const QList<QByteArray>& names, const QByteArray& sourceUrl,
                                  const QByteArray& destinationUrl);
    // GET of a message, no header of its own.
    HttpAnswer GetMessage(const QByteArray& href);
    // POST of a mail to the send URL ("SAVEINSENT" "t" or "f", "User-Agent", "Content-Type"
    // "message/rfc821").
    HttpAnswer PostMail(const QByteArray& body, bool saveInSent);

    // Whether a folder URL is one of those the folder walk leaves out (sent items, deleted items,
    // the send URL).
    bool IsSpecialFolder(const QByteArray& href) const;

    // The last failure with no usable answer (connection, certificate, time-out, refused origin)
    // or a root answer outside 2xx; cleared by each routine above.
    bool failed() const { return failed_; }
    const HttpAnswer& lastAnswer() const { return lastAnswer_; }
    QString errorString() const { return lastAnswer_.error; }

    QByteArray LastResponse;
    HttpHeaders LastHeaders;
    WebDavRootUrls Urls;
    QByteArray XmlEncoding;
    QList<TFolderInfo> Folders;
    QList<TMailInfo> Messages;

private:
    HttpAnswer send(const QByteArray& method, const QByteArray& url, const HttpHeaders& headers,
                    const QByteArray& body = QByteArray());
    void log(const QString& text);
    // The listing of an answer; false (logged) when there is none or it cannot be read.
    bool readListing(const HttpAnswer& answer, bool repairAtErrors, const QString& what, XmlElement& root);

    HttpMailSettings settings_;
    HttpMailConnection connection_;
    HttpAnswer lastAnswer_;
    bool failed_ = false;
};

}  // namespace vexo
