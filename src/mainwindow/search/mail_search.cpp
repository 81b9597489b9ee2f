#include "mainwindow/search/mail_search.h"

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/upkeep/upkeep_context.h"
#include "mainwindow/search/search_text.h"

#include <QElapsedTimer>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vexo {

namespace {

constexpr qsizetype kChunkRecords = 512;
constexpr qint64 kDeliveryMs = 50;
constexpr int kMaxThreads = 8;
constexpr qint64 kTurnBytes = 1 << 20;
// Texts no further apart than this in Mail.dat are read in one go, the bytes between them along
// (the markers of the areas, a short mail that is not a candidate).
constexpr qint64 kGapBytes = 8 << 10;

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

// One record of the snapshot: its stored lines (shared with the index, not copied) and the
// numbers the search needs.
struct SnapshotRecord {
    QByteArray bytes;
    double date = 0;
    qint64 lightStart = 0;
    qint64 lightChunks = 0;
    qint32 lightRemainder = 0;
    bool damaged = false;
};

// The decoded key fields of a record the header test looked at.
struct KeyFields {
    QByteArray subject, to, from;
};

// One record that is a result or whose mail text is still to be read (with the words its
// header fields lacked).
struct Candidate {
    qsizetype record = 0;
    MailKey key;
    QByteArray account, folder;
    std::vector<char> found;
};

// A text still to be read: its candidate and where it is read (the light copy).
struct Pending {
    size_t candidate;
    MailArea place;
};

// The texts of one turn of reading, kept by a worker from turn to turn: the bytes read, and for
// each text of the turn where it begins in them (-1: not read) and the key it was read under.
struct TextTurn {
    qsizetype chunk = 0;  // the chunk being read
    QByteArray bytes;
    std::vector<qint64> at;
    std::vector<int> key;  // into `keys`
    std::vector<std::unique_ptr<SourceUnscrambler>> keys;
};

// The turns of reading: one reader at a time, the one with the earliest chunk first, so that the
// results come in the order they are shown and the first of them soon.
class ReadTurns {
public:
    void take(qsizetype chunk)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_.insert(chunk);
        free_.wait(lock, [&] { return !busy_ && *waiting_.begin() == chunk; });
        waiting_.erase(waiting_.begin());
        busy_ = true;
    }
    void give()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
        }
        free_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::multiset<qsizetype> waiting_;
    bool busy_ = false;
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
    void work();
    void processChunk(qsizetype k, TextTurn& turn, Chunk& out);
    // Header test of one record: 1 found, 0 not found, -1 its text must be read.
    int testHeader(const SnapshotRecord& r, WordMatch& match, KeyFields& key) const;
    void readTexts(std::vector<Candidate>& candidates, std::vector<char>& hit, TextTurn& turn, qint64& textsRead);
    // Reads the pending texts into `turn`, unscrambled, neighbours in Mail.dat in one read.
    // False when the search was stopped meanwhile.
    bool readStored(const std::vector<Pending>& pending, TextTurn& turn, qint64& textsRead);
    // The results of a chunk: each found again in the index, whole (a mail purged since the
    // snapshot is no result), then its unread test.
    void collectHits(const std::vector<Candidate>& found, QList<SearchHit>& out) const;
    // The record of the index that is the candidate's snapshot record (caller holds
    // MailIndexLock), or nullptr when it is gone.
    const MailRecord* liveRecord(const Candidate& c) const;
    // True while no rewrite of Mail.dat has been installed since the snapshot, so that every
    // mail text still stands where the snapshot says (caller holds MailIndexLock). A rewrite
    // installs new records for all mails; a few records of the snapshot serve as witnesses: one
    // still sharing its lines with the index is proof enough.
    bool placesUnchanged() const;
    void chooseWitnesses();

    MailStore& store_;
    MailStateAccess* unread_;
    const PreparedQuery& q_;
    const std::atomic<bool>* userStop_;
    std::atomic<bool> abort_{false};
    std::vector<SnapshotRecord> records_;
    std::vector<std::pair<MailKey, const char*>> witnesses_;  // key, the snapshot's lines
    std::vector<Chunk> chunks_;
    std::atomic<qsizetype> nextChunk_{0};
    std::mutex mutex_;
    std::condition_variable chunkDone_;
    ReadTurns readTurns_;
};

// The lines of a record as stored (scrambled), without their CR LF. Stored lines hold no CR, so
// every CR ends a line.
void StoredLines(const QByteArray& bytes, QVarLengthArray<QByteArrayView, 32>& lines)
{
    lines.clear();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end) {
        const char* cr = static_cast<const char*>(memchr(p, '\r', size_t(end - p)));
        if (!cr)
            cr = end;
        lines.append(QByteArrayView(p, cr - p));
        p = cr + 2;
    }
}

