/*
 * Reads, changes and rewrites the contact file through one open handle. Single records pass from
 * readRaw through DecodeContactRecord to the caller and back through EncodeContactRecord in
 * WriteRecord, so a search by name decodes records from the start until one matches. Rewrites
 * collect the new content in memory with recode and end in a rename, around which the handle is
 * closed and reopened. The key is worked out from password_ at each use, so for ordinary reads and
 * writes that member has to match what the file is scrambled with.
 */
#include "core/profile/contact_store.h"

#include "core/base/linefile.h"
#include "core/base/scramblers.h"
#include "core/profile/profile_error.h"
#include "core/state/session.h"

#include <QFileInfo>

namespace vexo {

namespace {

// A field takes its capacity plus one length byte: the note starts at 510 and holds 100, so the
// last field starts at 510 + 101 = 611 and the reserved bytes at 611 + 51 = 662. Both tables
// follow the order of ContactField and have to change together with it.
constexpr int kOffsets[] = {0, 51, 102, 153, 204, 255, 306, 357, 408, 459, 510, 611};
constexpr int kCapacities[] = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 100, 50};
constexpr int kFieldCount = int(ContactField::Count);
constexpr int kReservedOffset = 662;

// Works on a copy of the whole record, so the bytes outside the fields come through unchanged.
template <typename Op>
ContactRecord Recode(const ContactRecord& record, Op op)
{
    ContactRecord out(record.bytes());
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = ContactField(i);
        out.setField(f, op(record.field(f)));
    }
    return out;
}

}  // namespace

int ContactFieldOffset(ContactField field) { return kOffsets[int(field)]; }
int ContactFieldCapacity(ContactField field) { return kCapacities[int(field)]; }

ContactRecord::ContactRecord() : bytes_(kContactRecordSize, '\0') {}

ContactRecord::ContactRecord(const QByteArray& bytes) : bytes_(bytes.left(kContactRecordSize))
{
    // field and setField index the record without a size check, so a short input has to be padded
    // to full size here.
    if (bytes_.size() < kContactRecordSize)
        bytes_.append(QByteArray(kContactRecordSize - bytes_.size(), '\0'));
}

QByteArray ContactRecord::field(ContactField f) const
{
    const int off = ContactFieldOffset(f);
    const int cap = ContactFieldCapacity(f);
    // A length byte larger than the field holds (a damaged record) reads as the capacity.
    const int n = qMin(int(static_cast<unsigned char>(bytes_[off])), cap);
    return bytes_.mid(off + 1, n);
}

void ContactRecord::setField(ContactField f, const QByteArray& text)
{
    const int off = ContactFieldOffset(f);
    const QByteArray t = text.left(ContactFieldCapacity(f));
    bytes_[off] = static_cast<char>(t.size());
    // The text replaces as many bytes as it has itself, so the record keeps its size. Behind a
    // shorter text the old bytes stay; the length byte alone says where the text ends.
    bytes_.replace(off + 1, t.size(), t);
}

QByteArray ContactKey(const QByteArray& programPassword)
{
    return programPassword.isEmpty() ? GetFixedKeys().defaultContact : programPassword;
}

ContactRecord DecodeContactRecord(const ContactRecord& record, const QByteArray& key)
{
    return Recode(record, [&](const QByteArray& t) { return DecryptText(key, t); });
}

ContactRecord EncodeContactRecord(const ContactRecord& record, const QByteArray& key)
{
    return Recode(record, [&](const QByteArray& t) { return EncryptText(key, t); });
}

ContactStore::ContactStore(const QString& dataFolder, const QByteArray& programPassword)
    : dataFolder_(WithTrailingSlash(dataFolder)), password_(programPassword)
{
}

ContactStore::ContactStore(Session& session) : ContactStore(session.dataFolder(), session.programPassword())
{
    session_ = &session;
}

ContactStore::~ContactStore() { Close(); }

QString ContactStore::filePath() const { return dataFolder_ + QString::fromLatin1(kContactFile); }

