/*
 * Checks how the registries of unread mails, queued server deletes, receipt requests and checked
 * accounts change, and that their files follow. The first three are flat line lists with four
 * lines to an entry, so the sizes compared below are entry counts times four; the checked accounts
 * take one line each. A test builds a record with Mail, turns it into a key with Row and passes
 * that to the registries, which get the record back through ListLookup. Each test, and each case
 * of the account table, starts from an Env of its own, but steps within a test build on the
 * entries earlier steps left, so their order matters.
 */
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/state/global_lists.h"
#include "core/state/locks.h"
#include "core/texts/message_texts.h"
#include "support/test_paths.h"

#include <QFile>
#include <gtest/gtest.h>
#include <thread>

using namespace vexo;

namespace {

// The index as a plain list of records, looked up by the row's key.
class ListLookup : public MailIndexLookup {
public:
    // Filled by a test before it calls MarkMails or DeleteFromServer; a row whose mail is not in
    // here counts as not in the index.
    QList<TMailFile> mails;
    bool findMail(const MailRowKey& row, TMailFile& out) override
    {
        for (const TMailFile& m : mails) {
            // The row carries its date as text, so the record's date is formatted before the
            // comparison. Folder, recipient and account are not compared: records differing only
            // in these look the same here, and the first in the list wins. On a miss, out stays as
            // it was.
            if (m.MailId == row.MailId && FormatDayNumber(m.MailDate) == row.DateText
                && m.FromAddress == row.FromAddress && m.Subject == row.Subject) {
                out = m;
                return true;
            }
        }
        return false;
    }
};

// The subject is built from the id, so mails with different ids differ in two of the key's fields.
// Sender, account and folder are the same for all, and the tests below rely on these exact values.
TMailFile Mail(const QByteArray& id, double date, const QByteArray& to = "me@x.org")
{
    TMailFile m;
    m.MailId = id;
    m.MailDate = date;
    m.FromAddress = "bob@y.org";
    m.Subject = "Subject " + id;
    m.ToAddress = to;
    m.Account = "Home";
    m.Folder = "In\\";
    return m;
}

MailRowKey Row(const TMailFile& m)
{
    // The date must go through FormatDayNumber just as in ListLookup::findMail, or the two texts
    // would not match and the row would not be found.
    return MailRowKey{m.FromAddress, m.Subject, FormatDayNumber(m.MailDate), m.ToAddress, m.Folder, m.MailId};
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// home comes first because reg and settings take paths from it, and rules comes after the
// settings, lists, locks and model it is given.
struct Env {
    test::ScratchHome home;
    ProgramLocks locks;
    MailStateRegistries reg{home.path(), locks};
    FolderSettingsStore settings{home.file("FolderSettings.dat")};
    LoginLists lists;
    FolderCounterModel model;
    FolderCounterRules rules{settings, lists, locks.folderCounter, model};
    ListLookup index;
};

}  // namespace

TEST(MailState, UnreadEntriesAndTheirFile)
{
    Env e;
    const TMailFile a = Mail("1001a", 45000.5), b = Mail("1002b", 45001.25);
    ASSERT_TRUE(e.reg.AddUnreadEntry(a));
    ASSERT_TRUE(e.reg.AddUnreadEntry(b));
    ASSERT_TRUE(e.reg.AddUnreadEntry(a));  // the same mail twice
    ByteLines lines;
    ASSERT_TRUE(ReadLineFile(e.home.file("UnRead.dat"), lines));
    // The repeated mail is not merged: three adds give 3 * 4 = 12 lines, in the order subject,
    // sender, date, id.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.mid(0, 4), (ByteLines{"Subject 1001a", "bob@y.org", "45000.5", "1001a"}));

    EXPECT_TRUE(e.reg.FindUnreadEntry(a.Subject, a.FromAddress, "45000.5", a.MailId, false));
    // Dates are compared as text, not as numbers, so an equal value written with another digit
    // does not match.
    EXPECT_FALSE(e.reg.FindUnreadEntry(a.Subject, a.FromAddress, "45000.50", a.MailId, false));
    // Remove takes only the first entry.
    EXPECT_TRUE(e.reg.FindUnreadEntryLocked(a.Subject, a.FromAddress, "45000.5", a.MailId, true));
    // The removal has reached the file without a separate save: 12 - 4 = 8 lines.
    ASSERT_TRUE(ReadLineFile(e.home.file("UnRead.dat"), lines));
    EXPECT_EQ(lines.size(), 8);
    // The second copy of the mail is still there, so it goes on counting as unread.
    EXPECT_TRUE(e.reg.IsUnread(a));

    // A cut-off last entry is not read past.
    e.home.write("UnRead.dat", "S\r\nF\r\n1\r\nID\r\nS2\r\nF2\r\n");
    ASSERT_TRUE(e.reg.Load());
    // Six lines hold one whole entry and two lines of another; Load keeps only the whole one.
    EXPECT_EQ(e.reg.unreadLines().size(), 4);
    EXPECT_FALSE(e.reg.FindUnreadEntry("S2", "F2", "", "", false));
}

TEST(MailState, MarkReadAndUnreadFollowTheCounterRule)
{
    Env e;
    const TMailFile a = Mail("1", 45000), b = Mail("2", 45001), c = Mail("3", 45002);
    e.index.mails = {a, b, c};
    ASSERT_TRUE(e.reg.AddUnreadEntry(b));
    // Starts the counter in step with the single entry for b, so that marking it read brings the
    // count to 0.
    e.model.setCount("In\\", 1);

    // The false marks the mails as read. Only b has an entry, so of three rows one changes, and
    // the counter moves by -1.
    MarkResult r = e.reg.MarkMails({Row(a), Row(b), Row(c)}, false, e.index, e.rules, "In\\");
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.changedEntries, 1);
    EXPECT_EQ(r.counterDelta, -1);
    EXPECT_TRUE(e.reg.unreadLines().isEmpty());
    // A value the counter cannot hold here, so a count that leaves n unwritten would show.
    int n = -9;
    ASSERT_TRUE(e.model.count("In\\", &n));
    EXPECT_EQ(n, 0);

