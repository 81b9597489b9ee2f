#pragma once
// Rendering and attachment saving of a stored mail read from the mail store: the light copy for
// display, the full copy for attachments.

#include "core/render/render.h"

namespace vexo {

class MailStore;
class Session;

// The render context of a logged-in user: the profile folder and message text 8 of the message
// table (its English default when the table lacks it).
RenderContext MakeRenderContext(const Session& session, UserPrompt* prompt);

// The display text of a stored mail (the light copy; a failed read is tried once more).
QString GetMailDisplayText(MailStore& store, const TMailFile& mail);
// RenderMail of a stored mail's light copy; an unreadable copy renders as an empty mail.
bool RenderMail(MailStore& store, const TMailFile& mail, const QString& htmlFile, int linkMode,
                QStringList* savedFiles, const RenderContext& ctx);
// The attachment routines of a stored mail's full copy.
bool SaveMailAttachment(MailStore& store, const TMailFile& mail, const QString& folder,
                        const QString& attachmentName, QString* savedPath, const RenderContext& ctx);
bool SaveAllMailAttachments(MailStore& store, const TMailFile& mail, const QString& folder,
                            QStringList* savedPaths, const RenderContext& ctx);

}  // namespace vexo
