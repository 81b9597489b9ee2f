/*
 * Runs mail sends on worker threads and brings their results back to the GUI thread. A send gets a
 * report panel, a fresh id and an Observer, then its thread starts; the observer posts progress
 * and the end as queued calls that carry the id, and calls whose id is no longer current are
 * dropped. The end handler takes the send out of the controller's state, joins the thread and only
 * then handles the outcome. StopAndJoin() drives the same handlers directly, so an end call still
 * queued afterwards finds no send and does nothing.
 */
#include "ui/transport/send_controller.h"

#include "core/login/user_data.h"
#include "core/profile/folder_counters.h"
#include "core/state/app_state.h"
#include "core/state/session_passwords.h"
#include "core/texts/language_texts.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/transport/send_report_window.h"
#include "ui/transport/transport_environment.h"

#include <QToolButton>

namespace vexo {

namespace {

// The status bar's count of the list: the number and this language line (" eMails").
constexpr int kRowCountTextLine = 706;

}  // namespace

// One thread's observer: every call from the sending thread becomes a queued call on the GUI
// thread. Calls of a thread that has been finished meanwhile (its slot may be another send's
// by then) are dropped.
class SendController::Observer : public SendObserver {
public:
    Observer(SendController* controller, int id, bool sendAll) : c_(controller), id_(id), sendAll_(sendAll) {}
    // Copied by post() on the sending thread, so it must be set before the thread starts and left
    // alone afterwards.
    int slot = -1;

    void progress(qint64 position, qint64 maximum) override
    {
        post([position, maximum](SendController* c, int slot) { c->report_.setProgress(slot, position, maximum); });
    }
    void showMail(const QByteArray& from, const QByteArray& to, const QByteArray& subject) override
    {
        post([from, to, subject](SendController* c, int slot) { c->report_.setPanelTexts(slot, from, to, subject); });
    }
    void mailMoved() override
    {
        post([](SendController* c, int) {
            MainWindow* main = c->program_.mainWindow();
            if (main && main->messageListModel())
                main->setStatusPanel(0, QString::number(main->messageListModel()->count())
                                            + LanguageText(c->program_.app, kRowCountTextLine));
        });
    }
    void threadEnded() override
    {
        const int id = id_;
        const bool sendAll = sendAll_;
        // The queued call holds copies and the controller, not the observer, because the end
        // handler destroys the observer.
        QMetaObject::invokeMethod(
            c_,
            [c = c_, id, sendAll] {
                if (sendAll)
                    c->sendAllThreadEnded(id);
                else
                    c->editorThreadEnded(id);
            },
            Qt::QueuedConnection);
    }

private:
    template <class F> void post(F f)
    {
        const int id = id_;
        const int panel = slot;
        const bool sendAll = sendAll_;
        QMetaObject::invokeMethod(
            c_,
            [c = c_, id, panel, sendAll, f] {
                // Ids come from one growing counter, so a late call from send 4 cannot match send
                // 5 even when both used panel 0. An editor's send is current while its map entry
                // exists, the send-all run while sendAllId_ still holds its id.
                const bool current = sendAll ? c->sendAllId_ == id : c->editorSends_.count(id) > 0;
                if (current)
                    f(c, panel);
            },
            Qt::QueuedConnection);
    }

