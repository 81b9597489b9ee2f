#pragma once
// The calendar search: every entry whose title or note holds all the words of the search text,
// listed in the search results window (`TForm20`, table `TntListView1`) as an item model that
// sorts by header clicks and deletes through the calendar store.

#include "organizer/calendar_store.h"
#include "organizer/list_sorting.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace vexo {

// The search text (UTF-8) cut at blanks: runs of blanks separate words, no word is empty.
QList<QByteArray> SplitSearchWords(const QByteArray& text);
// A hit: every word occurs, case-sensitively, in the title or in the note (each word in either).
// No words: no hit.
bool EntryMatchesWords(const CalendarEntry& entry, const QList<QByteArray>& words);

// One result row: the shown columns and the entry's stored lines.
struct CalendarSearchRow {
    QString caption;    // the title
    QString from, to;   // the start's and end's date in the date-format order
    QString note;
    ByteLines entryLines;  // the six stored lines (start, title, end, kind, note, remind)
    const QByteArray& startLine() const { return entryLines[0]; }
    const QByteArray& endLine() const { return entryLines[2]; }
};

class CalendarSearchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Caption = 0, From, To, Note, ColumnCount };

    explicit CalendarSearchModel(CalendarStore* store, QObject* parent = nullptr);

    // The calendar searched and deleted from (the results window outlives a login: each login
    // puts its own, null after the logout). The rows found so far stay until the next search.
    void setStore(CalendarStore* store) { store_ = store; }
    // No rows (a logout leaves nothing of the former user's calendar in the table).
    void clear();

    // The date-format setting (Setup.ini line 51) for the From and To columns.
    void setDateFormatIndex(int index) { dateFormatIndex_ = index; }
    // The column captions (language lines 762 to 765 over the built-in ones).
    void setHeaders(const QStringList& headers);

    // The search button: nothing happens for an empty text (false: the window is not shown);
    // otherwise the table is refilled with the hits in file order, sorted by the From column
    // ascending, and the window is shown (true), empty when a text of blanks held no word.
    bool search(const QByteArray& text);

    // A header click: the sort column toggles its direction; another column sorts ascending.
    // Caption by the titles, From and To by the stored start and end lines (as text), Note by
    // the notes, A-Z folded.
    void sortByColumn(int column);
    const ColumnSortState& sortState() const { return sort_; }

    // The pop-up "Delete": every entry equal in all six lines to a selected row goes from the
    // calendar, and the selected rows from the table (also rows whose entry is gone already).
    // Other rows stay until the next search, even when their entry went with these.
    WriteResult deleteRows(const QList<int>& rows);

    const QList<CalendarSearchRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column caption from the language texts.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    void sortRows();

    QPointer<CalendarStore> store_;
    QList<CalendarSearchRow> rows_;
    ColumnSortState sort_{ColumnSortState::NewColumn::Ascending, From};
    int dateFormatIndex_ = 0;
    QStringList headers_{QStringLiteral("Caption"), QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Note")};
};

}  // namespace vexo
