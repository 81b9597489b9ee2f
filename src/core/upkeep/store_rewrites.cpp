#include "core/upkeep/store_rewrites.h"

#include "core/base/daynumber.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/upkeep/backup.h"
#include "core/upkeep/mail_selection.h"

#include <QDir>

#include <cmath>
#include <vector>

namespace vexo {

namespace {

const char* const kDamagedNotice = "The Mail-File is damaged! I will create a Backup";
const char* const kRepairQuestion = "The File is damaged! I can try to repair it?";

QString BusyText()
{
    return UpkeepMessageText(34, "You are sending/checking eMails. Please try later");
}

// A full copy that does not fit the body file (or whose stored end lies past it).
bool FullPastEnd(const MailRecord& r, qint64 size)
{
    return r.fullEnd() > size || !r.fullArea().fitsIn(size);
}

// A separate light copy that does not fit the body file.
bool LightPastEnd(const MailRecord& r, qint64 size)
{
    return r.hasSeparateLight() && !r.lightArea().fitsIn(size);
}

// The BackupChk copy and the repair question, shared by the checks and the guarded rewrites.
// Returns true when the user chose to repair and the copy was made.
bool SecureAndAskRepair(UpkeepContext& ctx, bool showDone)
{
    const QString folder = ctx.store->dataFolder() + QStringLiteral("BackupChk");
    BackupOptions options;
    options.showDone = showDone;
    const BackupResult copy = BackupDataFiles(ctx, folder, options);
    if (!copy) {
        // Without a safety copy the repair, which drops the damaged records, is not offered.
        if (!showDone)
            ctx.inform(QStringLiteral("The backup could not be made:\n") + copy.error);
        return false;
    }
    return ctx.ask(QString::fromUtf8(kRepairQuestion), PromptButtons::YesNo) == PromptAnswer::Yes;
}

}  // namespace

bool IsOlderThanDays(double mailDate, double today, int days)
{
    return std::trunc(today) - std::trunc(mailDate) > double(days);
}

IntegrityReport TestMailDatabase(MailStore& store)
{
    IntegrityReport rep;
    LockGuard indexLock(store.locks().mailIndex);
    const qint64 size = store.mailDatSize();
    const int count = store.mailHeadCount();
    for (int i = 0; i < count; ++i) {
        const MailRecord* r = store.mailHeadAt(i);
        if (r->damaged()) {
            rep.firstBadRecord = i;
            break;
        }
        if (FullPastEnd(*r, size))
            rep.pastEnd << i;
        else if (LightPastEnd(*r, size))
            rep.lightPastEnd << i;
    }
    rep.shortTail = rep.firstBadRecord < 0 && !store.damagedTail().isEmpty();
    rep.damaged = rep.firstBadRecord >= 0 || rep.shortTail || !rep.pastEnd.isEmpty() || !rep.lightPastEnd.isEmpty();
    return rep;
}

namespace {

// Begins the store rewrite. When it cannot begin, `out` holds the reason, and says whether a mail
// check, a send or an insert holds the store, which the user is then told.
std::unique_ptr<MailStoreRewrite> BeginRewriteFor(UpkeepContext& ctx, RewriteOutcome& out)
{
    QString err;
    std::unique_ptr<MailStoreRewrite> rw = ctx.store->BeginRewrite(&err);
    if (!rw) {
        out.ok = false;
        out.error = err;
        out.refusedBusy = ctx.store->rewriteBlocked();
        if (out.refusedBusy)
            ctx.inform(BusyText());
    }
    return rw;
}

RewriteOutcome RunRewriteWalk(UpkeepContext& ctx, const RewritePlan& plan)
{
    RewriteOutcome out;
    MailStore& store = *ctx.store;
    auto failed = [&](const QString& why) {
        out.ok = false;
        out.error = why;
        return out;
    };
    if (store.rewriteBlocked()) {
        ctx.inform(BusyText());
        out.refusedBusy = true;
        out.error = QStringLiteral("a mail check, a send or a mail insert is under way");
        return out;
    }
    std::unique_ptr<MailStoreRewrite> rw = BeginRewriteFor(ctx, out);
    if (!rw)
        return out;
    QString err;
    if (!plan.cutIndex && !store.damagedTail().isEmpty())
        return failed(QStringLiteral("the index ends in a damaged record; repair the mail database first"));
    const qint64 size = rw->oldMailDatSize();
    const QList<const MailRecord*> records = rw->oldRecords();  // newest first
    // The index cut: the first damaged record (newest first) and every older one are dropped.
    qsizetype end = records.size();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i)->damaged()) {
            if (!plan.cutIndex)
                return failed(QStringLiteral("a damaged index record; repair the mail database first"));
            out.dropped += int(records.size() - i);
            end = i;
            break;
        }
    }
    // The areas are copied oldest first, so Mail.new keeps the order in which mails were
    // appended and neighbouring areas are copied as one run; the records keep the index order.
    std::vector<TMailFile> kept;
    kept.reserve(size_t(end));
    for (qsizetype i = end - 1; i >= 0; --i) {
        const MailRecord& rec = *records.at(i);
        TMailFile mail;
        if (!store.DecodeMailHead(&rec, mail))
            return failed(QStringLiteral("a damaged index record; repair the mail database first"));
        if (plan.dropPastEnd) {
            if (FullPastEnd(rec, size)) {
                ++out.dropped;
                continue;
            }
            if (LightPastEnd(rec, size))
                mail.setLightArea(mail.fullArea());  // the full copy is whole: the light fields name it
        }
        const RecordAction action = plan.decide ? plan.decide(rec, mail) : RecordAction::Copy;
        if (action == RecordAction::Drop) {
            ++out.dropped;
            continue;
        }
        MailArea full;
        if (action == RecordAction::LightOnly && mail.LightStart != mail.FullStart) {
            if (!rw->CopyAreaAsStored(mail.lightArea(), full, &err))
                return failed(err);
            mail.Attachments.clear();
            mail.AttachmentCount = 0;
            mail.setLightArea(full);
        } else {
            if (!rw->CopyAreaAsStored(mail.fullArea(), full, &err))
                return failed(err);
            if (mail.LightStart == mail.FullStart) {
                mail.LightStart = full.start;
            } else {
                MailArea light;
                if (!rw->CopyAreaAsStored(mail.lightArea(), light, &err))
                    return failed(err);
                mail.LightStart = light.start;
            }
        }
        mail.setFullArea(full);
        kept.push_back(std::move(mail));
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        rw->AddRecord(*it);
    out.kept = int(kept.size());
    const WriteResult committed = rw->Commit();
    if (!committed)
        return failed(committed.error);
    out.ok = true;
    return out;
}

}  // namespace

