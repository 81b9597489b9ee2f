#pragma once
// The folder tree `TreeView1` and the message list `ListView3` of the main window at work: the
// tree's rebuild, click, keys, context menu `PopupMenu1` and drops; the list's fill, sort,
// selection with the delayed preview (`Timer8`) and mark-as-read (`Timer2`), keys, "Show"
// filters, "Move To", and the insertion of newly received mails. The logic lives in the models
// (mainwindow/folders, mainwindow/list) and in the store's upkeep routines; this class binds
// them to the login's data and to the window.
//
// Calls for other parts of the program:
//   RebuildFolderTree()            after a check, a send-all, an import, a folder change, ...
//   ShowFolderMails(folder)        fills the list (keeps selection and top row for the shown one)
//   DrainOneQueuedMail()           one tick of the 300 ms queue timer: one NewMailQueue record
//   DeleteCommand(), DeleteSelectedMails(), PurgeSelectedMails(), MoveSelectedMails(target),
//   MarkSelectedMails(unread)      the mail commands on the selected rows
//   selectedRows(), rowKey(...)    through messageListModel() and selectedRows()
// Seams for commands that come with other windows are in `commands`.

#include "core/base/linefile.h"
#include "core/store/mail_file.h"

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <functional>

class QItemSelection;
class QKeyEvent;

namespace vexo {

class FolderCounterModel;
class FolderTreeModel;
class MailStore;
class MainWindow;
class MessageListModel;
class Program;
struct RewriteOutcome;
struct UpkeepContext;
struct UserData;

class MailPanes : public QObject {
    Q_OBJECT
public:
    MailPanes(Program& program, MainWindow& main);
    ~MailPanes() override;

    // Commands of other windows that the tree and the list start. Each may stay empty.
    struct Commands {
        std::function<void()> newMail;        // Ctrl+N
        std::function<void()> reply;          // Ctrl+R
        std::function<void()> forward;        // Ctrl+F
        std::function<void()> startMailCheck; // Ctrl+E: the accounts checked automatically
        std::function<void()> stopNewMailSound;
        // "Use filter": the spam test and the filter rules run again over the folder's mails.
        std::function<void(const QByteArray& folder)> rescanFolderForSpamAndFilters;
        // "Import eMail" on a node: mail files imported, the node's folder offered first (empty
        // when the menu was opened on no node).
        std::function<void(const QByteArray& folder)> importMails;
        // A double click also opens the mail in a viewer window.
        std::function<void(const MailKey& mail, const QByteArray& folder)> openMailInViewer;
    } commands;

    // The options the panes follow (from the settings; the Options window calls it again).
    void applySettings();
    // "Seconds until read" as typed: the mark-as-read delay is that many seconds, 1 ms for 0;
    // a text that is no whole number keeps the delay.
    void setMarkAsReadDelay(const QByteArray& secondsText);

    // ---- Folder tree
    void RebuildFolderTree();
    // Empties the tree (the logout, once the expanded folders are saved).
    void ClearFolderTree();
    // The GetNodeFolderPath texts of the expanded nodes, in the tree's order.
    QStringList expandedFolders() const;
    // Expands the root and every node whose GetNodeFolderPath is one of `paths`.
    void expandFolders(const QStringList& paths);
    // `ListView1Click`: shows the selected node's folder (exactly one node selected).
    void FolderClicked();
    // `CurrentFolder`: the folder the list shows ("\" the root).
    QByteArray currentFolder() const;
    void setCurrentFolder(const QByteArray& folder);

    // The commands of PopupMenu1 on a node (the one under the mouse when the menu opened).
    void NewFolder(const QModelIndex& node);
    void FolderProperties(const QModelIndex& node);
    void DeleteFolder(const QModelIndex& node);
    void DeleteAllMails(const QModelIndex& node);
    void DeleteAllAttachments(const QModelIndex& node);
    void MarkAllMailsRead(const QModelIndex& node);
    void UseFilter(const QModelIndex& node);
    void showFolderMenu(const QModelIndex& node, const QPoint& globalPos);

