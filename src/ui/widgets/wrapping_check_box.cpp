/*
 * Replaces the measuring, hit area and painting of a check box while QCheckBox keeps the state and
 * the toggling. Size hints and painting both take the text block from textRect, so the height
 * given to the layout fits the lines that are drawn. The style paints only the indicator and the
 * focus frame; the text is drawn here because it has to wrap.
 */
#include "ui/widgets/wrapping_check_box.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vexo {

namespace {

constexpr int kPreferredTextWidth = 420;  // where the text starts to wrap when the layout lets it

}  // namespace

WrappingCheckBox::WrappingCheckBox(QWidget* parent) : QCheckBox(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Preferred lets a layout make the box narrower than its hint; the text then takes more lines
    // and the height has to follow the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrappingCheckBox::indicatorSize() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return QSize(style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this),
                 style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this));
}

int WrappingCheckBox::textOffset() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return indicatorSize().width() + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::textRect(int width) const
{
    const int left = textOffset();
    // At least one pixel, even when the box is narrower than the indicator and its gap. The height
    // of 100000 only leaves room for every wrapped line.
    const int textWidth = qMax(1, width - left);
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000),
                                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    return QRect(left, 0, textWidth, bounds.height());
}

QSize WrappingCheckBox::sizeHint() const
{
    // With a text offset of 20, a text of 300 pixels asks for 322 and stays on one line; one of
    // 600 is held to 440 and wraps.
    const int full = fontMetrics().horizontalAdvance(text()) + textOffset() + 2;
    const int width = qMin(full, kPreferredTextWidth + textOffset());
    return QSize(width, heightForWidth(width));
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // The minimum depends on ten letters and not on the text, so a long text cannot force the page
    // wide.
    const int word = fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMMMM"));
    return QSize(textOffset() + word, heightForWidth(textOffset() + word));
}

int WrappingCheckBox::heightForWidth(int width) const
{
    // The two extra pixels leave room for paintEvent, which moves the text down by one.
    return qMax(indicatorSize().height(), textRect(width).height()) + 2;
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    // Clicks on any wrapped line count, across the whole widget.
    return rect().contains(pos);
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator alone, at the top of the first line.
    const QSize indicator = indicatorSize();
    const int lineHeight = fontMetrics().height();
    QStyleOptionButton box = option;
    // Centres the indicator on the first line: line height 20 and indicator 14 give (20 - 14) / 2
    // + 1 = 4. An indicator taller than the line starts at 1.
    box.rect = QRect(0, qMax(0, (lineHeight - indicator.height()) / 2) + 1, indicator.width(), indicator.height());
    box.text.clear();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    // The text, wrapped to the width there is.
    const QRect r = textRect(width()).translated(0, 1);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(r, Qt::TextWordWrap | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = r.adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace vexo
