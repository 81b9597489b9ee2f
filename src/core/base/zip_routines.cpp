/*
 * Packs attachments into one zip file and unpacks a zip file into a folder, using libzip. Both
 * main routines use their list as input and output: ZipAttachments replaces the files with the zip
 * and those set aside, and UnzipToFolder replaces the zip path and folder with the paths it wrote.
 * Unpacking takes the entries in order; a stored name is split and checked, its parent folders are
 * made one by one, and the data is written within a byte budget. A bad entry is skipped, whereas a
 * reached limit ends the run.
 */
#include "core/base/zip_routines.h"

#include "core/base/linefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

namespace vexo {

namespace {

QString ZipErrorText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return text;
}

// The result includes the dot and is lower-cased, "a.tar.GZ" giving ".gz", so the doNotZip entries
// need their dot to match.
QString ExtensionOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// "name.ext" -> "name (n).ext" until the name is not yet used.
QString UniqueEntryName(const QString& name, QSet<QString>& used)
{
    // Names are tracked in lower case, so "A.txt" and "a.txt" do not end up as two entries that
    // collide on a file system ignoring case.
    if (!used.contains(name.toLower())) {
        used.insert(name.toLower());
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place belongs to the base: a second ".profile" becomes ".profile (2)", while
    // a second "a.txt" becomes "a (2).txt".
    const QString base = dot <= 0 ? name : name.left(dot);
    const QString ext = dot <= 0 ? QString() : name.mid(dot);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
        if (!used.contains(candidate.toLower())) {
            used.insert(candidate.toLower());
            return candidate;
        }
    }
}

// Frees the archive without writing its changes, so an early return while packing drops what was
// added so far.
struct ZipCloser {
    void operator()(zip_t* z) const { if (z) zip_discard(z); }
};

// The entry's name as folder components inside the target, or empty when it must not be
// written there.
QStringList SafeComponents(const QString& storedName, bool& isFolder)
{
    QString name = storedName;
    // Backslashes count as separators too; otherwise "..\x" would pass as one plain name and miss
    // the ".." test below.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Set before the refusals below, since the caller reads it even when the result is empty.
    isFolder = name.endsWith(QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        return {};
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        return {};
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // One ".." refuses the whole name, even where it would stay inside, as in "a/../b". Empty
        // parts and "." are merely dropped, so "a/.//b" gives a and b.
        if (part == QLatin1String(".."))
            return {};
        // Control characters never reach a file name.
        QString clean = part;
        for (QChar& c : clean)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = QLatin1Char('_');
        parts.append(clean);
    }
    return parts;
}

bool IsLinkOrMissingFolder(const QString& path, bool& exists)
{
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is no folder here and gives true. A path
    // that cannot be examined gives false with exists false, which tells the caller to create it.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        exists = false;
        return false;
    }
    exists = true;
    return !S_ISDIR(st.st_mode);
}

