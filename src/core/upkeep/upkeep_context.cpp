/*
 * Answers the upkeep's questions about date, folders and user from the lists and callbacks held in
 * the context, with a default where one is unset. Nothing is cached, so a changed list counts at
 * the next call.
 */
#include "core/upkeep/upkeep_context.h"

#include "core/base/daynumber.h"
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"

namespace vexo {

double UpkeepContext::today() const
{
    return now ? now() : NowDayNumber();
}

bool UpkeepContext::countsAllMails(const QByteArray& folder) const
{
    // A to-send folder counts all its mails even when its own rule has countAll false.
    for (qsizetype i = 0; i < outboxSentPairs.size(); i += 2)
        if (outboxSentPairs.at(i) == folder)
            return true;
    const FolderRule* rule = ruleOf(folder);
    return rule && rule->countAll;
}

const FolderRule* UpkeepContext::ruleOf(const QByteArray& folder) const
{
    // Iterates by reference because the returned pointer aims into folderRules; it holds only
    // until that list changes.
    for (const FolderRule& r : folderRules)
        if (r.folder == folder)
            return &r;
    return nullptr;
}

bool UpkeepContext::isDeletedFolder(const QByteArray& folder) const
{
    for (qsizetype i = 0; i < deletedFolderPairs.size(); i += 2)
        if (deletedFolderPairs.at(i) == folder)
            return true;
    return false;
}

PromptAnswer UpkeepContext::ask(const QString& text, PromptButtons buttons) const
{
    if (prompt)
        return prompt->ask(text, buttons);
    // With no prompt set, a repair question thus ends in No and the store stays as it is.
    return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::No;
}

void UpkeepContext::inform(const QString& text) const
{
    if (prompt)
        prompt->inform(text);
}

QString UpkeepMessageText(int n, const char* fallback)
{
    const QString t = MessageText(n);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

QString UpkeepLanguageText(int n, const char* fallback)
{
    return LanguageText(App(), n, QString::fromUtf8(fallback));
}

}  // namespace vexo
