#pragma once
// The mail search over the whole store: by words (in the header fields, and in the mail texts
// unless only the headers are asked for), by a correspondent's address (mails to or from it), and
// by an account's address (mails received by it, mails sent from it).
//
// A search takes a snapshot of the index under MailIndexLock (each record's stored lines, shared
// with the index rather than copied, and the place of its text: about 56 bytes a mail) and
// releases the lock at once. It tests the header fields on a few threads and reads the mail texts
// through the store's own locked reads, one reading thread at a time (texts that lie side by side
// in one read), so that a running check waits at most for one read or one short look-up; the
// texts are unscrambled and tested on the threads afterwards. A purge or compaction while it runs is noticed
// and the moved texts are read from their new place. Results come newest first, in batches, as
// they are found; besides the snapshot, memory grows with the results, not with the mails read.
//
// `RunMailSearch` runs a search on the calling thread; `MailSearchJob` runs one on a thread of its
// own and reports to the GUI thread through signals.

#include "core/store/mail_file.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace vexo {

class MailStore;
class MailStateAccess;

enum class SearchMode {
    Words,       // the word search of the search button
    Traffic,     // every mail to or from an address ("Show eMail-traffic from that contact")
    ReceivedBy,  // mails whose whole To text equals an account's address ("Search eMails received from")
    SentFrom,    // mails whose whole From text equals it ("Search Mails sended from")
};

struct SearchQuery {
    SearchMode mode = SearchMode::Words;
    // The words (Words), the address text (Traffic) or the menu item's caption (ReceivedBy,
    // SentFrom; its "&" are dropped).
    QString text;
    // "Search only in Subject/Filenames/Adress": no mail text is read (Words only).
    bool headersOnly = true;
    // The folder path (UTF-8, ending in "\") the word search is kept to; empty: every folder.
    QByteArray folder;
};

// One found mail: its index record as it stood when the search took its snapshot, and whether
// the unread registry holds it.
struct SearchHit {
    TMailFile mail;
    bool unread = false;
};

struct SearchOutcome {
    bool stopped = false;
    qint64 examined = 0;    // index records looked at
    qint64 found = 0;
    qint64 textsRead = 0;   // mail texts read from Mail.dat
};

struct SearchSinks {
    // A batch of hits, in index order (newest first). Called on the searching thread.
    std::function<void(QList<SearchHit>&&)> hits;
    // Records looked at so far, of `total`.
    std::function<void(qint64 done, qint64 total)> progress;
};

// Runs the search to its end or until `stop` is set. With `threads` 0 the number of reading
// threads is chosen from the processor count (at most 8). `unread` may be null (no registry:
// every hit reads as read). The first hit is handed on at once, later ones every 50 ms.
SearchOutcome RunMailSearch(MailStore& store, MailStateAccess* unread, const SearchQuery& query,
                            const SearchSinks& sinks, const std::atomic<bool>* stop = nullptr,
                            int threads = 0);

// Whether a query finds anything at all: a word search needs at least one word, an address
// search a non-empty address.
bool SearchQueryHasTerms(const SearchQuery& query);

// One search at a time on a thread of its own. Lives on the GUI thread; its signals arrive there.
// Starting a new search stops the one under way; no signal of a stopped search is delivered
// once stop() (or the new start()) has returned: a stopped search ends without finished().
class MailSearchJob : public QObject {
    Q_OBJECT
public:
    MailSearchJob(MailStore& store, MailStateAccess* unread, QObject* parent = nullptr);
    ~MailSearchJob() override;

    void start(const SearchQuery& query);
    // Asks the search to stop and waits until its thread has ended (a few milliseconds).
    void stop();
    bool isRunning() const;

signals:
    void started();
    void hitsFound(const QList<vexo::SearchHit>& hits);
    void progressChanged(qint64 done, qint64 total);
    void finished(const vexo::SearchOutcome& outcome);

private:
    void join();
    MailStore& store_;
    MailStateAccess* unread_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    quint64 generation_ = 0;  // GUI thread only
    bool running_ = false;
};

}  // namespace vexo
