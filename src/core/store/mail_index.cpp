/*
 * Keeps the store's index records in memory, finds them by mail key or server key, and writes them
 * to disk. Records sit oldest first in one list that owns them, with sequence numbers rising along
 * it; the two hash maps hold only pointers into that list, so list and maps must change together.
 * Store operations that change the index do so under the index lock and set dirty_, and an insert
 * can also save at once, in full or through the journal. A full save syncs the body file first,
 * then swaps in the new index, and only then lets the journal go.
 */
#include "core/store/mail_index.h"

#include "core/base/daynumber.h"
#include "core/base/fd_io.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/store/mail_store_impl.h"

#include <QFile>

#include <algorithm>

namespace vexo {

// ---- MailIndexTable ------------------------------------------------------------------------

void MailIndexTable::hashIn(MailRecord* r)
{
    // A damaged record stays in the list, and so in the saved file, but no key lookup can reach
    // it.
    if (MailRecordCodec::damaged(*r))
        return;
    byKey_.emplace(MailRecordCodec::keyHash(*r), r);
    byServer_.emplace(MailRecordCodec::serverHash(*r), r);
}

// The hashes are computed from the record's present content, so this must run before that content
// changes or the record is freed; otherwise its old map entries would stay behind.
void MailIndexTable::hashOut(MailRecord* r)
{
    if (MailRecordCodec::damaged(*r))
        return;
    // Several records can share a hash, so only the entry pointing at this very record goes.
    // Erasing invalidates the iterator, hence the return straight after it.
    auto eraseFrom = [r](HashMap& map, quint64 h) {
        auto range = map.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == r) {
                map.erase(it);
                return;
            }
    };
    eraseFrom(byKey_, MailRecordCodec::keyHash(*r));
    eraseFrom(byServer_, MailRecordCodec::serverHash(*r));
}

void MailIndexTable::install(RecordList list)
{
    records = std::move(list);
    nextSeq_ = 1;
    for (auto& r : records)
        MailRecordCodec::setSeq(*r, nextSeq_++);
    // Until this point the maps still point at the old records, which the assignment above has
    // freed; clearing them does not follow those pointers.
    byKey_.clear();
    byServer_.clear();
    byKey_.reserve(records.size());
    byServer_.reserve(records.size());
    for (auto& r : records)
        hashIn(r.get());
}

void MailIndexTable::clear()
{
    install(RecordList());
    // install() leaves the damaged tail alone, so it is emptied separately.
    damagedTail.clear();
}

MailRecord* MailIndexTable::append(std::unique_ptr<MailRecord> r)
{
    // The number is larger than that of every record before it, which keeps the list sorted for
    // the binary search in find().
    MailRecordCodec::setSeq(*r, nextSeq_++);
    MailRecord* p = r.get();
    records.push_back(std::move(r));
    hashIn(p);
    return p;
}

// A binary search by sequence number. Gaps left by erased records do no harm: with 1, 2, 4 in the
// list, a search for 4 ends at the third place. The pointer is followed to read its number, so it
// must still refer to a live record.
RecordList::iterator MailIndexTable::find(const MailRecord* r)
{
    if (!r)
        return records.end();
    const quint64 s = MailRecordCodec::seq(*r);
    auto it = std::lower_bound(records.begin(), records.end(), s,
                               [](const std::unique_ptr<MailRecord>& a, quint64 v) {
                                   return MailRecordCodec::seq(*a) < v;
                               });
    // Comparing the pointer as well turns away a record that is not in this list but carries a
    // number that is.
    if (it != records.end() && it->get() == r)
        return it;
    return records.end();
}

void MailIndexTable::replace(MailRecord* r, std::unique_ptr<MailRecord> fresh)
{
    // Hashed out under the old content and in again under the new. The old sequence number is put
    // back so that the record keeps its place in the order and callers' pointers stay good.
    hashOut(r);
    const quint64 seq = MailRecordCodec::seq(*r);
    *r = std::move(*fresh);
    MailRecordCodec::setSeq(*r, seq);
    hashIn(r);
}

