/*
 * Turns the HTTPMail operations into requests and keeps their results as public state. Every
 * request passes through send, which records the last answer, its headers and the failure flag.
 * WebDavConnectRoot fills LastResponse, ParseWebDavRoot reads Urls from it, and the folder
 * listing, the posting of mail and IsSpecialFolder depend on those Urls, so the two root calls
 * come first. Both listings share readListing for their error handling.
 */
#include "transport/httpmail/httpmail_client.h"

namespace vexo {

// settings_ has to be copied before the argument is moved into connection_. Members are
// initialised in the order of their declaration, so settings_ must stay declared first.
HttpMailClient::HttpMailClient(HttpMailSettings settings)
    : settings_(settings), connection_(std::move(settings))
{
}

void HttpMailClient::log(const QString& text)
{
    if (connection_.onLog)
        connection_.onLog(text);
}

HttpAnswer HttpMailClient::send(const QByteArray& method, const QByteArray& url, const HttpHeaders& headers,
                                const QByteArray& body)
{
    lastAnswer_ = connection_.request(method, url, headers, body);
    // A URL of another origin is refused alone; the account's own server is still there.
    failed_ = !lastAnswer_.answered && !lastAnswer_.refused;
    LastHeaders = lastAnswer_.headers;
    return lastAnswer_;
}

bool HttpMailClient::WebDavConnectRoot()
{
    failed_ = false;
    lastAnswer_ = HttpAnswer();
    LastResponse.clear();
    if (settings_.login.isEmpty())
        return true;
    const HttpHeaders headers{{"PROPFIND", kWebDavRootQuery},
                              {"Content-Type", "text/xml"},
                              {"Depth", "0"},
                              {"User-Agent", kWebDavUserAgent}};
    // Both rounds must succeed, and only the body of the second is kept.
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer a = send("PROPFIND", settings_.rootUrl, headers);
        if (!a.ok()) {
            // Set by hand because send does not count a refused URL, or an answer such as 401, as
            // a failure.
            failed_ = true;
            return false;
        }
    }
    LastResponse = lastAnswer_.body.trimmed();
    return !LastResponse.isEmpty();
}

bool HttpMailClient::ParseWebDavRoot()
{
    XmlEncoding = GetXmlEncoding(LastResponse);
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // namespace function.
    if (!vexo::ParseWebDavRoot(LastResponse, Urls)) {
        log(QStringLiteral("Invalid response from server"));
        return false;
    }
    return true;
}

HttpAnswer HttpMailClient::WebDavPropFind(const QByteArray& url, const QByteArray& body)
{
    return send("PROPFIND", url, {{"User-Agent", kWebDavUserAgent}}, body);
}

HttpAnswer HttpMailClient::WebDavFolderQuery()
{
    return WebDavPropFind(Urls.folderRoot, kWebDavFolderQuery);
}

HttpAnswer HttpMailClient::WebDavMessageQuery(const QByteArray& folderUrl)
{
    return WebDavPropFind(folderUrl, kWebDavMessageQuery);
}

bool HttpMailClient::readListing(const HttpAnswer& answer, bool repairAtErrors, const QString& what, XmlElement& root)
{
    if (!answer.ok()) {
        // The connection has already logged a refused origin, so it is not logged a second time.
        if (!answer.refused)
            log(answer.error);
        return false;
    }
    QString why;
    if (!ParseListing(answer.body, repairAtErrors, root, &why)) {
        log(QStringLiteral("%1 cannot be read: %2").arg(what, why));
        return false;
    }
    return true;
}

bool HttpMailClient::LoadWebDavFolders()
{
    // Cleared before anything can fail, so a false return leaves an empty list and not the folders
    // of an earlier call.
    Folders.clear();
    if (Urls.folderRoot.isEmpty()) {
        log(QStringLiteral("The server named no folders"));
        return false;
    }
    XmlElement root;
    if (!readListing(WebDavFolderQuery(), false, QStringLiteral("The folder list of the server"), root))
        return false;
    QStringList problems;
    Folders = ParseWebDavFolders(root, &problems);
    for (const QString& p : problems)
        log(p);
    return true;
}

bool HttpMailClient::LoadWebDavMessages(const QByteArray& folderUrl)
{
    Messages.clear();
    XmlElement root;
    // Unlike the folder list, the message list is parsed with repairAtErrors set.
    if (!readListing(WebDavMessageQuery(folderUrl), true,
                     QStringLiteral("The message list of ") + QString::fromUtf8(folderUrl), root))
        return false;
    QStringList problems;
    Messages = ParseWebDavMessages(root, folderUrl, &problems);
    for (const QString& p : problems)
        log(p);
    return true;
}

HttpAnswer HttpMailClient::WebDavMoveMessages(const QList<QByteArray>& names, const QByteArray& sourceUrl,
                                              const QByteArray& destinationUrl)
{
    const HttpHeaders headers{{"User-Agent", kWebDavUserAgent},
                              {"Destination", destinationUrl},
                              {"Content-Type", "text/xml"}};
    // The request goes to the source folder; the names travel in the body and the target in the
    // "Destination" header.
    return send("BMOVE", sourceUrl, headers, WebDavMoveBody(names));
}

HttpAnswer HttpMailClient::GetMessage(const QByteArray& href)
{
    return send("GET", href, {});
}

HttpAnswer HttpMailClient::PostMail(const QByteArray& body, bool saveInSent)
{
    const HttpHeaders headers{{"SAVEINSENT", saveInSent ? "t" : "f"},
                              {"User-Agent", kWebDavUserAgent},
                              {"Content-Type", "message/rfc821"}};
    // The connection sends a null array as a request without a body. An empty mail becomes an
    // empty but non-null array, so the POST still carries a body of length zero.
    return send("POST", Urls.sendMessage, headers, body.isNull() ? QByteArray("") : body);
}

bool HttpMailClient::IsSpecialFolder(const QByteArray& href) const
{
    const QUrl url = connection_.resolve(href);
    // Both sides are resolved against the root, so a relative href matches an absolute URL of the
    // same folder. URLs the server did not name are skipped, since an empty one would resolve to
    // the root itself.
    for (const QByteArray& special : {Urls.sentItems, Urls.deletedItems, Urls.sendMessage})
        if (!special.isEmpty() && (special == href || connection_.resolve(special) == url))
            return true;
    return false;
}

}  // namespace vexo
