/*
 * Holds small GUI helpers: cutting an image strip into masked tiles, caching icons by file
 * extension and bringing a window to the front. The cache keeps two parallel lists, and the
 * position in them is the index callers hold.
 */
#include "platform/window_routines.h"

#include <QApplication>
#include <QBitmap>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QStyle>
#include <QWidget>

namespace vexo {

int LoadImageStrip(QList<QPixmap>& images, const QString& path, int tileWidth, int tileHeight)
{
    images.clear();
    if (tileWidth <= 0 || tileHeight <= 0 || !QFileInfo(path).isFile())
        return 0;
    QImage strip;
    if (!strip.load(path) || strip.isNull())
        return 0;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // Taken from the last column of the second row, or of the first row when the image is one
    // pixel high.
    const QRgb maskColour = strip.pixel(strip.width() - 1, strip.height() > 1 ? 1 : 0);
    // A rest narrower than a tile is dropped: width 50 with tiles of 16 gives 3 tiles.
    const int count = strip.width() / tileWidth;
    for (int d = 0; d < count; ++d) {
        QImage tile = strip.copy(d * tileWidth, 0, tileWidth, tileHeight);
        QPixmap pixmap = QPixmap::fromImage(tile);
        pixmap.setMask(QBitmap::fromImage(tile.createMaskFromColor(maskColour, Qt::MaskInColor)));
        images.append(pixmap);
    }
    return count;
}

int FileIconCache::indexOf(const QString& extension)
{
    QString ext = extension.toLower();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    const qsizetype known = extensions_.indexOf(ext);
    if (known >= 0)
        return int(known);

    static const QMimeDatabase mimeDb;
    const QMimeType type = mimeDb.mimeTypeForFile(QStringLiteral("file.") + ext, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // A style exists only with a QApplication; without one an empty icon is cached.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    // Both lists must grow together, or the indexes no longer match. clear() makes earlier indexes
    // invalid.
    extensions_.append(ext);
    icons_.append(icon);
    return int(icons_.size() - 1);
}

void FileIconCache::clear()
{
    extensions_.clear();
    icons_.clear();
}

int GetFileIconIndex(FileIconCache& cache, const QString& extension)
{
    return cache.indexOf(extension);
}

void ForceForegroundWindow(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    if (!window->isActiveWindow())
        QApplication::alert(window);
}

}  // namespace vexo
