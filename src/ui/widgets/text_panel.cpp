/*
 * Scrolls a repeating list of lines: each timer tick moves the TextPanelScroll state on, and
 * painting asks that state which items to draw and where the first one starts. The timer runs only
 * while the panel is visible and enableTimer_ is set; the flag holds the wish, and the show and
 * hide events apply it.
 */
#include "ui/widgets/text_panel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace vexo {

TextPanel::TextPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    timer_.setObjectName(QStringLiteral("Timer") + objectName());
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, &TextPanel::step);
}

void TextPanel::setTextFont(const QFont& font)
{
    textFont_ = font;
    update();
}

void TextPanel::setItems(const QStringList& items)
{
    items_ = items;
    // The old position refers to the old list, so a new list starts from a fresh state.
    scroll_ = TextPanelScroll();
    update();
}

void TextPanel::setEnableTimer(bool on)
{
    enableTimer_ = on;
    // Turned on while hidden, only the flag changes; showEvent starts the timer later.
    if (on && isVisible())
        timer_.start();
    else
        timer_.stop();
}

void TextPanel::setTextAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

int TextPanel::lineHeight() const
{
    // Stepping and painting must both use this height, or the lines would jump when the scroll
    // passes from one item to the next.
    return QFontMetrics(textFont_).boundingRect(QStringLiteral("W")).height();
}

void TextPanel::step()
{
    if (!isVisible())
        return;
    scroll_.tick(stepSize_, lineHeight(), int(items_.size()));
    repaint();
}

void TextPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (enableTimer_)
        timer_.start();
}

void TextPanel::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    timer_.stop();
}

void TextPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);  // the frame and the background
    if (items_.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(textFont_);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect inner = contentsRect();
    // Keeps partly visible lines off the frame.
    painter.setClipRect(inner);
    const int height = lineHeight();
    const QList<int> drawn = scroll_.drawnItems(TextPanelScroll::visibleLines(inner.height(), height), int(items_.size()));
    // With an inner top of 1, an offset of -5 and a height of 16, the lines start at -4, 12 and
    // 28.
    QRect line(inner.left() + 3, inner.top() + scroll_.offset, inner.width() - 6, height);
    // Swaps left and right in a right-to-left layout.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment_) & Qt::AlignHorizontal_Mask;
    for (int index : drawn) {
        painter.drawText(line, int(horizontal | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextSingleLine), items_[index]);
        line.translate(0, height);
    }
}

}  // namespace vexo
