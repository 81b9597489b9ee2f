/*
 * Checks that calendar reminders come once and in order, and that the calendar search filters,
 * sorts and deletes entries. Each test fills its own store with entries around 5 March 2024. The
 * schedule tests pass explicit times to build and tick, so the expected lists follow from the
 * times since the previous call and not from the real clock. The timer test goes through
 * CalendarReminders with a replaced clock, and the search tests read the rows of a
 * CalendarSearchModel over the same kind of store.
 */
#include "organizer/calendar_reminders.h"
#include "organizer/calendar_search.h"
#include "organizer_test_util.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Times fall in March 2024, by default on Tuesday the 5th; day 6 gives the next day for the
// midnight test.
QDateTime At(int h, int m, int s = 0, int day = 5)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, m, s));
}

using test::CalendarEntryAt;

// The format given here shows in the expected texts: an entry at 9:30 reads "09:30:00 - Call".
struct Fixture : test::CalendarProfile {
    ReminderSchedule schedule{QStringLiteral("HH:mm:ss")};
};

}  // namespace

TEST(CalendarReminders, ShownAtTheFirstTickInTheirMinuteAndOnce)
{
    Fixture f;
    f.schedule.build(f.store, At(9, 29, 10));
    EXPECT_TRUE(f.schedule.tick(f.store, At(9, 29, 10)).isEmpty());
    // Added at 09:29:40; the change rebuilds the list.
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Call", At(9, 30))));
    // The final false switches the reminder off: the tick at 09:30:59 returns only Call, and Quiet
    // is not left in pending() either.
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Quiet", At(9, 30), RepeatKind::Once, false)));
    f.schedule.build(f.store, At(9, 29, 40));
    EXPECT_TRUE(f.schedule.tick(f.store, At(9, 29, 59)).isEmpty());
    EXPECT_EQ(f.schedule.tick(f.store, At(9, 30, 59)), QStringList{"09:30:00 - Call"});
    EXPECT_TRUE(f.schedule.pending().isEmpty());
    // A later change in the same minute rebuilds the list: the reminder does not come again.
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Other", At(11, 0))));
    f.schedule.build(f.store, At(9, 30, 59));
    EXPECT_TRUE(f.schedule.tick(f.store, At(9, 31, 59)).isEmpty());
    ASSERT_EQ(f.schedule.pending().size(), 1);
}

TEST(CalendarReminders, AMissedMinuteIsShownAtTheNextTick)
{
    Fixture f;
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Early", At(7, 0))));  // before the program started
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Ten", At(10, 0))));
    // Added after Ten although it starts earlier, so the list expected at 10:05:03 also checks the
    // order by start time.
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Nine thirty", At(9, 30))));
    // 27 February 2024 plus seven days is 5 March, so the weekly entry falls on the test day at
    // 09:45.
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Weekly", QDateTime(QDate(2024, 2, 27), QTime(9, 45)), RepeatKind::Weekly)));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Noon", At(12, 0))));
    f.schedule.build(f.store, At(9, 29, 10));
    EXPECT_TRUE(f.schedule.tick(f.store, At(9, 29, 10)).isEmpty());
    // The machine slept from 09:29 to 10:05: everything of that time comes at once, in order.
    EXPECT_EQ(f.schedule.tick(f.store, At(10, 5, 3)),
              (QStringList{"09:30:00 - Nine thirty", "09:45:00 - Weekly", "10:00:00 - Ten"}));
    EXPECT_TRUE(f.schedule.tick(f.store, At(10, 6, 3)).isEmpty());
    // A late tick (12:00:59 came at 12:01:30) still shows noon.
    EXPECT_EQ(f.schedule.tick(f.store, At(12, 1, 30)), QStringList{"12:00:00 - Noon"});
    ASSERT_EQ(f.schedule.pending().size(), 1);
    EXPECT_EQ(f.schedule.pending()[0].title, "Early");  // never shown: it was before the start
}

TEST(CalendarReminders, MidnightRebuildsTheListForTheNewDay)
{
    Fixture f;
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Late", At(23, 59, 30))));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Midnight", At(0, 0, 0, 6))));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Tomorrow", At(8, 0, 0, 6))));
    // Only Late lies on 5 March; the two entries of the 6th stay out until a tick crosses the
    // date.
    f.schedule.build(f.store, At(23, 58, 50));
    EXPECT_EQ(f.schedule.pending().size(), 1);
    // The tick of 23:59:50 came only at 00:00:20: yesterday's last reminder and midnight's.
    EXPECT_EQ(f.schedule.tick(f.store, At(0, 0, 20, 6)), (QStringList{"23:59:30 - Late", "00:00:00 - Midnight"}));
    EXPECT_EQ(f.schedule.listDate().date(), QDate(2024, 3, 6));
    // Midnight was already returned by the tick that moved the list to 6 March, so just the 08:00
    // entry is still waiting.
    ASSERT_EQ(f.schedule.pending().size(), 1);
    EXPECT_EQ(f.schedule.pending()[0].title, "Tomorrow");
}

