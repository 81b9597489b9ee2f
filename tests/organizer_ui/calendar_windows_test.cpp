// The calendar window, the entry dialog, the due reminders and the search results, driven the
// way a user drives them, read back from Calendar.dat.
#include "organizer/calendar_reminders.h"
#include "organizer/calendar_search.h"
#include "organizer_ui_util.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/organizer/calendar_entry_dialog.h"
#include "ui/organizer/calendar_search_window.h"
#include "ui/organizer/calendar_window.h"
#include "ui/organizer/month_calendar_control.h"
#include "ui/organizer/organizer_windows.h"
#include "ui/organizer/reminder_window.h"
#include "ui/widgets/radio_group.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vexo;
using test::EntryLines;

namespace {

const QDate kDay(2024, 6, 5);  // a Wednesday
QDateTime At(int hour, int minute = 0, const QDate& day = kDay) { return QDateTime(day, QTime(hour, minute)); }

QByteArray Join(const QList<ByteLines>& entries)
{
    ByteLines all;
    for (const ByteLines& e : entries)
        all << e;
    return JoinLines(all);
}

// Ann logged in, her calendar window shown on kDay.
struct CalendarFixture : test::OrganizerProgram {
    CalendarWindow* calendar = nullptr;
    CalendarEntryDialog* dialog = nullptr;

    explicit CalendarFixture(const QList<ByteLines>& entries = {}, const std::function<void(Settings&)>& adjust = {})
    {
        makeProfile(QStringLiteral("ann"), adjust);
        if (!entries.isEmpty())
            writeProfileFile(QStringLiteral("ann"), QStringLiteral("Calendar.dat"), Join(entries));
        start(QStringLiteral("ann"));
        calendar = window<CalendarWindow>("Form18");
        dialog = window<CalendarEntryDialog>("Form19");
        calendar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(calendar));
        calendar->monthCalendar()->setSelectedDate(kDay);
    }
    ByteLines file() const { return calendarFile(QStringLiteral("ann")); }
    void dayView() { calendar->viewGroup()->button(CalendarWindow::DayView)->click(); }
    // The row of the day view with that text.
    int row(const QString& text) const
    {
        const auto& rows = calendar->dayModel()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].text == text)
                return i;
        return -1;
    }
    QPoint rowCenter(int row) const
    {
        return calendar->dayView()->visualRect(calendar->dayModel()->index(row)).center();
    }
    void doubleClickRow(int row)
    {
        QWidget* viewport = calendar->dayView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCenter(row));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCenter(row));
    }
    void selectRow(int row) { QTest::mouseClick(calendar->dayView()->viewport(), Qt::LeftButton, {}, rowCenter(row)); }
    QAction* action(const char* name) const { return calendar->findChild<QAction*>(QString::fromLatin1(name)); }
    // A point in the k-th box of a day of the month view (after a paint).
    QPoint inBox(int day, int k) const
    {
        calendar->monthView()->grab();
        const GridRect b = calendar->monthView()->grid().itemBox(day, k);
        return QPoint(b.right - 4, (b.top + b.bottom) / 2);
    }
};

}  // namespace

