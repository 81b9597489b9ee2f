/*
 * Keeps mail sources in Mail.dat: each is appended as an area of head marker, scrambled chunks and
 * tail marker, and read back by the position numbers kept in the mail's record. MailBodyFile does
 * the file work without locking; the MailStore methods take the mail file lock around it and pair
 * the bytes with the password valid at that moment. A mail with attachments may get a second,
 * lighter area, otherwise both of its areas are the same one. The backup takes a view of the file
 * under the lock and copies from it after the lock is released.
 */
#include "core/store/mail_body.h"
#include "core/store/chunk_rekeyer.h"

#include "core/base/dot_stuffing.h"
#include "core/base/fd_io.h"
#include "core/base/scramblers.h"
#include "core/mime/mime_message.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/store/mail_store_impl.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vexo {

namespace {

// A multiple of the chunk size, so a full block ends where a chunk ends and only the last chunk of
// a source can be short.
constexpr int kIoBlock = kMailChunkSize * 128;  // 64,000 bytes per read or write call

// Takes the key off (scrambling) or adds it back (unscrambling) byte by byte, modulo 256, the key
// repeated; an empty key copies the bytes as they are.
template <bool kAddKey>
void ShiftBlockByKey(const QByteArray& key, const char* in, char* out, int length)
{
    if (key.isEmpty()) {
        std::memcpy(out, in, size_t(length));
        return;
    }
    // Key-long runs: no division per byte, and the inner loop vectorises.
    const int k = int(key.size());
    const auto* kp = reinterpret_cast<const quint8*>(key.constData());
    const auto* ip = reinterpret_cast<const quint8*>(in);
    auto* op = reinterpret_cast<quint8*>(out);
    for (int base = 0; base < length; base += k) {
        // With a 200-byte key a 500-byte chunk goes in runs of 200, 200 and 100. The next call
        // starts at the key's first byte again, so callers must pass one chunk at a time.
        const int m = std::min(k, length - base);
        for (int t = 0; t < m; ++t)
            op[base + t] = kAddKey ? quint8(ip[base + t] + kp[t]) : quint8(ip[base + t] - kp[t]);
    }
}

// Reads up to `want` bytes, looping over short reads; -1 on an error.
qint64 ReadFully(QIODevice& dev, char* buf, qint64 want)
{
    qint64 got = 0;
    while (got < want) {
        const qint64 r = dev.read(buf + got, want - got);
        if (r < 0)
            return -1;
        // A read of 0 bytes ends the loop only if the device has nothing more ready at once; there
        // is no waiting for late data.
        if (r == 0 && !dev.waitForReadyRead(0))
            break;
        got += r;
    }
    return got;
}

bool WriteToDevice(QIODevice& out, const QByteArray& data, QString* error)
{
    if (!out.isOpen() && !out.open(QIODevice::ReadWrite)) {
        if (error)
            *error = QStringLiteral("the output cannot be written");
        return false;
    }
    // Written from the start and rewound afterwards, so the caller can read the result without
    // seeking. A sequential device has no position to set.
    if (!out.isSequential())
        out.seek(0);
    if (out.write(data) != data.size()) {
        if (error)
            *error = QStringLiteral("the output cannot be written");
        return false;
    }
    if (!out.isSequential())
        out.seek(0);
    return true;
}

// Shared by the test for a light copy and by its making, so both agree on which attachments stay.
bool IsInlineHtmlPart(const MimePartInfo& p)
{
    const QString name = p.fileName.toLower();
    return (name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm")))
        && p.disposition.toLower() == "inline";
}

}  // namespace

// Subtracts the key: a plain 5 under key byte 7 is stored as 254, and UnscrambleChunk() gets 254 +
// 7 = 261, mod 256 = 5.
void ScrambleChunk(const QByteArray& key, const char* in, char* out, int length)
{
    ShiftBlockByKey<false>(key, in, out, length);
}

void UnscrambleChunk(const QByteArray& key, const char* in, char* out, int length)
{
    ShiftBlockByKey<true>(key, in, out, length);
}

// ---- MailBodyFile --------------------------------------------------------------------------

bool MailBodyFile::open(QString* error)
{
    if (fd_ >= 0)
        return true;
    const int fd = OpenFd(path_, O_RDWR | O_CREAT);
    if (fd < 0) {
        if (error)
            *error = ErrnoText("cannot open", path_);
        return false;
    }
    fd_ = fd;
    MakeFilePrivate(path_);
    return true;
}

void MailBodyFile::close()
{
    if (fd_ >= 0) {
        // The cut needs the descriptor, so it comes before the close; its error has nobody to go
        // to here.
        cutBrokenTail(nullptr);
        CloseFd(fd_);
        fd_ = -1;
    }
    brokenFrom_ = -1;
}

// The old descriptor is returned still open, and closing it passes to the caller.
int MailBodyFile::replace(int newFd)
{
    const int old = fd_;
    fd_ = newFd;
    brokenFrom_ = -1;  // the broken rest stayed in the old file
    return old;
}

bool MailBodyFile::cutBrokenTail(QString* error)
{
    if (brokenFrom_ < 0)
        return true;
    // If the cut fails, brokenFrom_ stays set, so the next append or close() tries again.
    if (!TruncateFd(fd_, brokenFrom_)) {
        if (error)
            *error = ErrnoText("cannot cut the rest of a failed append from", path_);
        return false;
    }
    brokenFrom_ = -1;
    return true;
}

qint64 MailBodyFile::size() const
{
    return fd_ >= 0 ? FdSize(fd_) : -1;
}

// Leaves out the rest of a failed append that could not be cut yet, so that a copy of the file
// does not carry it along.
qint64 MailBodyFile::keptSize() const
{
    return brokenFrom_ >= 0 ? brokenFrom_ : size();
}

bool MailBodyFile::syncData()
{
    return fd_ < 0 || SyncFdData(fd_);
}

bool MailBodyFile::append(QIODevice& source, const QByteArray& key, MailArea& area, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fd_ < 0)
        return fail(QStringLiteral("the mail store is not open"));
    QString why;
    // Must come before the size is taken: the new area would otherwise begin behind the broken
    // rest, and a later cut at brokenFrom_ would take it away too.
    if (!cutBrokenTail(&why))
        return fail(why);
    const qint64 start = FdSize(fd_);
    if (start < 0)
        return fail(ErrnoText("cannot read the size of", path_));

