// Moving, deleting and purging by selection entries, with the unread registry and the folder
// counters; the outbox move and the age moves of the folder rules.

#include "upkeep_test_util.h"

#include "core/upkeep/mail_selection.h"

using namespace vexo;
using namespace vexo::test;

namespace {

// A fixed day number at half past a whole day, used as the clock of the context so that mail ages
// do not depend on when the test runs.
constexpr double kToday = 46000.5;

// A profile with an open store, a fake mail state that keeps the unread list and the counter
// changes, and a context set up with folder pairs and rules that the tests may replace.
struct MoveProfile {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    FakeMailState state;
    UpkeepContext ctx;
    int paneCleared = 0, rowCountShown = 0;

    MoveProfile()
    {
        store = fx.open("pw");
        ctx.store = store.get();
        ctx.mailState = &state;
        // The fake state uses the same locks as the store, so both are guarded by one set.
        state.locks = &fx.locks;
        ctx.now = [] { return kToday; };
        // A flat list read in pairs: a deleted folder, then the account name or mail address it
        // belongs to. An odd number of items would break the pairing.
        ctx.deletedFolderPairs = {"A\\Deleted\\", "AccA", "B\\Trash\\", "bob@x.org"};
        ctx.outboxSentPairs = {"Outbox\\", "Sent\\"};
        // The last value marks a folder that counts all its mails. Folders without such a rule
        // count unread mails, apart from the outbox side of the pair above.
        ctx.folderRules = {FolderRule{"All\\", -1, -1, {}, true}};
        ctx.clearReadingPane = [this] { ++paneCleared; };
        ctx.showRowCount = [this] { ++rowCountShown; };
    }
    // Returns the mail as the store holds it after adding. Build selection entries from this
    // result, not from the mail passed in.
    TMailFile add(TMailFile m) { return AddMail(*store, m, Source(m.MailId, 700)).mail; }
    // Empty when the id is not found. It looks up by id alone, so it cannot tell two copies with
    // the same id apart.
    QByteArray folderOf(const QByteArray& id)
    {
        TMailFile m;
        return ReadBack(*store, id, m) ? m.Folder : QByteArray();
    }
};

// One flag for all mails of the call; a selection with mixed states is built by appending further
// entries. Each entry takes seven lines, with the id at offset 5 and the unread flag at offset 6.
ByteLines EntriesOf(const QList<TMailFile>& mails, bool unread)
{
    ByteLines lines;
    for (const TMailFile& m : mails)
        MailSelectionEntry::of(m, unread).appendTo(lines);
    return lines;
}

}  // namespace

TEST(MailMoves, CounterRuleTable)
{
    struct Case {
        QByteArray from, to;
        bool unread;
        int fromDelta, toDelta;
    };
    // Each row gives the expected change of both counters. Read mail from Inbox to All leaves
    // Inbox alone, which counts unread, and adds one to All, which counts everything.
    const QList<Case> cases = {
        {"Inbox\\", "All\\", false, 0, +1},    // read mail into a folder that counts all
        {"Inbox\\", "X\\", true, -1, +1},      // unread mail between unread-counting folders
        {"Inbox\\", "X\\", false, 0, 0},       // read mail: no counter moves
        {"Outbox\\", "Inbox\\", false, -1, 0}, // leaving a to-send folder
        {"Inbox\\", "Sent\\", false, 0, 0},    // a sent folder counts unread only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.from + " -> " + c.to).constData());
        // A new profile for each row, so counts and hook calls start from zero.
        MoveProfile p;
        TMailFile m = MakeMail("id1", 45000, "s", c.from);
        m = p.add(m);
        if (c.unread)
            p.state.markUnread(m);
        // Taken after the mail was marked, so the later check expects one entry for the unread
        // case and none for the others.
        const auto unreadBefore = p.state.unread.size();
        ByteLines e = EntriesOf({m}, c.unread);
        ASSERT_TRUE(MoveMailsToFolder(p.ctx, e, c.to).ok);
        // Entries that found their mail are removed from the caller's list.
        EXPECT_TRUE(e.isEmpty());
        EXPECT_EQ(p.folderOf("id1"), c.to);
        // value() gives 0 for a folder that has no entry, so an untouched counter matches an
        // expected 0.
        EXPECT_EQ(p.state.counts.value(c.from), c.fromDelta);
        EXPECT_EQ(p.state.counts.value(c.to), c.toDelta);
        EXPECT_EQ(p.state.unread.size(), unreadBefore);  // the unread state follows the mail
        EXPECT_EQ(p.paneCleared, 1);
        EXPECT_EQ(p.rowCountShown, 1);
        // Saved: a reopen sees the move.
        p.store.reset();
        // The old store was destroyed first, so the folder read next comes from disk and not from
        // its memory.
        p.store = p.fx.open("pw");
        EXPECT_EQ(p.folderOf("id1"), c.to);
    }
}

