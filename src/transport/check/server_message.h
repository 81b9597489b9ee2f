#pragma once
// The new-or-known decision for one server message, and the facts of its header it is made on.
// A server message is known by its Message-ID, its sender (NormalizeAddress form), its header date
// (to the millisecond) and the account; the folder of a stored copy and the subject play no part.

#include "core/base/linefile.h"
#include "transport/account/mail_account.h"

#include <QByteArray>
#include <QList>

namespace vexo {

class CheckProfile;
class MailStore;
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

// The day number of a Date header value; false when it cannot be read.
bool ParseMailDate(const QByteArray& value, double& dayNumber);

// The keep-days rule: a message older than `keepDays` whole days (-1 = off). An unknown date is
// never old.
bool KeepDaysExpired(int keepDays, double date, bool dateKnown, double now);

// Appends the decimal number unless the list holds it.
void AddNumberOnce(QList<QByteArray>& list, qint64 number);

// `IsNewServerMessage`: true when the message is new, false when known. Known are messages in
// ServerDel.dat (their record goes, the file is rewritten at once and the number is queued for
// deletion) and messages with a stored copy of the account. The keep-days rule queues the number
// for known and new messages alike; with DeleteWhenDeleted a stored copy in a deleted-mail folder
// queues it too. A record of ServerDel.dat cut short at its end is ignored.
bool IsNewServerMessage(Session& session, MailStore& store, CheckProfile& profile, const QByteArray& msgId,
                        const QByteArray& from, const QByteArray& accountName, int keepDays,
                        QList<QByteArray>& deleteList, qint64 number, const TMailAccount& account, double date,
                        bool dateKnown, const QByteArray& subject);

}  // namespace vexo
