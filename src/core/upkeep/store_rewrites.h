#pragma once
// Rewrites of the body file and the index: compacting and repair, dropping a folder's
// attachments, emptying the deleted folders, deleting mails by age, re-keying, and the integrity
// checks that decide whether a repair is offered. Every rewrite copies the areas it keeps into
// Mail.new and installs Mail.new and MailHeadNew.dat together (see MailStoreRewrite), so a crash
// leaves either the old pair or the new pair.

#include "core/store/mail_file.h"
#include "core/upkeep/upkeep_context.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace vexo {

class MailRecord;

struct RewriteOutcome {
    bool ok = false;
    bool refusedBusy = false;  // a check, a send or a pending insert: message text 34 was shown
    bool declined = false;     // the user answered No (damage found before the rewrite)
    bool nothingToDo = false;  // nothing was due: no rewrite ran
    QString error;
    int kept = 0;
    int dropped = 0;
    explicit operator bool() const { return ok; }
};

// The integrity test over the index in memory and the size of Mail.dat.
struct IntegrityReport {
    bool damaged = false;
    // Newest-first position of the first record whose numbers do not convert, or -1; records
    // cut short at the end of the file count as damaged there too (`shortTail`).
    int firstBadRecord = -1;
    bool shortTail = false;
    // Newest-first positions of records whose full copy does not fit Mail.dat (its numbers are
    // impossible, or it lies past the end).
    QList<int> pastEnd;
    // Records whose separate light copy lies past the end (their full copy is whole).
    QList<int> lightPastEnd;
};

// Runs the test; takes MailIndexLock and MailFileLock (for the size) itself.
IntegrityReport TestMailDatabase(MailStore& store);

// The start-up scan: 1 when sound; -1 when damaged (the user was told, BackupChk made, the repair
// offered).
int CheckMailDatabaseAtStart(UpkeepContext& ctx);
// The options' scan: true when sound; when damaged the BackupChk copy (with its done message),
// the repair question, and false.
bool ScanMailDatabase(UpkeepContext& ctx);

// Cuts the index at the first damaged record, drops records past the end of Mail.dat (a mail
// whose light copy alone lies past the end is kept with its light fields on the full copy), and
// compacts. Message text 7 afterwards.
RewriteOutcome RepairMailDatabase(UpkeepContext& ctx);
// The options' "Repair/Optimize": the integrity test first; on damage the BackupChk copy and the
// repair question; then the repair.
RewriteOutcome OptimizeMailDatabase(UpkeepContext& ctx);
// The folder's mails keep only their light copies (attachment names dropped with them); the same
// damage guard as OptimizeMailDatabase. The caller asks language text 755 first.
RewriteOutcome DeleteFolderAttachments(UpkeepContext& ctx, const QByteArray& folder);
// Drops every mail whose folder is an account's deleted folder ("Deleted\" is not emptied).
RewriteOutcome EmptyTrashFolders(UpkeepContext& ctx);
// Drops every mail older than its folder's DeleteAfterDays (age in whole days greater than it).
RewriteOutcome DeleteExpiredMails(UpkeepContext& ctx);
// Start-up phase 2: the age moves, then (when `emptyTrash`) the deleted folders and the expired
// mails in ONE rewrite, and none when nothing is due.
RewriteOutcome RunStartupUpkeep(UpkeepContext& ctx, bool emptyTrash);

// Whether a mail is older than `days` whole days on day `today` (both truncated).
bool IsOlderThanDays(double mailDate, double today, int days);

// Re-keys both files in one pass: every area's chunks unscrambled with the store's key and
// scrambled with `newPassword` straight into Mail.new, the index lines scrambled with the new key,
// then one swap; the store's key becomes `newPassword`. Refused on a damaged store (repair first)
// and while a check or send runs. On failure the old key and both old files stay.
RewriteOutcome RekeyMailStore(UpkeepContext& ctx, const QByteArray& newPassword);

// ---- The shared frame ------------------------------------------------------------------------
enum class RecordAction { Drop, Copy, LightOnly };

struct RewritePlan {
    bool cutIndex = false;       // stop at the first damaged record and drop it and what follows
    bool dropPastEnd = false;    // drop records whose full copy lies past the end of Mail.dat
    // Decides one (decoded) record; may change the record's fields. Called oldest first.
    std::function<RecordAction(const MailRecord& record, TMailFile& mail)> decide;
};

// Runs one rewrite with both locks (MailIndexLock for the whole run). Refuses with message text
// 34 while a check, a send or an insert is under way. A failure leaves both files and the index
// in memory as they were and is reported through the prompt when `reportFailure`.
RewriteOutcome RunMailStoreRewrite(UpkeepContext& ctx, const RewritePlan& plan, bool reportFailure = true);

}  // namespace vexo
