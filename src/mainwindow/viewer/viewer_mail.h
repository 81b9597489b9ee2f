#pragma once
// What a viewer window shows, apart from the window: the page file of each viewer slot, the
// reading of a mail file (.eml) for display, and the marker of a mail that came from a file.

#include "core/render/render.h"
#include "core/store/mail_file.h"

#include <QString>

namespace vexo {

// Set in a viewer whose mail came from a mail file rather than from the store.
inline constexpr char kOutsideFileMarker[] = "ASDFASDF";

// The page file of viewer slot `slot`, relative to the profile folder: "temp/Mail<slot>.html".
// Each slot reuses its own file.
QString ViewerPageName(int slot);

// The first slot whose window is free (hidden), -1 when every window is in use.
int FirstFreeViewerSlot(const QList<bool>& slotInUse);

// `PrepareMailForDisplay`: reads the mail file at `path` and fills `mail` from its header (the
// charset, the subject decoded to UTF-8, the sender in its canonical form, the first recipient's
// address, the other recipients from Bcc and Cc, the date) and writes the page for a viewer to
// `pageName` (relative to the profile folder). The page is the one rendering makes of a stored
// mail: the HTML of the mail, its content-id pictures saved into the profile's temp folder and
// linked by bare name (the page lies beside them), or the text as UTF-16LE. Only the parts with
// a content id are listed as the mail's attachments (the names they were saved under). True when
// the page is HTML. An unreadable file gives an empty mail; a failed write is swallowed.
bool PrepareMailForDisplay(TMailFile& mail, const QString& pageName, const QString& path, const RenderContext& ctx);

}  // namespace vexo
