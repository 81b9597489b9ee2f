#pragma once
// Line files as bytes: every data file of a profile is a list of byte lines. Lines are split at
// CR LF, lone CR and lone LF; a final line break adds no empty line; written files end every line
// with CR LF. Nothing here re-encodes text.

#include "core/base/fd_io.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

using ByteLines = QList<QByteArray>;

ByteLines SplitLines(const QByteArray& data);
QByteArray JoinLines(const ByteLines& lines);

// Every NUL, CR and LF removed: the form of any value that becomes one line of a line file.
QByteArray RemoveLineBreaks(const QByteArray& value);
QString RemoveLineBreaks(const QString& value);

// Reads the whole file. False when it is missing or cannot be read.
bool ReadWholeFile(const QString& path, QByteArray& out);
bool ReadLineFile(const QString& path, ByteLines& out);

// Writes `data` to `workPath` (the second file the format names, e.g. MailHeadNew.dat), flushes and
// fsyncs it, then renames it over `targetPath` in one atomic step. Retries a failed rename a few
// times, then gives up and reports. The file is created with mode 0600. With an empty `workPath`
// a hidden sibling of the target is used.
WriteResult WriteFileAtomic(const QString& targetPath, const QByteArray& data,
                            const QString& workPath = QString());
WriteResult WriteLineFileAtomic(const QString& targetPath, const ByteLines& lines,
                                const QString& workPath = QString());

// Renames a fully written and synced work file over its target (the last step of a rewrite whose
// work file was written by the caller), then syncs the folder so that the new name is durable.
// A failed folder sync fails the commit although the rename took place: `renamed`, when given,
// tells the two apart.
WriteResult CommitWorkFile(const QString& workPath, const QString& targetPath, bool* renamed = nullptr);

// At load: when the target is missing and its work file is there, the work file becomes the
// target. Returns true when a recovery took place.
bool RecoverFromWorkFile(const QString& targetPath, const QString& workPath);

// Profile folders are 0700, profile files 0600.
bool EnsurePrivateFolder(const QString& path);
void MakeFilePrivate(const QString& path);

// Text files with a byte-order mark: FF FE (UTF-16 LE), FE FF (UTF-16 BE), EF BB BF (UTF-8),
// else ANSI (Windows-1252, all 256 bytes reversible).
QString DecodeTextWithBom(const QByteArray& data);
QByteArray EncodeUtf16LeWithBom(const QString& text);

// Disk path helpers: the profile folder is kept with a trailing "/".
QString WithTrailingSlash(const QString& folder);
// The path of the file `name` (Latin-1) in `folder`, which may or may not end in "/".
QString InFolder(const QString& folder, const char* name);

}  // namespace vexo
