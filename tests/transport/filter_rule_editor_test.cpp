// The filter-rule windows' logic on a real Actions.dat: rows, sorting, Open, Save, Delete, Up and
// Down, the value boxes, and a damaged list.
#include "core/base/linefile.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "support/test_paths.h"
#include "transport/filter/filter_rule_editor.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Answers every question with Ok at once and keeps its text, so a test can compare messages word
// for word or count them. The button set is ignored, so no test here covers another answer.
struct RecordingPrompt : UserPrompt {
    QStringList shown;
    PromptAnswer ask(const QString& text, PromptButtons) override
    {
        shown << text;
        return PromptAnswer::Ok;
    }
};

ByteLines Rule(const QByteArray& direction, const QByteArray& account, const QByteArray& condition,
               const QByteArray& value, const QByteArray& action, const QByteArray& actionValue)
{
    return {direction, account, condition, value, action, actionValue};
}

class FilterEditorTest : public ::testing::Test {
protected:
    FilterEditorTest() : editor(rules, home.file("Actions.dat"), app, prompt)
    {
        // A language table with the kinds' texts at their lines.
        app.languageTexts = QStringList(805, QString());
        const int conditions[16] = {397, 398, 399, 699, 700, 711, 725, 726, 727, 728, 738, 739, 740, 741, 742, 743};
        for (int i = 0; i < 16; ++i)
            app.languageTexts[conditions[i]] = QStringLiteral("c%1").arg(i);
        const int actions[10] = {400, 401, 402, 710, 729, 733, 734, 735, 736, 737};
        for (int i = 0; i < 10; ++i)
            app.languageTexts[actions[i]] = QStringLiteral("a%1").arg(i);
        const int directions[4] = {720, 716, 717, 753};
        for (int i = 0; i < 4; ++i)
            app.languageTexts[directions[i]] = QStringLiteral("d%1").arg(i);
        app.languageTexts[719] = QStringLiteral("every account");
        // A rule's account field is an index into this list. Entry 0 stands for every account and
        // is stored as "0", the others are stored by name, so index 2 writes the UTF-8 bytes of
        // the third entry.
        editor.setAccountChoices({"every account", "Home", QString::fromUtf8("B\xC3\xBCro")});
        // Given out of order, so the sorted list expected later can only come from the editor.
        editor.setFolderChoices({"Lists\\", "In\\", "Friends\\"});
        editor.setTemplateNames({"Away", "Thanks"});
    }
    // Replaces the rules in memory and on disk together, so the list the editor shares and the
    // file agree. A failed ASSERT leaves only this helper; the calling test goes on.
    void setFile(const ByteLines& lines)
    {
        rules.setLines(lines);
        ASSERT_TRUE(rules.save(home.file("Actions.dat")));
    }
    // Reads the disk and not the list in memory, so a comparison with it shows that a change was
    // really written.
    ByteLines file()
    {
        ByteLines lines;
        ReadLineFile(home.file("Actions.dat"), lines);
        return lines;
    }
    // The zero-based rule number behind each row, from top to bottom. 0, 1, 2 and so on means file
    // order; anything else shows how a sort moved the rows.
    QList<int> shownNumbers()
    {
        QList<int> out;
        for (int r = 0; r < editor.model().rowCount(); ++r)
            out << editor.model().ruleNumberAt(r);
        return out;
    }
    // A rule through the editor's fields, as a user fills them.
    void fill(int account, int direction, int condition, const QString& value, int action, const QString& actionValue)
    {
        FilterRuleFields& f = editor.fields();
        f.account = account;
        f.direction = direction;
        // The value is set after this call because a new condition may overwrite it, with "-" or
        // with the first item of its list. The action and its value need the same order.
        editor.conditionChanged(condition);
        f.conditionValue = value;
        editor.actionChanged(action);
        f.actionValue = actionValue;
    }

    // Members are built in the order of declaration. The editor comes last because its constructor
    // takes the rules, a path in this directory, the app state and the prompt.
    test::ScratchHome home;
    AppState app;
    RecordingPrompt prompt;
    FilterRuleList rules;
    FilterRulesEditor editor;
};

