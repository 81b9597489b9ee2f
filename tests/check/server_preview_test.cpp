// The server mail preview: its rows as the check thread reads them over its own connection, the
// marks and the size text, and whole previews against Dovecot (POP3 and IMAP) in the preview
// window: the mail marked for download arrives, the one marked for deletion goes from the server,
// nothing else happens, and a queued "delete from server" request is still carried out.

#include "check_test_util.h"
#include "core/base/daynumber.h"
#include "support/scripted_dialogs.h"
#include "support/servers.h"
#include "transport/check/server_message.h"
#include "transport/check/server_preview.h"
#include "ui/transport/server_preview_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// ------------------------------------------------------------------------- rows and marks

// A connection of `count` messages; `failAt` fails one fetch, `dropAt` loses the connection there.
class ScriptedSource : public ServerPreviewSource {
public:
    // Messages are numbered from 1, so the default 0 in both fields means that no fetch fails and
    // the connection never drops.
    int failAt = 0;
    int dropAt = 0;
    // Counts header and size fetches alike, refused ones included, so a test can prove that
    // nothing more was asked after a loss.
    int commands = 0;
    bool up = true;
    bool fetchHeader(int n, QByteArray& header) override
    {
        ++commands;
        // A fetch at `failAt` is refused but leaves `up` true, so later messages still work. One
        // at `dropAt` clears `up`, and since nothing sets it again, every later fetch fails too.
        if (!up || n == failAt || n == dropAt) {
            up = up && n != dropAt;
            return false;
        }
        header = "From: Sender <s" + QByteArray::number(n) + "@x.org>\r\nSubject: mail " + QByteArray::number(n)
            + "\r\nDate: Mon, 7 Mar 2005 10:11:12 +0000\r\nMessage-ID: <" + QByteArray::number(n) + "@x>\r\n\r\n";
        return true;
    }
    bool fetchSize(int n, qint64& size) override
    {
        ++commands;
        size = 1000 * n;
        return up;
    }
    bool connected() const override { return up; }
    // The text follows `up` at the moment of the call, which lets the tests tell from `firstError`
    // whether one message was refused or the whole connection was gone.
    QString errorString() const override { return up ? QStringLiteral("-ERR no such message")
                                                     : QStringLiteral("connection closed"); }
};

