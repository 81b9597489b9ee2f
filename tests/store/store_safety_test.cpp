// Crash safety of the index and body files, damaged records, 64-bit offsets, concurrent appends.

#include "store_test_util.h"

#include "core/base/linefile.h"
#include "core/profile/mail_state.h"
#include "core/state/app_state.h"
#include "core/state/session.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;
using namespace vexo::test;

namespace {

bool CopyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Stores `count` mails (sources of varying length) and inserts them without a save.
QList<TMailFile> StoreMails(MailStore& store, int count, IndexSave mode, int firstId = 0)
{
    QList<TMailFile> out;
    for (int i = 0; i < count; ++i) {
        TMailFile m = MakeMail("1001m" + QByteArray::number(firstId + i), 45000 + firstId + i);
        const QByteArray src = "Subject: " + QByteArray::number(firstId + i) + "\r\n\r\n" + QByteArray(i * 137 % 1300, 'x');
        EXPECT_TRUE(store.AppendStreamToMailDat(m, src));
        store.InsertMailHead(m, mode);
        out.append(m);
    }
    return out;
}

}  // namespace

TEST(MailStoreSafety, SaveInterruptedAfterWorkFileRecoversOnLoad)
{
    StoreFixture fx;
    QList<TMailFile> mails;
    {
        auto store = fx.open("pw");
        mails = StoreMails(*store, 5, IndexSave::None);
        ASSERT_TRUE(store->SaveMailIndex());
        store->Close();
    }
    // The state an older save left after deleting MailHead.dat and before the rename.
    ASSERT_TRUE(QFile::rename(fx.folder() + "MailHead.dat", fx.folder() + "MailHeadNew.dat"));
    {
        auto store = fx.open("pw");
        EXPECT_EQ(store->mailHeadCount(), 5);
        EXPECT_TRUE(QFile::exists(fx.folder() + "MailHead.dat"));
        EXPECT_FALSE(QFile::exists(fx.folder() + "MailHeadNew.dat"));
        TMailFile out;
        ASSERT_TRUE(store->DecodeMailHead(store->mailHeadAt(4), out));
        EXPECT_EQ(out.MailId, mails[0].MailId);
    }
    // A save that died while writing its work file: MailHead.dat stands, the torn work file goes.
    const QByteArray good = ReadFile(fx.folder() + "MailHead.dat");
    QFile torn(fx.folder() + "MailHeadNew.dat");
    ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
    torn.write(good.left(good.size() / 3));
    torn.close();
    auto store = fx.open("pw");
    EXPECT_EQ(store->mailHeadCount(), 5);
    EXPECT_FALSE(QFile::exists(fx.folder() + "MailHeadNew.dat"));
}

TEST(MailStoreSafety, FailedSaveIsReportedAndKeepsTheOldFile)
{
    StoreFixture fx;
    auto store = fx.open();
    StoreMails(*store, 2, IndexSave::Full);
    const QByteArray before = ReadFile(store->mailHeadPath());
    // The work file's place is taken by a folder: the save cannot write it.
    ASSERT_TRUE(QDir().mkpath(fx.folder() + "MailHeadNew.dat/x"));
    StoreMails(*store, 1, IndexSave::None, 10);
    const WriteResult r = store->SaveMailIndex();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(store->lastSaveResult().ok);
    EXPECT_TRUE(store->mailIndexSaved());
    EXPECT_TRUE(store->isDirty());
    EXPECT_EQ(ReadFile(store->mailHeadPath()), before);
    ASSERT_TRUE(QDir(fx.folder() + "MailHeadNew.dat").removeRecursively());
    EXPECT_TRUE(store->SaveMailIndexIfDirty());
    EXPECT_FALSE(store->isDirty());
}

TEST(MailStoreSafety, DirtyIndexIsSavedAtClose)
{
    StoreFixture fx;
    {
        auto store = fx.open("k");
        StoreMails(*store, 3, IndexSave::None);
        EXPECT_FALSE(QFile::exists(store->mailHeadPath()));
    }  // the destructor closes and saves
    auto store = fx.open("k");
    EXPECT_EQ(store->mailHeadCount(), 3);
}

