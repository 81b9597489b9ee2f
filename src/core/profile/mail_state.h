#pragma once
// The four mail-state registries of a profile:
//   UnRead.dat          4 lines per unread mail: Subject, FromAddress, date text, MailId
//   ServerDel.dat       4 lines per mail to delete on its server: From, date text, account, MailId
//   ReceiptAddr.dat     4 lines per unanswered read-receipt request: MailId, receipt address,
//                       Subject, ToAddress
//   CheckedAccounts.dat one account name a line
// Each is held as a line list and rewritten whole (atomically) after every change. Every change of
// the first three lists is made holding MailStateLock; UnRead.dat and ReceiptAddr.dat are saved
// holding StateFileLock inside it. CheckedAccountList is changed by the check thread and at login
// only; it is kept under the same two locks all the same.
//
// A partial last entry of a 4-line registry (a file cut off) is ignored: walks look at whole
// entries only.

#include "core/base/linefile.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_file.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

namespace vexo {

class AccountStore;
class FolderCounterRules;
class MailStore;
class Session;
struct ProgramLocks;

inline constexpr const char* kUnreadFile = "UnRead.dat";
inline constexpr const char* kServerDeleteFile = "ServerDel.dat";
inline constexpr const char* kReceiptFile = "ReceiptAddr.dat";
inline constexpr const char* kCheckedAccountsFile = "CheckedAccounts.dat";

// One message-list row as the registry commands need it (the row's columns).
struct MailRowKey {
    QByteArray FromAddress;
    QByteArray Subject;
    QByteArray DateText;   // the raw date text of the row
    QByteArray ToAddress;
    QByteArray Folder;
    QByteArray MailId;
};

// Finds the stored mail of a row in the index (taking and releasing MailIndexLock itself).
class MailIndexLookup {
public:
    virtual ~MailIndexLookup() = default;
    virtual bool findMail(const MailRowKey& row, TMailFile& out) = 0;
};

// The lookup through the mail store's index.
class MailStoreLookup : public MailIndexLookup {
public:
    explicit MailStoreLookup(MailStore& store) : store_(store) {}
    bool findMail(const MailRowKey& row, TMailFile& out) override;

private:
    MailStore& store_;
};

// Sends the read confirmation for one mail (built with the sending code: account by ToAddress,
// the RCTemplate.dat template, one recipient, the sender's bare address). Returns an empty text
// when it went out, else why not.
using ReceiptSendHook = std::function<QString(const QByteArray& mailId, const QByteArray& toAddress,
                                              const QByteArray& subject, const QByteArray& fromAddress)>;

enum class ReceiptOutcome {
    NotRequested,  // no matching request: nothing asked
    Sent,          // Yes: sent, entry removed
    SendFailed,    // Yes, but the send failed: the entry stays, the question comes again
    Declined,      // No: entry removed, nothing sent
    Postponed,     // Cancel: the entry stays
};

struct ReceiptResult {
    ReceiptOutcome outcome = ReceiptOutcome::NotRequested;
    QString sendStatus;   // why the send failed
    WriteResult save;     // the save of ReceiptAddr.dat
};

struct MarkResult {
    int changedEntries = 0;  // entries removed (read) or net entries added (unread)
    int counterDelta = 0;    // what the shown folder's counter was changed by
    WriteResult save;        // the last failed save, if any
};

class MailStateRegistries {
public:
    MailStateRegistries(const QString& dataFolder, ProgramLocks& locks);
    explicit MailStateRegistries(Session& session);

    // Reads the four files (missing files give empty lists). False when one exists but cannot be
    // read; the others are read all the same.
    bool Load(QString* error = nullptr);
    // Reads one of the four files (kUnreadFile, kServerDeleteFile, kReceiptFile,
    // kCheckedAccountsFile) into its list, as Load does; the login reads them one at a time.
    bool LoadRegistry(const char* fileName, QString* error = nullptr);
    // Takes the four lists as loaded elsewhere (the opening of the user's data); partial last
    // entries are dropped as by Load. Nothing is saved.
    void setLists(const ByteLines& unread, const ByteLines& serverDelete, const ByteLines& receipts,
                  const ByteLines& checkedAccounts);

