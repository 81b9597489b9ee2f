#pragma once
// The system's implementations of the desktop effects: QDesktopServices, QProcess, Qt
// Multimedia and QSystemTrayIcon. `SystemDesktop` owns one of each for the program's life.

#include "platform/desktop_effects.h"

#include <memory>

class QMediaPlayer;
class QAudioOutput;
class QSystemTrayIcon;

namespace vexo {

class SystemUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

class SystemProgramLauncher : public ProgramLauncher {
public:
    bool startProgram(const QString& program, const QStringList& arguments) override;
};

class SystemSoundPlayer : public SoundPlayer {
public:
    SystemSoundPlayer();
    ~SystemSoundPlayer() override;
    bool open(const QString& path) override;
    void play() override;
    void stop() override;
    void close() override;
private:
    QString path_;
    // Made at the first play, so that a program that never plays loads no media backend.
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
};

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;
    bool isAvailable() const override;
    void show(const QString& toolTip) override;
    void hide() override;
    bool isShown() const override;
private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

class SystemDesktop {
public:
    SystemDesktop();
    ~SystemDesktop();
    PlatformServices services();
private:
    SystemUrlOpener urls_;
    SystemProgramLauncher programs_;
    SystemSoundPlayer sound_;
    SystemTrayIcon tray_;
};

}  // namespace vexo