TEST(MailStoreSafety, JournalReplaysAfterACrash)
{
    StoreFixture fx;
    const QString crashed = fx.home.path() + "/crashed/";
    QDir().mkpath(crashed);
    QList<TMailFile> mails;
    {
        auto store = fx.open("pw");
        mails = StoreMails(*store, 2, IndexSave::Full);
        mails += StoreMails(*store, 3, IndexSave::Journal, 2);
        EXPECT_TRUE(store->lastSaveResult());
        // What the disk holds at this moment, as a crash would leave it.
        for (const char* f : {"Mail.dat", "MailHead.dat", "MailHead.jnl"})
            ASSERT_TRUE(CopyFile(fx.folder() + f, crashed + f));
    }
    // A torn last entry (the crash hit the append) is dropped.
    {
        QFile j(crashed + "MailHead.jnl");
        ASSERT_TRUE(j.open(QIODevice::Append));
        j.write("VXJ1 900 1234\r\nhalf a rec");
    }
    ProgramLocks locks;
    {
        MailStore store(crashed, "pw", locks);
        ASSERT_TRUE(store.Open());
        ASSERT_EQ(store.mailHeadCount(), 5);
        for (int i = 0; i < 5; ++i) {
            TMailFile out;
            ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(4 - i), out));
            EXPECT_EQ(out.MailId, mails[i].MailId);
            EXPECT_EQ(store.LoadMailSourceText(out).left(10), QByteArray("Subject: ") + char('0' + i));
        }
        EXPECT_TRUE(store.isDirty());
        // A save folds the journal in and clears it; journal entries already in MailHead.dat
        // (a save that ended before the journal was cleared) are not added twice.
        ASSERT_TRUE(CopyFile(crashed + "MailHead.jnl", crashed + "keep.jnl"));
        ASSERT_TRUE(store.SaveMailIndex());
        EXPECT_FALSE(QFile::exists(crashed + "MailHead.jnl"));
    }
    ASSERT_TRUE(QFile::rename(crashed + "keep.jnl", crashed + "MailHead.jnl"));
    MailStore again(crashed, "pw", locks);
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.mailHeadCount(), 5);
}

namespace {

// What a crash at this moment leaves: the store's files as they are on disk, opened afresh.
int RecordsAfterCrash(const StoreFixture& fx, const QString& crashed)
{
    QDir(crashed).removeRecursively();
    QDir().mkpath(crashed);
    for (const char* f : {"Mail.dat", "MailHead.dat", "MailHead.jnl"})
        if (QFile::exists(fx.folder() + f))
            EXPECT_TRUE(CopyFile(fx.folder() + f, crashed + f));
    ProgramLocks locks;
    MailStore store(crashed, "pw", locks);
    EXPECT_TRUE(store.Open());
    const int n = store.mailHeadCount();
    store.CloseWithoutSaving();
    return n;
}

}  // namespace

