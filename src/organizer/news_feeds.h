#pragma once
// The data side of the news-feeds window (`TNFForm`): the feed list and its sorted names, showing
// a feed as a page, adding and deleting feeds, the timer's settings, and the timed check that
// announces items not seen at the previous check through the new-mail pop-up list.
//
// Downloads run in the background (the window stays usable); while a feed is being shown the
// window keeps its name list disabled (busyChanged).

#include "organizer/feed_fetcher.h"
#include "organizer/feed_list.h"
#include "organizer/feed_page.h"

#include <QObject>
#include <QPointer>
#include <QStringListModel>
#include <QTimer>

namespace vexo {

class Session;
class UserPrompt;

// One (feed name, item title) pair of a timed check.
struct FeedItemPair {
    QByteArray feedName;  // ANSI, as in RSSList.dat
    QByteArray title;     // UTF-8, on one line
    bool operator==(const FeedItemPair&) const = default;
};

// The pairs of `current` not in `previous` (same name and title), each once, in order.
QList<FeedItemPair> NewFeedItems(const QList<FeedItemPair>& previous, const QList<FeedItemPair>& current);
// The new-mail pop-up's lines for them: "Rss", the item title and the feed name, per item.
QList<QByteArray> FeedPopupLines(const QList<FeedItemPair>& items);

class NewsFeeds : public QObject {
    Q_OBJECT
public:
    explicit NewsFeeds(Session& session, QObject* parent = nullptr);

    FeedFetcher& fetcher() { return fetcher_; }
    FeedList& feeds() { return feeds_; }
    // The window's name list (`ListBox1`), sorted.
    QStringListModel* names() { return &names_; }

    // Start-up: `LoadFeedList` and `LoadFeedSettings` (the timer switched and set by them).
    void load();

    // "Check all X minutes for updates:" and the minutes box. A minutes text that is no whole
    // number leaves the interval and RssSettings.dat as they were and gives the error to show.
    const FeedSettings& settings() const { return settings_; }
    WriteResult setCheckEnabled(bool on);
    std::optional<QString> setMinutesText(const QString& text);
    QTimer& timer() { return timer_; }

    // A click on a name, and "Refresh" (forced: shown again even when it is the feed shown).
    // The caption becomes a blank and the name; the page and the new name follow when the
    // download ends.
    void showFeed(const QString& name, bool refresh = false);
    bool busy() const { return showing_ != nullptr; }
    QByteArray currentFeedUrl() const { return currentUrl_; }

    // "Add": asks for the address (caption "URL", prompt "URL:"), adds it under its address.
    WriteResult addFeed(UserPrompt& prompt);
    WriteResult addFeed(const QString& address);
    // "Delete": the first feed of the name.
    WriteResult deleteFeed(const QString& name);

    // `CheckFeedsForNewItems` (every tick of the timer, then SaveFeedSettings): every feed is
    // read; pairs not seen at the previous check go to the pop-up list, and
    // newItemsAnnounced() asks for the pop-up. A tick while a check runs is skipped.
    void checkFeedsForNewItems();
    bool checking() const { return checkPending_ > 0; }
    const QList<FeedItemPair>& history() const { return history_; }

signals:
    void captionChanged(const QString& caption);
    // The page to show (load it with FeedViewNavigating set); the frame alone after a failure.
    void pageReady(const QString& html, const QString& error);
    void busyChanged(bool busy);
    void namesChanged();
    // `ShowNewMailNotifier`: `count` items were appended to the pop-up list.
    void newItemsAnnounced(int count);
    void checkFinished();

private:
    void refillNames();
    void checkNext(int i);
    void applyTimer();
    QString workFile(const char* name) const;

    Session& session_;
    FeedList feeds_;
    FeedFetcher fetcher_;
    QStringListModel names_;
    FeedSettings settings_;
    QTimer timer_;
    QByteArray currentUrl_;
    QPointer<FeedDownload> showing_;
    QList<FeedItemPair> history_;
    QList<FeedEntry> checkEntries_;
    QList<FeedItemPair> collecting_;
    int checkPending_ = 0;
};

}  // namespace vexo
