#pragma once
// The re-key of stored chunks (internal to the store's rewrite): every chunk under the old key
// turned into the same chunk under the new one, as one byte addition per position (stored =
// plain - key, key position restarting every chunk), so the clear text exists only inside that
// sum, never in a buffer.
//
// The chunks are independent of each other. The rewrite hands over runs of chunks (source in its
// read window, target in its write buffer) and, before either of those buffers changes, has them
// all done: split into pieces of whole chunks, on the machine's cores. The writes that follow
// keep their order, since they start only after the pieces are done.

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vexo {

class ChunkRekeyer {
public:
    // The sum table repeats every this many bytes: eight chunks, a multiple of the 64-byte step,
    // so a run of whole chunks is walked without a short step at the end of each chunk.
    static constexpr qint64 kPeriod = 4000;

    ChunkRekeyer();
    ~ChunkRekeyer();
    ChunkRekeyer(const ChunkRekeyer&) = delete;
    ChunkRekeyer& operator=(const ChunkRekeyer&) = delete;

    // The two keys of the runs that follow (either may be empty: no scrambling on that side).
    // Runs handed over before are done first when the keys change.
    void setKeys(const QByteArray& fromKey, const QByteArray& toKey);
    // A run of `n` bytes starting at a chunk's first byte (whole chunks but the last); both
    // buffers must stay as they are until finish().
    void add(const char* src, char* dst, qint64 n);
    // Does every run handed over; returns when all are done.
    void finish();
    bool idle() const { return runs_.empty(); }

    // One run, on the calling thread (the walk the workers run).
    static void Rekey(const char* src, char* dst, qint64 n, const quint8* table);

private:
    struct Run {
        const char* src;
        char* dst;
        qint64 n;
    };
    void work(int worker);
    void startWorkers();

    alignas(64) quint8 table_[kPeriod] = {};
    QByteArray from_, to_;
    bool keysSet_ = false;
    std::vector<Run> runs_;
    qint64 bytes_ = 0;

    // The workers: each takes its share of the pieces of one batch.
    std::vector<std::thread> workers_;
    bool workersTried_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::vector<Run>> shares_;  // one per worker, then one for the calling thread
    quint64 batch_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
};

}  // namespace vexo
