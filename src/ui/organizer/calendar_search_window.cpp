/*
 * Lists the hits of a calendar search in a sortable table, with a context menu to delete the
 * selected ones. The model holds the hits and the sort state; the window passes searches, header
 * clicks and deletions on to it and sets the header arrow from its state afterwards. The window
 * comes to the front only when the model's search returns true, and it empties and hides when the
 * store is taken away.
 */
#include "ui/organizer/calendar_search_window.h"

#include "core/state/user_prompt.h"
#include "ui/common/dialog_parts.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

namespace vexo {

CalendarSearchWindow::CalendarSearchWindow(QWidget* parent) : QDialog(parent), model_(nullptr)
{
    setObjectName(QStringLiteral("Form20"));
    setWindowTitle(QStringLiteral("Calendar"));
    table_ = NamedControl<QTreeView>(this, "TntListView1");
    table_->setModel(&model_);
    table_->setRootIsDecorated(false);
    table_->setItemsExpandable(false);
    table_->setUniformRowHeights(true);
    table_->setAllColumnsShowFocus(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole rows must be selected, because deleteSelected asks for selectedRows, which leaves out
    // rows with only some cells selected.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = table_->header();
    // The view's own sorting is not switched on; clicks reach the model through the connection
    // below, so the arrow must be set by hand.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    header->resizeSection(CalendarSearchModel::Caption, 200);
    header->resizeSection(CalendarSearchModel::From, 90);
    header->resizeSection(CalendarSearchModel::To, 90);
    showSortIndicator();

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    delete_ = menu_->addAction(QStringLiteral("Delete"));
    delete_->setObjectName(QStringLiteral("Delete1"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        model_.sortByColumn(column);
        showSortIndicator();
    });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The table reports the position in coordinates of its viewport, not of the whole widget
        // with its header.
        menu_->popup(table_->viewport()->mapToGlobal(pos));
    });
    connect(delete_, &QAction::triggered, this, &CalendarSearchWindow::deleteSelected);
    resize(600, 300);
}

void CalendarSearchWindow::setStore(CalendarStore* store)
{
    model_.setStore(store);
    // Without a store the old hits would stay readable in an open window.
    if (!store) {
        model_.clear();
        hide();
    }
}

void CalendarSearchWindow::showSortIndicator()
{
    const ColumnSortState& sort = model_.sortState();
    table_->header()->setSortIndicator(sort.column, sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool CalendarSearchWindow::search(const QByteArray& text)
{
    // On false the window is left as it was, open or hidden.
    if (!model_.search(text))
        return false;
    showSortIndicator();
    show();
    raise();
    activateWindow();
    return true;
}

void CalendarSearchWindow::deleteSelected()
{
    // The rows are collected first and deleted in one call. One by one, the numbers would shift:
    // with row 2 gone, the former row 5 is row 4.
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    const WriteResult r = model_.deleteRows(rows);
    if (!r && prompt_)
        prompt_->inform(r.error);
}

}  // namespace vexo