// Grouped inserts: Mail.dat and the journal are synced together once per 64 mails or 250 ms,
// whichever comes first; a group is on disk by then at the latest, and at once at a sync point.
TEST(MailStoreSafety, GroupedInsertsAreSyncedOncePerGroupAndAtEverySyncPoint)
{
    StoreFixture fx;
    const QString crashed = fx.home.path() + "/crashed/";
    std::atomic<int> journalSyncs{0}, bodySyncs{0};
    FaultScope count([&](FileCall call, const QString& path) {
        if (call == FileCall::SyncData && path.endsWith("MailHead.jnl"))
            ++journalSyncs;
        if (call == FileCall::SyncData && path.endsWith("Mail.dat"))
            ++bodySyncs;
        return 0;
    });
    auto store = fx.open("pw");
    QElapsedTimer clock;
    clock.start();
    {
        LockGuard index(fx.locks.mailIndex);
        StoreMails(*store, 200, IndexSave::JournalGroup);
        ASSERT_TRUE(store->lastSaveResult());
        // Three groups were full; what came after the third waits for its group.
        const qint64 ms = clock.elapsed();
        EXPECT_GE(journalSyncs.load(), 3);
        EXPECT_LE(journalSyncs.load(), 200 / 64 + int(ms / 250) + 1) << ms << " ms";
        EXPECT_EQ(bodySyncs.load(), journalSyncs.load());
        EXPECT_GE(RecordsAfterCrash(fx, crashed), 192);
        // A sync point puts the group under way on disk at once.
        ASSERT_TRUE(store->SyncJournalGroup());
        EXPECT_EQ(RecordsAfterCrash(fx, crashed), 200);
    }
    // Without a further insert the group's clock syncs it.
    {
        LockGuard index(fx.locks.mailIndex);
        StoreMails(*store, 1, IndexSave::JournalGroup, 200);
    }
    QElapsedTimer waited;
    waited.start();
    int records = 0;
    while ((records = RecordsAfterCrash(fx, crashed)) < 201 && waited.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_EQ(records, 201);
    // A group under way at the close goes with the index save.
    {
        LockGuard index(fx.locks.mailIndex);
        StoreMails(*store, 5, IndexSave::JournalGroup, 201);
    }
    ASSERT_TRUE(store->Close());
    EXPECT_EQ(RecordsAfterCrash(fx, crashed), 206);
    EXPECT_FALSE(QFile::exists(fx.folder() + "MailHead.jnl"));
}

// An index save that keeps the journal (the unread marks could not be synced) also keeps the
// marks of the group under way.
TEST(MailStoreSafety, KeptJournalTakesTheGroupUnderWay)
{
    StoreFixture fx;
    QDir().mkpath(fx.folder());
    ProgramLocks& locks = fx.locks;
    QList<TMailFile> mails;
    {
        MailStateRegistries registries(fx.folder(), locks);
        MailStore store(fx.folder(), "pw", locks);
        ASSERT_TRUE(store.Open());
        store.setJournalClearHook([] { return false; });
        LockGuard index(locks.mailIndex);
        for (int i = 0; i < 3; ++i) {
            TMailFile m = MakeMail("1001g" + QByteArray::number(i), 45000 + i);
            ASSERT_TRUE(store.AppendStreamToMailDat(m, "Subject: x\r\n\r\nbody"));
            ASSERT_TRUE(registries.AddUnreadEntryUnsynced(m));
            store.InsertMailHead(m, IndexSave::JournalGroup, true);
            mails.append(m);
        }
        ASSERT_TRUE(store.SaveMailIndex());
        ASSERT_TRUE(QFile::exists(fx.folder() + "MailHead.jnl"));
        store.CloseWithoutSaving();
    }
    QFile::remove(fx.folder() + "UnRead.dat");  // the unsynced appends did not reach the disk
    MailStore store(fx.folder(), "pw", locks);
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(store.mailHeadCount(), 3);
    EXPECT_EQ(store.TakeReplayedUnread().size(), 3);
}

TEST(MailStoreSafety, JournalEntriesWhoseBodyIsMissingAreDropped)
{
    StoreFixture fx;
    QList<TMailFile> mails;
    qint64 ends[5] = {};
    {
        auto store = fx.open("pw");
        for (int i = 0; i < 5; ++i) {
            mails += StoreMails(*store, 1, i < 2 ? IndexSave::Full : IndexSave::Journal, i);
            ends[i] = store->mailDatSize();
        }
        ASSERT_TRUE(store->lastSaveResult());
        QDir().mkpath(fx.home.path() + "/disk/");
        for (const char* f : {"Mail.dat", "MailHead.dat", "MailHead.jnl"})
            ASSERT_TRUE(CopyFile(fx.folder() + f, fx.home.path() + "/disk/" + f));
    }
    const QString crashed = fx.home.path() + "/crashed/";
    // Mail.dat as a crash may leave it: cut at the end of the mail named, or one byte short of it.
    struct Case {
        qint64 size;
        int expected;
    } cases[] = {{ends[4], 5}, {ends[4] - 1, 4}, {ends[3], 4}, {ends[2] - 1, 2}, {ends[1], 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QDir(crashed).removeRecursively();
        QDir().mkpath(crashed);
        for (const char* f : {"Mail.dat", "MailHead.dat", "MailHead.jnl"})
            ASSERT_TRUE(CopyFile(fx.home.path() + "/disk/" + f, crashed + f));
        ASSERT_TRUE(QFile::resize(crashed + "Mail.dat", c.size));
        ProgramLocks locks;
        MailStore store(crashed, "pw", locks);
        ASSERT_TRUE(store.Open());
        ASSERT_EQ(store.mailHeadCount(), c.expected);
        for (int i = 0; i < c.expected; ++i) {
            TMailFile out;
            ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(c.expected - 1 - i), out));
            EXPECT_EQ(out.MailId, mails[i].MailId);
            EXPECT_EQ(store.LoadMailSourceText(out).left(10), QByteArray("Subject: ") + char('0' + i));
        }
        // A mail filed after that load takes the place of the lost bodies in Mail.dat; after a
        // second crash its entry is replayed and none of the dropped ones is (they would now
        // point into the new mail's area).
        StoreMails(store, 1, IndexSave::Journal, 7);
        ASSERT_TRUE(store.lastSaveResult());
        const QString again = fx.home.path() + "/again/";
        QDir(again).removeRecursively();
        QDir().mkpath(again);
        for (const char* f : {"Mail.dat", "MailHead.dat", "MailHead.jnl"})
            ASSERT_TRUE(CopyFile(crashed + f, again + f));
        MailStore reopened(again, "pw", locks);
        ASSERT_TRUE(reopened.Open());
        ASSERT_EQ(reopened.mailHeadCount(), c.expected + 1);
        TMailFile newest;
        ASSERT_TRUE(reopened.DecodeMailHead(reopened.mailHeadAt(0), newest));
        EXPECT_EQ(newest.MailId, QByteArray("1001m7"));
        EXPECT_EQ(reopened.LoadMailSourceText(newest).left(10), QByteArray("Subject: 7"));
    }
}

