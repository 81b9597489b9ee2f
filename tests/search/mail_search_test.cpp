// The search over a stored profile: words in header fields and in mail texts of several charsets
// and transfer encodings, the folder choice, the address searches, the unread test, a stop in
// the middle, a rewrite of Mail.dat while the texts are read, and the threaded job.

#include "search_test_util.h"

#include "core/upkeep/mail_selection.h"
#include "mainwindow/search/search_results_model.h"
#include "mainwindow/search/search_text.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <utility>

using namespace vexo;
using namespace vexo::test;

namespace {

QByteArray B64(const QByteArray& bytes)
{
    return bytes.toBase64() + "\r\n";
}

}  // namespace

TEST(MailSearch, FindsWordsInEveryEncodingAndCharset)
{
    SearchProfile p;
    const TMailFile qp = p.file(Message("Subject: Greetings\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                                        "Content-Transfer-Encoding: quoted-printable\r\n",
                                        "Viele Gr=FC=DFe aus K=F6ln, und ein sehr langer Satz, der umbrochen =\r\nwird.\r\n"));
    // "Привет мир" in KOI8-R, base64.
    const TMailFile b64 = p.file(Message("Subject: Hello\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                                         "Content-Transfer-Encoding: base64\r\n", B64("\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2")));
    // "Überweisung März" as a B-encoded UTF-8 word, and a Q-encoded ISO-8859-2 word.
    const TMailFile subj = p.file(Message("Subject: =?utf-8?B?" + QByteArray("\xC3\x9C" "berweisung M\xC3\xA4rz").toBase64() +
                                          "?= =?iso-8859-2?Q?=A9kola?=\r\nContent-Type: text/plain\r\n", "x\r\n"));
    // An alternative mail whose HTML part is windows-1251 in base64; its plain part is not shown.
    const TMailFile alt = p.file(Message("Subject: News\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n",
                                         "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplainonly\r\n"
                                         "--b\r\nContent-Type: text/html; charset=windows-1251\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                             B64("<html><body>\xCD\xEE\xE2\xEE\xF1\xF2\xE8</body></html>") + "--b--\r\n"));
    // A mail with an attachment: stored whole and as a light copy without it.
    const TMailFile att = p.file(Message("Subject: Scan\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n",
                                         "--m\r\nContent-Type: text/plain\r\n\r\nsee the scan\r\n"
                                         "--m\r\nContent-Type: application/octet-stream; name=\"scan.bin\"\r\n"
                                         "Content-Disposition: attachment; filename=\"scan.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                             B64("inside the attachment") + "--m--\r\n"),
                                 "Inbox\\", {"scan.bin"});
    const TMailFile ascii = p.plain("Report", "the quokka count is up");

    struct Case {
        QString query;
        QList<QByteArray> found;  // newest first
    };
    const QList<Case> cases = {
        {QStringLiteral("gr\u00FC\u00DFe k\u00F6ln"), {qp.MailId}},
        {QStringLiteral("umbrochen wird"), {qp.MailId}},           // across a soft line break
        {QStringLiteral("\u041F\u0420\u0418\u0412\u0415\u0422"), {b64.MailId}},
        {QStringLiteral("m\u00C4rz"), {subj.MailId}},
        {QStringLiteral("\u0161kola"), {subj.MailId}},
        {QStringLiteral("\u043D\u043E\u0432\u043E\u0441\u0442\u0438"), {alt.MailId}},
        {QStringLiteral("plainonly"), {}},                           // the HTML text is the one searched
        {QStringLiteral("scan"), {att.MailId}},
        {QStringLiteral("attachment inside"), {}},                   // attachments are not read
        {QStringLiteral("QUOKKA"), {ascii.MailId}},
        {QStringLiteral("quokka greetings"), {}},                    // words of two different mails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(FoundIds(*p.store, Words(c.query)), c.found);
    }
    // With only the header fields, the words of the texts are not found; those of the subject are.
    EXPECT_TRUE(FoundIds(*p.store, Words(QStringLiteral("k\u00F6ln"), true)).isEmpty());
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("\u00FCberweisung"), true)), QList<QByteArray>{subj.MailId});
}

TEST(MailSearch, HeaderFieldsFolderAndReadTexts)
{
    SearchProfile p;
    const TMailFile both = p.plain("Invoice 4", "body", "Inbox\\", {"March.pdf"});
    const TMailFile one = p.plain("Invoice 5", "body", "Inbox\\", {"April.pdf"});
    const TMailFile nested = p.plain("Invoice 6", "in march", "Inbox\\Lists\\");
    SearchOutcome o;
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("invoice march"), true), nullptr, &o),
              QList<QByteArray>{both.MailId});
    EXPECT_EQ(o.textsRead, 0);  // the box ticked: no text is read
    // Unticked, the texts of the mails the header fields do not settle are read.
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("invoice march")), nullptr, &o),
              (QList<QByteArray>{nested.MailId, both.MailId}));
    EXPECT_EQ(o.textsRead, 2);
    // A folder is that exact path; no folder is every folder.
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("invoice"), true, "Inbox\\")),
              (QList<QByteArray>{one.MailId, both.MailId}));
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("invoice"), true, "Inbox\\Lists\\")),
              QList<QByteArray>{nested.MailId});
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("invoice"), true)).size(), 3);
    // Sender, recipient and account name are header fields too; blanks only find nothing.
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("ALICE@example"), true)).size(), 3);
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("work"), true)).size(), 3);
    EXPECT_TRUE(FoundIds(*p.store, Words(QStringLiteral("   "))).isEmpty());
    // Letter case in any script, in a subject and in an attachment name (UTF-8).
    const TMailFile umlaut = p.file(Message("Subject: \xC3\xA4rger im B\xC3\xBCro\r\nContent-Type: text/plain; charset=utf-8\r\n",
                                            "x\r\n"), "Inbox\\", {"M\xC3\x84RZ.pdf"});
    EXPECT_EQ(FoundIds(*p.store, Words(QStringLiteral("\u00C4RGER m\u00E4rz"), true)), QList<QByteArray>{umlaut.MailId});
    EXPECT_FALSE(SearchQueryHasTerms(Words(QStringLiteral("   "))));
}

