// Backup of the data files: the set and its order, the index from memory, the body file from the
// open store (also a 2 GB sparse one), the schedule of Backup.ini, and failures.

#include "upkeep_test_util.h"

#include "core/texts/message_texts.h"
#include "core/upkeep/backup.h"
#include "core/upkeep/mail_selection.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// A profile with an open store, a prompt that records its questions, and a context whose four
// hooks only count their calls. The hooks capture this, so the object must stay where it was
// built.
struct BackupProfile {
    StoreFixture fx;
    std::unique_ptr<MailStore> store;
    ScriptedPrompt prompt;
    UpkeepContext ctx;
    int contactsClosed = 0, contactsOpened = 0, timerStopped = 0, timerRestored = 0;

    // With sparseBytes above 0 a Mail.dat of that size is put in place before the store opens, so
    // that mails added later land behind it. With 0 the store starts without such a file.
    explicit BackupProfile(qint64 sparseBytes = 0)
    {
        QDir().mkpath(fx.folder());
        if (sparseBytes > 0) {
            QFile f(fx.folder() + "Mail.dat");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // Growing a file by resize writes no data, so on a file system with sparse files the
            // space stays a hole and takes next to no disk.
            EXPECT_TRUE(f.resize(sparseBytes));
        }
        store = fx.open("pw");
        ctx.store = store.get();
        ctx.prompt = &prompt;
        ctx.closeContactFile = [this] { ++contactsClosed; };
        ctx.reopenContactFile = [this] { ++contactsOpened; };
        ctx.stopAutoCheckTimer = [this] { ++timerStopped; };
        ctx.restoreAutoCheckTimer = [this] { ++timerRestored; };
    }
    QString file(const QString& name) const { return fx.folder() + name; }
    // Returns void because ASSERT_TRUE needs a void function. A failed open leaves this helper
    // only; the calling test goes on.
    void write(const QString& name, const QByteArray& data) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

}  // namespace

TEST(DataBackup, CopiesTheSetTheIndexInMemoryAndTheBodyFile)
{
    BackupProfile p;
    // Each file contains its own name, so two files swapped in the copy would be noticed as well
    // as a damaged one.
    for (const QString& name : BackupSetNames())
        p.write(name, "content of " + name.toUtf8());
    for (const char* excluded : {"CheckedAccounts.dat", "ServerDel.dat", "ReceiptAddr.dat", "WindowState.dat",
                                 "Backup.ini", "RssSettings.dat"})
        p.write(QString::fromLatin1(excluded), "not copied");
    AddMail(*p.store, MakeMail("m1", 45000), Source("m1", 3000));
    // A change only in memory: the backup's index has it.
    {
        // The index lock is held for the change only and let go at the end of the block, before
        // the backup starts.
        LockGuard g(p.store->locks().mailIndex);
        p.store->SetMailHeadFolder(p.store->mailHeadAt(0), "Moved\\");
    }
    const QString target = p.fx.home.path() + "/chosen";
    BackupOptions o;
    o.refuseWhileBusy = true;
    o.showDone = true;
    o.reopenContacts = true;
    const BackupResult r = BackupDataFiles(p.ctx, target, o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Comparing the whole listing catches both a file left out and one copied by mistake, such as
    // the excluded names above or a leftover temporary file. Both lists are sorted because the
    // order in the folder is of no interest here.
    QStringList expected = BackupSetNames();
    expected << "MailHead.dat" << "Mail.dat";
    QStringList got = QDir(target).entryList(QDir::Files);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    for (const QString& name : BackupSetNames())
        EXPECT_EQ(FileBytes(target + "/" + name), FileBytes(p.file(name))) << name.toStdString();
    // The copy equals the index in memory and differs from the one on disk, since the folder
    // change was never saved. If the backup copied the file instead, both checks would fail.
    EXPECT_EQ(FileBytes(target + "/MailHead.dat"), p.store->SerializeMailIndex());
    EXPECT_NE(FileBytes(target + "/MailHead.dat"), FileBytes(p.file("MailHead.dat")));
    EXPECT_EQ(FileBytes(target + "/Mail.dat"), FileBytes(p.file("Mail.dat")));
    struct stat st;
    // The mask 0777 drops the file type bits of st_mode. What remains must be 0600: read and write
    // for the owner, nothing for group and others.
    ASSERT_EQ(::stat(QFile::encodeName(target + "/Setup.ini").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Each hook runs exactly once, so closing and reopening the contact file, and stopping and
    // restoring the timer, stay paired.
    EXPECT_EQ(p.contactsClosed, 1);
    EXPECT_EQ(p.contactsOpened, 1);
    EXPECT_EQ(p.timerStopped, 1);
    EXPECT_EQ(p.timerRestored, 1);
    ASSERT_EQ(p.prompt.asked.size(), 1);  // the done message
}

TEST(DataBackup, RefusedWhileACheckRuns)
{
    BackupProfile p;
    p.write("Setup.ini", "x");
    // A named object, so that the run lasts until the end of the test; a temporary would be gone
    // before the backup is called.
    MailStore::TransferRun check(*p.store);
    BackupOptions o;
    o.refuseWhileBusy = true;
    const QString target = p.fx.home.path() + "/busy";
    const BackupResult r = BackupDataFiles(p.ctx, target, o);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.refusedBusy);
    EXPECT_EQ(p.prompt.asked, QStringList{MessageText(34)});
    // The refusal comes before anything is written: not even the target folder is made.
    EXPECT_FALSE(QDir(target).exists());
    // The timer is restored on the refused path too; otherwise automatic checks would stay off
    // after a refusal.
    EXPECT_EQ(p.timerRestored, 1);
}

TEST(DataBackup, SparseBodyFileOfTwoGigabytes)
{
    // 2147483648 + 12345 = 2147495993, beyond the largest signed 32-bit value, 2147483647. The
    // first factor is qint64 so that the product itself does not overflow an int.
    const qint64 sparse = qint64(2) * 1024 * 1024 * 1024 + 12345;
    BackupProfile p(sparse);
    const Stored m = AddMail(*p.store, MakeMail("big", 45000), Source("big", 5000));
    // Makes sure the mail really starts behind the hole; otherwise the test would not touch
    // offsets above 2 GB.
    ASSERT_GE(m.mail.FullStart, sparse);
    const QString target = p.fx.home.path() + "/big";
    const BackupResult r = BackupDataFiles(p.ctx, target, BackupOptions{});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QFile copy(target + "/Mail.dat");
    EXPECT_EQ(copy.size(), p.store->mailDatSize());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile orig(p.file("Mail.dat"));
    ASSERT_TRUE(orig.open(QIODevice::ReadOnly));
    // Comparison starts 100 bytes before the end of the hole, which covers the edge and the mail
    // behind it without loading two gigabytes into memory.
    ASSERT_TRUE(copy.seek(sparse - 100));
    ASSERT_TRUE(orig.seek(sparse - 100));
    EXPECT_EQ(copy.readAll(), orig.readAll());
    // The holes stay holes: the copy takes about as much disk as the written part.
    copy.close();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target + "/Mail.dat").constData(), &st), 0);
    // st_blocks counts units of 512 bytes. The limit of 64 MB is far above the mail written and
    // far below the 2 GB a copy with filled holes would take.
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(64) * 1024 * 1024);
    // The copy's index opens on the copy's body file and reads the mail.
    ProgramLocks locks;
    // The second store gets locks of its own, declared before it so that they outlive it.
    MailStore restored(target, "pw", locks);
    ASSERT_TRUE(restored.Open());
    ExpectBodies(restored, {m});
    EXPECT_EQ(Ids(restored), QList<QByteArray>{"big"});
}

