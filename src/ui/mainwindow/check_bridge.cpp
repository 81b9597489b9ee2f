/*
 * Runs mail checks on a worker thread and keeps the main window in step with them. Starts from the
 * button, the menus and the automatic timer meet in startCheck, which gives the runner an
 * environment and an observer; the observer's reports return as queued calls on the window's
 * thread and end in CheckFinished. Meanwhile Timer6 brings the worker's questions to the user one
 * at a time. Closing and logout ask workState first and stop a check through the same flag and
 * runner. checking_ tells only what the button shows, so it can differ from
 * runner_.CheckRunning().
 */
#include "ui/mainwindow/check_bridge.h"

#include "core/base/system_routines.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/profile_error.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/state/session_passwords.h"
#include "core/state/user_prompt.h"
#include "core/state/worker_requests.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "transport/check/request_check_observer.h"
#include "transport/check/stored_check_profile.h"
#include "transport/net/transport.h"
#include "ui/dialogs/log_window.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/transport/send_controller.h"
#include "ui/transport/transport_environment.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QToolButton>
#include <mutex>

namespace vexo {

namespace {

constexpr int kBusyMessage = 34;        // "You are sending/checking eMails. Please try later"
constexpr int kCheckAllLine = 640;      // "Check all accounts"
constexpr int kProgressScale = 1000;    // ProgressBar1 shows per mille of the transfer
constexpr int kDialUpEntriesLooked = 20;

// Runs a hook only when one is set, as calling an empty std::function throws.
template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

// `GetCheckButtonImage`: 26 below Windows 2000 and wherever the version is unknown, as here.
int CheckingImage()
{
    return ToolImage::CheckingAlternate;
}

// A menu caption shows an account's name as written: "&" is no accelerator there.
QString MenuCaption(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Compares decoded text rather than bytes, so letters outside ASCII ignore case too.
bool CaseInsensitiveLess(const QByteArray& a, const QByteArray& b)
{
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) < 0;
}

// The status bar's text of AddLog, which any thread calls: the newest text waits here and one
// queued call at a time shows it on the window's thread.
class StatusTextRelay {
public:
    void post(const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = text;
        // posted_ stays true from queueing until deliver() runs: of the texts A, B and C posted
        // before that, one call shows C, and A and B are skipped. Without a target the text is
        // only kept.
        if (!target_ || posted_)
            return;
        posted_ = true;
        QMetaObject::invokeMethod(target_, [this] { deliver(); }, Qt::QueuedConnection);
    }
    void setTarget(MainWindow* main)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = main;
        // A call queued for a window that is destroyed is dropped by Qt and would not clear the
        // flag; left true, it would hold back every later text.
        posted_ = false;
    }

private:
    void deliver()
    {
        QString text;
        MainWindow* main = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared under the same lock that reads the text, so a later post queues a new call
            // and the last text is not lost. The window is updated after the lock is released,
            // because a post from inside setStatusPanel would deadlock on this mutex.
            posted_ = false;
            text = latest_;
            main = target_;
        }
        if (main)
            main->setStatusPanel(3, text);
    }
    std::mutex mutex_;
    MainWindow* target_ = nullptr;
    QString latest_;
    bool posted_ = false;
};

// One relay for the whole process. The log hook captures nothing and reaches it through here, so
// it can still be called when the bridge is gone.
StatusTextRelay& StatusRelay()
{
    static StatusTextRelay relay;
    return relay;
}

// Editors are found by their object name among the top-level windows; a hidden one does not count.
bool VisibleEditorWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("VEditor") && w->isVisible())
            return true;
    return false;
}

}  // namespace

