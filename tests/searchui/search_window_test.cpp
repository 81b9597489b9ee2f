// The search window driven offscreen over a logged-in profile: words in several charsets and
// transfer encodings, the folder box and the header-only box, the address searches, sorting by
// a column click, a stop in the middle of a long search, the keys and clicks that show a mail,
// and the result menu's move, delete, export, editor, contact and spam commands read back from
// the store and the files.

#include "search_ui_fixture.h"

#include "core/base/dot_stuffing.h"
#include "core/base/fd_io.h"
#include "core/profile/option_lists.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/contact_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vexo;
using namespace vexo::test;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Trigger(SearchWindow* w, const char* action)
{
    QAction* a = w->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_TRUE(a) << action;
    a->trigger();
}

// Mails in several charsets and transfer encodings, a body-only word, an attachment name.
void CharsetMails(SearchUi& ui, MailStore& s)
{
    ui.file(s, Message("Subject: =?iso-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen?=\r\n"
                       "Content-Type: text/plain; charset=iso-8859-1\r\n",
                       "Nothing here.\r\n"));
    ui.file(s, Message("Subject: Defekt\r\nContent-Type: text/plain; charset=windows-1252\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n",
                       "Das Ger=E4t ist kaputt, bitte um R=FCckruf.\r\n"));
    // "Überweisung erhalten" in UTF-8, base64.
    ui.file(s, Message("Subject: Zahlung\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: base64\r\n",
                       QByteArray("\xC3\x9C" "berweisung erhalten\r\n").toBase64() + "\r\n"));
    // "Привет мир" in KOI8-R, 8 bit.
    ui.file(s, Message("Subject: =?koi8-r?B?8NLJ18XU?=\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                       "Content-Transfer-Encoding: 8bit\r\n",
                       "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2\r\n"));
    ui.file(s, Message("Subject: Invoice 4\r\nContent-Type: text/plain; charset=us-ascii\r\n", "See attached.\r\n"),
            "Work\\", "Carol <carol@example.org>", {"March.pdf"});
    ui.plain(s, "Invoice 5", "No attachment.", "Inbox\\Lists\\");
}

}  // namespace

TEST(SearchWindow, FindsWordsInEveryCharsetAndEncoding)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) { CharsetMails(ui, s); };
    ui.start();
    SearchWindow* w = ui.search();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->headersOnlyBox()->isChecked());
    w->showSearch();
    EXPECT_EQ(w->folderBox()->count(), 1 + ui.folders.size());  // "All" and every folder

    struct Case {
        const char* words;
        bool headersOnly;
        QList<QByteArray> subjects;
    };
    const Case cases[] = {
        {"münchen", true, {"Grüße aus München"}},        // an encoded word, Q, Latin-1
        {"ПРИВЕТ", true, {"Привет"}},                   // an encoded word, B, KOI8-R; upper case
        {"gerät", true, {}},                             // in the body only: not with the box ticked
        {"gerät", false, {"Defekt"}},                    // quoted-printable, Windows-1252
        {"überweisung", false, {"Zahlung"}},             // base64, UTF-8
        {"мир", false, {"Привет"}},                      // 8 bit KOI8-R body
        {"invoice march", true, {"Invoice 4"}},          // subject and attachment name, any order
        {"invoice", true, {"Invoice 5", "Invoice 4"}},   // newest first
        {"   ", true, {}},                               // blanks only: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        ui.searchWords(QString::fromUtf8(c.words), c.headersOnly);
        QList<QByteArray> expected;
        for (const QByteArray& s : c.subjects)
            expected << s;
        EXPECT_EQ(ui.rowSubjects(), expected);
        EXPECT_EQ(w->statusText(), QString::number(expected.size()) + QStringLiteral(" eMails found"));
    }

    // The folder box keeps the search to one folder exactly ("Inbox\Lists\" is not "Inbox\").
    const int work = w->folderBox()->findText(QStringLiteral("Work\\"));
    const int inbox = w->folderBox()->findText(QStringLiteral("Inbox\\"));
    ui.searchWords(QStringLiteral("invoice"), true, work);
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"Invoice 4"}));
    ui.searchWords(QStringLiteral("invoice"), true, inbox);
    EXPECT_TRUE(ui.rowSubjects().isEmpty());

    // The row shows the mail's fields; the Attachment column of a word search has only its picture.
    ui.searchWords(QStringLiteral("invoice march"));
    SearchResultsModel& m = w->model();
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0, SearchResultsModel::FromColumn)).toString(), QStringLiteral("Carol <carol@example.org>"));
    EXPECT_EQ(m.data(m.index(0, SearchResultsModel::FolderColumn)).toString(), QStringLiteral("Work\\"));
    EXPECT_EQ(m.data(m.index(0, SearchResultsModel::AttachmentColumn)).toString(), QString());
    EXPECT_EQ(m.data(m.index(0, SearchResultsModel::AttachmentColumn), SearchResultsModel::ImageIndexRole).toInt(),
              SearchResultsModel::kSubImageAttachment);
}

