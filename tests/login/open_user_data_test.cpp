// OpenUserData on real profile folders, and the collected addresses.
#include "core/base/linefile.h"
#include "core/base/scramblers.h"
#include "core/login/user_data.h"
#include "core/profile/start_password.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "compose/template/template_engine.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Answers Ok to everything, questions included, and keeps the texts. A test that needs a question
// agreed to brings its own prompt.
struct RecordingPrompt : UserPrompt {
    QStringList shown;
    PromptAnswer ask(const QString& text, PromptButtons) override { shown << text; return PromptAnswer::Ok; }
};

// A verifier stand-in: "v:" and the password.
struct TestHooks : UserDataHooks {
    int storeChecks = 0;
    // -1 means that no check has run, which keeps it apart from a check that saw an empty store.
    int recordsSeenByCheck = -1;
    bool bodyOpenInCheck = false;
    bool checkStartPassword(const QByteArray& line, const QByteArray& password) override
    {
        // An exact byte comparison, so "Sesam" does not match "v:sesam", and a line without the
        // "v:" prefix matches no password at all.
        return line.startsWith("v:") && line.mid(2) == password;
    }
    void checkStoreAtStart(MailStore& store, UserPrompt&) override
    {
        ++storeChecks;
        // The record count belongs to the mail index, so it is read under the index lock, here the
        // one of the store handed in.
        LockGuard index(store.locks().mailIndex);
        recordsSeenByCheck = store.mailHeadCount();
        bodyOpenInCheck = store.isOpen();
    }
};

// Each test gets a scratch profile folder "Anna" with a session and user data on top. Tests write
// raw files first, then call open() and compare the loaded models, the messages and the files left
// on disk.
class OpenUserDataTest : public ::testing::Test {
protected:
    OpenUserDataTest() : session(app, home.path() + "/Anna", QByteArray()), data(session)
    {
        QDir().mkpath(home.path() + "/Anna");
    }
    void write(const QString& name, const QByteArray& bytes) { home.write("Anna/" + name, bytes); }
    QByteArray read(const QString& name) { return home.read("Anna/" + name); }
    bool exists(const QString& name) { return QFileInfo::exists(session.filePath(name)); }
    static QByteArray setupIni(int lines, int at = -1, const QByteArray& value = {})
    {
        ByteLines l(lines);
        if (at >= 0)
            l[at] = value;
        return JoinLines(l);
    }
    // Files one small mail into an open store.
    TMailFile fileMail(MailStore& store, const QByteArray& name, int i, IndexSave save, bool unread = false)
    {
        TMailFile mail;
        // Subject, id and date all depend on `i`, so mails made with different numbers can be told
        // apart by the unread lookups.
        mail.Subject = name + ' ' + QByteArray::number(i);
        mail.FromAddress = "a@b.c";
        mail.MailId = "0001" + name + QByteArray::number(i);
        mail.MailDate = 45000 + i;
        mail.Folder = "Inbox\\";
        EXPECT_TRUE(store.AppendStreamToMailDat(mail, QByteArray("Subject: x\r\n\r\nbody\r\n")));
        // The lock is taken after the body has been appended and covers the insert and the reading
        // of its result. InsertMailHead reports through lastSaveResult, so nothing may come
        // between the two.
        LockGuard index(app.locks.mailIndex);
        store.InsertMailHead(mail, save, unread);
        EXPECT_TRUE(store.lastSaveResult());
        return mail;
    }
    // A real store of `n` mails keyed with `password`.
    void makeStore(int n, const QByteArray& password = {})
    {
        // A store of its own, closed before the login opens the same files. Close must succeed,
        // because the login reads the heads from disk. The password has to be the one later typed,
        // or the stored data will not match the login's key.
        MailStore store(session.dataFolder(), password, app.locks);
        ASSERT_TRUE(store.Open());
        for (int i = 0; i < n; ++i)
            fileMail(store, "id", i, IndexSave::None);
        ASSERT_TRUE(store.Close().ok);
    }
    // Unread mails filed through the journal by a check that then crashed: Mail.dat and the
    // journal hold them, MailHead.dat and UnRead.dat do not.
    QList<TMailFile> fileThroughJournalAndCrash(int n, const QByteArray& password = {})
    {
        QList<TMailFile> filed;
        // Call makeStore first, as the callers do. The crash is imitated by writing back the files
        // noted before Close, and a file that Close creates anew would not be removed by that.
        MailStore store(session.dataFolder(), password, app.locks);
        EXPECT_TRUE(store.Open());
        for (int i = 0; i < n; ++i)
            filed.append(fileMail(store, "jnl", 200 + i, IndexSave::Journal, true));
        // Taken while the store is still open, at the moment of the supposed crash: the mails are
        // in Mail.dat and the journal, and Close has not yet brought the index up to date.
        const QMap<QString, QByteArray> files = snapshot();
        // The hook refuses the clearing of the journal during Close. The loop below then puts the
        // older bytes back over whatever Close wrote; directories are skipped as they have no
        // bytes to restore.
        store.setJournalClearHook([] { return false; });
        store.Close();
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.value() != "<dir>")
                write(it.key(), it.value());
        return filed;
    }
    int records()
    {
        LockGuard index(app.locks.mailIndex);
        return data.mailStore->mailHeadCount();
    }
    // Runs the login with the fixture's hooks and prompt. It may be called repeatedly on the same
    // `data`, and several tests do so to log in again after changing files.
    OpenUserDataResult open(const QByteArray& typed = {}) { return OpenUserData(data, typed, hooks, prompt); }
    // Every file below the profile with its bytes.
    QMap<QString, QByteArray> snapshot()
    {
        // Lists the top level only. A directory is entered as "<dir>", so its presence is compared
        // but not its contents.
        QMap<QString, QByteArray> files;
        const QDir dir(session.dataFolder());
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            files[fi.fileName()] = fi.isDir() ? QByteArray("<dir>") : home.read("Anna/" + fi.fileName());
        return files;
    }

    // The order of these members matters. C++ builds them from top to bottom and the session takes
    // `app` and the path of `home`, while `data` takes the session. They are destroyed in reverse,
    // so the store is gone before its folder.
    test::ScratchHome home;
    AppState app;
    Session session;
    UserData data;
    TestHooks hooks;
    RecordingPrompt prompt;
};

