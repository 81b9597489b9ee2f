// The preview window `TemPrw` in the program: the marks by key, by click and by menu, what
// Download, Cancel and the frame hand back, one report for failed mails, the keep-alive asked for
// only while it is shown, a withdrawn request closing it, and the Filter and Reply commands.

#include "transport_ui/transport_windows_fixture.h"
#include "transport/check/server_preview.h"
#include "ui/transport/filter_windows.h"
#include "ui/transport/server_preview_window.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace vexo;
using namespace vexo::test;

namespace {

// Exercises the mail preview with requests built in memory, so no mail server is involved. A
// helper fills the rows, the fixture creates the window through the program, and show() queues a
// test's actions before it enters the blocking call, so that they run while the window waits. The
// actions have to end that wait, by a button, by closing the window or by withdrawing the request.
// Afterwards the tests read the answer: selection has one text per mail, "true" for a mail that is
// to be skipped, and deleteList has mail numbers counted from 1.
std::shared_ptr<ServerPreviewRequest> Request(int count, int failedRow = -1)
{
    auto request = std::make_shared<ServerPreviewRequest>();
    request->account.AccountName = "Acc";
    for (int i = 0; i < count; ++i) {
        ServerPreviewRow row;
        // The default failedRow of -1 equals no index, so then no mail fails. A failed row gets
        // only its flag, and the error text is kept once, on the request.
        if (i == failedRow) {
            row.failed = true;
            request->anyFailed = true;
            request->firstError = QStringLiteral("connection closed");
        } else {
            row.from = " \"bob " + QByteArray::number(i + 1) + "\" <bob" + QByteArray::number(i + 1) + "@x.org>";
            row.subject = "Subject " + QByteArray::number(i + 1);
            row.date = 38418.5;
            row.to = "me@example.org";
            row.msgId = "<" + QByteArray::number(i + 1) + "@x>";
            row.size = 2048;
            row.isNew = i % 2 == 0;
            // Fetched mails start marked for download whether new or not, so an untouched one
            // comes back as "false".
            row.download = true;
        }
        request->rows.append(row);
    }
    return request;
}

class ServerPreviewWindowTest : public ::testing::Test, public TransportWindowsFixture {
protected:
    ServerPreviewWindowTest()
    {
        // Both bases are constructed before this body runs, so program exists here and already has
        // the fixture's four windows.
        program->createWindow(QStringLiteral("emPrw"));
        window = program->window<ServerPreviewWindow>(QStringLiteral("emPrw"));
    }
    // Shows the preview; `act` runs once it waits for the user.
    bool show(const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer,
              const std::function<void()>& act)
    {
        // The zero timer has to be queued before ShowServerPreview, which returns only when the
        // preview is over; it fires in the event loop that runs meanwhile. `act` is copied into
        // the timer's lambda, but what it captured by reference lives in the calling test.
        QTimer::singleShot(0, window, [this, act] {
            EXPECT_TRUE(window->waiting());
            EXPECT_TRUE(window->isVisible());
            act();
        });
        return ShowServerPreview(*program, request, answer);
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyPress(window->mailList(), Qt::Key(k), m);
        QTest::keyRelease(window->mailList(), Qt::Key(k), m);
    }
    void clickColumn(int row, int column)
    {
        // The click goes to the viewport because visualRect() answers in viewport coordinates and
        // an item view takes its mouse events there.
        QTreeView* list = window->mailList();
        const QRect r = list->visualRect(list->model()->index(row, column));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // Making an index current also selects it, which is what the key and menu commands then work
    // on.
    void selectRow(int row) { window->mailList()->setCurrentIndex(window->model()->index(row, 0)); }
    // Looks the action up by its object name, which has to match exactly, since findChild returns
    // null otherwise.
    QAction* menuItem(const char* name) { return window->mailMenu()->findChild<QAction*>(QString::fromLatin1(name)); }

    ServerPreviewWindow* window = nullptr;
};

TEST_F(ServerPreviewWindowTest, MarksByKeyClickAndMenuGoBackWithDownload)
{
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mail-Preview"));
    const auto request = Request(5);
    ServerPreviewAnswer answer;
    // Mail 3 is queued for deletion before the preview opens, to check that an earlier entry
    // survives and is not added twice.
    answer.deleteList = {"3"};
    const bool go = show(request, answer, [&] {
        selectRow(0);
        key(Qt::Key_Space);                      // 1: no download
        key(Qt::Key_D);                          // 1: delete
        selectRow(1);
        key(Qt::Key_D, Qt::ShiftModifier);       // 2: delete
        clickColumn(2, ServerPreviewModel::DeleteColumn);    // 3: delete (already queued)
        clickColumn(3, ServerPreviewModel::DownloadColumn);  // 4: no download
        clickColumn(4, ServerPreviewModel::SubjectColumn);   // nothing
        selectRow(4);
        menuItem("oogledelete1")->trigger();     // 5: delete
        menuItem("oogledelete1")->trigger();     //    and not again
        window->downloadButton()->click();
    });
    EXPECT_TRUE(go);
    EXPECT_FALSE(answer.cancelled);
    EXPECT_FALSE(window->isVisible());
    // Space on mail 1 and the click on mail 4 turned their downloads off. The delete marks on 1, 2
    // and 3 do not change the download marks of 2 and 3.
    EXPECT_EQ(answer.selection, (QList<QByteArray>{"true", "false", "false", "true", "false"}));
    // The earlier "3" stays in front and the new numbers follow in row order. Mail 5 is missing
    // because its second trigger took the mark back.
    EXPECT_EQ(answer.deleteList, (QList<QByteArray>{"3", "1", "2"}));
    EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(ServerPreviewWindowTest, CancelAndTheFrameKeepTheMarksButAddNoDeletion)
{
    const struct {
        const char* name;
        std::function<void(ServerPreviewWindow*)> leave;
        bool cancelled;
    } cases[] = {
        {"Cancel", [](ServerPreviewWindow* w) { w->cancelButton()->click(); }, true},
        {"frame", [](ServerPreviewWindow* w) { w->close(); }, false},
        {"Escape", [](ServerPreviewWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        ServerPreviewAnswer answer;
        // Each case gets a fresh request, so the inverted marks of one case do not reach the next,
        // although the window is the same.
        const bool go = show(Request(3), answer, [&] {
            menuItem("Invertselection1")->trigger();
            menuItem("Invertselectiondelete1")->trigger();
            c.leave(window);
        });
        // Only the Cancel button makes the call return false; closing by the frame or Escape lets
        // the check go on.
        EXPECT_EQ(go, !c.cancelled) << c.name;
        EXPECT_EQ(answer.cancelled, c.cancelled) << c.name;
        EXPECT_EQ(answer.selection, (QList<QByteArray>{"true", "true", "true"})) << c.name;
        // All three mails were marked for deletion by the inversion, yet the list stays empty
        // because Download was not the way out.
        EXPECT_TRUE(answer.deleteList.isEmpty()) << c.name;
        EXPECT_FALSE(window->isVisible()) << c.name;
    }
}

TEST_F(ServerPreviewWindowTest, FailedMailsAreReportedOnceAndNothingShowsWithoutMail)
{
    const auto request = Request(6, 2);
    // Together with row 2 from the helper this makes four failed mails, while the prompt below
    // must have been asked once.
    for (int i = 3; i < 6; ++i)
        request->rows[i] = ServerPreviewRow{.failed = true};
    ServerPreviewAnswer answer;
    show(request, answer, [&] {
        EXPECT_EQ(window->model()->data(window->model()->index(4, ServerPreviewModel::SizeColumn)).toString(),
                  QStringLiteral("Failure!"));
        window->downloadButton()->click();
    });
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].startsWith(QStringLiteral("Failure by downloading Message")));
    // Failed mails come back as skipped without the user touching them.
    EXPECT_EQ(answer.selection, (QList<QByteArray>{"false", "false", "true", "true", "true", "true"}));

    // No waiting mail: no window, an empty skip list.
    ServerPreviewAnswer none;
    // No actions are queued here, since the call has to return by itself, with true.
    EXPECT_TRUE(ShowServerPreview(*program, std::make_shared<ServerPreviewRequest>(), none));
    EXPECT_TRUE(none.selection.isEmpty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ServerPreviewWindowTest, KeepAliveIsAskedOnlyWhileShownAndAWithdrawnRequestCloses)
{
    window->keepAliveTimer()->setInterval(30);
    const auto request = Request(2);
    ServerPreviewAnswer answer;
    int dueWhileShown = 0;
    show(request, answer, [&] {
        EXPECT_TRUE(window->keepAliveTimer()->isActive());
        // At 30 ms about six ticks fit into 200 ms; the check below asks for three, which leaves
        // room for a slow machine.
        QTest::qWait(200);
        dueWhileShown = request->keepAliveDue.load();
        // The check stopped waiting (a stop): the window goes by itself.
        request->withdraw();
    });
    EXPECT_GE(dueWhileShown, 3);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->keepAliveTimer()->isActive());
    // The count is taken after closing and compared again 100 ms later, a span in which a running
    // timer would have fired about three times.
    const int after = request->keepAliveDue.load();
    QTest::qWait(100);
    EXPECT_EQ(request->keepAliveDue.load(), after);
}

TEST_F(ServerPreviewWindowTest, APendingPreviewIsShownUntilItIsWithdrawn)
{
    const auto request = Request(3);
    app.pendingServerPreview.set(request);
    ServerPreviewAnswer answer;
    // The timer is set up by hand because show() would hand the request over directly, whereas
    // here it must be found in the application state.
    QTimer::singleShot(0, window, [&] {
        EXPECT_EQ(window->model()->rowCount(), 3);
        selectRow(1);
        key(Qt::Key_Space);
        window->downloadButton()->click();
    });
    EXPECT_TRUE(ShowPendingServerPreview(*program, answer));
    EXPECT_EQ(answer.selection, (QList<QByteArray>{"false", "true", "false"}));

    request->withdraw();
    ServerPreviewAnswer late;
    // The withdrawn request was never cleared from the state by this test, and still the call
    // returns true at once with nothing to skip.
    EXPECT_TRUE(ShowPendingServerPreview(*program, late));
    EXPECT_TRUE(late.selection.isEmpty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ServerPreviewWindowTest, FilterPreparesASenderRuleAndReplyAddressesTheSender)
{
    login(QStringLiteral("ann"));
    QString repliedTo, replySubject;
    window->replyTo = [&](const QString& recipient, const QString& subject) {
        repliedTo = recipient;
        replySubject = subject;
    };
    auto* list = program->window<FilterListWindow>(QStringLiteral("Form15"));
    ASSERT_TRUE(list && list->editor());
    ServerPreviewAnswer answer;
    show(Request(2), answer, [&] {
        selectRow(1);
        menuItem("Filter1")->trigger();
        menuItem("Replay1")->trigger();
        // Not with two rows selected.
        window->mailList()->selectAll();
        // Clearing is needed because the Reply above, with one row selected, has already filled
        // repliedTo; without it the emptiness check would fail.
        repliedTo.clear();
        menuItem("Replay1")->trigger();
        window->downloadButton()->click();
    });
    const FilterRuleFields& f = list->editor()->fields();
    // No existing entry is being edited: -1 is not a list position. The rule takes only the bare
    // address from the sender, not the name.
    EXPECT_EQ(list->editor()->editIndex(), -1);
    EXPECT_EQ(f.direction, 1);
    EXPECT_EQ(f.account, 0);
    EXPECT_EQ(f.condition, 0);
    EXPECT_EQ(f.conditionValue, QStringLiteral("bob2@x.org"));
    EXPECT_TRUE(list->editorWindow()->isVisible());
    EXPECT_TRUE(repliedTo.isEmpty()) << "two rows selected: no reply";
    // The filter windows outlast the preview, so they are put away before it is shown a second
    // time.
    list->editorWindow()->hide();
    list->hide();

    show(Request(2), answer, [&] {
        selectRow(0);
        menuItem("Replay1")->trigger();
        window->downloadButton()->click();
    });
    // Reply keeps the quoted name and the address and drops only the leading space, unlike the
    // filter rule.
    EXPECT_EQ(repliedTo, QStringLiteral("\"bob 1\" <bob1@x.org>"));
    EXPECT_EQ(replySubject, QStringLiteral("Re: Subject 1"));
}

TEST_F(ServerPreviewWindowTest, ColumnTitlesComeFromTheLanguage)
{
    login(QStringLiteral("ann"));
    QHeaderView* header = window->mailList()->header();
    QStringList titles;
    for (int c = 0; c < ServerPreviewModel::ColumnCount; ++c)
        titles << window->model()->headerData(c, Qt::Horizontal).toString();
    // Comparing whole lists pins the order as well as the words, so a column added or moved in the
    // model fails here.
    EXPECT_EQ(titles, (QStringList{"From", "Subject", "Download", "Delete", "Date", "To", "ID", "Size"}));
    EXPECT_EQ(header->count(), 8);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mail-Preview"));
    EXPECT_EQ(window->downloadButton()->text(), QStringLiteral("Download"));
}

}  // namespace
