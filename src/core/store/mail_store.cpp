// The store's life: making it, the load at login and the close at logout, the new-mail queue it
// owns, and the files it frees later. The other parts of MailStore live beside this file: the
// record codec (mail_record_codec.cpp), the index and its safe save (mail_index.cpp), the journal
// (mail_journal.cpp), the body file (mail_body.cpp) and the rewrites (mail_store_rewrite.cpp).

#include "core/store/mail_store.h"

#include "core/base/fd_io.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store_impl.h"

#include <QFile>
#include <QFileInfo>

namespace vexo {

// ---- ReleasedFiles -------------------------------------------------------------------------

void ReleasedFiles::releaseLater(int fd)
{
    if (fd < 0)
        return;
    QMutexLocker lock(&mutex_);
    if (releaser_.joinable())
        releaser_.join();  // the one before (long done, as a rule)
    try {
        releaser_ = std::thread([fd] { CloseFd(fd); });
    } catch (const std::system_error&) {
        CloseFd(fd);  // no thread to be had: free the file here
    }
}

void ReleasedFiles::wait()
{
    std::thread t;
    {
        QMutexLocker lock(&mutex_);
        t = std::move(releaser_);
    }
    if (t.joinable())
        t.join();
}

// ---- MailStore -----------------------------------------------------------------------------

MailStore::Impl::Impl(const QString& folder, ProgramLocks& locks, MailStore& store)
    : body(folder + QStringLiteral("Mail.dat")),
      journal(folder + QStringLiteral("MailHead.jnl")),
      newMail(locks.newMailQueue),
      groupTimer([&store](const std::atomic<bool>& stop) { store.SyncDueJournalGroup(stop); })
{
}

bool MailStore::Impl::startupAborted() const
{
    return session && session->startupAborted();
}

WriteResult MailStore::Impl::finishPendingSwap(const QString& dataFolder)
{
    if (!swapPending)
        return WriteResult();
    const WriteResult r = FinishSwap(dataFolder, SwapContext::Session);
    swapPending = !r.ok;
    return r;
}

MailStore::MailStore(Session& session)
    : MailStore(session.dataFolder(), session.programPassword(), session.locks())
{
    d->session = &session;
}

MailStore::MailStore(const QString& dataFolder, const QByteArray& programPassword, ProgramLocks& locks)
    : dataFolder_(WithTrailingSlash(dataFolder)),
      password_(programPassword),
      locks_(locks)
{
    d = std::make_unique<Impl>(dataFolder_, locks_, *this);
}

MailStore::~MailStore()
{
    if (isOpen())
        Close();
    d->groupTimer.stop();
}

QString MailStore::mailDatPath() const { return dataFolder_ + QStringLiteral("Mail.dat"); }
QString MailStore::mailHeadPath() const { return dataFolder_ + QStringLiteral("MailHead.dat"); }
QString MailStore::mailHeadNewPath() const { return dataFolder_ + QStringLiteral("MailHeadNew.dat"); }
QString MailStore::journalPath() const { return dataFolder_ + QStringLiteral("MailHead.jnl"); }

bool MailStore::isOpen() const
{
    return d->body.isOpen();
}

bool MailStore::Open(QString* error)
{
    LockGuard indexLock(locks_.mailIndex);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (isOpen())
        return true;
    // After a wrong start password (or a failed opening) the key is not the files' key: nothing
    // may be read with it, let alone written.
    if (d->startupAborted())
        return fail(QStringLiteral("the start-up was aborted; the mail store stays closed"));
    EnsurePrivateFolder(dataFolder_);
    const QString head = mailHeadPath();
    const QString headNew = mailHeadNewPath();

    // A rewrite's swap that was interrupted: finished, so the pair loaded is one.
    d->swapPending = false;
    const WriteResult swapped = FinishSwap(dataFolder_, SwapContext::Load);
    if (!swapped)
        return fail(swapped.error);
    // An index save interrupted after MailHead.dat had gone: the work file is the index.
    RecoverFromWorkFile(head, headNew);
    // A save interrupted while writing its work file: MailHead.dat is the consistent one.
    if (QFileInfo::exists(head) && QFileInfo::exists(headNew))
        RemoveFile(headNew);

    d->index.clear();
    RecordList list;
    QFile file(head);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(head, file.errorString()));
        const qint64 size = file.size();
        if (size > 0) {
            uchar* mapped = file.map(0, size);
            if (mapped) {
                ParseIndex(reinterpret_cast<const char*>(mapped), size, password_, list, d->index.damagedTail);
                file.unmap(mapped);
            } else {
                const QByteArray all = file.readAll();
                ParseIndex(all.constData(), all.size(), password_, list, d->index.damagedTail);
            }
        }
        file.close();
    }
    d->index.install(std::move(list));
    dirty_ = false;

    // Inserts made durable through the journal since the last save.
    d->replayedUnread.clear();
    d->journal.close();
    QByteArray journal;
    if (ReadWholeFile(journalPath(), journal) && !journal.isEmpty()) {
        JournalReplay replay = ReplayJournal(
            journal, password_, QFileInfo(mailDatPath()).size(), [&](const MailRecord& r) {
                return !MailRecordCodec::damaged(r)
                    && d->index.newestByKey(MailRecordCodec::keyHash(r), [&](const MailRecord& x) {
                           return MailRecordCodec::sameMailAndPlace(x, r, password_);
                       });
            });
        // Entries this key cannot read at all: written with another key. Opening with this one
        // would lose them at the next save, so the store does not open.
        if (replay.readable == 0 && replay.unreadable > 0) {
            d->index.clear();
            return fail(QStringLiteral("%1 cannot be read with this password").arg(journalPath()));
        }
        d->replayedUnread = std::move(replay.unread);
        for (auto& r : replay.records) {
            d->index.append(std::move(r));
            dirty_ = true;
        }
        // The journal is cut (never emptied of entries it could not read) only after at least
        // one of its entries was read.
        if (replay.cut && replay.readable > 0) {
            const WriteResult w = WriteFileAtomic(journalPath(), replay.kept, journalPath() + QStringLiteral(".new"));
            if (!w)
                return fail(w.error);
        }
    }

    QString why;
    if (!d->body.open(&why))
        return fail(why);
    return true;
}

