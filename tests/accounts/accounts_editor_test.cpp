// The accounts window's logic on a real profile folder: presets, the form, every check before a
// write, rename, copy, delete and Create Folders, read back from MailAccount.dat and
// FolderSettings.dat.
#include "core/base/linefile.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "support/test_paths.h"
#include "transport/account/accounts_editor.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Answers without a user and records every text, so tests can count how often the editor asked and
// what it said. A message with only an OK button gets Ok; a question gets `answer`, which a test
// may switch to No.
struct ScriptedPrompt : UserPrompt {
    QStringList shown;
    PromptAnswer answer = PromptAnswer::Yes;
    PromptAnswer ask(const QString& text, PromptButtons buttons) override
    {
        shown << text;
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : answer;
    }
};

// One profile folder per test, with the stores and the session built on it. The member order
// matters: the session needs `home` and `app`, and both stores need the session, so each must be
// declared after what it uses.
class AccountsEditorTest : public ::testing::Test {
protected:
    AccountsEditorTest()
        : session(app, home.path() + "/Anna", QByteArray()), accounts(session), folders(session)
    {
        // The session and the stores exist before this folder does; it has to be there before a
        // test writes.
        QDir().mkpath(home.path() + "/Anna");
    }

    // Every editor works on the fixture's stores and prompt, and its hooks only count, so a test
    // can tell how many refreshes a step caused.
    std::unique_ptr<AccountsEditor> makeEditor()
    {
        AccountsEditorHooks hooks;
        hooks.accountsChanged = [this] { ++accountsChanged; };
        hooks.foldersChanged = [this] { ++foldersChanged; };
        hooks.accountSaved = [this] { ++saved; };
        return std::make_unique<AccountsEditor>(
            AccountsEditorContext{accounts, folders, session.lists(), session.locks().folderCounter, app, prompt},
            hooks);
    }
    // The accounts as a fresh store reads them from the file.
    QList<TMailAccount> stored()
    {
        // Reads through a new store and not through `accounts`, so a change that stayed in memory
        // and never reached the file fails the test.
        AccountStore fresh(session);
        EXPECT_TRUE(fresh.Load());
        QList<TMailAccount> out;
        // The maximum index is the last valid one and not a count, hence `<=`.
        for (int i = 0; i <= fresh.GetAccountMaxIndex(); ++i) {
            TMailAccount a;
            fresh.GetAccountByIndex(i, a);
            out << a;
        }
        return out;
    }
    QList<QByteArray> storedFolders()
    {
        FolderSettingsStore fresh(session);
        EXPECT_TRUE(fresh.Load());
        return fresh.ListFolders();
    }
    bool exists(const QString& name) { return QFileInfo::exists(session.filePath(name)); }
    // Goes straight to the store, past the editor's checks, and makes no folders. That lets a test
    // plant a name the editor would refuse. The assertion leaves only this helper, not the calling
    // test.
    void addAccount(const QByteArray& name, const QByteArray& host = "pop.example.org")
    {
        TMailAccount a;
        a.AccountName = name;
        a.MailAddress = name.toLower() + "@example.org";
        a.IncomingHost = host;
        a.IncomingFolder = "In\\";
        a.Signature = {"--", name};
        ASSERT_TRUE(accounts.SaveAccount(a));
    }
    // Starts with newAccount, so nothing of an earlier case stays in the form. A caller then
    // changes single fields, which leaves one possible cause for a refusal. The umlauts make the
    // code page conversion visible in the file.
    void fillValidForm(AccountsEditor& e, const QString& name)
    {
        e.newAccount();
        e.form().accountName = name;
        e.form().displayName = QString::fromUtf8("J\xC3\xBCrgen");
        e.form().mailAddress = "juergen@example.org";
        e.form().login = "juergen";
        e.form().password = QString::fromUtf8("p\xC3\xA4ss word");
        e.form().incomingHost = "pop.example.org";
        e.form().smtpHost = "smtp.example.org";
    }

    test::ScratchHome home;
    AppState app;
    Session session;
    AccountStore accounts;
    FolderSettingsStore folders;
    ScriptedPrompt prompt;
    int accountsChanged = 0, foldersChanged = 0, saved = 0;
};

