/*
 * Each mail routine here reads one copy of a stored mail through ReadCopy and hands the bytes to
 * its namesake that works on raw mail source. Display text and rendering take the light copy,
 * attachment saving the full one. A copy that cannot be read goes on as empty bytes, so no
 * separate read error reaches the caller.
 */
#include "core/render/render_store.h"

#include "core/base/dot_stuffing.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"

namespace vexo {

namespace {

// Mail.dat holds a mail dot-stuffed, as it came from the server; the parser reads it with one
// dot taken off every line that starts with one.
QByteArray ReadCopy(MailStore& store, const TMailFile& mail, bool light, int attempts)
{
    QByteArray bytes;
    // With 2 attempts a failed first load is followed by one more; with 1 the first failure
    // already leads to the empty result.
    for (int i = 0; i < attempts; ++i) {
        bytes.clear();
        const bool ok = light ? store.LoadMailLightText(mail, bytes) : store.LoadMailSourceText(mail, bytes);
        if (ok)
            return RemoveDotStuffing(bytes);
    }
    return QByteArray();
}

}  // namespace

RenderContext MakeRenderContext(const Session& session, UserPrompt* prompt)
{
    RenderContext ctx;
    ctx.dataFolder = session.dataFolder();
    ctx.prompt = prompt;
    // value() yields an empty string, not an out-of-range access, when the table has fewer than
    // nine entries.
    ctx.messageText8 = session.app().messageTexts.value(8);
    return ctx;
}

QString GetMailDisplayText(MailStore& store, const TMailFile& mail)
{
    return GetMailDisplayText(ReadCopy(store, mail, true, 2));
}

bool RenderMail(MailStore& store, const TMailFile& mail, const QString& htmlFile, int linkMode,
                QStringList* savedFiles, const RenderContext& ctx)
{
    return RenderMail(ReadCopy(store, mail, true, 1), mail, htmlFile, linkMode, savedFiles, ctx);
}

bool SaveMailAttachment(MailStore& store, const TMailFile& mail, const QString& folder,
                        const QString& attachmentName, QString* savedPath, const RenderContext& ctx)
{
    return SaveMailAttachment(ReadCopy(store, mail, false, 1), folder, attachmentName, savedPath, ctx);
}

bool SaveAllMailAttachments(MailStore& store, const TMailFile& mail, const QString& folder,
                            QStringList* savedPaths, const RenderContext& ctx)
{
    return SaveAllMailAttachments(ReadCopy(store, mail, false, 1), folder, savedPaths, ctx);
}

}  // namespace vexo
