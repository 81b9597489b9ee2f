#pragma once
// The mail store of one logged-in user: the body file Mail.dat (areas of 500-byte chunks between
// a head and a tail marker) and the index MailHead.dat (22 + N scrambled lines per mail, newest
// first), held in memory as `MailIndex`.
//
// Memory form of the index: one `MailRecord` per mail that keeps the record's scrambled lines
// exactly as they stand in the file, plus the decoded numbers and two key hashes. Records are kept
// oldest first in memory, so an insert at the top of the file is an append; the file is written
// in reverse. Lookups by the mail key and by the server key are hash lookups.
//
// Locks (ProgramLocks of the session):
//  - MailIndexLock guards the index. Routines marked "caller holds MailIndexLock" take no lock;
//    the others take it themselves and must not be called with it held where that says so.
//  - MailFileLock guards Mail.dat; every append and read takes it inside. It is a plain mutex
//    (`MailFileFree` of the older design is this lock: no sleeps, no size-stability wait).
//  - NewMailQueueLock guards NewMailQueue.
// Order: MailIndexLock before MailFileLock.
//
// Where it is built: the store's life and the new-mail queue (mail_store.cpp, new_mail_queue.*),
// the record codec and index parsing (mail_record_codec.*), the index operations and the safe save
// (mail_index.*), the journal, its sync points and the clock of grouped syncs (mail_journal.*), the
// body file with the area type (mail_body.*, mail_area.h), the rewrite engine and its commit
// (mail_store_rewrite.*) with the re-key of the chunks on the machine's cores (chunk_rekeyer.*).

#include "core/base/linefile.h"
#include "core/store/mail_area.h"
#include "core/store/mail_file.h"
#include "core/store/mail_record.h"
#include "core/store/new_mail_queue.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class Session;
struct ProgramLocks;
class MimeMessage;
class MailStoreRewrite;

// How an index change is made durable.
enum class IndexSave {
    None,     // memory only (the index is dirty; saved later or at Close)
    Journal,  // the record's lines appended to MailHead.jnl and synced; replayed at the next load
    // As Journal, the entry made durable with the group it belongs to: Mail.dat and the journal
    // are synced together once kJournalGroupMails entries are staged or kJournalGroupTime after
    // the first of them (64 mails, 250 ms), whichever comes first, and at every sync point
    // (SyncJournalGroup, a full save, Close). A crash loses at most the entries of the group
    // under way.
    JournalGroup,
    Full,     // the safe index save: MailHeadNew.dat written, synced and renamed over MailHead.dat
};

// The unscrambling of many sources of Mail.dat read under one key (ReadStoredBytes): the key
// laid out once over eight chunks and added 64 bytes a step, in place. Every source begins at a
// chunk's first byte, so the table's first position always meets a source's first byte.
class SourceUnscrambler {
public:
    static constexpr int kPeriod = 8 * kMailChunkSize;  // the re-key walk's period
    explicit SourceUnscrambler(const QByteArray& key);
    const QByteArray& key() const { return key_; }
    // `data` holds a source (or its first `length` bytes) as stored.
    void unscramble(char* data, qint64 length) const;

private:
    QByteArray key_;
    alignas(64) quint8 table_[kPeriod];
};

class MailStore {
public:
    explicit MailStore(Session& session);
    // Without a Session: the profile folder on disk (a trailing "/" is added), the program
    // password (the key of both files) and the program's locks.
    MailStore(const QString& dataFolder, const QByteArray& programPassword, ProgramLocks& locks);
    // Closes the store; saves the index first when it is dirty.
    ~MailStore();
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;

    // ---- Login and logout -------------------------------------------------------------------
    // Load at login: finishes an interrupted body/index swap, recovers MailHead.dat from
    // MailHeadNew.dat when only the latter exists, loads the index (empty when missing), replays
    // MailHead.jnl, and opens Mail.dat read-write (created 0600 when missing). Refused once the
    // start-up was aborted (touching no file), and when the journal holds entries that this key
    // cannot read (written with another one; the journal is left as it is).
    bool Open(QString* error = nullptr);
    bool isOpen() const;
    // Logout / exit: saves the index when dirty (safe save), closes Mail.dat. Returns the save's
    // result (ok when nothing had to be saved). Takes MailIndexLock.
    WriteResult Close();
    // Closes without saving the index: what the journal replayed stays in the journal for the
    // next load (a store opened for a look at the files, such as the start-up check).
    void CloseWithoutSaving();

    const QString& dataFolder() const { return dataFolder_; }
    QString mailDatPath() const;
    QString mailHeadPath() const;
    QString mailHeadNewPath() const;
    QString journalPath() const;

