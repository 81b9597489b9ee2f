#pragma once
// The decisions of the reading pane that need no window: which view shows a mail, whether its
// sender's remote content loads, which extension an attachment has for the warn list, and the
// page a plain-text mail is shown as.

#include "core/store/mail_file.h"
#include "mainwindow/browser/browser_policy.h"
#include "mainwindow/html/html_text.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

class SharedStringList;
struct TFolder;

enum class MailView { Html, Plain };

// The HTML view when the mail has an HTML body and "Show never html eMails." is off, or when
// "Show all eMails as html" is on; else the plain-text view.
MailView ChooseMailView(bool mailHasHtml, bool neverShowHtml, bool alwaysShowHtml);

// What the settings of the reading pane make of a browser's policy for one mail.
struct ReadingPaneOptions {
    bool allowScripts = false;    // "Allow Scripts"
    bool neverShowHtml = false;   // "Show never html eMails."
    bool offline = false;         // "Offline mode"
};

// The policy of a browser that shows `mail`: links as the mail's own folder allows them,
// remote content when online or when the sender is trusted (each browser by its own mail).
BrowserPolicy MailBrowserPolicy(const TMailFile& mail, const TFolder& folder, const ReadingPaneOptions& options,
                                const SharedStringList& trustedSenders);

// Whether the bare address of a From value is in the trusted-sender list (ignoring case).
bool IsTrustedSender(const SharedStringList& trustedSenders, const QByteArray& from);

// The lower-cased extension of an attachment name with its dot ("." for a name without one), as
// the warn list holds extensions.
QByteArray AttachmentExtension(const QString& name);

// The page that a mail without an HTML body is shown as in the browser: its text escaped, one
// line a block, as UTF-8.
QByteArray PlainTextPage(const QString& text, const EditorFont& font);

}  // namespace vexo
