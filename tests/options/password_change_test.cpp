// The program password set, changed and removed on real profiles: every mail and contact reads
// back under the new password only; a change that fails or is killed at any step leaves a profile
// that opens with exactly one of the two passwords, with nothing lost.
#include "profile_fixture.h"

#include "core/base/fd_io.h"
#include "core/base/scramblers.h"
#include "core/startup/login_upkeep.h"
#include "core/store/mail_store_rewrite.h"
#include "core/upkeep/password_change.h"
#include "core/upkeep/upkeep_context.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Runs one change the way a login would: a LoginUpkeep is built around the login's data, its
// context goes to ChangeProgramPassword, and it is torn down when the result returns. The prompt
// stays null unless a test wants to see what the user is told.
PasswordChangeResult Change(ProfileFixture::Login& login, Settings& settings, const QByteArray& password,
                            ScriptedPrompt* prompt = nullptr)
{
    LoginUpkeep upkeep(*login.data, prompt);
    return ChangeProgramPassword(*login.data, upkeep.ctx, settings, password);
}

// Starts from the defaults and lets the profile's own settings file override them. It reads the
// disk at each call, so a test that changes the password several times begins every round with the
// settings the previous round wrote.
Settings LoadedSettings(const ProfileFixture& p)
{
    Settings s = Settings::Defaults(p.app.programFolder);
    LoadSettings(p.folder, p.app.programFolder, s);
    return s;
}

// Installs a file fault hook for the life of the object and puts an empty one in its place at the
// end, even when an ASSERT leaves the test early. The destructor does not bring back an earlier
// hook, so two of these must not be nested.
struct FaultScope {
    explicit FaultScope(FileFaultHook hook) { SetFileFaultHook(std::move(hook)); }
    ~FaultScope() { SetFileFaultHook({}); }
};

}  // namespace

TEST(PasswordAction, FromTheBoxAndTheTypedText)
{
    struct Case {
        bool ticked;
        const char* typed;
        const char* current;
        PasswordAction action;
    };
    // An empty text under a ticked box never removes a password: with "old" in force, ticked and
    // empty gives None. Only clearing the box removes it, and then the typed text does not matter,
    // as the row with "typed" shows.
    const Case cases[] = {
        {true, "new", "", PasswordAction::Set},     {true, "new", "old", PasswordAction::Set},
        {true, "", "old", PasswordAction::None},    {true, "", "", PasswordAction::None},
        {false, "", "old", PasswordAction::Remove}, {false, "typed", "old", PasswordAction::Remove},
        {false, "", "", PasswordAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecidePasswordAction(c.ticked, c.typed, c.current), c.action) << c.ticked << c.typed << c.current;
}

// The main road on a profile of 2,000 mails and 100 contacts: set, change, remove; after each,
// the next login opens with the new password only and reads every mail and contact back.
TEST(PasswordChange, SetChangeAndRemoveOnAFullProfile)
{
    ProfileFixture p;
    p.build(QByteArray(), 2000, 100);
    // Each step's "from" is the "to" of the step before, and the first matches the empty password
    // the profile is built with, so the steps depend on their order. The first password carries a
    // two-byte UTF-8 letter, so bytes outside ASCII go through the whole change too.
    const struct Step {
        QByteArray from, to;
    } steps[] = {{"", "first p\xC3\xA4ss"}, {"first p\xC3\xA4ss", "second"}, {"second", ""}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to.constData());
        {
            // The login lives in this inner block so that it is closed and destroyed before the
            // work files are checked and the same folder is opened again.
            ProfileFixture::Login login = p.open(step.from);
            ASSERT_TRUE(login.opened());
            Settings settings = LoadedSettings(p);
            const PasswordChangeResult r = Change(login, settings, step.to);
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_TRUE(r.committed);
            // The session, the mail store and the contact store each hold their own password or
            // key. All three have to move together, or the running login would read one part of
            // the profile with the wrong key.
            EXPECT_EQ(login.session->programPassword(), step.to);
            EXPECT_EQ(login.data->mailStore->programPassword(), step.to);
            EXPECT_EQ(login.data->contacts->currentKey(), ContactKey(step.to));
            // The running login reads everything under the new key at once.
            p.expectEverythingReadable(login);
            ASSERT_TRUE(login.data->mailStore->Close().ok);
        }
        for (const char* work : {"Mail.new", "MailHeadNew.dat", "ContactNew.dat", "PasswordChange.dat", "Mail.swap"})
            EXPECT_FALSE(p.exists(work)) << work;
        // Line 25 is the verifier of the new password (empty for none), never the password.
        const QByteArray line = p.setupLine(25);
        EXPECT_EQ(line.isEmpty(), step.to.isEmpty());
        EXPECT_TRUE(CheckStartPassword(line, step.to));
        // A search for empty bytes succeeds in any text, so this check only makes sense when there
        // is a password.
        if (!step.to.isEmpty())
            EXPECT_FALSE(line.contains(step.to));
        // The old password no longer opens the profile (unless both are "no password").
        if (step.from != step.to && !step.to.isEmpty())
            EXPECT_EQ(p.open(step.from).result.outcome, OpenUserDataResult::Outcome::WrongPassword);
        ProfileFixture::Login again = p.open(step.to);
        p.expectEverythingReadable(again);
    }
    // Without a password the contact fields are keyed with the default contact key, the index
    // lines are in clear.
    ContactStore raw(p.folder, QByteArray());
    ASSERT_TRUE(raw.Open());
    QList<ContactRecord> records;
    ASSERT_TRUE(raw.Walk(records));
    // QList::value gives a default record when the index is out of range, so a contact list that
    // came back too short fails this comparison instead of crashing the test.
    EXPECT_EQ(records.value(5).name(), QByteArray("Contact 5"));
    QByteArray head;
    ASSERT_TRUE(ReadWholeFile(p.folder + QStringLiteral("MailHead.dat"), head));
    EXPECT_TRUE(head.contains("Mail number 1999"));
}

