// The server preview's form of the new-or-known decision: the same answers as the check's, and
// not one change to the queued server deletions or the delete lists.
#include "check_test_util.h"
#include "transport/check/preview_decision.h"
#include "transport/check/server_message.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

class PreviewDecision : public ::testing::Test {
protected:
    PreviewDecision()
    {
        date = DateTimeToDayNumber(QDateTime(QDate(2005, 3, 7), QTime(10, 11, 12)));
        acc.DeleteWhenDeleted = true;
        login.session->lists().deletedFolderPairs = {"Deleted\\", "Acc"};
    }
    void storeCopy(const QByteArray& msgId, const QByteArray& folder)
    {
        TMailFile m;
        m.Subject = "s";
        m.MailDate = date;
        m.FromAddress = "a@b.c";
        m.Account = "Acc";
        m.Folder = folder;
        m.MailId = "1001" + msgId;
        LockGuard index(login.session->locks().mailIndex);
        login.store->InsertMailHead(m, IndexSave::None);
    }
    bool preview(const QByteArray& msgId)
    {
        return IsNewServerMessageForPreview(*login.session, *login.store, *login.profile, msgId, "a@b.c", acc, 7,
                                            date, true, "s");
    }

    CheckLogin login;
    TMailAccount acc = MakeAccount("Acc", 0, 110, "u", "p");
    double date = 0;
};

TEST_F(PreviewDecision, AnswersAsTheCheckWithoutTouchingTheQueuedDeletions)
{
    storeCopy("<stored@y>", "Deleted\\");
    const ByteLines queue = {"a@b.c", FormatDayNumber(date), "Acc", "1002<queued@y>"};
    ASSERT_TRUE(login.profile->setServerDeleteLines(queue));
    const int writes = login.profile->serverDeleteWrites;
    const QByteArray onDisk = login.home.read("profile/ServerDel.dat");

    EXPECT_FALSE(preview("<stored@y>")) << "a stored copy is known";
    EXPECT_FALSE(preview("<queued@y>")) << "a queued deletion is known";
    EXPECT_FALSE(preview("<queued@y>")) << "and stays queued: asked twice, the same answer";
    EXPECT_TRUE(preview("<fresh@y>"));
    EXPECT_EQ(login.profile->serverDelete, queue);
    EXPECT_EQ(login.profile->serverDeleteWrites, writes);
    EXPECT_EQ(login.home.read("profile/ServerDel.dat"), onDisk);

    // The check that follows still finds the request and deletes the message.
    QList<QByteArray> deleteList;
    EXPECT_FALSE(IsNewServerMessage(*login.session, *login.store, *login.profile, "<queued@y>", "a@b.c", "Acc", -1,
                                    deleteList, 7, acc, date, true, "s"));
    EXPECT_EQ(deleteList, (QList<QByteArray>{"7"}));
    // A copy in a deleted folder is queued by the check, never by the preview.
    deleteList.clear();
    EXPECT_FALSE(IsNewServerMessage(*login.session, *login.store, *login.profile, "<stored@y>", "a@b.c", "Acc", -1,
                                    deleteList, 8, acc, date, true, "s"));
    EXPECT_EQ(deleteList, (QList<QByteArray>{"8"}));
}

// A mail without a Message-ID is told apart by its size, as the check tells it apart.
TEST_F(PreviewDecision, AMailWithoutIdIsJudgedByItsSizeAsInTheCheck)
{
    const QByteArray source = Crlf("From: a@b.c\nSubject: s\n\nbody\n");
    ASSERT_TRUE(login.storeReceived(source, "s", "a@b.c", "Acc"));
    auto preview = [&](qint64 size) {
        return IsNewServerMessageForPreview(*login.session, *login.store, *login.profile, "", "a@b.c", acc, 1, 0,
                                            false, "s", [size] { return size; });
    };
    EXPECT_FALSE(preview(source.size()));
    EXPECT_TRUE(preview(source.size() + 1));
}

}  // namespace
