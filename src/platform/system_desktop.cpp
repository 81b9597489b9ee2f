#include "platform/system_desktop.h"

#include <QApplication>
#include <QAudioOutput>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QMediaPlayer>
#include <QProcess>
#include <QSystemTrayIcon>

namespace vexo {

bool SystemUrlOpener::openUrl(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool SystemProgramLauncher::startProgram(const QString& program, const QStringList& arguments)
{
    return !program.isEmpty() && QProcess::startDetached(program, arguments);
}

SystemSoundPlayer::SystemSoundPlayer() = default;
SystemSoundPlayer::~SystemSoundPlayer() = default;

bool SystemSoundPlayer::open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        path_.clear();
        return false;
    }
    path_ = info.absoluteFilePath();
    if (player_)
        player_->setSource(QUrl::fromLocalFile(path_));
    return true;
}

void SystemSoundPlayer::play()
{
    if (path_.isEmpty())
        return;
    if (!player_) {
        output_ = std::make_unique<QAudioOutput>();
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(output_.get());
        player_->setSource(QUrl::fromLocalFile(path_));
    }
    player_->setPosition(0);
    player_->play();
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
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason) {
            if (onActivated)
                onActivated();
        });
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

SystemDesktop::SystemDesktop() = default;
SystemDesktop::~SystemDesktop() = default;

PlatformServices SystemDesktop::services()
{
    return {&urls_, &programs_, &sound_, &tray_};
}

}  // namespace vexo
