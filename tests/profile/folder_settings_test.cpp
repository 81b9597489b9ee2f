/*
 * Covers folder settings, stored as eight text lines for a folder, and the mail counters that
 * depend on them. The settings tests compare the store's answers with the exact text on disk. The
 * counter tests begin with the plain delta rules and the caption arithmetic, then join them up:
 * the rules object takes the CountAll setting and the to-send list, works out a delta and applies
 * it to the model. The last test changes one model from several threads at once.
 */
#include "core/base/linefile.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/state/global_lists.h"
#include "core/state/locks.h"
#include "support/test_paths.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

using namespace vexo;

TEST(FolderSettings, NewFolderDefaultsAndPathForm)
{
    test::ScratchHome home;
    FolderSettingsStore store(home.file("FolderSettings.dat"));
    EXPECT_EQ(store.GetFolderMaxIndex(), -1);
    EXPECT_TRUE(store.ListFolders().isEmpty());

    ASSERT_TRUE(store.AddFolderSettings("Work\\Projects"));
    // The eight lines are the path, two day counts, the move target, which is empty here, and four
    // flags. The path was given without its final backslash and is stored with it, so both
    // spellings lead to one record.
    EXPECT_EQ(home.read("FolderSettings.dat"), "Work\\Projects\\\r\n-1\r\n-1\r\n\r\nFalse\r\nFalse\r\nTrue\r\nTrue\r\n");
    // Adding again keeps one record and writes the file again.
    QFile::remove(home.file("FolderSettings.dat"));
    ASSERT_TRUE(store.AddFolderSettings("Work\\Projects\\"));
    EXPECT_EQ(store.GetFolderMaxIndex(), 0);
    EXPECT_TRUE(QFile::exists(home.file("FolderSettings.dat")));
    // "" and " \" are no folders.
    ASSERT_TRUE(store.AddFolderSettings(""));
    ASSERT_TRUE(store.AddFolderSettings(" "));
    EXPECT_EQ(store.GetFolderMaxIndex(), 0);

    TFolder f;
    ASSERT_TRUE(store.GetFolderSettings("Work\\Projects", f));  // without the final "\"
    EXPECT_EQ(f.FolderPath, "Work\\Projects\\");
    EXPECT_EQ(f.DeleteAfterDays, -1);
    EXPECT_EQ(f.MoveAfterDays, -1);
    EXPECT_TRUE(f.MoveTarget.isEmpty());
    EXPECT_FALSE(f.NoNewMailMessage);
    EXPECT_FALSE(f.CountAll);
    EXPECT_TRUE(f.AllowAttachments);
    EXPECT_TRUE(f.AllowUrls);

    TFolder untouched;
    // 99 is a marker: a miss must leave the caller's record as it was.
    untouched.DeleteAfterDays = 99;
    EXPECT_FALSE(store.GetFolderSettings("work\\projects", untouched));  // byte for byte
    EXPECT_EQ(untouched.DeleteAfterDays, 99);
    EXPECT_EQ(store.FindFolderSettings("Work\\Projects"), 0);
}

