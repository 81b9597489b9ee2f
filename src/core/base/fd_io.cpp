/*
 * Wraps Linux file calls so that callers get a plain success or failure, with errno or an error
 * text giving the reason. Reads and writes go on after a short transfer until the requested bytes
 * are through. Several operations first ask an optional process-wide hook, which can make them
 * fail before the system is called. Copying a range tries the kernel's own copy first and falls
 * back to positioned reads and writes through a buffer, starting writeback as it goes.
 */
#include "core/base/fd_io.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

namespace {

// One call to the system writes or reads at most this much (a larger count is split).
constexpr qint64 kMaxCall = qint64(1) << 30;

// Lets calls skip the mutex and the path lookup while no hook is set. The hook itself is read and
// replaced under g_faultMutex.
std::atomic<bool> g_faultHookSet{false};
QMutex g_faultMutex;
FileFaultHook g_faultHook;

QString FdPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink adds no ending NUL, so the returned length bounds the text. A failed lookup gives
    // an empty path.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

// True (errno set) when a test hook makes this call fail.
bool Injected(FileCall call, const QString& path)
{
    if (!g_faultHookSet.load(std::memory_order_relaxed))
        return false;
    // The hook is copied under the lock but called after its release, so a hook that calls
    // SetFileFaultHook does not deadlock.
    FileFaultHook hook;
    {
        QMutexLocker lock(&g_faultMutex);
        hook = g_faultHook;
    }
    const int err = hook ? hook(call, path) : 0;
    if (err == 0)
        return false;
    errno = err;
    return true;
}

// The flag is tested before FdPath runs, which saves a readlink on each call when there is no
// hook.
bool InjectedOnFd(FileCall call, int fd)
{
    return g_faultHookSet.load(std::memory_order_relaxed) && Injected(call, FdPath(fd));
}

}  // namespace

// An empty function removes the hook and clears the flag, so later calls go straight to the
// system.
void SetFileFaultHook(FileFaultHook hook)
{
    QMutexLocker lock(&g_faultMutex);
    g_faultHook = std::move(hook);
    g_faultHookSet = bool(g_faultHook);
}

QString ErrnoText(const char* what, const QString& path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path,
                                          QString::fromLocal8Bit(std::strerror(err)));
}

// Reads errno as it is now, so call it before anything else can change it.
QString ErrnoText(const char* what, const QString& path)
{
    return ErrnoText(what, path, errno);
}

// Returns -1 with errno set on failure. The mode 0600 matters only when the flags create the file,
// and O_CLOEXEC keeps the descriptor from programs started later.
int OpenFd(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool CloseFd(int fd)
{
    // Linux frees the descriptor even when close reports an error: never call it twice.
    return ::close(fd) == 0 || errno == EINTR;
}

namespace {

// Calls `io(p, n, offset)` until all `size` bytes are through, again after an interrupted call.
template <typename Io>
bool WriteAllWith(const char* data, qint64 size, qint64 offset, Io io)
{
    // A short write moves all three values on: if 4 of 10 bytes are taken, the next call gets the
    // other 6 at offset + 4. A size of 0 makes no call and succeeds.
    while (size > 0) {
        const ssize_t w = io(data, size_t(std::min(size, kMaxCall)), offset);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        size -= w;
        offset += w;
    }
    return true;
}

}  // namespace

// Writes at the descriptor's current position and moves it; the offset handed to the lambda is
// ignored.
bool WriteAllToFd(int fd, const char* data, qint64 size)
{
    return WriteAllWith(data, size, 0, [fd](const char* p, size_t n, qint64) { return ::write(fd, p, n); });
}

// pwrite leaves the descriptor's position alone. After a failure, part of the data may already be
// in the file.
bool WriteAllAt(int fd, const char* data, qint64 size, qint64 offset)
{
    if (InjectedOnFd(FileCall::WriteAt, fd))
        return false;
    return WriteAllWith(data, size, offset,
                        [fd](const char* p, size_t n, qint64 at) { return ::pwrite(fd, p, n, off_t(at)); });
}

bool ReadAllAt(int fd, char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t r = ::pread(fd, data, size_t(std::min(size, kMaxCall)), off_t(offset));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // pread reports the end of the file as 0 without setting errno, so a reason is supplied
        // here.
        if (r == 0) {
            errno = EIO;  // the file ended early
            return false;
        }
        data += r;
        size -= r;
        offset += r;
    }
    return true;
}

qint64 FdSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool SyncFd(int fd)
{
    if (InjectedOnFd(FileCall::SyncFile, fd))
        return false;
    return ::fsync(fd) == 0;
}

