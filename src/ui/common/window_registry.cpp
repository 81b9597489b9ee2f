/*
 * Keeps weak pointers to widgets and looks them up by their current objectName; a deleted widget
 * reads as null and is passed over.
 */
#include "ui/common/window_registry.h"

namespace vexo {

void WindowRegistry::add(QWidget* window)
{
    if (!window)
        return;
    // A replacement takes over the old slot, so the order that windows() gives does not change.
    for (qsizetype i = 0; i < windows_.size(); ++i) {
        if (windows_[i] && windows_[i]->objectName() == window->objectName()) {
            windows_[i] = window;
            return;
        }
    }
    windows_.append(window);
}

QWidget* WindowRegistry::find(const QString& name) const
{
    for (const QPointer<QWidget>& w : windows_)
        if (w && w->objectName() == name)
            return w;
    return nullptr;
}

QList<QWidget*> WindowRegistry::windows() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : windows_)
        if (w)
            out.append(w);
    return out;
}

}  // namespace vexo
