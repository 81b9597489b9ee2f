#include "mainwindow/search/mail_search.h"

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/upkeep/upkeep_context.h"
#include "mainwindow/search/search_text.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vexo {

namespace {

constexpr qsizetype kChunkRecords = 512;
constexpr qint64 kDeliveryMs = 50;
constexpr int kMaxThreads = 4;

// What a search compares, prepared once.
struct PreparedQuery {
    SearchMode mode = SearchMode::Words;
    QList<QByteArray> words;     // Words
    QByteArray address;          // Traffic: the bare address
    QByteArray caption;          // ReceivedBy / SentFrom: lower-cased, UTF-8
    QByteArray folder;           // Words: empty for every folder
    bool readTexts = false;
};

PreparedQuery Prepare(const SearchQuery& q)
{
    PreparedQuery p;
    p.mode = q.mode;
    switch (q.mode) {
    case SearchMode::Words:
        p.words = SplitSearchWords(q.text);
        p.folder = q.folder;
        p.readTexts = !q.headersOnly;
        break;
    case SearchMode::Traffic:
        p.address = ExtractMailAddress(q.text.toUtf8());
        break;
    case SearchMode::ReceivedBy:
    case SearchMode::SentFrom: {
        QString c = q.text;
        c.remove(QLatin1Char('&'));
        p.caption = c.toLower().toUtf8();
        break;
    }
    }
    return p;
}

// One record whose mail text is still to be read: the words its header fields lacked.
struct TextCandidate {
    qsizetype record = 0;
    std::vector<char> found;
};

struct Chunk {
    bool done = false;
    QList<SearchHit> hits;
    qint64 textsRead = 0;
};

class SearchRun {
public:
    SearchRun(MailStore& store, MailStateAccess* unread, const PreparedQuery& q, const std::atomic<bool>* stop)
        : store_(store), unread_(unread), q_(q), userStop_(stop)
    {
    }

    SearchOutcome run(const SearchSinks& sinks, int threads);

private:
    bool stopping() const { return abort_.load(std::memory_order_relaxed) || (userStop_ && userStop_->load()); }
    QByteArray line(const MailRecord& r, int i) const { return store_.UnscrambleHeadLine(r.storedLine(i)); }
    MailKey keyOf(const MailRecord& r) const { return MailKey{line(r, 6), r.mailDate(), line(r, 3), line(r, 0), line(r, 1)}; }
    void work();
    void processChunk(qsizetype k, Chunk& out);
    // Header test of one record: 1 found, 0 not found, -1 its text must be read.
    int testHeader(const MailRecord& r, WordMatch& match) const;
    void readTexts(std::vector<TextCandidate>& candidates, std::vector<char>& hit, qint64& textsRead);
    SearchHit makeHit(const MailRecord& r) const;

