#pragma once
// `TNFForm` "News feeds": the feed names `ListBox1` (sorted) with the pop-up Refresh, Add and
// Delete, the timed check's "Check all X minutes for updates:" `CheckBox1` and its minutes
// `Edit1`, the caption bar `Panel4` with the name of the feed shown, and the feed page
// `EmbeddedWB1`. A click on a name shows that feed; while it is fetched the list is disabled.
// The window lives for the whole program; each login gives it its feeds.

#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QSplitter;

namespace vexo {

class MailBrowser;
class NewsFeeds;
class UrlOpener;
class UserPrompt;

class NewsFeedsWindow : public QWidget {
    Q_OBJECT
public:
    explicit NewsFeedsWindow(QWidget* parent = nullptr);
    ~NewsFeedsWindow() override;

    // The login's feeds (null after the logout: an empty list).
    void setFeeds(NewsFeeds* feeds);
    NewsFeeds* feeds() const;
    void setPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    // Where links clicked in the feed page are opened.
    void setUrlOpener(UrlOpener* urls) { urls_ = urls; }
    // The check box and the minutes box from the feeds' settings (after they are loaded).
    void showSettings();

    // The commands.
    QString selectedName() const;
    void showSelectedFeed(bool refresh = false);   // a click on a name; "Refresh"
    void addFeed();                                // "Add"
    void deleteSelectedFeed();                     // "Delete"
    void setCheckOn(bool on);                      // CheckBox1 clicked
    void setMinutesText(const QString& text);      // Edit1 changed

    // The page last put into the feed page (empty before the first feed).
    const QString& pageHtml() const { return pageHtml_; }

    QListView* nameList() const { return names_; }         // ListBox1
    QCheckBox* checkBox() const { return check_; }         // CheckBox1
    QLineEdit* minutesEdit() const { return minutes_; }    // Edit1
    QLabel* captionPanel() const { return caption_; }      // Panel4
    MailBrowser* page() const { return page_; }            // EmbeddedWB1
    QMenu* namesMenu() const { return menu_; }             // PopupMenu1

signals:
    // The feed page has finished loading the page it was given.
    void pageShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage(const QString& html, const QString& error);
    void selectName(const QString& name);
    // The name of the feed shown now (empty when none).
    QString shownFeedName() const;

    QPointer<NewsFeeds> feeds_;
    UserPrompt* prompt_ = nullptr;
    UrlOpener* urls_ = nullptr;
    QString pageHtml_;
    QString shownName_;

    QListView* names_;
    QCheckBox* check_;
    QLineEdit* minutes_;
    QLabel* caption_;
    MailBrowser* page_;
    QMenu* menu_;
    QAction* refresh_;
    QAction* add_;
    QAction* delete_;
};

}  // namespace vexo
