#pragma once
// The news-feed list and its settings: RSSList.dat (two lines per feed: its address, and its
// display name in the ANSI code page: the address until the feed is first shown, then the feed's
// channel title) and RssSettings.dat (whether the timed check is on, and its minutes as typed).

#include "core/base/linefile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vexo {

class Session;

inline constexpr const char* kFeedListFile = "RSSList.dat";
inline constexpr const char* kFeedSettingsFile = "RssSettings.dat";

struct FeedEntry {
    QByteArray address;
    QByteArray name;  // ANSI
};

// `FeedList`: the pairs of RSSList.dat in the order the feeds were added.
class FeedList {
public:
    // `session` (may be null) refuses saves after an aborted start-up.
    explicit FeedList(const QString& dataFolder, const Session* session = nullptr);

    // `LoadFeedList`: the pairs of the file (none when it is missing); a last line without its
    // pair is left out.
    void LoadFeedList();
    WriteResult save() const;

    const QList<FeedEntry>& entries() const { return entries_; }
    // The name list of the window: every name, sorted (letter case ignored).
    QStringList names() const;

    // `FeedUrl`: the address of the last feed of that name; empty when none.
    QByteArray FeedUrl(const QString& name) const;
    // `SetFeedName`: only when both are given: the first feed with the address gets the name,
    // or a new feed (address, name) is appended; then the file is written. Names and addresses
    // are kept on one line (line breaks and tabs become blanks, the ends trimmed).
    WriteResult SetFeedName(const QString& name, const QString& address, bool* changed = nullptr);
    // `DeleteFeed`: the first feed of that name goes; then the file is written.
    WriteResult DeleteFeed(const QString& name, bool* removed = nullptr);

private:
    QString dataFolder_;
    const Session* session_;
    QList<FeedEntry> entries_;
};

// RssSettings.dat. A missing file, or lines it lacks, keep the defaults: off, 3 minutes.
struct FeedSettings {
    bool checkOn = false;
    QByteArray minutesText = "3";

    // The timer interval of the minutes text: the whole number times 60,000 ms; nothing when the
    // text is no whole number. Minutes of 0 or less stop the timer (interval 0); large numbers
    // are held to what a timer can count.
    static std::optional<int> IntervalMs(const QByteArray& minutesText);
    // Whether the timer runs, and with which interval.
    bool timerRuns() const;
    int intervalMs() const;
};

FeedSettings LoadFeedSettings(const QString& dataFolder);
WriteResult SaveFeedSettings(const QString& dataFolder, const FeedSettings& settings, const Session* session = nullptr);

}  // namespace vexo
