#pragma once
// Effects outside the program, each behind a small interface: windows and commands call these,
// the program passes the system's implementations (platform/system_desktop.h), and tests pass the
// recording fakes of tests/support/recording_desktop.h. Add a new effect as one more interface
// here and one more member of PlatformServices.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QMenu;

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
    // The menu a right click on the icon shows (the main window's tray menu).
    virtual void setContextMenu(QMenu* menu) { (void)menu; }
    enum class Activation { Click, DoubleClick };
    // Called on a click and on a double click of the icon.
    std::function<void(Activation)> onActivated;
};

// A dial-up connection of the system's phone book, for the automatic check when the machine is
// offline. None is offered where the system has no phone book.
class DialUpConnection {
public:
    virtual ~DialUpConnection() = default;
    // The names of the phone-book entries.
    virtual QStringList entries() = 0;
    // Dials the entry without asking; false when it could not be dialled.
    virtual bool dial(const QString& entry) = 0;
    // Ends the connection this program dialled.
    virtual void hangUp() = 0;
};

struct PlatformServices {
    UrlOpener* urls = nullptr;
    ProgramLauncher* programs = nullptr;
    SoundPlayer* sound = nullptr;
    TrayIcon* tray = nullptr;
    DialUpConnection* dialUp = nullptr;
};

}  // namespace vexo