TEST(MailMoves, DeletedFolderChoiceAndSoftDelete)
{
    MoveProfile p;
    TMailFile a = MakeMail("a", 45000), b = MakeMail("b", 45000), c = MakeMail("c", 45000), d = MakeMail("d", 45000);
    a.Account = "AccA";
    b.Account = "";
    b.ToAddress = "bob@x.org";
    c.Account = "";
    c.FromAddress = "bob@x.org";
    d.Account = "Other";
    // The account decides first. With an empty account the addresses are tried: b matches by its
    // recipient, c by its sender. The account of d fits no pair, so it gets the general Deleted
    // folder.
    EXPECT_EQ(DeletedFolderOf(p.ctx, a), QByteArray("A\\Deleted\\"));
    EXPECT_EQ(DeletedFolderOf(p.ctx, b), QByteArray("B\\Trash\\"));
    EXPECT_EQ(DeletedFolderOf(p.ctx, c), QByteArray("B\\Trash\\"));
    EXPECT_EQ(DeletedFolderOf(p.ctx, d), QByteArray("Deleted\\"));
    a = p.add(a);
    d = p.add(d);
    ByteLines e = EntriesOf({a, d}, false);
    // The current folder must not be a deleted folder here, since DeleteMails would then purge the
    // mails instead of moving them.
    p.store->setCurrentFolder("Inbox\\");
    ASSERT_TRUE(DeleteMails(p.ctx, e).ok);
    EXPECT_EQ(p.folderOf("a"), QByteArray("A\\Deleted\\"));
    EXPECT_EQ(p.folderOf("d"), QByteArray("Deleted\\"));
}

TEST(MailMoves, SameKeyInTwoFoldersAndConsumedEntries)
{
    MoveProfile p;
    // Both copies share id, date and subject and differ in the folder alone, so the folder has to
    // be part of the match.
    const TMailFile x = p.add(MakeMail("dup", 45000, "same", "X\\"));
    const TMailFile y = p.add(MakeMail("dup", 45000, "same", "Y\\"));
    // Not added to the store, so its entries can find nothing.
    const TMailFile other = MakeMail("nobody", 45000, "missing", "X\\");
    ByteLines e = EntriesOf({other, x}, false);
    MailSelectionEntry::of(other, true).appendTo(e);
    ASSERT_TRUE(MoveMailsToFolder(p.ctx, e, "Z\\").ok);
    // Only the X copy moved; the two unmatched entries stay, in order.
    QList<QByteArray> folders;
    {
        // Reads the folder field of every head directly, because a lookup by id could not show
        // both copies.
        LockGuard g(p.store->locks().mailIndex);
        for (int i = 0; i < p.store->mailHeadCount(); ++i)
            folders << p.store->MailHeadLine(p.store->mailHeadAt(i), 5);
    }
    // The X copy was added first, yet Z comes last: the moved head goes to the end of the index.
    EXPECT_EQ(folders, (QList<QByteArray>{"Y\\", "Z\\"}));
    // Two entries of seven lines remain. Ids are at 5 and 7 + 5 = 12, flags at 6 and 7 + 6 = 13;
    // False before True shows that the order was kept.
    ASSERT_EQ(e.size(), 14);
    EXPECT_EQ(e[5], QByteArray("nobody"));
    EXPECT_EQ(e[12], QByteArray("nobody"));
    EXPECT_EQ(e[6], QByteArray("False"));
    EXPECT_EQ(e[13], QByteArray("True"));
    (void)y;
}

