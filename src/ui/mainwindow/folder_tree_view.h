#pragma once
// `TreeView1`, the folder tree of the main window, over a FolderTreeModel: the role pictures of
// ImageList1 (the selected node shows the open folder), folders with unread mail in bold, the
// context menu and the keys handed to the window's commands, and the drop of message rows on a
// folder.
//
// A drag of mail rows carries kMailRowsMime with the objectName of the list it comes from; the
// tree accepts it only from the lists named with acceptDropsFrom, and hands the drop to onDrop
// with that name and the folder node under the mouse.

#include <QSet>
#include <QString>
#include <QTreeView>
#include <functional>

class QAbstractItemView;
class QMimeData;

namespace vexo {

class FolderTreeModel;

inline constexpr const char* kMailRowsMime = "application/x-vexo-mail-rows";

// Starts a drag of the selected rows of `list` (any list of mails), carrying the list's name.
void StartMailRowsDrag(QAbstractItemView* list);

class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget* parent = nullptr);

    FolderTreeModel* folderModel() const { return model_; }

    // Drops are taken from the list of this objectName.
    void acceptDropsFrom(const QString& listName);
    bool acceptsDropsFrom(const QString& listName) const { return dropSources_.contains(listName); }
    // The node a drag is over (drawn in the normal weight); invalid when none.
    QModelIndex dropTarget() const { return dropTarget_; }

    // A drop of mail rows from `listName` on `node` (invalid: outside any node).
    std::function<void(const QString& listName, const QModelIndex& node)> onDrop;
    // A released key (not a bare modifier, not a repeat).
    std::function<void(QKeyEvent* event)> onKeyUp;
    // The context menu asked for at `globalPos`; `node` is the node under the mouse (or the
    // selected node when asked by keyboard), invalid when there is none.
    std::function<void(const QModelIndex& node, const QPoint& globalPos)> onContextMenu;

    // A drop of `mime` at `at` (viewport coordinates): handed to onDrop when it carries mail rows
    // of a list the tree takes them from; false otherwise.
    bool dropMailRows(const QMimeData* mime, const QPoint& at);

    // The node whose folder is selected (exactly one), invalid otherwise.
    QModelIndex selectedNode() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The list a drag comes from, when it is one the tree takes; empty otherwise.
    QString sourceOf(const QMimeData* mime) const;
    void setDropTarget(const QModelIndex& node);

    FolderTreeModel* model_;
    QSet<QString> dropSources_;
    QPersistentModelIndex dropTarget_;
};

}  // namespace vexo