TEST_F(OpenUserDataTest, EmptyProfile)
{
    // Without a Setup.ini there is no start password, so the typed text is ignored and does not
    // become the program password.
    const auto r = open("typed but unused");
    EXPECT_TRUE(r.opened());
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(session.startupAborted());
    EXPECT_TRUE(session.programPassword().isEmpty());
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(data.collectedAddresses.size(), 0);
    // Both files are created empty by the login, readable by neither the group nor others.
    for (const char* name : {"Contact.dat", "Mail.dat"}) {
        const QFileInfo fi(session.filePath(name));
        ASSERT_TRUE(fi.exists()) << name;
        EXPECT_EQ(fi.size(), 0);
        EXPECT_EQ(fi.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    EXPECT_TRUE(data.contacts->isOpen());
    EXPECT_EQ(data.contacts->recordCount(), 0);
    EXPECT_TRUE(data.mailStore->isOpen());
    EXPECT_TRUE(QFileInfo(session.filePath("temp")).isDir());
    EXPECT_EQ(hooks.storeChecks, 0);
}

// Writes one file for each model by hand, opens the profile once and checks what every model
// offers. Several files end in a cut-off record or carry mixed line ends, so the tolerant reading
// is tested along the way.
TEST_F(OpenUserDataTest, OpenedProfileExposesTheTypedModels)
{
    // Two accounts; the second deletes its server mail after 7 days.
    TMailAccount home, work;
    home.AccountName = "Home";
    home.MailAddress = "anna@home.example";
    home.Login = "anna";
    home.ToSendFolder = "Home\\Outbox\\";
    home.SentFolder = "Home\\Sent\\";
    home.DeletedFolder = "Home\\Trash\\";
    home.TempFolder = "Temp\\";
    home.Signature = {"Anna", "-- "};
    // Work starts as a copy and so shares Home's outbox and sent folders. That is why the outbox
    // pairs checked below hold one pair and not two, while the deleted folders, which differ, give
    // two.
    work = home;
    work.AccountName = "Work";
    work.MailAddress = "anna@work.example";
    work.DeleteAfterDays = 7;
    work.DeletedFolder = "Work\\Trash\\";
    ByteLines accountLines = AccountStore::AccountToLines(home);
    accountLines << AccountStore::AccountToLines(work);
    write("MailAccount.dat", JoinLines(accountLines));
    // One folder record with mixed line ends, then a cut-off record that is dropped.
    write("FolderSettings.dat", "Inbox\\\r\n30\n-1\r\r\nfalse\r\nTrue\r\nTrue\r\nTrue\r\nCut\\\r\n");
    write("Actions.dat", "0\r\n0\r\n0\r\nspam@x.org\r\n5\r\n\r\n");
    write("CheckedAccounts.dat", "Home\r\nWork\r\n");
    write("ReceiptAddr.dat", "id9\r\nbob@x.org\r\nHello\r\nanna@home.example\r\n");
    // The lines are address, date, account and id. The lookup further down asks by address, date
    // and id without the account.
    write("ServerDel.dat", "bob@x.org\r\n45000.5\r\nWork\r\nid8\r\n");
    // An unread entry takes 4 lines. Of these 7 lines the first 4 form an entry and the other 3
    // are dropped, so 4 remain after loading.
    write("UnRead.dat", "S\r\nF\r\n45000.5\r\nid1\r\nS2\r\nF2\r\n45001\r\n");  // one whole entry
    // After the marker line comes the template's name and then its text, so asking for "Thanks"
    // returns the two lines that follow the name.
    write("Template.dat", QByteArray(kTemplateMarker) + "\r\nThanks\r\nThank you.\r\nBye\r\n");
    write("Calendar.dat", "c1\r\nc2\r\n");
    // The contacts are keyed with the program password once it has been tested.
    write("Setup.ini", setupIni(59, 25, "v:sesam"));
    ContactRecord bob;
    bob.setField(ContactField::Name, "Bob");
    bob.setField(ContactField::Mail, "bob@x.org");
    write("Contact.dat", EncodeContactRecord(bob, ContactKey("sesam")).bytes());
    // The store, the contact record and the verifier all use "sesam". A different word in one of
    // them would make the opening or the reading of that part fail.
    makeStore(3, "sesam");

    ASSERT_TRUE(open("sesam").opened());

    TMailAccount found;
    ASSERT_TRUE(data.accounts->GetAccountByName("Work", found));
    EXPECT_EQ(found.MailAddress, "anna@work.example");
    EXPECT_EQ(found.Login, "anna");
    EXPECT_EQ(found.Signature, QList<QByteArray>({"Anna", "-- "}));
    // The highest index, not the count: two accounts give 1, and a list without accounts gives -1.
    EXPECT_EQ(data.accounts->GetAccountMaxIndex(), 1);
    // The lists derived from the accounts.
    EXPECT_EQ(session.lists().outboxSentPairs, ByteLines({"Home\\Outbox\\", "Home\\Sent\\"}));
    // Pairs of folder and account name, one for each account.
    EXPECT_EQ(session.lists().deletedFolderPairs, ByteLines({"Home\\Trash\\", "Home", "Work\\Trash\\", "Work"}));
    EXPECT_TRUE(data.counterRules().countsAllMails("Home\\Outbox\\"));

    TFolder inbox;
    ASSERT_TRUE(data.folderSettings->GetFolderSettings("Inbox\\", inbox));
    EXPECT_EQ(inbox.DeleteAfterDays, 30);
    EXPECT_TRUE(inbox.CountAll);
    // A line feed, a lone carriage return and the pair each end a line, so "-1\r\r\n" yields -1
    // and an empty line. That makes eight lines for Inbox, one record with index 0; the single
    // line of Cut is too short for a second.
    EXPECT_EQ(data.folderSettings->GetFolderMaxIndex(), 0);
    EXPECT_TRUE(data.counterRules().countsAllMails("Inbox\\"));

    EXPECT_EQ(data.filterRules->lines().size(), 6);
    // Work deletes on its server, so it is scanned fully: off the checked list and its file.
    EXPECT_EQ(data.registries->checkedAccounts(), QList<QByteArray>({"Home"}));
    // The file is rewritten during the login, not just the list in memory.
    EXPECT_EQ(read("CheckedAccounts.dat"), "Home\r\n");
    EXPECT_EQ(data.registries->receiptLines().size(), 4);
    EXPECT_TRUE(data.registries->IsQueuedForServerDelete("bob@x.org", "45000.5", "id8"));
    EXPECT_EQ(data.registries->unreadLines().size(), 4);
    EXPECT_EQ(GetTemplateText(data.templateList, "Thanks"), "Thank you.\r\nBye\r\n");
    EXPECT_EQ(data.calendarEntryList, ByteLines({"c1", "c2"}));

    QList<ContactRecord> contacts;
    ASSERT_TRUE(data.contacts->Walk(contacts));
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].name(), "Bob");
    EXPECT_EQ(contacts[0].field(ContactField::Mail), "bob@x.org");
    EXPECT_EQ(records(), 3);
    EXPECT_GT(data.mailStore->mailDatSize(), 0);
}

