/*
 * Puts the program-wide state back to its login defaults, then fills the language table and
 * message texts.
 */
#include "core/state/global_lists.h"

#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"

namespace vexo {

void CreateGlobalLists(AppState& app)
{
    app.resetForLogin();
    LoadEnglishLanguageTexts(app);
    InitMessageTexts(app);
}

}  // namespace vexo
