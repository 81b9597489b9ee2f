#include "ui/startup/program.h"

#include "core/base/linefile.h"
#include "core/login/command_line.h"
#include "core/login/profiles.h"
#include "core/startup/login_upkeep.h"
#include "core/startup/startup_files.h"
#include "core/state/app_state.h"
#include "core/state/global_lists.h"
#include "core/state/worker_requests.h"
#include "core/texts/language_texts.h"
#include "core/upkeep/backup.h"
#include "core/upkeep/store_rewrites.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/common/window_geometry.h"
#include "ui/dialogs/directory_picker.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/log_window.h"
#include "ui/dialogs/move_to_dialog.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/dialogs/password_dialog.h"
#include "ui/dialogs/splash_window.h"
#include "ui/dialogs/tips_window.h"
#include "ui/dialogs/window_dialog_service.h"
#include "ui/icons/image_strips.h"
#include "ui/login/message_box_prompt.h"
#include "ui/mainwindow/check_bridge.h"
#include "ui/mainwindow/mail_import_commands.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/new_mail_popup.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/mainwindow/main_window.h"
#include "ui/organizer/address_book.h"
#include "ui/mainwindow/viewer_window.h"
#include "ui/transport/server_preview_window.h"
#include "ui/organizer/organizer_windows.h"
#include "platform/single_instance.h"
#include "platform/window_routines.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>

