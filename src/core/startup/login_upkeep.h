#pragma once
// The store upkeep's context for the logged-in user: the store, the folder rules and the account
// folder lists of this login, the unread registry with the folder counters, and today.

#include "core/upkeep/upkeep_context.h"
#include "core/upkeep/upkeep_profile.h"

#include <memory>

namespace vexo {

struct UserData;

struct LoginUpkeep {
    LoginUpkeep(UserData& data, UserPrompt* prompt);
    ProfileMailState mailState;
    UpkeepContext ctx;
};

}  // namespace vexo
