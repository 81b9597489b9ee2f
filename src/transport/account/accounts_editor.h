#pragma once
// The commands of the accounts window over the account store and the folder settings: the list
// of account names with the edit index, selecting, New, Copy and Delete Account, Create Folders,
// Save Settings, the provider presets and the "Auth. POP" question. The window shows `form()`
// and `names()` and calls these commands; everything it would show or ask goes through the
// UserPrompt, and what other windows must refresh through the hooks.

#include "core/base/linefile.h"
#include "transport/account/account_form.h"
#include "transport/account/server_presets.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace vexo {

class AccountStore;
class FolderSettingsStore;
class OrderedLock;
class UserPrompt;
struct AppState;
struct LoginLists;

// What the editor works on; all of it outlives the editor.
struct AccountsEditorContext {
    AccountStore& accounts;
    FolderSettingsStore& folders;
    LoginLists& lists;                // DeletedFolderPairs, OutboxSentPairs, TempFolderList
    OrderedLock& folderCounterLock;   // guards those lists
    const AppState& app;              // the language table
    UserPrompt& prompt;
};

// What other windows must do after a command.
struct AccountsEditorHooks {
    // The accounts changed: every other account list of the program is refilled (editor account
    // boxes, the options' default account, the filter editor) and the account menus rebuilt.
    std::function<void()> accountsChanged;
    // Folders were added to the folder settings: the folder tree is rebuilt.
    std::function<void()> foldersChanged;
    // An account was saved: the first node of the folder tree is expanded.
    std::function<void()> accountSaved;
};

// Decoded, sorted account names (the accounts list, FillEditorAccountCombo).
QStringList AccountNamesForDisplay(const AccountStore& accounts);

class AccountsEditor {
public:
    AccountsEditor(const AccountsEditorContext& context, AccountsEditorHooks hooks = {});

    AccountForm& form() { return form_; }
    const AccountForm& form() const { return form_; }
    AccountControlStates controlStates() const { return ControlStatesFor(form_); }

    // The accounts list as shown (sorted, decoded) and the edit index: the position of the account
    // being edited, -1 for a new one.
    const QStringList& names() const { return names_; }
    int editIndex() const { return editIndex_; }

    // Refills the names and the lists derived from the accounts.
    void refreshAccountLists();
    // Before the window shows: the names refilled and empty folder boxes given the defaults.
    void prepareForShow();

    // The list's commands. `row` is a position in names(); out of range does nothing.
    void newAccount();
    bool selectAccount(int row);
    bool copyAccount(int row);
    // Asks language line 642 + the name (Yes/No); Yes deletes the account (its folders and
    // mails stay) and makes the edit index -1.
    bool deleteAccount(int row);

    // The root box changed: the six folder boxes follow it.
    void setRootFolder(const QString& root);
    void setProtocol(int protocol) { SetAccountProtocol(form_, protocol); }
    void setIncomingSsl(int mode) { SetIncomingSsl(form_, mode); }
    void setSmtpSsl(int mode) { SetSmtpSsl(form_, mode); }
    // "Auth. POP" switched: switching it on asks language line 641 (Yes/No); No leaves it off.
    void setApop(bool on);

    // Create Folders: the root and the six folder paths into their stored form and into the
    // folder settings when missing. False (after a message) when the folder settings cannot
    // be saved.
    bool createFolders();

    // Save Settings. Nothing happens with an empty name. Every value is checked first; a fault
    // or a name that exists already is shown and nothing is written. Otherwise the folders are
    // created, the account is saved (a renamed account replaces its old block in one write and
    // moves to the end of the file), the lists are refreshed and the form is cleared.
    enum class SaveOutcome { Nothing, Refused, Failed, Saved };
    SaveOutcome save();

    // The "Default settings:" list and applying a preset (its notes are shown).
    void setPresets(const ServerPresets& presets) { presets_ = presets; }
    QStringList presetNames() const { return presets_.names(); }
    void applyPreset(const QString& name);

private:
    void inform(const QString& text);
    void notify(const std::function<void()>& hook);
    // Runs a command; a damaged MailAccount.dat is reported instead of raised into the window.
    template <typename F>
    bool guarded(F&& command);
    bool copyLocked(int row);
    SaveOutcome saveUnguarded();

    AccountsEditorContext ctx_;
    AccountsEditorHooks hooks_;
    ServerPresets presets_;
    AccountForm form_;
    QStringList names_;
    int editIndex_ = -1;
};

}  // namespace vexo
