/*
 * Puts a session into the aborted-startup state and checks that saves through the account, folder,
 * registry, settings and contact code return false. The stores share one Session, so a single flag
 * on it governs them. The contact store is opened before the flag is set, so its empty data file
 * is already on disk when the directory is listed.
 */
#include "core/profile/account_store.h"
#include "core/profile/contact_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/profile/settings_file.h"
#include "core/state/session.h"
#include "support/test_paths.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vexo;

// After a cancelled login or a wrong password nothing of the profile is written.
TEST(AbortedStartup, EverySaveRefuses)
{
    test::ScratchHome home;
    Session session(App(), home.path(), QByteArray());
    AccountStore accounts(session);
    FolderSettingsStore folders(session);
    MailStateRegistries registries(session);
    ContactStore contacts(session);
    ASSERT_TRUE(contacts.Open());
    session.setStartupAborted(true);

    TMailAccount a;
    a.AccountName = "Home";
    EXPECT_FALSE(accounts.SaveAccount(a));
    EXPECT_FALSE(folders.AddFolderSettings("In"));
    TMailFile m;
    m.MailId = "1";
    EXPECT_FALSE(registries.AddUnreadEntry(m));
    EXPECT_FALSE(registries.QueueServerDelete("f", "1", "Home", "1"));
    EXPECT_FALSE(registries.UpdateCheckedAccounts("Home", true, true));
    EXPECT_FALSE(SaveSettings(session, Settings()));
    EXPECT_FALSE(SaveWindowState(session, WindowState()));
    EXPECT_FALSE(SaveProxySettings(session, ProxyFileSettings()));
    ContactRecord r;
    r.setField(ContactField::Name, "Ann");
    EXPECT_FALSE(contacts.FindAndOverwrite(r));
    EXPECT_EQ(contacts.recordCount(), 0);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("Contact.dat")});

    // The same store saves the same account once the flag is cleared, so its refusal above came
    // from the flag and not from the test data.
    session.setStartupAborted(false);
    EXPECT_TRUE(accounts.SaveAccount(a));
}
