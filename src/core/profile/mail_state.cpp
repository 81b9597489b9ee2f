/*
 * Keeps the unread mails, the queued server deletions, the open receipt requests and the checked
 * accounts as line lists in memory, each with a file that is rewritten after changes. The lists
 * are guarded by mailState, and the file lock stateFile is taken inside it, never the other way
 * round. The unread list also has an index from entry to number of copies, which has to change
 * together with the list, and two flags: whether its file still matches the list, so that an entry
 * can be appended, and whether appended entries still wait for a sync. Mails and account names are
 * looked up before mailState is taken.
 */
#include "core/profile/mail_state.h"

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/profile_error.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/texts/message_texts.h"

#include <QFile>
#include <QFileInfo>

namespace vexo {

namespace {

// The order of the four lines differs by list: unread holds subject, sender, date, mail id; server
// deletion holds sender, date, account, mail id; receipts hold mail id, receipt address, subject,
// recipient. The offsets given to FindEntry rely on it.
constexpr int kEntryLines = 4;

// A registry as read: only whole 4-line entries; a cut-off last entry is dropped.
bool ReadRegistry(const QString& path, int stride, ByteLines& out, QString* error)
{
    // Emptied first, so a missing file counts as an empty registry and not as an error.
    out.clear();
    if (!QFileInfo::exists(path))
        return true;
    if (!ReadLineFile(path, out)) {
        if (error)
            *error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    // A stride of 1, used for the checked accounts, cuts nothing; with a stride of 4, 10 lines
    // become 8.
    out.resize(out.size() - out.size() % stride);
    return true;
}

// Index of the first whole entry whose lines at the given offsets equal the values, or -1.
int FindEntry(const ByteLines& lines, std::initializer_list<std::pair<int, const QByteArray*>> match)
{
    // Offsets that are not listed are not compared. Only the first match is returned, so callers
    // that want every copy gone repeat the search until it gives -1.
    for (qsizetype i = 0; i + kEntryLines <= lines.size(); i += kEntryLines) {
        bool all = true;
        for (const auto& [offset, value] : match) {
            if (lines[i + offset] != *value) {
                all = false;
                break;
            }
        }
        if (all)
            return int(i);
    }
    return -1;
}

ByteLines Entry(const QByteArray& a, const QByteArray& b, const QByteArray& c, const QByteArray& d)
{
    // Each value must stay one line: a break in a subject would make the entry five lines long and
    // misalign all entries after it.
    return ByteLines{RemoveLineBreaks(a), RemoveLineBreaks(b), RemoveLineBreaks(c), RemoveLineBreaks(d)};
}

void KeepFailure(WriteResult& kept, const WriteResult& r)
{
    // A later success does not wipe out an earlier failure; of several failures the last is kept.
    if (!r)
        kept = r;
}

}  // namespace

bool MailStoreLookup::findMail(const MailRowKey& row, TMailFile& out)
{
    return store_.ReadMailHead(row.MailId, row.DateText, row.FromAddress, row.Subject, row.ToAddress, out);
}

MailStateRegistries::MailStateRegistries(const QString& dataFolder, ProgramLocks& locks)
    : dataFolder_(WithTrailingSlash(dataFolder)), locks_(locks)
{
}

MailStateRegistries::MailStateRegistries(Session& session)
    : MailStateRegistries(session.dataFolder(), session.locks())
{
    session_ = &session;
}

WriteResult MailStateRegistries::writeLocked(const char* name, const ByteLines& lines) const
{
    // The list in memory has already been changed when a save is refused here.
    if (SavesRefused(session_))
        return RefusedSave();
    LockGuard file(locks_.stateFile);
    return WriteLineFileAtomic(filePath(name), lines);
}

bool MailStateRegistries::Load(QString* error)
{
    LockGuard state(locks_.mailState);
    bool ok = ReadRegistry(filePath(kUnreadFile), kEntryLines, unread_, error);
    rebuildUnreadIndex();
    // The &= form still runs each read after an earlier one failed, so one bad file does not keep
    // the others from loading. With several failures, error holds the text of the last.
    ok &= ReadRegistry(filePath(kServerDeleteFile), kEntryLines, serverDelete_, error);
    ok &= ReadRegistry(filePath(kReceiptFile), kEntryLines, receipts_, error);
    ok &= ReadRegistry(filePath(kCheckedAccountsFile), 1, checked_, error);
    return ok;
}

bool MailStateRegistries::LoadRegistry(const char* fileName, QString* error)
{
    // Wrapped in a QByteArray so that the comparisons below test the text and not the pointer.
    const QByteArray name(fileName);
    LockGuard state(locks_.mailState);
    if (name == kCheckedAccountsFile)
        return ReadRegistry(filePath(kCheckedAccountsFile), 1, checked_, error);
    if (name == kUnreadFile) {
        const bool ok = ReadRegistry(filePath(kUnreadFile), kEntryLines, unread_, error);
        // Rebuilt after a failed read too, since the read has replaced the list in any case.
        rebuildUnreadIndex();
        return ok;
    }
    if (name == kServerDeleteFile)
        return ReadRegistry(filePath(kServerDeleteFile), kEntryLines, serverDelete_, error);
    if (name == kReceiptFile)
        return ReadRegistry(filePath(kReceiptFile), kEntryLines, receipts_, error);
    if (error)
        *error = QStringLiteral("%1 is no registry").arg(QString::fromLatin1(fileName));
    return false;
}

void MailStateRegistries::setLists(const ByteLines& unread, const ByteLines& serverDelete,
                                   const ByteLines& receipts, const ByteLines& checkedAccounts)
{
    // Cuts a partial last entry, as ReadRegistry does. The checked accounts have one line each and
    // need no cut.
    auto whole = [](ByteLines l) {
        l.resize(l.size() - l.size() % kEntryLines);
        return l;
    };
    LockGuard state(locks_.mailState);
    unread_ = whole(unread);
    rebuildUnreadIndex();
    serverDelete_ = whole(serverDelete);
    receipts_ = whole(receipts);
    checked_ = checkedAccounts;
}

void MailStateRegistries::rebuildUnreadIndex()
{
    unreadIndex_.clear();
    // The key is the four lines together and the value the number of copies: an entry that stands
    // twice in the list gets 2.
    for (qsizetype i = 0; i + kEntryLines <= unread_.size(); i += kEntryLines)
        ++unreadIndex_[unread_.mid(i, kEntryLines)];
}

void MailStateRegistries::indexUnread(const ByteLines& key, int delta)
{
    // Keys with a count of 0 are not kept, so contains() on the index means that the list has at
    // least one copy. Going from 2 by -1 leaves 1; going from 1 by -1 erases the key. Lowering an
    // unknown key does nothing.
    auto it = unreadIndex_.find(key);
    if (it == unreadIndex_.end()) {
        if (delta > 0)
            unreadIndex_.insert(key, delta);
        return;
    }
    it.value() += delta;
    if (it.value() <= 0)
        unreadIndex_.erase(it);
}

WriteResult MailStateRegistries::saveUnreadLocked()
{
    const WriteResult r = writeLocked(kUnreadFile, unread_);
    // After a failed write the file can no longer be assumed to match the list, so appending stops
    // until a whole write succeeds. unreadUnsynced_ then keeps its value, and SyncUnreadEntries
    // tries again if it is set.
    unreadFileMirrorsList_ = r.ok;
    if (r.ok)
        unreadUnsynced_ = false;
    return r;
}

WriteResult MailStateRegistries::AddUnreadEntryUnsynced(const TMailFile& mail)
{
    LockGuard state(locks_.mailState);
    const ByteLines entry = Entry(mail.Subject, mail.FromAddress, FormatDayNumber(mail.MailDate), mail.MailId);
    unread_ << entry;
    indexUnread(entry, 1);
    // Set before the file is touched, so that SyncUnreadEntries has work to do however the append
    // ends.
    unreadUnsynced_ = true;
    if (unreadFileMirrorsList_ && !SavesRefused(session_)) {
        // Same lock order as in writeLocked: mailState first, then stateFile.
        LockGuard file(locks_.stateFile);
        QFile f(filePath(kUnreadFile));
        const QByteArray bytes = JoinLines(entry);
        // flush() hands the bytes to the system but does not force them to disk; SyncUnreadEntries
        // does that once for many mails.
        if (f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size() && f.flush())
            return {};
        // A short write may have left part of an entry at the end of the file. With the flag off
        // nothing more is appended, and the next save replaces the whole file.
        unreadFileMirrorsList_ = false;
    }
    // Written whole when the journal is cleared.
    return {};
}

bool MailStateRegistries::SyncUnreadEntries()
{
    LockGuard state(locks_.mailState);
    if (!unreadUnsynced_)
        return true;
    // When every addition was appended, syncing the file is enough. If the file lags behind the
    // list, or the sync fails, the list is written whole below.
    if (unreadFileMirrorsList_) {
        LockGuard file(locks_.stateFile);
        if (SyncFile(filePath(kUnreadFile))) {
            unreadUnsynced_ = false;
            return true;
        }
    }
    return saveUnreadLocked().ok;
}

WriteResult MailStateRegistries::AddMissingUnreadEntries(const QList<TMailFile>& mails)
{
    LockGuard state(locks_.mailState);
    bool added = false;
    for (const TMailFile& mail : mails) {
        const ByteLines entry = Entry(mail.Subject, mail.FromAddress, FormatDayNumber(mail.MailDate), mail.MailId);
        // The index answers without a walk through the list. It also knows the entries added
        // earlier in this loop, so a mail given twice is added once.
        if (unreadIndex_.contains(entry))
            continue;
        unread_ << entry;
        indexUnread(entry, 1);
        added = true;
    }
    if (!added)
        return {};
    // On a failed save the journal hook tries again and keeps the journal meanwhile.
    unreadUnsynced_ = true;
    return saveUnreadLocked();
}

WriteResult MailStateRegistries::AppendUnreadEntry(const TMailFile& mail)
{
    LockGuard state(locks_.mailState);
    const ByteLines entry = Entry(mail.Subject, mail.FromAddress, FormatDayNumber(mail.MailDate), mail.MailId);
    unread_ << entry;
    indexUnread(entry, 1);
    // Appends and syncs one entry instead of rewriting the list. The block also ends the hold on
    // stateFile, which saveUnreadLocked takes again when the append did not work.
    if (unreadFileMirrorsList_ && !SavesRefused(session_)) {
        LockGuard file(locks_.stateFile);
        QFile f(filePath(kUnreadFile));
        const QByteArray bytes = JoinLines(entry);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size() && f.flush()
            && SyncFile(f.fileName()))
            return {};
        unreadFileMirrorsList_ = false;
    }
    return saveUnreadLocked();
}

WriteResult MailStateRegistries::saveReceiptLocked()
{
    return writeLocked(kReceiptFile, receipts_);
}

WriteResult MailStateRegistries::saveServerDeleteLocked()
{
    return writeLocked(kServerDeleteFile, serverDelete_);
}

// ---------------------------------------------------------------- UnRead.dat

bool MailStateRegistries::FindUnreadEntry(const QByteArray& subject, const QByteArray& from,
                                          const QByteArray& dateText, const QByteArray& mailId, bool remove,
                                          WriteResult* saved)
{
    LockGuard state(locks_.mailState);
    const ByteLines key{subject, from, dateText, mailId};
    // Returns before saved is touched; it is filled only when an entry was removed.
    if (!unreadIndex_.contains(key))
        return false;
    if (remove) {
        // The index has just confirmed the entry, so i is not -1 here. That holds only while each
        // change of unread_ is matched in the index.
        const int i = FindEntry(unread_, {{0, &subject}, {1, &from}, {2, &dateText}, {3, &mailId}});
        unread_.remove(i, kEntryLines);
        // Lowers the count by one, as only the first copy was removed; further copies keep the
        // mail unread.
        indexUnread(key, -1);
        const WriteResult r = saveUnreadLocked();
        if (saved)
            *saved = r;
    }
    return true;
}

bool MailStateRegistries::FindUnreadEntryLocked(const QByteArray& subject, const QByteArray& from,
                                                const QByteArray& dateText, const QByteArray& mailId,
                                                bool remove, WriteResult* saved)
{
    return FindUnreadEntry(subject, from, dateText, mailId, remove, saved);
}

WriteResult MailStateRegistries::AddUnreadEntry(const TMailFile& mail)
{
    LockGuard state(locks_.mailState);
    const ByteLines entry = Entry(mail.Subject, mail.FromAddress, FormatDayNumber(mail.MailDate), mail.MailId);
    // Added without a look for an equal entry, so adding the same mail twice gives two copies and
    // an index count of 2.
    unread_ << entry;
    indexUnread(entry, 1);
    return saveUnreadLocked();
}

WriteResult MailStateRegistries::AddUnreadEntries(const QList<TMailFile>& mails)
{
    LockGuard state(locks_.mailState);
    for (const TMailFile& mail : mails) {
        const ByteLines entry = Entry(mail.Subject, mail.FromAddress, FormatDayNumber(mail.MailDate), mail.MailId);
        unread_ << entry;
        indexUnread(entry, 1);
    }
    // One write covers the whole batch.
    return saveUnreadLocked();
}

int MailStateRegistries::RemoveUnreadEntries(const QByteArray& subject, const QByteArray& from,
                                             const QByteArray& dateText, const QByteArray& mailId,
                                             WriteResult* saved)
{
    LockGuard state(locks_.mailState);
    int removed = 0;
    // The search starts again from the top after each removal, because the later entries have
    // moved up by four lines.
    for (int i; (i = FindEntry(unread_, {{0, &subject}, {1, &from}, {2, &dateText}, {3, &mailId}})) >= 0;) {
        unread_.remove(i, kEntryLines);
        ++removed;
    }
    // Drops the key whatever its count was, since no copy is left.
    unreadIndex_.remove(ByteLines{subject, from, dateText, mailId});
    if (removed > 0) {
        const WriteResult r = saveUnreadLocked();
        if (saved)
            *saved = r;
    }
    return removed;
}

int MailStateRegistries::RemoveFirstUnreadEntries(const ByteLines& entries, WriteResult* saved)
{
    LockGuard state(locks_.mailState);
    // How many entries of each key go; one walk drops the first ones of each key.
    QHash<ByteLines, int> toRemove;
    for (qsizetype e = 0; e + kEntryLines <= entries.size(); e += kEntryLines) {
        const ByteLines key = entries.mid(e, kEntryLines);
        // Keys that the list lacks are left out, so a request with nothing to remove ends below
        // without a rebuild or a save.
        if (unreadIndex_.contains(key))
            ++toRemove[key];
    }
    if (toRemove.isEmpty())
        return 0;
    int removed = 0;
    ByteLines kept;
    kept.reserve(unread_.size());
    // Copies the entries to keep into a new list in one pass, instead of shifting the rest for
    // each removal. With A, B, A, A in the list and A asked for twice, the first two A go, B and
    // the last A stay, and the index count of A falls from 3 to 1.
    for (qsizetype i = 0; i + kEntryLines <= unread_.size(); i += kEntryLines) {
        const ByteLines key = unread_.mid(i, kEntryLines);
        auto it = toRemove.find(key);
        // A count that has reached 0 lets the remaining copies of that key through.
        if (it != toRemove.end() && it.value() > 0) {
            --it.value();
            indexUnread(key, -1);
            ++removed;
            continue;
        }
        kept << key;
    }
    unread_ = kept;
    if (removed > 0) {
        const WriteResult r = saveUnreadLocked();
        if (saved)
            *saved = r;
    }
    return removed;
}

WriteResult MailStateRegistries::ClearUnreadEntries()
{
    LockGuard state(locks_.mailState);
    unread_.clear();
    rebuildUnreadIndex();
    return saveUnreadLocked();
}

bool MailStateRegistries::IsUnread(const TMailFile& mail)
{
    return FindUnreadEntry(mail.Subject, mail.FromAddress, FormatDayNumber(mail.MailDate), mail.MailId, false);
}

ByteLines MailStateRegistries::unreadLines() const
{
    LockGuard state(locks_.mailState);
    return unread_;
}

// ---------------------------------------------------------------- ServerDel.dat

WriteResult MailStateRegistries::QueueServerDelete(const QByteArray& from, const QByteArray& dateText,
                                                   const QByteArray& accountName, const QByteArray& mailId)
{
    LockGuard state(locks_.mailState);
    // Equal entries may pile up here; RemoveServerDelete takes all of them out together.
    serverDelete_ << Entry(from, dateText, accountName, mailId);
    return saveServerDeleteLocked();
}

int MailStateRegistries::RemoveServerDelete(const QByteArray& from, const QByteArray& dateText,
                                            const QByteArray& accountName, const QByteArray& mailId,
                                            WriteResult* saved)
{
    LockGuard state(locks_.mailState);
    int removed = 0;
    for (int i; (i = FindEntry(serverDelete_, {{0, &from}, {1, &dateText}, {2, &accountName}, {3, &mailId}})) >= 0;) {
        serverDelete_.remove(i, kEntryLines);
        ++removed;
    }
    // Saves even when nothing matched, unlike RemoveUnreadEntries.
    const WriteResult r = saveServerDeleteLocked();
    if (saved)
        *saved = r;
    return removed;
}

bool MailStateRegistries::IsQueuedForServerDelete(const QByteArray& from, const QByteArray& dateText,
                                                  const QByteArray& mailId) const
{
    LockGuard state(locks_.mailState);
    // Offset 2, the account, is left out, so an entry queued under any account counts.
    return FindEntry(serverDelete_, {{0, &from}, {1, &dateText}, {3, &mailId}}) >= 0;
}

ByteLines MailStateRegistries::serverDeleteLines() const
{
    LockGuard state(locks_.mailState);
    return serverDelete_;
}

WriteResult MailStateRegistries::setServerDeleteLines(const ByteLines& lines)
{
    LockGuard state(locks_.mailState);
    serverDelete_.clear();
    // Each entry is built anew through Entry, which strips line breaks; a partial last entry is
    // dropped.
    for (qsizetype i = 0; i + kEntryLines <= lines.size(); i += kEntryLines)
        serverDelete_ << Entry(lines[i], lines[i + 1], lines[i + 2], lines[i + 3]);
    return saveServerDeleteLocked();
}

// ---------------------------------------------------------------- ReceiptAddr.dat

WriteResult MailStateRegistries::AddReceiptRequest(const QByteArray& mailId, const QByteArray& receiptAddress,
                                                   const QByteArray& subject, const QByteArray& toAddress)
{
    LockGuard state(locks_.mailState);
    receipts_ << Entry(mailId, receiptAddress, subject, toAddress);
    return saveReceiptLocked();
}

ByteLines MailStateRegistries::receiptLines() const
{
    LockGuard state(locks_.mailState);
    return receipts_;
}

ReceiptResult MailStateRegistries::CheckReceiptRequest(const QByteArray& mailId, const QByteArray& from,
                                                       const QByteArray& subject, const QByteArray& to,
                                                       UserPrompt& prompt, const ReceiptSendHook& send)
{
    ReceiptResult result;
    const QByteArray sender = ExtractMailAddress(from).toLower();
    // Reads receipts_, so the caller must hold mailState. Only the address is compared without
    // regard to case; mail id, subject and recipient must match exactly.
    auto findRequest = [&]() {
        for (qsizetype i = 0; i + kEntryLines <= receipts_.size(); i += kEntryLines) {
            if (receipts_[i] == mailId && receipts_[i + 1].toLower() == sender && receipts_[i + 2] == subject
                && receipts_[i + 3] == to)
                return int(i);
        }
        return -1;
    };
    {
        // The inner block releases the lock before the question is shown; otherwise other threads
        // would wait for the user's answer.
        LockGuard state(locks_.mailState);
        if (findRequest() < 0)
            return result;
    }
    // No lock is held while the user answers.
    const PromptAnswer answer = prompt.ask(MessageText(24), PromptButtons::YesNoCancel);
    // Cancel leaves the request in the list, so a later check finds it again.
    if (answer == PromptAnswer::Cancel) {
        result.outcome = ReceiptOutcome::Postponed;
        return result;
    }
    if (answer == PromptAnswer::Yes) {
        // An empty status means sent. Without a hook the status gets a text, so the case is
        // handled like a failed sending and the request is kept.
        result.sendStatus = send ? send(mailId, to, subject, from) : QStringLiteral("no receipt sender");
        if (!result.sendStatus.isEmpty()) {
            // Not sent: the request stays, so the question comes again the next time.
            result.outcome = ReceiptOutcome::SendFailed;
            return result;
        }
        result.outcome = ReceiptOutcome::Sent;
    } else {
        result.outcome = ReceiptOutcome::Declined;
    }
    LockGuard state(locks_.mailState);
    const int i = findRequest();  // found again: another thread may have changed the list meanwhile
    // If the entry has gone meanwhile, nothing is removed or saved, and the outcome still tells
    // what the user chose.
    if (i >= 0) {
        receipts_.remove(i, kEntryLines);
        result.save = saveReceiptLocked();
    }
    return result;
}

// ---------------------------------------------------------------- CheckedAccounts.dat

bool MailStateRegistries::IsAccountChecked(const QByteArray& name) const
{
    LockGuard state(locks_.mailState);
    return checked_.contains(name);
}

QList<QByteArray> MailStateRegistries::checkedAccounts() const
{
    LockGuard state(locks_.mailState);
    return checked_;
}

WriteResult MailStateRegistries::UpdateCheckedAccounts(const QByteArray& name, bool complete, bool stopAtFirstKnown)
{
    LockGuard state(locks_.mailState);
    const QByteArray n = RemoveLineBreaks(name);
    bool changed = false;
    // A name stays in the list only while its latest update had both flags true. True and true
    // adds a missing name; any other pair, such as complete without stopAtFirstKnown, removes a
    // present one. When the list already agrees, nothing is written.
    if (!checked_.contains(n) && complete && stopAtFirstKnown) {
        checked_ << n;
        changed = true;
    }
    if (checked_.contains(n) && !(complete && stopAtFirstKnown)) {
        checked_.removeAll(n);
        changed = true;
    }
    if (!changed)
        return WriteResult{};
    return writeLocked(kCheckedAccountsFile, checked_);
}

// ---------------------------------------------------------------- context-menu commands

MarkResult MailStateRegistries::MarkMails(const QList<MailRowKey>& rows, bool markUnread, MailIndexLookup& index,
                                          FolderCounterRules& counters, const QByteArray& currentFolder)
{
    MarkResult result;
    for (const MailRowKey& row : rows) {
        TMailFile mail;
        // A row whose mail is not found is skipped and does not count as changed.
        if (!index.findMail(row, mail))  // takes and releases MailIndexLock
            continue;
        const QByteArray dateText = FormatDayNumber(mail.MailDate);
        WriteResult saved;
        if (!markUnread) {
            if (FindUnreadEntry(mail.Subject, mail.FromAddress, dateText, mail.MailId, true, &saved))
                ++result.changedEntries;
        } else {
            // Taken anew for each row and released at the end of this branch, so the next findMail
            // runs without it.
            LockGuard state(locks_.mailState);
            const ByteLines entry = Entry(mail.Subject, mail.FromAddress, dateText, mail.MailId);
            int removed = 0;
            // Takes out every copy before one is added, so that the mail ends up with exactly one
            // entry.
            for (int i; (i = FindEntry(unread_, {{0, &entry[0]}, {1, &entry[1]}, {2, &entry[2]}, {3, &entry[3]}})) >= 0;) {
                unread_.remove(i, kEntryLines);
                ++removed;
            }
            unread_ << entry;
            // insert() replaces an existing count, which fits the single copy now in the list.
            unreadIndex_.insert(entry, 1);
            saved = saveUnreadLocked();
            // A mail that was read gives 1 - 0 = +1, one already unread gives 0, and one that had
            // two copies gives -1. The sum thus follows the number of entries.
            result.changedEntries += 1 - removed;
        }
        KeepFailure(result.save, saved);
    }
    // Marking mails unread that already were sums to 0 and leaves the counter alone.
    if (result.changedEntries != 0) {
        const bool countsAll = counters.countsAllMails(currentFolder);
        // Three mails marked read give -1 * 3 = -3 in a folder that counts unread mails, and 0 in
        // one that counts all. This value is for the caller; mailsMarked gets the number of mails,
        // not the delta.
        result.counterDelta = CountDeltaForMark(countsAll, markUnread) * result.changedEntries;
        counters.mailsMarked(currentFolder, markUnread, result.changedEntries);
    }
    return result;
}

QByteArray MailStateRegistries::ServerDeleteAccountFor(const MailRowKey& row, const AccountStore& accounts,
                                                       MailIndexLookup& index)
{
    QByteArray name;
    try {
        // The account that belongs to the row's recipient address comes first; the account noted
        // in the stored mail is the second choice.
        if (accounts.GetAccountNameByAddress(ExtractMailAddress(row.ToAddress).toLower(), name))
            return name;
    } catch (const ProfileFileError&) {
        // A damaged account store: fall back to the stored mail's own account.
    }
    TMailFile mail;
    if (index.findMail(row, mail))
        return mail.Account;
    // With neither source the name goes back as it stands, and DeleteFromServer uses it in its
    // entry all the same.
    return name;
}

WriteResult MailStateRegistries::DeleteFromServer(const QList<MailRowKey>& rows, bool undo,
                                                  const AccountStore& accounts, MailIndexLookup& index)
{
    // The account names are found first: the account store's and the index's locks are not
    // taken inside MailStateLock.
    QList<QByteArray> names;
    // names gets one element per row, in the same order, so names[r] belongs to rows[r] below.
    for (const MailRowKey& row : rows)
        names << ServerDeleteAccountFor(row, accounts, index);
    LockGuard state(locks_.mailState);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const MailRowKey& row = rows[r];
        if (!undo) {
            serverDelete_ << Entry(row.FromAddress, row.DateText, names[r], row.MailId);
        } else {
            // Entry stripped the line breaks when the row was queued, so the search values need
            // the same treatment to match.
            const QByteArray from = RemoveLineBreaks(row.FromAddress);
            const QByteArray date = RemoveLineBreaks(row.DateText);
            const QByteArray account = RemoveLineBreaks(names[r]);
            const QByteArray id = RemoveLineBreaks(row.MailId);
            for (int i; (i = FindEntry(serverDelete_, {{0, &from}, {1, &date}, {2, &account}, {3, &id}})) >= 0;)
                serverDelete_.remove(i, kEntryLines);
        }
    }
    // One write covers all rows, and it also happens when an undo found nothing.
    return saveServerDeleteLocked();
}

}  // namespace vexo
