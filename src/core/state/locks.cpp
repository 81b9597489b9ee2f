/*
 * Implements re-entrant locks that, in check builds, verify the nesting order before they block.
 * Each thread keeps its own list of held locks: locking checks the wanted one against that list,
 * takes the mutex and then records it, and unlocking removes one record. A wrong order goes to a
 * replaceable handler, which by default ends the program. Without the check, only the mutex calls
 * remain.
 */
#include "core/state/locks.h"

#include <QtGlobal>
#include <vector>

namespace vexo {

const char* LockName(LockId id)
{
    switch (id) {
    case LockId::MailIndex: return "MailIndexLock";
    case LockId::MailState: return "MailStateLock";
    case LockId::StateFile: return "StateFileLock";
    case LockId::FolderCounter: return "FolderCounterLock";
    case LockId::FolderTree: return "FolderTreeLock";
    case LockId::MailFile: return "MailFileLock";
    case LockId::AccountStore: return "AccountStoreLock";
    case LockId::CheckHandshake: return "CheckHandshakeLock";
    case LockId::NewMailQueue: return "NewMailQueueLock";
    case LockId::Count: break;
    }
    return "?";
}

namespace {

void DefaultViolation(LockId held, LockId wanted)
{
    qFatal("lock order: %s taken while %s is held", LockName(wanted), LockName(held));
}

std::atomic<LockOrderViolationHandler> g_violation{&DefaultViolation};

bool IsLeaf(LockId id)
{
    return id == LockId::MailFile || id == LockId::AccountStore || id == LockId::CheckHandshake
        || id == LockId::NewMailQueue;
}

#ifdef VEXO_LOCK_CHECK
thread_local std::vector<LockId> t_held;

void CheckOrder(LockId wanted)
{
    // Re-entry is settled first, because taking a held lock again cannot block: a leaf may be
    // re-entered, and so may a low rank under a higher one.
    bool reentry = false;
    for (LockId h : t_held)
        if (h == wanted)
            reentry = true;
    if (reentry)
        return;
    // With MailState (1) held, wanting MailIndex (0) is reported, while FolderTree (4) or a leaf
    // passes.
    for (LockId h : t_held) {
        // Nothing is taken inside a leaf lock; the others nest by rank.
        if (IsLeaf(h) || (!IsLeaf(wanted) && int(h) > int(wanted))) {
            g_violation.load()(h, wanted);
            return;
        }
    }
}
#endif

}  // namespace

void SetLockOrderViolationHandler(LockOrderViolationHandler handler)
{
    // Null restores the aborting default, so the stored pointer can be called without a test.
    g_violation.store(handler ? handler : &DefaultViolation);
}

void OrderedLock::lock()
{
#ifdef VEXO_LOCK_CHECK
    CheckOrder(id_);
#endif
    mutex_.lock();
#ifdef VEXO_LOCK_CHECK
    t_held.push_back(id_);
#endif
}

bool OrderedLock::tryLock(int timeoutMs)
{
#ifdef VEXO_LOCK_CHECK
    CheckOrder(id_);
#endif
    if (!mutex_.tryLock(timeoutMs))
        return false;
#ifdef VEXO_LOCK_CHECK
    // Recorded only after success, so a timed-out attempt leaves no entry behind.
    t_held.push_back(id_);
#endif
    return true;
}

void OrderedLock::unlock()
{
#ifdef VEXO_LOCK_CHECK
    for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
        if (*it == id_) {
            // Converts the reverse iterator to a forward one for the same element. One entry goes
            // per unlock, so a lock taken twice still counts as held after the first.
            t_held.erase(std::next(it).base());
            break;
        }
    }
#endif
    mutex_.unlock();
}

bool OrderedLock::heldByThisThread() const
{
#ifdef VEXO_LOCK_CHECK
    for (LockId h : t_held)
        if (h == id_)
            return true;
#endif
    return false;
}

}  // namespace vexo
