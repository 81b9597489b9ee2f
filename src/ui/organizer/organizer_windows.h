#pragma once
// The calendar windows (`TForm18`, `TForm19`, `TForm20`, `TForm27`) and the news-feed window
// (`TNFForm`) with what they work on: the calendar of the logged-in user (Calendar.dat), its
// one-minute reminder timer, and the feed reader with its timed check. The windows are made once
// and live for the whole program; the calendar, the reminders and the feeds are made for each
// login (after the user's data is open) and go before the user's data is freed.
//
// The program's seams it fills: loginDataBound, clearCalendarReminderDay,
// setDateFormat (beside whatever else takes the date format), loadFeeds. New feed items go to
// NewMailPopupList and the new-mail pop-up (StartupHooks::showNewMailNotifier); reminders that
// come due are listed in the due-reminders window, brought to the front, with the new-mail sound
// when it is on.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace vexo {

class CalendarEntryDialog;
class CalendarReminders;
class CalendarSearchWindow;
class CalendarStore;
class CalendarWindow;
class NewsFeeds;
class NewsFeedsWindow;
class Program;
class ReminderWindow;

class OrganizerWindows : public QObject {
    Q_OBJECT
public:
    explicit OrganizerWindows(Program& program);
    ~OrganizerWindows() override;

    // The windows, as their factories make them; each takes the login's data at once when a
    // user is logged in.
    void attach(CalendarWindow* window);
    void attach(CalendarEntryDialog* dialog);
    void attach(CalendarSearchWindow* window);
    void attach(ReminderWindow* window);
    void attach(NewsFeedsWindow* window);

    // The login's calendar, reminders and feeds (the reminder timer starts), and their end.
    void open();
    void close();

    CalendarStore* calendar() const { return store_.get(); }
    CalendarReminders* reminders() const { return reminders_.get(); }
    NewsFeeds* feeds() const { return feeds_.get(); }

    // The date-format setting: the month view's date style and the search results' dates.
    void setDateFormat(int index);
    // The time format of the day view, the entry dialog and the reminders (the long time format
    // when empty); tests fix it.
    void setTimeFormat(const QString& format);
    // The clock of the reminders (the system's unless a test fixes it).
    void setClock(std::function<QDateTime()> clock);

private:
    void bindCalendarWindows();
    void bindFeedWindow();
    void wireMainWindow();

    Program& program_;
    QPointer<CalendarWindow> calendarWindow_;
    QPointer<CalendarEntryDialog> entryDialog_;
    QPointer<CalendarSearchWindow> searchWindow_;
    QPointer<ReminderWindow> reminderWindow_;
    QPointer<NewsFeedsWindow> feedWindow_;
    std::unique_ptr<CalendarStore> store_;
    std::unique_ptr<CalendarReminders> reminders_;
    std::unique_ptr<NewsFeeds> feeds_;
    QString timeFormat_;
    std::function<QDateTime()> clock_;
    int dateFormat_ = 0;
    bool mainWindowWired_ = false;
};

}  // namespace vexo
