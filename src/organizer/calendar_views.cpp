/*
 * Turns calendar store data into day-view rows and dialog drafts, and turns dialog input and
 * dropped mails back into store writes. The day model holds a snapshot: refresh() rebuilds it from
 * the store through BuildDayViewRows, either when the day is set or when the store signals a
 * change. An entry edit goes from NewEntryDraft or DraftFromEntry through SaveEntryDraft, which
 * parses the texts and then adds or replaces depending on openedLines. Times are formatted and
 * parsed with the same system locale and format, so a text written into a draft can be read back
 * on save.
 */
#include "organizer/calendar_views.h"

#include "core/base/date_texts.h"
#include "core/texts/language_texts.h"
#include "core/state/app_state.h"

#include <QLocale>

namespace vexo {

static QString TimeText(const QTime& time, const QString& format)
{
    return QLocale::system().toString(time, format.isEmpty() ? LongTimeFormat() : format);
}

QList<CalendarDayModel::Row> BuildDayViewRows(const CalendarStore& store, const QDate& day, const QString& timeFormat)
{
    // The occurrences are fetched once and scanned again for each hour, so entries within one hour
    // keep the order the store returned them in.
    const QList<CalendarOccurrence> occurrences = store.OccurrencesOn(day);
    QList<CalendarDayModel::Row> rows;
    rows.reserve(24 + occurrences.size());
    for (int h = 0; h < 24; ++h) {
        CalendarDayModel::Row hourRow;
        hourRow.hour = h;
        hourRow.text = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
        hourRow.instant = QDateTime(day, QTime(h, 0));
        rows << hourRow;
        for (const CalendarOccurrence& o : occurrences) {
            // An occurrence at 09:30 is passed over until h is 9 and so lands right after the
            // "09:00" row. An invalid start time has hour -1 and gets no row.
            if (o.start.time().hour() != h)
                continue;
            CalendarDayModel::Row r;
            r.entry = true;
            r.hour = h;
            r.title = o.title;
            r.startLine = o.startLine;
            // The entry's time of day on the shown day (a repeating entry started on another).
            const QTime t = o.start.time();
            // Rebuilding the time from hour, minute and second drops milliseconds; deleteRow hands
            // this instant to the store for matching.
            r.instant = QDateTime(day, QTime(t.hour(), t.minute(), t.second()));
            r.text = QStringLiteral("   ") + TimeText(t, timeFormat) + QStringLiteral(" - ") + QString::fromUtf8(o.title);
            rows << r;
        }
    }
    return rows;
}

CalendarDayModel::CalendarDayModel(CalendarStore* store, const QString& timeFormat, QObject* parent)
    : QAbstractListModel(parent), store_(store), timeFormat_(timeFormat), day_(QDate::currentDate())
{
    // A null store is allowed: the model then simply has no rows. With a store, its change signal
    // keeps the snapshot current without help from the view.
    if (store)
        connect(store, &CalendarStore::entriesChanged, this, &CalendarDayModel::refresh);
    refresh();
}

void CalendarDayModel::setDay(const QDate& day)
{
    day_ = day;
    refresh();
}

void CalendarDayModel::refresh()
{
    // The whole list is replaced inside a model reset, so row numbers and indexes obtained before
    // a refresh must not be used afterwards. store_ is a QPointer and turns null if the store is
    // destroyed, which leaves the list empty.
    beginResetModel();
    rows_ = store_ ? BuildDayViewRows(*store_, day_, timeFormat_) : QList<Row>();
    endResetModel();
}

int CalendarDayModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CalendarDayModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole: return r.text;
    case IsEntryRole: return r.entry;
    case HourRole: return r.hour;
    case TitleRole: return r.title;
    case StartLineRole: return r.startLine;
    case InstantRole: return r.instant;
    default: return {};
    }
}

int CalendarDayModel::hourRow(int hour) const
{
    // Entry rows push later hour rows down, so the position has to be searched: with two entries
    // at 03:00, hour 8 is at row 10 instead of 8. The result is -1 for an hour outside 0 to 23 or
    // when the list is empty.
    for (int i = 0; i < rows_.size(); ++i)
        if (!rows_[i].entry && rows_[i].hour == hour)
            return i;
    return -1;
}

std::optional<int> CalendarDayModel::hourAtOrAbove(int row) const
{
    if (row < 0 || row >= rows_.size())
        return std::nullopt;
    // No upward search is needed, because an entry row carries the same hour as the hour row it
    // stands under.
    return rows_[row].hour;
}

std::optional<CalendarDayModel::EntryRef> CalendarDayModel::entryAt(int row) const
{
    if (row < 0 || row >= rows_.size() || !rows_[row].entry)
        return std::nullopt;
    return EntryRef{rows_[row].title, rows_[row].instant};
}

WriteResult CalendarDayModel::deleteRow(int row, int* removed)
{
    if (removed)
        *removed = 0;
    // entryAt returns copies of the title and instant, so they stay valid even if the delete
    // causes a refresh that replaces rows_. Hour rows and rows outside the list stop here with a
    // default result and a removed count of 0.
    const auto ref = entryAt(row);
    if (!ref || !store_)
        return WriteResult();
    return store_->DeleteMatchingEntries(ref->title, ref->instant, removed);
}

