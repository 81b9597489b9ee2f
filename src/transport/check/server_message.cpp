#include <gmime/gmime.h>

#include "transport/check/server_message.h"

#include "core/base/daynumber.h"
#include "core/base/dot_stuffing.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/mime/mime_message.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/check_types.h"

#include <QDateTime>
#include <cmath>
#include <mutex>
#include <utility>

namespace vexo {

bool ParseMailDate(const QByteArray& value, double& dayNumber)
{
    const QByteArray text = RemoveLineBreaks(value).trimmed();
    if (text.isEmpty())
        return false;
    // Makes sure the library is set up (the parse of a header has done it already in the check).
    static std::once_flag ready;
    std::call_once(ready, [] { MimeMessage::parse(QByteArray("\r\n")); });
    GDateTime* dt = g_mime_utils_header_decode_date(text.constData());
    if (!dt)
        return false;
    const qint64 seconds = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    // The local time of that moment, by the zone rules of its own date: the same header gives the
    // same day number at any time of the year.
    dayNumber = DateTimeToDayNumber(QDateTime::fromSecsSinceEpoch(seconds));
    return true;
}

ServerMessageFacts ReadServerMessageFacts(const QByteArray& header)
{
    std::unique_ptr<MimeMessage> msg = MimeMessage::parse(header);
    if (!msg)
        return ServerMessageFacts();
    return ReadServerMessageFacts(*msg);
}

ServerMessageFacts ReadServerMessageFacts(const MimeMessage& msg)
{
    ServerMessageFacts facts;
    const QByteArray charset = msg.charset();
    facts.msgId = RemoveLineBreaks(msg.rawHeader("Message-ID")).trimmed();
    facts.subject = RemoveLineBreaks(DecodeHeader(RemoveLineBreaks(msg.rawHeader("Subject")).trimmed(), charset));
    facts.from = RemoveLineBreaks(DecodeHeader(RemoveLineBreaks(msg.rawHeader("From")).trimmed(), charset));
    facts.dateKnown = ParseMailDate(msg.rawHeader("Date"), facts.date);
    return facts;
}

bool KeepDaysExpired(int keepDays, double date, bool dateKnown, double now)
{
    if (keepDays == -1 || !dateKnown)
        return false;
    return std::trunc(now) - std::trunc(date) > double(keepDays);
}

void AddNumberOnce(QList<QByteArray>& list, qint64 number)
{
    const QByteArray text = QByteArray::number(number);
    if (!list.contains(text))
        list.append(text);
}

void ExpungeFromNumberList(QList<QByteArray>& list, qint64 k)
{
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        bool ok = false;
        const qint64 n = list[i].toLongLong(&ok);
        if (!ok)
            continue;
        if (n == k)
            list.removeAt(i);
        else if (n > k)
            list[i] = QByteArray::number(n - 1);
    }
}

void ServerDeleteClaims::claim(const ByteLines& record, qint64 number)
{
    claims_.append({record, number, false});
}

int ServerDeleteClaims::claimCount(const ByteLines& record) const
{
    int n = 0;
    for (const Claim& c : claims_)
        n += c.record == record ? 1 : 0;
    return n;
}

void ServerDeleteClaims::markDeleted(qint64 number)
{
    for (Claim& c : claims_)
        if (c.number == number)
            c.deleted = true;
}

void ServerDeleteClaims::expunged(qint64 number)
{
    for (qsizetype i = claims_.size() - 1; i >= 0; --i) {
        Claim& c = claims_[i];
        if (c.number == number && !c.deleted)
            claims_.removeAt(i);
        else if (c.number > number)
            --c.number;
    }
}

void ServerDeleteClaims::clear()
{
    claims_.clear();
}

WriteResult ServerDeleteClaims::commit(Session& session, CheckProfile& profile)
{
    WriteResult result;
    const QList<Claim> claims = std::exchange(claims_, {});
    bool any = false;
    for (const Claim& c : claims)
        any = any || c.deleted;
    if (!any)
        return result;
    LockGuard state(session.locks().mailState);
    ByteLines queue = profile.serverDeleteLines();
    bool changed = false;
    for (const Claim& c : claims) {
        if (!c.deleted)
            continue;
        // The first whole record with these lines (the user may have changed the queue since).
        for (qsizetype i = 0; i + 3 < queue.size(); i += 4) {
            if (queue.mid(i, 4) == c.record) {
                queue.remove(i, 4);
                changed = true;
                break;
            }
        }
    }
    if (changed)
        result = profile.setServerDeleteLines(queue);
    return result;
}