// Unlike SyncFd, this may leave out metadata that is not needed to read the data back, such as the
// modification time.
bool SyncFdData(int fd)
{
    if (InjectedOnFd(FileCall::SyncData, fd))
        return false;
    return ::fdatasync(fd) == 0;
}

bool TruncateFd(int fd, qint64 size)
{
    if (InjectedOnFd(FileCall::Truncate, fd))
        return false;
    int r;
    do {
        r = ::ftruncate(fd, off_t(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Only starts the writing of dirty pages and gives no promise that they reach the disk; a sync is
// still needed for that. The result is ignored because a failure costs no data.
void StartWriteback(int fd, qint64 offset, qint64 length)
{
    if (length > 0)
        ::sync_file_range(fd, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
}

bool SyncFile(const QString& path)
{
    const int fd = OpenFd(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = SyncFd(fd);
    // Closing may change errno, so the value left by the sync is put back for the caller.
    const int err = errno;
    const bool closed = CloseFd(fd);
    errno = err;
    return synced && closed;
}

// Syncing the folder makes changes to its entries, such as a new or renamed file, durable. An
// empty name means the current folder.
bool SyncFolder(const QString& folder)
{
    const QString path = folder.isEmpty() ? QStringLiteral(".") : folder;
    const int fd = OpenFd(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = !Injected(FileCall::SyncFolder, path) && ::fsync(fd) == 0;
    const int err = errno;
    CloseFd(fd);
    errno = err;
    return synced;
}

// The hook is given the target path, not the source. An existing target is replaced in one step.
bool RenameFile(const QString& from, const QString& to)
{
    if (Injected(FileCall::Rename, to))
        return false;
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A file that is already gone counts as removed.
bool RemoveFile(const QString& path)
{
    if (Injected(FileCall::Remove, path))
        return false;
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

// An existing file is emptied on opening, so a later failure can leave it empty or incomplete.
WriteResult WriteAndSyncFile(const QString& path, const QByteArray& data)
{
    WriteResult r;
    // Takes the reason from errno, so it has to run directly after the failed call.
    auto fail = [&](const char* what) {
        r.ok = false;
        r.error = ErrnoText(what, path);
    };
    const int fd = OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        fail("cannot create");
        return r;
    }
    if (!WriteAllToFd(fd, data.constData(), data.size()))
        fail("cannot write");
    else if (!SyncFd(fd))
        fail("cannot sync");
    // The file is closed even after a failure, but a close error is reported only when nothing
    // failed earlier.
    if (!CloseFd(fd) && r.ok)
        fail("cannot close");
    return r;
}

// ---- RangeCopier ---------------------------------------------------------------------------

void RangeCopier::writeback(int out, qint64 writtenTo, bool all)
{
    // Waits until a full step has gathered since the last start; with `all` set, a single
    // outstanding byte is enough.
    if (writtenTo - kickedTo_ < (all ? 1 : kWritebackStep))
        return;
    StartWriteback(out, kickedTo_, writtenTo - kickedTo_);
    kickedTo_ = writtenTo;
}

// Succeeds at once when `left` is 0. A failure can leave part of the range copied.
bool RangeCopier::copy(int in, qint64 from, int out, qint64 to, qint64 left,
                       const std::function<bool(qint64, char*, qint64)>& read)
{
    while (left > 0 && kernelCopy_) {
        // The kernel advances these copies, not the positions of the descriptors; the real offsets
        // move by the returned count below.
        loff_t inOff = from, outOff = to;
        const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, size_t(std::min(left, kKernelStep)), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            // Not offered between these files: through the buffer from now on (which also
            // reports a source that ended early).
            kernelCopy_ = false;
            break;
        }
        from += n;
        to += n;
        left -= n;
        writeback(out, to);
    }
    // The buffer is allocated only once the fallback needs it and is then kept for later calls.
    if (left > 0 && buffer_.empty())
        buffer_.resize(size_t(kBufferSize));
    while (left > 0) {
        const qint64 n = std::min<qint64>(qint64(buffer_.size()), left);
        // `read`, when given, replaces the plain read here; the kernel copy above does not call
        // it.
        const bool got = read ? read(from, buffer_.data(), n) : ReadAllAt(in, buffer_.data(), n, from);
        if (!got || !WriteAllAt(out, buffer_.data(), n, to))
            return false;
        from += n;
        to += n;
        left -= n;
        writeback(out, to);
    }
    return true;
}

}  // namespace vexo
