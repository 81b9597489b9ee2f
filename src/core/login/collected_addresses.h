#pragma once
// The collected addresses (`CollectedAddressList`) and Address.dat: a sorted list without two
// entries that differ only in case, stored as its whole text (every entry followed by CR LF)
// scrambled with EncryptText and the address-list key, with no further line end.

#include "core/base/linefile.h"

#include <atomic>

namespace vexo {

class Session;

class CollectedAddressList {
public:
    explicit CollectedAddressList(Session& session) : session_(session) {}

    // `CollectAddresses` (Setup.ini line 45): only while set does AddCollectedAddress add.
    bool collectAddresses() const { return collect_.load(); }
    void setCollectAddresses(bool on) { collect_ = on; }

    // Adds the address (line breaks removed) under MailStateLock when collecting is on and the
    // list does not hold it yet, case ignored. True when it was added.
    bool AddCollectedAddress(const QByteArray& address);
    // Writes Address.dat under StateFileLock (inside MailStateLock). Refused while the start-up
    // is aborted.
    WriteResult SaveCollectedAddresses();
    // Reads Address.dat; a missing file gives an empty list. False when the file is there but
    // cannot be read (the list is then empty).
    bool LoadCollectedAddresses();

    ByteLines entries() const;
    qsizetype size() const;
    // Empties the list (the file is written only by SaveCollectedAddresses).
    void clear();

    // The bytes of Address.dat for a list of entries, and the entries of such bytes.
    static QByteArray EncodeFile(const ByteLines& entries);
    static ByteLines DecodeFile(const QByteArray& data);

private:
    Session& session_;
    std::atomic<bool> collect_{true};
    ByteLines entries_;  // guarded by MailStateLock
};

// Sort order of the list: bytes compared with ASCII letters folded to one case.
bool AddressLessThan(const QByteArray& a, const QByteArray& b);

}  // namespace vexo