TEST_F(AccountsEditorTest, AccountFromTheShippedPresetIsReadBackFromTheFile)
{
    const ServerPresets presets = ServerPresets::Load(QStringLiteral(VEXO_SOURCE_DIR "/resources"));
    const QStringList names = presets.names();
    ASSERT_TRUE(names.contains("Generic IMAP (SSL)")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Generic WebDav"));
    // The expected order is made here by comparing without regard to letter case, so that a
    // shipped preset added later needs no change to the test.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, sorted);

    auto e = makeEditor();
    e->setPresets(presets);
    fillValidForm(*e, QString::fromUtf8("B\xC3\xBCro"));
    // The root fills in the folder names below it, which is where "Work\Inbox\" and the others
    // expected further down come from.
    e->setRootFolder("Work");
    // The literal is split because a hex escape takes every hex digit that follows: "\x9Fe" would
    // be read as one number.
    e->form().signature = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e\nJ.");
    e->applyPreset("Generic IMAP (SSL)");
    EXPECT_EQ(prompt.shown.size(), 1) << "the preset's note";
    EXPECT_EQ(e->form().protocol, kProtocolImap);
    EXPECT_EQ(e->form().incomingPort, "993");
    EXPECT_EQ(e->form().login, "") << "the preset's login name goes into both login boxes";

    // The preset has just emptied the login that fillValidForm set, so it is entered again to be
    // found in the file.
    e->form().login = "juergen";
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved) << prompt.shown.join("|").toStdString();
    EXPECT_EQ(saved, 1);
    // The account lists may be refreshed more than once, but the folder tree is rebuilt exactly
    // once although seven folders are added.
    EXPECT_GE(accountsChanged, 1);
    EXPECT_EQ(foldersChanged, 1);
    EXPECT_EQ(e->form().accountName, "") << "the form is cleared after a save";
    EXPECT_EQ(e->names(), QStringList{QString::fromUtf8("B\xC3\xBCro")});

    const QList<TMailAccount> read = stored();
    ASSERT_EQ(read.size(), 1);
    const TMailAccount& a = read[0];
    // The name is kept as UTF-8, where the u umlaut is C3 BC; the display name below holds the
    // single byte FC.
    EXPECT_EQ(a.AccountName, "B\xC3\xBCro");
    EXPECT_EQ(a.DisplayName, "J\xFCrgen") << "single-byte fields in the single-byte code page";
    EXPECT_EQ(a.Password, "p\xE4ss word");
    EXPECT_EQ(a.Login, "juergen");
    EXPECT_EQ(a.IncomingHost, "imap.example.com");
    EXPECT_EQ(a.IncomingPort, 993);
    EXPECT_EQ(a.SmtpPort, 465);
    EXPECT_EQ(a.IncomingSsl, 4);
    EXPECT_EQ(a.SmtpSsl, 4);
    EXPECT_TRUE(a.SmtpAuth);
    EXPECT_EQ(a.Protocol, 1);
    EXPECT_EQ(a.TimeOut, -1);
    // -1 stands for a day count whose box is off.
    EXPECT_EQ(a.DeleteAfterDays, -1);
    EXPECT_TRUE(a.SavePassword);
    EXPECT_TRUE(a.AutoCheck);
    EXPECT_EQ(a.IncomingFolder, "Work\\Inbox\\");
    EXPECT_EQ(a.SpamFolder, "Work\\Spam\\");
    EXPECT_EQ(a.Signature, (QList<QByteArray>{"Gr\xC3\xBC\xC3\x9F" "e", "J."}));
    // The root and the six folders are in the folder settings.
    const QList<QByteArray> tree = storedFolders();
    for (const char* f : {"Work\\", "Work\\Inbox\\", "Work\\Sent\\", "Work\\Trash\\", "Work\\To Send\\",
                          "Work\\Temp\\", "Work\\Spam\\"})
        EXPECT_TRUE(tree.contains(f)) << f;
    // The lists derived from the accounts follow.
    EXPECT_EQ(session.lists().deletedFolderPairs, (ByteLines{"Work\\Trash\\", "B\xC3\xBCro"}));
}

