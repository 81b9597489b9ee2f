/*
 * Carries out opening and saving for a mail's attachments. Both commands return without effect
 * when something they need is absent; otherwise they pass one name after the other to
 * SaveMailAttachment along with the caller's render context. That context comes from a cache the
 * caller owns and is rebuilt when the data folder changes.
 */
#include "ui/mainwindow/attachment_commands.h"

#include "core/profile/option_lists.h"
#include "core/render/render_store.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/message_texts.h"
#include "mainwindow/reading/reading_pane_logic.h"
#include "platform/desktop_effects.h"
#include "ui/startup/program.h"

#include <QFileInfo>

namespace vexo {

namespace {

enum MessageNumber { VirusWarning = 29 };

}  // namespace

QString ProgramMessage(const Program& program, int n)
{
    const QString text = program.app.messageTexts.value(n);
    // An empty entry counts as lacking, since value() gives an empty text for an absent number
    // too.
    return text.isEmpty() ? EnglishMessageTexts().value(n) : text;
}

RenderContext& ProgramRenderContext(Program& program, std::unique_ptr<RenderContext>& cache)
{
    const QString folder = program.session ? program.session->dataFolder() : QString();
    // The data folder stands for the profile: another folder means another user and a new context.
    // Without a session the folder is empty and a default context is kept.
    if (!cache || cache->dataFolder != folder) {
        cache = std::make_unique<RenderContext>(program.session ? MakeRenderContext(*program.session, program.prompt)
                                                                : RenderContext());
        cache->dataFolder = folder;
    }
    cache->prompt = program.prompt;
    return *cache;
}

void OpenMailAttachments(Program& program, const TMailFile& mail, const QStringList& names, RenderContext& ctx)
{
    if (!program.data || !program.data->mailStore || !program.session)
        return;
    MailStore& store = *program.data->mailStore;
    const QString temp = program.session->dataFolder() + QStringLiteral("temp/");
    // Names are handled one by one, so a No at the second leaves the first already opened. Without
    // a prompt a warned extension counts as refused.
    for (const QString& name : names) {
        // A warned extension asks first; No ends the whole command.
        if (ExtensionListed(program.optionLists.warn, AttachmentExtension(name))
            && (!program.prompt
                || program.prompt->ask(ProgramMessage(program, VirusWarning), PromptButtons::YesNo) != PromptAnswer::Yes))
            return;
        QString path;
        SaveMailAttachment(store, mail, temp, name, &path, ctx);
        // Handed to the desktop's program for its type; the file is saved without an exec bit.
        if (!path.isEmpty() && QFileInfo(path).isFile() && program.platform.urls)
            program.platform.urls->openUrl(QUrl::fromLocalFile(path));
    }
}

void SaveMailAttachments(Program& program, const TMailFile& mail, const QStringList& names, RenderContext& ctx)
{
    // Tested before the picker opens, so no folder is asked for when there is no store to read
    // from.
    if (!program.data || !program.data->mailStore || !program.dialogs)
        return;
    MailStore& store = *program.data->mailStore;
    const std::optional<QString> folder = program.dialogs->chooseDirectory(QString());
    if (!folder)
        return;
    for (const QString& name : names) {
        QString path;
        SaveMailAttachment(store, mail, *folder, name, &path, ctx);
    }
}

}  // namespace vexo
