/*
 * Shows one feed at a time as a page and, on a timer, reads the whole feed list for items that the
 * previous round did not have. The two kinds of download use separate work files and separate
 * state, so a check can run while a page is loading. A check gathers pairs feed by feed through a
 * chain of finished handlers, compares them with the history and then replaces it. The history
 * starts empty, so the first check of a run reports every distinct item it reads.
 */
#include "organizer/news_feeds.h"

#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "organizer/list_sorting.h"

namespace vexo {

QList<FeedItemPair> NewFeedItems(const QList<FeedItemPair>& previous, const QList<FeedItemPair>& current)
{
    QList<FeedItemPair> out;
    // The second test drops repeats inside `current` itself: previous A with current A, B, B gives
    // one B.
    for (const FeedItemPair& p : current)
        if (!previous.contains(p) && !out.contains(p))
            out << p;
    return out;
}

QList<QByteArray> FeedPopupLines(const QList<FeedItemPair>& items)
{
    QList<QByteArray> lines;
    // Each item adds exactly three entries, so two items give six; without line breaks a title or
    // name stays within its own entry.
    for (const FeedItemPair& p : items)
        lines << QByteArrayLiteral("Rss") << RemoveLineBreaks(p.title) << RemoveLineBreaks(p.feedName);
    return lines;
}

NewsFeeds::NewsFeeds(Session& session, QObject* parent)
    : QObject(parent), session_(session), feeds_(session.dataFolder(), &session)
{
    // Three minutes, held until load() applies the saved settings. The timer is not started here.
    timer_.setInterval(180000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        checkFeedsForNewItems();
        // This save does not wait for the check, which goes on in the download handlers.
        SaveFeedSettings(session_.dataFolder(), settings_, &session_);
    });
}

QString NewsFeeds::workFile(const char* name) const
{
    return session_.filePath(QStringLiteral("temp/")) + QString::fromLatin1(name);
}

void NewsFeeds::refillNames()
{
    names_.setStringList(feeds_.names());
    emit namesChanged();
}

void NewsFeeds::applyTimer()
{
    if (settings_.timerRuns()) {
        timer_.setInterval(settings_.intervalMs());
        // A running QTimer takes the new interval by itself and counts from the start again, so
        // start() is needed only for a stopped one.
        if (!timer_.isActive())
            timer_.start();
    } else {
        // Qt fires a 0 ms timer continuously: 0 minutes is a stopped timer.
        timer_.stop();
        if (settings_.intervalMs() > 0)
            timer_.setInterval(settings_.intervalMs());
    }
}

void NewsFeeds::load()
{
    feeds_.LoadFeedList();
    refillNames();
    settings_ = LoadFeedSettings(session_.dataFolder());
    applyTimer();
}

WriteResult NewsFeeds::setCheckEnabled(bool on)
{
    // The switch takes effect before the save and stays in effect for this run when the file
    // cannot be written.
    settings_.checkOn = on;
    applyTimer();
    return SaveFeedSettings(session_.dataFolder(), settings_, &session_);
}

std::optional<QString> NewsFeeds::setMinutesText(const QString& text)
{
    const QByteArray minutes = UnicodeToAnsi(text);
    // Tested before anything is assigned, so a bad text changes nothing. An error from the save
    // further down is different: the new interval is then already running.
    if (!FeedSettings::IntervalMs(minutes))
        return QStringLiteral("'%1' is not a valid whole number.").arg(text);
    settings_.minutesText = minutes;
    applyTimer();
    const WriteResult saved = SaveFeedSettings(session_.dataFolder(), settings_, &session_);
    if (!saved)
        return saved.error;
    return std::nullopt;
}

