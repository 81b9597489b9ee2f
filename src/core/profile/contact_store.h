#pragma once
// Contact.dat: the address book, a plain sequence of 815-byte records (no header, no count). The
// twelve text fields of a record are short strings (a length byte, then the characters) stored
// scrambled one by one with EncryptText, keyed with the program password or, without one, with
// the fixed default contact key. A record is held in clear form in memory and scrambled only on
// its way into the file. Only the GUI thread uses the store.
//
// Rewrites of the whole file (deleting contacts, re-keying) build the new file as temp.dat and
// rename it over Contact.dat in one step; a missing Contact.dat with a temp.dat beside it is
// recovered at Open.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

namespace vexo {

class Session;

inline constexpr const char* kContactFile = "Contact.dat";
inline constexpr const char* kContactWorkFile = "temp.dat";
// The contact file re-keyed for a program-password change, installed once the whole change has
// gone through (core/upkeep/password_change.h).
inline constexpr const char* kContactRekeyFile = "ContactNew.dat";
inline constexpr int kContactRecordSize = 815;

enum class ContactField : int {
    Name = 0, Mail, Address, City, Zipcode, Country, Phone, Mobile, Company, Title, Note, Category, Count
};

// Offset of the field's length byte, and how many characters it holds.
int ContactFieldOffset(ContactField field);
int ContactFieldCapacity(ContactField field);

// One 815-byte record. The reserved bytes (662 to 814) are kept as they are.
class ContactRecord {
public:
    ContactRecord();  // all zero
    explicit ContactRecord(const QByteArray& bytes);  // the first 815 bytes (zero-padded)

    const QByteArray& bytes() const { return bytes_; }
    // The field's text: its length byte's count of characters (at most the capacity).
    QByteArray field(ContactField f) const;
    // Puts a text into the field, cut to the capacity.
    void setField(ContactField f, const QByteArray& text);
    QByteArray name() const { return field(ContactField::Name); }

private:
    QByteArray bytes_;
};

// The key of the contact file: the program password, or the default contact key without one.
QByteArray ContactKey(const QByteArray& programPassword);

// Codec: every text field re-coded with `key` (DecryptText / EncryptText), cut to its capacity;
// the reserved bytes pass unchanged.
ContactRecord DecodeContactRecord(const ContactRecord& record, const QByteArray& key);
ContactRecord EncodeContactRecord(const ContactRecord& record, const QByteArray& key);

class ContactStore {
public:
    ContactStore(const QString& dataFolder, const QByteArray& programPassword);
    explicit ContactStore(Session& session);
    ~ContactStore();

    // Opens Contact.dat for reading and writing (created empty when missing; recovered from
    // temp.dat when only that is there).
    bool Open();
    void Close();
    bool isOpen() const { return file_.isOpen(); }
    const QString& lastError() const { return error_; }
    QString filePath() const;

    // The key now: the program password, or the default contact key.
    void setProgramPassword(const QByteArray& password) { password_ = password; }
    QByteArray currentKey() const { return ContactKey(password_); }

    // Whole records in the file (bytes of a trailing partial record are never read).
    int recordCount() const;
    // Every record decoded with the current key, in file order. False on a read error.
    bool Walk(QList<ContactRecord>& out);
    bool ReadRecord(int index, ContactRecord& out);
    // The contact editor's save: the first record with the record's name is overwritten, else the
    // record is appended. `writtenAt` gets the record number.
    bool FindAndOverwrite(const ContactRecord& record, int* writtenAt = nullptr);
    // Writes a record at a record number (the record count appends).
    bool WriteRecord(int index, const ContactRecord& record);
    // The imports: appended when no record has its name; `clash` tells when one has.
    bool AppendUnlessNamed(const ContactRecord& record, bool* clash);
    // Drops every record whose name is in the set.
    bool DeleteByNames(const QSet<QByteArray>& names);
    // The program-password change: every record from the current key to the default contact key,
    // and from the default key to the current key. Each builds the re-coded file whole and swaps
    // it in at once, so the file never holds records under two keys.
    bool RekeyContactsToDefault();
    bool RekeyContactsToPassword();
    // The same change in two steps, for a change that re-keys other files with it: every record
    // re-coded from the current key to the key of `newPassword` into `workPath`, synced, while
    // Contact.dat stays as it is; then, once every file is ready, the copy renamed over
    // Contact.dat and the store keyed with `newPassword`.
    bool WriteRekeyedCopy(const QString& workPath, const QByteArray& newPassword);
    bool InstallRekeyedCopy(const QString& workPath, const QByteArray& newPassword);

private:
    bool fail(const QString& what);
    bool rewriteAll(const QByteArray& fromKey, const QByteArray& toKey, const QSet<QByteArray>* dropNames);
    // The bytes of the whole file re-coded from one key to another (records named in
    // `dropNames` left out).
    bool recode(const QByteArray& fromKey, const QByteArray& toKey, const QSet<QByteArray>* dropNames,
                QByteArray& data);
    bool readRaw(int index, ContactRecord& out);
    bool reopen();

    QString dataFolder_;
    const Session* session_ = nullptr;
    QByteArray password_;
    QFile file_;
    QString error_;
};

}  // namespace vexo
