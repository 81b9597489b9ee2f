// The filter-rule list and the rule editor driven offscreen in a logged-in program: rules made in
// the editor, moved, opened, deleted through a sorted view, read back from Actions.dat and
// applied by the engine; the value boxes that follow the chosen condition and action.
#include "transport_ui/transport_windows_fixture.h"

#include "core/base/linefile.h"
#include "core/texts/language_texts.h"
#include "transport/filter/filter_rules.h"
#include "ui/transport/filter_windows.h"

#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vexo;
using vexo::test::Choose;
using vexo::test::TransportWindowsFixture;

namespace {

// Builds the six lines that one rule takes in Actions.dat, in stored order. ByteLines join with +,
// so two calls give the 12 lines expected of a file with two rules. Numbers are passed as text
// because the comparison is with the raw lines.
ByteLines Rule(const char* direction, const char* account, const char* condition, const char* value,
               const char* action, const char* actionValue)
{
    return {direction, account, condition, value, action, actionValue};
}

// Each test drives the real windows and then compares three views of the same rules: the list's
// model, the editor's boxes and the file on disk. The two windows belong to the program of the
// transport fixture, so the pointers here are borrowed and stay null until start() has run.
class FilterWindowsTest : public ::testing::Test, public TransportWindowsFixture {
protected:
    FilterListWindow* list = nullptr;
    FilterRuleEditorWindow* editor = nullptr;

