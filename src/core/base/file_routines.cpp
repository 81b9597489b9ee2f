/*
 * Reads and copies whole files, walks folder trees and finds names for new files, on top of the
 * atomic write and rename steps of linefile.h. Replacing a target goes through a work file in the
 * same folder, which is synced and then put in place by CommitWorkFile, so a reader meets either
 * the old content or the new. Both listings rest on one walk that collects the folders before any
 * file is listed. No state stays here between calls; the numbering of UniqueFilePath lives in a
 * map its caller owns.
 */
#include "core/base/file_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

namespace {

// The folders below `root` (itself first), breadth-first, names sorted within a folder.
QStringList CollectFolders(const QString& root)
{
    QStringList folders{root};
    // The list grows while it is being read, so the loop goes by index and asks for the size at
    // each step; iterators would not survive the append. Linked folders are left out of `subs`,
    // which keeps a link to a parent folder from making the walk endless.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        QDir dir(folders[i]);
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                   | QDir::NoSymLinks,
                                               QDir::Name);
        for (const QString& sub : subs)
            folders.append(folders[i] + QLatin1Char('/') + sub);
    }
    return folders;
}

QString WalkRoot(const QString& folder)
{
    QString root = folder;
    // The root folder "/" keeps its slash, since chopping it would leave an empty path.
    if (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

}  // namespace

std::optional<QByteArray> LoadFileToString(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QByteArray data = f.readAll();
    // readAll does not report a failure by itself: an empty result can come from an empty file or
    // from a failed read, so the error state decides.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    return data;
}

WriteResult SaveStringToFile(const QByteArray& text, const QString& path)
{
    return WriteFileAtomic(path, text);
}

std::unique_ptr<QBuffer> StringToStream(const QByteArray& text)
{
    auto stream = std::make_unique<QBuffer>();
    // The data goes in before the open, because QBuffer ignores setData on an open buffer.
    stream->setData(text);
    stream->open(QIODevice::ReadWrite);
    stream->seek(0);
    return stream;
}

std::optional<qint64> GetFileSizeByName(const QString& path)
{
    struct stat st;
    // stat follows links, so a link to a file gives the size of that file; a folder or a device
    // gives nothing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

WriteResult CopyFileInChunks(const QString& source, const QString& target)
{
    WriteResult r;
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        r.ok = false;
        r.error = ErrnoText("cannot open", source, errno);
        return r;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.ok = false;
        r.error = QStringLiteral("not a file: %1").arg(source);
        ::close(in);
        return r;
    }

    const QFileInfo targetInfo(target);
    // The work file lies in the target's folder because a rename cannot cross file systems. The
    // random part keeps parallel copies apart, and O_EXCL makes the open fail on a name already
    // taken instead of writing into that file.
    const QString work = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()
        + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(8)
        + QStringLiteral(".copy");
    const QByteArray workName = QFile::encodeName(work);
    const int out = ::open(workName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        r.ok = false;
        r.error = ErrnoText("cannot create", work, errno);
        ::close(in);
        return r;
    }

    static constexpr size_t kChunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), kChunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            r.ok = false;
            r.error = ErrnoText("cannot read", source, errno);
            break;
        }
        if (got == 0)
            break;
        if (!WriteAllToFd(out, buffer.get(), got)) {
            r.ok = false;
            r.error = ErrnoText("cannot write", work, errno);
            break;
        }
    }
    ::close(in);
    // The bytes must be on the disk before the rename, or a crash could leave the target's name on
    // incomplete content. Testing `r.ok` here and at the close keeps the first error as the one
    // reported.
    if (r.ok && ::fsync(out) != 0) {
        r.ok = false;
        r.error = ErrnoText("cannot sync", work, errno);
    }
    if (::close(out) != 0 && r.ok) {
        r.ok = false;
        r.error = ErrnoText("cannot close", work, errno);
    }
    if (r.ok)
        r = CommitWorkFile(work, target);
    if (!r.ok)
        ::unlink(workName.constData());
    return r;
}

QStringList ListFilesRecursive(const QString& folder)
{
    QStringList files;
    const QString root = WalkRoot(folder);
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return files;
    for (const QString& dirPath : CollectFolders(root)) {
        const QStringList names = QDir(dirPath).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names)
            files.append(dirPath + QLatin1Char('/') + name);
    }
    return files;
}

QStringList ListFileBaseNames(const QString& folder)
{
    QStringList names;
    for (const QString& path : ListFilesRecursive(folder)) {
        const QString name = QFileInfo(path).fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Only the last extension goes: "a.tar.gz" gives "a.tar", and ".profile" gives an empty
        // name.
        names.append(dot < 0 ? name : name.left(dot));
    }
    return names;
}

QString GetSpecialFolderPath(QStandardPaths::StandardLocation location)
{
    QString path = QStandardPaths::writableLocation(location);
    // An empty path stays empty; with a slash added it would name the root folder.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

QString FileExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // In "a.b/c" the dot is at 1 and the separator at 3, so the result is empty.
    if (dot < 0 || dot < sep)
        return QString();
    return name.mid(dot);
}

bool EnsureFolder(const QString& folder)
{
    return QDir().mkpath(folder);
}

QString CleanAttachmentFileName(const QString& fileName)
{
    qsizetype cut = -1;
    for (QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = std::max(cut, fileName.lastIndexOf(sep));
    // Without a separator `cut` is still -1 and the whole name is kept.
    QString name = fileName.mid(cut + 1);
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char('_');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("unknown.dat");
    // At most 255 bytes on the disk, keeping the extension when it is short.
    if (name.toUtf8().size() > 255) {
        QString ext = FileExtension(name);
        // A longer extension is treated as part of the base, so that it can be shortened too.
        if (ext.toUtf8().size() > 32)
            ext.clear();
        QString base = name.left(name.size() - ext.size());
        // The limit counts UTF-8 bytes, not characters, so the length is measured again after each
        // cut. A surrogate pair is removed as a whole, since half of one is not valid text.
        while (!base.isEmpty() && (base + ext).toUtf8().size() > 255)
            base.chop(base.size() > 1 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
        name = base + ext;
    }
    return name;
}

QString UniqueFilePath(const QString& folder, const QString& name, QHash<QString, qint64>* numbers)
{
    const QString dir = WithTrailingSlash(QDir::cleanPath(folder));
    QString path = dir + name;
    if (!QFileInfo::exists(path))
        return path;
    const QString ext = FileExtension(name);
    const QString base = name.left(name.size() - ext.size());
    // The map is keyed by the unnumbered path and holds the next number to try. If "a.txt" exists
    // and "a0.txt" is free, the result is "a0.txt" and 1 is stored, so the next call starts at
    // "a1.txt". Nothing is created here; the caller has to create the file.
    qint64 n = numbers ? numbers->value(path, 0) : 0;
    for (;; ++n) {
        const QString numbered = dir + base + QString::number(n) + ext;
        if (!QFileInfo::exists(numbered)) {
            if (numbers)
                numbers->insert(path, n + 1);
            return numbered;
        }
    }
}

bool SaveNewFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // NewOnly makes the open fail on an existing file, so the remove below can only hit a file
    // created by this call.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool ok = f.write(data) == data.size();
    f.close();
    if (!ok || f.error() != QFile::NoError) {
        f.remove();
        return false;
    }
    return true;
}

}  // namespace vexo
