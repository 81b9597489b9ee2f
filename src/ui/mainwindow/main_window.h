#pragma once
// `TForm1`, the main window, as a frame: the menu bar `MainMenu1` with every menu and item the
// window-text table names, the pop-up menus (tree `PopupMenu1`, list `PopupMenu2`, attachments
// `PopupMenu3`, tray `PopupMenu4`, check accounts `PopupMenu5`, plain text `PopupMenu6`, the
// template drop-downs `PopupMenu7` and `PopupMenu8`), the tool bar `ToolBar1`, the status bar
// `StatusBar1` with its three panels and the clock, and the central area where the folder tree,
// the message list `ListView3` and the reading pane go.
//
// Commands are found by objectName (`action("Logout1")`, `toolButton("ToolButton1")`); the
// issues that build them connect their triggered() signals. Until then they do nothing.

#include "core/store/mail_file.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QVBoxLayout;

namespace vexo {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // A menu item or a menu (its menuAction) by objectName; null when there is none.
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;
    QToolButton* toolButton(const QString& name) const;

    // Status bar panels: 0 the list's count, 1 the clock, 2 the user.
    void setStatusPanel(int panel, const QString& text);
    QString statusPanel(int panel) const;
    // The clock's text: the time without seconds, " --- ", the date.
    static QString ClockText(const QDateTime& now);
    void updateClock();

    // The area below the tool bar; the tree, the list and the reading pane are put here.
    QWidget* centralArea() const { return central_; }
    QVBoxLayout* centralLayout() const { return centralLayout_; }
    QTreeView* messageList() const { return messageList_; }   // ListView3
    // The place of the reading pane, below the message list.
    QWidget* readingPaneHost() const { return readingPaneHost_; }

    // The reading pane's two commands: show a stored mail, and show none.
    std::function<void(const MailKey&)> showMail;
    std::function<void()> clearReadingPane;

    QTimer* clockTimer() { return &timer4_; }        // Timer4, 10 s
    QTimer* popupTickerTimer() { return &timer5_; }  // Timer5, 20 ms
    QTimer* autoCheckTimer() { return &timer7_; }    // Timer7, the automatic check

    // `FormCloseQuery`: whether the window may close now (empty: it may).
    std::function<bool()> closeQuery;
    // `FormClose`: the shut-down that follows an allowed close.
    std::function<void()> onClose;
    // One step of the pop-up ticker (Timer5) and the automatic check (Timer7).
    std::function<void()> popupTick;
    std::function<void()> autoCheckTick;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void buildCentralArea();

    QWidget* central_ = nullptr;
    QVBoxLayout* centralLayout_ = nullptr;
    QTreeView* messageList_ = nullptr;
    QWidget* readingPaneHost_ = nullptr;
    QStandardItemModel* messageColumns_ = nullptr;
    QLabel* panels_[3] = {};
    QTimer timer4_;
    QTimer timer5_;
    QTimer timer7_;
    bool closed_ = false;
};

}  // namespace vexo