    // One marker larger than a block, so the head marker and the first full block (500 + 64,000
    // bytes) go out in a single write.
    std::vector<char> in(kIoBlock), out(kIoBlock + kMailMarkerSize);
    qint64 pos = start;
    qint64 total = 0;
    bool ok = true;
    // Head marker, then the source in chunks (scrambled per 500-byte chunk), then the tail marker.
    std::memset(out.data(), 0x00, kMailMarkerSize);
    qint64 pending = kMailMarkerSize;
    for (;;) {
        const qint64 got = ReadFully(source, in.data(), kIoBlock);
        if (got < 0) {
            ok = false;
            // A device read need not set errno, and the message for every failure below is built
            // by ErrnoText().
            errno = EIO;
            break;
        }
        for (qint64 off = 0; off < got; off += kMailChunkSize) {
            const int len = int(std::min<qint64>(kMailChunkSize, got - off));
            // The buffer is written only when the next chunk no longer fits. The flush can fall in
            // the middle of a block, which does no harm, since pos and pending alone decide where
            // bytes land.
            if (pending + len > qint64(out.size())) {
                if (!WriteAllAt(fd_, out.data(), pending, pos)) {
                    ok = false;
                    break;
                }
                pos += pending;
                pending = 0;
            }
            ScrambleChunk(key, in.data() + off, out.data() + pending, len);
            pending += len;
        }
        total += got;
        // A short block is the end of the source. A source of exactly 64,000 bytes takes a second
        // read, which gives 0 and ends the loop. The test of ok is needed because the break above
        // leaves only the chunk loop.
        if (!ok || got < kIoBlock)
            break;
    }
    if (ok) {
        // After a source of exactly 64,000 bytes the buffer is full, so it is written first and
        // the tail marker follows on its own.
        if (pending + kMailMarkerSize > qint64(out.size())) {
            ok = WriteAllAt(fd_, out.data(), pending, pos);
            pos += pending;
            pending = 0;
        }
        if (ok) {
            std::memset(out.data() + pending, 0x01, kMailMarkerSize);
            pending += kMailMarkerSize;
            ok = WriteAllAt(fd_, out.data(), pending, pos);
            pos += pending;
        }
    }
    if (!ok) {
        // The text is made before the cut, whose own system call could change errno.
        why = ErrnoText("cannot append to", path_);
        // Nothing of a broken area may stay in the file.
        brokenFrom_ = start;
        QString cut;
        if (!cutBrokenTail(&cut))
            why += QStringLiteral("; ") + cut;
        return fail(why);
    }
    // Start writing the area out now: the sync that makes the mail durable (before its index
    // record is) then finds little left to do.
    StartWriteback(fd_, start, pos - start);
    // Set only on success. A source of 1,234 bytes gives 2 chunks and a remainder of 234, and the
    // file has grown by 2,234 bytes with both markers.
    area = MailArea::forSource(start, total);
    return true;
}

