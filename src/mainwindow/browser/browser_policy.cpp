/*
 * Decides from a URL, the way a request arose and the policy whether a page loads, a link leaves
 * the browser or a part is fetched. The functions keep no state and only return a verdict, which
 * the caller has to carry out. Page clicks, new windows and plain-text links meet in LinkDecision,
 * so a change to ClassifyLink reaches all three paths.
 */
#include "mainwindow/browser/browser_policy.h"

namespace vexo {

namespace {

QString SchemeOf(const QUrl& url)
{
    return url.scheme().toLower();
}

NavigationDecision LinkDecision(const QUrl& url, const BrowserPolicy& policy)
{
    if (!policy.linksAllowed)
        return NavigationDecision::Refuse;
    switch (ClassifyLink(url)) {
    case LinkKind::Web:
        return NavigationDecision::OpenExternally;
    case LinkKind::Mail:
        return NavigationDecision::OpenMailto;
    case LinkKind::Other:
        break;
    }
    return NavigationDecision::Refuse;
}

}  // namespace

LinkKind ClassifyLink(const QUrl& url)
{
    if (!url.isValid())
        return LinkKind::Other;
    const QString scheme = SchemeOf(url);
    // The scheme alone is not enough: "http:page" parses with an empty host, becomes Other and is
    // refused by LinkDecision.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return url.host().isEmpty() ? LinkKind::Other : LinkKind::Web;
    if (scheme == QLatin1String("mailto"))
        return LinkKind::Mail;
    return LinkKind::Other;
}

bool IsOwnPage(const QUrl& url, const QUrl& ownPage)
{
    if (ownPage.isEmpty() || !url.isValid())
        return false;
    return url.adjusted(QUrl::RemoveFragment) == ownPage.adjusted(QUrl::RemoveFragment);
}

NavigationDecision DecideNavigation(const NavigationRequest& request, const QUrl& ownPage,
                                    const BrowserPolicy& policy)
{
    if (!policy.pagesShown)
        return NavigationDecision::Refuse;
    // Tested before the kind of navigation, so a reload or a jump to an anchor of the own page
    // loads without a user's click.
    if (request.mainFrame && IsOwnPage(request.url, ownPage))
        return NavigationDecision::Load;
    // Only the user's own click on a link of the page leaves it; a redirect, a refresh, a script's
    // navigation, a form or a frame never does.
    if (request.kind == NavigationKind::LinkClicked && request.mainFrame && request.userInitiated)
        return LinkDecision(request.url, policy);
    return NavigationDecision::Refuse;
}

NavigationDecision DecideNewWindow(const QUrl& requestedUrl, bool userInitiated, const BrowserPolicy& policy)
{
    if (!policy.pagesShown || !userInitiated)
        return NavigationDecision::Refuse;
    return LinkDecision(requestedUrl, policy);
}

QUrl TextLinkUrl(const QString& linkText)
{
    const QString text = linkText.trimmed();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
    return QUrl(text, QUrl::TolerantMode);
}

NavigationDecision DecideTextLink(const QString& linkText, const BrowserPolicy& policy)
{
    // Unlike the page decisions this does not look at pagesShown, so text links depend on
    // linksAllowed and the link kind alone.
    return LinkDecision(TextLinkUrl(linkText), policy);
}

bool AllowResourceRequest(const QUrl& url, const QUrl& ownPage, const BrowserPolicy& policy)
{
    if (!url.isValid())
        return false;
    const QString scheme = SchemeOf(url);
    if (scheme == QLatin1String(kMailPageScheme))
        return !ownPage.isEmpty() && SchemeOf(ownPage) == scheme
            && url.host().compare(ownPage.host(), Qt::CaseInsensitive) == 0;
    if (scheme == QLatin1String("data"))
        return true;
    if (scheme == QLatin1String("blob")) {
        // A script's own object: only from a page of its own origin.
        const QUrl inner(url.path());
        return policy.scriptsAllowed && AllowResourceRequest(inner, ownPage, policy)
            && SchemeOf(inner) == QLatin1String(kMailPageScheme);
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return policy.remoteContentAllowed() && !url.host().isEmpty();
    return false;
}

}  // namespace vexo
