/*
 * Exercises the account file, a flat list of text lines in which an account is a block of 33 fixed
 * lines followed by its signature lines. The last fixed line holds the number of signature lines,
 * so a wrong count hides where the next block starts. Tests save through a store on a scratch
 * file, then look at its lines, the file bytes or a second store that loads the same file. Later
 * tests derive folder lists from the stored accounts, and feed in damaged files to see that
 * lookups raise and changes refuse.
 */
#include "core/base/linefile.h"
#include "core/base/scramblers.h"
#include "core/profile/account_store.h"
#include "core/state/session.h"
#include "core/state/global_lists.h"
#include "core/state/locks.h"
#include "support/test_paths.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace vexo;

namespace {

// The texts and ports differ from one another, so two swapped lines would show up in the layout
// test. The protocol values 0, 1 and 2 appear in the summary as Pop3, IMAP and WebDav.
// DeleteAfterDays is 14, so an account made here counts as deleting on the server unless a test
// sets -1.
TMailAccount MakeAccount(const QByteArray& name, const QByteArray& address, int protocol = 0)
{
    TMailAccount a;
    a.AccountName = name;
    a.DisplayName = "Ann Example";
    a.MailAddress = address;
    a.Login = "ann.login";
    a.Password = "s3cret pass";
    a.SmtpLogin = "ann.smtp";
    a.SmtpPassword = "smtp pw";
    a.IncomingHost = "pop.example.org";
    a.SmtpHost = "smtp.example.org";
    a.IncomingPort = 995;
    a.SmtpPort = 465;
    a.TimeOut = -1;
    a.SavePassword = true;
    a.IncomingSsl = 4;
    a.SmtpSsl = 1;
    a.SmtpAuth = true;
    a.LeaveOnServer = false;
    a.Reserved1 = 7;
    a.Reserved2 = true;
    a.IncomingFolder = "In\\";
    a.AutoCheck = true;
    a.Protocol = protocol;
    a.DeleteAfterDays = 14;
    a.TempFolder = "Temp\\";
    a.SentFolder = "Sent\\";
    a.ToSendFolder = "Out\\";
    a.DeletedFolder = "Deleted\\";
    a.SpamFolder = "Spam\\";
    return a;
}

// The declaration order matters: store is built from a path inside home and from lock, so both
// have to be constructed before it. Members are destroyed in reverse order, so the store also goes
// first.
struct Fixture {
    test::ScratchHome home;
    OrderedLock lock{LockId::AccountStore};
    AccountStore store{home.file("MailAccount.dat"), lock};
};

}  // namespace

TEST(AccountStore, SaveWritesTheBlockLayoutAndReadsItBack)
{
    Fixture f;
    TMailAccount a = MakeAccount("Home", "ann@example.org");
    a.Signature = {"Regards,", "Ann"};
    ASSERT_TRUE(f.store.SaveAccount(a));

    ByteLines lines;
    ASSERT_TRUE(ReadLineFile(f.home.file("MailAccount.dat"), lines));
    // 33 fixed lines, the last of them the signature count at index 32, plus two signature lines
    // make 35.
    ASSERT_EQ(lines.size(), 35);
    EXPECT_EQ(lines[32], "2");
    EXPECT_EQ(lines[33], "Regards,");
    EXPECT_EQ(lines[34], "Ann");
    const QByteArray key = GetFixedKeys().accountLogin;
    EXPECT_EQ(lines[3], EncryptText(key, "ann.login"));
    EXPECT_EQ(lines[4], EncryptText(key, "s3cret pass"));
    EXPECT_NE(lines[4], "s3cret pass");
    EXPECT_EQ(lines[9], "995");
    EXPECT_EQ(lines[11], "-1");
    EXPECT_EQ(lines[12], "True");
    EXPECT_EQ(lines[16], "False");
    EXPECT_EQ(lines[19], "In\\");
    EXPECT_EQ(lines[21], "False");
    EXPECT_EQ(lines[26], "14");
    EXPECT_EQ(lines[31], "Spam\\");
    // The last line is ended by CR LF as well, not just separated from the one before.
    EXPECT_TRUE(f.home.read("MailAccount.dat").endsWith("Ann\r\n"));
    // The file holds passwords, so the permission bits must be exactly 0600: read and write for
    // the owner, nothing for group and others.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f.home.file("MailAccount.dat")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second store with its own lock starts from the file alone, so the values below cannot come
    // from the first store's memory.
    OrderedLock lock2{LockId::AccountStore};
    AccountStore reread(f.home.file("MailAccount.dat"), lock2);
    // Starts as true so that the check below proves Load() sets it to false.
    bool damaged = true;
    ASSERT_TRUE(reread.Load(&damaged));
    EXPECT_FALSE(damaged);
    TMailAccount b;
    ASSERT_TRUE(reread.GetAccountByName("Home", b));
    EXPECT_EQ(b.Login, "ann.login");
    EXPECT_EQ(b.Password, "s3cret pass");
    EXPECT_EQ(b.SmtpPassword, "smtp pw");
    EXPECT_EQ(b.IncomingPort, 995);
    EXPECT_EQ(b.IncomingSsl, 4);
    EXPECT_TRUE(b.Reserved2);
    EXPECT_EQ(b.Reserved1, 7);
    EXPECT_EQ(b.Signature, (QList<QByteArray>{"Regards,", "Ann"}));
    EXPECT_EQ(b.SpamFolder, "Spam\\");
}