    // The key of both files (`ProgramPassword`). The store keeps its own copy (taken from the
    // Session at construction); a change of the key is made only by the re-keying rewrite
    // (Commit with the new password), whose caller also updates the Session.
    const QByteArray& programPassword() const { return password_; }
    void setProgramPassword(const QByteArray& password) { password_ = password; }

    ProgramLocks& locks() const { return locks_; }

    // ---- Scramblers --------------------------------------------------------------------------
    // 500 bytes in, 500 bytes out (separate buffers), keyed with the program password: stored
    // byte = plain - key[j mod K] (mod 256), key position restarting every block. Identity
    // when there is no password.
    void ScrambleBlock(const char* in, char* out) const;
    void UnscrambleBlock(const char* in, char* out) const;
    static void ScrambleBlock(const QByteArray& key, const char* in, char* out, int length = kMailChunkSize);
    static void UnscrambleBlock(const QByteArray& key, const char* in, char* out, int length = kMailChunkSize);
    // Index lines: EncryptText / DecryptText keyed with the program password; identity without.
    QByteArray ScrambleHeadLine(const QByteArray& text) const;
    QByteArray UnscrambleHeadLine(const QByteArray& text) const;

    // ---- Body file ---------------------------------------------------------------------------
    // Appends one area holding the source (read from position 0 to its end) at the end of
    // Mail.dat; sets FullStart/FullChunks/FullRemainder/FullEnd and the three light fields to it.
    // Takes MailFileLock. On a failure nothing of the area stays in the file.
    bool AppendStreamToMailDat(TMailFile& mail, QIODevice& source, QString* error = nullptr);
    bool AppendStreamToMailDat(TMailFile& mail, const QByteArray& source, QString* error = nullptr);

    // Stores a message object: its bytes as the full copy, and a light copy (attachment parts
    // removed, header fields cleared) when the light-copy rule asks for one. The caller's message
    // is not changed (the light copy is made from a parsed copy). Runs without MailIndexLock.
    bool StoreMessage(TMailFile& mail, const MimeMessage& message, QString* error = nullptr);
    // As StoreMessage, the bytes in `stream` (as the server sent them) being the full copy. On
    // return `stream` holds the light copy when one was written, else the full copy unchanged.
    bool StoreReceivedMessage(TMailFile& mail, const MimeMessage& message, QByteArray& stream,
                              QString* error = nullptr);
    // The light-copy rule over a message's parts (true: a second, light area is written).
    static bool NeedsLightCopy(const MimeMessage& message);

    // Reads the full (light) copy into `out`, written from its start, position 0 afterwards.
    // Takes MailFileLock. False (with the reason) when the area lies outside Mail.dat or its
    // numbers are impossible: a damaged record never crashes a reader.
    bool LoadMailSource(const TMailFile& mail, QIODevice& out, QString* error = nullptr);
    bool LoadMailLight(const TMailFile& mail, QIODevice& out, QString* error = nullptr);
    // The full copy as one byte string (empty on a failure; see the overload for the reason).
    QByteArray LoadMailSourceText(const TMailFile& mail);
    bool LoadMailSourceText(const TMailFile& mail, QByteArray& out, QString* error = nullptr);
    bool LoadMailLightText(const TMailFile& mail, QByteArray& out, QString* error = nullptr);
    // One area by its numbers (start S, n, r).
    bool ReadArea(qint64 start, qint64 chunks, qint32 remainder, QByteArray& out,
                  QString* error = nullptr);
    bool ReadArea(const MailArea& area, QByteArray& out, QString* error = nullptr);
    // Bytes of Mail.dat as they are stored (still scrambled), with the key they are scrambled
    // with: neighbouring areas in one read, to be unscrambled by the caller (SourceUnscrambler)
    // after the lock is released. Takes MailFileLock. False when the range passes the file's end.
    bool ReadStoredBytes(qint64 offset, qint64 length, char* out, QByteArray& key, QString* error = nullptr);
    // Current size of Mail.dat (takes MailFileLock).
    qint64 mailDatSize();

    // ---- Index (caller holds MailIndexLock unless said otherwise) ----------------------------
    // Inserts the record at the top of the index. Every text field loses NUL, CR and LF first and
    // MailDate is brought to the value its stored text reads back as; `mail` is updated in
    // place, so the caller's copy equals the stored record. Attachment names are written in the
    // reverse order of the list. Returns the new record. When the durable step asked for fails,
    // the record is still in memory, the index stays dirty and lastSaveResult() says why.
    const MailRecord* InsertMailHead(TMailFile& mail, bool save);
    const MailRecord* InsertMailHead(TMailFile& mail, IndexSave mode);
    // With IndexSave::Journal (or JournalGroup) and `unread`, the journal entry also carries the mail's unread
    // mark: the caller has added its UnRead.dat entry without syncing it, and the journal hook
    // (below) puts it on disk before the journal is cleared. Only with a hook set.
    const MailRecord* InsertMailHead(TMailFile& mail, IndexSave mode, bool unread);

