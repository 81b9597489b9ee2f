/*
 * Finds the index records that selection entries describe and moves them to another folder or
 * drops them from the store. Both ways share one matcher: it parses the entry list, gives each
 * record at most one entry, and afterwards writes the unmatched entries back to the caller's list.
 * Moves walk the index in memory and then save it, while a purge lets the store rewrite ask about
 * each record and changes registry and counters only after it succeeded. The index lock is held
 * from the first match to the end of the save or rewrite, and the counter lock is taken inside it.
 * Two further moves, for a sent mail and for old mails, compare record lines directly and use no
 * entries.
 */
#include "core/upkeep/mail_selection.h"

#include "core/base/daynumber.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"

#include <QMultiHash>

#include <vector>

namespace vexo {

// The date is kept as text made by FormatDayNumber, the same call that matches() applies to the
// record, so the two compare exactly.
MailSelectionEntry MailSelectionEntry::of(const TMailFile& mail, bool unread)
{
    MailSelectionEntry e;
    e.fromAddress = mail.FromAddress;
    e.subject = mail.Subject;
    e.dateText = FormatDayNumber(mail.MailDate);
    e.toAddress = mail.ToAddress;
    e.folder = mail.Folder;
    e.mailId = mail.MailId;
    e.unread = unread;
    return e;
}

MailSelectionEntry MailSelectionEntry::fromLines(const ByteLines& lines, qsizetype first)
{
    MailSelectionEntry e;
    e.fromAddress = lines.value(first + 0);
    e.subject = lines.value(first + 1);
    e.dateText = lines.value(first + 2);
    e.toAddress = lines.value(first + 3);
    e.folder = lines.value(first + 4);
    e.mailId = lines.value(first + 5);
    // Only the exact text "True" means unread; a missing line or any other text reads as read.
    e.unread = lines.value(first + 6) == "True";
    return e;
}

void MailSelectionEntry::appendTo(ByteLines& lines) const
{
    // The order must stay the one fromLines reads, and the number of lines must stay kLines.
    lines << fromAddress << subject << dateText << toAddress << folder << mailId
          << QByteArray(unread ? "True" : "False");
}

bool MailSelectionEntry::matches(const TMailFile& m) const
{
    // The ID comes first because it settles most comparisons before a date has to be formatted.
    // The unread mark is left out: it is a state of the mail and may have changed since the entry
    // was made.
    return mailId == m.MailId && folder == m.Folder && dateText == FormatDayNumber(m.MailDate)
        && fromAddress == m.FromAddress && subject == m.Subject && toAddress == m.ToAddress;
}

namespace {

// The entries of a list, looked up by mail ID; a matched entry is consumed. When several entries
// match one record, the last of them is the one taken off.
class EntryMatcher {
public:
    explicit EntryMatcher(const ByteLines& lines)
    {
        // Whole entries only: 16 lines make 2 entries, and the 2 lines left over are kept by
        // writeBack.
        const qsizetype k = lines.size() / MailSelectionEntry::kLines;
        entries_.reserve(size_t(k));
        for (qsizetype i = 0; i < k; ++i) {
            entries_.push_back(MailSelectionEntry::fromLines(lines, i * MailSelectionEntry::kLines));
            byId_.insert(entries_.back().mailId, i);
        }
        consumed_.assign(size_t(k), false);
        left_ = int(k);
    }
    // Lets the walks stop or skip the matching once every entry has found its record.
    bool empty() const { return left_ == 0; }
    // A cheap first test: true means only that an open entry has this ID, the other fields may
    // still differ.
    bool mayMatch(const QByteArray& mailId) const { return byId_.contains(mailId); }
    // The index of the entry that matches the record (the last one), consumed; -1 when none.
    qsizetype take(const TMailFile& mail)
    {
        // With equal entries 0 and 3, the first equal record takes 3 and a second one takes 0; if
        // there is only one such record, entry 0 stays in the list.
        qsizetype best = -1;
        for (auto it = byId_.find(mail.MailId); it != byId_.end() && it.key() == mail.MailId; ++it)
            if (!consumed_[size_t(it.value())] && it.value() > best && entries_[size_t(it.value())].matches(mail))
                best = it.value();
        if (best >= 0) {
            consumed_[size_t(best)] = true;
            // Removes just this pair, so other entries with the same ID stay findable. It must
            // wait until the loop is over, as it changes the hash being walked.
            byId_.remove(mail.MailId, best);
            --left_;
        }
        return best;
    }
    // Still valid for an entry already taken: entries_ never shrinks, and callers read the unread
    // mark after take().
    const MailSelectionEntry& entry(qsizetype i) const { return entries_[size_t(i)]; }
    // The list with the consumed entries' lines removed (a trailing partial entry stays).
    void writeBack(ByteLines& lines) const
    {
        // Copies by position, so `lines` must be the list the constructor was given, unchanged
        // since.
        ByteLines rest;
        const qsizetype k = qsizetype(entries_.size());
        for (qsizetype i = 0; i < k; ++i)
            if (!consumed_[size_t(i)])
                for (int j = 0; j < MailSelectionEntry::kLines; ++j)
                    rest << lines.at(i * MailSelectionEntry::kLines + j);
        for (qsizetype j = k * MailSelectionEntry::kLines; j < lines.size(); ++j)
            rest << lines.at(j);
        lines = rest;
    }

private:
    std::vector<MailSelectionEntry> entries_;
    // Parallel to entries_; writeBack needs it because byId_ no longer holds the taken ones.
    std::vector<bool> consumed_;
    // Mail ID to positions in entries_, open entries only.
    QMultiHash<QByteArray, qsizetype> byId_;
    int left_ = 0;
};

// A count leaves or enters `folder`: the mail counts there when it is unread or the folder counts
// all its mails.
void ChangeCount(UpkeepContext& ctx, const QByteArray& folder, bool unread, int delta)
{
    // Without a mail state there are no counters to keep.
    if (!ctx.mailState)
        return;
    LockGuard counterLock(ctx.store->locks().folderCounter);
    if (unread || ctx.countsAllMails(folder))
        ctx.mailState->AddToFolderCount(folder, delta);
}

// The shared walk of the two moves: `targetOf` gives each matched mail's new folder.
WriteResult MoveMatched(UpkeepContext& ctx, ByteLines& lines,
                        const std::function<QByteArray(const TMailFile&)>& targetOf)
{
    // Called before the index lock is taken, as showRowCount is called after its release, so
    // neither callback runs with the lock held.
    if (ctx.clearReadingPane)
        ctx.clearReadingPane();
    MailStore& store = *ctx.store;
    WriteResult saved;
    {
        LockGuard indexLock(store.locks().mailIndex);
        EntryMatcher matcher(lines);
        const int count = store.mailHeadCount();
        for (int i = 0; i < count && !matcher.empty(); ++i) {
            const MailRecord* rec = store.mailHeadAt(i);
            if (rec->damaged() || !matcher.mayMatch(store.MailHeadLine(rec, 6)))
                continue;
            TMailFile mail;
            if (!store.DecodeMailHead(rec, mail))
                continue;
            const qsizetype e = matcher.take(mail);
            if (e < 0)
                continue;
            const bool unread = matcher.entry(e).unread;
            // The folder is a single line of the head, so the target must not contain a line
            // break.
            const QByteArray target = RemoveLineBreaks(targetOf(mail));
            // Each side decides for itself: a read mail going from a folder that counts unread
            // mails to one that counts all changes only the target's count. When both are the same
            // folder, the two changes cancel out.
            ChangeCount(ctx, mail.Folder, unread, -1);
            ChangeCount(ctx, target, unread, +1);
            store.SetMailHeadFolder(rec, target);
        }
        // The list follows the index in memory: moved mails are taken off whatever the save
        // returns.
        matcher.writeBack(lines);
        saved = store.SaveMailIndex();
    }
    if (ctx.showRowCount)
        ctx.showRowCount();
    return saved;
}

}  // namespace

QByteArray DeletedFolderOf(const UpkeepContext& ctx, const TMailFile& mail)
{
    const ByteLines& pairs = ctx.deletedFolderPairs;
    // `pairs` alternates folder and account name; an unpaired last line is ignored. The mail's
    // fields form the outer loop, so a match on Account wins over an earlier pair that matches
    // ToAddress. With pairs (X, home), (Y, work), a mail of account work sent to home goes to Y.
    for (const QByteArray* value : {&mail.Account, &mail.ToAddress, &mail.FromAddress})
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs.at(i + 1) == *value)
                return pairs.at(i);
    return QByteArrayLiteral("Deleted\\");
}

