#pragma once
// `TMInfo` "MInfo": the small borderless window that announces new mail in the bottom-right
// corner of the screen's work area, above all windows and without a taskbar button. `Label4`
// shows the sender of the mail in front, `Label3` the subjects as a ticker (`Timer5` of the main
// window, mainwindow/popup/new_mail_ticker.h). A left click closes it, a right click brings up
// the main window.
//
// NewMailNotifier drives it: ShowNewMailNotifier and CloseNewMailNotifier, the ticker steps, the
// new-mail sound's stop; and the main window in the notification area: minimising to the tray
// (only while a tray shows the icon), the tray menu `PopupMenu4` and the double click.

#include "mainwindow/popup/new_mail_ticker.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;

namespace vexo {

class MainWindow;
class Program;

class NewMailPopup : public QFrame {
    Q_OBJECT
public:
    explicit NewMailPopup(QWidget* parent = nullptr);
    QFrame* panel() const { return panel_; }          // Panel1
    QLabel* fromLabel() const { return from_; }       // Label4
    QLabel* tickerLabel() const { return ticker_; }   // Label3
    // The ticker's text size (the options' ticker size).
    void setTextSize(int pointSize);
    // Size and place in `available` (the work area of a screen); the labels in the panel.
    void placeIn(const QRect& available);
    // Every mouse-up of the window and its controls (`TMInfo.FormMouseUp`).
    std::function<void(Qt::MouseButton)> onMouseUp;
    // `TMInfo.FormClose`: the window closes while shown.
    std::function<void()> onClosed;
    static constexpr int kWidth = 320;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* panel_;
    QLabel* image_;
    QLabel* from_;
    QLabel* ticker_;
};

class NewMailNotifier : public QObject {
    Q_OBJECT
public:
    NewMailNotifier(Program& program, NewMailPopup& popup);

    // `ShowNewMailNotifier`: the pop-up over what NewMailPopupList holds, the ticker from its
    // first mail.
    void ShowNewMailNotifier();
    // `CloseNewMailNotifier`: ticker off, pop-up closed (the list emptied), sound stopped.
    void CloseNewMailNotifier();
    // `Timer5Timer`.
    void TickerTick();
    NewMailTicker& ticker() { return ticker_; }
    NewMailPopup& popup() { return popup_; }

private:
    void show(const TickerView& view);
    QList<QByteArray> popupLines() const;
    MainWindow* main() const;

    Program& program_;
    NewMailPopup& popup_;
    NewMailTicker ticker_;
};

// The main window in the notification area: a minimised window goes to the tray when the
// options say so and a tray shows the icon; the tray's right click shows `PopupMenu4`, its
// double click (and the menu's Show) brings the window back.
class MainWindowTray : public QObject {
    Q_OBJECT
public:
    MainWindowTray(Program& program, MainWindow& main);
    // `Show1Click`: the main window shown and in front; the new-mail pop-up closes.
    void ShowMainWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Program& program_;
    MainWindow& main_;
};

// The notifier of the program's pop-up; null before "MInfo" exists.
NewMailNotifier* FindNewMailNotifier(const Program& program);

}  // namespace vexo
