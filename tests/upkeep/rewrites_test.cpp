// The rewrites of the body file: which records survive, where their areas land, light and full
// copies, crash safety of the swap, and the refusal while the store is in use.

#include "upkeep_test_util.h"

#include "core/profile/mail_state.h"
#include "core/upkeep/mail_selection.h"
#include "core/upkeep/store_rewrites.h"

#include "core/texts/message_texts.h"
#include "core/base/fd_io.h"

#include <QFileInfo>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <thread>

using namespace vexo;
using namespace vexo::test;

namespace {

constexpr double kToday = 46000.25;

struct Profile {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    ScriptedPrompt prompt;
    FakeMailState state;
    UpkeepContext ctx;
    QList<Stored> mails;

    explicit Profile(const QByteArray& password = QByteArray())
    {
        store = fx.open(password);
        ctx.store = store.get();
        ctx.prompt = &prompt;
        ctx.mailState = &state;
        state.locks = &fx.locks;
        ctx.now = [] { return kToday; };
        ctx.deletedFolderPairs = {"Work\\Trash\\", "Work"};
        ctx.folderRules = {FolderRule{"Old\\", 30, -1, {}, false}};
        // Oldest first: the index is newest first.
        mails << AddMail(*store, MakeMail("m1", kToday - 2, "plain"), Source("m1", 1700));
        mails << AddMail(*store, MakeMail("m2", kToday - 1, "with pdf"), Source("m2-full", 4321), Source("m2-light", 777));
        mails << AddMail(*store, MakeMail("m3", kToday - 5, "trash", "Work\\Trash\\"), Source("m3", 600));
        mails << AddMail(*store, MakeMail("m4", kToday - 5, "soft", "Deleted\\"), Source("m4", 999));
        mails << AddMail(*store, MakeMail("m5", kToday - 31, "expired", "Old\\"), Source("m5", 1234), Source("m5-light", 100));
        mails << AddMail(*store, MakeMail("m6", kToday - 30, "kept", "Old\\"), Source("m6", 500));
    }
    QString file(const char* name) const { return fx.folder() + QLatin1String(name); }
};

qint64 AreaLength(qint64 chunks, qint64 remainder)
{
    return MailArea{0, chunks, qint32(remainder)}.end();
}

// Offsets after a rewrite: areas stand in the order the mails were stored (oldest first), full
// before light, with no gap, and the file ends at the last area's end.
void ExpectCompactLayout(MailStore& store)
{
    qint64 at = 0;
    LockGuard g(store.locks().mailIndex);
    for (int i = store.mailHeadCount() - 1; i >= 0; --i) {
        TMailFile m;
        ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(i), m));
        EXPECT_EQ(m.FullStart, at) << m.MailId.constData();
        at += AreaLength(m.FullChunks, m.FullRemainder);
        EXPECT_EQ(m.FullEnd, at) << m.MailId.constData();
        if (m.LightStart != m.FullStart) {
            EXPECT_EQ(m.LightStart, at) << m.MailId.constData();
            at += AreaLength(m.LightChunks, m.LightRemainder);
        }
    }
    EXPECT_EQ(store.mailDatSize(), at);
}

}  // namespace