TEST(PasswordChange, TheSamePasswordAgainOnlyRenewsTheVerifier)
{
    ProfileFixture p;
    p.build("same", 20, 3);
    const QByteArray before = p.setupLine(25);
    QByteArray body;
    ReadWholeFile(p.folder + QStringLiteral("Mail.dat"), body);
    ProfileFixture::Login login = p.open("same");
    Settings settings = LoadedSettings(p);
    const PasswordChangeResult r = Change(login, settings, "same");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QByteArray after;
    ReadWholeFile(p.folder + QStringLiteral("Mail.dat"), after);
    // Identical bytes before and after show that the mail body was not rewritten, while the
    // verifier line below must differ.
    EXPECT_EQ(after, body);
    EXPECT_NE(p.setupLine(25), before);  // a fresh salt
    // Two verifiers of one password differ in their text, so a verifier is tested with
    // CheckStartPassword and not by comparing it with an expected line.
    EXPECT_TRUE(CheckStartPassword(p.setupLine(25), "same"));
}

TEST(PasswordChange, RefusedWhileACheckOrSendRuns)
{
    ProfileFixture p;
    p.build("old", 10, 2);
    ProfileFixture::Login login = p.open("old");
    Settings settings = LoadedSettings(p);
    ScriptedPrompt prompt;
    PasswordChangeResult r;
    {
        // The store counts as busy for as long as this object lives. The block ends it right after
        // the refused change, which is why the result is declared outside.
        MailStore::TransferRun check(*login.data->mailStore);
        r = Change(login, settings, "new", &prompt);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.refusedBusy);
    // This has to be an ASSERT: the next line reads the first message, which an empty list does
    // not have.
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked.front().contains(QStringLiteral("sending/checking"))) << prompt.asked.front().toStdString();
    EXPECT_EQ(login.session->programPassword(), QByteArray("old"));
    EXPECT_FALSE(p.exists("ContactNew.dat"));
    EXPECT_FALSE(p.exists("PasswordChange.dat"));
    login.data->mailStore->Close();
    // The first login's store is closed before the folder is opened again. Holding the new login
    // through a pointer gives the check a named object to work on, which the bare return value of
    // open would not be, and it lives until the statement ends.
    p.expectEverythingReadable(*std::make_unique<ProfileFixture::Login>(p.open("old")));
}

TEST(PasswordChange, RefusedOnADamagedStoreWithNothingChanged)
{
    ProfileFixture p;
    p.build("old", 30, 3);
    // The body file lost its end: the newest records lie past it.
    QFile body(p.folder + QStringLiteral("Mail.dat"));
    ASSERT_TRUE(body.resize(body.size() / 2));
    ProfileFixture::Login login = p.open("old");
    // The shortened body does not stop the login itself. The damage surfaces in the change, which
    // has to notice it before it commits.
    ASSERT_TRUE(login.opened());
    Settings settings = LoadedSettings(p);
    const QByteArray contactsBefore = ReadFile(p.folder + QStringLiteral("Contact.dat"));
    const PasswordChangeResult r = Change(login, settings, "new");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.committed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("damaged"))) << r.error.toStdString();
    EXPECT_EQ(login.session->programPassword(), QByteArray("old"));
    EXPECT_EQ(ReadFile(p.folder + QStringLiteral("Contact.dat")), contactsBefore);
    EXPECT_TRUE(CheckStartPassword(p.setupLine(25), "old"));
    for (const char* work : {"ContactNew.dat", "PasswordChange.dat", "Mail.new"})
        EXPECT_FALSE(p.exists(work)) << work;
}

