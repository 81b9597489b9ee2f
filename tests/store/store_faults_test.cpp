// The store when the disk refuses: failed folder syncs and truncations are reported, never taken
// for success.

#include "store_test_util.h"

#include "core/base/fd_io.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

TEST(MailStoreFaults, FailedFolderSyncFailsTheIndexSave)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    TMailFile m = MakeMail("1001a", 45000);
    ASSERT_TRUE(store->AppendStreamToMailDat(m, QByteArray("Subject: a\r\n\r\nbody")));
    {
        FaultScope faults([](FileCall call, const QString&) { return call == FileCall::SyncFolder ? EIO : 0; });
        store->InsertMailHead(m, IndexSave::Full);
        // The new MailHead.dat may not survive a crash: the save is not reported as done.
        EXPECT_FALSE(store->lastSaveResult().ok);
        EXPECT_TRUE(store->isDirty());
        // Nor is a line file's replacement.
        EXPECT_FALSE(WriteFileAtomic(fx.folder() + "Setup.ini", "x\r\n").ok);
    }
    EXPECT_TRUE(store->SaveMailIndexIfDirty().ok);
    EXPECT_FALSE(store->isDirty());
}

TEST(MailStoreFaults, AppendAfterAnUncutBrokenAreaIsRefused)
{
    StoreFixture fx;
    auto store = fx.open("x");
    TMailFile first;
    ASSERT_TRUE(store->AppendStreamToMailDat(first, QByteArray(777, 'a')));
    const qint64 size = store->mailDatSize();
    {
        FaultScope faults([](FileCall call, const QString&) { return call == FileCall::Truncate ? EIO : 0; });
        TMailFile broken;
        FailingSource source(150000);
        QString why;
        EXPECT_FALSE(store->AppendStreamToMailDat(broken, source, &why));
        EXPECT_FALSE(why.isEmpty());
        // The rest of the broken area is still there; no new mail may follow it.
        TMailFile next;
        EXPECT_FALSE(store->AppendStreamToMailDat(next, QByteArray(10, 'n'), &why));
        EXPECT_FALSE(why.isEmpty());
    }
    // Once the cut succeeds the next mail takes the broken area's place.
    TMailFile next;
    ASSERT_TRUE(store->AppendStreamToMailDat(next, QByteArray(10, 'n')));
    EXPECT_EQ(next.FullStart, size);
    EXPECT_EQ(store->mailDatSize(), size + 1010);
    EXPECT_EQ(store->LoadMailSourceText(next), QByteArray(10, 'n'));
}
