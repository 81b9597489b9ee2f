/*
 * Turns the flat list of calendar lines into entries, finds which of them fall on a day or
 * instant, and edits the list. The lines are the master copy, and an entry's index times six is
 * where its lines begin. An edit cuts blocks out of the lines, may append a new one, and ends in
 * commit(), which parses again, saves and signals. The parsed entries must match the lines
 * whenever blocks are cut, so a reload has to come between two cuts.
 */
#include "organizer/calendar_store.h"

#include "core/base/daynumber.h"
#include "core/profile/profile_error.h"
#include "organizer/calendar_grid.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

// Day numbers are doubles that went through text, so instants count as equal within this
// tolerance, about 0.0000116 of a day.
constexpr double kOneSecond = 1.0 / 86400.0;
// Day numbers outside years 100 to 9999 are no dates a calendar entry can have.
constexpr double kLowestDayNumber = -657434.0;
constexpr double kHighestDayNumber = 2958466.0;

std::optional<double> ReadTimeLine(const QByteArray& line)
{
    const auto v = ParseDayNumber(line);
    if (!v || *v < kLowestDayNumber || *v >= kHighestDayNumber)
        return std::nullopt;
    return v;
}

bool RepeatsOn(RepeatKind kind, const QDate& start, const QDate& day)
{
    // Days that a month lacks are not moved: a monthly entry of the 31st skips April, and a yearly
    // one of 29 February comes only in leap years. Once is false because the callers test the
    // start themselves.
    switch (kind) {
    case RepeatKind::Weekly: return start.dayOfWeek() == day.dayOfWeek();
    case RepeatKind::Monthly: return start.day() == day.day();
    case RepeatKind::Yearly: return start.day() == day.day() && start.month() == day.month();
    default: return false;
    }
}

// The order of inserting each value before the first one already there with the same or a later
// minute: by minute, and within a minute the later-added first.
template <typename T, typename MinuteOf>
void OrderByMinute(QList<T>& list, MinuteOf minuteOf)
{
    // Reversing first makes the stable sort keep later-added values ahead: a 9:00, b 8:00, c 9:00
    // becomes c, b, a and then b, c, a.
    std::reverse(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return minuteOf(a) < minuteOf(b); });
}

}  // namespace

RepeatKind CalendarEntry::kind() const
{
    if (kindLine == "1")
        return RepeatKind::Weekly;
    if (kindLine == "2")
        return RepeatKind::Monthly;
    if (kindLine == "3")
        return RepeatKind::Yearly;
    return RepeatKind::Once;
}

bool CalendarEntry::occursOn(const QDate& day) const
{
    if (damaged)
        return false;
    const QDate startDay = startTime.date();
    return startDay == day || RepeatsOn(kind(), startDay, day);
}

bool CalendarEntry::matchesInstant(const QDateTime& instant) const
{
    if (damaged)
        return false;
    // A one-time entry needs the time as well, while a repeating one is met at any time of a
    // fitting day: a weekly entry of Monday 9:00 also matches Monday 17:00.
    if (std::fabs(start - DateTimeToDayNumber(instant)) < kOneSecond)
        return true;
    return RepeatsOn(kind(), startTime.date(), instant.date());
}

QByteArray CalendarTimeLine(const QDateTime& instant)
{
    return FormatDayNumber(DateTimeToDayNumber(instant));
}

std::optional<QDateTime> CalendarInstantOfLine(const QByteArray& line)
{
    const auto v = ReadTimeLine(line);
    if (!v)
        return std::nullopt;
    return DayNumberToDateTime(*v);
}

QList<CalendarEntry> ParseCalendarEntries(const ByteLines& lines)
{
    // 13 lines give two entries and leave the last line out; 14 give a third, damaged one. The
    // size is signed, so for an empty list the bound is -1 and the loop does not run.
    QList<CalendarEntry> out;
    // A single line after the last whole entry is no entry; two to five lines are a damaged one.
    for (qsizetype at = 0; at < lines.size() - 1; at += kCalendarEntryLines) {
        CalendarEntry e;
        e.index = int(out.size());
        auto line = [&](int i) { return at + i < lines.size() ? lines[at + i] : QByteArray(); };
        e.startLine = line(0);
        e.title = line(1);
        e.endLine = line(2);
        e.kindLine = line(3);
        e.note = line(4);
        e.remindLine = line(5);
        const auto start = ReadTimeLine(e.startLine);
        const auto end = ReadTimeLine(e.endLine);
        e.damaged = !start || !end || at + kCalendarEntryLines > lines.size();
        if (!e.damaged) {
            e.start = *start;
            e.end = *end;
            e.startTime = DayNumberToDateTime(e.start);
            e.endTime = DayNumberToDateTime(e.end);
        }
        out << e;
    }
    return out;
}