    // Unread on a mail already unread keeps one entry and moves no counter.
    r = e.reg.MarkMails({Row(a)}, true, e.index, e.rules, "In\\");
    EXPECT_EQ(r.changedEntries, 1);
    r = e.reg.MarkMails({Row(a)}, true, e.index, e.rules, "In\\");
    EXPECT_EQ(r.changedEntries, 0);
    EXPECT_EQ(e.reg.unreadLines().size(), 4);
    ASSERT_TRUE(e.model.count("In\\", &n));
    EXPECT_EQ(n, 1);

    // A row whose mail is not in the index changes nothing.
    TMailFile gone = Mail("9", 1);
    r = e.reg.MarkMails({Row(gone)}, true, e.index, e.rules, "In\\");
    EXPECT_EQ(r.changedEntries, 0);

    // In a folder that counts all mails no counter moves.
    e.lists.outboxSentPairs = {"Out\\", "Sent\\"};
    e.model.setCount("Out\\", 5);
    r = e.reg.MarkMails({Row(b), Row(c)}, true, e.index, e.rules, "Out\\");
    EXPECT_EQ(r.changedEntries, 2);
    EXPECT_EQ(r.counterDelta, 0);
    ASSERT_TRUE(e.model.count("Out\\", &n));
    EXPECT_EQ(n, 5);
}

TEST(MailState, DeleteFromServerUsesTheToAccountElseTheMailsOwn)
{
    Env e;
    // Declared before the store that is given it, so it outlives the store.
    OrderedLock accountLock{LockId::AccountStore};
    AccountStore accounts(e.home.file("MailAccount.dat"), accountLock);
    TMailAccount work;
    work.AccountName = "Work";
    // Differs from the mail's recipient in letter case, and that recipient also has a display
    // name; the account must be found all the same.
    work.MailAddress = "Me@X.org";
    ASSERT_TRUE(accounts.SaveAccount(work));

    const TMailFile toWork = Mail("1", 45000, "\"Me\" <me@x.org>");
    const TMailFile toAlias = Mail("2", 45001, "list@lists.org");  // no account has this address
    e.index.mails = {toWork, toAlias};

    ASSERT_TRUE(e.reg.DeleteFromServer({Row(toWork), Row(toAlias)}, false, accounts, e.index));
    ByteLines lines;
    ASSERT_TRUE(ReadLineFile(e.home.file("ServerDel.dat"), lines));
    ASSERT_EQ(lines.size(), 8);
    // An entry is sender, date, account, id. The record itself says Home, so Work can only come
    // from matching the recipient's address.
    EXPECT_EQ(lines.mid(0, 4), (ByteLines{"bob@y.org", "45000", "Work", "1"}));
    EXPECT_EQ(lines.mid(4, 4), (ByteLines{"bob@y.org", "45001", "Home", "2"}));
    EXPECT_TRUE(e.reg.IsQueuedForServerDelete("bob@y.org", "45000", "1"));

    // With true the same rows are taken off the queue again, and the file is emptied along with
    // the list.
    ASSERT_TRUE(e.reg.DeleteFromServer({Row(toWork), Row(toAlias)}, true, accounts, e.index));
    EXPECT_TRUE(e.reg.serverDeleteLines().isEmpty());
    EXPECT_FALSE(e.reg.IsQueuedForServerDelete("bob@y.org", "45000", "1"));
    EXPECT_EQ(e.home.read("ServerDel.dat"), "");
}

