// The month view control: what it paints where, and what its clicks report.
#include "core/base/daynumber.h"
#include "organizer/calendar_grid.h"
#include "ui/organizer/month_calendar_control.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace vexo;

Q_DECLARE_METATYPE(vexo::CalendarEvent)

namespace {

QByteArray DayText(const QDate& d) { return FormatDayNumber(double(CalendarDayNumber(d))); }

// June 2024 begins on a Saturday and has 30 days: five rows. At 702 by 502 every cell is 100 by 100.
struct JuneControl {
    MonthCalendarControl control;
    QDate first{2024, 6, 1};

    JuneControl()
    {
        qRegisterMetaType<CalendarEvent>();
        QFont font = control.font();
        font.setPixelSize(12);
        control.setFont(font);
        control.setColors(CalendarColors::CalendarWindow());
        control.setToday(QDate(2024, 6, 12));
        control.setMonth(QDate(2024, 6, 20));
        control.resize(702, 502);
        // Three entries on the 5th, one on the 6th, and a trailing incomplete triple.
        control.setItems({DayText(QDate(2024, 6, 5)), "Dentist", "45448.375",
                          DayText(QDate(2024, 6, 5)), "Team", "45448.5",
                          DayText(QDate(2024, 6, 5)), "Gym", "45448.75",
                          DayText(QDate(2024, 6, 6)), "Trip", "45449.25",
                          DayText(QDate(2024, 6, 7))});
    }
    QImage paint() { return control.grab().toImage(); }
    CalendarGrid grid() const { return control.grid(); }
    // A point inside the k-th box of a day, right of its title.
    QPoint inBox(int day, int k) const
    {
        const GridRect b = grid().itemBox(day, k);
        return QPoint(b.right - 4, (b.top + b.bottom) / 2);
    }
    void show()
    {
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    }
};

QRgb Rgb(const QImage& image, const QPoint& p) { return image.pixel(p) & 0xFFFFFF; }

// Whether any pixel of a rectangle passes a test.
bool AnyPixel(const QImage& image, const GridRect& r, const std::function<bool(const QColor&)>& test)
{
    // Date texts of the last row reach below the control: only what is in the picture counts.
    for (int y = r.top; y < qMin(r.bottom, image.height()); ++y)
        for (int x = r.left; x < qMin(r.right, image.width()); ++x)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

bool Reddish(const QColor& c) { return c.red() > c.green() + 50 && c.red() > c.blue() + 50; }
bool Bluish(const QColor& c) { return c.blue() > c.red() + 50 && c.blue() > c.green() + 20; }
bool Dark(const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }

}  // namespace

TEST(MonthCalendarControl, EachEntryIsDrawnAsABoxInItsDaysCell)
{
    JuneControl j;
    EXPECT_EQ(j.control.itemLineHeight(), 0);  // nothing painted yet
    const QImage image = j.paint();
    const int lineHeight = j.control.itemLineHeight();
    EXPECT_EQ(lineHeight, QFontMetrics(j.control.font()).height() + 4);
    const CalendarGrid g = j.grid();
    ASSERT_EQ(g.rows(), 5);
    ASSERT_EQ(g.cellWidth(), 100);

    // The three boxes of the 5th are stacked in list order, the 6th has one; the rest of the
    // cells is the day background.
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(Rgb(image, j.inBox(5, k)), 0xFFFBF0u) << "box " << k;
        const GridRect box = g.itemBox(5, k);
        EXPECT_EQ(Rgb(image, QPoint(box.left, box.top)), 0x606060u);
        EXPECT_TRUE(AnyPixel(image, CalendarGrid::itemTextRect(box), Dark)) << "title of box " << k;
    }
    EXPECT_EQ(Rgb(image, j.inBox(5, 4)), 0xF8F8F8u);
    EXPECT_EQ(Rgb(image, j.inBox(6, 1)), 0xFFFBF0u);
    EXPECT_EQ(Rgb(image, j.inBox(6, 2)), 0xF8F8F8u);
    EXPECT_EQ(Rgb(image, j.inBox(7, 1)), 0xF8F8F8u);  // the incomplete triple draws nothing
    // Outside the cells: the panel colour (before the 1st, row 0 Monday).
    EXPECT_EQ(Rgb(image, QPoint(50, 50)), 0xEBEBEBu);