TEST(MailSearch, OneMailInTwoFoldersIsFoundInBoth)
{
    // Two records with one mail key (the folder is not part of it), the same stored text.
    SearchProfile p;
    const TMailFile a = p.plain("twice", "the shared text");
    TMailFile b = a;
    b.Folder = "Archive\\";
    {
        LockGuard g(p.store->locks().mailIndex);
        p.store->InsertMailHead(b, IndexSave::None);
    }
    for (bool headersOnly : {true, false}) {
        QList<SearchHit> hits;
        FoundIds(*p.store, Words(headersOnly ? QStringLiteral("twice") : QStringLiteral("shared"), headersOnly),
                 nullptr, nullptr, &hits);
        ASSERT_EQ(hits.size(), 2);
        EXPECT_EQ(hits[0].mail.Folder, "Archive\\");
        EXPECT_EQ(hits[1].mail.Folder, "Inbox\\");
    }
}

TEST(MailSearch, AddressSearches)
{
    SearchProfile p;
    const QByteArray raw = Message("Subject: s\r\nContent-Type: text/plain\r\n", "x\r\n");
    const TMailFile in = p.file(raw, "Inbox\\", {"a.pdf"}, "carol@x.org", "dave@y.org");
    const TMailFile out = p.file(raw, "Sent\\", {}, "dave@y.org", "\"Carol C\" <carol@x.org>");
    const TMailFile other = p.file(raw, "Inbox\\", {}, "erin@z.org", "frank@z.org");
    const TMailFile upper = p.file(raw, "Archive\\", {}, "Carol@X.org", "dave@y.org");

    SearchQuery traffic;
    traffic.mode = SearchMode::Traffic;
    traffic.text = QStringLiteral("Carol <carol@x.org>");
    QList<SearchHit> hits;
    EXPECT_EQ(FoundIds(*p.store, traffic, nullptr, nullptr, &hits),
              (QList<QByteArray>{upper.MailId, out.MailId, in.MailId}));

    // Their Attachment column reads "Attach" or a blank.
    SearchResultsModel model;
    model.beginSearch(true);
    model.appendHits(hits);
    QStringList attach;
    for (int r = 0; r < model.rowCount(); ++r)
        attach << model.index(r, SearchResultsModel::AttachmentColumn).data().toString();
    attach.sort();
    EXPECT_EQ(attach, (QStringList{QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("Attach")}));

    // The account items compare the whole text, their "&" dropped, in any letter case.
    SearchQuery received;
    received.mode = SearchMode::ReceivedBy;
    received.text = QStringLiteral("&Carol@x.org");
    EXPECT_EQ(FoundIds(*p.store, received), (QList<QByteArray>{upper.MailId, in.MailId}));
    SearchQuery sent;
    sent.mode = SearchMode::SentFrom;
    sent.text = QStringLiteral("dave@y.org");
    EXPECT_EQ(FoundIds(*p.store, sent), (QList<QByteArray>{upper.MailId, in.MailId}));
    sent.text = QStringLiteral("carol@x.org");
    EXPECT_TRUE(FoundIds(*p.store, sent).isEmpty());  // "Carol C" <carol@x.org> is not that text
    (void)other;
}

