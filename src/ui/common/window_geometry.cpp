/*
 * Copies a widget's size between the screen and its block in the window state: restoring applies
 * only the client size, while storing fills the entire block.
 */
#include "ui/common/window_geometry.h"

#include <QWidget>

namespace vexo {

void RestoreWindowSize(QWidget* window, const WindowState& state, int blockStart)
{
    if (!window || !state.isRestored(blockStart + 1))
        return;
    const WindowGeometry g = state.geometry(blockStart);
    if (g.clientWidth > 0 && g.clientHeight > 0)
        window->resize(g.clientWidth, g.clientHeight);
}

void StoreWindowSize(const QWidget* window, WindowState& state, int blockStart)
{
    if (!window)
        return;
    const QRect normal = window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    const QRect frame = window->frameGeometry();
    WindowGeometry g;
    g.clientWidth = normal.width();
    g.clientHeight = normal.height();
    // The frame's extra is added to the normal size: normal width 800, frame width 816 and window
    // width 800 give 816.
    g.width = normal.width() + (frame.width() - window->width());
    g.height = normal.height() + (frame.height() - window->height());
    g.top = normal.top();
    g.left = normal.left();
    state.setGeometry(blockStart, g);
}

}  // namespace vexo
