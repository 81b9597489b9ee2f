#pragma once
// `MailBrowser`: the browser view every mail browser of the program uses, and `MailWebPage`, its
// page. The page follows a `BrowserPolicy` (mainwindow/browser/browser_policy.h): scripts as the
// policy says, plugins, file access, drops, pings and script windows never; every navigation
// decided by DecideNavigation (its own page loads, a user's click on a web link opens the
// desktop's browser, a mail link our editor, the rest is refused); every request for a part of
// the page decided by AllowResourceRequest (the remote-content rule). Script dialogs, permission
// requests and downloads are refused without a window.
//
// Use: make a MailBrowser, give it its policy (setPolicy), the opener of web links and the
// mailto seam, then showContent() a page. The reading pane, the viewers, the editor, the feed
// page and the print page each take one with a policy of their own.

#include "mainwindow/browser/browser_policy.h"
#include "ui/browser/mail_page_scheme.h"

#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QPrinter;

namespace vexo {

class UrlOpener;
class MailRequestInterceptor;

class MailWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MailWebPage(QObject* parent = nullptr);
    ~MailWebPage() override;

    void setPolicy(const BrowserPolicy& policy);
    const BrowserPolicy& policy() const { return policy_; }

    // The page this browser shows (its own loads are recognised by this exact address).
    void setOwnPage(const QUrl& page) { ownPage_ = page; }
    const QUrl& ownPage() const { return ownPage_; }

    // A click or key press of the user on the view; a navigation soon after it counts as the
    // user's.
    void noteUserInput();
    bool userInputRecent() const;

    // Where what leaves the browser goes. Empty: nothing happens.
    std::function<void(const QUrl&)> openExternally;
    std::function<void(const QUrl&)> openMailto;

    // Every decision taken, for the log of a test: "load <url>", "refuse <url>", ...
    std::function<void(const QString&)> onDecision;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& origin, const QString& text) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value, QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& types) override;

private:
    void carryOut(NavigationDecision decision, const QUrl& url);

    BrowserPolicy policy_;
    QUrl ownPage_;
    QElapsedTimer lastInput_;
    MailRequestInterceptor* interceptor_ = nullptr;
};

class MailBrowser : public QWebEngineView {
    Q_OBJECT
public:
    explicit MailBrowser(QWidget* parent = nullptr);
    ~MailBrowser() override;

    MailWebPage* mailPage() const { return page_; }

    void setPolicy(const BrowserPolicy& policy);
    const BrowserPolicy& policy() const { return page_->policy(); }

    // Web links go to `urls` (the desktop's browser); mail links to `mailto`.
    void setUrlOpener(UrlOpener* urls) { urls_ = urls; }
    std::function<void(const QUrl&)> mailto;

    // Publishes the page and loads it; the page shown before is withdrawn. Nothing loads while
    // the policy shows no pages.
    void showContent(MailPageContent content);
    // An empty page; the page shown before is withdrawn.
    void showNothing();
    // The address of the page shown (empty when none), and whether it has finished loading.
    QUrl pageUrl() const { return page_->ownPage(); }
    bool pageLoaded() const { return loaded_; }

    // Prints the page on `printer` (which must live until `done` runs); `done` gets the result.
    void printOn(QPrinter* printer, std::function<void(bool ok)> done);

    // Every browser that exists, and offline mode switched in all of them at once.
    static QList<MailBrowser*> browsers();
    static void SetOfflineMode(bool offline);

signals:
    // The page shown has finished loading (`ok` false when it failed).
    void pageFinished(bool ok);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchInput(QObject* child);

    MailWebPage* page_ = nullptr;
    UrlOpener* urls_ = nullptr;
    bool loaded_ = false;
    std::function<void(bool)> printDone_;
};

}  // namespace vexo
