/*
 * Turns bytes into lines and back, and replaces files so that a crash leaves the old or the new
 * content. A write goes from WriteLineFileAtomic through WriteFileAtomic, which fills and syncs a
 * work file, to CommitWorkFile, which renames it over the target and syncs the folder. That order
 * must hold: a rename before the sync could expose incomplete data. RecoverFromWorkFile finishes a
 * commit that was cut off while the target was missing.
 */
#include "core/base/linefile.h"

#include "core/charset/charset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

ByteLines SplitLines(const QByteArray& data)
{
    ByteLines lines;
    const char* p = data.constData();
    const qsizetype n = data.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            lines.append(QByteArray(p + start, i - start));
            // CR LF counts as one break, so the LF is skipped here. "a\r\nb\rc\n" gives a, b and
            // c, while "\n\n" gives two empty lines.
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Only text after the last break makes another line, so a final break adds none.
    if (start < n)
        lines.append(QByteArray(p + start, n - start));
    return lines;
}

QByteArray JoinLines(const ByteLines& lines)
{
    qsizetype total = 0;
    // The 2 is for the CR LF of each line, so the append loop never has to grow the buffer. A line
    // that itself holds CR or LF would be read back as several; RemoveLineBreaks prevents that.
    for (const QByteArray& l : lines)
        total += l.size() + 2;
    QByteArray out;
    out.reserve(total);
    for (const QByteArray& l : lines) {
        out.append(l);
        out.append("\r\n", 2);
    }
    return out;
}

QByteArray RemoveLineBreaks(const QByteArray& value)
{
    // The usual value has nothing to remove and is returned without building a new array.
    if (value.indexOf('\r') < 0 && value.indexOf('\n') < 0 && value.indexOf('\0') < 0)
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0')
            out.append(c);
    return out;
}

QString RemoveLineBreaks(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value)
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QChar(0))
            out.append(c);
    return out;
}

bool ReadWholeFile(const QString& path, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return f.error() == QFileDevice::NoError;
}

bool ReadLineFile(const QString& path, ByteLines& out)
{
    QByteArray data;
    if (!ReadWholeFile(path, data))
        return false;
    out = SplitLines(data);
    return true;
}

WriteResult CommitWorkFile(const QString& workPath, const QString& targetPath, bool* renamed)
{
    WriteResult r;
    if (renamed)
        *renamed = false;
    // Up to five tries with a pause of 50 ms after a failed one, so the calling thread can be held
    // for about a quarter of a second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (RenameFile(workPath, targetPath)) {
            if (renamed)
                *renamed = true;
            const QString folder = QFileInfo(targetPath).absolutePath();
            if (!SyncFolder(folder)) {
                r.ok = false;
                r.error = ErrnoText("cannot sync the folder", folder);
            }
            return r;
        }
        r.error = ErrnoText("cannot rename to", targetPath);
        // Waiting does not bring back a missing work file or folder, so this error ends the tries.
        if (errno == ENOENT)
            break;
        QThread::msleep(50);
    }
    r.ok = false;
    return r;
}

WriteResult WriteFileAtomic(const QString& targetPath, const QByteArray& data, const QString& workPath)
{
    QString work = workPath;
    if (work.isEmpty()) {
        QFileInfo fi(targetPath);
        work = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".")
            + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp");
    }
    WriteResult r = WriteAndSyncFile(work, data);
    if (!r) {
        // An incomplete work file is removed even when the caller named it, since
        // RecoverFromWorkFile would take it for a complete one.
        RemoveFile(work);
        return r;
    }
    bool renamed = false;
    r = CommitWorkFile(work, targetPath, &renamed);
    // A complete work file under a name given by the caller stays after a failed rename, so that
    // it can still be recovered. One with a random name would never be found again and is removed.
    if (!renamed && workPath.isEmpty())
        RemoveFile(work);
    return r;
}

WriteResult WriteLineFileAtomic(const QString& targetPath, const ByteLines& lines, const QString& workPath)
{
    return WriteFileAtomic(targetPath, JoinLines(lines), workPath);
}

bool RecoverFromWorkFile(const QString& targetPath, const QString& workPath)
{
    // An existing target wins, and a leftover work file is then not touched.
    if (QFileInfo::exists(targetPath) || !QFileInfo::exists(workPath))
        return false;
    bool renamed = false;
    CommitWorkFile(workPath, targetPath, &renamed);
    // A failed folder sync still counts as a recovery, because the target is in place by then.
    return renamed;
}

bool EnsurePrivateFolder(const QString& path)
{
    // mkpath also succeeds for a folder that already exists, so the mode is set again on each
    // call.
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

void MakeFilePrivate(const QString& path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

QString DecodeTextWithBom(const QByteArray& data)
{
    // The mark is cut off before decoding and does not become part of the text.
    if (data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(data.mid(2));
    if (data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(data.mid(2));
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    return AnsiToUnicode(data);
}

QByteArray EncodeUtf16LeWithBom(const QString& text)
{
    // The length is given explicitly, and the mark is added by hand because the encoder writes
    // none by default.
    QByteArray out("\xFF\xFE", 2);
    out.append(QStringEncoder(QStringEncoder::Utf16LE).encode(text));
    return out;
}

QString WithTrailingSlash(const QString& folder)
{
    // An empty folder stays empty, so InFolder then gives a relative name and not one below "/".
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString InFolder(const QString& folder, const char* name)
{
    return WithTrailingSlash(folder) + QString::fromLatin1(name);
}

}  // namespace vexo
