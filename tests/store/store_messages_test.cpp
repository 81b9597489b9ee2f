// Storing messages as full and light copies, and the rewrite frame.

#include "store_test_util.h"

#include "core/base/dot_stuffing.h"
#include "core/base/linefile.h"
#include "core/mime/mime_message.h"
#include "core/state/locks.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vexo;
using namespace vexo::test;

namespace {

// Builds small multipart mails, stores them through a MailStore and compares what is read back
// with what went in. An append fills the position fields of a TMailFile, InsertMailHead puts that
// record on top of the index, and DecodeMailHead plus a load call lead back to the bytes. The
// first tests check when a second, light copy is written and what it holds. The later ones run the
// rewrite frame: BeginRewrite, a copy of the records to keep, then Commit, also after an
// interrupted swap and beside a storing thread. Index position 0 is the newest mail, so expected
// sources are counted backwards.
QByteArray Message(const QByteArray& extraParts)
{
    // extraParts goes between the text part and the closing boundary, so it must be empty or
    // consist of whole parts that start with "--outer" and end with CRLF.
    return "From: Alice <alice@example.org>\r\n"
           "To: bob@example.org\r\n"
           "Subject: Quarterly\r\n"
           "Date: Mon, 3 Jul 2023 12:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
           "\r\n"
           "--outer\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "See attached.\r\n"
        + extraParts + "--outer--\r\n";
}

const QByteArray kPdf = "--outer\r\n"
                        "Content-Type: application/pdf\r\n"
                        "Content-Disposition: attachment; filename=\"q.pdf\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "\r\n"
                        "JVBERi0xLjQKJeLjz9MK\r\n";

// The disposition goes into the header as given, upper case included, so a caller can test that
// the rule ignores case.
QByteArray HtmlPart(const QByteArray& name, const QByteArray& disposition)
{
    return "--outer\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Disposition: " + disposition + "; filename=\"" + name + "\"\r\n"
           "\r\n"
           "<p>page</p>\r\n";
}

// Has a Content-ID and no Content-Disposition. Next to kPdf it turns the expected answer from a
// light copy to none.
const QByteArray kImageWithId = "--outer\r\n"
                                "Content-Type: image/png\r\n"
                                "Content-ID: <logo@x>\r\n"
                                "Content-Transfer-Encoding: base64\r\n"
                                "\r\n"
                                "iVBORw0KGgo=\r\n";

}  // namespace