TEST_F(OpenUserDataTest, StartPasswordAndShortSetupIni)
{
    struct Case {
        const char* name;
        QByteArray setup;
        QByteArray typed;
        OpenUserDataResult::Outcome outcome;
        QByteArray programPassword;
        int storeChecks;
    };
    const Case cases[] = {
        {"exactly 25 lines: typed password ignored", setupIni(25, 19, "True"), "x",
         OpenUserDataResult::Outcome::Opened, "", 1},
        {"19 lines: no line 19, no test", setupIni(19, 18, "True"), "", OpenUserDataResult::Outcome::Opened, "", 0},
        {"line 25 empty", setupIni(59), "x", OpenUserDataResult::Outcome::Opened, "", 0},
        {"right password", setupIni(59, 25, "v:sesam"), "sesam", OpenUserDataResult::Outcome::Opened, "sesam", 0},
        {"line 25 not a verifier", setupIni(59, 25, "sesam"), "sesam",
         OpenUserDataResult::Outcome::WrongPassword, "", 0},
        {"wrong password", setupIni(59, 25, "v:sesam"), "Sesam", OpenUserDataResult::Outcome::WrongPassword, "", 0},
    };
    write("Mail.dat", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("Setup.ini", c.setup);
        // The cases share one session and a wrong password leaves this flag set, so it is cleared
        // to make the later check speak for the current case alone.
        session.setStartupAborted(false);
        prompt.shown.clear();
        hooks.storeChecks = 0;
        const auto r = open(c.typed);
        EXPECT_EQ(r.outcome, c.outcome);
        // The wrong passwords come after the right one, so a "sesam" left over from the earlier
        // login would be noticed here.
        EXPECT_EQ(session.programPassword(), c.programPassword);
        EXPECT_EQ(hooks.storeChecks, c.storeChecks);
        const bool wrong = c.outcome == OpenUserDataResult::Outcome::WrongPassword;
        EXPECT_EQ(session.startupAborted(), wrong);
        EXPECT_EQ(prompt.shown, wrong ? QStringList{"Wrong Password"} : QStringList{});
        // Even after a wrong password every list of the login is there; the store is opened
        // only with the right one.
        EXPECT_TRUE(data.contacts->isOpen());
        EXPECT_EQ(data.mailStore->isOpen(), !wrong);
    }
}

