/*
 * Carries one send from start to finish on a client built for this call. It settles the password,
 * requests the root, has its URLs read, loads the folders and posts the joined lines. Later steps
 * use what earlier ones left in the client, so the order matters.
 */
#include "transport/httpmail/webdav_send.h"

#include "transport/httpmail/httpmail_client.h"

namespace vexo {

bool SendWebDavMail(const TMailAccount& account, const QList<QByteArray>& lines, bool saveInSent,
                    const WebDavSendEnvironment& env, QString* error)
{
    // A refused URL is logged where it is refused.
    auto failed = [&](const QString& why, bool logged = false) {
        if (error)
            *error = why;
        if (env.log && !why.isEmpty() && !logged)
            env.log(why);
        return false;
    };
    if (account.Login.isEmpty())
        return failed(QStringLiteral("The account %1 has no login").arg(QString::fromUtf8(account.AccountName)));

    QByteArray password = account.Password;
    bool sessionPassword = false;
    // A session password is sought when the account holds none and is not set to save one. The
    // flag below lets a 401 forget a password that came from here, not one stored in the account.
    if (password.isEmpty() && !account.SavePassword && env.getSessionPassword) {
        password = env.getSessionPassword(account.AccountName);
        sessionPassword = true;
    }

    HttpMailClient client(HttpMailSettingsFor(account, password, env.trustedFingerprints, env.stop));
    client.connection().onLog = env.log;

    if (!client.WebDavConnectRoot()) {
        // A wrong remembered password is asked again at the next send.
        if (sessionPassword && client.lastAnswer().status == 401 && env.forgetSessionPassword)
            env.forgetSessionPassword(account.AccountName);
        return failed(client.failed() ? client.errorString() : QStringLiteral("The server sent an empty answer"),
                      client.lastAnswer().refused);
    }
    if (!client.ParseWebDavRoot())
        return failed(QStringLiteral("Invalid response from server"));
    client.LoadWebDavFolders();
    if (client.Urls.sendMessage.isEmpty())
        return failed(QStringLiteral("The server named no address to send mail to"));
    QByteArray body;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // CR LF goes between lines, with none at the end: "a" and "b" give "a\r\nb".
        if (i)
            body += "\r\n";
        body += lines[i];
    }
    const HttpAnswer posted = client.PostMail(body, saveInSent);
    if (!posted.ok())
        return failed(posted.error, posted.refused);
    return true;
}

}  // namespace vexo
