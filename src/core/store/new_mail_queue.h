#pragma once
// NewMailQueue: the display records of newly stored mails of the shown folder, from the check
// thread to the main window, and the shown folder they are filtered by.
//
// One record is ten lines: "T"/"F" unread, Priority, the number of attachment names,
// FromAddress, Subject, MailDate as its stored text, ToAddress, Folder, MailId, "T"/"F" answered.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"

#include <QByteArray>
#include <QMutex>

namespace vexo {

class OrderedLock;

class NewMailQueue {
public:
    // `queueLock` is NewMailQueueLock, taken by every operation on the queue.
    explicit NewMailQueue(OrderedLock& queueLock) : lock_(queueLock) {}
    NewMailQueue(const NewMailQueue&) = delete;
    NewMailQueue& operator=(const NewMailQueue&) = delete;

    // The folder the message list shows ("\" being the root); set by the GUI, read by any thread.
    void setShownFolder(const QByteArray& folder);
    QByteArray shownFolder() const;

    // Appends the mail's ten lines when its folder is the shown one (byte for byte).
    bool add(const TMailFile& mail, bool unread);
    // Takes the oldest record off the queue; false when it is empty.
    bool take(ByteLines& tenLines);
    int count() const;
    void clear();

    // The ten lines of a mail's record.
    static ByteLines recordOf(const TMailFile& mail, bool unread);

private:
    OrderedLock& lock_;
    ByteLines lines_;  // guarded by NewMailQueueLock
    mutable QMutex folderMutex_;
    QByteArray shownFolder_ = QByteArrayLiteral("\\");
};

}  // namespace vexo