TEST(AccountStore, EmptySignatureAndLineBreaksInValues)
{
    Fixture f;
    // A line break kept inside a value would split it over two lines and shift the rest of the
    // block. CR and LF are dropped instead, so this name is stored as "Home".
    TMailAccount a = MakeAccount("Ho\r\nme", "ann@example.org");
    a.Signature = {};
    ASSERT_TRUE(f.store.SaveAccount(a));
    const ByteLines lines = f.store.lines();
    ASSERT_EQ(lines.size(), 33);
    EXPECT_EQ(lines[0], "Home");
    // An empty signature still has its count line, which is why the block has 33 lines and not 32.
    EXPECT_EQ(lines[32], "0");
}

TEST(AccountStore, SaveMovesTheAccountToTheEndAndDeleteAlwaysSaves)
{
    Fixture f;
    for (const char* n : {"A", "B", "C"})
        ASSERT_TRUE(f.store.SaveAccount(MakeAccount(n, QByteArray(n) + "@x.org")));
    TMailAccount a = MakeAccount("A", "a@x.org");
    a.Signature = {"new"};
    ASSERT_TRUE(f.store.SaveAccount(a));
    EXPECT_EQ(f.store.FindAccountIndex("B"), 0);
    EXPECT_EQ(f.store.FindAccountIndex("C"), 33);
    EXPECT_EQ(f.store.FindAccountIndex("A"), 66);
    EXPECT_EQ(f.store.GetAccountMaxIndex(), 2);
    TMailAccount byIndex;
    ASSERT_TRUE(f.store.GetAccountByIndex(2, byIndex));
    EXPECT_EQ(byIndex.AccountName, "A");
    EXPECT_EQ(byIndex.Signature, QList<QByteArray>{"new"});

    // With the file gone, finding the same bytes again proves that DeleteAccount wrote the whole
    // list from memory.
    const QByteArray before = f.home.read("MailAccount.dat");
    QFile::remove(f.home.file("MailAccount.dat"));
    ASSERT_TRUE(f.store.DeleteAccount("X"));  // nothing removed, file written all the same
    EXPECT_EQ(f.home.read("MailAccount.dat"), before);
    ASSERT_TRUE(f.store.DeleteAccount("C"));
    // The blocks now stand in the order B, A, so the names come back sorted and not in file order.
    EXPECT_EQ(f.store.ListAccountNames(), (QList<QByteArray>{"A", "B"}));
    EXPECT_EQ(f.store.FindAccountIndex("C"), -1);
}