namespace vexo {

namespace {

// Runs one step and swallows what it throws: a failing step of the shut-down must not keep the
// later ones from running.
template <class F> void Guarded(F&& step)
{
    try {
        step();
    } catch (...) {
    }
}

template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

// The command line's requests: .eml files in viewer windows, a mailto link through the editor's
// seam (noted in the log until the editor exists).
class ProgramCommandLineTargets : public CommandLineTargets {
public:
    explicit ProgramCommandLineTargets(Program& program) : program_(program) {}
    void openMailInViewer(const QString& path) override { program_.viewers().OpenMailInViewer(path); }
    void openMailtoLink(const QString& link) override { newMail(link, false); }
    void openHandedOverMailtoLink(const QString& link) override
    {
        if (MainWindow* main = program_.mainWindow())
            ForceForegroundWindow(main);
        newMail(link, true);
    }

private:
    void newMail(const QString& link, bool evenWhenEmpty)
    {
        if (program_.editor.openMailtoLink)
            program_.editor.openMailtoLink(link, evenWhenEmpty);
        else
            program_.app.addLogLine("new mail from link: " + link.toUtf8());
    }
    Program& program_;
};

}  // namespace

Program::Program(AppState& appState, PlatformServices services)
    : app(appState), platform(services), texts(appState, windows)
{
    ownPrompt_ = std::make_unique<MessageBoxPrompt>(nullptr, &app);
    prompt = ownPrompt_.get();
    hooks.loginUser = [this](AppState& a, const QString& root) {
        LoginInteraction interaction;
        interaction.prompt = prompt;
        return LoginUser(a, root, interaction);
    };
    hooks.showWelcomeModally = [this] {
        if (auto* welcome = window<WelcomeWindow>(QStringLiteral("Form13")))
            welcome->exec();
    };
}

Program::~Program()
{
    // The check bridge (its thread ended first), then the viewers, the panes and their commands
    // before the main window they work with.
    bridge_.reset();
    viewers_.reset();
    mailImport_.reset();
    panes_.reset();
    // Top-level windows go in the reverse order of their making.
    while (!owned_.empty())
        owned_.pop_back();
    if (organizer_)
        organizer_->close();
}

OrganizerWindows& Program::organizer()
{
    if (!organizer_)
        organizer_ = std::make_unique<OrganizerWindows>(*this);
    return *organizer_;
}

QWidget* Program::createWindow(const QString& name)
{
    if (QWidget* existing = windows.find(name))
        return existing;
    const WindowFactory factory = FindWindowFactory(name);
    if (!factory)
        return nullptr;  // this window comes with later work
    QWidget* w = factory(*this);
    if (!w)
        return nullptr;
    owned_.emplace_back(w);
    windows.add(w);
    texts.applyToWindow(w);
    if (name == QLatin1String("Form1"))
        wireMainWindow();
    // The dialogs that answer the logic's pickers, once all three exist.
    if (!ownDialogs_ && windows.find(QStringLiteral("Form9")) && windows.find(QStringLiteral("Form6"))
        && windows.find(QStringLiteral("Form8"))) {
        ownDialogs_ = std::make_unique<WindowDialogService>(window<MoveToDialog>(QStringLiteral("Form9")),
                                                            window<PasswordDialog>(QStringLiteral("Form6")),
                                                            window<DirectoryPicker>(QStringLiteral("Form8")));
        if (!dialogs)
            dialogs = ownDialogs_.get();
    }
    return w;
}

MainWindow* Program::mainWindow() const
{
    return window<MainWindow>(QStringLiteral("Form1"));
}

AddressBook& Program::addressBook()
{
    if (!addressBook_)
        addressBook_ = std::make_unique<AddressBook>(*this);
    return *addressBook_;
}

ViewerWindows& Program::viewers()
{
    if (!viewers_)
        viewers_ = std::make_unique<ViewerWindows>(*this);
    return *viewers_;
}

void Program::ReceiveCommandLine(quint32 argumentCount, const QByteArray& text)
{
    if (!session || !data)
        return;  // between two logins: nobody to show it to
    if (!ownTargets_)
        ownTargets_ = std::make_unique<ProgramCommandLineTargets>(*this);
    ReceiveHandedOverCommandLine(argumentCount, QString::fromUtf8(text),
                                 commandLineTargets ? *commandLineTargets : *ownTargets_);
}

void ConnectCommandLineReceiver(SingleInstance& instance, Program& program)
{
    QObject::connect(&instance, &SingleInstance::commandLineReceived, &instance,
                     [&program](quint32 count, const QByteArray& text) { program.ReceiveCommandLine(count, text); });
}

void Program::wireMainWindow()
{
    MainWindow* main = mainWindow();
    main->closeQuery = [this] { return !hooks.closeQuery || hooks.closeQuery(); };
    main->onClose = [this] { CloseProgram(); };
    QObject::connect(main->action(QStringLiteral("Exit2")), &QAction::triggered, main, &QWidget::close);
    QObject::connect(main->action(QStringLiteral("Exit1")), &QAction::triggered, main, &QWidget::close);
    QObject::connect(main->action(QStringLiteral("Logout1")), &QAction::triggered, main, [this] { Logout(); });
    QObject::connect(main->action(QStringLiteral("Log1")), &QAction::triggered, main, [this] {
        if (auto* log = window<LogWindow>(QStringLiteral("Form26"))) {
            log->show();
            log->raise();
        }
    });
    QObject::connect(main->action(QStringLiteral("N8")), &QAction::triggered, main, [this] {
        if (auto* info = window<InfoWindow>(QStringLiteral("InfoForm")))
            info->show();
    });
    QObject::connect(main->action(QStringLiteral("MakeaDonation1")), &QAction::triggered, main, [this] {
        if (QWidget* donation = windows.find(QStringLiteral("Form14")))
            donation->show();
    });
    new MainWindowTray(*this, *main);
    wireMailPanes();
    wireCheckBridge();
}

void Program::wireCheckBridge()
{
    MainWindow* main = mainWindow();
    bridge_ = std::make_unique<CheckBridge>(*this, *main);
    CheckBridge* bridge = bridge_.get();
    const auto fill = [](auto& hook, auto value) {
        if (!hook)
            hook = std::move(value);
    };
    fill(hooks.startMailCheck, [bridge] { bridge->StartMailCheck(); });
    fill(hooks.rebuildAccountMenus, [bridge] { bridge->RebuildAccountMenus(); });
    fill(hooks.closeQuery, [bridge] { return bridge->CloseQuery(); });
    fill(hooks.logoutQuery, [bridge] { return bridge->LogoutQuery(); });
    fill(hooks.showNewMailNotifier, [this] { ShowNewMailNotifier(); });
    fill(hooks.closeNewMailPopup, [this] { CloseNewMailNotifier(); });
    // The header preview of the mailbox the check waits in: the window TemPrw with its rows.
    fill(bridge->showServerPreview, [this](const WorkerRequest&, WorkerAnswer& answer) {
        ServerPreviewAnswer preview;
        preview.deleteList = answer.deleteList;
        answer.previewCancelled = !ShowPendingServerPreview(*this, preview);
        answer.selection = preview.selection;
        answer.deleteList = preview.deleteList;
    });
    hooks.settingsLoaded = [before = hooks.settingsLoaded, bridge] {
        if (before)
            before();
        bridge->applySettings();
    };
    // The check thread first: nothing of the user's data goes while it runs.
    hooks.stopWorkerThreads = [before = hooks.stopWorkerThreads, bridge] {
        bridge->StopAndJoin();
        if (before)
            before();
    };
    if (MailPanes* panes = mailPanes()) {
        fill(panes->commands.startMailCheck, [this] { Call(hooks.startMailCheck); });
        fill(panes->commands.stopNewMailSound, [this] {
            if (soundAvailable && platform.sound)
                platform.sound->stop();
        });
    }
}

void Program::ShowNewMailNotifier(const QList<QByteArray>& lines)
{
    if (session && lines.size() >= 3)
        session->lists().newMailPopupList.append(lines.mid(0, lines.size() / 3 * 3));
    if (NewMailNotifier* notifier = FindNewMailNotifier(*this))
        notifier->ShowNewMailNotifier();
}

void Program::CloseNewMailNotifier()
{
    if (NewMailNotifier* notifier = FindNewMailNotifier(*this))
        notifier->CloseNewMailNotifier();
}

void Program::wireMailPanes()
{
    MainWindow* main = mainWindow();
    panes_ = std::make_unique<MailPanes>(*this, *main);
    MailPanes* panes = panes_.get();
    // Seams a test has filled already stay as the test put them.
    const auto fill = [](auto& hook, auto value) {
        if (!hook)
            hook = std::move(value);
    };
    fill(hooks.rebuildFolderTree, [panes] {
        panes->applySettings();
        panes->RebuildFolderTree();
    });
    fill(hooks.showFolderMails, [panes](const QByteArray& folder) {
        panes->setCurrentFolder(folder);
        panes->ShowFolderMails(folder);
    });
    fill(hooks.expandFolders, [panes](const QStringList& paths) { panes->expandFolders(paths); });
    fill(hooks.expandedFolders, [panes] { return panes->expandedFolders(); });
    fill(hooks.emptyMessageList, [panes] { panes->EmptyMessageList(); });
    fill(panes->commands.openMailInViewer,
         [this](const MailKey& key, const QByteArray&) { viewers().OpenStoredMailInViewer(key); });
    fill(hooks.clearFolderTree, [panes] { panes->ClearFolderTree(); });
    // The selection handlers of the message list go with those of other lists.
    const auto chain = [](std::function<void()>& hook, std::function<void()> more) {
        hook = [before = hook, more = std::move(more)] {
            if (before)
                before();
            more();
        };
    };
    // What the reading pane asks of the list.
    if (auto* pane = main->findChild<ReadingPane*>()) {
        pane->selectedListMails = [panes, main] {
            QList<MailKey> keys;
            for (int row : panes->selectedRows())
                keys << main->messageListModel()->mailKey(row);
            return keys;
        };
        pane->currentFolder = [panes] { return panes->currentFolder(); };
        pane->deleteSelectedMails = [panes] { panes->DeleteSelectedMails(); };
    }
    mailImport_ = std::make_unique<MailImportCommands>(*this);
    chain(hooks.clearRememberedSelection, [panes] { panes->clearRememberedSelection(); });
    chain(hooks.detachSelectionHandlers, [panes] { panes->setSelectionHooked(false); });
    chain(hooks.attachSelectionHandlers, [panes] { panes->setSelectionHooked(true); });
}

SplashWindow* Program::createSplash()
{
    splash_ = std::make_unique<SplashWindow>();
    return splash_.get();
}

void Program::freeSplash()
{
    if (splash_)
        splash_->hide();
    splash_.reset();
}

void Program::ClearReadingPane()
{
    if (MainWindow* main = mainWindow(); main && main->clearReadingPane)
        main->clearReadingPane();
}

void Program::hideViewers()
{
    // The viewers show the mails of the user who leaves; their pages go with the temp files.
    if (viewers_)
        viewers_->hideAll();
}

void Program::requestExit()
{
    exitRequested_ = true;
    // The message loop may already run (a logout): end it.
    QCoreApplication::exit(0);
}

// ------------------------------------------------------------------------- StartProgram

void Program::StartProgram()
{
    exitRequested_ = false;
    // The global lists and the program-wide resets of a login.
    CreateGlobalLists(app);
    // No program password, no remembered reminder day or selected mail from a former login.
    Call(hooks.clearCalendarReminderDay);
    Call(hooks.clearRememberedSelection);
    // The tray icon.
    if (platform.tray && platform.tray->isAvailable())
        platform.tray->show(QStringLiteral("Vexo-Mail"));
    // The login; the data folder is the data root until then.
    const bool firstLogin = app.firstLogin;
    const LoginOutcome login = hooks.loginUser ? hooks.loginUser(app, app.dataRoot) : LoginOutcome{};
    // The login window covered the splash picture on the first login.
    if (firstLogin && splash_) {
        splash_->repaint();
        QApplication::processEvents();
    }
    app.firstLogin = false;
    if (!login.loggedIn) {
        // Cancelled: no user's file is opened or written.
        requestExit();
        return;
    }
    userName = login.userName;
    if (MainWindow* main = mainWindow())
        main->setStatusPanel(2, userName);
    const QString dataFolder = ProfileFolderPath(app.dataRoot, userName);
    EnsurePrivateFolder(dataFolder);
    session = std::make_unique<Session>(app, dataFolder, QByteArray());
    data = std::make_unique<UserData>(*session);
    ProgramUserDataHooks dataHooks;
    OpenUserDataResult opened;
    Guarded([&] { opened = OpenUserData(*data, login.loginPassword, dataHooks, *prompt); });
    if (!opened.opened()) {
        // A wrong start password or a failed step: the start-up ends, and nothing is saved.
        session->setStartupAborted(true);
        requestExit();
        return;
    }
    bindDialogsToLogin(true);
    // The new-mail sound beside the program.
    const QString sound = QDir(app.programFolder).filePath(QStringLiteral("sound.mid"));
    soundAvailable = platform.sound && QFileInfo(sound).isFile() && platform.sound->open(sound);
    // A due backup of the data files.
    Guarded([&] {
        LoginUpkeep upkeep(*data, prompt);
        RunScheduledBackup(upkeep.ctx, session->dataFolder());
    });
    // The clock and the pop-up ticker.
    if (MainWindow* main = mainWindow()) {
        main->updateClock();
        main->clockTimer()->start();
        main->popupTickerTimer()->start();
    }
    // The editor font and the maximized main window of WindowState.dat.
    maximizeMainWindow = false;
    Guarded([&] {
        if (QFileInfo(session->filePath(QLatin1String(kWindowStateFile))).isFile()) {
            const WindowState state = LoadWindowState(session->dataFolder());
            settings.editorFontName = state.editorFontName;
            maximizeMainWindow = state.maximized;
        }
    });
    Call(hooks.rebuildAccountMenus);
    Call(hooks.loadMailGroups);
    Call(hooks.reloadContactLists);
    proxy = ProxyFileSettings();
    Guarded([&] { LoadProxySettings(session->dataFolder(), proxy); });
    // The option lists (TrustedSenderList among them), then the Options window shows them.
    optionLists = OptionLists();
    Guarded([&] { LoadOptionLists(session->dataFolder(), optionLists, nullptr, &session->lists()); });
    Call(hooks.loadOptionLists);
}

// ------------------------------------------------------------------------- FinishStartup

void Program::FinishStartup()
{
    if (!session)
        return;
    QDir().mkpath(session->filePath(QStringLiteral("Attachments")));

    // The settings; a profile without Setup.ini has its first start.
    const QByteArray editorFont = settings.editorFontName;
    settings = Settings::Defaults(app.programFolder);
    if (!editorFont.isEmpty())
        settings.editorFontName = editorFont;
    const SettingsLoad load = LoadSettings(session->dataFolder(), app.programFolder, settings);
    // The sound the settings name (the one beside the program unless another was chosen).
    if (platform.sound && settings.soundAvailable)
        soundAvailable = platform.sound->open(QString::fromUtf8(settings.soundFilePath));
    if (data && data->collectedAddresses.collectAddresses() != settings.collectAddresses)
        data->collectedAddresses.setCollectAddresses(settings.collectAddresses);
    Call(hooks.settingsLoaded);
    auto* tips = window<TipsWindow>(QStringLiteral("Form21"));
    if (tips)
        tips->onClose = [this](bool showAgain) {
            settings.showTipOfTheDay = showAgain;
            SaveSettings(*session, settings);
        };
    if (load == SettingsLoad::FirstStart) {
        Call(hooks.showWelcomeModally);
        if (tips)
            tips->show();
        SaveSettings(*session, settings);
    } else if (settings.showTipOfTheDay && tips) {
        tips->show();
    }

    // The language of the settings, English when it names no language file.
    QString language = QString::fromUtf8(settings.languageName);
    if (LanguageFilePath(app.programFolder, language).isEmpty())
        language = QStringLiteral("English");
    texts.LoadLanguage(language);
    Call(hooks.setDateFormat, settings.dateFormatIndex);
    Call(hooks.fillFilterRuleList);

    // The collected addresses have grown past their limit: empty them or stop collecting.
    if (data && AddressListLimitReached(settings.collectAddresses, data->collectedAddresses.size())) {
        const PromptAnswer answer = prompt->ask(LanguageText(app, kAddressLimitQuestionLine), PromptButtons::YesNo);
        if (answer == PromptAnswer::Yes) {
            LockGuard guard(session->locks().mailState);
            data->collectedAddresses.clear();
            data->collectedAddresses.SaveCollectedAddresses();
        } else {
            settings.collectAddresses = false;
            data->collectedAddresses.setCollectAddresses(false);
        }
        SaveSettings(*session, settings);
    }

    // Window sizes, menus, pictures, account lists and feeds.
    windowState = LoadWindowState(session->dataFolder());
    RestoreWindowSizes();
    Call(hooks.rebuildTemplateMenus);
    LoadButtonGlyphs(windows);
    Call(hooks.refreshAccountLists);
    Call(hooks.loadFeeds);

    // The store upkeep at start: age moves, the trash when asked for, expired mails.
    Guarded([&] {
        LoginUpkeep upkeep(*data, prompt);
        RunStartupUpkeep(upkeep.ctx, settings.emptyTrashAtNextStart);
    });

    // The folders, the shown folder's mails and the expanded folders of the last session.
    Call(hooks.rebuildFolderTree);
    Call(hooks.showFolderMails, settings.currentFolder);
    Call(hooks.expandFolders, LoadFolderState(session->dataFolder()));

    if (settings.checkMailAtStart)
        Call(hooks.startMailCheck);

    if (!ownTargets_)
        ownTargets_ = std::make_unique<ProgramCommandLineTargets>(*this);
    HandleCommandLine(app, arguments, instanceHandle, commandLineTargets ? *commandLineTargets : *ownTargets_);

    if (!settings.viewerFontName.isEmpty())
        texts.SetInterfaceFont(QString::fromUtf8(settings.viewerFontName));

    if (MainWindow* main = mainWindow()) {
        if (maximizeMainWindow)
            main->setWindowState(main->windowState() | Qt::WindowMaximized);
    }
}

// ------------------------------------------------------------------------- window sizes

void Program::RestoreWindowSizes()
{
    for (QWidget* w : windows.windows()) {
        const int block = WindowStateBlockOf(w->objectName());
        if (block < 0)
            continue;
        if (block == WindowState::MainWindow && (maximizeMainWindow || w->isMaximized()))
            continue;  // a maximized main window keeps its normal size for later
        RestoreWindowSize(w, windowState, block);
    }
    if (MainWindow* main = mainWindow())
        main->restorePaneSizes(windowState);
}

void Program::SaveAllWindowState()
{
    if (!session)
        return;
    WindowState state = windowState;
    for (QWidget* w : windows.windows()) {
        const int block = WindowStateBlockOf(w->objectName());
        if (block >= 0)
            StoreWindowSize(w, state, block);
    }
    // The second block of the Options window repeats the first.
    state.setGeometry(WindowState::OptionsAgain, state.geometry(WindowState::Options));
    if (MainWindow* main = mainWindow()) {
        state.maximized = main->isMaximized();
        main->storePaneSizes(state);
    }
    state.autoCheck = settings.autoCheck;
    state.online = !settings.offlineMode;
    state.plainTextDefault = settings.plainTextDefault;
    state.editorFontName = settings.editorFontName;
    state.backgroundPicture = settings.backgroundPicture;
    state.currentFolder = settings.currentFolder;
    SaveWindowState(*session, state);
}

// ------------------------------------------------------------------------- CloseProgram

void Program::bindDialogsToLogin(bool bind)
{
    FolderSettingsStore* folders = bind && data ? data->folderSettings.get() : nullptr;
    if (auto* dialog = window<FolderDialog>(QStringLiteral("Form7")))
        dialog->setStore(folders, bind && session ? &session->locks().mailState : nullptr, prompt);
    if (auto* dialog = window<MoveToDialog>(QStringLiteral("Form9")))
        dialog->setStore(folders, prompt);
    Call(hooks.loginDataBound, bind && data && session);
}

void Program::releaseUserData()
{
    Call(hooks.stopWorkerThreads);
    // An import or a re-filter under way ends before the data it works on goes.
    if (mailImport_)
        mailImport_->stopAndWait();
    bindDialogsToLogin(false);
    if (addressBook_)
        Guarded([&] { addressBook_->release(); });
    if (data)
        Guarded([&] { data->reset(); });
    data.reset();
    session.reset();
}

void Program::CloseProgram()
{
    Guarded([&] { Call(hooks.detachSelectionHandlers); });
    app.stopCheckRequested = true;
    app.programClosing = true;
    // The check and send threads end (their questions answered No, their connections broken)
    // before anything of the user's data is touched.
    Guarded([&] { Call(hooks.stopWorkerThreads); });
    if (session) {
        Guarded([&] { DeleteTempFiles(session->dataFolder()); });
        Guarded([&] { SaveProxySettings(*session, proxy); });
    }
    if (session) {
        Guarded([&] { SaveFolderState(*session, hooks.expandedFolders ? hooks.expandedFolders() : QStringList()); });
    }
    Guarded([&] {
        if (platform.tray)
            platform.tray->hide();
    });
    Guarded([&] { SaveAllWindowState(); });
    Guarded([&] { ClearReadingPane(); });
    Guarded([&] { hideViewers(); });
    Guarded([&] { releaseUserData(); });
    // The main window's close frees the check log; Setup.ini is not written at close.
    app.takeLog();
    QCoreApplication::exit(0);
}

// ------------------------------------------------------------------------- Logout

bool Program::Logout()
{
    if (hooks.logoutQuery && !hooks.logoutQuery())
        return false;
    Guarded([&] { Call(hooks.detachSelectionHandlers); });
    Guarded([&] { Call(hooks.emptyMessageList); });
    Guarded([&] { ClearReadingPane(); });
    Guarded([&] { hideViewers(); });
    Guarded([&] { Call(hooks.closeNewMailPopup); });
    if (session) {
        Guarded([&] { SaveFolderState(*session, hooks.expandedFolders ? hooks.expandedFolders() : QStringList()); });
        Guarded([&] { DeleteTempFiles(session->dataFolder()); });
    }
    Guarded([&] { Call(hooks.clearFolderTree); });
    Guarded([&] {
        if (platform.tray)
            platform.tray->hide();
    });
    app.stopCheckRequested = true;
    app.programClosing = true;
    if (session) {
        Guarded([&] { SaveProxySettings(*session, proxy); });
        Guarded([&] { SaveSettings(*session, settings); });
        Guarded([&] { SaveAllWindowState(); });
    }
    if (MainWindow* main = mainWindow()) {
        main->autoCheckTimer()->stop();
        main->clockTimer()->stop();
        main->popupTickerTimer()->stop();
        main->setStatusPanel(0, QString());
        main->setStatusPanel(2, QString());  // no former user in the status bar while logging in
    }
    app.takeLog();
    if (auto* log = window<LogWindow>(QStringLiteral("Form26")))
        log->clearLog();
    // Everything of the user: the index, the contact file, the body file, every list.
    releaseUserData();
    settings = Settings::Defaults(app.programFolder);
    windowState = WindowState();
    proxy = ProxyFileSettings();
    userName.clear();

    StartProgram();
    if (exitRequested_)
        return true;
    FinishStartup();
    Guarded([&] { Call(hooks.attachSelectionHandlers); });
    return true;
}

}  // namespace vexo
