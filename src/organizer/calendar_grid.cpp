/*
 * Lays out one month as day cells, stacks appointment boxes inside them and maps points back to
 * days or boxes. A flat text list is parsed into items, which are matched to days by their day
 * number; the hit test walks the same placement that gives the boxes their rectangles. The
 * constructor fixes the geometry, so another month, size or line height needs a new grid. A
 * tracker carries the last hit from press to click.
 */
#include "organizer/calendar_grid.h"

#include "core/base/daynumber.h"

#include <cmath>
#include <limits>

namespace vexo {

static const QDate kDayZero(1899, 12, 30);

QString FormatCalendarDate(int style, const QDate& date)
{
    const QString d = QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString m = QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    const QString y = QString::number(date.year());
    switch (style) {
    case 1: return d + QLatin1Char('.') + m + QLatin1Char('.') + y;
    case 2: return y + QLatin1Char('.') + m + QLatin1Char('.') + d;
    default: return m + QLatin1Char('.') + d + QLatin1Char('.') + y;
    }
}

qint64 CalendarDayNumber(const QDate& date) { return kDayZero.daysTo(date); }
QDate CalendarDateOfDayNumber(qint64 dayNumber) { return kDayZero.addDays(dayNumber); }

QList<CalendarItem> ParseCalendarItems(const QList<QByteArray>& items)
{
    QList<CalendarItem> out;
    for (qsizetype i = 0; i + 2 < items.size(); i += 3) {
        // A day text that is no number belongs to no cell.
        const auto day = ParseEnglishFloat(items[i]);
        CalendarItem item;
        item.position = int(i);
        // Floor drops the fraction: 45000.75 belongs to day 45000. The minimum value marks
        // unreadable text and matches no day in placeItems.
        item.dayNumber = day ? qint64(std::floor(*day)) : std::numeric_limits<qint64>::min();
        item.title = items[i + 1];
        item.start = items[i + 2];
        out << item;
    }
    return out;
}

CalendarGrid::CalendarGrid(const QDate& month, int width, int height, int itemLineHeight)
    : first_(month.year(), month.month(), 1), lineHeight_(itemLineHeight)
{
    days_ = first_.daysInMonth();
    // With the 1st on a Sunday and 31 days, the row formula gives (7 + 31 - 8 + 6) / 7 + 1 = 6; 28
    // days from a Monday give 4.
    firstWeekday_ = first_.dayOfWeek();
    // The rows from the 1st's row to the last day's: ceil((w1 + days - 8) / 7) + 1.
    rows_ = (firstWeekday_ + days_ - 8 + 6) / 7 + 1;
    cellWidth_ = (width - 2) / 7;
    cellHeight_ = (height - 2) / rows_;
}

GridRect CalendarGrid::dayCell(int day) const
{
    const int r = row(day), c = column(day);
    // At cell width 100, column 0 covers x 3 to 100 and column 1 starts at 103, so the two pixels
    // between them hit no cell.
    return {c * cellWidth_ + 3, r * cellHeight_ + 3, (c + 1) * cellWidth_ + 1, (r + 1) * cellHeight_ + 1};
}

GridRect CalendarGrid::dateTextRect(int day) const
{
    const int r = row(day), c = column(day);
    return {c * cellWidth_ + 7, r * cellHeight_ + 7, (c + 1) * cellWidth_, (r + 1) * cellHeight_ + 7};
}

GridRect CalendarGrid::itemBox(int day, int k) const
{
    const int r = row(day), c = column(day);
    // Box 0 would start level with the date text, hence k from 1: in row 0 with a line height of
    // 16, box 1 runs from y 23 to 39. A line height of 0 gives empty boxes that no point can hit.
    return {c * cellWidth_ + 7, r * cellHeight_ + 7 + k * lineHeight_, (c + 1) * cellWidth_ - 1,
            r * cellHeight_ + 7 + (k + 1) * lineHeight_};
}

GridRect CalendarGrid::itemTextRect(const GridRect& box)
{
    return {box.left + 2, box.top + 1, box.right - 1, box.bottom - 1};
}

CalendarDayKind CalendarGrid::dayKind(int day, const QDate& today) const
{
    // Tested first, so a Sunday that is today counts as Today.
    if (date(day) == today)
        return CalendarDayKind::Today;
    return column(day) == 6 ? CalendarDayKind::Sunday : CalendarDayKind::Weekday;
}

QList<CalendarGrid::PlacedItem> CalendarGrid::placeItems(const QList<CalendarItem>& items) const
{
    QList<PlacedItem> out;
    const qint64 firstNumber = CalendarDayNumber(first_);
    // Days form the outer loop so that the result is sorted by day, which the single forward
    // cursor in hitTest depends on.
    for (int day = 1; day <= days_; ++day) {
        int k = 0;
        for (const CalendarItem& item : items) {
            if (item.dayNumber != firstNumber + day - 1)
                continue;
            ++k;
            out << PlacedItem{item, day, k, itemBox(day, k)};
        }
    }
    return out;
}

CalendarGrid::Hit CalendarGrid::hitTest(const QList<CalendarItem>& items, int x, int y) const
{
    Hit hit;
    const QList<PlacedItem> placed = placeItems(items);
    qsizetype next = 0;
    for (int day = 1; day <= days_; ++day) {
        if (dayCell(day).contains(x, y))
            hit = Hit{Hit::Kind::Day, date(day), -1};
        // Within its own day a box beats the cell. Where it spills into the cell a week below,
        // that cell wins, because the later day is tested afterwards.
        for (; next < placed.size() && placed[next].day == day; ++next) {
            if (placed[next].box.contains(x, y))
                hit = Hit{Hit::Kind::Item, date(day), placed[next].item.position};
        }
    }
    return hit;
}

int CalendarGrid::GetItemAtPos(const QList<CalendarItem>& items, int x, int y) const
{
    const Hit hit = hitTest(items, x, y);
    return hit.kind == Hit::Kind::Item ? hit.position : -1;
}

std::optional<QDate> CalendarGrid::GetDayAtPos(const QList<CalendarItem>& items, int x, int y) const
{
    const Hit hit = hitTest(items, x, y);
    if (hit.kind == Hit::Kind::None)
        return std::nullopt;
    return hit.date;
}

void CalendarHitTracker::press(const CalendarGrid& grid, const QList<CalendarItem>& items, int x, int y)
{
    const CalendarGrid::Hit hit = grid.hitTest(items, x, y);
    if (hit.kind != CalendarGrid::Hit::Kind::None)
        hit_ = hit;
}

std::optional<CalendarEvent> CalendarHitTracker::click() const
{
    if (hit_.kind == CalendarGrid::Hit::Kind::None)
        return std::nullopt;
    const bool item = hit_.kind == CalendarGrid::Hit::Kind::Item;
    return CalendarEvent{item, hit_.date, item ? hit_.position : -1};
}

CalendarColors CalendarColors::CalendarWindow()
{
    // Fields not set here stay 0, black: the general font and the three day margins.
    CalendarColors c;
    c.panel = 0xEBEBEB;
    c.todayFont = 0x1243C2;
    c.sundayFont = 0x960A0A;
    c.dayBackground = 0xF8F8F8;
    c.item = 0xFFFBF0;  // cream
    c.itemMargin = 0x606060;
    return c;
}

quint32 CalendarColors::fontFor(CalendarDayKind kind) const
{
    switch (kind) {
    case CalendarDayKind::Today: return todayFont;
    case CalendarDayKind::Sunday: return sundayFont;
    default: return generalFont;
    }
}

quint32 CalendarColors::marginFor(CalendarDayKind kind) const
{
    switch (kind) {
    case CalendarDayKind::Today: return todayMargin;
    case CalendarDayKind::Sunday: return sundayMargin;
    default: return weekdayMargin;
    }
}

}  // namespace vexo
