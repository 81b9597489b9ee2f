// The statistics report: every row over the index and the accounts, the per-day rows with and
// without sent mail, and an index whose last record is cut off.

#include "search_test_util.h"

#include "core/profile/account_store.h"
#include "core/state/app_state.h"
#include "mainwindow/statistics/mail_statistics.h"

using namespace vexo;
using namespace vexo::test;

namespace {

constexpr double kNow = 46000.75;

struct StatsProfile {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    OrderedLock accountLock{LockId::AccountStore};
    std::unique_ptr<AccountStore> accounts;
    AppState app;
    int n = 0;

    StatsProfile()
    {
        store = fx.open("pw");
        accounts = std::make_unique<AccountStore>(fx.home.file("MailAccount.dat"), accountLock);
    }
    void account(const QByteArray& name, const QByteArray& address, const QByteArray& sent)
    {
        TMailAccount a;
        a.AccountName = name;
        a.MailAddress = address;
        a.SentFolder = sent;
        ASSERT_TRUE(accounts->SaveAccount(a));
    }
    void mail(const QByteArray& folder, double date, int attachments = 0, const QByteArray& to = "x@y",
              const QByteArray& from = "z@y")
    {
        TMailFile m = MakeMail("id" + QByteArray::number(++n), date, "s", folder);
        m.ToAddress = to;
        m.FromAddress = from;
        for (int i = 0; i < attachments; ++i)
            m.Attachments << "f" + QByteArray::number(i);
        LockGuard g(store->locks().mailIndex);
        store->InsertMailHead(m, IndexSave::None);
    }
    QList<qint64> values()
    {
        QList<qint64> v;
        for (const StatisticsRow& r : BuildStatisticsReport(app, *store, *accounts, kNow))
            v << r.value;
        return v;
    }
};

}  // namespace

TEST(Statistics, EmptyStoreAndNoAccounts)
{
    StatsProfile p;
    const QList<StatisticsRow> rows = BuildStatisticsReport(p.app, *p.store, *p.accounts, kNow);
    ASSERT_EQ(rows.size(), 9);  // no account rows
    for (const StatisticsRow& r : rows)
        EXPECT_EQ(r.value, 0) << r.label.toStdString();
    EXPECT_EQ(rows[0].label, QStringLiteral("Accounts:"));
    EXPECT_EQ(rows[8].label, QStringLiteral("Received attachments:"));
}

TEST(Statistics, RowsOverMailsAndAccounts)
{
    StatsProfile p;
    p.account("Work", "Me@X.org", "Sent\\");
    p.account("Home \xC3\xA4", "home@y.org", "Home\\Sent\\");
    // 30 sent mails, the oldest 10 days ago; 5 received mails.
    for (int i = 0; i < 30; ++i)
        p.mail(i % 2 ? "Sent\\" : "Home\\Sent\\", kNow - (i == 0 ? 10.2 : 1), i < 3 ? 1 : 0, "x@y",
               i < 4 ? "me@x.org" : "home@y.org");
    p.mail("Inbox\\", kNow - 400, 2, "ME@x.ORG");
    p.mail("Inbox\\", kNow, 0, "\"Me\" <me@x.org>");  // with a display name: not the address
    p.mail("Inbox\\", kNow, 0, "home@y.org");
    p.mail("Inbox\\", kNow, 1, "me@x.org", "me@x.org");  // From the address, but not in a sent folder
    p.mail("Other\\", kNow, 0);

    const QList<StatisticsRow> rows = BuildStatisticsReport(p.app, *p.store, *p.accounts, kNow);
    ASSERT_EQ(rows.size(), 9 + 6);
    QList<qint64> v;
    for (const StatisticsRow& r : rows)
        v << r.value;
    // accounts, all, sent, received, sent/day (30 / 10), received/day (5 / 10 -> 0), attachments
    EXPECT_EQ(v.mid(0, 9), (QList<qint64>{2, 35, 30, 5, 3, 0, 6, 3, 3}));
    // Work: To is its address in any letter case (2); sent from it: the four sent mails from its
    // address (in any account's sent folder), not the Inbox mail from it; the difference.
    EXPECT_EQ(v.mid(9, 3), (QList<qint64>{2, 4, -2}));
    EXPECT_EQ(v.mid(12, 3), (QList<qint64>{1, 26, -25}));
    EXPECT_EQ(rows[9].label, QStringLiteral("eMails received by Work"));
    EXPECT_EQ(rows[13].label, QStringLiteral("eMails sent from Home \u00E4"));
    EXPECT_EQ(rows[14].label, QStringLiteral("Difference for Home \u00E4"));
}