    // --- UnRead.dat
    // True when an entry with these four values exists; with `remove`, the first such entry is
    // deleted and UnRead.dat saved. Takes MailStateLock (re-entrant), so it is safe from every
    // thread whatever the caller holds.
    bool FindUnreadEntry(const QByteArray& subject, const QByteArray& from, const QByteArray& dateText,
                         const QByteArray& mailId, bool remove, WriteResult* saved = nullptr);
    bool FindUnreadEntryLocked(const QByteArray& subject, const QByteArray& from, const QByteArray& dateText,
                               const QByteArray& mailId, bool remove, WriteResult* saved = nullptr);
    // Appends an entry (a new mail no rule marked read) and saves.
    WriteResult AddUnreadEntry(const TMailFile& mail);
    // Appends the entries of several mails and saves once.
    WriteResult AddUnreadEntries(const QList<TMailFile>& mails);
    // As AddUnreadEntry, but the entry is appended to UnRead.dat and synced instead of the whole
    // file being rewritten, while the file is known to hold exactly the list (it was last written
    // whole by this object); otherwise, or when the append fails, the whole file is rewritten.
    // A crash during the append leaves at most a partial last entry, which the load ignores.
    // The cost of a new mail's entry thus does not grow with the registry.
    WriteResult AppendUnreadEntry(const TMailFile& mail);
    // As AppendUnreadEntry without the sync: for a mail whose unread mark the store's journal
    // carries (MailStore::InsertMailHead with `unread`). SyncUnreadEntries makes such entries
    // durable; the store calls it (its journal hook) before it clears the journal.
    WriteResult AddUnreadEntryUnsynced(const TMailFile& mail);
    // True once every entry added is on disk (a sync of the appended file, or a whole save).
    bool SyncUnreadEntries();
    // Adds the entries of the mails that have none and saves when any was added (the marks a
    // journal replay brought back).
    WriteResult AddMissingUnreadEntries(const QList<TMailFile>& mails);
    // Removes every entry of the mail; returns how many went (saved when any did).
    int RemoveUnreadEntries(const QByteArray& subject, const QByteArray& from, const QByteArray& dateText,
                            const QByteArray& mailId, WriteResult* saved = nullptr);
    bool IsUnread(const TMailFile& mail);
    ByteLines unreadLines() const;
    // For each of `entries` (4 lines each: Subject, From, date text, ID) removes the first entry
    // with these four values, if any; saves once when any went. Returns how many went.
    int RemoveFirstUnreadEntries(const ByteLines& entries, WriteResult* saved = nullptr);
    // "Mark all emails as read": every entry goes and UnRead.dat is saved empty.
    WriteResult ClearUnreadEntries();

    // --- ServerDel.dat
    WriteResult QueueServerDelete(const QByteArray& from, const QByteArray& dateText,
                                  const QByteArray& accountName, const QByteArray& mailId);
    // Removes every entry with these values; returns how many went.
    int RemoveServerDelete(const QByteArray& from, const QByteArray& dateText,
                           const QByteArray& accountName, const QByteArray& mailId,
                           WriteResult* saved = nullptr);
    // The "D" mark of a row: some entry has the row's From, date text and ID.
    bool IsQueuedForServerDelete(const QByteArray& from, const QByteArray& dateText, const QByteArray& mailId) const;
    ByteLines serverDeleteLines() const;
    // Replaces the whole queue (the check thread, after it used entries) and saves.
    WriteResult setServerDeleteLines(const ByteLines& lines);

    // --- ReceiptAddr.dat
    WriteResult AddReceiptRequest(const QByteArray& mailId, const QByteArray& receiptAddress,
                                  const QByteArray& subject, const QByteArray& toAddress);
    ByteLines receiptLines() const;
    // Asked when a mail is opened: finds the first request whose ID, receipt address (ignoring
    // case, against ExtractMailAddress of `from`), Subject and To match; asks message text 24
    // (Yes/No/Cancel) with no lock held; Yes sends through `send` and removes the entry when the
    // send went out; No removes it; Cancel keeps it.
    ReceiptResult CheckReceiptRequest(const QByteArray& mailId, const QByteArray& from,
                                      const QByteArray& subject, const QByteArray& to,
                                      UserPrompt& prompt, const ReceiptSendHook& send);

    // --- CheckedAccounts.dat
    bool IsAccountChecked(const QByteArray& name) const;
    QList<QByteArray> checkedAccounts() const;
    // Adds the name when it is not listed, `complete` is set and the stop-at-first-known option
    // is on; then removes a listed name unless both are set. Saves on a change.
    WriteResult UpdateCheckedAccounts(const QByteArray& name, bool complete, bool stopAtFirstKnown);

    // --- the context-menu commands of the message list
    // Mark as read (markUnread false) or as unread the rows; each row's mail is looked up in the
    // index (MailIndexLock released before MailStateLock is taken); the shown folder's counter
    // follows the counter rule.
    MarkResult MarkMails(const QList<MailRowKey>& rows, bool markUnread, MailIndexLookup& index,
                         FolderCounterRules& counters, const QByteArray& currentFolder);
    // "Delete from Server" (undo false) or its undo for the rows. The account is the one whose
    // address is the mail's To address; when none is, the stored mail's own account.
    WriteResult DeleteFromServer(const QList<MailRowKey>& rows, bool undo, const AccountStore& accounts,
                                 MailIndexLookup& index);
    // The account name queued for a row (see DeleteFromServer).
    static QByteArray ServerDeleteAccountFor(const MailRowKey& row, const AccountStore& accounts,
                                             MailIndexLookup& index);

    QString filePath(const char* name) const { return dataFolder_ + QString::fromLatin1(name); }

private:
    int findEntry(const ByteLines& lines, const QList<QByteArray>& values) const;
    WriteResult saveUnreadLocked();
    WriteResult saveReceiptLocked();
    WriteResult saveServerDeleteLocked();

    WriteResult writeLocked(const char* name, const ByteLines& lines) const;

    // How many entries each unread key has: a lookup without removal (one per message-list row)
    // needs no walk.
    void rebuildUnreadIndex();
    void indexUnread(const ByteLines& key, int delta);

    QHash<ByteLines, int> unreadIndex_;
    QString dataFolder_;
    ProgramLocks& locks_;
    const Session* session_ = nullptr;
    ByteLines unread_;
    bool unreadFileMirrorsList_ = false;  // UnRead.dat holds exactly unread_ (guarded by MailStateLock)
    bool unreadUnsynced_ = false;         // entries added that may not be on disk yet (MailStateLock)
    ByteLines serverDelete_;
    ByteLines receipts_;
    ByteLines checked_;
};

}  // namespace vexo
