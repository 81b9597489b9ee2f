#pragma once
// MailAccount.dat: every mail account of the user, one block of 33 + N lines per account (N, the
// number of signature lines, on the block's line 32). The whole file is held as a line list; all
// reads and writes of accounts go through this class, under AccountStoreLock, and every change is
// saved at once (an atomic rewrite of the whole file).
//
// The login and password lines (3 to 6) are scrambled with the fixed account-login key; the other
// lines are plain. A lookup fills a TMailAccount snapshot that later saves do not change.

#include "core/base/linefile.h"
#include "core/profile/profile_error.h"
#include "transport/account/mail_account.h"

#include <QString>

namespace vexo {

class OrderedLock;
class Session;
struct LoginLists;

inline constexpr const char* kMailAccountFile = "MailAccount.dat";
// Lines of an account block before its signature lines.
inline constexpr int kAccountBlockLines = 33;

class AccountStore {
public:
    // `filePath` is the profile's MailAccount.dat; `lock` is AccountStoreLock.
    AccountStore(const QString& filePath, OrderedLock& lock);
    explicit AccountStore(Session& session);

    const QString& filePath() const { return filePath_; }

    // Reads the file whole (a missing file gives an empty store). False when the file exists but
    // cannot be read; `damaged` tells whether its blocks do not walk cleanly (a bad count, a block
    // cut off, a number line that is not a number). A damaged store keeps its lines: a walk over a
    // bad block count raises ProfileFileError (lookups, SaveAccount, DeleteAccount alike, before
    // anything changes), so a save never drops what it could not read.
    bool Load(bool* damaged = nullptr, QString* error = nullptr);
    // The lines as held (a snapshot).
    ByteLines lines() const;
    // Replaces the lines held (used by tests and by the password change); nothing is saved.
    void setLines(const ByteLines& lines);

    // Lookups. They set the record's AccountName to "&&NoAccount&&" first, then fill every field
    // from the first matching block; with no match the other fields stay as the caller had them.
    // Each returns true when a block was found. A damaged block raises ProfileFileError.
    bool GetAccountByName(const QByteArray& name, TMailAccount& account) const;
    bool GetAccountByIndex(int index, TMailAccount& account) const;
    // Line 2 lower-cased equals the lower-cased address.
    bool GetAccountByAddress(const QByteArray& address, TMailAccount& account) const;
    // Line 0 of the first block whose lower-cased line 2 equals `address` as passed (the caller
    // passes it lower-cased); `name` stays unchanged when nothing matches.
    bool GetAccountNameByAddress(const QByteArray& address, QByteArray& name) const;
    // Line index at which the block of that exact name begins, or -1.
    int FindAccountIndex(const QByteArray& name) const;
    // Number of blocks minus one; -1 when there is none.
    int GetAccountMaxIndex() const;
    // Every account name, sorted case-insensitively.
    QList<QByteArray> ListAccountNames() const;

    // Replaces the account of that name (or adds it) at the end of the file and saves. The removal
    // and the append happen under one hold of the lock. A failed save is reported; the lines held
    // keep the change.
    WriteResult SaveAccount(const TMailAccount& account);
    // A renamed account: the block of `oldName` and any block of the new name are removed and the
    // account appended at the end, under one hold of the lock and in one write of the file, so no
    // failure between two writes can lose the account.
    WriteResult ReplaceAccount(const QByteArray& oldName, const TMailAccount& account);
    // Removes the block of that name when there is one and saves the file in every case.
    WriteResult DeleteAccount(const QByteArray& name);

    bool IsInboxFolder(const QByteArray& folder) const;
    bool IsSentFolder(const QByteArray& folder) const;
    bool IsSpamFolder(const QByteArray& folder) const;

    // "<count>" followed by " Pop3", " IMAP", " WebDav" and " Auto-Checkmail without pwd" as the
    // accounts have them (each at most once, in that order).
    QByteArray GetAccountSummary() const;

    // The names of the accounts that delete server mail after some days (DeleteAfterDays not -1),
    // in file order; the opening of the user's data drops them from the checked-account list.
    QList<QByteArray> AccountsWithServerDeletion() const;

    // The 33 + N lines of one account as they are stored.
    static ByteLines AccountToLines(const TMailAccount& account);

private:
    struct Block {
        int start = 0;
        int signatureLines = 0;
    };
    // The blocks in file order; raises ProfileFileError on a bad count or a cut-off block.
    QList<Block> walk() const;
    void fill(const Block& block, TMailAccount& account) const;
    bool anyLineEquals(int lineOfBlock, const QByteArray& value) const;
    // Removes the first block of that name (caller holds the lock); false when there is none.
    bool removeBlockLocked(const QByteArray& name);
    WriteResult save() const;

    QString filePath_;
    OrderedLock& lock_;
    const Session* session_ = nullptr;
    ByteLines lines_;
};

// The lists derived from the accounts, rebuilt whenever the accounts change: for every account in
// file order the pair (DeletedFolder, AccountName) into deletedFolderPairs; the pair (ToSendFolder,
// SentFolder) into outboxSentPairs when the to-send folder is not yet an entry of that list; the
// temp folder into tempFolderList when not yet listed. All exact (letter case counts). The lists
// are replaced under FolderCounterLock (`folderCounterLock`), taken after the accounts were read.
void RebuildAccountLists(const AccountStore& store, LoginLists& lists, OrderedLock& folderCounterLock);

// True when `folder` stands in `outboxSentPairs` at an even position (a to-send folder).
bool IsToSendFolder(const ByteLines& outboxSentPairs, const QByteArray& folder);
// The sent folder paired with a to-send folder; empty when the folder is no to-send folder.
QByteArray SentFolderOf(const ByteLines& outboxSentPairs, const QByteArray& toSendFolder);
// True when `folder` is the deleted folder of some account.
bool IsDeletedFolder(const ByteLines& deletedFolderPairs, const QByteArray& folder);

}  // namespace vexo