TEST_F(AccountsEditorTest, InvalidValuesAreRefusedAndNothingIsWritten)
{
    // Each case spoils one field of a form that would otherwise be saved.
    struct Case {
        const char* what;
        std::function<void(AccountForm&)> change;
    };
    // The first port ends in the letter O, not in a zero. 70000 is a whole number but above 65535,
    // the highest port. The two day counts also switch their box on, since the count is not read
    // otherwise.
    const Case cases[] = {
        {"port not a number", [](AccountForm& f) { f.incomingPort = "11O"; }},
        {"port out of range", [](AccountForm& f) { f.incomingPort = "70000"; }},
        {"empty SMTP port", [](AccountForm& f) { f.smtpPort = ""; }},
        {"time-out not whole", [](AccountForm& f) { f.timeOut = "1.5"; }},
        {"days not a number", [](AccountForm& f) { f.deleteAfterDaysOn = true; f.deleteAfterDays = "ten"; }},
        {"days negative", [](AccountForm& f) { f.deleteAfterDaysOn = true; f.deleteAfterDays = "-3"; }},
        {"name 0", [](AccountForm& f) { f.accountName = "0"; }},
        {"name marker", [](AccountForm& f) { f.accountName = "&&NoAccount&&"; }},
        {"name with &&", [](AccountForm& f) { f.accountName = "Tom && Jerry"; }},
        {"name with apostrophe", [](AccountForm& f) { f.accountName = "O'Brien"; }},
        {"password outside the code page",
         [](AccountForm& f) { f.password = QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"); }},
        {"host outside the code page", [](AccountForm& f) { f.incomingHost = QString::fromUtf8("\xE4\xBE\x8B.cn"); }},
    };
    auto e = makeEditor();
    for (const Case& c : cases) {
        fillValidForm(*e, "Home");
        c.change(e->form());
        // Taken before the save, to show that a refusal does not even rewrite the folder names
        // into their stored form.
        const AccountForm before = e->form();
        prompt.shown.clear();
        EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Refused) << c.what;
        EXPECT_EQ(prompt.shown.size(), 1) << c.what;
        EXPECT_EQ(e->form().accountName, before.accountName) << c.what << ": the form is kept";
        EXPECT_EQ(e->form().incomingFolder, before.incomingFolder) << c.what;
        // All checks have to come before the first write. Folders made ahead of a refused account
        // would stay behind without one.
        EXPECT_FALSE(exists("MailAccount.dat")) << c.what;
        EXPECT_FALSE(exists("FolderSettings.dat")) << c.what << ": no folder made either";
    }
    // A day count is only read while its box is on; spaces around a number are accepted.
    fillValidForm(*e, "Home");
    // The earlier cases switched the day box on; fillValidForm has reset it, so this text is never
    // parsed and -1 is stored.
    e->form().deleteAfterDays = "garbage";
    e->form().incomingPort = " 995 ";
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved);
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].IncomingPort, 995);
    EXPECT_EQ(stored()[0].DeleteAfterDays, -1);
    // Nothing at all with an empty name.
    e->newAccount();
    prompt.shown.clear();
    // An empty name is an outcome of its own: unlike a refusal, it shows no message.
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Nothing);
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(AccountsEditorTest, AStoredNameOutsideTheRuleCanStillBeEdited)
{
    // The editor refuses an apostrophe in a new name, so this one is put in through the store.
    // Saving it under its unchanged name must pass, or such an account could no longer be edited.
    addAccount("Tom's");
    auto e = makeEditor();
    ASSERT_TRUE(e->selectAccount(0));
    e->form().smtpHost = "smtp.example.org";
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved) << prompt.shown.join("|").toStdString();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].SmtpHost, "smtp.example.org");
}

