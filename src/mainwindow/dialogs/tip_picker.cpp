/*
 * Draws a tip by removing it from the caller's list, which thus remembers what is left.
 */
#include "mainwindow/dialogs/tip_picker.h"

namespace vexo {

QString TakeRandomTip(QStringList& tips, QRandomGenerator& random)
{
    if (tips.isEmpty())
        return QString();
    const int index = int(random.bounded(quint32(tips.size())));
    return tips.takeAt(index);
}

}  // namespace vexo