void MailIndexTable::erase(RecordList::iterator at)
{
    // Must come first: erasing from the list destroys the record that the maps point to.
    hashOut(at->get());
    records.erase(at);
}

QByteArray MailIndexTable::serialize() const
{
    // The exact size is added up first so that the buffer is allocated once. Records of 300 and
    // 200 bytes and one tail line of 10 give 512, the 2 being the line end that tail lines are
    // kept without.
    qsizetype total = 0;
    for (const auto& r : records)
        total += r->storedBytes().size();
    for (const QByteArray& l : damagedTail)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        out.append((*it)->storedBytes());
    for (const QByteArray& l : damagedTail) {
        out.append(l);
        out.append("\r\n", 2);
    }
    return out;
}

// ---- MailStore: the index ------------------------------------------------------------------

void MailStore::setJournalClearHook(std::function<bool()> hook)
{
    LockGuard indexLock(locks_.mailIndex);
    d->journalClearHook = std::move(hook);
}

bool MailStore::hasJournalClearHook() const
{
    LockGuard indexLock(locks_.mailIndex);
    return bool(d->journalClearHook);
}

QList<TMailFile> MailStore::TakeReplayedUnread()
{
    LockGuard indexLock(locks_.mailIndex);
    QList<TMailFile> out;
    // The swap empties the stored list, so the marks are handed out once and a second call returns
    // nothing.
    out.swap(d->replayedUnread);
    return out;
}

const MailRecord* MailStore::InsertMailHead(TMailFile& mail, bool save)
{
    return InsertMailHead(mail, save ? IndexSave::Full : IndexSave::None);
}

const MailRecord* MailStore::InsertMailHead(TMailFile& mail, IndexSave mode)
{
    return InsertMailHead(mail, mode, false);
}

// Cleans the caller's `mail` in place, and returns a record that the index still owns. A failed
// save does not undo the insert; the outcome is read through lastSaveResult(). Journal modes leave
// dirty_ set, since a full save is still due.
const MailRecord* MailStore::InsertMailHead(TMailFile& mail, IndexSave mode, bool unread)
{
    LockGuard indexLock(locks_.mailIndex);
    CleanTextFields(mail);
    MailRecord* r = d->index.append(MailRecordCodec::encode(mail, password_, true));
    dirty_ = true;
    if (mode == IndexSave::Full) {
        SaveMailIndex();
    } else if (mode == IndexSave::Journal || mode == IndexSave::JournalGroup) {
        if (d->startupAborted()) {
            d->lastSave.ok = false;
            d->lastSave.error = QStringLiteral("the start-up was aborted; nothing is saved");
        } else if (mode == IndexSave::JournalGroup) {
            // Success here may only mean that the entry is staged. An error may belong to an
            // earlier group that the timer could not write.
            d->lastSave = StageJournalGroupEntry(*r, unread);
        } else {
            d->journal.stage(r->storedBytes(), unread ? kJournalUnread : 0);
            d->lastSave = SyncJournal();
        }
    }
    return r;
}

bool MailStore::ReadMailHead(const QByteArray& mailId, const QByteArray& dateText, const QByteArray& from,
                             const QByteArray& subject, const QByteArray& to, TMailFile& out)
{
    const auto date = ParseDayNumber(dateText);
    if (!date)
        return false;
    LockGuard indexLock(locks_.mailIndex);
    const MailRecord* r = FindMailHead(MailKey{mailId, *date, from, subject, to});
    if (!r)
        return false;
    // Decoded into a local first, so `out` is untouched when decoding fails.
    TMailFile m;
    if (!MailRecordCodec::decode(*r, password_, m))
        return false;
    out = std::move(m);
    return true;
}

