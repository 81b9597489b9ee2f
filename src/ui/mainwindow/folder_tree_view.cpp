/*
 * Draws the folder tree and turns drags of mail rows, key releases and context-menu requests into
 * calls of handlers the window sets. A drag starts in StartMailRowsDrag, which writes the source
 * list's objectName into the mime data; drag enter, drag move and drop then ask sourceOf whether
 * that name was registered. The node under a drag is shared state: setDropTarget changes it and
 * asks for repaints, and the delegate reads it while painting. Until acceptDropsFrom has named a
 * list, its drags are ignored. The tree moves no mail itself; that is left to onDrop.
 */
#include "ui/mainwindow/folder_tree_view.h"

#include "mainwindow/folders/folder_tree_model.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/pane_keys.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyledItemDelegate>

namespace vexo {

namespace {

// Role pictures, the open folder on the selected node, bold for unread mail except on the node a
// drag is over.
class FolderNodeDelegate : public QStyledItemDelegate {
public:
    explicit FolderNodeDelegate(FolderTreeView* view) : QStyledItemDelegate(view), view_(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills icon and font from the model, so it has to come first; the lines
        // below overwrite parts of its result.
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const int image = selected ? ListImage::SelectedFolder : index.data(FolderTreeModel::ImageRole).toInt();
        option->icon = StripIcon(ImageStrip::ImageList1, image);
        // The style draws the icon only with this flag, which the base call sets only when the
        // model supplies a decoration of its own.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = StripIconSize(ImageStrip::ImageList1);
        // An unread folder turns to normal weight while a drag is over it and back to bold once
        // setDropTarget moves on.
        const bool bold = index.data(FolderTreeModel::UnreadBoldRole).toBool() && index != view_->dropTarget();
        option->font.setBold(bold);
        // The option keeps its metrics apart from its font; left as they were, bold text would be
        // measured and shortened by the width of the normal font.
        option->fontMetrics = QFontMetrics(option->font);
    }

private:
    FolderTreeView* view_;
};


}  // namespace

void StartMailRowsDrag(QAbstractItemView* list)
{
    if (!list || !list->selectionModel() || !list->selectionModel()->hasSelection())
        return;
    auto* mime = new QMimeData;
    // The list's objectName must equal the name given to acceptDropsFrom. A list without a name
    // can be dragged, but the tree refuses it, because an empty result of sourceOf means no
    // source.
    mime->setData(QString::fromLatin1(kMailRowsMime), list->objectName().toUtf8());
    auto* drag = new QDrag(list);
    // The drag owns the mime data from here on, so it is not deleted in this function.
    drag->setMimeData(mime);
    drag->setPixmap(StripIcon(ImageStrip::ImageList1, ListImage::Read).pixmap(StripIconSize(ImageStrip::ImageList1)));
    // The tree moves the mails and updates the list itself; the drag's result changes nothing.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

FolderTreeView::FolderTreeView(QWidget* parent) : QTreeView(parent), model_(new FolderTreeModel(this))
{
    setObjectName(QStringLiteral("TreeView1"));
    setModel(model_);
    setItemDelegate(new FolderNodeDelegate(this));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(StripIconSize(ImageStrip::ImageList1));
    setAcceptDrops(true);
    // Nodes can receive drops but cannot be dragged themselves.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(true);
    setExpandsOnDoubleClick(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    header()->setStretchLastSection(true);
}

void FolderTreeView::acceptDropsFrom(const QString& listName)
{
    dropSources_.insert(listName);
}

QModelIndex FolderTreeView::selectedNode() const
{
    // A null selection model counts as nothing selected.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.size() == 1 ? rows.first() : QModelIndex();
}

QString FolderTreeView::sourceOf(const QMimeData* mime) const
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kMailRowsMime)))
        return QString();
    const QString name = QString::fromUtf8(mime->data(QString::fromLatin1(kMailRowsMime)));
    return dropSources_.contains(name) ? name : QString();
}

void FolderTreeView::setDropTarget(const QModelIndex& node)
{
    // Drag moves arrive for small mouse steps within one node; the early return spares a repaint
    // for each of them.
    if (dropTarget_ == node)
        return;
    // Kept before the overwrite because two nodes need painting: the one left, which may become
    // bold again, and the one entered.
    const QModelIndex old = dropTarget_;
    dropTarget_ = node;
    if (old.isValid())
        update(old);
    if (node.isValid())
        update(node);
}

void FolderTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (sourceOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // The action is forced to a move whatever the drag proposed, matching the single action
    // StartMailRowsDrag offers. The base handler is skipped, so the model's own mime types have no
    // say.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (sourceOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Over the empty area below the nodes indexAt is invalid, which clears the highlight; the drag
    // stays accepted there.
    setDropTarget(indexAt(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTarget(QModelIndex());
    QTreeView::dragLeaveEvent(event);
}

void FolderTreeView::dropEvent(QDropEvent* event)
{
    if (!dropMailRows(event->mimeData(), event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool FolderTreeView::dropMailRows(const QMimeData* mime, const QPoint& at)
{
    // No leave event follows a drop, so the highlight is cleared here, and before the source check
    // so that a refused drop clears it too.
    setDropTarget(QModelIndex());
    const QString source = sourceOf(mime);
    if (source.isEmpty())
        return false;
    // Runs inside the drop event, while the exec() of the drag in StartMailRowsDrag has not
    // returned yet.
    if (onDrop)
        onDrop(source, indexAt(at));
    return true;
}

void FolderTreeView::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    // Holding an arrow key down gives one call, at the final release, rather than one for each
    // repeat.
    if (event->isAutoRepeat() || IsModifierKey(event->key()))
        return;
    if (onKeyUp)
        onKeyUp(event);
}

void FolderTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    // A request by keyboard says nothing about the mouse, so the selected node stands in for the
    // node under it.
    QModelIndex node = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : selectedNode();
    if (!onContextMenu)
        return;
    event->accept();
    onContextMenu(node, event->globalPos());
}

}  // namespace vexo