TEST(AccountStore, LookupsByNameAndAddress)
{
    Fixture f;
    // The two names differ in the case of one letter and both are kept, so saving the second must
    // not replace the first.
    TMailAccount work = MakeAccount("Work", "me@x.org");
    TMailAccount lower = MakeAccount("work", "Me@X.org");
    ASSERT_TRUE(f.store.SaveAccount(work));
    ASSERT_TRUE(f.store.SaveAccount(lower));

    TMailAccount r;
    ASSERT_TRUE(f.store.GetAccountByName("work", r));
    EXPECT_EQ(r.MailAddress, "Me@X.org");
    // This lookup ignores case, so both accounts match and the order of the blocks decides between
    // them.
    ASSERT_TRUE(f.store.GetAccountByAddress("ME@X.ORG", r));
    EXPECT_EQ(r.AccountName, "Work");  // first block in file order

    QByteArray name = "unchanged";
    EXPECT_FALSE(f.store.GetAccountNameByAddress("ME@X.ORG", name));  // not lower-cased by it
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(f.store.GetAccountNameByAddress("me@x.org", name));
    EXPECT_EQ(name, "Work");

    TMailAccount missing;
    missing.SmtpHost = "kept.example.org";
    // A miss still touches the output: AccountName becomes kNoAccountName, while SmtpHost keeps
    // the caller's value. Callers must go by the return value and not expect a cleared record.
    EXPECT_FALSE(f.store.GetAccountByName("Nobody", missing));
    EXPECT_EQ(missing.AccountName, kNoAccountName);
    EXPECT_EQ(missing.SmtpHost, "kept.example.org");
    EXPECT_FALSE(f.store.GetAccountByIndex(5, missing));
    EXPECT_EQ(f.store.ListAccountNames(), (QList<QByteArray>{"Work", "work"}));
}

TEST(AccountStore, FolderRolesAndSummary)
{
    Fixture f;
    // With no accounts the highest index is -1, so a loop from 0 up to it does not run.
    EXPECT_EQ(f.store.GetAccountMaxIndex(), -1);
    EXPECT_EQ(f.store.GetAccountSummary(), "0");

    TMailAccount pop = MakeAccount("Pop", "p@x.org", 0);
    pop.SavePassword = false;  // auto check without a saved password
    ASSERT_TRUE(f.store.SaveAccount(pop));
    ASSERT_TRUE(f.store.SaveAccount(MakeAccount("Imap", "i@x.org", 1)));
    EXPECT_EQ(f.store.GetAccountSummary(), "2 Pop3 IMAP Auto-Checkmail without pwd");
    ASSERT_TRUE(f.store.SaveAccount(MakeAccount("Web", "w@x.org", 2)));
    EXPECT_EQ(f.store.GetAccountSummary(), "3 Pop3 IMAP WebDav Auto-Checkmail without pwd");

    EXPECT_TRUE(f.store.IsInboxFolder("In\\"));
    // Folder roles compare paths byte for byte: an extra leading backslash or another case is a
    // different folder.
    EXPECT_FALSE(f.store.IsInboxFolder("\\In\\"));
    EXPECT_TRUE(f.store.IsSentFolder("Sent\\"));
    EXPECT_FALSE(f.store.IsSentFolder("sent\\"));
    EXPECT_TRUE(f.store.IsSpamFolder("Spam\\"));
    TMailAccount keep = MakeAccount("Keep", "k@x.org");
    // With -1 the account does not delete on the server and is left out below. That list keeps
    // file order, unlike ListAccountNames: Pop stands before Imap.
    keep.DeleteAfterDays = -1;
    ASSERT_TRUE(f.store.SaveAccount(keep));
    EXPECT_EQ(f.store.AccountsWithServerDeletion(), (QList<QByteArray>{"Pop", "Imap", "Web"}));
}

TEST(AccountStore, DerivedFolderLists)
{
    Fixture f;
    TMailAccount a = MakeAccount("A", "a@x.org");
    TMailAccount b = MakeAccount("B", "b@x.org");
    b.DeletedFolder = "Trash B\\";
    b.SentFolder = "Sent B\\";  // shares A's to-send folder: not listed twice
    TMailAccount c = MakeAccount("C", "c@x.org");
    c.ToSendFolder = "out\\";
    c.SentFolder = "Sent C\\";
    c.TempFolder = "temp\\";
    for (const auto& acc : {a, b, c})
        ASSERT_TRUE(f.store.SaveAccount(acc));
    LoginLists lists;
    OrderedLock counter{LockId::FolderCounter};
    RebuildAccountLists(f.store, lists, counter);
    // Deleted folders are paired with the account name and repeated for A and C. To-send folders
    // are paired with their sent folder, and the first account wins, so B's "Sent B\\" is dropped.
    // "Out\\" and "out\\" count as two folders.
    EXPECT_EQ(lists.deletedFolderPairs, (ByteLines{"Deleted\\", "A", "Trash B\\", "B", "Deleted\\", "C"}));
    EXPECT_EQ(lists.outboxSentPairs, (ByteLines{"Out\\", "Sent\\", "out\\", "Sent C\\"}));
    EXPECT_EQ(lists.tempFolderList, (ByteLines{"Temp\\", "temp\\"}));
    EXPECT_TRUE(IsToSendFolder(lists.outboxSentPairs, "Out\\"));
    // The pair lists alternate folder and partner, so a lookup may match at even positions alone.
    // "Sent\\" at index 1 is no to-send folder, and "B" at index 3 of the deleted list is an
    // account name.
    EXPECT_FALSE(IsToSendFolder(lists.outboxSentPairs, "Sent\\"));
    EXPECT_FALSE(IsToSendFolder(lists.outboxSentPairs, "OUT\\"));
    EXPECT_EQ(SentFolderOf(lists.outboxSentPairs, "out\\"), "Sent C\\");
    EXPECT_TRUE(IsDeletedFolder(lists.deletedFolderPairs, "Trash B\\"));
    EXPECT_FALSE(IsDeletedFolder(lists.deletedFolderPairs, "B"));
}

