#pragma once
// Mail.dat (internal to the store): appending an area, reading one back, and the light copy of a
// message. The body file is only ever appended to; a rewrite replaces it whole. The caller holds
// MailFileLock around every call on an open file.

#include "core/base/linefile.h"
#include "core/store/mail_area.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace vexo {

class MimeMessage;

// Chunk scrambling: stored byte = plain - key[j mod K] (mod 256), the key position restarting
// for every block of up to 500 bytes; an empty key copies. `in` and `out` may not overlap.
void ScrambleChunk(const QByteArray& key, const char* in, char* out, int length);
void UnscrambleChunk(const QByteArray& key, const char* in, char* out, int length);
// An area's source read as stored, unscrambled in place chunk by chunk (nothing without a key).
void UnscrambleSource(const QByteArray& key, QByteArray& data);

class MailBodyFile {
public:
    explicit MailBodyFile(const QString& path) : path_(path) {}
    ~MailBodyFile() { close(); }
    MailBodyFile(const MailBodyFile&) = delete;
    MailBodyFile& operator=(const MailBodyFile&) = delete;

    const QString& path() const { return path_; }
    // Opens the file read-write (created 0600 when missing).
    bool open(QString* error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // A new file under the same name (a rewrite's): its descriptor takes the place of the old
    // one, which is returned for the caller to free.
    int replace(int newFd);

    qint64 size() const;
    // The size without the rest of a failed append that is still to be cut.
    qint64 keptSize() const;
    // Appends one area holding the source (read from its current position to its end), each
    // chunk scrambled with `key`. On a failure nothing of the area stays in the file: what was
    // written is cut off again, and while that cut fails every later append is refused (it
    // tries the cut first), so no area ever follows the rest of a broken one.
    bool append(QIODevice& source, const QByteArray& key, MailArea& area, QString* error);
    // Reads an area's source, unscrambled with `key`. Refuses an area that does not fit the file.
    bool read(const MailArea& area, const QByteArray& key, QByteArray& out, QString* error) const;
    // Reads `length` bytes from `offset` as they are stored. Refuses a range past the file's end.
    bool readStored(qint64 offset, qint64 length, char* out, QString* error) const;
    // fdatasync (true when the file is not open: nothing to sync).
    bool syncData();

private:
    bool cutBrokenTail(QString* error);
    QString path_;
    int fd_ = -1;
    qint64 brokenFrom_ = -1;  // where the rest of a failed append begins, until it is cut
};

// The light-copy rule over a message's parts (true: a second, light area is written): some
// attachment part that is not an inline .html/.htm part, and no part with a Content-ID.
bool NeedsLightCopy(const MimeMessage& message);
// The light copy: every attachment part but inline .html/.htm ones removed, header fields cleared.
QByteArray MakeLightCopy(const QByteArray& messageBytes);

}  // namespace vexo
