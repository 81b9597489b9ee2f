/*
 * Keeps a sorted list of addresses in memory, without case variants of one address, and moves it
 * to and from an encrypted file. Additions find their place by binary search, so the list has to
 * stay in AddressLessThan order; loading and saving both run SortUnique to make sure of it. Every
 * access to entries_ holds the mailState lock.
 */
#include "core/login/collected_addresses.h"

#include "core/base/scramblers.h"
#include "core/state/session.h"

#include <QFileInfo>
#include <algorithm>

namespace vexo {

static const QString kAddressFile = QStringLiteral("Address.dat");

bool AddressLessThan(const QByteArray& a, const QByteArray& b)
{
    return qstricmp(a.constData(), b.constData()) < 0;
}

static bool SameAddress(const QByteArray& a, const QByteArray& b)
{
    return qstricmp(a.constData(), b.constData()) == 0;
}

// Sorted, and of entries equal apart from case only the first kept.
static void SortUnique(ByteLines& list)
{
    // The sort has to be stable: entries equal apart from case keep their incoming order, and
    // unique then keeps the earliest. "Bob", "amy", "bob" becomes "amy", "Bob".
    std::stable_sort(list.begin(), list.end(), AddressLessThan);
    list.erase(std::unique(list.begin(), list.end(), SameAddress), list.end());
}

bool CollectedAddressList::AddCollectedAddress(const QByteArray& address)
{
    const QByteArray clean = RemoveLineBreaks(address);
    LockGuard state(session_.locks().mailState);
    if (!collect_ || clean.isEmpty())
        return false;
    // One search answers both questions: the first entry not less than the new one is the only
    // place a case variant can stand, and also where inserting keeps the order.
    auto at = std::lower_bound(entries_.begin(), entries_.end(), clean, AddressLessThan);
    if (at != entries_.end() && SameAddress(*at, clean))
        return false;
    entries_.insert(at, clean);
    return true;
}

QByteArray CollectedAddressList::EncodeFile(const ByteLines& entries)
{
    QByteArray text;
    for (const QByteArray& e : entries) {
        text += e;
        text += "\r\n";
    }
    return EncryptText(GetFixedKeys().addressList, text);
}

ByteLines CollectedAddressList::DecodeFile(const QByteArray& data)
{
    ByteLines list;
    for (const QByteArray& line : SplitLines(DecryptText(GetFixedKeys().addressList, data))) {
        if (!line.isEmpty())
            list.append(line);
    }
    SortUnique(list);
    return list;
}

WriteResult CollectedAddressList::SaveCollectedAddresses()
{
    LockGuard state(session_.locks().mailState);
    // Taken after mailState; code that needs both locks must use the same order or two threads can
    // block each other. Holding both keeps the list unchanged until it is written.
    LockGuard file(session_.locks().stateFile);
    if (session_.startupAborted())
        return WriteResult{false, QStringLiteral("the start-up was aborted; nothing is saved")};
    SortUnique(entries_);
    return WriteFileAtomic(session_.filePath(kAddressFile), EncodeFile(entries_));
}

bool CollectedAddressList::LoadCollectedAddresses()
{
    const QString path = session_.filePath(kAddressFile);
    QByteArray data;
    bool ok = true;
    // A missing file leaves ok true and the data empty, so a first start is no failure.
    if (QFileInfo::exists(path))
        ok = ReadWholeFile(path, data);
    // Reading and decoding finish before the lock is taken, so other threads wait only for the
    // swap.
    ByteLines list = ok ? DecodeFile(data) : ByteLines();
    LockGuard state(session_.locks().mailState);
    entries_ = std::move(list);
    return ok;
}

ByteLines CollectedAddressList::entries() const
{
    LockGuard state(session_.locks().mailState);
    return entries_;
}

qsizetype CollectedAddressList::size() const
{
    LockGuard state(session_.locks().mailState);
    return entries_.size();
}

void CollectedAddressList::clear()
{
    LockGuard state(session_.locks().mailState);
    entries_.clear();
}

}  // namespace vexo
