#pragma once
// FolderSettings.dat: one settings record of 8 lines per mail folder (path, the two day counts,
// the move target, four flags), in the order the folders were added. The list is held in memory
// while a user is logged in; every change is saved at once by an atomic rewrite.
//
// The list has a mutex of its own (a leaf lock: nothing is taken inside it), so the main thread,
// the check thread and the send threads may use it at any time. Callers that decide a counter
// change still hold FolderCounterLock around the decision, as the counter rules below do.

#include "core/base/linefile.h"
#include "core/profile/profile_error.h"

#include <QMutex>
#include <QStringList>

namespace vexo {

class Session;

inline constexpr const char* kFolderSettingsFile = "FolderSettings.dat";
inline constexpr int kFolderRecordLines = 8;

struct TFolder {
    QByteArray FolderPath;          // UTF-8, names joined by "\", ending in "\"
    qint32 DeleteAfterDays = -1;    // -1 = off
    qint32 MoveAfterDays = -1;      // -1 = off
    QByteArray MoveTarget;          // UTF-8 path, empty when none
    bool NoNewMailMessage = false;
    bool CountAll = false;
    bool AllowAttachments = true;
    bool AllowUrls = true;
};

// A non-empty path that does not end in "\" gets one; an empty path stays empty.
QByteArray NormalizeFolderPath(const QByteArray& path);

class FolderSettingsStore {
public:
    explicit FolderSettingsStore(const QString& filePath);
    explicit FolderSettingsStore(Session& session);

    const QString& filePath() const { return filePath_; }

    // Reads the file (missing: empty list). A partial last record (fewer than 8 lines) is
    // dropped. False when the file exists but cannot be read.
    bool Load(QString* error = nullptr);
    ByteLines lines() const;
    // Takes lines loaded elsewhere (the opening of the user's data); a partial last record is
    // dropped as by Load. Nothing is saved.
    void setLines(const ByteLines& lines);

    // Number of records - 1; -1 when there is none.
    int GetFolderMaxIndex() const;
    // Fills `folder` from record i; false (record untouched) when there is no such record. A day
    // count that is not a number raises ProfileFileError.
    bool GetFolderSettingsByIndex(int index, TFolder& folder) const;
    // Line index of the record of `path` (a multiple of 8), or -1.
    int FindFolderSettings(const QByteArray& path) const;
    // Fills `folder` when `path` has a record; leaves it untouched otherwise.
    bool GetFolderSettings(const QByteArray& path, TFolder& folder) const;
    // Appends a record with the defaults when the path has none (not for "" and " \"); saves
    // the file (also when the record existed).
    WriteResult AddFolderSettings(const QByteArray& path);
    // Replaces the record of its path in place (a cleared NoNewMailMessage is then written
    // "false"), or appends it; saves.
    WriteResult SaveFolderSettings(const TFolder& folder);
    // Removes the path's record when there is one; saves in every case.
    WriteResult DeleteFolderSettings(const QByteArray& path);
    // Every stored path, sorted byte for byte (case-sensitive).
    QList<QByteArray> ListFolders() const;
    QStringList ListFoldersW() const;

private:
    int findLocked(const QByteArray& normalized) const;
    void fillLocked(int start, TFolder& folder) const;
    WriteResult saveLocked() const;

    QString filePath_;
    const Session* session_ = nullptr;
    mutable QMutex mutex_;
    ByteLines lines_;
};

}  // namespace vexo
