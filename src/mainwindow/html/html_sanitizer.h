#pragma once
// HTML from outside the program (a feed's item descriptions, the body of a mail quoted in the
// editor) with everything taken out that could run, submit or change where the page's links
// lead: scripts and their kin (with their content), style sheets, frames, objects, embeds,
// applets, forms, base, meta and link elements, comments and declarations, event handler
// attributes ("on..."), srcdoc and formaction, and every attribute whose value is a script URL.
// The rest keeps its tags (lower-cased) and attributes (double-quoted); a ">" in text becomes
// "&gt;" and a "<" that starts no tag "&lt;".

#include <QString>

namespace vexo {

QString SanitizeHtml(const QString& html);

// True for an address that runs script when followed (javascript:, vbscript:, livescript:, also
// when hidden by blanks, control characters or character references).
bool IsScriptUrl(const QString& url);

}  // namespace vexo
