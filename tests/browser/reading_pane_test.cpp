// The reading pane of the main window on a logged-in profile: stored mails shown in the browser
// or the text view, the view switch, links, offline mode, the attachment commands with the warn
// list, and printing.
#include "browser_test_util.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "support/mail_profile.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/servers.h"
#include "support/test_paths.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/startup/program.h"
#include "ui/widgets/link_text_view.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Drives the reading pane of a whole logged-in program and checks the views, the profile folder
// and what goes to the desktop. Store() puts a mail into a folder and returns its key; Show()
// gives that key to the pane and waits for mailShown, after which a test may look at the views,
// the attachment list or, through Js(), the page. Answers to questions and dialogs have to be
// queued in prompt and dialogs before the command that asks. Opened addresses and started programs
// are recorded in desktop. The derived fixtures differ only in their settings.
class ReadingPaneTest : public LoggedInProgramTest {
protected:
    // The pane is found as a child of the main window. Its mailto callback is replaced here, so a
    // mail link ends in the list below.
    void beforeLogin() override
    {
        pane = main->findChild<ReadingPane*>();
        ASSERT_TRUE(pane);
        pane->openMailto = [this](const QUrl& url) { mailtos.append(url); };
    }

    // The names in `attachments` must match the parts in `source`, so tests pass the same list to
    // AttachmentMail() and to this. The sender is likewise given separately from the source.
    MailKey Store(const QByteArray& source, const QList<QByteArray>& attachments = {},
                  const QByteArray& folder = "Inbox\\", const QByteArray& from = "alice@example.org")
    {
        return MailKey::of(StoreMail(source, attachments, folder, from));
    }

    // Connects before calling showMail(), because the signal may already come during that call.
    // The connection is cut afterwards, as the lambda refers to a local variable. False means that
    // no mail was shown within WaitFor()'s time.
    bool Show(const MailKey& key)
    {
        bool shown = false;
        auto c = QObject::connect(pane, &ReadingPane::mailShown, [&] { shown = true; });
        pane->showMail(key);
        const bool ok = WaitFor([&] { return shown; });
        QObject::disconnect(c);
        return ok;
    }

    QVariant Js(const QString& code) { return RunJs(pane->browser()->page(), code); }

    // Replaces the selection with these rows. They must exist in the list, since item() returns
    // null for others.
    void Select(const QList<int>& rows)
    {
        pane->attachmentList()->clearSelection();
        for (int r : rows)
            pane->attachmentList()->item(r)->setSelected(true);
    }

    // Belongs to the main window; set in beforeLogin().
    ReadingPane* pane = nullptr;
    QList<QUrl> mailtos;
};

TEST_F(ReadingPaneTest, HtmlMailWithItsPictureAndAttachment)
{
    ASSERT_TRUE(Show(Store(RelatedMail("alice@example.org"), {"image001.png", "report.pdf"})));
    EXPECT_TRUE(pane->htmlViewShown());
    // The action is the opposite of the view: checked for text, unchecked for the page.
    EXPECT_FALSE(main->action(QStringLiteral("Viewasplaintext1"))->isChecked());
    EXPECT_EQ(pane->browser()->url().scheme(), QStringLiteral("vexo-mail"));
    // The width of 1 shows that the picture inside the mail was found and loaded.
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 1);
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('t').textContent")).toString(), QStringLiteral("Hello there"));
    // The hidden text view holds the mail's text; the attachments are listed.
    EXPECT_TRUE(pane->textView()->toPlainText().contains(QStringLiteral("Hello there")));
    EXPECT_TRUE(pane->attachmentCaption()->isVisible());
    // Two entries, so the picture used inside the page is listed along with the real attachment.
    ASSERT_EQ(pane->attachmentList()->count(), 2);
    EXPECT_EQ(pane->attachmentList()->item(1)->text(), QStringLiteral("report.pdf"));
    EXPECT_FALSE(pane->attachmentList()->item(1)->icon().isNull());
    EXPECT_TRUE(QFileInfo::exists(profile() + QStringLiteral("Mail.html")));
    EXPECT_TRUE(QFileInfo::exists(profile() + QStringLiteral("Mail.rtf")));
    ASSERT_TRUE(pane->shownMail());
    EXPECT_EQ(pane->shownMail()->Subject, QByteArray("Subject 1"));
}

