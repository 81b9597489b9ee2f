#pragma once
// Helpers of the web-mail tests: a scratch login (the check tests' one) with a web-mail account
// on the loopback HTTPMail server, and small mails.

#include "check/check_test_util.h"
#include "support/servers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

namespace vexo::test {

inline QByteArray WebMail(const QByteArray& tag, const QByteArray& date = "Mon, 7 Mar 2005 10:11:12 +0000")
{
    return Crlf("From: Sender <s@example.org>\nTo: me@example.org\nSubject: " + tag + "\nDate: " + date
                + "\nMessage-ID: <" + tag + "@web>\n\nbody of " + tag + "\n.dot line\n");
}

inline QByteArray TodayDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, d MMM yyyy hh:mm:ss")).toLatin1()
        + " +0000";
}

inline TMailAccount WebAccount(const HttpMailTestServer& server, const QByteArray& login = "webuser",
                               const QByteArray& password = "webpw")
{
    TMailAccount a = MakeAccount("Web", 2, 0, login, password);
    a.IncomingHost = server.rootUrl();
    return a;
}

// The requests that came with valid credentials (the first try of a request, without them, is
// answered 401 and tried again).
inline QList<HttpMailTestServer::Request> Authorized(const QList<HttpMailTestServer::Request>& all)
{
    QList<HttpMailTestServer::Request> out;
    for (const auto& r : all)
        if (r.authorized)
            out.append(r);
    return out;
}

inline QList<HttpMailTestServer::Request> OfMethod(const QList<HttpMailTestServer::Request>& all,
                                                   const QByteArray& method)
{
    QList<HttpMailTestServer::Request> out;
    for (const auto& r : all)
        if (r.method == method)
            out.append(r);
    return out;
}

inline QByteArray Joined(const QList<QByteArray>& log)
{
    return log.join("\n");
}

}  // namespace vexo::test
