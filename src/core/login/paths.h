#pragma once
// Where the program's files live. The program folder holds the read-only resources; the data root
// holds UserAccount.dat, AutoLogin.dat, VHandle.dat and the profile folders.

#include <QString>

namespace vexo {

// The folder of the read-only resources: the running executable's folder, or the installed
// share folder (<prefix>/share/vexo-mail) when only that one holds the Languages folder.
QString ProgramFolderPath();

// The data root: $VEXO_MAIL_HOME when set; else `programFolder` when it is writable (portable
// use); else $XDG_DATA_HOME/Vexo-Mail (~/.local/share/Vexo-Mail). Returned without a trailing "/".
QString ResolveDataRoot(const QString& programFolder);

// A file beside the program in the data root.
QString DataRootFile(const QString& dataRoot, const QString& name);

}  // namespace vexo