RewriteOutcome RunMailStoreRewrite(UpkeepContext& ctx, const RewritePlan& plan, bool reportFailure)
{
    // The walk's locks are released before the user is told of a failure.
    const RewriteOutcome out = RunRewriteWalk(ctx, plan);
    if (!out.ok && !out.refusedBusy && reportFailure)
        ctx.inform(QStringLiteral("The mail database could not be rewritten: %1").arg(out.error));
    return out;
}

RewriteOutcome RepairMailDatabase(UpkeepContext& ctx)
{
    RewritePlan plan;
    plan.cutIndex = true;
    plan.dropPastEnd = true;
    RewriteOutcome out = RunMailStoreRewrite(ctx, plan);
    if (out)
        ctx.inform(UpkeepMessageText(7, "Mail-Database repaired/optimized"));
    return out;
}

namespace {

// The guard in front of the rewrites that cut the index: damage found means a BackupChk copy
// and the user's Yes to the repair before anything is cut.
bool GuardAgainstDamage(UpkeepContext& ctx, RewriteOutcome& out)
{
    if (ctx.store->rewriteBlocked()) {
        ctx.inform(BusyText());
        out.refusedBusy = true;
        return false;
    }
    if (!TestMailDatabase(*ctx.store).damaged)
        return true;
    ctx.inform(QString::fromUtf8(kDamagedNotice));
    if (!SecureAndAskRepair(ctx, false)) {
        out.declined = true;
        return false;
    }
    return true;
}

}  // namespace

RewriteOutcome OptimizeMailDatabase(UpkeepContext& ctx)
{
    RewriteOutcome out;
    if (!GuardAgainstDamage(ctx, out))
        return out;
    return RepairMailDatabase(ctx);
}

RewriteOutcome DeleteFolderAttachments(UpkeepContext& ctx, const QByteArray& folder)
{
    RewriteOutcome out;
    if (!GuardAgainstDamage(ctx, out))
        return out;
    RewritePlan plan;
    plan.cutIndex = true;
    plan.dropPastEnd = true;
    plan.decide = [&](const MailRecord&, TMailFile& mail) {
        return mail.Folder == folder ? RecordAction::LightOnly : RecordAction::Copy;
    };
    out = RunMailStoreRewrite(ctx, plan);
    if (out && ctx.showFolderMails)
        ctx.showFolderMails(folder);
    return out;
}

int CheckMailDatabaseAtStart(UpkeepContext& ctx)
{
    if (!TestMailDatabase(*ctx.store).damaged)
        return 1;
    ctx.inform(QString::fromUtf8(kDamagedNotice));
    if (SecureAndAskRepair(ctx, false))
        RepairMailDatabase(ctx);
    return -1;
}

