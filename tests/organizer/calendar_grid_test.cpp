#include "organizer/calendar_grid.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

QList<QByteArray> Triples(const QList<std::pair<QDate, QByteArray>>& items)
{
    QList<QByteArray> out;
    for (const auto& [day, title] : items)
        out << QByteArray::number(CalendarDayNumber(day)) << title << "45000.5";
    return out;
}

}  // namespace

TEST(CalendarGrid, RowsAndPlacementAcrossMonthShapes)
{
    struct Case {
        QDate month;
        int days, firstWeekday, rows;
        int lastRow, lastColumn;
    };
    const Case cases[] = {
        {QDate(2021, 2, 1), 28, 1, 4, 3, 6},   // 28 days from a Monday
        {QDate(2020, 3, 15), 31, 7, 6, 5, 1},  // 31 days from a Sunday
        {QDate(2024, 6, 10), 30, 6, 5, 4, 6},  // 30 days from a Saturday: the 30th is a Sunday
        {QDate(2024, 2, 29), 29, 4, 5, 4, 3},  // leap February from a Thursday
    };
    for (const Case& c : cases) {
        const CalendarGrid g(c.month, 702, 502);
        SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(g.daysInMonth(), c.days);
        EXPECT_EQ(g.firstWeekday(), c.firstWeekday);
        EXPECT_EQ(g.rows(), c.rows);
        EXPECT_EQ(g.row(1), 0);
        EXPECT_EQ(g.column(1), c.firstWeekday - 1);
        EXPECT_EQ(g.row(c.days), c.lastRow);
        EXPECT_EQ(g.column(c.days), c.lastColumn);
        EXPECT_EQ(g.date(c.days), QDate(c.month.year(), c.month.month(), c.days));
    }
    const CalendarGrid june(QDate(2024, 6, 1), 702, 502);
    EXPECT_EQ(june.dayKind(30, QDate(2024, 6, 5)), CalendarDayKind::Sunday);
    EXPECT_EQ(june.dayKind(5, QDate(2024, 6, 5)), CalendarDayKind::Today);
    EXPECT_EQ(june.dayKind(30, QDate(2024, 6, 30)), CalendarDayKind::Today);  // today before Sunday
    EXPECT_EQ(june.dayKind(4, QDate(2024, 6, 5)), CalendarDayKind::Weekday);
}

