/*
 * Turns settings, folder and mail into plain values for the reading pane, without keeping state
 * between calls.
 */
#include "mainwindow/reading/reading_pane_logic.h"

#include "core/base/file_routines.h"
#include "core/base/mail_addresses.h"
#include "core/profile/folder_settings.h"
#include "core/state/shared_list.h"

namespace vexo {

MailView ChooseMailView(bool mailHasHtml, bool neverShowHtml, bool alwaysShowHtml)
{
    // The "always" setting wins over "never" when both are on, and it also selects the HTML view
    // for a mail without an HTML body.
    return (mailHasHtml && !neverShowHtml) || alwaysShowHtml ? MailView::Html : MailView::Plain;
}

bool IsTrustedSender(const SharedStringList& trustedSenders, const QByteArray& from)
{
    const QByteArray address = ExtractMailAddress(from);
    // A From value without an address never matches, even if the list holds an empty entry.
    return !address.isEmpty() && trustedSenders.contains(address);
}

BrowserPolicy MailBrowserPolicy(const TMailFile& mail, const TFolder& folder, const ReadingPaneOptions& options,
                                const SharedStringList& trustedSenders)
{
    // Offline mode and the sender's standing are handed on separately; they are not combined here.
    // pagesShown follows neverShowHtml alone.
    BrowserPolicy policy;
    policy.scriptsAllowed = options.allowScripts;
    policy.linksAllowed = folder.AllowUrls;
    policy.pagesShown = !options.neverShowHtml;
    policy.offline = options.offline;
    policy.trustedSender = IsTrustedSender(trustedSenders, mail.FromAddress);
    return policy;
}

QByteArray AttachmentExtension(const QString& name)
{
    QString ext = FileExtension(name).toLower();
    // The dot is added only where it is lacking, so "A.PDF" gives ".pdf" and never a doubled dot.
    if (!ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    return ext.toUtf8();
}

QByteArray PlainTextPage(const QString& text, const EditorFont& font)
{
    return TextToHtmlPage(text.toUtf8(), font);
}

}  // namespace vexo