// Buttons and menus are looked up by name and connected once, here, so the main window must have
// built them before; one that is not found is passed over.
CheckBridge::CheckBridge(Program& program, MainWindow& main) : program_(program), main_(main)
{
    setObjectName(QStringLiteral("CheckBridge"));
    editorWindowOpen = VisibleEditorWindow;
    sendAllRunning = [this] {
        // Looked up at each call; no controller counts as nothing being sent.
        const SendController* sends = FindSendController(program_);
        return sends && sends->SendAllRunning();
    };
    internetConnected = [] { return IsInternetConnected(); };

    timer6_.setObjectName(QStringLiteral("Timer6"));
    timer6_.setInterval(300);
    connect(&timer6_, &QTimer::timeout, this, &CheckBridge::DispatcherTick);
    timer_.setObjectName(QStringLiteral("Timer"));
    timer_.setInterval(2000);
    connect(&timer_, &QTimer::timeout, this, &CheckBridge::ResetTick);
    timer9_.setObjectName(QStringLiteral("Timer9"));
    timer9_.setInterval(2000);
    connect(&timer9_, &QTimer::timeout, this, &CheckBridge::CloseAfterStopTick);
    main_.autoCheckTick = [this] { AutoCheckTick(); };

    // The check button and the check menus.
    if (QToolButton* button = main_.toolButton(QStringLiteral("ToolButton1")))
        connect(button, &QToolButton::clicked, this, &CheckBridge::CheckButtonClicked);
    if (QAction* all = main_.action(QStringLiteral("Checkallaccounts1")))
        connect(all, &QAction::triggered, this, &CheckBridge::CheckAllAccounts);
    if (QAction* autoCheck = main_.action(QStringLiteral("Autocheckmail1")))
        connect(autoCheck, &QAction::triggered, this, &CheckBridge::AutoCheckToggled);
    // The tray's Check-Mail menu: its first item is the check/stop button for every account,
    // captioned as "Check all accounts" is.
    if (QMenu* tray = main_.menu(QStringLiteral("CheckMail1")))
        connect(tray, &QMenu::aboutToShow, this, [this, tray] {
            const QList<QAction*> items = tray->actions();
            QAction* all = main_.action(QStringLiteral("Checkallaccounts1"));
            if (!items.isEmpty() && all)
                items.front()->setText(all->text());
        });

    // The target comes before the log hook, as a text posted without a target is not shown.
    StatusRelay().setTarget(&main_);
    program_.app.onLogText = [](const QString& text) { StatusRelay().post(text); };

    setButtonIdle();
    // Timer6 for the whole session; the reset timer from the start until the first check.
    timer6_.start();
    timer_.start();
}

CheckBridge::~CheckBridge()
{
    // The thread must have ended before the members go, because the observer's callbacks hold this
    // bridge.
    StopAndJoin();
    StatusRelay().setTarget(nullptr);
}

QString CheckBridge::languageText(int line, const QString& fallback) const
{
    return LanguageText(program_.app, line, fallback);
}

int CheckBridge::checkButtonImage() const
{
    return checking_ ? CheckingImage() : ToolImage::CheckIdle;
}

// Fills the environment mainly with raw pointers into the program's data and session, both of
// which must exist. `profile` receives the object env.profile points to, so the caller has to keep
// it, the observer and the user data until the thread has ended.
ChkMThread::Environment ProgramCheckEnvironment(Program& program, CheckObserver* observer,
                                               std::unique_ptr<CheckProfile>& profile)
{
    UserData& data = *program.data;
    Session& session = *program.session;
    AppState& app = program.app;
    profile = std::make_unique<StoredCheckProfile>(*data.accounts, *data.registries, *data.folderSettings,
                                                   *data.folderCounters, program.settings.stopAtFirstKnown,
                                                   [&app](const QString& text) { AddLog(app, text); });
    ChkMThread::Environment env;
    env.session = &session;
    env.store = data.mailStore.get();
    env.profile = profile.get();
    env.observer = observer;
    env.collectedAddresses = &data.collectedAddresses;
    env.filterRules = data.filterRules.get();
    // The incoming rules' answers go out on the send controller's answer worker.
    SendController* sends = FindSendController(program);
    env.filterEnvironment = ProgramFilterEnvironment(program, sends ? &sends->answerWorker() : nullptr);
    env.options = MakeCheckOptions(program.settings, program.proxy, LoadTrustedFingerprints(session));
    return env;
}

// ------------------------------------------------------------------------- button states