TEST(MailStoreSafety, OpeningNeverRewritesAJournalItCannotRead)
{
    StoreFixture fx;
    const QString crashed = fx.home.path() + "/crashed/";
    QDir().mkpath(crashed);
    QList<TMailFile> mails;
    {
        auto store = fx.open("pw");
        mails = StoreMails(*store, 1, IndexSave::Full);
        mails += StoreMails(*store, 2, IndexSave::Journal, 1);
        ASSERT_TRUE(store->lastSaveResult());
        for (const char* f : {"Mail.dat", "MailHead.dat", "MailHead.jnl"})
            ASSERT_TRUE(CopyFile(fx.folder() + f, crashed + f));
    }
    const QByteArray journal = ReadFile(crashed + "MailHead.jnl");
    ProgramLocks locks;
    // Another key reads none of the entries: the store does not open and the journal stays.
    {
        MailStore store(crashed, "wrong", locks);
        QString why;
        EXPECT_FALSE(store.Open(&why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(store.isOpen());
    }
    EXPECT_EQ(ReadFile(crashed + "MailHead.jnl"), journal);
    // Nor does a start-up that was aborted open one, whatever the key.
    {
        AppState app;
        Session session(app, crashed, "pw");
        session.setStartupAborted(true);
        MailStore store(session);
        EXPECT_FALSE(store.Open());
    }
    EXPECT_EQ(ReadFile(crashed + "MailHead.jnl"), journal);
    // The right key replays both entries.
    {
        MailStore store(crashed, "pw", locks);
        ASSERT_TRUE(store.Open());
        EXPECT_EQ(store.mailHeadCount(), 3);
        store.setJournalClearHook([] { return false; });  // the journal stays for the next case
    }
    // A journal torn inside its first entry holds nothing to read: it is left as it is, and the
    // next entry takes its place.
    QByteArray torn = journal.left(30);
    ASSERT_TRUE(WriteFileAtomic(crashed + "MailHead.jnl", torn).ok);
    {
        MailStore store(crashed, "pw", locks);
        ASSERT_TRUE(store.Open());
        EXPECT_EQ(ReadFile(crashed + "MailHead.jnl"), torn);
        ASSERT_TRUE(CopyFile(crashed + "MailHead.dat", crashed + "kept.dat"));
        StoreMails(store, 1, IndexSave::Journal, 5);
        ASSERT_TRUE(store.lastSaveResult());
        // The crash: MailHead.dat as before the new mail, the journal as written.
        for (const char* f : {"MailHead.jnl", "Mail.dat"})
            ASSERT_TRUE(CopyFile(crashed + f, crashed + "kept-" + f));
    }
    for (const char* f : {"MailHead.jnl", "Mail.dat"}) {
        QFile::remove(crashed + f);  // the close saved the index and cleared the journal
        ASSERT_TRUE(QFile::rename(crashed + "kept-" + f, crashed + f));
    }
    ASSERT_TRUE(QFile::remove(crashed + "MailHead.dat"));
    ASSERT_TRUE(QFile::rename(crashed + "kept.dat", crashed + "MailHead.dat"));
    MailStore store(crashed, "pw", locks);
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(store.mailHeadCount(), 4);
    TMailFile newest;
    ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(0), newest));
    EXPECT_EQ(newest.MailId, QByteArray("1001m5"));
}

