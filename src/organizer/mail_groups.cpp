/*
 * Holds the mail groups in the order shown and writes them all after each add or delete. Sorting
 * changes the order in memory alone, which reaches the file with the next save. An edit is a
 * remembered row and a copy of its group: beginEdit stores them, and addGroup removes that group
 * and appends the new one, or cancelEdit forgets them. Each change of the rows is wrapped in the
 * model's begin and end calls, which attached views depend on.
 */
#include "organizer/mail_groups.h"

#include "core/charset/charset.h"
#include "core/profile/profile_error.h"
#include "organizer/contact_book.h"

#include <algorithm>

namespace vexo {

MailGroupModel::MailGroupModel(const QString& dataFolder, const Session* session, QObject* parent)
    : QAbstractTableModel(parent), dataFolder_(dataFolder), session_(session)
{
}

void MailGroupModel::load()
{
    beginResetModel();
    groups_ = LoadMailGroups(dataFolder_);
    // A remembered row would point into the old list.
    editing_.reset();
    endResetModel();
}

WriteResult MailGroupModel::save()
{
    if (SavesRefused(session_))
        return RefusedSave();
    return SaveMailGroups(dataFolder_, groups_);
}

QByteArray MailGroupModel::members(int row) const
{
    return row >= 0 && row < groups_.size() ? groups_[row].members : QByteArray();
}

WriteResult MailGroupModel::addGroup(const QString& name, const QByteArray& members)
{
    if (editing_) {
        // The edited group, where it is now (the table may have been sorted meanwhile).
        int at = editing_->row;
        // The remembered row is tried first, and the search by content runs only if another group
        // is there now. If the edited group was deleted meanwhile, at stays -1 and the new group
        // is just appended.
        if (at >= groups_.size() || groups_[at].name != editing_->group.name
            || groups_[at].members != editing_->group.members) {
            at = -1;
            for (int i = 0; i < groups_.size(); ++i)
                if (groups_[i].name == editing_->group.name && groups_[i].members == editing_->group.members) {
                    at = i;
                    break;
                }
        }
        editing_.reset();
        if (at >= 0) {
            beginRemoveRows(QModelIndex(), at, at);
            groups_.removeAt(at);
            endRemoveRows();
        }
    }
    // Counted after the removal: editing one of three groups leaves two, so the new row is 2.
    const int row = int(groups_.size());
    beginInsertRows(QModelIndex(), row, row);
    groups_.append(MailGroup{name, members});
    endInsertRows();
    return save();
}

std::optional<MailGroup> MailGroupModel::beginEdit(int row)
{
    if (row < 0 || row >= groups_.size())
        return std::nullopt;
    // The copy lets addGroup find the group again after a sort; an edit already open is replaced.
    editing_ = Edit{row, groups_[row]};
    return groups_[row];
}

WriteResult MailGroupModel::deleteGroup(int row)
{
    if (row < 0 || row >= groups_.size())
        return WriteResult();
    beginRemoveRows(QModelIndex(), row, row);
    groups_.removeAt(row);
    endRemoveRows();
    // Rows below the deleted one move up: with row 3 in edit, deleting row 1 makes it row 2.
    if (editing_ && editing_->row > row)
        --editing_->row;
    return save();
}

void MailGroupModel::sortByColumn(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // Comes before the sort, because compare() reads the column and direction set here.
    sort_.headerClicked(column);
    beginResetModel();
    auto key = [&](const MailGroup& g) { return sort_.column == Name ? g.name : AnsiToUnicode(g.members); };
    // Groups with equal keys keep their order in both directions, since compare() turns the sign
    // and the list is not reversed.
    std::stable_sort(groups_.begin(), groups_.end(),
                     [&](const MailGroup& a, const MailGroup& b) { return sort_.compare(key(a), key(b)) < 0; });
    endResetModel();
}

// A valid parent is a cell, and cells of a flat table have no children.
int MailGroupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(groups_.size()); }
int MailGroupModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MailGroupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= groups_.size() || role != Qt::DisplayRole)
        return {};
    const MailGroup& g = groups_[index.row()];
    return index.column() == Name ? g.name : AnsiToUnicode(g.members);
}

QVariant MailGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return {};
    return headers_[section];
}

bool MailGroupModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (!SetColumnHeader(headers_, section, orientation, value, role))
        return false;
    // Views repaint a header on this signal, so it is sent only for an accepted change.
    emit headerDataChanged(orientation, section, section);
    return true;
}

void AddGroupDialogState::appendPicked(ContactBook& contacts, const QList<ContactRow>& rows)
{
    members += contacts.PickedAddresses(rows);
}

GroupRecipients SplitGroupMembers(const QByteArray& members)
{
    const qsizetype semicolon = members.indexOf(';');
    if (semicolon < 0)
        return {members, QByteArray()};
    QByteArray rest = members.mid(semicolon + 1);
    qsizetype blanks = 0;
    // Only the blanks right after the first semicolon go; later separators stay in the Cc text.
    while (blanks < rest.size() && rest[blanks] == ' ')
        ++blanks;
    return {members.left(semicolon), rest.mid(blanks)};
}

}  // namespace vexo
