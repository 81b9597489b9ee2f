#pragma once
// The rewrite engine of the mail store: a new Mail.dat written from the areas the index keeps
// (copied as stored or re-keyed), a new index, and the commit that installs both together.
// Included by mail_store.h; a rewrite begins with MailStore::BeginRewrite.

#include "core/base/linefile.h"
#include "core/store/mail_area.h"
#include "core/store/mail_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class MailStore;
class MailRecord;

// One rewrite of Mail.dat and MailHead.dat. The upkeep code walks the old records, copies the
// areas it keeps into Mail.new, adds the new records (in the order they are to stand in the file,
// newest first), then commits: both work files are synced before either is renamed, and an
// interrupted swap is finished at the next load. Destroying an uncommitted rewrite leaves both
// files as they were. Both locks are held for the object's life.
class MailStoreRewrite {
public:
    ~MailStoreRewrite();
    MailStoreRewrite(const MailStoreRewrite&) = delete;
    MailStoreRewrite& operator=(const MailStoreRewrite&) = delete;

    MailStore& store() const { return store_; }
    // The old records, newest first, and the old body file's size (the past-the-end test).
    QList<const MailRecord*> oldRecords() const;
    qint64 oldMailDatSize() const { return oldSize_; }

    // Copies an area of the old Mail.dat to the end of Mail.new unchanged (markers as stored).
    // Areas that follow each other in the old file are gathered and copied as one run (in the
    // kernel where it can), so a read or write error may be reported by a later copy or Commit.
    bool CopyAreaAsStored(qint64 start, qint64 chunks, qint32 remainder, qint64& newStart,
                          qint64& newEnd, QString* error = nullptr);
    bool CopyAreaAsStored(const MailArea& area, MailArea& copied, QString* error = nullptr);
    // Copies an area with fresh markers, its chunks unscrambled with `fromKey` and scrambled with
    // `toKey` (either may be empty: no scrambling on that side).
    bool CopyAreaRekeyed(qint64 start, qint64 chunks, qint32 remainder, const QByteArray& fromKey,
                         const QByteArray& toKey, qint64& newStart, qint64& newEnd,
                         QString* error = nullptr);
    bool CopyAreaRekeyed(const MailArea& area, const QByteArray& fromKey, const QByteArray& toKey,
                         MailArea& copied, QString* error = nullptr);
    // Copies a record's full copy (and its light copy when that is a separate area) as stored and
    // adds the record with its offsets moved; `mail` is the decoded record (its other fields may
    // have been changed by the caller).
    bool CopyRecordAsStored(TMailFile& mail, QString* error = nullptr);

    // Adds a record to the new index, below the ones added before (so: add newest first). The
    // attachment names are written in list order (a decoded record's file order). The record's
    // lines are scrambled with `lineKey` (default: the store's program password).
    void AddRecord(TMailFile& mail);
    void AddRecord(TMailFile& mail, const QByteArray& lineKey);
    int newRecordCount() const;

    // Syncs Mail.new, writes and syncs MailHeadNew.dat, then the swap marker, then renames both
    // over their targets (the body first), each rename made durable, and removes the marker. The
    // new index is exactly the records added, so damaged records and the store's damagedTail()
    // are gone afterwards (a rewrite that must not cut the index refuses first when it finds
    // them). `newPassword`, when given, becomes the store's key (the re-keying rewrite).
    // A failure before the marker stands changes nothing. Once it stands the new pair is the
    // store's (the memory index, the body file appends go to) even when a rename or a sync then
    // fails: the result says so, and the next save, or else the next load, finishes the swap;
    // until then no save touches MailHeadNew.dat.
    WriteResult Commit(const std::optional<QByteArray>& newPassword = std::nullopt);

    // Steps of Commit, for tests that stop a rewrite at each one (a crash at that point leaves
    // the files as they are when the observer is called).
    enum class CommitStep {
        BodyWritten,      // Mail.new complete, not yet synced
        IndexWritten,     // Mail.new synced, MailHeadNew.dat written and synced
        MarkerWritten,    // the swap marker on disk
        BodyRenamed,      // Mail.new renamed over Mail.dat
        IndexRenamed,     // MailHeadNew.dat renamed over MailHead.dat, marker still there
    };
    static void setCommitObserver(std::function<void(CommitStep)> observer);

private:
    friend class MailStore;
    explicit MailStoreRewrite(MailStore& store);
    bool ReadOld(qint64 at, char* p, qint64 n);
    // The read window positioned so that `at` is in it (and up to `n` bytes after it, as far
    // as the window reaches); nullptr on a read error or past the end.
    const char* OldSpan(qint64 at, qint64 n);
    // Asks the kernel to read the old file's next window ahead.
    void ReadAheadOld(qint64 from);
    // The next `n` bytes of the write buffer (the caller has made room; newSize is not moved).
    char* NewSpan(qint64 n);
    bool FlushNew();
    bool FlushRun();
    bool FinishWrites();  // every copy and buffered write of Mail.new done (not yet synced)
    // Writing Mail.new past the page cache (re-keying rewrites): begun before its first byte,
    // ended before a kernel copy into it and at the end.
    void OpenDirect();
    bool CloseDirect();
    struct Impl;
    std::unique_ptr<Impl> d;
    MailStore& store_;
    qint64 oldSize_ = 0;
};

}  // namespace vexo
