#pragma once
// The main window's side of the mail check: the commands that start a check (the check button
// `ToolButton1` and its drop-down `PopupMenu5`, Check Mail › Account, Account (with header),
// Check all accounts, the tray's Check-Mail menu, Ctrl+E, the check at start and the automatic
// check `Timer7`), the button's two states, the account menus (`RebuildAccountMenus`), and the
// timers that bridge the check thread to the window:
//
//   Timer6  300 ms   one queued new mail into the list, else one question of a worker thread
//                    (password window, server preview, download question), one at a time
//   Timer   2 s      after a stop: breaks the check's connection and resets the check button
//   Timer9  2 s      a close that waits for the check to stop tries again
//   Timer7  minutes  the automatic check (0 minutes: off)
//
// The check thread reaches the window only through queued calls: its progress (ProgressBar1),
// the log's last line (status bar), the stop acknowledgement and its end, after which the
// termination handler (`CheckFinished`) runs here: the log into the log window, the button back
// to idle, the sound and the pop-up for new mail, the tree when folders were made.
//
// The close and logout checks of the main window are here too: a close during a check asks the
// check to stop and closes once it has; nothing of the user's data is freed before the check
// thread has ended (StopAndJoin). The program owns the bridge and frees it before the main
// window.

#include "mainwindow/lifecycle/close_request.h"
#include "transport/check/check_runner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace vexo {

class CheckObserver;
class CheckProfile;
class MainWindow;
class Program;
class RequestCheckObserver;
struct WorkerAnswer;
struct WorkerRequest;

// The environment of a check of the logged-in program: its store, its profile files (through
// `profile`, made here for the check's life), its filter rules, options and lists. A null
// `observer` answers every question No.
ChkMThread::Environment ProgramCheckEnvironment(Program& program, CheckObserver* observer,
                                               std::unique_ptr<CheckProfile>& profile);

class CheckBridge : public QObject {
    Q_OBJECT
public:
    CheckBridge(Program& program, MainWindow& main);
    ~CheckBridge() override;

    // ---- Starting and stopping
    // `StartMailCheck`: the accounts checked automatically.
    void StartMailCheck();
    // `OnChkMail` / `OnChkMail2`: one account, with the header preview for the second.
    void CheckAccount(const QByteArray& accountName, bool withHeaderPreview);
    // `Checkallaccounts1Click`: every account.
    void CheckAllAccounts();
    // `ToolButton1Click`: a check when the button is idle, else a stop.
    void CheckButtonClicked();
    // The stop: the thread leaves at its next stop point; its connection is broken now.
    void RequestStop();

    // A check thread exists (it may be stopping).
    bool CheckRunning() const { return runner_.CheckRunning(); }
    // The check button shows its idle image 13.
    bool checkButtonIdle() const { return checking_ == false; }
    int checkButtonImage() const;

    // `RebuildAccountMenus`: Check-Mail (tray), Account, Account (with header), PopupMenu5 and
    // the two search menus from the login's accounts.
    void RebuildAccountMenus();

    // ---- Timers (the ticks are public so that tests drive them)
    QTimer* dispatcherTimer() { return &timer6_; }   // Timer6
    QTimer* resetTimer() { return &timer_; }         // Timer
    QTimer* closeAfterStopTimer() { return &timer9_; }  // Timer9
    void DispatcherTick();      // Timer6Timer
    void ResetTick();           // TimerTimer
    void CloseAfterStopTick();  // Timer9Timer
    void AutoCheckTick();       // Timer7Timer
    // `Autocheckmail1Click`.
    void AutoCheckToggled(bool on);
    // Timer7 as "Auto check-mail" and the check interval say; never at 0 ms.
    void RestoreAutoCheckTimer();
    // The settings were loaded (or changed): the check mark of "Auto check-mail" and Timer7.
    void applySettings();

    // ---- Close and logout
    // `FormCloseQuery`: whether the main window may close now.
    bool CloseQuery();
    // Logout1Click's refusal (message text 34): false when the logout must not start.
    bool LogoutQuery();
    // Close and logout: the check is stopped, its questions answered No, its connection broken,
    // and the thread waited for; the timers stop.
    void StopAndJoin();
    WorkState workState() const;

    // ---- Seams
    // An editor window is shown (default: a visible top-level window named "VEditor").
    std::function<bool()> editorWindowOpen;
    // The send-all thread runs (an editor's own send keeps its editor open); default: the send
    // controller's.
    std::function<bool()> sendAllRunning;
    // The server preview of one mailbox (`ShowServerPreview`): fills `answer` (selection, delete
    // list, cancelled). Empty: every message is downloaded.
    std::function<void(const WorkerRequest& request, WorkerAnswer& answer)> showServerPreview;
    // The items of Edit › "Search Mails sended from" and "Search eMails received from".
    std::function<void(const QByteArray& address)> searchMailsSentFrom;
    std::function<void(const QByteArray& address)> searchMailsReceivedFrom;
    // Whether the machine is online (default IsInternetConnected).
    std::function<bool()> internetConnected;

signals:
    // After the termination handler of a check ran (also for a stopped one).
    void checkEnded();

private:
    // Message text 34, the refusal of a close or logout while mail is checked or sent.
    void informBusy() const;
    void startCheck(const QByteArray& accountString, bool previewByMenu);
    void setButtonChecking();
    void setButtonIdle(bool restoreAutoCheck = true);
    void threadEnded(quint64 generation);
    void CheckFinished();
    void postProgress(qint64 position, qint64 maximum);
    void showProgress();
    void serveRequest(const WorkerRequest& request);
    void fillAccountMenu(QMenu* menu, const QList<QByteArray>& names, bool withHeader);
    QString languageText(int line, const QString& fallback) const;

    Program& program_;
    MainWindow& main_;
    MailCheckRunner runner_;
    std::unique_ptr<RequestCheckObserver> observer_;
    std::unique_ptr<CheckProfile> profile_;
    quint64 generation_ = 0;
    bool checking_ = false;
    bool dialedByProgram_ = false;
    bool serving_ = false;        // a question of a worker is shown
    bool closeDeferred_ = false;  // a close came while it was shown
    bool closing_ = false;        // the close was allowed: the timers stay off
    bool retryCloseForIndex_ = false;

    QTimer timer6_;
    QTimer timer_;
    QTimer timer9_;

    // The progress of the check thread, handed over through one queued call at a time.
    std::atomic<qint64> progressPosition_{0};
    std::atomic<qint64> progressMaximum_{0};
    std::atomic<bool> progressPosted_{false};
};

}  // namespace vexo