WriteResult MoveMailsToFolder(UpkeepContext& ctx, ByteLines& entries, const QByteArray& target)
{
    return MoveMatched(ctx, entries, [&](const TMailFile&) { return target; });
}

WriteResult MoveMailsToDeleted(UpkeepContext& ctx, ByteLines& entries)
{
    // Decided for each mail, so one selection may end up in several deleted folders.
    return MoveMatched(ctx, entries, [&](const TMailFile& mail) { return DeletedFolderOf(ctx, mail); });
}

RewriteOutcome PurgeMails(UpkeepContext& ctx, ByteLines& lines)
{
    if (ctx.clearReadingPane)
        ctx.clearReadingPane();
    MailStore& store = *ctx.store;
    RewriteOutcome out;
    {
        // Held across the rewrite and the registry work after it, so that no one sees the index
        // between the two; the unread registry and the counters are changed only once the new
        // files stand (MailFileLock, held by the rewrite, takes no lock inside it).
        LockGuard indexLock(store.locks().mailIndex);
        EntryMatcher matcher(lines);
        struct Purged {
            TMailFile mail;
            bool unread;
        };
        // Filled during the rewrite and used after it; the records are copied because the dropped
        // ones can no longer be read from the store then.
        std::vector<Purged> purged;
        RewritePlan plan;
        // Called by the rewrite for the records it passes over; a record that no open entry
        // matches is copied on.
        plan.decide = [&](const MailRecord&, TMailFile& mail) {
            if (matcher.empty() || !matcher.mayMatch(mail.MailId))
                return RecordAction::Copy;
            const qsizetype e = matcher.take(mail);
            if (e < 0)
                return RecordAction::Copy;
            purged.push_back({mail, matcher.entry(e).unread});
            return RecordAction::Drop;
        };
        out = RunMailStoreRewrite(ctx, plan);
        // After a refused or failed rewrite the caller's list, the unread registry and the
        // counters are all as before, so the same list can be used again.
        if (out) {
            matcher.writeBack(lines);
            for (const Purged& p : purged) {
                if (ctx.mailState)
                    ctx.mailState->FindUnreadEntryLocked(p.mail.Subject, p.mail.FromAddress,
                                                         FormatDayNumber(p.mail.MailDate), p.mail.MailId, true);
                ChangeCount(ctx, p.mail.Folder, p.unread, -1);
            }
        }
    }
    if (ctx.showRowCount)
        ctx.showRowCount();
    return out;
}

