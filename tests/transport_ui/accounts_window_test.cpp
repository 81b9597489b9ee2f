// The accounts window driven offscreen in a logged-in program: a preset account saved and read
// back from MailAccount.dat, refusals that leave every file as it was, copy and delete, the port
// and control rules, and a fresh editor after a logout.
#include "transport_ui/transport_windows_fixture.h"

#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/texts/language_texts.h"
#include "ui/transport/accounts_window.h"
#include "ui/widgets/radio_group.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexo;
using vexo::test::Choose;
using vexo::test::TransportWindowsFixture;

namespace {

// Every test starts with Anna logged in and the accounts window open. The helpers work the widgets
// with mouse and key events or menu actions, so the window's own rules run as they do for a user.
// What the program asks lands in `prompt.asked`, its answers are taken from `prompt.answers`, and
// `calls` records what the window has the rest of the program refresh.
class AccountsWindowTest : public ::testing::Test, public TransportWindowsFixture {
protected:
    // Borrowed from the program after the login and not deleted here. The same pointer stays in
    // use across the logout in the last test.
    AccountsWindow* w = nullptr;

    void SetUp() override
    {
        login(QStringLiteral("Anna"));
        w = program->window<AccountsWindow>(QStringLiteral("Form28"));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // window.
        ASSERT_NE(w, nullptr);
        openAccounts();
    }
    void openAccounts()
    {
        // The window is opened through the main menu and not with show(), so that the program's
        // own opening steps run, among them filling the list for the user who is logged in.
        mainAction("Accounts1")->trigger();
        ASSERT_TRUE(w->isVisible());
    }
    // Takes the object name of an action in the account list's menu. The action has to exist, as
    // findChild gives null otherwise and the callers use the result at once.
    QAction* listAction(const char* name) { return w->accountMenu()->findChild<QAction*>(QString::fromLatin1(name)); }
    void type(QLineEdit* edit, const QString& text)
    {
        // Key events make a line edit emit textEdited, which setText does not, so the window sees
        // the value as typed by the user. The old text is cleared first because the keys would
        // otherwise add to it.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // A click on the button's box or indicator (a check box takes clicks only there).
    void click(QAbstractButton* button)
    {
        // Eight pixels from the left edge at half height: on a box 200 wide and 20 high that is
        // (8, 10). The default point of mouseClick is the middle, (100, 10), which on a wide check
        // box can lie beyond the box and its label.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // A plain new account, typed into the boxes.
    void typeAccount(const QString& name, const QString& host = QStringLiteral("pop.example.org"))
    {
        listAction("NewAccount1")->trigger();
        type(w->accountNameEdit(), name);
        type(w->displayNameEdit(), QStringLiteral("Anna Berg"));
        type(w->mailAddressEdit(), name.toLower() + QStringLiteral("@example.org"));
        type(w->loginEdit(), QStringLiteral("anna"));
        type(w->passwordEdit(), QStringLiteral("s3cret!"));
        type(w->incomingHostEdit(), host);
        type(w->smtpHostEdit(), QStringLiteral("smtp.example.org"));
    }
    QStringList listed() const
    {
        // The names come in the order shown, so comparing the result with a full list also checks
        // the sorting and finds doubled entries.
        QStringList names;
        for (int i = 0; i < w->accountList()->count(); ++i)
            names << w->accountList()->item(i)->text();
        return names;
    }
    void selectListed(const QString& name)
    {
        const QList<QListWidgetItem*> items = w->accountList()->findItems(name, Qt::MatchExactly);
        // A missing name and a doubled one both fail here, before front() is used. The ASSERT
        // leaves just this helper; the calling test goes on.
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        QListWidget* list = w->accountList();
        // visualItemRect counts in viewport coordinates, so the click goes to the viewport and not
        // to the list widget around it. The real click runs the selection handling that fills the
        // boxes.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
    }
};

TEST_F(AccountsWindowTest, APresetAccountIsSavedAndReadBack)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Accounts"));
    EXPECT_EQ(w->pages()->count(), 5);
    // Both password boxes are masked.
    EXPECT_EQ(w->passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->smtpPasswordEdit()->echoMode(), QLineEdit::Password);
    // The presets of ServerSettings.dat, sorted; New Account's folders in their boxes.
    QStringList presets;
    for (int i = 0; i < w->presetBox()->count(); ++i)
        presets << w->presetBox()->itemText(i);
    EXPECT_EQ(presets, QStringList({"Generic IMAP", "Generic IMAP (SSL)", "Generic POP3", "Generic POP3 (SSL)",
                                    "Generic WebDav"}));
    // Box 0 holds the incoming folder, box 1 the sent folder and box 5 the spam folder, as the
    // values checked further down show.
    EXPECT_EQ(w->folderBox(0)->currentText(), QStringLiteral("In\\"));

    typeAccount(QStringLiteral("Work"));
    // The list of questions grows over the whole test, so the preset's note is counted from here.
    const qsizetype shownBefore = prompt.asked.size();
    // The preset is chosen after typing on purpose for the checks below: it must replace the
    // servers, ports, SSL modes and protocol, but keep the name, the address and the password
    // already typed.
    Choose(w->presetBox(), QStringLiteral("Generic IMAP (SSL)"));
    ASSERT_EQ(prompt.asked.size(), shownBefore + 1) << "the preset's note is shown once";
    EXPECT_TRUE(prompt.asked.back().contains(QStringLiteral("provider")));
    EXPECT_EQ(w->protocolGroup()->itemIndex(), kProtocolImap);
    EXPECT_EQ(w->incomingHostEdit()->text(), QStringLiteral("imap.example.com"));
    EXPECT_EQ(w->incomingPortEdit()->text(), QStringLiteral("993"));
    // The index of the SSL box is the value that is stored: 4 here is read back as IncomingSsl 4
    // after the save.
    EXPECT_EQ(w->incomingSslBox()->currentIndex(), 4);
    EXPECT_TRUE(w->smtpAuthBox()->isChecked());
    EXPECT_TRUE(w->smtpLoginEdit()->isEnabled()) << "the login box follows \"Authentication needed\"";
    type(w->loginEdit(), QStringLiteral("anna.berg"));
    // These two boxes take keys only because the preset has switched "Authentication needed" on.
    type(w->smtpLoginEdit(), QStringLiteral("anna.berg"));
    type(w->smtpPasswordEdit(), QStringLiteral("smtp-pass"));
    QTest::keyClicks(w->signatureEdit(), QStringLiteral("--"));
    // Return splits the signature into two lines, which are stored as a list of two entries and
    // joined with a line feed when the account is shown again.
    QTest::keyClick(w->signatureEdit(), Qt::Key_Return);
    QTest::keyClicks(w->signatureEdit(), QStringLiteral("Anna"));
    w->rootFolderBox()->setEditText(QString());
    type(w->rootFolderBox()->lineEdit(), QStringLiteral("Work"));
    EXPECT_EQ(w->folderBox(0)->currentText(), QStringLiteral("Work\\Inbox\\")) << "the root sets the six boxes";
    EXPECT_EQ(w->folderBox(5)->currentText(), QStringLiteral("Work\\Spam\\"));
    // This has to come after the root folder, as typing a root sets all six boxes anew. The odd
    // form, with a backslash in front and none at the end, is there for the save to put right.
    w->folderBox(1)->setEditText(QStringLiteral("\\Work\\Sent"));

    // Drops what login and opening have recorded, so the entries checked below come from the save.
    calls.clear();
    click(w->saveButton());
    EXPECT_EQ(listed(), QStringList({"Work"}));
    EXPECT_TRUE(w->accountNameEdit()->text().isEmpty()) << "the window is cleared for the next account";
    EXPECT_TRUE(calls.contains(QStringLiteral("tree")));
    EXPECT_TRUE(calls.contains(QStringLiteral("menus")));
    EXPECT_TRUE(calls.contains(QStringLiteral("expand ")));

    const QList<TMailAccount> accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    const TMailAccount& a = accounts.front();
    EXPECT_EQ(a.AccountName, "Work");
    EXPECT_EQ(a.DisplayName, "Anna Berg");
    EXPECT_EQ(a.MailAddress, "work@example.org");
    EXPECT_EQ(a.Login, "anna.berg");
    EXPECT_EQ(a.Password, "s3cret!");
    EXPECT_EQ(a.SmtpPassword, "smtp-pass");
    EXPECT_EQ(a.IncomingHost, "imap.example.com");
    EXPECT_EQ(a.IncomingPort, 993);
    EXPECT_EQ(a.IncomingSsl, 4);
    // The preset's host, not the smtp.example.org typed before it; the port 465 and SSL mode 4
    // come from the preset as well.
    EXPECT_EQ(a.SmtpHost, "smtp.example.com");
    EXPECT_EQ(a.SmtpPort, 465);
    EXPECT_EQ(a.SmtpSsl, 4);
    EXPECT_EQ(a.Protocol, kProtocolImap);
    EXPECT_TRUE(a.SmtpAuth);
    EXPECT_EQ(a.IncomingFolder, "Work\\Inbox\\");
    EXPECT_EQ(a.SentFolder, "Work\\Sent\\") << "a leading backslash is cut, a trailing one added";
    EXPECT_EQ(a.Signature, QList<QByteArray>({"--", "Anna"}));
    // The secrets are not in the file in clear.
    const QByteArray file = profileFile(QStringLiteral("MailAccount.dat"));
    // The account list above gave the passwords back as typed, yet their plain bytes do not occur
    // here, so the file holds them in another form.
    EXPECT_FALSE(file.contains("s3cret!"));
    EXPECT_FALSE(file.contains("smtp-pass"));
    // Create Folders has made the root and the six folders.
    const QList<QByteArray> folders = storedFolders();
    for (const char* f : {"Work\\", "Work\\Inbox\\", "Work\\Sent\\", "Work\\Trash\\", "Work\\To Send\\",
                          "Work\\Temp\\", "Work\\Spam\\"})
        EXPECT_TRUE(folders.contains(QByteArray(f))) << f;

    // Selecting it shows it again; the stored password only in its masked box.
    selectListed(QStringLiteral("Work"));
    EXPECT_EQ(w->accountNameEdit()->text(), QStringLiteral("Work"));
    EXPECT_EQ(w->passwordEdit()->text(), QStringLiteral("s3cret!"));
    const QString shown = w->passwordEdit()->displayText();
    // Seven is the length of "s3cret!". The size is asserted first because front() needs a text
    // that is not empty.
    ASSERT_EQ(shown.size(), 7);
    EXPECT_EQ(shown, QString(7, shown.front())) << "only mask characters are shown";
    EXPECT_EQ(w->signatureEdit()->toPlainText(), QStringLiteral("--\nAnna"));
    // The box now shows the stored form "Work\Sent\" and no longer the "\Work\Sent" that was
    // entered.
    EXPECT_EQ(w->folderBox(1)->currentText(), QStringLiteral("Work\\Sent\\"));
}

// Each bad value is tried on a new account and on the stored one. A refusal has to show one
// message, leave both files byte for byte as they were and keep the window as filled in.
TEST_F(AccountsWindowTest, InvalidValuesAreRefusedAndNothingIsWritten)
{
    // The one valid account gives the files a content to compare with, the second round something
    // to edit, and the last case a name to collide with.
    typeAccount(QStringLiteral("Home"));
    click(w->saveButton());
    ASSERT_EQ(storedAccounts().size(), 1);
    const QByteArray accountsBefore = profileFile(QStringLiteral("MailAccount.dat"));
    const QByteArray foldersBefore = profileFile(QStringLiteral("FolderSettings.dat"));

    // `edit` spoils one value in boxes that are otherwise valid, so the refusal can come from that
    // value alone. The functions refer to the running test and are called only while it runs.
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a port that is no number", [&] { type(w->incomingPortEdit(), QStringLiteral("11o")); }},
        {"an SMTP port out of range", [&] { type(w->smtpPortEdit(), QStringLiteral("70000")); }},
        {"a time-out that is no number", [&] { type(w->timeOutEdit(), QStringLiteral("soon")); }},
        {"a day count that is no number",
         [&] {
             click(w->leaveOnServerBox());
             click(w->deleteAfterDaysBox());
             type(w->deleteAfterDaysEdit(), QStringLiteral("ten"));
         }},
        {"an account named 0", [&] { type(w->accountNameEdit(), QStringLiteral("0")); }},
        {"the not-found marker", [&] { type(w->accountNameEdit(), QStringLiteral("&&NoAccount&&")); }},
        {"a name holding &&", [&] { type(w->accountNameEdit(), QStringLiteral("A&&B")); }},
        {"a name holding an apostrophe", [&] { type(w->accountNameEdit(), QStringLiteral("Anna's")); }},
        {"a name another account has, in other letter case",
         [&] { type(w->accountNameEdit(), QStringLiteral("HOME")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both a new account and a change of the stored one.
        for (bool editing : {false, true}) {
            // Either branch fills the boxes anew, from the stored account or from New Account's
            // defaults, so the bad value of the case before is gone.
            if (editing)
                selectListed(QStringLiteral("Home"));
            else
                typeAccount(QStringLiteral("Other"));
            // A folder that a save would create first.
            w->folderBox(2)->setEditText(QStringLiteral("Fresh\\"));
            c.edit();
            if (editing && w->accountNameEdit()->text() == QLatin1String("HOME"))
                continue;  // a renamed account may change its own letter case
            const qsizetype before = prompt.asked.size();
            click(w->saveButton());
            ASSERT_EQ(prompt.asked.size(), before + 1) << "one message tells why";
            EXPECT_FALSE(prompt.asked.back().isEmpty());
            // The files are read again and compared whole. If the folders were made before the
            // values are checked, the new "Fresh\" would show up in the second comparison.
            EXPECT_EQ(profileFile(QStringLiteral("MailAccount.dat")), accountsBefore);
            EXPECT_EQ(profileFile(QStringLiteral("FolderSettings.dat")), foldersBefore);
            // A save that succeeds empties the name box, so a name still standing here means that
            // the window was not reset.
            EXPECT_EQ(w->accountNameEdit()->text().isEmpty(), false) << "the typed values stay";
        }
    }
}

TEST_F(AccountsWindowTest, CopyAndDelete)
{
    typeAccount(QStringLiteral("Home"));
    click(w->saveButton());
    typeAccount(QStringLiteral("Club"));
    click(w->saveButton());
    // Sorted by name: "Club" was saved second but stands first.
    ASSERT_EQ(listed(), QStringList({"Club", "Home"}));

    // Copy twice: one copy named with "1".
    selectListed(QStringLiteral("Home"));
    listAction("CopyAccount1")->trigger();
    // "Home" is selected again so that the second copy also starts from it and not from "Home1".
    selectListed(QStringLiteral("Home"));
    listAction("CopyAccount1")->trigger();
    // The second copy arrives at the name "Home1" once more, and the list still has it once: three
    // accounts, with no "Home2" and no "Home11".
    EXPECT_EQ(listed(), QStringList({"Club", "Home", "Home1"}));
    QList<TMailAccount> accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 3);
    EXPECT_EQ(accounts[2].AccountName, "Home1");
    EXPECT_EQ(accounts[2].IncomingHost, accounts[0].IncomingHost);
    // The copy takes the password along and not just the values that can be seen in the window.
    EXPECT_EQ(accounts[2].Password, "s3cret!");

    // The Delete key asks (line 642 and the name); No keeps it, Yes deletes it.
    selectListed(QStringLiteral("Home1"));
    prompt.answers = {PromptAnswer::No};
    QTest::keyClick(w->accountList(), Qt::Key_Delete);
    // back() must not be called on an empty list, so a missing question is caught first. The key
    // has to reach the same question as the menu entry used next.
    ASSERT_FALSE(prompt.asked.isEmpty());
    EXPECT_EQ(prompt.asked.back(), QStringLiteral("Do you really want to delete the account Home1"));
    EXPECT_EQ(storedAccounts().size(), 3);
    // The same account is selected anew, so the delete from the menu does not depend on what the
    // refused one left selected.
    selectListed(QStringLiteral("Home1"));
    prompt.answers = {PromptAnswer::Yes};
    listAction("DeleteAccount1")->trigger();
    EXPECT_EQ(listed(), QStringList({"Club", "Home"}));
    accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 2);

    // Saving the settings still shown after a delete adds them anew and removes nothing.
    selectListed(QStringLiteral("Club"));
    prompt.answers = {PromptAnswer::Yes};
    listAction("DeleteAccount1")->trigger();
    // Deleting takes the account out of the list and the file but leaves its values in the boxes,
    // so Save can still be clicked on them.
    EXPECT_EQ(w->accountNameEdit()->text(), QStringLiteral("Club"));
    click(w->saveButton());
    // "Club" is back and "Home" is still there. Had the save written to the place of the deleted
    // account, it could have replaced "Home" and left a single entry.
    EXPECT_EQ(listed(), QStringList({"Club", "Home"}));
    EXPECT_EQ(storedAccounts().size(), 2);
}

TEST_F(AccountsWindowTest, PortsFollowProtocolAndSsl)
{
    listAction("NewAccount1")->trigger();
    RadioGroupBox* protocol = w->protocolGroup();
    // The steps build on each other, each starting from the state the one before has left, so
    // their order matters. Both ports are checked after every step because a change on the
    // incoming side must not move the SMTP port, nor the other way round.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* incomingPort;
        const char* smtpPort;
    };
    // The incoming port follows protocol and SSL together: IMAP 143, with SSL 993, then POP3 with
    // SSL still on 995, and without it 110. The SMTP port goes from 25 to 465 and back. A typed
    // 2110 is none of these defaults and is left alone.
    const Step steps[] = {
        {"IMAP", [&] { click(protocol->button(kProtocolImap)); }, "143", "25"},
        {"IMAP with SSL", [&] { Choose(w->incomingSslBox(), QStringLiteral("TSL v1.0")); }, "993", "25"},
        {"POP3 with SSL", [&] { click(protocol->button(kProtocolPop3)); }, "995", "25"},
        {"no SSL", [&] { Choose(w->incomingSslBox(), QStringLiteral("No SSL")); }, "110", "25"},
        {"SMTP with SSL", [&] { Choose(w->smtpSslBox(), QStringLiteral("SSL v3.0")); }, "110", "465"},
        {"SMTP without", [&] { Choose(w->smtpSslBox(), QStringLiteral("No SSL")); }, "110", "25"},
        {"a port typed by hand stays", [&] { type(w->incomingPortEdit(), QStringLiteral("2110")); }, "2110", "25"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(w->incomingPortEdit()->text(), QString::fromLatin1(s.incomingPort));
        EXPECT_EQ(w->smtpPortEdit()->text(), QString::fromLatin1(s.smtpPort));
    }

    // WebDav shows its host box and hides the mail servers' boxes.
    click(protocol->button(kProtocolWebDav));
    // isHidden tells whether the box itself was hidden. isVisible would not do here, since it is
    // also false for each box on a tab page that is not in front.
    EXPECT_FALSE(w->webDavHostEdit()->isHidden());
    // The list type is spelled out because line edits and combo boxes are different pointer types,
    // from which the compiler could not deduce a common one.
    for (QWidget* hidden : std::initializer_list<QWidget*>{w->incomingHostEdit(), w->incomingPortEdit(), w->smtpHostEdit(),
                                                           w->smtpPortEdit(), w->smtpLoginEdit(), w->smtpPasswordEdit(),
                                                           w->incomingSslBox(), w->smtpSslBox()})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    for (QWidget* disabled : std::initializer_list<QWidget*>{w->apopBox(), w->smtpAuthBox(), w->previewHeaderBox()})
        EXPECT_FALSE(disabled->isEnabled()) << disabled->objectName().toStdString();
    // The typed port outlives the change to WebDav, although its box is hidden meanwhile.
    EXPECT_EQ(w->incomingPortEdit()->text(), QStringLiteral("2110"));
    click(protocol->button(kProtocolImap));
    EXPECT_TRUE(w->webDavHostEdit()->isHidden());
    EXPECT_FALSE(w->incomingHostEdit()->isHidden());
    // Going back to a mail protocol undoes the hiding and the disabling; a rule that worked in one
    // direction only would fail here.
    EXPECT_TRUE(w->apopBox()->isEnabled());

    // The web-mail preset: its address in the WebDav box, the SMTP boxes hidden.
    Choose(w->presetBox(), QStringLiteral("Generic WebDav"));
    // The preset moves the protocol button too, and the same hiding follows as after a click on
    // it.
    EXPECT_EQ(protocol->itemIndex(), kProtocolWebDav);
    EXPECT_FALSE(w->webDavHostEdit()->text().isEmpty());
    EXPECT_TRUE(w->smtpHostEdit()->isHidden());
}

TEST_F(AccountsWindowTest, ControlRules)
{
    listAction("NewAccount1")->trigger();
    // Leave-on-server rule.
    EXPECT_FALSE(w->deleteWhenDeletedBox()->isEnabled());
    EXPECT_FALSE(w->deleteAfterDaysBox()->isEnabled());
    // The rule has two levels: leaving mail on the server opens the two delete boxes, and the day
    // count needs the second of them ticked as well.
    click(w->leaveOnServerBox());
    EXPECT_TRUE(w->deleteWhenDeletedBox()->isEnabled());
    EXPECT_TRUE(w->deleteAfterDaysBox()->isEnabled());
    EXPECT_FALSE(w->deleteAfterDaysEdit()->isEnabled());
    click(w->deleteAfterDaysBox());
    EXPECT_TRUE(w->deleteAfterDaysEdit()->isEnabled());
    click(w->leaveOnServerBox());
    // The day count is disabled although its own box is still ticked, so its state depends on both
    // boxes and not just on the nearer one.
    EXPECT_FALSE(w->deleteAfterDaysEdit()->isEnabled());
    EXPECT_TRUE(w->deleteAfterDaysBox()->isChecked()) << "its value stays until the next save";

    // The password boxes follow "Save Password" and "Authentication needed".
    EXPECT_TRUE(w->passwordEdit()->isEnabled());
    EXPECT_FALSE(w->smtpLoginEdit()->isEnabled());
    EXPECT_FALSE(w->smtpPasswordEdit()->isEnabled());
    click(w->smtpAuthBox());
    EXPECT_TRUE(w->smtpLoginEdit()->isEnabled());
    EXPECT_TRUE(w->smtpPasswordEdit()->isEnabled());
    click(w->savePasswordBox());
    EXPECT_FALSE(w->passwordEdit()->isEnabled());
    // The SMTP password box needs both settings. It was off with "Save Password" alone, came on
    // when authentication was added, and goes off again now that passwords are not saved. The
    // incoming password depends on "Save Password" only.
    EXPECT_FALSE(w->smtpPasswordEdit()->isEnabled());

    // "Auth. POP" asks when it is switched on: No leaves it off, Yes on.
    prompt.answers = {PromptAnswer::No};
    click(w->apopBox());
    EXPECT_FALSE(w->apopBox()->isChecked());
    EXPECT_EQ(prompt.asked.back(), BuiltInEnglishLine(641));
    prompt.answers = {PromptAnswer::Yes};
    click(w->apopBox());
    EXPECT_TRUE(w->apopBox()->isChecked());

    // The signature takes at most 1000 characters.
    w->signatureEdit()->setPlainText(QString(990, QLatin1Char('x')));
    // 990 characters and 20 more keys would make 1010, so the last ten keys must have no effect.
    QTest::keyClicks(w->signatureEdit(), QString(20, QLatin1Char('y')));
    EXPECT_EQ(w->signatureEdit()->toPlainText().size(), kSignatureMaxLength);
}

TEST_F(AccountsWindowTest, CreateFoldersAddsTheMissingFolders)
{
    listAction("NewAccount1")->trigger();
    // Just box 0 is changed; the other five keep New Account's folders, and those have to be
    // created as well.
    w->folderBox(0)->setEditText(QStringLiteral("\\Lists"));
    calls.clear();
    click(w->createFoldersButton());
    // The tidied name is shown in the box at once: the leading backslash is cut and one is added
    // at the end, with no save needed.
    EXPECT_EQ(w->folderBox(0)->currentText(), QStringLiteral("Lists\\"));
    const QList<QByteArray> folders = storedFolders();
    for (const char* f : {"Lists\\", "Out\\", "Deleted\\", "To Send\\", "Temp\\", "Spam\\"})
        EXPECT_TRUE(folders.contains(QByteArray(f))) << f;
    // The whole list is compared, so the folder tree is refreshed once and nothing else happens.
    // Saving an account also reports "menus" and an "expand" entry.
    EXPECT_EQ(calls, QStringList({"tree"}));
    EXPECT_TRUE(storedAccounts().isEmpty()) << "no account is written";
}

TEST_F(AccountsWindowTest, ALogoutGivesTheNextUserHisOwnAccounts)
{
    typeAccount(QStringLiteral("Anna mail"));
    click(w->saveButton());
    ASSERT_EQ(listed(), QStringList({"Anna mail"}));

    makeProfile(QStringLiteral("Ben"));
    // The name has to be in place before Logout, which logs the next user in before it returns;
    // the window opened afterwards already belongs to Ben.
    logins << QStringLiteral("Ben");
    ASSERT_TRUE(program->Logout());
    EXPECT_FALSE(w->isVisible()) << "the window closes with the login";
    openAccounts();
    // `w` is still the same window as before, so an entry kept from Anna's login would show up
    // here.
    EXPECT_TRUE(listed().isEmpty());
    typeAccount(QStringLiteral("Ben mail"));
    click(w->saveButton());
    EXPECT_EQ(listed(), QStringList({"Ben mail"}));
    EXPECT_EQ(storedAccounts(QStringLiteral("Ben")).size(), 1);
    // Ben's save must have gone to his own profile: Anna's file still holds her one account. The
    // count is asserted first, as front() needs an entry.
    ASSERT_EQ(storedAccounts(QStringLiteral("Anna")).size(), 1);
    EXPECT_EQ(storedAccounts(QStringLiteral("Anna")).front().AccountName, "Anna mail");
}

}  // namespace
