#pragma once
// The data side of the mail-groups window (`TForm12`) and the add-group dialog (`TForm11`): the
// groups of Addr.lst as the window's table (`MailGroupList`), the window's commands, and what the
// mail editor takes from a chosen group. The file format and its loading are those of the option
// lists (LoadMailGroups, SaveMailGroups).
//
// "Edit" leaves the group in the table until the dialog's Add replaces it: a dialog closed any
// other way keeps the group where it was.

#include "core/base/linefile.h"
#include "core/profile/option_lists.h"
#include "organizer/list_sorting.h"

#include <QAbstractTableModel>
#include <optional>

namespace vexo {

class ContactBook;
struct ContactRow;
class Session;

class MailGroupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name = 0, Members, ColumnCount };

    // `session` (may be null) refuses saves after an aborted start-up.
    explicit MailGroupModel(const QString& dataFolder, const Session* session = nullptr, QObject* parent = nullptr);

    // `LoadMailGroups`: the table from Addr.lst (no file: no groups).
    void load();
    // `SaveMailGroups`: Addr.lst from the table, in the order shown.
    WriteResult save();
    const QList<MailGroup>& groups() const { return groups_; }
    // The members text of a row (empty without one): what the editor's Groups command takes.
    QByteArray members(int row) const;

    // The add-group dialog's Add: a new row at the end, then the file is written. An edit begun
    // with beginEdit() is finished by it: the edited group leaves its place for the new row.
    WriteResult addGroup(const QString& name, const QByteArray& members);
    // "Edit": the row's name and members for the dialog; the row stays until addGroup().
    std::optional<MailGroup> beginEdit(int row);
    // The dialog closed without Add: the edit ends and the group stays.
    void cancelEdit() { editing_.reset(); }
    bool editing() const { return editing_.has_value(); }
    // "Delete": the row goes and the file is written.
    WriteResult deleteGroup(int row);
    // A header click (as in the contact tables).
    void sortByColumn(int column);
    const ColumnSortState& sortState() const { return sort_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column's header text (the language's, set through the view).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    struct Edit {
        int row;
        MailGroup group;
    };

    QString dataFolder_;
    const Session* session_;
    QList<MailGroup> groups_;
    std::optional<Edit> editing_;
    ColumnSortState sort_;
    QStringList headers_{QStringLiteral("Name"), QStringLiteral("Members")};
};

// The add-group dialog's two boxes, kept between uses.
struct AddGroupDialogState {
    QString name;        // Edit2 (Unicode)
    QByteArray members;  // Edit1 (ANSI)
    // "Contacts": the picked contacts' addresses appended, each followed by "; ".
    void appendPicked(ContactBook& contacts, const QList<ContactRow>& rows);
};

// What the editor's Groups command makes of a members text: the recipient is the text before its
// first ";" (the whole text without one), the Cc text the rest after it without its leading
// blanks. "a; b; c; " gives "a" and "b; c; ".
struct GroupRecipients {
    QByteArray to;
    QByteArray cc;
};
GroupRecipients SplitGroupMembers(const QByteArray& members);

}  // namespace vexo