WriteResult MailStore::Close()
{
    // The group clock first: its thread may be waiting for the lock taken here.
    d->groupTimer.stop();
    LockGuard indexLock(locks_.mailIndex);
    WriteResult r;
    if (dirty_.load())
        r = SaveMailIndex();
    // An index that cannot be saved keeps at least the group under way in the journal.
    if (!r && d->journal.hasStaged())
        SyncJournal();
    d->journal.close();
    LockGuard fileLock(locks_.mailFile);
    d->body.close();
    return r;
}

void MailStore::CloseWithoutSaving()
{
    d->groupTimer.stop();
    LockGuard indexLock(locks_.mailIndex);
    // Inserts of the group under way stay in the journal with the others.
    if (d->journal.hasStaged())
        SyncJournal();
    dirty_ = false;
    d->index.clear();
    d->replayedUnread.clear();
    d->journal.close();
    LockGuard fileLock(locks_.mailFile);
    d->body.close();
}

void MailStore::WaitForReleasedFiles()
{
    d->released.wait();
}

// ---- The new-mail queue --------------------------------------------------------------------

NewMailQueue& MailStore::newMailQueue()
{
    return d->newMail;
}

void MailStore::setCurrentFolder(const QByteArray& folder)
{
    d->newMail.setShownFolder(folder);
}

QByteArray MailStore::currentFolder() const
{
    return d->newMail.shownFolder();
}

bool MailStore::QueueNewMailHead(const TMailFile& mail, bool unread)
{
    return d->newMail.add(mail, unread);
}

bool MailStore::TakeNewMailHead(ByteLines& tenLines)
{
    return d->newMail.take(tenLines);
}

int MailStore::newMailQueueCount() const
{
    return d->newMail.count();
}

void MailStore::ClearNewMailQueue()
{
    d->newMail.clear();
}

}  // namespace vexo
