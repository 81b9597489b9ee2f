#pragma once
// Rendering a stored mail: one display text (HTML preferred) written to the files that the reading
// pane, the viewers and the editor show, the pictures that the HTML refers to by content id saved
// into the profile's temp folder with their "cid:" links rewritten, and attachments saved under
// unique, cleaned file names (core/mime/attachments.h).

#include "core/mime/attachments.h"
#include "core/mime/mail_model.h"
#include "core/store/mail_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vexo {

// Where rendering writes and whom it tells about a failed save of a part.
using RenderContext = AttachmentContext;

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

// What RenderMail writes, before it is written: the page file's bytes (the HTML; for a mail
// without HTML its text as UTF-16LE with byte-order mark) and Mail.rtf's (the readable text,
// UTF-16LE with byte-order mark). The content-id parts are saved into temp/ all the same, their
// paths appended to `savedFiles`; with `rewriteCidLinks` the HTML's "cid:" links point at them.
struct RenderedMail {
    bool isHtml = false;
    QByteArray page;
    QByteArray text;
};
RenderedMail RenderMailModel(const MailModel& mail, bool rewriteCidLinks, int linkMode, QStringList* savedFiles,
                             const RenderContext& ctx);
// Writes a rendered page file in place of the old one (display files need no second file).
// False when it could not be written whole.
bool WriteRenderedPage(const QString& path, const QByteArray& page);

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