    // Drops of mail rows. The main list's drops are handled here; another list (the search
    // window's) registers its objectName and what a drop on a folder does.
    void acceptDropsFrom(const QString& listName, std::function<void(const QByteArray& targetFolder)> onDrop);
    void DropRowsOnFolder(const QString& listName, const QModelIndex& node);

    // ---- Message list
    void ShowFolderMails(const QByteArray& folder);
    // The logout: no rows, no remembered mail.
    void EmptyMessageList();
    // One NewMailQueue record into the list when it belongs to the shown folder; false when the
    // queue held no whole record.
    bool DrainOneQueuedMail();
    // The row of a queued record where the sort puts it; -1 when the record is for another
    // folder or the list shows the mail already.
    int InsertQueuedMail(const ByteLines& record);
    // The selected rows in row order.
    QList<int> selectedRows() const;
    // Delete (tool button, menus, key): at once, or after message text 28 in a deleted folder.
    void DeleteCommand();
    // `DeleteSelectedMails`: moved to their deleted folders, or purged in a deleted folder.
    void DeleteSelectedMails();
    // `PurgeSelectedMails`: removed from the store for good.
    void PurgeSelectedMails();
    // The selected mails into `target`; rows already in `target` stay where they are.
    void MoveSelectedMails(const QByteArray& target);
    // "Move To" (`MoveTo1Click`): the folder chosen in the move dialog.
    void MoveToCommand();
    // "Mark as read" / "Mark as unread" on the selected rows.
    void MarkSelectedMails(bool markUnread);
    // The "Show" filters; the status shows the rows left and language line 619.
    void ShowMailsNewerThan(int days);
    void ShowMailsOfDay(int day);  // `KeepMailsOfDay` (the month calendar): refills first
    void ShowUnreadMails();
    void ShowUnrepliedMails();

    // The selection event of the list (`ListView3SelectItem`) on or off: off around the logout
    // and while the list jumps over many rows.
    void setSelectionHooked(bool on);
    // `SelectedMailId`: the mail selected last and its row; empty after a deselection.
    QByteArray selectedMailId() const { return selectedId_; }
    int selectedMailRow() const { return selectedRow_; }
    void clearRememberedSelection();

private:
    class Unhooked;
    UserData* data() const;
    MailStore* store() const;
    FolderTreeModel& treeModel() const;
    MessageListModel& listModel() const;
    QString messageText(int n) const;
    QString languageText(int n) const;
    void showRowCount(int languageLine = 706);
    void clearReadingPane();
    bool selectionHooked() const;

    void listSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void rowSelected(int row);
    void autoview();
    void markShownMailRead();
    bool listKeyDown(QKeyEvent* event);
    void listKeyUp(QKeyEvent* event);
    void listDoubleClicked(int row);
    void treeKeyUp(QKeyEvent* event);
    void clickNode(const QModelIndex& node);
    void connectCounters();
    void wireMenus();

    // The upkeep's context of this login with the panes' own window steps.
    void prepareUpkeep(UpkeepContext& ctx);
    // The entries of rows (From, Subject, raw date, To, Folder, ID, unread) as 7-line lists.
    ByteLines entriesOf(const QList<int>& rows, bool unreadFromRegistry, bool unreadFromImage) const;
    // Deletes or purges the selected mails through `remove`; the rows of the mails it took go.
    void removeSelectedMails(bool unreadFromImage, RewriteOutcome (*remove)(UpkeepContext&, ByteLines&));
    // Removes the rows and selects the one now at the first removed row's place (or the last).
    void removeRowsAndSelectNext(const QList<int>& rows);

    Program& program_;
    MainWindow& main_;
    QPointer<FolderCounterModel> counters_;
    QMetaObject::Connection countersConnection_;
    QHash<QString, std::function<void(const QByteArray&)>> dropHandlers_;
    QPersistentModelIndex menuNode_;
    QByteArray selectedId_;
    int selectedRow_ = -1;
    bool detached_ = false;    // the selection handlers are detached (close, logout)
    bool jumping_ = false;     // Home, End, Page Up or Page Down held
    int unhookDepth_ = 0;      // scoped unhooking (fill, select all)
};

}  // namespace vexo
