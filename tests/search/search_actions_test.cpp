// The commands of the result list: finding a row's mail again, moving and deleting, the .eml and
// .html exports, the sender lists and the window's texts.

#include "search_test_util.h"

#include "core/base/dot_stuffing.h"
#include "core/state/app_state.h"
#include "mainwindow/search/search_actions.h"
#include "mainwindow/search/search_results_model.h"

#include <QDir>
#include <QFile>

using namespace vexo;
using namespace vexo::test;

namespace {

// The context holds plain pointers to the store, the state and the prompt of this same object, and
// showFolderMails captures this. A copied or moved profile would still act on the old object's
// members, so the tests use it in place.
struct ActionProfile : SearchProfile {
    UpkeepContext ctx;
    ScriptedPrompt prompt;
    int listShown = 0;
    SearchResultsModel model;

    ActionProfile()
    {
        ctx.store = store.get();
        ctx.mailState = &state;
        ctx.prompt = &prompt;
        // A fixed clock keeps the actions independent of the day the tests run.
        ctx.now = [] { return 46000.0; };
        ctx.deletedFolderPairs = {"Trash\\", "Work"};
        ctx.showFolderMails = [this](const QByteArray&) { ++listShown; };
        model.beginSearch(false);
    }
    // Puts the mails into the model as the rows of a new search. The model sorts them as it takes
    // them in, so a row number need not match the position in the given list. Tests that care
    // which row is which compare the MailId.
    void show(const QList<TMailFile>& mails)
    {
        QList<SearchHit> hits;
        for (const TMailFile& m : mails)
            hits.append(SearchHit{m, false});
        model.beginSearch(false);
        model.appendHits(hits);
    }
    // Gives a path in the scratch home. The exports use it as a base name and append the counter
    // and the extension to it.
    QString out(const QString& name) const { return fx.home.file(name); }
};

}  // namespace

TEST(SearchActions, ExportsAsEmlNumberedFromTheChosenName)
{
    ActionProfile p;
    // Lines that begin with a dot: the exported file is the mail as it came, not as Mail.dat keeps it.
    const QByteArray body = ".hidden line\r\n..two dots\r\nend\r\n";
    const TMailFile a = p.file(Message("Subject: one\r\nContent-Type: text/plain\r\n", body));
    const TMailFile b = p.plain("two", "second");
    const TMailFile c = p.plain("three", "third");
    // Differs from a stored mail only in its MailId, which is enough to make the lookup fail. It
    // stands second among the rows, so the numbering after a missed mail is tested too.
    TMailFile gone = c;
    gone.MailId = "vanished";
    const QList<SearchHit> rows = {SearchHit{a}, SearchHit{gone}, SearchHit{b}, SearchHit{c}};

    // The chosen name is kept whole, its extension included: m.eml leads to m.eml0.eml, m.eml1.eml
    // and m.eml2.eml.
    const QString base = p.out("m.eml");
    const SearchExportResult r = ExportSearchResultsAsEml(*p.store, rows, base);
    // A mail that is no longer in the store counts as notFound and not as a failure, so the result
    // is still ok.
    EXPECT_TRUE(r.ok()) << r.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(r.notFound, 1);  // skipped; the counter does not grow
    EXPECT_EQ(ReadFile(base + "0.eml"), RemoveDotStuffing(p.store->LoadMailSourceText(a)));
    // Checked against literal text as well, so the test does not rest on RemoveDotStuffing alone.
    // The line break before .hidden matters: a line still stuffed would read ..hidden and not
    // match. The line with two dots of its own must keep both.
    EXPECT_TRUE(ReadFile(base + "0.eml").contains("\r\n.hidden line\r\n..two dots\r\n"));
    EXPECT_TRUE(ReadFile(base + "1.eml").contains("second"));
    // The mail of row 3 gets number 2, because the missed row 1 used up no number.
    EXPECT_TRUE(ReadFile(base + "2.eml").contains("third"));
    EXPECT_FALSE(QFile::exists(base + "3.eml"));

    // A file that cannot be written is named in the report.
    const QString blocked = p.out("no-such-folder/x");
    // The folder in this path does not exist and the export does not create it, so opening the
    // file fails. The call still returns normally, with the native path at the start of the
    // failure text.
    const SearchExportResult bad = ExportSearchResultsAsEml(*p.store, {SearchHit{b}}, blocked);
    EXPECT_EQ(bad.written, 0);
    ASSERT_EQ(bad.failures.size(), 1);
    EXPECT_TRUE(bad.failures[0].startsWith(QDir::toNativeSeparators(blocked + "0.eml")));
    // No language texts are loaded here, so the report uses its built-in English words.
    AppState app;
    const QString report = SearchExportReport(app, bad);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Finished")));
    EXPECT_TRUE(report.contains(QDir::toNativeSeparators(blocked + "0.eml")));

    // The progress sees every row before it is exported and can stop the export between two.
    QList<int> seen;
    const QString stopped = p.out("s.eml");
    // The callback counts rows handled, not files written, and the total includes the missing
    // mail. It is called with 0, 1 and 2. The answer false at 2 stops the export before the third
    // row, when rows 0 and 1 are done but just one file exists.
    const SearchExportResult part = ExportSearchResultsAsEml(*p.store, rows, stopped, [&](int done, int total) {
        EXPECT_EQ(total, 4);
        seen << done;
        return done < 2;
    });
    EXPECT_EQ(seen, (QList<int>{0, 1, 2}));
    EXPECT_TRUE(part.cancelled);
    EXPECT_EQ(part.written, 1);  // the second row's mail is gone
    EXPECT_TRUE(QFile::exists(stopped + "0.eml"));
    EXPECT_FALSE(QFile::exists(stopped + "1.eml"));
    EXPECT_TRUE(SearchExportReport(app, part).contains(QStringLiteral("Stopped")));
}

