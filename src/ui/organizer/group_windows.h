#pragma once
// The mail-group windows over the login's MailGroupModel (organizer/mail_groups.h):
//
//   MailGroupsWindow  `TForm12` "Mail-groups": the groups in `ListView1` (Name, Members);
//                     "Add" `Button1`, "Delete" `Button2`, "Edit" `Button3`, "OK" `BitBtn1`
//   AddGroupDialog    `TForm11` "Add group": the name `Edit2`, the members `Edit1`, "Contacts"
//                     `BitBtn1` (picks members from the contacts) and "Add" `Button1`
//
// Escape closes both. The dialog keeps its two texts between uses. An edit whose dialog is left
// without Add keeps the group where it was.

#include "organizer/mail_groups.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableView;

namespace vexo {

class AddressBook;

class MailGroupsWindow : public QDialog {
    Q_OBJECT
public:
    explicit MailGroupsWindow(AddressBook& book, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }

    // "Add": the add-group dialog with whatever its boxes hold.
    void addGroup();
    // "Edit": the selected group in the add-group dialog; its Add replaces the group.
    void editGroup();
    // "Delete": the selected group goes, and Addr.lst is written.
    void deleteGroup();

    // The mail editor's Groups command: the window shown modally (closed first when it is open);
    // then the selected group's first member as the recipient and the others as the Cc text
    // (both empty when no group is selected).
    GroupRecipients chooseGroup();

private:
    void bind(MailGroupModel* groups);
    int selectedRow() const;

    AddressBook& book_;
    MailGroupModel empty_{QString()};
    QTableView* table_;
};

class AddGroupDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddGroupDialog(AddressBook& book, QWidget* parent = nullptr);

    QLineEdit* nameBox() const { return name_; }
    QLineEdit* membersBox() const { return members_; }

    // Shows the dialog modally with `name` and `members` (an edit), or with what it holds.
    // True when it was left with Add.
    bool run();
    bool run(const QString& name, const QByteArray& members);

    // "Contacts": the picker with check boxes; the ticked contacts' addresses are appended to
    // the members, each followed by "; ".
    void pickContacts();
    // "Add": the group as a new row at the end of the table, Addr.lst written, the dialog closed.
    void addGroup();

    // Empties both boxes (a logout: nothing of the former user stays).
    void clear();

private:
    AddressBook& book_;
    QLineEdit* name_;
    QLineEdit* members_;
};

}  // namespace vexo