    // A failed ASSERT inside start() ends only start(). Called from SetUp, gtest then skips the
    // test body; called from a test body, as the tests further down do, the body carries on.
    void SetUp() override { start(); }
    // Logs in with `actions` as the profile's Actions.dat (none when empty).
    void start(const QByteArray& actions = {})
    {
        // login() runs this callback after the profile folder exists and before StartProgram(), so
        // the accounts, folders and rules are on disk when the program first reads them.
        login(QStringLiteral("Anna"), [&](const QString& folder) {
            // Two accounts and a few folders.
            OrderedLock lock(LockId::AccountStore);
            AccountStore accounts(folder + QStringLiteral("/MailAccount.dat"), lock);
            // Saved in the order Work, Home on purpose: the editor's box is later expected to show
            // Home first, which proves that it sorts. The folders below are unsorted for the same
            // reason.
            for (const char* name : {"Work", "Home"}) {
                TMailAccount a;
                a.AccountName = name;
                a.IncomingFolder = "In\\";
                // This ASSERT leaves only the lambda; login() would still go on, with a
                // half-filled profile.
                ASSERT_TRUE(accounts.SaveAccount(a));
            }
            FolderSettingsStore folders(folder + QStringLiteral("/FolderSettings.dat"));
            for (const char* path : {"In\\", "Lists\\", "Boss\\", "Archive\\"})
                ASSERT_TRUE(folders.AddFolderSettings(path));
            // Without content no file is created at all, so the default start covers a profile
            // that has no Actions.dat.
            if (!actions.isEmpty()) {
                QFile file(folder + QStringLiteral("/Actions.dat"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // The file is closed when this block ends, which flushes the bytes before the
                // program starts and reads them.
                file.write(actions);
            }
        });
        list = program->window<FilterListWindow>(QStringLiteral("Form15"));
        editor = program->window<FilterRuleEditorWindow>(QStringLiteral("Form24"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(editor, nullptr);
        mainAction("Filter2")->trigger();
        ASSERT_TRUE(list->isVisible());
    }
    // Reads the file anew on each call, so a change that reached only the window's memory shows up
    // as a difference. The path follows the current user, and so switches to the next user's file
    // after a logout.
    ByteLines actionsFile() const
    {
        ByteLines lines;
        ReadLineFile(profile(currentUser()) + QStringLiteral("/Actions.dat"), lines);
        return lines;
    }
    QStringList items(QComboBox* box) const
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // The row is the place in the view, which differs from the rule number once the list is
    // sorted. Column 0 shows the rule number, 2 the account, 4 the condition value and 6 the
    // action value.
    QString cell(int row, int column) const
    {
        return list->ruleList()->model()->index(row, column).data().toString();
    }
    int rows() const { return list->ruleList()->model()->rowCount(); }
    // Looks the action up by its object name; an unknown name gives null, and the callers trigger
    // the result unchecked. The menu itself need not be open.
    QAction* menuAction(const char* name) const { return list->ruleMenu()->findChild<QAction*>(QString::fromLatin1(name)); }
    // A new rule typed into the editor and saved.
    void makeRule(const QString& account, int direction, int condition, const QString& value, int action,
                  const QString& actionValue = QString())
    {
        QTest::mouseClick(list->newButton(), Qt::LeftButton);
        ASSERT_TRUE(editor->isVisible());
        Choose(editor->accountBox(), account);
        // Choose() finds entries by text and emits activated, so the index is first turned into
        // the entry's text. Setting the index alone would not emit that signal.
        Choose(editor->directionBox(), editor->directionBox()->itemText(direction));
        Choose(editor->conditionBox(), editor->conditionBox()->itemText(condition));
        // The value goes in after the condition is chosen, because choosing can overwrite the box,
        // for example with "-". A null string leaves the box as the choice filled it; an empty but
        // non-null one would clear it.
        if (!value.isNull())
            editor->conditionValueBox()->setEditText(value);
        Choose(editor->actionBox(), editor->actionBox()->itemText(action));
        // Same order and same null rule as for the condition: ActMarkAsRead without a value here
        // ends up stored as "-".
        if (!actionValue.isNull())
            editor->actionValueBox()->setEditText(actionValue);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    }
    void clickHeader(int column)
    {
        QHeaderView* header = list->ruleList()->header();
        // The header is a scroll area, so its mouse events go to the viewport. The click lands 5
        // pixels inside the section, since a press right on a border can start a resize instead of
        // a sort.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
};

TEST_F(FilterWindowsTest, RulesAreMadeMovedReadBackAndApplied)
{
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(items(editor->accountBox()), QStringList({"every account", "Home", "Work"}));
    EXPECT_EQ(items(editor->directionBox()), QStringList({"Every eMail", "Incoming", "Outgoing", "Nothing"}));
    EXPECT_EQ(editor->conditionBox()->count(), 16);
    EXPECT_EQ(editor->actionBox()->count(), 10);

    // Mails from the boss of the account "Work" go to "Boss\"; every mail with "invoice" in it is
    // marked as read.
    makeRule(QStringLiteral("Work"), 1, CondSenderIs, QStringLiteral("Boss@Example.org"), ActMove,
             QStringLiteral("Boss\\"));
    makeRule(QStringLiteral("every account"), 0, CondWordsInside, QStringLiteral("invoice"), ActMarkAsRead);
    // The boxes' indexes are what is stored: direction 1 is "Incoming", 0 is "Every eMail".
    EXPECT_EQ(actionsFile(), Rule("1", "Work", "0", "Boss@Example.org", "1", "Boss\\")
                                 + Rule("0", "0", "1", "invoice", "2", "-"))
        << "values stored as typed, every account as 0";
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, 2), QStringLiteral("Work"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("every account"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("Boss\\"));

    // Loads the rules from disk into a fresh list, so the engine is tested on what the editor
    // saved. Gives back the mail's folder after the run and whether it was marked as read.
    const auto apply = [&](const QByteArray& from) {
        FilterRuleList rules;
        EXPECT_TRUE(rules.load(profile(currentUser()) + QStringLiteral("/Actions.dat")));
        TMailFile mail;
        mail.FromAddress = from;
        mail.Account = "Work";
        mail.Folder = "In\\";
        mail.Subject = "Your invoice";
        TMailAccount account;
        account.AccountName = "Work";
        FilterCall call;
        FilterEnvironment env;
        env.log = [](const QByteArray&) {};
        ApplyFilterRules(rules, {"Subject: Your invoice", "", "Please find the invoice attached."}, mail, account,
                         call, env);
        return std::make_pair(mail.Folder, call.markAsRead);
    };
    EXPECT_EQ(apply("\"The Boss\" <boss@example.org>"), std::make_pair(QByteArray("Boss\\"), true));
    // Only the invoice rule matches here, so the folder stays as it was set above.
    EXPECT_EQ(apply("someone@example.org"), std::make_pair(QByteArray("In\\"), true));

    // Up on the first rule makes it run after the second; the moved rule stays selected.
    list->selectRow(0);
    menuAction("Up1")->trigger();
    EXPECT_EQ(actionsFile(), Rule("0", "0", "1", "invoice", "2", "-")
                                 + Rule("1", "Work", "0", "Boss@Example.org", "1", "Boss\\"));
    // Up raises the rule's number, here from 0 to 1, and the selection follows the rule rather
    // than the row.
    EXPECT_EQ(list->selectedRule(), 1);
    // Up on the last and Down on the first change nothing.
    const ByteLines moved = actionsFile();
    // Rule 1 is still selected from the move before, and it is already the last one.
    menuAction("Up1")->trigger();
    list->selectRow(0);
    menuAction("Down1")->trigger();
    EXPECT_EQ(actionsFile(), moved);
    list->selectRow(1);
    menuAction("Down1")->trigger();
    EXPECT_EQ(actionsFile(), Rule("1", "Work", "0", "Boss@Example.org", "1", "Boss\\")
                                 + Rule("0", "0", "1", "invoice", "2", "-"));

    // Open (a double click) shows the rule; a changed value saved twice replaces it in place.
    editor->hide();
    const QRect cellRect = list->ruleList()->visualRect(list->ruleList()->model()->index(0, 1));
    // The single click selects the row first; the double click then opens it.
    QTest::mouseClick(list->ruleList()->viewport(), Qt::LeftButton, {}, cellRect.center());
    QTest::mouseDClick(list->ruleList()->viewport(), Qt::LeftButton, {}, cellRect.center());
    // The editor was hidden just before, so its being visible proves that the double click opened
    // it.
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->accountBox()->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(editor->directionBox()->currentIndex(), 1);
    EXPECT_EQ(editor->conditionBox()->currentIndex(), CondSenderIs);
    EXPECT_EQ(editor->conditionValueBox()->currentText(), QStringLiteral("Boss@Example.org"));
    EXPECT_EQ(editor->actionBox()->currentIndex(), ActMove);
    EXPECT_EQ(editor->actionValueBox()->currentText(), QStringLiteral("Boss\\"));
    editor->actionValueBox()->setEditText(QStringLiteral("Archive\\"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Still 12 lines: had the second save added a rule, there would be 18.
    EXPECT_EQ(actionsFile(), Rule("1", "Work", "0", "Boss@Example.org", "1", "Archive\\")
                                 + Rule("0", "0", "1", "invoice", "2", "-"));
    // Escape closes the editor.
    QTest::keyClick(editor->conditionValueBox(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(FilterWindowsTest, ValueBoxesFollowConditionAndAction)
{
    QTest::mouseClick(list->newButton(), Qt::LeftButton);
    // One step of the walk through the conditions: what is chosen, the entries the value box
    // should then offer and the text it should show.
    struct Case {
        int condition;
        QStringList items;  // empty: the box keeps what it had
        const char* value;
    };
    const QStringList folders = {"Archive\\", "Boss\\", "In\\", "Lists\\"};
    editor->conditionValueBox()->setEditText(QStringLiteral("typed"));
    // The order matters, as each step starts from the text the previous one left. CondWordsInside
    // must come first to show that "typed" survives; CondLiesInFolder then replaces it with the
    // first folder, and the later ones with "-".
    for (const Case& c : {Case{CondWordsInside, {}, "typed"}, Case{CondLiesInFolder, folders, "Archive\\"},
                          Case{CondSenderTrusted, {}, "-"}, Case{CondInToSendFolder, {}, "-"},
                          Case{CondHasPriority, {"1", "2", "3", "4", "5"}, "-"}}) {
        SCOPED_TRACE(c.condition);
        Choose(editor->conditionBox(), editor->conditionBox()->itemText(c.condition));
        // With no expected entries only the shown text is checked, not what the box still lists.
        if (!c.items.isEmpty())
            EXPECT_EQ(items(editor->conditionValueBox()), c.items);
        EXPECT_EQ(editor->conditionValueBox()->currentText(), QString::fromLatin1(c.value));
    }
    // A priority rule takes one of the five priorities.
    Choose(editor->conditionValueBox(), QStringLiteral("1"));
    EXPECT_EQ(editor->conditionValueBox()->currentText(), QStringLiteral("1"));

    Choose(editor->actionBox(), editor->actionBox()->itemText(ActMove));
    EXPECT_EQ(items(editor->actionValueBox()), folders);
    EXPECT_EQ(editor->actionValueBox()->currentText(), QStringLiteral("Archive\\"));
    Choose(editor->actionBox(), editor->actionBox()->itemText(ActStop));
    // "-" stands for an action that takes no value and can be saved, unlike the empty text below,
    // which blocks the save.
    EXPECT_EQ(editor->actionValueBox()->currentText(), QStringLiteral("-"));
    Choose(editor->actionBox(), editor->actionBox()->itemText(ActReplyWithTemplate));
    EXPECT_EQ(editor->actionValueBox()->currentText(), QString()) << "no templates in this profile";

    // Save needs an action value: nothing is written without one.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The profile began without Actions.dat, so a single written line would show here.
    EXPECT_TRUE(actionsFile().isEmpty());

    // The filter command prepares the editor: no action chosen shows line 618.
    editor->actionBox()->setCurrentIndex(-1);
    mainAction("Filter2")->trigger();
    EXPECT_EQ(editor->actionValueBox()->currentText(), BuiltInEnglishLine(618));
}

// The list starts from a file of its own.
class FilterListFromFileTest : public FilterWindowsTest {
protected:
    // Replaces the base class's login, so each test calls start() once with its own file. Until
    // then list and editor are null.
    void SetUp() override {}
};

TEST_F(FilterListFromFileTest, CommandsActOnTheRuleOfTheRowInASortedList)
{
    // Three rules of six lines: rule 0 for Home, rule 1 for every account (stored as 0) and rule 2
    // for Work.
    start("1\r\nHome\r\n0\r\nmum@example.org\r\n1\r\nLists\\\r\n"
          "0\r\n0\r\n1\r\nunsubscribe\r\n2\r\n-\r\n"
          "2\r\nWork\r\n0\r\nboss@example.org\r\n4\r\n-\r\n");
    ASSERT_EQ(rows(), 3);
    // A first click on "Account" sorts it down (the direction flag starts off), a second up.
    clickHeader(2);
    EXPECT_EQ(QStringList({cell(0, 2), cell(1, 2), cell(2, 2)}), QStringList({"Work", "Home", "every account"}));
    EXPECT_EQ(cell(0, 0), QStringLiteral("2"));
    clickHeader(2);
    // A plain byte comparison of the shown texts would put "every account" last, as capitals sort
    // before small letters.
    EXPECT_EQ(QStringList({cell(0, 2), cell(1, 2), cell(2, 2)}), QStringList({"every account", "Home", "Work"}));
    // A third click returns to the descending order, which puts rule 2 in row 0, so that row and
    // rule number differ for the deletion.
    clickHeader(2);

    // The Delete key on the first shown row deletes rule 2, whatever its place in the view.
    list->selectRow(0);
    // selectRow() takes a row of the view, selectedRule() gives a rule number: row 0 is rule 2
    // here. Mixing them up would delete the Home rule instead.
    ASSERT_EQ(list->selectedRule(), 2);
    QTest::keyClick(list->ruleList(), Qt::Key_Delete);
    EXPECT_EQ(actionsFile(), Rule("1", "Home", "0", "mum@example.org", "1", "Lists\\")
                                 + Rule("0", "0", "1", "unsubscribe", "2", "-"));
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("0")) << "the refilled list is in rule order";
    // With nothing selected the commands do nothing.
    list->ruleList()->clearSelection();
    menuAction("Lschen1")->trigger();
    menuAction("Open1")->trigger();
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(FilterListFromFileTest, ADamagedListIsShownAsFarAsItGoesAndSavedBehindItsLastWholeRule)
{
    // One whole rule, then a second that breaks off after three lines, with "x" where the
    // condition's number belongs.
    start("1\r\n0\r\n0\r\nmum@example.org\r\n1\r\nLists\\\r\n"
          "0\r\n0\r\nx\r\n");
    EXPECT_TRUE(prompt.asked.contains(QStringLiteral("Actions.dat is damaged")));
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, 4), QStringLiteral("mum@example.org"));
    makeRule(QStringLiteral("Home"), 2, CondWordsInHeader, QStringLiteral("X-Spam"), ActStop);
    // The new rule goes between the last whole rule and the unreadable rest, which is kept: 6 + 6
    // + 3 lines. Behind the rest it could not be read back.
    EXPECT_EQ(actionsFile(), Rule("1", "0", "0", "mum@example.org", "1", "Lists\\")
                                 + Rule("2", "Home", "4", "X-Spam", "4", "-") + ByteLines({"0", "0", "x"}));
    EXPECT_EQ(rows(), 2);
}

TEST_F(FilterListFromFileTest, ALogoutGivesTheNextUserHisOwnRules)
{
    start("1\r\n0\r\n0\r\nmum@example.org\r\n1\r\nLists\\\r\n");
    ASSERT_EQ(rows(), 1);
    makeProfile(QStringLiteral("Ben"));
    // Must be queued before Logout(): the scripted login takes the next name from this list, and
    // an empty list yields a login without a user.
    logins << QStringLiteral("Ben");
    ASSERT_TRUE(program->Logout());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(rows(), 0);
    mainAction("Filter2")->trigger();
    // Ben's profile has no accounts, so Anna's Home and Work must be gone from the box.
    EXPECT_EQ(items(editor->accountBox()), QStringList({"every account"}));
    makeRule(QStringLiteral("every account"), 1, CondSenderIs, QStringLiteral("ben@example.org"), ActStop);
    EXPECT_EQ(actionsFile(), Rule("1", "0", "0", "ben@example.org", "4", "-"));
    ByteLines anna;
    // Read by name, since actionsFile() now means Ben's file. Anna's rule must have survived both
    // the emptied list and Ben's save.
    ReadLineFile(profile(QStringLiteral("Anna")) + QStringLiteral("/Actions.dat"), anna);
    EXPECT_EQ(anna, Rule("1", "0", "0", "mum@example.org", "1", "Lists\\"));
}

TEST_F(FilterWindowsTest, LanguageTextsReachTheListsOfEachLogin)
{
    QByteArray text = "\xEF\xBB\xBF";
    // Each line holds its own index, so a shown "L712" tells which language line a text came from.
    for (int i = 0; i < kLanguageLineCount; ++i)
        text += "L" + QByteArray::number(i) + "\r\n";
    home.write(QStringLiteral("program/Languages/Test.txt"), text);
    // Loaded while the windows already exist: their texts must change in place, without a new
    // login.
    ASSERT_TRUE(program->texts.LoadLanguage(QStringLiteral("Test")));
    const auto titles = [&] {
        QStringList out;
        for (int c = 0; c < 7; ++c)
            out << list->ruleList()->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    const QStringList expected = {"L712", "L713", "L714", "L405", "L406", "L407", "L408"};
    EXPECT_EQ(titles(), expected);
    EXPECT_EQ(editor->directionBox()->itemText(1), QStringLiteral("L716"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("L724"));

    makeProfile(QStringLiteral("Ben"));
    logins << QStringLiteral("Ben");
    ASSERT_TRUE(program->Logout());
    // The next login's list takes the language of that login (English).
    EXPECT_EQ(titles(), QStringList({"Nr", "Type", "Account", "Action", "Reason", "Do", "Action"}));
}

}  // namespace