TEST(AccountStore, DamagedFilesRaiseAndNeverLoop)
{
    for (const char* fixture : {"accounts_negative_count.dat", "accounts_cut_off.dat",
                                "accounts_signature_past_end.dat"}) {
        SCOPED_TRACE(fixture);
        Fixture f;
        f.home.write("MailAccount.dat", test::ReadFixture(QStringLiteral("profile/") + fixture));
        bool damaged = false;
        // Load() succeeds on a damaged file and reports the damage through the flag. The exception
        // comes later, when a call has to walk the blocks.
        ASSERT_TRUE(f.store.Load(&damaged));
        EXPECT_TRUE(damaged);
        TMailAccount a;
        EXPECT_THROW(f.store.GetAccountByName("Nobody", a), ProfileFileError);
        EXPECT_THROW(f.store.GetAccountMaxIndex(), ProfileFileError);
        // A change refuses: the file is not rewritten from a misread list.
        const QByteArray before = f.home.read("MailAccount.dat");
        EXPECT_THROW(f.store.SaveAccount(MakeAccount("New", "n@x.org")), ProfileFileError);
        EXPECT_EQ(f.home.read("MailAccount.dat"), before);
        // The lock was released on the way out: another thread takes it.
        bool taken = false;
        // tryLock gives up after a limited wait, so a lock left held fails the test instead of
        // hanging it. The join comes before taken is read, so the two threads do not race on it.
        std::thread other([&] { taken = f.lock.tryLock(1000); if (taken) f.lock.unlock(); });
        other.join();
        EXPECT_TRUE(taken);
    }
}

TEST(AccountStore, ANumberLineThatIsNoNumberRaisesOnlyForItsAccount)
{
    Fixture f;
    f.home.write("MailAccount.dat", test::ReadFixture("profile/accounts_bad_port.dat"));
    bool damaged = false;
    ASSERT_TRUE(f.store.Load(&damaged));
    EXPECT_TRUE(damaged);
    TMailAccount a;
    a.SmtpHost = "kept";
    EXPECT_THROW(f.store.GetAccountByName("Home", a), ProfileFileError);
    EXPECT_EQ(a.SmtpHost, "kept");  // nothing filled from the bad block
    // Counting accounts needs the signature count of a block and not its port, so the bad number
    // does not get in the way here.
    EXPECT_EQ(f.store.GetAccountMaxIndex(), 0);
    // Saving another account keeps the bad block's lines as they were.
    ASSERT_TRUE(f.store.SaveAccount(MakeAccount("New", "n@x.org")));
    const ByteLines lines = f.store.lines();
    ASSERT_EQ(lines.size(), 66);
    EXPECT_EQ(lines[9], "abc");
    EXPECT_EQ(lines[33], "New");
}

TEST(AccountStore, AccountsThatDeleteOnTheServer)
{
    Fixture f;
    TMailAccount a = MakeAccount("Days", "d@x.org");
    TMailAccount b = MakeAccount("Never", "n@x.org");
    b.DeleteAfterDays = -1;
    f.store.setLines(AccountStore::AccountToLines(a) + AccountStore::AccountToLines(b));
    EXPECT_EQ(f.store.AccountsWithServerDeletion(), QList<QByteArray>{"Days"});
    ByteLines cut = f.store.lines();
    // At 40 lines the second block keeps 7 of its 33 and has lost its signature count. The call
    // must raise, because a shortened list would look like a complete one to the caller.
    cut.resize(40);  // the second block cut off
    f.store.setLines(cut);
    EXPECT_THROW(f.store.AccountsWithServerDeletion(), ProfileFileError);
}
