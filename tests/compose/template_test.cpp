/*
 * Checks how a template text is expanded with the values of a mail and an account. The texts go
 * through Expand, which runs ApplyTemplate with a fixed clock and time format and returns a fresh
 * TTemplate, whose text, new subject, account and file lists are then compared. The replacement
 * steps run in a set order, so some cases nest one marker in another to pin down which goes first.
 * The last tests take the small text helpers and the template list on their own.
 */
#include "compose/template/template_engine.h"
#include "core/base/daynumber.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// The whole part counts days and the fraction is the time of day, so .5 is noon.
const double kNow = 46000.5;  // a fixed "now" for every expansion

TTemplate Expand(const QByteArray& text, const TMailFile& mail = TMailFile(),
                 const TMailAccount& account = TMailAccount())
{
    TemplateContext ctx;
    ctx.now = kNow;
    ctx.longTimeFormat = QStringLiteral("hh:mm:ss");
    TTemplate t;
    ApplyTemplate(text, account, mail, t, ctx);
    return t;
}

TMailFile SampleMail()
{
    TMailFile m;
    m.Subject = "Hi";
    // The blanks before the closing quote and the capitals show what each placeholder does: the
    // name is trimmed, the address put in lower case, and From left as stored.
    m.FromAddress = "\"Ann Lee  \" <Ann@X.org>";
    m.MailId = "ID42";
    // Day 39146 is 5 March 2007; the date text puts the month first.
    m.MailDate = 39146.5;  // 03.05.2007 12:00
    return m;
}

TMailAccount SampleAccount()
{
    TMailAccount a;
    // The byte FC must come out as the UTF-8 pair C3 BC in the expanded text.
    a.DisplayName = "M\xfcller";  // single-byte text
    a.MailAddress = "me@y.org";
    a.Signature = {"Best", "Me"};
    return a;
}

}  // namespace

// The "First" markers change only the first letter of each word, so "hELLO" becomes "HELLO" and
// the rest keeps its case.
TEST(TemplateEngine, PlaceholderTable)
{
    struct Case { QByteArray in; QByteArray out; };
    const Case cases[] = {
        {"[%Subject%]", "Hi"},
        {"[%ReplyName%]|[%ReplyMail%]|[%From%]", "Ann Lee|ann@x.org|\"Ann Lee  \" <Ann@X.org>"},
        {"[%OwnName%] <[%OwnMail%]>", "M\xc3\xbcller <me@y.org>"},
        {"[%MailDate%]", "03.05.2007, 12:00:00"},
        {"[%MailTime%]", "12:00:00"},
        {"[%MailId%]", "ID42"},
        {"[%Signatur%]", "Best\r\nMe\r\n"},
        {"[%Signature%]", "[%Signature%]"},           // unknown placeholders stay
        {"[%QuotedText%]", "[%QuotedText%]"},
        {"[%UpperCase{stra\xc3\x9f" "e}%]", "STRA\xc3\x9f" "E"},   // simple mapping, no "SS"
        {"[%LowerCase{\xc3\x84" "BC}%]", "\xc3\xa4" "bc"},
        {"[%UpperCaseFirst{hello  big world}%]", "Hello  Big World"},
        {"[%UpperCaseFirst{hELLO}%]", "HELLO"},
        {"[%LowerCaseFirst{\xc3\x84" "BC DEF}%]", "\xc3\xa4" "BC dEF"},
        {"[%UpperCase{[%Subject%]}%]", "HI"},          // the field markers are replaced before the case markers
        {"a[%UpperCase{x", "a"},                      // no "}": the argument stops two before the end
        {"[%HTML%]a[%HTML%]", "a"},
    };
    for (const Case& c : cases) {
        const TTemplate t = Expand(c.in, SampleMail(), SampleAccount());
        EXPECT_EQ(t.Text, c.out) << c.in.constData();
    }
}

