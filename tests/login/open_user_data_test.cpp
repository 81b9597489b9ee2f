// OpenUserData on real profile folders, and the collected addresses.
#include "core/base/linefile.h"
#include "core/base/scramblers.h"
#include "core/login/user_data.h"
#include "core/profile/start_password.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

struct RecordingPrompt : UserPrompt {
    QStringList shown;
    PromptAnswer ask(const QString& text, PromptButtons) override { shown << text; return PromptAnswer::Ok; }
};

// A verifier stand-in: "v:" and the password.
struct TestHooks : UserDataHooks {
    QStringList serverDeletion;
    int storeChecks = 0;
    int recordsSeenByCheck = -1;
    bool bodyOpenInCheck = false;
    QStringList accountsWithServerDeletion(const UserData&) override { return serverDeletion; }
    bool checkStartPassword(const QByteArray& line, const QByteArray& password) override
    {
        return line.startsWith("v:") && line.mid(2) == password;
    }
    void checkStoreAtStart(MailStore& store, UserPrompt&) override
    {
        ++storeChecks;
        LockGuard index(store.locks().mailIndex);
        recordsSeenByCheck = store.mailHeadCount();
        bodyOpenInCheck = store.isOpen();
    }
};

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
    // A real store of `n` mails keyed with `password`.
    void makeStore(int n, const QByteArray& password = {})
    {
        MailStore store(session.dataFolder(), password, app.locks);
        ASSERT_TRUE(store.Open());
        for (int i = 0; i < n; ++i) {
            TMailFile mail;
            mail.Subject = "Subject " + QByteArray::number(i);
            mail.FromAddress = "a@b.c";
            mail.MailId = "0001id" + QByteArray::number(i);
            mail.MailDate = 45000 + i;
            mail.Folder = "Inbox\\";
            ASSERT_TRUE(store.AppendStreamToMailDat(mail, QByteArray("Subject: x\r\n\r\nbody\r\n")));
            LockGuard index(app.locks.mailIndex);
            store.InsertMailHead(mail, IndexSave::None);
        }
        ASSERT_TRUE(store.Close().ok);
    }
    int records()
    {
        LockGuard index(app.locks.mailIndex);
        return data.mailStore->mailHeadCount();
    }
    OpenUserDataResult open(const QByteArray& typed = {}) { return OpenUserData(data, typed, hooks, prompt); }
    // Every file below the profile with its bytes.
    QMap<QString, QByteArray> snapshot()
    {
        QMap<QString, QByteArray> files;
        const QDir dir(session.dataFolder());
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            files[fi.fileName()] = fi.isDir() ? QByteArray("<dir>") : home.read("Anna/" + fi.fileName());
        return files;
    }

    test::ScratchHome home;
    AppState app;
    Session session;
    UserData data;
    TestHooks hooks;
    RecordingPrompt prompt;
};