// The login finishes the interrupted rename before it looks for a password. Reading only the
// absent Setup.ini would let anyone in, because a missing file means no start password.
TEST_F(OpenUserDataTest, SettingsLeftInTheirWorkFileStillHoldTheStartPassword)
{
    // A settings save stopped between writing Setup2.ini and its rename.
    write("Setup2.ini", setupIni(59, 25, "v:sesam"));
    EXPECT_EQ(open("other").outcome, OpenUserDataResult::Outcome::WrongPassword);
    // The settings are moved into place even though this login is then refused.
    EXPECT_EQ(read("Setup.ini"), setupIni(59, 25, "v:sesam"));
    EXPECT_FALSE(exists("Setup2.ini"));
}

// After a wrong password the models exist but must not write: they were not opened with the right
// key, and a save could replace good files with incomplete data. Each model is asked to save and
// the files are compared.
TEST_F(OpenUserDataTest, WrongPasswordRefusesEverySave)
{
    write("Setup.ini", setupIni(59, 25, "v:sesam"));
    write("CheckedAccounts.dat", "A\r\n");
    TMailAccount a;
    a.AccountName = "A";
    const QByteArray accountFile = JoinLines(AccountStore::AccountToLines(a));
    write("MailAccount.dat", accountFile);
    makeStore(1, "sesam");
    const QByteArray index = read("MailHead.dat");
    ASSERT_EQ(open("nope").outcome, OpenUserDataResult::Outcome::WrongPassword);
    EXPECT_TRUE(data.mailStore->programPassword().isEmpty());
    {
        LockGuard lock(app.locks.mailIndex);
        EXPECT_FALSE(data.mailStore->SaveMailIndex().ok);
    }
    // Adding to the list in memory still works; only the save is refused, and no Address.dat
    // appears.
    data.collectedAddresses.AddCollectedAddress("x@y.org");
    EXPECT_FALSE(data.collectedAddresses.SaveCollectedAddresses().ok);
    EXPECT_FALSE(exists("Address.dat"));
    // Server deletion switched on for A (nothing saved): taking A off the list is refused.
    a.DeleteAfterDays = 3;
    data.accounts->setLines(AccountStore::AccountToLines(a));
    EXPECT_FALSE(RefreshCheckedAccounts(data).ok);
    // The refused refresh leaves the list in memory as it was, so it still agrees with the file.
    EXPECT_TRUE(data.registries->IsAccountChecked("A"));
    EXPECT_EQ(read("CheckedAccounts.dat"), "A\r\n");
    // The login's models refuse as well: contacts, accounts, folder settings, registries.
    ContactRecord bob;
    bob.setField(ContactField::Name, "Bob");
    EXPECT_FALSE(data.contacts->FindAndOverwrite(bob));
    // QFileInfo gives size 0 for an empty and for a missing file, so this says only that no
    // contact was written.
    EXPECT_EQ(QFileInfo(session.filePath("Contact.dat")).size(), 0);
    EXPECT_FALSE(data.accounts->SaveAccount(a).ok);
    EXPECT_FALSE(data.folderSettings->AddFolderSettings("Inbox\\").ok);
    EXPECT_FALSE(data.registries->AddReceiptRequest("id", "b@x.org", "S", "a@x.org").ok);
    // Of the three, only MailAccount.dat may exist, because the test wrote it itself. The other
    // two would appear only if a refused save had created them.
    for (const char* name : {"MailAccount.dat", "FolderSettings.dat", "ReceiptAddr.dat"})
        EXPECT_EQ(exists(name), QByteArray(name) == "MailAccount.dat") << name;
    EXPECT_EQ(read("MailAccount.dat"), accountFile);
    // Releasing the models is a further chance for the store to write its index, so MailHead.dat
    // is compared after this and not before.
    data.reset();
    EXPECT_EQ(read("MailHead.dat"), index);
}