TEST(SearchWindow, AnEmptyWordBoxIsToldAndEscapeCloses)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) { ui.plain(s, "Hello", "x"); };
    ui.start();
    SearchWindow* w = ui.search();
    w->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(w->stopButton()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(w->model().headerData(SearchResultsModel::ReadColumn, Qt::Horizontal).toString(), QStringLiteral("Read"));
    EXPECT_EQ(w->model().headerData(SearchResultsModel::FolderColumn, Qt::Horizontal).toString(), QStringLiteral("Folder"));
    QTest::mouseClick(w->searchButton(), Qt::LeftButton);
    EXPECT_EQ(ui.prompt.asked, QStringList{QStringLiteral("Please enter a keyword.")});
    EXPECT_FALSE(w->searchRunning());

    // Enter in the word box is the default button.
    QTest::keyClicks(w->wordBox(), QStringLiteral("hello"));
    QTest::keyClick(w->wordBox(), Qt::Key_Return);
    ui.waitForSearch();
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"Hello"}));

    for (QWidget* control : {static_cast<QWidget*>(w->wordBox()), static_cast<QWidget*>(w->headersOnlyBox()),
                             static_cast<QWidget*>(w->folderBox()), static_cast<QWidget*>(w->searchButton())}) {
        SCOPED_TRACE(control->objectName().toStdString());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(w->isVisible());
    }
}

TEST(SearchWindow, AddressSearchesOfTheMainWindow)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "From Carol", "x", "Inbox\\", "Carol <carol@example.org>");
        ui.plain(s, "To Carol", "x", "Sent\\", "bob@example.org", "\"Carol C.\" <carol@example.org>");
        ui.file(s, Message("Subject: Other\r\nContent-Type: text/plain\r\n", "x\r\n"), "Work\\", "dave@example.org",
                {"a.txt"});
        ui.plain(s, "Mine", "x", "Sent\\", "BOB@example.org");
    };
    ui.start();
    SearchWindow* w = ui.search();

    // The list menu's traffic search: both directions, every folder; "Attach" or a blank.
    w->searchFor(SearchMode::Traffic, QStringLiteral("Carol <carol@example.org>"));
    ui.waitForSearch();
    EXPECT_TRUE(w->isVisible());
    QList<QByteArray> subjects = ui.rowSubjects();
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (QList<QByteArray>{"From Carol", "To Carol"}));
    EXPECT_EQ(ui.rowColumn(SearchResultsModel::AttachmentColumn), (QList<QByteArray>{" ", " "}));
    EXPECT_EQ(w->statusText(), QStringLiteral("2 eMails found"));

    // Edit › "Search Mails sended from" › account: the whole From text, any letter case.
    w->searchFor(SearchMode::SentFrom, QStringLiteral("&bob@example.org"));
    ui.waitForSearch();
    subjects = ui.rowSubjects();
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (QList<QByteArray>{"Mine", "To Carol"}));
    // Edit › "Search eMails recieved from" › account: the whole To text.
    w->searchFor(SearchMode::ReceivedBy, QStringLiteral("bob@example.org"));
    ui.waitForSearch();
    EXPECT_EQ(ui.rowSubjects().size(), 3);
    EXPECT_TRUE(ui.rowColumn(SearchResultsModel::AttachmentColumn).contains("Attach"));
}

