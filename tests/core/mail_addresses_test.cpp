/*
 * Pins down how mail addresses are reduced to one lower-case form, how a reply-to-all list is
 * built from them, and how the counter for mail id prefixes runs. Most checks are tables of input
 * and exact output, and a failing row prints its input. The counter tests depend on the number of
 * draws from a fresh counter, so each makes its own.
 */
#include "core/base/mail_addresses.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace vexo;

// The blank before "<" belongs to an unquoted name, so John Doe <...> gives "john doe ", while a
// quoted name ends at its closing quote.
TEST(MailAddresses, NormalizeAddressTable)
{
    struct Case { QByteArray in, out; };
    const Case cases[] = {
        {"\"John Doe\" <John@Example.COM>", "\"john doe\" <john@example.com>"},
        {"john@example.com", "john@example.com"},
        {"John@Example.com", "\"john@example.com\" <john@example.com>"},
        {"john@example.com (John Doe)", "\"john doe\" <john@example.com>"},
        {"John Doe <john@example.com>", "\"john doe \" <john@example.com>"},
        {"<a@b.c>", "a@b.c"},
        {"Jo\"hn <a@b.c>", "\"hn <a@b.c>\" <a@b.c>"},   // an unmatched quote becomes "_"
        {"\"a@b.c\" <a@b.c>", "a@b.c"},                  // name equal to the address
        {"", ""},
        // An empty address in angle brackets stays empty; nothing is made up from the name.
        {"MAILER DAEMON <>", "\"mailer daemon \" <>"},
        {"\"Mail Delivery System\" <>", "\"mail delivery system\" <>"},
        {"<>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeAddress(c.in), c.out) << c.in.toStdString();
}

TEST(MailAddresses, ExtractMailAddressTable)
{
    struct Case { QByteArray in, out; };
    const Case cases[] = {
        {"\"X\" <John@Example.com>", "john@example.com"},
        {"john@example.com (John)", "john@example.com"},
        {"Name <A@B.c", "a@b.c"},      // no ">": to the end
        {"A@B.C", "a@b.c"},
        {" (x)", " (x)"},              // both forms empty: the whole value
        {"MAILER DAEMON <>", ""},      // an empty address in angle brackets stays empty
        {"Name <", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractMailAddress(c.in), c.out) << c.in.toStdString();
}

TEST(MailAddresses, ReplyAllAddressesTable)
{
    struct Case { QByteArray text, own, out; };
    const Case cases[] = {
        {"a@x.org, B@Y.org", "b@y.org", "a@x.org; "},
        {"a@x.org; c@z.org", "", "c@z.org; a@x.org; "},
        {"\"Name, with comma\" <a@x.org>, c@z.org", "me@q.net", "c@z.org; a@x.org; "},
        {"\"Odd@name\" <a@x.org>, A@X.org", "ME@q.net", "a@x.org; "},
        {"<ME@q.net>, \"unmatched <b@y.org>", "me@q.net", "b@y.org; "},
        {"no address here", "me@q.net", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetReplyAllAddresses(c.text, c.own), c.out) << c.text.toStdString();
}

TEST(MailAddresses, MailIdCounterRunsFrom1001To5000ThenWraps)
{
    MailIdCounter counter;
    QList<QByteArray> values;
    for (int i = 0; i < 4001; ++i)
        values.append(counter.next());
    // Draw 1 gives 1001 and draw 4000 gives 5000. The wrap goes to 1000, one below the start, so
    // later rounds hold 4001 values.
    EXPECT_EQ(values.first(), "1001");
    EXPECT_EQ(values[3999], "5000");
    EXPECT_EQ(values[4000], "1000");
    EXPECT_EQ(counter.next(), "1001");
    // StripMailIdPrefix cuts off four characters, so an id of another width would damage the id
    // behind it.
    for (const QByteArray& v : values)
        ASSERT_EQ(v.size(), 4);
}

TEST(MailAddresses, MailIdCounterGivesDistinctValuesAcrossThreads)
{
    MailIdCounter counter;
    // Each thread appends to its own list, which leaves the counter as the only object they change
    // together.
    std::vector<QList<QByteArray>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                got[t].append(counter.next());
        });
    for (auto& th : threads)
        th.join();
    QSet<QByteArray> all;
    for (const auto& list : got)
        for (const QByteArray& v : list)
            all.insert(v);
    EXPECT_EQ(all.size(), 4000);  // 1001..5000, none twice
}

TEST(MailAddresses, StripMailIdPrefix)
{
    EXPECT_EQ(StripMailIdPrefix("1234<abc@host>"), "<abc@host>");
    EXPECT_EQ(StripMailIdPrefix("123"), "");
}
