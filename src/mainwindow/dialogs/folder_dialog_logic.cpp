/*
 * Turns the folder dialog's input into a folder record or the first refusal that applies, checking
 * move target, name, delete days and move days in that order. Callers must test ok() before using
 * the record, since a refusal can leave it half filled. Nothing is stored here.
 */
#include "mainwindow/dialogs/folder_dialog_logic.h"

namespace vexo {

namespace {

bool ToDays(const QString& text, qint32& days)
{
    bool ok = false;
    // Blanks around the number are dropped; an empty text, "3.5" or a value beyond 32 bits fails.
    days = text.trimmed().toInt(&ok);
    return ok;
}

}  // namespace

QString StripFolderNameInput(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('\\'));
    out.remove(QLatin1Char('('));
    out.remove(QLatin1Char(')'));
    return out;
}

FolderDialogResult BuildFolderFromDialog(const FolderDialogInput& input, const FolderSettingsStore& settings)
{
    FolderDialogResult result;
    const QByteArray target = input.moveTarget.toUtf8();
    if (input.moveAfterDays && settings.FindFolderSettings(target) < 0) {
        result.refusal = FolderDialogResult::Refusal::MoveTargetUnknown;
        return result;
    }
    TFolder& folder = result.folder;
    if (input.rootFolder) {
        folder.FolderPath = "\\";
    } else {
        const QByteArray name = StripFolderNameInput(input.name).toUtf8();
        if (name.trimmed().isEmpty()) {
            result.refusal = FolderDialogResult::Refusal::EmptyName;
            return result;
        }
        QByteArray parent = input.parent.toUtf8();
        if (parent != "\\" && settings.FindFolderSettings(parent) < 0)
            parent = "\\";
        // A top-level path has no leading "\": the input "(In)box" gives "Inbox\".
        folder.FolderPath = parent == "\\" ? name + "\\" : NormalizeFolderPath(parent) + name + "\\";
    }
    // The text is converted only when its box is ticked, so leftovers in an unticked day box
    // cannot refuse the Save.
    if (input.deleteAfterDays && !ToDays(input.deleteDays, folder.DeleteAfterDays)) {
        result.refusal = FolderDialogResult::Refusal::BadDeleteDays;
        return result;
    }
    if (input.moveAfterDays && !ToDays(input.moveDays, folder.MoveAfterDays)) {
        result.refusal = FolderDialogResult::Refusal::BadMoveDays;
        return result;
    }
    if (!input.deleteAfterDays)
        folder.DeleteAfterDays = -1;
    if (!input.moveAfterDays)
        folder.MoveAfterDays = -1;
    // Kept even when moving is switched off, and in that case not checked against the known
    // folders.
    folder.MoveTarget = target;
    folder.NoNewMailMessage = input.noNewMailMessage;
    folder.CountAll = input.countAll;
    folder.AllowAttachments = input.allowAttachments;
    folder.AllowUrls = input.allowUrls;
    return result;
}

QString NotAWholeNumberText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

}  // namespace vexo
