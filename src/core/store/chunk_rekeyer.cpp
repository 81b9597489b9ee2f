/*
 * Moves stored chunks from one key to another by adding a table byte to each stored byte, on the
 * calling thread or split among several. setKeys() builds the table, add() only queues runs, and
 * finish() carries them out and returns once the last byte is written. The table is read without
 * the mutex, which holds because finish() leaves no worker busy. The queue has no lock, so only
 * one thread at a time may call these methods.
 */
#include "core/store/chunk_rekeyer.h"

#include "core/store/mail_area.h"

#include <algorithm>
#include <cstring>

namespace vexo {

namespace {

// Below this many bytes a batch is done on the calling thread: handing it over costs more.
constexpr qint64 kParallelMin = qint64(256) << 10;
// Threads beside the calling one.
int WorkerCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // A core count of 0 (unknown) is raised to 1 and gives no workers; 4 cores give 3 and 16 give
    // 7.
    return int(std::clamp(cores, 1u, 8u)) - 1;
}

}  // namespace

ChunkRekeyer::ChunkRekeyer() = default;

ChunkRekeyer::~ChunkRekeyer()
{
    {
        // Set under the mutex, so a worker between its test and its sleep cannot miss the wake-up.
        // Runs still queued are dropped, not done.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void ChunkRekeyer::setKeys(const QByteArray& fromKey, const QByteArray& toKey)
{
    if (keysSet_ && from_ == fromKey && to_ == toKey)
        return;
    // Queued runs need the old table, so they go before it is overwritten.
    finish();
    // Taking one key off and putting the other on is one addition per position of a chunk.
    for (qint64 j = 0; j < kPeriod; ++j) {
        const qint64 k = j % kMailChunkSize;
        const quint8 off = fromKey.isEmpty() ? 0 : quint8(fromKey[k % fromKey.size()]);
        const quint8 on = toKey.isEmpty() ? 0 : quint8(toKey[k % toKey.size()]);
        // With an old key byte of 3 and a new one of 5 the table holds 254: a plain 10, stored as
        // 7, becomes 261 mod 256 = 5, which is 10 - 5.
        table_[j] = quint8(off - on);
    }
    from_ = fromKey;
    to_ = toKey;
    keysSet_ = true;
}

void ChunkRekeyer::Rekey(const char* src, char* dst, qint64 n, const quint8* table)
{
    typedef quint8 Bytes64 __attribute__((vector_size(64)));
    typedef quint8 Bytes16 __attribute__((vector_size(16)));
    for (qint64 at = 0; at < n; at += kPeriod) {
        const qint64 len = std::min(n - at, kPeriod);
        const char* s = src + at;
        char* d = dst + at;
        qint64 j = 0;
        // A full period takes 62 steps of 64 bytes and two of 16. Each step loads before it
        // stores, so src may equal dst.
        for (; j + 64 <= len; j += 64) {
            Bytes64 a, b;
            std::memcpy(&a, s + j, 64);
            std::memcpy(&b, table + j, 64);
            a += b;
            std::memcpy(d + j, &a, 64);
        }
        for (; j + 16 <= len; j += 16) {
            Bytes16 a, b;
            std::memcpy(&a, s + j, 16);
            std::memcpy(&b, table + j, 16);
            a += b;
            std::memcpy(d + j, &a, 16);
        }
        for (; j < len; ++j)
            d[j] = char(quint8(s[j]) + table[j]);
    }
}

void ChunkRekeyer::add(const char* src, char* dst, qint64 n)
{
    if (n <= 0)
        return;
    runs_.push_back(Run{src, dst, n});
    bytes_ += n;
}

void ChunkRekeyer::startWorkers()
{
    workersTried_ = true;
    const int n = WorkerCount();
    for (int i = 0; i < n; ++i) {
        try {
            workers_.emplace_back([this, i] { work(i); });
        } catch (const std::system_error&) {
            break;  // fewer threads to be had: the others share the work
        }
    }
    shares_.resize(workers_.size() + 1);
}

void ChunkRekeyer::work(int worker)
{
    // Equal to batch_'s first value, so a thread that gets going late still sees batch 1.
    quint64 seen = 0;
    for (;;) {
        std::vector<Run> mine;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
            if (stopping_)
                return;
            seen = batch_;
            mine.swap(shares_[size_t(worker)]);
        }
        for (const Run& r : mine)
            Rekey(r.src, r.dst, r.n, table_);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--pending_ == 0)
            done_.notify_one();
    }
}

void ChunkRekeyer::finish()
{
    if (runs_.empty())
        return;
    if (bytes_ >= kParallelMin && !workersTried_)
        startWorkers();
    if (bytes_ < kParallelMin || workers_.empty()) {
        for (const Run& r : runs_)
            Rekey(r.src, r.dst, r.n, table_);
        runs_.clear();
        bytes_ = 0;
        return;
    }
    // Pieces of about equal size, cut only where a period of the table begins (so each piece
    // starts at a chunk's first byte and at the table's first position).
    const size_t parts = shares_.size();
    // Rounded up. One run of 1,000,000 bytes in 4 parts has a target of 250,000: a share takes
    // 248,000, then one more period to reach 252,000, and the last share gets the remaining
    // 244,000.
    const qint64 target = (bytes_ + qint64(parts) - 1) / qint64(parts);
    size_t share = 0;
    qint64 filled = 0;
    for (const Run& r : runs_) {
        for (qint64 at = 0; at < r.n;) {
            qint64 len = r.n - at;
            if (share + 1 < parts && filled + len > target) {
                const qint64 room = std::max<qint64>(kPeriod, (target - filled) / kPeriod * kPeriod);
                len = std::min(len, room);
            }
            shares_[share].push_back(Run{r.src + at, r.dst + at, len});
            at += len;
            filled += len;
            if (share + 1 < parts && filled >= target) {
                ++share;
                filled = 0;
            }
        }
    }
    runs_.clear();
    bytes_ = 0;
    std::vector<Run> own;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The shares and the count must be in place before the batch number moves, since workers
        // start on that number.
        own.swap(shares_.back());
        pending_ = int(workers_.size());
        ++batch_;
    }
    wake_.notify_all();
    for (const Run& r : own)
        Rekey(r.src, r.dst, r.n, table_);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
}

}  // namespace vexo