TEST(CalendarWindows, TheEntryDialogAddsAnEntryAndReplacesTheOneItOpened)
{
    CalendarFixture f;
    f.calendar->resize(760, 360);
    f.dayView();
    ASSERT_EQ(f.calendar->dayModel()->rowCount(), 24);
    // The view starts at eight o'clock.
    EXPECT_EQ(f.calendar->dayView()->indexAt(QPoint(5, 2)).row(), f.calendar->dayModel()->hourRow(8));

    // A double-click on the 14 o'clock row: a new entry at that hour.
    f.doubleClickRow(f.row(QStringLiteral("14:00")));
    ASSERT_TRUE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->startDateEdit()->date(), kDay);
    EXPECT_EQ(f.dialog->startTimeEdit()->text(), QStringLiteral("14:00:00"));
    EXPECT_EQ(f.dialog->endTimeEdit()->text(), QStringLiteral("14:00:00"));
    EXPECT_TRUE(f.dialog->titleEdit()->text().isEmpty());
    EXPECT_TRUE(f.dialog->remindBox()->isChecked());
    f.dialog->titleEdit()->setText(QStringLiteral("Zahnarzt Müller"));
    f.dialog->endTimeEdit()->setText(QStringLiteral("15:00:00"));
    f.dialog->noteEdit()->setText(QStringLiteral("bring the card"));
    f.dialog->repeatBox()->setCurrentIndex(1);
    QTest::mouseClick(f.dialog->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(f.dialog->isVisible());
    EXPECT_EQ(f.file(), EntryLines(At(14), "Zahnarzt M\xC3\xBCller", At(15), 1, "bring the card"));
    // The day view shows it under its hour, the month view in its cell (and on every Wednesday).
    const int entryRow = f.row(QStringLiteral("   14:00:00 - Zahnarzt Müller"));
    EXPECT_EQ(entryRow, f.row(QStringLiteral("14:00")) + 1);
    QList<qint64> days;
    for (const CalendarItem& item : ParseCalendarItems(f.calendar->monthView()->items()))
        days << item.dayNumber;
    std::sort(days.begin(), days.end());
    const qint64 june5 = CalendarDayNumber(QDate(2024, 6, 5));
    EXPECT_EQ(days, QList<qint64>({june5, june5 + 7, june5 + 14, june5 + 21}));  // the Wednesdays

    // A double-click on the entry opens it; a new title and start replace it, no copy is left.
    f.doubleClickRow(entryRow);
    ASSERT_TRUE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->titleEdit()->text(), QStringLiteral("Zahnarzt Müller"));
    EXPECT_EQ(f.dialog->noteEdit()->text(), QStringLiteral("bring the card"));
    EXPECT_EQ(f.dialog->repeatBox()->currentIndex(), 1);
    EXPECT_EQ(f.dialog->endTimeEdit()->text(), QStringLiteral("15:00:00"));
    f.dialog->titleEdit()->setText(QStringLiteral("Dentist"));
    f.dialog->startTimeEdit()->setText(QStringLiteral("14:30"));
    f.dialog->repeatBox()->setCurrentIndex(0);
    f.dialog->remindBox()->setChecked(false);
    ASSERT_TRUE(f.dialog->save());
    EXPECT_EQ(f.file(), EntryLines(At(14, 30), "Dentist", At(15), 0, "bring the card", false));
    EXPECT_GE(f.row(QStringLiteral("   14:30:00 - Dentist")), 0);

    // A new entry after that one does not replace it; the repeat kind and "Remind" stay as the
    // dialog last had them.
    f.doubleClickRow(f.row(QStringLiteral("09:00")));
    EXPECT_TRUE(f.dialog->titleEdit()->text().isEmpty());
    EXPECT_FALSE(f.dialog->remindBox()->isChecked());
    f.dialog->titleEdit()->setText(QStringLiteral("Call"));
    ASSERT_TRUE(f.dialog->save());
    EXPECT_EQ(f.file().size(), 12);
}

TEST(CalendarWindows, AnInvalidTimeKeepsTheDialogOpenAndEscapeSavesNothing)
{
    CalendarFixture f;
    f.dayView();
    f.doubleClickRow(f.row(QStringLiteral("10:00")));
    f.dialog->titleEdit()->setText(QStringLiteral("Broken"));
    f.dialog->startTimeEdit()->setText(QStringLiteral("25:99"));
    EXPECT_FALSE(f.dialog->save());
    EXPECT_TRUE(f.dialog->isVisible());
    ASSERT_EQ(f.prompt.asked.size(), 1);
    EXPECT_TRUE(f.prompt.asked[0].contains(QStringLiteral("25:99"))) << f.prompt.asked[0].toStdString();
    EXPECT_TRUE(f.file().isEmpty());

    f.dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.dialog));
    QTest::keyClick(f.dialog->titleEdit(), Qt::Key_Escape);
    EXPECT_FALSE(f.dialog->isVisible());
    EXPECT_TRUE(f.file().isEmpty());
    // Escape closes the calendar window too.
    f.calendar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.calendar));
    QTest::keyClick(f.calendar->dayView(), Qt::Key_Escape);
    EXPECT_FALSE(f.calendar->isVisible());
}