    // The sync point of grouped inserts: Mail.dat and the journal entries staged since the last
    // sync written and synced now. Returns a failure of a group synced by the group's clock since
    // the last call, when nothing else was to be done. Takes MailIndexLock.
    WriteResult SyncJournalGroup();

    // Called by an index save (MailIndexLock held) after MailHead.dat was replaced and before the
    // journal is removed; returns true once every unread mark the journal carries is on disk in
    // UnRead.dat. On false the journal stays. The owner of UnRead.dat sets it after Open.
    void setJournalClearHook(std::function<bool()> hook);
    bool hasJournalClearHook() const;
    // The mails whose unread mark the last Open found in the journal (also those already in
    // MailHead.dat); the owner of UnRead.dat adds each entry that is missing there and saves.
    QList<TMailFile> TakeReplayedUnread();

    // Looks a mail up by its key (the date as its stored text) and decodes the whole record into
    // `out`, attachments in file order. Leaves `out` unchanged when not found. Takes
    // MailIndexLock itself.
    bool ReadMailHead(const QByteArray& mailId, const QByteArray& dateText, const QByteArray& from,
                      const QByteArray& subject, const QByteArray& to, TMailFile& out);
    // The newest record with that key, or nullptr. On a match `work` gets the record's lines 0 to
    // 6 and its attachment count (not the names).
    const MailRecord* FindMailHeadEnd(TMailFile& work, const QByteArray& mailId, double mailDate,
                                      const QByteArray& to, const QByteArray& subject,
                                      const QByteArray& from);
    // The newest record with that key, or nullptr (no decoding).
    const MailRecord* FindMailHead(const MailKey& key) const;
    // Every record, newest first, whose account, sender, server ID (the stored ID without its
    // first four characters) and date (to the millisecond) equal these.
    QList<const MailRecord*> FindMailHeadsByServerKey(const QByteArray& account,
                                                      const QByteArray& from,
                                                      const QByteArray& serverId,
                                                      double mailDate) const;
    // Sets Answered of the newest record with the mail's key; nothing when its MailId is empty
    // or no record matches. No save (the index becomes dirty).
    bool MarkMailAnswered(const TMailFile& mail);

    // Decodes a record (every field; attachments in file order). False for a damaged record.
    bool DecodeMailHead(const MailRecord* record, TMailFile& out) const;
    // One unscrambled line of a record (empty when out of range).
    QByteArray MailHeadLine(const MailRecord* record, int line) const;
    // Replaces a record's content (a move, a changed flag); the key hashes follow. Attachment
    // names are written in list order, so a decoded record keeps its file order. Returns the
    // record (same handle).
    const MailRecord* ReplaceMailHead(const MailRecord* record, TMailFile& mail);
    // Changes line 5 (the folder) only.
    const MailRecord* SetMailHeadFolder(const MailRecord* record, const QByteArray& folder);
    // Removes one record from the index.
    void RemoveMailHead(const MailRecord* record);

    // Walks the records newest first; the callback returns false to stop.
    void ForEachMailHead(const std::function<bool(const MailRecord&)>& visit) const;
    // Number of records; the record at a newest-first position (nullptr when out of range).
    int mailHeadCount() const;
    const MailRecord* mailHeadAt(int newestFirst) const;
    // Lines after the last whole record that could not be read as one (a record cut short).
    // They are kept and written back as they are; the repair cuts them. Caller holds
    // MailIndexLock while it uses the reference.
    const ByteLines& damagedTail() const;
    // The index as it is written to MailHead.dat.
    QByteArray SerializeMailIndex() const;

    // The safe index save: MailHeadNew.dat written, synced, renamed over MailHead.dat (bounded
    // retries); MailIndexSaved is false meanwhile and true again on every way out; the journal is
    // cleared after a successful save. On failure the old MailHead.dat stays, the index stays
    // dirty and the reason is returned.
    WriteResult SaveMailIndex();
    // Saves only when there are unsaved changes.
    WriteResult SaveMailIndexIfDirty();
    bool isDirty() const { return dirty_.load(); }
    // False exactly while MailHead.dat is being replaced (the close query reads it).
    bool mailIndexSaved() const { return mailIndexSaved_.load(); }
    WriteResult lastSaveResult() const;

