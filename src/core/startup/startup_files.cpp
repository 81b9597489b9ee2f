/*
 * Clears a profile's temp files and keeps the expanded tree folders between sessions as a file
 * with one path a line. Saving and loading build the same path from the profile folder and
 * kFolderStateFile, so a saved list is found again. The Session overload adds a check before it
 * passes on to the plain one.
 */
#include "core/startup/startup_files.h"

#include "core/state/session.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace vexo {

const QStringList& TempFileNames()
{
    static const QStringList names = {
        QStringLiteral("Mail.html"), QStringLiteral("Mail2.html"), QStringLiteral("Mail.rtf"),
        QStringLiteral("Print.html"), QStringLiteral("TMail.dat"), QStringLiteral("SMail.dat"),
        QStringLiteral("Temp.dat"), QStringLiteral("SendTemp.dat"), QStringLiteral("IncommingTemp.dat"),
        QStringLiteral("OutTemp.dat"), QStringLiteral("MailTmpD.new"), QStringLiteral("MailP.html"),
        QStringLiteral("Importtemp.dat"), QStringLiteral("Outtemp.dat"), QStringLiteral("hmtemp.dat"),
    };
    return names;
}

int DeleteTempFiles(const QString& dataFolder)
{
    // An empty name gives no profile to work in, and the paths built below would then point
    // elsewhere.
    if (dataFolder.isEmpty())
        return 0;
    const QString folder = WithTrailingSlash(dataFolder);
    int removed = 0;
    // Files only; a link inside temp is removed itself, never followed.
    QDirIterator files(folder + QStringLiteral("temp"), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (QFile::remove(path))
            ++removed;
    }
    for (const QString& name : TempFileNames()) {
        const QString path = folder + name;
        // A folder that bears one of these names is left alone, and a file that cannot be removed
        // is skipped without being counted.
        if (QFileInfo(path).isFile() && QFile::remove(path))
            ++removed;
    }
    return removed;
}

WriteResult SaveFolderState(const QString& dataFolder, const QStringList& expandedPaths)
{
    ByteLines lines;
    for (const QString& path : expandedPaths) {
        QByteArray line = path.toUtf8();
        // A line break inside a path would split it into two entries on loading; "In\r\nbox" is
        // written as "Inbox".
        line.replace('\r', "").replace('\n', "").replace('\0', "");
        lines.append(line);
    }
    return WriteLineFileAtomic(WithTrailingSlash(dataFolder) + QLatin1String(kFolderStateFile), lines);
}

WriteResult SaveFolderState(const Session& session, const QStringList& expandedPaths)
{
    if (session.startupAborted())
        return {false, QStringLiteral("the start-up was aborted: nothing is saved")};
    return SaveFolderState(session.dataFolder(), expandedPaths);
}

QStringList LoadFolderState(const QString& dataFolder)
{
    QByteArray data;
    QStringList out;
    // A file that cannot be read gives the same empty list as one without entries.
    if (!ReadWholeFile(WithTrailingSlash(dataFolder) + QLatin1String(kFolderStateFile), data))
        return out;
    for (const QByteArray& line : SplitLines(data))
        out.append(QString::fromUtf8(line));
    return out;
}

bool AddressListLimitReached(bool collectAddresses, qsizetype entries)
{
    // The limit itself still passes: 10000 entries give false, 10001 give true.
    return collectAddresses && entries > kCollectedAddressLimit;
}

}  // namespace vexo