    MailStore& store_;
    MailStateAccess* unread_;
    const PreparedQuery& q_;
    const std::atomic<bool>* userStop_;
    std::atomic<bool> abort_{false};
    std::vector<MailRecord> records_;
    std::vector<Chunk> chunks_;
    std::atomic<qsizetype> nextChunk_{0};
    std::mutex mutex_;
    std::condition_variable chunkDone_;
};

int SearchRun::testHeader(const MailRecord& r, WordMatch& match) const
{
    switch (q_.mode) {
    case SearchMode::Words: {
        if (!q_.folder.isEmpty() && line(r, 5) != q_.folder)
            return 0;
        for (int i : {0, 1, 3, 4})
            if (match.matchIn(LowerField(line(r, i))))
                return 1;
        for (int i = kMailHeadFixedLines; i < r.lineCount(); ++i)
            if (match.matchIn(LowerField(line(r, i))))
                return 1;
        return q_.readTexts && !r.damaged() ? -1 : 0;
    }
    case SearchMode::Traffic:
        return ExtractMailAddress(line(r, 1)) == q_.address || ExtractMailAddress(line(r, 3)) == q_.address;
    case SearchMode::ReceivedBy:
        return LowerField(line(r, 1)) == q_.caption;
    case SearchMode::SentFrom:
        return LowerField(line(r, 3)) == q_.caption;
    }
    return 0;
}

SearchHit SearchRun::makeHit(const MailRecord& r) const
{
    SearchHit h;
    store_.DecodeMailHead(&r, h.mail);
    if (unread_)
        h.unread = unread_->FindUnreadEntryLocked(h.mail.Subject, h.mail.FromAddress, FormatDayNumber(h.mail.MailDate),
                                                  h.mail.MailId, false);
    return h;
}

// Reads the texts of a chunk's candidates. A rewrite of Mail.dat (a purge, a compaction) may have
// moved a mail since the snapshot; each mail's place is therefore checked against the index
// after its text was read, and a mail that moved is read again from its new place (one that is
// gone is no result).
void SearchRun::readTexts(std::vector<TextCandidate>& candidates, std::vector<char>& hit, qint64& textsRead)
{
    struct Pending {
        size_t candidate;
        MailRecord place;  // where the text was read
        bool matched;
    };
    std::vector<Pending> pending;
    std::vector<MailKey> keys;
    for (size_t c = 0; c < candidates.size(); ++c) {
        const MailRecord& r = records_[size_t(candidates[c].record)];
        pending.push_back({c, r, false});
        keys.push_back(keyOf(r));
    }
    QByteArray text;
    for (int attempt = 0; attempt < 3 && !pending.empty() && !stopping(); ++attempt) {
        for (Pending& p : pending) {
            if (stopping())
                return;
            TMailFile m;
            m.LightStart = p.place.lightStart();
            m.LightChunks = p.place.lightChunks();
            m.LightRemainder = p.place.lightRemainder();
            p.matched = false;
            if (!store_.LoadMailLightText(m, text))
                continue;
            ++textsRead;
            WordMatch match(q_.words);
            match.restore(candidates[p.candidate].found);
            p.matched = MatchMailText(text, match);
        }
        // The places, checked under the index lock in one short hold.
        std::vector<Pending> moved;
        {
            LockGuard indexLock(store_.locks().mailIndex);
            for (Pending& p : pending) {
                const MailRecord* now = store_.FindMailHead(keys[p.candidate]);
                if (!now)
                    continue;
                if (now->lightStart() == p.place.lightStart() && now->lightChunks() == p.place.lightChunks()
                    && now->lightRemainder() == p.place.lightRemainder()) {
                    if (p.matched)
                        hit[p.candidate] = 1;
                } else {
                    moved.push_back({p.candidate, *now, false});
                }
            }
        }
        pending.swap(moved);
    }
}

void SearchRun::processChunk(qsizetype k, Chunk& out)
{
    const qsizetype first = k * kChunkRecords;
    const qsizetype last = std::min<qsizetype>(first + kChunkRecords, qsizetype(records_.size()));
    std::vector<char> found(size_t(last - first), 0);
    std::vector<TextCandidate> candidates;
    WordMatch match(q_.words);
    for (qsizetype i = first; i < last && !stopping(); ++i) {
        match.reset();
        const int t = testHeader(records_[size_t(i)], match);
        if (t > 0)
            found[size_t(i - first)] = 1;
        else if (t < 0)
            candidates.push_back({i, match.state()});
    }
    if (!candidates.empty()) {
        std::vector<char> hit(candidates.size(), 0);
        readTexts(candidates, hit, out.textsRead);
        for (size_t c = 0; c < candidates.size(); ++c)
            if (hit[c])
                found[size_t(candidates[c].record - first)] = 1;
    }
    // A mail found by its header fields that a purge removed since the snapshot is no result.
    std::vector<qsizetype> hits;
    for (qsizetype i = first; i < last; ++i)
        if (found[size_t(i - first)])
            hits.push_back(i);
    if (!hits.empty()) {
        std::vector<MailKey> keys;
        for (qsizetype i : hits)
            keys.push_back(keyOf(records_[size_t(i)]));
        LockGuard indexLock(store_.locks().mailIndex);
        for (size_t h = 0; h < hits.size(); ++h)
            if (!store_.FindMailHead(keys[h]))
                hits[h] = -1;
    }
    for (qsizetype i : hits)
        if (i >= 0 && !stopping())
            out.hits.append(makeHit(records_[size_t(i)]));
}

void SearchRun::work()
{
    for (;;) {
        const qsizetype k = nextChunk_.fetch_add(1);
        if (k >= qsizetype(chunks_.size()) || stopping())
            break;
        Chunk result;
        processChunk(k, result);
        {
            std::lock_guard<std::mutex> g(mutex_);
            chunks_[size_t(k)].hits = std::move(result.hits);
            chunks_[size_t(k)].textsRead = result.textsRead;
            chunks_[size_t(k)].done = true;
        }
        chunkDone_.notify_all();
    }
    // A worker that leaves early (stopped) wakes the waiting reader.
    chunkDone_.notify_all();
}

SearchOutcome SearchRun::run(const SearchSinks& sinks, int threads)
{
    SearchOutcome outcome;
    {
        // The snapshot: handles of every record, newest first; the texts stay shared.
        LockGuard indexLock(store_.locks().mailIndex);
        records_.reserve(size_t(store_.mailHeadCount()));
        store_.ForEachMailHead([&](const MailRecord& r) {
            records_.push_back(r);
            return true;
        });
    }
    const qint64 total = qint64(records_.size());
    chunks_.resize(size_t((total + kChunkRecords - 1) / kChunkRecords));
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount() - 1, 1, kMaxThreads);
    threads = int(std::min<qsizetype>(threads, std::max<qsizetype>(1, qsizetype(chunks_.size()))));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([this] { work(); });

