#pragma once
// The upkeep's view of the profile files: the folder rules from FolderSettings.dat, and the
// unread registry with the folder counters behind MailStateAccess.

#include "core/upkeep/upkeep_context.h"

namespace vexo {

class FolderCounterModel;
class FolderSettingsStore;
class MailStateRegistries;

// The folder records in file order. A record whose day count does not convert ends the list
// there (the records before it stay).
QList<FolderRule> FolderRulesFrom(const FolderSettingsStore& settings);

class ProfileMailState : public MailStateAccess {
public:
    ProfileMailState(MailStateRegistries& registries, FolderCounterModel& counters)
        : registries_(registries), counters_(counters) {}
    bool FindUnreadEntryLocked(const QByteArray& subject, const QByteArray& from, const QByteArray& dateText,
                               const QByteArray& mailId, bool remove) override;
    void AddToFolderCount(const QByteArray& folder, int delta) override;

private:
    MailStateRegistries& registries_;
    FolderCounterModel& counters_;
};

}  // namespace vexo
