/*
 * Passes display records of new mails between threads as one flat list of lines, ten per mail.
 * Appending is filtered by the shown folder, and taking removes whole records from the front, so
 * the oldest comes out first. The folder has its own mutex, which is released before the queue
 * lock is taken, so the two are never held together.
 */
#include "core/store/new_mail_queue.h"

#include "core/base/daynumber.h"
#include "core/state/locks.h"

namespace vexo {

namespace {
// Must equal the number of lines recordOf builds, or take would cut records in the wrong place.
constexpr int kRecordLines = 10;
}

void NewMailQueue::setShownFolder(const QByteArray& folder)
{
    QMutexLocker lock(&folderMutex_);
    shownFolder_ = folder;
}

QByteArray NewMailQueue::shownFolder() const
{
    QMutexLocker lock(&folderMutex_);
    return shownFolder_;
}

ByteLines NewMailQueue::recordOf(const TMailFile& mail, bool unread)
{
    return {
        QByteArray(unread ? "T" : "F"),
        QByteArray::number(mail.Priority),
        QByteArray::number(qint64(mail.Attachments.size())),
        mail.FromAddress,
        mail.Subject,
        FormatDayNumber(mail.MailDate),
        mail.ToAddress,
        mail.Folder,
        mail.MailId,
        QByteArray(mail.Answered ? "T" : "F"),
    };
}

bool NewMailQueue::add(const TMailFile& mail, bool unread)
{
    if (mail.Folder != shownFolder())
        return false;
    const ByteLines record = recordOf(mail, unread);
    LockGuard queueLock(lock_);
    lines_.append(record);
    return true;
}

// On false, tenLines keeps what it held.
bool NewMailQueue::take(ByteLines& tenLines)
{
    LockGuard queueLock(lock_);
    if (lines_.size() < kRecordLines)
        return false;
    tenLines = lines_.mid(0, kRecordLines);
    lines_.remove(0, kRecordLines);
    return true;
}

int NewMailQueue::count() const
{
    LockGuard queueLock(lock_);
    return int(lines_.size() / kRecordLines);
}

void NewMailQueue::clear()
{
    LockGuard queueLock(lock_);
    lines_.clear();
}

}  // namespace vexo
