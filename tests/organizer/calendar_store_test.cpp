#include "core/base/linefile.h"
#include "organizer/calendar_grid.h"
#include "organizer/calendar_store.h"
#include "organizer/calendar_views.h"
#include "organizer_test_util.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

QDateTime At(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

using test::CalendarEntryAt;
using Calendar = test::CalendarProfile;

QList<QByteArray> Titles(const QList<CalendarOccurrence>& list)
{
    QList<QByteArray> out;
    for (const auto& o : list)
        out << o.title;
    return out;
}

}  // namespace

TEST(CalendarStore, FileFormatRoundTrip)
{
    EXPECT_EQ(CalendarTimeLine(At(2024, 3, 5, 10, 30)), "45356.4375");
    EXPECT_EQ(CalendarTimeLine(At(2024, 3, 5, 10, 31)), "45356.4381944444");

    Calendar c;
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt(QString::fromUtf8("Zahnarzt · Grüße"), At(2024, 3, 5, 10, 30),
                                               RepeatKind::Monthly, true, QStringLiteral("line one\nline two"))));
    const ByteLines expected{"45356.4375", "Zahnarzt \xC2\xB7 Gr\xC3\xBC\xC3\x9F" "e", "45356.4791666667", "2",
                             "line oneline two", "True"};
    EXPECT_EQ(c.lines, expected);
    EXPECT_EQ(c.file(), expected);
    EXPECT_TRUE(c.home.read("Calendar.dat").endsWith("True\r\n"));

    // What is read back is the same entry, to the minute.
    ByteLines again = c.file();
    CalendarStore reread(again, c.home.path());
    ASSERT_EQ(reread.entries().size(), 1);
    const CalendarEntry& e = reread.entries()[0];
    EXPECT_FALSE(e.damaged);
    EXPECT_EQ(e.startTime, At(2024, 3, 5, 10, 30));
    EXPECT_EQ(e.endTime, At(2024, 3, 5, 11, 30));
    EXPECT_EQ(e.kind(), RepeatKind::Monthly);
    EXPECT_TRUE(e.remind());
}

TEST(CalendarStore, OccurrenceRuleAcrossMonthEndsAndLeapYears)
{
    struct Case {
        const char* what;
        QDateTime start;
        RepeatKind kind;
        QDate day;
        bool occurs;
    };
    const Case cases[] = {
        {"weekly, a Wednesday before the start", At(2024, 3, 6, 9), RepeatKind::Weekly, QDate(2024, 2, 28), true},
        {"weekly, a later Wednesday", At(2024, 3, 6, 9), RepeatKind::Weekly, QDate(2024, 3, 13), true},
        {"weekly, a Thursday", At(2024, 3, 6, 9), RepeatKind::Weekly, QDate(2024, 3, 14), false},
        {"weekly, over the year end", At(2024, 12, 25, 9), RepeatKind::Weekly, QDate(2025, 1, 1), true},
        {"monthly on the 31st, March", At(2024, 1, 31, 9), RepeatKind::Monthly, QDate(2024, 3, 31), true},
        {"monthly on the 31st, April has none", At(2024, 1, 31, 9), RepeatKind::Monthly, QDate(2024, 4, 30), false},
        {"monthly on the 31st, not the 1st after", At(2024, 1, 31, 9), RepeatKind::Monthly, QDate(2024, 5, 1), false},
        {"monthly on the 30th, February has none", At(2024, 1, 30, 9), RepeatKind::Monthly, QDate(2024, 2, 29), false},
        {"yearly on 29 February, a leap year", At(2024, 2, 29, 9), RepeatKind::Yearly, QDate(2028, 2, 29), true},
        {"yearly on 29 February, not the 28th", At(2024, 2, 29, 9), RepeatKind::Yearly, QDate(2025, 2, 28), false},
        {"yearly on 29 February, not 1 March", At(2024, 2, 29, 9), RepeatKind::Yearly, QDate(2025, 3, 1), false},
        {"yearly, before the start year", At(2024, 7, 4, 9), RepeatKind::Yearly, QDate(2020, 7, 4), true},
        {"once, its day", At(2024, 3, 5, 23), RepeatKind::Once, QDate(2024, 3, 5), true},
        {"once, 23:00 to 01:00 shows not on the next day", At(2024, 3, 5, 23), RepeatKind::Once, QDate(2024, 3, 6), false},
        {"once, the same day a month later", At(2024, 3, 5, 23), RepeatKind::Once, QDate(2024, 4, 5), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Calendar c;
        CalendarEntryValues v = CalendarEntryAt("x", k.start, k.kind);
        v.end = k.start.addSecs(2 * 3600);
        ASSERT_TRUE(c.store.AddCalendarEntry(v));
        EXPECT_EQ(c.store.entries()[0].occursOn(k.day), k.occurs);
        EXPECT_EQ(c.store.OccurrencesOn(k.day).size(), k.occurs ? 1 : 0);
        // The month view holds the entry on exactly the days it occurs.
        const QList<QByteArray> items = c.store.FillMonthView(k.day);
        bool inMonth = false;
        for (qsizetype i = 0; i + 2 < items.size(); i += 3)
            inMonth |= items[i] == QByteArray::number(QDate(1899, 12, 30).daysTo(k.day));
        EXPECT_EQ(inMonth, k.occurs);
    }
}

TEST(CalendarStore, AddReplacesTheSameTitleWithinOneSecond)
{
    Calendar c;
    const QDateTime t = At(2024, 3, 5, 10, 30);
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("a", t)));
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("a", t, RepeatKind::Weekly)));
    ASSERT_EQ(c.store.entries().size(), 1);
    EXPECT_EQ(c.store.entries()[0].kind(), RepeatKind::Weekly);
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("a", t.addSecs(1))));
    EXPECT_EQ(c.store.entries().size(), 2);
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("b", t)));
    EXPECT_EQ(c.store.entries().size(), 3);
    EXPECT_EQ(c.file().size(), 18);
}