// A refused message keeps its place as a failed row, so row index + 1 stays the message number.
// The skip list and the deletions depend on that.
TEST(ServerPreviewRows, OneRowPerMessageAlsoWhenAFetchFails)
{
    ServerPreviewRequest request;
    request.account.MailAddress = "me@example.org";
    ScriptedSource source;
    source.failAt = 4;
    QList<int> asked;
    FillServerPreview(request, 10, source,
                      [&](const QByteArray&, const QByteArray& from, int n, double, bool, const QByteArray&, qint64) {
                          // Records which messages the new-or-known question is put for. Message 4
                          // has no header to judge and must be missing from the list.
                          asked << n;
                          EXPECT_EQ(from, "\"sender \" <s" + QByteArray::number(n) + "@x.org>");
                          // Odd numbers count as new: message 1 (row 0) is new, message 2 (row 1)
                          // is known.
                          return n % 2 == 1;
                      });
    ASSERT_EQ(request.rows.size(), 10);
    EXPECT_TRUE(request.anyFailed);
    EXPECT_FALSE(request.connectionLost);
    EXPECT_EQ(request.firstError, QStringLiteral("-ERR no such message"));
    EXPECT_EQ(asked, (QList<int>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
    const ServerPreviewRow& first = request.rows[0];
    // The row's sender starts with a space that the value given to the callback does not have; the
    // two forms are not interchangeable in comparisons.
    EXPECT_EQ(first.from, " \"sender \" <s1@x.org>");
    EXPECT_EQ(first.subject, "mail 1");
    // The scripted header has no To line, so this value can only come from the account's own
    // address.
    EXPECT_EQ(first.to, "me@example.org");
    EXPECT_EQ(first.msgId, "<1@x>");
    EXPECT_EQ(first.size, 1000);
    EXPECT_TRUE(first.isNew);
    EXPECT_FALSE(request.rows[1].isNew);
    EXPECT_TRUE(first.download);
    EXPECT_FALSE(first.remove);
    const ServerPreviewRow& failed = request.rows[3];
    EXPECT_TRUE(failed.failed);
    EXPECT_FALSE(failed.download);
    EXPECT_TRUE(failed.from.isEmpty());

    // One entry per row, "true" meaning skip. Message 4 is index 3. Known mails such as message 2
    // still get "false": being known is not a reason for the preview to skip them.
    QList<QByteArray> want(10, "false");
    want[3] = "true";
    EXPECT_EQ(ServerPreviewSkipList(request.rows), want);
}

// All 8 rows must exist even though the listing stops at message 3. Messages 1 and 2 cost two
// commands each and the refused header of 3 one more, giving 5; rows 2 to 7 are marked failed.
TEST(ServerPreviewRows, ADroppedConnectionEndsTheListingWithoutFurtherCommands)
{
    ServerPreviewRequest request;
    ScriptedSource source;
    source.dropAt = 3;
    FillServerPreview(request, 8, source, {});
    ASSERT_EQ(request.rows.size(), 8);
    EXPECT_TRUE(request.connectionLost);
    EXPECT_EQ(request.firstError, QStringLiteral("connection closed"));
    EXPECT_EQ(source.commands, 5) << "TOP and LIST of 1 and 2, the failed TOP 3, then nothing";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(request.rows[i].failed, i >= 2) << i;
}

TEST(ServerPreviewRows, SizeTextRoundsToTwoDecimalsHalvesToEven)
{
    // Sizes are shown in units of 1024 bytes, without trailing zeros. 128 / 1024 = 0.125 is an
    // exact half and goes to the even 0.12, while 384 / 1024 = 0.375 goes to 0.38. 10245 gives
    // 10.0049 and so "10", 10250 gives 10.0098 and so "10.01".
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{128, "0.12"}, {384, "0.38"}, {640, "0.62"}, {1000, "0.98"}, {1536, "1.5"}, {1024, "1"},
                 {0, "0"}, {5 * 1024 * 1024, "5120"}, {10245, "10"}, {10250, "10.01"}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(ServerPreviewRows, DeletionsAreAddedOnceAndHitColumnsAddUpWidths)
{
    QList<ServerPreviewRow> rows(4);
    // Row 2 stands for message 3, which the list already holds, so neither call may add it again.
    // The "9" has no row here and must survive untouched.
    rows[2].remove = true;
    QList<QByteArray> deleteList{"3", "9"};
    AddPreviewDeletions(rows, deleteList);
    AddPreviewDeletions(rows, deleteList);
    EXPECT_EQ(deleteList, (QList<QByteArray>{"3", "9"}));
    // Message 1 is appended behind the existing entries; the list is not sorted.
    rows[0].remove = true;
    AddPreviewDeletions(rows, deleteList);
    EXPECT_EQ(deleteList, (QList<QByteArray>{"3", "9", "1"}));

    const QList<int> widths(8, 100);
    // Eight columns of 100 cover 0 to 799. A column owns its left edge but not its right one, so
    // 799 is still column 7 and 800 is outside, as is anything negative.
    EXPECT_EQ(ListViewHitColumn(250, widths), 2);
    EXPECT_EQ(ListViewHitColumn(0, widths), 0);
    EXPECT_EQ(ListViewHitColumn(799, widths), 7);
    EXPECT_EQ(ListViewHitColumn(800, widths), -1);
    EXPECT_EQ(ListViewHitColumn(-1, widths), -1);
    // The last argument is where the first column starts. At -100, position 150 lies 250 into the
    // columns, which is column 2.
    EXPECT_EQ(ListViewHitColumn(150, widths, -100), 2) << "scrolled by one column";
}

// Row 0 shows that the inversions do work, turning download off and delete on. Row 1 gets the same
// inversions and a toggle of each mark, and must keep both clear.
TEST(ServerPreviewRows, AFailureRowTakesNoMark)
{
    ServerPreviewModel model;
    QList<ServerPreviewRow> rows(2);
    rows[0].download = true;
    rows[1].failed = true;
    model.setRows(rows);
    model.invertDownload();
    model.invertDelete();
    model.toggleDownload(1);
    model.toggleDelete(1);
    EXPECT_FALSE(model.rows()[0].download);
    EXPECT_TRUE(model.rows()[0].remove);
    EXPECT_FALSE(model.rows()[1].download);
    EXPECT_FALSE(model.rows()[1].remove);
    EXPECT_EQ(model.data(model.index(1, ServerPreviewModel::SubjectColumn)).toString(), QStringLiteral("Failure!"));
    EXPECT_EQ(model.data(model.index(1, ServerPreviewModel::FromColumn)).toString(), QString());
}

// ------------------------------------------------------------------------- against Dovecot

// The program's road: the check thread hands the request to the GUI thread, which shows the
// window; the check thread waits, sending the keep-alive NOOPs the window asks for.
class WindowObserver : public ScriptedObserver {
public:
    WindowObserver(ServerPreviewWindow& window, ScriptedPrompt& prompt, const std::atomic<bool>& stop)
        : window_(window), prompt_(prompt), stop_(stop) {}

    std::function<void(const ServerPreviewRequest&)> onRequest;  // on the check thread
    int keepAlivesSent = 0;

    // Called on the check thread, which stays blocked here until the window has been answered or a
    // stop is requested. False tells the caller not to go on with this mailbox.
    bool serverPreview(const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer) override
    {
        if (onRequest)
            onRequest(*request);
        // Shared ownership is needed because a stop lets this function return while the queued
        // call is still pending or the window is open; that call then still has a valid object to
        // write its result into.
        auto shared = std::make_shared<Pending>();
        shared->answer = answer;
        QMetaObject::invokeMethod(
            &window_,
            [this, request, shared] {
                // The window works on a local copy and the mutex is taken only once it has closed.
                // Holding it while the window is open would block the check thread's wait and with
                // it the keep-alives.
                ServerPreviewAnswer a = shared->answer;
                const bool go = window_.ShowServerPreview(request, a, 0, &prompt_);
                std::lock_guard lock(shared->mutex);
                shared->answer = a;
                shared->go = go;
                shared->done = true;
                shared->changed.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(shared->mutex);
        while (!shared->done && !stop_.load()) {
            // The short timeout makes the loop look at `stop_` and the keep-alive request about
            // every 50 ms, as neither of them signals the condition. A notification missed while
            // the lock is released does no harm, because `done` is tested again under the lock.
            shared->changed.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            // Runs here so that the connection is used only by the thread that owns it, and
            // without the mutex so that the GUI thread can deliver its answer meanwhile.
            keepAlivesSent += request->serveKeepAlive();
            lock.lock();
        }
        // Stopped before an answer came: the caller's `answer` stays as it was passed in.
        if (!shared->done)
            return false;
        answer = shared->answer;
        return shared->go;
    }

private:
    struct Pending {
        std::mutex mutex;
        std::condition_variable changed;
        ServerPreviewAnswer answer;
        bool go = false;
        bool done = false;
    };
    ServerPreviewWindow& window_;
    ScriptedPrompt& prompt_;
    const std::atomic<bool>& stop_;
};

// Every mail carries the same date, so name, subject and Message-ID are what tell them apart. The
// queued deletion test repeats this date and must be changed together with it.
QByteArray Mail(const QByteArray& name)
{
    return Crlf("From: " + name + " <" + name + "@example.org>\nTo: me@example.org\nSubject: about " + name
                + "\nDate: Mon, 7 Mar 2005 10:11:12 +0000\nMessage-ID: <" + name + "@x>\n\nbody of " + name + "\n");
}

struct ServerCase {
    const char* name;
    bool imap;
};

class ServerPreviewDovecot : public ::testing::TestWithParam<ServerCase> {
protected:
    static void SetUpTestSuite()
    {
        dovecot = std::make_unique<DovecotServer>();
        // Each test has its own mailbox per protocol, since the server lives for the whole suite
        // and mails left by one test would upset the message counts of another.
        for (const char* user : {"prevpop", "previmap", "queuepop", "queueimap"})
            dovecot->addUser(user, "pw");
        started = dovecot->start();
    }
    static void TearDownTestSuite() { dovecot.reset(); }

    void SetUp() override
    {
        // A failed start is reported here, so each test fails with the server's own error text.
        ASSERT_TRUE(started) << dovecot->error().toStdString();
        login.configure = [this](ChkMThread::Environment& env) { env.observer = &observer; };
    }
    // The result must be one of the users added in SetUpTestSuite: "prev" becomes "prevpop" or
    // "previmap".
    QByteArray user(const char* stem) const { return stem + QByteArray(GetParam().imap ? "imap" : "pop"); }
    QByteArray mailbox() const { return "INBOX"; }
    void addAccount(const QByteArray& login_)
    {
        const bool imap = GetParam().imap;
        TMailAccount a = MakeAccount("Acc", imap ? 1 : 0, imap ? dovecot->imapPort() : dovecot->pop3Port(), login_,
                                     "pw");
        a.PreviewHeader = true;
        login.profile->addAccount(a);
    }
    // Runs a check while the GUI thread serves the window; `act` runs once the window waits.
    std::unique_ptr<ChkMThread> checkWithWindow(const std::function<void()>& act)
    {
        // Both flags may be left over from an earlier check, as one test runs two in a row.
        login.app.stopCheckRequested = false;
        observer.ended = false;
        auto thread = login.makeThread();
        bool acted = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The timer keeps firing while the window is open, so `acted` is set first to run
            // `act` a single time. `act` must also arrange the button click that ends the window.
            if (!acted && window.waiting()) {
                acted = true;
                act();
            }
        });
        poll.start();
        thread->start();
        QElapsedTimer t;
        t.start();
        // The check thread needs this thread's event loop to show the window, so joining it before
        // it has ended would leave both waiting for each other.
        while (!observer.ended && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        poll.stop();
        thread->join();
        EXPECT_TRUE(acted) << "the window was shown";
        return thread;
    }
    QList<QByteArray> storedSubjects()
    {
        QList<QByteArray> subjects;
        for (const TMailFile& m : login.storedMails())
            subjects << m.Subject;
        return subjects;
    }

    static std::unique_ptr<DovecotServer> dovecot;
    static bool started;
    CheckLogin login;
    ServerPreviewWindow window;
    ScriptedPrompt prompt;
    // Declared after the members it refers to, so they exist when it is built and outlive it.
    WindowObserver observer{window, prompt, login.app.stopCheckRequested};
};
std::unique_ptr<DovecotServer> ServerPreviewDovecot::dovecot;
bool ServerPreviewDovecot::started = false;

TEST_P(ServerPreviewDovecot, MarkedMailIsDownloadedAndMarkedMailDeletedNothingElse)
{
    const QByteArray who = user("prev");
    for (const char* name : {"anna", "bert", "cleo"})
        ASSERT_TRUE(dovecot->seed(who, mailbox(), Mail(name)));
    addAccount(who);
    QList<ServerPreviewRow> shown;
    observer.onRequest = [&](const ServerPreviewRequest& r) { shown = r.rows; };
    // Much shorter than the 300 ms the window stays open below, so that several keep-alives fall
    // due before the click.
    window.keepAliveTimer()->setInterval(40);

    checkWithWindow([&] {
        // The click is scheduled before the assertion: a failed ASSERT leaves this lambda at once,
        // and the window would otherwise never be closed.
        QTimer::singleShot(300, &window, [&] { window.downloadButton()->click(); });
        ServerPreviewModel* m = window.model();
        ASSERT_EQ(m->rowCount(), 3);
        // anna: download; bert: not downloaded, deleted on the server; cleo: neither.
        m->toggleDownload(1);
        m->toggleDelete(1);
        // Fetched rows start out marked for download, so a toggle clears the mark. Anna's row is
        // left alone and keeps it.
        m->toggleDownload(2);
    });

    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].subject, "about anna");
    EXPECT_EQ(shown[1].from, " \"bert \" <bert@example.org>");
    EXPECT_EQ(shown[2].msgId, "<cleo@x>");
    EXPECT_TRUE(shown[0].isNew && shown[1].isNew && shown[2].isNew);
    EXPECT_GT(shown[0].size, 100);
    EXPECT_EQ(storedSubjects(), (QList<QByteArray>{"about anna"})) << login.app.logSnapshot().join("\n").toStdString();
    // Three were seeded and only bert was removed; anna stays on the server although she was
    // downloaded.
    EXPECT_EQ(dovecot->messageCount(who, mailbox()), 2) << "bert is gone from the server";
    EXPECT_GT(observer.keepAlivesSent, 0) << "NOOPs were sent on the check's connection while the window was open";
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_FALSE(window.isVisible());

    // The next preview: anna is known now (no new-mail image), the others still wait.
    shown.clear();
    checkWithWindow([&] { QTimer::singleShot(0, &window, [&] { window.cancelButton()->click(); }); });
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[0].isNew) << "anna was downloaded";
    EXPECT_TRUE(shown[1].isNew);
    EXPECT_EQ(storedSubjects().size(), 1) << "Cancel skips the mailbox";
    EXPECT_EQ(dovecot->messageCount(who, mailbox()), 2);
}

TEST_P(ServerPreviewDovecot, AQueuedServerDeletionSurvivesThePreviewAndIsCarriedOut)
{
    const QByteArray who = user("queue");
    for (const char* name : {"dora", "emil"})
        ASSERT_TRUE(dovecot->seed(who, mailbox(), Mail(name)));
    addAccount(who);
    double date = 0;
    ASSERT_TRUE(ParseMailDate("Mon, 7 Mar 2005 10:11:12 +0000", date));
    // The user deleted dora's local copy with "delete from server" before.
    const ByteLines queue = {"\"dora \" <dora@example.org>", FormatDayNumber(date), "Acc", "1002<dora@x>"};
    ASSERT_TRUE(login.profile->setServerDeleteLines(queue));
    ByteLines queueDuringPreview;
    QList<ServerPreviewRow> shown;
    observer.onRequest = [&](const ServerPreviewRequest& r) { shown = r.rows; };

    checkWithWindow([&] {
        // Read while the check thread waits for the window, after the listing has judged both
        // mails but before the check acts on the queue.
        queueDuringPreview = login.profile->serverDelete;
        QTimer::singleShot(0, &window, [&] { window.downloadButton()->click(); });
    });

    EXPECT_EQ(queueDuringPreview, queue) << "opening the preview claims no queued deletion";
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[0].isNew) << "a mail queued for deletion is known";
    EXPECT_TRUE(shown[1].isNew);
    // No marks were changed, so dora's deletion comes from the queue alone, and she must not be
    // stored on the way. Of the two seeded mails one stays on the server.
    EXPECT_EQ(storedSubjects(), (QList<QByteArray>{"about emil"}));
    EXPECT_EQ(dovecot->messageCount(who, mailbox()), 1) << "dora was deleted by the check";
    EXPECT_TRUE(login.profile->serverDelete.isEmpty()) << "the carried-out request left the queue";
}

// The name generator ends the test names in Pop3 and Imap instead of 0 and 1; names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Protocols, ServerPreviewDovecot, ::testing::Values(ServerCase{"Pop3", false},
                                                                            ServerCase{"Imap", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
