#pragma once
// The attachment parts of a parsed mail: the names under which they are listed and saved, and
// their saving under unique, cleaned file names (zip attachments unpacked on request). Filing a
// received mail names and saves its attachments; rendering saves the parts its HTML refers to.

#include "core/base/zip_routines.h"
#include "core/mime/mail_model.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace vexo {

class UserPrompt;

// Where attachments are saved from and whom a failed save is told.
struct AttachmentContext {
    QString dataFolder;            // the profile folder (a trailing "/" is added when missing)
    UserPrompt* prompt = nullptr;  // receives message text 8 + path; none: failures stay silent
    QString messageText8;          // "Could not save " unless the message table gives another
    // Where the numbering of each name starts in each folder: a mail with thousands of parts of
    // one name costs no search through all the numbers taken before. One context per thread.
    mutable QHash<QString, qint64> nameNumbers;
    // How far unpacking a zip attachment may go.
    UnzipLimits unzipLimits;
};

// The name under which an attachment is listed and saved when its own name lacks an extension or
// is empty: an attached message "message" + number + ".eml" (a name of its own followed by the
// number and ".eml"), a picture "image" + number and the extension of its type (a name of its
// own followed by that extension), anything else "unknown" + number + ".dat" (a name of its own
// as it is). `contentType` in lower case; a name with an extension is kept.
QString DefaultAttachmentName(const QString& fileName, const QString& contentType, int number);

// Saves one attachment part into `folder` (created when missing) under a unique cleaned name;
// `savedPath` is the path tried last. With `unzip` a ".zip" part is unpacked and its files copied
// into the folder instead (`savedPath` is then left alone); when the unpacking stops at one of
// its bounds, the files unpacked whole are copied, the first entry left is reported with message
// text 8 and the result is false. False when the part could not be saved.
bool SaveAttachmentPart(const MailModel& mail, int partIndex, const QString& folder, bool unzip,
                        QString* savedPath, const AttachmentContext& ctx);

// Copies every listed file into `folder` (created when missing) under a unique name and replaces
// each entry by its new path; the sources stay. A failed copy is reported with message text 8 and
// the target path; its entry is left as it was. False when any copy failed.
bool MoveFilesToFolder(QStringList& files, const QString& folder, const AttachmentContext& ctx);

}  // namespace vexo