TEST(CalendarStore, DayOrderMonthItemsAndTheDayView)
{
    Calendar c;
    const QDate day(2024, 3, 5);
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("A", QDateTime(day, QTime(9, 0)))));
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("B", QDateTime(day, QTime(8, 0)))));
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("C", QDateTime(day, QTime(9, 0, 30)))));
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("W", At(2024, 2, 27, 7, 15), RepeatKind::Weekly)));
    // The later-added C goes before the earlier A of the same minute; the weekly W (a Tuesday, as
    // the 5th) comes first.
    EXPECT_EQ(Titles(c.store.OccurrencesOn(day)), (QList<QByteArray>{"W", "B", "C", "A"}));

    const QList<QByteArray> items = c.store.FillMonthView(day);
    // W on the Tuesdays 5, 12, 19, 26 March and three more on the 5th, the whole month ordered by
    // minute: W of the 26th, added last among the 07:15 triples, goes first of all.
    ASSERT_EQ(items.size(), 7 * 3);
    EXPECT_EQ(items[0], "45377");
    EXPECT_EQ(items[1], "W");
    EXPECT_EQ(items[2], "45349.3020833333");
    QList<QByteArray> onFifth;
    for (qsizetype i = 0; i < items.size(); i += 3)
        if (items[i] == "45356")
            onFifth << items[i + 1];
    EXPECT_EQ(onFifth, (QList<QByteArray>{"W", "B", "C", "A"}));

    CalendarDayModel view(&c.store, QStringLiteral("HH:mm:ss"));
    view.setDay(day);
    ASSERT_EQ(view.rowCount(), 28);
    EXPECT_EQ(view.rows()[0].text, "00:00");
    EXPECT_EQ(view.rows()[8].text, "   07:15:00 - W");
    EXPECT_EQ(view.rows()[9].text, "08:00");
    EXPECT_EQ(view.scrollRow(), 9);
    EXPECT_EQ(view.rows()[12].text, "   09:00:30 - C");
    EXPECT_EQ(view.rows()[13].text, "   09:00:00 - A");
    EXPECT_EQ(view.rows().last().text, "23:00");
    EXPECT_EQ(view.hourAtOrAbove(13), 9);
    // The weekly entry's row carries its time on the shown day.
    EXPECT_EQ(view.entryAt(8)->instant, QDateTime(day, QTime(7, 15)));
    EXPECT_FALSE(view.entryAt(9).has_value());  // an hour row

    // An empty day: the 24 hour rows, scrolled to 08:00.
    view.setDay(QDate(2024, 3, 4));
    ASSERT_EQ(view.rowCount(), 24);
    EXPECT_EQ(view.scrollRow(), 8);
    EXPECT_EQ(view.rows()[23].text, "23:00");

    // Every change refreshes the shown day.
    view.setDay(day);
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("late", QDateTime(day, QTime(23, 59)))));
    EXPECT_EQ(view.rowCount(), 29);
}

