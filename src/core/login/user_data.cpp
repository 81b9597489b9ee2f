#include "core/login/user_data.h"

#include "core/base/daynumber.h"
#include "core/profile/profile_error.h"
#include "core/profile/settings_file.h"
#include "core/profile/start_password.h"
#include "core/state/session.h"
#include "core/upkeep/password_change.h"
#include "core/upkeep/store_rewrites.h"
#include "core/upkeep/upkeep_context.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace vexo {

UserData::UserData(Session& s) : session(s), collectedAddresses(s)
{
    reset();
}

UserData::~UserData()
{
    if (mailStore && mailStore->isOpen())
        mailStore->Close();
}

FolderCounterRules UserData::counterRules()
{
    return FolderCounterRules(*folderSettings, session.lists(), session.locks().folderCounter, *folderCounters);
}

void UserData::reset()
{
    // The store first: its close may save the index, and that save calls into the registries
    // (the journal's unread marks).
    if (mailStore && mailStore->isOpen())
        mailStore->Close();
    folderSettings = std::make_unique<FolderSettingsStore>(session);
    accounts = std::make_unique<AccountStore>(session);
    filterRules = std::make_unique<FilterRuleList>();
    deferredAnswers = std::make_unique<DeferredAnswerQueue>();
    registries = std::make_unique<MailStateRegistries>(session);
    calendarEntryList.clear();
    collectedAddresses.clear();
    templateList.clear();
    contacts = std::make_unique<ContactStore>(session);
    folderCounters = std::make_unique<FolderCounterModel>();
    mailStore = std::make_unique<MailStore>(session);
    RebuildAccountLists(*accounts, session.lists(), session.locks().folderCounter);
}

WriteResult RefreshCheckedAccounts(UserData& data)
{
    const QList<QByteArray> accounts = data.accounts->AccountsWithServerDeletion();
    MailStateRegistries& registries = *data.registries;
    const bool anyListed = std::any_of(accounts.begin(), accounts.end(),
                                       [&](const QByteArray& name) { return registries.IsAccountChecked(name); });
    if (!anyListed)
        return {};
    // Refused before anything changes, so the list held still matches the file.
    if (SavesRefused(&data.session))
        return RefusedSave();
    WriteResult kept;
    for (const QByteArray& name : accounts) {
        // Not complete: the account comes off the list whatever the stop-at-first-known option.
        const WriteResult r = registries.UpdateCheckedAccounts(name, false, false);
        if (!r)
            kept = r;
    }
    return kept;
}

bool ProgramUserDataHooks::checkStartPassword(const QByteArray& line, const QByteArray& password)
{
    if (IsOldFormStartPassword(line))
        return CheckOldFormStartPassword(line, password);
    return CheckStartPassword(line, password);
}

QByteArray ProgramUserDataHooks::replacementStartPasswordLine(const QByteArray& line, const QByteArray& password)
{
    return IsOldFormStartPassword(line) ? MakeStartPasswordVerifier(password) : QByteArray();
}

void ProgramUserDataHooks::checkStoreAtStart(MailStore& store, UserPrompt& prompt)
{
    UpkeepContext ctx;
    ctx.store = &store;
    ctx.prompt = &prompt;
    ctx.now = [] { return NowDayNumber(); };
    CheckMailDatabaseAtStart(ctx);
}

namespace {

// A step that could not be done; carries nothing, the step name is known to the caller.
struct StepFailed {};

class Opening {
public:
    Opening(UserData& data, UserDataHooks& hooks, UserPrompt& prompt)
        : data_(data), session_(data.session), hooks_(hooks), prompt_(prompt) {}

    QString step;  // the step now running

    QString path(const char* name) const { return session_.filePath(QString::fromLatin1(name)); }
    void begin(const char* name) { step = QString::fromLatin1(name); }
    static void require(bool ok)
    {
        if (!ok)
            throw StepFailed{};
    }

    // Loads a plain list file when it exists; a file that is there but cannot be read fails the step.
    void loadList(const char* name, ByteLines& list)
    {
        begin(name);
        list.clear();
        const QString p = path(name);
        if (QFileInfo::exists(p))
            require(ReadLineFile(p, list));
    }

    void loadRegistry(const char* name)
    {
        begin(name);
        require(data_.registries->LoadRegistry(name));
    }

    // The steps from ServerDel.dat on. `openStore` false (a wrong start password): every list is
    // made, but the store is not opened: its key is not the files' key.
    void serverDelToMailDat(bool openStore)
    {
        loadRegistry(kServerDeleteFile);

        // A missing Contact.dat is made (0600) only once every step has run, so that a failed
        // opening leaves the folder as it was. The contacts are keyed with the program password
        // the start-password test left.
        begin(kContactFile);
        data_.contacts->setProgramPassword(session_.programPassword());
        const QFileInfo contactFile(data_.contacts->filePath());
        const bool contactsExist = contactFile.exists();
        if (contactsExist) {
            // A size that is not a whole number of records is a damaged file.
            require(contactFile.size() % kContactRecordSize == 0);
            require(data_.contacts->Open());
        }

        begin("Address.dat");
        require(data_.collectedAddresses.LoadCollectedAddresses());

        loadRegistry(kUnreadFile);
        loadList("Template.dat", data_.templateList);

        if (!openStore) {
            if (!contactsExist) {
                begin(kContactFile);
                require(data_.contacts->Open());
            }
            return;
        }
        // The store loads the index and opens the body file in one go; an index that is there
        // but cannot be read is reported under its own step name first.
        begin("MailHead.dat");
        const QString head = path("MailHead.dat");
        if (QFileInfo::exists(head)) {
            QFile probe(head);
            require(probe.open(QIODevice::ReadOnly));
        }
        begin("Mail.dat");
        data_.mailStore = std::make_unique<MailStore>(session_);
        QString why;
        require(data_.mailStore->Open(&why));
        // The journal carries the unread marks of mails filed since the last index save: those
        // missing from UnRead.dat go back there, and from now on an index save clears the
        // journal only once the unread entries added meanwhile are on disk (a failed save of
        // UnRead.dat here keeps the journal until a later save succeeds).
        {
            MailStateRegistries* registries = data_.registries.get();
            data_.mailStore->setJournalClearHook([registries] { return registries->SyncUnreadEntries(); });
            registries->AddMissingUnreadEntries(data_.mailStore->TakeReplayedUnread());
        }

        if (!contactsExist) {
            begin(kContactFile);
            require(data_.contacts->Open());
        }
    }