TEST(StoreRewrites, WhichRecordsSurviveAndWhereTheyLand)
{
    struct Case {
        const char* name;
        std::function<RewriteOutcome(Profile&)> run;
        QList<QByteArray> survivors;  // newest first
    };
    const QList<Case> cases = {
        {"optimize", [](Profile& p) { return OptimizeMailDatabase(p.ctx); }, {"m6", "m5", "m4", "m3", "m2", "m1"}},
        {"empty trash", [](Profile& p) { return EmptyTrashFolders(p.ctx); }, {"m6", "m5", "m4", "m2", "m1"}},
        {"expired", [](Profile& p) { return DeleteExpiredMails(p.ctx); }, {"m6", "m4", "m3", "m2", "m1"}},
        {"start-up", [](Profile& p) { return RunStartupUpkeep(p.ctx, true); }, {"m6", "m4", "m2", "m1"}},
        {"purge", [](Profile& p) {
             ByteLines entries;
             MailSelectionEntry::of(p.mails[1].mail, false).appendTo(entries);
             MailSelectionEntry::of(p.mails[5].mail, false).appendTo(entries);
             return PurgeMails(p.ctx, entries);
         }, {"m5", "m4", "m3", "m1"}},
        {"re-key", [](Profile& p) { return RekeyMailStore(p.ctx, "n3w-key"); }, {"m6", "m5", "m4", "m3", "m2", "m1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        const RewriteOutcome r = c.run(p);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(Ids(*p.store), c.survivors);
        ExpectCompactLayout(*p.store);
        ExpectBodies(*p.store, p.mails);
        EXPECT_FALSE(QFile::exists(p.file("Mail.new")));
        EXPECT_FALSE(QFile::exists(p.file("MailHeadNew.dat")));
        // The files on disk say the same after a reopen.
        const QByteArray key = p.store->programPassword();
        p.store.reset();
        auto again = p.fx.open(key);
        EXPECT_EQ(Ids(*again), c.survivors);
        ExpectBodies(*again, p.mails);
    }
}

TEST(StoreRewrites, DeleteFolderAttachmentsKeepsOnlyTheLightCopy)
{
    Profile p;
    {
        // m2 had an attachment named in its record; m1's light copy is its full copy.
        TMailFile m2;
        ASSERT_TRUE(ReadBack(*p.store, "m2", m2));
        m2.Attachments = {"q.pdf"};
        m2.AttachmentCount = 1;
        LockGuard g(p.store->locks().mailIndex);
        for (int i = 0; i < p.store->mailHeadCount(); ++i)
            if (p.store->MailHeadLine(p.store->mailHeadAt(i), 6) == "m2")
                p.store->ReplaceMailHead(p.store->mailHeadAt(i), m2);
        TMailFile m1;
        m1 = p.mails[0].mail;
        m1.Attachments = {"inline.txt"};
        for (int i = 0; i < p.store->mailHeadCount(); ++i)
            if (p.store->MailHeadLine(p.store->mailHeadAt(i), 6) == "m1")
                p.store->ReplaceMailHead(p.store->mailHeadAt(i), m1);
        p.store->SaveMailIndex();
    }
    QByteArray shown;
    p.ctx.showFolderMails = [&](const QByteArray& f) { shown = f; };
    ASSERT_TRUE(DeleteFolderAttachments(p.ctx, "Inbox\\").ok);
    EXPECT_EQ(shown, QByteArray("Inbox\\"));
    TMailFile m2, m1, m5;
    ASSERT_TRUE(ReadBack(*p.store, "m2", m2));
    EXPECT_EQ(m2.FullStart, m2.LightStart);
    EXPECT_TRUE(m2.Attachments.isEmpty());
    EXPECT_EQ(m2.FullEnd, m2.fullArea().end());
    EXPECT_EQ(p.store->LoadMailSourceText(m2), p.mails[1].light);
    ASSERT_TRUE(ReadBack(*p.store, "m1", m1));
    EXPECT_EQ(m1.Attachments, QList<QByteArray>{"inline.txt"});
    EXPECT_EQ(p.store->LoadMailSourceText(m1), p.mails[0].full);
    // Another folder's mail keeps both copies.
    ASSERT_TRUE(ReadBack(*p.store, "m5", m5));
    EXPECT_NE(m5.FullStart, m5.LightStart);
    ExpectBodies(*p.store, {p.mails[4]});
    ExpectCompactLayout(*p.store);
}

TEST(StoreRewrites, RekeyWritesNoClearChunkAndSwitchesTheKey)
{
    Profile p("old-key");
    QList<QByteArray> seenNew;
    MailStoreRewrite::setCommitObserver([&](MailStoreRewrite::CommitStep s) {
        if (s == MailStoreRewrite::CommitStep::BodyWritten)
            seenNew << FileBytes(p.file("Mail.new"));
    });
    const RewriteOutcome r = RekeyMailStore(p.ctx, "new-key");
    MailStoreRewrite::setCommitObserver(nullptr);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(seenNew.size(), 1);
    for (const Stored& s : p.mails)
        EXPECT_FALSE(seenNew[0].contains(s.full.left(200))) << "clear text of " << s.mail.MailId.constData();
    EXPECT_EQ(p.store->programPassword(), QByteArray("new-key"));
    ExpectBodies(*p.store, p.mails);
    // A chunk on disk is plain - key.
    TMailFile m1;
    ASSERT_TRUE(ReadBack(*p.store, "m1", m1));
    const QByteArray disk = FileBytes(p.file("Mail.dat")).mid(m1.FullStart + kMailMarkerSize, kMailChunkSize);
    char expect[kMailChunkSize];
    MailStore::ScrambleBlock("new-key", p.mails[0].full.constData(), expect);
    EXPECT_EQ(disk, QByteArray(expect, kMailChunkSize));
    p.store.reset();
    auto again = p.fx.open("new-key");
    EXPECT_EQ(Ids(*again).size(), 6);
    ExpectBodies(*again, p.mails);
}

namespace {

// A store of large mails of random bytes (every third with a light copy, when asked for), keyed
// with "old-key", and an upkeep context on it.
struct LargeMails {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    QList<Stored> mails;
    FixedAnswerPrompt prompt{PromptAnswer::No};
    UpkeepContext ctx;

    LargeMails(std::initializer_list<int> sizes, bool lightCopies, quint32 seed)
    {
        store = fx.open("old-key");
        QRandomGenerator rng(seed);
        auto body = [&](int size) {
            QByteArray b(size, Qt::Uninitialized);
            for (auto& c : b)
                c = char(rng.bounded(256));
            return b;
        };
        int i = 0;
        for (const int size : sizes) {
            const QByteArray id = "big" + QByteArray::number(i);
            if (lightCopies && i % 3 == 1)
                mails << AddMail(*store, MakeMail(id, kToday - i, "with light"), body(size), body(size / 7 + 13));
            else
                mails << AddMail(*store, MakeMail(id, kToday - i, "plain"), body(size));
            ++i;
        }
        ctx.store = store.get();
        ctx.prompt = &prompt;
        ctx.now = [] { return kToday; };
    }
    // Every mail reads back whole, in the store and after it is opened again with `key`.
    void expectWhole(const QByteArray& key)
    {
        ExpectCompactLayout(*store);
        ExpectBodies(*store, mails);
        store->WaitForReleasedFiles();
        store.reset();
        auto again = fx.open(key);
        ExpectBodies(*again, mails);
        store = std::move(again);
        ctx.store = store.get();
    }
};

}  // namespace

// Large mails of odd sizes, so areas cross the rewrite's 8 MiB read window and write buffer at
// every kind of place (mid-chunk, mid-marker, one mail larger than the window), read back whole
// after an optimize and after a re-key.
TEST(StoreRewrites, LargeMailsCrossingTheCopyBuffersSurviveOptimizeAndRekey)
{
    LargeMails p({3'000'001, 2'999'499, 9'000'250, 1'234'567, 777, 4'100'003, 2'500'000, 6'000'499}, true, 7);
    ASSERT_TRUE(OptimizeMailDatabase(p.ctx).ok);
    p.expectWhole("old-key");
    const RewriteOutcome r = RekeyMailStore(p.ctx, "a new key of another length");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    p.expectWhole("a new key of another length");
}

// A re-key writes Mail.new past the page cache where the file system allows it; where a write
// of that kind is refused (at the first write, or in the middle), the rest goes through the page
// cache and every mail reads back whole.
TEST(StoreRewrites, RekeyFallsBackWhereWritesPastThePageCacheAreRefused)
{
    for (const int refused : {0, 2}) {
        SCOPED_TRACE(refused);
        LargeMails p({9'000'250, 1'234'567, 777, 4'100'003, 6'000'499}, false, 9);
        int writes = 0;
        FaultScope faults([&](FileCall call, const QString& path) {
            return call == FileCall::WriteAt && path.endsWith("Mail.new") && writes++ == refused ? EINVAL : 0;
        });
        const RewriteOutcome r = RekeyMailStore(p.ctx, "the next key");
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_GT(writes, refused);
        p.expectWhole("the next key");
    }
}

TEST(StoreRewrites, CrashAtEveryStepLeavesTheOldOrTheNewPair)
{
    Profile p;
    const QList<QByteArray> before = Ids(*p.store);
    const QList<QByteArray> after = {"m6", "m5", "m4", "m2", "m1"};
    // At each step of the swap, copy the profile as a crash there would leave it.
    QList<QString> snapshots;
    QTemporaryDir crashes;
    MailStoreRewrite::setCommitObserver([&](MailStoreRewrite::CommitStep) {
        const QString dir = crashes.path() + QStringLiteral("/crash%1/").arg(snapshots.size());
        QDir().mkpath(dir);
        for (const QString& name : QDir(p.fx.folder()).entryList(QDir::Files))
            QFile::copy(p.fx.folder() + name, dir + name);
        snapshots << dir;
    });
    const RewriteOutcome r = EmptyTrashFolders(p.ctx);
    MailStoreRewrite::setCommitObserver(nullptr);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(snapshots.size(), 5);
    for (int i = 0; i < snapshots.size(); ++i) {
        SCOPED_TRACE(i);
        ProgramLocks locks;
        MailStore reopened(snapshots[i], QByteArray(), locks);
        ASSERT_TRUE(reopened.Open());
        const QList<QByteArray> ids = Ids(reopened);
        // Before the marker the old pair stands; from the marker on the new one.
        EXPECT_EQ(ids, i < 2 ? before : after);
        ExpectBodies(reopened, p.mails);
        EXPECT_TRUE(TestMailDatabase(reopened).damaged == false);
    }
}

namespace {

// Every profile file's bytes, as a crash at this moment would leave them on disk.
void CopyProfile(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + name, to + name);
}

const char* CallName(FileCall c)
{
    switch (c) {
    case FileCall::Rename: return "rename";
    case FileCall::Remove: return "remove";
    case FileCall::SyncFile: return "fsync";
    case FileCall::SyncData: return "fdatasync";
    case FileCall::SyncFolder: return "folder sync";
    case FileCall::Truncate: return "truncate";
    case FileCall::WriteAt: return "pwrite";
    }
    return "?";
}

}  // namespace

// A rename, removal or sync that fails at any point of a rewrite's commit (once; from then on for
// every call of its kind; from then on for every call, as a failing disk does), followed by an
// index save that fails too: the store in memory reads every mail it lists, and the next load,
// from the files as they are then or after the disk recovers, finds one consistent pair.
TEST(StoreRewrites, FailuresAtEveryStepOfTheCommitLeaveOnePair)
{
    const QList<QByteArray> after = {"m6", "m5", "m4", "m2", "m1"};
    QList<std::pair<FileCall, QString>> calls;
    {
        Profile p;
        FaultScope record([&](FileCall call, const QString& path) {
            calls.append({call, QFileInfo(path).fileName()});
            return 0;
        });
        ASSERT_TRUE(EmptyTrashFolders(p.ctx).ok);
    }
    ASSERT_GE(calls.size(), 6);
    QTemporaryDir crashes;
    enum Mode { Once, ThisKindFromNowOn, EveryCallFromNowOn };
    const char* const modeNames[] = {"once", "and every call of its kind after it", "and every call after it"};
    for (int mode = Once; mode <= EveryCallFromNowOn; ++mode) {
        for (int k = 0; k < calls.size(); ++k) {
            SCOPED_TRACE(QStringLiteral("call %1, %2 of %3, fails %4")
                             .arg(k)
                             .arg(QString::fromLatin1(CallName(calls[k].first)), calls[k].second,
                                  QString::fromLatin1(modeNames[mode]))
                             .toStdString());
            Profile p;
            const QList<QByteArray> before = Ids(*p.store);
            const QString crash = crashes.path() + QStringLiteral("/%1-%2/").arg(mode).arg(k);
            {
                int seen = 0;
                FaultScope faults([&](FileCall call, const QString&) {
                    const int at = seen++;
                    if (at == k)
                        return EIO;
                    if (at > k && (mode == EveryCallFromNowOn || (mode == ThisKindFromNowOn && call == calls[k].first)))
                        return EIO;
                    return 0;
                });
                EmptyTrashFolders(p.ctx);
                // The mails the store lists now read back right, whichever pair it holds.
                const QList<QByteArray> held = Ids(*p.store);
                EXPECT_TRUE(held == before || held == after) << held.join(' ').constData();
                ExpectBodies(*p.store, p.mails);
                // A later index save (a new mail filed) while the disk still refuses.
                TMailFile extra;
                {
                    LockGuard g(p.store->locks().mailIndex);
                    TMailFile m = MakeMail("m7", kToday, "late");
                    p.store->InsertMailHead(m, IndexSave::Full);
                }
                CopyProfile(p.fx.folder(), crash);
            }
            // A crash here: the next load gives one pair.
            {
                ProgramLocks locks;
                MailStore reopened(crash, QByteArray(), locks);
                if (!reopened.Open()) {
                    ADD_FAILURE() << "the crashed profile does not load";
                    continue;
                }
                QList<QByteArray> ids = Ids(reopened);
                ids.removeAll("m7");
                EXPECT_TRUE(ids == before || ids == after) << ids.join(' ').constData();
                ExpectBodies(reopened, p.mails);
                EXPECT_FALSE(TestMailDatabase(reopened).damaged);
            }
            // Or the disk recovers: the logout saves, and the next load finds what the store held.
            QList<QByteArray> held = Ids(*p.store);
            p.store->Close();
            auto again = p.fx.open();
            EXPECT_EQ(Ids(*again), held);
            ExpectBodies(*again, p.mails);
            EXPECT_FALSE(TestMailDatabase(*again).damaged);
        }
    }
}

// A rewrite begun while the journal still carries unread marks folds it in first: the marks
// reach UnRead.dat (under MailStateLock, which comes before MailFileLock), then the rewrite runs.
TEST(StoreRewrites, RewriteFoldsInAJournalWithItsUnreadMarks)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    MailStateRegistries registries(fx.folder(), fx.locks);
    store->setJournalClearHook([] { return false; });  // UnRead.dat could not be synced at first
    TMailFile m = MakeMail("m1", kToday - 1, "unread");
    ASSERT_TRUE(store->AppendStreamToMailDat(m, Source("m1", 900)));
    ASSERT_TRUE(registries.AddUnreadEntryUnsynced(m));
    {
        LockGuard g(fx.locks.mailIndex);
        store->InsertMailHead(m, IndexSave::Journal, true);
        ASSERT_TRUE(store->SaveMailIndex());
    }
    ASSERT_TRUE(QFile::exists(store->journalPath()));
    store->setJournalClearHook([&] { return registries.SyncUnreadEntries(); });
    FixedAnswerPrompt prompt(PromptAnswer::No);
    UpkeepContext ctx;
    ctx.store = store.get();
    ctx.prompt = &prompt;
    ctx.now = [] { return kToday; };
    ASSERT_TRUE(OptimizeMailDatabase(ctx).ok);
    EXPECT_FALSE(QFile::exists(store->journalPath()));
    MailStateRegistries reread(fx.folder(), fx.locks);
    ASSERT_TRUE(reread.Load());
    EXPECT_TRUE(reread.IsUnread(m));
    EXPECT_EQ(Ids(*store), QList<QByteArray>{"m1"});
}

