/*
 * Tests the state around a login and the locking beneath it. One session is filled and destroyed,
 * then the next is built on the same AppState, which has to come up fresh. The shared lists are
 * used from two threads at once. The lock tests either run to their end or, in builds with the
 * lock check, expect the process to abort.
 */
#include "core/state/app_state.h"
#include "core/state/global_lists.h"
#include "core/state/locks.h"
#include "core/state/session.h"

#include "support/test_paths.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace vexo;
using vexo::test::ScratchHome;

TEST(GlobalLists, ANewLoginStartsWithFreshListsAndFlags)
{
    ScratchHome home;
    AppState app;
    app.programFolder = home.path();
    CreateGlobalLists(app);
    EXPECT_TRUE(app.languageTexts.isEmpty());  // no Languages/English.txt
    EXPECT_EQ(app.messageTexts.size(), 46);

    auto first = std::make_unique<Session>(app, home.file("userA"), "pwA");
    first->lists().trustedSenderList.append("friend@a.org");
    first->lists().newMailPopupList.append({"to", "subject", "from"});
    first->lists().spamSenderList.append("spam@a.org");
    first->lists().spamWordList.append("word");
    first->lists().outboxSentPairs.append({"Outbox", "Sent"});
    first->lists().sessionPasswords.remember("account", "secret");
    // These belong to app, which outlives the session, so they do not disappear with it as the
    // session's lists do.
    app.stopCheckRequested = true;
    app.programClosing = true;
    app.workerRequests.closeAll();  // the logout withdrew every question
    app.editorWindowCount = 3;
    app.tipTexts.removeFirst();  // a shown tip

    first.reset();  // logout
    QDir(home.path()).mkdir("Languages");
    home.write("Languages/English.txt", "x\r\ny\r\n");
    CreateGlobalLists(app);
    Session second(app, home.file("userB"), "");
    const LoginLists& lists = second.lists();
    EXPECT_TRUE(lists.trustedSenderList.isEmpty());
    EXPECT_TRUE(lists.newMailPopupList.isEmpty());
    EXPECT_TRUE(lists.spamSenderList.isEmpty());
    EXPECT_TRUE(lists.spamWordList.isEmpty());
    EXPECT_TRUE(lists.outboxSentPairs.isEmpty());
    EXPECT_TRUE(lists.sessionPasswords.isEmpty());
    EXPECT_FALSE(app.stopCheckRequested);
    EXPECT_FALSE(app.programClosing);
    EXPECT_FALSE(app.workerRequests.closed());
    EXPECT_EQ(app.editorWindowCount, 0);
    EXPECT_EQ(app.tipTexts.size(), 33);
    EXPECT_EQ(app.languageTexts, (QStringList{"x", "y"}));
}

TEST(GlobalLists, SharedListsSurviveConcurrentUse)
{
    SharedStringList popup(true);
    SharedStringList trusted(false);
    trusted.assign({"Friend@A.org"});
    std::atomic<bool> done{false};
    // Three strings go in with one call, so 20000 rounds make the 60000 counted below. The friend
    // is in every version assigned to trusted, so a miss would mean a list seen half replaced.
    std::thread checker([&] {
        for (int i = 0; i < 20000; ++i) {
            popup.append({"to", "subject", QByteArray::number(i)});
            EXPECT_TRUE(trusted.contains("friend@a.org"));
        }
        done = true;
    });
    qsizetype taken = 0;
    // done is set after the last append and tested before the list, so once it reads true an empty
    // list is final. The other way round, the last strings could arrive between the two tests and
    // stay behind.
    while (!done || !popup.isEmpty()) {
        taken += popup.takeFirst(3).size();
        trusted.assign({"friend@a.org", QByteArray::number(taken)});
    }
    checker.join();
    EXPECT_EQ(taken, 60000);
    EXPECT_FALSE(popup.contains("TO"));  // case-sensitive list
    // Two entries equal the argument when case is ignored, so both go and x stays.
    trusted.assign({"A@b.c", "a@B.c", "x"});
    EXPECT_EQ(trusted.removeAll("a@b.c"), 2);
    EXPECT_EQ(trusted.snapshot(), QList<QByteArray>{"x"});
}

TEST(LockOrder, NestingInTheGivenOrderIsAllowed)
{
    ProgramLocks locks;
    {
        LockGuard index(locks.mailIndex);
        LockGuard state(locks.mailState);
        LockGuard file(locks.stateFile);
        // mailState comes before stateFile in the order, yet taking it again is allowed because
        // this thread already holds it.
        LockGuard again(locks.mailState);  // re-entry by the owner
    }
    {
        LockGuard index(locks.mailIndex);
        LockGuard counter(locks.folderCounter);
        LockGuard tree(locks.folderTree);
    }
    {
        LockGuard index(locks.mailIndex);
        LockGuard file(locks.mailFile);
    }
    {
        LockGuard alone(locks.newMailQueue);
    }
    SUCCEED();
}

#ifdef VEXO_LOCK_CHECK
TEST(LockOrderDeathTest, WrongOrderAborts)
{
    // This style runs the test program anew for the child process instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ProgramLocks locks;
            LockGuard state(locks.mailState);
            LockGuard index(locks.mailIndex);
        },
        "MailIndexLock taken while MailStateLock is held");
    EXPECT_DEATH(
        {
            ProgramLocks locks;
            LockGuard tree(locks.folderTree);
            LockGuard counter(locks.folderCounter);
        },
        "FolderCounterLock taken while FolderTreeLock is held");
}

TEST(LockOrderDeathTest, NothingIsTakenInsideALeafLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ProgramLocks locks;
            LockGuard file(locks.mailFile);
            LockGuard index(locks.mailIndex);
        },
        "MailIndexLock taken while MailFileLock is held");
    // The check acts when the second lock is asked for; its message names that lock first, then
    // the one already held.
    EXPECT_DEATH(
        {
            ProgramLocks locks;
            LockGuard queue(locks.newMailQueue);
            LockGuard accounts(locks.accountStore);
        },
        "AccountStoreLock taken while NewMailQueueLock is held");
}
#endif
