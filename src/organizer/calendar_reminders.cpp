/*
 * Holds the reminders still waiting today and turns those that have come due into text lines.
 * build() fills the waiting list from the store, takeDue() moves entries out of it for a range of
 * minutes, and tick() sets that range from the previous tick and changes lists when the day
 * changes. The QObject around them supplies clock and timer, appends the lines to the list model
 * and announces them.
 */
#include "organizer/calendar_reminders.h"

#include "core/base/date_texts.h"

#include <QLocale>
#include <algorithm>

namespace vexo {

// The start line is the stored one, the same for every occurrence of a repeating entry, so a key
// holds for one day only and build() empties the set on a new day.
static QByteArray ShownKey(const CalendarOccurrence& o) { return o.startLine + '\n' + o.title; }

// Minutes run on across midnight, so 23:59 and the next day's 00:00 differ by 1. Seconds are
// dropped.
qint64 ReminderSchedule::MinuteNumber(const QDate& day, const QTime& time)
{
    return day.toJulianDay() * 1440 + time.hour() * 60 + time.minute();
}

void ReminderSchedule::build(const CalendarStore& store, const QDateTime& now)
{
    listDate_ = now;
    if (shownDay_ != now.date()) {
        shown_.clear();
        shownDay_ = now.date();
    }
    pendingDay_ = now.date();
    pending_.clear();
    for (const CalendarOccurrence& o : store.TodaysReminders(pendingDay_))
        if (!shown_.contains(ShownKey(o)))
            pending_ << o;
    // Reminders whose minute passed before the list was first built are not shown.
    if (!lastTick_.isValid())
        lastTick_ = now;
}

QStringList ReminderSchedule::takeDue(qint64 fromMinute, qint64 toMinute)
{
    QList<CalendarOccurrence> due;
    for (qsizetype i = 0; i < pending_.size();) {
        const qint64 m = MinuteNumber(pendingDay_, pending_[i].start.time());
        // Both ends are included: ticks at 10:00 and 10:01 take minutes 600 to 601 of the day, so
        // an entry added for 10:00 just after the first tick still shows.
        if (m >= fromMinute && m <= toMinute) {
            due << pending_.takeAt(i);
            continue;
        }
        ++i;
    }
    std::stable_sort(due.begin(), due.end(), [](const CalendarOccurrence& a, const CalendarOccurrence& b) {
        return a.start.time().hour() * 60 + a.start.time().minute() < b.start.time().hour() * 60 + b.start.time().minute();
    });
    QStringList lines;
    const QString format = timeFormat_.isEmpty() ? LongTimeFormat() : timeFormat_;
    for (const CalendarOccurrence& o : due) {
        if (shownDay_ == pendingDay_)
            shown_.insert(ShownKey(o));
        lines << QLocale::system().toString(o.start.time(), format) + QStringLiteral(" - ") + QString::fromUtf8(o.title);
    }
    return lines;
}

QStringList ReminderSchedule::tick(const CalendarStore& store, const QDateTime& now)
{
    if (!listDate_.isValid())
        build(store, now);
    QStringList lines;
    qint64 from = MinuteNumber(lastTick_.date(), lastTick_.time());
    if (now.date() != listDate_.date()) {
        // The old day's reminders up to its end, then the new day's list from its midnight on.
        lines << takeDue(from, MinuteNumber(pendingDay_, QTime(23, 59)));
        // build() replaces the old list, so it has to follow the takeDue() above.
        build(store, now);
        from = qMax(from, MinuteNumber(now.date(), QTime(0, 0)));
    }
    lines << takeDue(from, MinuteNumber(now.date(), now.time()));
    lastTick_ = now;
    return lines;
}

CalendarReminders::CalendarReminders(CalendarStore* store, const QString& timeFormat, QObject* parent)
    : QObject(parent), store_(store), schedule_(timeFormat)
{
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, &CalendarReminders::tick);
    if (store)
        connect(store, &CalendarStore::entriesChanged, this, [this] {
            if (store_)
                schedule_.build(*store_, clock_());
        });
}

void CalendarReminders::start()
{
    if (store_)
        schedule_.build(*store_, clock_());
    timer_.start();
}

void CalendarReminders::tick()
{
    if (!store_)
        return;
    const QStringList lines = schedule_.tick(*store_, clock_());
    if (lines.isEmpty())
        return;
    // The lines are in the model before the signal goes out, so a slot that shows the list finds
    // them.
    due_.setStringList(due_.stringList() + lines);
    emit remindersDue(lines, playSound_());
}

}  // namespace vexo