TEST(MailStoreSafety, JournalKeptByASaveTakesNewEntriesWhereTheReplayReadsThem)
{
    StoreFixture fx;
    QList<TMailFile> mails;
    const QString crashed = fx.home.path() + "/crashed/";
    QDir().mkpath(crashed);
    {
        auto store = fx.open("pw");
        store->setJournalClearHook([] { return false; });  // UnRead.dat cannot be synced
        mails = StoreMails(*store, 2, IndexSave::Journal);
        ASSERT_TRUE(store->SaveMailIndex());
        ASSERT_TRUE(QFile::exists(fx.folder() + "MailHead.jnl"));
        // The kept journal is reopened: the new entries follow its last whole entry, not the
        // room after it.
        mails += StoreMails(*store, 2, IndexSave::Journal, 2);
        ASSERT_TRUE(store->lastSaveResult());
        ASSERT_TRUE(CopyFile(fx.folder() + "Mail.dat", crashed + "Mail.dat"));
        ASSERT_TRUE(CopyFile(fx.folder() + "MailHead.jnl", crashed + "MailHead.jnl"));
        store->setJournalClearHook({});
    }
    ProgramLocks locks;
    MailStore store(crashed, "pw", locks);
    ASSERT_TRUE(store.Open());
    ASSERT_EQ(store.mailHeadCount(), 4);
    for (int i = 0; i < 4; ++i) {
        TMailFile out;
        ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(3 - i), out));
        EXPECT_EQ(out.MailId, mails[i].MailId);
    }
}

TEST(MailStoreSafety, UnreadMarksCarriedByTheJournalSurviveACrash)
{
    StoreFixture fx;
    QDir().mkpath(fx.folder());
    const QString crashed = fx.home.path() + "/crashed/";
    QDir().mkpath(crashed);
    ProgramLocks locks;
    QList<TMailFile> mails;
    {
        MailStateRegistries registries(fx.folder(), locks);
        TMailFile old = MakeMail("1001old", 44000);
        ASSERT_TRUE(registries.AddUnreadEntry(old));  // UnRead.dat written whole, mirrors the list
        ASSERT_TRUE(CopyFile(fx.folder() + "UnRead.dat", crashed + "UnRead.dat"));
        MailStore store(fx.folder(), "pw", locks);
        ASSERT_TRUE(store.Open());
        store.setJournalClearHook([&] { return registries.SyncUnreadEntries(); });
        for (int i = 0; i < 3; ++i) {
            TMailFile m = MakeMail("1001u" + QByteArray::number(i), 45000 + i, "Unread " + QByteArray::number(i));
            ASSERT_TRUE(store.AppendStreamToMailDat(m, "Subject: x\r\n\r\nbody"));
            // The second mail was marked read by a rule: no entry, no mark in the journal.
            if (i != 1) {
                ASSERT_TRUE(registries.AddUnreadEntryUnsynced(m));
            }
            store.InsertMailHead(m, IndexSave::Journal, i != 1);
            ASSERT_TRUE(store.lastSaveResult());
            mails.append(m);
        }
        // The crash: the body and the journal are on disk, the unsynced UnRead.dat appends not.
        for (const char* f : {"Mail.dat", "MailHead.jnl"})
            ASSERT_TRUE(CopyFile(fx.folder() + f, crashed + f));

        // An index save whose UnRead.dat sync fails keeps the journal; the next one clears it.
        store.setJournalClearHook([] { return false; });
        ASSERT_TRUE(store.SaveMailIndex());
        EXPECT_TRUE(QFile::exists(fx.folder() + "MailHead.jnl"));
        store.setJournalClearHook([&] { return registries.SyncUnreadEntries(); });
        ASSERT_TRUE(store.SaveMailIndex());
        EXPECT_FALSE(QFile::exists(fx.folder() + "MailHead.jnl"));
        MailStateRegistries reread(fx.folder(), locks);
        ASSERT_TRUE(reread.Load());
        EXPECT_TRUE(reread.IsUnread(mails[0]));
        EXPECT_FALSE(reread.IsUnread(mails[1]));
        EXPECT_TRUE(reread.IsUnread(mails[2]));
    }
    ASSERT_TRUE(CopyFile(crashed + "MailHead.jnl", crashed + "keep.jnl"));
    // The next login: the registries are loaded, the store replays the journal, and the marks it
    // carried reach UnRead.dat (once each, also when the load is repeated).
    for (int round = 0; round < 2; ++round) {
        MailStateRegistries registries(crashed, locks);
        ASSERT_TRUE(registries.Load());
        MailStore store(crashed, "pw", locks);
        ASSERT_TRUE(store.Open());
        ASSERT_EQ(store.mailHeadCount(), 3);
        const QList<TMailFile> replayed = store.TakeReplayedUnread();
        ASSERT_EQ(replayed.size(), 2);
        ASSERT_TRUE(registries.AddMissingUnreadEntries(replayed));
        MailStateRegistries reread(crashed, locks);
        ASSERT_TRUE(reread.Load());
        EXPECT_TRUE(reread.IsUnread(MakeMail("1001old", 44000)));
        EXPECT_TRUE(reread.IsUnread(mails[0]));
        EXPECT_FALSE(reread.IsUnread(mails[1]));
        EXPECT_TRUE(reread.IsUnread(mails[2]));
        EXPECT_EQ(reread.unreadLines().size(), 3 * 4);
        // The save at logout folds the records in; the second round finds them in MailHead.dat
        // and the journal again (a save that ended before the journal was removed).
        ASSERT_TRUE(store.Close());
        ASSERT_TRUE(CopyFile(crashed + "keep.jnl", crashed + "MailHead.jnl"));
    }
}