QStringList RepeatKindTexts(const AppState& app)
{
    const QStringList builtIn = RepeatKindTexts();
    // The language lines pair with the built-in texts by position, so both lists must keep the
    // same order and length.
    const int lines[] = {766, 768, 769, 789};
    QStringList out;
    for (int i = 0; i < 4; ++i)
        out << LanguageText(app, lines[i], builtIn[i]);
    return out;
}

QStringList RepeatKindTexts()
{
    // The position in this list is the kindIndex of a draft, which is cast directly to and from
    // RepeatKind. Reordering the texts would store a different repeat kind than the one shown.
    return {QStringLiteral("Once"), QStringLiteral("Once a week"), QStringLiteral("Once a month"),
            QStringLiteral("Once a year")};
}

CalendarEntryDraft NewEntryDraft(const CalendarEntryDraft& previous, const QDateTime& at, const QString& timeFormat)
{
    // openedLines stays empty in the fresh draft, and that is what makes SaveEntryDraft add an
    // entry instead of replacing one.
    CalendarEntryDraft d;
    d.kindIndex = previous.kindIndex;
    d.remind = previous.remind;
    d.startDate = d.endDate = at.date();
    d.startTimeText = d.endTimeText = TimeText(at.time(), timeFormat);
    return d;
}

CalendarEntryDraft DraftFromEntry(const CalendarEntry& entry, const QString& timeFormat)
{
    CalendarEntryDraft d;
    d.title = QString::fromUtf8(entry.title);
    d.note = QString::fromUtf8(entry.note);
    d.kindIndex = int(entry.kind());
    d.remind = entry.remind();
    d.startDate = entry.startTime.date();
    d.endDate = entry.endTime.date();
    d.startTimeText = TimeText(entry.startTime.time(), timeFormat);
    d.endTimeText = TimeText(entry.endTime.time(), timeFormat);
    // These lines identify the entry to replace on save, so they must stay as they were read while
    // the other fields are edited.
    d.openedLines = entry.lines();
    return d;
}

std::optional<QTime> ParseTimeText(const QString& text, const QString& timeFormat)
{
    const QString t = text.trimmed();
    // The dialog's own format is tried first, then the fixed ones in order until one gives a valid
    // time. "9:05 PM" fails both 24-hour patterns and the one with seconds, then matches "h:mm AP"
    // as 21:05.
    QTime time = QLocale::system().toTime(t, timeFormat.isEmpty() ? LongTimeFormat() : timeFormat);
    for (const char* f : {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"}) {
        if (time.isValid())
            break;
        time = QTime::fromString(t, QString::fromLatin1(f));
    }
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<CalendarEntryValues> EntryValuesFromDraft(const CalendarEntryDraft& draft, const QString& timeFormat,
                                                        QString* error)
{
    const auto start = ParseTimeText(draft.startTimeText, timeFormat);
    const auto end = ParseTimeText(draft.endTimeText, timeFormat);
    if (!start || !end || !draft.startDate.isValid() || !draft.endDate.isValid()) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid time").arg(!start ? draft.startTimeText : draft.endTimeText);
        return std::nullopt;
    }
    CalendarEntryValues v;
    v.title = draft.title;
    // The index is clamped to the four kinds, so -1, as a combo box reports without a selection,
    // becomes 0, the first kind.
    v.kind = RepeatKind(qBound(0, draft.kindIndex, 3));
    v.note = draft.note;
    v.start = QDateTime(draft.startDate, *start);
    v.end = QDateTime(draft.endDate, *end);
    v.remind = draft.remind;
    return v;
}

WriteResult SaveEntryDraft(CalendarStore& store, const CalendarEntryDraft& draft, const QString& timeFormat,
                           QString* error)
{
    QString why;
    // Nothing reaches the store until the whole draft has been converted. A failure is reported
    // both through error and in the returned result, so a caller can use either.
    const auto values = EntryValuesFromDraft(draft, timeFormat, &why);
    if (!values) {
        if (error)
            *error = why;
        return WriteResult{false, why};
    }
    return draft.openedLines.isEmpty() ? store.AddCalendarEntry(*values)
                                       : store.ReplaceCalendarEntry(draft.openedLines, *values);
}

WriteResult AddDroppedMails(CalendarStore& store, const QList<DroppedMail>& mails, const QDateTime& at)
{
    WriteResult last;
    for (const DroppedMail& m : mails) {
        // Repeat kind and note are not set here and keep the defaults of CalendarEntryValues.
        CalendarEntryValues v;
        v.title = m.from + QStringLiteral(": ") + m.subject;
        v.start = v.end = at;
        v.remind = true;
        const WriteResult r = store.AddCalendarEntry(v);
        // A failed entry does not stop the loop: with three mails of which the second fails, the
        // first and third are still added and the second's failure is returned. If several fail,
        // the last one is reported.
        if (!r)
            last = r;
    }
    return last;
}

}  // namespace vexo
