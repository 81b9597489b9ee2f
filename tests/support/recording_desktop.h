#pragma once
// Recording fakes of the desktop effects (platform/desktop_effects.h): they do nothing outside
// the test and remember every call.

#include "platform/desktop_effects.h"

#include <QList>
#include <QPair>

namespace vexo::test {

class RecordingUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override { opened.append(url); return true; }
};

class RecordingProgramLauncher : public ProgramLauncher {
public:
    QList<QPair<QString, QStringList>> started;
    bool startProgram(const QString& program, const QStringList& arguments) override
    {
        started.append({program, arguments});
        return true;
    }
};

class RecordingSoundPlayer : public SoundPlayer {
public:
    QString openedPath;   // the last file taken
    int plays = 0, stops = 0;
    bool refuse = false;  // set to make open() fail as for a file the machine cannot play
    bool open(const QString& path) override
    {
        openedPath = refuse ? QString() : path;
        return !refuse;
    }
    void play() override { ++plays; }
    void stop() override { ++stops; }
    void close() override { openedPath.clear(); }
};

class RecordingTrayIcon : public TrayIcon {
public:
    bool available = true;
    bool shown = false;
    QString toolTip;
    int shows = 0, hides = 0;
    bool isAvailable() const override { return available; }
    void show(const QString& tip) override { shown = true; toolTip = tip; ++shows; }
    void hide() override { shown = false; ++hides; }
    bool isShown() const override { return shown; }
    QMenu* menu = nullptr;
    void setContextMenu(QMenu* m) override { menu = m; }
};

class RecordingDialUp : public DialUpConnection {
public:
    QStringList phoneBook;
    QStringList dialled;
    int hangUps = 0;
    QStringList entries() override { return phoneBook; }
    bool dial(const QString& entry) override
    {
        dialled << entry;
        return true;
    }
    void hangUp() override { ++hangUps; }
};

// One of each, handed out as PlatformServices.
struct RecordingDesktop {
    RecordingUrlOpener urls;
    RecordingProgramLauncher programs;
    RecordingSoundPlayer sound;
    RecordingTrayIcon tray;
    RecordingDialUp dialUp;
    PlatformServices services() { return {&urls, &programs, &sound, &tray, &dialUp}; }
};

}  // namespace vexo::test
