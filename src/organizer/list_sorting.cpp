/*
 * Gives the organizer's tables their text comparison, sort state, header editing and one-line text
 * form. The comparison goes by UTF-16 code and not by locale. headerClicked only changes the
 * state; the owner of the rows has to sort them afterwards with compare().
 */
#include "organizer/list_sorting.h"

namespace vexo {

static inline ushort FoldAscii(ushort c)
{
    return (c >= 'A' && c <= 'Z') ? ushort(c + ('a' - 'A')) : c;
}

int CompareFoldedAscii(const QString& a, const QString& b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const ushort x = FoldAscii(a.at(i).unicode());
        const ushort y = FoldAscii(b.at(i).unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With a common start the shorter text sorts first: "Ann" before "Anna".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SetColumnHeader(QStringList& headers, int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= headers.size())
        return false;
    headers[section] = value.toString();
    return true;
}

void ColumnSortState::headerClicked(int clicked)
{
    // Compared before column is overwritten below, or each click would look like one on the sort
    // column.
    if (clicked == column)
        ascending = !ascending;
    else if (rule == NewColumn::Ascending)
        ascending = true;
    column = clicked;
}

QString SingleLineText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort u = text[i].unicode();
        // Only the CR is skipped; the LF then adds the single blank.
        if (u == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;  // CR LF is one break
        if (u == '\r' || u == '\n' || u == '\t' || u == 0x85 || u == 0x2028 || u == 0x2029)
            out.append(QLatin1Char(' '));
        else if (u >= 32 && u != 127)
            out.append(text[i]);
    }
    return out.trimmed();
}

}  // namespace vexo
