#pragma once
// The new-or-known decision for one server message, and the facts of its header it is made on.
// A server message is known by its Message-ID, its sender (NormalizeAddress form), its header date
// (to the millisecond) and the account; the folder of a stored copy plays no part, and the
// subject and size only for a message without a Message-ID.

#include "core/base/linefile.h"
#include "transport/account/mail_account.h"

#include "core/store/mail_file.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace vexo {

class CheckProfile;
class MailStore;
class MimeMessage;
class Session;

// What the check reads from a message's header.
struct ServerMessageFacts {
    QByteArray msgId;    // the Message-ID as written (angle brackets kept)
    QByteArray subject;  // decoded, UTF-8
    QByteArray from;     // the From text, decoded (not yet normalized)
    double date = 0;     // day number (local time)
    bool dateKnown = false;
};

// Reads the facts from a header (or a whole message); line breaks are removed from the texts.
ServerMessageFacts ReadServerMessageFacts(const QByteArray& header);
// The same of a message parsed already.
ServerMessageFacts ReadServerMessageFacts(const MimeMessage& message);

// The day number of a Date header value; false when it cannot be read.
bool ParseMailDate(const QByteArray& value, double& dayNumber);

// The keep-days rule: a message older than `keepDays` whole days (-1 = off). An unknown date is
// never old.
bool KeepDaysExpired(int keepDays, double date, bool dateKnown, double now);

// Appends the decimal number unless the list holds it.
void AddNumberOnce(QList<QByteArray>& list, qint64 number);
// After "* k EXPUNGE": number k leaves the list and every number above it goes down by one.
void ExpungeFromNumberList(QList<QByteArray>& list, qint64 k);

// The requests of ServerDel.dat that matched a server message in this session, with the
// message's number. A request stays in the file until the server has committed its deletion
// (POP3: QUIT answered +OK; IMAP: EXPUNGE answered OK), so that a failed DELE, a stop (POP3
// undoes deletions without QUIT) or a dropped connection leaves it for the next check.
class ServerDeleteClaims {
public:
    // `record` (four lines) matched message `number`.
    void claim(const ByteLines& record, qint64 number);
    // How many claims of this session hold a record with these four lines.
    int claimCount(const ByteLines& record) const;
    // The server accepted the deletion of message `number` (DELE +OK, STORE \Deleted OK).
    void markDeleted(qint64 number);
    // Message `number` went from the mailbox before its deletion was asked for: its claim goes
    // (the record stays); the numbers above it move down by one.
    void expunged(qint64 number);
    // The mailbox changed in a way that cannot be followed: every claim goes, records stay.
    void clear();
    bool isEmpty() const { return claims_.isEmpty(); }
    // The deletions are committed: the records of the claims marked deleted leave the queue
    // (ServerDel.dat written once, under MailStateLock); every claim is forgotten.
    WriteResult commit(Session& session, CheckProfile& profile);

private:
    struct Claim {
        ByteLines record;
        qint64 number = 0;
        bool deleted = false;
    };
    QList<Claim> claims_;
};

// The size of a server message as the server counts it (POP3 LIST n, IMAP RFC822.SIZE); asked
// only when the decision needs it. -1 when it cannot be had.
using ServerSizeQuery = std::function<qint64()>;

// `IsNewServerMessage`: true when the message is new, false when known. Known are messages in
// ServerDel.dat (the number is queued for deletion; with `claims` the record is claimed and leaves
// the file once the deletion is committed, without it the record stays) and messages with a
// stored copy of the account. A message without a Message-ID is matched on its subject and, when
// `serverSize` gives one, its size as well (the stored copy read back), so that distinct mails of
// one sender without IDs are told apart. The keep-days rule queues the number for known and new
// messages alike; with DeleteWhenDeleted a stored copy in a deleted-mail folder queues it too. A
// record of ServerDel.dat cut short at its end is ignored.
bool IsNewServerMessage(Session& session, MailStore& store, CheckProfile& profile, const QByteArray& msgId,
                        const QByteArray& from, const QByteArray& accountName, int keepDays,
                        QList<QByteArray>& deleteList, qint64 number, const TMailAccount& account, double date,
                        bool dateKnown, const QByteArray& subject, ServerDeleteClaims* claims = nullptr,
                        const ServerSizeQuery& serverSize = {});

// The index records of `account` that a mail without a Message-ID from `from` dated `date` with
// this subject may be stored as, newest first. Takes MailIndexLock.
QList<TMailFile> StoredCopiesWithoutId(MailStore& store, const QByteArray& account, const QByteArray& from,
                                       double date, const QByteArray& subject);

}  // namespace vexo
