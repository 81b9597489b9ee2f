#pragma once
// Rendering a stored mail: one display text (HTML preferred) written to the files that the reading
// pane, the viewers and the editor show, the pictures that the HTML refers to by content id saved
// into the profile's temp folder with their "cid:" links rewritten, and attachments saved under
// unique, cleaned file names (zip attachments unpacked on request).

#include "core/mime/mail_model.h"
#include "core/store/mail_file.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace vexo {

class UserPrompt;

// Where rendering writes and whom it tells about a failed save.
struct RenderContext {
    QString dataFolder;            // the profile folder (a trailing "/" is added when missing)
    UserPrompt* prompt = nullptr;  // receives message text 8 + path; none: failures stay silent
    QString messageText8;          // "Could not save " unless the message table gives another
    // Where the numbering of each name starts in each folder: a mail with thousands of parts of
    // one name costs no search through all the numbers taken before. One context per thread.
    mutable QHash<QString, qint64> nameNumbers;
};

// Link modes of RenderMail and ReplaceCidLinks.
enum CidLinkMode {
    CidLinkTempFolder = 0,  // "temp/" + name: a page in the profile folder (reading pane, export)
    CidLinkBareName = 1,    // the name alone: a page in the temp folder (viewer)
    CidLinkFullPath = 2,    // the full path: the editor
};

// The charset named in an HTML text: after the first "charset=" (found ignoring case), else after
// the first "charset ="; leading blanks skipped; up to a blank, a double quote, ">" or the end.
// Empty when neither phrase occurs.
QString ExtractCharset(const QString& text);

// The first non-empty id that is no proper beginning of another id of the list, -1 when none.
int NextContentIdIndex(const QStringList& contentIds);

// Rewrites the "cid:" links of an HTML text to the saved part files (parallel lists); only
// pictures (.png .jpg .jpeg .gif .bmp) are linked. Longer ids go first, so a shorter id never
// matches inside a longer one. Inserted names are percent-encoded.
QString ReplaceCidLinks(const QString& html, const QStringList& contentIds,
                        const QStringList& partFiles, int linkMode);

// The name under which an attachment is listed and saved when its own name lacks an extension or
// is empty (see the rules in the implementation).
QString DefaultAttachmentName(const QString& fileName, const QString& contentType, int number);

// A file name from a mail made safe for the disk: the text after the last "\", "/" or ":";
// control characters replaced by "_"; "", "." and ".." give "unknown.dat"; at most 255 bytes,
// keeping the extension.
QString CleanAttachmentFileName(const QString& fileName);

// `folder` joined with `name`; while such a file exists, the name with 0, 1, 2, ... inserted before
// its extension. With `numbers`, the numbering of a name goes on where it last stopped.
QString UniqueFilePath(const QString& folder, const QString& name,
                       QHash<QString, qint64>* numbers = nullptr);

// Saves one attachment part into `folder` (created when missing) under a unique cleaned name;
// `savedPath` is the path tried last. With `unzip` a ".zip" part is unpacked and its files copied
// into the folder instead (`savedPath` is then left alone). False when the part could not be saved.
bool SaveAttachmentPart(const MailModel& mail, int partIndex, const QString& folder, bool unzip,
                        QString* savedPath, const RenderContext& ctx);

// Copies every listed file into `folder` (created when missing) under a unique name and replaces
// each entry by its new path; the sources stay. A failed copy is reported with message text 8 and
// the target path; its entry is left as it was. False when any copy failed.
bool MoveFilesToFolder(QStringList& files, const QString& folder, const RenderContext& ctx);

// The display text of a mail's light copy: its HTML when it has any, else its plain text.
QString GetMailDisplayText(const QByteArray& lightSource);
// The display text as the characters a reader sees in it: each HTML section decoded by the charset
// it declares (GetMailDisplayText keeps such sections byte for byte, for the browser).
QString GetMailSearchText(const QByteArray& lightSource);

// Renders a mail's light copy: writes `htmlFile` (a name inside the profile folder, or an absolute
// path) and Mail.rtf, saves the content-id parts into temp/ (their paths are appended to
// `savedFiles`). `mail` is the index record (its attachment list decides whether "cid:" links are
// rewritten). True when the rendered text is HTML.
bool RenderMail(const QByteArray& lightSource, const TMailFile& mail, const QString& htmlFile,
                int linkMode, QStringList* savedFiles, const RenderContext& ctx);

// Saves every attachment part of the full copy whose DefaultAttachmentName (own name, lower-cased
// content type, part position) equals `attachmentName`, without unzipping; `savedPath` is the path
// of the last one saved. False when none was saved.
bool SaveMailAttachment(const QByteArray& fullSource, const QString& folder,
                        const QString& attachmentName, QString* savedPath, const RenderContext& ctx);

// Saves every attachment part of the full copy in part order (no unzipping), appending each saved
// path to `savedPaths`. False when any save failed.
bool SaveAllMailAttachments(const QByteArray& fullSource, const QString& folder,
                            QStringList* savedPaths, const RenderContext& ctx);

// The HTML of a text made readable as plain text: tags removed, script and style contents dropped,
// line-breaking tags turned into line breaks, the common character entities decoded.
QString StripHtml(const QString& html);

}  // namespace vexo
