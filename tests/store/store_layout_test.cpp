// Byte layouts of Mail.dat and MailHead.dat, the scramblers and the index operations.

#include "store_test_util.h"

#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/base/scramblers.h"
#include "core/store/mail_body.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>

#include <clocale>
#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Bytes run 3, 10, 17 and so on, and repeat after 256. As 500 isn't a multiple of 256,
// neighbouring chunks differ, and a chunk stored or read at the wrong place shows up.
QByteArray Pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

}  // namespace

TEST(MailStoreLayout, AreasForSourceLengths)
{
    // A source is counted in chunks of 500 bytes plus a remainder, so 501 bytes are 1 chunk and 1
    // byte. An exact multiple has remainder 0, not a last full chunk counted as the rest.
    struct Case { int length; qint64 chunks; qint32 remainder; };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {499, 0, 499}, {500, 1, 0}, {501, 1, 1}, {1000, 2, 0}};
    StoreFixture fx;
    auto store = fx.open();
    qint64 expectedStart = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TMailFile m;
        const QByteArray src = Pattern(c.length);
        ASSERT_TRUE(store->AppendStreamToMailDat(m, src));
        EXPECT_EQ(m.FullStart, expectedStart);
        EXPECT_EQ(m.FullChunks, c.chunks);
        EXPECT_EQ(m.FullRemainder, c.remainder);
        // The 1000 extra bytes are the 500 zero bytes before the source and the 500 bytes of value
        // 1 behind it. Even an empty source takes up 1000 bytes.
        EXPECT_EQ(m.FullEnd, expectedStart + 1000 + c.length);
        // A fresh append makes the light fields point at the same area as the full ones.
        EXPECT_EQ(m.LightStart, m.FullStart);
        EXPECT_EQ(m.LightChunks, m.FullChunks);
        EXPECT_EQ(m.LightRemainder, m.FullRemainder);
        const QByteArray file = ReadFile(store->mailDatPath());
        ASSERT_EQ(file.size(), m.FullEnd);
        EXPECT_EQ(file.mid(m.FullStart, 500), QByteArray(500, '\0'));
        EXPECT_EQ(file.mid(m.FullStart + 500, c.length), src);
        EXPECT_EQ(file.mid(m.FullStart + 500 + c.length, 500), QByteArray(500, '\x01'));
        EXPECT_EQ(store->LoadMailSourceText(m), src);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        ASSERT_TRUE(store->LoadMailLight(m, out));
        // LoadMailLight() leaves the device at its start, so the caller can read without a seek.
        EXPECT_EQ(out.pos(), 0);
        EXPECT_EQ(out.data(), src);
        // Areas follow each other without a gap. For these lengths they start at 0, 1000, 2001,
        // 3500, 5000 and 6501.
        expectedStart = m.FullEnd;
    }
}

TEST(MailStoreLayout, ChunkKeyRestartsEveryChunk)
{
    StoreFixture fx;
    auto store = fx.open("ABC");
    TMailFile m;
    // A source of zero bytes lays the key open: each stored byte is 0 minus the key byte, modulo
    // 256. For A, which is 0x41, that gives 0xBF, for B 0xBE and for C 0xBD.
    ASSERT_TRUE(store->AppendStreamToMailDat(m, QByteArray(501, '\0')));
    const QByteArray file = ReadFile(store->mailDatPath());
    ASSERT_EQ(file.size(), 1501);
    EXPECT_EQ(file.left(500), QByteArray(500, '\0'));
    EXPECT_EQ(quint8(file[500]), 0xBF);
    EXPECT_EQ(quint8(file[501]), 0xBE);
    EXPECT_EQ(quint8(file[502]), 0xBD);
    EXPECT_EQ(quint8(file[503]), 0xBF);
    // 499 leaves 1 when divided by the key length 3, so the second key byte, B, is used here.
    EXPECT_EQ(quint8(file[999]), 0xBE);   // j = 499
    // Had the key run on over the chunk border, position 500 would use C and give 0xBD.
    EXPECT_EQ(quint8(file[1000]), 0xBF);  // the remainder starts again at the first key byte
    EXPECT_EQ(file.right(500), QByteArray(500, '\x01'));
    EXPECT_EQ(store->LoadMailSourceText(m), QByteArray(501, '\0'));

    // One-byte key: every byte is plain minus the key byte; a UTF-8 key counts its bytes.
    char out[500];
    const QByteArray plain = Pattern(500);
    // Without a length, ScrambleBlock() handles a whole chunk of 500 bytes.
    MailStore::ScrambleBlock(QByteArray("A"), plain.constData(), out);
    for (int j = 0; j < 500; ++j)
        ASSERT_EQ(quint8(out[j]), quint8(quint8(plain[j]) - 0x41));
    // One character but two key bytes, C3 and A9. 0x41 minus 0xC3 wraps round to 0x7E, which a key
    // counted in characters wouldn't give.
    const QByteArray utf8Key = QString::fromUtf8("\xC3\xA9").toUtf8();
    ASSERT_EQ(utf8Key.size(), 2);
    const char a[2] = {0x41, 0x41};
    char s[2];
    MailStore::ScrambleBlock(utf8Key, a, s, 2);
    EXPECT_EQ(quint8(s[0]), 0x7E);
    EXPECT_EQ(quint8(s[1]), quint8(0x41 - 0xA9));
    char back[2];
    MailStore::UnscrambleBlock(utf8Key, s, back, 2);
    EXPECT_EQ(QByteArray(back, 2), QByteArray("AA"));
}

