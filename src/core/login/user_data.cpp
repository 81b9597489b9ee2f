#include "core/login/user_data.h"

#include "core/base/daynumber.h"
#include "core/profile/account_store.h"
#include "core/profile/start_password.h"
#include "core/state/session.h"
#include "core/upkeep/store_rewrites.h"
#include "core/upkeep/upkeep_context.h"

#include <QDir>
#include <QFileInfo>

namespace vexo {

UserData::UserData(Session& s)
    : session(s), collectedAddresses(s), mailStore(std::make_unique<MailStore>(s))
{
}

UserData::~UserData() = default;

void UserData::reset()
{
    for (ByteLines* list : {&folderSettingsList, &accountStore, &filterRuleList, &checkedAccountList,
                            &calendarEntryList, &receiptRequestList, &serverDeleteQueue,
                            &unreadRegistry, &templateList})
        list->clear();
    collectedAddresses.clear();
    contactFile.close();
    if (mailStore && mailStore->isOpen())
        mailStore->Close();
    mailStore = std::make_unique<MailStore>(session);
}

WriteResult RefreshCheckedAccounts(UserData& data, const QStringList& accounts)
{
    bool changed = false;
    for (const QString& name : accounts) {
        const QByteArray bytes = name.toUtf8();
        if (data.checkedAccountList.removeAll(bytes) > 0)
            changed = true;
    }
    if (!changed)
        return {};
    if (data.session.startupAborted())
        return WriteResult{false, QStringLiteral("the start-up was aborted; nothing is saved")};
    return WriteLineFileAtomic(data.session.filePath(QStringLiteral("CheckedAccounts.dat")),
                               data.checkedAccountList);
}

QStringList ProgramUserDataHooks::accountsWithServerDeletion(const UserData& data)
{
    if (serverDeletionAccounts)
        return serverDeletionAccounts(data);
    // The accounts as loaded: a damaged MailAccount.dat names none.
    OrderedLock lock(LockId::AccountStore);
    AccountStore accounts(data.session.filePath(QString::fromLatin1(kMailAccountFile)), lock);
    accounts.setLines(data.accountStore);
    QStringList names;
    try {
        for (const QByteArray& name : accounts.AccountsWithServerDeletion())
            names << QString::fromUtf8(name);
    } catch (const ProfileFileError&) {
    }
    return names;
}

bool ProgramUserDataHooks::checkStartPassword(const QByteArray& line, const QByteArray& password)
{
    return CheckStartPassword(line, password);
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

    // Loads a list file when it exists; a file that is there but cannot be read fails the step.
    void loadList(const char* name, ByteLines& list)
    {
        step = QString::fromLatin1(name);
        list.clear();
        const QString p = path(name);
        if (!QFileInfo::exists(p))
            return;
        if (!ReadLineFile(p, list))
            throw StepFailed{};
    }

    // Opens an existing file read-write for the login. A missing one is only noted: it is made
    // (0600) once every step has run, so that a failed opening leaves the folder as it was.
    void openReadWrite(QFile& file, const char* name)
    {
        file.close();
        file.setFileName(path(name));
        if (!file.exists()) {
            toCreate_.append({&file, QString::fromLatin1(name)});
            return;
        }
        if (!file.open(QIODevice::ReadWrite))
            throw StepFailed{};
    }

    void createMissingFiles()
    {
        for (const auto& [file, name] : toCreate_) {
            step = name;
            if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly))
                throw StepFailed{};
            MakeFilePrivate(file->fileName());
        }
        toCreate_.clear();
    }

    void serverDelToMailDat()
    {
        loadList("ServerDel.dat", data_.serverDeleteQueue);

        step = QStringLiteral("Contact.dat");
        openReadWrite(data_.contactFile, "Contact.dat");
        if (data_.contactFile.size() % ContactRecordSize != 0) {
            data_.contactFile.close();
            throw StepFailed{};
        }

        step = QStringLiteral("Address.dat");
        if (!data_.collectedAddresses.LoadCollectedAddresses())
            throw StepFailed{};

        loadList("UnRead.dat", data_.unreadRegistry);
        loadList("Template.dat", data_.templateList);

        // The store loads the index and opens the body file in one go; an index that is there
        // but cannot be read is reported under its own step name first.
        step = QStringLiteral("MailHead.dat");
        const QString head = path("MailHead.dat");
        if (QFileInfo::exists(head)) {
            QFile probe(head);
            if (!probe.open(QIODevice::ReadOnly))
                throw StepFailed{};
        }
        step = QStringLiteral("Mail.dat");
        data_.mailStore = std::make_unique<MailStore>(session_);
        QString why;
        if (!data_.mailStore->Open(&why))
            throw StepFailed{};
        createMissingFiles();
    }

    OpenUserDataResult::Outcome run(const QByteArray& loginPassword)
    {
        loadList("FolderSettings.dat", data_.folderSettingsList);
        loadList("MailAccount.dat", data_.accountStore);
        loadList("Actions.dat", data_.filterRuleList);
        loadList("CheckedAccounts.dat", data_.checkedAccountList);
        RefreshCheckedAccounts(data_, hooks_.accountsWithServerDeletion(data_));
        loadList("Calendar.dat", data_.calendarEntryList);
        loadList("ReceiptAddr.dat", data_.receiptRequestList);

        step = QStringLiteral("temp directory");
        if (!EnsurePrivateFolder(session_.filePath(QStringLiteral("temp"))))
            throw StepFailed{};

        ByteLines setup;
        loadList("Setup.ini", setup);
        session_.setProgramPassword(QByteArray());
        if (setup.size() > 25 && !setup.at(25).isEmpty()) {
            if (!hooks_.checkStartPassword(setup.at(25), loginPassword)) {
                // The marker of the original never becomes a key: the aborted state stops
                // every save instead.
                session_.setStartupAborted(true);
                prompt_.inform(QStringLiteral("Wrong Password"));
                serverDelToMailDat();
                return OpenUserDataResult::Outcome::WrongPassword;
            }
            session_.setProgramPassword(loginPassword);
        }
        // A Setup.ini too short to hold line 19 means the test is off.
        if (setup.size() > 19 && setup.at(19) == "True") {
            step = QStringLiteral("checking the database");
            // Nothing to test in a profile without a store yet; none is made for the test.
            if (QFileInfo::exists(path("MailHead.dat")) || QFileInfo::exists(path("Mail.dat"))) {
                MailStore check(session_);
                QString why;
                if (!check.Open(&why))
                    throw StepFailed{};
                hooks_.checkStoreAtStart(check, prompt_);
                check.Close();
            }
        }
        serverDelToMailDat();
        return OpenUserDataResult::Outcome::Opened;
    }

private:
    UserData& data_;
    Session& session_;
    UserDataHooks& hooks_;
    UserPrompt& prompt_;
    QList<std::pair<QFile*, QString>> toCreate_;
};

}  // namespace

OpenUserDataResult OpenUserData(UserData& data, const QByteArray& loginPassword, UserDataHooks& hooks,
                                UserPrompt& prompt)
{
    data.reset();
    OpenUserDataResult result;
    Opening opening(data, hooks, prompt);
    try {
        result.outcome = opening.run(loginPassword);
    } catch (const StepFailed&) {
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