// A write that fails at each place of the change: the change reports it, and afterwards (in the
// same login and at the next) the profile is under exactly one key with nothing lost.
TEST(PasswordChange, AFailedWriteAnywhereLeavesOneKey)
{
    struct Case {
        const char* name;
        FileCall call;
        const char* file;      // the failing call's path ends with this
        bool newKeyInForce;    // after the failure
    };
    // The table is split by the commit. A failed sync of the contact copy, the journal or the
    // index work file comes before it, so "old" stays in force. A failed rename comes after it, so
    // "new" already counts although the change reports an error: for "body not renamed", ok is
    // false, committed is true and the session holds "new".
    const Case cases[] = {
        {"contact copy not synced", FileCall::SyncFile, "ContactNew.dat", false},
        {"journal not synced", FileCall::SyncFile, "PasswordChange.dat", false},
        {"index work file not synced", FileCall::SyncFile, "MailHeadNew.dat", false},
        {"body not renamed", FileCall::Rename, "Mail.dat", true},
        {"contact copy not renamed", FileCall::Rename, "Contact.dat", true},
        {"settings not renamed", FileCall::Rename, "Setup.ini", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFixture p;
        p.build("old", 60, 8);
        PasswordChangeResult r;
        {
            ProfileFixture::Login login = p.open("old");
            ASSERT_TRUE(login.opened());
            Settings settings = LoadedSettings(p);
            {
                // Zero lets a call go ahead and EIO makes it fail. The hook keeps no count, so
                // every matching call fails while the scope lasts, a repeated attempt included.
                // Files are matched by the end of their path: "Contact.dat" does not match
                // "ContactNew.dat".
                FaultScope fault([&](FileCall call, const QString& path) {
                    return call == c.call && path.endsWith(QLatin1String(c.file)) ? EIO : 0;
                });
                r = Change(login, settings, "new");
            }
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.error.isEmpty());
            EXPECT_EQ(r.committed, c.newKeyInForce);
            EXPECT_EQ(login.session->programPassword(), c.newKeyInForce ? QByteArray("new") : QByteArray("old"));
            // The fault scope has already ended here, so closing the store and the logins that
            // follow work with ordinary file calls.
            login.data->mailStore->Close();
        }
        const QByteArray good = c.newKeyInForce ? "new" : "old";
        const QByteArray bad = c.newKeyInForce ? "old" : "new";
        EXPECT_EQ(p.open(bad).result.outcome, OpenUserDataResult::Outcome::WrongPassword);
        ProfileFixture::Login again = p.open(good);
        p.expectEverythingReadable(again);
        // The work files are looked for only after the next logins. The failed change may leave
        // some behind, as long as opening the profile clears them.
        for (const char* work : {"ContactNew.dat", "PasswordChange.dat", "Mail.new", "Mail.swap"})
            EXPECT_FALSE(p.exists(work)) << work;
    }
}

// The child of KilledAtEveryStep: opens the profile, changes the password, and is killed at the
// step it is told.
TEST(PasswordChangeChild, KilledAtItsStep)
{
    const QString folder = qEnvironmentVariable("VEXO_PASSWORD_CHILD_FOLDER");
    // In an ordinary run of all tests the variable is not set and this test skips itself.
    if (folder.isEmpty())
        GTEST_SKIP() << "started by PasswordChange.KilledAtEveryStep";
    const QString step = qEnvironmentVariable("VEXO_PASSWORD_CHILD_STEP");
    AppState app;
    Session session(app, folder, QByteArray());
    UserData data(session);
    ProgramUserDataHooks hooks;
    ScriptedPrompt prompt;
    ASSERT_TRUE(OpenUserData(data, "old", hooks, prompt).opened());
    // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed: the disk stays as
    // it was at that step. A name other than the requested one does nothing and the change goes
    // on.
    auto killAt = [&](const char* name) {
        if (step == QLatin1String(name))
            std::raise(SIGKILL);
    };
    // Both observers refer to local variables of this test, so they must not be called once its
    // body has returned.
    SetPasswordChangeObserver([&](PasswordChangeStep s) {
        switch (s) {
        case PasswordChangeStep::ContactsWritten: killAt("ContactsWritten"); break;
        case PasswordChangeStep::JournalWritten: killAt("JournalWritten"); break;
        case PasswordChangeStep::StoreRekeyed: killAt("StoreRekeyed"); break;
        case PasswordChangeStep::ContactsInstalled: killAt("ContactsInstalled"); break;
        case PasswordChangeStep::SettingsWritten: killAt("SettingsWritten"); break;
        }
    });
    // These steps lie inside the store's rewrite, between JournalWritten and StoreRekeyed of the
    // outer change.
    MailStoreRewrite::setCommitObserver([&](MailStoreRewrite::CommitStep s) {
        switch (s) {
        case MailStoreRewrite::CommitStep::BodyWritten: killAt("BodyWritten"); break;
        case MailStoreRewrite::CommitStep::IndexWritten: killAt("IndexWritten"); break;
        case MailStoreRewrite::CommitStep::MarkerWritten: killAt("MarkerWritten"); break;
        case MailStoreRewrite::CommitStep::BodyRenamed: killAt("BodyRenamed"); break;
        case MailStoreRewrite::CommitStep::IndexRenamed: killAt("IndexRenamed"); break;
        }
    });
    Settings settings = Settings::Defaults(QString());
    LoadSettings(session.dataFolder(), QString(), settings);
    LoginUpkeep upkeep(data, nullptr);
    const PasswordChangeResult r = ChangeProgramPassword(data, upkeep.ctx, settings, "new");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // Even the complete change ends in a kill, before the store is closed, so its result must
    // already be on disk without an orderly exit.
    killAt("Finished");
}