TEST(DataBackup, ScheduleIsDueTable)
{
    struct Case {
        int type;
        double last;
        double now;
        bool due;
    };
    // A day number: the whole part is the day, the fraction the time of day.
    const double d = 46000.0;
    // Types 2, 3 and 4 compare whole days, not elapsed time. For type 2, d + 0.7 to d + 1.0 is due
    // after 0.3 days because the day changed, while d to d + 0.99 is not. Type 3 needs 7 days, so
    // 6 days and a half are too few; type 4 needs 31. Type 1 is due even on the same day, type 0
    // and the unknown type 9 are not due.
    const QList<Case> cases = {
        {0, 0, d, false},          {1, d, d + 0.1, true},       {2, d, d + 0.99, false},
        {2, d - 1, d + 0.01, true}, {2, d + 0.7, d + 1.0, true}, {3, 0, d, true},
        {3, d - 6, d + 0.5, false}, {3, d - 7, d, true},         {4, d - 30, d + 0.4, false},
        {4, d - 31, d, true},       {9, 0, d, false},
    };
    for (const Case& c : cases) {
        BackupSettings s;
        s.type = c.type;
        s.lastBackupDay = c.last;
        EXPECT_EQ(BackupIsDue(s, c.now), c.due) << c.type << " " << c.last << " " << c.now;
    }
}