TEST(MailStoreLayout, SourcesUnscrambleAsChunkByChunk)
{
    // The table walk over whole sources gives what the chunk-by-chunk scrambler took off, at
    // every length around the chunk and the table's period, for keys shorter and longer than a
    // chunk.
    for (const QByteArray& key : {QByteArray("A"), QByteArray("bench-p\xC3\xA4ssword"), Pattern(500), Pattern(701)}) {
        SCOPED_TRACE(key.size());
        // Built once for each key and then used for all lengths, so a call must not leave anything
        // behind that changes the next.
        const SourceUnscrambler unscrambler(key);
        // 4000 bytes are eight whole chunks and 9017 are eighteen chunks and 17 bytes, so the walk
        // is tested just before, on and after its borders.
        for (int length : {0, 1, 15, 16, 63, 64, 499, 500, 501, 3999, 4000, 4001, 9017}) {
            SCOPED_TRACE(length);
            const QByteArray plain = Pattern(length + 3).mid(3);
            QByteArray stored(length, Qt::Uninitialized);
            // The reference is made with a separate call for each chunk, which restarts the key
            // there. The last call gets just the bytes left over.
            for (int at = 0; at < length; at += kMailChunkSize)
                ScrambleChunk(key, plain.constData() + at, stored.data() + at, std::min(kMailChunkSize, length - at));
            // Both ways of unscrambling work in place, so the first gets a copy and stored stays
            // scrambled for the second.
            QByteArray walked = stored;
            unscrambler.unscramble(walked.data(), walked.size());
            EXPECT_EQ(walked, plain);
            UnscrambleSource(key, stored);
            EXPECT_EQ(stored, plain);
        }
    }
}

TEST(MailStoreLayout, ExactRecordLines)
{
    StoreFixture fx;
    auto store = fx.open();
    TMailFile m;
    m.Subject = "Hi";
    m.ToAddress = "bob@example.org";
    m.MailDate = 45122.5;
    m.FromAddress = "alice@example.org";
    m.Account = "Work";
    m.Folder = "Inbox\\";
    m.MailId = "1001<x@y>";
    m.Charset = "us-ascii";
    m.Priority = 3;
    // 1004 bytes give 2 chunks and a remainder of 4, and an area that ends at 2004. The record has
    // the 4 before the 2 in the middle but the 2 before the 4 at its end, so swapped fields would
    // be seen.
    ASSERT_TRUE(store->AppendStreamToMailDat(m, Pattern(1004)));
    store->InsertMailHead(m, true);
    ASSERT_TRUE(store->lastSaveResult());
    const QByteArray expected =
        "Hi\r\nbob@example.org\r\n45122.5\r\nalice@example.org\r\nWork\r\nInbox\\\r\n1001<x@y>\r\n0\r\n"
        "2004\r\n0\r\n4\r\n2\r\nus-ascii\r\nFalse\r\nFalse\r\nFalse\r\n\r\n3\r\n0\r\n0\r\n2\r\n4\r\n";
    EXPECT_EQ(ReadFile(store->mailHeadPath()), expected);
    // The file written during the save must not be left beside the finished index.
    EXPECT_FALSE(QFile::exists(store->mailHeadNewPath()));
}