void CheckBridge::setButtonChecking()
{
    checking_ = true;
    // No automatic check comes due during a check; setButtonIdle later starts the timer again with
    // a full interval.
    main_.autoCheckTimer()->stop();
    for (const char* name : {"CheckMail2", "CheckMail1"})
        if (QMenu* m = main_.menu(QString::fromLatin1(name)))
            m->menuAction()->setEnabled(false);
    if (QToolButton* button = main_.toolButton(QStringLiteral("ToolButton1"))) {
        button->setIcon(StripIcon(ImageStrip::ImageList2, CheckingImage()));
        button->setPopupMode(QToolButton::DelayedPopup);
        // Without its menu the whole button is one plain click, which CheckButtonClicked takes as
        // a stop.
        button->setMenu(nullptr);
        button->setProperty("imageIndex", CheckingImage());
    }
}

// Changes what is shown, not the thread, and may be called when the button is idle already, as
// ResetTick does. `restoreAutoCheck` is false when the bridge is being shut down and the automatic
// timer has to stay off.
void CheckBridge::setButtonIdle(bool restoreAutoCheck)
{
    checking_ = false;
    for (const char* name : {"CheckMail2", "CheckMail1"})
        if (QMenu* m = main_.menu(QString::fromLatin1(name)))
            m->menuAction()->setEnabled(true);
    if (QToolButton* button = main_.toolButton(QStringLiteral("ToolButton1"))) {
        button->setIcon(StripIcon(ImageStrip::ImageList2, ToolImage::CheckIdle));
        button->setMenu(main_.menu(QStringLiteral("PopupMenu5")));
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setProperty("imageIndex", int(ToolImage::CheckIdle));
    }
    if (restoreAutoCheck && !closing_)
        RestoreAutoCheckTimer();
}

void CheckBridge::RestoreAutoCheckTimer()
{
    QTimer* timer = main_.autoCheckTimer();
    const int ms = program_.settings.checkIntervalMs();
    // 0 minutes is no automatic check: a timer of 0 ms would fire at every pass of the loop.
    if (!program_.session || !program_.settings.autoCheck || ms <= 0) {
        timer->stop();
        return;
    }
    // A timer already running at this interval is left alone. ResetTick comes through here every 2
    // seconds, and restarting a timer of 600000 ms each time would keep it from ever firing.
    if (!timer->isActive() || timer->interval() != ms)
        timer->start(ms);
}

void CheckBridge::applySettings()
{
    // setChecked emits toggled but not triggered, so AutoCheckToggled does not run and nothing is
    // saved from here.
    if (QAction* autoCheck = main_.action(QStringLiteral("Autocheckmail1")))
        autoCheck->setChecked(program_.settings.autoCheck);
    // During a check the timer stays off; setButtonIdle takes up the new interval afterwards.
    if (!checking_)
        RestoreAutoCheckTimer();
}

void CheckBridge::AutoCheckToggled(bool on)
{
    program_.settings.autoCheck = on;
    RestoreAutoCheckTimer();
    if (program_.session)
        SaveSettings(*program_.session, program_.settings);
}

// ------------------------------------------------------------------------- starting

void CheckBridge::StartMailCheck()
{
    startCheck(QByteArray(), false);
}

void CheckBridge::CheckAccount(const QByteArray& accountName, bool withHeaderPreview)
{
    startCheck(accountName, withHeaderPreview);
}

void CheckBridge::CheckAllAccounts()
{
    startCheck(kCheckAllAccountsCommand, false);
}

void CheckBridge::CheckButtonClicked()
{
    if (checkButtonIdle()) {
        StartMailCheck();
        return;
    }
    RequestStop();
    // If no report from the worker comes sooner, ResetTick puts the button back to idle after 2
    // seconds.
    timer_.start();
}

// Only asks, without waiting for the thread. The flag is set before wake(), so a worker woken by
// it finds the stop already requested.
void CheckBridge::RequestStop()
{
    program_.app.stopCheckRequested = true;
    runner_.RequestStop();
    program_.app.workerRequests.wake();
}

