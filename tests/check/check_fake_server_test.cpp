// The check thread against the scripted fake POP3 server, where the commands on the wire must be
// exact: three new mails, the quick check over ten known ones, a stop in the middle, a server that
// refuses TOP, and a download cut off in the middle.

#include "check_test_util.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "transport/check/stored_check_profile.h"
#include "support/fake_pop3.h"
#include "support/servers.h"
#include "core/base/dot_stuffing.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <optional>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// The sender, subject, second and Message-ID all vary with i, so two numbers never give mails that
// could be taken for each other: Mail(3) is dated 10:11:13 and carries <m3@x>. The second is 10 +
// i, which stays a valid time up to i = 49. The body holds lines that start with one and with two
// dots, so a mistake in dot stuffing shows when sources are compared.
QByteArray Mail(int i)
{
    return Crlf("From: Sender " + QByteArray::number(i) + " <s" + QByteArray::number(i) +
                "@example.org>\nTo: me@example.org\nSubject: mail " + QByteArray::number(i) +
                "\nDate: Mon, 7 Mar 2005 10:11:" + QByteArray::number(10 + i).rightJustified(2, '0') +
                " +0000\nMessage-ID: <m" + QByteArray::number(i) + "@x>\n\nline\n.dot\n..two\nend\n");
}

