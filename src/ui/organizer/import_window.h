#pragma once
// `TIMContacts` "Import contacts": a CSV file's columns in `ListBox1`, and for each contact field
// a box `ComboBox1` ... `ComboBox12` that names the column holding it (1-based) or "Nil";
// "Open CSV-File" `Button1`, "Start Import" `Button2` (enabled once a file was opened). The
// mapping is checked before the first row is imported.
//
// The two other imports of the main menu run from here too: "Import Contacts-ldi" (an LDIF
// file, the category asked for) and "Import Outlook-Wab", which says that the Windows Address
// Book does not exist on this system.

#include "organizer/contact_import.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QListWidget;
class QPushButton;

namespace vexo {

class AddressBook;

class ImportContactsWindow : public QDialog {
    Q_OBJECT
public:
    explicit ImportContactsWindow(AddressBook& book, QWidget* parent = nullptr);

    // The open dialog: a file for `caption` and `filter`; empty when none was chosen. The file
    // dialog of the desktop unless a test puts its own.
    std::function<QString(const QString& caption, const QString& filter)> chooseFile;

    // "Open CSV-File": the file's columns listed and every box set to "Nil".
    void openCsvFile();
    // "Start Import": every row as a contact, through the boxes; "Finished" at the end.
    void startImport();
    // "Import Contacts-ldi".
    void importLdif();
    // "Import Outlook-Wab".
    void importWab();

    // The table and the lists emptied (a logout).
    void clear();

    QListWidget* columnList() const { return columns_; }
    QComboBox* mappingBox(int i) const { return boxes_.value(i); }  // 0: ComboBox1 (Name)
    QPushButton* startButton() const { return start_; }
    const std::optional<CsvTable>& table() const { return table_; }

private:
    AddressBook& book_;
    QListWidget* columns_;
    QList<QComboBox*> boxes_;
    QPushButton* open_;
    QPushButton* start_;
    std::optional<CsvTable> table_;
};

}  // namespace vexo
