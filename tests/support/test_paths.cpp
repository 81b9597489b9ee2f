/*
 * Gives tests their files and folders and runs child programs for them. A ScratchHome owns a
 * temporary folder, and its reads and writes, like the program and data folders prepared inside
 * it, go by paths relative to that folder. Fixtures lie under a root fixed at compile time. A file
 * that cannot be opened reads as empty bytes, just as an empty file does.
 */
#include "support/test_paths.h"

#include "core/profile/settings_file.h"
#include "core/state/app_state.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace vexo::test {

QString FixturePath(const QString& relative)
{
    return QStringLiteral(VEXO_TEST_FIXTURES) + QLatin1Char('/') + relative;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray ReadFixture(const QString& relative)
{
    return ReadFile(FixturePath(relative));
}

bool WriteProfileSettings(const QString& profileFolder, const QString& programFolder,
                          const std::function<void(Settings&)>& adjust)
{
    QDir().mkpath(profileFolder);
    Settings s = Settings::Defaults(programFolder);
    // Set before `adjust` runs, so a test can still turn the tips on again there.
    s.showTipOfTheDay = false;
    if (adjust)
        adjust(s);
    return bool(SaveSettings(profileFolder, s));
}

ScratchHome::ScratchHome()
{
    qputenv("VEXO_MAIL_HOME", QFile::encodeName(dir_.path()));
}

void ScratchHome::write(const QString& name, const QByteArray& data) const
{
    const QString p = file(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

QByteArray ScratchHome::read(const QString& name) const
{
    return ReadFile(file(name));
}

QString RunWhileServing(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess p;
    QEventLoop loop;
    // A program that fails to start emits errorOccurred but no finished, so either signal ends the
    // loop; otherwise a failed start would take the whole 30 s.
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    p.start(program, arguments);
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void PrepareProgramFolders(AppState& app, const ScratchHome& home)
{
    app.programFolder = home.file(QStringLiteral("program"));
    app.dataRoot = home.file(QStringLiteral("root"));
    QDir().mkpath(app.programFolder + QStringLiteral("/Languages"));
    QDir().mkpath(app.dataRoot);
    // QFile::copy makes no folders and overwrites nothing, so Languages must exist by now, and a
    // file already there stays as it is.
    QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"),
                app.programFolder + QStringLiteral("/Languages/English.txt"));
}

}  // namespace vexo::test