TEST(Statistics, DaysAndRates)
{
    // One sent mail today: D = 1, so the sent rate equals the sent count.
    StatsProfile today;
    today.account("Work", "me@x.org", "Sent\\");
    today.mail("Sent\\", kNow - 0.5);
    today.mail("Inbox\\", kNow - 300);
    EXPECT_EQ(today.values().mid(2, 4), (QList<qint64>{1, 1, 1, 1}));

    // No sent mail: the rates run from the oldest mail, the sent rate is 0.
    StatsProfile none;
    none.account("Work", "me@x.org", "Sent\\");
    for (int i = 0; i < 20; ++i)
        none.mail("Inbox\\", kNow - (i == 0 ? 10.5 : 2));
    EXPECT_EQ(none.values().mid(2, 4), (QList<qint64>{0, 20, 0, 2}));

    // Halves go to the even neighbour.
    struct Case {
        qint64 count, days, perDay;
    };
    for (const Case& c : {Case{5, 2, 2}, Case{7, 2, 4}, Case{3, 2, 2}, Case{30, 10, 3}, Case{14, 4, 4},
                          Case{1, 3, 0}, Case{2, 3, 1}, Case{0, 1, 0}})
        EXPECT_EQ(PerDay(c.count, c.days), c.perDay) << c.count << "/" << c.days;
    MailFigures f;
    EXPECT_EQ(StatisticsDays(f, kNow), 1);  // an empty store
    f.oldestDate = kNow + 3.5;              // a date in the future counts its distance
    EXPECT_EQ(StatisticsDays(f, kNow), 3);
}

TEST(Statistics, IndexWithACutOffLastRecord)
{
    // Whole records followed by a record cut off in its fixed lines, and by one whose attachment
    // lines end early: the walks count the whole records and never read past the end.
    StatsProfile p;
    p.account("Work", "me@x.org", "Sent\\");
    p.mail("Sent\\", kNow - 4, 2, "me@x.org");
    p.mail("Inbox\\", kNow - 2, 1, "me@x.org");
    {
        LockGuard g(p.store->locks().mailIndex);
        ASSERT_TRUE(p.store->SaveMailIndex().ok);
    }
    ASSERT_TRUE(p.store->Close().ok);
    const QByteArray whole = ReadFile(p.fx.folder() + "MailHead.dat");
    const ByteLines lines = SplitLines(whole);
    ASSERT_EQ(lines.size(), 22 + 1 + 22 + 2);
    const ByteLines newest = lines.mid(0, 23);  // the Inbox mail with one attachment
    for (int cut : {5, 21, 22}) {
        SCOPED_TRACE(cut);
        StatsProfile q;
        q.account("Work", "me@x.org", "Sent\\");
        q.store.reset();
        ByteLines damaged = lines + newest.mid(0, cut);
        ASSERT_TRUE(WriteLineFileAtomic(q.fx.folder() + "MailHead.dat", damaged));
        q.store = q.fx.open("pw");
        EXPECT_EQ(q.values(), (QList<qint64>{1, 2, 1, 1, 0, 0, 3, 2, 1, 2, 0, 2}));
    }
}
