#pragma once
// The month grid of the calendar control (`TVCCalendar`): everything but the painting. One month
// as day cells, Monday to Sunday, and inside each day cell a stack of small boxes, one per
// appointment triple of `Items`. The painted control in the window layer takes its rectangles,
// colours and texts from here and reports mouse presses to a CalendarHitTracker.
//
// Rectangles are (left, top, right, bottom) with the right and bottom edges outside the
// rectangle, as the control's hit tests count them.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace vexo {

struct GridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const GridRect&) const = default;
};

// The date text of a cell: day and month as two digits, the year as a plain number, joined by
// ".": style 1 "DD.MM.YYYY", style 2 "YYYY.MM.DD", any other style "MM.DD.YYYY".
QString FormatCalendarDate(int style, const QDate& date);

// One appointment of `Items`: three entries, the day (a number text whose integer part is the
// day's date number), the title (UTF-8) and the start as the owner stored it.
struct CalendarItem {
    int position = 0;        // the position of the triple's first entry in Items (a multiple of 3)
    qint64 dayNumber = 0;    // the integer part of the first entry
    QByteArray title;        // UTF-8
    QByteArray start;        // read back by the owner only
};

// The triples of a flat Items list, walked in steps of three while the position is below the
// count minus one; a trailing incomplete triple is left out.
QList<CalendarItem> ParseCalendarItems(const QList<QByteArray>& items);

// The day number (days since 1899-12-30) of a date, and back.
qint64 CalendarDayNumber(const QDate& date);
QDate CalendarDateOfDayNumber(qint64 dayNumber);

enum class CalendarDayKind { Today, Sunday, Weekday };

// The layout of one month in a control of the given size. `itemLineHeight` is the absolute font
// height of the last painting plus 4 (0 before any painting with boxes).
class CalendarGrid {
public:
    CalendarGrid(const QDate& month, int width, int height, int itemLineHeight = 0);

    int daysInMonth() const { return days_; }
    int firstWeekday() const { return firstWeekday_; }  // Monday = 1 ... Sunday = 7
    int rows() const { return rows_; }                  // 4 to 6
    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    int itemLineHeight() const { return lineHeight_; }

    QDate date(int day) const { return first_.addDays(day - 1); }  // day of the month, from 1
    int row(int day) const { return (firstWeekday_ - 1 + day - 1) / 7; }
    int column(int day) const { return (firstWeekday_ - 1 + day - 1) % 7; }  // 0 Monday ... 6 Sunday

    GridRect dayCell(int day) const;
    // Where the cell's date text goes (drawn bold, not wrapped, clipped to this rectangle).
    GridRect dateTextRect(int day) const;
    // The k-th box of a day (k from 1). Boxes are not clipped to their cell.
    GridRect itemBox(int day, int k) const;
    // Where a box's title goes: the box shrunk by 2 on the left and 1 on the other sides.
    static GridRect itemTextRect(const GridRect& box);

    CalendarDayKind dayKind(int day, const QDate& today) const;

    // The boxes of `items` that belong to this month's days, in placement order (day by day,
    // each day's boxes in Items order), with their rectangles.
    struct PlacedItem {
        CalendarItem item;
        int day = 0;  // of the month
        int k = 0;    // the box's number in its day, from 1
        GridRect box;
    };
    QList<PlacedItem> placeItems(const QList<CalendarItem>& items) const;

    // The hit test of a point: every day cell and box in placement order; of several rectangles
    // that contain the point the last one wins.
    struct Hit {
        enum class Kind { None, Day, Item } kind = Kind::None;
        QDate date;        // the day hit, or the day of the box hit
        int position = -1; // for a box: the position of its triple in Items
    };
    Hit hitTest(const QList<CalendarItem>& items, int x, int y) const;

    // `GetItemAtPos`: the position in Items of the box at the point, -1 on no box (also on a day
    // cell outside any box). `GetDayAtPos`: the date of the day whose cell or box contains the
    // point, nothing when none.
    int GetItemAtPos(const QList<CalendarItem>& items, int x, int y) const;
    std::optional<QDate> GetDayAtPos(const QList<CalendarItem>& items, int x, int y) const;

private:
    QDate first_;
    int days_ = 0, firstWeekday_ = 1, rows_ = 0, cellWidth_ = 0, cellHeight_ = 0, lineHeight_ = 0;
};

// What a click or double-click on the control reports (`TOnCalendar`): whether a box was hit, the
// day hit at midnight and, for a box, its triple's position in Items.
struct CalendarEvent {
    bool item = false;
    QDate date;
    int index = -1;
};

// The control's hit state: it starts empty and is replaced only by a press that hits something,
// so a click on an empty place repeats the previous hit; before any hit a click reports nothing.
class CalendarHitTracker {
public:
    void press(const CalendarGrid& grid, const QList<CalendarItem>& items, int x, int y);
    std::optional<CalendarEvent> click() const;
    void reset() { hit_ = CalendarGrid::Hit(); }

private:
    CalendarGrid::Hit hit_;
};

// Colours as 0xRRGGBB.
struct CalendarColors {
    quint32 panel = 0;
    quint32 todayFont = 0, sundayFont = 0, generalFont = 0;
    quint32 todayMargin = 0, dayBackground = 0, weekdayMargin = 0, sundayMargin = 0;
    quint32 item = 0, itemMargin = 0;

    // A new control: every colour black until set.
    static CalendarColors Constructed() { return CalendarColors(); }
    // What the calendar window sets on its month view.
    static CalendarColors CalendarWindow();

    quint32 fontFor(CalendarDayKind kind) const;
    quint32 marginFor(CalendarDayKind kind) const;
};

}  // namespace vexo
