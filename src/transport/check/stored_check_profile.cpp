/*
 * Answers a mail check's questions about the profile and carries out its changes by passing each
 * call to one of four stores held by reference. Exceptions from reading accounts or folder
 * settings are caught here and become an empty list or false, so the check goes on. Failed writes
 * come back as results: some are logged through report(), while those for unread entries go to the
 * caller unlogged.
 */
#include "transport/check/stored_check_profile.h"

#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"

namespace vexo {

// The stores are kept as references, so they must outlive this object.
StoredCheckProfile::StoredCheckProfile(AccountStore& accounts, MailStateRegistries& registries,
                                       FolderSettingsStore& folders, FolderCounterModel& counters,
                                       bool stopAtFirstKnown, std::function<void(const QString&)> log)
    : accounts_(accounts), registries_(registries), folders_(folders), counters_(counters),
      stopAtFirstKnown_(stopAtFirstKnown), log_(std::move(log))
{
}

void StoredCheckProfile::report(const WriteResult& result)
{
    // An empty log is allowed; calling an empty std::function would throw, hence the test.
    if (!result && log_)
        log_(result.error);
}

QList<QByteArray> StoredCheckProfile::ListAccountNames()
{
    try {
        return accounts_.ListAccountNames();
    } catch (const ProfileFileError& e) {
        if (log_)
            log_(QString::fromUtf8(e.what()));
        // To the caller an unreadable account file looks like a profile without accounts; only the
        // log tells them apart.
        return {};
    }
}

bool StoredCheckProfile::GetAccountByName(const QByteArray& name, TMailAccount& account)
{
    try {
        return accounts_.GetAccountByName(name, account);
    } catch (const ProfileFileError& e) {
        if (log_)
            log_(QString::fromUtf8(e.what()));
        // False stands for an unknown name as well as for an unreadable file.
        return false;
    }
}

bool StoredCheckProfile::IsAccountChecked(const QByteArray& name)
{
    return registries_.IsAccountChecked(name);
}

void StoredCheckProfile::UpdateCheckedAccounts(const QByteArray& name, bool complete)
{
    report(registries_.UpdateCheckedAccounts(name, complete, stopAtFirstKnown_));
}

ByteLines StoredCheckProfile::serverDeleteLines()
{
    return registries_.serverDeleteLines();
}

WriteResult StoredCheckProfile::setServerDeleteLines(const ByteLines& lines)
{
    const WriteResult r = registries_.setServerDeleteLines(lines);
    report(r);
    return r;
}

WriteResult StoredCheckProfile::AddUnreadEntry(const TMailFile& mail)
{
    // The result is not logged here, so the caller has to look at it.
    return registries_.AppendUnreadEntry(mail);
}

WriteResult StoredCheckProfile::AddUnreadEntries(const QList<TMailFile>& mails)
{
    return registries_.AddUnreadEntries(mails);
}

WriteResult StoredCheckProfile::AddReceiptRequest(const QByteArray& mailId, const QByteArray& address,
                                                  const QByteArray& subject, const QByteArray& to)
{
    const WriteResult r = registries_.AddReceiptRequest(mailId, address, subject, to);
    report(r);
    return r;
}

bool StoredCheckProfile::FindFolderSettings(const QByteArray& folder)
{
    // The store answers with a position, and 0 is a hit too.
    return folders_.FindFolderSettings(folder) >= 0;
}

void StoredCheckProfile::AddFolderSettings(const QByteArray& folder)
{
    report(folders_.AddFolderSettings(folder));
}

bool StoredCheckProfile::ShowNoMessage(const QByteArray& folder)
{
    TFolder settings;
    try {
        return folders_.GetFolderSettings(folder, settings) && settings.NoNewMailMessage;
    } catch (const ProfileFileError&) {
        // Unreadable settings count as option off, the same as a folder without settings, and
        // nothing is logged.
        return false;
    }
}

bool StoredCheckProfile::CountAll(const QByteArray& folder)
{
    TFolder settings;
    try {
        return folders_.GetFolderSettings(folder, settings) && settings.CountAll;
    } catch (const ProfileFileError&) {
        return false;
    }
}

void StoredCheckProfile::AddToFolderCount(const QByteArray& folder, int delta)
{
    counters_.AddToFolderCount(folder, delta);
}

}  // namespace vexo