TEST(CalendarReminders, TheTimerFillsTheDueListUntilCleared)
{
    Fixture f;
    CalendarReminders reminders(&f.store, QStringLiteral("HH:mm:ss"));
    QDateTime now = At(9, 0, 5);
    // The lambda captures now by reference, so assigning now moves the clock for the next tick. It
    // is set before start() so that the start already counts from 09:00:05.
    reminders.setClock([&] { return now; });
    reminders.setSoundRule([] { return true; });
    reminders.start();
    EXPECT_EQ(reminders.timer().interval(), 60000);
    EXPECT_TRUE(reminders.timer().isActive());
    QSignalSpy due(&reminders, &CalendarReminders::remindersDue);
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("One", At(9, 1))));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("Two", At(9, 2))));
    // No build() follows the two additions: CalendarReminders has to notice them itself. The ticks
    // are called directly, so the test need not wait for the 60-second timer.
    now = At(9, 1, 5);
    reminders.tick();
    now = At(9, 2, 5);
    reminders.tick();
    now = At(9, 3, 5);
    reminders.tick();
    // Three ticks give two signals, because nothing is due at 09:03:05.
    ASSERT_EQ(due.count(), 2);
    EXPECT_TRUE(due[0][1].toBool());
    EXPECT_EQ(reminders.dueList()->stringList(), (QStringList{"09:01:00 - One", "09:02:00 - Two"}));
    reminders.clearDue();
    EXPECT_EQ(reminders.dueList()->rowCount(), 0);
}

TEST(CalendarSearch, WordsMatchInTitleOrNote)
{
    EXPECT_EQ(SplitSearchWords("  team   meeting "), (QList<QByteArray>{"team", "meeting"}));
    EXPECT_TRUE(SplitSearchWords("   ").isEmpty());

    Fixture f;
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("meeting", At(10, 0), RepeatKind::Once, true, "team")));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("team", At(11, 0))));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt(QString::fromUtf8("Grüße an Jürgen"), At(9, 0))));
    struct Case {
        const char* text;
        bool shown;
        QStringList captions;
    };
    // Each word must occur as a case-sensitive part of the title or the note, in any order: "team
    // meeting" finds the entry with one word in each, but not the one titled just "team". Blanks
    // alone count as a search without rows, while empty text makes search() return false.
    const Case cases[] = {
        {"team meeting", true, {"meeting"}},
        {"team", true, {"meeting", "team"}},  // in start order
        {"Team", true, {}},
        {"team ", true, {"meeting", "team"}},
        {"   ", true, {}},
        {"", false, {}},
        {"J\xC3\xBCrgen Gr", true, {QString::fromUtf8("Grüße an Jürgen")}},
    };
    CalendarSearchModel model(&f.store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(model.search(QByteArray(c.text)), c.shown);
        if (!c.shown)
            continue;
        QStringList captions;
        for (const auto& r : model.rows())
            captions << r.caption;
        EXPECT_EQ(captions, c.captions);
    }
}

TEST(CalendarSearch, SortingAndDeletingRows)
{
    Fixture f;
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("b", At(10, 0), RepeatKind::Once, true, "Zeta")));
    ASSERT_TRUE(f.store.AddCalendarEntry(CalendarEntryAt("a", At(11, 0), RepeatKind::Once, true, "alpha")));
    // Copies the first entry, b with the note Zeta, to the end; reload() makes the store take it
    // in.
    f.lines << f.lines.mid(0, 6);  // two entries alike in all six lines
    f.store.reload();
    CalendarSearchModel model(&f.store);
    model.setDateFormatIndex(1);
    ASSERT_TRUE(model.search("a"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, CalendarSearchModel::From).data().toString(), "05.03.2024");
    auto notes = [&] {
        QStringList out;
        for (const auto& r : model.rows())
            out << r.note;
        return out;
    };
    // Start order, not file order: the copy stands last in the lines but starts at 10:00, before
    // alpha at 11:00.
    EXPECT_EQ(notes(), (QStringList{"Zeta", "Zeta", "alpha"}));
    model.sortByColumn(CalendarSearchModel::Note);
    // Plain byte order would put Z (0x5A) before a (0x61).
    EXPECT_EQ(notes(), (QStringList{"alpha", "Zeta", "Zeta"}));  // A-Z folded
    model.sortByColumn(CalendarSearchModel::Note);
    EXPECT_EQ(notes(), (QStringList{"Zeta", "Zeta", "alpha"}));
    model.sortByColumn(CalendarSearchModel::Caption);  // another column: ascending again
    EXPECT_TRUE(model.sortState().ascending);
    EXPECT_EQ(model.rows()[0].caption, "a");

    // Deleting one of the two identical rows removes both entries; the other row stays.
    ASSERT_TRUE(model.deleteRows({1}));
    // Sorted by caption the rows are a, b, b, so row 1 is the first b. Both b entries leave the
    // store, and the file keeps the six lines of a.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(f.store.entries().size(), 1);
    EXPECT_EQ(SplitLines(f.home.read("Calendar.dat")).size(), 6);
    ASSERT_TRUE(model.deleteRows({1}));  // its entry is gone already: only the row goes
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(f.store.entries().size(), 1);
}