TEST(MailStoreSafety, ShortAndDamagedRecordsNeverCrash)
{
    // The fixture: one whole record, one with a date that does not convert and a FullEnd past the
    // end of Mail.dat, then a record cut short after 15 lines.
    StoreFixture fx;
    EnsurePrivateFolder(fx.folder());
    const QByteArray fixture = ReadFixture("store/short_record.dat");
    ASSERT_FALSE(fixture.isEmpty());
    fx.home.write("profile/MailHead.dat", fixture);
    {
        auto store = fx.open();
        ASSERT_EQ(store->mailHeadCount(), 2);
        EXPECT_EQ(store->damagedTail().size(), 15);
        const MailRecord* good = store->mailHeadAt(0);
        const MailRecord* bad = store->mailHeadAt(1);
        EXPECT_FALSE(good->damaged());
        EXPECT_TRUE(bad->damaged());
        TMailFile out;
        EXPECT_FALSE(store->DecodeMailHead(bad, out));
        // A damaged record is skipped by lookups rather than matched.
        EXPECT_FALSE(store->ReadMailHead("1001bad", "45000", "f@x", "Bad", "t@x", out));
        ASSERT_TRUE(store->ReadMailHead("1001good", "45122.5", "f@x", "Good", "t@x", out));
        // Its body lies past the end of the (empty) Mail.dat: reported, not read.
        QString why;
        QByteArray body;
        EXPECT_FALSE(store->LoadMailSourceText(out, body, &why));
        EXPECT_FALSE(why.isEmpty());
        // Impossible numbers are refused the same way.
        TMailFile wild = out;
        wild.FullStart = -5;
        EXPECT_FALSE(store->LoadMailSourceText(wild, body));
        wild.FullStart = 0;
        wild.FullChunks = std::numeric_limits<qint64>::max() / 2;
        EXPECT_FALSE(store->LoadMailSourceText(wild, body));
        wild.FullChunks = 0;
        wild.FullRemainder = 700;
        EXPECT_FALSE(store->LoadMailSourceText(wild, body));
        // An insert goes on top; a save writes the damaged lines back unchanged below.
        TMailFile fresh = MakeMail("1001new", 45200);
        store->InsertMailHead(fresh, true);
        const QByteArray saved = ReadFile(store->mailHeadPath());
        EXPECT_TRUE(saved.endsWith(fixture));
    }
    // Every cut of a valid index loads without a crash and keeps every line.
    StoreFixture fx2;
    {
        auto store = fx2.open("k");
        StoreMails(*store, 4, IndexSave::Full);
        store->Close();
    }
    const ByteLines all = SplitLines(ReadFile(fx2.folder() + "MailHead.dat"));
    for (int n = 0; n <= all.size(); ++n) {
        SCOPED_TRACE(n);
        StoreFixture fx3;
        EnsurePrivateFolder(fx3.folder());
        ASSERT_TRUE(WriteLineFileAtomic(fx3.folder() + "MailHead.dat", all.mid(0, n)));
        auto store = fx3.open("k");
        EXPECT_EQ(store->mailHeadCount(), n / 22);
        EXPECT_EQ(store->damagedTail().size(), n % 22);
        EXPECT_EQ(SplitLines(store->SerializeMailIndex()), all.mid(0, n));
    }
}

