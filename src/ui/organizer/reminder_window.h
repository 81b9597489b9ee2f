#pragma once
// `TForm27`, the due reminders: every reminder that came due, one line each (its time, " - " and
// its title), growing until "Clear" (`Button1`) empties it. Escape closes the window.

#include <QDialog>
#include <QPointer>

class QListView;
class QPushButton;
class QStringListModel;

namespace vexo {

class CalendarReminders;

class ReminderWindow : public QDialog {
    Q_OBJECT
public:
    explicit ReminderWindow(QWidget* parent = nullptr);

    // The reminders whose due list the window shows (null after the logout: the window is
    // emptied and hidden).
    void setReminders(CalendarReminders* reminders);
    // New reminders came due: the window is shown and brought to the front.
    void showDue();

    QListView* list() const { return list_; }              // ListBox1
    QPushButton* clearButton() const { return clear_; }    // Button1

private:
    QPointer<CalendarReminders> reminders_;
    QStringListModel* empty_;
    QListView* list_;
    QPushButton* clear_;
};

}  // namespace vexo