TEST(MailStoreLayout, ScrambledLinesAndVectors)
{
    StoreFixture fx;
    {
        auto store = fx.open("A");
        // The vectors fit a shift inside the 95 printable characters by the key character minus
        // 32. For A that is 33: T, 84, becomes 117, which is u, while r, 114, would reach 147 and
        // wraps to 52, the digit 4.
        EXPECT_EQ(store->ScrambleHeadLine("True"), QByteArray("u47'"));
        EXPECT_EQ(store->ScrambleHeadLine("False"), QByteArray("g#.5'"));
        EXPECT_EQ(store->UnscrambleHeadLine("u47'"), QByteArray("True"));
        store->setProgramPassword("secret");
        // A longer key is used character by character and starts again after its last one: the
        // seventh character, 5, is shifted by s again and becomes a closing bracket.
        EXPECT_EQ(store->ScrambleHeadLine("45123.5"), QByteArray("(zt%x#)"));
        EXPECT_EQ(store->ScrambleHeadLine("Inbox\\"), QByteArray("=TFb^Q"));
        // Back to the first password before the record is written, as the store is opened with it
        // again further down.
        store->setProgramPassword("A");
        // The literal is split before the e because a hex escape takes in every hex digit that
        // follows; unsplit, the e would become part of it.
        TMailFile m = MakeMail("1001abc", 45122.5, QByteArray("Gr\xC3\xBC\xC3\x9F" "e"));
        m.Answered = true;
        store->InsertMailHead(m, true);
        const ByteLines lines = SplitLines(ReadFile(store->mailHeadPath()));
        // A record without attachments has 22 lines. Attachment names come after them, one line
        // each.
        ASSERT_EQ(lines.size(), 22);
        EXPECT_EQ(lines[15], QByteArray("u47'"));
        EXPECT_EQ(lines[13], QByteArray("g#.5'"));
        EXPECT_EQ(lines[0], EncryptText("A", m.Subject));
        EXPECT_TRUE(lines[0].contains("\xC3\xBC"));  // bytes from 128 up stay
        // The index is split at line breaks, so a scrambled value that contained one would shift
        // all the lines after it.
        for (const QByteArray& l : lines) {
            EXPECT_FALSE(l.contains('\r'));
            EXPECT_FALSE(l.contains('\n'));
        }
    }
    // The first store is gone at the end of its block, so this one has to read the record back
    // from the disk.
    auto again = fx.open("A");
    TMailFile out;
    ASSERT_TRUE(again->ReadMailHead("1001abc", "45122.5", "alice@example.org", QByteArray("Gr\xC3\xBC\xC3\x9F" "e"),
                                    "bob@example.org", out));
    EXPECT_TRUE(out.Answered);
    EXPECT_EQ(out.Folder, QByteArray("Inbox\\"));
}

TEST(MailStoreLayout, AttachmentNamesReversedAndCleanFields)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    // Line breaks and zero bytes are put into nearly every text field. Each field takes one line
    // in the index, so a break left inside would push the rest of the record out of place.
    TMailFile m = MakeMail("1001\r\nid", 45122.5, "Sub\r\nject");
    m.Attachments = {"A.pdf", "B\n.txt", "C.zip"};
    m.ToAddress = QByteArray("to\0x", 4);
    // The length 4 keeps the x behind the zero byte, which would otherwise end the text.
    m.Account = "Acc\rount";
    m.Folder = "In\nbox\\";
    m.Charset = "utf\r-8";
    m.OtherRecipients = "c@d; \r\n";
    store->InsertMailHead(m, true);
    // The caller's record is the cleaned one.
    EXPECT_EQ(m.Subject, QByteArray("Subject"));
    EXPECT_EQ(m.MailId, QByteArray("1001id"));
    EXPECT_EQ(m.ToAddress, QByteArray("tox"));
    const ByteLines lines = SplitLines(ReadFile(store->mailHeadPath()));
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(store->UnscrambleHeadLine(lines[19]), QByteArray("3"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[22]), QByteArray("C.zip"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[23]), QByteArray("B.txt"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[24]), QByteArray("A.pdf"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[4]), QByteArray("Account"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[5]), QByteArray("Inbox\\"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[12]), QByteArray("utf-8"));
    EXPECT_EQ(store->UnscrambleHeadLine(lines[16]), QByteArray("c@d; "));

    TMailFile out;
    // The probe's line breaks go too, so the caller's own text still finds the mail.
    ASSERT_TRUE(store->ReadMailHead("1001\r\nid", "45122.5", "alice@example.org", "Sub\r\nject", QByteArray("to\0x", 4), out));
    // Reading keeps the stored order, so the names come back reversed compared with the list that
    // was inserted.
    EXPECT_EQ(out.Attachments, (QList<QByteArray>{"C.zip", "B.txt", "A.pdf"}));
    EXPECT_EQ(out.AttachmentCount, 3);
}