TEST_F(FilterEditorTest, RulesMadeInTheEditorAreStoredMovedAndAppliedByTheEngine)
{
    editor.newRule();
    fill(2, 1, CondSenderIs, "Bob@X.org", ActMove, "Friends\\");
    ASSERT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved);
    editor.newRule();
    fill(0, 0, CondLiesInFolder, "Friends\\", ActMarkAsRead, "-");
    ASSERT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved);
    EXPECT_EQ(file(), Rule("1", "B\xC3\xBCro", "0", "Bob@X.org", "1", "Friends\\")
                          + Rule("0", "0", "5", "Friends\\", "2", "-"))
        << "values stored as typed, the account as UTF-8, every account as 0";

    // Nothing has called showActions yet, so the rows come from the saves themselves.
    ASSERT_EQ(editor.model().rowCount(), 2);
    const FilterRuleRow& row = editor.model().rows()[0];
    EXPECT_EQ(row.direction, "d1");
    EXPECT_EQ(row.account, QString::fromUtf8("B\xC3\xBCro"));
    EXPECT_EQ(row.condition, "c0");
    EXPECT_EQ(row.conditionValue, "Bob@X.org");
    EXPECT_EQ(row.action, "a1");
    EXPECT_EQ(row.actionValue, "Friends\\");
    EXPECT_EQ(editor.model().rows()[1].account, "every account");

    auto run = [&] {
        FilterRuleList loaded;
        EXPECT_TRUE(loaded.load(home.file("Actions.dat")));
        TMailFile mail;
        mail.FromAddress = "\"Bob\" <bob@x.org>";
        mail.Account = "B\xC3\xBCro";
        mail.Folder = "In\\";
        TMailAccount account;
        account.AccountName = mail.Account;
        FilterCall call;
        FilterEnvironment env;
        ApplyFilterRules(loaded, {}, mail, account, call, env);
        return std::make_pair(mail.Folder, call.markAsRead);
    };
    EXPECT_EQ(run(), std::make_pair(QByteArray("Friends\\"), true)) << "the move, then the mark in the new folder";

    // Up: the first rule runs after the second.
    EXPECT_TRUE(editor.up(0));
    // Up raises a rule's number: up(0) swaps rules 0 and 1, all six lines of each.
    EXPECT_EQ(file(), Rule("0", "0", "5", "Friends\\", "2", "-")
                          + Rule("1", "B\xC3\xBCro", "0", "Bob@X.org", "1", "Friends\\"));
    EXPECT_EQ(run(), std::make_pair(QByteArray("Friends\\"), false)) << "only the move acts now";
    // The swap leaves no rule under edit. A line index kept across it would point at the other
    // rule, and the next save would overwrite that one.
    EXPECT_EQ(editor.editIndex(), -1);

    // Up on the last rule and Down on the first change nothing but refill the list.
    const ByteLines before = file();
    // Emptied by hand, so that two rows afterwards prove the refused move refilled the list.
    editor.model().setRows({});
    EXPECT_FALSE(editor.up(1));
    EXPECT_EQ(editor.model().rowCount(), 2);
    EXPECT_FALSE(editor.down(0));
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(editor.down(1));
    EXPECT_EQ(file()[0], "1");
}

TEST_F(FilterEditorTest, OpenAndSaveReplaceTheRuleWhereverItStands)
{
    // Each rule has its own word, so a save that hit the wrong place would show up in the
    // comparison below.
    ByteLines lines;
    for (int i = 0; i < 60; ++i)
        lines += Rule("0", "0", "4", "word" + QByteArray::number(i), "2", "-");
    setFile(lines);
    editor.showActions();
    ASSERT_EQ(editor.model().rowCount(), 60);

    ASSERT_TRUE(editor.open(49));
    EXPECT_EQ(editor.editIndex(), 49 * 6);
    EXPECT_EQ(editor.fields().conditionValue, "word49");
    EXPECT_EQ(editor.fields().account, 0);
    editor.actionChanged(ActMove);
    EXPECT_EQ(editor.fields().actionItems, (QStringList{"Friends\\", "In\\", "Lists\\"})) << "sorted folders";
    EXPECT_EQ(editor.fields().actionValue, "Friends\\") << "the first selected";
    editor.fields().actionValue = "In\\";
    ASSERT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved);
    // The second save writes over the same six lines. Had it appended, the file would have 366
    // lines and not 360.
    ASSERT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved) << "the edit index stays";
    const ByteLines after = file();
    ASSERT_EQ(after.size(), 360);
    EXPECT_EQ(after.mid(49 * 6, 6), Rule("0", "0", "4", "word49", "1", "In\\"));
    EXPECT_EQ(after.mid(48 * 6, 6), lines.mid(48 * 6, 6));
    EXPECT_EQ(after.mid(50 * 6), lines.mid(50 * 6));

    // A rule of an account that is gone shows its name and cannot be saved without a choice.
    setFile(Rule("0", "Gone", "0", "x@y.z", "2", "-"));
    ASSERT_TRUE(editor.open(0));
    // "Gone" is not among the account choices, so there is no index for it. The other fields are
    // complete, which leaves the account as the one reason why the save does nothing.
    EXPECT_EQ(editor.fields().account, -1);
    EXPECT_EQ(editor.fields().accountText, "Gone");
    EXPECT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Nothing);
    EXPECT_FALSE(editor.open(1));
}