CalendarStore::CalendarStore(ByteLines& lines, const QString& dataFolder, const Session* session, QObject* parent)
    : QObject(parent), lines_(lines), dataFolder_(WithTrailingSlash(dataFolder)), session_(session)
{
    reload();
}

void CalendarStore::reload() { entries_ = ParseCalendarEntries(lines_); }

QString CalendarStore::filePath() const { return dataFolder_ + QString::fromLatin1(kCalendarFile); }

WriteResult CalendarStore::commit()
{
    // Parsing comes before the signal, so that slots read the new entries. The signal goes out
    // even when the save is refused or fails, because memory has changed.
    reload();
    WriteResult result = SavesRefused(session_) ? RefusedSave() : WriteLineFileAtomic(filePath(), lines_);
    emit entriesChanged();
    return result;
}

void CalendarStore::padIncompleteTail()
{
    // A damaged last block gets its missing lines, so that what follows starts on an entry's
    // first line; its own lines stay as they were.
    if (lines_.size() > 1)
        while (lines_.size() % kCalendarEntryLines != 0)
            lines_.append(QByteArray());
}

namespace {

// Removes the entries for which `drop` holds (all six lines each) and returns how many went.
template <typename Pred>
int RemoveEntries(ByteLines& lines, const QList<CalendarEntry>& entries, Pred drop, bool firstOnly = false)
{
    // `entries` has to be the parse of exactly these lines, since each index is used as a
    // position. It is stale once something is removed, until the caller reloads.
    ByteLines kept;
    kept.reserve(lines.size());
    int removed = 0;
    qsizetype consumed = 0;
    for (const CalendarEntry& e : entries) {
        const qsizetype at = qsizetype(e.index) * kCalendarEntryLines;
        const qsizetype n = qMin<qsizetype>(kCalendarEntryLines, lines.size() - at);
        consumed = at + n;
        if ((!firstOnly || removed == 0) && drop(e)) {
            ++removed;
            continue;
        }
        kept.append(lines.mid(at, n));
    }
    // A single leftover line belongs to no entry and is carried over here.
    kept.append(lines.mid(consumed));
    if (removed)
        lines = kept;
    return removed;
}

}  // namespace

WriteResult CalendarStore::AddCalendarEntry(const CalendarEntryValues& v)
{
    const double start = DateTimeToDayNumber(v.start);
    // A line break inside a field would shift the following lines out of their six-line blocks.
    // The title is stripped before the comparison because it is stored stripped.
    const QByteArray title = RemoveLineBreaks(v.title.toUtf8());
    // Damaged entries keep a start of 0, which must not be compared as if it were a date.
    RemoveEntries(lines_, entries_, [&](const CalendarEntry& e) {
        return !e.damaged && e.title == title && std::fabs(e.start - start) < kOneSecond;
    });
    // Padding has to precede the append: 8 lines grow to 12, and the new entry starts on a block
    // border.
    padIncompleteTail();
    lines_ << CalendarTimeLine(v.start) << title << CalendarTimeLine(v.end)
           << QByteArray::number(int(v.kind)) << RemoveLineBreaks(v.note.toUtf8()) << BoolLine(v.remind);
    return commit();
}

WriteResult CalendarStore::ReplaceCalendarEntry(const ByteLines& openedLines, const CalendarEntryValues& values)
{
    const int removed = RemoveEntries(lines_, entries_, [&](const CalendarEntry& e) { return e.lines() == openedLines; },
                                      /*firstOnly=*/true);
    // AddCalendarEntry() cuts by the parsed positions, so they must be renewed first. Its commit()
    // is the one save for both steps. If the opened entry is already gone, the values are still
    // added.
    if (removed)
        reload();
    return AddCalendarEntry(values);
}

WriteResult CalendarStore::DeleteCalendarEntry(const QByteArray& title, const QDateTime& instant, bool* removed)
{
    const int n = RemoveEntries(
        lines_, entries_, [&](const CalendarEntry& e) { return e.title == title && e.matchesInstant(instant); },
        /*firstOnly=*/true);
    if (removed)
        *removed = n > 0;
    // Without a hit nothing is written or signalled. `*removed` tells what happened in memory,
    // even when the save then fails.
    return n ? commit() : WriteResult();
}

