#pragma once
// Sending a mail through a web-mail (HTTPMail) account: the root request, its URLs and the folder
// listing as for a check, then one POST of the mail to the send URL the server named.

#include "transport/account/mail_account.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace vexo {

struct WebDavSendEnvironment {
    QList<QByteArray> trustedFingerprints;
    std::atomic<bool>* stop = nullptr;
    // The password remembered for this run, or asked from the user (worker threads only).
    std::function<QByteArray(const QByteArray& accountName)> getSessionPassword;
    std::function<void(const QByteArray& accountName)> forgetSessionPassword;
    std::function<void(const QString&)> log;
};

// `SendWebDavMail`: posts the lines, joined with CR LF, asking the server to keep a copy in its
// sent folder when `saveInSent`. True only when the server answered the post with a 2xx status;
// an account without a login cannot send. `error` gets the reason of a failure.
bool SendWebDavMail(const TMailAccount& account, const QList<QByteArray>& lines, bool saveInSent,
                    const WebDavSendEnvironment& env, QString* error = nullptr);

}  // namespace vexo
