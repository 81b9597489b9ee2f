#pragma once
// The lists of one login and the program-wide resets made at every login.
//
// Per-login lists live in `LoginLists`, which each `Session` owns: a login makes a fresh set and
// the logout (the Session's end) frees it, so nothing of the former user survives. The data-file
// lists with a class of their own (mail index, accounts, registries, contacts, ...) are objects
// that the Session's owner makes for the same lifetime. Program-wide tables (language, message
// texts, tips, the check log) live in `AppState`.

#include "core/base/linefile.h"
#include "core/state/session_passwords.h"
#include "core/state/shared_list.h"

namespace vexo {

struct AppState;

struct LoginLists {
    // Lists that the check thread and the GUI thread both touch: each has its own lock.
    SharedStringList newMailPopupList{true};   // the pop-up's lines, three per mail
    SharedStringList trustedSenderList{false}; // MList.dat
    SharedStringList spamSenderList{false};    // copy of the options' list, made at each check start
    SharedStringList spamWordList{false};      // UTF-8 copy of the options' words, at each check start

    // Lists derived from the accounts (rebuilt when they change). The pairs are read by the
    // send threads under FolderCounterLock; changed by the GUI under the same lock.
    ByteLines deletedFolderPairs;  // deleted-mail folder, account name (case-sensitive)
    ByteLines outboxSentPairs;     // to-send folder, sent folder (case-sensitive)
    ByteLines tempFolderList;      // distinct temp folders of the accounts (case-sensitive)

    // `RememberedPasswords`: account name and password pairs kept until logout (any thread).
    SessionPasswords sessionPasswords;
};

// What every login resets of the program-wide state: the check and close flags, the three
// question flags, the page-navigation flags and the window counts; the language table reloaded
// from `Languages/English.txt` (empty without it); the message texts and tips rebuilt in English.
void CreateGlobalLists(AppState& app);

}  // namespace vexo
