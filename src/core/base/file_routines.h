#pragma once
// Whole-file reads and writes, file copies and folder walks.

#include "core/base/linefile.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vexo {

// Every byte of the file. Nothing (and `error` set) when it is missing or cannot be read.
std::optional<QByteArray> LoadFileToString(const QString& path, QString* error = nullptr);

// Replaces the file with exactly these bytes (no line end added), atomically: the old content
// stays whole when the write fails. The file is created 0600.
WriteResult SaveStringToFile(const QByteArray& text, const QString& path);

// A memory stream holding a copy of the bytes, open for reading and writing at position 0.
std::unique_ptr<QBuffer> StringToStream(const QByteArray& text);

// The size of the file; nothing when it is missing or cannot be examined.
std::optional<qint64> GetFileSizeByName(const QString& path);

// Copies `source` to `target`: the source is only read; the copy goes to a work file beside the
// target that is synced and renamed over it. On any failure the old target stays as it was and
// the result says why.
WriteResult CopyFileInChunks(const QString& source, const QString& target);

// Every file below `folder` as a full path: the folder and its sub-folders are collected
// breadth-first (names sorted within each folder), then the files of each collected folder,
// folder by folder in that order, names sorted. One trailing "/" of the argument is ignored; a
// missing folder gives an empty list. Links to folders are not followed.
QStringList ListFilesRecursive(const QString& folder);

// The same walk, giving each file's name without folder and without its last extension.
QStringList ListFileBaseNames(const QString& folder);

// A standard folder's path with a trailing "/"; empty when the system has none.
QString GetSpecialFolderPath(QStandardPaths::StandardLocation location);

// The extension of a file name: from its last "." on ("" when none, or when the "." lies in a
// folder part of the name).
QString FileExtension(const QString& name);

// Makes the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const QString& folder);

// A file name from a mail made safe for the disk: the text after the last "\", "/" or ":";
// control characters replaced by "_"; "", "." and ".." give "unknown.dat"; at most 255 bytes,
// keeping the extension.
QString CleanAttachmentFileName(const QString& fileName);

// `folder` joined with `name`; while such a file exists, the name with 0, 1, 2, ... inserted before
// its extension. With `numbers`, the numbering of a name goes on where it last stopped (a folder
// with thousands of files of one name costs no search through all the numbers taken before).
QString UniqueFilePath(const QString& folder, const QString& name,
                       QHash<QString, qint64>* numbers = nullptr);

// Writes `data` into a file that must not exist yet. False when it exists or the
// write fails; a failed write leaves no file behind.
bool SaveNewFile(const QString& path, const QByteArray& data);

}  // namespace vexo
