#pragma once
// The program: the windows made once at start-up, the login with its data, and the two start-up
// phases, the shut-down and the logout.
//
//   StartProgram   phase 1: the global lists, the tray icon, the login, the user's data, the
//                  sound, a due backup, the clock, the option lists
//   FinishStartup  phase 2: settings, language, date format, window sizes, the store upkeep, the
//                  folder tree and list, the check at start, the command line, the interface font
//   CloseProgram   the shut-down after an allowed close of the main window
//   Logout         saves the user's state, frees the user's data and runs both phases again
//
// The steps whose windows come with later work call the named seams of StartupHooks; each seam
// may stay empty until its window exists. Windows are made by name through the factories of
// ui/startup/window_factories.cpp, so a later window is added there and in the program block.

#include "core/login/user_data.h"
#include "core/profile/option_lists.h"
#include "core/profile/settings_file.h"
#include "core/state/session.h"
#include "platform/desktop_effects.h"
#include "ui/common/window_registry.h"
#include "ui/login/login_window.h"
#include "ui/texts/window_texts_ui.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace vexo {

class AddressBook;
class CheckBridge;
class CommandLineTargets;
class DialogService;
class FolderDialog;
class InfoWindow;
class LogWindow;
class MailImportCommands;
class MailPanes;
class MainWindow;
class MoveToDialog;
class OrganizerWindows;
class PasswordDialog;
class DirectoryPicker;
class SourceWindow;
class SplashWindow;
class TipsWindow;
class WelcomeWindow;
class DonationWindow;
class UserPrompt;
class ViewerWindows;
class SingleInstance;
struct TMailFile;

// The seams of the start-up, the shut-down and the logout that later windows fill.
struct StartupHooks {
    // Phase 1.
    std::function<void()> clearCalendarReminderDay;   // the calendar builds today's reminders again
    std::function<void()> clearRememberedSelection;   // the message list's remembered mail
    std::function<void()> rebuildAccountMenus;        // check menus of the accounts
    std::function<void()> loadMailGroups;             // Addr.lst
    std::function<void()> reloadContactLists;         // contact windows and the quick-contact list
    std::function<void()> loadOptionLists;            // the option lists into the Options window
    // The login's data has been opened (true) or is about to be freed (false): windows that keep
    // references into it (the accounts and filter-rule editors) take them or let them go.
    std::function<void(bool open)> loginDataBound;
    // Phase 2.
    // Setup.ini has been read: the windows take what they show of the settings.
    std::function<void()> settingsLoaded;
    std::function<void(int dateFormat)> setDateFormat;  // the Options' date group and the calendar
    std::function<void()> fillFilterRuleList;         // the filter-rule list window
    std::function<void()> rebuildTemplateMenus;
    std::function<void()> refreshAccountLists;        // the account boxes of the windows
    std::function<void()> loadFeeds;                  // RSSList.dat and RssSettings.dat
    std::function<void()> rebuildFolderTree;
    std::function<void(const QByteArray& folder)> showFolderMails;
    // Expands the tree's root and every node whose folder path is one of `paths`
    // (FolderState.dat); a path without a node expands nothing.
    std::function<void(const QStringList& paths)> expandFolders;
    std::function<void()> startMailCheck;             // the check at start (Setup.ini line 28)
    // Shut-down and logout.
    std::function<QStringList()> expandedFolders;     // the tree paths for FolderState.dat
    std::function<void()> detachSelectionHandlers;    // contact list and message list
    std::function<void()> attachSelectionHandlers;
    std::function<void()> emptyMessageList;
    // Empties the folder tree once its expanded folders are saved (logout).
    std::function<void()> clearFolderTree;
    std::function<void()> closeNewMailPopup;
    // `ShowNewMailNotifier`: shows the new-mail pop-up with what NewMailPopupList holds (new
    // mails, new feed items).
    std::function<void()> showNewMailNotifier;
    // Whether the main window may close now, and whether a logout may start (refusals for open
    // editors, a running check or send, the index being written). Empty: allowed.
    std::function<bool()> closeQuery;
    std::function<bool()> logoutQuery;
    // Waits until the check and send threads have ended, before the user's data is freed.
    std::function<void()> stopWorkerThreads;

    // The login (LoginUser with the login window unless a test puts its own).
    std::function<LoginOutcome(AppState& app, const QString& dataRoot)> loginUser;
    // Shows the welcome window modally at the first start of a profile.
    std::function<void()> showWelcomeModally;
};

// The commands that open a mail editor window, filled by the editor; each may stay empty (the
// command then does nothing). The mail is the one the command answers (its key, folder, sender,
// date, recipient and subject).
struct EditorCommands {
    std::function<void()> newMail;                         // a new, empty mail (emNew)
    std::function<void(const TMailFile& mail)> reply;      // emReply
    std::function<void(const TMailFile& mail)> replyAll;   // emReplyAll
    std::function<void(const TMailFile& mail)> forward;    // emForward
    std::function<void(const TMailFile& mail)> sendAgain;  // emSendAgain
    // A new mail from a mailto link (the text from its "mailto" on, percent escapes as given):
    // split into recipient, subject and body, opened with no account. `evenWhenEmpty` (a link a
    // second copy handed over, a link clicked in a mail): also when it names none of the three;
    // else (the program's own command line) only when it names one.
    std::function<void(const QString& link, bool evenWhenEmpty)> openMailtoLink;
};

