#pragma once
// `ListView3`, the message list of the main window, over a MessageListModel: ten columns in
// report style, several rows selectable by whole rows, read-only, the pictures of ImageList1 in
// the Read, Priority, Attachment and "Delete from Server" columns, unread rows in bold, a click
// on a header sorting the rows, rows dragged onto the folder tree. Keys, double clicks and the
// context menu are handed to the window's commands.

#include <QTreeView>
#include <functional>

namespace vexo {

class MessageListModel;

class MessageListView : public QTreeView {
    Q_OBJECT
public:
    explicit MessageListView(QWidget* parent = nullptr);

    MessageListModel* listModel() const { return model_; }

    // The selected rows in row order.
    QList<int> selectedRowNumbers() const;
    // Makes `row` the only selected row and the current one, scrolled into view.
    void selectOnlyRow(int row);

    // A pressed key before the list acts on it; return true to keep the list from acting.
    std::function<bool(QKeyEvent* event)> onKeyDown;
    // A released key (not a bare modifier, not a repeat).
    std::function<void(QKeyEvent* event)> onKeyUp;
    std::function<void(const QModelIndex& index)> onDoubleClick;
    std::function<void(const QPoint& globalPos)> onContextMenu;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    MessageListModel* model_;
};

}  // namespace vexo
