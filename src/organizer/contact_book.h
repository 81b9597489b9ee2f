#pragma once
// The data side of the contact windows: the contact list window (`TForm5`), the contact editor
// (`TForm22`) and the contact picker (`TForm4`), over the contact store of Contact.dat.
//
// ContactBook holds the tables of the list window and the picker as item models, the main
// window's quick-contacts lines, and the decisions of every command: change, new, save, delete,
// write to a contact, and the two look-ups that turn a shown name or address into the address to
// write to. Everything runs on the GUI thread.
//
// A contact opened for change is remembered by its record number, so that saving it overwrites
// that record even when another contact has the same name; a new contact is always appended.

#include "core/profile/contact_store.h"
#include "organizer/list_sorting.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QStringList>
#include <optional>

namespace vexo {

class CollectedAddressList;
class Session;
class UserPrompt;
struct OptionLists;
struct Settings;

// One row of a contact table: the record and its number in Contact.dat.
struct ContactRow {
    int recordIndex = -1;
    ContactRecord record;
    QString text(ContactField f) const;
    QByteArray name() const { return record.name(); }
};

// The list window's table (Name, Mail, Phone, Mobile, Company, Category) or the picker's (Name,
// Mail, Company, Category, with check boxes in its Cc/Bcc and group modes).
class ContactTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { List, Picker };
    explicit ContactTableModel(Kind kind, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    // The record field of a column.
    ContactField columnField(int column) const { return columns_.value(column, ContactField::Name); }

    // Replaces the rows (sorted with the current sort column and direction); check marks go.
    void setRows(const QList<ContactRow>& rows);
    const QList<ContactRow>& rows() const { return rows_; }
    const ContactRow* row(int r) const { return r >= 0 && r < rows_.size() ? &rows_[r] : nullptr; }

    // A header click (same column: the direction turns; another column keeps the direction).
    void sortByColumn(int column);
    const ColumnSortState& sortState() const { return sort_; }

    // The picker's modes: check boxes on (Cc, Bcc, the group dialog) or off (To).
    void setCheckable(bool on);
    bool checkable() const { return checkable_; }
    void clearChecks();
    void setChecked(int row, bool on);
    // The checked rows, in table order.
    QList<ContactRow> checkedRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column's header text (the language's, set through the view).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    void setHeaders(const QStringList& headers);

private:
    void sortRows();

    Kind kind_;
    QList<ContactField> columns_;
    QStringList headers_;
    QList<ContactRow> rows_;
    QList<bool> checked_;
    bool checkable_ = false;
    ColumnSortState sort_;
};

// The contact editor's twelve controls (Unicode texts). Title and Category are editable boxes
// that start with "Mr" and "Business".
struct ContactEditorFields {
    QString name, mail, address, city, zipcode, country, phone, mobile, company;
    QString title = QStringLiteral("Mr");
    QString note;
    QString category = QStringLiteral("Business");

    static ContactEditorFields FromRecord(const ContactRecord& record);
    // The texts in the ANSI code page, each cut to its field's capacity; reserved bytes zero.
    ContactRecord toRecord() const;
    // The ten edit boxes emptied; Title and Category keep their texts.
    void clearEditBoxes();
};

// The items of the editor's Title and Category boxes and of the picker's filter box.
QStringList ContactTitleItems();
QStringList ContactCategoryItems();
QStringList ContactFilterItems();

// The options the contact windows follow (Setup.ini lines 58, 23 and 52).
struct ContactOptions {
    bool namesInQuickList = true;   // "Show contact/contact+mail-address in main-window"
    bool autofillAddresses = true;  // "Autofill eMail-Addresses"
    bool addToTrusted = true;       // "Add contacts and people you write an eMail to the trusted addresses."

    static ContactOptions FromSettings(const Settings& settings);
};

// What the "eMail" command opens: a new mail from the default account to `recipient`, its
// address box filled from the collected addresses only when `autofill`.
struct ContactMailRequest {
    QByteArray recipient;
    bool autofill = true;
};

