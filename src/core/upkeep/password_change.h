#pragma once
// The program password set, changed or removed. The password is the key of the mail index
// (MailHead.dat), the body file (Mail.dat) and the contact file (Contact.dat), so a change
// re-keys all three, and the start password's verifier (Setup.ini line 25) follows last.
//
// The change runs in three steps, so that a window can run the long middle one on a worker:
//   Prepare     the contact file re-coded into ContactNew.dat, then the change journal
//               PasswordChange.dat (the new verifier and which Mail.dat the change replaces),
//               each synced. A failure removes both: nothing has changed.
//   RekeyStore  Mail.dat and MailHead.dat re-keyed into Mail.new and MailHeadNew.dat and swapped
//               in (RekeyMailStore). This is the point of no return: once the store's swap marker
//               stands, the new key is the store's.
//   Finish      when the store took the new key: ContactNew.dat renamed over Contact.dat, the
//               login's key switched, Setup.ini written, the journal removed. Otherwise the work
//               files are removed and the old password stays.
// A change cut short anywhere (a crash, a full disk) is finished or undone by
// RecoverPasswordChange at the next login, before the start password is tested: afterwards the
// profile opens with exactly one of the two passwords and every file is under its key.

#include "core/base/fd_io.h"
#include "core/profile/settings_file.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace vexo {

struct UpkeepContext;
struct UserData;

inline constexpr const char* kPasswordChangeJournal = "PasswordChange.dat";

// What "Set Password" does with the state of the box and the typed text.
enum class PasswordAction {
    None,    // the box ticked with nothing typed, or unticked without a password in force
    Set,     // the box ticked with a password typed: a first password or a new one
    Remove,  // the box unticked while a password is in force
};
PasswordAction DecidePasswordAction(bool boxTicked, const QByteArray& typed, const QByteArray& current);

struct PasswordChangeResult {
    bool ok = false;
    bool refusedBusy = false;    // a check or a send runs: message text 34 was shown
    // The new password is the key of the stores (also when a later step failed).
    bool committed = false;
    // Committed, but a step after the store failed (the contact swap, Setup.ini): the change is
    // finished at the next login; until then this login goes on under the new key.
    bool finishedAtNextLogin = false;
    QString error;
    explicit operator bool() const { return ok; }
};

// Points a test can stop a change at (a crash there leaves the files as they are when the
// observer is called). The store's own steps are MailStoreRewrite::CommitStep.
enum class PasswordChangeStep {
    ContactsWritten,    // ContactNew.dat complete and synced
    JournalWritten,     // PasswordChange.dat on disk; the store is re-keyed next
    StoreRekeyed,       // the store under the new key
    ContactsInstalled,  // ContactNew.dat renamed over Contact.dat
    SettingsWritten,    // Setup.ini with the new verifier
};
void SetPasswordChangeObserver(std::function<void(PasswordChangeStep)> observer);

class ProgramPasswordChange {
public:
    // `newPassword` empty: the password is removed. `settings` are the login's settings, written
    // to Setup.ini at the end with the new verifier in line 25.
    ProgramPasswordChange(UserData& data, UpkeepContext& ctx, Settings& settings, const QByteArray& newPassword);
    ~ProgramPasswordChange();
    ProgramPasswordChange(const ProgramPasswordChange&) = delete;
    ProgramPasswordChange& operator=(const ProgramPasswordChange&) = delete;

    // GUI thread. False when the change cannot start (busy, a damaged store, a failed write):
    // nothing has changed; result() says why.
    bool Prepare();
    // Any thread, after a successful Prepare; the store's locks are taken inside.
    void RekeyStore();
    // GUI thread: installs or undoes what the store step decided.
    PasswordChangeResult Finish();

    // How far the re-keying of the body file has come, 0 to 1 (any thread).
    double progress() const;
    const PasswordChangeResult& result() const { return result_; }

private:
    void discardWorkFiles();

    UserData& data_;
    UpkeepContext& ctx_;
    Settings& settings_;
    QByteArray newPassword_;
    QByteArray oldPassword_;
    QByteArray verifier_;
    QString folder_;
    bool prepared_ = false;
    bool sameKey_ = false;          // the typed password is the key already: only the verifier changes
    std::atomic<bool> storeDone_{false};
    qint64 bodySize_ = 0;
    PasswordChangeResult result_;
};

// The three steps on the calling thread.
PasswordChangeResult ChangeProgramPassword(UserData& data, UpkeepContext& ctx, Settings& settings,
                                           const QByteArray& newPassword);

struct PasswordChangeRecovery {
    enum class Outcome { NothingPending, Finished, RolledBack } outcome = Outcome::NothingPending;
    WriteResult result;  // a failure keeps the journal: the next login tries again
    explicit operator bool() const { return result.ok; }
};
// At login, before Setup.ini's start password is tested: a change whose store step went through
// is finished (the contact file swapped in, line 25 replaced by the new verifier), any other is
// undone (its work files removed, the old password kept).
PasswordChangeRecovery RecoverPasswordChange(const QString& dataFolder);

}  // namespace vexo