TEST_F(ReadingPaneTest, PlainMailInTheTextViewAndItsPageWhenSwitched)
{
    // The tags are part of a plain text and must appear literally in both views.
    ASSERT_TRUE(Show(Store(PlainMail("<b>not bold</b> see http://example.com/x"))));
    EXPECT_FALSE(pane->htmlViewShown());
    EXPECT_TRUE(main->action(QStringLiteral("Viewasplaintext1"))->isChecked());
    // A browser that has not been created yet is null here and counts as having loaded nothing,
    // too.
    EXPECT_TRUE(pane->textView()->toPlainText().contains(QStringLiteral("<b>not bold</b>")));
    // The browser has loaded nothing for the text view.
    EXPECT_TRUE(!pane->existingBrowser() || !pane->existingBrowser()->pageLoaded());

    // The switch shows the text as a page: escaped, never read as HTML.
    QAction* plain = main->action(QStringLiteral("Viewasplaintext1"));
    plain->trigger();
    EXPECT_FALSE(plain->isChecked());
    EXPECT_TRUE(pane->htmlViewShown());
    // The view is switched at once, but the page loads in the event loop and can be read only
    // afterwards.
    ASSERT_TRUE(WaitFor([&] { return pane->browser()->pageLoaded(); }));
    // The tags are visible as text and, on the next line, no b element exists: together this
    // proves the escaping.
    EXPECT_TRUE(Js(QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("<b>not bold</b>")));
    EXPECT_EQ(Js(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
    plain->trigger();
    EXPECT_FALSE(pane->htmlViewShown());
}

TEST_F(ReadingPaneTest, AMailGoneFromTheIndexLeavesAnEmptyTextView)
{
    // Starts with a mail that has an attachment, so that something of it could be left behind when
    // the next one is not found.
    ASSERT_TRUE(Show(Store(AttachmentMail({"a.txt"}), {"a.txt"})));
    MailKey gone;
    gone.MailId = "no such mail";
    // Called directly, not through Show(): the result is expected as soon as the call returns.
    pane->showMail(gone);
    EXPECT_FALSE(pane->htmlViewShown());
    EXPECT_TRUE(pane->textView()->toPlainText().isEmpty());
    // The shown mail and its attachment list still describe the same mail.
    ASSERT_TRUE(pane->shownMail());
    EXPECT_EQ(pane->attachmentList()->count(), 1);
    // Cleared (a logout): nothing is shown any more.
    main->clearReadingPane();
    EXPECT_FALSE(pane->shownMail());
    EXPECT_FALSE(pane->attachmentCaption()->isVisible());
}

TEST_F(ReadingPaneTest, TextLinksFollowTheShownMailsFolder)
{
    // The flag says whether links in mails of this folder may be opened.
    SetFolder("Inbox\\", true);
    SetFolder("Spam\\", false);
    const QByteArray text = "visit www.example.com/page or mailto:bob@example.org";
    ASSERT_TRUE(Show(Store(PlainMail(text), {}, "Spam\\")));
    // The list shows Inbox, which allows links; the mail is a Spam mail, which does not.
    emit pane->textView()->urlClicked(QStringLiteral("www.example.com/page"));
    emit pane->textView()->urlClicked(QStringLiteral("mailto:bob@example.org"));
    EXPECT_TRUE(desktop.urls.opened.isEmpty());
    EXPECT_TRUE(mailtos.isEmpty());
    ASSERT_TRUE(Show(Store(PlainMail(text), {}, "Inbox\\")));
    emit pane->textView()->urlClicked(QStringLiteral("www.example.com/page"));
    emit pane->textView()->urlClicked(QStringLiteral("mailto:bob@example.org"));
    emit pane->textView()->urlClicked(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(desktop.urls.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com/page"))});
    EXPECT_EQ(mailtos, QList<QUrl>{QUrl(QStringLiteral("mailto:bob@example.org"))});
}

TEST_F(ReadingPaneTest, OfflineModeAndTrustedSenders)
{
    StaticHttpServer server;
    ASSERT_TRUE(server.start());
    program->session->lists().trustedSenderList.append(QByteArrayLiteral("friend@example.org"));
    // The tag goes into the picture's address and tells the requests of the mails apart. The
    // sender is put both into the source and into the stored mail.
    auto mailWithRemote = [&](const char* tag, const QByteArray& from) {
        return Store(RelatedMail(from, "<img src=\"" + server.url(QStringLiteral("/web.png?") + QLatin1String(tag)).toUtf8() + "\">"),
                     {"image001.png", "report.pdf"}, "Inbox\\", from);
    };
    // Looks for the whole entry, so "stranger2" does not satisfy a search for "stranger".
    auto requested = [&](const char* tag) {
        return server.requests().contains("GET /web.png?" + QByteArray(tag));
    };
    main->action(QStringLiteral("Online1"))->trigger();  // offline now
    EXPECT_TRUE(program->settings.offlineMode);
    // "Offline mode" is saved at once: Setup.ini line 7 says "False" (not online).
    ByteLines lines;
    ReadLineFile(profile() + QStringLiteral("Setup.ini"), lines);
    EXPECT_EQ(lines.value(7), QByteArray("False"));

    // The order matters: the second stranger comes after the friend and shows that trust in one
    // mail does not carry over to the next.
    ASSERT_TRUE(Show(mailWithRemote("stranger", "stranger@example.org")));
    ASSERT_TRUE(Show(mailWithRemote("friend", "\"Friend\" <Friend@Example.org>")));
    ASSERT_TRUE(Show(mailWithRemote("stranger2", "stranger@example.org")));
    // Leaves time for requests that must not come, before their absence is checked.
    Settle();
    EXPECT_FALSE(requested("stranger"));
    EXPECT_TRUE(requested("friend"));
    EXPECT_FALSE(requested("stranger2"));

    // The action is a toggle, so triggering it again goes back online.
    main->action(QStringLiteral("Online1"))->trigger();  // online again
    ASSERT_TRUE(Show(mailWithRemote("online", "stranger@example.org")));
    EXPECT_TRUE(WaitFor([&] { return requested("online"); }, 5000));
}

TEST_F(ReadingPaneTest, OpeningWarnsForListedExtensionsAndSavesWithoutExecBit)
{
    const QList<QByteArray> names = {"tool.exe", "notes.txt"};
    ASSERT_TRUE(Show(Store(AttachmentMail(names), names)));
    // No to the warning of the first: nothing of the selection is opened.
    Select({0, 1});
    // Only tool.exe needs the question, yet No also holds back notes.txt, which was selected with
    // it.
    prompt.answers = {PromptAnswer::No};
    pane->openSelectedAttachments();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].contains(QStringLiteral("virus")));
    EXPECT_TRUE(desktop.urls.opened.isEmpty());

    // Yes: both are saved into temp/ and handed to the desktop.
    prompt.answers = {PromptAnswer::Yes};
    // The same command as above, this time through its menu action.
    main->action(QStringLiteral("Execute1"))->trigger();
    ASSERT_EQ(desktop.urls.opened.size(), 2);
    // The files must lie directly in temp/ and carry none of the three execute bits, whatever
    // their extension.
    for (const QUrl& url : desktop.urls.opened) {
        const QFileInfo file(url.toLocalFile());
        EXPECT_EQ(file.absolutePath() + QLatin1Char('/'), QDir(profile() + QStringLiteral("temp")).absolutePath() + QLatin1Char('/'));
        EXPECT_TRUE(file.isFile());
        EXPECT_FALSE(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) << file.fileName().toStdString();
    }
    // The files are opened in the order of the list, so the second one is notes.txt.
    EXPECT_EQ(ReadFile(desktop.urls.opened[1].toLocalFile()), QByteArray("content of notes.txt"));
    // The first entry of the list warns like every other one; a name without extension does not.
    const QList<QByteArray> more = {"a.ade", "README"};
    ASSERT_TRUE(Show(Store(AttachmentMail(more), more)));
    // Forgets the earlier questions, so the count below belongs to this mail alone.
    prompt.asked.clear();
    prompt.answers = {PromptAnswer::Yes};
    Select({0, 1});
    pane->openSelectedAttachments();
    // One question for two files: a.ade asks, README does not.
    EXPECT_EQ(prompt.asked.size(), 1);
}

TEST_F(ReadingPaneTest, SavingAttachmentsCleansTheirNames)
{
    // The path in the first name must not lead out of the chosen folder: "../../evil.sh" is saved
    // as "evil.sh".
    const QList<QByteArray> names = {"../../evil.sh", "report.pdf"};
    ASSERT_TRUE(Show(Store(AttachmentMail(names), names)));
    QTemporaryDir target;
    Select({0, 1});
    dialogs.directories = {std::nullopt};  // cancelled: nothing
    main->action(QStringLiteral("Save1"))->trigger();
    EXPECT_TRUE(QDir(target.path()).isEmpty());
    dialogs.directories = {target.path() + QLatin1Char('/')};
    main->action(QStringLiteral("Save1"))->trigger();
    // Sorted by name, so the comparison does not depend on the order of the file system.
    const QStringList saved = QDir(target.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(saved, (QStringList{QStringLiteral("evil.sh"), QStringLiteral("report.pdf")}));
    EXPECT_FALSE(QFileInfo(target.filePath(QStringLiteral("evil.sh"))).isExecutable());
    // The content was made from the full original name, which proves that the right part was saved
    // under the shortened one.
    EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("evil.sh"))), QByteArray("content of ../../evil.sh"));
}

