// "Use filter" over one folder: the spam senders, the spam-word score and the incoming rules move
// the folder's mails; automatic answers, mark-as-read and server deletion stay off; a mail whose
// account is unknown keeps its folder when it is judged spam or a rule sends it to an account
// folder; mails of other folders keep their records byte for byte; the index is saved.

#include "core/base/dot_stuffing.h"
#include "core/mime/mime_message.h"
#include "core/profile/account_store.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/upkeep/folder_refilter.h"
#include "support/test_paths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

using Rule = std::array<QByteArray, 6>;

struct RefilterLogin {
    ScratchHome home;
    AppState app;
    std::unique_ptr<Session> session;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<AccountStore> accounts;
    FilterRuleList rules;
    int answersSent = 0;

    RefilterLogin()
    {
        QDir().mkpath(profile());
        session = std::make_unique<Session>(app, profile(), QByteArray("pw"));
        store = std::make_unique<MailStore>(*session);
        EXPECT_TRUE(store->Open());
        accounts = std::make_unique<AccountStore>(*session);
        TMailAccount a;
        a.AccountName = "Acc";
        a.MailAddress = "me@example.org";
        a.IncomingFolder = "Inbox\\";
        a.SpamFolder = "Spam\\";
        a.SentFolder = "Sent\\";
        a.DeletedFolder = "Deleted\\";
        a.ToSendFolder = "Outbox\\";
        a.TempFolder = "Temp\\";
        accounts->setLines(AccountStore::AccountToLines(a));
        session->lists().spamSenderList.assign({"spammer@bad.org", "other@bad.org"});
    }
    QString profile() const { return home.file("profile") + QLatin1Char('/'); }

    // A stored mail of `account` in `folder`.
    void add(const QByteArray& id, const QByteArray& from, const QByteArray& body, const QByteArray& folder,
             const QByteArray& account = "Acc")
    {
        const QByteArray source = "From: " + from + "\r\nSubject: about " + id + "\r\nMessage-ID: <" + id
            + ">\r\n\r\n" + body + "\r\n";
        auto message = MimeMessage::parse(source);
        TMailFile m;
        m.MailId = "1001<" + id + ">";
        m.FromAddress = from;
        m.Subject = "about " + id;
        m.ToAddress = "me@example.org";
        m.MailDate = 45000 + ids.size();
        m.Account = account;
        m.Folder = folder;
        MailStore::PendingInsert pending(*store);
        ASSERT_TRUE(store->StoreMessage(m, *message));
        LockGuard g(session->locks().mailIndex);
        store->InsertMailHead(m, IndexSave::None);
        ids << m.MailId;
    }
    void setRules(std::initializer_list<Rule> list)
    {
        ByteLines lines;
        for (const Rule& r : list)
            for (const QByteArray& l : r)
                lines << l;
        rules.setLines(lines);
    }
    RefilterContext context()
    {
        RefilterContext ctx{*session, *store, *accounts, &rules};
        ctx.smartscan.smartscan = true;
        ctx.smartscan.spamWords = {"viagra"};
        ctx.smartscan.level = 70;
        ctx.filterEnvironment.sendAnswer = [this](const TMailFile&, const QByteArray&, const TMailAccount&) {
            ++answersSent;
        };
        return ctx;
    }
    // Folder of each mail by its ID, from the index in memory or from the file on disk.
    QMap<QByteArray, QByteArray> folders(MailStore& s) const
    {
        QMap<QByteArray, QByteArray> out;
        LockGuard g(session->locks().mailIndex);
        for (int i = 0; i < s.mailHeadCount(); ++i) {
            TMailFile m;
            EXPECT_TRUE(s.DecodeMailHead(s.mailHeadAt(i), m));
            out.insert(m.MailId.mid(4), m.Folder);
        }
        return out;
    }
    QByteArray storedBytesOf(const QByteArray& id) const
    {
        LockGuard g(session->locks().mailIndex);
        for (int i = 0; i < store->mailHeadCount(); ++i)
            if (store->MailHeadLine(store->mailHeadAt(i), 6) == id)
                return store->mailHeadAt(i)->storedBytes();
        return {};
    }
    QList<QByteArray> ids;
};

}  // namespace