TEST(CalendarStore, DeletesFromTheDayViewMonthViewAndWholeDays)
{
    Calendar c;
    const QDate day(2024, 3, 5);
    const QDateTime t(day, QTime(14, 0));
    // Two entries with the same title and start can exist when the file was written elsewhere.
    c.lines = {"45356.5833333333", "dup", "45356.5833333333", "0", "", "True",
               "45356.5833333333", "dup", "45356.5833333333", "0", "", "True"};
    c.store.reload();
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("other", t)));

    // The month view's "Delete" on a "dup" item: the first entry only.
    auto monthItem = [&](const QByteArray& title, const QDate& on) {
        for (const CalendarItem& item : ParseCalendarItems(c.store.FillMonthView(on)))
            if (item.title == title && item.dayNumber == CalendarDayNumber(on))
                return item;
        ADD_FAILURE() << "no item " << title.constData();
        return CalendarItem();
    };
    bool removed = false;
    const CalendarItem dupItem = monthItem("dup", day);
    ASSERT_TRUE(c.store.FindMonthItem(dupItem.title, dupItem.start).has_value());
    ASSERT_TRUE(c.store.DeleteMonthItem(dupItem.title, dupItem.start, &removed));
    EXPECT_TRUE(removed);
    EXPECT_EQ(c.store.entries().size(), 2);

    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("dup", t.addSecs(5))));
    c.lines << c.lines.mid(0, 6);  // "dup" at 14:00 twice again
    c.store.reload();
    CalendarDayModel view(&c.store, QStringLiteral("HH:mm:ss"));
    view.setDay(day);
    int hourRow14 = view.hourRow(14);
    int gone = -1;
    ASSERT_TRUE(view.deleteRow(hourRow14, &gone));  // an hour row: nothing, no error
    EXPECT_EQ(gone, 0);
    // The rows after 14:00: dup 14:00:05, other, dup, dup (later-added first within a minute).
    int dupRow = -1;
    for (int r = hourRow14 + 1; r < view.rowCount(); ++r)
        if (view.rows()[r].title == "dup" && view.rows()[r].instant == t)
            dupRow = r;
    ASSERT_GE(dupRow, 0);
    ASSERT_TRUE(view.deleteRow(dupRow, &gone));
    EXPECT_EQ(gone, 2);  // every duplicate at that instant
    EXPECT_EQ(c.store.entries().size(), 2);

    // "Delete all" on the 5 March item of a weekly entry started on 27 February: every entry of
    // its start day, not of the day clicked.
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("weekly", At(2024, 2, 27, 9), RepeatKind::Weekly)));
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("on the 27th", At(2024, 2, 27, 18))));
    const CalendarItem weeklyItem = monthItem("weekly", day);
    ASSERT_TRUE(c.store.DeleteAllOnMonthItemDay(weeklyItem.start, &gone));
    // The once entries of 5 March stay, although the weekly entry also occurs on that Tuesday.
    EXPECT_EQ(gone, 2);
    EXPECT_EQ(c.store.entries().size(), 2);
    EXPECT_EQ(c.file().size(), 12);
}