TEST_F(ReadingPaneTest, OwnProgramGetsThePathAsOneArgument)
{
    // A quote, a space and something like an option: put into a command line, this name could
    // break into several arguments.
    const QList<QByteArray> names = {"a\" --evil.txt"};
    ASSERT_TRUE(Show(Store(AttachmentMail(names), names)));
    Select({0});
    // No program chosen yet: message 35, then the file dialog; cancelled, nothing starts.
    dialogs.programs = {std::nullopt};
    pane->openSelectedWithOwnProgram();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0], QStringLiteral("Please choose a program first"));
    EXPECT_TRUE(desktop.programs.started.isEmpty());
    const QString viewer = home.file(QStringLiteral("viewer"));
    // Gives the chosen program a real file; the start itself is only recorded in desktop.programs.
    home.write(QStringLiteral("viewer"), "#!/bin/sh\n");
    dialogs.programs = {viewer};
    main->action(QStringLiteral("Openwith1"))->trigger();
    ASSERT_EQ(desktop.programs.started.size(), 1);
    EXPECT_EQ(desktop.programs.started[0].first, viewer);
    ASSERT_EQ(desktop.programs.started[0].second.size(), 1);
    // The argument is the path of a saved copy, which must exist when the program is started.
    EXPECT_TRUE(QFileInfo(desktop.programs.started[0].second[0]).isFile());
    EXPECT_EQ(program->settings.ownMailProgram, viewer.toUtf8());
    // The program is remembered: no question the second time.
    pane->openSelectedWithOwnProgram();
    // Two questions in all, one before the cancelled dialog and one before the answered one. The
    // third call adds a start but no question.
    EXPECT_EQ(prompt.asked.size(), 2);
    EXPECT_EQ(desktop.programs.started.size(), 2);
}