    // Date texts: the Sunday 30th in the Sunday colour, today (the 12th) in today's colour, a
    // weekday in black.
    EXPECT_TRUE(AnyPixel(image, g.dateTextRect(30), Reddish));
    EXPECT_FALSE(AnyPixel(image, g.dateTextRect(30), Bluish));
    EXPECT_TRUE(AnyPixel(image, g.dateTextRect(12), Bluish));
    EXPECT_TRUE(AnyPixel(image, g.dateTextRect(5), Dark));
    EXPECT_FALSE(AnyPixel(image, g.dateTextRect(5), Reddish));
}

TEST(MonthCalendarControl, ClicksReportTheDayOrTheBoxPressed)
{
    JuneControl j;
    j.show();
    j.paint();
    QSignalSpy clicked(&j.control, &MonthCalendarControl::calendarClicked);
    QSignalSpy doubled(&j.control, &MonthCalendarControl::calendarDoubleClicked);

    // Before any hit a click on the empty place before the 1st reports nothing.
    QTest::mouseClick(&j.control, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicked.count(), 0);

    // The second box of the 5th: its triple starts at position 3.
    QTest::mouseClick(&j.control, Qt::LeftButton, {}, j.inBox(5, 2));
    ASSERT_EQ(clicked.count(), 1);
    auto e = clicked.takeFirst()[0].value<CalendarEvent>();
    EXPECT_TRUE(e.item);
    EXPECT_EQ(e.date, QDate(2024, 6, 5));
    EXPECT_EQ(e.index, 3);
    // A click on an empty place repeats the previous hit.
    QTest::mouseClick(&j.control, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_EQ(clicked.count(), 1);
    e = clicked.takeFirst()[0].value<CalendarEvent>();
    EXPECT_TRUE(e.item);
    EXPECT_EQ(e.index, 3);

    // The date text of the 30th is the day, not a box.
    const GridRect date30 = j.grid().dateTextRect(30);
    const QPoint onDate(date30.left + 3, date30.top + 3);
    EXPECT_EQ(j.control.GetItemAtPos(onDate.x(), onDate.y()), -1);
    EXPECT_EQ(j.control.GetDayAtPos(onDate.x(), onDate.y()), QDate(2024, 6, 30));
    EXPECT_EQ(j.control.GetDayAtPos(j.inBox(6, 1).x(), j.inBox(6, 1).y()), QDate(2024, 6, 6));
    EXPECT_EQ(j.control.GetItemAtPos(j.inBox(6, 1).x(), j.inBox(6, 1).y()), 9);
    QTest::mouseClick(&j.control, Qt::LeftButton, {}, onDate);
    ASSERT_EQ(clicked.count(), 1);
    e = clicked.takeFirst()[0].value<CalendarEvent>();
    EXPECT_FALSE(e.item);
    EXPECT_EQ(e.date, QDate(2024, 6, 30));

    // A double-click on the 6th's box: one double-click event, and the release that ends it is
    // no click of its own.
    QTest::mouseClick(&j.control, Qt::LeftButton, {}, j.inBox(6, 1));
    clicked.clear();
    QTest::mousePress(&j.control, Qt::LeftButton, {}, j.inBox(6, 1));
    QTest::mouseDClick(&j.control, Qt::LeftButton, {}, j.inBox(6, 1));
    QTest::mouseRelease(&j.control, Qt::LeftButton, {}, j.inBox(6, 1));
    ASSERT_EQ(doubled.count(), 1);
    e = doubled.takeFirst()[0].value<CalendarEvent>();
    EXPECT_TRUE(e.item);
    EXPECT_EQ(e.index, 9);
    EXPECT_EQ(clicked.count(), 0);
    // The next click counts again.
    QTest::mouseClick(&j.control, Qt::LeftButton, {}, onDate);
    EXPECT_EQ(clicked.count(), 1);

    // The right button reports its release for the owner's menu, and is no click.
    QSignalSpy right(&j.control, &MonthCalendarControl::rightButtonReleased);
    clicked.clear();
    QTest::mouseClick(&j.control, Qt::RightButton, {}, j.inBox(5, 1));
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right[0][0].toPoint(), j.inBox(5, 1));
    EXPECT_EQ(clicked.count(), 0);
}

TEST(MonthCalendarControl, DateStyleOrdersTheCellTexts)
{
    // What a cell reads is FormatCalendarDate of the style; the control repaints with it.
    JuneControl j;
    const QImage before = j.paint();
    j.control.setDateStyle(2);
    const QImage after = j.paint();
    EXPECT_NE(before.copy(j.grid().dateTextRect(5).toQRect()), after.copy(j.grid().dateTextRect(5).toQRect()));
    EXPECT_EQ(FormatCalendarDate(2, QDate(2024, 3, 5)), QStringLiteral("2024.03.05"));
}
