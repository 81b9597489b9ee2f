#pragma once
// What the store upkeep (rewrites, repair, backup, moves, deletes, purges) needs from the rest of
// the program: the store, the way to ask the user, the folder lists derived from the accounts,
// the folder settings, the unread registry and the folder counters, and today's date. The profile
// subsystem and the windows fill it; tests script it.

#include "core/base/linefile.h"
#include "core/state/user_prompt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace vexo {

class MailStore;

// One folder's age rules and counting, as FolderSettings.dat holds them.
struct FolderRule {
    QByteArray folder;           // path ending in "\"
    int deleteAfterDays = -1;    // -1: never
    int moveAfterDays = -1;      // -1: never
    QByteArray moveTarget;       // folder path for the age move
    bool countAll = false;       // the folder's counter counts all mails, not only unread ones
};

// The unread registry and the folder counters, as the profile subsystem keeps them.
class MailStateAccess {
public:
    virtual ~MailStateAccess() = default;
    // True when UnRead.dat holds an entry with these four values; with `remove` the first such
    // entry is deleted and the file saved. Takes MailStateLock (and StateFileLock for the save).
    virtual bool FindUnreadEntryLocked(const QByteArray& subject, const QByteArray& from,
                                       const QByteArray& dateText, const QByteArray& mailId,
                                       bool remove) = 0;
    // Changes the folder's counter by `delta` (the tree shows it). Called holding
    // FolderCounterLock.
    virtual void AddToFolderCount(const QByteArray& folder, int delta) = 0;
};

struct UpkeepContext {
    MailStore* store = nullptr;
    UserPrompt* prompt = nullptr;
    MailStateAccess* mailState = nullptr;  // may be null: no registry, no counters

    // Pairs of an account's deleted folder and the account's name (folder at even positions).
    ByteLines deletedFolderPairs;
    // Pairs of a to-send folder and its sent folder (to-send folders at even positions).
    ByteLines outboxSentPairs;
    // The folder records of FolderSettings.dat, in file order.
    QList<FolderRule> folderRules;

    // Today as a day number (tests set a fixed day).
    std::function<double()> now;
    // Empties the reading pane before a move, delete or purge (window side; may be empty).
    std::function<void()> clearReadingPane;
    // Shows the message list's row count in status panel 0 (window side; may be empty).
    std::function<void()> showRowCount;
    // Shows a folder's mails again after its attachments were deleted (may be empty).
    std::function<void(const QByteArray& folder)> showFolderMails;
    // The backup closes the contact file around its copy and pauses the automatic check timer
    // (each may be empty).
    std::function<void()> closeContactFile;
    std::function<void()> reopenContactFile;
    std::function<void()> stopAutoCheckTimer;
    std::function<void()> restoreAutoCheckTimer;

    double today() const;
    // Whether the folder counts all its mails: a to-send folder or one whose settings say so.
    bool countsAllMails(const QByteArray& folder) const;
    const FolderRule* ruleOf(const QByteArray& folder) const;
    bool isDeletedFolder(const QByteArray& folder) const;
    // Asks the user when a prompt is set; otherwise the answer is No (OK for notices).
    PromptAnswer ask(const QString& text, PromptButtons buttons) const;
    void inform(const QString& text) const;
};

// Message text n (the table of the program), or the fallback when the table lacks it.
QString UpkeepMessageText(int n, const char* fallback);
// Language text n, or the fallback when no language table is loaded.
QString UpkeepLanguageText(int n, const char* fallback);

}  // namespace vexo