// Makes the folders of `parts` below `root` one by one, refusing any that exists as a link or
// a file.
bool MakeFoldersInside(const QString& root, const QStringList& parts, QString& path)
{
    // Grows by one component per pass and ends as the deepest folder, which the caller uses as the
    // parent of the file.
    path = root;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        bool exists = false;
        if (IsLinkOrMissingFolder(path, exists))
            return false;
        if (!exists && ::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Writes one entry; more than `budget` bytes are not written: the file is removed and
// `overBudget` set.
bool WriteEntry(zip_t* archive, zip_uint64_t index, const QString& path, qint64 budget, qint64& written,
                bool& overBudget, QString& error)
{
    written = 0;
    overBudget = false;
    zip_file_t* in = zip_fopen_index(archive, index, 0);
    if (!in) {
        error = QString::fromUtf8(zip_strerror(archive));
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // An existing file is overwritten, but O_NOFOLLOW makes the open fail when the last component
    // is a link. Mode 0600 applies just to a newly created file.
    const int out = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        zip_fclose(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(in, buffer, sizeof buffer);
        if (got < 0) {
            error = QString::fromUtf8(zip_file_strerror(in));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // Counts the bytes really unpacked, before they are written. With a budget of 100000, a
        // first block of 65536 leaves 34464, and a larger second block stops the entry.
        // Subtracting also avoids an overflow of written + got.
        if (got > budget - written) {
            overBudget = true;
            ok = false;
            break;
        }
        written += got;
        if (!WriteAllToFd(out, buffer, got)) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
            break;
        }
    }
    zip_fclose(in);
    // The descriptor is closed in any case, and a failure here can be a late write error. An error
    // text set earlier is kept.
    if (::close(out) != 0 && ok) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    // A partly written file is removed, so a failed entry leaves no truncated file behind.
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

}  // namespace

qint64 UnzipLimits::SystemFreeBytes(const QString& folder)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The -1 above means
    // unknown, which UnzipToFolder treats as no limit by space.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

QString NewAttachmentZipName(const QString& dataFolder)
{
    const QString temp = WithTrailingSlash(dataFolder) + QStringLiteral("temp");
    EnsurePrivateFolder(temp);
    QString candidate = temp + QStringLiteral("/VexoMail_Attachments.zip");
    // Tries the plain name first, then the numbers 0, 1, 2 and so on. The name is only found free,
    // not reserved: no file is created here.
    for (int n = 0; QFileInfo::exists(candidate); ++n)
        candidate = temp + QStringLiteral("/VexoMail_Attachments%1.zip").arg(n);
    return candidate;
}

ZipResult ZipAttachments(const QString& zipPath, QStringList& files, const QStringList& doNotZip)
{
    ZipResult result;
    QSet<QString> listed;
    for (const QString& ext : doNotZip)
        listed.insert(ext.trimmed().toLower());

    QStringList toPack;
    QStringList setAside;
    for (const QString& file : files) {
        // A folder is not a regular file, so it is reported as missing too.
        const bool exists = QFileInfo(file).isFile();
        if (!exists)
            result.missing.append(file);
        else if (listed.contains(ExtensionOf(file)))
            setAside.append(file);
        else
            toPack.append(file);
    }

    if (!toPack.isEmpty()) {
        int code = 0;
        // ZIP_TRUNCATE discards the content of a zip file already at this path.
        std::unique_ptr<zip_t, ZipCloser> archive(
            zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
        if (!archive) {
            result.ok = false;
            result.error = QStringLiteral("cannot create %1: %2").arg(zipPath, ZipErrorText(code));
            return result;
        }
        QSet<QString> used;
        for (const QString& file : toPack) {
            // The source records the path; libzip reads the data in zip_close, so the files must
            // stay in place until then.
            zip_source_t* source = zip_source_file(archive.get(), QFile::encodeName(file).constData(), 0, -1);
            const QByteArray entry = UniqueEntryName(QFileInfo(file).fileName(), used).toUtf8();
            if (!source || zip_file_add(archive.get(), entry.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
                // After a successful add the archive owns the source. After a failed one it is
                // still ours to free.
                if (source)
                    zip_source_free(source);
                result.ok = false;
                result.error = QStringLiteral("cannot add %1: %2").arg(file, QString::fromUtf8(zip_strerror(archive.get())));
                return result;
            }
        }
        // The zip file is written here. On failure the archive stays open, so its error text can
        // still be read and ZipCloser discards it on return.
        if (zip_close(archive.get()) != 0) {
            result.ok = false;
            result.error = QStringLiteral("cannot write %1: %2").arg(zipPath, QString::fromUtf8(zip_strerror(archive.get())));
            QFile::remove(zipPath);
            return result;
        }
        // zip_close has already freed the archive; without the release ZipCloser would free it a
        // second time.
        archive.release();
        MakeFilePrivate(zipPath);
        // The list changes only after success; the error returns above leave it as it was. With
        // ".jpg" listed, a.txt and b.jpg become the zip followed by b.jpg.
        files = QStringList{zipPath};
    } else {
        // Nothing to pack means no zip file is made, and the list keeps just the files set aside.
        files.clear();
    }
    files.append(setAside);
    return result;
}

UnzipResult UnzipToFolder(QStringList& list, const UnzipLimits& limits)
{
    UnzipResult result;
    if (list.size() < 2) {
        list.clear();
        result.ok = false;
        result.error = QStringLiteral("no zip file and folder given");
        return result;
    }
    const QString zipPath = list[0];
    QString folder = list[1];
    // Cleared before the first check that can return, so the caller does not take the two inputs
    // for unpacked files.
    list.clear();
    // A lone "/" is kept, as chopping it would leave an empty path.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!QFileInfo(zipPath).isFile())
        return result;

    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        result.ok = false;
        result.error = QStringLiteral("cannot open %1: %2").arg(zipPath, ZipErrorText(code));
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.ok = false;
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return result;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    auto entryName = [&](zip_int64_t i) {
        const char* rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        return rawName ? QString::fromUtf8(rawName) : QString();
    };
    // Entry `i` and all after it are not unpacked.
    auto stopAt = [&](zip_int64_t i, const QString& why) {
        result.ok = false;
        result.limitReached = true;
        result.error = why;
        // `i` is a copy, so the caller's loop index does not move; the caller has to break after
        // this call.
        for (; i < count; ++i) {
            const QString name = entryName(i);
            if (!name.isEmpty())
                result.skipped.append(name);
        }
    };
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // Counts positions in the archive, so folders and skipped entries use up the limit too.
        // With a limit of 2, entries 0 and 1 are handled and the run stops at entry 2.
        if (i >= limits.maxEntries) {
            stopAt(i, QStringLiteral("%1: more than %2 entries").arg(zipPath).arg(limits.maxEntries));
            break;
        }
        const QString stored = entryName(i);
        if (stored.isEmpty())
            continue;

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Archives made on Unix hold the file mode in the upper 16 bits. A link entry is skipped,
        // as its data is the link's target and not file content.
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16)) {
            result.skipped.append(stored);
            continue;
        }

        bool isFolder = false;
        QStringList parts = SafeComponents(stored, isFolder);
        if (parts.isEmpty()) {
            // A folder entry that names the target itself, such as "./", also leaves no parts; it
            // needs no work and is not reported as skipped.
            if (!isFolder || stored.contains(QLatin1String("..")) || stored.startsWith(QLatin1Char('/'))
                || stored.startsWith(QLatin1Char('\\')))
                result.skipped.append(stored);
            continue;
        }
        // Taking the leaf off leaves the parent folders in parts: "a/b/c.txt" makes a and b, then
        // writes c.txt. For a folder entry all the parts are made.
        const QString leaf = isFolder ? QString() : parts.takeLast();
        QString parent;
        if (!MakeFoldersInside(folder, parts, parent)) {
            result.skipped.append(stored);
            continue;
        }
        if (isFolder)
            continue;
        const QString target = parent + QLatin1Char('/') + leaf;
        // Asked anew for each file, because the files written before have already reduced the free
        // space.
        const qint64 free = limits.freeBytes ? limits.freeBytes(folder) : UnzipLimits::SystemFreeBytes(folder);
        const qint64 bySpace = free < 0 ? std::numeric_limits<qint64>::max() : free - limits.freeSpaceReserve;
        // With 1000 bytes allowed, 700 used, 5000 free and a reserve of 4800, the size leaves 300
        // and the space 200, so the budget is 200.
        const qint64 budget = std::min(limits.maxTotalBytes - total, bySpace);
        QString error;
        qint64 written = 0;
        bool overBudget = false;
        // A negative budget means the reserve is already touched, and no file is opened. A budget
        // of 0 still lets an empty file through.
        if (budget < 0
            || !WriteEntry(archive.get(), zip_uint64_t(i), target, std::max<qint64>(budget, 0), written,
                           overBudget, error)) {
            if (budget < 0 || overBudget) {
                // The smaller allowance decides the message; when both are equal, the size limit
                // is named.
                const bool bySize = limits.maxTotalBytes - total <= bySpace;
                stopAt(i, bySize ? QStringLiteral("%1: unpacks to more than %2 bytes").arg(zipPath).arg(limits.maxTotalBytes)
                                 : QStringLiteral("%1: not enough free space in %2").arg(zipPath, folder));
                break;
            }
            // Other failures cost just this entry. The first error text is kept and the loop goes
            // on.
            result.skipped.append(stored);
            if (result.error.isEmpty())
                result.error = QStringLiteral("%1: %2").arg(stored, error);
            continue;
        }
        total += written;
        // Two entries can lead to the same path; the later one overwrites the file, which is
        // listed once although both count towards the total.
        if (!list.contains(target))
            list.append(target);
    }
    return result;
}

}  // namespace vexo