TEST(SearchWindow, ColumnClicksSortTheRows)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "banana", "x", "Work\\", "zed@example.org");
        ui.plain(s, "Apple", "x", "Inbox\\", "amy@example.org");
        ui.plain(s, "cherry", "x", "Sent\\", "Mike@example.org");
    };
    ui.start();
    SearchWindow* w = ui.search();
    ui.searchWords(QStringLiteral("a"));  // every mail: "a" is in each From
    // After a search: newest first.
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"cherry", "Apple", "banana"}));
    QHeaderView* header = w->resultList()->header();
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(SearchResultsModel::SubjectColumn);
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"Apple", "banana", "cherry"}));  // case ignored
    EXPECT_EQ(header->sortIndicatorSection(), int(SearchResultsModel::SubjectColumn));
    click(SearchResultsModel::SubjectColumn);
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"cherry", "banana", "Apple"}));
    click(SearchResultsModel::FolderColumn);
    EXPECT_EQ(ui.rowColumn(SearchResultsModel::FolderColumn),
              (QList<QByteArray>{"Inbox\\", "Sent\\", "Work\\"}));
    click(SearchResultsModel::DateColumn);
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"banana", "Apple", "cherry"}));
    // A new search sorts by date again; the direction stays as the last click left it.
    ui.searchWords(QStringLiteral("e"));
    EXPECT_EQ(w->model().sortColumn(), int(SearchResultsModel::DateColumn));
    EXPECT_EQ(ui.rowSubjects(), (QList<QByteArray>{"banana", "Apple", "cherry"}));
}

TEST(SearchWindow, StopsInTheMiddleAndStaysResponsive)
{
    SearchUi ui;
    constexpr int kMails = 12000;
    ui.fill = [&](MailStore& s) {
        // The newest mail has the word in its subject, so that the first row comes without a
        // text read; many more have it in their texts only.
        for (int i = 0; i < kMails; ++i)
            ui.bulk(s, i == kMails - 1 ? "the needle" : "m" + QByteArray::number(i),
                    QByteArray(i % 50 == 0 ? "the needle is here" : "only hay in this one") + "\r\n"
                        + QByteArray(400, 'h') + "\r\n");
    };
    ui.start();
    SearchWindow* w = ui.search();
    w->showSearch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    // Once the first row is there, a second thread holds the body file's lock for a while, so
    // that the search is surely still reading texts when Stop is clicked.
    std::atomic<int> phase{0};  // 0 waiting, 1 take the lock, 2 held, 3 released
    OrderedLock& bodyLock = ui.store().locks().mailFile;
    std::thread holder([&] {
        while (phase.load() < 1)
            std::this_thread::yield();
        {
            LockGuard g(bodyLock);
            phase = 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        phase = 3;
    });
    const auto firstRows = QObject::connect(&w->model(), &QAbstractItemModel::rowsInserted, [&] {
        int waiting = 0;
        phase.compare_exchange_strong(waiting, 1);
    });

    QTest::keyClicks(w->wordBox(), QStringLiteral("needle"));
    w->headersOnlyBox()->setChecked(false);
    QTest::mouseClick(w->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(w->stopButton()->isEnabled());
    EXPECT_TRUE(w->progressBar()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(phase.load() >= 2, 20000);
    QObject::disconnect(firstRows);
    ASSERT_TRUE(w->searchRunning()) << "the search ended before it could be stopped";

    // The window takes input while the search runs.
    QTest::keyClicks(w->wordBox(), QStringLiteral("s"));
    EXPECT_EQ(w->wordBox()->text(), QStringLiteral("needles"));
    EXPECT_EQ(phase.load(), 2);

    const int rows = w->model().rowCount();
    QTest::mouseClick(w->stopButton(), Qt::LeftButton);
    holder.join();
    EXPECT_FALSE(w->searchRunning());
    EXPECT_FALSE(w->stopButton()->isEnabled());
    EXPECT_FALSE(w->progressBar()->isVisible());
    EXPECT_GE(rows, 1);
    EXPECT_LT(rows, kMails / 50 + 1);
    QTest::qWait(300);
    EXPECT_EQ(w->model().rowCount(), rows);  // nothing more after the stop
    EXPECT_EQ(w->statusText(), QString::number(rows) + QStringLiteral(" eMails found"));

    // A search run to its end finds them all; closing the window stops one under way.
    w->wordBox()->setText(QStringLiteral("needle"));
    QTest::mouseClick(w->searchButton(), Qt::LeftButton);
    ui.waitForSearch();
    EXPECT_EQ(w->model().rowCount(), kMails / 50 + 1);
    QTest::mouseClick(w->searchButton(), Qt::LeftButton);
    w->close();
    EXPECT_FALSE(w->searchRunning());
}

TEST(SearchWindow, ClicksAndKeysShowTheMail)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "first", "x", "Work\\");
        ui.plain(s, "second", "x");
    };
    ui.start();
    SearchWindow* w = ui.search();
    ui.searchWords(QStringLiteral("alice"));
    ASSERT_EQ(w->model().rowCount(), 2);
    SearchResultsView* list = w->resultList();
    const TMailFile first = w->model().hit(ui.rowOfSubject("first")).mail;

    const QRect rect = list->visualRect(w->model().index(ui.rowOfSubject("first"), SearchResultsModel::SubjectColumn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.last(), MailKey::of(first));
    EXPECT_TRUE(ui.viewed.isEmpty());

    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(ui.viewed.size(), 1);
    EXPECT_EQ(ui.viewed.last().first, MailKey::of(first));
    EXPECT_EQ(ui.viewed.last().second, QByteArray("Work\\"));

    // A released key shows the selected mail; Ctrl+A selects every row and shows none.
    ui.shown.clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.last().Subject, QByteArray("second"));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->selectedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(ui.shown.size(), 1);

    // Escape closes the window and still shows the selected mail.
    list->setCurrentIndex(w->model().index(ui.rowOfSubject("first"), 0));
    ui.selectRows({ui.rowOfSubject("first")});
    ui.shown.clear();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.last(), MailKey::of(first));
}