bool MailBodyFile::read(const MailArea& area, const QByteArray& key, QByteArray& out, QString* error) const
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fd_ < 0)
        return fail(QStringLiteral("the mail store is not open"));
    // A failed size query gives a negative number, which no area fits in, so it is refused here as
    // well. The check also precedes the allocation, so damaged numbers cannot ask for a buffer
    // larger than the file.
    if (!area.fitsIn(FdSize(fd_)))
        return fail(area.valid() ? QStringLiteral("the mail lies past the end of Mail.dat")
                                 : QStringLiteral("the mail's position numbers are damaged"));
    const qint64 length = area.sourceLength();
    QByteArray data(length, Qt::Uninitialized);
    if (!ReadAllAt(fd_, data.data(), length, area.sourceStart()))
        return fail(ErrnoText("cannot read", path_));
    UnscrambleSource(key, data);
    // Handed over only after a full read; on failure `out` keeps what it had.
    out = std::move(data);
    return true;
}

// The data must begin at a chunk's first byte, because the key position is counted from the start
// of the array.
void UnscrambleSource(const QByteArray& key, QByteArray& data)
{
    if (key.isEmpty() || data.isEmpty())
        return;
    SourceUnscrambler(key).unscramble(data.data(), data.size());
}

SourceUnscrambler::SourceUnscrambler(const QByteArray& key) : key_(key)
{
    if (key.isEmpty()) {
        std::memset(table_, 0, sizeof table_);
        return;
    }
    // One chunk: the key repeated and cut at the chunk's end; then that chunk repeated.
    const qsizetype k = key.size();
    // A 300-byte key fills the first chunk with 300 bytes and then its own first 200. The table
    // holds the key bytes themselves, since adding them undoes the subtraction of the scrambling.
    for (qsizetype at = 0; at < kMailChunkSize; at += k)
        std::memcpy(table_ + at, key.constData(), size_t(std::min<qsizetype>(k, kMailChunkSize - at)));
    for (int at = kMailChunkSize; at < kPeriod; at += kMailChunkSize)
        std::memcpy(table_ + at, table_, kMailChunkSize);
}

static_assert(SourceUnscrambler::kPeriod == ChunkRekeyer::kPeriod, "one table serves both walks");

// Any length will do, but `data` must point at a chunk's first byte, where the table begins.
void SourceUnscrambler::unscramble(char* data, qint64 length) const
{
    // Unscrambling is the re-key walk from this key to none, in place.
    if (!key_.isEmpty())
        ChunkRekeyer::Rekey(data, data, length, table_);
}