TEST_F(AccountsEditorTest, RenameKeepsTheSettingsMovesToTheEndAndRefusesAnotherAccountsName)
{
    addAccount("Alpha", "a.example.org");
    addAccount("beta");
    addAccount("Gamma");
    auto e = makeEditor();
    ASSERT_EQ(e->names(), (QStringList{"Alpha", "beta", "Gamma"}));
    // The raw bytes, so that a refused rename is shown to leave the file wholly untouched and not
    // just equal in the fields compared.
    const QByteArray before = home.read("Anna/MailAccount.dat");

    ASSERT_TRUE(e->selectAccount(0));
    EXPECT_EQ(e->editIndex(), 0);
    EXPECT_EQ(e->form().incomingHost, "a.example.org");
    // One stored host fills both host boxes, whatever the protocol.
    EXPECT_EQ(e->form().webDavHost, "a.example.org");
    // Differs from "beta" only in letter case, yet that is another account than the one being
    // edited.
    e->form().accountName = "BETA";
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Refused);
    EXPECT_EQ(prompt.shown.last(), "BETA already exists");
    EXPECT_EQ(home.read("Anna/MailAccount.dat"), before);

    // The refusal kept account 0 under edit, so this is still a rename of Alpha. The file goes
    // from Alpha, beta, Gamma to beta, Gamma, Zeta.
    e->form().accountName = "Zeta";
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved);
    const QList<TMailAccount> read = stored();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0].AccountName, "beta");
    EXPECT_EQ(read[1].AccountName, "Gamma");
    EXPECT_EQ(read[2].AccountName, "Zeta");
    EXPECT_EQ(read[2].IncomingHost, "a.example.org");
    EXPECT_EQ(read[2].MailAddress, "alpha@example.org");
    // Only the name changes; the old name inside the signature is ordinary text and stays.
    EXPECT_EQ(read[2].Signature, (QList<QByteArray>{"--", "Alpha"}));

    // A change of letter case only is the same account.
    ASSERT_TRUE(e->selectAccount(int(e->names().indexOf("beta"))));
    e->form().accountName = "Beta";
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved) << prompt.shown.join("|").toStdString();
    EXPECT_EQ(e->names(), (QStringList{"Beta", "Gamma", "Zeta"}));

    // A new account may not take an existing name in another letter case; the form stays.
    e->newAccount();
    fillValidForm(*e, "gamma");
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Refused);
    EXPECT_EQ(e->form().accountName, "gamma");
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(AccountsEditorTest, CreateFoldersStoresEveryFolderWithATrailingAndWithoutALeadingBackslash)
{
    auto e = makeEditor();
    fillValidForm(*e, "Home");
    // A reference into the editor, so these assignments change the form that save() reads.
    AccountForm& f = e->form();
    // A lone backslash means the top of the tree and adds no folder, which leaves six entries
    // below and not seven.
    f.rootFolder = "\\";
    f.incomingFolder = "\\Inbox";
    f.sentFolder = "Sent";
    f.deletedFolder = "Deleted\\";
    f.toSendFolder = "O";         // one letter is a folder name too
    f.tempFolder = "\\Temp\\";
    // A nested path is stored as one entry; its parent "Lists\" gets none of its own.
    f.spamFolder = "Lists\\Spam";
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved);
    // value(0) yields an empty account when nothing was stored, so the test fails in its
    // comparisons and does not index past the end.
    const TMailAccount a = stored().value(0);
    EXPECT_EQ(a.IncomingFolder, "Inbox\\");
    EXPECT_EQ(a.SentFolder, "Sent\\");
    EXPECT_EQ(a.DeletedFolder, "Deleted\\");
    EXPECT_EQ(a.ToSendFolder, "O\\");
    EXPECT_EQ(a.TempFolder, "Temp\\");
    EXPECT_EQ(a.SpamFolder, "Lists\\Spam\\");
    const QList<QByteArray> tree = storedFolders();
    EXPECT_EQ(tree, (QList<QByteArray>{"Deleted\\", "Inbox\\", "Lists\\Spam\\", "O\\", "Sent\\", "Temp\\"}))
        << "the top of the tree is no folder of its own";

    // The root "\" gives the six default names without a root part.
    e->setRootFolder("\\");
    // The form keeps the leading backslash; StoredFolderPath takes it off, so "\Inbox\" is stored
    // as "Inbox\".
    EXPECT_EQ(e->form().incomingFolder, "\\Inbox\\");
    EXPECT_EQ(StoredFolderPath(e->form().incomingFolder), "Inbox\\");
    e->setRootFolder("");
    EXPECT_EQ(e->form().spamFolder, "Spam\\");
    e->setRootFolder("Mail\\");
    EXPECT_EQ(e->form().sentFolder, "Mail\\Sent\\");

    // Folders that exist are not added again; Create Folders alone rebuilds the tree only when
    // something was added.
    foldersChanged = 0;
    // Starts from a blank form, and then names exactly the six folders stored above.
    e->form() = AccountForm{};
    e->form().incomingFolder = "Inbox\\";
    e->form().sentFolder = "Sent\\";
    e->form().deletedFolder = "Deleted\\";
    e->form().toSendFolder = "O\\";
    e->form().tempFolder = "Temp\\";
    e->form().spamFolder = "Lists\\Spam\\";
    // True means that nothing failed, not that a folder was added.
    EXPECT_TRUE(e->createFolders());
    EXPECT_EQ(foldersChanged, 0);
    EXPECT_EQ(storedFolders().size(), 6);
}