TEST(StoreRewrites, RefusedWhileTheStoreIsInUse)
{
    Profile p;
    const QByteArray body = FileBytes(p.file("Mail.dat"));
    const QByteArray head = FileBytes(p.file("MailHead.dat"));
    const QString busy = MessageText(34);
    ASSERT_EQ(busy, QStringLiteral("You are sending/checking eMails. Please try later"));
    const QList<std::function<RewriteOutcome()>> rewrites = {
        [&] { return OptimizeMailDatabase(p.ctx); },
        [&] { return RepairMailDatabase(p.ctx); },
        [&] { return DeleteFolderAttachments(p.ctx, "Inbox\\"); },
        [&] { return EmptyTrashFolders(p.ctx); },
        [&] { return RekeyMailStore(p.ctx, "x"); },
        [&] {
            ByteLines e;
            MailSelectionEntry::of(p.mails[0].mail, false).appendTo(e);
            return PurgeMails(p.ctx, e);
        },
    };
    for (int hold = 0; hold < 2; ++hold) {
        std::unique_ptr<MailStore::TransferRun> check;
        std::unique_ptr<MailStore::PendingInsert> insert;
        if (hold == 0)
            check = std::make_unique<MailStore::TransferRun>(*p.store);
        else
            insert = std::make_unique<MailStore::PendingInsert>(*p.store);
        for (int i = 0; i < rewrites.size(); ++i) {
            SCOPED_TRACE(i);
            p.prompt.asked.clear();
            const RewriteOutcome r = rewrites[i]();
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.refusedBusy);
            EXPECT_EQ(p.prompt.asked, QStringList{busy});
        }
    }
    EXPECT_EQ(FileBytes(p.file("Mail.dat")), body);
    EXPECT_EQ(FileBytes(p.file("MailHead.dat")), head);
    EXPECT_EQ(p.store->programPassword(), QByteArray());
    // Free again: the rewrite runs.
    EXPECT_TRUE(OptimizeMailDatabase(p.ctx).ok);
}