TEST(CalendarWindows, DeletingFromTheDayViewAndTheMonthView)
{
    const ByteLines call = EntryLines(At(10), "Call", At(11), 0);
    const ByteLines lunch = EntryLines(At(12), "Lunch", At(13), 0);
    // A weekly entry that starts on another day but recurs on kDay.
    const ByteLines yoga = EntryLines(At(18, 0, QDate(2024, 5, 29)), "Yoga", At(19, 0, QDate(2024, 5, 29)), 1);
    {
        CalendarFixture f({call, call, lunch, yoga});
        f.dayView();
        // On an hour row the day view's Delete does nothing, and says nothing.
        f.selectRow(f.row(QStringLiteral("10:00")));
        f.action("Delete1")->trigger();
        EXPECT_EQ(f.file().size(), 24);
        EXPECT_TRUE(f.prompt.asked.isEmpty());
        // On an entry row it removes every entry of that title at that time.
        f.selectRow(f.row(QStringLiteral("   10:00:00 - Call")));
        f.action("Delete1")->trigger();
        EXPECT_EQ(f.file(), lunch + yoga);
    }

    // The month view: "Delete" on a box removes the first entry it stands for.
    CalendarFixture f({call, call, lunch, yoga});
    MonthCalendarControl* month = f.calendar->monthView();
    // Away from a box the right button opens no menu.
    EXPECT_FALSE(f.calendar->monthViewRightReleased(QPoint(2, 2)));
    QTest::mouseClick(month, Qt::RightButton, {}, f.inBox(5, 1));
    EXPECT_EQ(f.calendar->rememberedItem(), 0);
    EXPECT_TRUE(f.calendar->monthMenu()->isVisible());
    f.calendar->monthMenu()->hide();
    f.action("DeleteItem1")->trigger();
    EXPECT_EQ(f.file(), call + lunch + yoga);

    // "Delete all" on the weekly entry's box removes every entry of the day it starts on (not
    // of the day clicked): only the weekly entry itself.
    const QList<CalendarItem> items = ParseCalendarItems(month->items());
    int yogaBox = 0;
    for (const CalendarItem& item : items)
        if (item.dayNumber == CalendarDayNumber(kDay) && ++yogaBox && item.title == "Yoga")
            break;
    QTest::mouseClick(month, Qt::RightButton, {}, f.inBox(5, yogaBox));
    f.calendar->monthMenu()->hide();
    f.action("Deleteall1")->trigger();
    EXPECT_EQ(f.file(), call + lunch);
    // "Delete all" on Lunch: every entry of kDay.
    QTest::mouseClick(month, Qt::RightButton, {}, f.inBox(5, 2));
    f.calendar->monthMenu()->hide();
    f.action("Deleteall1")->trigger();
    EXPECT_TRUE(f.file().isEmpty());
}

