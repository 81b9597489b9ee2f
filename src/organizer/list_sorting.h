#pragma once
// The column sorting of the organizer's tables and the text forms they share.
//
// Two header-click rules are in use:
//   - the contact list, the contact picker and the mail groups: a click on the sort column toggles
//     the direction; a click on another column makes it the sort column and keeps the direction;
//   - the calendar search results: a click on the sort column toggles the direction; another
//     column becomes the sort column in ascending order.
// Rows compare with only the letters A to Z folded to one case (every other character by its
// code), the result turned round when the direction is descending.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace vexo {

// Negative, zero or positive as `a` sorts before, with or after `b`, A-Z folded.
int CompareFoldedAscii(const QString& a, const QString& b);

struct ColumnSortState {
    enum class NewColumn { KeepDirection, Ascending };

    explicit ColumnSortState(NewColumn rule = NewColumn::KeepDirection, int column = 0)
        : rule(rule), column(column) {}

    // A click on the header of `clicked`.
    void headerClicked(int clicked);
    // The comparison of two rows' texts in the sort column, turned round when descending.
    int compare(const QString& a, const QString& b) const
    {
        const int c = CompareFoldedAscii(a, b);
        return ascending ? c : -c;
    }

    NewColumn rule;
    int column;
    bool ascending = true;
};

// A table model's setHeaderData: the text of horizontal header `section` of `headers` (display
// or edit role). False, changing nothing, for any other header.
bool SetColumnHeader(QStringList& headers, int section, Qt::Orientation orientation, const QVariant& value, int role);

// A text from outside (a feed's title, a name) on one line: CR, LF and TAB become blanks, other
// control characters go, and the ends are trimmed.
QString SingleLineText(const QString& text);

}  // namespace vexo