    SendController* c_;
    const int id_;
    const bool sendAll_;
};

SendController::SendController(Program& program, SendReportWindow& report, QObject* parent)
    : QObject(parent), program_(program), report_(report), answers_(std::make_unique<AnswerWorker>())
{
}

SendController::~SendController()
{
    // No thread may outlive the objects it reports to.
    StopAndJoin();
}

// Built anew for each send and each save. adjustEnvironment runs last, so it can override what was
// set before it, the password callback included.
SendThreadEnvironment SendController::environment()
{
    SendThreadEnvironment env = ProgramSendThreadEnvironment(program_, answers_.get());
    env.sessionPassword = sessionPassword;
    if (adjustEnvironment)
        adjustEnvironment(env);
    return env;
}

// True while StopAndJoin() runs or the program closes; the end handlers then show no messages but
// still file the mail and tidy up.
bool SendController::quiet() const
{
    return stopping_ || program_.app.programClosing.load();
}

void SendController::showFolderOnShow()
{
    if (program_.data && program_.hooks.showFolderMails)
        program_.hooks.showFolderMails(program_.settings.currentFolder);
}

// --------------------------------------------------------------------------- one editor mail

int SendController::SendMail(EditorSendRequest request, EditorSendDone done)
{
    if (!program_.session || !program_.data)
        return -1;
    // The panel texts are read here because std::move(request) below gives the request away.
    const int slot = report_.NewPanel(request.sentMail.Account, request.sentMail.ToAddress, request.sentMail.Subject);
    const int id = nextId_++;
    EditorSend send;
    send.observer = std::make_unique<Observer>(this, id, false);
    send.observer->slot = slot;
    send.thread = std::make_unique<SendMThread>(environment(), std::move(request), send.observer.get());
    send.thread->ReportPanel = slot;
    send.done = std::move(done);
    // The raw pointer stays valid when the entry moves into the map, since only the unique_ptr
    // moves and not the thread object. The entry is stored before start() so that a running thread
    // is already counted by SendRunning() and within reach of StopAndJoin().
    SendMThread* thread = send.thread.get();
    editorSends_.emplace(id, std::move(send));
    thread->start();
    return slot;
}

void SendController::ReleasePanel(int slot)
{
    report_.hidePanel(slot);
    report_.CloseSendReportWhenIdle();
}

void SendController::editorThreadEnded(int id)
{
    // The entry is gone when StopAndJoin() finished this send while the call waited in the queue.
    if (editorSends_.count(id))
        finishEditorSend(id, quiet());
}

// The caller owns `counters` because ctx.counters points into it: the optional has to live as long
// as the context is used. Without a login the context keeps its defaults.
SendDoneContext SendController::doneContext(std::optional<FolderCounterRules>& counters)
{
    SendDoneContext ctx;
    if (program_.data && program_.session) {
        counters.emplace(program_.data->counterRules());
        ctx.counters = &*counters;
        ctx.addWrittenToTrusted = program_.settings.addWrittenToTrusted;
        ctx.trustedOptionList = &program_.optionLists.trustedSenders;
        ctx.trustedSenderList = &program_.session->lists().trustedSenderList;
        ctx.dataFolder = program_.session->dataFolder();
    }
    return ctx;
}

SaveMailResult SendController::SaveMail(const EditorSendRequest& request, const TMailAccount& account, bool toSend)
{
    SaveMailResult result;
    if (!program_.session || !program_.data) {
        result.status = SendStatusText(program_.app.messageTexts, 39);
        return result;
    }
    std::optional<FolderCounterRules> counters;
    const SendDoneContext ctx = doneContext(counters);
    result = SaveEditorMail(environment(), request, account, toSend ? account.ToSendFolder : account.TempFolder,
                            toSend, ctx);
    if (result.trustedAdded && program_.hooks.loadOptionLists)
        program_.hooks.loadOptionLists();
    if (result.stored)
        showFolderOnShow();
    return result;
}

// `SendMThread.SendDone`, the window side.
void SendController::finishEditorSend(int id, bool quietly)
{
    // The id must exist, as the iterator is used unchecked. Erasing the entry before the join
    // makes SendRunning() stop counting this send and turns its queued progress calls into no-ops.
    auto it = editorSends_.find(id);
    EditorSend send = std::move(it->second);
    editorSends_.erase(it);
    // SendDone() below works on what the thread left behind, so the thread must have ended. The
    // wait blocks the GUI thread, but is reached only after the thread has announced its end or
    // been asked to stop.
    send.thread->join();
    const int slot = send.thread->ReportPanel;

    std::optional<FolderCounterRules> counters;
    const SendDoneContext ctx = doneContext(counters);
    const SendDoneResult result = send.thread->SendDone(ctx);
    // The thread goes before the observer, to which it was given a raw pointer.
    send.thread.reset();
    send.observer.reset();

    if (result.succeeded) {
        if (result.trustedAdded && program_.hooks.loadOptionLists)
            program_.hooks.loadOptionLists();
        // A mail that went out but could not be filed still counts as success: the user is told
        // the folder and the file error, and the panel is released as usual.
        if (!result.filed && !quietly)
            program_.prompt->inform(SendStatusText(program_.app.messageTexts, 8) + QString::fromUtf8(result.sentCopy.Folder)
                                    + QStringLiteral(" (") + result.fileError + QLatin1Char(')'));
        showFolderOnShow();
        ReleasePanel(slot);
    } else {
        if (!quietly)
            program_.prompt->inform(result.status);
        // Without an editor to give the mail back to, the panel goes now.
        if (!send.done)
            ReleasePanel(slot);
    }
    // The entry is already erased, so SendRunning() no longer counts this send inside the
    // callback. After a failure the panel is still open, and it is up to the callback's owner to
    // release it.
    if (send.done)
        send.done(EditorSendOutcome{slot, result.succeeded, result.status, result.sentCopy});
    emit editorSendEnded(slot, result.succeeded);
}

// --------------------------------------------------------------------------- send-all

bool SendController::StartSendAll()
{
    if (sendAll_ || !program_.session || !program_.data)
        return false;
    if (sendAllButton_)
        sendAllButton_->setEnabled(false);
    sendAllId_ = nextId_++;
    sendAllObserver_ = std::make_unique<Observer>(this, sendAllId_, true);
    // No mail is known yet, so the texts start empty; showMail() fills them in as the run goes on.
    sendAllSlot_ = report_.NewPanel(QByteArray(), QByteArray(), QByteArray());
    sendAllObserver_->slot = sendAllSlot_;
    sendAll_ = std::make_unique<SendAllThread>(environment(), sendAllObserver_.get());
    sendAll_->ReportPanel = sendAllSlot_;
    sendAll_->start();
    return true;
}

void SendController::sendAllThreadEnded(int id)
{
    // The id is compared too, because StopAndJoin() may have ended this run and a new one may have
    // started before the queued call arrived.
    if (sendAll_ && sendAllId_ == id)
        SendAllThreadTerminate(quiet());
}

void SendController::SendAllThreadTerminate(bool quietly)
{
    // With the members cleared, SendAllRunning() is false from here on. Id 0 is never handed out,
    // as nextId_ starts at 1, so progress of this run that is still queued gets dropped.
    std::unique_ptr<SendAllThread> thread = std::move(sendAll_);
    std::unique_ptr<Observer> observer = std::move(sendAllObserver_);
    sendAllId_ = 0;
    thread->join();
    report_.hidePanel(sendAllSlot_);
    sendAllSlot_ = -1;
    if (sendAllButton_)
        sendAllButton_->setEnabled(true);
    // A run that ended without Finished counts as not all sent, even when no failure is listed.
    const bool allSent = thread->Finished && thread->Failures.isEmpty();
    if (!quietly)
        program_.prompt->inform(SendAllReportText(*thread, program_.app.messageTexts));
    // Locals die in reverse order, which would remove the observer first; the explicit reset
    // destroys the thread object while its observer still exists.
    thread.reset();
    showFolderOnShow();
    if (program_.data && program_.hooks.rebuildFolderTree)
        program_.hooks.rebuildFolderTree();
    report_.CloseSendReportWhenIdle();
    emit sendAllEnded(allSent);
}

// --------------------------------------------------------------------------- close and logout

void SendController::StopAndJoin()
{
    stopping_ = true;
    // Every thread gets its stop request before the first join, so they wind down side by side and
    // not one after the other.
    for (auto& [id, send] : editorSends_)
        send.thread->requestStop();
    if (sendAll_)
        sendAll_->requestStop();
    // finishEditorSend() erases its entry and may run a callback, so the loop fetches the first
    // entry afresh each time and holds no iterator.
    while (!editorSends_.empty())
        finishEditorSend(editorSends_.begin()->first, true);
    if (sendAll_)
        SendAllThreadTerminate(true);
    // Answers already handed to the worker give up too; the worker takes new ones afterwards.
    answers_->stopFlag() = true;
    answers_->waitIdle();
    answers_->stopFlag() = false;
    stopping_ = false;
}

// --------------------------------------------------------------------------- installing

SendReportWindow* CreateSendReport(Program& program)
{
    auto* report = new SendReportWindow;
    // The controller is a child of the report and is deleted with it.
    auto* controller = new SendController(program, *report, report);
    // An account that keeps no password: the one remembered for the session, or the password
    // window through the main window's questions (tagged with the account).
    controller->sessionPassword = [&program](const QByteArray& account, std::atomic<bool>& stop) {
        return program.session ? GetSessionPassword(*program.session, account, &stop).value_or(QByteArray())
                               : QByteArray();
    };
    controller->setObjectName(QStringLiteral("SendController"));
    if (MainWindow* main = program.mainWindow()) {
        if (QToolButton* button = main->toolButton(QStringLiteral("ToolButton8"))) {
            controller->setSendAllButton(button);
            QObject::connect(button, &QToolButton::clicked, controller, [controller] { controller->StartSendAll(); });
        }
    }
    // The hook is chained: the earlier one runs first, then this controller's wait. The QPointer
    // turns null when the controller is deleted, so the hook may outlive it.
    auto before = program.hooks.stopWorkerThreads;
    QPointer<SendController> guard(controller);
    program.hooks.stopWorkerThreads = [before, guard] {
        if (before)
            before();
        if (guard)
            guard->StopAndJoin();
    };
    return report;
}

SendController* FindSendController(const Program& program)
{
    // The lookup rests on two object names, the report's "Form17" and the one CreateSendReport()
    // gives the controller; changing either makes it return null.
    QWidget* report = program.windows.find(QStringLiteral("Form17"));
    return report ? report->findChild<SendController*>(QStringLiteral("SendController")) : nullptr;
}

}  // namespace vexo
