#pragma once
// The numbers shown in the folder tree's captions ("Inbox (3)") and the rules that change them
// between two rebuilds of the tree.
//
// FolderCounterModel holds path -> count for every folder node ("\" is the root). Any thread may
// change it; every change is announced through countChanged, which the tree receives through a
// queued connection. The model's own mutex is a leaf lock.
//
// The counter rule: a folder counts all its mails when it is a to-send folder (an even position
// of OutboxSentPairs) or its settings say CountAll; otherwise it counts the unread ones.
//  - a mail entering or leaving a folder changes the count by +1 / -1 when the mail is unread or
//    the folder counts all mails;
//  - marking a mail read or unread changes the count by -1 / +1 only when the folder counts
//    unread mails.

#include "core/base/linefile.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>

namespace vexo {

class FolderSettingsStore;
class OrderedLock;
struct LoginLists;

class FolderCounterModel : public QObject {
    Q_OBJECT
public:
    explicit FolderCounterModel(QObject* parent = nullptr);

    // The number of a folder; false when the tree has no such node.
    bool count(const QByteArray& path, int* value) const;
    // Sets a folder's number (the tree's rebuild recounts every folder this way).
    void setCount(const QByteArray& path, int value);
    // Forgets every folder (before a rebuild).
    void clear();
    // Changes a folder's number by delta. A folder the tree does not show is left alone; returns
    // false then. Counts may go below 0 between rebuilds; the rebuild puts them right.
    bool AddToFolderCount(const QByteArray& path, int delta);
    QHash<QByteArray, int> snapshot() const;

signals:
    void countChanged(const QByteArray& path, int count);

private:
    mutable QMutex mutex_;
    QHash<QByteArray, int> counts_;
};

// The pure rule.
bool FolderCountsAllMails(bool isToSendFolder, bool countAll);
// +1 / -1 for a mail entering (entering = true) or leaving a folder, or 0.
int CountDeltaForMove(bool folderCountsAll, bool mailUnread, bool entering);
// +1 / -1 for marking a mail unread (markUnread = true) or read, or 0.
int CountDeltaForMark(bool folderCountsAll, bool markUnread);

// The rule applied to a login's folders: decides under FolderCounterLock (the to-send test and
// the folder settings lookup) and changes the model.
class FolderCounterRules {
public:
    FolderCounterRules(const FolderSettingsStore& settings, const LoginLists& lists,
                       OrderedLock& folderCounterLock, FolderCounterModel& model);

    bool countsAllMails(const QByteArray& path) const;
    // A mail filed into or taken out of a folder.
    void mailEntered(const QByteArray& path, bool unread);
    void mailLeft(const QByteArray& path, bool unread);
    // `mails` mails of a folder marked read (markUnread false) or unread.
    void mailsMarked(const QByteArray& path, bool markUnread, int mails);

private:
    void apply(const QByteArray& path, int delta);
    const FolderSettingsStore& settings_;
    const LoginLists& lists_;
    OrderedLock& lock_;
    FolderCounterModel& model_;
};

// Caption arithmetic of a tree node "name (n)": the text before the last "(" less the blank in
// front is the name; the number stands between that "(" and the next ")".
QString FolderCaptionName(const QString& caption);
QString FolderCaption(const QString& name, int count);
// The caption with its number changed by delta; unchanged without a "(" or a number.
QString AddToCaptionCount(const QString& caption, int delta);

}  // namespace vexo
