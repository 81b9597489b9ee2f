// The new-or-known decision, the keep-days rule, the spam-word score and the filing of one
// received mail, without a server.

#include "check_test_util.h"
#include "core/base/mail_addresses.h"
#include "core/mime/mime_message.h"
#include "transport/check/server_message.h"
#include "transport/check/store_received.h"
#include "core/base/dot_stuffing.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

double Day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    return DateTimeToDayNumber(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

TEST(KeepDays, WholeCalendarDaysCountAndUnknownDatesNeverExpire)
{
    const double now = Day(2024, 5, 10, 12);
    struct Case { int keep; double date; bool known; bool due; };
    const Case cases[] = {
        {0, Day(2024, 5, 9, 23, 59), true, true},
        {0, Day(2024, 5, 10, 0, 1), true, false},
        {2, Day(2024, 5, 8), true, false},
        {2, Day(2024, 5, 7), true, true},
        {-1, Day(2000, 1, 1), true, false},
        {0, 0, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepDaysExpired(c.keep, c.date, c.known, now), c.due) << c.keep << " " << c.date;
}

TEST(Smartscan, ScoreIsDecidedInIntegers)
{
    SmartscanSettings s;
    s.spamWords = {"viagra"};
    s.smartscan = true;
    TMailFile mail;
    mail.FromAddress = "x@spam.example";
    auto text = [](int length) { return QByteArray("viagra") + QByteArray(length - 6, 'a'); };
    struct Case { int level; int length; bool spam; };
    const Case cases[] = {
        {70, 500, true},    // 1 hit, 1 chunk
        {70, 2000, false},  // 1 hit, 4 chunks
        {100, 2000, true},  // any hit
        {0, 500, false},    // needs more than one hit per chunk
        {80, 2500, false},  // 1 hit, 5 chunks: 100 > 100 is false (a double says 0.2 > 0.2)
    };
    for (const Case& c : cases) {
        s.level = c.level;
        // The sender address and subject add to the text; keep them out of the chunk count.
        EXPECT_EQ(IsSmartscanSpam(text(c.length - 14), mail, s), c.spam) << c.level << "/" << c.length;
    }
    s.level = 0;
    EXPECT_TRUE(IsSmartscanSpam("viagra viagra", mail, s));

    // Attachment names are scored but add no chunk.
    s.level = 70;
    mail.Attachments = {"C:\\x\\viagra.exe"};
    EXPECT_TRUE(IsSmartscanSpam(QByteArray(500, 'a'), mail, s));
    mail.Attachments.clear();

    // Trusted senders are never spam, also with "move all"; an empty word list scores nothing.
    s.trustedSenders = {"X@spam.example"};
    s.moveAllExceptTrusted = true;
    EXPECT_FALSE(IsSmartscanSpam("viagra", mail, s));
    s.trustedSenders.clear();
    EXPECT_TRUE(IsSmartscanSpam("clean", mail, s));
    s.spamWords.clear();
    EXPECT_FALSE(IsSmartscanSpam("viagra", mail, s));
}

TEST(StripParens, RemovesParensAndBackslashes)
{
    EXPECT_EQ(StripParensAndBackslash("Work (old)"), "Work old");
    EXPECT_EQ(StripParensAndBackslash("()\\"), "");
}

class Decisions : public ::testing::Test {
protected:
    // A stored copy of a server message: ID <x@y>, sender a@b.c, account Acc.
    TMailFile storeCopy(const QByteArray& folder, double date)
    {
        TMailFile m;
        m.Subject = "s";
        m.ToAddress = "me@example.org";
        m.MailDate = date;
        m.FromAddress = "a@b.c";
        m.Account = "Acc";
        m.Folder = folder;
        m.MailId = "1001<x@y>";
        LockGuard index(login.session->locks().mailIndex);
        login.store->InsertMailHead(m, IndexSave::None);
        return m;
    }
    bool isNew(const QByteArray& account, double date, QList<QByteArray>& list, int keepDays = -1)
    {
        return IsNewServerMessage(*login.session, *login.store, *login.profile, "<x@y>", "a@b.c", account,
                                  keepDays, list, 7, acc, date, true, "s");
    }
    CheckLogin login;
    TMailAccount acc = MakeAccount("Acc", 0, 110, "u", "p");
};

TEST_F(Decisions, StoredCopyIsKnownWhateverItsFolder)
{
    const double date = Day(2005, 3, 7, 10, 11, 12);
    storeCopy("Archive\\Old\\", date);
    QList<QByteArray> list;
    EXPECT_FALSE(isNew("Acc", date, list));
    EXPECT_TRUE(isNew("Acc2", date, list)) << "another account";
    EXPECT_TRUE(isNew("Acc", date + 1.0 / 86400000.0 * 1.5, list)) << "one millisecond off";
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(Decisions, DeleteWhenDeletedQueuesCopiesInADeletedFolderOnce)
{
    const double date = Day(2005, 3, 7, 10, 11, 12);
    storeCopy("Deleted\\", date);
    login.session->lists().deletedFolderPairs = {"Deleted\\", "Acc"};
    acc.DeleteWhenDeleted = true;
    QList<QByteArray> list;
    EXPECT_FALSE(isNew("Acc", date, list, 0));  // keep-days queues it first
    EXPECT_EQ(list, (QList<QByteArray>{"7"}));
}

TEST_F(Decisions, ServerDeleteRequestLeavesTheQueueOnlyWhenTheDeletionIsCommitted)
{
    const double date = Day(2005, 3, 7, 10, 11, 12);
    const QByteArray dateText = FormatDayNumber(date);
    const ByteLines record{"a@b.c", dateText, "Acc", "2001<x@y>"};
    // A second record cut short after two lines (a file cut off) must not break the walk.
    login.profile->serverDelete = record + ByteLines{"z@b.c", dateText};
    auto isNewClaimed = [&](qint64 number, QList<QByteArray>& list, ServerDeleteClaims& claims) {
        return IsNewServerMessage(*login.session, *login.store, *login.profile, "<x@y>", "a@b.c", "Acc", -1,
                                  list, number, acc, date, true, "s", &claims);
    };
    QList<QByteArray> list;
    EXPECT_TRUE(isNew("Acc2", date, list));
    ServerDeleteClaims claims;
    EXPECT_FALSE(isNewClaimed(7, list, claims)) << "known although no stored copy exists";
    EXPECT_EQ(list, (QList<QByteArray>{"7"}));
    // One request deletes one message: a second message with the same key is not taken by it.
    EXPECT_TRUE(isNewClaimed(5, list, claims));
    EXPECT_EQ(list, (QList<QByteArray>{"7"}));

    // Not deleted by the server (a failed DELE, a stop, a dropped connection): the request stays.
    EXPECT_TRUE(claims.commit(*login.session, *login.profile));
    EXPECT_EQ(login.profile->serverDeleteWrites, 0);
    EXPECT_EQ(login.profile->serverDelete.size(), 6);

    // Deleted and committed: the request goes and the file is rewritten once.
    EXPECT_FALSE(isNewClaimed(7, list, claims));
    claims.markDeleted(7);
    EXPECT_TRUE(claims.commit(*login.session, *login.profile));
    EXPECT_EQ(login.profile->serverDelete, (ByteLines{"z@b.c", dateText}));
    ByteLines onDisk;
    ASSERT_TRUE(ReadLineFile(login.session->filePath("ServerDel.dat"), onDisk));
    EXPECT_EQ(onDisk, (ByteLines{"z@b.c", dateText}));
    EXPECT_TRUE(isNew("Acc", date, list)) << "the request is gone: the message is new again";

    // A claimed message that another client expunged first leaves its request; the numbers
    // above it follow the mailbox.
    login.profile->serverDelete = record + record;
    ServerDeleteClaims moved;
    EXPECT_FALSE(isNewClaimed(3, list, moved));
    EXPECT_FALSE(isNewClaimed(9, list, moved));
    moved.expunged(3);
    moved.markDeleted(8);  // message 9 is number 8 now
    EXPECT_TRUE(moved.commit(*login.session, *login.profile));
    EXPECT_EQ(login.profile->serverDelete, record);
}

TEST(ExpungedNumbers, LeaveTheListAndTheHigherOnesMoveDown)
{
    QList<QByteArray> list{"7", "3", "5", "2"};
    ExpungeFromNumberList(list, 3);
    EXPECT_EQ(list, (QList<QByteArray>{"6", "4", "2"}));
    ExpungeFromNumberList(list, 9);
    EXPECT_EQ(list, (QList<QByteArray>{"6", "4", "2"}));
}

// Mails without a Message-ID from one sender (and often without a date) are told apart by their
// subject and size; the same mail is still known.
TEST_F(Decisions, MailWithoutIdIsKnownOnlyWithItsSubjectAndSize)
{
    const QByteArray source = Crlf("From: cron@b.c\nSubject: report\n\nbody one\n.dot line\n");
    ASSERT_TRUE(login.storeReceived(source, "report", "cron@b.c", "Acc"));
    struct Case {
        const char* subject;
        qint64 size;  // -1: the server does not tell it
        bool known;
    };
    const Case cases[] = {
        {"report", source.size(), true},
        {"report", source.size() + 1, false},
        {"other", source.size(), false},
        {"report", -1, true},
    };
    for (const Case& c : cases) {
        QList<QByteArray> list;
        int asked = 0;
        const bool isNew = IsNewServerMessage(*login.session, *login.store, *login.profile, "", "cron@b.c", "Acc",
                                              -1, list, 1, acc, 0, false, c.subject, nullptr, [&] {
                                                  ++asked;
                                                  return c.size;
                                              });
        EXPECT_EQ(isNew, !c.known) << c.subject << " " << c.size;
        EXPECT_LE(asked, 1);
    }
    // A mail with an ID never needs the size.
    QList<QByteArray> list;
    bool asked = false;
    IsNewServerMessage(*login.session, *login.store, *login.profile, "<x@y>", "a@b.c", "Acc", -1, list, 1, acc,
                       0, false, "s", nullptr, [&] {
                           asked = true;
                           return qint64(1);
                       });
    EXPECT_FALSE(asked);
}

class Filing : public ::testing::Test {
protected:
    FilingResult file(const QByteArray& source, const QByteArray& mailbox = QByteArray())
    {
        stream = AddDotStuffing(source);
        message = MimeMessage::parse(source);
        const ServerMessageFacts facts = ReadServerMessageFacts(source);
        FilingContext ctx{*login.session, *login.store, *login.profile, login.options};
        FilingInput in;
        in.message = message.get();
        in.stream = &stream;
        in.mailboxName = mailbox;
        in.account = acc;
        in.from = facts.from;
        in.subject = facts.subject;
        in.msgId = facts.msgId;
        in.deleteList = &deleteList;
        in.messageNumber = 3;
        FilingResult r = StoreReceivedMail(ctx, in);
        foldersCreated = ctx.foldersCreated;
        return r;
    }
    CheckLogin login;
    TMailAccount acc = MakeAccount("Acc", 0, 110, "u", "p");
    QByteArray stream;
    std::unique_ptr<MimeMessage> message;
    QList<QByteArray> deleteList;
    bool foldersCreated = false;
};

const QByteArray kPlain = Crlf("From: Ann <ann@example.org>\nTo: A@X.com, b@y.com\nCc: c@z.org\n"
                               "Subject: hello\nDate: Mon, 7 Mar 2005 10:11:12 +0000\nMessage-ID: <p@x>\n"
                               "Disposition-Notification-To: <r@x.org>\n\nhi\n");

TEST_F(Filing, RecipientsReceiptUnreadAndCounter)
{
    const FilingResult r = file(kPlain);
    ASSERT_TRUE(r.filed) << r.error.toStdString();
    EXPECT_TRUE(r.announce);
    EXPECT_EQ(r.mail.ToAddress, "a@x.com");
    EXPECT_EQ(r.mail.OtherRecipients, "c@z.org; b@y.com; ");
    EXPECT_EQ(r.mail.Folder, "Inbox\\");
    EXPECT_EQ(login.profile->receipts, (ByteLines{r.mail.MailId, "r@x.org", "hello", "a@x.com"}));
    EXPECT_EQ(login.profile->unread.size(), 4);
    EXPECT_EQ(login.profile->counters["Inbox\\"], 1);
    // Leave-on-server off queues the message once.
    EXPECT_TRUE(deleteList.isEmpty());
    acc.LeaveOnServer = false;
    file(kPlain);
    file(kPlain);
    EXPECT_EQ(deleteList, (QList<QByteArray>{"3"}));
}

TEST_F(Filing, NoToRecipientTakesTheAccountAddress)
{
    const FilingResult r = file(Crlf("From: a@b.c\nSubject: x\nMessage-ID: <n@x>\n\nx\n"));
    EXPECT_EQ(r.mail.ToAddress, "me@example.org");
}

TEST_F(Filing, FolderBySpamSenderAndImapMailbox)
{
    acc.Protocol = 1;
    FilingResult r = file(kPlain, "Work (old)");
    EXPECT_EQ(r.mail.Folder, "Inbox\\Work old\\");
    EXPECT_TRUE(foldersCreated);
    r = file(kPlain, "Work (old)");
    EXPECT_EQ(login.profile->createdFolders, (QList<QByteArray>{"Inbox\\Work old\\"})) << "made once";
    r = file(kPlain, "()\\");
    EXPECT_EQ(r.mail.Folder, "Inbox\\");
    // A server folder name cannot bring a line break into a folder line.
    r = file(kPlain, "Bad\r\nName");
    EXPECT_EQ(r.mail.Folder, "Inbox\\BadName\\");

    login.session->lists().spamSenderList.assign({"ann@example.org"});
    r = file(kPlain, "Work (old)");
    EXPECT_EQ(r.mail.Folder, "Spam\\");
}

TEST_F(Filing, SilentFolderIsNotAnnouncedAndMarkedReadIsNotCounted)
{
    login.profile->silentFolders.insert("Inbox\\");
    FilingResult r = file(kPlain);
    EXPECT_FALSE(r.announce);
    EXPECT_TRUE(login.session->lists().newMailPopupList.isEmpty());

    // A rule marks the mail read: no unread entry, no count (the folder does not count all).
    FilterRuleList rules;
    rules.setLines({"0", "0", "0", "ann@example.org", "2", ""});
    FilterEnvironment env;
    FilingContext ctx{*login.session, *login.store, *login.profile, login.options};
    ctx.filterRules = &rules;
    ctx.filterEnvironment = &env;
    stream = AddDotStuffing(kPlain);
    message = MimeMessage::parse(kPlain);
    FilingInput in;
    in.message = message.get();
    in.stream = &stream;
    in.account = acc;
    in.from = "Ann <ann@example.org>";
    in.subject = "hello";
    in.msgId = "<p@x>";
    const int unreadBefore = login.profile->unread.size();
    const int countBefore = login.profile->counters["Inbox\\"];
    r = StoreReceivedMail(ctx, in);
    ASSERT_TRUE(r.filed);
    EXPECT_TRUE(r.markedRead);
    EXPECT_EQ(login.profile->unread.size(), unreadBefore);
    EXPECT_EQ(login.profile->counters["Inbox\\"], countBefore);
}

TEST_F(Filing, UnnamedPartGetsItsDefaultNameInTheStoredSource)
{
    const QByteArray source = Crlf(
        "From: a@b.c\nSubject: pic\nMessage-ID: <pic@x>\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\nsee\n"
        "--B\nContent-Type: text/html\nContent-Disposition: inline; filename=\"page.htm\"\n\n<p>x</p>\n"
        "--B\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lGODlhAQABAAAAACw=\n"
        "--B\nContent-Type: text/plain; name=\"a\r\nb.txt\"\nContent-Disposition: attachment\n\nq\n--B--\n");
    const FilingResult r = file(source);
    ASSERT_TRUE(r.filed) << r.error.toStdString();
    ASSERT_EQ(r.mail.Attachments.size(), 2) << "the inline page.htm is no attachment";
    EXPECT_FALSE(r.mail.Attachments[0].contains('\r'));
    const QByteArray gifName = r.mail.Attachments[0].endsWith(".gif") ? r.mail.Attachments[0] : r.mail.Attachments[1];
    EXPECT_TRUE(gifName.endsWith(".gif"));
    // The stored copy is the message written anew, carrying that name.
    QByteArray stored;
    {
        TMailFile m = login.storedMails().first();
        stored = RemoveDotStuffing(login.store->LoadMailSourceText(m));
        EXPECT_EQ(m.Attachments.size(), 2);
    }
    EXPECT_TRUE(stored.contains(gifName)) << stored.toStdString();
    // The index still reads back whole records.
    login.store->Close();
    MailStore again(*login.session);
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.mailHeadCount(), 1);
    EXPECT_TRUE(again.damagedTail().isEmpty());
}

}  // namespace

#include "core/profile/mail_state.h"

namespace {

TEST(UnreadAppend, AppendsWhileTheFileMirrorsTheListAndRewritesAfterACutOffFile)
{
    CheckLogin login;
    const QString path = login.session->filePath("UnRead.dat");
    TMailFile m;
    m.Subject = "s";
    m.FromAddress = "a@b.c";
    m.MailDate = 38418.5;
    m.MailId = "1001<x@y>";
    // A file cut off inside its second entry.
    ASSERT_TRUE(WriteLineFileAtomic(path, {"old", "o@b.c", "38000", "1002<o@y>", "cut", "c@b.c"}));
    MailStateRegistries reg(*login.session);
    ASSERT_TRUE(reg.Load());
    ASSERT_TRUE(reg.AppendUnreadEntry(m));  // first change: the whole file, the partial entry gone
    ASSERT_TRUE(reg.AppendUnreadEntry(m));  // then appended
    ByteLines onDisk;
    ASSERT_TRUE(ReadLineFile(path, onDisk));
    EXPECT_EQ(onDisk.size(), 12);
    EXPECT_EQ(onDisk, reg.unreadLines());
    MailStateRegistries again(*login.session);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.unreadLines(), reg.unreadLines());
}

}  // namespace
