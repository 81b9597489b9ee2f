/*
 * Runs filter rules over mails built in memory and checks the folder, the read mark, server
 * deletions, template answers and the log. RuleLines flattens six-field rules into the line list
 * the engine reads; RunRules sets up an environment and a call, applies the list once to its own
 * copy of the mail and gathers the effects in an Outcome. The case tables vary the rule, the mail
 * or the call against the defaults of Mail() and Account(). Where a list must last over several
 * mails, the engine is called directly. The remaining tests cover loading and saving, the header
 * facts and the substring counter.
 */
#include "transport/filter/filter_rules.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

using Rule = std::array<QByteArray, 6>;

// Puts the six fields of each rule one after another. The array has a fixed size, so a field left
// out becomes an empty line and the next rule still starts at a multiple of six; a truncated rule
// has to be added by hand.
ByteLines RuleLines(std::initializer_list<Rule> rules)
{
    ByteLines lines;
    for (const Rule& r : rules)
        for (const QByteArray& l : r)
            lines << l;
    return lines;
}

// Every folder has a different name, so the folder a mail ends in tells which account field was
// used.
TMailAccount Account()
{
    TMailAccount a;
    a.AccountName = "Work";
    a.MailAddress = "me@work.org";
    a.IncomingFolder = "In\\";
    a.SentFolder = "Sent\\";
    a.SpamFolder = "Spam\\";
    a.TempFolder = "Temp\\";
    a.ToSendFolder = "Out\\";
    return a;
}

// Fits Account(): same account name, addressed to it and lying in its incoming folder. The sender
// has a display name and mixed case, so each sender rule also tests that the address is taken out
// and compared without regard to case.
TMailFile Mail()
{
    TMailFile m;
    m.Subject = "Quarterly World report";
    m.ToAddress = "me@work.org";
    m.FromAddress = "\"Bob\" <Bob@X.org>";
    m.Account = "Work";
    m.Folder = "In\\";
    // Header word rules see this as the text "39146.5", which the condition table searches for.
    m.MailDate = 39146.5;
    m.Priority = 3;
    m.Attachments = {"Report.PDF"};
    return m;
}

struct Outcome {
    QByteArray folder;
    bool markAsRead = false;
    QList<QByteArray> deleted;
    QList<QByteArray> answers;   // template names answered at once
    int queued = 0;
    QList<QByteArray> log;
};

// The mail is taken by value because the engine writes the new folder into it; the caller's mail
// stays as it was. List, queue and environment are new for each run, so nothing carries over from
// one case to the next.
Outcome RunRules(const ByteLines& rules, bool incoming, TMailFile mail = Mail(),
            const ByteLines& body = {"hello there"}, bool answersAllowed = true,
            bool queueAnswers = false, TMailAccount account = Account(),
            AutoAnswerFacts facts = {})
{
    FilterRuleList list;
    list.setLines(rules);
    Outcome out;
    DeferredAnswerQueue queue;
    FilterEnvironment env;
    // Spelled differently from the sender in Mail(), so the trusted conditions pass only if case
    // is ignored.
    env.trustedSenders = {"BOB@x.org"};
    env.spamSenders = {"spam@bad.org"};
    env.ownAddresses = {"me@work.org", "me@home.org"};
    env.answerQueue = &queue;
    // The callbacks write into the local result by reference, which holds because the environment
    // ends with this function.
    env.sendAnswer = [&](const TMailFile&, const QByteArray& name, const TMailAccount&) {
        out.answers << name;
    };
    env.log = [&](const QByteArray& t) { out.log << t; };
    FilterCall call;
    call.incoming = incoming;
    // Shows up as the text "17" in the list of mails to delete on the server.
    call.messageNumber = 17;
    call.answersAllowed = answersAllowed;
    call.queueAnswers = queueAnswers;
    call.facts = facts;
    call.deleteOnServer = &out.deleted;
    ApplyFilterRules(list, body, mail, account, call, env);
    // Answers, deletions and log lines arrive during the call. The folder, the read mark and the
    // queue length have to be copied from their own objects afterwards.
    out.folder = mail.Folder;
    out.markAsRead = call.markAsRead;
    out.queued = queue.count();
    return out;
}

}  // namespace

