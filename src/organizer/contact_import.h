#pragma once
// Contact import: CSV files through the import window (`TIMContacts`), LDIF files, and the
// address-book file of the Windows Address Book, which has no counterpart here.
//
// Import files are read as UTF-8 when they are (with or without a byte-order mark), else as
// Windows-1252; the contact fields take the texts in the ANSI code page, cut to their capacity.
// Each import ends with ReloadContactLists.

#include "core/profile/contact_store.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vexo {

class ContactBook;
class UserPrompt;

QString DecodeImportText(const QByteArray& bytes);

// A CSV table: ";" separates fields; the first line gives the field names and every further
// non-empty line is a row; a backslash takes the next character literally, and a backslash
// followed by n or N stands for a line break (CR LF).
class CsvTable {
public:
    static CsvTable Parse(const QByteArray& bytes);
    // Nothing (and `error` set) when the file cannot be read.
    static std::optional<CsvTable> Load(const QString& path, QString* error = nullptr);

    int fieldCount() const { return int(names_.size()); }
    // Field numbers count from 1.
    QString fieldName(int n) const { return names_.value(n - 1); }
    int rowCount() const { return int(rows_.size()); }
    // A row's value of field n (empty where the row has fewer fields).
    QString value(int row, int n) const { return rows_.value(row).value(n - 1); }
    // The import window's list of the columns: n, ": ", the field's name, ": ", its first row's value.
    QStringList columnLines() const;

private:
    QStringList names_;
    QList<QStringList> rows_;
};

// The twelve mapping boxes of the import window in their order (`ComboBox1` ... `ComboBox12`):
// the contact field each fills and its label.
struct CsvMappingBox {
    ContactField field;
    const char* label;
};
const QList<CsvMappingBox>& CsvMappingBoxes();
// The items of every box for a table of `fieldCount` fields: "1" ... count, then "Nil".
QStringList CsvMappingItems(int fieldCount);

// Every box must hold "Nil" or the number of one of the table's fields; the first box that does
// not is named in the message. Checked before the first row is imported.
std::optional<QString> ValidateCsvMapping(const QStringList& boxTexts, int fieldCount);

struct ContactImportResult {
    bool ok = true;
    QString error;  // why it stopped (the contacts added before it stay)
    int added = 0;
    int skipped = 0;  // names already stored that were not renamed, records without a name
};

// `AddImportedContact`: appended when no stored contact has the name; otherwise asks whether to
// rename (language line 155 followed by the name): Yes asks for a new name (caption "Name",
// prompt "Name:", cut to 50 characters) and tries again, No or a cancelled input drops it.
// `storedNames` are the names in the file (kept current as contacts are added).
enum class ImportedContact { Added, Dropped, Failed };
ImportedContact AddImportedContact(ContactRecord record, QSet<QByteArray>& storedNames, ContactStore& store,
                                   UserPrompt& prompt, QString* error = nullptr);

// "Start Import": the mapping is checked first; then for each row a contact is built from the
// boxes that are not "Nil" and added with AddImportedContact; at the end the lists are reloaded
// and "Finished" is shown.
ContactImportResult ImportCsvContacts(const CsvTable& table, const QStringList& boxTexts, ContactBook& contacts,
                                      UserPrompt& prompt);

// The 19 attribute names of LDIF contacts, in their order.
const QList<QByteArray>& LdifAttributeNames();

// `SplitLdifLine`: the key is the text before the first ":" (empty without one); the value is the
// text from the second character after that ":" to the end.
std::pair<QByteArray, QByteArray> SplitLdifLine(const QByteArray& line);

// The contacts of an LDIF file, each with `category`. Continuation lines (a line that begins
// with one blank) are joined to the line before; comment lines and a leading "version:" line are
// left out; a record starts at every line with the key of the first line. "::" values are
// base64 (UTF-8 text); "givenname" and "sn" are appended to the Name, the other mapped attributes
// set their field (a later line replacing an earlier one); attribute names are matched exactly.
QList<ContactRecord> ParseLdifContacts(const QByteArray& bytes, const QByteArray& category);

// "Import Contacts-ldi" with the chosen file: asks for the category every imported contact gets
// (cancelled: nothing is imported) and appends every contact with a name no stored contact has;
// the others are skipped silently. An empty path (no file chosen) only reloads the lists.
ContactImportResult ImportLdifContacts(const QString& path, ContactBook& contacts, UserPrompt& prompt);

// "Import Outlook-Wab": the Windows Address Book library does not exist on this system; the
// import fails with "Error loading WAB API" and imports nothing.
ContactImportResult ImportWabFile(const QString& path);

}  // namespace vexo
