/*
 * Shows mail pages in a web view and puts navigations, window requests and resource requests to
 * decision functions, each with the policy in force at that moment. User input reaches the
 * navigation decision through an event filter on the view's child widgets, which restarts a timer
 * in the page. Content is published under a fresh address, recorded as the page's own and only
 * then loaded. The policy belongs before the content, since changing it later starts no load. The
 * views share one list, through which offline mode reaches them.
 */
#include "ui/browser/mail_browser.h"

#include "platform/desktop_effects.h"
#include "ui/browser/mail_browser_setup.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QKeyEvent>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace vexo {

// Every request of the page for a part of itself passes here (on the GUI thread).
class MailRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // The page is the parent as well as the target of the raw pointer, so it owns the interceptor
    // and outlives it.
    explicit MailRequestInterceptor(MailWebPage* page) : QWebEngineUrlRequestInterceptor(page), page_(page) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Address and policy are read afresh for each request, so a policy change applies to the
        // next request without installing a new interceptor.
        const bool allowed = AllowResourceRequest(info.requestUrl(), page_->ownPage(), page_->policy());
        if (page_->onDecision)
            page_->onDecision((allowed ? QStringLiteral("request ") : QStringLiteral("block ")) + info.requestUrl().toString());
        if (!allowed)
            info.block(true);
    }
private:
    MailWebPage* page_;
};

namespace {

// How long after a click or key press of the user a navigation still counts as the user's.
constexpr qint64 kUserInputWindowMs = 1000;

NavigationKind KindOf(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return NavigationKind::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped: return NavigationKind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return NavigationKind::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return NavigationKind::BackForward;
    case QWebEnginePage::NavigationTypeReload: return NavigationKind::Reload;
    case QWebEnginePage::NavigationTypeRedirect: return NavigationKind::Redirect;
    default: return NavigationKind::Other;
    }
}

// A value outside the four cases gives an empty name, and the log line from carryOut() then starts
// with a space.
QString DecisionName(NavigationDecision d)
{
    switch (d) {
    case NavigationDecision::Load: return QStringLiteral("load");
    case NavigationDecision::Refuse: return QStringLiteral("refuse");
    case NavigationDecision::OpenExternally: return QStringLiteral("open");
    case NavigationDecision::OpenMailto: return QStringLiteral("mailto");
    }
    return QString();
}

// Built at first use and returned by reference, so the constructor and destructor of MailBrowser
// change the same list.
QList<MailBrowser*>& Browsers()
{
    static QList<MailBrowser*> browsers;
    return browsers;
}

}  // namespace

// ------------------------------------------------------------------------------ MailWebPage

MailWebPage::MailWebPage(QObject* parent) : QWebEnginePage(MailBrowserProfile(), parent)
{
    interceptor_ = new MailRequestInterceptor(this);
    setUrlRequestInterceptor(interceptor_);
    // Writes the default policy into this page's own settings, so they hold even when nobody calls
    // setPolicy().
    setPolicy(policy_);
    // A window is never opened; a user's request for one is taken as a click on its link.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // openIn() is not called on the request, so no window results whatever is decided; a Load
        // decision is only logged here.
        const QUrl url = request.requestedUrl();
        carryOut(DecideNewWindow(url, request.isUserInitiated(), policy_), url);
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

MailWebPage::~MailWebPage()
{
    // Detaches the interceptor while the page is still whole; as a child it is deleted later, by
    // the base destructor.
    setUrlRequestInterceptor(nullptr);
}

void MailWebPage::setPolicy(const BrowserPolicy& policy)
{
    // Only the script setting follows the policy. The other fields take effect through policy_,
    // which the decision functions get with each later request.
    policy_ = policy;
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, policy.scriptsAllowed);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
}

void MailWebPage::noteUserInput()
{
    lastInput_.start();
}

bool MailWebPage::userInputRecent() const
{
    // A timer that was never started or was invalidated has no usable elapsed time, so validity is
    // tested first. Input 1000 ms ago still counts, 1001 ms ago no longer does.
    return lastInput_.isValid() && lastInput_.elapsed() <= kUserInputWindowMs;
}

bool MailWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const NavigationRequest request{url, KindOf(type), isMainFrame, userInputRecent()};
    const NavigationDecision decision = DecideNavigation(request, ownPage_, policy_);
    // Links for the desktop or the editor are handed over here, and the false returned below then
    // keeps the engine from following them too.
    carryOut(decision, url);
    return decision == NavigationDecision::Load;
}

void MailWebPage::carryOut(NavigationDecision decision, const QUrl& url)
{
    if (onDecision)
        onDecision(DecisionName(decision) + QLatin1Char(' ') + url.toString());
    // Load and Refuse need no action here. For the other two the timer is cleared before the
    // callback runs: with a click at 0 ms and a link opened at 40 ms, a second navigation at 60 ms
    // finds no recent input.
    if (decision == NavigationDecision::OpenExternally || decision == NavigationDecision::OpenMailto) {
        // One click opens once.
        lastInput_.invalidate();
        const auto& target = decision == NavigationDecision::OpenExternally ? openExternally : openMailto;
        if (target)
            target(url);
    }
}

