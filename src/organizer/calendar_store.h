#pragma once
// Calendar.dat and the entries it holds: six lines per entry (start, title, end, repeat kind,
// note, remind), loaded whole into `CalendarEntryList` at login and written back whole after every
// change. The store works on that list (the login's UserData::calendarEntryList) and is the only
// code that changes it while the user is logged in.
//
// Start and end are day numbers (days since 1899-12-30, the time of day as the fraction) in the
// data files' number form; title and note are UTF-8; the kind is "0" once, "1" weekly, "2"
// monthly, "3" yearly; remind is "True" or "False".
//
// An entry whose start or end line is not a number, or an incomplete block at the end of the
// file, is damaged: it never occurs and no instant finds it, but its lines stay in the file and
// the rest of the calendar works as usual.

#include "core/base/linefile.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace vexo {

class Session;

inline constexpr const char* kCalendarFile = "Calendar.dat";
inline constexpr int kCalendarEntryLines = 6;

enum class RepeatKind : int { Once = 0, Weekly = 1, Monthly = 2, Yearly = 3 };

struct CalendarEntry {
    // The six lines as stored.
    QByteArray startLine, title, endLine, kindLine, note, remindLine;
    int index = -1;  // the entry's number in file order

    // Read from the lines.
    bool damaged = true;   // start or end not a number, or the block incomplete
    double start = 0, end = 0;
    QDateTime startTime, endTime;

    RepeatKind kind() const;  // "1", "2", "3" repeat; any other text is once
    bool remind() const { return remindLine == "True"; }
    int startMinuteOfDay() const { return startTime.time().hour() * 60 + startTime.time().minute(); }
    ByteLines lines() const { return {startLine, title, endLine, kindLine, note, remindLine}; }

    // The occurrence rule: the start's own day, or for a repeating entry any day with the start's
    // weekday (weekly), day of the month (monthly), or day and month (yearly), before the start as
    // well as after; the end never limits it.
    bool occursOn(const QDate& day) const;
    // The instant rule: the start less than one second from `instant`, or the repeat rule met by
    // the instant's day.
    bool matchesInstant(const QDateTime& instant) const;
};

// What the entry dialog saves.
struct CalendarEntryValues {
    QString title;
    RepeatKind kind = RepeatKind::Once;
    QString note;
    QDateTime start, end;
    bool remind = true;
};

// The day-number text of an instant as the data files write it (e.g. 45356.4375), and the
// instant of such a text (nothing when it is no number).
QByteArray CalendarTimeLine(const QDateTime& instant);
std::optional<QDateTime> CalendarInstantOfLine(const QByteArray& line);

// The entries of a list of lines, in file order (a trailing incomplete block is one damaged entry).
QList<CalendarEntry> ParseCalendarEntries(const ByteLines& lines);

// One pair of the day view or of today's reminders: an entry's start line and title.
struct CalendarOccurrence {
    QByteArray startLine;
    QByteArray title;  // UTF-8
    QDateTime start;   // the entry's stored start
    int entryIndex = -1;
};

class CalendarStore : public QObject {
    Q_OBJECT
public:
    // `lines` is the login's CalendarEntryList; `session` (may be null) refuses saves after an
    // aborted start-up.
    CalendarStore(ByteLines& lines, const QString& dataFolder, const Session* session = nullptr,
                  QObject* parent = nullptr);

    // Reads the list again (after the login has loaded it).
    void reload();
    const QList<CalendarEntry>& entries() const { return entries_; }
    QString filePath() const;

    // Every change below removes and adds whole entries, saves Calendar.dat and then emits
    // entriesChanged(), upon which the windows show the selected day again and the reminders are
    // rebuilt. A failed save keeps the change in memory and says why.

    // `AddCalendarEntry`: every stored entry with the same title whose start is less than one
    // second from the new start is removed first; then the new entry is appended.
    WriteResult AddCalendarEntry(const CalendarEntryValues& values);
    // The entry dialog's save of an opened entry: the opened entry (found by its six lines) is
    // replaced by the new values, whatever of them changed.
    WriteResult ReplaceCalendarEntry(const ByteLines& openedLines, const CalendarEntryValues& values);
    // `DeleteCalendarEntry`: the first entry with the title that matches the instant.
    WriteResult DeleteCalendarEntry(const QByteArray& title, const QDateTime& instant, bool* removed = nullptr);
    // `DeleteCalendarEntriesOnDay`: every entry that occurs on the instant's day.
    WriteResult DeleteCalendarEntriesOnDay(const QDateTime& instant, int* removed = nullptr);
    // The day view's delete: every entry with the title that matches the instant.
    WriteResult DeleteMatchingEntries(const QByteArray& title, const QDateTime& instant, int* removed = nullptr);
    // The search results' delete: every entry whose six lines equal these.
    WriteResult DeleteEntriesWithLines(const QList<ByteLines>& entryLines, int* removed = nullptr);

    // `OpenCalendarEntry`'s look-up: the first entry with the title that matches the instant.
    std::optional<CalendarEntry> FindCalendarEntry(const QByteArray& title, const QDateTime& instant) const;

    // The entries that occur on a day as (start line, title) pairs ordered by the minute of the
    // day of their start; of two with the same minute the later one in the file comes first.
    QList<CalendarOccurrence> OccurrencesOn(const QDate& day) const;

    // `FillMonthView`: the Items triples (day number, title, start line) of every day of the
    // day's month, each day's entries in the order of OccurrencesOn.
    QList<QByteArray> FillMonthView(const QDate& dayInMonth) const;

    // The month view's commands on one of its items (a triple of FillMonthView: the title and the
    // stored start): "Delete" the first entry it stands for, "Delete all" every entry of the day
    // its entry starts on, and the double-click's look-up for the entry dialog.
    WriteResult DeleteMonthItem(const QByteArray& title, const QByteArray& startLine, bool* removed = nullptr);
    WriteResult DeleteAllOnMonthItemDay(const QByteArray& startLine, int* removed = nullptr);
    std::optional<CalendarEntry> FindMonthItem(const QByteArray& title, const QByteArray& startLine) const;

    // The (start line, title) pairs of the entries that occur on `today` with remind on.
    QList<CalendarOccurrence> TodaysReminders(const QDate& today) const;

signals:
    void entriesChanged();

private:
    WriteResult commit();
    void padIncompleteTail();

    ByteLines& lines_;
    QString dataFolder_;
    const Session* session_;
    QList<CalendarEntry> entries_;
};

}  // namespace vexo