// The match is on the start of the line and is case-sensitive, so "TOP" counts "TOP 1 0" and "TOP
// 10 0" alike.
int CountStarting(const QList<QByteArray>& lines, const char* prefix)
{
    int n = 0;
    for (const QByteArray& l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

using vexo::test::Pop3Script;

// A POP3 mailbox of `count` messages (number i holds Mail(i)).
QByteArray Pop3Script(int count, const QList<QJsonObject>& extra = {})
{
    QList<QByteArray> mails;
    // POP3 numbers messages from 1, so mails[0] is message 1. A count of 0 skips the loop and
    // gives an empty mailbox.
    for (int i = 1; i <= count; ++i)
        mails.append(Mail(i));
    // A list is no int, so this picks the overload that takes the mails themselves. The
    // using-declaration above is what keeps that overload visible here; otherwise this function
    // would hide it.
    return Pop3Script(mails, extra);
}

// gtest builds a new fixture object for each test, so recorded commands, stored mails and the
// profile start afresh. The usual order is startServer, then changes through account(), then a
// check, then a comparison of the commands on the wire.
class CheckFakeServer : public ::testing::Test {
protected:
    // Starts the script before the account is made, because the account needs the server's port. A
    // failed start returns from this helper before any account is added.
    void startServer(const QByteArray& script)
    {
        ASSERT_TRUE(server.start(script)) << server.error().toStdString();
        TMailAccount a = MakeAccount("Acc", 0, server.port(), "user", "pw");
        login.profile->addAccount(a);
    }
    // Gives a reference into the profile, so a test changes the account in place. Call it after
    // startServer, which adds "Acc", and before the check that should see the change.
    TMailAccount& account() { return login.profile->accounts["Acc"]; }
    // Strips the login from the front and stops at the first other command. A second login later
    // in the list would stay visible and make the comparison fail.
    QList<QByteArray> commandsAfterLogin()
    {
        QList<QByteArray> c = server.commands();
        while (!c.isEmpty() && (c.first().startsWith("USER") || c.first().startsWith("PASS")))
            c.removeFirst();
        return c;
    }

    // Declared before login, so it is destroyed after it: the server outlives whatever the check
    // objects still hold.
    FakeServer server;
    CheckLogin login;
};

// The scan runs from the highest number down and takes header, size and whole message for each
// mail. The deletions come in one block after the last download, so no message is marked on the
// server while others are still to be fetched.
TEST_F(CheckFakeServer, ThreeNewMailsAreFetchedNewestFirstFiledAndDeleted)
{
    startServer(Pop3Script(3));
    // With this off, each fetched mail is queued for deletion; that is where the three DELE
    // commands come from.
    account().LeaveOnServer = false;
    auto thread = login.runCheck();

    EXPECT_EQ(commandsAfterLogin(),
              (QList<QByteArray>{"STAT", "TOP 3 0", "LIST 3", "RETR 3", "TOP 2 0", "LIST 2", "RETR 2", "TOP 1 0",
                                 "LIST 1", "RETR 1", "DELE 3", "DELE 2", "DELE 1", "QUIT"}));
    EXPECT_TRUE(thread->NewMailArrived);
    EXPECT_TRUE(login.observer.ended);
    // Newest first in the index: the last filed (server number 1) is on top.
    const QList<QByteArray> sources = login.storedSources();
    // An ASSERT, because the indexes below would run past the end of a shorter list.
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[0].toStdString(), Mail(1).toStdString());
    EXPECT_EQ(sources[2], Mail(3));
    const QList<TMailFile> mails = login.storedMails();
    EXPECT_EQ(mails[2].Subject, "mail 3");
    // The display name is stored in lower case, with a space before the closing quote: "Sender 3"
    // becomes "sender 3 ".
    EXPECT_EQ(mails[2].FromAddress, "\"sender 3 \" <s3@example.org>");
    EXPECT_EQ(mails[2].Folder, "Inbox\\");
    // Four characters stand before the Message-ID in the stored id; ServerDeleteRecord further
    // down builds its id the same way, with "0001" in front.
    EXPECT_EQ(mails[2].MailId.mid(4), "<m3@x>");
    // Four entries for each of the three mails make 12.
    EXPECT_EQ(login.profile->unread.size(), 12);
    EXPECT_EQ(login.profile->counters["Inbox\\"], 3);
    // The popup list takes three entries for each mail, so three mails make 9.
    EXPECT_EQ(login.session->lists().newMailPopupList.size(), 9);
    // Everything filed is in MailHead.dat before the deletions.
    auto reopened = std::make_unique<MailStore>(*login.session);
    // The first store is closed before the second opens the same session's files. The count below
    // therefore comes from what was written to disk, not from the first store's memory.
    login.store->Close();
    ASSERT_TRUE(reopened->Open());
    EXPECT_EQ(reopened->mailHeadCount(), 3);
}

// Runs the check on the real profile stores instead of the test profile and then reads their files
// back. startServer is not used, because it would put the account into the test profile, which the
// override replaces.
TEST_F(CheckFakeServer, ProfileFilesRecordTheCheck)
{
    ASSERT_TRUE(server.start(Pop3Script(2))) << server.error().toStdString();
    Session& session = *login.session;
    AccountStore accounts(session);
    MailStateRegistries registries(session);
    FolderSettingsStore folders(session);
    FolderCounterModel counters;
    counters.setCount("Inbox\\", 0);  // the folder as the tree shows it
    ASSERT_TRUE(accounts.Load());
    ASSERT_TRUE(registries.Load());
    ASSERT_TRUE(folders.Load());
    // The account has to be in the account store before the check, since the profile below is
    // built on that store.
    ASSERT_TRUE(accounts.SaveAccount(MakeAccount("Acc", 0, server.port(), "user", "pw")));
    StoredCheckProfile profile(accounts, registries, folders, counters, true);
    // This points at a local object, while login belongs to the fixture and lives longer. No
    // further check may be run on login once this test body has ended.
    login.profileOverride = &profile;
    login.options.quickCheck = true;
    login.runCheck();

    ByteLines unread, checked;
    ASSERT_TRUE(ReadLineFile(session.filePath("UnRead.dat"), unread));
    // Two mails with four lines each make 8 lines, the same ratio as the 12 entries for three
    // mails above.
    EXPECT_EQ(unread.size(), 8);
    ASSERT_TRUE(ReadLineFile(session.filePath("CheckedAccounts.dat"), checked));
    EXPECT_EQ(checked, (ByteLines{"Acc"}));
    int count = 0;
    EXPECT_TRUE(counters.count("Inbox\\", &count));
    EXPECT_EQ(count, 2);
}

// The first check finds nothing known, files all ten mails and lists the account as completely
// checked. The second meets known mails at 10, 9 and 8 and ends there, so messages 7 to 1 are not
// asked about.
TEST_F(CheckFakeServer, QuickCheckOverTenKnownMailsStopsAfterThree)
{
    startServer(Pop3Script(10));
    login.options.quickCheck = true;
    login.profile->quickCheckOption = true;
    login.runCheck();
    ASSERT_EQ(login.store->mailHeadCount(), 10);
    EXPECT_TRUE(login.profile->checked.contains("Acc"));

    // The server keeps one command list over both checks. The length taken here is where the
    // second check's part begins.
    const int before = server.commands().size();
    login.runCheck();
    QList<QByteArray> second = server.commands().mid(before);
    while (!second.isEmpty() && (second.first().startsWith("USER") || second.first().startsWith("PASS")))
        second.removeFirst();
    // The header alone shows that a mail is known, so neither LIST nor RETR is sent for the three.
    EXPECT_EQ(second, (QList<QByteArray>{"STAT", "TOP 10 0", "TOP 9 0", "TOP 8 0", "QUIT"}));
    EXPECT_EQ(login.store->mailHeadCount(), 10);
}

// The early end of a quick check relies on the older mails having been seen. Without the account's
// entry in the checked list that is not certain, so the scan must go down to message 1 although
// all ten mails are known.
TEST_F(CheckFakeServer, QuickCheckExaminesEverythingAfterAStoppedCheck)
{
    startServer(Pop3Script(10));
    login.options.quickCheck = true;
    login.profile->quickCheckOption = true;
    login.runCheck();
    // The account's last check did not end: it is no longer listed as completely checked.
    login.profile->checked.clear();
    const int before = server.commands().size();
    login.runCheck();
    const QList<QByteArray> second = server.commands().mid(before);
    EXPECT_EQ(second.count("TOP 1 0"), 1);
    // Ten headers for ten messages: the scan neither ended early nor asked for a header twice.
    EXPECT_EQ(CountStarting(second, "TOP"), 10);
}

TEST_F(CheckFakeServer, StopMidScanSendsNoFurtherCommand)
{
    // RETR 2 gets no answer; the stop comes while the thread waits for it.
    startServer(Pop3Script(3, {Rule("^RETR 2$", "", "silent")}));
    // Deletion is asked for on purpose. Mail 3 is already fetched when the stop comes, so a
    // missing DELE 3 below shows that the stop held it back.
    account().LeaveOnServer = false;
    auto thread = login.makeThread();
    // A test that drives the thread by hand clears the stop flag itself, before the thread starts.
    login.app.stopCheckRequested = false;
    thread->start();
    // The stop must fall into the wait for the answer to RETR 2. Stopping before the command was
    // seen on the server would make the list of commands depend on timing.
    ASSERT_TRUE(WaitForCommand(server, "RETR 2"));
    thread->requestStop();
    thread->join();

    // The list ends with RETR 2. There is no QUIT either, and in POP3 it is QUIT that makes
    // deletions final.
    EXPECT_EQ(commandsAfterLogin(),
              (QList<QByteArray>{"STAT", "TOP 3 0", "LIST 3", "RETR 3", "TOP 2 0", "LIST 2", "RETR 2"}));
    EXPECT_EQ(login.observer.stopAcknowledgements, 1);
    // A download broken off by the stop does not count as a failed one, so the user is not asked
    // about it.
    EXPECT_EQ(login.observer.downloadQuestions, 0);
    // Mail 3 is kept and saved; the account is not completely checked.
    EXPECT_EQ(login.store->mailHeadCount(), 1);
    // The stop path still has to write the index; a store left dirty would mean that mail 3 is
    // held in memory only.
    EXPECT_FALSE(login.store->isDirty());
    EXPECT_FALSE(login.profile->checked.contains("Acc"));
    // The closing line is still written.
    const CheckFinishedResult finished = thread->CheckFinished();
    EXPECT_TRUE(finished.stopped);
    ASSERT_FALSE(finished.logLines.isEmpty());
    EXPECT_TRUE(finished.logLines.last().endsWith("Mail check finished"));
}

// When the header request is refused, RETR moves in front of LIST, because the header must be
// known before the mail can be judged. The same text is then filed, so there is one RETR for each
// message and not two.
TEST_F(CheckFakeServer, RefusedTopTakesTheHeaderFromRetr)
{
    // TOP fails for every message; the decision uses the whole message, fetched once.
    startServer(Pop3Script(2, {Rule("^TOP ", "-ERR not supported")}));
    account().DeleteAfterDays = 0;  // every message dated before today is due for deletion
    login.runCheck();
    EXPECT_EQ(commandsAfterLogin(),
              (QList<QByteArray>{"STAT", "TOP 2 0", "RETR 2", "LIST 2", "TOP 1 0", "RETR 1", "LIST 1", "DELE 2",
                                 "DELE 1", "QUIT"}));
    const QList<QByteArray> sources = login.storedSources();
    ASSERT_EQ(sources.size(), 2);
    // The scan files message 2 first and message 1 on top of it, so message 2 is at index 1.
    EXPECT_EQ(sources[1], Mail(2));

    // The second check knows both: no download, no duplicate.
    const int before = server.commands().size();
    login.runCheck();
    EXPECT_EQ(login.store->mailHeadCount(), 2);
    // LIST serves as the sign of a download here. RETR would not do, since with TOP refused the
    // header itself comes from RETR. The script goes on offering both messages although DELE was
    // sent for them, so the check really meets them again.
    EXPECT_EQ(CountStarting(server.commands().mid(before), "LIST"), 0);
}

TEST_F(CheckFakeServer, CutOffDownloadIsNotFiledAndNotDeleted)
{
    // RETR 2 breaks off after 60 bytes; mails 1 and 3 arrive.
    const QByteArray m2 = AddDotStuffing(Mail(2));
    // This rule writes the RETR answer itself, so the text has to be dot-stuffed by hand as it
    // would be on the wire. Sixty bytes end within the Subject line, so neither the header nor the
    // closing dot arrives.
    startServer(Pop3Script(3, {Rule("^RETR 2$", "+OK\r\n" + m2 + ".", "close_after_bytes", 60)}));
    account().LeaveOnServer = false;
    // Both this and the line above would queue message 2 for deletion, so a missing DELE 2 can
    // only come from the failed download and the answer No.
    account().DeleteAfterDays = 0;
    login.observer.downloadAnswer = PromptAnswer::No;
    login.options.quickCheck = true;
    login.profile->quickCheckOption = true;
    login.runCheck();

    EXPECT_EQ(login.observer.downloadQuestions, 1);
    const QList<QByteArray> sources = login.storedSources();
    // Messages are fetched from 3 downwards and the connection breaks at 2, so message 1 is not
    // reached and mail 3 is the one that is filed.
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0], Mail(3));
    // The connection is gone after the cut, so nothing more is sent; the account is incomplete.
    const QList<QByteArray> c = commandsAfterLogin();
    EXPECT_FALSE(c.contains("DELE 2"));
    EXPECT_FALSE(login.profile->checked.contains("Acc"));
}