    OpenUserDataResult::Outcome run(const QByteArray& loginPassword)
    {
        begin(kFolderSettingsFile);
        require(data_.folderSettings->Load());

        // A file whose account blocks do not walk cleanly fails here rather than at the first
        // lookup of a later step.
        begin(kMailAccountFile);
        bool damaged = false;
        require(data_.accounts->Load(&damaged) && !damaged);
        RebuildAccountLists(*data_.accounts, session_.lists(), session_.locks().folderCounter);

        begin("Actions.dat");
        require(data_.filterRules->load(path("Actions.dat")));

        loadRegistry(kCheckedAccountsFile);
        // A failed save only leaves the old file: the list held is right, and the next change
        // of the list writes it again.
        RefreshCheckedAccounts(data_);

        loadList("Calendar.dat", data_.calendarEntryList);
        loadRegistry(kReceiptFile);

        begin("temp directory");
        require(EnsurePrivateFolder(session_.filePath(QStringLiteral("temp"))));

        // A save of the settings stopped before its rename left the complete file as Setup2.ini;
        // it is taken so that the start password is tested against the settings the user saved.
        begin(kSetupFile);
        RecoverFromWorkFile(path(kSetupFile), path(kSetupWorkFile));
        // A program-password change cut short is finished or undone first, so that the start
        // password below and the keys of the files agree.
        begin(kPasswordChangeJournal);
        require(RecoverPasswordChange(session_.dataFolder()).result.ok);
        begin(kSetupFile);
        ByteLines setup;
        loadList(kSetupFile, setup);
        session_.setProgramPassword(QByteArray());
        if (setup.size() > 25 && !setup.at(25).isEmpty()) {
            if (!hooks_.checkStartPassword(setup.at(25), loginPassword)) {
                // The exit marker never becomes a key: the aborted state stops every save instead.
                session_.setStartupAborted(true);
                prompt_.inform(QStringLiteral("Wrong Password"));
                serverDelToMailDat(false);
                return OpenUserDataResult::Outcome::WrongPassword;
            }
            session_.setProgramPassword(loginPassword);
            // A failed replacement keeps the old line, which opens the profile as before.
            const QByteArray replacement = hooks_.replacementStartPasswordLine(setup.at(25), loginPassword);
            if (!replacement.isEmpty())
                ReplaceStartPasswordLine(session_.dataFolder(), replacement);
        }
        // A Setup.ini too short to hold line 19 means the test is off.
        if (setup.size() > 19 && ReadBoolLine(setup.at(19))) {
            begin("checking the database");
            // Nothing to test in a profile without a store yet; none is made for the test.
            if (QFileInfo::exists(path("MailHead.dat")) || QFileInfo::exists(path("Mail.dat"))) {
                MailStore check(session_);
                QString why;
                require(check.Open(&why));
                // The journal's unread marks must not be lost by this store: it closes without a
                // save, so the journal stays for the login's store, and a save it makes (a
                // repair) clears the journal only once the marks are in UnRead.dat.
                const QList<TMailFile> marks = check.TakeReplayedUnread();
                check.setJournalClearHook([this, &marks] {
                    if (marks.isEmpty())
                        return true;
                    MailStateRegistries unread(session_);
                    return unread.LoadRegistry(kUnreadFile) && unread.AddMissingUnreadEntries(marks).ok;
                });
                hooks_.checkStoreAtStart(check, prompt_);
                check.CloseWithoutSaving();
            }
        }
        serverDelToMailDat(true);
        return OpenUserDataResult::Outcome::Opened;
    }

private:
    UserData& data_;
    Session& session_;
    UserDataHooks& hooks_;
    UserPrompt& prompt_;
};

}  // namespace

OpenUserDataResult OpenUserData(UserData& data, const QByteArray& loginPassword, UserDataHooks& hooks,
                                UserPrompt& prompt)
{
    data.reset();
    OpenUserDataResult result;
    Opening opening(data, hooks, prompt);
    bool failed = false;
    try {
        result.outcome = opening.run(loginPassword);
    } catch (const StepFailed&) {
        failed = true;
    } catch (const ProfileFileError&) {
        // A model met content it cannot read: the running step failed all the same.
        failed = true;
    }
    if (failed) {
        // Nothing of this login may be written now: an index left empty by the failure must
        // never replace the real one.
        data.session.setStartupAborted(true);
        data.reset();
        result.outcome = OpenUserDataResult::Outcome::Failed;
        result.failedStep = opening.step;
        prompt.inform(QStringLiteral("Failure at ") + opening.step);
    }
    return result;
}

}  // namespace vexo