TEST_F(AccountsEditorTest, CopyDeleteAndSavingAfterADelete)
{
    addAccount("Home");
    addAccount("Work");
    auto e = makeEditor();
    // The copy's name is the original's with 1 added. A second copy of Home would need Home1
    // again, so it is turned down and no further number is tried.
    ASSERT_TRUE(e->copyAccount(0));
    EXPECT_FALSE(e->copyAccount(0)) << "Home1 exists: the second copy does nothing";
    EXPECT_EQ(e->names(), (QStringList{"Home", "Home1", "Work"}));
    const QList<TMailAccount> read = stored();
    ASSERT_EQ(read.size(), 3);
    // The file holds Home, Work, Home1, while names() gives them sorted. An index passed to the
    // editor counts in the sorted list.
    EXPECT_EQ(read[2].AccountName, "Home1");
    EXPECT_EQ(read[2].Signature, read[0].Signature);
    EXPECT_EQ(e->editIndex(), -1);

    // Delete asks with the account's name; No keeps it.
    prompt.answer = PromptAnswer::No;
    // Index 2 is Work in the sorted list but Home1 in the file. Mixing up the two orders would
    // delete the copy, which the names checked after the deletion would show.
    ASSERT_TRUE(e->selectAccount(2));
    EXPECT_FALSE(e->deleteAccount(2));
    EXPECT_TRUE(prompt.shown.last().endsWith("Work"));
    EXPECT_EQ(stored().size(), 3);
    prompt.answer = PromptAnswer::Yes;
    EXPECT_TRUE(e->deleteAccount(2));
    EXPECT_EQ(e->names(), (QStringList{"Home", "Home1"}));
    EXPECT_EQ(e->editIndex(), -1);
    // The settings still shown are saved as a new account; no other account goes.
    EXPECT_EQ(e->form().accountName, "Work");
    // With no account under edit, this save adds one. A leftover index would make it replace
    // another account.
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved);
    EXPECT_EQ(e->names(), (QStringList{"Home", "Home1", "Work"}));
}