namespace {

// Gives one fixed answer and records each question, so a test can tell a question that was not
// asked from one answered with No.
class ScriptedPrompt : public UserPrompt {
public:
    explicit ScriptedPrompt(PromptAnswer a) : answer(a) {}
    PromptAnswer ask(const QString& text, PromptButtons buttons) override
    {
        ++asked;
        lastText = text;
        lastButtons = buttons;
        return answer;
    }
    PromptAnswer answer;
    int asked = 0;
    QString lastText;
    PromptButtons lastButtons = PromptButtons::Ok;
};

}  // namespace

TEST(MailState, ReceiptQuestion)
{
    InitMessageTexts();
    Env e;
    ASSERT_TRUE(e.reg.AddReceiptRequest("ID1", "Bob@Y.org", "Hello", "me@x.org"));
    ASSERT_TRUE(e.reg.AddReceiptRequest("ID2", "other@z.org", "Hi", "me@x.org"));
    int sends = 0;
    // The hook captures this by reference and returns its value at the time of the call. An empty
    // text means the send worked; any other text is the failure reported in sendStatus.
    QString status;
    ReceiptSendHook hook = [&](const QByteArray& id, const QByteArray& to, const QByteArray& subject,
                               const QByteArray& from) {
        ++sends;
        EXPECT_EQ(id, "ID1");
        // The hook gets the addresses from the received mail's side: to is the mail's own
        // recipient and from its sender, with the display name.
        EXPECT_EQ(to, "me@x.org");
        EXPECT_EQ(subject, "Hello");
        EXPECT_EQ(from, "\"bob\" <bob@y.org>");
        return status;
    };

    // A receipt address that is not the sender's is never asked.
    ScriptedPrompt yes(PromptAnswer::Yes);
    // The prompt would answer Yes, so a question asked by mistake would also lead to a send and
    // upset the count of sends below.
    EXPECT_EQ(e.reg.CheckReceiptRequest("ID2", "\"bob\" <bob@y.org>", "Hi", "me@x.org", yes, hook).outcome,
              ReceiptOutcome::NotRequested);
    EXPECT_EQ(yes.asked, 0);

    ScriptedPrompt cancel(PromptAnswer::Cancel);
    EXPECT_EQ(e.reg.CheckReceiptRequest("ID1", "\"bob\" <bob@y.org>", "Hello", "me@x.org", cancel, hook).outcome,
              ReceiptOutcome::Postponed);
    EXPECT_EQ(cancel.asked, 1);
    EXPECT_EQ(cancel.lastButtons, PromptButtons::YesNoCancel);
    EXPECT_TRUE(cancel.lastText.contains(QStringLiteral("confimation")));
    EXPECT_EQ(e.reg.receiptLines().size(), 8);

    // A send that fails keeps the request for the next opening.
    status = QStringLiteral("connection refused");
    ReceiptResult r = e.reg.CheckReceiptRequest("ID1", "\"bob\" <bob@y.org>", "Hello", "me@x.org", yes, hook);
    EXPECT_EQ(r.outcome, ReceiptOutcome::SendFailed);
    EXPECT_EQ(r.sendStatus, status);
    EXPECT_EQ(e.reg.receiptLines().size(), 8);

    status.clear();
    r = e.reg.CheckReceiptRequest("ID1", "\"bob\" <bob@y.org>", "Hello", "me@x.org", yes, hook);
    EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
    // One failed and one successful call; the attempts with Cancel and with the wrong sender did
    // not reach the hook.
    EXPECT_EQ(sends, 2);
    ByteLines lines;
    ASSERT_TRUE(ReadLineFile(e.home.file("ReceiptAddr.dat"), lines));
    EXPECT_EQ(lines, (ByteLines{"ID2", "other@z.org", "Hi", "me@x.org"}));

    // No removes the request without sending.
    ScriptedPrompt no(PromptAnswer::No);
    // The sender now matches the stored address, so the request passed over at the start is asked
    // about this time.
    EXPECT_EQ(e.reg.CheckReceiptRequest("ID2", "other@z.org", "Hi", "me@x.org", no, hook).outcome,
              ReceiptOutcome::Declined);
    EXPECT_EQ(sends, 2);
    EXPECT_TRUE(e.reg.receiptLines().isEmpty());
}

