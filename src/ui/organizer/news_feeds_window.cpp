/*
 * Lets the user read news feeds, with the feed names on the left and the page of the chosen feed
 * on the right. The window keeps no feed list of its own: a click, Enter or a menu command goes to
 * the bound NewsFeeds, whose signals come back to set the caption, fill the page and lock the list
 * while it is busy. setFeeds swaps that object at login and logout, and the commands do nothing
 * while there is none. shownName_ remembers which feed was asked for, so that a later answer or
 * renaming can be matched to the caption.
 */
#include "ui/organizer/news_feeds_window.h"

#include "core/charset/charset.h"
#include "core/state/user_prompt.h"
#include "organizer/news_feeds.h"
#include "platform/desktop_effects.h"
#include "organizer/feed_page.h"
#include "ui/browser/mail_browser.h"
#include "ui/common/dialog_parts.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStringListModel>
#include <QVBoxLayout>

namespace vexo {

NewsFeedsWindow::NewsFeedsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("NFForm"));
    setWindowTitle(QStringLiteral("News feeds"));

    names_ = NamedControl<QListView>(this, "ListBox1");
    names_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    names_->setSelectionMode(QAbstractItemView::SingleSelection);
    names_->setContextMenuPolicy(Qt::CustomContextMenu);
    names_->setModel(new QStringListModel(names_));
    // eventFilter makes Enter in the list act like a click on the selected name.
    names_->installEventFilter(this);

    check_ = NamedControl<QCheckBox>(this, "CheckBox1");
    check_->setText(QStringLiteral("Check all X minutes for updates:"));
    minutes_ = NamedControl<QLineEdit>(this, "Edit1");
    minutes_->setText(QStringLiteral("3"));
    // Whole minutes only; 0 switches the timed check off.
    minutes_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), minutes_));
    // Room for seven zeros plus 12 pixels, one digit more than the six the validator lets in.
    minutes_->setMaximumWidth(minutes_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);

    caption_ = NamedControl<QLabel>(this, "Panel4");
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFrameShape(QFrame::StyledPanel);
    caption_->setAutoFillBackground(true);
    caption_->setBackgroundRole(QPalette::Mid);
    caption_->setForegroundRole(QPalette::BrightText);
    QFont captionFont = caption_->font();
    captionFont.setBold(true);
    caption_->setFont(captionFont);
    caption_->setContentsMargins(4, 3, 4, 3);

    // The feed page: its pictures load, its scripts never run; a click on a web link opens the
    // user's browser, every other navigation is cancelled.
    page_ = NamedControl<MailBrowser>(this, "EmbeddedWB1");
    BrowserPolicy policy;
    policy.scriptsAllowed = false;
    policy.linksAllowed = true;
    policy.offline = false;
    page_->setPolicy(policy);
    // urls_ is read when a link is clicked, so setUrlOpener may come after construction; without
    // an opener the click does nothing. The flag is a local that starts false for each link, so
    // nothing carries over from an earlier one.
    page_->mailPage()->openExternally = [this](const QUrl& url) {
        bool feedViewNavigating = false;
        if (DecideFeedNavigation(url, feedViewNavigating) == FeedNavigation::OpenExternally && urls_)
            urls_->openUrl(url);
    };
    page_->mailPage()->openMailto = nullptr;
    connect(page_, &MailBrowser::pageFinished, this, [this](bool) { emit pageShown(); });

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    refresh_ = menu_->addAction(QStringLiteral("Refresh"));
    refresh_->setObjectName(QStringLiteral("Refresh1"));
    menu_->addSeparator();
    add_ = menu_->addAction(QStringLiteral("Add"));
    add_->setObjectName(QStringLiteral("Add1"));
    delete_ = menu_->addAction(QStringLiteral("Delete"));
    delete_->setObjectName(QStringLiteral("Delete1"));

    // The feed names with the timed check below them; the caption bar over the page.
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(names_, 1);
    leftLayout->addWidget(check_);
    auto* minutesRow = new QHBoxLayout;
    minutesRow->addWidget(minutes_);
    minutesRow->addStretch();
    leftLayout->addLayout(minutesRow);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(caption_);
    rightLayout->addWidget(page_, 1);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Only the page side has a stretch factor, so widening the window widens the page and leaves
    // the name list as it is.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 650});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Bound to clicked rather than to a selection change, so moving through the names with the
    // arrow keys fetches nothing until Enter is pressed.
    connect(names_, &QAbstractItemView::clicked, this, [this] { showSelectedFeed(); });
    // For a scrolling view the position comes in viewport coordinates, so the viewport does the
    // mapping to the screen.
    connect(names_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->popup(names_->viewport()->mapToGlobal(pos)); });
    // Refresh works on the selected name, which need not be the feed shown at the moment.
    connect(refresh_, &QAction::triggered, this, [this] { showSelectedFeed(true); });
    connect(add_, &QAction::triggered, this, &NewsFeedsWindow::addFeed);
    connect(delete_, &QAction::triggered, this, &NewsFeedsWindow::deleteSelectedFeed);
    connect(check_, &QCheckBox::clicked, this, &NewsFeedsWindow::setCheckOn);
    connect(minutes_, &QLineEdit::textEdited, this, &NewsFeedsWindow::setMinutesText);
    // A box left empty shows the minutes in use again.
    connect(minutes_, &QLineEdit::editingFinished, this, [this] {
        if (minutes_->text().isEmpty())
            showSettings();
    });
    resize(900, 600);
}