TEST(CalendarStore, ADamagedEntryIsKeptAndTheRestWorks)
{
    Calendar c;
    c.lines = {"not a number", "broken", "45356.5", "0", "", "True",
               "45356.5", "good", "45356.5", "1", "", "True",
               "45356.6", "tail"};  // an incomplete last block
    c.store.reload();
    ASSERT_EQ(c.store.entries().size(), 3);
    EXPECT_TRUE(c.store.entries()[0].damaged);
    EXPECT_FALSE(c.store.entries()[1].damaged);
    EXPECT_TRUE(c.store.entries()[2].damaged);
    const QDate day(2024, 3, 5);
    EXPECT_EQ(Titles(c.store.OccurrencesOn(day)), (QList<QByteArray>{"good"}));
    EXPECT_FALSE(c.store.FindCalendarEntry("broken", At(2024, 3, 5, 12)).has_value());
    ASSERT_EQ(c.store.TodaysReminders(day).size(), 1);

    // A new entry goes after the padded tail; the damaged entries keep their lines.
    ASSERT_TRUE(c.store.AddCalendarEntry(CalendarEntryAt("new", QDateTime(day, QTime(16, 0)))));
    const ByteLines file = c.file();
    ASSERT_EQ(file.size(), 24);
    EXPECT_EQ(file.mid(0, 2), (ByteLines{"not a number", "broken"}));
    EXPECT_EQ(file.mid(12, 6), (ByteLines{"45356.6", "tail", "", "", "", ""}));
    EXPECT_EQ(file[19], "new");
    EXPECT_EQ(Titles(c.store.OccurrencesOn(day)), (QList<QByteArray>{"good", "new"}));
    // A deletion of the whole day leaves them too.
    ASSERT_TRUE(c.store.DeleteCalendarEntriesOnDay(QDateTime(day, QTime())));
    EXPECT_EQ(c.file().size(), 12);
}

TEST(CalendarStore, TheEntryDialog)
{
    Calendar c;
    const QString fmt = QStringLiteral("HH:mm:ss");
    CalendarEntryDraft d = NewEntryDraft(CalendarEntryDraft(), At(2024, 3, 5, 14), fmt);
    EXPECT_EQ(d.startTimeText, "14:00:00");
    d.title = QStringLiteral("Review");
    d.kindIndex = 3;
    d.endTimeText = QStringLiteral("15:30");
    ASSERT_TRUE(SaveEntryDraft(c.store, d, fmt));
    ASSERT_EQ(c.store.entries().size(), 1);
    EXPECT_EQ(c.store.entries()[0].kind(), RepeatKind::Yearly);
    EXPECT_EQ(c.store.entries()[0].endTime, At(2024, 3, 5, 15, 30));

    // Opening it from a later year's occurrence and changing title and start replaces it.
    const auto found = c.store.FindCalendarEntry("Review", At(2025, 3, 5, 14));
    ASSERT_TRUE(found.has_value());
    CalendarEntryDraft edit = DraftFromEntry(*found, fmt);
    EXPECT_EQ(edit.kindIndex, 3);
    EXPECT_EQ(edit.endTimeText, "15:30:00");
    edit.title = QStringLiteral("Review (moved)");
    edit.startTimeText = QStringLiteral("13:00:00");
    ASSERT_TRUE(SaveEntryDraft(c.store, edit, fmt));
    ASSERT_EQ(c.store.entries().size(), 1);
    EXPECT_EQ(c.store.entries()[0].title, "Review (moved)");
    EXPECT_EQ(c.store.entries()[0].startTime, At(2024, 3, 5, 13));

    // A bad time stores nothing.
    CalendarEntryDraft bad = NewEntryDraft(edit, At(2024, 3, 6, 9), fmt);
    EXPECT_EQ(bad.kindIndex, 3);  // kind and remind stay as the dialog had them
    EXPECT_TRUE(bad.title.isEmpty());
    bad.title = QStringLiteral("x");
    bad.startTimeText = QStringLiteral("25:99");
    QString error;
    EXPECT_FALSE(SaveEntryDraft(c.store, bad, fmt, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(c.store.entries().size(), 1);

    EXPECT_EQ(RepeatKindTexts().size(), 4);
}

TEST(CalendarStore, MailsDroppedOnAnHourRow)
{
    Calendar c;
    QSignalSpy changed(&c.store, &CalendarStore::entriesChanged);
    const QDateTime at = At(2024, 3, 5, 14);
    ASSERT_TRUE(AddDroppedMails(c.store, {{"Ann <ann@x.org>", "Plan"}, {"bob@y.org", "Re: Plan"}, {"Cy", ""}}, at));
    ASSERT_EQ(c.store.entries().size(), 3);
    EXPECT_EQ(changed.count(), 3);
    for (const CalendarEntry& e : c.store.entries()) {
        EXPECT_EQ(e.startTime, at);
        EXPECT_EQ(e.endTime, at);
        EXPECT_EQ(e.kindLine, "0");
        EXPECT_EQ(e.note, "");
        EXPECT_TRUE(e.remind());
    }
    EXPECT_EQ(c.store.entries()[0].title, "Ann <ann@x.org>: Plan");
    EXPECT_EQ(c.store.entries()[2].title, "Cy: ");
}