TEST(FilterRules, ConditionTable)
{
    // Each rule moves to X\, a folder no mail here starts in, so the final folder alone tells
    // whether the condition matched.
    struct Case { const char* name; Rule rule; TMailFile mail; bool moves; };
    TMailFile highPriority = Mail();
    highPriority.Priority = 5;
    TMailFile spam = Mail();
    spam.FromAddress = "spam@bad.org";
    // Keeps the ordinary sender and changes just the folder, so condition 10 is tested apart from
    // the spam sender list.
    TMailFile inSpam = Mail();
    inSpam.Folder = "Spam\\";
    // Fields are direction, account, condition, value, action, target. Each word of a value must
    // be found: for "Hello world", condition 1 finds "hello" in the body and "World" in the
    // subject. Condition 4 does not search the body, so the same words fail there. An empty value
    // matches, and "report pdf" finds both its words in "Report.PDF".
    const Case cases[] = {
        {"sender is", {"0", "0", "0", "BOB@x.org", "1", "X\\"}, Mail(), true},
        {"sender is other", {"0", "0", "0", "ann@x.org", "1", "X\\"}, Mail(), false},
        {"words: subject + body", {"0", "0", "1", "Hello world", "1", "X\\"}, Mail(), true},
        {"words: missing word", {"0", "0", "1", "hello nowhere", "1", "X\\"}, Mail(), false},
        {"header only: body word", {"0", "0", "4", "hello world", "1", "X\\"}, Mail(), false},
        {"header only: subject", {"0", "0", "4", "QUARTERLY", "1", "X\\"}, Mail(), true},
        {"header: date number", {"0", "0", "4", "39146.5", "1", "X\\"}, Mail(), true},
        {"empty word value", {"0", "0", "1", "", "1", "X\\"}, Mail(), true},
        {"single letter absent", {"0", "0", "4", "z", "1", "X\\"}, Mail(), false},
        {"received at", {"0", "0", "2", "ME@work.org", "1", "X\\"}, Mail(), true},
        {"attachment words", {"0", "0", "3", "report pdf", "1", "X\\"}, Mail(), true},
        {"attachment words absent", {"0", "0", "3", "doc", "1", "X\\"}, Mail(), false},
        {"lies in folder", {"0", "0", "5", "In\\", "1", "X\\"}, Mail(), true},
        {"lies in folder, case", {"0", "0", "5", "in\\", "1", "X\\"}, Mail(), false},
        {"trusted", {"0", "0", "6", "-", "1", "X\\"}, Mail(), true},
        {"not trusted", {"0", "0", "7", "-", "1", "X\\"}, Mail(), false},
        {"spam sender", {"0", "0", "8", "-", "1", "X\\"}, spam, true},
        {"no spam sender", {"0", "0", "9", "-", "1", "X\\"}, spam, false},
        {"in spam folder", {"0", "0", "10", "-", "1", "X\\"}, inSpam, true},
        {"in incoming folder", {"0", "0", "11", "-", "1", "X\\"}, Mail(), true},
        {"in sent folder", {"0", "0", "12", "-", "1", "X\\"}, Mail(), false},
        {"priority", {"0", "0", "15", "5", "1", "X\\"}, highPriority, true},
        {"priority other", {"0", "0", "15", "5", "1", "X\\"}, Mail(), false},
        {"condition out of range", {"0", "0", "16", "-", "1", "X\\"}, Mail(), false},
        {"other account", {"0", "Home", "5", "In\\", "1", "X\\"}, Mail(), false},
        {"own account", {"0", "Work", "5", "In\\", "1", "X\\"}, Mail(), true},
        {"direction 3", {"3", "0", "5", "In\\", "1", "X\\"}, Mail(), false},
    };
    for (const Case& c : cases) {
        const Outcome o = RunRules(RuleLines({c.rule}), true, c.mail);
        EXPECT_EQ(o.folder == "X\\", c.moves) << c.name;
        // Holds for condition 16 as well: a number out of range just does not match, while a
        // condition that is not a number is logged.
        EXPECT_TRUE(o.log.isEmpty()) << c.name;
    }
}