int SearchRun::testHeader(const SnapshotRecord& r, WordMatch& match, KeyFields& key) const
{
    QVarLengthArray<QByteArrayView, 32> lines;
    StoredLines(r.bytes, lines);
    if (lines.size() < kMailHeadFixedLines)
        return 0;
    auto line = [&](int i) { return store_.UnscrambleHeadLine(QByteArray::fromRawData(lines[i].data(), lines[i].size())); };
    key.subject = line(0);
    key.to = line(1);
    key.from = line(3);
    switch (q_.mode) {
    case SearchMode::Words: {
        if (!q_.folder.isEmpty() && line(5) != q_.folder)
            return 0;
        if (match.matchIn(LowerField(key.subject)) || match.matchIn(LowerField(key.to))
            || match.matchIn(LowerField(key.from)) || match.matchIn(LowerField(line(4))))
            return 1;
        for (qsizetype i = kMailHeadFixedLines; i < lines.size(); ++i)
            if (match.matchIn(LowerField(line(int(i)))))
                return 1;
        return q_.readTexts && !r.damaged ? -1 : 0;
    }
    case SearchMode::Traffic:
        return ExtractMailAddress(key.to) == q_.address || ExtractMailAddress(key.from) == q_.address;
    case SearchMode::ReceivedBy:
        return LowerField(key.to) == q_.caption;
    case SearchMode::SentFrom:
        return LowerField(key.from) == q_.caption;
    }
    return 0;
}

void SearchRun::chooseWitnesses()
{
    const size_t n = records_.size();
    for (size_t i : {size_t(0), n / 3, n / 2, 2 * n / 3, n - 1}) {
        if (i >= n || records_[i].damaged)
            continue;
        const SnapshotRecord& r = records_[i];
        QVarLengthArray<QByteArrayView, 32> lines;
        StoredLines(r.bytes, lines);
        if (lines.size() < kMailHeadFixedLines)
            continue;
        auto line = [&](int l) { return store_.UnscrambleHeadLine(QByteArray::fromRawData(lines[l].data(), lines[l].size())); };
        witnesses_.push_back({MailKey{line(6), r.date, line(3), line(0), line(1)}, r.bytes.constData()});
    }
}

bool SearchRun::placesUnchanged() const
{
    for (const auto& [key, bytes] : witnesses_) {
        const MailRecord* now = store_.FindMailHead(key);
        if (now && now->storedBytes().constData() == bytes)
            return true;
    }
    return false;
}

const MailRecord* SearchRun::liveRecord(const Candidate& c) const
{
    const QByteArray& bytes = records_[size_t(c.record)].bytes;
    const MailRecord* newest = store_.FindMailHead(c.key);
    if (!newest || newest->storedBytes().constData() == bytes.constData())
        return newest;  // gone, or unchanged since the snapshot
    // Changed since the snapshot, or one of several mails of that key (the same mail in two
    // folders): the one still sharing the snapshot's lines, else the one whose text stands in the
    // same place, else the one in the same folder, else the only one.
    QList<const MailRecord*> same;
    for (const MailRecord* r : store_.FindMailHeadsByServerKey(c.account, c.key.FromAddress,
                                                               StripMailIdPrefix(c.key.MailId), c.key.MailDate))
        if (r->mailDate() == c.key.MailDate && store_.MailHeadLine(r, 6) == c.key.MailId
            && store_.MailHeadLine(r, 0) == c.key.Subject && store_.MailHeadLine(r, 1) == c.key.ToAddress)
            same.append(r);
    const SnapshotRecord& snap = records_[size_t(c.record)];
    for (const MailRecord* r : same)
        if (r->storedBytes().constData() == bytes.constData())
            return r;
    for (const MailRecord* r : same)
        if (r->lightStart() == snap.lightStart && r->lightChunks() == snap.lightChunks
            && r->lightRemainder() == snap.lightRemainder)
            return r;
    for (const MailRecord* r : same)
        if (store_.MailHeadLine(r, 5) == c.folder)
            return r;
    return same.size() == 1 ? same.first() : newest;
}

void SearchRun::collectHits(const std::vector<Candidate>& found, QList<SearchHit>& out) const
{
    if (found.empty())
        return;
    QList<SearchHit> hits;
    {
        LockGuard indexLock(store_.locks().mailIndex);
        for (const Candidate& c : found) {
            const MailRecord* now = liveRecord(c);
            SearchHit h;
            if (now && store_.DecodeMailHead(now, h.mail))
                hits.append(std::move(h));
        }
    }
    for (SearchHit& h : hits) {
        if (stopping())
            return;
        if (unread_)
            h.unread = unread_->FindUnreadEntryLocked(h.mail.Subject, h.mail.FromAddress,
                                                      FormatDayNumber(h.mail.MailDate), h.mail.MailId, false);
        out.append(std::move(h));
    }
}

