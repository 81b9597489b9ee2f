// The integrity test, the index cut and the repair over damaged stores, and the checks that offer
// the repair after a safety copy.

#include "upkeep_test_util.h"

#include "core/texts/message_texts.h"
#include "core/upkeep/store_rewrites.h"
#include "core/base/fd_io.h"

#include <functional>
#include <thread>

using namespace vexo;
using namespace vexo::test;

namespace {

const QString kNotice = QStringLiteral("The Mail-File is damaged! I will create a Backup");
const QString kQuestion = QStringLiteral("The File is damaged! I can try to repair it?");

struct DamagedProfile {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    ScriptedPrompt prompt;
    UpkeepContext ctx;
    QList<Stored> mails;

    DamagedProfile()
    {
        store = fx.open();
        mails << AddMail(*store, MakeMail("m1", 45000), Source("m1", 1200));
        mails << AddMail(*store, MakeMail("m2", 45001), Source("m2", 800));
        mails << AddMail(*store, MakeMail("m3", 45002), Source("m3", 2000));
        mails << AddMail(*store, MakeMail("m4", 45003), Source("m4-full", 3000), Source("m4-light", 900));
        store.reset();
    }
    QString file(const char* name) const { return fx.folder() + QLatin1String(name); }
    // Edits MailHead.dat (records newest first: m4, m3, m2, m1, 22 lines each) and reopens.
    void editIndex(const std::function<void(ByteLines&)>& edit)
    {
        ByteLines lines;
        ASSERT_TRUE(ReadLineFile(file("MailHead.dat"), lines));
        edit(lines);
        ASSERT_TRUE(WriteLineFileAtomic(file("MailHead.dat"), lines).ok);
    }
    void reopen()
    {
        store = fx.open();
        ctx.store = store.get();
        ctx.prompt = &prompt;
    }
};

}  // namespace

