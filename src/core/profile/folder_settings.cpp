/*
 * Holds the folder settings as one flat list of lines, in which a record is a run of eight lines
 * and is named by the index of its first one. Public methods take mutex_ and then work through the
 * helpers ending in Locked, which expect it held and must not take it again. A change edits lines_
 * first and then writes the whole list under the same lock, so a refused or failed write is
 * reported in the result while the change stays in memory.
 */
#include "core/profile/folder_settings.h"

#include "core/base/daynumber.h"
#include "core/state/session.h"

#include <QFileInfo>
#include <algorithm>

namespace vexo {

namespace {

const QString kFileName = QString::fromLatin1(kFolderSettingsFile);

qint32 DayLine(const QByteArray& line)
{
    const auto v = ParseDecimal32(line);
    if (!v)
        throw ProfileFileError(kFileName, QStringLiteral("a day count is not a number"));
    return *v;
}

}  // namespace

QByteArray NormalizeFolderPath(const QByteArray& path)
{
    // "Inbox" becomes "Inbox\", while "\" stays as it is; records are stored and looked up in this
    // form.
    if (path.isEmpty() || path.endsWith('\\'))
        return path;
    return path + '\\';
}

FolderSettingsStore::FolderSettingsStore(const QString& filePath) : filePath_(filePath) {}

FolderSettingsStore::FolderSettingsStore(Session& session)
    : FolderSettingsStore(session.filePath(kFileName))
{
    // Set in the body because a delegating constructor cannot initialise members as well.
    session_ = &session;
}

bool FolderSettingsStore::Load(QString* error)
{
    QMutexLocker g(&mutex_);
    // Cleared before the checks, so both a missing and an unreadable file leave an empty list.
    lines_.clear();
    if (!QFileInfo::exists(filePath_))
        return true;
    ByteLines read;
    if (!ReadLineFile(filePath_, read)) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(filePath_);
        return false;
    }
    // Only whole records count: a record cut off at the end is dropped, so every later record
    // stays on its 8-line boundary.
    read.resize(read.size() - read.size() % kFolderRecordLines);
    lines_ = read;
    return true;
}

ByteLines FolderSettingsStore::lines() const
{
    QMutexLocker g(&mutex_);
    return lines_;
}

void FolderSettingsStore::setLines(const ByteLines& lines)
{
    QMutexLocker g(&mutex_);
    lines_ = lines;
    // With 19 lines, 19 % 8 = 3 are cut and two records remain.
    lines_.resize(lines_.size() - lines_.size() % kFolderRecordLines);
}

int FolderSettingsStore::GetFolderMaxIndex() const
{
    QMutexLocker g(&mutex_);
    return int(lines_.size() / kFolderRecordLines) - 1;
}

void FolderSettingsStore::fillLocked(int start, TFolder& f) const
{
    // Both day counts are parsed before the first field is set, so a throw leaves the caller's
    // record unchanged.
    const qint32 del = DayLine(lines_[start + 1]);
    const qint32 move = DayLine(lines_[start + 2]);
    f.FolderPath = lines_[start];
    f.DeleteAfterDays = del;
    f.MoveAfterDays = move;
    f.MoveTarget = lines_[start + 3];
    f.NoNewMailMessage = ReadBoolLine(lines_[start + 4]);
    f.CountAll = ReadBoolLine(lines_[start + 5]);
    f.AllowAttachments = ReadBoolLine(lines_[start + 6]);
    f.AllowUrls = ReadBoolLine(lines_[start + 7]);
}

bool FolderSettingsStore::GetFolderSettingsByIndex(int index, TFolder& folder) const
{
    QMutexLocker g(&mutex_);
    // With 16 lines, index 1 needs 16 and passes, index 2 needs 24 and fails.
    if (index < 0 || qsizetype(index + 1) * kFolderRecordLines > lines_.size())
        return false;
    fillLocked(index * kFolderRecordLines, folder);
    return true;
}