bool MailBodyFile::readStored(qint64 offset, qint64 length, char* out, QString* error) const
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fd_ < 0)
        return fail(QStringLiteral("the mail store is not open"));
    // Written as a subtraction because offset + length could overflow. A negative size from a
    // failed query makes the right side negative, so it is refused too.
    if (offset < 0 || length < 0 || length > FdSize(fd_) - offset)
        return fail(QStringLiteral("the mail lies past the end of Mail.dat"));
    if (!ReadAllAt(fd_, out, length, offset))
        return fail(ErrnoText("cannot read", path_));
    return true;
}

// ---- The light copy ------------------------------------------------------------------------

bool NeedsLightCopy(const MimeMessage& message)
{
    // Without attachments, or with inline HTML ones only, this stays true and the answer is no: a
    // light copy would drop nothing. One attachment with a content id also rules it out, even
    // beside an ordinary one.
    bool allInlineHtml = true;
    bool hasContentId = false;
    for (const MimePartInfo& p : message.parts()) {
        if (!p.isAttachment)
            continue;
        if (!IsInlineHtmlPart(p))
            allInlineHtml = false;
        if (!p.contentId.isEmpty())
            hasContentId = true;
    }
    return !allInlineHtml && !hasContentId;
}

QByteArray MakeLightCopy(const QByteArray& messageBytes)
{
    auto light = MimeMessage::parse(messageBytes);
    int i = 0;
    for (;;) {
        // The list is fetched anew on each pass, since removing a part shifts the ones behind it.
        // A part that cannot be removed is stepped over, so the loop ends.
        const QList<MimePartInfo> parts = light->parts();
        if (i >= parts.size())
            break;
        const MimePartInfo& p = parts[i];
        const bool keep = !p.isAttachment || IsInlineHtmlPart(p);
        if (keep || !light->removePart(i))
            ++i;  // a removed part's successor is looked at under the same index
    }
    light->clearHeaderFields();
    return light->toBytes();
}

// ---- MailStore: scramblers -----------------------------------------------------------------

void MailStore::ScrambleBlock(const QByteArray& key, const char* in, char* out, int length)
{
    ScrambleChunk(key, in, out, length);
}

void MailStore::UnscrambleBlock(const QByteArray& key, const char* in, char* out, int length)
{
    UnscrambleChunk(key, in, out, length);
}

// Both buffers must hold a whole chunk of 500 bytes; the static form takes the length for a
// shorter last one.
void MailStore::ScrambleBlock(const char* in, char* out) const
{
    ScrambleChunk(password_, in, out, kMailChunkSize);
}

void MailStore::UnscrambleBlock(const char* in, char* out) const
{
    UnscrambleChunk(password_, in, out, kMailChunkSize);
}

QByteArray MailStore::ScrambleHeadLine(const QByteArray& text) const
{
    return password_.isEmpty() ? text : EncryptText(password_, text);
}

QByteArray MailStore::UnscrambleHeadLine(const QByteArray& text) const
{
    return password_.isEmpty() ? text : DecryptText(password_, text);
}

// ---- MailStore: appending and reading ------------------------------------------------------

bool MailStore::AppendStreamToMailDat(TMailFile& mail, QIODevice& source, QString* error)
{
    if (!source.isOpen() && !source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the mail source cannot be read");
        return false;
    }
    if (!source.isSequential())
        source.seek(0);
    MailArea area;
    {
        // The lock spans the whole append, because the area's start is the file size at that
        // moment and a second writer would get the same one.
        LockGuard fileLock(locks_.mailFile);
        if (!d->body.append(source, password_, area, error))
            return false;
    }
    // Both fields name the new area; StoreReceivedMessage() separates them when a light copy
    // follows.
    mail.setFullArea(area);
    mail.setLightArea(area);
    return true;
}

bool MailStore::AppendStreamToMailDat(TMailFile& mail, const QByteArray& source, QString* error)
{
    QByteArray copy = source;  // shares the data; QBuffer needs a non-const array
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return AppendStreamToMailDat(mail, buf, error);
}

bool MailStore::NeedsLightCopy(const MimeMessage& message)
{
    return vexo::NeedsLightCopy(message);
}

