#pragma once
// What a mail browser (the reading pane, the viewers, the editor, the feed page, the print page)
// lets a page do: which navigations load in the browser, which links leave it for the desktop's
// browser or our own editor, which requests for pictures and other parts are made, and whether
// page scripts run. The decisions are pure functions over a `BrowserPolicy`, so every browser
// takes the same rules with its own settings.

#include <QString>
#include <QUrl>

namespace vexo {

// The scheme of the program's own pages ("vexo-mail://<page>/Mail.html").
inline constexpr const char* kMailPageScheme = "vexo-mail";

struct BrowserPolicy {
    // "Allow Scripts": page scripts run. Never in the editor.
    bool scriptsAllowed = false;
    // The shown mail's folder allows links (AllowUrls): a user's click on a web or mail link
    // opens it outside the browser. A browser without a mail folder (a feed page) sets it itself.
    bool linksAllowed = false;
    // "Show never html eMails.": the browser loads nothing at all, not even its own page.
    bool pagesShown = true;
    // Remote content (pictures, style sheets, fonts from the web): loaded unless the program is
    // in offline mode, and always for a mail from a trusted sender.
    bool offline = true;
    bool trustedSender = false;
    bool remoteContentAllowed() const { return trustedSender || !offline; }
};

// How a navigation came about (the browser engine's own kinds).
enum class NavigationKind { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

struct NavigationRequest {
    QUrl url;
    NavigationKind kind = NavigationKind::Other;
    bool mainFrame = true;
    // A click or key press of the user on the page has just happened (a script's own click() is
    // no user's).
    bool userInitiated = false;
};

enum class NavigationDecision {
    Load,            // the browser's own page: load it
    Refuse,          // nothing happens
    OpenExternally,  // cancelled here, opened in the desktop's browser
    OpenMailto,      // cancelled here, a new mail in our editor
};

// The kind of a link: web (http, https, ftp), mail (mailto) or anything else.
enum class LinkKind { Web, Mail, Other };
LinkKind ClassifyLink(const QUrl& url);

// Whether `url` is the page `ownPage` (compared exactly, a fragment ignored).
bool IsOwnPage(const QUrl& url, const QUrl& ownPage);

// The browser's navigation rule. Its own page (exact URL, main frame) loads; only a user's click
// on a web link in the main frame opens the desktop's browser and on a mail link our editor, and
// both only when the policy allows links; every other navigation (redirects, refreshes, script
// navigations, form posts, frames, other schemes) is refused. Nothing loads while pages are not
// shown.
NavigationDecision DecideNavigation(const NavigationRequest& request, const QUrl& ownPage,
                                    const BrowserPolicy& policy);

// A page asks for a new window: never given; a user-initiated request for a web or mail link is
// handled as a click on that link (the requested URL, not whatever element has the focus).
NavigationDecision DecideNewWindow(const QUrl& requestedUrl, bool userInitiated, const BrowserPolicy& policy);

// A link clicked in the plain-text view: its text as shown ("www." links are web links).
NavigationDecision DecideTextLink(const QString& linkText, const BrowserPolicy& policy);
// The address a link text of the plain-text view opens ("www.x" is "http://www.x").
QUrl TextLinkUrl(const QString& linkText);

// A request the page makes for a part of itself (pictures, style sheets, frames' documents,
// scripts' fetches). Parts of the page's own origin (same scheme and host) and inline data are
// served; web requests only when remote content is allowed; every other scheme (file:, ftp:,
// another page of ours) never.
bool AllowResourceRequest(const QUrl& url, const QUrl& ownPage, const BrowserPolicy& policy);

}  // namespace vexo