bool ScanMailDatabase(UpkeepContext& ctx)
{
    // The test holds the store's locks only while it runs; the safety copy and the question hold
    // none, so a check that runs meanwhile is not held up. The repair takes them again and judges
    // the store as it is then (what it cuts and drops is decided inside the rewrite).
    if (!TestMailDatabase(*ctx.store).damaged)
        return true;
    if (SecureAndAskRepair(ctx, true))
        RepairMailDatabase(ctx);
    return false;
}

namespace {

// Which records the start-up clean-up drops: the deleted folders' mails (when asked) and the
// mails past their folder's DeleteAfterDays.
struct DueRule {
    bool emptyTrash = false;
    bool expire = false;
};

bool IsDue(const UpkeepContext& ctx, const DueRule& due, double today, const QByteArray& folder, double date)
{
    if (due.emptyTrash && ctx.isDeletedFolder(folder))
        return true;
    if (due.expire) {
        const FolderRule* rule = ctx.ruleOf(folder);
        if (rule && rule->deleteAfterDays != -1 && IsOlderThanDays(date, today, rule->deleteAfterDays))
            return true;
    }
    return false;
}

RewriteOutcome DropDue(UpkeepContext& ctx, const DueRule& due)
{
    RewriteOutcome out;
    MailStore& store = *ctx.store;
    const double today = ctx.today();
    // Decide first: no rewrite at all when nothing is due.
    bool any = false;
    {
        LockGuard indexLock(store.locks().mailIndex);
        store.ForEachMailHead([&](const MailRecord& r) {
            if (r.damaged())
                return true;
            if (IsDue(ctx, due, today, store.MailHeadLine(&r, 5), r.mailDate()))
                any = true;
            return !any;
        });
    }
    if (!any) {
        out.ok = true;
        out.nothingToDo = true;
        return out;
    }
    RewritePlan plan;
    plan.decide = [&](const MailRecord&, TMailFile& mail) {
        return IsDue(ctx, due, today, mail.Folder, mail.MailDate) ? RecordAction::Drop : RecordAction::Copy;
    };
    return RunMailStoreRewrite(ctx, plan, false);
}

}  // namespace

RewriteOutcome EmptyTrashFolders(UpkeepContext& ctx)
{
    DueRule due;
    due.emptyTrash = true;
    return DropDue(ctx, due);
}

RewriteOutcome DeleteExpiredMails(UpkeepContext& ctx)
{
    DueRule due;
    due.expire = true;
    return DropDue(ctx, due);
}

RewriteOutcome RunStartupUpkeep(UpkeepContext& ctx, bool emptyTrash)
{
    MoveOldMailsByFolderRules(ctx);
    DueRule due;
    due.emptyTrash = emptyTrash;
    due.expire = true;
    return DropDue(ctx, due);
}

RewriteOutcome RekeyMailStore(UpkeepContext& ctx, const QByteArray& newPassword)
{
    RewriteOutcome out;
    MailStore& store = *ctx.store;
    auto failed = [&](const QString& why) {
        out.ok = false;
        out.error = why;
        return out;
    };
    if (store.rewriteBlocked()) {
        ctx.inform(BusyText());
        out.refusedBusy = true;
        return out;
    }
    if (TestMailDatabase(store).damaged)
        return failed(QStringLiteral("the mail database is damaged; repair it before the password is changed"));
    std::unique_ptr<MailStoreRewrite> rw = BeginRewriteFor(ctx, out);
    if (!rw)
        return out;
    QString err;
    const QByteArray oldKey = store.programPassword();
    const QList<const MailRecord*> records = rw->oldRecords();
    std::vector<TMailFile> rekeyed;
    rekeyed.reserve(size_t(records.size()));
    for (auto rit = records.crbegin(); rit != records.crend(); ++rit) {
        const MailRecord* rec = *rit;
        TMailFile mail;
        if (!store.DecodeMailHead(rec, mail))
            return failed(QStringLiteral("a damaged index record"));
        MailArea full;
        if (!rw->CopyAreaRekeyed(mail.fullArea(), oldKey, newPassword, full, &err))
            return failed(err);
        if (mail.LightStart == mail.FullStart) {
            mail.LightStart = full.start;
        } else {
            MailArea light;
            if (!rw->CopyAreaRekeyed(mail.lightArea(), oldKey, newPassword, light, &err))
                return failed(err);
            mail.LightStart = light.start;
        }
        mail.setFullArea(full);
        rekeyed.push_back(std::move(mail));
    }
    for (auto it = rekeyed.rbegin(); it != rekeyed.rend(); ++it)
        rw->AddRecord(*it, newPassword);
    out.kept = int(rekeyed.size());
    const WriteResult committed = rw->Commit(newPassword);
    if (!committed)
        return failed(committed.error);
    out.ok = true;
    return out;
}

}  // namespace vexo
