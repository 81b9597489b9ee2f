#pragma once
// `TForm18` "Calendar": the month calendar `MonthCalendar1` that picks the day, the "View" group
// `RadioGroup1` (Day, Month), the day view `ListBox1` (24 hour rows with the day's entries), the
// month view `VCCalendar1`, and the search box `TntEdit1` with its button `SpeedButton1`.
//
// The day view and the month view both work on the calendar of the login (setStore); a change of
// the entries shows the selected day again. Mails dragged from the main window's message list
// onto an hour row or a day become entries. Escape closes the window.

#include "organizer/calendar_views.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QCalendarWidget;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace vexo {

class CalendarEntryDialog;
class CalendarSearchWindow;
class MonthCalendarControl;
class RadioGroupBox;
class UserPrompt;
struct CalendarEvent;

class CalendarWindow : public QWidget {
    Q_OBJECT
public:
    enum View { DayView = 0, MonthView = 1 };

    explicit CalendarWindow(QWidget* parent = nullptr);

    // The login's calendar (null after the logout: both views empty).
    void setStore(CalendarStore* store);
    CalendarStore* store() const { return store_; }
    void setEntryDialog(CalendarEntryDialog* dialog) { entryDialog_ = dialog; }
    void setSearchWindow(CalendarSearchWindow* window) { searchWindow_ = window; }
    void setPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    // The time format of the day view's entry rows (the long time format when empty).
    void setTimeFormat(const QString& format);
    // The date style of the month view (the date-format setting).
    void setDateStyle(int style);

    // Whether a drag comes from the main window's message list, and the From and Subject texts
    // of the mails it carries (the selected rows of that list).
    std::function<bool(const QObject* source)> acceptsMailDrag;
    std::function<QList<DroppedMail>()> draggedMails;

    // `ShowCalendarDay`: the month view gets the day's month and its entries, the day view the
    // day's rows, scrolled to "08:00".
    void ShowCalendarDay(const QDate& day);
    QDate selectedDay() const { return day_; }
    // "View": the day view (0) or the month view (1).
    void setView(int view);
    int view() const;

    // The day view's commands on a row (-1: no row selected).
    void dayViewDoubleClicked(int row);
    void deleteDayViewRow(int row);
    // The month view's events and its pop-up menu's commands on the remembered item.
    void monthViewClicked(const CalendarEvent& event);
    void monthViewDoubleClicked(const CalendarEvent& event);
    // A right-button release on the month view: on an item box the item is remembered and the
    // menu opened (true); elsewhere nothing.
    bool monthViewRightReleased(const QPoint& pos);
    int rememberedItem() const { return rememberedItem_; }
    void deleteMonthItem();
    void deleteAllOnMonthItemDay();
    // Mails dropped at a point of a view: entries at the hour row at or above the point, or at
    // midnight of the day under it. False when the point takes no drop.
    bool dropOnDayView(const QPoint& viewportPos, const QList<DroppedMail>& mails);
    bool dropOnMonthView(const QPoint& pos, const QList<DroppedMail>& mails);
    // The search button.
    void search();

    QCalendarWidget* monthCalendar() const { return monthCalendar_; }  // MonthCalendar1
    RadioGroupBox* viewGroup() const { return viewGroup_; }            // RadioGroup1
    QListView* dayView() const { return dayView_; }                    // ListBox1
    CalendarDayModel* dayModel() const { return dayModel_; }
    MonthCalendarControl* monthView() const { return monthView_; }     // VCCalendar1
    QLineEdit* searchEdit() const { return searchEdit_; }              // TntEdit1
    QToolButton* searchButton() const { return searchButton_; }        // SpeedButton1
    QMenu* dayMenu() const { return dayMenu_; }                        // PopupMenu1
    QMenu* monthMenu() const { return monthMenu_; }                    // PopupMenu2

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillMonthView();
    void scrollDayViewToMorning();
    void rebuildDayModel();
    void report(const WriteResult& result);
    void openEntry(const QByteArray& title, const QDateTime& instant);
    void newEntryAt(const QDateTime& at);
    int selectedDayRow() const;
    bool acceptsDrag(const QObject* source) const;

    QPointer<CalendarStore> store_;
    QPointer<CalendarEntryDialog> entryDialog_;
    QPointer<CalendarSearchWindow> searchWindow_;
    UserPrompt* prompt_ = nullptr;
    QString timeFormat_;
    QDate day_;
    int rememberedItem_ = -1;

    QCalendarWidget* monthCalendar_;
    RadioGroupBox* viewGroup_;
    QStackedWidget* views_;
    QListView* dayView_;
    CalendarDayModel* dayModel_ = nullptr;
    MonthCalendarControl* monthView_;
    QLineEdit* searchEdit_;
    QToolButton* searchButton_;
    QMenu* dayMenu_;
    QMenu* monthMenu_;
    QAction* dayDelete_;
    QAction* monthDelete_;
    QAction* monthDeleteAll_;
};

}  // namespace vexo