int FolderSettingsStore::findLocked(const QByteArray& normalized) const
{
    // Steps by whole records, so a move target that equals the path is not taken for a match; of
    // duplicates the first wins.
    for (qsizetype i = 0; i + kFolderRecordLines <= lines_.size(); i += kFolderRecordLines) {
        if (lines_[i] == normalized)
            return int(i);
    }
    return -1;
}

int FolderSettingsStore::FindFolderSettings(const QByteArray& path) const
{
    QMutexLocker g(&mutex_);
    return findLocked(NormalizeFolderPath(path));
}

bool FolderSettingsStore::GetFolderSettings(const QByteArray& path, TFolder& folder) const
{
    QMutexLocker g(&mutex_);
    const int i = findLocked(NormalizeFolderPath(path));
    if (i < 0)
        return false;
    fillLocked(i, folder);
    return true;
}

WriteResult FolderSettingsStore::saveLocked() const
{
    if (SavesRefused(session_))
        return RefusedSave();
    return WriteLineFileAtomic(filePath_, lines_);
}

WriteResult FolderSettingsStore::AddFolderSettings(const QByteArray& path)
{
    // A line break inside the path would split it into two lines and shift every later record.
    const QByteArray p = NormalizeFolderPath(RemoveLineBreaks(path));
    // A path of one blank has become " \" by now.
    if (p.isEmpty() || p == " \\")
        return WriteResult{};
    QMutexLocker g(&mutex_);
    if (findLocked(p) < 0) {
        const TFolder d;
        lines_ << p << QByteArray::number(d.DeleteAfterDays) << QByteArray::number(d.MoveAfterDays)
               << d.MoveTarget << BoolLine(d.NoNewMailMessage) << BoolLine(d.CountAll)
               << BoolLine(d.AllowAttachments) << BoolLine(d.AllowUrls);
    }
    return saveLocked();
}

WriteResult FolderSettingsStore::SaveFolderSettings(const TFolder& folder)
{
    const QByteArray p = NormalizeFolderPath(RemoveLineBreaks(folder.FolderPath));
    QMutexLocker g(&mutex_);
    // Looked up before the record is built, because the text of a cleared flag depends on whether
    // the record exists.
    const int i = findLocked(p);
    ByteLines rec;
    rec << p << QByteArray::number(folder.DeleteAfterDays) << QByteArray::number(folder.MoveAfterDays)
        << RemoveLineBreaks(folder.MoveTarget)
        // A change of an existing record writes a cleared flag "false"; both forms read as false.
        << (i >= 0 && !folder.NoNewMailMessage ? QByteArrayLiteral("false") : BoolLine(folder.NoNewMailMessage))
        << BoolLine(folder.CountAll) << BoolLine(folder.AllowAttachments) << BoolLine(folder.AllowUrls);
    if (i < 0) {
        lines_ << rec;
    } else {
        // Overwriting line by line keeps the record's place and the start index of every other
        // record.
        for (int k = 0; k < kFolderRecordLines; ++k)
            lines_[i + k] = rec[k];
    }
    return saveLocked();
}

WriteResult FolderSettingsStore::DeleteFolderSettings(const QByteArray& path)
{
    QMutexLocker g(&mutex_);
    const int i = findLocked(NormalizeFolderPath(path));
    // Later records move up by eight lines, so an index found earlier no longer fits them.
    if (i >= 0)
        lines_.remove(i, kFolderRecordLines);
    return saveLocked();
}

QList<QByteArray> FolderSettingsStore::ListFolders() const
{
    QList<QByteArray> out;
    {
        // The lock covers just the copying; the sort works on the local list.
        QMutexLocker g(&mutex_);
        for (qsizetype i = 0; i + kFolderRecordLines <= lines_.size(); i += kFolderRecordLines)
            out << lines_[i];
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList FolderSettingsStore::ListFoldersW() const
{
    QStringList out;
    for (const QByteArray& p : ListFolders())
        out << QString::fromUtf8(p);
    // Sorted again because QString compares UTF-16 units, whose order differs from that of UTF-8
    // bytes for characters beyond U+FFFF.
    out.sort(Qt::CaseSensitive);
    return out;
}

}  // namespace vexo