// Returns false so that callers can record the text and leave in one statement. A later success
// does not clear the text.
bool ContactStore::fail(const QString& what)
{
    error_ = what;
    return false;
}

bool ContactStore::Open()
{
    Close();
    const QString work = dataFolder_ + QString::fromLatin1(kContactWorkFile);
    // A rewrite stopped between writing temp.dat and its rename: the complete new file is there.
    if (!QFileInfo::exists(filePath()) && QFileInfo::exists(work)
        && QFileInfo(work).size() % kContactRecordSize == 0)
        RecoverFromWorkFile(filePath(), work);
    // Opening for reading and writing creates a missing file, so the recovery above has to run
    // first: an empty Contact.dat would keep it from looking at the work file.
    file_.setFileName(filePath());
    if (!file_.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("%1: %2").arg(filePath(), file_.errorString()));
    MakeFilePrivate(filePath());
    return true;
}

void ContactStore::Close()
{
    if (file_.isOpen())
        file_.close();
}

bool ContactStore::reopen()
{
    Close();
    file_.setFileName(filePath());
    if (!file_.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("%1: %2").arg(filePath(), file_.errorString()));
    return true;
}

int ContactStore::recordCount() const
{
    // The division drops a partial record at the end: 1700 bytes count as 2, and an append then
    // starts at 2 * 815 = 1630, over the leftover bytes. A closed store counts 0.
    return file_.isOpen() ? int(file_.size() / kContactRecordSize) : 0;
}

bool ContactStore::readRaw(int index, ContactRecord& out)
{
    if (!file_.isOpen())
        return fail(QStringLiteral("%1 is not open").arg(filePath()));
    if (!file_.seek(qint64(index) * kContactRecordSize))
        return fail(file_.errorString());
    const QByteArray bytes = file_.read(kContactRecordSize);
    if (bytes.size() != kContactRecordSize)
        return fail(QStringLiteral("%1: record %2 cannot be read").arg(filePath()).arg(index));
    out = ContactRecord(bytes);
    return true;
}

bool ContactStore::ReadRecord(int index, ContactRecord& out)
{
    ContactRecord raw;
    if (!readRaw(index, raw))
        return false;
    out = DecodeContactRecord(raw, currentKey());
    return true;
}

bool ContactStore::Walk(QList<ContactRecord>& out)
{
    out.clear();
    const int n = recordCount();
    for (int i = 0; i < n; ++i) {
        ContactRecord r;
        if (!ReadRecord(i, r))
            return false;
        out << r;
    }
    return true;
}

bool ContactStore::WriteRecord(int index, const ContactRecord& record)
{
    if (!file_.isOpen())
        return fail(QStringLiteral("%1 is not open").arg(filePath()));
    if (SavesRefused(session_))
        return fail(RefusedSave().error);
    const QByteArray bytes = EncodeContactRecord(record, currentKey()).bytes();
    // The flush pushes the bytes out of QFile's buffer, so that a write error shows up in this
    // call and not in a later one.
    if (!file_.seek(qint64(index) * kContactRecordSize) || file_.write(bytes) != bytes.size() || !file_.flush())
        return fail(QStringLiteral("%1: %2").arg(filePath(), file_.errorString()));
    return true;
}

bool ContactStore::FindAndOverwrite(const ContactRecord& record, int* writtenAt)
{
    const int n = recordCount();
    // With no match the number stays at the record count, which makes WriteRecord append. Names
    // are compared in clear form and byte for byte, so letter case counts.
    int at = n;
    const QByteArray name = record.name();
    ContactRecord toWrite = record;
    for (int i = 0; i < n; ++i) {
        ContactRecord r;
        if (!ReadRecord(i, r))
            return false;
        if (r.name() == name) {
            at = i;
            // A changed contact keeps the reserved bytes of the record it replaces.
            QByteArray bytes = record.bytes();
            bytes.replace(kReservedOffset, kContactRecordSize - kReservedOffset, r.bytes().mid(kReservedOffset));
            toWrite = ContactRecord(bytes);
            break;
        }
    }
    if (writtenAt)
        *writtenAt = at;
    return WriteRecord(at, toWrite);
}