TEST(MailStoreMessages, LightCopyRule)
{
    struct Case {
        const char* name;
        QByteArray parts;
        bool light;
    };
    // An attachment alone asks for a light copy. An inline HTML page does not, whatever the case
    // of its extension or disposition, and a part with a Content-ID cancels the light copy even
    // though the PDF beside it would ask for one.
    const Case cases[] = {
        {"text only", QByteArray(), false},
        {"text + PDF", kPdf, true},
        {"inline page.html", HtmlPart("page.html", "inline"), false},
        {"page.html as attachment", HtmlPart("page.html", "attachment"), true},
        {"PDF + image with Content-ID", kPdf + kImageWithId, false},
        {"report.HTM Inline", HtmlPart("report.HTM", "Inline"), false},
    };
    // The key must not change positions or sizes, so the same numbers are expected under each one.
    // The last key holds a two-byte UTF-8 character.
    for (const QByteArray& password : {QByteArray(), QByteArray("k"), QByteArray("p\xC3\xA4sswort")}) {
        StoreFixture fx;
        auto store = fx.open(password);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / " + password.toStdString());
            const QByteArray raw = Message(c.parts);
            auto msg = MimeMessage::parse(raw);
            EXPECT_EQ(MailStore::NeedsLightCopy(*msg), c.light);
            // The cases of one key share a store, so a mail starts where the previous case ended
            // rather than at 0.
            const qint64 before = store->mailDatSize();
            TMailFile m = MakeMail("1001" + QByteArray(c.name), 45000);
            // The store may replace the contents of this argument with the light copy, so it gets
            // its own variable and raw stays usable for the comparisons.
            QByteArray stream = raw;
            ASSERT_TRUE(store->StoreReceivedMessage(m, *msg, stream));
            EXPECT_EQ(m.FullStart, before);
            // A stored copy takes 1000 bytes more than its source: a 600-byte mail stored at 0
            // ends at 1600.
            EXPECT_EQ(m.FullEnd, before + 1000 + raw.size());  // the end of the full copy
            EXPECT_EQ(store->LoadMailSourceText(m), raw);        // the bytes as received
            QByteArray light;
            ASSERT_TRUE(store->LoadMailLightText(m, light));
            // Without a light copy the light fields repeat the full ones, so a reader of the light
            // text needs no special case. Mail.dat ends with the full copy and the stream is
            // unchanged.
            if (!c.light) {
                EXPECT_EQ(m.LightStart, m.FullStart);
                EXPECT_EQ(m.LightChunks, m.FullChunks);
                EXPECT_EQ(m.LightRemainder, m.FullRemainder);
                EXPECT_EQ(store->mailDatSize(), m.FullEnd);
                EXPECT_EQ(stream, raw);
                continue;
            }
            EXPECT_NE(m.LightStart, m.FullStart);
            EXPECT_EQ(m.LightStart, m.FullEnd);  // one thread: the light copy follows at once
            EXPECT_EQ(light, stream);            // the stream now holds the light copy
            auto lightMsg = MimeMessage::parse(light);
            for (const MimePartInfo& p : lightMsg->parts())
                EXPECT_FALSE(p.isAttachment) << p.fileName.toStdString();
            // The light copy drops these headers, so they have to come from the index record or
            // the full copy.
            for (const char* h : {"From", "To", "Subject", "Date"})
                EXPECT_TRUE(lightMsg->rawHeader(h).isEmpty()) << h;
            EXPECT_TRUE(light.contains("See attached."));
            // The caller's message is left as it was.
            EXPECT_TRUE(MailStore::NeedsLightCopy(*msg));
            EXPECT_EQ(msg->rawHeader("Subject"), QByteArray("Quarterly"));
        }
    }
}

// Here the store gets no received bytes and writes out the message object itself. The test
// therefore compares parsed headers and parts instead of raw text: two parts in the full copy, one
// in the light copy once the PDF is gone.
TEST(MailStoreMessages, StoreMessageSerialisesTheObject)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    auto msg = MimeMessage::parse(Message(kPdf));
    TMailFile m = MakeMail("1001sent", 45000);
    ASSERT_TRUE(store->StoreMessage(m, *msg));
    const QByteArray full = store->LoadMailSourceText(m);
    auto again = MimeMessage::parse(full);
    EXPECT_EQ(again->rawHeader("Subject"), QByteArray("Quarterly"));
    ASSERT_EQ(again->parts().size(), 2);
    EXPECT_EQ(again->parts()[1].fileName, QStringLiteral("q.pdf"));
    QByteArray light;
    ASSERT_TRUE(store->LoadMailLightText(m, light));
    EXPECT_EQ(MimeMessage::parse(light)->parts().size(), 1);
}

TEST(MailStoreMessages, StoredCopiesAreDotStuffedLikeAServerDownload)
{
    // Both copies of a stored message keep the form a POP3 download has, so that one reader
    // (one dot off each line that starts with one) serves every mail of the store.
    StoreFixture fx;
    auto store = fx.open("pw");
    // Three lines that start with a dot. Stuffing adds one dot to each, so "." becomes "..", "..x"
    // becomes "...x" and ".hidden" becomes "..hidden".
    const QByteArray body = "--outer\r\n"
                            "Content-Type: text/plain\r\n"
                            "\r\n"
                            ".\r\n"
                            "..x\r\n"
                            ".hidden\r\n";
    // The PDF is there to force a separate light copy; without it the light checks below would
    // read the full copy again.
    auto msg = MimeMessage::parse(Message(body + kPdf));
    const QByteArray written = msg->toBytes();
    // Shows that the serialised message is not stuffed yet. Only then does "...x" in the stored
    // copy prove that the store added the dot.
    ASSERT_TRUE(written.contains("\r\n..x\r\n"));
    TMailFile m = MakeMail("1001dots", 45000);
    ASSERT_TRUE(store->StoreMessage(m, *msg));
    const QByteArray full = store->LoadMailSourceText(m);
    EXPECT_TRUE(full.contains("\r\n...x\r\n"));
    EXPECT_TRUE(full.contains("\r\n..hidden\r\n"));
    EXPECT_EQ(RemoveDotStuffing(full), written);
    QByteArray light;
    ASSERT_TRUE(store->LoadMailLightText(m, light));
    EXPECT_NE(light, full);
    EXPECT_TRUE(RemoveDotStuffing(light).contains("\r\n..x\r\n"));
}

