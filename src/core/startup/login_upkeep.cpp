/*
 * Fills the upkeep context from the user's data; it keeps a bare store pointer and callbacks that
 * refer to `data`, so `data` must outlive it.
 */
#include "core/startup/login_upkeep.h"

#include "core/base/daynumber.h"
#include "core/login/user_data.h"
#include "core/state/locks.h"
#include "core/state/session.h"

namespace vexo {

LoginUpkeep::LoginUpkeep(UserData& data, UserPrompt* prompt)
    : mailState(*data.registries, *data.folderCounters)
{
    ctx.store = data.mailStore.get();
    ctx.prompt = prompt;
    ctx.mailState = &mailState;
    {
        // Held just while the two folder lists are read; the lines after the block run without it.
        LockGuard guard(data.session.locks().folderCounter);
        ctx.deletedFolderPairs = data.session.lists().deletedFolderPairs;
        ctx.outboxSentPairs = data.session.lists().outboxSentPairs;
    }
    ctx.folderRules = FolderRulesFrom(*data.folderSettings);
    ctx.now = [] { return NowDayNumber(); };
    ctx.closeContactFile = [&data] { if (data.contacts) data.contacts->Close(); };
    ctx.reopenContactFile = [&data] { if (data.contacts) data.contacts->Open(); };
}

}  // namespace vexo
