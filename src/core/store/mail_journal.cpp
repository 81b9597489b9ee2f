#include "core/store/mail_journal.h"

#include "core/base/fd_io.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/store/mail_store_impl.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <fcntl.h>

namespace vexo {

namespace {

// Zeros written after the entries give room for the next ones: their syncs then change neither
// the size nor the blocks of the file, only its data.
constexpr qint64 kJournalRoom = qint64(1) << 20;

quint64 BlobHash(const QByteArray& b)
{
    KeyHasher h;
    h.bytes(b);
    return h.h;
}

quint64 EntryHash(const QByteArray& b, int flags)
{
    KeyHasher h;
    h.bytes(b);
    h.number(quint64(flags));
    return h.h;
}

}  // namespace

QByteArray JournalEntry(const QByteArray& blob, int flags)
{
    QByteArray e = "VXJ2 " + QByteArray::number(blob.size()) + ' ' + QByteArray::number(EntryHash(blob, flags), 16)
        + ' ' + QByteArray::number(flags) + "\r\n";
    e.append(blob);
    return e;
}

QList<JournalItem> ReadJournal(const QByteArray& data, qsizetype* used)
{
    QList<JournalItem> out;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype eol = data.indexOf("\r\n", pos);
        if (eol < 0)
            break;
        const QList<QByteArray> head = data.mid(pos, eol - pos).split(' ');
        const bool v1 = head.size() == 3 && head[0] == "VXJ1";
        const bool v2 = head.size() == 4 && head[0] == "VXJ2";
        if (!v1 && !v2)
            break;
        bool ok1 = false, ok2 = false, ok3 = true;
        const qint64 len = head[1].toLongLong(&ok1);
        const quint64 hash = head[2].toULongLong(&ok2, 16);
        const int flags = v2 ? head[3].toInt(&ok3) : 0;
        if (!ok1 || !ok2 || !ok3 || len < 0 || eol + 2 + len > data.size())
            break;
        QByteArray blob = data.mid(eol + 2, len);
        if ((v1 ? BlobHash(blob) : EntryHash(blob, flags)) != hash)
            break;
        out.append(JournalItem{std::move(blob), flags});
        pos = eol + 2 + len;
    }
    if (used)
        *used = pos;
    return out;
}

JournalReplay ReplayJournal(const QByteArray& data, const QByteArray& key, qint64 bodySize,
                            const std::function<bool(const MailRecord&)>& known)
{
    JournalReplay out;
    qsizetype used = 0;
    const QList<JournalItem> items = ReadJournal(data, &used);
    // What stays in the journal: the entries replayed. Anything else (a torn last entry, an entry
    // without its body) is cut before new entries are appended, so that they are not hidden
    // behind it and an area it named, which new mails may fill, is never replayed.
    out.cut = used != data.size();
    for (const JournalItem& item : items) {
        RecordList one;
        ByteLines rest;
        ParseIndex(item.blob.constData(), item.blob.size(), key, one, rest);
        if (one.size() != 1 || !rest.isEmpty()) {
            ++out.unreadable;
            out.cut = true;
            break;
        }
        ++out.readable;
        std::unique_ptr<MailRecord>& r = one.front();
        // An entry whose body did not reach the disk is dropped: the mail is then not on record,
        // and no server copy is deleted before the full index save, so the next check fetches it
        // again.
        if (!MailRecordCodec::damaged(*r)
            && (!r->fullArea().fitsIn(bodySize) || !r->lightArea().fitsIn(bodySize))) {
            out.cut = true;
            continue;
        }
        out.kept += JournalEntry(item.blob, item.flags);
        if (item.flags & kJournalUnread) {
            TMailFile m;
            if (MailRecordCodec::decode(*r, key, m))
                out.unread.append(std::move(m));
        }
        if (!known(*r))
            out.records.push_back(std::move(r));
    }
    return out;
}

// ---- The journal file ----------------------------------------------------------------------

bool MailJournal::exists() const
{
    return QFileInfo::exists(path_);
}

void MailJournal::stage(const QByteArray& recordBytes, int flags)
{
    staged_ += JournalEntry(recordBytes, flags);
    ++stagedCount_;
}

bool MailJournal::openForAppend(WriteResult& res)
{
    const bool existed = exists();
    fd_ = OpenFd(path_, O_RDWR | O_CREAT);
    if (fd_ < 0) {
        res.ok = false;
        res.error = ErrnoText("cannot open", path_);
        return false;
    }
    end_ = 0;
    written_ = std::max<qint64>(0, FdSize(fd_));
    if (!existed) {
        folderSynced_ = false;
    } else {
        // New entries follow the last whole one (what a replay reads).
        QByteArray data;
        qsizetype used = 0;
        if (ReadWholeFile(path_, data))
            ReadJournal(data, &used);
        end_ = used;
    }
    return true;
}