TEST_F(OpenUserDataTest, WrongPasswordLeavesTheJournalForTheRightOne)
{
    // Mails filed through the journal, then a crash: MailHead.dat holds one mail, the journal two.
    write("Setup.ini", setupIni(59, 25, "v:sesam"));
    makeStore(1, "sesam");
    const QList<TMailFile> filed = fileThroughJournalAndCrash(2, "sesam");
    const QMap<QString, QByteArray> before = snapshot();
    // Makes sure the crash really left a journal; without one the comparison further down would
    // compare two empty values and pass.
    ASSERT_TRUE(before.contains("MailHead.jnl"));
    ASSERT_EQ(open("Sesam").outcome, OpenUserDataResult::Outcome::WrongPassword);
    EXPECT_FALSE(data.mailStore->isOpen());
    // The comparison follows the reset so that anything written while the store is released is
    // caught too.
    data.reset();
    EXPECT_EQ(snapshot()["MailHead.jnl"], before["MailHead.jnl"]);
    EXPECT_EQ(snapshot()["MailHead.dat"], before["MailHead.dat"]);
    // The next login with the right password finds all three mails and their unread marks.
    session.setStartupAborted(false);
    ASSERT_TRUE(open("sesam").opened());
    // One mail from MailHead.dat and two replayed from the journal.
    EXPECT_EQ(records(), 3);
    EXPECT_TRUE(data.registries->IsUnread(filed[0]));
    EXPECT_TRUE(data.registries->IsUnread(filed[1]));
}

TEST_F(OpenUserDataTest, DatabaseCheckAtStartKeepsTheJournalsUnreadMarks)
{
    // The check's own store replays the journal too; the login's store must still find the
    // unread marks, also when the check repairs the store (which folds the journal in).
    struct YesPrompt : UserPrompt {
        PromptAnswer ask(const QString&, PromptButtons buttons) override
        {
            // Messages get Ok and questions get Yes, so that the repair is agreed to.
            return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Yes;
        }
    };
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "damaged store, repaired" : "sound store");
        // The second round starts from an empty profile; otherwise the mails and marks of the
        // first would change the counts.
        for (const QString& name : QDir(session.dataFolder()).entryList(QDir::Files))
            QFile::remove(session.filePath(name));
        write("Setup.ini", setupIni(59, 19, "True"));
        makeStore(2);
        if (repair) {
            // The newest record's end lies past the end of Mail.dat: the repair drops it.
            ByteLines head;
            ASSERT_TRUE(ReadLineFile(session.filePath("MailHead.dat"), head));
            head[8] = "99999999";
            write("MailHead.dat", JoinLines(head));
        }
        const QList<TMailFile> filed = fileThroughJournalAndCrash(2);
        ProgramUserDataHooks real;
        YesPrompt yes;
        // Only the repair needs the program's own hooks. In the sound round the test hooks
        // suffice, since the check's store has already been opened on the same files by then.
        const auto r = repair ? OpenUserData(data, {}, real, yes) : open();
        ASSERT_TRUE(r.opened());
        // Two mails from the index and two from the journal make 4; the repair drops the damaged
        // one, leaving 3.
        EXPECT_EQ(records(), repair ? 3 : 4);
        EXPECT_TRUE(data.registries->IsUnread(filed[0]));
        EXPECT_TRUE(data.registries->IsUnread(filed[1]));
        ByteLines onDisk;
        ASSERT_TRUE(ReadLineFile(session.filePath("UnRead.dat"), onDisk));
        // Two unread mails at four lines each. More would mean that replaying the journal twice
        // had entered the marks twice.
        EXPECT_EQ(onDisk.size(), 2 * 4);
        // Lets go of the store before the next round deletes and rewrites its files.
        data.reset();
    }
}

TEST_F(OpenUserDataTest, DatabaseCheckRunsOnItsOwnIndexBeforeTheLogin)
{
    write("Setup.ini", setupIni(59, 19, "True"));
    makeStore(2);
    ASSERT_TRUE(open().opened());
    EXPECT_EQ(hooks.storeChecks, 1);
    // The check sees a loaded index and an open Mail.dat, although it runs before the login's own
    // store is opened.
    EXPECT_EQ(hooks.recordsSeenByCheck, 2);
    EXPECT_TRUE(hooks.bodyOpenInCheck);
    EXPECT_EQ(records(), 2);
    EXPECT_TRUE(data.mailStore->isOpen());
    write("Setup.ini", setupIni(20, 19, "true"));  // only "True" is true
    ASSERT_TRUE(open().opened());
    // Still 1 from the first login: "true" in small letters does not switch the check on.
    EXPECT_EQ(hooks.storeChecks, 1);
}