TEST_F(ReadingPaneTest, KeysOfTheTextView)
{
    int deletes = 0, checks = 0;
    pane->deleteSelectedMails = [&] { ++deletes; };
    program->hooks.startMailCheck = [&] { ++checks; };
    QByteArray folder = "Inbox\\";
    // Returns the local variable, so assigning to it moves the pane to another folder without
    // touching the folder list.
    pane->currentFolder = [&] { return folder; };
    program->session->lists().deletedFolderPairs = {"Trash\\", "Work"};
    ASSERT_TRUE(Show(Store(PlainMail("text"))));
    QWidget* text = pane->textView();
    QTest::keyClick(text, Qt::Key_Delete);  // elsewhere: at once
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(prompt.asked.isEmpty());
    folder = "Trash\\";
    prompt.answers = {PromptAnswer::No};
    QTest::keyClick(text, Qt::Key_Delete);  // in a deleted-mail folder: only after Yes
    EXPECT_EQ(deletes, 1);
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0], QStringLiteral("Do You really want to delete the eMail?"));
    prompt.answers = {PromptAnswer::Yes};
    QTest::keyClick(text, Qt::Key_Delete);
    EXPECT_EQ(deletes, 2);
    QTest::keyClick(text, Qt::Key_E, Qt::ControlModifier);
    // With Shift held as well, the key must not start a check, so one is counted after two key
    // presses.
    QTest::keyClick(text, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);  // exactly Ctrl only
    EXPECT_EQ(checks, 1);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(pane->textView()->textCursor().selectedText().startsWith(QStringLiteral("text")));
}

TEST_F(ReadingPaneTest, FoldersWithoutAttachmentsDisableTheList)
{
    // The last argument forbids the attachments of this folder, while links stay allowed.
    SetFolder("Locked\\", true, false);
    const QList<QByteArray> names = {"notes.txt"};
    ASSERT_TRUE(Show(Store(AttachmentMail(names), names, "Locked\\")));
    EXPECT_TRUE(pane->attachmentCaption()->isVisible());
    EXPECT_FALSE(pane->attachmentList()->isEnabled());
    // Rows can be selected from code even in a disabled list, so openSelectedAttachments() has to
    // refuse by itself.
    Select({0});
    pane->openSelectedAttachments();
    EXPECT_TRUE(desktop.urls.opened.isEmpty());
}

