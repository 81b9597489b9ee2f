#pragma once
// Filing a received mail: its index entry filled from the parsed message, the read-receipt
// request, the folder (spam senders, IMAP mailbox or web folder), the collected address, the
// lower-cased texts for the spam score and the filter rules, default names for unnamed
// attachments, the source into Mail.dat, the spam score, the filter rules, the unread count, the
// index, the new-mail queue and the folder counter.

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
class MailModel;
class MailStore;
class MimeMessage;
class Session;
struct FilterEnvironment;

// Everything of the program that filing uses.
struct FilingContext {
    Session& session;
    MailStore& store;
    CheckProfile& profile;
    const CheckOptions& options;
    CollectedAddressList* collectedAddresses = nullptr;  // none: nothing collected
    FilterRuleList* filterRules = nullptr;               // none: no rules
    FilterEnvironment* filterEnvironment = nullptr;
    // The stop test of the caller (StopRequested); true ends the filing with no result.
    std::function<bool()> stopRequested;
    // The check log.
    std::function<void(const QString&)> log;
    // With "save once": the unread entries wait here (with the index) and are written together
    // once per mailbox; none: each is written at once.
    QList<TMailFile>* deferredUnread = nullptr;
    // Set when a folder was made for an IMAP mailbox or a web folder.
    bool foldersCreated = false;
};

// One mail to file.
struct FilingInput {
    MimeMessage* message = nullptr;  // parsed from the un-stuffed source; default names are set on it
    QByteArray* stream = nullptr;    // the source as kept in Mail.dat (dot-stuffed)
    QByteArray webFolder;            // HTTPMail: the web folder's name
    QByteArray mailboxName;          // IMAP: the mailbox the mail came from
    bool isWeb = false;
    TMailAccount account;
    QByteArray from;     // the From header text
    QByteArray subject;  // decoded, UTF-8
    QByteArray msgId;    // the server's Message-ID
    QList<QByteArray>* deleteList = nullptr;  // the protocol's delete list
    qint64 messageNumber = 0;
    bool previewByMenu = false;
};

struct FilingResult {
    bool filed = false;      // the mail is in the store and the index
    bool alreadyStored = false;  // a mail without a Message-ID whose very copy is stored already
    bool announce = false;   // to be announced (`StoreReceivedMail`'s result)
    bool markedRead = false;
    QString error;
    TMailFile mail;          // the record as inserted
};

// `StoreReceivedMail`.
FilingResult StoreReceivedMail(FilingContext& context, FilingInput& input);

// `IsSmartscanSpam`: the spam-word score of a text. Decided in integers:
// Hits * 100 > Chunks * (100 - level).
struct SmartscanSettings {
    QList<QByteArray> spamWords;  // UTF-8
    QList<QByteArray> trustedSenders;
    bool smartscan = false;
    bool moveAllExceptTrusted = false;
    int level = 70;
};
bool IsSmartscanSpam(const QByteArray& text, const TMailFile& mail, const SmartscanSettings& settings);

// How the attachments of a filed mail are saved: into the profile's "Attachments" folder when
// `save` is set ("Save attachments in a folder"), zip files unpacked with `unzip`; a failed save
// goes to `log`.
struct AttachmentFiling {
    bool save = false;
    bool unzip = false;
    QString dataFolder;  // the profile folder, ending in "/"
    std::function<void(const QString&)> log;
};
// The attachment names of a mail into its Attachments (inline HTML files left out); a part
// without a usable name gets its default name, on the message too. Each is saved as `filing`
// says, under a cleaned name, zip entries kept inside the folder. True when a default name was
// given (the message's source then carries it).
bool NameAndSaveAttachments(MimeMessage& message, const MailModel& model, TMailFile& mail,
                            const AttachmentFiling& filing);

// The text without any "(", ")" or "\".
QByteArray StripParensAndBackslash(const QByteArray& text);

// The priority level 1 to 5 of a message's X-Priority / Importance / X-MSMail-Priority headers.
int ReceivedPriorityLevel(const MimeMessage& message);

}  // namespace vexo