// Damages one file per case and expects the login to stop at that step, name it in the message,
// drop what earlier steps had loaded and leave the folder as it was.
TEST_F(OpenUserDataTest, FailureEndsTheLoginWritingNothing)
{
    struct Case { const char* step; std::function<void()> damage; };
    // The step text must equal failedStep exactly. Several cases put a directory where a file
    // belongs: it exists, so it does not pass for a missing file, but it cannot be read as one.
    // Contact.dat is one byte longer than a whole record.
    const Case cases[] = {
        {"Contact.dat", [&] { write("Contact.dat", QByteArray(kContactRecordSize + 1, 'c')); }},
        // An account block whose signature count points past the end, one cut off, one whose
        // port is no number: the lookups could not read them, so the login ends at their step.
        {"MailAccount.dat", [&] {
             TMailAccount a;
             a.AccountName = "A";
             ByteLines l = AccountStore::AccountToLines(a);
             l[32] = "5";
             write("MailAccount.dat", JoinLines(l));
         }},
        {"MailAccount.dat", [&] { write("MailAccount.dat", JoinLines(ByteLines(20, "x"))); }},
        {"MailAccount.dat", [&] {
             TMailAccount a;
             a.AccountName = "A";
             ByteLines l = AccountStore::AccountToLines(a);
             l[9] = "port";
             write("MailAccount.dat", JoinLines(l));
         }},
        {"MailAccount.dat", [&] { QDir().mkpath(session.filePath("MailAccount.dat")); }},
        {"FolderSettings.dat", [&] { QDir().mkpath(session.filePath("FolderSettings.dat")); }},
        {"ReceiptAddr.dat", [&] { QDir().mkpath(session.filePath("ReceiptAddr.dat")); }},
        {"UnRead.dat", [&] { QDir().mkpath(session.filePath("UnRead.dat")); }},
        {"MailHead.dat", [&] { QDir().mkpath(session.filePath("MailHead.dat")); }},
        {"Actions.dat", [&] { QDir().mkpath(session.filePath("Actions.dat")); }},
        {"Setup.ini", [&] { QDir().mkpath(session.filePath("Setup.ini")); }},
        {"Address.dat", [&] { QDir().mkpath(session.filePath("Address.dat")); }},
        {"temp directory", [&] { write("temp", "a file"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        test::ScratchHome caseHome;
        Session s(app, caseHome.path() + "/P", QByteArray());
        UserData d(s);
        QDir().mkpath(caseHome.path() + "/P");
        // A complete unread entry, and below it a complete folder record. With these on disk, the
        // empty models checked at the end show that loaded data was dropped and not that there was
        // nothing to load.
        caseHome.write("P/UnRead.dat", "S\r\nF\r\n1\r\nid\r\n");
        caseHome.write("P/FolderSettings.dat", "Inbox\\\r\n-1\r\n-1\r\n\r\nfalse\r\nfalse\r\nTrue\r\nTrue\r\n");
        // The damage is made in the fixture's profile; move it over.
        QDir(session.dataFolder()).removeRecursively();
        QDir().mkpath(session.dataFolder());
        c.damage();
        for (const QFileInfo& fi : QDir(session.dataFolder()).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            // QFile::rename does not overwrite, so a file written above under the same name has to
            // go first.
            QFile::remove(s.filePath(fi.fileName()));
            ASSERT_TRUE(QFile::rename(fi.absoluteFilePath(), s.filePath(fi.fileName())));
        }
        // The temp directory is left out, so a login that makes it before failing still compares
        // equal. A plain file named temp is kept in, because it is the damage of the last case.
        auto snap = [&] {
            QMap<QString, QByteArray> files;
            for (const QFileInfo& fi : QDir(s.dataFolder()).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
                if (fi.fileName() != "temp" || fi.isFile())
                    files[fi.fileName()] = fi.isDir() ? QByteArray("<dir>") : caseHome.read("P/" + fi.fileName());
            return files;
        };
        const auto before = snap();
        RecordingPrompt p;
        const auto r = OpenUserData(d, {}, hooks, p);
        EXPECT_EQ(r.outcome, OpenUserDataResult::Outcome::Failed);
        EXPECT_EQ(r.failedStep, QString::fromLatin1(c.step));
        EXPECT_EQ(p.shown, QStringList{QStringLiteral("Failure at ") + c.step});
        EXPECT_TRUE(s.startupAborted());
        EXPECT_TRUE(d.registries->unreadLines().isEmpty());
        // -1 is the highest index of an empty list.
        EXPECT_EQ(d.folderSettings->GetFolderMaxIndex(), -1);
        EXPECT_EQ(d.accounts->GetAccountMaxIndex(), -1);
        EXPECT_FALSE(d.contacts->isOpen());
        EXPECT_FALSE(d.mailStore->isOpen());
        // The address is accepted in memory, but the save must be refused; the comparison of files
        // that follows would also show an Address.dat made here.
        d.collectedAddresses.AddCollectedAddress("a@b.c");
        EXPECT_FALSE(d.collectedAddresses.SaveCollectedAddresses().ok);
        EXPECT_EQ(snap(), before);  // no file made or changed
    }
}

TEST_F(OpenUserDataTest, CollectedAddressesRoundTrip)
{
    ASSERT_TRUE(open().opened());
    auto& list = data.collectedAddresses;
    EXPECT_TRUE(list.AddCollectedAddress("b@x.org"));
    EXPECT_TRUE(list.AddCollectedAddress("A@y.org"));
    EXPECT_FALSE(list.AddCollectedAddress("a@Y.org"));  // same apart from case
    // The line end is cut off before storing, as the list checked after loading shows. Kept, it
    // would break the form of one line per address.
    EXPECT_TRUE(list.AddCollectedAddress("c@z.org\r\n"));
    list.setCollectAddresses(false);
    EXPECT_FALSE(list.AddCollectedAddress("d@z.org"));
    ASSERT_TRUE(list.SaveCollectedAddresses().ok);
    const QByteArray text = "A@y.org\r\nb@x.org\r\nc@z.org\r\n";
    EXPECT_EQ(read("Address.dat"), EncryptText(GetFixedKeys().addressList, text));
    // The encryption leaves line ends in place, so the encrypted file can still be split into
    // lines.
    EXPECT_EQ(SplitLines(read("Address.dat")).size(), 3);  // still one line per address
    list.clear();
    ASSERT_TRUE(list.LoadCollectedAddresses());
    EXPECT_EQ(list.entries(), ByteLines({"A@y.org", "b@x.org", "c@z.org"}));

    // A byte 127 comes back as a blank; an empty list gives an empty file.
    write("Address.dat", CollectedAddressList::EncodeFile({"x\x7fy@q.org"}));
    ASSERT_TRUE(list.LoadCollectedAddresses());
    EXPECT_EQ(list.entries(), ByteLines({"x y@q.org"}));
    list.clear();
    ASSERT_TRUE(list.SaveCollectedAddresses().ok);
    EXPECT_TRUE(exists("Address.dat"));
    EXPECT_EQ(read("Address.dat"), QByteArray());
    QFile::remove(session.filePath("Address.dat"));
    // A missing file is no error; it loads as an empty list.
    ASSERT_TRUE(list.LoadCollectedAddresses());
    EXPECT_EQ(list.size(), 0);
}

}  // namespace

namespace {

// The program's own hooks: the real verifier and the store test at start.
TEST_F(OpenUserDataTest, ProgramHooksVerifierAndStoreTest)
{
    ProgramUserDataHooks real;
    struct Case { QByteArray line; QByteArray typed; bool opens; };
    // The trailing blank in the second row counts, since passwords are not trimmed. The third row
    // checks that a password beyond ASCII is compared by its UTF-8 bytes.
    const Case cases[] = {
        {MakeStartPasswordVerifier("sesam"), "sesam", true},
        {MakeStartPasswordVerifier("sesam"), "sesam ", false},
        {MakeStartPasswordVerifier("pässwört"), QStringLiteral("pässwört").toUtf8(), true},
        // A damaged verifier matches nothing.
        {"pbkdf2-sha256$abc$x$y", "sesam", false},
    };
    for (const Case& c : cases) {
        write("Setup.ini", setupIni(59, 25, c.line));
        session.setStartupAborted(false);
        const auto r = OpenUserData(data, c.typed, real, prompt);
        EXPECT_EQ(r.opened(), c.opens) << c.line.toStdString();
        EXPECT_EQ(session.programPassword(), c.opens ? c.typed : QByteArray());
    }

    // A body file shorter than the index says: the start test finds it and makes the safety copy.
    session.setStartupAborted(false);
    makeStore(2);
    // MailHead.dat still lists two mails whose bodies are now gone.
    write("Mail.dat", "");
    write("Setup.ini", setupIni(59, 19, "True"));
    prompt.shown.clear();
    // The damage is reported through the prompt but does not stop the login.
    ASSERT_TRUE(OpenUserData(data, {}, real, prompt).opened());
    EXPECT_FALSE(prompt.shown.isEmpty());
    EXPECT_TRUE(QFileInfo(session.filePath("BackupChk")).isDir());
}

}  // namespace

// A start password in the old form (line 25 scrambled with the start-password key) opens the
// profile with the right password, and the line is replaced by the salted verifier then; every
// other line of Setup.ini stays as it was.
TEST_F(OpenUserDataTest, OldFormStartPasswordIsReplacedByTheVerifier)
{
    ProgramUserDataHooks real;
    ByteLines lines(59);
    for (int i = 0; i < 59; ++i)
        lines[i] = "line " + QByteArray::number(i);
    lines[25] = EncryptText(GetFixedKeys().startPassword, "s\xC3\xA9same 7");
    const QByteArray oldForm = JoinLines(lines);
    write("Setup.ini", oldForm);

    // A wrong password fails and changes nothing.
    for (const QByteArray& typed : {QByteArray("same 7"), QByteArray(), QByteArray("s\xC3\xA9same 8")}) {
        session.setStartupAborted(false);
        EXPECT_EQ(OpenUserData(data, typed, real, prompt).outcome, OpenUserDataResult::Outcome::WrongPassword);
        // The replacement happens only after the password has been accepted; a failed attempt must
        // leave the file byte for byte.
        EXPECT_EQ(read("Setup.ini"), oldForm);
    }

    session.setStartupAborted(false);
    ASSERT_TRUE(OpenUserData(data, "s\xC3\xA9same 7", real, prompt).opened());
    EXPECT_EQ(session.programPassword(), "s\xC3\xA9same 7");
    const ByteLines now = SplitLines(read("Setup.ini"));
    ASSERT_EQ(now.size(), 59);
    EXPECT_TRUE(now[25].startsWith("pbkdf2-sha256$"));
    EXPECT_TRUE(CheckStartPassword(now[25], "s\xC3\xA9same 7"));
    ByteLines others = now;
    others[25] = lines[25];
    EXPECT_EQ(JoinLines(others), oldForm);
    EXPECT_FALSE(exists("Setup2.ini"));

    // From now on the verifier decides.
    session.setStartupAborted(false);
    EXPECT_EQ(OpenUserData(data, "same 7", real, prompt).outcome, OpenUserDataResult::Outcome::WrongPassword);
    session.setStartupAborted(false);
    EXPECT_TRUE(OpenUserData(data, "s\xC3\xA9same 7", real, prompt).opened());
    // A verifier is salted, so writing it anew would give a different line even for the same
    // password. Equality shows that the second login left it alone.
    EXPECT_EQ(SplitLines(read("Setup.ini"))[25], now[25]);
}

TEST_F(OpenUserDataTest, UnreadMarksCarriedByTheJournalReachUnReadDat)
{
    // A check that filed two unread mails and one read mail, then crashed: Mail.dat and the
    // journal are on disk, MailHead.dat and UnRead.dat never got them.
    QList<TMailFile> mails;
    QByteArray body, journal;
    {
        MailStore store(session.dataFolder(), QByteArray(), app.locks);
        ASSERT_TRUE(store.Open());
        for (int i = 0; i < 3; ++i) {
            TMailFile mail;
            mail.Subject = "New " + QByteArray::number(i);
            mail.FromAddress = "a@b.c";
            mail.MailId = "0001new" + QByteArray::number(i);
            mail.MailDate = 45100.25 + i;
            mail.Folder = "Inbox\\";
            ASSERT_TRUE(store.AppendStreamToMailDat(mail, QByteArray("Subject: x\r\n\r\nbody\r\n")));
            LockGuard index(app.locks.mailIndex);
            store.InsertMailHead(mail, IndexSave::Journal, i != 1);
            ASSERT_TRUE(store.lastSaveResult());
            mails.append(mail);
        }
        // Both files are read while the store is still open, before its destructor can fold the
        // journal into the index. They are written back after the scope ends.
        body = read("Mail.dat");
        journal = read("MailHead.jnl");
    }
    // Whatever the closing store wrote here is removed, so the journal is the only place left that
    // knows the three mails and their marks.
    QFile::remove(session.filePath("MailHead.dat"));
    QFile::remove(session.filePath("UnRead.dat"));
    write("Mail.dat", body);
    write("MailHead.jnl", journal);

    ASSERT_TRUE(open().opened());
    EXPECT_EQ(records(), 3);
    EXPECT_TRUE(data.registries->IsUnread(mails[0]));
    // The second mail was filed as read (`i != 1` is false for it), so the replay must keep the
    // flag of each mail and not mark them all.
    EXPECT_FALSE(data.registries->IsUnread(mails[1]));
    EXPECT_TRUE(data.registries->IsUnread(mails[2]));
    ByteLines onDisk;
    ASSERT_TRUE(ReadLineFile(session.filePath("UnRead.dat"), onDisk));
    // Mails 0 and 2 are unread, at four lines each. The marks reach the file during the login
    // itself, before any save is asked for.
    EXPECT_EQ(onDisk.size(), 2 * 4);
    // The login connected the journal to UnRead.dat: a save clears it.
    {
        LockGuard index(app.locks.mailIndex);
        ASSERT_TRUE(data.mailStore->SaveMailIndex());
    }
    EXPECT_FALSE(exists("MailHead.jnl"));
}