TEST(MailStoreLayout, OnlyTrueIsTrue)
{
    const QList<QPair<QByteArray, bool>> cases = {
        {"True", true}, {"true", false}, {"TRUE", false}, {" True", false}, {"", false}, {"False", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        StoreFixture fx;
        // The index is written by hand before a store has been opened, so the folder has to be
        // made first.
        EnsurePrivateFolder(fx.folder());
        ByteLines lines = {"S", "t@x", "45122.5", "f@x", "A", "Inbox\\", "1001x", "0", "1000", "0", "0", "0",
                           "utf-8", "False", c.first, c.first, "", "3", "0", "0", "0", "0"};
        ASSERT_TRUE(WriteLineFileAtomic(fx.folder() + "MailHead.dat", lines));
        auto store = fx.open();
        ASSERT_EQ(store->mailHeadCount(), 1);
        TMailFile out;
        ASSERT_TRUE(store->DecodeMailHead(store->mailHeadAt(0), out));
        EXPECT_EQ(out.IsHtml, c.second);
        EXPECT_EQ(out.Answered, c.second);
    }
}

TEST(MailStoreLayout, DateTextIgnoresTheLocale)
{
    const QLocale before;
    // Both Qt's default locale and the C library's number format are changed, since a conversion
    // could follow either of them and write a comma into the date.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* cLocale = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale() call may overwrite the one its pointer refers
    // to.
    const std::string savedC = cLocale ? cLocale : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when the machine has it
    const QList<QPair<double, QByteArray>> table = {{45122.5, "45122.5"},
                                                    {45122.6234375, "45122.6234375"},
                                                    {45351 + 1.0 / 86400, "45351.0000115741"},
                                                    {36526.25, "36526.25"},
                                                    {45122, "45122"},
                                                    {0, "0"}};
    StoreFixture fx;
    auto store = fx.open();
    for (const auto& row : table) {
        SCOPED_TRACE(row.second.toStdString());
        TMailFile m = MakeMail("1001" + row.second, row.first);
        store->InsertMailHead(m, false);
        EXPECT_EQ(store->MailHeadLine(store->mailHeadAt(0), 2), row.second);
        TMailFile out;
        EXPECT_TRUE(store->ReadMailHead(m.MailId, row.second, m.FromAddress, m.Subject, m.ToAddress, out));
        // Text that was read and written again must not change, as the lookup compares dates in
        // that form.
        EXPECT_EQ(FormatDayNumber(*ParseDayNumber(row.second)), row.second);
        // The unrounded date finds the mail too: both sides are compared as their stored text reads.
        TMailFile work;
        EXPECT_NE(store->FindMailHeadEnd(work, m.MailId, row.first, m.ToAddress, m.Subject, m.FromAddress), nullptr);
    }
    // The loop above uses EXPECT only, because a failing ASSERT would leave the test before the
    // locales are put back.
    std::setlocale(LC_NUMERIC, savedC.c_str());
    QLocale::setDefault(before);
}

TEST(MailStoreLayout, KeyLookups)
{
    StoreFixture fx;
    auto store = fx.open("k");
    // a and b share the ID and differ in the date, so the date must tell them apart. older and
    // newer agree in the whole key and differ just in the folder.
    TMailFile a = MakeMail("1001same", 45122.5);
    TMailFile b = MakeMail("1001same", 45123.5);
    TMailFile older = MakeMail("1002dup", 45000, "Dup", "Old\\");
    TMailFile newer = MakeMail("1002dup", 45000, "Dup", "New\\");
    for (TMailFile* m : {&a, &b, &older, &newer})
        store->InsertMailHead(*m, false);

    TMailFile out;
    ASSERT_TRUE(store->ReadMailHead("1001same", "45122.5", a.FromAddress, a.Subject, a.ToAddress, out));
    EXPECT_EQ(out.MailDate, 45122.5);
    ASSERT_TRUE(store->ReadMailHead("1002dup", "45000", older.FromAddress, "Dup", older.ToAddress, out));
    EXPECT_EQ(out.Folder, QByteArray("New\\"));  // the newer (upper) record wins

    // Another date: not found, and the output record stays as it was.
    TMailFile untouched = MakeMail("sentinel", 1);
    // A record with a recognisable ID is passed in, so a lookup that fails but still writes to its
    // output would be noticed.
    EXPECT_FALSE(store->ReadMailHead("1001same", "45124.5", a.FromAddress, a.Subject, a.ToAddress, untouched));
    EXPECT_EQ(untouched.MailId, QByteArray("sentinel"));
    // Case matters.
    EXPECT_FALSE(store->ReadMailHead("1001SAME", "45122.5", a.FromAddress, a.Subject, a.ToAddress, untouched));

    TMailFile work;
    const MailRecord* r = store->FindMailHeadEnd(work, "1001same", 45123.5, b.ToAddress, b.Subject, b.FromAddress);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(work.MailId, QByteArray("1001same"));
    EXPECT_EQ(work.Folder, QByteArray("Inbox\\"));
    EXPECT_EQ(store->FindMailHeadEnd(work, "nope", 1, "", "", ""), nullptr);

    // A moved mail keeps its key.
    store->SetMailHeadFolder(r, "Archive\\");
    ASSERT_TRUE(store->ReadMailHead("1001same", "45123.5", b.FromAddress, b.Subject, b.ToAddress, out));
    EXPECT_EQ(out.Folder, QByteArray("Archive\\"));

    // The server key: account, sender, the ID without its 4-character prefix, the date to the ms.
    const auto hits = store->FindMailHeadsByServerKey("Work", "alice@example.org", "same", 45122.5 + 0.2 / 86400000);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(store->MailHeadLine(hits[0], 2), QByteArray("45122.5"));
    EXPECT_TRUE(store->FindMailHeadsByServerKey("Other", "alice@example.org", "same", 45122.5).isEmpty());
    // Unlike ReadMailHead(), this lookup returns both twins and leaves the choice to the caller.
    EXPECT_EQ(store->FindMailHeadsByServerKey("Work", "alice@example.org", "dup", 45000).size(), 2);
}

TEST(MailStoreLayout, MarkAnsweredAndNoSave)
{
    StoreFixture fx;
    auto store = fx.open();
    TMailFile empty = MakeMail("", 45000);
    TMailFile one = MakeMail("1001one", 45001);
    // The same key as the record before it. After the three inserts the twin is at position 0, one
    // at 1 and the mail without an ID at 2.
    TMailFile twin = MakeMail("1001one", 45001);
    store->InsertMailHead(empty, false);
    store->InsertMailHead(one, false);
    // The save comes with the last insert, so the file copied next holds all three records
    // unmarked.
    store->InsertMailHead(twin, true);
    const QByteArray onDisk = ReadFile(store->mailHeadPath());

    // A mail without an ID can't be marked: the call returns false and its record stays as it was.
    EXPECT_FALSE(store->MarkMailAnswered(empty));
    // The search goes from the top and stops at the first match. So the twin gets the mark
    // although one was passed in.
    ASSERT_TRUE(store->MarkMailAnswered(one));
    EXPECT_EQ(ReadFile(store->mailHeadPath()), onDisk);  // no save
    // The mark exists in memory alone until the next save, and the dirty state is what tells that
    // one is due.
    EXPECT_TRUE(store->isDirty());
    EXPECT_EQ(store->MailHeadLine(store->mailHeadAt(0), 15), QByteArray("True"));   // the newest twin
    EXPECT_EQ(store->MailHeadLine(store->mailHeadAt(1), 15), QByteArray("False"));
    EXPECT_EQ(store->MailHeadLine(store->mailHeadAt(2), 15), QByteArray("False"));  // the empty ID
}

TEST(MailStoreLayout, NewMailQueueRecords)
{
    StoreFixture fx;
    auto store = fx.open();
    store->setCurrentFolder("Inbox\\");
    TMailFile m = MakeMail("1001q", 45122.5, "Subj");
    m.Attachments = {"a", "b"};
    ASSERT_TRUE(store->QueueNewMailHead(m, true));
    TMailFile other = m;
    other.Folder = "inbox\\";
    EXPECT_FALSE(store->QueueNewMailHead(other, true));
    EXPECT_EQ(store->newMailQueueCount(), 1);
    ByteLines ten;
    ASSERT_TRUE(store->TakeNewMailHead(ten));
    // The queue has its own short form of ten plain lines, in another order than the index record.
    EXPECT_EQ(ten, (ByteLines{"T", "3", "2", "alice@example.org", "Subj", "45122.5", "bob@example.org", "Inbox\\",
                              "1001q", "F"}));
    // Taking a record removes it, so the second call finds the queue empty and returns false.
    EXPECT_FALSE(store->TakeNewMailHead(ten));
}

#include "core/store/chunk_rekeyer.h"

#include <QRandomGenerator>

// The re-key of runs of stored chunks, done in pieces on several threads, equals the chunk
// definition: each chunk unscrambled with the old key and scrambled with the new one, the key
// starting again in every chunk, a run's last chunk possibly short.
TEST(MailStoreLayout, RekeyedRunsEqualUnscrambleThenScramble)
{
    struct Case {
        QByteArray from, to;
        QList<int> runs;  // lengths in bytes
    };
    QList<int> many;
    for (int i = 0; i < 400; ++i)
        many.append(500 * (1 + i % 37) + (i % 5 == 0 ? 0 : 1 + i * 13 % 499));
    // An empty key on one side means that side isn't scrambled. Of the key of 733 bytes only the
    // first 500 count, because the key starts again with every chunk.
    const Case cases[] = {
        {"", "new key", {501, 1000, 7}},
        {"old", "", {500, 2000, 499}},
        {"\xC3\xA9t\xC3\xA9", "a key of 733 bytes " + QByteArray(714, 'k'), many},  // in parallel
        {"k", "another", {4000 * 200 + 1, 3999, 4001}},                              // one long run
    };
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toStdString() + " -> " + c.to.left(20).toStdString());
        qint64 total = 0;
        for (int n : c.runs)
            total += n;
        QByteArray src(total, Qt::Uninitialized);
        for (qint64 i = 0; i < total; ++i)
            src[i] = char(rng.bounded(256));
        QByteArray dst(total, '\0');
        ChunkRekeyer rekeyer;
        rekeyer.setKeys(c.from, c.to);
        qint64 at = 0;
        for (int n : c.runs) {
            rekeyer.add(src.constData() + at, dst.data() + at, n);
            at += n;
        }
        // The pieces may still be at work on other threads until finish() returns, so dst is
        // compared only afterwards, and src has to stay unchanged until then.
        rekeyer.finish();
        EXPECT_TRUE(rekeyer.idle());
        QByteArray want(total, '\0');
        at = 0;
        for (int n : c.runs) {
            for (qint64 off = 0; off < n; off += 500) {
                // The last chunk of a run may be short: a run of 501 bytes gives steps of 500 and
                // 1.
                const int len = int(std::min<qint64>(500, n - off));
                // block is filled with zeros, so the calls for a whole chunk find defined bytes
                // behind a short one. The surplus is dropped, since just len bytes are copied to
                // want.
                char block[500] = {}, plain[500], stored[500];
                std::memcpy(block, src.constData() + at + off, size_t(len));
                // The block functions are called for non-empty keys only; an empty key is a plain
                // copy.
                if (c.from.isEmpty())
                    std::memcpy(plain, block, 500);
                else
                    MailStore::UnscrambleBlock(c.from, block, plain);
                if (c.to.isEmpty())
                    std::memcpy(stored, plain, 500);
                else
                    MailStore::ScrambleBlock(c.to, plain, stored);
                std::memcpy(want.data() + at + off, stored, size_t(len));
            }
            // The next run starts right behind this one, also after a short chunk, so chunks are
            // counted from the start of their run and not of the buffer.
            at += n;
        }
        ASSERT_EQ(dst.size(), want.size());
        // Compared byte by byte so that the message names the first wrong position, which shows
        // the run and chunk at fault.
        for (qint64 i = 0; i < total; ++i)
            ASSERT_EQ(quint8(dst[i]), quint8(want[i])) << "byte " << i;
    }
}
