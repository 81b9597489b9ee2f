#pragma once
// The windows made once at start-up, found by their instance objectName ("Form1", "Form7",
// "InfoForm"). The program block registers every window it makes; the language texts, the
// interface font and the window sizes walk this registry. A window that is deleted drops out.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vexo {

class WindowRegistry {
public:
    // Registers `window` under its objectName (which must be set); a second window of the same
    // name replaces the first.
    void add(QWidget* window);
    QWidget* find(const QString& name) const;
    template <class W> W* find(const QString& name) const { return qobject_cast<W*>(find(name)); }
    // The registered windows that still exist, in registration order.
    QList<QWidget*> windows() const;
    void clear() { windows_.clear(); }

private:
    QList<QPointer<QWidget>> windows_;
};

}  // namespace vexo