bool MailStore::StoreMessage(TMailFile& mail, const MimeMessage& message, QString* error)
{
    // Mail.dat keeps every mail in the dot-stuffed form a POP3 server sends.
    QByteArray stream = AddDotStuffing(message.toBytes());
    return StoreReceivedMessage(mail, message, stream, error);
}

// `stream` goes in as the full source and is overwritten with the light copy's bytes when one is
// made. A false result does not mean that nothing was stored: the full copy may stand with only
// the light one missing, and mail then names the full area twice.
bool MailStore::StoreReceivedMessage(TMailFile& mail, const MimeMessage& message, QByteArray& stream,
                                     QString* error)
{
    if (!AppendStreamToMailDat(mail, stream, error))
        return false;
    if (!vexo::NeedsLightCopy(message))
        return true;
    // Kept aside because the second append sets both fields to the light area; the full one is put
    // back at the end.
    const MailArea full = mail.fullArea();
    stream = AddDotStuffing(MakeLightCopy(message.toBytes()));
    const bool ok = AppendStreamToMailDat(mail, stream, error);
    if (!ok)
        mail.setLightArea(full);  // the full copy stands; the light fields repeat it
    mail.setFullArea(full);
    return ok;
}

qint64 MailStore::mailDatSize()
{
    LockGuard fileLock(locks_.mailFile);
    return d->body.size();
}

bool MailStore::ReadArea(const MailArea& area, QByteArray& out, QString* error)
{
    out.clear();
    QByteArray key;
    {
        LockGuard fileLock(locks_.mailFile);
        // Read with an empty key, which leaves the bytes scrambled, so that the slower part can
        // wait until the lock is gone.
        if (!d->body.read(area, QByteArray(), out, error))
            return false;
        key = password_;  // the key the bytes were read under (a re-keying rewrite holds this lock)
    }
    // Unscrambled after the lock is released: other readers and the check's appends wait only
    // for the read itself.
    UnscrambleSource(key, out);
    return true;
}

// The bytes come back as stored, with the key that belongs to them. The offset need not be a
// chunk's start, so the caller has to work out the key position itself.
bool MailStore::ReadStoredBytes(qint64 offset, qint64 length, char* out, QByteArray& key, QString* error)
{
    LockGuard fileLock(locks_.mailFile);
    if (!d->body.readStored(offset, length, out, error))
        return false;
    key = password_;
    return true;
}

bool MailStore::ReadArea(qint64 start, qint64 chunks, qint32 remainder, QByteArray& out, QString* error)
{
    return ReadArea(MailArea{start, chunks, remainder}, out, error);
}

bool MailStore::LoadMailSource(const TMailFile& mail, QIODevice& out, QString* error)
{
    QByteArray data;
    // The whole source is in memory before the device is touched, so a failed read leaves `out`
    // unopened and unwritten.
    if (!ReadArea(mail.fullArea(), data, error))
        return false;
    return WriteToDevice(out, data, error);
}

bool MailStore::LoadMailLight(const TMailFile& mail, QIODevice& out, QString* error)
{
    QByteArray data;
    if (!ReadArea(mail.lightArea(), data, error))
        return false;
    return WriteToDevice(out, data, error);
}

QByteArray MailStore::LoadMailSourceText(const TMailFile& mail)
{
    // ReadArea() clears its output first, so a failed read gives an empty array, which looks the
    // same as an empty mail.
    QByteArray out;
    LoadMailSourceText(mail, out, nullptr);
    return out;
}

bool MailStore::LoadMailSourceText(const TMailFile& mail, QByteArray& out, QString* error)
{
    return ReadArea(mail.fullArea(), out, error);
}

bool MailStore::LoadMailLightText(const TMailFile& mail, QByteArray& out, QString* error)
{
    return ReadArea(mail.lightArea(), out, error);
}

// ---- MailStore: the backup copy ------------------------------------------------------------

MailStore::MailDatView::~MailDatView()
{
    // The view owns its duplicate descriptor; a moved-from view holds -1 and closes nothing.
    if (fd_ >= 0)
        CloseFd(fd_);
}