TEST(MailState, CheckedAccountsTable)
{
    struct Case {
        bool listed, complete, option, listedAfter, saved;
    };
    // All eight combinations of the three inputs. The account is listed afterwards only if the
    // check was complete and the option is on, and the file is written only if that changes the
    // list: listed, complete, option off gives not listed, saved.
    const Case cases[] = {
        {false, true, true, true, true},   {false, true, false, false, false}, {false, false, true, false, false},
        {false, false, false, false, false}, {true, true, true, true, false},  {true, false, true, false, true},
        {true, false, false, false, true}, {true, true, false, false, true},
    };
    for (const Case& c : cases) {
        Env e;
        if (c.listed)
            ASSERT_TRUE(e.reg.UpdateCheckedAccounts("Home", true, true));
        // Seeding a listed account writes the file, so it is removed first; if it exists
        // afterwards, the call under test wrote it.
        QFile::remove(e.home.file("CheckedAccounts.dat"));
        ASSERT_TRUE(e.reg.UpdateCheckedAccounts("Home", c.complete, c.option));
        EXPECT_EQ(e.reg.IsAccountChecked("Home"), c.listedAfter);
        EXPECT_EQ(QFile::exists(e.home.file("CheckedAccounts.dat")), c.saved);
    }
}

TEST(MailState, TwoThreadsChangeTheRegistriesAndNothingIsLost)
{
    Env e;
    constexpr int kPerThread = 200;
    auto worker = [&](char tag) {
        for (int i = 0; i < kPerThread; ++i) {
            // The tag keeps the ids of the two threads apart (a0, b0), so neither can remove an
            // entry of the other.
            TMailFile m = Mail(QByteArray(1, tag) + QByteArray::number(i), 45000 + i);
            e.reg.AddUnreadEntry(m);
            e.reg.QueueServerDelete(m.FromAddress, FormatDayNumber(m.MailDate), "Home", m.MailId);
            if (i % 2 == 0)
                e.reg.FindUnreadEntry(m.Subject, m.FromAddress, FormatDayNumber(m.MailDate), m.MailId, true);
            if (i % 5 == 0)
                e.reg.AddReceiptRequest(m.MailId, "bob@y.org", m.Subject, m.ToAddress);
        }
    };
    std::thread t1(worker, 'a'), t2(worker, 'b');
    t1.join();
    t2.join();
    // 400 entries are added and each thread removes those with an even i, 100 apiece, leaving 200
    // * 4 = 800 lines.
    EXPECT_EQ(e.reg.unreadLines().size(), 2 * kPerThread / 2 * 4);
    EXPECT_EQ(e.reg.serverDeleteLines().size(), 2 * kPerThread * 4);
    // Every fifth mail asks for a receipt: 40 per thread, 80 * 4 = 320 lines.
    EXPECT_EQ(e.reg.receiptLines().size(), 2 * kPerThread / 5 * 4);

    // The files hold the same as the lists.
    MailStateRegistries reread(e.home.path(), e.locks);
    ASSERT_TRUE(reread.Load());
    // Compares the order as well as the content, so the last save of each file must hold the final
    // state of its list.
    EXPECT_EQ(reread.unreadLines(), e.reg.unreadLines());
    EXPECT_EQ(reread.serverDeleteLines(), e.reg.serverDeleteLines());
    EXPECT_EQ(reread.receiptLines(), e.reg.receiptLines());
}

TEST(MailState, ListsTakenFromTheOpeningOfTheUserData)
{
    Env e;
    // The first list has one line too many and loses it; the third is one line short of an entry
    // and ends up empty. The second is exactly one entry.
    e.reg.setLists({"S", "F", "1", "ID", "cut"}, {"F", "1", "Home", "ID"}, {"ID", "a@x", "S"}, {"Home"});
    EXPECT_EQ(e.reg.unreadLines().size(), 4);
    EXPECT_TRUE(e.reg.FindUnreadEntry("S", "F", "1", "ID", false));
    EXPECT_TRUE(e.reg.IsQueuedForServerDelete("F", "1", "ID"));
    EXPECT_TRUE(e.reg.receiptLines().isEmpty());
    EXPECT_TRUE(e.reg.IsAccountChecked("Home"));

    FolderSettingsStore folders(e.home.file("FolderSettings.dat"));
    folders.setLines({"In\\", "-1", "-1", "", "False", "False", "True", "True", "Cut\\"});
    // The highest index counts from 0: the first eight lines make one folder, and the lone ninth
    // line does not become a second.
    EXPECT_EQ(folders.GetFolderMaxIndex(), 0);
}