TEST(SearchWindow, MoveAndDeleteReadBackFromTheStore)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "alpha", "x");
        ui.plain(s, "beta", "x");
        ui.plain(s, "gamma", "x", "Deleted\\");
        ui.unread << ui.plain(s, "delta", "x");
    };
    ui.start();
    SearchWindow* w = ui.search();
    ui.searchWords(QStringLiteral("alice"));
    ASSERT_EQ(w->model().rowCount(), 4);
    auto idOf = [&](const QByteArray& subject) { return w->model().hit(ui.rowOfSubject(subject)).mail.MailId; };
    const QByteArray alpha = idOf("alpha"), beta = idOf("beta"), gamma = idOf("gamma"), delta = idOf("delta");

    // Move To: the folder the dialog gives; the rows show it; the store holds it.
    ui.selectRows({ui.rowOfSubject("alpha"), ui.rowOfSubject("delta")});
    ui.dialogs.folders.push_back(QByteArray("Work\\"));
    Trigger(w, "MoveTo1");
    EXPECT_EQ(ui.dialogs.folderRequests, 1);
    EXPECT_EQ(ui.folderOfStored(alpha), QByteArray("Work\\"));
    EXPECT_EQ(ui.folderOfStored(delta), QByteArray("Work\\"));
    EXPECT_EQ(ui.folderOfStored(beta), QByteArray("Inbox\\"));
    EXPECT_EQ(w->model().data(w->model().index(ui.rowOfSubject("alpha"), SearchResultsModel::FolderColumn)).toString(),
              QStringLiteral("Work\\"));
    // A cancelled dialog moves nothing.
    ui.selectRows({ui.rowOfSubject("beta")});
    Trigger(w, "MoveTo1");
    EXPECT_EQ(ui.folderOfStored(beta), QByteArray("Inbox\\"));
    // A drop of the selected rows on a folder of the tree.
    w->moveSelectedTo("Inbox\\Lists\\");
    EXPECT_EQ(ui.folderOfStored(beta), QByteArray("Inbox\\Lists\\"));

    // Delete: out of a normal folder into the account's deleted folder, no question; the row goes.
    ui.prompt.asked.clear();
    ui.selectRows({ui.rowOfSubject("beta")});
    w->resultList()->setFocus();
    QTest::keyClick(w->resultList(), Qt::Key_Delete);
    EXPECT_TRUE(ui.prompt.asked.isEmpty());
    EXPECT_EQ(ui.folderOfStored(beta), QByteArray("Deleted\\"));
    EXPECT_EQ(ui.rowOfSubject("beta"), -1);
    EXPECT_EQ(w->statusText(), QStringLiteral("3 eMails found"));

    // In a deleted folder the mail goes for good after the question; No keeps it.
    ui.selectRows({ui.rowOfSubject("gamma")});
    Trigger(w, "Delete1");
    ASSERT_EQ(ui.prompt.asked.size(), 1);
    EXPECT_EQ(ui.folderOfStored(gamma), QByteArray("Deleted\\"));
    EXPECT_NE(ui.rowOfSubject("gamma"), -1);
    ui.prompt.answers.push_back(PromptAnswer::Yes);
    Trigger(w, "Delete1");
    EXPECT_EQ(ui.folderOfStored(gamma), QByteArray());
    EXPECT_EQ(ui.rowOfSubject("gamma"), -1);
    EXPECT_EQ(ui.storedMails().size(), 3);
}