MailStore::MailDatView::MailDatView(MailDatView&& o) noexcept : store_(o.store_), fd_(o.fd_), size_(o.size_)
{
    o.fd_ = -1;
}

MailStore::MailDatView& MailStore::MailDatView::operator=(MailDatView&& o) noexcept
{
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &o) {
        if (fd_ >= 0)
            CloseFd(fd_);
        store_ = o.store_;
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

MailStore::MailDatView MailStore::ViewMailDat(QString* error)
{
    MailDatView view;
    LockGuard fileLock(locks_.mailFile);
    if (!d->body.isOpen()) {
        if (error)
            *error = QStringLiteral("the mail store is not open");
        return view;
    }
    view.store_ = this;
    // The size is fixed under the lock. Later appends write from this offset on, so the bytes
    // below it can be copied without holding the lock.
    view.size_ = d->body.keptSize();
    // A second descriptor of the same open file: it keeps the file when a rewrite replaces it.
    // (The store reads and writes at explicit offsets, so the shared file position is nobody's.)
    view.fd_ = ::fcntl(d->body.fd(), F_DUPFD_CLOEXEC, 0);
    if (view.fd_ < 0 && error)
        *error = ErrnoText("cannot read", mailDatPath());
    return view;
}

WriteResult MailStore::MailDatView::CopyTo(const QString& target) const
{
    WriteResult r;
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    if (fd_ < 0)
        return fail(QStringLiteral("the mail store is not open"));
    const int in = fd_;
    const qint64 size = size_;
    // The copy grows under a work name and takes the target's name only when complete and synced,
    // so a failure part way leaves an older backup as it was.
    const QString work = target + QStringLiteral(".copy");
    RemoveFile(work);
    const int out = OpenFd(work, O_RDWR | O_CREAT | O_TRUNC);
    if (out < 0)
        return fail(ErrnoText("cannot create", work));
    RangeCopier copier;
    bool ok = true;
    qint64 pos = 0;
    while (ok && pos < size) {
        // Skip holes: only the written parts of a sparse body file are copied.
        off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;  // only a hole is left
            data = pos;  // no hole support: copy everything
        }
        if (data >= size)
            break;
        // If holes are not supported this fails too, and the rest up to size goes as one piece.
        // With a hole in the first 400,000 of 1,000,000 bytes, one pass copies from 400,000 to the
        // end.
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        copier.skipTo(data);
        ok = copier.copy(in, data, out, data, hole - data);
        pos = hole;
    }
    // The length is set explicitly because a hole at the end was never written and the copy would
    // come out short.
    if (ok)
        ok = TruncateFd(out, size) && SyncFd(out);
    QString why = ok ? QString() : ErrnoText("cannot copy the mail file to", work);
    // CloseFd() stands first in the condition so that it runs after a failed copy as well; the
    // error text was taken above, before it could change errno.
    if (!CloseFd(out) && ok) {
        ok = false;
        why = ErrnoText("cannot close", work);
    }
    if (!ok) {
        RemoveFile(work);
        return fail(why);
    }
    // An older copy the rename replaces is freed on the store's thread, not in this wait.
    const int replaced = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    bool renamed = false;
    r = CommitWorkFile(work, target, &renamed);
    // After a rename the work name no longer exists; what is left to remove is the file of a
    // commit that stopped before it.
    if (!renamed)
        RemoveFile(work);
    if (store_)
        store_->d->released.releaseLater(replaced);
    else if (replaced >= 0)
        CloseFd(replaced);
    return r;
}

WriteResult MailStore::CopyMailDatTo(const QString& target)
{
    QString why;
    // The lock is held only while the view is made, so mail can be appended and read during a long
    // copy.
    const MailDatView view = ViewMailDat(&why);
    if (!view.isValid()) {
        WriteResult r;
        r.ok = false;
        r.error = why;
        return r;
    }
    return view.CopyTo(target);
}

}  // namespace vexo