TEST_F(FilterEditorTest, ValueBoxesFollowTheConditionAndTheAction)
{
    // A reference to the editor's own fields, so what the calls below change is seen here without
    // fetching them again.
    FilterRuleFields& f = editor.fields();
    f.conditionValue = "typed";
    editor.conditionChanged(CondWordsInside);
    EXPECT_EQ(f.conditionValue, "typed") << "free text stays";
    editor.conditionChanged(CondLiesInFolder);
    EXPECT_EQ(f.conditionItems, (QStringList{"Friends\\", "In\\", "Lists\\"}));
    EXPECT_EQ(f.conditionValue, "Friends\\");
    // Relies on these condition constants being consecutive numbers. None of them takes a value,
    // so "-" fills the box and the list is empty.
    for (int c = CondSenderTrusted; c <= CondInToSendFolder; ++c) {
        editor.conditionChanged(c);
        EXPECT_EQ(f.conditionValue, "-") << c;
        EXPECT_TRUE(f.conditionItems.isEmpty()) << c;
    }
    editor.conditionChanged(CondHasPriority);
    EXPECT_EQ(f.conditionItems, (QStringList{"1", "2", "3", "4", "5"}));

    editor.actionChanged(ActReplyWithTemplate);
    EXPECT_EQ(f.actionItems, (QStringList{"Away", "Thanks"}));
    EXPECT_EQ(f.actionValue, "Away");
    editor.actionChanged(ActStop);
    EXPECT_EQ(f.actionValue, "-");
    editor.actionChanged(-1);
    EXPECT_EQ(f.actionValue, "Please choose an action first");

    // Save needs the four choices and an action value; a priority must be 1 to 5.
    fill(0, 0, CondHasPriority, "high", ActMarkAsRead, "-");
    // A bad value is refused with a message, while a missing choice further down ends quietly as
    // Nothing; the prompt count tells the two apart.
    EXPECT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Refused);
    EXPECT_EQ(prompt.shown.size(), 1);
    fill(0, -1, CondSenderIs, "a@b.c", ActMarkAsRead, "-");
    EXPECT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Nothing);
    fill(0, 0, CondSenderIs, "a@b.c", ActMove, "");
    EXPECT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Nothing);
    EXPECT_EQ(prompt.shown.size(), 1) << "a missing choice shows nothing";
    // None of the three attempts so far has created the file.
    EXPECT_FALSE(QFileInfo::exists(home.file("Actions.dat")));
    // The blank before the 5 does not count against it: the value is still read as a priority from
    // 1 to 5.
    fill(0, 0, CondHasPriority, " 5", ActMarkAsRead, "-");
    EXPECT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved);

    // The preview's Filter command: incoming mail of every account from that sender.
    editor.prepareSenderRule("bob@x.org");
    // No rule is under edit, so a save would add this one and not replace the rule saved above.
    EXPECT_EQ(editor.editIndex(), -1);
    EXPECT_EQ(f.direction, 1);
    EXPECT_EQ(f.account, 0);
    EXPECT_EQ(f.condition, CondSenderIs);
    EXPECT_EQ(f.conditionValue, "bob@x.org");
}