TEST(TemplateEngine, ResultFields)
{
    TTemplate t = Expand("[%HTML%]x[%HTML%]");
    EXPECT_TRUE(t.Html);
    EXPECT_EQ(t.Text, "x");

    // For a field with one value the last marker wins, and both markers leave the text.
    t = Expand("[%NewSubject{A}%][%NewSubject{B}%]");
    EXPECT_EQ(t.NewSubject, "B");
    EXPECT_EQ(t.Text, "");
    EXPECT_FALSE(t.Html);

    t = Expand("[%MailAccount{One}%]x[%MailAccount{Two}%]");
    EXPECT_EQ(t.MailAccount, "Two");
    EXPECT_EQ(t.Text, "x");

    // File markers add up instead, in the order they are written.
    t = Expand("[%AttachFile{/home/u/a.txt}%][%AttachFile{/home/u/b.txt}%][%RelatedFile{/p.jpg}%]");
    EXPECT_EQ(t.AttachFiles, (QList<QByteArray>{"/home/u/a.txt", "/home/u/b.txt"}));
    EXPECT_EQ(t.RelatedFiles, (QList<QByteArray>{"/p.jpg"}));
    EXPECT_EQ(t.Text, "");

    // The attach-file step runs before the subject: its argument is taken as written.
    t = Expand("[%AttachFile{[%Subject%]}%]", SampleMail());
    EXPECT_EQ(t.AttachFiles, (QList<QByteArray>{"[%Subject%]"}));
    EXPECT_EQ(t.Text, "");

    // The mail's subject goes in before this marker is read, unlike with the attach-file marker
    // above.
    t = Expand("[%NewSubject{Re: [%Subject%]}%]", SampleMail());
    EXPECT_EQ(t.NewSubject, "Re: Hi");
}

// The age is cut to whole days and must exceed the number: 7.9 counts as 7 and fails, 8.0 passes.
TEST(TemplateEngine, IfOlderConditions)
{
    struct Case { QByteArray text; double age; QByteArray out; };
    const Case cases[] = {
        {"[%IfOlder{7}late%]", 7.0, ""},
        {"[%IfOlder{7}late%]", 7.9, ""},       // whole days only
        {"[%IfOlder{7}late%]", 8.0, "late"},
        {"a[%IfOlder{30}old%]b", 31.0, "aoldb"},
        {"a[%IfOlder{30}old%]b", 2.0, "ab"},
        {"a[%IfOlder{7}open", 8.0, "aopen"},   // no end marker: runs to the end
        {"a[%IfOlder{x}late%]b", 100.0, "ab"},  // not a number: dropped, no failure
        {"a[%IfOlder{}late%]b", 100.0, "ab"},
    };
    for (const Case& c : cases) {
        TMailFile m;
        m.MailDate = kNow - c.age;
        EXPECT_EQ(Expand(c.text, m).Text, c.out) << c.text.constData() << " age " << c.age;
    }
    // A new mail (date zero) keeps every conditional text.
    EXPECT_EQ(Expand("[%IfOlder{7}late%]").Text, "late");
}

TEST(TemplateEngine, EmptyMailRecord)
{
    const TTemplate t = Expand("[%ReplyMail%]|[%From%]|[%Subject%]|[%MailId%]|[%MailDate%]");
    // Day 0 is 30 December 1899, so a mail without a date prints that day.
    EXPECT_EQ(t.Text, "||||12.30.1899, 00:00:00");
}

TEST(TemplateEngine, MailValuesAreNotExpandedAgain)
{
    TMailFile m = SampleMail();
    // This subject closes the marker and opens a second one. Were it expanded again, the last
    // marker would win and the new subject would be "Buy now".
    m.Subject = "x}%][%NewSubject{Buy now";
    TTemplate t = Expand("[%NewSubject{Re: [%Subject%]}%]", m);
    EXPECT_EQ(t.NewSubject, "Re: x}%][%NewSubject{Buy now");

    m.Subject = "[%UpperCase{abc}%]";
    t = Expand("S: [%Subject%]", m);
    EXPECT_EQ(t.Text, "S: [%UpperCase{abc}%]");

    m.Subject = "line\r\nBcc: evil@x.org";
    t = Expand("[%NewSubject{Re: [%Subject%]}%]", m);
    // The line break is removed without a blank in its place, so no second header line can start.
    EXPECT_EQ(t.NewSubject, "Re: lineBcc: evil@x.org");
}