class Program {
public:
    Program(AppState& app, PlatformServices platform);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    AppState& app;
    PlatformServices platform;
    StartupHooks hooks;
    EditorCommands editor;
    WindowRegistry windows;
    WindowTexts texts;
    // How the program asks the user; the program's message boxes unless a test puts its own.
    UserPrompt* prompt = nullptr;
    DialogService* dialogs = nullptr;
    // Where the command line's .eml files and mailto link go (empty: the viewer windows and the
    // editor's mailto seam).
    CommandLineTargets* commandLineTargets = nullptr;
    QStringList arguments;        // the program's command line, index 0 the program
    quint64 instanceHandle = 0;   // VHandle.dat

    // The login.
    QString userName;
    std::unique_ptr<Session> session;
    std::unique_ptr<UserData> data;
    Settings settings;
    WindowState windowState;
    ProxyFileSettings proxy;
    // The option lists of the profile (spam and trusted senders, spam words, the do-not-zip and
    // warn extensions, the mode templates), loaded at the end of phase 1.
    OptionLists optionLists;
    bool soundAvailable = false;
    bool maximizeMainWindow = false;
    // Set when the login was cancelled or the start password was wrong: the start-up ends.
    bool exitRequested() const { return exitRequested_; }

    // Makes the window of an instance name through its factory and registers it; null when its
    // window is not built yet. Each window is made once.
    QWidget* createWindow(const QString& name);
    template <class W> W* window(const QString& name) const { return windows.find<W>(name); }
    MainWindow* mainWindow() const;
    // The calendar windows and the news-feed window with this login's calendar and feeds.
    OrganizerWindows& organizer();
    // The folder tree and the message list at work (made with the main window).
    MailPanes* mailPanes() const { return panes_.get(); }
    // The check commands, the timers between the check thread and the window, and the close and
    // logout checks (made with the main window).
    CheckBridge* checkBridge() const { return bridge_.get(); }
    // `ShowNewMailNotifier`: `lines` (whole triples To, subject UTF-8, From) are added to
    // NewMailPopupList, then the pop-up shows what the list holds. For the check's end, the
    // calendar's reminders and the news feeds.
    void ShowNewMailNotifier(const QList<QByteArray>& lines = {});
    // `CloseNewMailNotifier`.
    void CloseNewMailNotifier();
    // The import of mail files and the re-filter of a folder (made with the panes).
    MailImportCommands* mailImport() const { return mailImport_.get(); }
    // The login's contacts and mail groups behind their windows (ui/organizer/address_book.h),
    // made with the first of those windows.
    AddressBook& addressBook();
    // `ViewerWindows`, the viewer windows made on demand (ui/mainwindow/viewer_window.h).
    ViewerWindows& viewers();

    // `WMCopyData`: the command line a second copy handed over (on the GUI thread). Its .eml
    // files open in viewers and its mailto link in a new mail; nothing opens while no user is
    // logged in.
    void ReceiveCommandLine(quint32 argumentCount, const QByteArray& text);

    // The splash window of the start-up (freed at its end).
    SplashWindow* createSplash();
    void freeSplash();
    SplashWindow* splash() const { return splash_.get(); }

    void StartProgram();
    void FinishStartup();
    void CloseProgram();
    // Logout1Click: false when the logout was refused.
    bool Logout();

    // The closing of the session's data: every save refuses after an aborted start-up.
    void SaveAllWindowState();
    // Puts the sizes of WindowState.dat on the windows that have a block there.
    void RestoreWindowSizes();

private:
    void requestExit();
    // The reading pane lets go of the shown mail before the user's data goes.
    void ClearReadingPane();
    void hideViewers();
    void releaseUserData();
    // Points the folder dialog and the move-to dialog at this login's folder settings.
    void bindDialogsToLogin(bool bind);
    void wireMainWindow();

    bool exitRequested_ = false;
    void wireMailPanes();
    void wireCheckBridge();

    std::vector<std::unique_ptr<QWidget>> owned_;
    std::unique_ptr<MailPanes> panes_;
    std::unique_ptr<CheckBridge> bridge_;
    std::unique_ptr<MailImportCommands> mailImport_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<UserPrompt> ownPrompt_;
    std::unique_ptr<DialogService> ownDialogs_;
    std::unique_ptr<OrganizerWindows> organizer_;
    std::unique_ptr<AddressBook> addressBook_;
    std::unique_ptr<ViewerWindows> viewers_;
    std::unique_ptr<CommandLineTargets> ownTargets_;
};

// Puts `more` after what a seam of StartupHooks already does (windows that follow one seam each
// add themselves this way).
template <class... A> void ChainHook(std::function<void(A...)>& hook, std::function<void(A...)> more)
{
    hook = [before = hook, more = std::move(more)](A... args) {
        if (before)
            before(args...);
        more(args...);
    };
}

// Delivers every command line a second copy hands to `instance` to ReceiveCommandLine.
void ConnectCommandLineReceiver(SingleInstance& instance, Program& program);

// The window factories by instance name (ui/startup/window_factories.cpp).
using WindowFactory = std::function<QWidget*(Program& program)>;
WindowFactory FindWindowFactory(const QString& name);

// Which WindowState.dat block keeps the size of a window (-1: none).
int WindowStateBlockOf(const QString& windowName);

}  // namespace vexo