TEST(FilterRules, ActionsAndOrder)
{
    const Rule moveX = {"0", "0", "0", "bob@x.org", "1", "X\\"};
    // Matches only a mail that already lies in X\, so it shows whether an earlier move is visible
    // to later rules.
    const Rule readInX = {"0", "0", "5", "X\\", "2", "-"};
    const Rule stop = {"0", "0", "0", "bob@x.org", "4", "-"};

    Outcome o = RunRules(RuleLines({moveX, readInX}), true);
    EXPECT_EQ(o.folder, "X\\");
    EXPECT_TRUE(o.markAsRead);

    // Now the folder is tested while the mail is still in In\, and no later step goes back to that
    // rule.
    o = RunRules(RuleLines({readInX, moveX}), true);
    EXPECT_EQ(o.folder, "X\\");
    EXPECT_FALSE(o.markAsRead);

    // Action 4 ends the run, so the move behind it is not reached.
    o = RunRules(RuleLines({stop, moveX}), true);
    EXPECT_EQ(o.folder, "In\\");

    o = RunRules(RuleLines({{"0", "0", "11", "-", "3", "-"}, {"0", "0", "11", "-", "5", "-"}}), true);
    EXPECT_EQ(o.deleted, (QList<QByteArray>{"17"}));
    EXPECT_EQ(o.folder, "Spam\\");

    struct Move { const char* action; QByteArray folder; };
    for (const Move& m : {Move{"6", "In\\"}, Move{"7", "Sent\\"}, Move{"8", "Temp\\"}, Move{"9", "Out\\"}}) {
        TMailFile mail = Mail();
        // Starts outside all account folders. From the default In\, action 6 would pass even if it
        // did nothing.
        mail.Folder = "Elsewhere\\";
        o = RunRules(RuleLines({{"0", "0", "0", "bob@x.org", m.action, "-"}}), true, mail);
        EXPECT_EQ(o.folder, m.folder) << m.action;
    }

    // A move to an empty path (a rule without a target; the account folders of a mail whose
    // account is unknown, such as an imported one) keeps the folder, and a later rule still sees it.
    TMailAccount unknown;
    // The folder fields stay empty, so actions 5 to 9 have no target, just as action 1 has none
    // with its empty value.
    unknown.AccountName = "&&NoAccount&&";
    for (const char* action : {"1", "5", "6", "7", "8", "9"}) {
        o = RunRules(RuleLines({{"0", "0", "0", "bob@x.org", action, ""}, {"0", "0", "5", "In\\", "2", "-"}}), true,
                     Mail(), {"x"}, true, false, unknown);
        EXPECT_EQ(o.folder, "In\\") << action;
        EXPECT_TRUE(o.markAsRead) << action;
    }
}

TEST(FilterRules, Directions)
{
    // 0 acts both ways, 1 on incoming and 2 on outgoing mail. Any other text, a number or not,
    // acts on neither.
    struct Case { QByteArray direction; bool incoming; bool acts; };
    const Case cases[] = {
        {"0", true, true}, {"0", false, true}, {"1", true, true}, {"1", false, false},
        {"2", true, false}, {"2", false, true}, {"3", true, false}, {"3", false, false},
        {"x", true, false},
    };
    for (const Case& c : cases) {
        const Outcome o = RunRules(RuleLines({{c.direction, "0", "5", "In\\", "2", "-"}}), c.incoming);
        EXPECT_EQ(o.markAsRead, c.acts) << c.direction.constData() << " incoming " << c.incoming;
    }
}

TEST(FilterRules, MalformedRulesAreSkippedAndLoggedOnce)
{
    // Both bad rules would mark the mail as read, so a mark that stays off shows they were
    // skipped, while the move after them still runs.
    const Rule badPriority = {"0", "0", "15", "high", "2", "-"};
    const Rule badCondition = {"0", "0", "x", "-", "2", "-"};
    const Rule move = {"0", "0", "0", "bob@x.org", "1", "X\\"};
    ByteLines lines = RuleLines({badPriority, badCondition, move});
    lines << "0" << "0" << "5" << "In\\";   // truncated last rule

    // List and environment are kept across all three mails, because logging once needs a memory
    // that lasts. RunRules builds new ones each time and could not show it.
    FilterRuleList list;
    list.setLines(lines);
    QList<QByteArray> log;
    FilterEnvironment env;
    env.log = [&](const QByteArray& t) { log << t; };
    for (int i = 0; i < 3; ++i) {
        TMailFile mail = Mail();
        FilterCall call;
        ApplyFilterRules(list, {}, mail, Account(), call, env);
        EXPECT_EQ(mail.Folder, "X\\");
        EXPECT_FALSE(call.markAsRead);
    }
    ASSERT_EQ(log.size(), 2);   // once per bad rule, not once per mail
    // The log counts rules from 1, so the rule at index 0 is "rule 1".
    EXPECT_TRUE(log[0].contains("rule 1"));
    EXPECT_TRUE(log[1].contains("rule 2"));
}

TEST(FilterRules, ActionsFileLoad)
{
    test::ScratchHome home;
    FilterRuleList list;
    EXPECT_TRUE(list.load(home.file("Actions.dat")));   // missing: empty
    EXPECT_TRUE(list.lines().isEmpty());
    home.write("Actions.dat", "1\r\n0\r\n5\r\nIn\\\r\n1\r\nLists\\\r\n2\r\n0\r\n");
    ASSERT_TRUE(list.load(home.file("Actions.dat")));
    EXPECT_EQ(list.lines().size(), 8);
    const Outcome o = RunRules(list.lines(), true);
    EXPECT_EQ(o.folder, "Lists\\");
    ASSERT_TRUE(list.save(home.file("Actions2.dat")));
    // The copy is the same byte for byte, so line ends and the two lines of the unfinished rule
    // survive a load and save.
    EXPECT_EQ(home.read("Actions2.dat"), home.read("Actions.dat"));
}

