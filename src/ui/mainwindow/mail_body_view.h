#pragma once
// The body of a shown mail, as the reading pane and the viewer windows show it: the plain-text
// view `RichEdit1` (the link-detecting text view) and the browser `EmbeddedWB1` (made when it is
// first needed) in one stack, the page the browser shows and the policy it follows. Links
// clicked in the text view follow the same policy: web links go to the desktop's browser, mail
// links to `openMailto`, anything else nowhere.
//
// Also the attachment list both show under the body (`ListView1`).

#include "mainwindow/browser/browser_policy.h"
#include "mainwindow/html/html_text.h"
#include "platform/window_routines.h"
#include "ui/browser/mail_page_scheme.h"

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <functional>

class QListWidget;
class QMenu;

namespace vexo {

class LinkTextView;
class MailBrowser;
class UrlOpener;

class MailBodyView : public QStackedWidget {
    Q_OBJECT
public:
    MailBodyView(UrlOpener* urls, QWidget* parent = nullptr);

    LinkTextView* textView() const { return text_; }
    MailBrowser* browser();  // made when first needed
    MailBrowser* existingBrowser() const { return browser_; }
    bool htmlViewShown() const;
    void showTextView();
    void showBrowserView();

    // The policy of the mail shown: the browser's and the text view's links'. Set on the
    // browser at once when it exists.
    const BrowserPolicy& policy() const { return policy_; }
    void setPolicy(const BrowserPolicy& policy);

    // The page of the mail shown; the browser loads it at the next loadPage().
    void setPage(MailPageContent page);
    const MailPageContent& page() const { return page_; }
    // Shows the page in the browser (published once; shown again as it is), or nothing while
    // the policy shows no pages.
    void loadPage();
    // Another page in the browser (a print page), under its own policy; the mail's page loads
    // anew at the next loadPage().
    void showOtherPage(MailPageContent content, const BrowserPolicy& policy);
    // No page at all.
    void clearPage();

    // Where a mail link goes (our editor); empty: nowhere.
    std::function<void(const QUrl&)> openMailto;
    // The pop-up menu of the text view (`PopupMenu6`), opened by the right mouse button.
    QPointer<QMenu> textMenu;

signals:
    // The browser's page has finished loading.
    void pageFinished(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openTextLink(const QString& link);

    UrlOpener* urls_ = nullptr;
    LinkTextView* text_ = nullptr;
    MailBrowser* browser_ = nullptr;
    BrowserPolicy policy_;
    MailPageContent page_;
    bool pageCurrent_ = false;  // the browser holds page_
};

// The page of a rendered mail: the bytes of its HTML file, or its text made a page of its own
// (escaped, UTF-8), never the text read as HTML; the pictures among `savedFiles` are reachable at
// `linkFolder` + their name ("temp/" for a page in the profile folder, "" for one beside them).
MailPageContent RenderedMailPage(bool hasHtml, const QString& htmlFile, const QString& text,
                                 const QStringList& savedFiles, const QString& linkFolder, const EditorFont& font);
// A text file read by its byte-order mark (ANSI without one); empty when it cannot be read.
QString ReadTextFileWithBom(const QString& path);

// The attachment list `ListView1`: names in rows that wrap, several selected at once, two rows
// high.
QListWidget* MakeAttachmentList(QWidget* parent);
// Fills it with the names, each with the icon of its extension.
void FillAttachmentList(QListWidget* list, const QList<QByteArray>& names, FileIconCache& icons);
// The names of its selected rows in list order; none while it is disabled.
QStringList SelectedAttachmentNames(const QListWidget* list);

}  // namespace vexo