TEST(SearchActions, ExportsAsHtml)
{
    ActionProfile p;
    // The string literal is split before the e because a hex escape takes in as many hex digits as
    // follow, and e is one of them.
    const TMailFile html = p.file(Message("Subject: page\r\nContent-Type: text/html; charset=utf-8\r\n",
                                          "<html><body><b>Gr\xC3\xBC\xC3\x9F" "e</b></body></html>\r\n"));
    // Holds the characters that HTML must escape and a line of two blanks, which is expected to
    // come out as an empty line.
    const TMailFile plain = p.plain("text", "a < b & \"c\"\r\n  \r\nlast");
    const QString base = p.out("page");
    // An older export of the same name is replaced, whatever kind the mail is.
    QFile old(base + "0.html");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old export");
    old.close();

    RenderContext render;
    render.dataFolder = p.fx.folder();
    const SearchExportResult r =
        ExportSearchResultsAsHtml(*p.store, {SearchHit{html}, SearchHit{plain}}, base, render, EditorFont{});
    EXPECT_TRUE(r.ok()) << r.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.written, 2);
    const QByteArray page = ReadFile(base + "0.html");
    // The HTML mail keeps its own markup and its UTF-8 bytes, where the plain mail below gets a
    // page built around it.
    EXPECT_TRUE(page.contains("<b>Gr\xC3\xBC\xC3\x9F" "e</b>")) << page.constData();
    const QByteArray text = ReadFile(base + "1.html");
    EXPECT_TRUE(text.startsWith("<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=utf-8\"></HEAD>\r\n"
                                "<BODY>\r\n<P>\r\n"))
        << text.constData();
    // Three source lines give three BR tags: the first with its special characters escaped, the
    // blank one as a bare BR without its two spaces, then the last.
    EXPECT_TRUE(text.contains("a &lt; b &amp; &quot;c&quot;<BR>\r\n<BR>\r\nlast<BR>\r\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("</P></BODY></HTML>"));
}

TEST(SearchActions, MoveUpdatesTheFolderColumnOfTheMovedRows)
{
    ActionProfile p;
    const TMailFile a = p.plain("a", "x");
    const TMailFile b = p.plain("b", "x", "Other\\");
    // Just this one mail is unread, so the counters checked below change by its move alone.
    p.state.markUnread(b);
    TMailFile gone = a;
    gone.MailId = "vanished";
    p.show({a, b, gone});
    QList<int> rows = {0, 1, 2};
    const SearchMoveResult r = MoveSearchResults(p.ctx, p.model, rows, "Archive\\");
    // One of the three rows has no mail behind it. That does not fail the save; the row is merely
    // left out of movedRows.
    EXPECT_TRUE(r.saved.ok);
    EXPECT_EQ(r.movedRows.size(), 2);
    TMailFile m;
    // Read from the store again, so the move is proven there and not just in the rows of the
    // model.
    ASSERT_TRUE(ReadBack(*p.store, a.MailId, m));
    EXPECT_EQ(m.Folder, "Archive\\");
    ASSERT_TRUE(ReadBack(*p.store, b.MailId, m));
    EXPECT_EQ(m.Folder, "Archive\\");
    int archived = 0;
    for (int row = 0; row < p.model.rowCount(); ++row) {
        // The rows are told apart by MailId, since their order is the model's. The vanished row
        // must keep its old folder, or the list would show a move that never happened.
        const bool moved = p.model.hit(row).mail.MailId != "vanished";
        EXPECT_EQ(p.model.hit(row).mail.Folder == "Archive\\", moved);
        archived += moved;
    }
    EXPECT_EQ(archived, 2);
    // The unread mail's count went with it.
    EXPECT_EQ(p.state.counts.value("Other\\"), -1);
    EXPECT_EQ(p.state.counts.value("Archive\\"), 1);
    // The folder list is refreshed once for the whole move, not once per mail.
    EXPECT_EQ(p.listShown, 1);
    // The row found again is the moved mail.
    EXPECT_TRUE(FindSearchResultMail(*p.store, p.model.hit(0), m));
}

TEST(SearchActions, DeleteMovesToTheDeletedFolderOrPurgesFromIt)
{
    ActionProfile p;
    const TMailFile inbox = p.plain("in", "x");
    const TMailFile trash = p.plain("old", "x", "Trash\\");
    p.show({inbox, trash});
    ASSERT_EQ(p.model.rowCount(), 2);

    // Answered No: the mail in the deleted folder stays, the other moves there.
    p.prompt.answers = {PromptAnswer::No};
    // One call handles both kinds of row and reports them apart in moved and purged. Only the
    // purge asks, so a single scripted answer is enough, and declining it does not undo the move
    // of the other mail.
    SearchDeleteResult r = DeleteSearchResults(p.ctx, p.model, {0, 1});
    EXPECT_TRUE(r.moved.ok);
    EXPECT_TRUE(r.purged.declined);
    // The moved mail leaves the result list although it still exists in the deleted folder. The
    // declined one keeps its row and is now row 0, which the second delete relies on.
    EXPECT_EQ(r.removedRows, 1);
    ASSERT_EQ(p.prompt.asked.size(), 1);
    EXPECT_EQ(p.prompt.asked[0], QStringLiteral("Do You really want to delete the eMail?"));
    TMailFile m;
    ASSERT_TRUE(ReadBack(*p.store, inbox.MailId, m));
    EXPECT_EQ(m.Folder, "Trash\\");
    ASSERT_EQ(p.model.rowCount(), 1);
    EXPECT_EQ(p.model.hit(0).mail.MailId, trash.MailId);

    // Answered Yes: purged from both files.
    p.prompt.answers = {PromptAnswer::Yes};
    r = DeleteSearchResults(p.ctx, p.model, {0});
    EXPECT_TRUE(r.purged.ok) << r.purged.error.toStdString();
    EXPECT_EQ(p.model.rowCount(), 0);
    EXPECT_FALSE(ReadBack(*p.store, trash.MailId, m));
    // This mail lies in the deleted folder too by now. Purging takes the chosen row and does not
    // empty the folder.
    EXPECT_TRUE(ReadBack(*p.store, inbox.MailId, m));
}

TEST(SearchActions, SenderListsAndTexts)
{
    SearchHit a, b;
    a.mail.FromAddress = "\"Spam King\" <king@spam.example>";
    b.mail.FromAddress = "other@x.org";
    const QList<QByteArray> senders = SenderAddresses({a, b});
    EXPECT_EQ(senders, (QList<QByteArray>{"king@spam.example", "other@x.org"}));
    // One entry equals the first sender except for letter case. It must not be added twice, and
    // the spelling already in the list stays.
    QList<QByteArray> list = {"aaa@x", "King@Spam.example"};
    EXPECT_TRUE(AddToSenderList(list, senders));
    EXPECT_EQ(list, (QList<QByteArray>{"aaa@x", "King@Spam.example", "other@x.org"}));  // each once, sorted
    // The return value tells whether the list changed; an address known in another spelling
    // changes nothing.
    EXPECT_FALSE(AddToSenderList(list, {"OTHER@x.org"}));
    EXPECT_TRUE(RemoveFromSenderList(list, {"king@spam.example"}));
    EXPECT_EQ(list, (QList<QByteArray>{"aaa@x", "other@x.org"}));

    // The commands save the list as SpamList.dat.
    ScratchHome home;
    QList<QByteArray> spam = {"x@y"};
    // The last argument chooses between adding and removing. The file holds one address per line,
    // sorted, with a line break after the last one too.
    ASSERT_TRUE(UpdateSpamList(spam, home.path(), {a}, true).ok);
    EXPECT_EQ(ReadFile(home.file("SpamList.dat")), "king@spam.example\r\nx@y\r\n");
    // The second sender was never in the list; removing it is no error.
    ASSERT_TRUE(UpdateSpamList(spam, home.path(), {a, b}, false).ok);
    EXPECT_EQ(ReadFile(home.file("SpamList.dat")), "x@y\r\n");

    AppState app;
    EXPECT_EQ(SearchStatusText(app, 12), QStringLiteral("12 eMails found"));
    EXPECT_EQ(SearchEmptyQueryText(app), QStringLiteral("Please enter a keyword."));
    app.languageTexts = QStringList(700, QString());
    // The loaded text follows the number directly, so it has to bring its own leading space: 3 and
    // " Treffer" give "3 Treffer".
    app.languageTexts[619] = QStringLiteral(" Treffer");
    EXPECT_EQ(SearchStatusText(app, 3), QStringLiteral("3 Treffer"));
}
