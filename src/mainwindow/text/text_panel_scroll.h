#pragma once
// The stepping of the scrolling text panel: a list of lines moving upwards without end, one step
// of pixels per tick. The panel draws `visibleLines + 1` lines from y = offset, the k-th of them
// (k = 1, 2, ...) being item (topLine + k) mod count, so the list repeats endlessly.

#include <QList>

namespace vexo {

struct TextPanelScroll {
    int topLine = 0;
    int offset = 0;  // pixels, 0 or negative

    // One tick: the text moves up by `step`; once it has moved a whole line, the top line moves
    // on by one (cyclically; 0 with no lines). A step larger than a line still moves the top line
    // by one, and the offset stays within one line, so the text never leaves the panel.
    void tick(int step, int lineHeight, int count);

    static int visibleLines(int panelHeight, int lineHeight);
    // The item indices drawn, top to bottom; empty when there are no items.
    QList<int> drawnItems(int visible, int count) const;
};

}  // namespace vexo
