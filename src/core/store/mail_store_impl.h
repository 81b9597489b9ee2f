#pragma once
// What a MailStore holds (internal to the store): the index, the body file, the journal, the
// new-mail queue, and the files it frees later. Shared by the store's source files, each of which
// implements one part of MailStore.

#include "core/base/linefile.h"
#include "core/store/mail_body.h"
#include "core/store/mail_index.h"
#include "core/store/mail_journal.h"
#include "core/store/mail_store.h"
#include "core/store/new_mail_queue.h"

#include <QMutex>

#include <functional>
#include <thread>

namespace vexo {

class Session;

// Replaced files still open here (the old Mail.dat after a rewrite, an old backup copy): closing
// the last descriptor of an unlinked file frees its blocks, which takes long for a large file, so
// it is done on a thread of its own once the store's locks are released.
class ReleasedFiles {
public:
    ~ReleasedFiles() { wait(); }
    void releaseLater(int fd);
    void wait();

private:
    QMutex mutex_;
    std::thread releaser_;
};

// The name of the swap marker: while it exists, Mail.new and MailHeadNew.dat (as far as they
// are still there) are the pair that replaces Mail.dat and MailHead.dat.
inline constexpr const char* kSwapMarkerName = "Mail.swap";
inline constexpr const char* kBodyWorkName = "Mail.new";

struct MailStore::Impl {
    Impl(const QString& folder, ProgramLocks& locks, MailStore& store);

    MailIndexTable index;
    MailBodyFile body;        // Mail.dat, open from Open() to Close()
    MailJournal journal;      // MailHead.jnl
    NewMailQueue newMail;
    std::function<bool()> journalClearHook;
    QList<TMailFile> replayedUnread;
    WriteResult lastSave;
    Session* session = nullptr;
    ReleasedFiles released;
    // A rewrite committed to its new pair, but the renames that put it in place have not all
    // been made (or made durable): the swap marker stands, and every save finishes them first.
    bool swapPending = false;
    // The group of journal entries under way (IndexSave::JournalGroup): when its first entry was
    // staged, and a failure of the clock's sync not yet reported.
    JournalGroupTimer::Clock::time_point groupOpened;
    WriteResult groupFailure;
    // Last: its thread uses the store, so it ends before anything else goes.
    JournalGroupTimer groupTimer;

    // True once the start-up was aborted (a wrong start password, a failed opening): nothing of
    // the login may be written then.
    bool startupAborted() const;
    // With a swap pending: FinishSwap, and the swap no longer pending when it went through.
    WriteResult finishPendingSwap(const QString& dataFolder);
};

// Where a swap is finished: at the load (the store holds nothing yet), in a running store (its
// memory index and body file are the new pair's), or by the commit right after it synced the
// folder with the marker in it.
enum class SwapContext { Load, Session, CommitSynced };

// Finishes the swap a rewrite's marker stands for, so that Mail.dat and MailHead.dat are one pair
// again: Mail.new renamed over Mail.dat, then MailHeadNew.dat over MailHead.dat (a MailHeadNew.dat
// without Mail.new: the body is in place already; at the load, a Mail.new without MailHeadNew.dat
// cannot stand and goes), each rename made durable before the next step, the marker removed
// last. Without a marker nothing is done. On a failure the marker stays and a later call goes on
// from there. Steps made outside the load are reported to the commit observer.
WriteResult FinishSwap(const QString& dataFolder, SwapContext context);

}  // namespace vexo