QList<TMailFile> StoredCopiesWithoutId(MailStore& store, const QByteArray& account, const QByteArray& from,
                                       double date, const QByteArray& subject)
{
    QList<TMailFile> out;
    LockGuard index(store.locks().mailIndex);
    const QByteArray cleanSubject = RemoveLineBreaks(subject);
    for (const MailRecord* r : store.FindMailHeadsByServerKey(account, from, QByteArray(), date)) {
        TMailFile m;
        if (store.DecodeMailHead(r, m) && m.Subject == cleanSubject)
            out.append(m);
    }
    return out;
}

namespace {

// The size of a stored copy as the server counted it: the full copy without its dot-stuffing.
qint64 ServerSizeOfStoredCopy(MailStore& store, const TMailFile& mail)
{
    QByteArray source;
    if (!store.LoadMailSourceText(mail, source))
        return -1;
    return RemoveDotStuffing(source).size();
}

}  // namespace

bool IsNewServerMessage(Session& session, MailStore& store, CheckProfile& profile, const QByteArray& msgId,
                        const QByteArray& from, const QByteArray& accountName, int keepDays,
                        QList<QByteArray>& deleteList, qint64 number, const TMailAccount& account, double date,
                        bool dateKnown, const QByteArray& subject, ServerDeleteClaims* claims,
                        const ServerSizeQuery& serverSize)
{
    bool isNew = true;
    ProgramLocks& locks = session.locks();

    // The messages the user marked "delete from server". A request this session already claimed
    // for another message is passed over, so that one request deletes one message.
    {
        LockGuard state(locks.mailState);
        const ByteLines queue = profile.serverDeleteLines();
        const QByteArray dateText = FormatDayNumber(date);
        QList<ByteLines> passed;
        // Whole records only: a record cut short at the end of the file is left alone.
        for (qsizetype i = 0; i + 3 < queue.size(); i += 4) {
            if (queue[i] != from || queue[i + 1] != dateText || queue[i + 2] != accountName
                || StripMailIdPrefix(queue[i + 3]) != msgId)
                continue;
            const ByteLines record = queue.mid(i, 4);
            if (claims && passed.count(record) < claims->claimCount(record)) {
                passed.append(record);
                continue;
            }
            if (claims)
                claims->claim(record, number);
            deleteList.append(QByteArray::number(number));
            isNew = false;
            break;
        }
    }

    if (KeepDaysExpired(keepDays, date, dateKnown, NowDayNumber()))
        deleteList.append(QByteArray::number(number));

    if (!isNew)
        return false;
    QByteArray foundFolder;
    bool found = false;
    if (!msgId.isEmpty()) {
        LockGuard index(locks.mailIndex);
        const QList<const MailRecord*> hits = store.FindMailHeadsByServerKey(accountName, from, msgId, date);
        if (!hits.isEmpty()) {
            found = true;
            foundFolder = store.MailHeadLine(hits.first(), 5);
        }
    } else {
        // Without an ID the subject must match too, and the size when the server tells it: mails
        // a program sends again and again without IDs (and often without dates) differ in little
        // else. The stored copies are read back outside the index lock.
        const QList<TMailFile> candidates = StoredCopiesWithoutId(store, accountName, from, date, subject);
        qint64 size = -2;  // not asked yet
        for (const TMailFile& m : candidates) {
            if (size == -2)
                size = serverSize ? serverSize() : -1;
            if (size >= 0 && ServerSizeOfStoredCopy(store, m) != size)
                continue;
            found = true;
            foundFolder = m.Folder;
            break;
        }
    }
    if (!found)
        return true;
    if (account.DeleteWhenDeleted) {
        LockGuard counter(locks.folderCounter);
        const ByteLines& pairs = session.lists().deletedFolderPairs;
        for (qsizetype i = 0; i < pairs.size(); i += 2) {
            if (pairs[i] == foundFolder) {
                AddNumberOnce(deleteList, number);
                break;
            }
        }
    }
    return false;
}

}  // namespace vexo