TEST(FolderSettings, ChangeInPlaceWritesLowerCaseFalseAndDeleteAlwaysSaves)
{
    test::ScratchHome home;
    FolderSettingsStore store(home.file("FolderSettings.dat"));
    ASSERT_TRUE(store.AddFolderSettings("A"));
    ASSERT_TRUE(store.AddFolderSettings("B"));
    TFolder f;
    f.FolderPath = "A";
    f.DeleteAfterDays = 30;
    f.MoveTarget = "Old\\";
    f.CountAll = true;
    ASSERT_TRUE(store.SaveFolderSettings(f));
    ByteLines lines;
    ASSERT_TRUE(ReadLineFile(home.file("FolderSettings.dat"), lines));
    ASSERT_EQ(lines.size(), 16);
    // Changing a record in place writes NoNewMailMessage, at index 4, as "false", while a new
    // record has "False". The file text is compared exactly, so the two spellings must not be
    // merged.
    EXPECT_EQ(lines.mid(0, 8), (ByteLines{"A\\", "30", "-1", "Old\\", "false", "True", "True", "True"}));
    EXPECT_EQ(lines[8], "B\\");

    FolderSettingsStore reread(home.file("FolderSettings.dat"));
    ASSERT_TRUE(reread.Load());
    TFolder back;
    ASSERT_TRUE(reread.GetFolderSettingsByIndex(0, back));
    // The lower-case spelling has to read back as false too.
    EXPECT_FALSE(back.NoNewMailMessage);
    EXPECT_TRUE(back.CountAll);
    EXPECT_EQ(back.DeleteAfterDays, 30);

    // A new record through SaveFolderSettings is written "False".
    TFolder c;
    c.FolderPath = "C\\";
    ASSERT_TRUE(store.SaveFolderSettings(c));
    EXPECT_EQ(store.lines()[20], "False");

    ASSERT_TRUE(store.DeleteFolderSettings("A"));
    EXPECT_EQ(store.ListFolders(), (QList<QByteArray>{"B\\", "C\\"}));
    // The file is removed first to show that deleting an unknown folder still writes it.
    QFile::remove(home.file("FolderSettings.dat"));
    ASSERT_TRUE(store.DeleteFolderSettings("Nope"));
    EXPECT_TRUE(QFile::exists(home.file("FolderSettings.dat")));
}

TEST(FolderSettings, PartialLastRecordIsIgnoredAndBadNumbersRaise)
{
    test::ScratchHome home;
    // One whole record and two lines of a second one.
    home.write("FolderSettings.dat", "In\\\r\n-1\r\n-1\r\n\r\nFalse\r\nFalse\r\nTrue\r\nTrue\r\nCut\\\r\n5\r\n");
    FolderSettingsStore store(home.file("FolderSettings.dat"));
    ASSERT_TRUE(store.Load());
    // Ten lines hold one record of eight, and the two left over do not count as a second.
    EXPECT_EQ(store.GetFolderMaxIndex(), 0);
    TFolder f;
    f.DeleteAfterDays = 42;
    EXPECT_FALSE(store.GetFolderSettingsByIndex(1, f));
    EXPECT_EQ(f.DeleteAfterDays, 42);
    EXPECT_EQ(store.FindFolderSettings("Cut"), -1);
    ASSERT_TRUE(store.AddFolderSettings("New"));
    EXPECT_EQ(store.FindFolderSettings("New"), 8);  // on the record boundary

    home.write("FolderSettings.dat", "In\\\r\nabc\r\n-1\r\n\r\nFalse\r\nFalse\r\nTrue\r\nTrue\r\n");
    // Load() accepts the bad number, since it is parsed when the record is asked for. That is why
    // the exception is expected from the lookup.
    ASSERT_TRUE(store.Load());
    TFolder g;
    EXPECT_THROW(store.GetFolderSettings("In", g), ProfileFileError);
}

TEST(FolderSettings, ListsSortedByteForByte)
{
    test::ScratchHome home;
    FolderSettingsStore store(home.file("FolderSettings.dat"));
    for (const char* p : {"b", "A", "a", "\xC3\x84rger"})
        ASSERT_TRUE(store.AddFolderSettings(p));
    // In bytes "A" is 0x41, "a" 0x61 and "b" 0x62, and the last name starts with 0xC3. It comes
    // last just when bytes are compared as unsigned.
    EXPECT_EQ(store.ListFolders(), (QList<QByteArray>{"A\\", "a\\", "b\\", "\xC3\x84rger\\"}));
    EXPECT_EQ(store.ListFoldersW().last(), QString::fromUtf8("\xC3\x84rger\\"));
}