    QList<SearchHit> pending;
    QElapsedTimer sinceDelivery;
    sinceDelivery.start();
    bool anyDelivered = false;
    auto deliver = [&](qint64 done) {
        if (!pending.isEmpty() && sinks.hits) {
            anyDelivered = true;
            sinks.hits(std::move(pending));
        }
        pending.clear();
        if (sinks.progress)
            sinks.progress(done, total);
        sinceDelivery.restart();
    };
    qint64 done = 0;
    for (size_t k = 0; k < chunks_.size(); ++k) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> g(mutex_);
            while (!chunks_[k].done && !stopping())
                chunkDone_.wait_for(g, std::chrono::milliseconds(kDeliveryMs));
            if (!chunks_[k].done)
                break;
            chunk.hits = std::move(chunks_[k].hits);
            chunk.textsRead = chunks_[k].textsRead;
        }
        done = std::min<qint64>(total, qint64(k + 1) * kChunkRecords);
        outcome.examined = done;
        outcome.textsRead += chunk.textsRead;
        outcome.found += chunk.hits.size();
        pending.append(std::move(chunk.hits));
        if ((!anyDelivered && !pending.isEmpty()) || sinceDelivery.elapsed() >= kDeliveryMs)
            deliver(done);
    }
    outcome.stopped = stopping();
    abort_ = true;
    for (std::thread& w : workers)
        w.join();
    if (outcome.stopped) {
        // What was found before the stop is still shown.
        deliver(done);
        return outcome;
    }
    deliver(total);
    return outcome;
}

}  // namespace

bool SearchQueryHasTerms(const SearchQuery& query)
{
    const PreparedQuery p = Prepare(query);
    switch (p.mode) {
    case SearchMode::Words:
        return !p.words.isEmpty();
    case SearchMode::Traffic:
        return !p.address.isEmpty();
    case SearchMode::ReceivedBy:
    case SearchMode::SentFrom:
        return !p.caption.isEmpty();
    }
    return false;
}

SearchOutcome RunMailSearch(MailStore& store, MailStateAccess* unread, const SearchQuery& query,
                            const SearchSinks& sinks, const std::atomic<bool>* stop, int threads)
{
    const PreparedQuery prepared = Prepare(query);
    if (!SearchQueryHasTerms(query)) {
        if (sinks.progress)
            sinks.progress(0, 0);
        return SearchOutcome();
    }
    SearchRun run(store, unread, prepared, stop);
    return run.run(sinks, threads);
}

// ---- MailSearchJob -----------------------------------------------------------------------------

MailSearchJob::MailSearchJob(MailStore& store, MailStateAccess* unread, QObject* parent)
    : QObject(parent), store_(store), unread_(unread)
{
}

MailSearchJob::~MailSearchJob()
{
    stop_ = true;
    join();
}

void MailSearchJob::join()
{
    if (thread_.joinable())
        thread_.join();
}

void MailSearchJob::start(const SearchQuery& query)
{
    stop();
    stop_ = false;
    const quint64 gen = ++generation_;
    running_ = true;
    emit started();
    thread_ = std::thread([this, gen, query] {
        SearchSinks sinks;
        sinks.hits = [this, gen](QList<SearchHit>&& hits) {
            QMetaObject::invokeMethod(
                this,
                [this, gen, hits = std::move(hits)] {
                    if (gen == generation_)
                        emit hitsFound(hits);
                },
                Qt::QueuedConnection);
        };
        sinks.progress = [this, gen](qint64 done, qint64 total) {
            QMetaObject::invokeMethod(
                this,
                [this, gen, done, total] {
                    if (gen == generation_)
                        emit progressChanged(done, total);
                },
                Qt::QueuedConnection);
        };
        const SearchOutcome outcome = RunMailSearch(store_, unread_, query, sinks, &stop_);
        QMetaObject::invokeMethod(
            this,
            [this, gen, outcome] {
                if (gen != generation_)
                    return;
                running_ = false;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
}

void MailSearchJob::stop()
{
    stop_ = true;
    join();
    running_ = false;
}

bool MailSearchJob::isRunning() const
{
    return running_;
}

}  // namespace vexo
