#pragma once
// The two producers of message-list rows, which build the same row: the fill from the mail index
// (`ShowFolderMails`) and a record of NewMailQueue (a mail the check thread stored in the shown
// folder).

#include "core/base/linefile.h"
#include "mainwindow/list/message_list_model.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace vexo {

class MailStateRegistries;
class MailStore;

// Every stored mail whose folder line equals `folder` (exact bytes), newest first, as rows:
//  - image 4 when the mail was answered, else 1 when UnRead.dat holds it, else 3;
//  - the priority and attachment images, From, Subject, To, ID, the folder;
//  - the raw date: the mail's date as the day-number formatter writes it (the text every other
//    key of the mail uses), or the index line as it stands when that cannot be read;
//  - "D" when ServerDel.dat holds an entry with the mail's From, date text and ID.
// An unread or server-delete entry written with the index line's own text matches as well.
// Takes MailIndexLock for the walk and MailStateLock inside it; the caller holds neither.
// `registries` may be null (no unread or server-delete marks). With `clearNewMailQueue` the
// queue of new rows is emptied before the index is let go: what it held is in the rows, and a
// mail stored after the walk is queued afresh.
std::vector<MailListRow> CollectFolderRows(MailStore& store, MailStateRegistries* registries, const QByteArray& folder,
                                           bool clearNewMailQueue = false);

// The row of a NewMailQueue record (lines: 0 "T" unread, 1 priority, 2 attachment count,
// 3 From, 4 Subject, 5 date text, 6 To, 7 folder, 8 ID, 9 "T" answered); nothing when the
// record does not have ten lines.
std::optional<MailListRow> MailListRowFromQueue(const ByteLines& record);

}  // namespace vexo