TEST_F(OpenUserDataTest, EmptyProfile)
{
    const auto r = open("typed but unused");
    EXPECT_TRUE(r.opened());
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(session.startupAborted());
    EXPECT_TRUE(session.programPassword().isEmpty());
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(data.collectedAddresses.size(), 0);
    for (const char* name : {"Contact.dat", "Mail.dat"}) {
        const QFileInfo fi(session.filePath(name));
        ASSERT_TRUE(fi.exists()) << name;
        EXPECT_EQ(fi.size(), 0);
        EXPECT_EQ(fi.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
    EXPECT_TRUE(data.contactFile.isOpen() && data.contactFile.isWritable());
    EXPECT_TRUE(data.mailStore->isOpen());
    EXPECT_TRUE(QFileInfo(session.filePath("temp")).isDir());
    EXPECT_EQ(hooks.storeChecks, 0);
}

TEST_F(OpenUserDataTest, ListsLoadAsLinesWithAnyLineEnd)
{
    write("FolderSettings.dat", "Inbox\r\n-1\n-1\rx\r\n");
    write("UnRead.dat", "S\r\nF\r\n45000.5\r\nid1\r\n");
    write("Contact.dat", QByteArray(2 * ContactRecordSize, 'c'));
    makeStore(3);
    ASSERT_TRUE(open().opened());
    EXPECT_EQ(data.folderSettingsList, ByteLines({"Inbox", "-1", "-1", "x"}));
    EXPECT_EQ(data.unreadRegistry.size(), 4);
    EXPECT_EQ(records(), 3);
    EXPECT_EQ(data.contactFile.size(), 2 * ContactRecordSize);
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
        session.setStartupAborted(false);
        prompt.shown.clear();
        hooks.storeChecks = 0;
        const auto r = open(c.typed);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(session.programPassword(), c.programPassword);
        EXPECT_EQ(hooks.storeChecks, c.storeChecks);
        const bool wrong = c.outcome == OpenUserDataResult::Outcome::WrongPassword;
        EXPECT_EQ(session.startupAborted(), wrong);
        EXPECT_EQ(prompt.shown, wrong ? QStringList{"Wrong Password"} : QStringList{});
        // Even after a wrong password every list and both files of the login are there.
        EXPECT_TRUE(data.contactFile.isOpen());
        EXPECT_TRUE(data.mailStore->isOpen());
    }
}

TEST_F(OpenUserDataTest, WrongPasswordRefusesEverySave)
{
    write("Setup.ini", setupIni(59, 25, "v:sesam"));
    write("CheckedAccounts.dat", "A\r\n");
    makeStore(1, "sesam");
    const QByteArray index = read("MailHead.dat");
    ASSERT_EQ(open("nope").outcome, OpenUserDataResult::Outcome::WrongPassword);
    EXPECT_TRUE(data.mailStore->programPassword().isEmpty());
    {
        LockGuard lock(app.locks.mailIndex);
        EXPECT_FALSE(data.mailStore->SaveMailIndex().ok);
    }
    data.collectedAddresses.AddCollectedAddress("x@y.org");
    EXPECT_FALSE(data.collectedAddresses.SaveCollectedAddresses().ok);
    EXPECT_FALSE(exists("Address.dat"));
    EXPECT_FALSE(RefreshCheckedAccounts(data, {"A"}).ok);
    EXPECT_EQ(read("CheckedAccounts.dat"), "A\r\n");
    data.reset();
    EXPECT_EQ(read("MailHead.dat"), index);
}

TEST_F(OpenUserDataTest, DatabaseCheckRunsOnItsOwnIndexBeforeTheLogin)
{
    write("Setup.ini", setupIni(59, 19, "True"));
    makeStore(2);
    ASSERT_TRUE(open().opened());
    EXPECT_EQ(hooks.storeChecks, 1);
    EXPECT_EQ(hooks.recordsSeenByCheck, 2);
    EXPECT_TRUE(hooks.bodyOpenInCheck);
    EXPECT_EQ(records(), 2);
    EXPECT_TRUE(data.mailStore->isOpen());
    write("Setup.ini", setupIni(20, 19, "true"));  // only "True" is true
    ASSERT_TRUE(open().opened());
    EXPECT_EQ(hooks.storeChecks, 1);
}

TEST_F(OpenUserDataTest, FailureEndsTheLoginWritingNothing)
{
    struct Case { const char* step; std::function<void()> damage; };
    const Case cases[] = {
        {"Contact.dat", [&] { write("Contact.dat", QByteArray(ContactRecordSize + 1, 'c')); }},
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
        caseHome.write("P/UnRead.dat", "S\r\nF\r\n1\r\nid\r\n");
        caseHome.write("P/FolderSettings.dat", "Inbox\r\n");
        // The damage is made in the fixture's profile; move it over.
        QDir(session.dataFolder()).removeRecursively();
        QDir().mkpath(session.dataFolder());
        c.damage();
        for (const QFileInfo& fi : QDir(session.dataFolder()).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
            QFile::rename(fi.absoluteFilePath(), s.filePath(fi.fileName()));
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
        EXPECT_TRUE(d.unreadRegistry.isEmpty());
        EXPECT_TRUE(d.folderSettingsList.isEmpty());
        EXPECT_FALSE(d.contactFile.isOpen());
        EXPECT_FALSE(d.mailStore->isOpen());
        d.collectedAddresses.AddCollectedAddress("a@b.c");
        EXPECT_FALSE(d.collectedAddresses.SaveCollectedAddresses().ok);
        EXPECT_EQ(snap(), before);  // no file made or changed
    }
}

TEST_F(OpenUserDataTest, RefreshCheckedAccountsTakesServerDeletionAccountsOff)
{
    write("CheckedAccounts.dat", "Home\r\nWork\r\n");
    hooks.serverDeletion = {"Work"};
    ASSERT_TRUE(open().opened());
    EXPECT_EQ(data.checkedAccountList, ByteLines({"Home"}));
    EXPECT_EQ(read("CheckedAccounts.dat"), "Home\r\n");
}

TEST_F(OpenUserDataTest, CollectedAddressesRoundTrip)
{
    ASSERT_TRUE(open().opened());
    auto& list = data.collectedAddresses;
    EXPECT_TRUE(list.AddCollectedAddress("b@x.org"));
    EXPECT_TRUE(list.AddCollectedAddress("A@y.org"));
    EXPECT_FALSE(list.AddCollectedAddress("a@Y.org"));  // same apart from case
    EXPECT_TRUE(list.AddCollectedAddress("c@z.org\r\n"));
    list.setCollectAddresses(false);
    EXPECT_FALSE(list.AddCollectedAddress("d@z.org"));
    ASSERT_TRUE(list.SaveCollectedAddresses().ok);
    const QByteArray text = "A@y.org\r\nb@x.org\r\nc@z.org\r\n";
    EXPECT_EQ(read("Address.dat"), EncryptText(GetFixedKeys().addressList, text));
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
    const Case cases[] = {
        {MakeStartPasswordVerifier("sesam"), "sesam", true},
        {MakeStartPasswordVerifier("sesam"), "sesam ", false},
        {MakeStartPasswordVerifier("pässwört"), QStringLiteral("pässwört").toUtf8(), true},
        // An old scrambled line is never decoded: a wrong password, whatever is typed.
        {EncryptText(GetFixedKeys().startPassword, "sesam"), "sesam", false},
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
    write("Mail.dat", "");
    write("Setup.ini", setupIni(59, 19, "True"));
    prompt.shown.clear();
    ASSERT_TRUE(OpenUserData(data, {}, real, prompt).opened());
    EXPECT_FALSE(prompt.shown.isEmpty());
    EXPECT_TRUE(QFileInfo(session.filePath("BackupChk")).isDir());
}

}  // namespace