TEST(MailStoreMessages, RewriteCompactsAndKeepsEveryMail)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    QList<QByteArray> sources;
    for (int i = 0; i < 6; ++i) {
        // Odd mails carry the PDF and so get a light copy, even ones do not. The padding of 0 to
        // 1500 bytes gives the mails different lengths, so a wrongly copied area shows up in the
        // comparison.
        const QByteArray raw = Message(i % 2 ? kPdf : QByteArray()) + QByteArray(i * 300, 'q');
        auto msg = MimeMessage::parse(raw);
        TMailFile m = MakeMail("1001r" + QByteArray::number(i), 45000 + i);
        m.Attachments = {"A", "B", "C"};
        QByteArray stream = raw;
        ASSERT_TRUE(store->StoreReceivedMessage(m, *msg, stream));
        store->InsertMailHead(m, IndexSave::Journal);
        sources.append(raw);
    }
    // Positions 0 to 5 hold mails 5 to 0, so position 2 is mail 3.
    store->RemoveMailHead(store->mailHeadAt(2));  // mail 3 is dropped by the compaction
    {
        // While a PendingInsert lives, a body may be in Mail.dat without its index record, and a
        // rewrite would lose it. BeginRewrite must refuse and give a reason; the block ends the
        // guard before the real rewrite.
        MailStore::PendingInsert pending(*store);
        QString why;
        EXPECT_EQ(store->BeginRewrite(&why), nullptr);
        EXPECT_FALSE(why.isEmpty());
    }
    // Measured after the removal, so the drop in size checked below comes from the rewrite.
    const qint64 oldSize = store->mailDatSize();
    {
        QString why;
        auto rw = store->BeginRewrite(&why);
        ASSERT_NE(rw, nullptr) << why.toStdString();
        EXPECT_FALSE(QFile::exists(store->journalPath()));  // folded into MailHead.dat first
        EXPECT_EQ(rw->oldMailDatSize(), oldSize);
        for (const MailRecord* r : rw->oldRecords()) {
            TMailFile m;
            ASSERT_TRUE(store->DecodeMailHead(r, m));
            ASSERT_TRUE(rw->CopyRecordAsStored(m, &why)) << why.toStdString();
        }
        ASSERT_TRUE(rw->Commit());
    }
    EXPECT_LT(store->mailDatSize(), oldSize);
    EXPECT_FALSE(QFile::exists(fx.folder() + "Mail.new"));
    EXPECT_FALSE(QFile::exists(fx.folder() + "MailHeadNew.dat"));
    EXPECT_FALSE(store->isDirty());
    // Run twice: on the live store, whose records must point into the new Mail.dat after the
    // commit, and on a store reopened from disk.
    auto check = [&](MailStore& s) {
        ASSERT_EQ(s.mailHeadCount(), 5);
        for (int pos = 0; pos < 5; ++pos) {
            TMailFile m;
            ASSERT_TRUE(s.DecodeMailHead(s.mailHeadAt(pos), m));
            // The prefix "1001r" is five characters long, so "1001r4" gives 4.
            const int i = m.MailId.mid(5).toInt();
            EXPECT_NE(i, 3);
            EXPECT_EQ(s.LoadMailSourceText(m), sources[i]);
            QByteArray light;
            ASSERT_TRUE(s.LoadMailLightText(m, light));
            EXPECT_EQ(m.LightStart != m.FullStart, i % 2 == 1);
            // Read back as C, B, A after the insert; a rewrite keeps the file order.
            EXPECT_EQ(m.Attachments, (QList<QByteArray>{"C", "B", "A"}));
        }
    };
    check(*store);
    store->Close();
    auto reopened = fx.open("pw");
    check(*reopened);
}

