/*
 * Carries out the account commands by moving values between the form, the account store and the
 * folder settings, and reports through the prompt. The rows of names_ and the position in
 * editIndex_ belong together: after a change of the store the names are refilled and the index is
 * reset or looked up again. Account store calls run inside guarded(), which turns a
 * ProfileFileError into a message and a false result. A save keeps a fixed order: check the
 * values, create the folders, write the account, refill the lists, clear the form.
 */
#include "transport/account/accounts_editor.h"

#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/profile_error.h"
#include "core/state/global_lists.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"

namespace vexo {

namespace {

// A language line, or the English text when the table has none or an empty one.
QString TextOr(const AppState& app, int line, const char* english)
{
    const QString text = LanguageText(app, line);
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

}  // namespace

QStringList AccountNamesForDisplay(const AccountStore& accounts)
{
    QStringList names;
    for (const QByteArray& name : accounts.ListAccountNames())
        names << QString::fromUtf8(name);
    return names;
}

AccountsEditor::AccountsEditor(const AccountsEditorContext& context, AccountsEditorHooks hooks)
    : ctx_(context), hooks_(std::move(hooks))
{
    // An account file that cannot be read leaves names_ empty and the editor usable; the message
    // is shown from this constructor, so the prompt must be ready by then.
    guarded([&] {
        names_ = AccountNamesForDisplay(ctx_.accounts);
        return true;
    });
}

// False means either that the command returned false or that it raised and was reported. Callers
// that must tell the two apart return true from the command and keep the real result in a captured
// variable, as save() does. Exceptions of other types pass through.
template <typename F>
bool AccountsEditor::guarded(F&& command)
{
    try {
        return command();
    } catch (const ProfileFileError& e) {
        inform(QString::fromStdString(e.what()));
        return false;
    }
}

void AccountsEditor::inform(const QString& text)
{
    ctx_.prompt.inform(text);
}

void AccountsEditor::notify(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void AccountsEditor::refreshAccountLists()
{
    guarded([&] {
        names_ = AccountNamesForDisplay(ctx_.accounts);
        RebuildAccountLists(ctx_.accounts, ctx_.lists, ctx_.folderCounterLock);
        return true;
    });
    // Runs even when the refill above raised; names_ then still holds the old rows.
    notify(hooks_.accountsChanged);
}

void AccountsEditor::prepareForShow()
{
    guarded([&] {
        names_ = AccountNamesForDisplay(ctx_.accounts);
        return true;
    });
    FillEmptyFolderBoxes(form_, ctx_.app);
}

void AccountsEditor::newAccount()
{
    editIndex_ = -1;
    form_ = NewAccountForm();
}

bool AccountsEditor::selectAccount(int row)
{
    if (row < 0 || row >= names_.size())
        return false;
    const QByteArray name = names_[row].toUtf8();
    TMailAccount account;
    // The name is compared again because a lookup that finds nothing leaves the marker name in the
    // record. The form is not touched until both tests have passed.
    if (!guarded([&] { return ctx_.accounts.GetAccountByName(name, account); }) || account.AccountName != name)
        return false;
    FillAccountForm(account, form_);
    editIndex_ = row;
    return true;
}

bool AccountsEditor::copyAccount(int row)
{
    return guarded([&] { return copyLocked(row); });
}

bool AccountsEditor::copyLocked(int row)
{
    if (row < 0 || row >= names_.size())
        return false;
    TMailAccount account;
    if (!ctx_.accounts.GetAccountByName(names_[row].toUtf8(), account))
        return false;
    // "Work" becomes "Work1". If "Work1" exists already the copy ends below without a message; no
    // further number is tried.
    account.AccountName += '1';
    TMailAccount existing;
    if (ctx_.accounts.GetAccountByName(account.AccountName, existing))
        return false;
    const WriteResult written = ctx_.accounts.SaveAccount(account);
    refreshAccountLists();
    // The new name can shift the sorted rows, so an edit index held from before could name another
    // account. The form is cleared with it, also after a failed write.
    newAccount();
    if (!written) {
        inform(written.error);
        return false;
    }
    return true;
}

bool AccountsEditor::deleteAccount(int row)
{
    if (row < 0 || row >= names_.size())
        return false;
    const QString name = names_[row];
    const QString question = TextOr(ctx_.app, 642, "Do you really want to delete the account ") + name;
    if (ctx_.prompt.ask(question, PromptButtons::YesNo) != PromptAnswer::Yes)
        return false;
    WriteResult written;
    if (!guarded([&] {
            written = ctx_.accounts.DeleteAccount(name.toUtf8());
            return true;
        }))
        return false;
    // The form keeps its text, so a save after this stores it as a new account.
    editIndex_ = -1;
    refreshAccountLists();
    if (!written) {
        inform(written.error);
        return false;
    }
    return true;
}

void AccountsEditor::setRootFolder(const QString& root)
{
    SetRootFolder(form_, root, ctx_.app);
}

void AccountsEditor::setApop(bool on)
{
    form_.apop = on;
    if (!on)
        return;
    const QString question = TextOr(ctx_.app, 641, "Not every server supports this login. Use it?");
    if (ctx_.prompt.ask(question, PromptButtons::YesNo) != PromptAnswer::Yes)
        form_.apop = false;
}

bool AccountsEditor::createFolders()
{
    QList<QByteArray> wanted;
    // The top of the tree ("\" alone, or no root) is no folder of its own.
    const QString root = StoredFolderPath(form_.rootFolder);
    if (!root.isEmpty() && root != QLatin1String("\\"))
        wanted << root.toUtf8();
    for (QString* box : form_.folderBoxes()) {
        *box = StoredFolderPath(*box);
        if (!box->isEmpty())
            wanted << box->toUtf8();
    }
    bool added = false;
    QString error;
    for (const QByteArray& path : wanted) {
        // Two boxes with the same path add it once, because the second lookup finds the first
        // entry.
        if (ctx_.folders.FindFolderSettings(path) >= 0)
            continue;
        const WriteResult written = ctx_.folders.AddFolderSettings(path);
        // Looks the path up instead of trusting the write result: an entry that is present
        // although its save failed still has to reach the folder tree.
        added = added || ctx_.folders.FindFolderSettings(path) >= 0;
        if (!written && error.isEmpty())
            error = written.error;
    }
    if (added)
        notify(hooks_.foldersChanged);
    if (!error.isEmpty()) {
        inform(error);
        return false;
    }
    return true;
}

AccountsEditor::SaveOutcome AccountsEditor::save()
{
    // Stays Failed when the guarded command raises before it can assign a result.
    SaveOutcome outcome = SaveOutcome::Failed;
    guarded([&] {
        outcome = saveUnguarded();
        return true;
    });
    return outcome;
}

AccountsEditor::SaveOutcome AccountsEditor::saveUnguarded()
{
    if (form_.accountName.isEmpty())
        return SaveOutcome::Nothing;
    // A file that cannot be walked raises here, before any folder is made.
    ctx_.accounts.GetAccountMaxIndex();
    const bool editing = editIndex_ >= 0 && editIndex_ < names_.size();
    const QString oldName = editing ? names_[editIndex_] : QString();
    // True for each new account. An unchanged name skips the name rule and the duplicate search,
    // so an account stored under a name the rule forbids, such as "0", can still be edited.
    const bool renamed = !editing || form_.accountName != oldName;

    const QString fault = ValidateAccountForm(form_, renamed);
    if (!fault.isEmpty()) {
        inform(fault);
        return SaveOutcome::Refused;
    }
    // Letter case is ignored here, as in the list; the account being edited may change its case.
    if (renamed) {
        for (int i = 0; i < names_.size(); ++i) {
            if (editing && i == editIndex_)
                continue;
            if (QString::compare(names_[i], form_.accountName, Qt::CaseInsensitive) == 0) {
                inform(form_.accountName + QStringLiteral(" already exists"));
                return SaveOutcome::Refused;
            }
        }
    }

    // Must precede ReadAccountForm, because it also rewrites the folder boxes into their stored
    // form. If it fails the account file is unchanged, but folders added so far stay.
    if (!createFolders())
        return SaveOutcome::Failed;
    TMailAccount account;
    ReadAccountForm(form_, account);
    const WriteResult written = editing ? ctx_.accounts.ReplaceAccount(oldName.toUtf8(), account)
                                        : ctx_.accounts.SaveAccount(account);
    refreshAccountLists();
    if (!written) {
        // The form stays as typed, so that nothing is lost; the edit index follows the list.
        editIndex_ = int(names_.indexOf(form_.accountName));
        inform(written.error);
        return SaveOutcome::Failed;
    }
    newAccount();
    notify(hooks_.accountSaved);
    return SaveOutcome::Saved;
}

void AccountsEditor::applyPreset(const QString& name)
{
    for (const QString& note : presets_.apply(name, form_))
        inform(note);
}

}  // namespace vexo