// The probe is cleaned before it is hashed, and keyEquals then settles hash collisions. Among
// records with an equal key the newest wins.
const MailRecord* MailStore::FindMailHead(const MailKey& probe) const
{
    LockGuard indexLock(locks_.mailIndex);
    const MailKey k = CleanKey(probe);
    const quint64 h = KeyHashOf(k.MailId, k.MailDate, k.FromAddress, k.Subject, k.ToAddress);
    return d->index.newestByKey(h, [&](const MailRecord& r) { return MailRecordCodec::keyEquals(r, password_, k); });
}

const MailRecord* MailStore::FindMailHeadEnd(TMailFile& work, const QByteArray& mailId, double mailDate,
                                             const QByteArray& to, const QByteArray& subject,
                                             const QByteArray& from)
{
    LockGuard indexLock(locks_.mailIndex);
    const MailRecord* r = FindMailHead(MailKey{mailId, mailDate, from, subject, to});
    if (r)
        MailRecordCodec::decodeKeyLines(*r, password_, work);
    return r;
}

QList<const MailRecord*> MailStore::FindMailHeadsByServerKey(const QByteArray& account, const QByteArray& from,
                                                             const QByteArray& serverId, double mailDate) const
{
    LockGuard indexLock(locks_.mailIndex);
    const QByteArray a = RemoveLineBreaks(account), f = RemoveLineBreaks(from), s = RemoveLineBreaks(serverId);
    const double date = NormalizeDate(mailDate);
    const qint64 millis = DateMillis(date);
    QList<const MailRecord*> out;
    d->index.forServerHash(ServerHashOf(a, f, s, date), [&](const MailRecord* r) {
        if (MailRecordCodec::serverEquals(*r, password_, a, f, s, millis))
            out.append(r);
    });
    // The hash map gives no useful order, so the matches are sorted newest first.
    std::sort(out.begin(), out.end(), [](const MailRecord* x, const MailRecord* y) {
        return MailRecordCodec::seq(*x) > MailRecordCodec::seq(*y);
    });
    return out;
}

// The other fields come from the stored record, not from `mail`. Only memory changes here; the
// next full save writes the mark.
bool MailStore::MarkMailAnswered(const TMailFile& mail)
{
    if (mail.MailId.isEmpty())
        return false;
    LockGuard indexLock(locks_.mailIndex);
    const MailRecord* r = FindMailHead(MailKey::of(mail));
    if (!r)
        return false;
    TMailFile m;
    MailRecordCodec::decode(*r, password_, m);
    m.Answered = true;
    ReplaceMailHead(r, m);
    return true;
}

bool MailStore::DecodeMailHead(const MailRecord* record, TMailFile& out) const
{
    if (!record)
        return false;
    return MailRecordCodec::decode(*record, password_, out);
}

QByteArray MailStore::MailHeadLine(const MailRecord* record, int line) const
{
    if (!record)
        return QByteArray();
    return UnscrambleHeadLine(record->storedLine(line));
}

// The returned pointer is the one passed in, now with new content, or nullptr when the record is
// not in the index.
const MailRecord* MailStore::ReplaceMailHead(const MailRecord* record, TMailFile& mail)
{
    LockGuard indexLock(locks_.mailIndex);
    auto it = d->index.find(record);
    if (it == d->index.records.end())
        return nullptr;
    CleanTextFields(mail);
    MailRecord* r = it->get();
    d->index.replace(r, MailRecordCodec::encode(mail, password_, false));
    dirty_ = true;
    return r;
}

const MailRecord* MailStore::SetMailHeadFolder(const MailRecord* record, const QByteArray& folder)
{
    LockGuard indexLock(locks_.mailIndex);
    TMailFile m;
    if (!record || d->index.find(record) == d->index.records.end())
        return nullptr;
    MailRecordCodec::decode(*record, password_, m);
    m.Folder = folder;
    return ReplaceMailHead(record, m);
}

// Frees the record, so its pointer must not be used afterwards. A record that is not in the index
// is ignored.
void MailStore::RemoveMailHead(const MailRecord* record)
{
    LockGuard indexLock(locks_.mailIndex);
    auto it = d->index.find(record);
    if (it == d->index.records.end())
        return;
    d->index.erase(it);
    dirty_ = true;
}

