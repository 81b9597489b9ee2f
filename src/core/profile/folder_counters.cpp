/*
 * Keeps a number per folder path and changes it as mails arrive, leave or are marked.
 * FolderCounterRules decides under the folder counter lock whether a folder counts all its mails
 * or the unread ones, turns the event into a delta and hands it to FolderCounterModel, which
 * guards its table with its own mutex and signals the new value. The caption functions do similar
 * arithmetic on plain text and share no state with the two classes.
 */
#include "core/profile/folder_counters.h"

#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/state/global_lists.h"
#include "core/state/locks.h"

namespace vexo {

FolderCounterModel::FolderCounterModel(QObject* parent) : QObject(parent) {}

bool FolderCounterModel::count(const QByteArray& path, int* value) const
{
    QMutexLocker g(&mutex_);
    auto it = counts_.constFind(path);
    if (it == counts_.constEnd())
        return false;
    if (value)
        *value = it.value();
    return true;
}

void FolderCounterModel::setCount(const QByteArray& path, int value)
{
    {
        QMutexLocker g(&mutex_);
        counts_[path] = value;
    }
    // Emitted after the mutex is released, so that a slot called directly can read the model
    // again.
    emit countChanged(path, value);
}

void FolderCounterModel::clear()
{
    QMutexLocker g(&mutex_);
    counts_.clear();
}

// A path without a counter gets none here and sends no signal; setCount is what adds one.
bool FolderCounterModel::AddToFolderCount(const QByteArray& path, int delta)
{
    int now = 0;
    {
        QMutexLocker g(&mutex_);
        auto it = counts_.find(path);
        if (it == counts_.end())
            return false;
        it.value() += delta;
        now = it.value();
    }
    emit countChanged(path, now);
    return true;
}

QHash<QByteArray, int> FolderCounterModel::snapshot() const
{
    QMutexLocker g(&mutex_);
    return counts_;
}

bool FolderCountsAllMails(bool isToSendFolder, bool countAll)
{
    return isToSendFolder || countAll;
}

int CountDeltaForMove(bool folderCountsAll, bool mailUnread, bool entering)
{
    if (!folderCountsAll && !mailUnread)
        return 0;
    return entering ? 1 : -1;
}

// A folder that counts all mails holds the same number whatever their marks are, hence 0.
int CountDeltaForMark(bool folderCountsAll, bool markUnread)
{
    if (folderCountsAll)
        return 0;
    return markUnread ? 1 : -1;
}

FolderCounterRules::FolderCounterRules(const FolderSettingsStore& settings, const LoginLists& lists,
                                       OrderedLock& folderCounterLock, FolderCounterModel& model)
    : settings_(settings), lists_(lists), lock_(folderCounterLock), model_(model)
{
}

bool FolderCounterRules::countsAllMails(const QByteArray& path) const
{
    LockGuard g(lock_);
    TFolder f;
    f.CountAll = false;
    try {
        settings_.GetFolderSettings(path, f);
    } catch (const ProfileFileError&) {
        // A damaged record counts like a folder without settings.
    }
    return FolderCountsAllMails(IsToSendFolder(lists_.outboxSentPairs, path), f.CountAll);
}

void FolderCounterRules::apply(const QByteArray& path, int delta)
{
    if (delta != 0)
        model_.AddToFolderCount(path, delta);
}

void FolderCounterRules::mailEntered(const QByteArray& path, bool unread)
{
    // countsAllMails takes this lock again, so it must allow nested holds by one thread. The outer
    // hold keeps the decision and the counter change together.
    LockGuard g(lock_);
    apply(path, CountDeltaForMove(countsAllMails(path), unread, true));
}

void FolderCounterRules::mailLeft(const QByteArray& path, bool unread)
{
    LockGuard g(lock_);
    apply(path, CountDeltaForMove(countsAllMails(path), unread, false));
}

void FolderCounterRules::mailsMarked(const QByteArray& path, bool markUnread, int mails)
{
    LockGuard g(lock_);
    // Three mails marked read in a folder that counts unread ones give -1 * 3 = -3, so `mails` has
    // to be the number whose mark really changes.
    apply(path, CountDeltaForMark(countsAllMails(path), markUnread) * mails);
}

QString FolderCaptionName(const QString& caption)
{
    // The last bracket is taken because a name may hold brackets itself: "Work (old) (5)" gives
    // "Work (old)".
    const qsizetype open = caption.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return caption;
    QString name = caption.left(open);
    if (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name;
}

QString FolderCaption(const QString& name, int count)
{
    return name + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString AddToCaptionCount(const QString& caption, int delta)
{
    const qsizetype open = caption.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return caption;
    const qsizetype close = caption.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return caption;
    bool ok = false;
    // "Inbox (3)" with a delta of 2 becomes "Inbox (5)". Brackets without a number, as in "Work
    // (old)", leave the caption as it is.
    const int n = caption.mid(open + 1, close - open - 1).toInt(&ok);
    if (!ok)
        return caption;
    return FolderCaption(FolderCaptionName(caption), n + delta);
}

}  // namespace vexo