TEST(StoreRewrites, AgeRuleAtTheDayBoundaries)
{
    struct Case {
        double date;
        int days;
        bool older;
    };
    const double d = 46000.0;
    const QList<Case> cases = {
        {d - 30 + 0.99, 30, false}, {d - 30, 30, false}, {d - 31, 30, true}, {d - 31 + 0.999, 30, true},
        {d + 3, 30, false},         {d - 1, 0, true},    {d, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOlderThanDays(c.date, d + 0.9, c.days), c.older) << c.date << " " << c.days;
    }
}

TEST(StoreRewrites, StartupUpkeepRewritesOnceAndOnlyWhenDue)
{
    Profile p;
    p.ctx.folderRules = {FolderRule{"Old\\", 40, -1, {}, false}, FolderRule{"Inbox\\", 10, -1, {}, false}};
    int commits = 0;
    MailStoreRewrite::setCommitObserver([&](MailStoreRewrite::CommitStep s) {
        if (s == MailStoreRewrite::CommitStep::BodyWritten)
            ++commits;
    });
    RewriteOutcome r = RunStartupUpkeep(p.ctx, false);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.nothingToDo);
    EXPECT_EQ(commits, 0);
    // Two folders due and the trash: one rewrite for all.
    p.ctx.folderRules = {FolderRule{"Old\\", 30, -1, {}, false}, FolderRule{"Deleted\\", 1, -1, {}, false}};
    r = RunStartupUpkeep(p.ctx, true);
    MailStoreRewrite::setCommitObserver(nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(Ids(*p.store), (QList<QByteArray>{"m6", "m2", "m1"}));
}

