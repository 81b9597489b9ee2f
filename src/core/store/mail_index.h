#pragma once
// The mail index in memory (internal to the store): the records oldest first, so an insert at the
// top of the file is an append, with hash maps for the mail key and the server key. Guarded by
// MailIndexLock, which the MailStore operations take.

#include "core/store/mail_record_codec.h"

#include <unordered_map>

namespace vexo {

class MailIndexTable {
public:
    RecordList records;    // oldest first (seq ascending)
    ByteLines damagedTail;  // lines after the last whole record of the file

    // Replaces every record (a load, a rewrite).
    void install(RecordList list);
    void clear();
    MailRecord* append(std::unique_ptr<MailRecord> record);
    // The position of a record, or records.end().
    RecordList::iterator find(const MailRecord* record);
    // A record's content replaced (same handle, same place).
    void replace(MailRecord* record, std::unique_ptr<MailRecord> fresh);
    void erase(RecordList::iterator at);

    // The newest record with the mail-key hash `h` that `match` accepts, or nullptr.
    template <typename Match>
    MailRecord* newestByKey(quint64 h, Match match) const
    {
        return newest(byKey_, h, match);
    }
    // Every record with the server-key hash `h`.
    template <typename Visit>
    void forServerHash(quint64 h, Visit visit) const
    {
        auto range = byServer_.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            visit(it->second);
    }

    // The index as it is written to MailHead.dat: records newest first, then the damaged tail.
    QByteArray serialize() const;

private:
    using HashMap = std::unordered_multimap<quint64, MailRecord*>;
    void hashIn(MailRecord* r);
    void hashOut(MailRecord* r);
    template <typename Match>
    static MailRecord* newest(const HashMap& map, quint64 h, Match match)
    {
        MailRecord* best = nullptr;
        auto range = map.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if ((!best || MailRecordCodec::seq(*it->second) > MailRecordCodec::seq(*best)) && match(*it->second))
                best = it->second;
        return best;
    }
    HashMap byKey_;
    HashMap byServer_;
    quint64 nextSeq_ = 1;
};

}  // namespace vexo
