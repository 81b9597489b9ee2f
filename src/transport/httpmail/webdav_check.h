#pragma once
// The check of a web-mail (HTTPMail) account, run by the mail-check thread: the root request,
// the folder listing, then per folder its message listing from the last entry to the first, the
// download of every message, the new-or-known decision, the filing of the new ones through the
// same routine as POP3 and IMAP mail, and at the folder's end one move of the messages due for
// deletion into the server's deleted items. At its end the template answers queued for web-mail
// accounts are sent.
//
// A stop ends the account at once: nothing more is requested, nothing is moved. A message that
// cannot be read as a mail asks whether to delete it on the server, one that cannot be downloaded
// or filed asks the download question; either way the check goes on with the next message.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"
#include "transport/account/mail_account.h"
#include "transport/check/check_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace vexo {

class CollectedAddressList;
class FilterRuleList;
class MailStore;
class Session;
struct FilterEnvironment;

// What the check thread lends the web-mail check.
struct WebDavCheckContext {
    Session& session;
    MailStore& store;
    CheckProfile& profile;
    const CheckOptions& options;
    CheckObserver& observer;
    CollectedAddressList* collectedAddresses = nullptr;
    FilterRuleList* filterRules = nullptr;
    // Its answer queue holds the answers queued for web-mail accounts; its sendAnswer sends one.
    FilterEnvironment* filterEnvironment = nullptr;
    // "Save once": the unread entries wait here until the index is saved.
    QList<TMailFile>* deferredUnread = nullptr;
    bool previewByMenu = false;
    // The check's stop point: true when a stop was requested (it is then acknowledged).
    std::function<bool()> stopRequested = {};
    // `SaveMailHeadIndex`: MailHead.dat written when the check changed the index.
    std::function<WriteResult()> saveIndex = {};
    std::function<void(const QString&)> log = {};
    // Set when a mail was filed, and when a folder was made for a web folder.
    bool* indexChanged = nullptr;
    bool* foldersCreated = nullptr;
};

// `CheckWebDavAccount`: the number of filed mails that are to be announced.
int CheckWebDavAccount(WebDavCheckContext& context, const TMailAccount& account);

// Whether downloaded bytes read as a mail: starting with a header field (or a mailbox file's
// "From " line).
bool LooksLikeMail(const QByteArray& raw);

}  // namespace vexo