TEST(SearchWindow, RowsDroppedOnTheFolderTreeMoveAndTheMainListFollows)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "alpha", "x", "Inbox\\", "Carol <carol@example.org>");
        ui.plain(s, "beta", "x", "Inbox\\", "Dave <dave@example.org>");
        ui.plain(s, "gamma", "x", "Work\\", "Carol <carol@example.org>");
    };
    ui.start();
    MainWindow* main = ui.main();
    main->resize(1100, 700);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    MessageListModel& list = *main->messageListModel();
    ASSERT_EQ(list.rowCount(), 2);  // the shown folder: Inbox

    // The list menu's traffic entry: the selected row's sender, in both directions, every folder.
    const int carol = list.row(0).fieldBytes(MailListRow::Subject) == "alpha" ? 0 : 1;
    main->messageList()->selectionModel()->select(list.index(carol, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    main->action(QStringLiteral("ShoeeMailtrafficwiththatperson1"))->trigger();
    SearchWindow* w = ui.search();
    ui.waitForSearch();
    EXPECT_TRUE(w->isVisible());
    QList<QByteArray> subjects = ui.rowSubjects();
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (QList<QByteArray>{"alpha", "gamma"}));

    // The tree takes the drag of the result list and moves its selected rows.
    FolderTreeView* tree = main->folderTree();
    ASSERT_TRUE(tree->acceptsDropsFrom(QStringLiteral("ListView2")));
    tree->expandAll();
    const QModelIndex node = tree->folderModel()->indexOfFolder("Work\\");
    tree->scrollTo(node);
    ui.selectRows({ui.rowOfSubject("alpha")});
    const QByteArray alpha = w->model().hit(ui.rowOfSubject("alpha")).mail.MailId;
    QMimeData mime;
    mime.setData(QString::fromLatin1(kMailRowsMime), "ListView2");
    EXPECT_TRUE(tree->dropMailRows(&mime, tree->visualRect(node).center()));
    EXPECT_EQ(ui.folderOfStored(alpha), QByteArray("Work\\"));
    EXPECT_EQ(w->model().data(w->model().index(ui.rowOfSubject("alpha"), SearchResultsModel::FolderColumn)).toString(),
              QStringLiteral("Work\\"));
    // The main list shows its folder again: the moved mail is gone from it.
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.row(0).fieldBytes(MailListRow::Subject), QByteArray("beta"));
    EXPECT_EQ(main->statusPanel(0), QStringLiteral("1 eMails"));
}