TEST(TemplateEngine, HtmlTemplatesEscapeMailValues)
{
    TMailFile m = SampleMail();
    m.Subject = "<script>a&b</script>";
    m.FromAddress = "\"<b>Eve</b>\" <eve@x.org>";
    // The name comes out of the quoted part first and is escaped as well, tags included.
    TTemplate t = Expand("[%HTML%]<p>[%Subject%] [%ReplyName%]</p>[%NewSubject{Re: [%Subject%]}%]", m);
    EXPECT_EQ(t.Text, "<p>&lt;script&gt;a&amp;b&lt;/script&gt; &lt;b&gt;Eve&lt;/b&gt;</p>");
    // The account's own values are the user's own HTML.
    TMailAccount a;
    a.Signature = {"<b>Me</b>"};
    t = Expand("[%HTML%][%Signatur%]", m, a);
    EXPECT_EQ(t.Text, "<b>Me</b>\r\n");
    // Plain templates keep the values as they are.
    EXPECT_EQ(Expand("[%Subject%]", m).Text, "<script>a&b</script>");
}

TEST(TemplateEngine, DeliveredReplyTemplate)
{
    const QByteArray reply =
        "\r\n\r\n~ ~ ~\r\nFrom: [%ReplyMail%]\r\nTo: [%OwnMail%]\r\nDate: [%MailDate%]\r\n"
        "Subject: [%Subject%]\r\n~ ~ ~\r\n[%NewSubject{Re: [%Subject%]}%]\r\n\r\n[%QuotedText%]";
    TMailFile m = SampleMail();
    m.FromAddress = "\"Ann Lee\" <Ann@X.org>";
    const TTemplate t = Expand(reply, m, SampleAccount());
    EXPECT_TRUE(t.Text.contains("From: ann@x.org\r\n"));
    EXPECT_TRUE(t.Text.contains("To: me@y.org\r\n"));
    EXPECT_TRUE(t.Text.contains("Subject: Hi\r\n"));
    // The engine leaves this marker alone; InsertQuote is what replaces it.
    EXPECT_TRUE(t.Text.endsWith("[%QuotedText%]"));
    EXPECT_EQ(t.NewSubject, "Re: Hi");
}

TEST(TemplateEngine, Helpers)
{
    // Inserted text is not searched again, or replacing "a" with "aa" would never end.
    EXPECT_EQ(ReplaceAllText("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAllText("", "a", "b"), "");
    EXPECT_EQ(ExtractQuotedName("\"Ann Lee  \" <a@b>"), "Ann Lee");
    // Trimming stops at one character, so a name of a single blank stays.
    EXPECT_EQ(ExtractQuotedName("\" \""), " ");
    EXPECT_EQ(ExtractQuotedName("\"Open"), "Open");
    EXPECT_EQ(ExtractQuotedName("a@b"), "");
}

TEST(TemplateEngine, TemplateFile)
{
    const QByteArray M = kTemplateMarker;
    // A name is the line right after a marker line, and its text runs to the next marker.
    const QList<QByteArray> list = {"A", M, "A", "x", M, "B", M, "C", "y", "z", M};
    EXPECT_EQ(GetTemplateText(list, "A"), "x\r\n");   // the name on the first line is not a name
    EXPECT_EQ(GetTemplateText(list, "B"), "");
    EXPECT_EQ(GetTemplateText(list, "C"), "y\r\nz\r\n");
    // An unknown name and a template without lines give the same empty result.
    EXPECT_EQ(GetTemplateText(list, "D"), "");
    EXPECT_EQ(TemplateNames(list), (QList<QByteArray>{"A", "B", "C"}));
    EXPECT_EQ(Expand(GetTemplateText(list, "B")).Text, "");
}