TEST(MailSearch, UnreadTestUsesTheRegistry)
{
    SearchProfile p;
    const TMailFile a = p.plain("alpha one", "x");
    const TMailFile b = p.plain("alpha two", "x");
    p.state.markUnread(b);
    QList<SearchHit> hits;
    FoundIds(*p.store, Words(QStringLiteral("alpha"), true), &p.state, nullptr, &hits);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].mail.MailId, b.MailId);
    EXPECT_TRUE(hits[0].unread);
    EXPECT_FALSE(hits[1].unread);
    EXPECT_EQ(hits[1].mail.Subject, a.Subject);
    EXPECT_EQ(hits[1].mail.FullStart, a.FullStart);  // the whole record, for the row's commands
}

TEST(MailSearch, StopsInTheMiddleAndKeepsWhatWasFound)
{
    SearchProfile p;
    QList<QByteArray> ids;
    for (int i = 0; i < 3000; ++i)
        ids.prepend(p.plain("mail " + QByteArray::number(i), i % 10 == 0 ? "needle here" : "hay").MailId);
    std::atomic<bool> stop{false};
    QList<QByteArray> found;
    qint64 lastDone = 0, total = 0;
    SearchSinks sinks;
    sinks.hits = [&](QList<SearchHit>&& batch) {
        for (const SearchHit& h : batch)
            found << h.mail.MailId;
        stop = true;  // the user presses Stop as the first results show
    };
    sinks.progress = [&](qint64 done, qint64 t) {
        lastDone = done;
        total = t;
    };
    const SearchOutcome o = RunMailSearch(*p.store, nullptr, Words(QStringLiteral("needle")), sinks, &stop, 2);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(total, 3000);
    EXPECT_LT(o.examined, 3000);
    EXPECT_EQ(lastDone, o.examined);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(o.found, found.size());
    // What was delivered are real hits, newest first, without gaps.
    QList<QByteArray> expected;
    for (int i = 0; i < 3000; ++i)
        if ((2999 - i) % 10 == 0)
            expected << ids[i];
    EXPECT_EQ(found, expected.mid(0, found.size()));
}

TEST(MailSearch, ReadsOnWhileTheIndexIsInUse)
{
    // A check that stores mails while a search runs is not held up: the index lock is free while
    // the texts are read and the results handed on.
    SearchProfile p;
    for (int i = 0; i < 2000; ++i)
        p.plain("m" + QByteArray::number(i), "word " + QByteArray::number(i));
    int inserted = 0;
    SearchSinks sinks;
    sinks.progress = [&](qint64, qint64) {
        std::thread check([&] {
            if (p.store->locks().mailIndex.tryLock(5000)) {
                TMailFile m = MakeMail("new" + QByteArray::number(inserted), 46000);
                p.store->InsertMailHead(m, IndexSave::None);
                ++inserted;
                p.store->locks().mailIndex.unlock();
            }
        });
        check.join();
    };
    const SearchOutcome o = RunMailSearch(*p.store, nullptr, Words(QStringLiteral("word 1999")), sinks, nullptr, 2);
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.found, 1);
    EXPECT_GE(inserted, 1);
    EXPECT_EQ(o.examined, 2000);  // the snapshot: mails stored meanwhile are not part of this search
}

