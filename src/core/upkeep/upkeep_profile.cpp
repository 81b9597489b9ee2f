/*
 * Turns the stored folder settings into the plain rule list the upkeep works from, and hands mail
 * state calls straight on to the registries and counters. The adapter holds only references, so
 * both objects must outlive it.
 */
#include "core/upkeep/upkeep_profile.h"

#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/profile/profile_error.h"

namespace vexo {

QList<FolderRule> FolderRulesFrom(const FolderSettingsStore& settings)
{
    QList<FolderRule> rules;
    const int last = settings.GetFolderMaxIndex();
    for (int i = 0; i <= last; ++i) {
        TFolder f;
        try {
            if (!settings.GetFolderSettingsByIndex(i, f))
                break;
        } catch (const ProfileFileError&) {
            // The rules gathered so far are kept, while records behind the unreadable one are left
            // out even if they could be read.
            break;
        }
        rules.append(FolderRule{f.FolderPath, f.DeleteAfterDays, f.MoveAfterDays, f.MoveTarget, f.CountAll});
    }
    return rules;
}

bool ProfileMailState::FindUnreadEntryLocked(const QByteArray& subject, const QByteArray& from,
                                             const QByteArray& dateText, const QByteArray& mailId, bool remove)
{
    return registries_.FindUnreadEntryLocked(subject, from, dateText, mailId, remove);
}

void ProfileMailState::AddToFolderCount(const QByteArray& folder, int delta)
{
    counters_.AddToFolderCount(folder, delta);
}

}  // namespace vexo
