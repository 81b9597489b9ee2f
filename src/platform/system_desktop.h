#pragma once
// The system's implementations of the desktop effects: QDesktopServices, QProcess, Qt
// Multimedia and QSystemTrayIcon. `SystemDesktop` owns one of each for the program's life.

#include "platform/desktop_effects.h"

#include <memory>

class QMediaPlayer;
class QAudioOutput;
class QSystemTrayIcon;

namespace vexo {

// Chooses the media backend of Qt Multimedia before anything of it is loaded (the program block
// calls it before the application object is made): the FFmpeg backend, unless QT_MEDIA_BACKEND
// names one. The GStreamer backend of this Qt crashes while making its player when some of the
// GStreamer plugins it needs are not installed; FFmpeg reports a file it cannot play as an error,
// and the sound is then off.
void PrepareSoundBackend();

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
    // A file is taken and the machine has not failed to play it.
    bool playable() const;
private:
    QString path_;
    // The machine could not play the file: the sound stays off until another file is opened.
    bool failed_ = false;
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
    void setContextMenu(QMenu* menu) override;
private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    QMenu* menu_ = nullptr;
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