TEST(CalendarWindows, MonthViewClicksPickTheDayAndOpenTheDialog)
{
    const ByteLines trip = EntryLines(At(7, 15, QDate(2024, 6, 20)), "Trip", At(20, 0, QDate(2024, 6, 21)), 0, "Rome");
    CalendarFixture f({trip});
    MonthCalendarControl* month = f.calendar->monthView();
    ASSERT_EQ(f.calendar->view(), CalendarWindow::MonthView);
    month->grab();
    const GridRect cell = month->grid().dayCell(20);
    const QPoint onCell(cell.left + 5, cell.bottom - 5);

    // A click on a day: the month calendar and the day view take it.
    QTest::mouseClick(month, Qt::LeftButton, {}, onCell);
    EXPECT_EQ(f.calendar->monthCalendar()->selectedDate(), QDate(2024, 6, 20));
    EXPECT_EQ(f.calendar->dayModel()->day(), QDate(2024, 6, 20));
    EXPECT_GE(f.row(QStringLiteral("   07:15:00 - Trip")), 0);

    // A double-click on a day: a new entry at its midnight; the view stays the month view.
    QTest::mouseDClick(month, Qt::LeftButton, {}, onCell);
    ASSERT_TRUE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->startDateEdit()->date(), QDate(2024, 6, 20));
    EXPECT_EQ(f.dialog->startTimeEdit()->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(f.dialog->titleEdit()->text().isEmpty());
    EXPECT_EQ(f.calendar->view(), CalendarWindow::MonthView);
    f.dialog->hide();

    // A double-click on the box: the entry, with its end on the next day.
    QTest::mouseDClick(month, Qt::LeftButton, {}, f.inBox(20, 1));
    ASSERT_TRUE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->titleEdit()->text(), QStringLiteral("Trip"));
    EXPECT_EQ(f.dialog->noteEdit()->text(), QStringLiteral("Rome"));
    EXPECT_EQ(f.dialog->endDateEdit()->date(), QDate(2024, 6, 21));
    EXPECT_EQ(f.dialog->startTimeEdit()->text(), QStringLiteral("07:15:00"));

    // Paging the month calendar takes the month view along.
    f.calendar->monthCalendar()->showNextMonth();
    EXPECT_EQ(f.calendar->selectedDay(), QDate(2024, 7, 20));
    EXPECT_EQ(month->month().month(), 7);
    EXPECT_TRUE(month->items().isEmpty());
}

TEST(CalendarWindows, MailsDroppedFromTheMessageListBecomeEntries)
{
    CalendarFixture f;
    MainWindow* main = f.window<MainWindow>("Form1");
    std::vector<MailListRow> rows;
    rows.push_back(MailListRow::make("Ann <ann@example.org>", "Budget", "me@example.org", "1", "45448.5", "Inbox\\"));
    rows.push_back(MailListRow::make("bob@example.org", "R\xC3\xA4ume", "me@example.org", "2", "45448.6", "Inbox\\"));
    rows.push_back(MailListRow::make("Cleo", "Party", "me@example.org", "3", "45448.7", "Inbox\\"));
    main->messageList()->listModel()->setRows(std::move(rows));
    main->messageList()->selectAll();

    // Only drags from the message list are taken.
    EXPECT_TRUE(f.calendar->acceptsMailDrag(main->messageList()));
    EXPECT_TRUE(f.calendar->acceptsMailDrag(main->messageList()->viewport()));
    EXPECT_FALSE(f.calendar->acceptsMailDrag(f.calendar->searchEdit()));
    const QList<DroppedMail> dragged = f.calendar->draggedMails();
    ASSERT_EQ(dragged.size(), 3);

    // Dropped on an entry row below 14:00: entries at 14:00, remind on.
    f.dayView();
    EXPECT_TRUE(f.calendar->dropOnDayView(f.rowCenter(f.row(QStringLiteral("14:00"))), dragged));
    const ByteLines file = f.file();
    ASSERT_EQ(file.size(), 18);
    EXPECT_EQ(file.mid(0, 6), EntryLines(At(14), "Ann <ann@example.org>: Budget", At(14), 0));
    EXPECT_EQ(file.mid(6, 6), EntryLines(At(14), "bob@example.org: R\xC3\xA4ume", At(14), 0));
    // Dropped on a day of the month view: at its midnight.
    f.calendar->setView(CalendarWindow::MonthView);
    f.calendar->monthView()->grab();
    const GridRect cell = f.calendar->monthView()->grid().dayCell(27);
    EXPECT_TRUE(f.calendar->dropOnMonthView(QPoint(cell.left + 4, cell.bottom - 4), dragged.mid(2)));
    EXPECT_EQ(f.file().mid(18), EntryLines(At(0, 0, QDate(2024, 6, 27)), "Cleo: Party", At(0, 0, QDate(2024, 6, 27)), 0));
    // Outside any cell nothing is taken.
    EXPECT_FALSE(f.calendar->dropOnMonthView(QPoint(1, 1), dragged));
    EXPECT_EQ(f.file().size(), 24);
}