TEST(DataBackup, ScheduledBackupRecordsTheDayOnlyOnSuccess)
{
    BackupProfile p;
    p.write("Setup.ini", "settings");
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 53));
    // Nothing without Backup.ini.
    EXPECT_FALSE(RunScheduledBackup(p.ctx, p.fx.folder(), now).ran);
    ASSERT_TRUE(SaveBackupSettings(p.fx.folder(), 2, -1, false).ok);
    EXPECT_EQ(FileBytes(p.file("Backup.ini")), QByteArray("2\r\n-1\r\nFalse\r\n0\r\n"));
    // The Backup folder is blocked by a file: the backup fails and line 3 stays "0".
    p.write("Backup", "a file in the way");
    // ran says that a backup was due and tried, backup.ok whether it worked. A blocked folder
    // gives true and false.
    ScheduledBackupResult r = RunScheduledBackup(p.ctx, p.fx.folder(), now);
    EXPECT_TRUE(r.ran);
    EXPECT_FALSE(r.backup.ok);
    EXPECT_EQ(LoadBackupSettings(p.fx.folder())->lastBackupDay, 0);
    QFile::remove(p.file("Backup"));
    // The same moment again: because the failed try left the day at 0, the backup is still due and
    // is made now.
    r = RunScheduledBackup(p.ctx, p.fx.folder(), now);
    ASSERT_TRUE(r.backup.ok) << r.backup.error.toStdString();
    EXPECT_EQ(FileBytes(p.file("Backup/Setup.ini")), QByteArray("settings"));
    // The day is stored without its time. With the fraction dropped, a backup made in the evening
    // does not push the next one later.
    const double today = std::floor(DateTimeToDayNumber(now));
    EXPECT_EQ(LoadBackupSettings(p.fx.folder())->lastBackupDay, today);
    // One call after two tries: the failed one stopped before it reached the contact file.
    EXPECT_EQ(p.contactsClosed, 1);
    // Same day: not due again.
    EXPECT_FALSE(RunScheduledBackup(p.ctx, p.fx.folder(), now.addSecs(3600)).ran);
    // One hour later is still 14 March and not due; a day later is 15 March and due under type 2.
    EXPECT_TRUE(RunScheduledBackup(p.ctx, p.fx.folder(), now.addDays(1)).ran);
}

TEST(DataBackup, SeparateFolderNamesHoldNoSeparators)
{
    const QDateTime a(QDate(2026, 3, 14), QTime(9, 26, 53));
    const QString base = QStringLiteral("/profile/");
    // Locales write dates and times with different separators, and a slash or colon from one of
    // them must not get into a folder name.
    for (const QString& locale : {QStringLiteral("en_US"), QStringLiteral("de_DE"), QStringLiteral("C")}) {
        QLocale::setDefault(QLocale(locale));
        // The base path is cut off first, since its own slashes would fail the check.
        const QString name = ScheduledBackupFolder(base, true, a).mid(base.size());
        EXPECT_FALSE(name.isEmpty());
        for (const QChar c : {QChar('/'), QChar('\\'), QChar(':'), QChar('.')})
            EXPECT_FALSE(name.contains(c)) << name.toStdString();
        // One second is enough for a new name, so a later backup does not land in the folder of an
        // earlier one.
        EXPECT_NE(name, ScheduledBackupFolder(base, true, a.addSecs(1)).mid(base.size()));
    }
    // The default locale belongs to the whole process, so it is set to C again for the tests that
    // run after this one.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ScheduledBackupFolder(base, false, a), QStringLiteral("/profile/Backup"));
}

// A second backup into the same folder replaces the first one's files: the new Mail.dat equals
// the store's byte for byte even where the older copy was longer (after a purge), and the older
// copy is gone once the store has freed it.
TEST(DataBackup, SecondBackupIntoTheSameFolderReplacesTheOlderCopy)
{
    BackupProfile p;
    QList<Stored> mails;
    for (int i = 0; i < 6; ++i)
        mails << AddMail(*p.store, MakeMail("m" + QByteArray::number(i), 45000 + i),
                         Source("m" + QByteArray::number(i), 9'000'000 + i * 777));
    const QString target = p.fx.home.path() + "/same";
    ASSERT_TRUE(BackupDataFiles(p.ctx, target, BackupOptions{}).ok);
    // Noted now, because the next backup replaces this file.
    const qint64 firstSize = QFileInfo(target + "/Mail.dat").size();
    EXPECT_EQ(FileBytes(target + "/Mail.dat"), FileBytes(p.file("Mail.dat")));
    ByteLines entries;
    {
        LockGuard g(p.store->locks().mailIndex);
        TMailFile m;
        // Takes the third mail for the purge. Heads are read under the index lock, which the block
        // releases before PurgeMails is called.
        ASSERT_TRUE(p.store->DecodeMailHead(p.store->mailHeadAt(2), m));
        MailSelectionEntry::of(m, false).appendTo(entries);
    }
    ASSERT_TRUE(PurgeMails(p.ctx, entries).ok);
    ASSERT_TRUE(BackupDataFiles(p.ctx, target, BackupOptions{}).ok);
    // The older copy may still be waiting to be freed, so this call has to come before the check
    // that Mail.dat.copy is gone.
    p.store->WaitForReleasedFiles();
    EXPECT_LT(QFileInfo(target + "/Mail.dat").size(), firstSize);
    EXPECT_EQ(FileBytes(target + "/Mail.dat"), FileBytes(p.file("Mail.dat")));
    EXPECT_EQ(FileBytes(target + "/MailHead.dat"), p.store->SerializeMailIndex());
    EXPECT_FALSE(QFileInfo::exists(target + "/Mail.dat.copy"));
    ProgramLocks locks;
    MailStore restored(target, "pw", locks);
    ASSERT_TRUE(restored.Open());
    // Six mails less the purged one: the copied index and body file still open together as a
    // store.
    EXPECT_EQ(Ids(restored).size(), 5);
}