// Reads the texts of a chunk's candidates. A rewrite of Mail.dat (a purge, a compaction) may have
// moved a mail since the snapshot; each mail's place is therefore checked against the index
// after its text was read, and a mail that moved is read again from its new place (one that is
// gone is no result). The texts are read by one thread at a time, up to kTurnBytes in one turn,
// so that the readers do not queue for the body file's lock mail by mail; the unscrambling and
// the tests run afterwards, in parallel with the next turn's reading.
void SearchRun::readTexts(std::vector<Candidate>& candidates, std::vector<char>& hit, TextTurn& turn,
                          qint64& textsRead)
{
    std::vector<Pending> pending;
    size_t next = 0;
    // A turn reads texts up to kTurnBytes (at least one), so that what is held stays bounded
    // whatever the size of the mails.
    while (next < candidates.size() && !stopping()) {
        pending.clear();
        qint64 bytes = 0;
        for (; next < candidates.size() && (pending.empty() || bytes < kTurnBytes); ++next) {
            const SnapshotRecord& r = records_[size_t(candidates[next].record)];
            pending.push_back({next, MailArea{r.lightStart, r.lightChunks, r.lightRemainder}});
            bytes += r.lightChunks * kMailChunkSize + r.lightRemainder;
        }
        for (int attempt = 0; attempt < 3 && !pending.empty(); ++attempt) {
            if (!readStored(pending, turn, textsRead))
                return;
            // The places, checked under the index lock in one short hold.
            std::vector<Pending> moved;
            std::vector<size_t> valid;  // into `pending`
            {
                LockGuard indexLock(store_.locks().mailIndex);
                if (placesUnchanged()) {
                    for (size_t i = 0; i < pending.size(); ++i)
                        valid.push_back(i);
                } else {
                    for (size_t i = 0; i < pending.size(); ++i) {
                        const Pending& p = pending[i];
                        const MailRecord* now = liveRecord(candidates[p.candidate]);
                        if (!now)
                            continue;
                        const MailArea place{now->lightStart(), now->lightChunks(), now->lightRemainder()};
                        if (place == p.place)
                            valid.push_back(i);
                        else
                            moved.push_back({p.candidate, place});
                    }
                }
            }
            for (size_t i : valid) {
                if (stopping())
                    return;
                const qint64 at = turn.at[i];
                const qint64 length = pending[i].place.sourceLength();
                if (at < 0 || length == 0)
                    continue;
                const size_t c = pending[i].candidate;
                WordMatch match(q_.words);
                match.restore(candidates[c].found);
                hit[c] = MatchMailText(QByteArray::fromRawData(turn.bytes.constData() + at, length), match);
            }
            pending.swap(moved);
        }
    }
}

bool SearchRun::readStored(const std::vector<Pending>& pending, TextTurn& turn, qint64& textsRead)
{
    // The texts in the order they lie in Mail.dat (an area with impossible numbers or past the
    // file's end is not read, nor room made for it), gathered into runs of texts no more than
    // kGapBytes apart; a text that overlaps the one before (two records of one mail) shares its
    // bytes only when it is the very same area.
    const qint64 fileSize = store_.mailDatSize();
    std::vector<size_t> order;
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].place.fitsIn(fileSize))
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pending[a].place.start < pending[b].place.start;
    });
    struct Run {
        qint64 from, to;    // in Mail.dat
        size_t first, end;  // into `order`
        qint64 at;          // in turn.bytes
    };
    std::vector<Run> runs;
    std::vector<char> shares(pending.size(), 0);  // the same area as the text before it
    qint64 total = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const MailArea& a = pending[order[k]].place;
        const qint64 from = a.sourceStart(), to = from + a.sourceLength();
        if (!runs.empty()) {
            Run& last = runs.back();
            const MailArea& before = pending[order[k - 1]].place;
            if (a == before) {
                shares[order[k]] = 1;
                last.end = k + 1;
                continue;
            }
            if (from >= last.to && from - last.to <= kGapBytes) {
                total += to - last.to;
                last.to = to;
                last.end = k + 1;
                continue;
            }
        }
        runs.push_back(Run{from, to, k, k + 1, total});
        total += to - from;
    }
    if (turn.bytes.size() < total)
        turn.bytes.resize(total);
    turn.at.assign(pending.size(), -1);
    turn.key.assign(pending.size(), -1);
    char* buffer = turn.bytes.data();
    auto keyIndex = [&](const QByteArray& key) {
        for (size_t i = 0; i < turn.keys.size(); ++i)
            if (turn.keys[i]->key() == key)
                return int(i);
        turn.keys.push_back(std::make_unique<SourceUnscrambler>(key));
        return int(turn.keys.size() - 1);
    };
    {
        readTurns_.take(turn.chunk);
        struct Give {
            ReadTurns& turns;
            ~Give() { turns.give(); }
        } give{readTurns_};
        QByteArray key;
        for (const Run& run : runs) {
            if (stopping())
                return false;
            auto place = [&](size_t k) { return run.at + pending[order[k]].place.sourceStart() - run.from; };
            if (store_.ReadStoredBytes(run.from, run.to - run.from, buffer + run.at, key)) {
                const int ki = keyIndex(key);
                for (size_t k = run.first; k < run.end; ++k) {
                    turn.at[order[k]] = place(k);
                    turn.key[order[k]] = ki;
                    ++textsRead;
                }
                continue;
            }
            // The file was replaced meanwhile (a rewrite) and some text of the run lies past its
            // end: each on its own, so that it costs its neighbours nothing.
            for (size_t k = run.first; k < run.end; ++k) {
                const MailArea& a = pending[order[k]].place;
                if (store_.ReadStoredBytes(a.sourceStart(), a.sourceLength(), buffer + place(k), key)) {
                    turn.at[order[k]] = place(k);
                    turn.key[order[k]] = keyIndex(key);
                    ++textsRead;
                }
            }
        }
    }
    // Unscrambled after the turn, each area once.
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        if (turn.at[i] < 0)
            continue;
        if (shares[i] && turn.at[order[k - 1]] >= 0)
            continue;
        turn.keys[size_t(turn.key[i])]->unscramble(buffer + turn.at[i], pending[i].place.sourceLength());
    }
    return true;
}

