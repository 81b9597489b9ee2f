/*
 * Builds list rows from two sources: a walk over the mail index under both store locks, and a
 * single queue record that needs no lock. The walk loads the server-delete entries into a set
 * once, then tests each row against it and against the unread registry. Both paths go through
 * MailListRow::make and let an answered mail override its unread mark, so the status images agree
 * whichever way a mail arrives.
 */
#include "mainwindow/list/message_list_fill.h"

#include "core/base/daynumber.h"
#include "core/profile/mail_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"

#include <QSet>

namespace vexo {

namespace {

// ServerDel.dat's entries (From, date text, account, ID) as the "D" mark looks them up.
QSet<ByteLines> ServerDeleteKeys(const ByteLines& lines)
{
    // Entries take four lines each, and the account is left out of the key. A trailing partial
    // entry is skipped: nine lines give two keys.
    QSet<ByteLines> keys;
    for (qsizetype i = 0; i + 4 <= lines.size(); i += 4)
        keys.insert(ByteLines{lines.at(i), lines.at(i + 1), lines.at(i + 3)});
    return keys;
}

}  // namespace

std::vector<MailListRow> CollectFolderRows(MailStore& store, MailStateRegistries* registries, const QByteArray& folder,
                                           bool clearNewMailQueue)
{
    std::vector<MailListRow> rows;
    // Both locks last until return, so the queue is cleared while the index is still held; taking
    // them in the opposite order elsewhere could deadlock.
    LockGuard indexLock(store.locks().mailIndex);
    LockGuard stateLock(store.locks().mailState);
    const QSet<ByteLines> serverDelete = registries ? ServerDeleteKeys(registries->serverDeleteLines()) : QSet<ByteLines>();
    const auto unread = [registries](const QByteArray& subject, const QByteArray& from, const QByteArray& date,
                                     const QByteArray& id) {
        return registries && registries->FindUnreadEntry(subject, from, date, id, false);
    };
    const int records = store.mailHeadCount();
    for (int i = 0; i < records; ++i) {
        const MailRecord* rec = store.mailHeadAt(i);
        if (store.MailHeadLine(rec, 5) != folder)
            continue;
        const QByteArray subject = store.MailHeadLine(rec, 0);
        const QByteArray from = store.MailHeadLine(rec, 3);
        const QByteArray id = store.MailHeadLine(rec, 6);
        const QByteArray stored = store.MailHeadLine(rec, 2);
        // Registry lookups try this text first and the stored one only when it differs; a damaged
        // record has just the stored text.
        const QByteArray date = rec->damaged() ? stored : FormatDayNumber(rec->mailDate());
        MailListRow row = MailListRow::make(from, subject, store.MailHeadLine(rec, 1), id, date, folder);
        if (rec->answered())
            row.image = MailListImage::Replied;
        else if (unread(subject, from, date, id) || (stored != date && unread(subject, from, stored, id)))
            row.image = MailListImage::Unread;
        row.priorityImage = qint8(PriorityImage(rec->priority()));
        row.attachmentImage = rec->attachmentCount() > 0 ? MailListImage::Attachment : MailListImage::None;
        row.deleteMark = !serverDelete.isEmpty()
            && (serverDelete.contains(ByteLines{from, date, id})
                || (stored != date && serverDelete.contains(ByteLines{from, stored, id})));
        rows.push_back(std::move(row));
    }
    if (clearNewMailQueue)
        store.ClearNewMailQueue();
    return rows;
}

std::optional<MailListRow> MailListRowFromQueue(const ByteLines& record)
{
    if (record.size() != 10)
        return std::nullopt;
    MailListRow row = MailListRow::make(record.at(3), record.at(4), record.at(6), record.at(8), record.at(5), record.at(7));
    row.image = record.at(0) == "T" ? MailListImage::Unread : MailListImage::Read;
    if (record.at(9) == "T")
        row.image = MailListImage::Replied;
    // Text that is no number reads as 0, which gives neither a priority nor an attachment image.
    row.priorityImage = qint8(PriorityImage(record.at(1).toInt()));
    row.attachmentImage = record.at(2).toLongLong() >= 1 ? MailListImage::Attachment : MailListImage::None;
    return row;
}

}  // namespace vexo