bool ContactStore::AppendUnlessNamed(const ContactRecord& record, bool* clash)
{
    if (clash)
        *clash = false;
    const int n = recordCount();
    const QByteArray name = record.name();
    for (int i = 0; i < n; ++i) {
        ContactRecord r;
        if (!ReadRecord(i, r))
            return false;
        if (r.name() == name) {
            if (clash)
                *clash = true;
            // A clash is no error: the call succeeds with nothing written, and only the flag tells
            // the caller.
            return true;
        }
    }
    return WriteRecord(n, record);
}

bool ContactStore::recode(const QByteArray& fromKey, const QByteArray& toKey, const QSet<QByteArray>* dropNames,
                          QByteArray& data)
{
    const int n = recordCount();
    data.clear();
    data.reserve(qsizetype(n) * kContactRecordSize);
    for (int i = 0; i < n; ++i) {
        ContactRecord raw;
        // Read raw, because ReadRecord would decode with the current key, and fromKey may be
        // another one.
        if (!readRaw(i, raw))
            return false;
        const ContactRecord clear = DecodeContactRecord(raw, fromKey);
        if (dropNames && dropNames->contains(clear.name()))
            continue;
        data += EncodeContactRecord(clear, toKey).bytes();
    }
    return true;
}

bool ContactStore::rewriteAll(const QByteArray& fromKey, const QByteArray& toKey, const QSet<QByteArray>* dropNames)
{
    // The whole new file is built first, written as temp.dat, synced and renamed over Contact.dat:
    // a failure anywhere leaves the old file complete.
    if (SavesRefused(session_))
        return fail(RefusedSave().error);
    QByteArray data;
    if (!recode(fromKey, toKey, dropNames, data))
        return false;
    // The handle must not stay on the old file across the rename. The store is reopened even when
    // the write failed, so that it can go on with the old content, and the write's error is
    // reported ahead of a failed reopen.
    Close();
    const WriteResult r = WriteFileAtomic(filePath(), data, dataFolder_ + QString::fromLatin1(kContactWorkFile));
    const bool reopened = reopen();
    if (!r)
        return fail(r.error);
    return reopened;
}

bool ContactStore::DeleteByNames(const QSet<QByteArray>& names)
{
    const QByteArray key = currentKey();
    return rewriteAll(key, key, &names);
}

// Leaves password_ alone, so a caller that had a password set has to clear it afterwards, or the
// next read decodes with a key the file no longer has.
bool ContactStore::RekeyContactsToDefault()
{
    return rewriteAll(currentKey(), GetFixedKeys().defaultContact, nullptr);
}

// Expects the file under the default key and the new password already set, since currentKey() is
// the target.
bool ContactStore::RekeyContactsToPassword()
{
    return rewriteAll(GetFixedKeys().defaultContact, currentKey(), nullptr);
}

bool ContactStore::WriteRekeyedCopy(const QString& workPath, const QByteArray& newPassword)
{
    if (SavesRefused(session_))
        return fail(RefusedSave().error);
    // A store that is not open would give an empty copy, which must never replace the file.
    if (!file_.isOpen())
        return fail(QStringLiteral("%1 is not open").arg(filePath()));
    QByteArray data;
    if (!recode(currentKey(), ContactKey(newPassword), nullptr, data))
        return false;
    const WriteResult r = WriteAndSyncFile(workPath, data);
    if (!r) {
        // Removed so that no half-written copy stays behind for a later install to pick up.
        RemoveFile(workPath);
        return fail(r.error);
    }
    return true;
}

bool ContactStore::InstallRekeyedCopy(const QString& workPath, const QByteArray& newPassword)
{
    if (SavesRefused(session_))
        return fail(RefusedSave().error);
    Close();
    bool renamed = false;
    const WriteResult r = CommitWorkFile(workPath, filePath(), &renamed);
    // Renamed: the file holds the new key, whether or not the folder sync went through.
    if (renamed)
        password_ = newPassword;
    const bool reopened = reopen();
    if (!r)
        return fail(r.error);
    return reopened;
}

}  // namespace vexo
