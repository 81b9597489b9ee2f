/*
 * Carries out the desktop effects of the program through Qt: opening URLs, starting programs,
 * playing one sound and showing a tray icon. The sound player and the tray icon build their Qt
 * objects on first use, so what is set earlier (a path, a menu) is kept in members and applied
 * then. SystemDesktop owns one object of each kind and lends out pointers to them.
 */
#include "platform/system_desktop.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMediaPlayer>
#include <QProcess>
#include <QSystemTrayIcon>

namespace vexo {

void PrepareSoundBackend()
{
    // Qt Multimedia reads the variable when it loads its backend, so a later call would change
    // nothing.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

bool SystemUrlOpener::openUrl(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool SystemProgramLauncher::startProgram(const QString& program, const QStringList& arguments)
{
    // The started program runs detached and outlives this one; true means only that it started,
    // not that it succeeded.
    return !program.isEmpty() && QProcess::startDetached(program, arguments);
}

SystemSoundPlayer::SystemSoundPlayer() = default;
// Defined here because the header only forward-declares the Qt classes, and unique_ptr needs the
// full type to delete them. The player is declared after the output and so is destroyed first,
// while its output still exists.
SystemSoundPlayer::~SystemSoundPlayer() = default;

bool SystemSoundPlayer::open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        path_.clear();
        return false;
    }
    path_ = info.absoluteFilePath();
    failed_ = false;
    // play() sets the source only when it makes the player, so an existing player must be given
    // the new file here.
    if (player_)
        player_->setSource(QUrl::fromLocalFile(path_));
    return true;
}

void SystemSoundPlayer::play()
{
    if (path_.isEmpty() || failed_)
        return;
    // No sound device to play on (no sound server, a machine without sound): the sound is off.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        // Remembered until the next successful open(), so later plays return at once without
        // asking for a device again.
        failed_ = true;
        return;
    }
    if (!player_) {
        output_ = std::make_unique<QAudioOutput>(device);
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(output_.get());
        // A file the machine cannot play (no decoder for it, no sound device) switches the sound
        // off quietly; nothing else changes.
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                         [this](QMediaPlayer::Error error, const QString&) {
                             if (error != QMediaPlayer::NoError)
                                 failed_ = true;
                         });
        QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::InvalidMedia)
                                 failed_ = true;
                         });
        player_->setSource(QUrl::fromLocalFile(path_));
    }
    // Rewinds first, so a repeated play starts from the beginning even while the sound is still
    // running.
    player_->setPosition(0);
    player_->play();
}

bool SystemSoundPlayer::playable() const
{
    return !path_.isEmpty() && !failed_;
}

void SystemSoundPlayer::stop()
{
    if (player_)
        player_->stop();
}

void SystemSoundPlayer::close()
{
    if (player_)
        player_->stop();
    path_.clear();
}

SystemTrayIcon::SystemTrayIcon() = default;
SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::show(const QString& toolTip)
{
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            // Tested at each activation, so the callback may be set or replaced after the icon was
            // made.
            if (!onActivated)
                return;
            if (reason == QSystemTrayIcon::DoubleClick)
                onActivated(Activation::DoubleClick);
            else if (reason == QSystemTrayIcon::Trigger)
                onActivated(Activation::Click);
        });
        icon_->setContextMenu(menu_);
    }
    icon_->setToolTip(toolTip);
    icon_->show();
}

void SystemTrayIcon::hide()
{
    if (icon_)
        icon_->hide();
}

bool SystemTrayIcon::isShown() const
{
    return icon_ && icon_->isVisible();
}

void SystemTrayIcon::setContextMenu(QMenu* menu)
{
    // Kept for show(), which may not have made the icon yet. The tray icon does not take
    // ownership, so the menu must outlive its use here.
    menu_ = menu;
    if (icon_)
        icon_->setContextMenu(menu);
}

SystemDesktop::SystemDesktop() = default;
SystemDesktop::~SystemDesktop() = default;

PlatformServices SystemDesktop::services()
{
    // The pointers lead to members of this object and are valid only while it lives.
    return {&urls_, &programs_, &sound_, &tray_};
}

}  // namespace vexo