QWebEnginePage* MailWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void MailWebPage::javaScriptAlert(const QUrl&, const QString&) {}

bool MailWebPage::javaScriptConfirm(const QUrl&, const QString&)
{
    return false;
}

bool MailWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    // False means cancelled, and the result string is left untouched.
    return false;
}

QStringList MailWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {};
}

// ------------------------------------------------------------------------------ MailBrowser

MailBrowser::MailBrowser(QWidget* parent) : QWebEngineView(parent)
{
    // The page is a child of the view, so it is still alive in the body of ~MailBrowser(), which
    // asks it for its address.
    page_ = new MailWebPage(this);
    setPage(page_);
    setAcceptDrops(false);
    // The lambda reads urls_ at the time of the click, so the opener may be set or replaced later;
    // without one the link is dropped.
    page_->openExternally = [this](const QUrl& url) {
        if (urls_)
            urls_->openUrl(url);
    };
    page_->openMailto = [this](const QUrl& url) {
        if (mailto)
            mailto(url);
    };
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Only the loads of our own page count (a refused navigation may report one too).
        if (!IsOwnPage(info.url(), page_->ownPage()))
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            loaded_ = false;
            return;
        }
        // Stopped and failed loads end here as well, so loaded_ means finished, not successful;
        // the signal's argument tells the two apart.
        loaded_ = true;
        emit pageFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    connect(this, &QWebEngineView::printFinished, this, [this](bool ok) {
        // The callback is moved out and the member cleared before the call, so `done` may itself
        // start the next print through printOn().
        auto done = std::move(printDone_);
        printDone_ = nullptr;
        if (done)
            done(ok);
    });
    Browsers().append(this);
}

MailBrowser::~MailBrowser()
{
    Browsers().removeAll(this);
    if (!page_->ownPage().isEmpty())
        MailPages().withdraw(page_->ownPage());
}

void MailBrowser::setPolicy(const BrowserPolicy& policy)
{
    page_->setPolicy(policy);
}

void MailBrowser::showContent(MailPageContent content)
{
    // This must be a copy: ownPage() returns a reference, and setOwnPage() below would change the
    // address still to be withdrawn.
    const QUrl before = page_->ownPage();
    const QUrl url = MailPages().publish(std::move(content));
    // Set before load(), because the navigation and resource decisions compare against this
    // address.
    page_->setOwnPage(url);
    loaded_ = false;
    if (!before.isEmpty())
        MailPages().withdraw(before);
    // With pages switched off the content stays published and pageUrl() names it, but a later
    // setPolicy() does not load it.
    if (page_->policy().pagesShown)
        page_->load(url);
}

void MailBrowser::showNothing()
{
    const QUrl before = page_->ownPage();
    page_->setOwnPage(QUrl());
    loaded_ = false;
    if (!before.isEmpty())
        MailPages().withdraw(before);
    page_->setHtml(QString());
}

void MailBrowser::printOn(QPrinter* printer, std::function<void(bool)> done)
{
    // A second call during a print gets false at once and leaves the first callback in place.
    if (printDone_) {  // one print at a time
        if (done)
            done(false);
        return;
    }
    printDone_ = std::move(done);
    print(printer);
}

QList<MailBrowser*> MailBrowser::browsers()
{
    return Browsers();
}

void MailBrowser::SetOfflineMode(bool offline)
{
    for (MailBrowser* b : Browsers()) {
        // Changes one field in a copy, so each browser keeps the rest of its own policy.
        BrowserPolicy p = b->policy();
        p.offline = offline;
        b->setPolicy(p);
    }
}

void MailBrowser::contextMenuEvent(QContextMenuEvent* event)
{
    // Copying only: no navigation, no saving, no source view, no new windows.
    QMenu menu(this);
    // The request can be null, and the menu then offers Select All alone.
    if (QWebEngineContextMenuRequest* request = lastContextMenuRequest()) {
        if (!request->selectedText().isEmpty())
            menu.addAction(pageAction(QWebEnginePage::Copy));
        if (request->linkUrl().isValid())
            menu.addAction(pageAction(QWebEnginePage::CopyLinkToClipboard));
    }
    menu.addAction(pageAction(QWebEnginePage::SelectAll));
    menu.exec(event->globalPos());
}

bool MailBrowser::event(QEvent* event)
{
    // The engine's input widget is a child of the view, made when it first shows a page.
    if (event->type() == QEvent::ChildAdded)
        watchInput(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::event(event);
}

void MailBrowser::watchInput(QObject* child)
{
    // The child may still be under construction when ChildAdded arrives, so nothing beyond its
    // being a widget is asked.
    if (child && child->isWidgetType())
        child->installEventFilter(this);
}

bool MailBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches; events go on to the engine. Press and release both restart the
    // timer, so a button held for 3 seconds still counts from its release.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        page_->noteUserInput();
        break;
    case QEvent::KeyPress: {
        // The keys that follow a link.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            page_->noteUserInput();
        break;
    }
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

}  // namespace vexo
