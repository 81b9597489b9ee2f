#include "core/upkeep/password_change.h"

#include "core/base/linefile.h"
#include "core/login/user_data.h"
#include "core/profile/contact_store.h"
#include "core/profile/start_password.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/upkeep/store_rewrites.h"
#include "core/upkeep/upkeep_context.h"

#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <future>
#include <sys/stat.h>

namespace vexo {

namespace {

// The journal: a tag, the new verifier (empty when the password is removed), which Mail.dat the
// change replaces, and an end line that says the journal was written whole.
constexpr const char* kJournalTag = "Vexo-Mail password change 1";
constexpr const char* kJournalEnd = "end";
constexpr const char* kSwapMarker = "Mail.swap";  // the store's swap marker (mail_store_impl.h)

QMutex& ObserverMutex()
{
    static QMutex m;
    return m;
}

std::function<void(PasswordChangeStep)>& Observer()
{
    static std::function<void(PasswordChangeStep)> o;
    return o;
}

void Notify(PasswordChangeStep step)
{
    std::function<void(PasswordChangeStep)> o;
    {
        QMutexLocker lock(&ObserverMutex());
        o = Observer();
    }
    if (o)
        o(step);
}

// Which file a path names now ("device:inode"), "-" when there is none. A file renamed over it
// is another file: the new body file of a re-key was made while the old one still existed.
QByteArray FileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "-";
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

QString BusyMessage()
{
    return UpkeepMessageText(34, "You are sending/checking eMails. Please try later");
}

}  // namespace

void SetPasswordChangeObserver(std::function<void(PasswordChangeStep)> observer)
{
    QMutexLocker lock(&ObserverMutex());
    Observer() = std::move(observer);
}

PasswordAction DecidePasswordAction(bool boxTicked, const QByteArray& typed, const QByteArray& current)
{
    if (boxTicked)
        return typed.isEmpty() ? PasswordAction::None : PasswordAction::Set;
    return current.isEmpty() ? PasswordAction::None : PasswordAction::Remove;
}

ProgramPasswordChange::ProgramPasswordChange(UserData& data, UpkeepContext& ctx, Settings& settings,
                                             const QByteArray& newPassword)
    : data_(data), ctx_(ctx), settings_(settings), newPassword_(newPassword),
      folder_(data.session.dataFolder())
{
}

ProgramPasswordChange::~ProgramPasswordChange() = default;

void ProgramPasswordChange::discardWorkFiles()
{
    // The contact copy first: a journal without its copy can only be undone.
    RemoveFile(folder_ + QLatin1String(kContactRekeyFile));
    RemoveFile(folder_ + QLatin1String(kPasswordChangeJournal));
    SyncFolder(folder_);
}

bool ProgramPasswordChange::Prepare()
{
    result_ = PasswordChangeResult();
    MailStore& store = *data_.mailStore;
    if (store.rewriteBlocked()) {
        ctx_.inform(BusyMessage());
        result_.refusedBusy = true;
        result_.error = QStringLiteral("a mail check or a send is under way");
        return false;
    }
    if (data_.session.startupAborted()) {
        result_.error = QStringLiteral("the start-up was aborted; nothing is saved");
        return false;
    }
    oldPassword_ = data_.session.programPassword();
    sameKey_ = newPassword_ == oldPassword_ && store.programPassword() == newPassword_;
    // The verifier's key derivation takes a while on purpose: it runs beside the contacts' copy.
    std::future<QByteArray> verifier =
        std::async(std::launch::async, [password = newPassword_] { return MakeStartPasswordVerifier(password); });
    if (sameKey_) {
        verifier_ = verifier.get();
        prepared_ = true;
        return true;
    }
    bodySize_ = QFileInfo(store.mailDatPath()).size();
    const QString contactCopy = folder_ + QLatin1String(kContactRekeyFile);
    const QString journal = folder_ + QLatin1String(kPasswordChangeJournal);
    // What a change cut short before its journal left behind belongs to nobody.
    discardWorkFiles();
    if (!data_.contacts->WriteRekeyedCopy(contactCopy, newPassword_)) {
        result_.error = QStringLiteral("The contacts could not be re-keyed: ") + data_.contacts->lastError();
        discardWorkFiles();
        verifier.wait();
        return false;
    }
    Notify(PasswordChangeStep::ContactsWritten);
    verifier_ = verifier.get();
    const ByteLines lines = {kJournalTag, verifier_, FileIdentity(store.mailDatPath()), kJournalEnd};
    WriteResult w = WriteAndSyncFile(journal, JoinLines(lines));
    if (w && !SyncFolder(folder_))
        w = WriteResult{false, ErrnoText("cannot sync the folder", folder_)};
    if (!w) {
        result_.error = w.error;
        discardWorkFiles();
        return false;
    }
    Notify(PasswordChangeStep::JournalWritten);
    prepared_ = true;
    return true;
}

void ProgramPasswordChange::RekeyStore()
{
    if (!prepared_ || sameKey_) {
        storeDone_ = true;
        return;
    }
    // No window may be shown from here (this may run on a worker): a refusal is reported by
    // Finish on the GUI thread.
    UpkeepContext quiet = ctx_;
    quiet.prompt = nullptr;
    const RewriteOutcome r = RekeyMailStore(quiet, newPassword_);
    if (!r.ok) {
        result_.refusedBusy = r.refusedBusy;
        result_.error = r.refusedBusy ? BusyMessage() : r.error;
    }
    storeDone_ = true;
}

double ProgramPasswordChange::progress() const
{
    if (storeDone_)
        return 1.0;
    if (bodySize_ <= 0)
        return 0.0;
    const qint64 written = QFileInfo(folder_ + QStringLiteral("Mail.new")).size();
    return std::clamp(double(written) / double(bodySize_), 0.0, 1.0);
}

PasswordChangeResult ProgramPasswordChange::Finish()
{
    if (!prepared_)
        return result_;
    MailStore& store = *data_.mailStore;
    // The store's key tells whether its swap went through (also when a step after its marker
    // failed: the new pair is the store's then, and its next save or load finishes the swap).
    result_.committed = store.programPassword() == newPassword_;
    if (!result_.committed) {
        discardWorkFiles();
        if (result_.refusedBusy)
            ctx_.inform(BusyMessage());
        if (result_.error.isEmpty())
            result_.error = QStringLiteral("the mail database could not be re-keyed");
        result_.ok = false;
        return result_;
    }
    if (!result_.error.isEmpty())
        result_.finishedAtNextLogin = true;  // the store's own swap is finished at its next save or load
    Notify(PasswordChangeStep::StoreRekeyed);
    data_.session.setProgramPassword(newPassword_);
    QStringList failures;
    if (!result_.error.isEmpty())
        failures << result_.error;
    if (!sameKey_) {
        if (data_.contacts->InstallRekeyedCopy(folder_ + QLatin1String(kContactRekeyFile), newPassword_)) {
            Notify(PasswordChangeStep::ContactsInstalled);
        } else {
            failures << QStringLiteral("the contacts: ") + data_.contacts->lastError();
            result_.finishedAtNextLogin = true;
        }
    }
    settings_.startPasswordLine = verifier_;
    const WriteResult saved = SaveSettings(data_.session, settings_);
    if (saved) {
        Notify(PasswordChangeStep::SettingsWritten);
    } else {
        failures << QStringLiteral("Setup.ini: ") + saved.error;
        result_.finishedAtNextLogin = true;
    }
    if (!result_.finishedAtNextLogin && !sameKey_) {
        // A journal that stays is harmless: the next login finds the change done and drops it.
        RemoveFile(folder_ + QLatin1String(kPasswordChangeJournal));
        SyncFolder(folder_);
    }
    result_.error = failures.join(QLatin1Char('\n'));
    result_.ok = !result_.finishedAtNextLogin;
    return result_;
}

PasswordChangeResult ChangeProgramPassword(UserData& data, UpkeepContext& ctx, Settings& settings,
                                           const QByteArray& newPassword)
{
    ProgramPasswordChange change(data, ctx, settings, newPassword);
    if (!change.Prepare())
        return change.result();
    change.RekeyStore();
    return change.Finish();
}

PasswordChangeRecovery RecoverPasswordChange(const QString& dataFolder)
{
    PasswordChangeRecovery out;
    const QString folder = WithTrailingSlash(dataFolder);
    const QString journal = folder + QLatin1String(kPasswordChangeJournal);
    const QString contactCopy = folder + QLatin1String(kContactRekeyFile);
    auto fail = [&](const QString& why) {
        out.result = WriteResult{false, why};
        return out;
    };
    ByteLines lines;
    if (!QFileInfo::exists(journal)) {
        // A contact copy without its journal: the change stopped before it could start.
        if (QFileInfo::exists(contactCopy) && !RemoveFile(contactCopy))
            return fail(ErrnoText("cannot remove", contactCopy));
        return out;
    }
    if (!ReadLineFile(journal, lines))
        return fail(ErrnoText("cannot read", journal));
    const bool whole = lines.size() >= 4 && lines.at(0) == kJournalTag && lines.at(3) == kJournalEnd;
    // The store took the new key when its swap marker stands (the swap is finished when the
    // store is loaded) or when Mail.dat is another file than the one the change began with.
    const bool committed = whole
        && (QFileInfo::exists(folder + QLatin1String(kSwapMarker))
            || FileIdentity(folder + QStringLiteral("Mail.dat")) != lines.at(2));
    if (committed) {
        if (QFileInfo::exists(contactCopy)) {
            const WriteResult r = CommitWorkFile(contactCopy, folder + QLatin1String(kContactFile));
            if (!r)
                return fail(r.error);
        }
        const QByteArray verifier = lines.at(1);
        if (!QFileInfo::exists(folder + QLatin1String(kSetupFile))) {
            // No settings to carry the verifier (removed by hand): new ones that do.
            Settings settings = Settings::Defaults(QString());
            settings.startPasswordLine = verifier;
            const WriteResult r = SaveSettings(folder, settings);
            if (!r)
                return fail(r.error);
        } else if (ReadStartPasswordLine(folder) != verifier) {
            const WriteResult r = ReplaceStartPasswordLine(folder, verifier);
            if (!r)
                return fail(r.error);
        }
        out.outcome = PasswordChangeRecovery::Outcome::Finished;
    } else {
        if (!RemoveFile(contactCopy))
            return fail(ErrnoText("cannot remove", contactCopy));
        // The re-key's work files, when its swap never began (with a marker the store's load
        // decides).
        if (!QFileInfo::exists(folder + QLatin1String(kSwapMarker))) {
            RemoveFile(folder + QStringLiteral("Mail.new"));
            if (QFileInfo::exists(folder + QStringLiteral("MailHead.dat")))
                RemoveFile(folder + QStringLiteral("MailHeadNew.dat"));
        }
        out.outcome = PasswordChangeRecovery::Outcome::RolledBack;
    }
    if (!RemoveFile(journal))
        return fail(ErrnoText("cannot remove", journal));
    if (!SyncFolder(folder))
        return fail(ErrnoText("cannot sync the folder", folder));
    return out;
}

}  // namespace vexo