// The common way into a check. observer_ and profile_ own what the thread uses through raw
// pointers, so the return for a running check has to come before either of them is replaced.
void CheckBridge::startCheck(const QByteArray& accountString, bool previewByMenu)
{
    // A tick of the reset timer would show the button as idle in the middle of the check.
    timer_.stop();
    setButtonChecking();
    // One check at a time: a running one goes on (and a stop asked of it stays asked).
    if (runner_.CheckRunning())
        return;
    UserData* data = program_.data.get();
    Session* session = program_.session.get();
    if (!data || !session || !data->mailStore || closing_) {
        setButtonIdle();
        return;
    }
    // The number travels with the end report. If check 4 was stopped and joined and check 5 is
    // running when the report of 4 arrives, threadEnded sees 4 against 5 and ignores it.
    const quint64 generation = ++generation_;
    auto observer = std::make_unique<RequestCheckObserver>(*session);
    observer->onProgress = [this](qint64 position, qint64 maximum) { postProgress(position, maximum); };
    // The button turns idle as soon as the stop is acknowledged, though the thread may still be on
    // its way to its end.
    observer->onStopAcknowledged = [this] {
        QMetaObject::invokeMethod(this, [this] { setButtonIdle(); }, Qt::QueuedConnection);
    };
    observer->onThreadEnded = [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] { threadEnded(generation); }, Qt::QueuedConnection);
    };
    std::unique_ptr<CheckProfile> profile;
    ChkMThread::Environment env = ProgramCheckEnvironment(program_, observer.get(), profile);
    // Stored before the start, as the thread may report at once. Moving the unique_ptr does not
    // move the object, so the pointers in env stay valid.
    observer_ = std::move(observer);
    profile_ = std::move(profile);
    progressPosition_ = 0;
    progressMaximum_ = 0;
    showProgress();
    // A failed start is undone here, without going through CheckFinished.
    if (!runner_.Start(std::move(env), program_.optionLists, accountString, previewByMenu)) {
        observer_.reset();
        profile_.reset();
        setButtonIdle();
    }
}

// ------------------------------------------------------------------------- the thread's reports

void CheckBridge::postProgress(qint64 position, qint64 maximum)
{
    progressPosition_ = position;
    progressMaximum_ = maximum;
    // The values are stored before the flag is exchanged, so a call already queued shows the
    // newest ones, and many quick reports leave a single call in the queue.
    if (!progressPosted_.exchange(true))
        QMetaObject::invokeMethod(this, [this] { showProgress(); }, Qt::QueuedConnection);
}

void CheckBridge::showProgress()
{
    // Cleared before the values are read: a report arriving after this queues another call. In the
    // reverse order the last values could be left without a call to show them.
    progressPosted_ = false;
    QProgressBar* bar = main_.progressBar();
    if (!bar)
        return;
    const qint64 maximum = progressMaximum_.load();
    const qint64 position = progressPosition_.load();
    bar->setRange(0, kProgressScale);
    // Position 3000 of 4000 gives 750 of 1000. A position beyond the maximum is held at 1000, and
    // a maximum of 0 shows an empty bar instead of dividing by zero. The product is formed in 64
    // bits and only the quotient becomes an int.
    bar->setValue(maximum > 0 ? int(std::min<qint64>(position, maximum) * kProgressScale / maximum) : 0);
}

// Runs on the window's thread. The order of the tests counts: runner_.current() is used only once
// CheckRunning() has said that there is a check.
void CheckBridge::threadEnded(quint64 generation)
{
    // A thread that a close or logout has stopped and waited for is done with already.
    if (generation != generation_ || !runner_.CheckRunning() || runner_.current()->running())
        return;
    CheckFinished();
}