TEST_F(AccountsEditorTest, PortsFollowProtocolAndSslAndControlsFollowTheBoxes)
{
    struct Case {
        int protocol;
        int incomingSsl;
        const char* port;
    };
    // Every SSL mode other than 0 takes the SSL port: 995 for protocol 0 and 993 for protocol 1.
    // The last row has the web-mail protocol, where setting SSL still gives 995.
    const Case cases[] = {{0, 0, "110"}, {0, 4, "995"}, {1, 0, "143"}, {1, 1, "993"}, {2, 3, "995"}};
    // Both orders are tried, because each setter works the port out from protocol and SSL
    // together. The web-mail row is left out of the first check, since changing to that protocol
    // does not touch the port.
    for (const Case& c : cases) {
        AccountForm f;
        SetIncomingSsl(f, c.incomingSsl);
        SetAccountProtocol(f, c.protocol);
        if (c.protocol != kProtocolWebDav)
            EXPECT_EQ(f.incomingPort, c.port) << c.protocol << "/" << c.incomingSsl << " protocol last";
        AccountForm g;
        SetAccountProtocol(g, c.protocol);
        SetIncomingSsl(g, c.incomingSsl);
        EXPECT_EQ(g.incomingPort, c.port) << c.protocol << "/" << c.incomingSsl << " SSL last";
    }
    AccountForm f;
    SetSmtpSsl(f, 2);
    EXPECT_EQ(f.smtpPort, "465");
    SetSmtpSsl(f, 0);
    EXPECT_EQ(f.smtpPort, "25");
    // A port that is no default, so any recalculation would show.
    f.incomingPort = "1110";
    SetAccountProtocol(f, kProtocolWebDav);
    EXPECT_EQ(f.incomingPort, "1110") << "the web-mail protocol leaves the port";

    AccountControlStates s = ControlStatesFor(f);
    EXPECT_TRUE(s.webDavHostShown);
    EXPECT_FALSE(s.mailServerControlsShown);
    EXPECT_FALSE(s.apopEnabled || s.smtpAuthEnabled || s.previewHeaderEnabled);
    EXPECT_FALSE(s.deleteWhenDeletedEnabled || s.deleteAfterDaysSwitchEnabled || s.deleteAfterDaysEnabled);
    // The boxes depend on each other in a chain: leaving mail on the server enables the day
    // switch, and only that switch enables the day count.
    f.leaveOnServer = true;
    s = ControlStatesFor(f);
    EXPECT_TRUE(s.deleteWhenDeletedEnabled && s.deleteAfterDaysSwitchEnabled);
    EXPECT_FALSE(s.deleteAfterDaysEnabled);
    f.deleteAfterDaysOn = true;
    EXPECT_TRUE(ControlStatesFor(f).deleteAfterDaysEnabled);
    // Password boxes: the SMTP password needs both boxes.
    f.savePassword = true;
    f.smtpAuth = false;
    s = ControlStatesFor(f);
    EXPECT_TRUE(s.passwordEnabled);
    EXPECT_FALSE(s.smtpLoginEnabled || s.smtpPasswordEnabled);
    f.smtpAuth = true;
    f.savePassword = false;
    s = ControlStatesFor(f);
    EXPECT_TRUE(s.smtpLoginEnabled);
    EXPECT_FALSE(s.passwordEnabled || s.smtpPasswordEnabled);

    // Turning "Leave Mail on Server" off keeps the stored server-delete values until a save.
    addAccount("Home");
    TMailAccount a;
    accounts.GetAccountByName("Home", a);
    a.LeaveOnServer = true;
    a.DeleteWhenDeleted = true;
    a.DeleteAfterDays = 30;
    a.SavePassword = false;
    a.Password = "kept out";
    ASSERT_TRUE(accounts.SaveAccount(a));
    auto e = makeEditor();
    // Set to another mode first, so the 0 found after selecting must have come from the account
    // and not from the form's default.
    e->form().incomingSsl = 2;
    ASSERT_TRUE(e->selectAccount(0));
    EXPECT_EQ(e->form().incomingSsl, 0);
    TMailAccount odd = a;
    odd.IncomingSsl = 9;
    e->form().incomingSsl = 3;
    FillAccountForm(odd, e->form());
    EXPECT_EQ(e->form().incomingSsl, 3) << "a mode outside the list leaves the box as it was";
    ASSERT_TRUE(e->selectAccount(0));
    // Only this box is changed. The two values that depend on it stay in the form, and the save
    // writes the 30 days back.
    e->form().leaveOnServer = false;
    EXPECT_TRUE(e->form().deleteWhenDeleted);
    EXPECT_EQ(e->form().deleteAfterDays, "30");
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved);
    EXPECT_EQ(stored()[0].DeleteAfterDays, 30);
    EXPECT_TRUE(stored()[0].Password.isEmpty()) << "\"Save Password\" off stores no password";
}