// A missing date must not be read as a very old one, or the mail would be deleted from the server
// at once.
TEST_F(CheckFakeServer, HeaderWithoutDateIsNeverDueForKeepDays)
{
    QJsonArray rules;
    const QByteArray m = Crlf("From: a@example.org\nSubject: no date\nMessage-ID: <nd@x>\n\nbody\n");
    // The script is written out by hand for this one mail. The TOP answer is cut four characters
    // after the start of the first CR LF CR LF, so it holds the header with its blank line and
    // nothing of the body. Commands without a rule get -ERR.
    startServer(QJsonDocument(QJsonObject{
        {"greeting", "+OK ready"},
        {"rules", QJsonArray{Rule("^USER ", "+OK"), Rule("^PASS ", "+OK"), Rule("^STAT$", "+OK 1 100"),
                             Rule("^TOP 1 0$", "+OK\r\n" + m.left(m.indexOf("\r\n\r\n") + 4) + "."),
                             Rule("^LIST 1$", "+OK 1 " + QByteArray::number(m.size())),
                             Rule("^RETR 1$", "+OK\r\n" + m + "."), Rule("^QUIT$", "+OK", "close")}},
        {"default", "-ERR"}}).toJson());
    // With 0 days a mail from 2005 is due at once, as the refused TOP test shows, so the missing
    // date alone keeps DELE 1 away.
    account().DeleteAfterDays = 0;
    login.runCheck();
    EXPECT_FALSE(server.commands().contains("DELE 1"));
    EXPECT_EQ(login.store->mailHeadCount(), 1);
}

}  // namespace

namespace {

// A new mail on top raises the number of known mails in a row that end the quick check from three
// to five. Message 7 is fetched, 6, 5, 4, 3 and 2 are recognised, and message 1 is not asked
// about.
TEST_F(CheckFakeServer, QuickCheckAfterANewMailAllowsFiveKnownInARow)
{
    // The first check knows messages 1 to 6; then message 7 arrives on top.
    startServer(Pop3Script(6));
    login.options.quickCheck = true;
    login.profile->quickCheckOption = true;
    login.runCheck();
    // A running script has a fixed number of messages, so the grown mailbox is a second server.
    // Changing only the port keeps the account name, and with it the six mails stay known.
    FakeServer second;
    ASSERT_TRUE(second.start(Pop3Script(7)));
    account().IncomingPort = second.port();
    login.runCheck();
    QList<QByteArray> c = second.commands();
    c.removeIf([](const QByteArray& l) { return l.startsWith("USER") || l.startsWith("PASS"); });
    EXPECT_EQ(c, (QList<QByteArray>{"STAT", "TOP 7 0", "LIST 7", "RETR 7", "TOP 6 0", "TOP 5 0", "TOP 4 0",
                                    "TOP 3 0", "TOP 2 0", "QUIT"}));
}

// Covers the three ways of choosing accounts: an empty string, the command for all accounts, and
// an account's name.
TEST_F(CheckFakeServer, AccountStringChoosesTheAccounts)
{
    // The mailbox is empty, so a check is little more than a login and the user names tell which
    // accounts were visited.
    ASSERT_TRUE(server.start(Pop3Script(0)));
    TMailAccount a = MakeAccount("Auto", 0, server.port(), "auto", "pw");
    TMailAccount m = MakeAccount("Manual", 0, server.port(), "manual", "pw");
    m.AutoCheck = false;
    TMailAccount my = MakeAccount("My Account", 0, server.port(), "my", "pw");
    my.AutoCheck = false;
    for (const TMailAccount& x : {a, m, my})
        login.profile->addAccount(x);
    // Runs one check and returns the names that logged in during it, in order. Five characters are
    // cut off because "USER " is that long.
    auto users = [&](const QByteArray& accountString) {
        const int before = server.commands().size();
        login.runCheck(accountString);
        QList<QByteArray> u;
        for (const QByteArray& l : server.commands().mid(before))
            if (l.startsWith("USER "))
                u.append(l.mid(5));
        return u;
    };
    // An empty string takes the accounts with AutoCheck on; the two others have it switched off
    // above.
    EXPECT_EQ(users(""), (QList<QByteArray>{"auto"}));
    EXPECT_EQ(users(kCheckAllAccountsCommand), (QList<QByteArray>{"auto", "manual", "my"}));
    // The & is passed over when the name is compared, so "My &Account" finds "My Account". An
    // account chosen by name is checked even with AutoCheck off.
    EXPECT_EQ(users("My &Account"), (QList<QByteArray>{"my"}));
    // An empty mailbox: STAT, then QUIT.
    QList<QByteArray> c = server.commands();
    EXPECT_EQ(c.mid(c.size() - 2), (QList<QByteArray>{"STAT", "QUIT"}));
}

// The thread is blocked on an answer that does not come. stopAndJoin must break that wait and
// return only when the thread has ended, with no QUIT sent on the way out.
TEST_F(CheckFakeServer, StopAndJoinEndsAWaitOnASilentServer)
{
    startServer(Pop3Script(1, {Rule("^STAT$", "", "silent")}));
    auto thread = login.makeThread();
    login.app.stopCheckRequested = false;
    thread->start();
    WaitForCommand(server, "STAT");
    thread->stopAndJoin();
    EXPECT_FALSE(thread->running());
    EXPECT_TRUE(login.observer.ended);
    EXPECT_EQ(server.commands().last(), "STAT");
}

}  // namespace