TEST(FolderCounters, DeltaRules)
{
    // enter and leave are the changes when a mail of the given read state moves in or out.
    // markRead and markUnread are the changes when a mail in the folder is marked, whatever the
    // value of unread.
    struct Case {
        bool toSend, countAll, unread;
        int enter, leave, markRead, markUnread;
    };
    const Case cases[] = {
        // an unread-counting folder
        {false, false, true, 1, -1, -1, 1},
        {false, false, false, 0, 0, -1, 1},
        // a to-send folder counts all mails
        {true, false, true, 1, -1, 0, 0},
        {true, false, false, 1, -1, 0, 0},
        // CountAll
        {false, true, false, 1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Either flag makes the folder count all mails. It then changes by one for a mail moved in
        // or out and ignores marks. Otherwise a read mail moves without effect, and marking
        // changes the count.
        const bool all = FolderCountsAllMails(c.toSend, c.countAll);
        EXPECT_EQ(CountDeltaForMove(all, c.unread, true), c.enter);
        EXPECT_EQ(CountDeltaForMove(all, c.unread, false), c.leave);
        EXPECT_EQ(CountDeltaForMark(all, false), c.markRead);
        EXPECT_EQ(CountDeltaForMark(all, true), c.markUnread);
    }
}

TEST(FolderCounters, CaptionArithmetic)
{
    const struct {
        const char* caption;
        int delta;
        const char* result;
    } cases[] = {
        {"Inbox (3)", -1, "Inbox (2)"},
        {"My (old) mails (5)", -1, "My (old) mails (4)"},
        {"Inbox", 1, "Inbox"},
        {"X (abc)", 1, "X (abc)"},
        {"\\ (0)", 2, "\\ (2)"},
        {"Out (0)", -1, "Out (-1)"},
    };
    // Just the number in the final parentheses changes, so "(old)" stays. A caption that does not
    // end in a number comes back as it was, and a count may drop below zero: 0 - 1 gives "(-1)".
    for (const auto& c : cases)
        EXPECT_EQ(AddToCaptionCount(QString::fromUtf8(c.caption), c.delta), QString::fromUtf8(c.result)) << c.caption;
    EXPECT_EQ(FolderCaptionName(QStringLiteral("My (old) mails (5)")), QStringLiteral("My (old) mails"));
}

TEST(FolderCounters, RulesAppliedToTheModel)
{
    test::ScratchHome home;
    FolderSettingsStore settings(home.file("FolderSettings.dat"));
    TFolder all;
    all.FolderPath = "Archive\\";
    all.CountAll = true;
    ASSERT_TRUE(settings.SaveFolderSettings(all));
    LoginLists lists;
    // One pair: mails in "Out\\" are all counted, while its partner "Sent\\" follows the unread
    // rule.
    lists.outboxSentPairs = {"Out\\", "Sent\\"};
    OrderedLock counterLock{LockId::FolderCounter};
    FolderCounterModel model;
    for (const char* p : {"In\\", "Out\\", "Sent\\", "Archive\\"})
        model.setCount(p, 0);
    FolderCounterRules rules(settings, lists, counterLock, model);
    // Created after the setCount calls, so their signals are not among those counted below.
    QSignalSpy spy(&model, &FolderCounterModel::countChanged);

    rules.mailEntered("In\\", true);
    rules.mailEntered("In\\", false);
    rules.mailEntered("Out\\", false);
    rules.mailEntered("Sent\\", false);  // a sent folder counts unread mails
    rules.mailEntered("Archive\\", false);
    rules.mailsMarked("In\\", false, 1);
    rules.mailsMarked("Archive\\", true, 3);
    rules.mailLeft("Out\\", false);
    EXPECT_FALSE(model.AddToFolderCount("Missing\\", 1));
    // In gets +1 for the unread mail, 0 for the read one and -1 for the mark, which gives 0. Out
    // gets +1 and -1. Sent gets 0 for a read mail. Archive gets +1, and its three marks add
    // nothing. That is two changes for In, two for Out and one for Archive, so five signals: a
    // zero delta and the unknown folder send none.
    const auto counts = model.snapshot();
    EXPECT_EQ(counts.value("In\\"), 0);
    EXPECT_EQ(counts.value("Out\\"), 0);
    EXPECT_EQ(counts.value("Sent\\"), 0);
    EXPECT_EQ(counts.value("Archive\\"), 1);
    EXPECT_EQ(spy.count(), 5);
}

TEST(FolderCounters, ModelChangedFromManyThreads)
{
    FolderCounterModel model;
    model.setCount("In\\", 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                model.AddToFolderCount("In\\", 1);
        });
    for (auto& t : threads)
        t.join();
    // The threads are joined before the count is read. Four threads add 1 a thousand times each,
    // so a single lost update would leave less than 4000.
    int n = 0;
    ASSERT_TRUE(model.count("In\\", &n));
    EXPECT_EQ(n, 4000);
}
