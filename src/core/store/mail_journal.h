#pragma once
// MailHead.jnl (internal to the store): index records made durable one by one between two full
// index saves, replayed at the next load.
//
// Each entry: "VXJ2 <length> <hash> <flags>\r\n" and then the record's stored bytes; the hash
// covers the bytes and the flags. Flag 1: the mail is unread (its UnRead.dat entry is carried by
// the journal until the next index save). Entries "VXJ1 <length> <hash>" (no flags) are still
// read. A torn or damaged entry ends the replay. The file is written ahead in 1 MiB of zeros, so
// a sync after an entry changes only data; a replay ends at the zeros.

#include "core/base/linefile.h"
#include "core/store/mail_record_codec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vexo {

inline constexpr int kJournalUnread = 1;

struct JournalItem {
    QByteArray blob;
    int flags = 0;
};

QByteArray JournalEntry(const QByteArray& blob, int flags);
// The entries of a journal, up to the first torn or damaged one; `used` gets the length of that
// whole-entry prefix.
QList<JournalItem> ReadJournal(const QByteArray& data, qsizetype* used = nullptr);

// What a load takes from the journal's bytes.
struct JournalReplay {
    RecordList records;       // to add to the index, oldest first (entries not in it yet)
    QList<TMailFile> unread;  // the mails whose unread mark the journal carries
    // The journal must be cut to `kept` before new entries follow: it ends in a torn entry, or
    // holds one whose body is not in Mail.dat (an area new mails may fill).
    bool cut = false;
    QByteArray kept;
    int readable = 0;         // entries read as records with this key
    int unreadable = 0;       // whole entries that do not read as one record with this key
};

// Replays the journal `data` against a body file of `bodySize` bytes: an entry is taken only when
// its areas lie inside Mail.dat. `known` says whether a record is already in the index (a save
// that ended before the journal was cleared).
JournalReplay ReplayJournal(const QByteArray& data, const QByteArray& key, qint64 bodySize,
                            const std::function<bool(const MailRecord&)>& known);

class MailJournal {
public:
    explicit MailJournal(const QString& path) : path_(path) {}
    ~MailJournal() { close(); }
    MailJournal(const MailJournal&) = delete;
    MailJournal& operator=(const MailJournal&) = delete;

    const QString& path() const { return path_; }
    bool exists() const;

    // Adds an entry to those the next write() puts into the file.
    void stage(const QByteArray& recordBytes, int flags);
    bool hasStaged() const { return !staged_.isEmpty(); }
    int stagedCount() const { return stagedCount_; }
    void dropStaged()
    {
        staged_.clear();
        stagedCount_ = 0;
    }
    // Writes the staged entries after the last whole entry of the file and syncs it (its folder
    // too when the file is new). On a failure the staged entries are dropped and the file is
    // opened afresh for the next write, which finds its place again by reading it.
    WriteResult write();

    void close();
    // Closes and removes the file; true when it is gone.
    bool remove();

private:
    bool openForAppend(WriteResult& res);
    QString path_;
    int fd_ = -1;            // open from the first write until close() or remove()
    qint64 end_ = 0;         // the end of the last entry (the next one is written there)
    qint64 written_ = 0;     // bytes of the file written so far (entries and zero room)
    bool folderSynced_ = true;
    QByteArray staged_;
    int stagedCount_ = 0;
};

// Entries staged in groups are made durable together: a group is synced once it holds
// kJournalGroupMails entries or kJournalGroupTime after its first entry, whichever comes first.
inline constexpr int kJournalGroupMails = 64;
inline constexpr std::chrono::milliseconds kJournalGroupTime{250};

// The clock of the group under way: a thread of its own, started with the first group, that
// calls `sync` once the group's time is up. `sync` gets the stop flag: it must return soon once
// the flag is set (it waits for the store's lock in slices and gives up then).
class JournalGroupTimer {
public:
    using Clock = std::chrono::steady_clock;
    explicit JournalGroupTimer(std::function<void(const std::atomic<bool>& stop)> sync) : sync_(std::move(sync)) {}
    ~JournalGroupTimer() { stop(); }
    JournalGroupTimer(const JournalGroupTimer&) = delete;
    JournalGroupTimer& operator=(const JournalGroupTimer&) = delete;

    // The group is due at `when` (a group already due earlier keeps its time).
    void arm(Clock::time_point when);
    // The group was synced another way.
    void disarm();
    // Ends the thread (a later arm() starts a new one). Never call it from `sync`.
    void stop();

private:
    void run();
    std::function<void(const std::atomic<bool>&)> sync_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    Clock::time_point due_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vexo