namespace {

TEST_F(CheckFakeServer, RefusedLoginIsLoggedAndForgetsTheSessionPassword)
{
    startServer(Pop3Script(1, {Rule("^PASS ", "-ERR wrong")}));
    // Without a saved password the check has to ask the observer, which answers with the text set
    // below.
    account().SavePassword = false;
    account().Password.clear();
    login.observer.password = "typed";
    auto thread = login.runCheck();
    EXPECT_EQ(login.observer.passwordsAsked, (QList<QByteArray>{"Acc"}));
    EXPECT_TRUE(thread->ConnectFailed);
    // The closing result is examined as well as the thread's own flag, because the log lines come
    // from there.
    const CheckFinishedResult finished = thread->CheckFinished();
    EXPECT_TRUE(finished.hangUp);
    // The lines are joined so that each test below looks at the whole log; the last one makes sure
    // that the typed password was not written to it.
    QByteArray all;
    for (const QByteArray& l : finished.logLines)
        all += l + "\n";
    EXPECT_TRUE(all.contains("Could not connect to Acc")) << all.toStdString();
    EXPECT_FALSE(all.contains("Mail check finished"));
    EXPECT_FALSE(all.contains("typed"));
    EXPECT_TRUE(server.commands().contains("PASS typed"));
    // STAT is the first command after a login, so its absence shows that the session ended at the
    // refused password.
    EXPECT_FALSE(server.commands().contains("STAT"));
}

}  // namespace

namespace {

// With this option the index and unread entries are written once for the mailbox instead of mail
// by mail. The end state must be the same as without it: 12 unread entries for three mails and
// nothing left unsaved.
TEST_F(CheckFakeServer, SaveOnceWritesIndexAndUnreadEntriesAtTheEndOfTheMailbox)
{
    startServer(Pop3Script(3));
    login.options.saveIndexOnce = true;
    login.runCheck();
    EXPECT_EQ(login.profile->unread.size(), 12);
    EXPECT_FALSE(login.store->isDirty());
    // After the index is written the journal may be missing or may be there with no content; both
    // pass. Anything left in it would mean mails that the index does not hold yet.
    EXPECT_FALSE(QFile::exists(login.store->journalPath()) && QFileInfo(login.store->journalPath()).size() > 0);
}

}  // namespace

#include "core/profile/option_lists.h"
#include "transport/check/check_runner.h"

namespace {

TEST_F(CheckFakeServer, RunnerStartsOneCheckAtATimeAndCopiesTheSpamLists)
{
    // STAT gets no answer, so the first check is still running when the second start is tried.
    startServer(Pop3Script(1, {Rule("^STAT$", "", "silent")}));
    MailCheckRunner runner;
    OptionLists lists;
    lists.spamSenders = {"s1@example.org"};
    // The option list holds Unicode text, while the session's list is expected to hold the same
    // word as UTF-8 bytes.
    lists.spamWords = {QString::fromUtf8("gr\xc3\xbc\xc3\x9f")};
    // The environment holds plain pointers to the fixture's objects, so the check must be joined
    // before the test ends; StopAndJoin below does that.
    ChkMThread::Environment env;
    env.session = login.session.get();
    env.store = login.store.get();
    env.profile = login.profile.get();
    env.observer = &login.observer;
    ASSERT_TRUE(runner.Start(env, lists, QByteArray(), false));
    EXPECT_FALSE(runner.Start(env, lists, QByteArray(), false)) << "a second start only finds the check running";
    EXPECT_TRUE(runner.CheckRunning());
    EXPECT_EQ(login.session->lists().spamWordList.snapshot(), (QList<QByteArray>{"gr\xc3\xbc\xc3\x9f"}));
    EXPECT_TRUE(login.session->lists().spamSenderList.contains("s1@example.org"));
    runner.StopAndJoin();
    EXPECT_FALSE(runner.CheckRunning());
}

}  // namespace

namespace {

// Mail 2 matches the spam list and mail 1 does not, yet both must end up in the same folder.
TEST_F(CheckFakeServer, SpamOfAnAccountWithoutASpamFolderStaysInItsFolder)
{
    // A sender on the spam list, an account with no spam folder set: the mail must stay in the
    // account's folder instead of landing in no folder at all.
    startServer(Pop3Script(2));
    account().SpamFolder.clear();
    // The entry goes straight into the session's list, since this test runs no MailCheckRunner to
    // copy the option lists there.
    login.session->lists().spamSenderList.assign({"s2@example.org"});
    login.runCheck();
    const QList<TMailFile> mails = login.storedMails();
    ASSERT_EQ(mails.size(), 2);
    for (const TMailFile& m : mails)
        EXPECT_EQ(m.Folder, "Inbox\\") << m.Subject.toStdString();
}

// The server refuses message 2 in both rounds, so it is asked about twice, first with No and then
// with Yes. Messages 1 and 3 are filed in the first round and are merely known in the second, but
// remain due for deletion.
TEST_F(CheckFakeServer, FailedDownloadIsDeletedOnlyWhenTheUserSaysYes)
{
    startServer(Pop3Script(3, {Rule("^RETR 2$", "-ERR message locked")}));
    account().DeleteAfterDays = 0;  // keep-days queues every message
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        login.observer.downloadAnswer = answer;
        // The observer adds up its questions over several checks, so the count is reset to see one
        // question for each round.
        login.observer.downloadQuestions = 0;
        const int before = server.commands().size();
        login.runCheck();
        const QList<QByteArray> c = server.commands().mid(before);
        EXPECT_EQ(login.observer.downloadQuestions, 1);
        EXPECT_EQ(c.contains("DELE 2"), answer == PromptAnswer::Yes);
        // Message 3 is due in both rounds, so the answer about message 2 must not hold back the
        // other deletions.
        EXPECT_TRUE(c.contains("DELE 3"));
        EXPECT_TRUE(c.contains("QUIT"));
    }
    // Message 2 was never filed.
    for (const TMailFile& m : login.storedMails())
        EXPECT_NE(m.Subject, "mail 2");
}

}  // namespace