TEST_F(AccountsEditorTest, PresetsApplyInOrderAndStopQuietlyAtABadLine)
{
    // A preset is a block of 13 lines with the name first and the protocol last. The parameters
    // are the lines in which the cases differ.
    auto preset = [](QByteArray name, QByteArray smtpSsl, QByteArray protocol, QByteArray note) {
        return ByteLines{name, "in.example", "1995", "out.example", "2525", "login", "True", "True", smtpSsl,
                         "1", "https://web.example/mail", note, protocol};
    };
    // "Broken" has an "x" where the SMTP SSL mode belongs, so applying it stops there. The two
    // presets named "Twice" differ in mode, protocol and note, which shows whether both were
    // applied and in what order.
    ByteLines file = preset("Web", "0", "2", "") + preset("Broken", "x", "0", "never shown")
        + preset("Twice", "0", "0", "first") + preset("Twice", "1", "1", "second");
    file << "Cut" << "host";  // a preset cut short
    auto e = makeEditor();
    e->setPresets(ServerPresets(file));
    // Both "Twice" entries and the cut one are listed; a damaged preset shows up only when it is
    // applied.
    EXPECT_EQ(e->presetNames(), (QStringList{"Broken", "Cut", "Twice", "Twice", "Web"}));

    e->newAccount();
    e->applyPreset("Web");
    EXPECT_EQ(e->form().protocol, kProtocolWebDav);
    EXPECT_EQ(e->form().webDavHost, "https://web.example/mail");
    // A preset sets APOP directly, while setApop would ask first. The prompt also stays empty
    // because this preset has no note.
    EXPECT_TRUE(e->form().apop) << "set without the question";
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(e->controlStates().mailServerControlsShown);
    e->form().accountName = "Web";
    ASSERT_EQ(e->save(), AccountsEditor::SaveOutcome::Saved);
    // For the web-mail protocol the web-mail host replaces "in.example", which the same preset had
    // put into the other host box.
    EXPECT_EQ(stored()[0].IncomingHost, "https://web.example/mail") << "the web-mail host box is stored";

    e->newAccount();
    e->applyPreset("Broken");
    // Host, ports and login stand before the bad line and are kept; the incoming SSL mode, the
    // note and the protocol come after it and are skipped without a message.
    EXPECT_EQ(e->form().incomingHost, "in.example") << "the fields before the bad line stay";
    EXPECT_EQ(e->form().login, "login");
    EXPECT_EQ(e->form().smtpLogin, "login");
    EXPECT_EQ(e->form().incomingSsl, 0) << "the fields after it are not applied";
    EXPECT_TRUE(prompt.shown.isEmpty());

    e->newAccount();
    e->applyPreset("Twice");
    // Picking the name once applies both presets in file order, so the second one's protocol and
    // SSL mode are what remains.
    EXPECT_EQ(prompt.shown, (QStringList{"first", "second"}));
    EXPECT_EQ(e->form().protocol, kProtocolImap);
    EXPECT_EQ(e->form().smtpSsl, 1);
    EXPECT_EQ(e->form().incomingPort, "1995") << "the preset's port, not the protocol's default";

    e->newAccount();
    // With only a name and a host it is too short to be a preset, so not even the host is taken.
    e->applyPreset("Cut");
    EXPECT_EQ(e->form().incomingHost, "");

    EXPECT_TRUE(ServerPresets::Load(home.path() + "/nowhere").names().isEmpty());
}

TEST_F(AccountsEditorTest, ApopAsksAndADamagedFileIsReported)
{
    auto e = makeEditor();
    prompt.answer = PromptAnswer::No;
    // Turning APOP on asks first, and No leaves it off. Turning it off does not ask, so the count
    // further down stays at 2.
    e->setApop(true);
    EXPECT_FALSE(e->form().apop);
    EXPECT_EQ(prompt.shown.size(), 1);
    prompt.answer = PromptAnswer::Yes;
    e->setApop(true);
    EXPECT_TRUE(e->form().apop);
    e->setApop(false);
    EXPECT_EQ(prompt.shown.size(), 2);

    // A block whose signature count points past the end.
    addAccount("Home");
    ByteLines lines = accounts.lines();
    // addAccount gave a signature of two lines; a count of 40 reaches beyond the last line.
    lines[32] = "40";
    accounts.setLines(lines);
    prompt.shown.clear();
    e->refreshAccountLists();
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown[0].contains("MailAccount.dat"));
    fillValidForm(*e, "New");
    // The form itself is valid, so this is Failed and not Refused. Writing from the accounts that
    // could still be read would lose the rest.
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Failed);
    EXPECT_EQ(accounts.lines(), lines) << "nothing dropped from a file that could not be read";
}

TEST_F(AccountsEditorTest, AFailedWriteIsReportedAndTheFormKept)
{
    // A folder of that name makes the write fail without relying on file permissions.
    QDir().mkpath(session.filePath("MailAccount.dat"));  // a folder where the file should be
    auto e = makeEditor();
    fillValidForm(*e, "Home");
    EXPECT_EQ(e->save(), AccountsEditor::SaveOutcome::Failed);
    EXPECT_FALSE(prompt.shown.isEmpty());
    EXPECT_EQ(e->form().accountName, "Home");
    // The saved hook must not fire after a failed write, and the form stays filled for another
    // try.
    EXPECT_EQ(saved, 0);
}

}  // namespace
