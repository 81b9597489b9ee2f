#pragma once
// `TForm1`, the main window, as a frame: the menu bar `MainMenu1` with every menu and item the
// window-text table names, the pop-up menus (tree `PopupMenu1`, list `PopupMenu2`, attachments
// `PopupMenu3`, tray `PopupMenu4`, check accounts `PopupMenu5`, plain text `PopupMenu6`, the
// template drop-downs `PopupMenu7` and `PopupMenu8`), the tool bar `ToolBar1`, the status bar
// `StatusBar1` with its three panels and the clock, and the central area: the folder pane
// `Panel3` with the tree `TreeView1` on the left; on the right `Panel2` with the list's header
// `Panel4`, the message list `ListView3` and, below it, `Panel10`, the host of the reading pane.
// Two splitters divide them; their sizes are kept in WindowState.dat.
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
class QProgressBar;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace vexo {

class FolderTreeModel;
class FolderTreeView;
class MessageListModel;
class MessageListView;
struct WindowState;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // A menu item or a menu (its menuAction) by objectName; null when there is none.
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;
    QToolButton* toolButton(const QString& name) const;

    // Status bar panels: 0 the list's count, 1 the clock, 2 the user, 3 the last line of the
    // check log.
    void setStatusPanel(int panel, const QString& text);
    QString statusPanel(int panel) const;
    // `ProgressBar1` in the status bar: the transfer of the mail being downloaded.
    QProgressBar* progressBar() const { return progress_; }
    // The clock's text: the time without seconds, " --- ", the date.
    static QString ClockText(const QDateTime& now);
    void updateClock();

    // The area below the tool bar; the tree, the list and the reading pane are put here.
    QWidget* centralArea() const { return central_; }
    QVBoxLayout* centralLayout() const { return centralLayout_; }
    // The folder pane `Panel3` (the tree on top; more may be added below it) and the tree.
    QWidget* folderPane() const { return folderPane_; }
    QVBoxLayout* folderPaneLayout() const { return folderPaneLayout_; }
    FolderTreeView* folderTree() const { return folderTree_; }        // TreeView1
    FolderTreeModel* folderTreeModel() const;
    // The list's header `Panel4` (" " + the shown folder) and the message list.
    QLabel* listHeader() const { return listHeader_; }
    MessageListView* messageList() const { return messageList_; }     // ListView3
    MessageListModel* messageListModel() const;
    // `Panel10`: the host of the reading pane, below the list; the pane puts its widgets into
    // readingPaneLayout().
    QWidget* readingPaneHost() const { return readingPane_; }
    QVBoxLayout* readingPaneLayout() const { return readingPaneLayout_; }
    QSplitter* folderSplitter() const { return folderSplitter_; }     // tree | list and pane
    QSplitter* readingSplitter() const { return readingSplitter_; }   // list over pane

    // The reading pane: shows one stored mail (the list's delayed preview and double click) and
    // empties the pane (a folder click, a move, a delete). Set by the reading pane.
    std::function<void(const MailKey& mail)> showMail;
    std::function<void()> clearReadingPane;

    // The WindowState.dat lines of the panes: the reading pane's height (5), the list's and the
    // pane's width and height (90 to 93), the folder pane's width (94) and the widths of the
    // list's columns (96 to 103, 113, 114). Restoring takes only the lines the file held.
    void restorePaneSizes(const WindowState& state);
    void storePaneSizes(WindowState& state) const;

    QTimer* clockTimer() { return &timer4_; }        // Timer4, 10 s
    QTimer* popupTickerTimer() { return &timer5_; }  // Timer5, 20 ms
    QTimer* autoCheckTimer() { return &timer7_; }    // Timer7, the automatic check
    QTimer* markAsReadTimer() { return &timer2_; }   // Timer2, the shown mail counts as read
    QTimer* autoviewTimer() { return &timer8_; }     // Timer8, 250 ms, the selected mail is shown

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
    QSplitter* folderSplitter_ = nullptr;
    QSplitter* readingSplitter_ = nullptr;
    QWidget* folderPane_ = nullptr;
    QVBoxLayout* folderPaneLayout_ = nullptr;
    FolderTreeView* folderTree_ = nullptr;
    QLabel* listHeader_ = nullptr;
    MessageListView* messageList_ = nullptr;
    QWidget* readingPane_ = nullptr;
    QVBoxLayout* readingPaneLayout_ = nullptr;
    QLabel* panels_[4] = {};
    QProgressBar* progress_ = nullptr;
    QTimer timer2_;
    QTimer timer4_;
    QTimer timer5_;
    QTimer timer7_;
    QTimer timer8_;
    bool closed_ = false;
};

}  // namespace vexo