namespace {

// One IMAP FETCH answer carrying a literal (the server ends its lines with CR LF).
QByteArray FetchLiteral(int n, const char* item, const QByteArray& lfText)
{
    // The length in braces counts the bytes on the wire, after each LF has become CR LF. The text
    // "a\nb\n" has 4 characters here but is announced as {6}. With the shorter number the client
    // would take the end of the mail for the rest of the response.
    return "* " + QByteArray::number(n) + " FETCH (" + item + " {" +
           QByteArray::number(Crlf(lfText).size()) + "}\n" + lfText + ")\n{tag} OK done";
}

// INBOX queues its message 2 for deletion. If that number survived the change of mailbox, a STORE
// would follow SELECT "Work" and hit a different mail. The expected list has STORE and EXPUNGE
// before that SELECT and nothing but a header request after it.
TEST_F(CheckFakeServer, ImapCommandsAndNoDeletionCarriedIntoTheNextMailbox)
{
    const QByteArray old = "From: o@example.org\nSubject: old\nDate: Mon, 7 Mar 2005 10:11:12 +0000\n"
                           "Message-ID: <old@x>\n\n";
    // The date is made at run time, because a fixed one would pass the 30 days sooner or later and
    // the mail would become due.
    const QByteArray today = "From: t@example.org\nSubject: today\nDate: " +
                             QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, d MMM yyyy hh:mm:ss")).toLatin1() +
                             " +0000\nMessage-ID: <today@x>\n\n";
    // Each pattern begins with \S+ to pass over the client's tag. The FETCH rules do not depend on
    // the selected mailbox, so message 1 of "Work" is the same mail as message 1 of INBOX.
    QJsonArray rules{
        Rule("^\\S+ LOGIN ", "{tag} OK logged in"),
        Rule("^\\S+ LIST ", "* LIST (\\HasNoChildren) \".\" INBOX\n* LIST (\\HasNoChildren) \".\" \"Work\"\n{tag} OK"),
        Rule("^\\S+ SELECT \"INBOX\"$", "* 2 EXISTS\n{tag} OK [READ-WRITE] selected"),
        Rule("^\\S+ SELECT \"Work\"$", "* 1 EXISTS\n{tag} OK [READ-WRITE] selected"),
        Rule("^\\S+ FETCH 2 \\(RFC822.HEADER\\)$", FetchLiteral(2, "RFC822.HEADER", old)),
        Rule("^\\S+ FETCH 1 \\(RFC822.HEADER\\)$", FetchLiteral(1, "RFC822.HEADER", today)),
        Rule("^\\S+ FETCH 2 \\(RFC822.SIZE\\)$", "* 2 FETCH (RFC822.SIZE 100)\n{tag} OK"),
        Rule("^\\S+ FETCH 1 \\(RFC822.SIZE\\)$", "* 1 FETCH (RFC822.SIZE 100)\n{tag} OK"),
        Rule("^\\S+ FETCH 2 \\(RFC822\\)$", FetchLiteral(2, "RFC822", old + "old body\n")),
        Rule("^\\S+ FETCH 1 \\(RFC822\\)$", FetchLiteral(1, "RFC822", today + "new body\n")),
        Rule("^\\S+ STORE ", "{tag} OK"),
        Rule("^\\S+ EXPUNGE$", "{tag} OK"),
        Rule("^\\S+ LOGOUT$", "* BYE\n{tag} OK", "close"),
    };
    // The default answer is BAD, so an unexpected command is refused instead of leaving the client
    // waiting.
    startServer(QJsonDocument(QJsonObject{{"greeting", "* OK ready"}, {"rules", rules}, {"default", "{tag} BAD"}}).toJson());
    // startServer makes a POP3 account; this turns it into an IMAP one before the check runs.
    account().Protocol = 1;
    account().DeleteAfterDays = 30;
    login.runCheck();
    QList<QByteArray> c;
    for (const QByteArray& l : server.commands())
        c.append(l.mid(l.indexOf(' ') + 1));  // without the tag
    EXPECT_EQ(c, (QList<QByteArray>{"LOGIN \"user\" \"pw\"", "LIST \"\" *", "SELECT \"INBOX\"",
                                    "FETCH 2 (RFC822.HEADER)", "FETCH 2 (RFC822.SIZE)", "FETCH 2 (RFC822)",
                                    "FETCH 1 (RFC822.HEADER)", "FETCH 1 (RFC822.SIZE)", "FETCH 1 (RFC822)",
                                    "STORE 2 +FLAGS.SILENT (\\Deleted)", "EXPUNGE", "SELECT \"Work\"",
                                    // Known by now (same ID, sender, date and account): no download.
                                    "FETCH 1 (RFC822.HEADER)", "LOGOUT"}));
}

}  // namespace

#include "core/base/mail_addresses.h"
#include "transport/check/server_message.h"