TEST(MailMoves, PurgeTakesTheCountOffTheMailsOwnFolder)
{
    MoveProfile p;
    QList<Stored> kept;
    const TMailFile inbox = p.add(MakeMail("i1", 45000, "unread in inbox"));
    const TMailFile all = p.add(MakeMail("a1", 45000, "read in all", "All\\"));
    // The source is built with the same values as in add(), so ExpectBodies can compare the body
    // after the file was rewritten.
    kept << Stored{p.add(MakeMail("k1", 45000, "stays")), Source("k1", 700), {}};
    p.state.markUnread(inbox);
    p.state.markUnread(kept[0].mail);
    // Purged from a search window while the list shows another folder.
    p.store->setCurrentFolder("Elsewhere\\");
    ByteLines e = EntriesOf({inbox}, true);
    MailSelectionEntry::of(all, false).appendTo(e);
    const qint64 sizeBefore = p.store->mailDatSize();
    const RewriteOutcome r = PurgeMails(p.ctx, e);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(Ids(*p.store), QList<QByteArray>{"k1"});
    // Mail.dat shrinks by exactly the areas of the two purged mails; no gap stays behind.
    EXPECT_EQ(p.store->mailDatSize(), sizeBefore - 2 * (MailArea{0, 1, 200}.end()));
    // Inbox loses one because its mail was unread, All because it counts read mails too. The
    // folder shown in the list is not touched.
    EXPECT_EQ(p.state.counts.value("Inbox\\"), -1);
    EXPECT_EQ(p.state.counts.value("All\\"), -1);
    EXPECT_FALSE(p.state.counts.contains("Elsewhere\\"));
    // The purged mail leaves the unread registry, while the entry of the kept one stays.
    ASSERT_EQ(p.state.unread.size(), 1);
    EXPECT_EQ(p.state.unread[0].id, QByteArray("k1"));
    ExpectBodies(*p.store, kept);
    // Deleting in a deleted folder purges.
    TMailFile t = MakeMail("t1", 45000, "trash", "A\\Deleted\\");
    t = p.add(t);
    // With a deleted folder as the current one, DeleteMails removes the mail for good: its id is
    // gone from the index, not moved elsewhere.
    p.store->setCurrentFolder("A\\Deleted\\");
    ByteLines d = EntriesOf({t}, false);
    ASSERT_TRUE(DeleteMails(p.ctx, d).ok);
    EXPECT_EQ(Ids(*p.store), QList<QByteArray>{"k1"});
    // The row after the purge of the last row is the new last row.
    EXPECT_EQ(RowToSelectAfterRemoval(4, 4), 3);
    // The arguments are the removed row and the number of rows left. Row 1 of 4 stays selected,
    // and with no rows left the result is -1.
    EXPECT_EQ(RowToSelectAfterRemoval(1, 4), 1);
    EXPECT_EQ(RowToSelectAfterRemoval(0, 0), -1);
}

TEST(MailMoves, OutboxMoveMatchesTheOldFolderOnly)
{
    MoveProfile p;
    TMailFile sent = p.add(MakeMail("s1", 45000.123456, "report", "Outbox\\"));
    const QByteArray headBefore = FileBytes(p.fx.folder() + "MailHead.dat");
    // With the index file deleted, its return with the same bytes proves that the call wrote it.
    QFile::remove(p.fx.folder() + "MailHead.dat");
    WriteResult saved;
    // The new folder comes before the old one in the arguments. The mail is in Outbox, not in
    // Other, so nothing matches and the result is false.
    EXPECT_FALSE(MoveMailHeadToFolder(p.ctx, sent.Subject, sent.FromAddress, sent.ToAddress, sent.MailDate, "Sent\\",
                                      "Other\\", sent.MailId, &saved));
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(FileBytes(p.fx.folder() + "MailHead.dat"), headBefore);  // saved even when nothing matched
    EXPECT_TRUE(MoveMailHeadToFolder(p.ctx, sent.Subject, sent.FromAddress, sent.ToAddress, sent.MailDate, "Sent\\",
                                     "Outbox\\", sent.MailId));
    EXPECT_EQ(p.folderOf("s1"), QByteArray("Sent\\"));
    // Unlike MoveMailsToFolder, this move leaves the folder counters alone.
    EXPECT_TRUE(p.state.counts.isEmpty());
}

TEST(MailMoves, AgeMovesInRuleOrder)
{
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        MoveProfile p;
        p.add(MakeMail("old", kToday - 11, "eleven days", "A\\"));
        // Exactly ten days old: the limit of 10 must be exceeded, so this mail stays while the one
        // of eleven days moves.
        p.add(MakeMail("ten", kToday - 10, "ten days", "A\\"));
        const FolderRule ab{"A\\", -1, 10, "B\\", false}, bc{"B\\", -1, 10, "C\\", false};
        // The rules run one after the other on the current state. With A to B first, the old mail
        // is in B when the second rule runs and ends in C. The other way round, B is still empty
        // for the first rule, so the mail stops in B.
        p.ctx.folderRules = order == 0 ? QList<FolderRule>{ab, bc} : QList<FolderRule>{bc, ab};
        int moved = 0;
        ASSERT_TRUE(MoveOldMailsByFolderRules(p.ctx, &moved).ok);
        EXPECT_EQ(p.folderOf("old"), order == 0 ? QByteArray("C\\") : QByteArray("B\\"));
        EXPECT_EQ(p.folderOf("ten"), QByteArray("A\\"));
        EXPECT_TRUE(p.state.counts.isEmpty());
        // Closes the store before it is opened again, so the last check shows that the moves were
        // saved.
        p.store.reset();
        p.store = p.fx.open("pw");
        EXPECT_EQ(p.folderOf("old"), order == 0 ? QByteArray("C\\") : QByteArray("B\\"));
    }
}