TEST(StoreRewrites, FailedRewriteChangesNothing)
{
    Profile p;
    // A record that points past the end makes the purge's copy fail: nothing may change.
    TMailFile m1;
    ASSERT_TRUE(ReadBack(*p.store, "m1", m1));
    m1.FullChunks += 1000;
    m1.FullEnd += 500000;
    {
        LockGuard g(p.store->locks().mailIndex);
        for (int i = 0; i < p.store->mailHeadCount(); ++i)
            if (p.store->MailHeadLine(p.store->mailHeadAt(i), 6) == "m1")
                p.store->ReplaceMailHead(p.store->mailHeadAt(i), m1);
        p.store->SaveMailIndex();
    }
    const QByteArray body = FileBytes(p.file("Mail.dat"));
    const QByteArray head = FileBytes(p.file("MailHead.dat"));
    ByteLines e;
    MailSelectionEntry::of(p.mails[2].mail, true).appendTo(e);
    p.state.markUnread(p.mails[2].mail);
    const RewriteOutcome r = PurgeMails(p.ctx, e);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(e.size(), 7);                 // the entry was not consumed
    EXPECT_EQ(p.state.unread.size(), 1);    // nor its unread entry removed
    EXPECT_TRUE(p.state.counts.isEmpty());
    EXPECT_EQ(FileBytes(p.file("Mail.dat")), body);
    EXPECT_EQ(FileBytes(p.file("MailHead.dat")), head);
    EXPECT_FALSE(QFile::exists(p.file("Mail.new")));
    EXPECT_EQ(Ids(*p.store).size(), 6);
    // Both locks are free again (another thread can take them).
    std::atomic<bool> took{false};
    std::thread t([&] {
        LockGuard a(p.store->locks().mailIndex);
        LockGuard b(p.store->locks().mailFile);
        took = true;
    });
    t.join();
    EXPECT_TRUE(took);
}