TEST(CalendarWindows, ARemindersIsShownOnceAtTheFirstTickOnOrAfterItsMinute)
{
    QDateTime now = At(9, 29);
    test::OrganizerProgram f;
    f.program->organizer().setClock([&now] { return now; });
    f.makeProfile(QStringLiteral("ann"));
    f.writeProfileFile(QStringLiteral("ann"), QStringLiteral("Calendar.dat"),
                       Join({EntryLines(At(9, 30), "Standup", At(9, 45), 0), EntryLines(At(9, 31), "Quiet", At(9, 40), 0, "", false)}));
    f.start(QStringLiteral("ann"));
    CalendarReminders* reminders = f.program->organizer().reminders();
    auto* window = f.window<ReminderWindow>("Form27");
    ASSERT_NE(reminders, nullptr);
    EXPECT_TRUE(reminders->timer().isActive());
    EXPECT_EQ(reminders->timer().interval(), 60000);
    auto lines = [&] { return window->list()->model()->data(window->list()->model()->index(0, 0)).toString(); };

    now = At(9, 29).addSecs(59);
    reminders->tick();
    EXPECT_FALSE(window->isVisible());
    // The tick of 09:30 came late (a busy machine): the next tick shows it.
    now = At(9, 31).addSecs(10);
    reminders->tick();
    ASSERT_TRUE(window->isVisible());
    ASSERT_EQ(window->list()->model()->rowCount(), 1);
    EXPECT_EQ(lines(), QStringLiteral("09:30:00 - Standup"));
    EXPECT_EQ(f.desktop.sound.plays, 1);

    // A change of the entries rebuilds today's list; what was shown is not shown again.
    auto* dialog = f.window<CalendarEntryDialog>("Form19");
    dialog->showNewEntry(At(11));
    dialog->titleEdit()->setText(QStringLiteral("Later"));
    ASSERT_TRUE(dialog->save());
    now = At(9, 33);
    reminders->tick();
    EXPECT_EQ(window->list()->model()->rowCount(), 1);
    EXPECT_EQ(f.desktop.sound.plays, 1);

    // "Clear" empties the list; the next reminder comes into it alone.
    window->clearButton()->click();
    EXPECT_EQ(window->list()->model()->rowCount(), 0);
    now = At(11).addSecs(20);
    reminders->tick();
    ASSERT_EQ(window->list()->model()->rowCount(), 1);
    EXPECT_EQ(lines(), QStringLiteral("11:00:00 - Later"));
    EXPECT_EQ(f.desktop.sound.plays, 2);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST(CalendarWindows, WithoutTheNewMailSoundARemindersIsSilent)
{
    QDateTime now = At(9, 29);
    test::OrganizerProgram f;
    f.program->organizer().setClock([&now] { return now; });
    f.makeProfile(QStringLiteral("ann"), [](Settings& s) { s.soundOnNewMail = false; });
    f.writeProfileFile(QStringLiteral("ann"), QStringLiteral("Calendar.dat"), Join({EntryLines(At(9, 30), "Standup", At(9, 45), 0)}));
    f.start(QStringLiteral("ann"));
    now = At(9, 30);
    f.program->organizer().reminders()->tick();
    EXPECT_TRUE(f.window<ReminderWindow>("Form27")->isVisible());
    EXPECT_EQ(f.desktop.sound.plays, 0);
}

TEST(CalendarWindows, SearchResultsAreSortedAndTheirEntriesDeleted)
{
    const ByteLines meeting = EntryLines(At(9), "meeting", At(10), 0, "team");
    const ByteLines lunch = EntryLines(At(12, 0, QDate(2024, 6, 3)), "team lunch", At(13, 0, QDate(2024, 6, 3)), 0, "b");
    const ByteLines review = EntryLines(At(8, 0, QDate(2024, 6, 10)), "team review", At(9, 0, QDate(2024, 6, 10)), 0, "a");
    const ByteLines capital = EntryLines(At(8), "Team", At(9), 0);
    CalendarFixture f({meeting, lunch, review, capital}, [](Settings& s) { s.dateFormatIndex = 1; });
    auto* results = f.window<CalendarSearchWindow>("Form20");
    QTreeView* table = results->table();
    auto cell = [&](int row, int column) { return table->model()->index(row, column).data().toString(); };

    // Both words, each in the title or the note.
    f.calendar->searchEdit()->setText(QStringLiteral("team meeting"));
    QTest::mouseClick(f.calendar->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(results->isVisible());
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("meeting"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("05.06.2024"));  // in the date-format setting's order
    EXPECT_EQ(cell(0, 3), QStringLiteral("team"));

    // "team " (Enter in the box): case-sensitive, by start; then by note, and the other way.
    f.calendar->searchEdit()->setText(QStringLiteral("team "));
    QTest::keyClick(f.calendar->searchEdit(), Qt::Key_Return);
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(QStringList({cell(0, 0), cell(1, 0), cell(2, 0)}),
              QStringList({QStringLiteral("team lunch"), QStringLiteral("meeting"), QStringLiteral("team review")}));
    const QRect noteHeader(table->header()->sectionViewportPosition(3) + 5, 5, 5, 5);
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, noteHeader.center());
    EXPECT_EQ(cell(0, 3), QStringLiteral("a"));
    EXPECT_EQ(table->header()->sortIndicatorSection(), 3);
    EXPECT_EQ(table->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, noteHeader.center());
    EXPECT_EQ(cell(0, 3), QStringLiteral("team"));
    EXPECT_EQ(table->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Delete the selected rows: their entries leave the calendar and the views.
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    results->deleteAction()->trigger();
    EXPECT_EQ(f.file(), lunch + capital);
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("team lunch"));
    f.dayView();
    EXPECT_EQ(f.row(QStringLiteral("   09:00:00 - meeting")), -1);
    EXPECT_GE(f.row(QStringLiteral("   08:00:00 - Team")), 0);

    // Blanks only: the window empty; no text: nothing happens.
    results->hide();
    f.calendar->searchEdit()->setText(QStringLiteral("   "));
    f.calendar->search();
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(table->model()->rowCount(), 0);
    results->hide();
    f.calendar->searchEdit()->clear();
    f.calendar->search();
    EXPECT_FALSE(results->isVisible());
}

TEST(CalendarWindows, TheWindowsTakeTheNextUsersCalendarAfterALogout)
{
    test::OrganizerProgram f;
    f.makeProfile(QStringLiteral("ann"));
    f.makeProfile(QStringLiteral("bob"), [](Settings& s) { s.dateFormatIndex = 2; });
    f.writeProfileFile(QStringLiteral("ann"), QStringLiteral("Calendar.dat"), Join({EntryLines(At(9), "Ann's", At(10), 0)}));
    f.writeProfileFile(QStringLiteral("bob"), QStringLiteral("Calendar.dat"), Join({EntryLines(At(9), "Bob's", At(10), 0)}));
    f.start(QStringLiteral("ann"));
    auto* calendar = f.window<CalendarWindow>("Form18");
    calendar->monthCalendar()->setSelectedDate(kDay);
    EXPECT_EQ(ParseCalendarItems(calendar->monthView()->items()).value(0).title, "Ann's");
    EXPECT_EQ(calendar->monthView()->dateStyle(), 0);
    CalendarReminders* annReminders = f.program->organizer().reminders();
    ASSERT_NE(annReminders, nullptr);

    f.logins << QStringLiteral("bob");
    ASSERT_TRUE(f.program->Logout());
    EXPECT_EQ(ParseCalendarItems(calendar->monthView()->items()).value(0).title, "Bob's");
    EXPECT_EQ(calendar->monthView()->dateStyle(), 2);
    ASSERT_NE(f.program->organizer().reminders(), nullptr);
    EXPECT_TRUE(f.program->organizer().reminders()->timer().isActive());
    auto* dialog = f.window<CalendarEntryDialog>("Form19");
    dialog->showNewEntry(At(16));
    dialog->titleEdit()->setText(QStringLiteral("Bob's later"));
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ(f.calendarFile(QStringLiteral("bob")).size(), 12);
    EXPECT_EQ(f.calendarFile(QStringLiteral("ann")).size(), 6);

    // A logout that ends in a cancelled login leaves the windows without a calendar, and nothing
    // of the former user in them.
    auto* results = f.window<CalendarSearchWindow>("Form20");
    calendar->searchEdit()->setText(QStringLiteral("Bob"));
    calendar->search();
    ASSERT_EQ(results->table()->model()->rowCount(), 2);
    ASSERT_TRUE(f.program->Logout());
    EXPECT_EQ(results->table()->model()->rowCount(), 0);
    EXPECT_FALSE(results->isVisible());
    EXPECT_EQ(f.program->organizer().calendar(), nullptr);
    EXPECT_TRUE(calendar->monthView()->items().isEmpty());
    EXPECT_FALSE(dialog->save());
}

TEST(CalendarWindows, TheLanguageTextsAndPicturesReachTheCalendarWindows)
{
    CalendarFixture f;
    // The repeat box gets all four kinds, the first chosen.
    QComboBox* repeat = f.dialog->repeatBox();
    ASSERT_EQ(repeat->count(), 4);
    EXPECT_EQ(repeat->itemText(3), QStringLiteral("Once a year"));
    EXPECT_EQ(repeat->currentIndex(), 0);
    EXPECT_EQ(f.dialog->windowTitle(), QStringLiteral("New entry"));
    EXPECT_EQ(f.window<ReminderWindow>("Form27")->clearButton()->text(), QStringLiteral("Clear"));
    EXPECT_EQ(f.window<ReminderWindow>("Form27")->windowTitle(), QStringLiteral("Calendar"));
    EXPECT_EQ(f.window<QWidget>("NFForm")->windowTitle(), QStringLiteral("News feeds"));
    auto* results = f.window<CalendarSearchWindow>("Form20");
    EXPECT_EQ(results->table()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    // The view group is refilled without a choice; the window shows the view in use.
    f.calendar->hide();
    f.calendar->show();
    EXPECT_EQ(f.calendar->viewGroup()->items(), QStringList({QStringLiteral("Day"), QStringLiteral("Month")}));
    EXPECT_EQ(f.calendar->viewGroup()->itemIndex(), CalendarWindow::MonthView);
    // The pictures of the strips.
    EXPECT_FALSE(f.calendar->searchButton()->icon().isNull());
    EXPECT_FALSE(f.dialog->saveButton()->icon().isNull());
    EXPECT_FALSE(f.calendar->windowIcon().isNull());
    // The main window's commands show the calendar.
    f.calendar->hide();
    f.window<MainWindow>("Form1")->action(QStringLiteral("Calendar1"))->trigger();
    EXPECT_TRUE(f.calendar->isVisible());
}