TEST(MailStoreSafety, OffsetsPastFourGiB)
{
    StoreFixture fx;
    EnsurePrivateFolder(fx.folder());
    const qint64 big = (qint64(1) << 32) + 10;
    {
        const int fd = ::open(QFile::encodeName(fx.folder() + "Mail.dat").constData(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, big), 0);  // sparse: no disk space used
        ::close(fd);
    }
    const QByteArray src = "Subject: far away\r\n\r\n" + QByteArray(1234, 'z');
    {
        auto store = fx.open("far");
        TMailFile m = MakeMail("1001far", 45000);
        ASSERT_TRUE(store->AppendStreamToMailDat(m, src));
        EXPECT_EQ(m.FullStart, big);
        EXPECT_EQ(m.FullEnd, big + 1000 + src.size());
        store->InsertMailHead(m, true);
        EXPECT_EQ(store->MailHeadLine(store->mailHeadAt(0), 9), QByteArray::number(big));
    }
    auto store = fx.open("far");
    TMailFile out;
    ASSERT_TRUE(store->DecodeMailHead(store->mailHeadAt(0), out));
    EXPECT_EQ(out.FullStart, big);
    EXPECT_EQ(store->LoadMailSourceText(out), src);
    store->Close();
    QFile::remove(fx.folder() + "Mail.dat");
}

TEST(MailStoreSafety, ThreadsAppendingAtOnce)
{
    StoreFixture fx;
    auto store = fx.open("p\xC3\xA4ss");
    constexpr int kThreads = 6, kEach = 40;
    std::vector<std::vector<std::pair<TMailFile, QByteArray>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            QRandomGenerator rng(quint32(t + 1));
            for (int i = 0; i < kEach; ++i) {
                QByteArray src(int(rng.bounded(3000)), Qt::Uninitialized);
                for (auto& c : src)
                    c = char(rng.bounded(256));
                TMailFile m = MakeMail("1001t" + QByteArray::number(t * 1000 + i), 45000 + i);
                MailStore::PendingInsert pending(*store);
                if (!store->AppendStreamToMailDat(m, src))
                    return;
                store->InsertMailHead(m, i % 10 == 0 ? IndexSave::Journal : IndexSave::None);
                results[size_t(t)].emplace_back(m, src);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(store->pendingInserts(), 0);
    EXPECT_EQ(store->mailHeadCount(), kThreads * kEach);
    qint64 total = 0;
    std::vector<std::pair<qint64, qint64>> areas;
    for (const auto& list : results) {
        ASSERT_EQ(list.size(), size_t(kEach));
        for (const auto& [m, src] : list) {
            EXPECT_EQ(store->LoadMailSourceText(m), src);
            areas.emplace_back(m.FullStart, m.FullEnd);
            total += 1000 + src.size();
        }
    }
    std::sort(areas.begin(), areas.end());
    for (size_t i = 1; i < areas.size(); ++i)
        EXPECT_EQ(areas[i].first, areas[i - 1].second);  // back to back, never overlapping
    EXPECT_EQ(store->mailDatSize(), total);
}

TEST(MailStoreSafety, FailedAppendLeavesNothingAndFreesTheLock)
{
    StoreFixture fx;
    auto store = fx.open("x");
    TMailFile first;
    ASSERT_TRUE(store->AppendStreamToMailDat(first, QByteArray(777, 'a')));
    const qint64 size = store->mailDatSize();
    TMailFile broken = first;
    FailingSource source(150000);
    QString why;
    EXPECT_FALSE(store->AppendStreamToMailDat(broken, source, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(broken.FullStart, first.FullStart);  // the record is left as it was
    EXPECT_EQ(store->mailDatSize(), size);        // no half area stays behind
    // The lock was released: another thread appends at once.
    TMailFile next;
    bool ok = false;
    std::thread other([&] { ok = store->AppendStreamToMailDat(next, QByteArray(10, 'n')); });
    other.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(next.FullStart, size);
    EXPECT_EQ(store->LoadMailSourceText(next), QByteArray(10, 'n'));
}
