#include "core/upkeep/folder_refilter.h"

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/profile/account_store.h"
#include "core/profile/profile_error.h"
#include "core/render/render_store.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"

#include <QHash>
#include <QSet>

namespace vexo {

namespace {

// What tells a mail's record apart from another's: its key and its folder.
QByteArray RecordKey(const TMailFile& mail)
{
    QByteArray key = mail.MailId;
    for (const QByteArray* field : {&mail.FromAddress, &mail.Subject, &mail.ToAddress})
        key += '\n' + *field;
    return key + '\n' + FormatDayNumber(mail.MailDate);
}

// The decoded records whose folder line is `folder`, newest first. Caller holds MailIndexLock.
QList<TMailFile> MailsOfFolder(MailStore& store, const QByteArray& folder)
{
    QList<TMailFile> mails;
    const int count = store.mailHeadCount();
    for (int i = 0; i < count; ++i) {
        const MailRecord* record = store.mailHeadAt(i);
        if (record->damaged() || store.MailHeadLine(record, 5) != folder)
            continue;
        TMailFile mail;
        if (store.DecodeMailHead(record, mail))
            mails << mail;
    }
    return mails;
}

// The folder the spam tests and the rules give one mail.
QByteArray TestedFolder(RefilterContext& ctx, TMailFile mail)
{
    const QString text = GetMailDisplayText(ctx.store, mail).toLower();
    const QByteArray utf8 = text.toUtf8();
    // Filled afresh for each mail: a mail whose account is not found sees empty folders.
    TMailAccount account;
    ctx.accounts.GetAccountByName(mail.Account, account);
    const QByteArray sender = ExtractMailAddress(mail.FromAddress);
    if ((ctx.session.lists().spamSenderList.contains(sender) || IsSmartscanSpam(utf8, mail, ctx.smartscan))
        && !account.SpamFolder.isEmpty())
        mail.Folder = account.SpamFolder;
    if (ctx.rules) {
        FilterCall call;
        call.incoming = true;
        call.messageNumber = 0;
        call.queueAnswers = false;
        call.answersAllowed = false;
        call.deleteOnServer = nullptr;
        ApplyFilterRules(*ctx.rules, SplitLines(utf8), mail, account, call, ctx.filterEnvironment);
    }
    return RemoveLineBreaks(mail.Folder);
}

}  // namespace

RefilterReport RescanFolderForSpamAndFilters(RefilterContext& ctx, const QByteArray& folder,
                                             const std::function<void(int done, int total)>& progress,
                                             const std::atomic<bool>* stop)
{
    RefilterReport report;
    MailStore& store = ctx.store;
    // The areas read below stay where the records say while it runs.
    MailStore::TransferRun run(store);
    ctx.filterEnvironment.spamSenders = ctx.session.lists().spamSenderList.snapshot();
    // Answers are never sent from here, whatever a rule says.
    ctx.filterEnvironment.sendAnswer = nullptr;
    ctx.filterEnvironment.answerQueue = nullptr;

    QList<TMailFile> mails;
    {
        LockGuard index(ctx.session.locks().mailIndex);
        mails = MailsOfFolder(store, folder);
    }
    report.total = int(mails.size());

    QHash<QByteArray, QByteArray> targets;  // record key -> new folder
    QSet<QByteArray> ids;
    try {
        for (const TMailFile& mail : mails) {
            if (stop && stop->load()) {
                report.stopped = true;
                break;
            }
            const QByteArray target = TestedFolder(ctx, mail);
            ++report.examined;
            if (target != folder) {
                targets.insert(RecordKey(mail), target);
                ids.insert(mail.MailId);
            }
            if (progress)
                progress(report.examined, report.total);
        }
    } catch (const ProfileFileError& e) {
        report.error = QString::fromUtf8(e.what());
        return report;
    }

    if (!targets.isEmpty()) {
        LockGuard index(ctx.session.locks().mailIndex);
        // Only mails still in the folder move (a send may have moved one meanwhile).
        const int count = store.mailHeadCount();
        for (int i = 0; i < count; ++i) {
            const MailRecord* record = store.mailHeadAt(i);
            if (record->damaged() || !ids.contains(store.MailHeadLine(record, 6))
                || store.MailHeadLine(record, 5) != folder)
                continue;
            TMailFile mail;
            if (!store.DecodeMailHead(record, mail))
                continue;
            const auto target = targets.constFind(RecordKey(mail));
            if (target == targets.constEnd())
                continue;
            store.SetMailHeadFolder(record, *target);
            ++report.moved;
        }
        report.indexSave = store.SaveMailIndex();
    } else {
        report.indexSave = store.SaveMailIndexIfDirty();
    }
    return report;
}

}  // namespace vexo