TEST_F(FilterEditorTest, SortedRowsStillActOnTheirOwnRule)
{
    // The stored account "0" is sorted by its shown text, "every account", and so falls between
    // Bank and Work.
    setFile(Rule("0", "Work", "0", "a@x", "2", "-") + Rule("1", "0", "0", "b@x", "2", "-")
            + Rule("2", "Bank", "0", "c@x", "2", "-") + Rule("0", "alpha", "0", "d@x", "2", "-"));
    editor.showActions();
    FilterRuleListModel& m = editor.model();
    m.columnClicked(2);
    // The direction flag starts off: the first click sorts in reverse.
    EXPECT_EQ(shownNumbers(), (QList<int>{0, 1, 2, 3})) << "Work, every account, Bank, alpha";
    m.columnClicked(2);
    // Case is ignored: by byte value, "alpha" would come after "Bank" and "Work". The reverse
    // order above equals the file order, so this is the result that shows the rows really move.
    EXPECT_EQ(shownNumbers(), (QList<int>{3, 2, 1, 0})) << "alpha, Bank, every account, Work";
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "Account");
    EXPECT_EQ(m.data(m.index(0, 4)).toString(), "d@x");

    // Delete by the row's number.
    ASSERT_TRUE(editor.remove(m.ruleNumberAt(1)));
    EXPECT_EQ(file(), Rule("0", "Work", "0", "a@x", "2", "-") + Rule("1", "0", "0", "b@x", "2", "-")
                          + Rule("0", "alpha", "0", "d@x", "2", "-"));
    EXPECT_EQ(shownNumbers(), (QList<int>{0, 1, 2})) << "a refill shows the rule order";

    // "Nr" sorts as text.
    ByteLines many;
    for (int i = 0; i < 12; ++i)
        many += Rule("0", "0", "0", "x", "2", "-");
    setFile(many);
    editor.showActions();
    m.columnClicked(0);  // another column keeps the direction: ascending
    // As text "10" and "11" come before "2"; as numbers the first four would be 0, 1, 2, 3.
    EXPECT_EQ(shownNumbers().mid(0, 4), (QList<int>{0, 1, 10, 11}));
}

TEST_F(FilterEditorTest, ADamagedListIsShownAsFarAsItGoesAndNeverSavedPastItsEnd)
{
    // A condition line that is not a number.
    setFile(Rule("0", "0", "0", "a@x", "2", "-") + Rule("0", "0", "x", "b@x", "2", "-")
            + Rule("0", "0", "0", "c@x", "2", "-"));
    editor.showActions();
    EXPECT_EQ(prompt.shown, QStringList{"Actions.dat is damaged"});
    // Reading stops at the bad rule, so the third one is not listed although it is well formed.
    EXPECT_EQ(editor.model().rowCount(), 1);

    // A last rule cut short: 2 whole rules and 2 lines.
    const ByteLines cut = Rule("0", "0", "0", "a@x", "2", "-") + Rule("0", "0", "0", "b@x", "4", "-")
        + ByteLines{"1", "Home"};
    setFile(cut);
    // Emptied so that the next check sees only the messages of the following showActions.
    prompt.shown.clear();
    editor.showActions();
    EXPECT_EQ(prompt.shown, QStringList{"Actions.dat is damaged"});
    EXPECT_EQ(editor.model().rowCount(), 2);
    // A single line after the last rule is no rule and no damage.
    setFile(cut.mid(0, 13));
    prompt.shown.clear();
    editor.showActions();
    EXPECT_TRUE(prompt.shown.isEmpty());

    // A new rule goes after the last whole rule; the cut lines stay behind it.
    setFile(cut);
    editor.newRule();
    fill(0, 0, CondSenderIs, "new@x", ActMarkAsRead, "-");
    ASSERT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved);
    const ByteLines saved = file();
    ASSERT_EQ(saved.size(), 20);
    EXPECT_EQ(saved.mid(12, 6), Rule("0", "0", "0", "new@x", "2", "-"));
    EXPECT_EQ(saved.mid(18), (ByteLines{"1", "Home"}));
    // Up on the last whole rule swaps nothing with the cut lines.
    EXPECT_FALSE(editor.up(2));
    EXPECT_EQ(file(), saved);
    EXPECT_FALSE(editor.open(3));
    EXPECT_FALSE(editor.remove(3));

    // An edit index beyond the list (the list shrank under it) appends instead.
    ASSERT_TRUE(editor.open(2));
    setFile(cut.mid(0, 6));
    editor.fields().conditionValue = "late@x";
    ASSERT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Saved);
    EXPECT_EQ(file(), Rule("0", "0", "0", "a@x", "2", "-") + Rule("0", "0", "0", "late@x", "2", "-"));
}

TEST_F(FilterEditorTest, AFailedSaveIsReported)
{
    // A directory in the file's place makes the write fail without any change of access rights.
    QDir().mkpath(home.file("Actions.dat"));
    fill(0, 0, CondSenderIs, "a@b.c", ActMarkAsRead, "-");
    EXPECT_EQ(editor.save(), FilterRulesEditor::SaveOutcome::Failed);
    EXPECT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(rules.lines().size(), 6) << "the rules in memory have the change";
}

}  // namespace