TEST(CalendarGrid, CellAndBoxGeometry)
{
    const CalendarGrid g(QDate(2024, 6, 1), 702, 502, 17);
    ASSERT_EQ(g.rows(), 5);
    EXPECT_EQ(g.cellWidth(), 100);
    EXPECT_EQ(g.cellHeight(), 100);
    EXPECT_EQ(g.dayCell(1), (GridRect{503, 3, 601, 101}));
    EXPECT_EQ(g.dateTextRect(1), (GridRect{507, 7, 600, 107}));
    EXPECT_EQ(g.itemBox(1, 1), (GridRect{507, 24, 599, 41}));
    EXPECT_EQ(g.itemBox(1, 2), (GridRect{507, 41, 599, 58}));
    EXPECT_EQ(CalendarGrid::itemTextRect(g.itemBox(1, 1)), (GridRect{509, 25, 598, 40}));
    // The 3rd is a Monday in row 1.
    EXPECT_EQ(g.dayCell(3), (GridRect{3, 103, 101, 201}));
    // Odd sizes round down.
    const CalendarGrid odd(QDate(2021, 2, 1), 300, 205);
    EXPECT_EQ(odd.cellWidth(), 42);
    EXPECT_EQ(odd.cellHeight(), 50);

    EXPECT_EQ(FormatCalendarDate(2, QDate(2024, 3, 5)), "2024.03.05");
    EXPECT_EQ(FormatCalendarDate(1, QDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(FormatCalendarDate(0, QDate(2024, 3, 5)), "03.05.2024");
    EXPECT_EQ(FormatCalendarDate(7, QDate(2024, 3, 5)), "03.05.2024");
    EXPECT_EQ(FormatCalendarDate(1, QDate(987, 1, 2)), "02.01.987");
}

TEST(CalendarGrid, ItemsStackInListOrderAndHitTestsPickTheLastRectangle)
{
    const QDate d(2024, 6, 1);
    QList<QByteArray> flat = Triples({{d, "a"}, {d.addDays(1), "next"}, {d, "b"}, {d, "c"}});
    flat << "45000" << "incomplete";  // a trailing incomplete triple is left out
    const QList<CalendarItem> items = ParseCalendarItems(flat);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[2].position, 6);

    const CalendarGrid g(d, 702, 502, 17);
    const auto placed = g.placeItems(items);
    ASSERT_EQ(placed.size(), 4);
    EXPECT_EQ(placed[0].item.title, "a");
    EXPECT_EQ(placed[1].item.title, "b");
    EXPECT_EQ(placed[2].item.title, "c");
    EXPECT_EQ(placed[2].k, 3);
    EXPECT_EQ(placed[3].item.title, "next");
    EXPECT_EQ(placed[3].day, 2);
    EXPECT_EQ(placed[3].k, 1);

    // On the date text: a day, no box.
    EXPECT_EQ(g.GetItemAtPos(items, 510, 10), -1);
    EXPECT_EQ(g.GetDayAtPos(items, 510, 10), d);
    // Inside the boxes of the 1st: a, b, c.
    EXPECT_EQ(g.GetItemAtPos(items, 520, 30), 0);
    EXPECT_EQ(g.GetItemAtPos(items, 520, 45), 6);
    EXPECT_EQ(g.GetItemAtPos(items, 520, 60), 9);
    EXPECT_EQ(g.GetDayAtPos(items, 520, 60), d);
    // Outside every cell (the frame, the empty cells before the 1st count as none).
    EXPECT_EQ(g.GetItemAtPos(items, 1, 1), -1);
    EXPECT_FALSE(g.GetDayAtPos(items, 1, 1).has_value());
    EXPECT_FALSE(g.GetDayAtPos(items, 50, 50).has_value());

    // Before any painting with boxes the line height is 0: no box can be hit.
    const CalendarGrid unpainted(d, 702, 502);
    EXPECT_EQ(unpainted.GetItemAtPos(items, 520, 30), -1);

    // Many boxes run over the cell below; there the later cell wins the hit test.
    QList<std::pair<QDate, QByteArray>> many;
    for (int i = 0; i < 8; ++i)
        many.append({d, "m"});
    const QList<CalendarItem> tall = ParseCalendarItems(Triples(many));
    const CalendarGrid g2(d, 702, 502, 17);
    // Box 7 of the 1st spans y 126..143, inside the 8th's cell (row 1, column 5).
    EXPECT_EQ(g2.itemBox(1, 7).top, 126);
    EXPECT_EQ(g2.GetItemAtPos(tall, 520, 130), -1);
    EXPECT_EQ(g2.GetDayAtPos(tall, 520, 130), QDate(2024, 6, 8));
    // Below the last row the box of the 1st is still there to hit.
    const CalendarGrid tiny(d, 702, 12, 17);
    EXPECT_EQ(tiny.GetItemAtPos(tall, 520, 30), 0);
}

TEST(CalendarGrid, ClicksReportTheLastHit)
{
    const QDate d(2024, 6, 1);
    const QList<CalendarItem> items = ParseCalendarItems(Triples({{d, "a"}, {d, "b"}}));
    const CalendarGrid g(d, 702, 502, 17);
    CalendarHitTracker tracker;
    EXPECT_FALSE(tracker.click().has_value());  // before any hit a click fires nothing
    tracker.press(g, items, 50, 50);             // an empty cell before the 1st
    EXPECT_FALSE(tracker.click().has_value());

    tracker.press(g, items, 520, 45);  // the second box
    auto e = tracker.click();
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->item);
    EXPECT_EQ(e->date, d);
    EXPECT_EQ(e->index, 3);

    tracker.press(g, items, 50, 50);  // a press on nothing keeps the previous hit
    e = tracker.click();
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->item);
    EXPECT_EQ(e->index, 3);

    tracker.press(g, items, 20, 150);  // the 3rd's cell
    e = tracker.click();
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->item);
    EXPECT_EQ(e->date, QDate(2024, 6, 3));

    const CalendarColors c = CalendarColors::CalendarWindow();
    EXPECT_EQ(c.fontFor(CalendarDayKind::Today), 0x1243C2u);
    EXPECT_EQ(c.fontFor(CalendarDayKind::Sunday), 0x960A0Au);
    EXPECT_EQ(c.fontFor(CalendarDayKind::Weekday), 0u);
    EXPECT_EQ(CalendarColors::Constructed().dayBackground, 0u);
}