namespace {

// An unread registry that purges the oldest mail the first time it is asked: a purge in the main
// window between the snapshot and the reading of the later texts, which moves every other mail
// in Mail.dat.
struct PurgingState : FakeMailState {
    UpkeepContext* ctx = nullptr;
    TMailFile victim;
    bool done = false;
    bool FindUnreadEntryLocked(const QByteArray& s, const QByteArray& f, const QByteArray& d, const QByteArray& id,
                               bool remove) override
    {
        if (!done && ctx && !remove) {
            done = true;
            ByteLines e;
            MailSelectionEntry::of(victim, false).appendTo(e);
            EXPECT_TRUE(PurgeMails(*ctx, e).ok);
        }
        return FakeMailState::FindUnreadEntryLocked(s, f, d, id, remove);
    }
};

}  // namespace

TEST(MailSearch, MailsMovedByARewriteAreReadFromTheirNewPlace)
{
    SearchProfile p;
    // Oldest first: the victim, then mails whose text holds the word, then (newest) a header hit.
    const TMailFile victim = p.plain("victim needle", "needle in the victim");
    QList<QByteArray> textHits;
    for (int i = 0; i < 1500; ++i) {
        const TMailFile m = p.plain("m" + QByteArray::number(i), i % 7 == 0 ? "a needle" : "only hay");
        if (i % 7 == 0)
            textHits.prepend(m.MailId);
    }
    const TMailFile first = p.plain("needle first", "x");
    {
        LockGuard g(p.store->locks().mailIndex);
        ASSERT_TRUE(p.store->SaveMailIndex().ok);
    }
    UpkeepContext ctx;
    ctx.store = p.store.get();
    PurgingState state;
    state.ctx = &ctx;
    state.victim = victim;

    QList<QByteArray> found;
    SearchSinks sinks;
    sinks.hits = [&](QList<SearchHit>&& batch) {
        for (const SearchHit& h : batch)
            found << h.mail.MailId;
    };
    // One reading thread: the first chunk (with the header hit) is done before the others are read.
    RunMailSearch(*p.store, &state, Words(QStringLiteral("needle")), sinks, nullptr, 1);
    ASSERT_TRUE(state.done);
    QList<QByteArray> expected = {first.MailId};
    expected += textHits;  // the victim is gone
    EXPECT_EQ(found.join(' ').toStdString(), expected.join(' ').toStdString());
}