TEST(StoreRepair, DamageTable)
{
    struct Case {
        const char* name;
        std::function<void(DamagedProfile&)> damage;
        QList<QByteArray> survivors;
        bool lightOnFull;  // m4 kept with its light fields on the full copy
    };
    const QList<Case> cases = {
        {"last record has 15 lines",
         [](DamagedProfile& p) { p.editIndex([](ByteLines& l) { l = l.mid(0, 66 + 15); }); },
         {"m4", "m3", "m2"}, false},
        {"middle record's date does not convert",
         [](DamagedProfile& p) { p.editIndex([](ByteLines& l) { l[22 + 2] = "x"; }); },
         {"m4"}, false},
        {"middle record's end past the file end",
         [](DamagedProfile& p) { p.editIndex([](ByteLines& l) { l[22 + 8] = "99999999"; }); },
         {"m4", "m2", "m1"}, false},
        // 500 times this chunk count does not fit in 64 bits; the stored end stays right.
        {"middle record's chunk count overflows",
         [](DamagedProfile& p) { p.editIndex([](ByteLines& l) { l[22 + 11] = "18446744073709552"; }); },
         {"m4", "m2", "m1"}, false},
        {"middle record's remainder is a chunk or more, its end inside the file",
         [](DamagedProfile& p) { p.editIndex([](ByteLines& l) { l[22 + 10] = "700"; }); },
         {"m4", "m2", "m1"}, false},
        {"newest record's separate light copy has a negative remainder",
         [](DamagedProfile& p) { p.editIndex([](ByteLines& l) { l[21] = "-1"; }); },
         {"m4", "m3", "m2", "m1"}, true},
        {"file cut between a full and a light copy",
         [](DamagedProfile& p) {
             ByteLines l;
             ReadLineFile(p.file("MailHead.dat"), l);
             const qint64 lightStart = l[18].toLongLong();
             QFile f(p.file("Mail.dat"));
             f.resize(lightStart + 10);
         },
         {"m4", "m3", "m2", "m1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamagedProfile p;
        c.damage(p);
        p.reopen();
        EXPECT_TRUE(TestMailDatabase(*p.store).damaged);
        EXPECT_EQ(CheckMailDatabaseAtStart(p.ctx), -1);  // answered No: nothing changes
        EXPECT_EQ(p.prompt.asked, (QStringList{kNotice, kQuestion}));
        EXPECT_TRUE(QFile::exists(p.file("BackupChk/MailHead.dat")));
        EXPECT_EQ(FileBytes(p.file("BackupChk/Mail.dat")), FileBytes(p.file("Mail.dat")));

        p.prompt.asked.clear();
        const RewriteOutcome r = RepairMailDatabase(p.ctx);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(p.prompt.asked, QStringList{QStringLiteral("Mail-Database repaired/optimized")});
        EXPECT_EQ(Ids(*p.store), c.survivors);
        EXPECT_FALSE(TestMailDatabase(*p.store).damaged);
        TMailFile m4;
        ASSERT_TRUE(ReadBack(*p.store, "m4", m4));
        EXPECT_EQ(p.store->LoadMailSourceText(m4), p.mails[3].full);
        QByteArray light;
        ASSERT_TRUE(p.store->LoadMailLightText(m4, light));
        EXPECT_EQ(light, c.lightOnFull ? p.mails[3].full : p.mails[3].light);
        ExpectBodies(*p.store, c.lightOnFull ? QList<Stored>{p.mails[0], p.mails[1], p.mails[2]} : p.mails);
        // And once more from disk.
        p.store.reset();
        p.reopen();
        EXPECT_EQ(Ids(*p.store), c.survivors);
        EXPECT_EQ(CheckMailDatabaseAtStart(p.ctx), 1);
    }
}

TEST(StoreRepair, CuttingRewritesAskFirstAndKeepACopy)
{
    DamagedProfile p;
    p.editIndex([](ByteLines& l) { l[22 + 2] = "x"; });
    p.reopen();
    const QByteArray head = FileBytes(p.file("MailHead.dat"));
    const QByteArray body = FileBytes(p.file("Mail.dat"));
    // No: neither the optimize nor the attachment removal cuts anything.
    RewriteOutcome r = OptimizeMailDatabase(p.ctx);
    EXPECT_TRUE(r.declined);
    r = DeleteFolderAttachments(p.ctx, "Inbox\\");
    EXPECT_TRUE(r.declined);
    EXPECT_EQ(p.prompt.asked, (QStringList{kNotice, kQuestion, kNotice, kQuestion}));
    EXPECT_EQ(FileBytes(p.file("MailHead.dat")), head);
    EXPECT_EQ(FileBytes(p.file("Mail.dat")), body);
    EXPECT_EQ(FileBytes(p.file("BackupChk/MailHead.dat")), head);
    // The non-cutting rewrites refuse a damaged index rather than lose its tail.
    EXPECT_FALSE(RekeyMailStore(p.ctx, "k").ok);
    EXPECT_EQ(Ids(*p.store).size(), 4);
    // Yes: the options' scan copies (with its done message) and repairs.
    p.prompt.asked.clear();
    p.prompt.answers = {PromptAnswer::Yes};
    EXPECT_FALSE(ScanMailDatabase(p.ctx));
    ASSERT_EQ(p.prompt.asked.size(), 3);
    EXPECT_EQ(p.prompt.asked[1], kQuestion);
    EXPECT_EQ(Ids(*p.store), QList<QByteArray>{"m4"});
    p.prompt.asked.clear();
    EXPECT_TRUE(ScanMailDatabase(p.ctx));
    EXPECT_TRUE(p.prompt.asked.isEmpty());
}

TEST(StoreRepair, NoRepairWithoutTheSafetyCopy)
{
    DamagedProfile p;
    p.editIndex([](ByteLines& l) { l[22 + 2] = "x"; });
    p.reopen();
    // A file where the copy's folder must go: the copy fails, so the repair is not offered.
    QFile blocker(p.file("BackupChk"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    p.prompt.answers = {PromptAnswer::Yes};
    EXPECT_EQ(CheckMailDatabaseAtStart(p.ctx), -1);
    EXPECT_EQ(p.prompt.asked.size(), 2);
    EXPECT_EQ(p.prompt.asked[0], kNotice);
    EXPECT_TRUE(p.prompt.asked[1].startsWith(QStringLiteral("The backup could not be made")));
    EXPECT_EQ(Ids(*p.store).size(), 4);
}

namespace {

// Whether another thread can take the lock now (as a check thread filing a mail would).
bool FreeForAnotherThread(OrderedLock& lock)
{
    bool took = false;
    std::thread other([&] {
        took = lock.tryLock(2000);
        if (took)
            lock.unlock();
    });
    other.join();
    return took;
}

}  // namespace

TEST(StoreRepair, ScanCopiesAndAsksWithoutHoldingTheStore)
{
    DamagedProfile p;
    p.editIndex([](ByteLines& l) { l[22 + 2] = "x"; });  // m3's date: m3 and older are cut
    p.reopen();
    // While the safety copy is written and while the user is asked, a check thread can take the
    // store's locks: it files a mail during the question.
    QList<bool> freeWhileCopying;
    FaultScope probe([&](FileCall call, const QString& path) {
        if (call == FileCall::SyncFile && path.endsWith(QLatin1String("Mail.dat.copy")))
            freeWhileCopying << FreeForAnotherThread(p.fx.locks.mailIndex) << FreeForAnotherThread(p.fx.locks.mailFile);
        return 0;
    });
    struct Prompt : ScriptedPrompt {
        std::function<void()> onAsk;
        PromptAnswer ask(const QString& text, PromptButtons buttons) override
        {
            onAsk();
            return ScriptedPrompt::ask(text, buttons);
        }
    } prompt;
    QList<bool> freeWhileAsking;
    Stored filed;
    prompt.onAsk = [&] {
        freeWhileAsking << FreeForAnotherThread(p.fx.locks.mailIndex);
        if (prompt.asked.size() == 1 && freeWhileAsking.last()) {  // the repair question
            std::thread check([&] { filed = AddMail(*p.store, MakeMail("m5", 45004), Source("m5", 700)); });
            check.join();
        }
    };
    prompt.answers = {PromptAnswer::Yes};
    p.ctx.prompt = &prompt;
    EXPECT_FALSE(ScanMailDatabase(p.ctx));
    EXPECT_EQ(freeWhileCopying, (QList<bool>{true, true}));
    EXPECT_EQ(freeWhileAsking, (QList<bool>{true, true, true}));
    ASSERT_EQ(prompt.asked.size(), 3);
    EXPECT_EQ(prompt.asked[1], kQuestion);
    // The repair judged the store as it was after the question: the new mail stays.
    EXPECT_EQ(Ids(*p.store), (QList<QByteArray>{"m5", "m4"}));
    ExpectBodies(*p.store, {filed, p.mails[3]});
    // The safety copy is the store before the question: its index and body belong together.
    ProgramLocks locks;
    MailStore copy(p.file("BackupChk"), QByteArray(), locks);
    ASSERT_TRUE(copy.Open());
    EXPECT_EQ(Ids(copy), (QList<QByteArray>{"m4", "m3", "m2", "m1"}));
}
