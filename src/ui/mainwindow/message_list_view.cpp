/*
 * Sets up the mail list as a tree view over the model it creates, and passes user input on. When a
 * cell is painted, the delegate asks the model for a picture number and a bold flag and puts them
 * into the style option. Header clicks go to the model, which does the sorting itself, while keys,
 * double clicks and the context menu go to hooks that the owner may leave empty. Selections are
 * exchanged as plain row numbers.
 */
#include "ui/mainwindow/message_list_view.h"

#include "mainwindow/list/message_list_model.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/pane_keys.h"
#include "ui/mainwindow/folder_tree_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace vexo {

namespace {

// The cell pictures of ImageList1 and the bold unread rows.
class MailRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int image = index.data(MessageListModel::ImageRole).toInt();
        // A cell without a picture needs a negative number from the model. An empty variant would
        // convert to 0, and 0 passes this test and draws the first picture.
        if (image >= 0) {
            option->icon = StripIcon(ImageStrip::ImageList1, image);
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = StripIconSize(ImageStrip::ImageList1);
        }
        if (index.data(MessageListModel::BoldRole).toBool()) {
            option->font.setBold(true);
            // The metrics came from the normal font; without new ones the wider bold text would be
            // measured too short.
            option->fontMetrics = QFontMetrics(option->font);
        }
    }
};


}  // namespace

MessageListView::MessageListView(QWidget* parent) : QTreeView(parent), model_(new MessageListModel(this))
{
    setObjectName(QStringLiteral("ListView3"));
    setModel(model_);
    setItemDelegate(new MailRowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(StripIconSize(ImageStrip::ImageList1));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    setSortingEnabled(false);  // the model sorts on a header click, by the list's own rules
    QHeaderView* head = header();
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    head->setStretchLastSection(false);
    head->setSectionsMovable(false);
    connect(head, &QHeaderView::sectionClicked, this, [this](int column) { model_->columnClicked(column); });
    const int widths[MessageListModel::kColumns] = {46, 56, 76, 190, 320, 165, 160, 110, 90, 120};
    for (int column = 0; column < MessageListModel::kColumns; ++column)
        setColumnWidth(column, widths[column]);
}

QList<int> MessageListView::selectedRowNumbers() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // Ranges come in the order of selecting, not of rows. Ranges 4 to 5 and then 1 to 2 give 4, 5,
    // 1, 2, sorted to 1, 2, 4, 5. The sort must precede std::unique, which drops only neighbouring
    // duplicates.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows << r;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void MessageListView::selectOnlyRow(int row)
{
    // A row outside the model leaves selection and current row as they are.
    if (row < 0 || row >= model_->rowCount())
        return;
    const QModelIndex at = model_->index(row, 0);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
}

void MessageListView::keyPressEvent(QKeyEvent* event)
{
    if (onKeyDown && onKeyDown(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void MessageListView::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    // A held key sends repeated releases; only the final one reaches the hook.
    if (event->isAutoRepeat() || IsModifierKey(event->key()))
        return;
    if (onKeyUp)
        onKeyUp(event);
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && onDoubleClick)
        onDoubleClick(at);
}

void MessageListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!onContextMenu)
        return;
    event->accept();
    onContextMenu(event->globalPos());
}

void MessageListView::startDrag(Qt::DropActions)
{
    StartMailRowsDrag(this);
}

}  // namespace vexo
