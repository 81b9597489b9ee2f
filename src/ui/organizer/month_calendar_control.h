#pragma once
// `TVCCalendar`, the month view of the calendar window: one month as a grid of day cells, Monday
// to Sunday, with a stack of boxes in each cell, one per appointment triple of `Items`, each
// showing its title. The layout, the hit tests and the colours come from CalendarGrid
// (organizer/calendar_grid.h); this class paints them and turns mouse presses into the two
// events of the owner.
//
// A press that hits a day or a box becomes the hit state; a click (left button released) then
// reports that hit, so a click on an empty place repeats the previous hit, and before any hit a
// click reports nothing. A double-click reports the hit the same way.

#include "organizer/calendar_grid.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QWidget>
#include <optional>

namespace vexo {

class MonthCalendarControl : public QWidget {
    Q_OBJECT
public:
    explicit MonthCalendarControl(QWidget* parent = nullptr);

    // `Items`: the flat list of (day number, UTF-8 title, stored start) triples.
    void setItems(const QList<QByteArray>& items);
    const QList<QByteArray>& items() const { return items_; }
    const QList<CalendarItem>& parsedItems() const { return parsed_; }

    // Any day of the month to show.
    void setMonth(const QDate& month);
    QDate month() const { return month_; }

    // Every colour black until set (a new control has them all 0).
    void setColors(const CalendarColors& colors);
    const CalendarColors& colors() const { return colors_; }

    // The order of the date text (FormatCalendarDate).
    void setDateStyle(int style);
    int dateStyle() const { return dateStyle_; }

    // Horizontal alignment of the date and item texts; takes effect at the next repaint.
    void setTextAlignment(Qt::Alignment alignment) { alignment_ = alignment & Qt::AlignHorizontal_Mask; }
    Qt::Alignment textAlignment() const { return alignment_; }

    // The day "today" is for the colours (the current date unless a test fixes it).
    void setToday(const QDate& today);

    // The layout at the control's present size, with the item line height of the last painting.
    CalendarGrid grid() const;
    int itemLineHeight() const { return lineHeight_; }

    // The position in Items of the box at a point, -1 when none; the day whose cell or box
    // holds the point, nothing when none.
    int GetItemAtPos(int x, int y) const;
    std::optional<QDate> GetDayAtPos(int x, int y) const;

signals:
    // `OnCalendar` and `OnDblCalendar`: `item` true when a box was hit, `date` the day hit and
    // `index` the box's triple position in Items (-1 for a day).
    void calendarClicked(const vexo::CalendarEvent& event);
    void calendarDoubleClicked(const vexo::CalendarEvent& event);
    // The right mouse button was released at `pos` (the owner's context menu).
    void rightButtonReleased(const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QDate today() const;

    QList<QByteArray> items_;
    QList<CalendarItem> parsed_;
    QDate month_;
    QDate today_;
    CalendarColors colors_ = CalendarColors::Constructed();
    int dateStyle_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    int lineHeight_ = 0;
    bool doubleClicked_ = false;
    CalendarHitTracker hits_;
};

}  // namespace vexo
