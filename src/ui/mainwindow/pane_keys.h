#pragma once
// The key rules of the main window's panes: a shortcut needs exactly the Ctrl key; a released
// bare modifier key is no key of its own.

#include <QKeyEvent>

namespace vexo {

inline Qt::KeyboardModifiers ShortcutModifiers(const QKeyEvent* event)
{
    return event->modifiers() & ~Qt::KeypadModifier;
}

inline bool IsExactlyCtrl(const QKeyEvent* event)
{
    return ShortcutModifiers(event) == Qt::ControlModifier;
}

inline bool IsModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

}  // namespace vexo
