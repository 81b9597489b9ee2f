/*
 * Chooses the folder that resources are read from and the folder that data is written to.
 * ResolveDataRoot takes the first choice that applies: the environment override, a writable
 * program folder, then the per-user data folder. It only works out the path and creates nothing.
 */
#include "core/login/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace vexo {

QString ProgramFolderPath()
{
    // Beside the executable (a build or a portable folder); an installed program keeps its
    // resources in its share folder.
    const QString folder = QCoreApplication::applicationDirPath();
    // For an executable in /usr/bin this gives /usr/share/vexo-mail.
    const QString installed = QDir::cleanPath(folder + QStringLiteral("/../share/vexo-mail"));
    if (!QFileInfo(folder + QStringLiteral("/Languages")).isDir()
        && QFileInfo(installed + QStringLiteral("/Languages")).isDir())
        return installed;
    return folder;
}

static QString Clean(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString ResolveDataRoot(const QString& programFolder)
{
    const QByteArray home = qgetenv("VEXO_MAIL_HOME");
    if (!home.isEmpty())
        return Clean(QFile::decodeName(home));
    if (!programFolder.isEmpty()) {
        const QByteArray native = QFile::encodeName(programFolder);
        // Creating a file in a folder needs both write and search permission on it.
        if (QFileInfo(programFolder).isDir() && ::access(native.constData(), W_OK | X_OK) == 0)
            return Clean(programFolder);
    }
    QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    // A relative value would make the data root depend on the current folder, so it is treated
    // like an unset one.
    if (xdg.isEmpty() || !QDir::isAbsolutePath(xdg))
        xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return Clean(xdg + QStringLiteral("/Vexo-Mail"));
}

QString DataRootFile(const QString& dataRoot, const QString& name)
{
    return dataRoot + QLatin1Char('/') + name;
}

}  // namespace vexo