TEST(SearchWindow, ExportsAsEmlAndHtmlAndSaysWhatItCouldNotWrite)
{
    SearchUi ui;
    QList<QByteArray> sources;
    ui.fill = [&](MailStore& s) {
        for (const char* subject : {"one", "two", "three"}) {
            const QByteArray raw = Message("Subject: " + QByteArray(subject) + "\r\nContent-Type: text/plain; charset=utf-8\r\n",
                                           ".dotted line\r\nGr\xC3\xBC\xC3\x9F" "e " + QByteArray(subject) + "\r\n");
            sources << raw;
            ui.file(s, raw);
        }
        ui.file(s, Message("Subject: page\r\nContent-Type: text/html; charset=utf-8\r\n",
                           "<html><body><b>Bold & page</b></body></html>\r\n"));
    };
    ui.start();
    SearchWindow* w = ui.search();
    ui.searchWords(QStringLiteral("alice"));
    ASSERT_EQ(w->model().rowCount(), 4);
    // Row order: the list's order by date, oldest first here.
    w->model().clickColumn(SearchResultsModel::DateColumn);
    if (ui.rowSubjects().first() != "one")
        w->model().clickColumn(SearchResultsModel::DateColumn);
    ASSERT_EQ(ui.rowSubjects(), (QList<QByteArray>{"one", "two", "three", "page"}));

    const QString out = ui.home.file(QStringLiteral("export"));
    QDir().mkpath(out);
    const QString base = out + QStringLiteral("/mails.eml");
    ui.selectRows({0, 1, 2});
    ui.dialogs.saveFiles.push_back(base);
    Trigger(w, "Saveaseml1");
    ASSERT_EQ(ui.dialogs.saveFilters, QStringList{QStringLiteral("eml (*.eml)")});
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ReadAll(base + QString::number(k) + QStringLiteral(".eml")), sources[k]) << k;
    EXPECT_EQ(ui.prompt.asked.last(), QStringLiteral("Finished"));

    // As html: the HTML mail as its page, a plain one as a page of its text.
    ui.selectRows({0, 3});
    ui.dialogs.saveFiles.push_back(out + QStringLiteral("/page"));
    Trigger(w, "Saveashtml1");
    EXPECT_EQ(ui.dialogs.saveFilters.last(), QStringLiteral("html (*.html)"));
    EXPECT_TRUE(ReadAll(out + QStringLiteral("/page0.html")).contains("Gr\xC3\xBC\xC3\x9F" "e one"));
    EXPECT_TRUE(ReadAll(out + QStringLiteral("/page1.html")).contains("<b>Bold &amp; page</b>")
                || ReadAll(out + QStringLiteral("/page1.html")).contains("<b>Bold & page</b>"));
    EXPECT_EQ(ui.prompt.asked.last(), QStringLiteral("Finished"));

    // A place that cannot be written: the report names every file not written.
    ui.home.write(QStringLiteral("plainfile"), "x");
    const QString bad = ui.home.file(QStringLiteral("plainfile")) + QStringLiteral("/m");
    ui.selectRows({0, 1});
    ui.dialogs.saveFiles.push_back(bad);
    Trigger(w, "Saveaseml1");
    const QString report = ui.prompt.asked.last();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Finished"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Not written"))) << report.toStdString();
    EXPECT_TRUE(report.contains(bad + QStringLiteral("0.eml"))) << report.toStdString();
    EXPECT_TRUE(report.contains(bad + QStringLiteral("1.eml"))) << report.toStdString();

    // A cancelled dialog writes nothing and says nothing.
    const int asked = int(ui.prompt.asked.size());
    Trigger(w, "Saveashtml1");
    EXPECT_EQ(ui.prompt.asked.size(), asked);
}

