#include "support/test_paths.h"

#include "core/profile/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

}  // namespace vexo::test