NewsFeedsWindow::~NewsFeedsWindow() = default;

// Null also after the feeds object has been destroyed, since QPointer clears itself. The body
// stands here because QPointer needs the complete NewsFeeds type to hand out the raw pointer.
NewsFeeds* NewsFeedsWindow::feeds() const
{
    return feeds_;
}

void NewsFeedsWindow::setFeeds(NewsFeeds* feeds)
{
    // Drops every connection from the former feeds to this window, so a late answer cannot fill
    // the page, and binding the same object twice does not double the handlers.
    if (feeds_)
        disconnect(feeds_, nullptr, this, nullptr);
    feeds_ = feeds;
    shownName_.clear();
    caption_->clear();
    // The former feeds may have been busy when they were let go; their busyChanged(false) no
    // longer arrives here, so the list is enabled by hand.
    names_->setEnabled(true);
    if (!feeds_) {
        names_->setModel(new QStringListModel(names_));
        showPage(QString(), QString());
        return;
    }
    // setModel makes a new selection model and does not delete the one before it, so the old one
    // is kept aside and deleted after the switch.
    QItemSelectionModel* oldSelection = names_->selectionModel();
    names_->setModel(feeds_->names());
    delete oldSelection;
    connect(feeds_, &NewsFeeds::captionChanged, this, [this](const QString& caption) { caption_->setText(caption); });
    connect(feeds_, &NewsFeeds::pageReady, this, &NewsFeedsWindow::showPage);
    connect(feeds_, &NewsFeeds::busyChanged, this, [this](bool busy) { names_->setEnabled(!busy); });
    // The feed shown stays selected under its new name (its channel title), which the caption
    // takes too.
    connect(feeds_, &NewsFeeds::namesChanged, this, [this] {
        const QString name = shownFeedName();
        if (name.isEmpty())
            return;
        // The caption follows only while it is exactly the old name: with shownName_ "Feed A", "
        // Feed A" becomes " World News", but " Feed A - no answer" keeps its error text.
        if (name != shownName_ && caption_->text() == QStringLiteral(" ") + shownName_)
            caption_->setText(QStringLiteral(" ") + name);
        shownName_ = name;
        selectName(name);
    });
    showSettings();
}

void NewsFeedsWindow::showSettings()
{
    // Keeps this refill from being signalled as a change. The handlers that store settings hang on
    // clicked and textEdited, which setChecked and setText do not emit, so nothing is written back
    // either.
    const QSignalBlocker blockCheck(check_);
    const QSignalBlocker blockMinutes(minutes_);
    if (!feeds_)
        return;
    check_->setChecked(feeds_->settings().checkOn);
    minutes_->setText(QString::fromLatin1(feeds_->settings().minutesText));
}

