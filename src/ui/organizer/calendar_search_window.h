#pragma once
// `TForm20`, the calendar search results: the hits of a search in `TntListView1` (title, start
// and end date, note), several rows selectable, sorted by a click on a column header, and the
// pop-up "Delete" that removes the selected rows' entries from the calendar. Escape closes it.
// The window lives for the whole program; each login gives it its calendar.

#include "organizer/calendar_search.h"

#include <QDialog>

class QAction;
class QMenu;
class QTreeView;

namespace vexo {

class UserPrompt;

class CalendarSearchWindow : public QDialog {
    Q_OBJECT
public:
    explicit CalendarSearchWindow(QWidget* parent = nullptr);

    // The login's calendar; without one (after the logout) the window is emptied and hidden.
    void setStore(CalendarStore* store);
    void setPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    void setDateFormatIndex(int index) { model_.setDateFormatIndex(index); }

    // The search button of the calendar window: nothing for an empty text, otherwise the hits
    // are listed and the window is shown (empty when the text held no word).
    bool search(const QByteArray& text);
    // The pop-up "Delete" on the selected rows.
    void deleteSelected();

    CalendarSearchModel* model() { return &model_; }
    QTreeView* table() const { return table_; }          // TntListView1
    QAction* deleteAction() const { return delete_; }    // Delete1

private:
    void showSortIndicator();

    CalendarSearchModel model_;
    UserPrompt* prompt_ = nullptr;
    QTreeView* table_;
    QMenu* menu_;
    QAction* delete_;
};

}  // namespace vexo
