/*
 * Switches a mail's body between a text view and a browser made on demand, and builds the pages
 * and the attachment list shown with it. setPage and setPolicy store what belongs to the mail, and
 * loadPage later brings the browser in line with both. pageCurrent_ links these steps: it is true
 * while the browser holds the stored page, and whatever replaces the page or the browser's content
 * clears it. Showing the browser and loading its page are separate calls, so a caller needs both.
 */
#include "ui/mainwindow/mail_body_view.h"

#include "core/base/linefile.h"
#include "mainwindow/reading/reading_pane_logic.h"
#include "platform/desktop_effects.h"
#include "ui/browser/mail_browser.h"
#include "ui/widgets/link_text_view.h"

#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>

namespace vexo {

MailBodyView::MailBodyView(UrlOpener* urls, QWidget* parent) : QStackedWidget(parent), urls_(urls)
{
    text_ = new LinkTextView(this);
    text_->setObjectName(QStringLiteral("RichEdit1"));
    text_->setLineWrapMode(QTextEdit::WidgetWidth);
    // The view's own menu is off; eventFilter opens textMenu instead.
    text_->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse events of a scrolling text view arrive at its viewport, so a filter on text_ itself
    // would miss them.
    text_->viewport()->installEventFilter(this);
    addWidget(text_);
    connect(text_, &LinkTextView::urlClicked, this, &MailBodyView::openTextLink);
}

MailBrowser* MailBodyView::browser()
{
    if (!browser_) {
        browser_ = new MailBrowser(this);
        browser_->setObjectName(QStringLiteral("EmbeddedWB1"));
        browser_->setUrlOpener(urls_);
        // openMailto is looked up at the click, so it may be set or changed after the browser was
        // made.
        browser_->mailto = [this](const QUrl& url) {
            if (openMailto)
                openMailto(url);
        };
        // A policy set before the browser existed was only stored; it reaches the browser here.
        browser_->setPolicy(policy_);
        addWidget(browser_);
        connect(browser_, &MailBrowser::pageFinished, this, &MailBodyView::pageFinished);
    }
    return browser_;
}

bool MailBodyView::htmlViewShown() const
{
    // Without the null check a browser not made yet would have to be compared with the current
    // widget; the answer is false until it exists.
    return browser_ && currentWidget() == browser_;
}

void MailBodyView::showTextView()
{
    setCurrentWidget(text_);
}

void MailBodyView::showBrowserView()
{
    setCurrentWidget(browser());
}

void MailBodyView::setPolicy(const BrowserPolicy& policy)
{
    policy_ = policy;
    if (browser_)
        browser_->setPolicy(policy_);
}

void MailBodyView::setPage(MailPageContent page)
{
    page_ = std::move(page);
    // Cleared even when the new page equals the old one, so the next loadPage publishes it again.
    pageCurrent_ = false;
}

void MailBodyView::loadPage()
{
    MailBrowser* b = browser();
    // Set again each time because showOtherPage may have left its own policy on the browser.
    b->setPolicy(policy_);
    if (!policy_.pagesShown) {
        b->showNothing();
        // The browser is now empty. Were the flag left true, a later loadPage under a policy that
        // shows pages would skip publishing and leave it blank.
        pageCurrent_ = false;
        return;
    }
    if (!pageCurrent_) {
        b->showContent(page_);
        pageCurrent_ = true;
    }
}

void MailBodyView::showOtherPage(MailPageContent content, const BrowserPolicy& policy)
{
    MailBrowser* b = browser();
    b->setPolicy(policy);
    b->showContent(std::move(content));
    // Neither page_ nor policy_ was touched, so the next loadPage restores the mail's page and its
    // policy.
    pageCurrent_ = false;
}

void MailBodyView::clearPage()
{
    page_ = MailPageContent();
    pageCurrent_ = false;
    // An absent browser has nothing to clear and is not made just for that.
    if (browser_)
        browser_->showNothing();
}

void MailBodyView::openTextLink(const QString& link)
{
    // As a click on a link of the page, under the shown mail's policy.
    switch (DecideTextLink(link, policy_)) {
    case NavigationDecision::OpenExternally:
        if (urls_)
            urls_->openUrl(TextLinkUrl(link));
        break;
    case NavigationDecision::OpenMailto:
        if (openMailto)
            openMailto(TextLinkUrl(link));
        break;
    default:
        break;
    }
}

bool MailBodyView::eventFilter(QObject* watched, QEvent* event)
{
    // The release is consumed when the menu opens, so the text view does not see it. Without a
    // menu, or once the menu has been deleted and the QPointer is null, the event passes on as
    // usual.
    if (watched == text_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && textMenu) {
            textMenu->popup(text_->viewport()->mapToGlobal(mouse->position().toPoint()));
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

namespace {

bool IsPictureFile(const QString& path)
{
    // Judged by the last suffix in any letter case, not by content: "Photo.JPG" counts as a
    // picture, "photo.png.txt" does not.
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")
        || ext == QLatin1String("gif") || ext == QLatin1String("bmp");
}

}  // namespace

MailPageContent RenderedMailPage(bool hasHtml, const QString& htmlFile, const QString& text,
                                 const QStringList& savedFiles, const QString& linkFolder, const EditorFont& font)
{
    MailPageContent page;
    if (hasHtml) {
        ReadWholeFile(htmlFile, page.html);
    } else {
        page.html = PlainTextPage(text, font);
        // Set only for the page made here; a mail's own HTML keeps the default type of
        // MailPageContent.
        page.mimeType = "text/html; charset=utf-8";
    }
    for (const QString& path : savedFiles)
        if (IsPictureFile(path))
            page.files.insert(linkFolder + QFileInfo(path).fileName(), path);
    // With linkFolder "temp/", a saved file "/p/temp/a.png" is entered under "temp/a.png", the
    // relative link the page has to use.
    return page;
}

QString ReadTextFileWithBom(const QString& path)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes))
        return QString();
    return DecodeTextWithBom(bytes);
}

QListWidget* MakeAttachmentList(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("ListView1"));
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setSpacing(2);
    list->setIconSize(QSize(16, 16));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Two rows of text height plus 8, and 6 for the edges: a font height of 16 gives (16 + 8) * 2
    // + 6 = 54 pixels.
    list->setFixedHeight((list->fontMetrics().height() + 8) * 2 + 6);
    return list;
}

void FillAttachmentList(QListWidget* list, const QList<QByteArray>& names, FileIconCache& icons)
{
    list->clear();
    for (const QByteArray& name : names) {
        const QString text = QString::fromUtf8(name);
        // Constructing the item with the list appends it and gives the list ownership, so rows
        // keep the order of `names`; clear() above deleted the previous items.
        auto* item = new QListWidgetItem(text, list);
        // The last suffix picks the icon: "report.tar.gz" gets the one for "gz".
        item->setIcon(icons.icon(GetFileIconIndex(icons, QFileInfo(text).suffix())));
        item->setToolTip(text);
    }
}

QStringList SelectedAttachmentNames(const QListWidget* list)
{
    QStringList names;
    if (!list->isEnabled())
        return names;
    // Walking the rows gives list order, which selectedItems() does not promise.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            names.append(list->item(i)->text());
    return names;
}

}  // namespace vexo
