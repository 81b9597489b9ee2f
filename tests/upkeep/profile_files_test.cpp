// The upkeep over the real profile files: folder rules from FolderSettings.dat, the purge's
// removal from UnRead.dat and the counters of the folder model.

#include "upkeep_test_util.h"

#include "core/profile/folder_counters.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/upkeep/mail_selection.h"
#include "core/upkeep/store_rewrites.h"
#include "core/upkeep/upkeep_profile.h"

using namespace vexo;
using namespace vexo::test;

// Runs the age rule and then a purge on one store, both through a single context whose folder
// rules come from saved settings and whose mail state wraps the real registries. The purge must
// carry through to the folder count and the unread entries on disk.
TEST(UpkeepProfileFiles, PurgeAndAgeRulesThroughTheProfileFiles)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    const double today = 46000.5;
    const TMailFile unread = AddMail(*store, MakeMail("u1", today - 1, "unread"), Source("u1", 900)).mail;
    AddMail(*store, MakeMail("old", today - 40, "old one", "Archive\\"), Source("old", 900));
    AddMail(*store, MakeMail("new", today - 2, "new one", "Archive\\"), Source("new", 900));

    FolderSettingsStore settings(fx.folder() + "FolderSettings.dat");
    TFolder archive;
    archive.FolderPath = "Archive\\";
    // At 40 days "old" is past this limit, while "new" at 2 days stays.
    archive.DeleteAfterDays = 30;
    ASSERT_TRUE(settings.SaveFolderSettings(archive).ok);
    TFolder inbox;
    inbox.FolderPath = "Inbox\\";
    inbox.CountAll = true;
    ASSERT_TRUE(settings.SaveFolderSettings(inbox).ok);

    MailStateRegistries registries(fx.folder(), fx.locks);
    ASSERT_TRUE(registries.Load());
    // Without this entry the closing check for an empty unread list would pass trivially.
    ASSERT_TRUE(registries.AddUnreadEntry(unread).ok);
    FolderCounterModel counters;
    // A seeded figure, not a tally of the store: the purge has to lower it by one, from 5 to 4.
    counters.setCount("Inbox\\", 5);
    ProfileMailState state(registries, counters);

    ScriptedPrompt prompt;
    UpkeepContext ctx;
    ctx.store = store.get();
    ctx.prompt = &prompt;
    ctx.mailState = &state;
    ctx.now = [&] { return today; };
    ctx.folderRules = FolderRulesFrom(settings);
    ASSERT_EQ(ctx.folderRules.size(), 2);
    EXPECT_TRUE(ctx.countsAllMails("Inbox\\"));

    ASSERT_TRUE(DeleteExpiredMails(ctx).ok);
    // Newest first: "new" was filed last.
    EXPECT_EQ(Ids(*store), (QList<QByteArray>{"new", "u1"}));

    ByteLines e;
    MailSelectionEntry::of(unread, true).appendTo(e);
    ASSERT_TRUE(PurgeMails(ctx, e).ok);
    EXPECT_EQ(Ids(*store), QList<QByteArray>{"new"});
    int n = 0;
    ASSERT_TRUE(counters.count("Inbox\\", &n));
    EXPECT_EQ(n, 4);
    // A second instance loads from the folder, so the check sees what reached the disk and not the
    // first one's memory.
    MailStateRegistries reread(fx.folder(), fx.locks);
    ASSERT_TRUE(reread.Load());
    EXPECT_TRUE(reread.unreadLines().isEmpty());
}
