#include "mainwindow/folders/folder_recount.h"

#include "core/base/daynumber.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/profile/profile_error.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"

#include <QSet>

namespace vexo {

namespace {

constexpr int kUnreadEntryLines = 4;

// Whether a folder's node counts all its mails. A folder without settings (or with a record
// that cannot be read) counts its unread mails: every folder is decided on its own.
bool CountsAllMails(const QByteArray& folder, const FolderSettingsStore* settings, const ByteLines& outboxSentPairs)
{
    if (IsToSendFolder(outboxSentPairs, folder))
        return true;
    if (!settings)
        return false;
    TFolder record;
    record.CountAll = false;
    try {
        if (!settings->GetFolderSettings(folder, record))
            return false;
    } catch (const ProfileFileError&) {
        return false;
    }
    return record.CountAll;
}

}  // namespace

FolderRecount RecountFolders(MailStore& store, MailStateRegistries* registries, const FolderSettingsStore* settings,
                             const ByteLines& outboxSentPairs, bool prune)
{
    FolderRecount result;
    ByteLines stale;
    {
        LockGuard indexLock(store.locks().mailIndex);
        // The working copy of the registry: how many entries of each key are not matched yet.
        const ByteLines unread = registries ? registries->unreadLines() : ByteLines();
        QHash<ByteLines, int> open;
        QSet<QByteArray> unreadIds;
        for (qsizetype i = 0; i + kUnreadEntryLines <= unread.size(); i += kUnreadEntryLines) {
            ++open[unread.mid(i, kUnreadEntryLines)];
            unreadIds.insert(unread.at(i + 3));
        }
        QHash<QByteArray, bool> countsAll;
        const auto takeEntry = [&open](const ByteLines& key) {
            auto it = open.find(key);
            if (it == open.end() || it.value() <= 0)
                return false;
            --it.value();
            return true;
        };
        const int records = store.mailHeadCount();
        for (int i = 0; i < records; ++i) {
            const MailRecord* rec = store.mailHeadAt(i);
            const QByteArray folder = store.MailHeadLine(rec, 5);
            bool isUnread = false;
            const QByteArray id = store.MailHeadLine(rec, 6);
            if (unreadIds.contains(id)) {
                const QByteArray subject = store.MailHeadLine(rec, 0);
                const QByteArray from = store.MailHeadLine(rec, 3);
                const QByteArray stored = store.MailHeadLine(rec, 2);
                const QByteArray formatted = rec->damaged() ? stored : FormatDayNumber(rec->mailDate());
                isUnread = takeEntry(ByteLines{subject, from, formatted, id})
                    || (stored != formatted && takeEntry(ByteLines{subject, from, stored, id}));
            }
            if (isUnread)
                ++result.unreadMatched;
            auto all = countsAll.find(folder);
            if (all == countsAll.end())
                all = countsAll.insert(folder, CountsAllMails(folder, settings, outboxSentPairs));
            if (isUnread || all.value())
                ++result.counts[folder];
        }
        if (registries && prune) {
            // A received mail between its unread entry and its index record: its entry matched
            // nothing yet. The pruning waits (the pending count is read while the walk's lock is
            // still held, so such a mail cannot slip in between).
            if (store.pendingInserts() > 0) {
                result.pruneSkipped = true;
            } else {
                for (auto it = open.cbegin(); it != open.cend(); ++it)
                    for (int k = 0; k < it.value(); ++k)
                        stale << it.key();
            }
        }
    }
    if (!stale.isEmpty())
        result.pruned = registries->RemoveFirstUnreadEntries(stale, &result.saved);
    return result;
}

}  // namespace vexo
