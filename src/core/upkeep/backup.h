#pragma once
// Backup of the data files: on demand (the options' buttons), before a repair (into BackupChk),
// and by the schedule of Backup.ini, tested once per login.

#include "core/base/linefile.h"
#include "core/upkeep/upkeep_context.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace vexo {

// Backup.ini: type (0 none, 1 each start, 2 daily, 3 weekly, 4 monthly), a second number (-1,
// not read), separate folders ("True"), the day of the last scheduled backup (whole day number).
struct BackupSettings {
    int type = 0;
    int second = -1;
    bool separateFolders = false;
    double lastBackupDay = 0;
};

// The files copied from the profile folder, in order, when they exist; MailHead.dat and Mail.dat
// follow (from the store).
const QStringList& BackupSetNames();

// Nothing when Backup.ini is missing. A line that is missing or does not convert keeps its
// default (type 0: no automatic backup).
std::optional<BackupSettings> LoadBackupSettings(const QString& profileFolder);
// Writes Backup.ini with line 3 "0" (the options window's save).
WriteResult SaveBackupSettings(const QString& profileFolder, int type, int second, bool separateFolders);

struct BackupOptions {
    bool refuseWhileBusy = false;  // message text 34 and nothing copied while a check or send runs
    bool showDone = false;         // language text 602 afterwards (or the failure)
    bool reopenContacts = false;   // close the contact file around the copy
};

struct BackupResult {
    bool ok = false;
    bool refusedBusy = false;
    QString error;                 // every failed file, one per line
    explicit operator bool() const { return ok; }
};

// Copies the backup set into `target` (created 0700 when missing): each file read-only from the
// profile into a work file beside its target, synced and renamed; MailHead.dat from the index in
// memory; Mail.dat from the open body file under MailFileLock. Holds MailIndexLock throughout.
BackupResult BackupDataFiles(UpkeepContext& ctx, const QString& target, const BackupOptions& options);

// Whether a scheduled backup is due at `now` (a day number).
bool BackupIsDue(const BackupSettings& settings, double now);
// The target folder of a scheduled backup: the profile folder's "Backup" sub-folder, or, with
// separate folders, one named after the date and time (".", "/", "\" and ":" removed).
QString ScheduledBackupFolder(const QString& profileFolder, bool separateFolders, const QDateTime& now);

struct ScheduledBackupResult {
    bool ran = false;      // a backup was due and was made (or tried)
    BackupResult backup;
    QString folder;
};
// At login: when Backup.ini exists and a backup is due, makes it and, only on success, records
// today in line 3. `now` defaults to the current time.
ScheduledBackupResult RunScheduledBackup(UpkeepContext& ctx, const QString& profileFolder,
                                         const QDateTime& now = QDateTime());

}  // namespace vexo
