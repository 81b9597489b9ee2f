/*
 * Copies the data files of a profile into a backup folder and decides when a scheduled copy is
 * made. RunScheduledBackup reads Backup.ini, asks BackupIsDue, chooses the folder, lets
 * BackupDataFiles copy and then writes the day back, so the schedule moves on only after a
 * complete copy. BackupDataFiles also works alone, steered by its options. The small files are
 * copied from disk, while the mail index and the mail bodies come from the store, which may be in
 * use meanwhile.
 */
#include "core/upkeep/backup.h"

#include "core/base/daynumber.h"
#include "core/base/file_routines.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cmath>

namespace vexo {

namespace {

// The average month, 365.25 / 12 days.
constexpr double kMonthDays = 30.4375;

QString BackupIniPath(const QString& profileFolder)
{
    return WithTrailingSlash(profileFolder) + QStringLiteral("Backup.ini");
}

// Removes what cannot stand in one folder name: the date separators "." and "/", "\" and ":".
QString FolderNamePart(QString text)
{
    // Only these four characters go, so "24.12.2025" becomes "24122025" and "14:05:09" becomes
    // "140509", while a "-" used as separator stays.
    for (QChar c : {QChar('.'), QChar('/'), QChar('\\'), QChar(':')})
        text.remove(c);
    return text.trimmed();
}

}  // namespace

// MailHead.dat and Mail.dat are left out because a plain file copy could catch them at different
// moments. Backup.ini is not listed either, so the schedule is not part of a backup.
const QStringList& BackupSetNames()
{
    static const QStringList names = {
        QStringLiteral("Contact.dat"),       QStringLiteral("Address.dat"),
        QStringLiteral("Addr.lst"),          QStringLiteral("Template.dat"),
        QStringLiteral("SpamList.dat"),      QStringLiteral("UnRead.dat"),
        QStringLiteral("Actions.dat"),       QStringLiteral("FolderState.dat"),
        QStringLiteral("MList.dat"),         QStringLiteral("proxy.ini"),
        QStringLiteral("NewTemplate.dat"),   QStringLiteral("ReplyTemplate.dat"),
        QStringLiteral("ForwardTemplate.dat"), QStringLiteral("DoNotZip.dat"),
        QStringLiteral("Setup.ini"),         QStringLiteral("SpamWords.dat"),
        QStringLiteral("Warn.dat"),          QStringLiteral("FolderSettings.dat"),
        QStringLiteral("MailAccount.dat"),   QStringLiteral("RSSList.dat"),
        QStringLiteral("Calendar.dat"),      QStringLiteral("RCTemplate.dat"),
    };
    return names;
}

// Tells a missing file (nothing) from one that exists but cannot be read (the defaults, whose type
// 0 is never due).
std::optional<BackupSettings> LoadBackupSettings(const QString& profileFolder)
{
    const QString path = BackupIniPath(profileFolder);
    if (!QFile::exists(path))
        return std::nullopt;
    ByteLines lines;
    BackupSettings s;
    if (!ReadLineFile(path, lines))
        return s;
    if (lines.size() > 0) {
        const auto v = ParseDecimal32(lines.at(0).trimmed());
        // A bad number ends the reading, so the lines after it keep their defaults too: "x", "-1",
        // "True" gives type 0 and separateFolders false.
        if (!v)
            return s;
        s.type = *v;
    }
    if (lines.size() > 1) {
        const auto v = ParseDecimal32(lines.at(1).trimmed());
        if (!v)
            return s;
        s.second = *v;
    }
    // Compared as it stands, without trimming and with case: "true" counts as false.
    if (lines.size() > 2)
        s.separateFolders = lines.at(2) == "True";
    if (lines.size() > 3) {
        const auto v = ParseDayNumber(lines.at(3).trimmed());
        // A day that does not convert stays 0, which makes the last backup look very old, so a
        // daily, weekly or monthly one falls due.
        if (v)
            s.lastBackupDay = *v;
    }
    return s;
}

// The order of the four lines is the one LoadBackupSettings reads by position. The time of day is
// cut from the last backup day, so 45000.6 is stored as day 45000.
static WriteResult WriteBackupIni(const QString& profileFolder, const BackupSettings& s)
{
    ByteLines lines;
    lines << QByteArray::number(s.type) << QByteArray::number(s.second)
          << QByteArray(s.separateFolders ? "True" : "False")
          << FormatDayNumber(std::floor(s.lastBackupDay));
    const QString path = BackupIniPath(profileFolder);
    WriteResult r = WriteLineFileAtomic(path, lines, path + QStringLiteral(".new"));
    if (r)
        MakeFilePrivate(path);
    return r;
}

// Setting the day to 0 forgets the last backup, so after the options are saved a daily, weekly or
// monthly backup is due at the next test.
WriteResult SaveBackupSettings(const QString& profileFolder, int type, int second, bool separateFolders)
{
    BackupSettings s;
    s.type = type;
    s.second = second;
    s.separateFolders = separateFolders;
    s.lastBackupDay = 0;
    return WriteBackupIni(profileFolder, s);
}

// A failed file does not stop the others: errors are gathered, and the result is ok only when
// there are none.
BackupResult BackupDataFiles(UpkeepContext& ctx, const QString& targetFolder, const BackupOptions& options)
{
    BackupResult result;
    MailStore& store = *ctx.store;
    const QString target = WithTrailingSlash(targetFolder);
    if (options.refuseWhileBusy) {
        // The timer is stopped before the transfers are counted, so that it cannot start a check
        // between the test and the copy. Both ways out, the refusal and the normal end, must
        // restore it.
        if (ctx.stopAutoCheckTimer)
            ctx.stopAutoCheckTimer();
        if (store.transfersRunning() > 0) {
            ctx.inform(UpkeepMessageText(34, "You are sending/checking eMails. Please try later"));
            if (ctx.restoreAutoCheckTimer)
                ctx.restoreAutoCheckTimer();
            result.refusedBusy = true;
            result.error = QStringLiteral("a mail check or a send is under way");
            return result;
        }
    }
    QStringList failures;
    // A folder that exists is used even when EnsurePrivateFolder fails; only a missing one ends
    // the backup.
    if (!EnsurePrivateFolder(target) && !QDir(target).exists()) {
        failures << QStringLiteral("cannot create the folder %1").arg(target);
    } else {
        // The index and the body file as they stand at one moment, taken under MailIndexLock;
        // the copying itself holds none of the store's locks, so a check goes on meanwhile.
        QByteArray index;
        MailStore::MailDatView body;
        QString why;
        {
            // One lock spans both steps because the index records say where each mail lies in the
            // body file. Taken apart, the index could name mails that the body view does not hold.
            LockGuard indexLock(store.locks().mailIndex);
            index = store.SerializeMailIndex();  // with changes not saved yet
            body = store.ViewMailDat(&why);
        }
        if (options.reopenContacts && ctx.closeContactFile)
            ctx.closeContactFile();
        const QString source = store.dataFolder();
        for (const QString& name : BackupSetNames()) {
            // A file the profile does not have is no failure, and a copy of it from an earlier
            // backup in the same folder stays there.
            if (!QFile::exists(source + name))
                continue;
            const WriteResult r = CopyFileInChunks(source + name, target + name);
            if (!r)
                failures << r.error;
        }
        const QString head = target + QStringLiteral("MailHead.dat");
        WriteResult r = WriteFileAtomic(head, index, head + QStringLiteral(".new"));
        if (r)
            MakeFilePrivate(head);
        else
            failures << r.error;
        // An invalid view is reported with the reason ViewMailDat left in `why`.
        r = body.isValid() ? body.CopyTo(target + QStringLiteral("Mail.dat")) : WriteResult{false, why};
        if (!r)
            failures << r.error;
        if (options.reopenContacts && ctx.reopenContactFile)
            ctx.reopenContactFile();
    }
    result.ok = failures.isEmpty();
    result.error = failures.join(QLatin1Char('\n'));
    if (options.showDone) {
        if (result.ok)
            ctx.inform(UpkeepLanguageText(602, "Backup from Mail-Database has been created."));
        else
            ctx.inform(QStringLiteral("The backup could not be made:\n") + result.error);
    }
    if (options.refuseWhileBusy && ctx.restoreAutoCheckTimer)
        ctx.restoreAutoCheckTimer();
    return result;
}

bool BackupIsDue(const BackupSettings& s, double now)
{
    // Counted from the start of the last backup's day, not from its hour: after a backup on day
    // 100 at 23:00, a daily one is due from 101.0 on, an hour later. If the clock was set back the
    // difference is negative, and types 2 to 4 wait.
    const double since = now - std::floor(s.lastBackupDay);
    switch (s.type) {
    case 1:
        return true;
    case 2:
        return since >= 1.0;
    case 3:
        return since >= 7.0;
    case 4:
        // After a backup on day 100 this holds from 130.4375 on, so a login early on day 130 does
        // not yet trigger it.
        return since >= kMonthDays;
    default:
        return false;
    }
}

QString ScheduledBackupFolder(const QString& profileFolder, bool separateFolders, const QDateTime& now)
{
    const QString base = WithTrailingSlash(profileFolder);
    if (!separateFolders)
        return base + QStringLiteral("Backup");
    // The names follow the system's date and time formats, for example "24122025_140509", so their
    // form differs between systems and should not be parsed.
    const QLocale locale = QLocale::system();
    // The time with its seconds, so two backups a minute apart get two folders; no time zone.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    const QString date = FolderNamePart(locale.toString(now.date(), QLocale::ShortFormat));
    const QString time = FolderNamePart(locale.toString(now.time(), timeFormat));
    return base + date + QLatin1Char('_') + time;
}

ScheduledBackupResult RunScheduledBackup(UpkeepContext& ctx, const QString& profileFolder, const QDateTime& at)
{
    ScheduledBackupResult out;
    const auto settings = LoadBackupSettings(profileFolder);
    if (!settings)
        return out;
    // One moment serves the due test, the folder name and the recorded day, so they agree even
    // when the copy runs past midnight.
    const QDateTime now = at.isValid() ? at : QDateTime::currentDateTime();
    const double today = DateTimeToDayNumber(now);
    if (!BackupIsDue(*settings, today))
        return out;
    out.ran = true;
    out.folder = ScheduledBackupFolder(profileFolder, settings->separateFolders, now);
    // refuseWhileBusy and showDone stay false, so a scheduled backup shows no message and runs
    // beside a mail check; the caller learns of a failure only from the result.
    BackupOptions options;
    options.reopenContacts = true;
    out.backup = BackupDataFiles(ctx, out.folder, options);
    // After a failed copy the old day stays in Backup.ini, so the next login tries again.
    if (out.backup) {
        BackupSettings next = *settings;
        next.lastBackupDay = std::floor(today);
        const WriteResult w = WriteBackupIni(profileFolder, next);
        if (!w) {
            // The copy is complete here, but without the recorded day it would be repeated, so the
            // result is reported as failed.
            out.backup.ok = false;
            out.backup.error = w.error;
        }
    }
    return out;
}

}  // namespace vexo
