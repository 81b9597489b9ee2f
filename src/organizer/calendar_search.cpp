/*
 * Fills a table with the calendar entries that hold every search word, and sorts and deletes
 * through it. A search copies each hit's stored lines into its row, so the table is a snapshot
 * that does not depend on entry positions. Sorting by date uses those copied lines, and a delete
 * hands them to the store, which looks for equal entries. Resets and row removals bracket the
 * changes to the rows, so attached views stay in step.
 */
#include "organizer/calendar_search.h"

#include "core/base/date_texts.h"

#include <algorithm>

namespace vexo {

// Only the space character cuts; a tab stays part of its word. Two blanks between words leave an
// empty piece, which is dropped.
QList<QByteArray> SplitSearchWords(const QByteArray& text)
{
    QList<QByteArray> words;
    for (const QByteArray& w : text.split(' '))
        if (!w.isEmpty())
            words << w;
    return words;
}

bool EntryMatchesWords(const CalendarEntry& entry, const QList<QByteArray>& words)
{
    // all_of holds for an empty list, so without this test a text of blanks would list the whole
    // calendar.
    if (words.isEmpty())
        return false;
    return std::all_of(words.begin(), words.end(), [&](const QByteArray& w) {
        return entry.title.contains(w) || entry.note.contains(w);
    });
}

CalendarSearchModel::CalendarSearchModel(CalendarStore* store, QObject* parent)
    : QAbstractTableModel(parent), store_(store)
{
}

void CalendarSearchModel::setHeaders(const QStringList& headers)
{
    // A shorter list leaves the remaining captions as they were, and surplus texts are ignored.
    for (int i = 0; i < ColumnCount && i < headers.size(); ++i)
        headers_[i] = headers[i];
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void CalendarSearchModel::clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool CalendarSearchModel::search(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    const QList<QByteArray> words = SplitSearchWords(text);
    beginResetModel();
    rows_.clear();
    if (store_) {
        for (const CalendarEntry& e : store_->entries()) {
            if (!EntryMatchesWords(e, words))
                continue;
            CalendarSearchRow row;
            row.caption = QString::fromUtf8(e.title);
            // A damaged entry is listed (so that it can be found and deleted) without its dates.
            if (!e.damaged) {
                row.from = QString::fromUtf8(MailDateToStr(e.startTime.date(), dateFormatIndex_));
                row.to = QString::fromUtf8(MailDateToStr(e.endTime.date(), dateFormatIndex_));
            }
            row.note = QString::fromUtf8(e.note);
            row.entryLines = e.lines();
            rows_ << row;
        }
    }
    // Each search starts over with the From column, whatever header was clicked before. Sorting
    // inside the reset keeps views from seeing the file order first.
    sort_ = ColumnSortState(ColumnSortState::NewColumn::Ascending, From);
    sortRows();
    endResetModel();
    return true;
}

void CalendarSearchModel::sortRows()
{
    // Dates sort by the stored lines because the shown text has only the day and varies with the
    // date format, while the stored line also holds the time.
    auto key = [this](const CalendarSearchRow& r) {
        switch (sort_.column) {
        case Caption: return r.caption;
        case From: return QString::fromLatin1(r.startLine());
        case To: return QString::fromLatin1(r.endLine());
        default: return r.note;
        }
    };
    // Rows with equal keys keep their former order.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const CalendarSearchRow& a, const CalendarSearchRow& b) {
        return sort_.compare(key(a), key(b)) < 0;
    });
}

void CalendarSearchModel::sortByColumn(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    sort_.headerClicked(column);
    beginResetModel();
    sortRows();
    endResetModel();
}

WriteResult CalendarSearchModel::deleteRows(const QList<int>& rows)
{
    QList<ByteLines> lines;
    QList<int> sorted = rows;
    // Sorted and without doubles, {4, 1, 4} becomes {1, 4}, so no row is removed twice.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int r : sorted)
        if (r >= 0 && r < rows_.size())
            lines << rows_[r].entryLines;
    WriteResult result;
    if (store_ && !lines.isEmpty())
        result = store_->DeleteEntriesWithLines(lines);
    // Removal runs from the highest row down, as taking row 1 first would turn row 4 into row 3.
    // It happens even after a failed save, because the store has dropped the entries from memory
    // by then.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (*it < 0 || *it >= rows_.size())
            continue;
        beginRemoveRows(QModelIndex(), *it, *it);
        rows_.removeAt(*it);
        endRemoveRows();
    }
    return result;
}

int CalendarSearchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int CalendarSearchModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CalendarSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole)
        return {};
    const CalendarSearchRow& r = rows_[index.row()];
    switch (index.column()) {
    case Caption: return r.caption;
    case From: return r.from;
    case To: return r.to;
    case Note: return r.note;
    default: return {};
    }
}

QVariant CalendarSearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return headers_[section];
}

bool CalendarSearchModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= ColumnCount)
        return false;
    headers_[section] = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

}  // namespace vexo
