#pragma once
// The contact windows over the login's ContactBook (organizer/contact_book.h):
//
//   ContactListWindow    `TForm5` "Contacts": every contact in the table `ListView1` (Name, Mail,
//                        Phone, Mobile, Company, Category); its pop-up menu changes, deletes or
//                        writes to a contact; "New Contact" `BitBtn1`, "Close" `BitBtn2`
//   ContactEditorWindow  `TForm22` "Contacts": the twelve fields of one contact; "Save" `BitBtn1`
//                        (the default button), "Close" `BitBtn2`, "New Contact" `BitBtn3`
//   ContactPickerWindow  `TForm4` "Contacts": the contacts with check boxes and the category
//                        filter `ComboBox2`; shown modally by the mail editor's To, Cc and Bcc
//                        buttons and by the add-group dialog
//
// Escape closes each of them (closing hides: they live as long as the program); a click on a
// column header sorts the table by that column, a second click on it turns the order round.

#include "organizer/contact_book.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace vexo {

class AddressBook;

class ContactListWindow : public QDialog {
    Q_OBJECT
public:
    explicit ContactListWindow(AddressBook& book, QWidget* parent = nullptr);

    QTreeView* table() const { return table_; }
    QMenu* popupMenu() const { return popup_; }

    // "New Contact": the editor, emptied, for a new contact.
    void newContact();
    // "Change contact" and a double-click: the first selected contact in the editor.
    void changeContact();
    // "Delete Contact" and the Delete key: with exactly one row selected, asks and deletes every
    // contact of that name.
    void deleteContact();
    // "eMail": with exactly one row selected, a new mail to the contact's address.
    void emailContact();

private:
    void bind(ContactBook* contacts);

    AddressBook& book_;
    ContactTableModel empty_{ContactTableModel::Kind::List};
    QTreeView* table_;
    QMenu* popup_;
};

class ContactEditorWindow : public QDialog {
    Q_OBJECT
public:
    explicit ContactEditorWindow(AddressBook& book, QWidget* parent = nullptr);

    // The controls' texts as the editor's fields, and back.
    ContactEditorFields fields() const;
    void setFields(const ContactEditorFields& fields);

    // "Save": the contact over the one opened for change, or appended; the editor stays open,
    // emptied for the next contact.
    void save();
    // "New Contact": nothing opened for change, the ten edit boxes emptied.
    void newContact();

    QLineEdit* edit(const char* name) const;
    QComboBox* titleBox() const { return title_; }
    QComboBox* categoryBox() const { return category_; }

private:
    AddressBook& book_;
    QList<QLineEdit*> edits_;  // Name, Mail, Address, City, Zipcode, Country, Phone, Mobile, Company, Note
    QComboBox* title_;
    QComboBox* category_;
};

class ContactPickerWindow : public QDialog {
    Q_OBJECT
public:
    explicit ContactPickerWindow(AddressBook& book, QWidget* parent = nullptr);

    QTreeView* table() const { return table_; }
    QComboBox* filterBox() const { return filter_; }

    // The editor's To button: no check boxes, one row; after the picker closes (whatever way),
    // the bare address of the selected contact; nothing when no row is selected.
    std::optional<QByteArray> pickRecipient();
    // The editor's Cc and Bcc buttons: check boxes, every tick cleared first; after the picker
    // closes, the bare address of every ticked contact, each followed by "; ".
    QByteArray pickRecipients();
    // The same run for the add-group dialog: the ticked rows, in table order.
    QList<ContactRow> pickCheckedRows();

private:
    void bind(ContactBook* contacts);
    void prepare(bool checkBoxes);

    AddressBook& book_;
    ContactTableModel empty_{ContactTableModel::Kind::Picker};
    QTreeView* table_;
    QComboBox* filter_;
};

}  // namespace vexo
