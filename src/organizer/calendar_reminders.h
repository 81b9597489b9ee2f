#pragma once
// The calendar's reminders: the one-minute timer (`Timer1` of the calendar window), today's
// reminder list (`TodayReminderList`, `ReminderListDate`) and the due-reminders window's list
// (`TForm27`).
//
// A tick shows every reminder of today whose start minute has come since the previous tick, so a
// minute that no tick fell into (a late tick on a busy machine, a suspend) is shown at the next
// tick instead of never. Each occurrence is shown once: a reminder shown today is not shown again
// when a change of the entries rebuilds the list.

#include "organizer/calendar_store.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QStringListModel>
#include <QTimer>
#include <functional>

namespace vexo {

class ReminderSchedule {
public:
    // `timeFormat`: the long time format of the reminder lines (LongTimeFormat() when empty).
    explicit ReminderSchedule(const QString& timeFormat = QString()) : timeFormat_(timeFormat) {}

    // `BuildTodayReminders`: ReminderListDate := now; today's reminders of entries with remind on
    // that have not been shown yet.
    void build(const CalendarStore& store, const QDateTime& now);

    // One tick at `now`: a day change rebuilds the list first (the previous day's reminders that
    // came due before midnight are shown with it). Returns the lines for the due-reminders
    // window: the start's time of day, " - " and the title, in start order.
    QStringList tick(const CalendarStore& store, const QDateTime& now);

    // The (start line, title) pairs still waiting today.
    const QList<CalendarOccurrence>& pending() const { return pending_; }
    QDateTime listDate() const { return listDate_; }

private:
    QStringList takeDue(qint64 fromMinute, qint64 toMinute);
    static qint64 MinuteNumber(const QDate& day, const QTime& time);

    QString timeFormat_;
    QList<CalendarOccurrence> pending_;
    QDate pendingDay_;
    QDateTime listDate_;
    QDateTime lastTick_;
    // Shown today: (start line, title) joined.
    QSet<QByteArray> shown_;
    QDate shownDay_;
};

// The timer and the due-reminders list together. The timer runs from its start() for as long as
// the program does, whether the calendar window is shown or not.
class CalendarReminders : public QObject {
    Q_OBJECT
public:
    CalendarReminders(CalendarStore* store, const QString& timeFormat = QString(), QObject* parent = nullptr);

    // The clock (tests set a fixed one).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // Whether a reminder plays the new-mail sound: the sound file is there and "Play sound, if new
    // Mails arrived." is on.
    void setSoundRule(std::function<bool()> playSound) { playSound_ = std::move(playSound); }

    // Builds today's list and starts the 60-second timer.
    void start();
    void stop() { timer_.stop(); }
    QTimer& timer() { return timer_; }

    // One tick (the timer calls it).
    void tick();

    // The due-reminders window's list; "Clear" empties it.
    QStringListModel* dueList() { return &due_; }
    void clearDue() { due_.setStringList({}); }
    const ReminderSchedule& schedule() const { return schedule_; }

signals:
    // New lines were added to the due list: the window is brought to the front and shown, and
    // the sound is played when `playSound`.
    void remindersDue(const QStringList& lines, bool playSound);

private:
    QPointer<CalendarStore> store_;
    ReminderSchedule schedule_;
    QTimer timer_;
    QStringListModel due_;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTime(); };
    std::function<bool()> playSound_ = [] { return false; };
};

}  // namespace vexo