namespace {

// The request of ServerDel.dat for Mail(n) of account "Acc".
ByteLines ServerDeleteRecord(int n)
{
    // The record is derived with the program's own header reader and address and date formatting.
    // It therefore matches what the check works out from the same mail, with no values copied into
    // the test.
    const ServerMessageFacts facts = ReadServerMessageFacts(Mail(n));
    return {NormalizeAddress(facts.from), FormatDayNumber(facts.date), "Acc", "0001" + facts.msgId};
}

QByteArray JoinedLog(const CheckLogin& login)
{
    return login.app.logSnapshot().join("\n");
}

// A "Delete from Server" request stays queued until the server has committed the deletion.
TEST(CheckServerDelete, RequestLeavesTheQueueOnlyAfterTheServerCommittedTheDeletion)
{
    // The rules of a case replace the mailbox's normal answers for the commands they match;
    // requestGone says whether the queue must be empty afterwards.
    struct Case {
        const char* name;
        QList<QJsonObject> rules;
        bool stopAtDele;
        bool requestGone;
    };
    // In POP3, DELE only marks a message and the server removes it after a successful QUIT. So the
    // request may go in the first case alone; a refused DELE, a refused or unanswered QUIT and a
    // stop before QUIT must all keep it for the next check.
    const Case cases[] = {
        {"committed", {}, false, true},
        {"DELE refused", {Rule("^DELE 2$", "-ERR locked")}, false, false},
        {"QUIT refused", {Rule("^QUIT$", "-ERR could not delete", "close")}, false, false},
        {"connection dropped at QUIT", {Rule("^QUIT$", "", "close")}, false, false},
        {"stop before QUIT", {Rule("^DELE 2$", "", "silent")}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Server and login are made anew for each case, so a request kept by one case cannot reach
        // the next.
        FakeServer server;
        ASSERT_TRUE(server.start(Pop3Script(3, c.rules))) << server.error().toStdString();
        CheckLogin login;
        login.profile->addAccount(MakeAccount("Acc", 0, server.port(), "user", "pw"));
        // Mails 1 and 3 are stored already; mail 2 was deleted here and is queued for the server.
        login.runCheck();
        // The first check files all three mails. The request for mail 2 is then put into the queue
        // by hand, and the second check has to act on it.
        ASSERT_EQ(login.store->mailHeadCount(), 3);
        ASSERT_TRUE(login.profile->setServerDeleteLines(ServerDeleteRecord(2)));
        login.app.stopCheckRequested = false;
        auto thread = login.makeThread();
        thread->start();
        if (c.stopAtDele) {
            // The silent rule leaves DELE 2 unanswered, so the stop falls between the deletion
            // mark and QUIT.
            WaitForCommand(server, "DELE 2");
            thread->requestStop();
        }
        thread->join();
        EXPECT_TRUE(server.commands().contains("DELE 2"));
        EXPECT_EQ(login.profile->serverDelete.isEmpty(), c.requestGone) << JoinedLog(login).toStdString();
        ByteLines onDisk;
        ReadLineFile(login.session->filePath("ServerDel.dat"), onDisk);
        // List and file must agree in both outcomes: a kept request is still there after a
        // restart, and a finished one does not come back.
        EXPECT_EQ(onDisk, login.profile->serverDelete);
    }
}

// Untagged EXPUNGE and EXISTS reports renumber what the check holds, so that no number is used
// after the mailbox changed under it. This server reports an expunge in the answer to a FETCH
// (which a server should not do, but some do).
TEST(CheckImapNumbers, AnExpungeReportedMidScanRenumbersTheDeletions)
{
    // Gives a header with its blank line; the callers add the body. The number completes the
    // second, "1" and i, so it has to be a single digit.
    auto mail = [](int i) {
        return "From: s" + QByteArray::number(i) + "@example.org\nSubject: m" + QByteArray::number(i)
            + "\nDate: Mon, 7 Mar 2005 10:11:1" + QByteArray::number(i) + " +0000\nMessage-ID: <n" + QByteArray::number(i)
            + "@x>\n\n";
    };
    struct Case {
        const char* name;
        QByteArray report;  // sent with the answer to FETCH 2 (RFC822)
        QList<QByteArray> tail;  // the commands after that FETCH
    };
    // Messages 3 and 2 are fetched when the report arrives. "1 EXPUNGE" moves them to 2 and 1 and
    // leaves nothing to fetch. "1 EXISTS" does not say which of the three are gone, so no number
    // can be relied on and nothing is deleted. "5 EXISTS" adds messages above 3, so the old
    // numbers hold and the scan goes on with message 1.
    const Case cases[] = {
        {"message 1 expunged", "* 1 EXPUNGE\n",
         {"STORE 2 +FLAGS.SILENT (\\Deleted)", "STORE 1 +FLAGS.SILENT (\\Deleted)", "EXPUNGE", "LOGOUT"}},
        {"fewer messages without expunges", "* 1 EXISTS\n", {"LOGOUT"}},
        {"new mail only", "* 5 EXISTS\n",
         {"FETCH 1 (RFC822.HEADER)", "FETCH 1 (RFC822.SIZE)", "FETCH 1 (RFC822)", "STORE 3 +FLAGS.SILENT (\\Deleted)",
          "STORE 2 +FLAGS.SILENT (\\Deleted)", "STORE 1 +FLAGS.SILENT (\\Deleted)", "EXPUNGE", "LOGOUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonArray rules{
            Rule("^\\S+ LOGIN ", "{tag} OK logged in"),
            Rule("^\\S+ LIST ", "* LIST (\\HasNoChildren) \".\" INBOX\n{tag} OK"),
            Rule("^\\S+ SELECT \"INBOX\"$", "* 3 EXISTS\n{tag} OK [READ-WRITE] selected"),
            Rule("^\\S+ FETCH 2 \\(RFC822\\)$",
                 "* 2 FETCH (RFC822 {" + QByteArray::number(Crlf(mail(2) + "b\n").size()) + "}\n" + mail(2) + "b\n)\n"
                     + c.report + "{tag} OK done"),
        };
        // Header and size answers are the same in every case, so they are added here for messages
        // 1 to 3.
        for (int i = 1; i <= 3; ++i) {
            const QByteArray n = QByteArray::number(i);
            rules.append(Rule("^\\S+ FETCH " + QString::number(i) + " \\(RFC822.HEADER\\)$",
                              FetchLiteral(i, "RFC822.HEADER", mail(i))));
            rules.append(Rule("^\\S+ FETCH " + QString::number(i) + " \\(RFC822.SIZE\\)$",
                              "* " + n + " FETCH (RFC822.SIZE 100)\n{tag} OK"));
            // Message 2 has its own rule above, which carries the report of the case.
            if (i != 2)
                rules.append(Rule("^\\S+ FETCH " + QString::number(i) + " \\(RFC822\\)$",
                                  FetchLiteral(i, "RFC822", mail(i) + "b\n")));
        }
        rules.append(Rule("^\\S+ STORE ", "{tag} OK"));
        rules.append(Rule("^\\S+ EXPUNGE$", "{tag} OK"));
        rules.append(Rule("^\\S+ LOGOUT$", "* BYE\n{tag} OK", "close"));
        FakeServer server;
        ASSERT_TRUE(server.start(
            QJsonDocument(QJsonObject{{"greeting", "* OK ready"}, {"rules", rules}, {"default", "{tag} BAD"}}).toJson()));
        CheckLogin login;
        TMailAccount a = MakeAccount("Acc", 1, server.port(), "user", "pw");
        // Each fetched mail is queued for deletion, so the STORE commands show which numbers the
        // check holds at the end.
        a.LeaveOnServer = false;
        login.profile->addAccount(a);
        login.runCheck();
        QList<QByteArray> c2;
        for (const QByteArray& l : server.commands())
            c2.append(l.mid(l.indexOf(' ') + 1));
        const qsizetype at = c2.indexOf("FETCH 2 (RFC822)");
        // If the command were missing, the index would be -1 and the comparison below would run
        // over the whole list with a confusing message.
        ASSERT_GE(at, 0);
        EXPECT_EQ(c2.mid(at + 1), c.tail) << JoinedLog(login).toStdString();
    }
}

// A hostile IMAP server: a response of 500,000 nested lists. The account's check ends with a
// clear line; the client does not crash, and the next account is still checked.
TEST(CheckHostileServer, DeeplyNestedImapResponseEndsTheAccount)
{
    // A parser that calls itself for each level would run out of stack long before 500,000. The
    // client gives up at 100 levels, as the log line expected below says.
    const QByteArray nested = "* 2 FETCH " + QByteArray(500000, '(') + QByteArray(500000, ')') + "\n{tag} OK";
    QJsonArray rules{
        Rule("^\\S+ LOGIN ", "{tag} OK logged in"),
        Rule("^\\S+ LIST ", "* LIST (\\HasNoChildren) \".\" INBOX\n{tag} OK"),
        Rule("^\\S+ SELECT \"INBOX\"$", "* 2 EXISTS\n{tag} OK [READ-WRITE] selected"),
        Rule("^\\S+ FETCH 2 \\(RFC822.HEADER\\)$", nested),
        Rule("^\\S+ LOGOUT$", "* BYE\n{tag} OK", "close"),
    };
    FakeServer hostile, next;
    ASSERT_TRUE(hostile.start(
        QJsonDocument(QJsonObject{{"greeting", "* OK ready"}, {"rules", rules}, {"default", "{tag} BAD"}}).toJson()));
    ASSERT_TRUE(next.start(Pop3Script(1)));
    CheckLogin login;
    login.profile->addAccount(MakeAccount("Acc", 1, hostile.port(), "user", "pw"));
    // The second account shows that the failure stays with the first one. Its single mail is the
    // one counted at the end.
    login.profile->addAccount(MakeAccount("Next", 0, next.port(), "user", "pw"));
    auto thread = login.runCheck();
    const QByteArray log = JoinedLog(login);
    EXPECT_TRUE(log.contains("nests lists more than 100 deep")) << log.toStdString();
    EXPECT_TRUE(log.contains("its check ends here")) << log.toStdString();
    // The tag and the space after it take six characters here. The script would answer LOGOUT, but
    // the client must not send even that on a connection it has given up.
    EXPECT_EQ(hostile.commands().last().mid(6), "FETCH 2 (RFC822.HEADER)") << "nothing more is sent";
    EXPECT_FALSE(login.profile->checked.contains("Acc"));
    EXPECT_TRUE(next.commands().contains("RETR 1"));
    EXPECT_EQ(login.store->mailHeadCount(), 1);
}

// A server that makes the client hold too much: a message larger than the limit is not
// downloaded when the server says its size, and cut off when the server lies about it.
TEST(CheckHostileServer, OversizedMessagesFailWithALogLine)
{
    // The body alone is 100,000 bytes, above the limit of 65,536 set below, and it is one line
    // without a break, so counting finished lines would not stop it.
    const QByteArray huge = Crlf("From: h@example.org\nSubject: huge\nMessage-ID: <h@x>\n\n")
        + QByteArray(100000, 'x') + "\r\n";
    struct Case {
        const char* name;
        QList<QJsonObject> rules;
        const char* logText;
        bool accountEnds;
    };
    // In the first case LIST announces 200,000 bytes, so RETR is not sent, the connection stays
    // usable and the scan goes on to message 1. In the second the limit is passed in the middle of
    // the answer. What follows on the connection is then the rest of that mail, so the account's
    // check has to end.
    const Case cases[] = {
        {"size told", {Rule("^LIST 2$", "+OK 2 200000")}, "larger than 64 KiB and is not downloaded", false},
        {"size hidden", {Rule("^RETR 2$", "+OK\r\n" + huge + ".")}, "a message larger than 64 KiB", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        ASSERT_TRUE(server.start(Pop3Script(3, c.rules)));
        CheckLogin login;
        login.options.limits.maxMailBytes = 64 * 1024;
        login.profile->addAccount(MakeAccount("Acc", 0, server.port(), "user", "pw"));
        login.runCheck();
        const QByteArray log = JoinedLog(login);
        EXPECT_TRUE(log.contains(c.logText)) << log.toStdString();
        // Both cases count as a failed download, so the user is asked once in each.
        EXPECT_EQ(login.observer.downloadQuestions, 1);
        QList<QByteArray> subjects;
        for (const TMailFile& m : login.storedMails())
            subjects.append(m.Subject);
        if (c.accountEnds) {
            EXPECT_EQ(subjects, (QList<QByteArray>{"mail 3"}));
            EXPECT_FALSE(server.commands().contains("TOP 1 0"));
        } else {
            // Message 1 is filed last and so comes first in the index.
            EXPECT_EQ(subjects, (QList<QByteArray>{"mail 1", "mail 3"}));
            EXPECT_FALSE(server.commands().contains("RETR 2"));
        }
    }
}

}  // namespace

namespace {

// Without Message-IDs the size tells mails of one sender and subject apart: it is asked (LIST n)
// only for a message that looks like a stored one, and the download reuses it.
TEST(CheckWithoutId, SizeIsAskedOnlyWhereNeededAndARecheckFetchesNothing)
{
    // Neither mail has a date or an ID, and sender and subject are equal. They differ only in the
    // body, "one" against "two two", which makes the second one four bytes longer.
    const QList<QByteArray> mails{Crlf("From: cron@example.org\nSubject: report\n\none\n"),
                                  Crlf("From: cron@example.org\nSubject: report\n\ntwo two\n")};
    FakeServer server;
    ASSERT_TRUE(server.start(Pop3Script(mails)));
    CheckLogin login;
    login.profile->addAccount(MakeAccount("Acc", 0, server.port(), "user", "pw"));
    login.runCheck();
    EXPECT_EQ(login.store->mailHeadCount(), 2);
    QList<QByteArray> first = server.commands();
    first.removeIf([](const QByteArray& l) { return l.startsWith("USER") || l.startsWith("PASS"); });
    // Message 2 is new and its LIST belongs to the download. Message 1 looks like the mail just
    // stored, so its size is asked to tell them apart; it differs, and RETR follows without a
    // second LIST.
    EXPECT_EQ(first, (QList<QByteArray>{"STAT", "TOP 2 0", "LIST 2", "RETR 2", "TOP 1 0", "LIST 1", "RETR 1", "QUIT"}));
    const int before = server.commands().size();
    login.runCheck();
    QList<QByteArray> second = server.commands().mid(before);
    second.removeIf([](const QByteArray& l) { return l.startsWith("USER") || l.startsWith("PASS"); });
    // Both sizes now match a stored mail, so no RETR follows either LIST.
    EXPECT_EQ(second, (QList<QByteArray>{"STAT", "TOP 2 0", "LIST 2", "TOP 1 0", "LIST 1", "QUIT"}));
    EXPECT_EQ(login.store->mailHeadCount(), 2);
}

}  // namespace

#include <future>

namespace {

// Closing and logging out stop the check at once, also while it waits for a name lookup that
// does not come back.
TEST(CheckNameLookup, StopAndJoinDoesNotWaitForTheResolver)
{
    std::promise<void> gate;
    // The resolver below is a copyable function object and may run on another thread. A
    // shared_future can be copied into it, which a plain future cannot.
    std::shared_future<void> released = gate.get_future().share();
    SetHostResolver([released](const QByteArray&, HostAddressList& out) {
        // The wait ends when the gate opens, or after 30 seconds at the latest, so a lookup cannot
        // hang for good if the test fails before opening it.
        released.wait_for(std::chrono::seconds(30));
        out.addresses.push_back(QHostAddress(QHostAddress::LocalHost));
        return true;
    });
    CheckLogin login;
    TMailAccount a = MakeAccount("Acc", 0, 110, "user", "pw");
    a.IncomingHost = "slow.example";
    login.profile->addAccount(a);
    login.app.stopCheckRequested = false;
    auto thread = login.makeThread();
    thread->start();
    // No server is involved whose commands could be waited for, so a short sleep gives the thread
    // time to get into the lookup.
    QThread::msleep(300);
    QElapsedTimer timer;
    timer.start();
    thread->stopAndJoin();
    // The resolver would hold on for 30 seconds, so ending within 1.5 seconds shows that the join
    // did not wait for it.
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_TRUE(login.observer.ended);
    // The lookup may still be waiting after the check has ended. It is released first, and then
    // the test's resolver is taken out so that later tests do not use it.
    gate.set_value();
    SetHostResolver({});
}

}  // namespace

namespace {

// The check works with the language table as it was when it started: the window thread may
// load another language meanwhile.
TEST_F(CheckFakeServer, TheThreadKeepsTheLanguageTableItStartedWith)
{
    startServer(Pop3Script(1, {Rule("^STAT$", "", "silent")}));
    login.app.languageTexts = QStringList(700);
    // Entry 624 is the text the check writes to the log when it ends, so the log tells which table
    // was used.
    login.app.languageTexts[624] = QStringLiteral("Finished (first language)");
    auto thread = login.makeThread();
    login.app.stopCheckRequested = false;
    thread->start();
    // The table may be exchanged only once the thread is surely running; the STAT on the server
    // proves that.
    WaitForCommand(server, "STAT");
    QStringList second(700);
    second[624] = QStringLiteral("Finished (second language)");
    login.app.languageTexts = second;
    // The stop makes the thread write its closing line, now with the second table already in
    // place.
    thread->stopAndJoin();
    const QByteArray log = login.app.logSnapshot().join("\n");
    EXPECT_TRUE(log.contains("Finished (first language)")) << log.toStdString();
    EXPECT_FALSE(log.contains("second language"));
}

}  // namespace

namespace {

// The header preview reads every waiting mail over the check's own connection, in order, before
// the window is shown; the keep-alive NOOPs the window asks for go over that connection too; the
// scan then follows the marks.
TEST_F(CheckFakeServer, ThePreviewListsOverTheCheckConnectionAndTheScanFollowsItsMarks)
{
    // The window's keep-alive needs an answer, so a NOOP rule is added to the mailbox script.
    startServer(Pop3Script(3, {Rule("^NOOP$", "+OK")}));
    account().PreviewHeader = true;
    account().LeaveOnServer = false;
    QList<ServerPreviewRow> rows;
    login.observer.onServerPreview = [&](ServerPreviewRequest& request, ServerPreviewAnswer& answer) {
        // A copy taken before the marks are set, for the checks after the run.
        rows = request.rows;
        request.requestKeepAlive();
        request.requestKeepAlive();
        // Two requests were made, so two NOOPs go out, and they go out here, while the preview is
        // still open.
        EXPECT_EQ(request.serveKeepAlive(), 2);
        EXPECT_FALSE(request.account.DeleteWhenDeleted);
        // The rows are in server order from message 1, so rows[1] is message 2.
        request.rows[1].download = false;  // mail 2 stays on the server, untouched
        request.rows[0].remove = true;     // mail 1 is deleted there
        // Both lists are built from the marks, so they must be made after the marks are set.
        answer.selection = ServerPreviewSkipList(request.rows);
        AddPreviewDeletions(request.rows, answer.deleteList);
        return true;
    };
    login.runCheck();

    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].subject, "mail 3");
    EXPECT_EQ(rows[2].size, Mail(3).size());
    const QList<QByteArray> commands = commandsAfterLogin();
    ASSERT_GE(commands.size(), 9);
    // The listing goes upwards from message 1, unlike the scan. STAT, three pairs of TOP and LIST
    // and two NOOPs make the nine commands.
    EXPECT_EQ(commands.mid(0, 9), (QList<QByteArray>{"STAT", "TOP 1 0", "LIST 1", "TOP 2 0", "LIST 2", "TOP 3 0",
                                                     "LIST 3", "NOOP", "NOOP"}));
    const QList<QByteArray> scan = commands.mid(9);
    // The mark for removal does not cancel the download: mail 1 is fetched and then deleted.
    EXPECT_TRUE(scan.contains("RETR 3") && scan.contains("RETR 1"));
    EXPECT_FALSE(scan.contains("RETR 2"));
    // A previewed account deletes only what was marked, never after download.
    EXPECT_EQ(CountStarting(scan, "DELE"), 1);
    EXPECT_TRUE(scan.contains("DELE 1"));
    EXPECT_EQ(scan.last(), "QUIT");
    EXPECT_EQ(login.storedMails().size(), 2);
}

// A connection dropped in the middle of the listing: one report, every later row a failure row,
// no command after the drop, and nothing downloaded.
TEST_F(CheckFakeServer, AConnectionDroppedWhileListingIsReportedOnce)
{
    startServer(Pop3Script(6, {Rule("^TOP 3 0$", "", "close")}));
    account().PreviewHeader = true;
    std::optional<ServerPreviewRequest> seen;
    int previews = 0;
    login.observer.onServerPreview = [&](ServerPreviewRequest& request, ServerPreviewAnswer& answer) {
        ++previews;
        // Only the three fields looked at below are taken over into a request of the test's own,
        // since the one passed in belongs to the check.
        seen.emplace();
        seen->rows = request.rows;
        seen->anyFailed = request.anyFailed;
        seen->connectionLost = request.connectionLost;
        answer.selection = ServerPreviewSkipList(request.rows);
        return true;
    };
    login.runCheck();

    EXPECT_EQ(commandsAfterLogin(), (QList<QByteArray>{"STAT", "TOP 1 0", "LIST 1", "TOP 2 0", "LIST 2", "TOP 3 0"}));
    ASSERT_EQ(previews, 1);
    ASSERT_EQ(seen->rows.size(), 6);
    EXPECT_TRUE(seen->connectionLost);
    // Messages 1 and 2 were listed before the drop, so rows 0 and 1 are good; rows 2 to 5,
    // messages 3 to 6, are marked as failed without being asked for.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(seen->rows[i].failed, i >= 2) << i;
    const QList<QByteArray> log = login.app.logSnapshot();
    int failures = 0, lost = 0;
    for (const QByteArray& line : log) {
        failures += line.contains("Failure by downloading Message") ? 1 : 0;
        lost += line.contains("is lost") ? 1 : 0;
    }
    // Four rows failed but the cause was one, so the log gets one failure line and one line about
    // the lost connection.
    EXPECT_EQ(failures, 1) << log.join("\n").toStdString();
    EXPECT_EQ(lost, 1) << log.join("\n").toStdString();
    EXPECT_TRUE(login.storedMails().isEmpty());
}

}  // namespace

namespace {

// A question road that hands over only the message count (a request flag and its answer) finds
// the rows in the program's pending preview, and its wait sends the keep-alive the window asks for.
TEST_F(CheckFakeServer, AQuestionWithTheCountAloneFindsThePendingPreview)
{
    startServer(Pop3Script(2, {Rule("^NOOP$", "+OK")}));
    account().PreviewHeader = true;
    // Shared ownership keeps the request alive after the check has let go of it, so that it can
    // still be examined at the end.
    std::shared_ptr<ServerPreviewRequest> pending;
    int sent = 0;
    login.observer.onPreview = [&](const TMailAccount&, int count, QList<QByteArray>& selection,
                                   QList<QByteArray>&) {
        pending = login.app.pendingServerPreview.get();
        // Without a pending preview the callback returns early, and the ASSERT after the check
        // reports it.
        if (!pending)
            return true;
        EXPECT_EQ(pending->rows.size(), count);
        pending->requestKeepAlive();
        // Serves the request through the program's pending slot, the way a waiting thread would
        // that knows only the message count.
        sent = ServePendingServerPreviewKeepAlive(login.app.pendingServerPreview);
        // "true" means skip: the first entry is message 1, which is not fetched, and the second is
        // message 2, which is.
        selection = {"true", "false"};
        return true;
    };
    login.runCheck();

    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(sent, 1);
    // The request is marked as withdrawn when the check goes on, so a window still holding it can
    // tell that nobody will serve it any more.
    EXPECT_TRUE(pending->isWithdrawn());
    EXPECT_EQ(login.app.pendingServerPreview.get(), nullptr) << "cleared once the check goes on";
    const QList<QByteArray> commands = commandsAfterLogin();
    EXPECT_EQ(commands.mid(0, 6), (QList<QByteArray>{"STAT", "TOP 1 0", "LIST 1", "TOP 2 0", "LIST 2", "NOOP"}));
    EXPECT_TRUE(commands.contains("RETR 2"));
    EXPECT_FALSE(commands.contains("RETR 1"));
}

}  // namespace