WriteResult CalendarStore::DeleteCalendarEntriesOnDay(const QDateTime& instant, int* removed)
{
    const QDate day = instant.date();
    // Repeating entries that merely recur on that day are included, and each goes with all its
    // occurrences, as one block stands for them all.
    const int n = RemoveEntries(lines_, entries_, [&](const CalendarEntry& e) { return e.occursOn(day); });
    if (removed)
        *removed = n;
    return n ? commit() : WriteResult();
}

WriteResult CalendarStore::DeleteMatchingEntries(const QByteArray& title, const QDateTime& instant, int* removed)
{
    const int n = RemoveEntries(lines_, entries_,
                                [&](const CalendarEntry& e) { return e.title == title && e.matchesInstant(instant); });
    if (removed)
        *removed = n;
    return n ? commit() : WriteResult();
}

WriteResult CalendarStore::DeleteEntriesWithLines(const QList<ByteLines>& entryLines, int* removed)
{
    // The parser fills the missing lines of a cut-short block with empty ones, so a damaged entry
    // can be matched and deleted too.
    const int n = RemoveEntries(lines_, entries_, [&](const CalendarEntry& e) { return entryLines.contains(e.lines()); });
    if (removed)
        *removed = n;
    return n ? commit() : WriteResult();
}

std::optional<CalendarEntry> CalendarStore::FindCalendarEntry(const QByteArray& title, const QDateTime& instant) const
{
    for (const CalendarEntry& e : entries_)
        if (e.title == title && e.matchesInstant(instant))
            return e;
    return std::nullopt;
}

QList<CalendarOccurrence> CalendarStore::OccurrencesOn(const QDate& day) const
{
    QList<CalendarOccurrence> out;
    for (const CalendarEntry& e : entries_) {
        if (!e.occursOn(day))
            continue;
        // The start keeps the entry's first date even when `day` is a repeat, so only its time of
        // day applies to `day`.
        out << CalendarOccurrence{e.startLine, e.title, e.startTime, e.index};
    }
    OrderByMinute(out, [](const CalendarOccurrence& o) { return o.start.time().hour() * 60 + o.start.time().minute(); });
    return out;
}

QList<QByteArray> CalendarStore::FillMonthView(const QDate& dayInMonth) const
{
    struct Triple {
        QByteArray day, title, start;
        int minute;
    };
    QList<Triple> triples;
    const QDate first(dayInMonth.year(), dayInMonth.month(), 1);
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1)) {
        const QByteArray dayText = FormatDayNumber(double(CalendarDayNumber(d)));
        for (const CalendarEntry& e : entries_) {
            if (!e.occursOn(d))
                continue;
            triples << Triple{dayText, e.title, e.startLine, e.startMinuteOfDay()};
        }
    }
    // The sort covers the whole month and looks only at the minute, so days mix: 9:00 on the 2nd
    // comes before 10:00 on the 1st. Readers have to go by the day in each triple.
    OrderByMinute(triples, [](const Triple& t) { return t.minute; });
    QList<QByteArray> items;
    items.reserve(triples.size() * 3);
    for (const Triple& t : triples)
        items << t.day << t.title << t.start;
    return items;
}

WriteResult CalendarStore::DeleteMonthItem(const QByteArray& title, const QByteArray& startLine, bool* removed)
{
    // Set here because an unreadable start line returns without reaching the delete.
    if (removed)
        *removed = false;
    const auto at = CalendarInstantOfLine(startLine);
    return at ? DeleteCalendarEntry(title, *at, removed) : WriteResult();
}

WriteResult CalendarStore::DeleteAllOnMonthItemDay(const QByteArray& startLine, int* removed)
{
    if (removed)
        *removed = 0;
    // The day is that of the stored start, not the one the item was shown on: for a weekly entry
    // begun on 4 March and shown on the 11th, the entries of the 4th go.
    const auto at = CalendarInstantOfLine(startLine);
    return at ? DeleteCalendarEntriesOnDay(*at, removed) : WriteResult();
}

std::optional<CalendarEntry> CalendarStore::FindMonthItem(const QByteArray& title, const QByteArray& startLine) const
{
    const auto at = CalendarInstantOfLine(startLine);
    return at ? FindCalendarEntry(title, *at) : std::nullopt;
}

QList<CalendarOccurrence> CalendarStore::TodaysReminders(const QDate& today) const
{
    // The list stays in file order; the reminder schedule sorts what is due.
    QList<CalendarOccurrence> out;
    for (const CalendarEntry& e : entries_)
        if (e.remind() && e.occursOn(today))
            out << CalendarOccurrence{e.startLine, e.title, e.startTime, e.index};
    return out;
}

}  // namespace vexo