void SearchRun::processChunk(qsizetype k, TextTurn& turn, Chunk& out)
{
    turn.chunk = k;
    const qsizetype first = k * kChunkRecords;
    const qsizetype last = std::min<qsizetype>(first + kChunkRecords, qsizetype(records_.size()));
    std::vector<Candidate> found, texts;
    WordMatch match(q_.words);
    KeyFields key;
    for (qsizetype i = first; i < last && !stopping(); ++i) {
        match.reset();
        const SnapshotRecord& r = records_[size_t(i)];
        const int t = testHeader(r, match, key);
        if (t == 0)
            continue;
        QVarLengthArray<QByteArrayView, 32> lines;
        StoredLines(r.bytes, lines);
        auto line = [&](int l) { return store_.UnscrambleHeadLine(QByteArray::fromRawData(lines[l].data(), lines[l].size())); };
        Candidate c{i, MailKey{line(6), r.date, key.from, key.subject, key.to}, line(4), line(5), {}};
        if (t > 0) {
            found.push_back(std::move(c));
        } else {
            c.found = match.state();
            texts.push_back(std::move(c));
        }
    }
    if (!texts.empty()) {
        std::vector<char> hit(texts.size(), 0);
        readTexts(texts, hit, turn, out.textsRead);
        for (size_t c = 0; c < texts.size(); ++c)
            if (hit[c])
                found.push_back(std::move(texts[c]));
        // Results stay in index order.
        std::sort(found.begin(), found.end(),
                  [](const Candidate& a, const Candidate& b) { return a.record < b.record; });
    }
    if (!stopping())
        collectHits(found, out.hits);
}

void SearchRun::work()
{
    TextTurn turn;
    for (;;) {
        const qsizetype k = nextChunk_.fetch_add(1);
        if (k >= qsizetype(chunks_.size()) || stopping())
            break;
        Chunk result;
        processChunk(k, turn, result);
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
        // The snapshot: every record newest first, its stored lines shared with the index.
        LockGuard indexLock(store_.locks().mailIndex);
        records_.reserve(size_t(store_.mailHeadCount()));
        store_.ForEachMailHead([&](const MailRecord& r) {
            records_.push_back(SnapshotRecord{r.storedBytes(), r.mailDate(), r.lightStart(), r.lightChunks(),
                                              r.lightRemainder(), r.damaged()});
            return true;
        });
    }
    chooseWitnesses();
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

namespace {

bool HasTerms(const PreparedQuery& p)
{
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

}  // namespace

bool SearchQueryHasTerms(const SearchQuery& query)
{
    return HasTerms(Prepare(query));
}

SearchOutcome RunMailSearch(MailStore& store, MailStateAccess* unread, const SearchQuery& query,
                            const SearchSinks& sinks, const std::atomic<bool>* stop, int threads)
{
    const PreparedQuery prepared = Prepare(query);
    if (!HasTerms(prepared)) {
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
    // What the stopped search has queued for the GUI thread is dropped: no row and no end
    // arrive after this.
    if (running_)
        ++generation_;
    running_ = false;
}

bool MailSearchJob::isRunning() const
{
    return running_;
}

}  // namespace vexo
