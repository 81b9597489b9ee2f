#pragma once
// "Next tip" of the tips window: a tip chosen at random among those not yet shown.

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace vexo {

// Takes one tip uniformly at random out of `tips` and returns it; an empty text when none is
// left. No tip repeats until the list is built again.
QString TakeRandomTip(QStringList& tips, QRandomGenerator& random);

}  // namespace vexo
