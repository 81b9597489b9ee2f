#pragma once
// The data files of one login held in memory, and OpenUserData, which loads them in a fixed order
// after the login. Every list exists (empty) from the moment this object is made, so no later use
// can meet a missing list, whatever step of the opening failed.

#include "core/base/linefile.h"
#include "core/login/collected_addresses.h"
#include "core/profile/account_store.h"
#include "core/profile/contact_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_store.h"
#include "transport/filter/filter_rules.h"

#include <QStringList>
#include <memory>

namespace vexo {

class Session;

// The login's data, each file held by the model that owns its format. reset() replaces every
// model by a fresh, empty one, so references taken before a new opening must be taken again.
struct UserData {
    explicit UserData(Session& session);
    ~UserData();
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    Session& session;
    std::unique_ptr<FolderSettingsStore> folderSettings;  // FolderSettings.dat
    std::unique_ptr<AccountStore> accounts;               // MailAccount.dat
    std::unique_ptr<FilterRuleList> filterRules;          // Actions.dat
    // Template answers of the rules for web-mail accounts, sent at the end of their next check.
    std::unique_ptr<DeferredAnswerQueue> deferredAnswers;
    // UnRead.dat, ServerDel.dat, ReceiptAddr.dat and CheckedAccounts.dat.
    std::unique_ptr<MailStateRegistries> registries;
    ByteLines calendarEntryList;                          // Calendar.dat
    CollectedAddressList collectedAddresses;              // Address.dat
    ByteLines templateList;                               // Template.dat, read by GetTemplateText
    // Contact.dat, open read-write for the login; keyed with the program password once the
    // start password has been tested.
    std::unique_ptr<ContactStore> contacts;
    // The folders' numbers in the tree, counted when the tree is built.
    std::unique_ptr<FolderCounterModel> folderCounters;
    // `MailIndex` (MailHead.dat) and `MailDataStream` (Mail.dat, open read-write for the login).
    // Made with the list; it holds nothing until the opening's last steps have loaded it.
    std::unique_ptr<MailStore> mailStore;

    // The folder counter rule over this login's folder settings and account lists.
    FolderCounterRules counterRules();

    // Replaces every model by an empty one (closing Contact.dat and the store) and empties the
    // lists derived from the accounts.
    void reset();
};

// The steps of OpenUserData whose rules belong to other parts of the program.
class UserDataHooks {
public:
    virtual ~UserDataHooks() = default;
    // Whether `password` (as typed, UTF-8) matches the start-password verifier `line` (Setup.ini
    // line 25, never empty here). A line that is not a verifier is a wrong password.
    virtual bool checkStartPassword(const QByteArray& line, const QByteArray& password) = 0;
    // After a matching password: the line that takes the place of `line` (an old-form line is
    // replaced by a verifier), or empty when the line stays.
    virtual QByteArray replacementStartPasswordLine(const QByteArray& line, const QByteArray& password)
    {
        return {};
    }
    // The integrity test of the store at start, on a store opened for it alone (closed again
    // afterwards without a save, so the journal stays for the login's store); it may make a
    // safety copy and offer the repair through `prompt`.
    virtual void checkStoreAtStart(MailStore& store, UserPrompt& prompt) = 0;
};

// The program's hooks: the start password through its verifier (CheckStartPassword), the store's
// integrity test at start (CheckMailDatabaseAtStart).
class ProgramUserDataHooks : public UserDataHooks {
public:
    // A verifier line is checked by CheckStartPassword; a line in the old form (scrambled with
    // the start-password key) by CheckOldFormStartPassword, and it is then replaced by a verifier.
    bool checkStartPassword(const QByteArray& line, const QByteArray& password) override;
    QByteArray replacementStartPasswordLine(const QByteArray& line, const QByteArray& password) override;
    void checkStoreAtStart(MailStore& store, UserPrompt& prompt) override;
};

struct OpenUserDataResult {
    enum class Outcome { Opened, WrongPassword, Failed } outcome = Outcome::Opened;
    QString failedStep;  // the step name after "Failure at "
    bool opened() const { return outcome == Outcome::Opened; }
};

// `OpenUserData`: loads the profile's files into `data` in fifteen steps, tests the start password
// against `loginPassword` and, when Setup.ini line 19 is "True", runs the store test. On a wrong
// password: "Wrong Password", the start-up is aborted, the steps from ServerDel.dat on still run
// but the store is not opened (the typed password is not its key).
// On a failure: "Failure at " and the step name, the start-up is aborted and nothing more is done;
// the caller ends the login. The start-up's aborted state makes every save refuse.
OpenUserDataResult OpenUserData(UserData& data, const QByteArray& loginPassword, UserDataHooks& hooks,
                                UserPrompt& prompt);

// Takes every account whose server deletion after days is on (DeleteAfterDays not -1) off the
// checked list, saving CheckedAccounts.dat on each change: such an account is always scanned
// fully. Refused, changing nothing, once the start-up was aborted.
WriteResult RefreshCheckedAccounts(UserData& data);

}  // namespace vexo
