#include "transport/check/preview_decision.h"

#include "transport/check/check_types.h"

namespace vexo {

namespace {

// The profile as the preview may see it: every read passes through, every change is dropped.
class UnchangedCheckProfile : public CheckProfile {
public:
    explicit UnchangedCheckProfile(CheckProfile& profile) : profile_(profile) {}

    QList<QByteArray> ListAccountNames() override { return profile_.ListAccountNames(); }
    bool GetAccountByName(const QByteArray& name, TMailAccount& account) override
    {
        return profile_.GetAccountByName(name, account);
    }
    bool IsAccountChecked(const QByteArray& name) override { return profile_.IsAccountChecked(name); }
    void UpdateCheckedAccounts(const QByteArray&, bool) override {}
    ByteLines serverDeleteLines() override { return profile_.serverDeleteLines(); }
    WriteResult setServerDeleteLines(const ByteLines&) override { return {}; }
    // The base class's AddUnreadEntryUnsynced and AddUnreadEntries both end here, so they are
    // dropped too.
    WriteResult AddUnreadEntry(const TMailFile&) override { return {}; }
    WriteResult AddReceiptRequest(const QByteArray&, const QByteArray&, const QByteArray&,
                                  const QByteArray&) override
    {
        return {};
    }
    bool FindFolderSettings(const QByteArray& folder) override { return profile_.FindFolderSettings(folder); }
    void AddFolderSettings(const QByteArray&) override {}
    bool ShowNoMessage(const QByteArray& folder) override { return profile_.ShowNoMessage(folder); }
    bool CountAll(const QByteArray& folder) override { return profile_.CountAll(folder); }
    void AddToFolderCount(const QByteArray&, int) override {}

private:
    CheckProfile& profile_;
};

}  // namespace

bool IsNewServerMessageForPreview(Session& session, MailStore& store, CheckProfile& profile, const QByteArray& msgId,
                                  const QByteArray& from, const TMailAccount& account, qint64 number, double date,
                                  bool dateKnown, const QByteArray& subject, const ServerSizeQuery& serverSize)
{
    TMailAccount previewAccount = account;
    // With this off, a stored copy is reported as known without the search through
    // deletedFolderPairs.
    previewAccount.DeleteWhenDeleted = false;
    UnchangedCheckProfile unchanged(profile);
    QList<QByteArray> scratch;
    // Keep-days of -1 makes KeepDaysExpired return false at once. With null claims a queued record
    // is never used up: two messages matching one record both count as known, while a check with
    // claims gives it to the first and looks for the second in the store.
    return IsNewServerMessage(session, store, unchanged, msgId, from, account.AccountName, -1, scratch, number,
                              previewAccount, date, dateKnown, subject, nullptr, serverSize);
}

}  // namespace vexo