TEST(SearchWindow, EditorContactAndSpamCommands)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) {
        ui.plain(s, "one", "x", "Inbox\\", "\"Spam King\" <king@spam.example>");
        ui.plain(s, "two", "x", "Inbox\\", "Alice <alice@example.org>");
    };
    ui.start();
    SearchWindow* w = ui.search();
    ui.searchWords(QStringLiteral("one two"));
    EXPECT_EQ(w->model().rowCount(), 0);
    ui.searchWords(QStringLiteral("o"));
    ASSERT_EQ(w->model().rowCount(), 2);

    // Reply, Forward, Send again: one editor per selected row, in modes 3, 1, 2.
    ui.selectRows({0, 1});
    Trigger(w, "Reply1");
    Trigger(w, "Forward1");
    ui.selectRows({0});
    Trigger(w, "Sendagain1");
    EXPECT_EQ(ui.editorModes, (QList<int>{3, 3, 1, 1, 2}));

    // Add to contacts: exactly one row; the address and the name apart.
    ui.selectRows({0, 1});
    Trigger(w, "Addtocontacts1");
    EXPECT_TRUE(ui.contacts.isEmpty());
    ui.selectRows({ui.rowOfSubject("one")});
    Trigger(w, "Addtocontacts1");
    ASSERT_EQ(ui.contacts.size(), 1);
    EXPECT_EQ(ui.contacts[0].first, QByteArray("king@spam.example"));
    EXPECT_EQ(ui.contacts[0].second, QByteArray("Spam King"));

    // The spam list: the senders' addresses added once, sorted, saved; and taken off again.
    ui.selectRows({0, 1});
    Trigger(w, "AddtoSpamlist1");
    Trigger(w, "AddtoSpamlist1");
    const QList<QByteArray> expected{"alice@example.org", "king@spam.example"};
    EXPECT_EQ(ui.program->optionLists.spamSenders, expected);
    EXPECT_EQ(ReadAll(ui.profile() + QLatin1String(kSpamListFile)), "alice@example.org\r\nking@spam.example\r\n");
    ui.selectRows({ui.rowOfSubject("two")});
    Trigger(w, "Deletefromspamlist1");
    EXPECT_EQ(ui.program->optionLists.spamSenders, QList<QByteArray>{"king@spam.example"});
    EXPECT_EQ(ReadAll(ui.profile() + QLatin1String(kSpamListFile)), "king@spam.example\r\n");
}

TEST(SearchWindow, AddToContactsFillsTheContactEditor)
{
    SearchUi ui;
    ui.recordContacts = false;
    ui.fill = [&](MailStore& s) { ui.plain(s, "one", "x", "Inbox\\", "\"Spam King\" <king@spam.example>"); };
    ui.start();
    SearchWindow* w = ui.search();
    auto* editor = ui.program->addressBook().window<ContactEditorWindow>("Form22");
    ASSERT_TRUE(editor);
    editor->edit("Edit3")->setText(QStringLiteral("left from before"));
    ui.searchWords(QStringLiteral("one"));
    ui.selectRows({0});
    Trigger(w, "Addtocontacts1");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->edit("Edit8")->text(), QStringLiteral("king@spam.example"));
    EXPECT_EQ(editor->edit("Edit9")->text(), QStringLiteral("Spam King"));
    EXPECT_TRUE(editor->edit("Edit3")->text().isEmpty());
    editor->hide();
}

TEST(SearchWindow, MainWindowCommandsAndLogout)
{
    SearchUi ui;
    ui.fill = [&](MailStore& s) { ui.plain(s, "hello", "x"); };
    ui.start();
    SearchWindow* w = ui.search();
    for (const char* name : {"Search3", "Exporteml1"}) {
        SCOPED_TRACE(name);
        w->hide();
        ui.main()->action(QString::fromLatin1(name))->trigger();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->folderBox()->itemText(0), QStringLiteral("All"));
        EXPECT_EQ(w->folderBox()->currentIndex(), 0);
    }
    ui.searchWords(QStringLiteral("hello"));
    ASSERT_EQ(w->model().rowCount(), 1);

    // The logout takes the rows, the words and the folders of the user with it; the window's
    // size is kept in WindowState.dat and comes back at the next login.
    w->resize(777, 444);
    ui.program->hooks.loginUser = [w](AppState&, const QString&) {
        w->resize(500, 300);
        return LoginOutcome{true, QString::fromLatin1(kUser), QByteArray()};
    };
    ASSERT_TRUE(ui.program->Logout());
    EXPECT_EQ(w->size(), QSize(777, 444));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->model().rowCount(), 0);
    EXPECT_TRUE(w->wordBox()->text().isEmpty());
    // The same user again: the search works over the new login's store.
    ui.searchWords(QStringLiteral("hello"));
    EXPECT_EQ(w->model().rowCount(), 1);
}
