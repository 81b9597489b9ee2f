/*
 * Paints one month as a grid of day cells with item boxes, and turns mouse events into click
 * signals. Setters store their value and ask for a repaint. Painting and hit-testing each build a
 * CalendarGrid from the same month and size, and the line height stored by paintEvent keeps the
 * two in agreement. A press records its place in hits_, which the release or the double-click then
 * reads.
 */
#include "ui/organizer/month_calendar_control.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <utility>

namespace vexo {

namespace {

// Takes 0xRRGGBB and ignores the top byte: 0x3366CC becomes red 51, green 102, blue 204.
QColor Rgb(quint32 rgb)
{
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// A rectangle with its outline in the pen colour and its inside filled, the right and bottom
// edges outside it.
void DrawFramedRect(QPainter& p, const GridRect& r, const QColor& frame, const QColor& fill)
{
    // An empty or inverted rectangle draws nothing.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    p.setPen(frame);
    p.setBrush(fill);
    // With a one-pixel pen, drawRect covers one pixel more than the width and height it is given,
    // hence the -1. Left 10 and right 20 give width 9 and paint columns 10 to 19.
    p.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

}  // namespace

MonthCalendarControl::MonthCalendarControl(QWidget* parent) : QWidget(parent), month_(QDate::currentDate())
{
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
    // area itself; its first fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(210, 160);
}

void MonthCalendarControl::setItems(const QList<QByteArray>& items)
{
    items_ = items;
    // Painting and hit-testing read parsed_, not items_, so it must be renewed whenever the items
    // change.
    parsed_ = ParseCalendarItems(items_);
    update();
}

void MonthCalendarControl::setMonth(const QDate& month)
{
    // An invalid date is ignored and the month shown stays.
    if (!month.isValid())
        return;
    month_ = month;
    update();
}

void MonthCalendarControl::setColors(const CalendarColors& colors)
{
    colors_ = colors;
    update();
}

void MonthCalendarControl::setDateStyle(int style)
{
    dateStyle_ = style;
    update();
}

void MonthCalendarControl::setToday(const QDate& today)
{
    today_ = today;
    update();
}

// Without a valid date set, the system's date is read at each call, so a repaint after midnight
// marks the new day.
QDate MonthCalendarControl::today() const
{
    return today_.isValid() ? today_ : QDate::currentDate();
}

// Uses the line height of an earlier paint instead of measuring the font again, so that a position
// is tested against the boxes as they were drawn.
CalendarGrid MonthCalendarControl::grid() const
{
    return CalendarGrid(month_, width(), height(), lineHeight_);
}

int MonthCalendarControl::GetItemAtPos(int x, int y) const
{
    return grid().GetItemAtPos(parsed_, x, y);
}

std::optional<QDate> MonthCalendarControl::GetDayAtPos(int x, int y) const
{
    return grid().GetDayAtPos(parsed_, x, y);
}

void MonthCalendarControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The panel: its colour inside a raised bevel.
    p.fillRect(rect(), Rgb(colors_.panel));
    qDrawShadePanel(&p, rect(), palette(), false, 1);

    const QFontMetrics metrics(font());
    // The font's height plus 4 pixels: a height of 14 gives lines of 18.
    const int lineHeight = qAbs(metrics.height()) + 4;
    const CalendarGrid g(month_, width(), height(), lineHeight);
    const QList<CalendarGrid::PlacedItem> placed = g.placeItems(parsed_);
    const int textFlags = int(alignment_) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs;
    QFont bold = font();
    bold.setBold(true);
    const QDate now = today();

    // One index runs through all the days, so placed must be ordered by day. With items on days 3,
    // 3 and 9, day 3 draws two and the index then waits at the third until day 9.
    qsizetype next = 0;
    for (int day = 1; day <= g.daysInMonth(); ++day) {
        const CalendarDayKind kind = g.dayKind(day, now);
        DrawFramedRect(p, g.dayCell(day), Rgb(colors_.marginFor(kind)), Rgb(colors_.dayBackground));
        const GridRect dateRect = g.dateTextRect(day);
        // The saved state confines the bold font, the pen and the clipping to the date; the clip
        // cuts off text too long for its rectangle.
        p.save();
        p.setFont(bold);
        p.setPen(Rgb(colors_.fontFor(kind)));
        p.setClipRect(dateRect.toQRect());
        p.drawText(dateRect.toQRect(), textFlags, FormatCalendarDate(dateStyle_, g.date(day)));
        p.restore();
        // The day's boxes, in Items order, over the cells below when there are many.
        for (; next < placed.size() && placed[next].day == day; ++next) {
            const CalendarGrid::PlacedItem& item = placed[next];
            DrawFramedRect(p, item.box, Rgb(colors_.itemMargin), Rgb(colors_.item));
            const QRect textRect = CalendarGrid::itemTextRect(item.box).toQRect();
            p.save();
            p.setPen(palette().color(QPalette::WindowText));
            p.setClipRect(textRect);
            p.drawText(textRect, textFlags, QString::fromUtf8(item.item.title));
            p.restore();
        }
    }
    // A paint that placed no items leaves the earlier line height for grid().
    if (!placed.isEmpty())
        lineHeight_ = lineHeight;
}

void MonthCalendarControl::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // A new press starts a new gesture, so a flag left by an earlier double-click must not swallow
    // its release.
    doubleClicked_ = false;
    const QPoint pos = event->position().toPoint();
    // Recorded for whichever button was pressed; the release reports this place, not its own.
    hits_.press(grid(), parsed_, pos.x(), pos.y());
}

void MonthCalendarControl::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        emit rightButtonReleased(pos);
        return;
    }
    // The release that ends a double-click is no click of its own.
    const bool afterDoubleClick = std::exchange(doubleClicked_, false);
    // Releasing outside the control cancels the click. Moving within it does not: the signal still
    // carries what was under the press.
    if (event->button() != Qt::LeftButton || afterDoubleClick || !rect().contains(pos))
        return;
    if (const auto hit = hits_.click())
        emit calendarClicked(*hit);
}

// Qt sends this event in place of the second press, so the place has to be recorded here. The
// first press and release have already emitted calendarClicked by then. For other buttons the base
// class treats the event as a press.
void MonthCalendarControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    hits_.press(grid(), parsed_, pos.x(), pos.y());
    // Set before the signal: a slot may open a modal dialog, and the closing release can arrive
    // while it is still running.
    doubleClicked_ = true;
    if (const auto hit = hits_.click())
        emit calendarDoubleClicked(*hit);
}

}  // namespace vexo
