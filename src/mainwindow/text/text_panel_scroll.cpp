/*
 * Moves an endless list of lines upwards by pixels and tells which items are in view.
 */
#include "mainwindow/text/text_panel_scroll.h"

#include <cstdlib>

namespace vexo {

void TextPanelScroll::tick(int step, int lineHeight, int count)
{
    offset -= step;
    if (lineHeight <= 0)
        return;
    if (std::abs(offset) >= lineHeight) {
        offset += lineHeight;
        topLine = count > 0 ? (topLine + 1) % count : 0;
        // With 16-pixel lines, offset -10 and step 30 give -40, then -24 and here -8, while
        // topLine went up by one.
        offset = -(std::abs(offset) % lineHeight);
    }
}

int TextPanelScroll::visibleLines(int panelHeight, int lineHeight)
{
    return lineHeight > 0 ? panelHeight / lineHeight : 0;
}

QList<int> TextPanelScroll::drawnItems(int visible, int count) const
{
    QList<int> items;
    if (count <= 0)
        return items;
    for (int k = 1; k <= visible + 1; ++k)
        items.append((topLine + k) % count);
    return items;
}

}  // namespace vexo
