#pragma once
// The GUI side of the send threads: it starts `SendMThread` for an editor's mail and
// `SendAllThread` for the outboxes, turns their progress and panel texts into queued calls on the
// send report (`TForm17`), and runs their end handlers (SendDone, SendAllThreadTerminate) on the
// GUI thread once a thread has ended and been joined. It also owns the worker on which the
// outgoing rules' template answers are sent.
//
// The editor's hand-off: SendMail(request, done) opens the mail's report panel and starts the
// thread; the editor disables itself meanwhile. `done` runs after SendDone: on success the
// editor closes itself (500 ms later); on failure the status has been shown and the editor calls
// ReleasePanel(slot) and becomes usable again.
//
// Close and logout: SendAllRunning() and SendRunning() tell whether they must be refused;
// StopAndJoin() stops every send, waits until each thread has really ended and runs the end
// handlers without questions (a mail that went out is still filed).

#include "transport/send/auto_answer.h"
#include "transport/send/send_threads.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QToolButton>

namespace vexo {

class FolderCounterRules;
class Program;
class SendReportWindow;

// What an editor learns at the end of its send.
struct EditorSendOutcome {
    int slot = -1;                // its report panel
    bool succeeded = false;       // the mail went out
    QString status;               // why not (already shown to the user)
    TMailFile sentCopy;           // the sent copy's record as filed
};

class SendController : public QObject {
    Q_OBJECT
public:
    SendController(Program& program, SendReportWindow& report, QObject* parent = nullptr);
    ~SendController() override;

    // The editor's send (`TVEditor.SendMail`): a panel with the account name, the
    // recipient and the subject, then the thread. Returns the panel's slot; -1 when nobody is
    // logged in (nothing started, `done` not called).
    using EditorSendDone = std::function<void(const EditorSendOutcome&)>;
    int SendMail(EditorSendRequest request, EditorSendDone done);
    // The editor's "Save in Draft" (`toSend` false: the account's temp folder) and "Save in to
    // send" (the to-send folder, the answered mail marked): SaveEditorMail over the login's
    // store, then the folder on show is shown again. Nothing is stored when the mail cannot be
    // built; the result says why.
    SaveMailResult SaveMail(const EditorSendRequest& request, const TMailAccount& account, bool toSend);
    // The editor's failure timer: its panel is hidden and the report closes when idle.
    void ReleasePanel(int slot);

    // `StartSendAll`: the send-all button stays disabled until the run has ended. False when a
    // run is already under way or nobody is logged in.
    bool StartSendAll();
    bool SendAllRunning() const { return sendAll_ != nullptr; }
    // Any send thread (an editor's or the send-all run) still running or not yet ended.
    bool SendRunning() const { return sendAll_ != nullptr || !editorSends_.empty(); }
    int editorSendsRunning() const { return int(editorSends_.size()); }

    // Close and logout: stop and join every send thread, run their end handlers without
    // questions, and wait for the answers already handed to the answer worker.
    void StopAndJoin();

    // The send-all run's panel (-1 when none runs).
    int sendAllSlot() const { return sendAllSlot_; }
    // The worker of the outgoing rules' template answers (also fit for other answer paths).
    AnswerWorker& answerWorker() { return *answers_; }
    SendReportWindow& report() { return report_; }
    // The button that starts send-all (ToolButton8); disabled while a run is under way.
    void setSendAllButton(QToolButton* button) { sendAllButton_ = button; }

    // Seams: the session password of an account that keeps none (asked on the sending thread;
    // empty: none), and a last change of the environment a thread gets (tests).
    std::function<QByteArray(const QByteArray& accountName, std::atomic<bool>& stop)> sessionPassword;
    std::function<void(SendThreadEnvironment&)> adjustEnvironment;

signals:
    // After the end handlers.
    void editorSendEnded(int slot, bool succeeded);
    void sendAllEnded(bool allSent);

private:
    class Observer;
    struct EditorSend {
        std::unique_ptr<Observer> observer;
        std::unique_ptr<SendMThread> thread;
        EditorSendDone done;
    };

    SendThreadEnvironment environment();
    SendDoneContext doneContext(std::optional<FolderCounterRules>& counters);
    void editorThreadEnded(int id);
    void sendAllThreadEnded(int id);
    void finishEditorSend(int id, bool quiet);
    // `SendAllThreadTerminate`.
    void SendAllThreadTerminate(bool quiet);
    void showFolderOnShow();
    bool quiet() const;

    Program& program_;
    SendReportWindow& report_;
    QPointer<QToolButton> sendAllButton_;
    std::unique_ptr<AnswerWorker> answers_;
    std::map<int, EditorSend> editorSends_;
    int nextId_ = 1;
    std::unique_ptr<Observer> sendAllObserver_;
    std::unique_ptr<SendAllThread> sendAll_;
    int sendAllSlot_ = -1;
    int sendAllId_ = 0;
    bool stopping_ = false;
};

// Makes the send report and its controller for the program, and connects the main window's
// send-all button and the shut-down's wait for the worker threads.
SendReportWindow* CreateSendReport(Program& program);
// The program's controller (null before the send report exists).
SendController* FindSendController(const Program& program);

}  // namespace vexo
