// The rewrite engine: the read window over the old Mail.dat and the write buffer of Mail.new, the
// copies as stored (gathered into runs and copied in the kernel where it can) and re-keyed (the
// chunks on the machine's cores, chunk_rekeyer.*), and the commit that installs the new pair.

#include "core/store/mail_store_rewrite.h"

#include "core/base/fd_io.h"
#include "core/state/locks.h"
#include "core/store/chunk_rekeyer.h"
#include "core/store/mail_store.h"
#include "core/store/mail_store_impl.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <vector>

namespace vexo {

namespace {

// The rewrite reads the old file through a window of this size and writes Mail.new through a
// buffer of this size: a few large system calls in place of two small ones per area.
constexpr qint64 kRewriteWindow = qint64(8) << 20;
constexpr qint64 kRewriteLookAhead = qint64(1) << 20;  // a light copy follows its full copy

// The write buffers: block-aligned, for the writes past the page cache.
constexpr qint64 kDirectBlock = 4096;
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<char[], FreeDeleter>;
AlignedBuffer MakeAlignedBuffer(qint64 size)
{
    char* p = static_cast<char*>(std::aligned_alloc(size_t(kDirectBlock), size_t(size)));
    if (!p)
        throw std::bad_alloc();
    return AlignedBuffer(p);
}

// The test every area passes before it is copied out of the old Mail.dat.
bool FitsOldFile(const MailArea& area, qint64 oldSize, QString* error)
{
    if (area.fitsIn(oldSize))
        return true;
    if (error)
        *error = area.valid() ? QStringLiteral("the mail lies past the end of Mail.dat")
                              : QStringLiteral("the mail's position numbers are damaged");
    return false;
}

std::function<void(MailStoreRewrite::CommitStep)>& CommitObserver()
{
    static std::function<void(MailStoreRewrite::CommitStep)> observer;
    return observer;
}

void NotifyCommitStep(MailStoreRewrite::CommitStep step)
{
    if (CommitObserver())
        CommitObserver()(step);
}

}  // namespace

struct MailStoreRewrite::Impl {
    bool indexLocked = false;
    bool fileLocked = false;
    int newFd = -1;
    qint64 newSize = 0;
    RecordList newRecords;  // newest first, as added
    bool committed = false;
    int oldFd = -1;  // the replaced Mail.dat, freed once the locks are released
    // Read window over the old Mail.dat and the bytes of Mail.new not yet written.
    std::vector<char> window;
    qint64 winStart = 0;
    size_t winLen = 0;
    AlignedBuffer pending;  // kRewriteWindow bytes, made at the first write
    size_t pendingLen = 0;
    // A full write buffer goes to the disk on a thread of its own while the walk fills the other
    // one; the write's errno (0: written) is collected before the next one and at Commit.
    AlignedBuffer spare;
    std::future<int> inFlight;
    int waitWrite() { return inFlight.valid() ? inFlight.get() : 0; }
    // A re-keying rewrite writes Mail.new past the page cache (a second descriptor opened with
    // O_DIRECT): the bytes go from the write buffer to the disk without a copy, so the pass runs
    // at the disk's speed also while memory is short. Only whole blocks at block offsets go that
    // way: the write buffer then always begins at `directAt`, a block's end left in it waits for
    // the next write, and the file's last bytes go through the other descriptor at the end. A
    // file system that refuses such writes gets them through the page cache (as every other
    // rewrite does), from the first refused one on.
    int directFd = -1;
    bool directTried = false;
    qint64 directAt = 0;
    std::shared_ptr<std::atomic<bool>> directRefused = std::make_shared<std::atomic<bool>>(false);
    // Areas copied as stored that follow each other in the old file are copied as one run.
    qint64 runOldStart = 0, runNewStart = 0, runLen = 0;
    RangeCopier copier;
    // The re-key of the chunks, on the machine's cores (made at the first re-keyed copy). Its
    // runs point into the read window and the write buffer: they are done before either changes.
    std::unique_ptr<ChunkRekeyer> rekeyer;
    void finishRekeys()
    {
        if (rekeyer)
            rekeyer->finish();
    }
};

std::unique_ptr<MailStoreRewrite> MailStore::BeginRewrite(QString* error)
{
    auto refuse = [&](const QString& why) -> std::unique_ptr<MailStoreRewrite> {
        if (error)
            *error = why;
        return nullptr;
    };
    locks_.mailIndex.lock();
    std::unique_ptr<MailStoreRewrite> rw(new MailStoreRewrite(*this));
    rw->d->indexLocked = true;
    if (!d->body.isOpen())
        return refuse(QStringLiteral("the mail store is not open"));
    auto busy = [&]() -> QString {
        if (pending_.load() > 0)
            return QStringLiteral("a mail is being stored; try again when it is done");
        if (transfers_.load() > 0)
            return QStringLiteral("a mail check or a send is under way; try again when it is done");
        return QString();
    };
    if (const QString why = busy(); !why.isEmpty())
        return refuse(why);
    // Fold the journal into MailHead.dat first, so that nothing but the rewrite's own result can
    // be replayed afterwards. Before MailFileLock: the save hands the journal's unread marks to
    // UnRead.dat, under MailStateLock.
    if (dirty_.load() || d->journal.exists()) {
        const WriteResult saved = SaveMailIndex();
        if (!saved)
            return refuse(saved.error);
        if (d->journal.exists())
            return refuse(QStringLiteral("the unread marks of new mails could not be saved"));
    }
    // The pending count is read again while MailFileLock is held: a store that counted itself in
    // before this point is seen here, and one that counts itself in later waits for the lock and
    // appends to the new file.
    locks_.mailFile.lock();
    rw->d->fileLocked = true;
    if (const QString why = busy(); !why.isEmpty())
        return refuse(why);
    rw->oldSize_ = d->body.size();
    const QString work = dataFolder_ + QLatin1String(kBodyWorkName);
    rw->d->newFd = OpenFd(work, O_RDWR | O_CREAT | O_TRUNC);
    if (rw->d->newFd < 0)
        return refuse(ErrnoText("cannot create", work));
    return rw;
}

MailStoreRewrite::MailStoreRewrite(MailStore& store) : d(std::make_unique<Impl>()), store_(store) {}

MailStoreRewrite::~MailStoreRewrite()
{
    d->waitWrite();
    if (d->directFd >= 0)
        CloseFd(d->directFd);
    if (d->newFd >= 0)
        CloseFd(d->newFd);
    if (!d->committed)
        RemoveFile(store_.dataFolder() + QLatin1String(kBodyWorkName));
    if (d->fileLocked)
        store_.locks_.mailFile.unlock();
    if (d->indexLocked)
        store_.locks_.mailIndex.unlock();
    store_.d->released.releaseLater(d->oldFd);
}

QList<const MailRecord*> MailStoreRewrite::oldRecords() const
{
    const RecordList& records = store_.d->index.records;
    QList<const MailRecord*> out;
    out.reserve(qsizetype(records.size()));
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        out.append(it->get());
    return out;
}

// ---- Reading the old file, writing the new one ---------------------------------------------

bool MailStoreRewrite::ReadOld(qint64 at, char* p, qint64 n)
{
    Impl& x = *d;
    const int oldFd = store_.d->body.fd();
    while (n > 0) {
        if (at >= x.winStart && at < x.winStart + qint64(x.winLen)) {
            const qint64 k = std::min<qint64>(n, x.winStart + qint64(x.winLen) - at);
            std::memcpy(p, x.window.data() + (at - x.winStart), size_t(k));
            at += k;
            p += k;
            n -= k;
            continue;
        }
        x.finishRekeys();  // before the window is read into
        if (n >= kRewriteWindow)
            return ReadAllAt(oldFd, p, n, at);
        if (x.window.empty())
            x.window.resize(size_t(kRewriteWindow));
        // Walking forwards the window starts at the request; walking backwards it ends a little
        // past it (a light copy follows its full copy).
        qint64 ws = at;
        if (x.winLen > 0 && at < x.winStart)
            ws = std::min(at, std::max<qint64>(0, at + n + kRewriteLookAhead - kRewriteWindow));
        const qint64 wl = std::min<qint64>(kRewriteWindow, oldSize_ - ws);
        if (wl < n + (at - ws) || !ReadAllAt(oldFd, x.window.data(), wl, ws)) {
            x.winLen = 0;
            return false;
        }
        x.winStart = ws;
        x.winLen = size_t(wl);
        ReadAheadOld(ws + wl);
    }
    return true;
}

const char* MailStoreRewrite::OldSpan(qint64 at, qint64 n)
{
    Impl& x = *d;
    if (at >= x.winStart && at < x.winStart + qint64(x.winLen))
        return x.window.data() + (at - x.winStart);
    x.finishRekeys();  // before the window is read into
    if (x.window.empty())
        x.window.resize(size_t(kRewriteWindow));
    const qint64 wl = std::min<qint64>(kRewriteWindow, oldSize_ - at);
    if (wl < std::min(n, kRewriteWindow) || !ReadAllAt(store_.d->body.fd(), x.window.data(), wl, at)) {
        x.winLen = 0;
        return nullptr;
    }
    x.winStart = at;
    x.winLen = size_t(wl);
    ReadAheadOld(at + wl);
    return x.window.data();
}

void MailStoreRewrite::ReadAheadOld(qint64 from)
{
    // The walk goes forwards: the next window is read by the kernel while this one is worked on.
    if (from < oldSize_)
        ::posix_fadvise(store_.d->body.fd(), off_t(from), off_t(std::min(kRewriteWindow, oldSize_ - from)),
                        POSIX_FADV_WILLNEED);
}

char* MailStoreRewrite::NewSpan(qint64 n)
{
    Impl& x = *d;
    if (!x.pending)
        x.pending = MakeAlignedBuffer(kRewriteWindow);
    char* p = x.pending.get() + x.pendingLen;
    x.pendingLen += size_t(n);
    return p;
}

bool MailStoreRewrite::FlushNew()
{
    Impl& x = *d;
    if (x.pendingLen == 0)
        return true;
    x.finishRekeys();  // every chunk in the buffer done before it is written
    if (x.directFd >= 0 && x.directRefused->load() && !CloseDirect())
        return false;
    const bool direct = x.directFd >= 0;
    const qint64 n = direct ? qint64(x.pendingLen) / kDirectBlock * kDirectBlock : qint64(x.pendingLen);
    if (n == 0)
        return true;  // less than a block: it waits for more
    const qint64 at = direct ? x.directAt : x.newSize - qint64(x.pendingLen);
    const qint64 rest = qint64(x.pendingLen) - n;
    x.pendingLen = 0;
    if (const int e = x.waitWrite()) {
        errno = e;
        return false;
    }
    if (!x.spare)
        x.spare = MakeAlignedBuffer(kRewriteWindow);
    std::swap(x.pending, x.spare);
    if (rest > 0) {
        std::memcpy(x.pending.get(), x.spare.get() + n, size_t(rest));
        x.pendingLen = size_t(rest);
    }
    if (direct)
        x.directAt += n;
    const int fd = direct ? x.directFd : x.newFd;
    const int bufferedFd = x.newFd;
    const char* buf = x.spare.get();
    std::shared_ptr<std::atomic<bool>> refused = x.directRefused;
    auto write = [=]() -> int {
        if (direct) {
            if (WriteAllAt(fd, buf, n, at))
                return 0;
            if (errno != EINVAL)
                return errno ? errno : EIO;
            // Not for this file system: through the page cache, now and from here on.
            refused->store(true);
        }
        if (!WriteAllAt(bufferedFd, buf, n, at))
            return errno ? errno : EIO;
        StartWriteback(bufferedFd, at, n);  // on its way to the disk now
        return 0;
    };
    try {
        x.inFlight = std::async(std::launch::async, write);
    } catch (const std::system_error&) {
        if (const int e = write()) {  // no thread to be had: written here
            errno = e;
            return false;
        }
    }
    return true;
}

void MailStoreRewrite::OpenDirect()
{
    Impl& x = *d;
    x.directTried = true;
    if (x.newSize != 0 || x.pendingLen != 0 || x.runLen != 0)
        return;  // only from the first byte of Mail.new
    x.directFd = OpenFd(store_.dataFolder() + QLatin1String(kBodyWorkName), O_WRONLY | O_DIRECT);
    x.directAt = 0;
}

bool MailStoreRewrite::CloseDirect()
{
    Impl& x = *d;
    if (x.directFd < 0)
        return true;
    bool ok = true;
    // The whole blocks the buffer holds still go the direct way (unless it was refused); the
    // rest goes through the page cache from here on.
    if (!x.directRefused->load())
        ok = FlushNew();
    if (x.directFd >= 0) {  // FlushNew may have closed it, finding the direct way refused
        if (const int e = x.waitWrite()) {
            errno = e;
            ok = false;
        }
        CloseFd(x.directFd);
        x.directFd = -1;
    }
    return ok;
}

bool MailStoreRewrite::FinishWrites()
{
    if (!FlushRun() || !CloseDirect() || !FlushNew())
        return false;
    if (const int e = d->waitWrite()) {
        errno = e;
        return false;
    }
    return true;
}

bool MailStoreRewrite::FlushRun()
{
    Impl& x = *d;
    if (x.runLen == 0)
        return true;
    const qint64 from = x.runOldStart, to = x.runNewStart, length = x.runLen;
    x.runLen = 0;
    return x.copier.copy(store_.d->body.fd(), from, x.newFd, to, length,
                         [this](qint64 at, char* p, qint64 n) { return ReadOld(at, p, n); });
}

// ---- The copies ----------------------------------------------------------------------------

bool MailStoreRewrite::CopyAreaAsStored(const MailArea& area, MailArea& copied, QString* error)
{
    if (!FitsOldFile(area, oldSize_, error))
        return false;
    const qint64 length = area.end() - area.start;
    Impl& x = *d;
    // The kernel copies into Mail.new at any offset: not past the page cache.
    bool ok = CloseDirect() && FlushNew();
    if (ok && x.runLen > 0 && area.start == x.runOldStart + x.runLen && x.runNewStart + x.runLen == x.newSize) {
        x.runLen += length;
    } else if (ok) {
        ok = FlushRun();
        x.runOldStart = area.start;
        x.runNewStart = x.newSize;
        x.runLen = length;
    }
    if (!ok) {
        if (error)
            *error = ErrnoText("cannot copy a mail into", store_.dataFolder() + QLatin1String(kBodyWorkName));
        return false;
    }
    copied = MailArea{x.newSize, area.chunks, area.remainder};
    x.newSize += length;
    return true;
}

bool MailStoreRewrite::CopyAreaAsStored(qint64 start, qint64 chunks, qint32 remainder, qint64& newStart,
                                        qint64& newEnd, QString* error)
{
    MailArea copied;
    if (!CopyAreaAsStored(MailArea{start, chunks, remainder}, copied, error))
        return false;
    newStart = copied.start;
    newEnd = copied.end();
    return true;
}

bool MailStoreRewrite::CopyAreaRekeyed(const MailArea& area, const QByteArray& fromKey, const QByteArray& toKey,
                                       MailArea& copied, QString* error)
{
    if (!FitsOldFile(area, oldSize_, error))
        return false;
    const qint64 length = area.sourceLength();
    const qint64 newStart = d->newSize;
    auto bad = [&]() {
        if (error)
            *error = ErrnoText("cannot copy a mail into", store_.dataFolder() + QLatin1String(kBodyWorkName));
        return false;
    };
    Impl& x = *d;
    // Fresh markers and the chunks go straight into the write buffer; the chunks are read
    // straight out of the read window: no copy in between.
    auto marker = [&](char fill) {
        if (x.runLen > 0 && !FlushRun())
            return false;
        if (qint64(x.pendingLen) + kMailMarkerSize > kRewriteWindow && !FlushNew())
            return false;
        std::memset(NewSpan(kMailMarkerSize), fill, kMailMarkerSize);
        x.newSize += kMailMarkerSize;
        return true;
    };
    if (!x.directTried)
        OpenDirect();
    if (!marker(0x00))
        return bad();
    if (!x.rekeyer)
        x.rekeyer = std::make_unique<ChunkRekeyer>();
    x.rekeyer->setKeys(fromKey, toKey);
    const qint64 from = area.sourceStart();
    for (qint64 done = 0; done < length;) {
        // As much as both the window and the write buffer hold, in whole chunks but for the last.
        const char* src = OldSpan(from + done, length - done);
        if (!src)
            return bad();
        if (qint64(x.pendingLen) + kMailChunkSize > kRewriteWindow && !FlushNew())
            return bad();
        qint64 n = std::min({length - done, x.winStart + qint64(x.winLen) - (from + done),
                             kRewriteWindow - qint64(x.pendingLen)});
        if (n < length - done)
            n -= n % kMailChunkSize;
        if (n <= 0) {
            // Less than a chunk left in the window: start it afresh at this chunk.
            x.winLen = 0;
            continue;
        }
        x.rekeyer->add(src, NewSpan(n), n);
        x.newSize += n;
        done += n;
    }
    if (!marker(0x01))
        return bad();
    copied = MailArea{newStart, area.chunks, area.remainder};
    return true;
}

bool MailStoreRewrite::CopyAreaRekeyed(qint64 start, qint64 chunks, qint32 remainder, const QByteArray& fromKey,
                                       const QByteArray& toKey, qint64& newStart, qint64& newEnd, QString* error)
{
    MailArea copied;
    if (!CopyAreaRekeyed(MailArea{start, chunks, remainder}, fromKey, toKey, copied, error))
        return false;
    newStart = copied.start;
    newEnd = copied.end();
    return true;
}

bool MailStoreRewrite::CopyRecordAsStored(TMailFile& mail, QString* error)
{
    MailArea full;
    if (!CopyAreaAsStored(mail.fullArea(), full, error))
        return false;
    if (mail.LightStart == mail.FullStart) {
        mail.LightStart = full.start;
    } else {
        MailArea light;
        if (!CopyAreaAsStored(mail.lightArea(), light, error))
            return false;
        mail.LightStart = light.start;
    }
    mail.setFullArea(full);
    AddRecord(mail);
    return true;
}

void MailStoreRewrite::AddRecord(TMailFile& mail)
{
    AddRecord(mail, store_.programPassword());
}

void MailStoreRewrite::AddRecord(TMailFile& mail, const QByteArray& lineKey)
{
    CleanTextFields(mail);
    d->newRecords.push_back(MailRecordCodec::encode(mail, lineKey, false));
}

int MailStoreRewrite::newRecordCount() const
{
    return int(d->newRecords.size());
}

void MailStoreRewrite::setCommitObserver(std::function<void(CommitStep)> observer)
{
    CommitObserver() = std::move(observer);
}

// ---- The commit ----------------------------------------------------------------------------

WriteResult FinishSwap(const QString& folder, SwapContext context)
{
    const bool atLoad = context == SwapContext::Load;
    WriteResult r;
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    const QString swap = folder + QLatin1String(kSwapMarkerName);
    if (!QFileInfo::exists(swap))
        return r;
    const QString bodyNew = folder + QLatin1String(kBodyWorkName);
    const QString body = folder + QStringLiteral("Mail.dat");
    const QString headNew = folder + QStringLiteral("MailHeadNew.dat");
    const QString head = folder + QStringLiteral("MailHead.dat");
    // A step before this one whose folder sync failed is made durable first: no rename may
    // reach the disk without the ones it follows.
    if (context != SwapContext::CommitSynced && !SyncFolder(folder))
        return fail(ErrnoText("cannot sync the folder", folder));
    if (QFileInfo::exists(bodyNew)) {
        if (!QFileInfo::exists(headNew)) {
            // The new body's index is not there: the new body cannot stand, the old pair does. In
            // a running store the new body is the one in use: it is never dropped there.
            if (!atLoad)
                return fail(QStringLiteral("%1 is missing").arg(headNew));
            if (!RemoveFile(bodyNew))
                return fail(ErrnoText("cannot remove", bodyNew));
        } else {
            r = CommitWorkFile(bodyNew, body);
            if (!r)
                return r;
            if (!atLoad)
                NotifyCommitStep(MailStoreRewrite::CommitStep::BodyRenamed);
        }
    }
    // The body is in place (it always goes first): the index that belongs to it follows.
    if (QFileInfo::exists(headNew)) {
        r = CommitWorkFile(headNew, head);
        if (!r)
            return r;
        if (!atLoad)
            NotifyCommitStep(MailStoreRewrite::CommitStep::IndexRenamed);
    }
    if (!RemoveFile(swap))
        return fail(ErrnoText("cannot remove", swap));
    if (!SyncFolder(folder))
        return fail(ErrnoText("cannot sync the folder", folder));
    return r;
}

WriteResult MailStoreRewrite::Commit(const std::optional<QByteArray>& newPassword)
{
    MailStore& s = store_;
    WriteResult r;
    const QString folder = s.dataFolder();
    const QString bodyNew = folder + QLatin1String(kBodyWorkName);
    const QString headNew = s.mailHeadNewPath();
    const QString swap = folder + QLatin1String(kSwapMarkerName);
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    if (d->committed || d->newFd < 0)
        return fail(QStringLiteral("the rewrite is no longer open"));
    if (s.d->startupAborted())
        return fail(QStringLiteral("the start-up was aborted; nothing is saved"));

    // Both work files complete and on disk; until the marker is written, failing leaves the old
    // pair as it was (Mail.new goes with the rewrite object).
    if (!FinishWrites())
        return fail(ErrnoText("cannot write", bodyNew));
    NotifyCommitStep(CommitStep::BodyWritten);
    if (!SyncFd(d->newFd))
        return fail(ErrnoText("cannot write", bodyNew));
    QByteArray index;
    {
        qsizetype total = 0;
        for (const auto& rec : d->newRecords)
            total += rec->storedBytes().size();
        index.reserve(total);
        for (const auto& rec : d->newRecords)
            index.append(rec->storedBytes());
    }
    r = WriteAndSyncFile(headNew, index);
    if (!r) {
        RemoveFile(headNew);
        return r;
    }
    NotifyCommitStep(CommitStep::IndexWritten);

    // The marker says: both work files are complete, the swap goes ahead; from the moment it may
    // be on disk, every load finishes the swap. A marker that failed to be written and cannot be
    // taken back commits the swap all the same.
    r = WriteAndSyncFile(swap, QByteArray("Mail.new MailHeadNew.dat\r\n"));
    if (r && !SyncFolder(folder))
        fail(ErrnoText("cannot sync the folder", folder));
    if (!r) {
        if (RemoveFile(swap)) {
            RemoveFile(headNew);
            return r;
        }
    } else {
        NotifyCommitStep(CommitStep::MarkerWritten);
    }
    const bool markerSynced = r.ok;

    // The new pair is the store's from here, on disk as soon as the renames are through: the
    // memory index is the new one, and Mail.new's file (Mail.dat after its rename) the body file.
    // The old file's descriptor is closed (and its blocks freed) after the locks are released.
    d->committed = true;
    d->oldFd = s.d->body.replace(d->newFd);
    d->newFd = -1;
    RecordList list;
    list.reserve(d->newRecords.size());
    for (auto it = d->newRecords.rbegin(); it != d->newRecords.rend(); ++it)
        list.push_back(std::move(*it));
    d->newRecords.clear();
    s.d->index.install(std::move(list));
    s.d->index.damagedTail.clear();
    if (newPassword)
        s.password_ = *newPassword;
    r = FinishSwap(folder, markerSynced ? SwapContext::CommitSynced : SwapContext::Session);
    s.d->swapPending = !r.ok;
    // Until the swap is finished every save finishes it first (and fails while it cannot).
    s.dirty_ = !r.ok;
    s.d->lastSave = r;
    return r;
}

}  // namespace vexo