RewriteOutcome DeleteMails(UpkeepContext& ctx, ByteLines& lines)
{
    if (ctx.mailState) {
        // The mark in an entry may be older than the registry, and the counters are changed by it,
        // so it is looked up anew. The final `false` only asks, where the purge passes `true` to
        // take the entry out. An incomplete last entry is passed over.
        for (qsizetype i = 0; i + MailSelectionEntry::kLines <= lines.size(); i += MailSelectionEntry::kLines) {
            const MailSelectionEntry e = MailSelectionEntry::fromLines(lines, i);
            const bool unread = ctx.mailState->FindUnreadEntryLocked(e.subject, e.fromAddress, e.dateText, e.mailId, false);
            lines[i + 6] = unread ? "True" : "False";
        }
    }
    // The shown folder decides for the whole list, not the folder named in each entry.
    if (ctx.isDeletedFolder(ctx.store->currentFolder()))
        return PurgeMails(ctx, lines);
    RewriteOutcome out;
    const WriteResult saved = MoveMailsToDeleted(ctx, lines);
    // A move is not refused for a running check or send, so only these two fields carry over.
    out.ok = saved.ok;
    out.error = saved.error;
    return out;
}

int RowToSelectAfterRemoval(int firstSelectedRow, int rowCount)
{
    if (rowCount <= 0)
        return -1;
    // rowCount is the count after the removal. With rows 3 and 4 of 10 removed, 8 remain and row 3
    // is selected, the one that moved up; with rows 8 and 9 removed, row 8 is gone and 7 is
    // selected.
    return firstSelectedRow < rowCount ? firstSelectedRow : rowCount - 1;
}

