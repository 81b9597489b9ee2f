#include <gmime/gmime.h>

#include "transport/check/server_message.h"

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/mime/mime_message.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "transport/check/check_types.h"

#include <QDateTime>
#include <cmath>
#include <mutex>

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
    ServerMessageFacts facts;
    std::unique_ptr<MimeMessage> msg = MimeMessage::parse(header);
    if (!msg)
        return facts;
    const QByteArray charset = msg->charset();
    facts.msgId = RemoveLineBreaks(msg->rawHeader("Message-ID")).trimmed();
    facts.subject = RemoveLineBreaks(DecodeHeader(RemoveLineBreaks(msg->rawHeader("Subject")).trimmed(), charset));
    facts.from = RemoveLineBreaks(DecodeHeader(RemoveLineBreaks(msg->rawHeader("From")).trimmed(), charset));
    facts.dateKnown = ParseMailDate(msg->rawHeader("Date"), facts.date);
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

bool IsNewServerMessage(Session& session, MailStore& store, CheckProfile& profile, const QByteArray& msgId,
                        const QByteArray& from, const QByteArray& accountName, int keepDays,
                        QList<QByteArray>& deleteList, qint64 number, const TMailAccount& account, double date,
                        bool dateKnown, const QByteArray& subject)
{
    (void)subject;
    bool isNew = true;
    ProgramLocks& locks = session.locks();

    // The messages the user marked "delete from server".
    {
        LockGuard state(locks.mailState);
        ByteLines queue = profile.serverDeleteLines();
        const QByteArray dateText = FormatDayNumber(date);
        // Whole records only: a record cut short at the end of the file is left alone.
        for (qsizetype i = 0; i + 3 < queue.size(); i += 4) {
            if (queue[i] == from && queue[i + 1] == dateText && queue[i + 2] == accountName
                && StripMailIdPrefix(queue[i + 3]) == msgId) {
                queue.remove(i, 4);
                profile.setServerDeleteLines(queue);
                deleteList.append(QByteArray::number(number));
                isNew = false;
                break;
            }
        }
    }

    if (KeepDaysExpired(keepDays, date, dateKnown, NowDayNumber()))
        deleteList.append(QByteArray::number(number));

    if (isNew) {
        LockGuard index(locks.mailIndex);
        const QList<const MailRecord*> found = store.FindMailHeadsByServerKey(accountName, from, msgId, date);
        if (!found.isEmpty()) {
            isNew = false;
            if (account.DeleteWhenDeleted) {
                const QByteArray folder = store.MailHeadLine(found.first(), 5);
                LockGuard counter(locks.folderCounter);
                const ByteLines& pairs = session.lists().deletedFolderPairs;
                for (qsizetype i = 0; i < pairs.size(); i += 2) {
                    if (pairs[i] == folder) {
                        AddNumberOnce(deleteList, number);
                        break;
                    }
                }
            }
        }
    }
    return isNew;
}

}  // namespace vexo
