/*
 * Creates the accounts and filter windows and ties them to the program's hooks and menu. The
 * windows outlive a login: loginDataBound gives each one an editor over the current data when a
 * login opens and takes it away when it ends. Having an editor is thus the sign of an open login,
 * and the Show functions do nothing without one. Account changes travel through
 * refreshAccountLists to both windows, with a shared flag that stops the accounts editor from
 * setting itself off again.
 */
#include "ui/transport/transport_windows.h"

#include "compose/template/template_engine.h"
#include "core/profile/profile_error.h"
#include "core/state/app_state.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/transport/accounts_window.h"
#include "ui/transport/filter_windows.h"

#include <QAction>
#include <QPointer>
#include <memory>

namespace vexo {

namespace {

// Calling an empty std::function throws, so hooks that nobody has set are skipped here.
template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

void Raise(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// The folder paths of the login, decoded; empty without one.
QStringList FolderPaths(const Program& p)
{
    return p.data && p.data->folderSettings ? p.data->folderSettings->ListFoldersW() : QStringList();
}

// The account names the filter editor offers; a damaged MailAccount.dat offers none but "every
// account" (the accounts window reports the damage when it is used).
QStringList FilterAccounts(const Program& p)
{
    // No login gives an empty list, which differs from the damaged file below: that still offers
    // one choice.
    if (!p.data || !p.data->accounts)
        return {};
    try {
        return FilterAccountChoices(*p.data->accounts, p.app);
    } catch (const ProfileFileError&) {
        return {EveryAccountText(p.app)};
    }
}

// The main window has to exist before the windows made here; without it, or without an action of
// that name, the command is silently left unconnected. As the connection's context, the main
// window also ends it when destroyed.
void ConnectMenuItem(Program& p, const char* name, std::function<void()> command)
{
    MainWindow* main = p.mainWindow();
    if (!main)
        return;
    if (QAction* action = main->action(QString::fromLatin1(name)))
        QObject::connect(action, &QAction::triggered, main, std::move(command));
}

// Needs an open login and a prompt: the pointers are dereferenced unchecked, so the caller tests
// the data and the session first.
std::unique_ptr<AccountsEditor> MakeAccountsEditor(Program& p, const std::shared_ptr<bool>& refreshing)
{
    Session& session = *p.session;
    AccountsEditorContext context{*p.data->accounts, *p.data->folderSettings, session.lists(),
                                  session.locks().folderCounter, p.app, *p.prompt};
    AccountsEditorHooks hooks;
    // After New, Copy, Delete and Save: every other account list and the account menus.
    hooks.accountsChanged = [&p, refreshing] {
        if (*refreshing)
            return;
        *refreshing = true;
        Call(p.hooks.refreshAccountLists);
        *refreshing = false;
        Call(p.hooks.rebuildAccountMenus);
    };
    hooks.foldersChanged = [&p] { Call(p.hooks.rebuildFolderTree); };
    // The tree's first node shows the account's folders.
    hooks.accountSaved = [&p] { Call(p.hooks.expandFolders, QStringList()); };
    auto editor = std::make_unique<AccountsEditor>(context, std::move(hooks));
    editor->setPresets(ServerPresets::Load(p.app.programFolder));
    return editor;
}

}  // namespace

QWidget* MakeAccountsWindow(Program& p)
{
    auto* window = new AccountsWindow;
    // The hooks stay in the program even if the window is deleted, so they hold a QPointer and
    // test it at each call.
    QPointer<AccountsWindow> w(window);
    // Set while the program's RefreshAccountLists runs, so the editor's own refresh does not
    // start it again.
    auto refreshing = std::make_shared<bool>(false);
    ChainHook(p.hooks.loginDataBound, std::function<void(bool)>([&p, w, refreshing](bool open) {
        if (!w)
            return;
        // An open signal without data or session is treated like a logout, which upholds what
        // MakeAccountsEditor needs.
        if (open && p.data && p.session)
            w->bind(MakeAccountsEditor(p, refreshing));
        else
            w->unbind();
    }));
    ChainHook(p.hooks.refreshAccountLists, std::function<void()>([w, refreshing] {
        if (!w || !w->editor())
            return;
        if (!*refreshing) {
            *refreshing = true;
            w->editor()->refreshAccountLists();
            *refreshing = false;
        }
        w->showNames();
    }));
    ConnectMenuItem(p, "Accounts1", [&p] { ShowAccountsWindow(p); });
    return window;
}

void ShowAccountsWindow(Program& p)
{
    auto* w = p.window<AccountsWindow>(QStringLiteral("Form28"));
    if (!w || !w->editor())
        return;
    // The folder paths are read anew at each showing, so folders added since the last time are
    // included.
    w->prepareForShow(FolderPaths(p));
    Raise(w);
}

QWidget* MakeFilterRuleEditorWindow(Program& p)
{
    auto* window = new FilterRuleEditorWindow;
    // Both callbacks read the program when called, not now, so they follow a change of login and
    // give empty lists without one.
    window->folderPaths = [&p] { return FolderPaths(p); };
    window->templateNames = [&p] {
        QStringList names;
        if (p.data)
            for (const QByteArray& name : TemplateNames(p.data->templateList))
                names << QString::fromUtf8(name);
        return names;
    };
    return window;
}

QWidget* MakeFilterListWindow(Program& p)
{
    // The rule editor is created first because the list window takes it in its constructor. The
    // cast gives null if no such window could be made, which is why each use of editorWindow() is
    // tested.
    auto* editorWindow = qobject_cast<FilterRuleEditorWindow*>(p.createWindow(QStringLiteral("Form24")));
    auto* window = new FilterListWindow(editorWindow);
    QPointer<FilterListWindow> w(window);
    ChainHook(p.hooks.loginDataBound, std::function<void(bool)>([&p, w](bool open) {
        if (!w)
            return;
        if (!open || !p.data || !p.session) {
            w->unbind();
            return;
        }
        w->bind(std::make_unique<FilterRulesEditor>(*p.data->filterRules,
                                                    p.session->filePath(QString::fromLatin1(kActionsFile)), p.app,
                                                    *p.prompt));
        // The choices are filled at login as well, since they come from the accounts of the login
        // just bound.
        if (FilterRuleEditorWindow* editor = w->editorWindow())
            editor->setAccountChoices(FilterAccounts(p));
    }));
    ChainHook(p.hooks.fillFilterRuleList, std::function<void()>([w] {
        if (w)
            w->showActions();
    }));
    // RefreshAccountLists: the rule editor's account list, "every account" chosen.
    ChainHook(p.hooks.refreshAccountLists, std::function<void()>([&p, w] {
        // A refresh can also come while no login is bound; then there is no editor and the old
        // choices stay.
        if (w && w->editor() && w->editorWindow())
            w->editorWindow()->setAccountChoices(FilterAccounts(p));
    }));
    ConnectMenuItem(p, "Filter2", [&p] { ShowFilterListWindow(p); });
    return window;
}

void ShowFilterListWindow(Program& p)
{
    auto* w = p.window<FilterListWindow>(QStringLiteral("Form15"));
    if (!w || !w->editor())
        return;
    // The rule editor is prepared before the list appears, although only the list is shown here.
    if (FilterRuleEditorWindow* editor = w->editorWindow())
        editor->prepare();
    Raise(w);
}

}  // namespace vexo
