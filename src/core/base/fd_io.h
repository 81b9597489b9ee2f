#pragma once
// Raw file-descriptor I/O: the calls the program's file writers are built on (the line files, the
// mail store's body file, its journal and its rewrites). Every loop goes on after short and
// interrupted calls; a failure comes back as false with errno as the failing call left it; the
// calls that make data durable (fsync, fdatasync, the folder sync, close) have their results
// checked, never dropped.

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vexo {

// How a whole-file write went; `error` says why when it failed.
struct WriteResult {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
};

// The text of a failed file call, "<what> <path>: <the system's text for the error>", for the
// error `err` or, without it, for the current errno.
QString ErrnoText(const char* what, const QString& path, int err);
QString ErrnoText(const char* what, const QString& path);

// open() with O_CLOEXEC; a file it creates gets mode 0600. -1 on failure.
int OpenFd(const QString& path, int flags);
// close(); false when it reports an error (a write the kernel could not complete shows here).
bool CloseFd(int fd);

// Writes all `size` bytes at the file position (write) or at `offset` (pwrite).
bool WriteAllToFd(int fd, const char* data, qint64 size);
bool WriteAllAt(int fd, const char* data, qint64 size, qint64 offset);
// Reads exactly `size` bytes at `offset`; a file that ends first is an error (EIO).
bool ReadAllAt(int fd, char* data, qint64 size, qint64 offset);
// The file's size, -1 on failure.
qint64 FdSize(int fd);

// fsync and fdatasync of an open file; ftruncate.
bool SyncFd(int fd);
bool SyncFdData(int fd);
bool TruncateFd(int fd, qint64 size);
// Starts writing a range of the file out to the disk and returns at once (the final sync still
// waits for it); lets writing and copying overlap.
void StartWriteback(int fd, qint64 offset, qint64 length);

// fsync of a file by its path, and of a folder (the step that makes a rename or a new file's
// name durable). False when the file or folder cannot be opened or the sync fails.
bool SyncFile(const QString& path);
bool SyncFolder(const QString& folder);

// rename() (atomic replacement of `to`) and unlink(). RemoveFile is true when the file is gone,
// also when it was not there.
bool RenameFile(const QString& from, const QString& to);
bool RemoveFile(const QString& path);

// Creates or empties `path` (0600), writes `data`, fsyncs and closes it; no rename.
WriteResult WriteAndSyncFile(const QString& path, const QByteArray& data);

// Copies byte ranges between two open files: in the kernel where the file system offers it
// (the bytes never pass through this process), else through a buffer of its own; the written
// part of the target is handed to the disk as the copy goes on. One copier per target file.
class RangeCopier {
public:
    // The buffer size of the copy through this process, and the largest single kernel copy.
    static constexpr qint64 kBufferSize = qint64(8) << 20;
    static constexpr qint64 kKernelStep = qint64(32) << 20;
    // Written bytes are handed to the disk every this many bytes.
    static constexpr qint64 kWritebackStep = qint64(8) << 20;

    // Copies `length` bytes from `in` at `inOffset` to `out` at `outOffset`. `read`, when given,
    // reads the source for the copy through the buffer (a caller with a read cache of its own).
    bool copy(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length,
              const std::function<bool(qint64 at, char* p, qint64 n)>& read = {});
    // Hands what was written since the last hand-over to the disk once a step has gathered
    // (every byte with `all`).
    void writeback(int out, qint64 writtenTo, bool all = false);
    // The target's writeback has reached `offset` (bytes before it need no hand-over).
    void skipTo(qint64 offset)
    {
        if (kickedTo_ < offset)
            kickedTo_ = offset;
    }

private:
    bool kernelCopy_ = true;
    qint64 kickedTo_ = 0;
    std::vector<char> buffer_;
};

// ---- Fault injection (tests) --------------------------------------------------------------
// The calls a test can make fail, with the errno it chooses, to show what the program does when
// the disk refuses at that point.
enum class FileCall { Rename, Remove, SyncFile, SyncData, SyncFolder, Truncate, WriteAt };
// Returns the errno for the call to fail with, or 0 to let it run. `path` is the file's (for a
// rename its target; for an open file the path it was opened by, as far as it is known).
using FileFaultHook = std::function<int(FileCall call, const QString& path)>;
// Installs (or with an empty hook removes) the hook for every thread.
void SetFileFaultHook(FileFaultHook hook);

}  // namespace vexo
