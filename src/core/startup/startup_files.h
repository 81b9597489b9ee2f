#pragma once
// The files of a profile that the start-up and the shut-down handle themselves: the temp files
// deleted at close and logout, FolderState.dat (the expanded folders of the tree), and the size
// limit of the collected-address list.

#include "core/base/linefile.h"

#include <QStringList>

namespace vexo {

class Session;

inline constexpr const char* kFolderStateFile = "FolderState.dat";

// The named temp files of the profile folder. "OutTemp.dat" and "Outtemp.dat" are two files on a
// case-sensitive file system; both go.
const QStringList& TempFileNames();

// `DeleteTempFiles`: every file below the profile's `temp` folder (its folders stay) and each
// named temp file that exists. Nothing else is touched. Returns the number of files removed.
int DeleteTempFiles(const QString& dataFolder);

// Writes FolderState.dat: one tree path a line ("\" for the root, "Inbox\Lists" below it), in
// the tree's order, UTF-8, CR LF. Refused after an aborted start-up.
WriteResult SaveFolderState(const QString& dataFolder, const QStringList& expandedPaths);
WriteResult SaveFolderState(const Session& session, const QStringList& expandedPaths);
// The lines of FolderState.dat; empty when there is none.
QStringList LoadFolderState(const QString& dataFolder);

// The collected-address list holds at most this many entries before the start-up asks whether
// to empty it (language line 651).
inline constexpr int kCollectedAddressLimit = 10000;
inline constexpr int kAddressLimitQuestionLine = 651;
bool AddressListLimitReached(bool collectAddresses, qsizetype entries);

}  // namespace vexo
