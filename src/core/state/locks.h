#pragma once
// The nine program-wide locks. Each is re-entrant for its owning thread. Where they nest they are
// taken in one order (lower rank first); the three "alone" locks are leaves that nothing is taken
// inside. With VEXO_LOCK_CHECK a wrong order stops the program at once with both lock names.

#include <QRecursiveMutex>
#include <atomic>

namespace vexo {

enum class LockId : int {
    MailIndex = 0,       // MailIndexLock
    MailState,           // MailStateLock
    StateFile,           // StateFileLock
    FolderCounter,       // FolderCounterLock
    FolderTree,          // FolderTreeLock
    MailFile,            // MailFileLock (nothing inside it)
    AccountStore,        // AccountStoreLock (alone)
    CheckHandshake,      // CheckHandshakeLock (alone)
    NewMailQueue,        // NewMailQueueLock (alone)
    Count
};

const char* LockName(LockId id);

class OrderedLock {
public:
    explicit OrderedLock(LockId id) : id_(id) {}
    OrderedLock(const OrderedLock&) = delete;
    OrderedLock& operator=(const OrderedLock&) = delete;

    void lock();
    void unlock();
    bool tryLock(int timeoutMs = 0);
    LockId id() const { return id_; }
    // True when the calling thread holds this lock (tracked in check builds only; else false).
    bool heldByThisThread() const;

private:
    LockId id_;
    QRecursiveMutex mutex_;
};

// RAII guard.
class LockGuard {
public:
    explicit LockGuard(OrderedLock& l) : lock_(&l) { lock_->lock(); }
    ~LockGuard() { if (lock_) lock_->unlock(); }
    void release() { if (lock_) { lock_->unlock(); lock_ = nullptr; } }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
private:
    OrderedLock* lock_;
};

// The nine locks, created in the order the program block makes them.
struct ProgramLocks {
    OrderedLock accountStore{LockId::AccountStore};
    OrderedLock stateFile{LockId::StateFile};
    OrderedLock checkHandshake{LockId::CheckHandshake};
    OrderedLock mailFile{LockId::MailFile};
    OrderedLock mailIndex{LockId::MailIndex};
    OrderedLock mailState{LockId::MailState};
    OrderedLock folderCounter{LockId::FolderCounter};
    OrderedLock folderTree{LockId::FolderTree};
    OrderedLock newMailQueue{LockId::NewMailQueue};
};

// A lock-order violation is reported through this hook (tests replace it); the default aborts.
using LockOrderViolationHandler = void (*)(LockId held, LockId wanted);
void SetLockOrderViolationHandler(LockOrderViolationHandler handler);

}  // namespace vexo