void CheckBridge::CheckFinished()
{
    // The result is fetched first; the observer and the profile are released after it, since the
    // thread worked with them until its end.
    const CheckFinishedResult result = runner_.Finished();
    observer_.reset();
    profile_.reset();
    // The check log into the log window.
    if (auto* log = program_.window<LogWindow>(QStringLiteral("Form26"))) {
        QStringList lines;
        for (const QByteArray& line : result.logLines)
            lines << QString::fromUtf8(line);
        log->appendLines(lines);
    }
    timer_.stop();
    progressPosition_ = 0;
    progressMaximum_ = 0;
    showProgress();
    if (result.stopped) {
        setButtonIdle();
        // While closing, the sound, the notifier and the folder tree are left out, but checkEnded
        // is still emitted. A check stopped without closing goes on below.
        if (result.closing) {
            emit checkEnded();
            return;
        }
    }
    // With hangUp the line is dropped before new mail is announced, otherwise by the second block
    // further down. Clearing dialedByProgram_ keeps it from being hung up twice, and a connection
    // the program did not dial is left open.
    if (result.hangUp && dialedByProgram_ && program_.platform.dialUp) {
        program_.platform.dialUp->hangUp();
        dialedByProgram_ = false;
    }
    setButtonIdle();
    if (result.announceNewMail) {
        if (program_.soundAvailable && program_.settings.soundOnNewMail && program_.platform.sound)
            program_.platform.sound->play();
        if (program_.settings.trayIconOnNewMail)
            program_.ShowNewMailNotifier();
    }
    if (dialedByProgram_ && program_.platform.dialUp) {
        program_.platform.dialUp->hangUp();
        dialedByProgram_ = false;
    }
    if (result.rebuildFolderTree)
        Call(program_.hooks.rebuildFolderTree);
    emit checkEnded();
}

// ------------------------------------------------------------------------- timers

void CheckBridge::DispatcherTick()
{
    // A dialog opened by serveRequest runs its own event loop, in which a tick could otherwise
    // open a second one.
    if (serving_)
        return;
    // A new mail of the shown folder first; no question on such a tick.
    if (MailPanes* panes = program_.mailPanes(); panes && panes->DrainOneQueuedMail())
        return;
    // One request at most is taken per tick; others wait for a later one.
    if (const std::optional<WorkerRequest> request = program_.app.workerRequests.take())
        serveRequest(*request);
}

// Puts one worker question to the user and answers it under its id. When the window or service
// needed for it is absent, or an exception is thrown, the worker gets an answer with nothing else
// filled in, so that it does not wait forever.
void CheckBridge::serveRequest(const WorkerRequest& request)
{
    // No second window of ours opens inside this one.
    serving_ = true;
    const bool wasOn = timer6_.isActive();
    timer6_.stop();
    AppState& app = program_.app;
    try {
        switch (request.kind) {
        case WorkerRequestKind::Password:
            if (program_.session && program_.dialogs)
                AnswerPasswordRequest(*program_.session, request, *program_.dialogs);
            else
                app.workerRequests.answer(request.id, WorkerAnswer{true});
            break;
        case WorkerRequestKind::HeaderPreview: {
            QApplication::alert(&main_);
            WorkerAnswer answer;
            answer.answered = true;
            // Preset with the worker's own list, which therefore goes back unchanged when no
            // preview is set.
            answer.deleteList = request.deleteList;
            if (showServerPreview)
                showServerPreview(request, answer);
            app.workerRequests.answer(request.id, std::move(answer));
            break;
        }
        case WorkerRequestKind::DownloadError:
        case WorkerRequestKind::DeleteFromServer:
            QApplication::alert(&main_);
            if (program_.prompt)
                AnswerQuestionRequest(app, request, *program_.prompt);
            else
                app.workerRequests.answer(request.id, WorkerAnswer{true});
            break;
        }
    } catch (...) {
        // A window that failed still lets the worker go on.
        app.workerRequests.answer(request.id, WorkerAnswer{true});
    }
    // Reached after an exception too; if it stayed true, DispatcherTick would take no more
    // requests and CloseQuery would put off every close.
    serving_ = false;
    if (wasOn && !closing_)
        timer6_.start();
    if (closeDeferred_) {
        closeDeferred_ = false;
        // The close that CloseQuery put off. It runs from the event loop after this call has
        // returned, and not at all if the window is destroyed by then.
        QTimer::singleShot(0, &main_, &QWidget::close);
    }
}

// Repeats every 2 seconds until a start, an end or StopAndJoin stops the timer. The button turns
// idle even if the thread is still ending; a click then shows it as checking again, but startCheck
// finds the runner busy and starts nothing new.
void CheckBridge::ResetTick()
{
    // Breaks the connection of a check that was asked to stop.
    if (runner_.CheckRunning() && program_.app.stopCheckRequested.load())
        runner_.RequestStop();
    setButtonIdle();
}