// Runs from newest to oldest until `visit` returns false. The lock is held throughout, and `visit`
// must not add or remove records, as that would upset the iteration.
void MailStore::ForEachMailHead(const std::function<bool(const MailRecord&)>& visit) const
{
    LockGuard indexLock(locks_.mailIndex);
    const RecordList& records = d->index.records;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (!visit(**it))
            return;
}

int MailStore::mailHeadCount() const
{
    LockGuard indexLock(locks_.mailIndex);
    return int(d->index.records.size());
}

const MailRecord* MailStore::mailHeadAt(int newestFirst) const
{
    LockGuard indexLock(locks_.mailIndex);
    const RecordList& records = d->index.records;
    if (newestFirst < 0 || size_t(newestFirst) >= records.size())
        return nullptr;
    // With 5 records, 0 gives index 4 (the newest) and 4 gives index 0.
    return records[records.size() - 1 - size_t(newestFirst)].get();
}

const ByteLines& MailStore::damagedTail() const
{
    return d->index.damagedTail;
}

QByteArray MailStore::SerializeMailIndex() const
{
    LockGuard indexLock(locks_.mailIndex);
    return d->index.serialize();
}

// ---- MailStore: the safe index save --------------------------------------------------------

WriteResult MailStore::SaveMailIndex()
{
    LockGuard indexLock(locks_.mailIndex);
    // Reads false while a save is running and true again on every way out, failures included.
    struct SavedFlag {
        std::atomic<bool>& f;
        explicit SavedFlag(std::atomic<bool>& flag) : f(flag) { f = false; }
        ~SavedFlag() { f = true; }
    } savedFlag(mailIndexSaved_);
    WriteResult r;
    if (d->startupAborted()) {
        r.ok = false;
        r.error = QStringLiteral("the start-up was aborted; nothing is saved");
        d->lastSave = r;
        return r;
    }
    // A rewrite's pair not all in place yet comes first: while it cannot be, nothing may touch
    // MailHeadNew.dat, which the next load needs.
    r = d->finishPendingSwap(dataFolder_);
    if (!r) {
        d->lastSave = r;
        return r;
    }
    {
        // The index must never point at body bytes that are not on disk yet.
        LockGuard fileLock(locks_.mailFile);
        if (!d->body.syncData()) {
            r.ok = false;
            r.error = ErrnoText("cannot write", mailDatPath());
            d->lastSave = r;
            return r;
        }
    }
    r = WriteFileAtomic(mailHeadPath(), d->index.serialize(), mailHeadNewPath());
    if (r) {
        dirty_ = false;
        // The journal also carries the unread marks of the mails it holds: it goes only once the
        // owner of UnRead.dat has them on disk. Kept otherwise; its records are then known to the
        // next load, which takes only their marks from it.
        const bool marksSaved = !d->journalClearHook || d->journalClearHook();
        if (marksSaved) {
            // This drops staged entries too; the index just written already holds their records.
            d->journal.remove();
        } else {
            // The entries of the group under way carry marks too: they join the kept journal
            // (Mail.dat is synced above).
            if (d->journal.hasStaged())
                d->journal.write();
            d->journal.close();
        }
        // Nothing is staged any more on either path, so the timer has no group left to sync.
        d->groupTimer.disarm();
    } else {
        // dirty_ and the journal stay as they were, so a later save can try again. The temporary
        // file can go because no pending swap needs it by now.
        RemoveFile(mailHeadNewPath());
    }
    d->lastSave = r;
    return r;
}

WriteResult MailStore::SaveMailIndexIfDirty()
{
    LockGuard indexLock(locks_.mailIndex);
    // With nothing to save, success is returned and lastSaveResult() keeps its earlier value.
    if (!dirty_.load())
        return WriteResult();
    return SaveMailIndex();
}

WriteResult MailStore::lastSaveResult() const
{
    LockGuard indexLock(locks_.mailIndex);
    return d->lastSave;
}

}  // namespace vexo