QString NewsFeedsWindow::selectedName() const
{
    const QModelIndexList selected = names_->selectionModel() ? names_->selectionModel()->selectedRows() : QModelIndexList();
    return selected.isEmpty() ? QString() : selected.first().data().toString();
}

// Searches by address, because the name of a feed can change while it is shown. The stored name is
// in bytes and is converted to match the strings of the list.
QString NewsFeedsWindow::shownFeedName() const
{
    if (!feeds_ || feeds_->currentFeedUrl().isEmpty())
        return QString();
    for (const FeedEntry& e : feeds_->feeds().entries())
        if (e.address == feeds_->currentFeedUrl())
            return AnsiToUnicode(e.name);
    return QString();
}

void NewsFeedsWindow::selectName(const QString& name)
{
    if (!feeds_ || name.isEmpty())
        return;
    const QStringList names = feeds_->names()->stringList();
    const int row = int(names.indexOf(name));
    // Setting the current row selects it without a clicked signal, so the feed is not fetched
    // again. A name not in the list leaves the selection alone.
    if (row >= 0)
        names_->setCurrentIndex(feeds_->names()->index(row));
}

void NewsFeedsWindow::showSelectedFeed(bool refresh)
{
    const QString name = selectedName();
    if (!feeds_ || name.isEmpty())
        return;
    // Set before the request, so that showPage finds the right name for an error text whenever the
    // answer comes.
    shownName_ = name;
    feeds_->showFeed(name, refresh);
}

void NewsFeedsWindow::addFeed()
{
    // The prompt is required here, not just for reporting: the feeds object is handed it to carry
    // out the adding.
    if (!feeds_ || !prompt_)
        return;
    const WriteResult r = feeds_->addFeed(*prompt_);
    if (!r)
        prompt_->inform(r.error);
}

// Acts on the selected name, not on the feed shown; without a prompt a failure passes silently.
void NewsFeedsWindow::deleteSelectedFeed()
{
    const QString name = selectedName();
    if (!feeds_ || name.isEmpty())
        return;
    const WriteResult r = feeds_->deleteFeed(name);
    if (!r && prompt_)
        prompt_->inform(r.error);
}

void NewsFeedsWindow::setCheckOn(bool on)
{
    if (!feeds_)
        return;
    const WriteResult r = feeds_->setCheckEnabled(on);
    if (!r && prompt_)
        prompt_->inform(r.error);
}

// Runs at every keystroke: typing 15 into an emptied box hands over "1" and then "15".
void NewsFeedsWindow::setMinutesText(const QString& text)
{
    // While the box is empty the minutes in use stay.
    if (!feeds_ || text.isEmpty())
        return;
    if (const auto error = feeds_->setMinutesText(text); error && prompt_)
        prompt_->inform(*error);
}

// Receives each pageReady answer, and is called with two empty strings to blank the page when the
// feeds go. An empty page still replaces pageHtml_, so pageHtml() never returns the page of an
// earlier feed.
void NewsFeedsWindow::showPage(const QString& html, const QString& error)
{
    pageHtml_ = html;
    // A feed that could not be read shows the empty page frame; the caption says why.
    caption_->setToolTip(error);
    // Gives, for example, " Feed A - no answer". Without a requested name the caption stays as it
    // is and the error is in the tool tip alone.
    if (!error.isEmpty() && !shownName_.isEmpty())
        caption_->setText(QStringLiteral(" ") + shownName_ + QStringLiteral(" - ") + error);
    if (html.isEmpty()) {
        page_->showNothing();
        return;
    }
    MailPageContent content;
    content.html = html.toUtf8();
    // The charset must agree with the toUtf8 conversion above, or letters outside ASCII would show
    // wrongly.
    content.mimeType = "text/html; charset=utf-8";
    content.name = QStringLiteral("news.html");
    page_->showContent(std::move(content));
}

bool NewsFeedsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == names_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            showSelectedFeed();
            // The key is used up here and does not reach the list's own handling; other keys go on
            // as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vexo
