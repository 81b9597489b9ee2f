#pragma once
// Moving, deleting and purging mails named by selection entries (seven lines per mail, built
// from message-list rows), the move of a sent mail out of its outbox, and the age moves of the
// folder rules.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"
#include "core/upkeep/store_rewrites.h"
#include "core/upkeep/upkeep_context.h"

#include <QByteArray>

namespace vexo {

// One selected mail: From, Subject (UTF-8), the date as stored text, To, Folder (UTF-8), MailId,
// "True"/"False" unread. A list of entries is a plain list of 7 x k lines.
struct MailSelectionEntry {
    QByteArray fromAddress;
    QByteArray subject;
    QByteArray dateText;
    QByteArray toAddress;
    QByteArray folder;
    QByteArray mailId;
    bool unread = false;

    static constexpr int kLines = 7;
    static MailSelectionEntry of(const TMailFile& mail, bool unread);
    // The entry at line `first` of a list (missing lines read as empty).
    static MailSelectionEntry fromLines(const ByteLines& lines, qsizetype first);
    void appendTo(ByteLines& lines) const;
    // Lines 5, 4, 2, 0, 1, 3 equal the record's ID, folder, date text, sender, subject, recipient.
    bool matches(const TMailFile& mail) const;
};

// The folder a soft delete moves the mail to: the deleted folder of the pair whose account name
// equals the mail's Account, else its ToAddress, else its FromAddress; else "Deleted\".
QByteArray DeletedFolderOf(const UpkeepContext& ctx, const TMailFile& mail);

// Moves each named mail to `target`; counters adjusted; index saved. Matched entries are taken
// off `entries`. The unread registry is not touched (the folder is not part of the mail key).
WriteResult MoveMailsToFolder(UpkeepContext& ctx, ByteLines& entries, const QByteArray& target);
// Moves each named mail to its deleted folder; counters adjusted; index saved.
WriteResult MoveMailsToDeleted(UpkeepContext& ctx, ByteLines& entries);
// Removes each named mail from both files (a rewrite), its unread entry, and one count from its
// own folder's counter where that folder counts it. Refused while a check or send runs.
RewriteOutcome PurgeMails(UpkeepContext& ctx, ByteLines& entries);
// The delete command: purged when the shown folder is a deleted folder, else moved to the
// deleted folders. Line 6 of each entry is first set from the unread registry.
RewriteOutcome DeleteMails(UpkeepContext& ctx, ByteLines& entries);
// The row to select after rows were removed: the first selected row's index, or the last row.
// -1 when the list is empty.
int RowToSelectAfterRemoval(int firstSelectedRow, int rowCount);

// The send-all thread's move of one sent mail: the first record with these values in
// `oldFolder` gets `newFolder`. The index is saved also when nothing matched. No counter changes.
// True when a record was moved. Takes MailIndexLock. (showRowCount is called afterwards; the
// window side must bring it to the GUI thread.)
bool MoveMailHeadToFolder(UpkeepContext& ctx, const QByteArray& subject, const QByteArray& fromAddress,
                          const QByteArray& toAddress, double mailDate, const QByteArray& newFolder,
                          const QByteArray& oldFolder, const QByteArray& mailId, WriteResult* saved = nullptr);

// The age moves of every folder rule, in file order (chained moves happen); the index is saved
// also when nothing moved. Counters are not touched. Returns the save's result.
WriteResult MoveOldMailsByFolderRules(UpkeepContext& ctx, int* moved = nullptr);

}  // namespace vexo