TEST(FolderRefilter, SpamTestsAndRulesMoveTheFoldersMails)
{
    RefilterLogin login;
    login.add("spamsender", "Spammer <SPAMMER@bad.org>", "hello", "Inbox\\");
    login.add("boss", "boss@work.org", "the quarterly numbers", "Inbox\\");
    login.add("words", "shop@x.org", "viagra viagra viagra", "Inbox\\");
    login.add("friend", "friend@x.org", "lunch?", "Inbox\\");
    login.add("imported", "other@bad.org", "viagra", "Inbox\\", "");
    login.add("plain", "ann@x.org", "nothing special", "Inbox\\");
    login.add("elsewhere", "spammer@bad.org", "viagra", "Other\\");
    login.setRules({
        {"1", "0", "0", "boss@work.org", "1", "Work\\"},
        {"1", "0", "0", "friend@x.org", "0", "Holiday"},    // answer with a template
        {"1", "0", "0", "friend@x.org", "2", "-"},          // mark as read
        {"1", "0", "0", "friend@x.org", "3", "-"},          // delete on the server
        {"1", "0", "0", "other@bad.org", "5", "-"},         // to the account's spam folder
        {"1", "0", "0", "other@bad.org", "1", ""},          // a move without a target
        {"2", "0", "0", "ann@x.org", "1", "Outgoing\\"},    // outgoing rules do not run
    });
    const QByteArray elsewhereBefore = login.storedBytesOf("1001<elsewhere>");

    RefilterContext ctx = login.context();
    QList<int> progress;
    const RefilterReport report =
        RescanFolderForSpamAndFilters(ctx, "Inbox\\", [&](int done, int total) { progress << done * 10 + total; });
    EXPECT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    EXPECT_TRUE(report.indexSave);
    EXPECT_EQ(report.total, 6);
    EXPECT_EQ(report.examined, 6);
    EXPECT_EQ(report.moved, 3);
    EXPECT_EQ(progress, (QList<int>{16, 26, 36, 46, 56, 66}));
    EXPECT_EQ(login.answersSent, 0);

    const QMap<QByteArray, QByteArray> expected{
        {"<spamsender>", "Spam\\"}, {"<boss>", "Work\\"},       {"<words>", "Spam\\"}, {"<friend>", "Inbox\\"},
        {"<imported>", "Inbox\\"},  {"<plain>", "Inbox\\"},     {"<elsewhere>", "Other\\"}};
    EXPECT_EQ(login.folders(*login.store), expected);
    EXPECT_EQ(login.storedBytesOf("1001<elsewhere>"), elsewhereBefore);

    // The file on disk says the same.
    ProgramLocks locks;
    MailStore reader(login.profile(), "pw", locks);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(login.folders(reader), expected);
    reader.CloseWithoutSaving();
}

// Without the Smartscan option the words do not count; a stop moves what was tested until then;
// a damaged account file moves nothing and says why.
TEST(FolderRefilter, SmartscanOffStopAndDamagedAccounts)
{
    RefilterLogin login;
    login.add("words", "shop@x.org", "viagra viagra viagra", "Inbox\\");
    login.add("boss1", "boss@work.org", "a", "Inbox\\");
    login.add("boss2", "boss@work.org", "b", "Inbox\\");
    login.setRules({{"1", "0", "0", "boss@work.org", "1", "Work\\"}});

    RefilterContext ctx = login.context();
    ctx.smartscan.smartscan = false;
    std::atomic<bool> stop{false};
    RefilterReport report = RescanFolderForSpamAndFilters(ctx, "Inbox\\", [&](int done, int) {
        if (done == 1)
            stop = true;
    }, &stop);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.examined, 1);
    EXPECT_EQ(report.moved, 1);  // the newest first: boss2 moved, boss1 not tested
    EXPECT_EQ(login.folders(*login.store).value("<boss2>"), "Work\\");
    EXPECT_EQ(login.folders(*login.store).value("<boss1>"), "Inbox\\");
    EXPECT_EQ(login.folders(*login.store).value("<words>"), "Inbox\\");

    login.accounts->setLines(ByteLines(40, "x"));
    RefilterContext damaged = login.context();
    report = RescanFolderForSpamAndFilters(damaged, "Inbox\\");
    EXPECT_FALSE(report.error.isEmpty());
    EXPECT_EQ(report.moved, 0);
    EXPECT_EQ(login.folders(*login.store).value("<boss1>"), "Inbox\\");
}
