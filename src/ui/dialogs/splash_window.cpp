/*
 * Builds a frameless splash window around one label and fills that label with a picture.
 * loadPicture() sets the window to the picture's size, so it comes before showAndPaint(), which
 * centres by the current size.
 */
#include "ui/dialogs/splash_window.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace vexo {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form3"));
    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("Image1"));
    image_->setScaledContents(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image_);
    resize(480, 300);
}

bool SplashWindow::loadPicture(const QString& path)
{
    QPixmap picture;
    if (path.isEmpty() || !picture.load(path))
        return false;
    image_->setPixmap(picture);
    resize(picture.size());
    return true;
}

bool SplashWindow::hasPicture() const
{
    return !image_->pixmap().isNull();
}

void SplashWindow::showAndPaint()
{
    // A 480x300 window on a 1920x1080 area at the origin goes to 959-239, 539-149, that is 720,
    // 390.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // No event loop need be running yet, so the paint is forced and pending events are handled
    // here.
    repaint();
    QApplication::processEvents();
}

}  // namespace vexo