WriteResult MailJournal::write()
{
    WriteResult res;
    if (staged_.isEmpty())
        return res;
    QByteArray out;
    out.swap(staged_);
    stagedCount_ = 0;
    if (fd_ < 0 && !openForAppend(res))
        return res;
    const qint64 at = end_;
    const qint64 entries = out.size();
    if (at + entries > written_) {
        const qint64 end = (at + entries) / kJournalRoom * kJournalRoom + kJournalRoom;
        out.append(QByteArray(qsizetype(end - at - entries), '\0'));
    }
    // fdatasync also makes a new file size durable.
    if (!WriteAllAt(fd_, out.constData(), out.size(), at) || !SyncFdData(fd_)) {
        res.ok = false;
        res.error = ErrnoText("cannot write", path_);
        // Opened afresh for the next entry, whose place is found again by reading the file.
        close();
        return res;
    }
    end_ = at + entries;
    written_ = std::max(written_, at + qint64(out.size()));
    if (!folderSynced_) {
        folderSynced_ = SyncFolder(QFileInfo(path_).absolutePath());
        if (!folderSynced_) {
            res.ok = false;
            res.error = QStringLiteral("cannot sync the folder of %1").arg(path_);
        }
    }
    return res;
}

void MailJournal::close()
{
    if (fd_ >= 0) {
        CloseFd(fd_);
        fd_ = -1;
    }
}

bool MailJournal::remove()
{
    close();
    dropStaged();
    return RemoveFile(path_);
}

// ---- The group clock -----------------------------------------------------------------------

void JournalGroupTimer::arm(Clock::time_point when)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (armed_ && due_ <= when)
        return;
    armed_ = true;
    due_ = when;
    if (!thread_.joinable()) {
        stopping_ = false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the group is synced by the insert that finds it due, or at
            // the next sync point.
            armed_ = false;
            return;
        }
    }
    wake_.notify_one();
}

void JournalGroupTimer::disarm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

void JournalGroupTimer::stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        armed_ = false;
        t = std::move(thread_);
    }
    wake_.notify_one();
    if (t.joinable())
        t.join();
}

void JournalGroupTimer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        if (Clock::now() < due_) {
            wake_.wait_until(lock, due_);
            continue;
        }
        armed_ = false;
        lock.unlock();
        sync_(stopping_);
        lock.lock();
    }
}

// ---- The sync points -----------------------------------------------------------------------

WriteResult MailStore::StageJournalGroupEntry(const MailRecord& record, bool unread)
{
    d->journal.stage(record.storedBytes(), unread ? kJournalUnread : 0);
    const auto now = JournalGroupTimer::Clock::now();
    if (d->journal.stagedCount() == 1) {
        d->groupOpened = now;
        d->groupTimer.arm(now + kJournalGroupTime);
    }
    if (d->journal.stagedCount() >= kJournalGroupMails || now - d->groupOpened >= kJournalGroupTime)
        return SyncJournal();
    // A group the clock synced and could not write is reported by the next insert.
    return std::exchange(d->groupFailure, WriteResult());
}

void MailStore::SyncDueJournalGroup(const std::atomic<bool>& stop)
{
    // The lock is waited for in slices: the store may be closing, with the lock held, and wait
    // for this thread to end.
    while (!locks_.mailIndex.tryLock(20))
        if (stop.load())
            return;
    if (d->journal.hasStaged() && !stop.load()) {
        const WriteResult r = SyncJournal();
        if (!r)
            d->groupFailure = r;
    }
    locks_.mailIndex.unlock();
}

WriteResult MailStore::SyncJournalGroup()
{
    LockGuard indexLock(locks_.mailIndex);
    if (!d->journal.hasStaged())
        return std::exchange(d->groupFailure, WriteResult());
    return SyncJournal();
}

WriteResult MailStore::SyncJournal()
{
    // Whatever happens below, the staged entries leave the group: written, or dropped on a
    // failure (their records stay in the dirty index for the next full save).
    d->groupTimer.disarm();
    // Entries must name areas of the pair the next load finds: a rewrite's swap first.
    WriteResult res = d->finishPendingSwap(dataFolder_);
    if (!res) {
        d->journal.dropStaged();
        return res;
    }
    {
        // A journal entry must never point at body bytes that are not on disk yet.
        LockGuard fileLock(locks_.mailFile);
        if (!d->body.syncData()) {
            res.ok = false;
            res.error = ErrnoText("cannot write", mailDatPath());
        }
    }
    if (!res) {
        d->journal.dropStaged();
        return res;
    }
    return d->journal.write();
}

}  // namespace vexo