TEST(PasswordChange, KilledAtEveryStep)
{
    struct Case {
        const char* step;
        bool newKey;  // which password opens the profile afterwards
    };
    // MarkerWritten is the turning point. Killed at IndexWritten, the profile has its new body and
    // index written but still opens with "old"; killed one step later, nothing has been renamed
    // yet and it opens with "new", so the recovery has to finish the work.
    const Case cases[] = {
        {"ContactsWritten", false}, {"JournalWritten", false}, {"BodyWritten", false},
        {"IndexWritten", false},    {"MarkerWritten", true},   {"BodyRenamed", true},
        {"IndexRenamed", true},     {"StoreRekeyed", true},    {"ContactsInstalled", true},
        {"SettingsWritten", true},  {"Finished", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ProfileFixture p;
        p.build("old", 150, 12);
        QProcess child;
        // Setting a process environment replaces the whole of it, so the child gets a copy of the
        // parent's with the two variables added.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXO_PASSWORD_CHILD_FOLDER"), p.folder);
        env.insert(QStringLiteral("VEXO_PASSWORD_CHILD_STEP"), QString::fromLatin1(c.step));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The child is this same test program, narrowed by the filter to the one test that kills
        // itself.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PasswordChangeChild.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        // A child that skipped its test, or never reached the named step, would exit normally and
        // be caught here. The merged channels put its full output into the message.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
        const QByteArray good = c.newKey ? "new" : "old";
        const QByteArray bad = c.newKey ? "old" : "new";
        // Whichever password is tried first, the recovery decides the same.
        EXPECT_EQ(p.open(bad).result.outcome, OpenUserDataResult::Outcome::WrongPassword);
        ProfileFixture::Login login = p.open(good);
        p.expectEverythingReadable(login);
        login.data->mailStore->Close();
        for (const char* work : {"ContactNew.dat", "PasswordChange.dat", "Mail.new", "MailHeadNew.dat", "Mail.swap"})
            EXPECT_FALSE(p.exists(work)) << work;
    }
}

TEST(PasswordChangeRecovery, NothingPendingChangesNothingAndAStrayCopyGoes)
{
    ProfileFixture p;
    p.build("old", 5, 2);
    // The recovery is given only the folder and no password, so it has to decide from the files
    // alone.
    PasswordChangeRecovery r = RecoverPasswordChange(p.folder);
    EXPECT_TRUE(r);
    EXPECT_EQ(r.outcome, PasswordChangeRecovery::Outcome::NothingPending);
    // A contact copy without a journal is what a change left that stopped before it began.
    ASSERT_TRUE(WriteAndSyncFile(p.folder + QStringLiteral("ContactNew.dat"), QByteArray(815, 'x')));
    r = RecoverPasswordChange(p.folder);
    EXPECT_TRUE(r);
    EXPECT_FALSE(p.exists("ContactNew.dat"));
    // A journal cut short (no end line) is undone.
    ASSERT_TRUE(WriteAndSyncFile(p.folder + QStringLiteral("PasswordChange.dat"), "Vexo-Mail password change 1\r\nx"));
    r = RecoverPasswordChange(p.folder);
    EXPECT_TRUE(r);
    EXPECT_EQ(r.outcome, PasswordChangeRecovery::Outcome::RolledBack);
    EXPECT_FALSE(p.exists("PasswordChange.dat"));
    // After three recoveries the profile still opens with its old password and reads back in full,
    // so only the leftovers were removed.
    ProfileFixture::Login login = p.open("old");
    p.expectEverythingReadable(login);
}