TEST_F(ReadingPaneTest, SaveAttachmentsOfTheOneSelectedListRow)
{
    const QList<QByteArray> names = {"one.txt", "two.txt"};
    const MailKey key = Store(AttachmentMail(names), names);
    // The same mail twice: the number of selected rows counts, not the number of different mails.
    QList<MailKey> selected = {key, key};
    pane->selectedListMails = [&] { return selected; };
    QTemporaryDir target;
    dialogs.directories = {target.path() + QLatin1Char('/')};
    main->action(QStringLiteral("SaveAttachments1"))->trigger();  // two rows: nothing at all
    // Not even the folder dialog appears, so the queued answer is still there for the second try.
    EXPECT_EQ(dialogs.directoryRequests, 0);
    selected = {key};
    main->action(QStringLiteral("SaveAttachments1"))->trigger();
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

TEST_F(ReadingPaneTest, PrintsEitherView)
{
    QTemporaryDir dir;
    int prints = 0;
    // Stands in for the printer dialog. Returning true goes on with printing, and the counter
    // gives each print its own file, out1.pdf to out3.pdf.
    pane->askPrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("out%1.pdf").arg(++prints)));
        return true;
    };
    ASSERT_TRUE(Show(Store(PlainMail("a plain text to print"))));
    pane->printShownView();
    // Text is printed by the time the call returns, so the file is read without waiting. The page
    // below is printed in the event loop and needs the wait for printing().
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("out1.pdf"))).startsWith("%PDF"));
    ASSERT_TRUE(Show(Store(RelatedMail("alice@example.org"), {"image001.png", "report.pdf"})));
    pane->printShownView();
    EXPECT_TRUE(WaitFor([&] { return !pane->printing(); }, 30000));
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("out2.pdf"))).startsWith("%PDF"));
    // The print page: loaded, then printed once it has loaded.
    pane->printPage("<html><body><p>Date:today<br>print page</p></body></html>");
    // Waiting for printing() alone could end too early, while the page is still loading and
    // nothing has been printed. The third call of askPrinter shows that the printing was reached.
    EXPECT_TRUE(WaitFor([&] { return prints == 3 && !pane->printing(); }, 30000));
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("out3.pdf"))).startsWith("%PDF"));
    // A failed print would have to show up as a message; there was none.
    EXPECT_TRUE(prompt.asked.isEmpty());
}

// The same fixture with HTML turned off in the settings.
class NeverHtmlPane : public ReadingPaneTest {
protected:
    void adjustSettings(Settings& s) override { s.neverShowHtml = true; }
};

TEST_F(NeverHtmlPane, HtmlMailsAreShownAsTextAndTheBrowserLoadsNothing)
{
    ASSERT_TRUE(Show(Store(RelatedMail("alice@example.org"), {"image001.png", "report.pdf"})));
    EXPECT_FALSE(pane->htmlViewShown());
    EXPECT_TRUE(pane->textView()->toPlainText().contains(QStringLiteral("Hello there")));
    // Switching by hand does bring up the browser, but the setting still keeps the page from
    // loading.
    main->action(QStringLiteral("Viewasplaintext1"))->trigger();
    EXPECT_TRUE(pane->htmlViewShown());
    // A load would start in the event loop, so it gets time to show itself before the check.
    Settle();
    EXPECT_FALSE(pane->browser()->pageLoaded());
}

// Both settings at once look contradictory, but they act on different things: alwaysShowHtml picks
// the browser as the view, neverShowHtml keeps it from loading a page.
class NeverAndAllHtmlPane : public ReadingPaneTest {
protected:
    void adjustSettings(Settings& s) override
    {
        s.neverShowHtml = true;
        s.alwaysShowHtml = true;
    }
};

TEST_F(NeverAndAllHtmlPane, TheBrowserIsShownButEmpty)
{
    // Even a plain mail, which would otherwise open in the text view, goes to the browser here.
    ASSERT_TRUE(Show(Store(PlainMail("text"))));
    EXPECT_TRUE(pane->htmlViewShown());
    Settle();
    EXPECT_FALSE(pane->browser()->pageLoaded());
}

}  // namespace