TEST(MailStoreMessages, RekeyingRewriteChangesBothFilesInOnePass)
{
    StoreFixture fx;
    auto store = fx.open("old");
    QList<QByteArray> sources;
    for (int i = 0; i < 3; ++i) {
        TMailFile m = MakeMail("1001k" + QByteArray::number(i), 45000 + i);
        sources.append("Subject: " + QByteArray::number(i) + "\r\n\r\n" + QByteArray(700 * i, char('a' + i)));
        ASSERT_TRUE(store->AppendStreamToMailDat(m, sources.last()));
        store->InsertMailHead(m, false);
    }
    {
        auto rw = store->BeginRewrite();
        ASSERT_NE(rw, nullptr);
        for (const MailRecord* r : rw->oldRecords()) {
            TMailFile m;
            ASSERT_TRUE(store->DecodeMailHead(r, m));
            qint64 s = 0, e = 0;
            // The position goes in with both keys, and the new start and end come back in s and e.
            // The length of the text does not change, so the chunk count and remainder in the
            // record stay valid.
            ASSERT_TRUE(rw->CopyAreaRekeyed(m.FullStart, m.FullChunks, m.FullRemainder, "old", "new", s, e));
            // These mails have no light copy, so both starts must move together; a LightStart left
            // behind would point into the old file.
            m.FullStart = m.LightStart = s;
            m.FullEnd = e;
            rw->AddRecord(m, "new");
        }
        // The key passed here becomes the store's password. It must be the one used for the areas
        // and records above, or the new files could not be read.
        ASSERT_TRUE(rw->Commit(QByteArray("new")));
    }
    EXPECT_EQ(store->programPassword(), QByteArray("new"));
    store->Close();
    auto reopened = fx.open("new");
    ASSERT_EQ(reopened->mailHeadCount(), 3);
    for (int pos = 0; pos < 3; ++pos) {
        TMailFile m;
        ASSERT_TRUE(reopened->DecodeMailHead(reopened->mailHeadAt(pos), m));
        EXPECT_EQ(reopened->LoadMailSourceText(m), sources[2 - pos]);
    }
}

TEST(MailStoreMessages, InterruptedSwapIsFinishedAtLoad)
{
    // Folder A: the state after a finished rewrite. Folder B: the old files plus both complete
    // work files and the marker, as a crash between the two renames leaves them.
    StoreFixture fx;
    const QString b = fx.home.path() + "/b/";
    QDir().mkpath(b);
    QList<QByteArray> sources;
    {
        auto store = fx.open("pw");
        for (int i = 0; i < 4; ++i) {
            TMailFile m = MakeMail("1001s" + QByteArray::number(i), 45000 + i);
            sources.append(QByteArray(900 + i, char('k' + i)));
            ASSERT_TRUE(store->AppendStreamToMailDat(m, sources.last()));
            store->InsertMailHead(m, true);
        }
        // Position 3 of four is the oldest, mail 0. Mails 3, 2 and 1 remain, which is why position
        // pos is compared with sources[3 - pos] at the end.
        store->RemoveMailHead(store->mailHeadAt(3));
        // The removal must be on disk before the copy, so that folder B starts with an index of
        // three records over a body file that still holds four mails.
        store->SaveMailIndex();
        for (const char* f : {"Mail.dat", "MailHead.dat"})
            ASSERT_TRUE(QFile::copy(fx.folder() + f, b + f));
        auto rw = store->BeginRewrite();
        ASSERT_NE(rw, nullptr);
        for (const MailRecord* r : rw->oldRecords()) {
            TMailFile m;
            store->DecodeMailHead(r, m);
            ASSERT_TRUE(rw->CopyRecordAsStored(m));
        }
        ASSERT_TRUE(rw->Commit());
    }
    // The body was already renamed; the index rename and the marker removal had not happened.
    ASSERT_TRUE(QFile::remove(b + "Mail.dat"));
    // This body no longer holds mail 0, so the old index left in folder B does not fit it. Opening
    // must bring in the new index to read the mails correctly.
    ASSERT_TRUE(QFile::copy(fx.folder() + "Mail.dat", b + "Mail.dat"));
    ASSERT_TRUE(QFile::copy(fx.folder() + "MailHead.dat", b + "MailHeadNew.dat"));
    // The marker names both work files although Mail.new is already gone. The load has to take a
    // missing one as renamed and still finish the other.
    fx.home.write("b/Mail.swap", "Mail.new MailHeadNew.dat\r\n");
    ProgramLocks locks;
    MailStore store(b, "pw", locks);
    ASSERT_TRUE(store.Open());
    EXPECT_FALSE(QFile::exists(b + "Mail.swap"));
    EXPECT_FALSE(QFile::exists(b + "MailHeadNew.dat"));
    ASSERT_EQ(store.mailHeadCount(), 3);
    for (int pos = 0; pos < 3; ++pos) {
        TMailFile m;
        ASSERT_TRUE(store.DecodeMailHead(store.mailHeadAt(pos), m));
        EXPECT_EQ(store.LoadMailSourceText(m), sources[3 - pos]);
    }
}

