#pragma once
// Image strips, file-type icons and bringing a window to the front.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QWidget;

namespace vexo {

// Cuts the bitmap at `path` into Trunc(width / tileWidth) tiles from the left, each masked with
// the colour of the pixel at (width - 1, 1). `images` is cleared first; a missing or unreadable
// file leaves it empty. Returns the number of tiles.
int LoadImageStrip(QList<QPixmap>& images, const QString& path, int tileWidth, int tileHeight);

// Lower-case extensions and their small icons; position in the cache = image index. Lives as
// long as the program; emptied at every login.
class FileIconCache {
public:
    // The index of the extension's icon, asking the system's icon theme for a new extension.
    int indexOf(const QString& extension);
    const QIcon& icon(int index) const { return icons_.at(index); }
    int count() const { return int(icons_.size()); }
    void clear();
private:
    QStringList extensions_;
    QList<QIcon> icons_;
};

int GetFileIconIndex(FileIconCache& cache, const QString& extension);

// Shows, raises and activates the window; when the window manager keeps the focus elsewhere,
// the window asks for attention instead. No input is synthesised.
void ForceForegroundWindow(QWidget* window);

}  // namespace vexo