// Timer9's tick, running since CloseQuery decided to wait for the check. While the button still
// shows a check the stop is asked for again; once it is idle the window is closed.
void CheckBridge::CloseAfterStopTick()
{
    if (checkButtonIdle()) {
        timer9_.stop();
        // Cleared just before close(), so that afterwards it tells about this attempt alone.
        retryCloseForIndex_ = false;
        main_.close();
        // Refused only because the index was being written: the close is tried again.
        if (retryCloseForIndex_)
            timer9_.start();
        return;
    }
    RequestStop();
    timer_.start();
}

void CheckBridge::AutoCheckTick()
{
    dialedByProgram_ = false;
    if (internetConnected && !internetConnected()) {
        // Off before dialling starts; the check's return to idle sets it going again.
        main_.autoCheckTimer()->stop();
        DialUpConnection* dialUp = program_.platform.dialUp;
        if (program_.settings.dialAutomatically && dialUp) {
            const QString wanted = QString::fromLatin1(program_.settings.dialUpEntry);
            const QStringList entries = dialUp->entries();
            // Looks at no more than the first 20 entries and dials on an exact, case-sensitive
            // match. dialedByProgram_ is set only when dial() returns true, so that CheckFinished
            // hangs up just what was dialled here.
            for (int i = 0; i < entries.size() && i < kDialUpEntriesLooked; ++i)
                if (!entries[i].isEmpty() && entries[i] == wanted && dialUp->dial(entries[i]))
                    dialedByProgram_ = true;
        }
    }
    // Also reached offline: the check starts whether or not a connection was made.
    StartMailCheck();
}

// ------------------------------------------------------------------------- account menus

void CheckBridge::fillAccountMenu(QMenu* menu, const QList<QByteArray>& names, bool withHeader)
{
    if (!menu)
        return;
    for (const QByteArray& name : names) {
        QAction* a = menu->addAction(MenuCaption(name));
        // The item carries the raw name because its caption can differ: "A&B" is captioned "A&&B".
        a->setData(name);
        connect(a, &QAction::triggered, this, [this, name, withHeader] { CheckAccount(name, withHeader); });
    }
}

void CheckBridge::RebuildAccountMenus()
{
    QMenu* tray = main_.menu(QStringLiteral("CheckMail1"));
    QMenu* account = main_.menu(QStringLiteral("Account1"));
    QMenu* withHeader = main_.menu(QStringLiteral("Accountwithheader1"));
    QMenu* drop = main_.menu(QStringLiteral("PopupMenu5"));
    QMenu* sentFrom = main_.menu(QStringLiteral("SearchMailsfrom1"));
    QMenu* receivedFrom = main_.menu(QStringLiteral("SearcheMailsrecievedfrom1"));
    // Emptied first, so a rebuild leaves no second copy of an account; the items added below
    // belong to their menu and are deleted with it.
    for (QMenu* m : {tray, account, withHeader, drop, sentFrom, receivedFrom})
        if (m)
            m->clear();
    QList<QByteArray> names, addresses;
    if (program_.data && program_.data->accounts) {
        // A list that cannot be read leaves the names empty, and the menus are built without
        // account items.
        try {
            names = program_.data->accounts->ListAccountNames();
        } catch (const ProfileFileError&) {
        }
        addresses = OwnMailAddresses(*program_.data->accounts);
        // Stable, so addresses differing only in case keep the order they came in.
        std::stable_sort(addresses.begin(), addresses.end(), CaseInsensitiveLess);
    }
    // This item has to come first, since the handler set in the constructor writes its caption to
    // the menu's first item.
    if (tray) {
        QAction* all = tray->addAction(languageText(kCheckAllLine, QStringLiteral("Check all accounts")));
        all->setObjectName(QStringLiteral("Checkall1"));
        // `Checkall1Click`: the check/stop button for every account.
        connect(all, &QAction::triggered, this, [this] {
            if (checkButtonIdle())
                CheckAllAccounts();
            else
                CheckButtonClicked();
        });
        tray->addSeparator();
    }
    fillAccountMenu(tray, names, false);
    fillAccountMenu(account, names, false);
    fillAccountMenu(drop, names, false);
    fillAccountMenu(withHeader, names, true);
    // The search hooks are read when an item is picked, so they may be set after the menus are
    // built.
    for (const QByteArray& address : addresses) {
        if (sentFrom) {
            QAction* a = sentFrom->addAction(MenuCaption(address));
            connect(a, &QAction::triggered, this, [this, address] { Call(searchMailsSentFrom, address); });
        }
        if (receivedFrom) {
            QAction* a = receivedFrom->addAction(MenuCaption(address));
            connect(a, &QAction::triggered, this, [this, address] { Call(searchMailsReceivedFrom, address); });
        }
    }
}

