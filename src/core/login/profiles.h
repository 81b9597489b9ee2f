#pragma once
// The users of the program: UserAccount.dat (the profile names), AutoLogin.dat (the profile to
// log in without the window) and the profile folders in the data root.

#include "core/base/linefile.h"

#include <QString>
#include <QStringList>

namespace vexo {

// Reads UserAccount.dat by its byte-order mark (UTF-16 either order, UTF-8, else ANSI); empty lines
// are skipped. `exists` tells whether the file is there.
QStringList LoadUserAccounts(const QString& dataRoot, bool* exists = nullptr);
// Writes UserAccount.dat as FF FE and UTF-16 LE lines, each ending in CR LF.
WriteResult SaveUserAccounts(const QString& dataRoot, const QStringList& names);

// The profile named in AutoLogin.dat (its bytes as UTF-8 when they are valid UTF-8, else ANSI; no
// line end is expected, a trailing one is ignored). `exists` tells whether the file is there.
QString ReadAutoLoginName(const QString& dataRoot, bool* exists = nullptr);
// The options' default user: the name as the whole of AutoLogin.dat (no line end; the
// single-byte form, or UTF-8 for a name that has none), or the file removed for an empty name.
WriteResult WriteAutoLoginName(const QString& dataRoot, const QString& name);

QString ProfileFolderPath(const QString& dataRoot, const QString& name);

// Whether the profile has a start password: its Setup.ini holds more than 25 lines and line 25
// (counted from 0) is not empty.
bool ProfileHasStartPassword(const QString& dataRoot, const QString& name);

// A profile name must be usable as one folder name inside the data root: not empty, not "." or
// "..", and without "/", "\", control characters or any of < > : " | ? *.
bool IsAcceptableProfileName(const QString& name);

// Creates the profile folder (0700). True when the name is acceptable and the folder exists now.
bool CreateUserFolder(const QString& dataRoot, const QString& name);

// Profile names compare without regard to case.
qsizetype IndexOfProfile(const QStringList& names, const QString& name);

// The automatic login of the first login after the program started.
struct AutoLoginDecision {
    bool withoutWindow = false;  // log in as `user` with an empty password, no window
    QString user;
};
AutoLoginDecision DecideAutoLogin(bool firstLogin, const QStringList& names, const QString& dataRoot);

}  // namespace vexo