TEST(MailStoreMessages, RewritesWhileAnotherThreadStoresMails)
{
    StoreFixture fx;
    auto store = fx.open("pw");
    std::atomic<bool> done{false};
    QHash<QByteArray, QByteArray> sources;  // MailId -> source, written by the storing thread
    QMutex sourcesMutex;
    std::thread storing([&] {
        for (int i = 0; i < 150; ++i) {
            TMailFile m = MakeMail("1001c" + QByteArray::number(i), 45000 + i);
            const QByteArray src = "Subject: " + QByteArray::number(i) + "\r\n\r\n" + QByteArray(100 + i * 37, 'c');
            {
                // Covers the append and the insert together. If a rewrite began between them, it
                // would not know the new body, and the position in m would refer to a file that is
                // being replaced.
                MailStore::PendingInsert pending(*store);
                ASSERT_TRUE(store->AppendStreamToMailDat(m, src));
                LockGuard index(fx.locks.mailIndex);
                store->InsertMailHead(m, IndexSave::None);
            }
            {
                QMutexLocker l(&sourcesMutex);
                sources.insert(m.MailId, src);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    int rewrites = 0;
    // The second condition makes sure of at least one rewrite even when the storing thread
    // finishes first.
    while (!done.load() || rewrites == 0) {
        auto rw = store->BeginRewrite();
        // Null is expected here whenever the other thread has an insert pending, so the loop tries
        // again instead of failing.
        if (!rw) {
            std::this_thread::yield();
            continue;
        }
        // Every second rewrite drops the oldest mail, like a purge.
        const QList<const MailRecord*> old = rw->oldRecords();
        for (int k = 0; k < old.size(); ++k) {
            // Records come newest first, so leaving out the last one drops the oldest. With ten
            // records the second rewrite copies indexes 0 to 8. The counter grows only after a
            // commit, so refused attempts do not disturb the alternation.
            if (rewrites % 2 == 1 && k == old.size() - 1)
                break;
            TMailFile m;
            ASSERT_TRUE(store->DecodeMailHead(old[k], m));
            ASSERT_TRUE(rw->CopyRecordAsStored(m));
        }
        ASSERT_TRUE(rw->Commit());
        ++rewrites;
    }
    storing.join();
    EXPECT_GT(rewrites, 0);
    ASSERT_GT(store->mailHeadCount(), 0);
    // How many mails were dropped depends on timing, so no exact count is expected. Each mail left
    // must still give its own source; an id missing from the hash would yield an empty value and
    // fail. The thread has been joined, so the hash is read without the mutex.
    for (int pos = 0; pos < store->mailHeadCount(); ++pos) {
        TMailFile m;
        ASSERT_TRUE(store->DecodeMailHead(store->mailHeadAt(pos), m));
        EXPECT_EQ(store->LoadMailSourceText(m), sources.value(m.MailId)) << m.MailId.toStdString();
    }
}
