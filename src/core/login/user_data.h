#pragma once
// The data files of one login held in memory, and OpenUserData, which loads them in a fixed order
// after the login. Every list exists (empty) from the moment this object is made, so no later use
// can meet a missing list, whatever step of the opening failed.

#include "core/base/linefile.h"
#include "core/login/collected_addresses.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_store.h"

#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>

namespace vexo {

class Session;

// Size of one record of Contact.dat.
inline constexpr qint64 ContactRecordSize = 815;

struct UserData {
    explicit UserData(Session& session);
    ~UserData();
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    Session& session;
    ByteLines folderSettingsList;   // FolderSettings.dat
    ByteLines accountStore;         // MailAccount.dat
    ByteLines filterRuleList;       // Actions.dat
    ByteLines checkedAccountList;   // CheckedAccounts.dat
    ByteLines calendarEntryList;    // Calendar.dat
    ByteLines receiptRequestList;   // ReceiptAddr.dat
    ByteLines serverDeleteQueue;    // ServerDel.dat
    CollectedAddressList collectedAddresses;  // Address.dat
    ByteLines unreadRegistry;       // UnRead.dat
    ByteLines templateList;         // Template.dat
    QFile contactFile;              // Contact.dat, open read-write for the login
    // `MailIndex` (MailHead.dat) and `MailDataStream` (Mail.dat, open read-write for the login).
    // Made with the list; it holds nothing until the opening's last steps have loaded it.
    std::unique_ptr<MailStore> mailStore;

    // Empties every list, closes Contact.dat and replaces the store by an empty, closed one.
    void reset();
};

// The steps of OpenUserData whose rules belong to other parts of the program.
class UserDataHooks {
public:
    virtual ~UserDataHooks() = default;
    // The accounts of `data.accountStore` whose delete-after-days value is not -1.
    virtual QStringList accountsWithServerDeletion(const UserData& data) = 0;
    // Whether `password` (as typed, UTF-8) matches the start-password verifier `line` (Setup.ini
    // line 25, never empty here). A line that is not a verifier is a wrong password.
    virtual bool checkStartPassword(const QByteArray& line, const QByteArray& password) = 0;
    // The integrity test of the store at start, on a store opened for it alone (closed again
    // afterwards); it may make a safety copy and offer the repair through `prompt`.
    virtual void checkStoreAtStart(MailStore& store, UserPrompt& prompt) = 0;
};

// The program's hooks: the start password through its verifier (CheckStartPassword), the store's
// integrity test at start (CheckMailDatabaseAtStart). The accounts' delete-after-days values are
// read through `serverDeletionAccounts` when it is set, else from the loaded account lines.
class ProgramUserDataHooks : public UserDataHooks {
public:
    std::function<QStringList(const UserData&)> serverDeletionAccounts;
    QStringList accountsWithServerDeletion(const UserData& data) override;
    bool checkStartPassword(const QByteArray& line, const QByteArray& password) override;
    void checkStoreAtStart(MailStore& store, UserPrompt& prompt) override;
};

struct OpenUserDataResult {
    enum class Outcome { Opened, WrongPassword, Failed } outcome = Outcome::Opened;
    QString failedStep;  // the step name after "Failure at "
    bool opened() const { return outcome == Outcome::Opened; }
};

// `OpenUserData`: loads the profile's files into `data` in fifteen steps, tests the start password
// against `loginPassword` and, when Setup.ini line 19 is "True", runs the store test. On a wrong
// password: "Wrong Password", the start-up is aborted, the steps from ServerDel.dat on still run.
// On a failure: "Failure at " and the step name, the start-up is aborted and nothing more is done;
// the caller ends the login. The start-up's aborted state makes every save refuse.
OpenUserDataResult OpenUserData(UserData& data, const QByteArray& loginPassword, UserDataHooks& hooks,
                                UserPrompt& prompt);

// Takes every account of `accounts` off the checked list and saves CheckedAccounts.dat when the
// list changed (an account with server deletion after days is always scanned fully).
WriteResult RefreshCheckedAccounts(UserData& data, const QStringList& accounts);

}  // namespace vexo