    // ---- Pending inserts --------------------------------------------------------------------
    // A mail appended to Mail.dat but not yet in the index. A rewrite refuses while any is
    // pending, since it would drop the new area. Hold one around StoreMessage + InsertMailHead.
    class PendingInsert {
    public:
        explicit PendingInsert(MailStore& store) : store_(&store) { store_->pending_.fetch_add(1); }
        ~PendingInsert() { if (store_) store_->pending_.fetch_sub(1); }
        PendingInsert(const PendingInsert&) = delete;
        PendingInsert& operator=(const PendingInsert&) = delete;
    private:
        MailStore* store_;
    };
    int pendingInserts() const { return pending_.load(); }

    // A mail check or a send under way. The check and send threads hold one for their whole run;
    // every rewrite refuses meanwhile (the caller shows message text 34).
    class TransferRun {
    public:
        explicit TransferRun(MailStore& store) : store_(&store) { store_->transfers_.fetch_add(1); }
        ~TransferRun() { if (store_) store_->transfers_.fetch_sub(1); }
        TransferRun(const TransferRun&) = delete;
        TransferRun& operator=(const TransferRun&) = delete;
    private:
        MailStore* store_;
    };
    int transfersRunning() const { return transfers_.load(); }
    // True when a rewrite must not start now: a check or send runs, or an insert is pending.
    bool rewriteBlocked() const { return transfers_.load() > 0 || pending_.load() > 0; }

    // ---- New-mail queue and the shown folder ------------------------------------------------
    // The folder the message list shows ("\" being the root); set by the GUI, read by any thread.
    void setCurrentFolder(const QByteArray& folder);
    QByteArray currentFolder() const;
    // Appends the ten display lines of the mail when its folder is the shown one (byte for
    // byte). Takes NewMailQueueLock.
    bool QueueNewMailHead(const TMailFile& mail, bool unread);
    // Takes the oldest queued record (ten lines) off the queue; false when it is empty.
    bool TakeNewMailHead(ByteLines& tenLines);
    int newMailQueueCount() const;
    void ClearNewMailQueue();
    // The queue itself (the same operations).
    NewMailQueue& newMailQueue();

    // ---- Rewrites -----------------------------------------------------------------------------
    // Starts a rewrite of both files: takes MailIndexLock and MailFileLock (held until the rewrite
    // object is gone), saves a dirty index first (so the journal is empty), and creates an empty
    // Mail.new. Refuses (nullptr, with the reason) while inserts are pending.
    std::unique_ptr<MailStoreRewrite> BeginRewrite(QString* error = nullptr);

    // Mail.dat as it is at one moment, to be copied without holding the store's locks: its bytes
    // up to size() never change while the view exists (the file is only appended to, and a
    // rewrite replaces it whole: the view keeps the file it was made on).
    class MailDatView {
    public:
        MailDatView() = default;
        ~MailDatView();
        MailDatView(MailDatView&& other) noexcept;
        MailDatView& operator=(MailDatView&& other) noexcept;
        bool isValid() const { return fd_ >= 0; }
        qint64 size() const { return size_; }
        // Copies the view into a work file beside `target`, synced and renamed over it; holes of
        // a sparse file stay holes.
        WriteResult CopyTo(const QString& target) const;

    private:
        friend class MailStore;
        MailStore* store_ = nullptr;
        int fd_ = -1;
        qint64 size_ = 0;
    };
    // Takes MailFileLock for a moment. Made with MailIndexLock held, the view and the index of
    // that moment belong together. An invalid view (with the reason) when the store is not open.
    MailDatView ViewMailDat(QString* error = nullptr);
    // The same, copied at once (the backup's Mail.dat).
    WriteResult CopyMailDatTo(const QString& target);

    // Replaced files (the old Mail.dat of a rewrite, the old copy a backup replaced) are freed
    // on a thread of their own after the locks are released; this waits until that is done.
    void WaitForReleasedFiles();

private:
    friend class MailStoreRewrite;
    // The sync point of the journal: Mail.dat synced first, then the journal entries staged since
    // the last sync written and synced. Caller holds MailIndexLock.
    WriteResult SyncJournal();
    // Stages one record for the group under way; syncs the group when it is full or due.
    // Caller holds MailIndexLock.
    WriteResult StageJournalGroupEntry(const MailRecord& record, bool unread);
    // The group clock's call (its own thread).
    void SyncDueJournalGroup(const std::atomic<bool>& stop);
    struct Impl;
    std::unique_ptr<Impl> d;
    QString dataFolder_;
    QByteArray password_;
    ProgramLocks& locks_;
    std::atomic<bool> dirty_{false};
    std::atomic<bool> mailIndexSaved_{true};
    std::atomic<int> pending_{0};
    std::atomic<int> transfers_{0};
};

}  // namespace vexo

#include "core/store/mail_store_rewrite.h"