// ------------------------------------------------------------------------- close and logout

WorkState CheckBridge::workState() const
{
    WorkState s;
    s.editorWindowOpen = editorWindowOpen && editorWindowOpen();
    s.sendAllRunning = sendAllRunning && sendAllRunning();
    s.indexBeingWritten = program_.data && program_.data->mailStore && !program_.data->mailStore->mailIndexSaved();
    // Goes by the button, so a stopped check whose thread is still ending no longer holds up a
    // close.
    s.checkRunning = !checkButtonIdle();
    s.closeRequestedOnce = program_.app.closeRequestedOnce.load();
    return s;
}

bool CheckBridge::CloseQuery()
{
    // A close that comes while a question is shown waits for its answer.
    if (serving_) {
        closeDeferred_ = true;
        return false;
    }
    // Kept still while the decision is made. Both refusals start again those that were running;
    // waiting for the check and allowing the close leave them off.
    QTimer* stopped[] = {main_.autoCheckTimer(), main_.clockTimer(), main_.popupTickerTimer(), &timer6_};
    bool wasActive[4];
    for (int i = 0; i < 4; ++i) {
        wasActive[i] = stopped[i]->isActive();
        stopped[i]->stop();
    }
    const auto restore = [&] {
        for (int i = 0; i < 4; ++i)
            if (wasActive[i])
                stopped[i]->start();
    };
    switch (DecideCloseRequest(workState())) {
    case CloseDecision::RefuseBusy:
        restore();
        informBusy();
        return false;
    case CloseDecision::RefuseSilently:
        restore();
        // Lets CloseAfterStopTick know that trying again is worthwhile.
        retryCloseForIndex_ = true;
        return false;
    case CloseDecision::WaitForCheck:
        // Refused for now: Timer9 closes the window once the button is idle. closeRequestedOnce
        // reaches DecideCloseRequest through workState at the next attempt.
        RequestStop();
        timer9_.start();
        program_.app.closeRequestedOnce = true;
        return false;
    case CloseDecision::Allow:
        break;
    }
    // From here startCheck starts nothing, setButtonIdle leaves the automatic timer off and
    // serveRequest does not restart Timer6.
    closing_ = true;
    timer9_.stop();
    return true;
}

bool CheckBridge::LogoutQuery()
{
    WorkState s = workState();
    // Stricter than a close: a thread still ending behind an idle button counts too, as it holds
    // pointers into the session.
    s.checkRunning = s.checkRunning || runner_.CheckRunning();
    if (LogoutAllowed(s))
        return true;
    informBusy();
    return false;
}

void CheckBridge::informBusy() const
{
    QString text = program_.app.messageTexts.value(kBusyMessage);
    if (text.isEmpty())
        text = EnglishMessageTexts().value(kBusyMessage);
    if (program_.prompt)
        program_.prompt->inform(text);
}

// The order matters. Questions are closed first, as a worker waiting for an answer could not end
// and the join would block the window's thread. The observer and the profile are released only
// after the join, because the thread may use them until then.
void CheckBridge::StopAndJoin()
{
    // Every question still waiting counts as No, and no new one is asked until the next login.
    program_.app.workerRequests.closeAll();
    if (runner_.CheckRunning()) {
        program_.app.stopCheckRequested = true;
        runner_.StopAndJoin();
    }
    observer_.reset();
    profile_.reset();
    timer9_.stop();
    timer_.stop();
    main_.autoCheckTimer()->stop();
    progressPosition_ = 0;
    progressMaximum_ = 0;
    showProgress();
    // With true, the automatic timer stopped above could start again while the session still
    // exists.
    setButtonIdle(false);
}

}  // namespace vexo
