/*
 * Keeps the feeds in memory as pairs of address and name bytes and rewrites the whole list file
 * after each accepted change. Names are stored in ANSI and converted to Unicode for lookup and
 * display, so callers work with Unicode names. SetFeedName and DeleteFeed change entries_ first
 * and then call save(), whose result speaks of the file alone. LoadFeedList has to run before the
 * first change, since save() writes just what entries_ holds.
 */
#include "organizer/feed_list.h"

#include "core/base/daynumber.h"
#include "core/charset/charset.h"
#include "core/profile/profile_error.h"
#include "organizer/list_sorting.h"

#include <algorithm>
#include <climits>

namespace vexo {

FeedList::FeedList(const QString& dataFolder, const Session* session) : dataFolder_(dataFolder), session_(session) {}

void FeedList::LoadFeedList()
{
    entries_.clear();
    ByteLines lines;
    if (!ReadLineFile(InFolder(dataFolder_, kFeedListFile), lines))
        return;
    // The bound i + 1 leaves out an unpaired last line: five lines give two entries.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        entries_ << FeedEntry{lines[i], lines[i + 1]};
}

WriteResult FeedList::save() const
{
    if (SavesRefused(session_))
        return RefusedSave();
    ByteLines lines;
    // Loading pairs lines by position, so a break inside one value would shift every pair after
    // it.
    for (const FeedEntry& e : entries_)
        lines << RemoveLineBreaks(e.address) << RemoveLineBreaks(e.name);
    return WriteLineFileAtomic(InFolder(dataFolder_, kFeedListFile), lines);
}

QStringList FeedList::names() const
{
    QStringList out;
    for (const FeedEntry& e : entries_)
        out << AnsiToUnicode(e.name);
    // Sorts the copy; entries_ keeps the order of adding, which the file and the lookups rely on.
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out;
}

QByteArray FeedList::FeedUrl(const QString& name) const
{
    QByteArray address;
    for (const FeedEntry& e : entries_)
        if (AnsiToUnicode(e.name) == name)
            address = e.address;
    return address;
}

WriteResult FeedList::SetFeedName(const QString& name, const QString& address, bool* changed)
{
    if (changed)
        *changed = false;
    const QByteArray n = UnicodeToAnsi(SingleLineText(name));
    const QByteArray a = UnicodeToAnsi(SingleLineText(address));
    // Tested after the cleaning, so a name of blanks or tabs alone counts as empty and nothing is
    // written.
    if (n.isEmpty() || a.isEmpty())
        return WriteResult();
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const FeedEntry& e) { return e.address == a; });
    if (it != entries_.end())
        it->name = n;
    else
        entries_ << FeedEntry{a, n};
    if (changed)
        *changed = true;
    return save();
}

WriteResult FeedList::DeleteFeed(const QString& name, bool* removed)
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const FeedEntry& e) { return AnsiToUnicode(e.name) == name; });
    if (removed)
        *removed = it != entries_.end();
    if (it == entries_.end())
        return WriteResult();
    entries_.erase(it);
    return save();
}

std::optional<int> FeedSettings::IntervalMs(const QByteArray& minutesText)
{
    const auto minutes = ParseDecimal64(minutesText);
    if (!minutes)
        return std::nullopt;
    if (*minutes <= 0)
        return 0;
    // Held before the multiplication so that it cannot overflow int: INT_MAX / 60000 is 35791, so
    // 100000 minutes become 35791 * 60000 = 2147460000 ms.
    return int(qMin<qint64>(*minutes, INT_MAX / 60000) * 60000);
}

int FeedSettings::intervalMs() const { return IntervalMs(minutesText).value_or(0); }

bool FeedSettings::timerRuns() const { return checkOn && intervalMs() > 0; }

FeedSettings LoadFeedSettings(const QString& dataFolder)
{
    FeedSettings s;
    ByteLines lines;
    if (!ReadLineFile(InFolder(dataFolder, kFeedSettingsFile), lines))
        return s;
    // Each line is tested by itself, so a file with one line still sets checkOn.
    if (lines.size() > 0)
        s.checkOn = ReadBoolLine(lines[0]);
    // A minutes line that is no whole number keeps the interval it had.
    if (lines.size() > 1 && FeedSettings::IntervalMs(lines[1]))
        s.minutesText = lines[1];
    return s;
}

WriteResult SaveFeedSettings(const QString& dataFolder, const FeedSettings& settings, const Session* session)
{
    if (SavesRefused(session))
        return RefusedSave();
    return WriteLineFileAtomic(InFolder(dataFolder, kFeedSettingsFile),
                               {BoolLine(settings.checkOn), RemoveLineBreaks(settings.minutesText)});
}

}  // namespace vexo