TEST(MailSearch, TextsReadTogetherAreTestedEachOnItsOwn)
{
    // Texts that lie close together in Mail.dat are read in one go and unscrambled afterwards:
    // each must still be tested whole and alone, whatever lies between them (markers, the full
    // copy of a mail with an attachment, a text that is no candidate), whatever its size and its
    // place against the chunks of the key, under any key.
    auto withAttachment = [](const QByteArray& text, int attachmentBytes) {
        return Message("Subject: a file\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n",
                       "--m\r\nContent-Type: text/plain\r\n\r\n" + text + "\r\n"
                       "--m\r\nContent-Type: application/octet-stream; name=\"f.bin\"\r\n"
                       "Content-Disposition: attachment; filename=\"f.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                           + B64(QByteArray(attachmentBytes, 'n') + " needle") + "--m--\r\n");
    };
    for (const QByteArray& password : {QByteArray("pw"), QByteArray(), QByteArray(700, '\x93')}) {
        SCOPED_TRACE(password.size());
        SearchProfile p(password);
        QList<QByteArray> expected;  // newest first
        auto add = [&](const TMailFile& m, bool found) {
            if (found)
                expected.prepend(m.MailId);
            return m;
        };
        for (int round = 0; round < 3; ++round) {
            add(p.plain("s", "needle"), true);
            for (int fill : {0, 480, 491, 492, 493, 990, 3990, 4000})
                add(p.plain("s", QByteArray(fill, 'x') + " needle"), true);
            add(p.plain("s", "only hay"), false);
            add(p.file(withAttachment("a needle", 300), "Inbox\\", {"f.bin"}), true);
            add(p.file(withAttachment("nothing", 40000), "Inbox\\", {"f.bin"}), false);  // not in attachments
            add(p.plain("s", "needle at the start, then hay " + QByteArray(20000, 'h')), true);
        }
        // Longer than a turn of reading, the word at its end.
        add(p.plain("long", QByteArray(3 << 19, 'y') + " needle"), true);
        add(p.plain("s", "needle after the long one"), true);
        const TMailFile shared = add(p.plain("s", QByteArray(700, 'z') + " needle"), true);
        {
            LockGuard g(p.store->locks().mailIndex);
            // The same mail in a second folder: one area, two results.
            TMailFile copy = shared;
            copy.Folder = "Archive\\";
            p.store->InsertMailHead(copy, IndexSave::None);
            expected.prepend(copy.MailId);
            // Records whose text would lie past the file's end, or be far too long for memory:
            // no result, and they cost their neighbours nothing.
            for (auto [start, chunks] : {std::pair{qint64(1) << 40, qint64(1)}, std::pair{shared.LightStart, qint64(1) << 50}}) {
                TMailFile lost = MakeMail("lost" + QByteArray::number(chunks), 46001);
                lost.LightStart = start;
                lost.LightChunks = chunks;
                p.store->InsertMailHead(lost, IndexSave::None);
            }
            // A damaged record whose text begins a chunk into the shared one: read as it is on
            // its own, the same bytes unscrambled once for each.
            TMailFile inside = MakeMail("inside", 46002);
            inside.LightStart = shared.LightStart + kMailChunkSize;
            inside.LightChunks = shared.LightChunks - 1;
            inside.LightRemainder = shared.LightRemainder;
            p.store->InsertMailHead(inside, IndexSave::None);
        }
        add(p.plain("s", "the newest needle"), true);
        // What each text gives when read by itself.
        QList<QByteArray> alone;
        const QList<QByteArray> words = SplitSearchWords(QStringLiteral("needle"));
        p.store->ForEachMailHead([&](const MailRecord& r) {
            TMailFile m;
            EXPECT_TRUE(p.store->DecodeMailHead(&r, m));
            QByteArray text;
            WordMatch match(words);
            if (p.store->LoadMailLightText(m, text) && MatchMailText(text, match))
                alone << m.MailId;
            return true;
        });
        QList<QByteArray> others = alone;
        others.removeAll(MakeMail("inside", 46002).MailId);
        EXPECT_EQ(others.join(' ').toStdString(), expected.join(' ').toStdString());
        for (int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            QList<QByteArray> found;
            SearchSinks sinks;
            sinks.hits = [&](QList<SearchHit>&& batch) {
                for (const SearchHit& h : batch)
                    found << h.mail.MailId;
            };
            const SearchOutcome o = RunMailSearch(*p.store, nullptr, Words(QStringLiteral("needle")), sinks, nullptr, threads);
            EXPECT_EQ(found.join(' ').toStdString(), alone.join(' ').toStdString());
            EXPECT_EQ(o.textsRead, p.store->mailHeadCount() - 2);  // all but the two past the end
        }
    }
}

TEST(MailSearchJob, RunsOnItsThreadAndStops)
{
    SearchProfile p;
    for (int i = 0; i < 4000; ++i)
        p.plain("m" + QByteArray::number(i), i % 100 == 0 ? "target text" : "other text");
    MailSearchJob job(*p.store, &p.state);
    QSignalSpy hits(&job, &MailSearchJob::hitsFound);
    QSignalSpy progress(&job, &MailSearchJob::progressChanged);
    QSignalSpy finished(&job, &MailSearchJob::finished);

    job.start(Words(QStringLiteral("target")));
    EXPECT_TRUE(job.isRunning());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(job.isRunning());
    int total = 0;
    for (const QList<QVariant>& args : hits)
        total += int(args.at(0).value<QList<SearchHit>>().size());
    EXPECT_EQ(total, 40);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toLongLong(), 4000);
    EXPECT_FALSE(finished.last().at(0).value<SearchOutcome>().stopped);

    // A search stopped under way, then a new one: nothing of the first reaches the window after
    // the stop.
    hits.clear();
    finished.clear();
    job.start(Words(QStringLiteral("other")));
    // The thread queues its first rows meanwhile; the GUI thread has not taken them yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    job.stop();
    EXPECT_FALSE(job.isRunning());
    // What the stopped search had queued never arrives.
    hits.clear();
    QTest::qWait(100);
    EXPECT_TRUE(hits.isEmpty());
    EXPECT_TRUE(finished.isEmpty());
    job.start(Words(QStringLiteral("m3999")));
    ASSERT_TRUE(finished.wait(60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.size(), 1);
    total = 0;
    for (const QList<QVariant>& args : hits)
        for (const SearchHit& h : args.at(0).value<QList<SearchHit>>()) {
            EXPECT_EQ(h.mail.Subject, "m3999");
            ++total;
        }
    EXPECT_EQ(total, 1);
}