bool MoveMailHeadToFolder(UpkeepContext& ctx, const QByteArray& subject, const QByteArray& fromAddress,
                          const QByteArray& toAddress, double mailDate, const QByteArray& newFolder,
                          const QByteArray& oldFolder, const QByteArray& mailId, WriteResult* saved)
{
    MailStore& store = *ctx.store;
    bool moved = false;
    {
        LockGuard indexLock(store.locks().mailIndex);
        const QByteArray dateText = FormatDayNumber(mailDate);
        const int count = store.mailHeadCount();
        for (int i = 0; i < count; ++i) {
            const MailRecord* rec = store.mailHeadAt(i);
            if (rec->damaged() || store.MailHeadLine(rec, 6) != mailId)
                continue;
            // Head lines used here: 0 subject, 1 recipient, 3 sender, 5 folder. The dates are
            // compared as formatted text, as for selection entries.
            if (store.MailHeadLine(rec, 0) == subject && store.MailHeadLine(rec, 1) == toAddress
                && FormatDayNumber(rec->mailDate()) == dateText && store.MailHeadLine(rec, 3) == fromAddress
                && store.MailHeadLine(rec, 5) == oldFolder) {
                store.SetMailHeadFolder(rec, RemoveLineBreaks(newFolder));
                moved = true;
                break;
            }
        }
        const WriteResult r = store.SaveMailIndex();
        // The return value tells only whether a record was moved; a failed save shows only through
        // `saved`.
        if (saved)
            *saved = r;
    }
    if (ctx.showRowCount)
        ctx.showRowCount();
    return moved;
}

WriteResult MoveOldMailsByFolderRules(UpkeepContext& ctx, int* moved)
{
    MailStore& store = *ctx.store;
    LockGuard indexLock(store.locks().mailIndex);
    // Read once, so all rules measure against the same day.
    const double today = ctx.today();
    int n = 0;
    for (const FolderRule& rule : ctx.folderRules) {
        // -1 switches the age move off; 0 is a real limit and is applied.
        if (rule.moveAfterDays == -1)
            continue;
        const QByteArray target = RemoveLineBreaks(rule.moveTarget);
        const int count = store.mailHeadCount();
        for (int i = 0; i < count; ++i) {
            const MailRecord* rec = store.mailHeadAt(i);
            if (rec->damaged() || !IsOlderThanDays(rec->mailDate(), today, rule.moveAfterDays))
                continue;
            if (store.MailHeadLine(rec, 5) != rule.folder)
                continue;
            // A later rule sees this change. With A to B after 30 days, then B to C after 90, a
            // mail of 100 days in A ends in C in one run and counts twice in `n`; with the rules
            // in the other order it stops in B until the next run.
            store.SetMailHeadFolder(rec, target);
            ++n;
        }
    }
    if (moved)
        *moved = n;
    // The save runs before indexLock is released at the end of the function.
    return store.SaveMailIndex();
}

}  // namespace vexo