class ContactBook : public QObject {
    Q_OBJECT
public:
    // `optionLists` holds the options window's trusted list (MList.dat).
    ContactBook(ContactStore& store, CollectedAddressList& collected, Session& session, OptionLists& optionLists,
                QObject* parent = nullptr);

    void setOptions(const ContactOptions& options);
    const ContactOptions& options() const { return options_; }

    ContactStore& store() { return store_; }
    ContactTableModel* listModel() { return &list_; }
    ContactTableModel* pickerModel() { return &picker_; }
    // The main window's quick-contacts lines: per contact with an address its name (or, with the
    // option off, its address), sorted.
    const QStringList& quickContacts() const { return quick_; }

    // `ReloadContactLists`: the list window's table, the picker's (every contact, whatever its
    // filter shows) and the quick-contacts lines from the file. On a file error the lists keep
    // what they showed and `error` says why.
    bool ReloadContactLists(QString* error = nullptr);
    // The picker's filter box changed: the contacts whose Category is the text, or every contact
    // for exactly "All".
    bool applyPickerFilter(const QString& text, QString* error = nullptr);

    // "New Contact": nothing is remembered; the editor's ten edit boxes are emptied.
    void beginNewContact(ContactEditorFields& editor);
    // "Change contact" and a double-click on the list window's row: the row's record is loaded
    // into the editor and remembered for the next save. False when the row is not there or the
    // record cannot be read.
    bool changeContact(int listRow, ContactEditorFields& editor, QString* error = nullptr);
    // The editor's Save: over the record opened for change, or appended for a new contact; the
    // address goes to the trusted list (with the option on) and to the collected addresses; the
    // lists are reloaded and the editor's edit boxes emptied for the next contact.
    bool saveContact(ContactEditorFields& editor, QString* error = nullptr);
    QByteArray editedContactName() const { return editedName_; }
    int editedRecord() const { return editedRecord_; }

    // "Delete Contact" and the Delete key: with exactly one row selected, asks (language line
    // 616 followed by the name) and on Yes deletes every contact of that name.
    enum class DeleteOutcome { NotApplicable, Declined, Deleted, Failed };
    DeleteOutcome deleteContact(const QList<int>& selectedRows, UserPrompt& prompt, QString* error = nullptr);

    // "eMail": with exactly one row selected, the mail to open. The collected addresses are
    // never emptied by it.
    std::optional<ContactMailRequest> emailContact(const QList<int>& selectedRows) const;

    // `LookupContactAddress`: by Name with the quick-contacts option on, by Mail with it off;
    // `LookupContactAddressByName`: by Name. The last match in file order gives its
    // NormalizeAddress(Mail); empty when none matches.
    QByteArray LookupContactAddress(const QByteArray& text);
    QByteArray LookupContactAddressByName(const QByteArray& name);
    // The picker's closing in the Cc, Bcc and group modes: for every given row, in order, the bare
    // address of the contact of that name followed by "; " ("; " alone without one).
    QByteArray PickedAddresses(const QList<ContactRow>& rows);
    // The To mode: the bare address of the contact of the selected row's name.
    QByteArray PickedAddress(const ContactRow& row);

signals:
    // The file changed (save, delete, an import): the windows' lists are current again.
    void contactsChanged();

private:
    bool walk(QList<ContactRow>& rows, QString* error);
    void addToTrusted(const QByteArray& mail);
    QByteArray lookup(const QByteArray& text, bool byName);

    ContactStore& store_;
    CollectedAddressList& collected_;
    Session& session_;
    OptionLists& optionLists_;
    ContactOptions options_;
    ContactTableModel list_{ContactTableModel::Kind::List};
    ContactTableModel picker_{ContactTableModel::Kind::Picker};
    QStringList quick_;
    QByteArray editedName_;
    int editedRecord_ = -1;
};

}  // namespace vexo