TEST(FilterRules, TemplateAnswers)
{
    // Action 0 answers with the template named in the last field.
    const ByteLines reply = RuleLines({{"0", "0", "0", "bob@x.org", "0", "Away"}});
    // Incoming filing: answered at once.
    Outcome o = RunRules(reply, true);
    EXPECT_EQ(o.answers, (QList<QByteArray>{"Away"}));
    // Rescan: answers not allowed.
    o = RunRules(reply, true, Mail(), {}, false);
    EXPECT_TRUE(o.answers.isEmpty());
    // Web-mail account with queuing: queued, not sent.
    TMailAccount web = Account();
    web.Protocol = 2;
    o = RunRules(reply, false, Mail(), {}, true, true, web);
    // Queued in place of being sent, so an answer goes one way and not both.
    EXPECT_TRUE(o.answers.isEmpty());
    EXPECT_EQ(o.queued, 1);
    // SMTP account with queuing asked: sent at once.
    o = RunRules(reply, false, Mail(), {}, true, true);
    // Differs from the run before only in the account, so asking for the queue is not enough: the
    // protocol decides too.
    EXPECT_EQ(o.answers.size(), 1);
}

TEST(FilterRules, NoAnswerLoops)
{
    // Condition 1 with an empty value matches every mail, so whether an answer goes out depends on
    // the loop checks alone.
    const ByteLines replyAll = RuleLines({{"0", "0", "1", "", "0", "Away"}});
    // The two facts stand in the order autoSubmitted, bulk, so {false, true} is a bulk mail.
    struct Case { const char* name; QByteArray from; AutoAnswerFacts facts; bool answered; };
    const Case cases[] = {
        {"ordinary", "\"Bob\" <bob@x.org>", {}, true},
        {"auto-submitted", "bob@x.org", {true, false}, false},
        {"bulk", "bob@x.org", {false, true}, false},
        {"own address of this account", "Me <ME@work.org>", {}, false},
        {"own address of another account", "me@home.org", {}, false},
        {"no sender", "", {}, false},
        {"sender without address", "\"Bob\" <>", {}, false},
    };
    for (const Case& c : cases) {
        TMailFile mail = Mail();
        mail.FromAddress = c.from;
        const Outcome o = RunRules(replyAll, true, mail, {}, true, false, Account(), c.facts);
        EXPECT_EQ(!o.answers.isEmpty(), c.answered) << c.name;
        // An answer that is held back leaves a log line and one that is sent leaves none, so
        // exactly one of the two lists is filled.
        EXPECT_EQ(o.log.isEmpty(), c.answered) << c.name;
    }
    // An outgoing mail comes from the own address: an outgoing reply rule never mails the user.
    TMailFile sent = Mail();
    sent.FromAddress = "me@work.org";
    EXPECT_TRUE(RunRules(replyAll, false, sent).answers.isEmpty());

    EXPECT_TRUE(AutoAnswerFactsFromHeaders("auto-replied", "").autoSubmitted);
    EXPECT_TRUE(AutoAnswerFactsFromHeaders("Auto-Generated", "").autoSubmitted);
    EXPECT_FALSE(AutoAnswerFactsFromHeaders("no", "").autoSubmitted);
    // The part from the semicolon on and the blank before it are ignored, so this still reads as
    // "no". An empty value does not count as automatic either.
    EXPECT_FALSE(AutoAnswerFactsFromHeaders("No ; x=1", "").autoSubmitted);
    EXPECT_FALSE(AutoAnswerFactsFromHeaders("", "").autoSubmitted);
    // The value is trimmed and compared without regard to case.
    EXPECT_TRUE(AutoAnswerFactsFromHeaders("", " Bulk").bulk);
    EXPECT_TRUE(AutoAnswerFactsFromHeaders("", "list").bulk);
    EXPECT_FALSE(AutoAnswerFactsFromHeaders("", "first-class").bulk);
}

TEST(FilterRules, CountOccurrences)
{
    EXPECT_EQ(CountOccurrences("ab", "abab"), 2);
    // Matches do not overlap: after the hit at position 0 the search goes on at position 2, where
    // one letter is left.
    EXPECT_EQ(CountOccurrences("aa", "aaa"), 1);
    // Case counts here, unlike in the word conditions.
    EXPECT_EQ(CountOccurrences("A", "aaa"), 0);
    // An empty search text counts as not found, not as found at each position.
    EXPECT_EQ(CountOccurrences("", "x"), 0);
    EXPECT_EQ(CountOccurrences("x", ""), 0);
}