void NewsFeeds::showFeed(const QString& name, bool refresh)
{
    if (name.isEmpty())
        return;
    emit captionChanged(QStringLiteral(" ") + name);
    // An empty current address makes the comparison below fail, so the same feed is loaded again.
    if (refresh)
        currentUrl_.clear();
    const QByteArray address = feeds_.FeedUrl(name);
    if (address == currentUrl_)
        return;
    currentUrl_ = address;
    if (showing_) {
        // The page asked for last is the one shown: the earlier download is dropped unseen.
        disconnect(showing_, nullptr, this, nullptr);
        showing_->abort();
    }
    FeedDownload* download = fetcher_.fetch(QUrl(QString::fromLatin1(address)), workFile("news.xml"));
    showing_ = download;
    emit busyChanged(true);
    connect(download, &FeedDownload::finished, this, [this, download, address](const FeedFetchResult& r) {
        // Cleared before the signals below, so a slot that asks busy() sees this download as
        // ended.
        if (showing_ == download)
            showing_ = nullptr;
        QString error = r.error;
        std::optional<FeedDocument> doc;
        if (r.ok)
            doc = ParseFeed(r.body, &error);
        emit pageReady(BuildFeedPage(doc ? &*doc : nullptr), doc ? QString() : error);
        // The feed is named after its channel title from now on.
        bool renamed = false;
        // The captured address names the feed that was read; currentUrl_ may have changed if a
        // slot of pageReady() asked for another feed.
        if (doc)
            feeds_.SetFeedName(doc->channelTitle, QString::fromLatin1(address), &renamed);
        if (renamed)
            refillNames();
        // A slot may have started another feed meanwhile; the window then stays busy until that
        // one ends.
        if (!showing_)
            emit busyChanged(false);
    });
}

WriteResult NewsFeeds::addFeed(UserPrompt& prompt)
{
    QString answer;
    if (!prompt.askText(QStringLiteral("URL"), QStringLiteral("URL:"), answer))
        return WriteResult();
    return addFeed(answer);
}

WriteResult NewsFeeds::addFeed(const QString& address)
{
    const QString a = SingleLineText(address);
    if (a.isEmpty())
        return WriteResult();
    // The address doubles as the name until the feed is first shown and its channel title replaces
    // it.
    const WriteResult r = feeds_.SetFeedName(a, a);
    feeds_.LoadFeedList();
    refillNames();
    return r;
}

WriteResult NewsFeeds::deleteFeed(const QString& name)
{
    bool removed = false;
    const WriteResult r = feeds_.DeleteFeed(name, &removed);
    if (removed)
        refillNames();
    return r;
}

void NewsFeeds::checkFeedsForNewItems()
{
    if (checking())
        return;
    // Every feed of the list once (two feeds of one name are both read), one download at a time
    // in list order, into the second work file.
    checkEntries_ = feeds_.entries();
    collecting_.clear();
    // One more than the feeds, for the closing step: with three feeds the count goes from 4 to 1
    // and the end sets 0. An empty list thus still counts as a running check until it is closed.
    checkPending_ = int(checkEntries_.size()) + 1;
    checkNext(0);
}

void NewsFeeds::checkNext(int i)
{
    if (i >= checkEntries_.size()) {
        const QList<FeedItemPair> fresh = NewFeedItems(history_, collecting_);
        if (!fresh.isEmpty())
            session_.lists().newMailPopupList.append(FeedPopupLines(fresh));
        // Only this round's pairs are kept. A feed that could not be read leaves none, so its
        // items count as new at the next check that reads it.
        history_ = collecting_;
        collecting_.clear();
        checkPending_ = 0;
        if (!fresh.isEmpty())
            emit newItemsAnnounced(int(fresh.size()));
        emit checkFinished();
        return;
    }
    const FeedEntry entry = checkEntries_[i];
    FeedDownload* d = fetcher_.fetch(QUrl(QString::fromLatin1(entry.address)), workFile("news2.xml"));
    connect(d, &FeedDownload::finished, this, [this, entry, i](const FeedFetchResult& r) {
        if (r.ok) {
            if (const auto doc = ParseFeed(r.body)) {
                for (const FeedItem& item : doc->items)
                    collecting_ << FeedItemPair{entry.name, SingleLineText(item.title).toUtf8()};
            }
        }
        // Reached after a failed download or parse too, so one bad feed does not end the round.
        --checkPending_;
        checkNext(i + 1);
    });
}

}  // namespace vexo
