#pragma once
// Packing attachments into a zip file and unpacking a zip into a folder (libzip).

#include <QString>
#include <QStringList>

#include <functional>

namespace vexo {

// The path of a free zip name in the profile's `temp` folder (made when missing):
// "VexoMail_Attachments.zip", else "VexoMail_Attachments0.zip", "...1.zip", ...
QString NewAttachmentZipName(const QString& dataFolder);

struct ZipResult {
    bool ok = true;
    QString error;
    // Files of the list that did not exist and were dropped, for the caller to warn about.
    QStringList missing;
    explicit operator bool() const { return ok; }
};

// Packs the files of `files` whose extension (with its dot, compared case-insensitively) is not
// in `doNotZip` into one zip at `zipPath`, then sets `files` to: the zip (when anything was
// packed), then the existing files of listed extensions in their order. Missing files are
// dropped (and named in the result). Entries are stored under their file names; two files of the
// same name get " (2)", " (3)", ... before the extension. On failure the list is left as it came
// and no zip remains.
ZipResult ZipAttachments(const QString& zipPath, QStringList& files, const QStringList& doNotZip);

// How far one extraction may go: a small zip can unpack to far more than it holds.
struct UnzipLimits {
    qint64 maxTotalBytes = qint64(16) << 30;      // the bytes written by one extraction
    qint64 maxEntries = 100000;                    // the entries looked at
    qint64 freeSpaceReserve = qint64(512) << 20;   // left free on the target's file system
    // The free bytes of the file system that holds a folder; empty: SystemFreeBytes.
    std::function<qint64(const QString& folder)> freeBytes;

    // What the system says is free for an ordinary user there; -1 when it cannot say (then no
    // free-space bound applies).
    static qint64 SystemFreeBytes(const QString& folder);
};

struct UnzipResult {
    bool ok = true;
    QString error;
    // Entries that were not written: names that would leave the folder, links, unreadable data,
    // and every entry left once a bound was reached.
    QStringList skipped;
    // The extraction stopped at one of its bounds (`error` says which).
    bool limitReached = false;
    explicit operator bool() const { return ok; }
};

// `list` holds the zip path and the target folder; it is cleared and then receives the full path
// of every file written, in archive order. A missing zip leaves the list empty and creates
// nothing. Extraction stays inside the folder: absolute names, drive names and ".." are refused,
// "\" counts as a folder separator, control characters in names become "_", link entries are
// skipped, and no existing link below the folder is followed. It stops at the first bound of
// `limits` it reaches: the files written whole before stay, the file being written is removed, and
// it and every later entry are named in `skipped`.
UnzipResult UnzipToFolder(QStringList& list, const UnzipLimits& limits = UnzipLimits());

}  // namespace vexo
