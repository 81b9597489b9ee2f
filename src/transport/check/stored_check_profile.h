#pragma once
// The check's view of the profile over the stores of the profile files: MailAccount.dat,
// the four mail-state registries, FolderSettings.dat and the folder counters.

#include "transport/check/check_types.h"

#include <functional>

namespace vexo {

class AccountStore;
class FolderCounterModel;
class FolderSettingsStore;
class MailStateRegistries;

class StoredCheckProfile : public CheckProfile {
public:
    // `stopAtFirstKnown`: the quick-check option, which decides whether a complete check lists
    // the account in CheckedAccounts.dat. `log` receives what could not be read or written.
    StoredCheckProfile(AccountStore& accounts, MailStateRegistries& registries, FolderSettingsStore& folders,
                       FolderCounterModel& counters, bool stopAtFirstKnown,
                       std::function<void(const QString&)> log = {});

    QList<QByteArray> ListAccountNames() override;
    bool GetAccountByName(const QByteArray& name, TMailAccount& account) override;
    bool IsAccountChecked(const QByteArray& name) override;
    void UpdateCheckedAccounts(const QByteArray& name, bool complete) override;
    ByteLines serverDeleteLines() override;
    WriteResult setServerDeleteLines(const ByteLines& lines) override;
    WriteResult AddUnreadEntry(const TMailFile& mail) override;
    WriteResult AddUnreadEntries(const QList<TMailFile>& mails) override;
    WriteResult AddReceiptRequest(const QByteArray& mailId, const QByteArray& address, const QByteArray& subject,
                                  const QByteArray& to) override;
    bool FindFolderSettings(const QByteArray& folder) override;
    void AddFolderSettings(const QByteArray& folder) override;
    bool ShowNoMessage(const QByteArray& folder) override;
    bool CountAll(const QByteArray& folder) override;
    void AddToFolderCount(const QByteArray& folder, int delta) override;

private:
    void report(const WriteResult& result);

    AccountStore& accounts_;
    MailStateRegistries& registries_;
    FolderSettingsStore& folders_;
    FolderCounterModel& counters_;
    bool stopAtFirstKnown_;
    std::function<void(const QString&)> log_;
};

}  // namespace vexo
