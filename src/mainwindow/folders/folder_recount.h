#pragma once
// The counting half of `RebuildFolderTree`: one walk over the mail index that counts every
// folder's unread mails (or all its mails, for a to-send folder or one whose settings say
// CountAll), and the pruning of unread entries that no stored mail matches any more.
//
// Locks: MailIndexLock for the walk, MailStateLock nested for the copy of the unread registry;
// then MailStateLock alone for the pruning (StateFileLock inside it for the save). The caller
// holds none of them.

#include "core/base/linefile.h"

#include <QByteArray>
#include <QHash>

namespace vexo {

class FolderSettingsStore;
class MailStateRegistries;
class MailStore;

struct FolderRecount {
    QHash<QByteArray, int> counts;  // folder path -> number shown in its node
    int unreadMatched = 0;          // unread entries that matched a stored mail
    int pruned = 0;                 // unread entries removed because no mail matched
    bool pruneSkipped = false;      // a mail was being stored: nothing was pruned this time
    WriteResult saved;              // the save of UnRead.dat after pruning
};

// `outboxSentPairs`: the to-send folders at even positions. `settings` may be null (no folder
// counts all its mails then).
//
// An unread entry (Subject, From, date text, ID) matches a mail when ID, subject and sender are
// equal and its date text is the mail's date as the one day-number formatter writes it, or,
// for an index line written by another hand, the date text as it stands in the index; each entry
// matches at most one mail. A folder without settings counts its unread mails.
//
// Entries no mail matched are removed from UnRead.dat, except while a received mail is between
// its unread entry and its index record (MailStore::pendingInserts): such an entry would be taken
// for stale, so the pruning waits for the next rebuild.
FolderRecount RecountFolders(MailStore& store, MailStateRegistries* registries,
                             const FolderSettingsStore* settings, const ByteLines& outboxSentPairs,
                             bool prune = true);

}  // namespace vexo
