#pragma once
// Helpers every test program shares: a fresh scratch folder per test, fixture paths.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace vexo {
struct AppState;
struct Settings;
}

namespace vexo::test {

// The folder of committed fixture files (tests/fixtures).
QString FixturePath(const QString& relative);
QByteArray ReadFixture(const QString& relative);

// The whole content of a file; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

// A profile folder whose Setup.ini exists (its login is no first start), with the tips of the day
// off; `adjust` changes the settings before they are written. False when writing failed.
bool WriteProfileSettings(const QString& profileFolder, const QString& programFolder,
                          const std::function<void(Settings&)>& adjust = {});

// Runs `program` with `arguments` while this process's event loop goes on serving (its windows,
// its sockets) until the program ends or 30 s have passed; returns its output, trimmed.
QString RunWhileServing(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

// A temporary folder that lives as long as the object; also set as VEXO_MAIL_HOME.
class ScratchHome {
public:
    ScratchHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& data) const;
    QByteArray read(const QString& name) const;
private:
    QTemporaryDir dir_;
};

// The program folder ("program", holding the shipped Languages/English.txt) and the data root
// ("root") of a program run in `home`.
void PrepareProgramFolders(AppState& app, const ScratchHome& home);

}  // namespace vexo::test
