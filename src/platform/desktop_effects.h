#pragma once
// Effects outside the program, each behind a small interface: windows and commands call these,
// the program passes the system's implementations (platform/system_desktop.h), and tests pass the
// recording fakes of tests/support/recording_desktop.h. Add a new effect as one more interface
// here and one more member of PlatformServices.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace vexo {

// Opens a web or mail address in the desktop's default program. Deciding which addresses may be
// opened is the caller's task.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

// Starts a program with an argument list, never through a shell.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
};

// The new-mail sound. open() says whether the file could be taken (SoundAvailable).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual bool open(const QString& path) = 0;
    virtual void play() = 0;
    // Stops a sound that is playing (the file stays taken).
    virtual void stop() {}
    virtual void close() = 0;
};

// The notification-area icon of the main window.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual bool isAvailable() const = 0;
    virtual void show(const QString& toolTip) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // Called on a click of the icon.
    std::function<void()> onActivated;
};

struct PlatformServices {
    UrlOpener* urls = nullptr;
    ProgramLauncher* programs = nullptr;
    SoundPlayer* sound = nullptr;
    TrayIcon* tray = nullptr;
};

}  // namespace vexo
