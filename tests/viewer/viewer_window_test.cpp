// The viewer windows on a logged-in profile: stored mails and mail files shown with their header,
// body and attachments, the pool's reuse of closed viewers, links under the viewer's own mail,
// delete and purge, the answer commands, printing, the language texts and the logout.
#include "viewer_fixture.h"

#include "core/base/linefile.h"
#include "core/store/mail_record.h"
#include "core/upkeep/mail_selection.h"
#include "ui/widgets/link_text_view.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vexo;
using namespace vexo::test;

namespace {

// The folder a stored mail lies in now, empty when it is no longer stored.
QByteArray FolderOf(Program& program, const TMailFile& mail)
{
    MailStore& store = *program.data->mailStore;
    LockGuard guard(program.session->locks().mailIndex);
    TMailFile work, found;
    const MailRecord* r = store.FindMailHeadEnd(work, mail.MailId, mail.MailDate, mail.ToAddress, mail.Subject,
                                                mail.FromAddress);
    return r && store.DecodeMailHead(r, found) ? found.Folder : QByteArray();
}

TEST_F(ViewerTest, StoredHtmlMailWithItsHeaderPictureAndAttachments)
{
    const QByteArray from = "\"Alice A.\" <alice@example.org>";
    const TMailFile mail = Store(RelatedMail(from), {"image001.png", "report.pdf"}, "Inbox\\", from);
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(MailKey::of(mail)));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->slot(), 0);
    EXPECT_EQ(w->fromValue()->text(), QStringLiteral("\"Alice A.\" <alice@example.org>"));
    EXPECT_EQ(w->subjectValue()->text(), QStringLiteral("Subject 1"));
    EXPECT_EQ(w->toValue()->text(), QStringLiteral("me@example.org"));
    EXPECT_EQ(w->otherRecipients()->text(), QStringLiteral("carol@example.org; "));
    EXPECT_TRUE(w->otherRecipients()->isReadOnly());
    // The page: served through the program's scheme, its picture beside it, no file:// address.
    EXPECT_TRUE(w->htmlViewShown());
    EXPECT_FALSE(w->plainTextBox()->isChecked());
    EXPECT_EQ(w->browser()->url().scheme(), QStringLiteral("vexo-mail"));
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementById('t').textContent")).toString(), QStringLiteral("Hello there"));
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 1);
    EXPECT_EQ(w->pageFile(), profile() + QStringLiteral("temp/Mail0.html"));
    EXPECT_TRUE(QFileInfo(w->pageFile()).isFile());
    // The attachment list with icons; the hidden text view holds the mail's text.
    ASSERT_EQ(w->attachmentList()->count(), 2);
    EXPECT_TRUE(w->attachmentList()->isVisible());
    EXPECT_EQ(w->attachmentList()->item(1)->text(), QStringLiteral("report.pdf"));
    EXPECT_FALSE(w->attachmentList()->item(1)->icon().isNull());
    EXPECT_TRUE(w->textView()->toPlainText().contains(QStringLiteral("Hello there")));
    // The view switch and back.
    w->plainTextBox()->click();
    EXPECT_FALSE(w->htmlViewShown());
    w->plainTextBox()->click();
    EXPECT_TRUE(w->htmlViewShown());
    // A key that names no stored mail opens nothing.
    MailKey gone = MailKey::of(mail);
    gone.MailId = "no such mail";
    EXPECT_EQ(viewers().OpenStoredMailInViewer(gone), nullptr);
    EXPECT_EQ(viewers().count(), 1);
}

TEST_F(ViewerTest, PlainMailInTheTextViewIsNeverReadAsHtml)
{
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("<b>not bold</b> www.example.com"))));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->htmlViewShown());
    EXPECT_TRUE(w->plainTextBox()->isChecked());
    EXPECT_FALSE(w->attachmentList()->isVisible());
    EXPECT_TRUE(w->textView()->toPlainText().contains(QStringLiteral("<b>not bold</b>")));
    w->plainTextBox()->click();  // the page of the text: escaped
    ASSERT_TRUE(WaitFor([&] { return w->browser()->pageLoaded(); }));
    EXPECT_TRUE(Js(w, QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("<b>not bold</b>")));
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
}

TEST_F(ViewerTest, ClosedViewersAreReusedSlotBySlot)
{
    QList<ViewerWindow*> opened;
    for (int i = 0; i < 3; ++i)
        opened << Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("mail " + QByteArray::number(i)))));
    ASSERT_EQ(viewers().count(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(opened[i]);
        EXPECT_EQ(opened[i]->slot(), i);
        EXPECT_EQ(opened[i]->pageFile(), profile() + QStringLiteral("temp/Mail%1.html").arg(i));
    }
    // The second is closed: the next mail takes its slot and overwrites that slot's page file.
    opened[1]->close();
    EXPECT_FALSE(opened[1]->isVisible());
    ViewerWindow* again = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("the fourth mail"))));
    EXPECT_EQ(again, opened[1]);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->subjectValue()->text(), QStringLiteral("Subject 4"));
    EXPECT_TRUE(DecodeTextWithBom(ReadFile(profile() + QStringLiteral("temp/Mail1.html"))).contains(QStringLiteral("the fourth mail")));
    // All three in use: a new slot.
    ViewerWindow* fourth = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("the fifth mail"))));
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->slot(), 3);
    EXPECT_EQ(viewers().count(), 4);
    // The first keeps its own mail all along.
    EXPECT_EQ(opened[0]->subjectValue()->text(), QStringLiteral("Subject 1"));
    EXPECT_TRUE(opened[0]->textView()->toPlainText().contains(QStringLiteral("mail 0")));
}

TEST_F(ViewerTest, LinksFollowTheViewersOwnMailFolder)
{
    SetFolder("Inbox\\", true);
    SetFolder("Spam\\", false);
    QList<QString> mailtos;
    program->editor.openMailtoLink = [&](const QString& link, bool evenWhenEmpty) {
        EXPECT_TRUE(evenWhenEmpty);
        mailtos << link;
    };
    const QByteArray text = "visit www.example.com/page or mailto:bob@example.org";
    // The list shows Inbox, which allows links; this mail lies in Spam, which does not.
    ViewerWindow* spam = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail(text), {}, "Spam\\")));
    ASSERT_TRUE(spam);
    emit spam->textView()->urlClicked(QStringLiteral("www.example.com/page"));
    emit spam->textView()->urlClicked(QStringLiteral("mailto:bob@example.org"));
    EXPECT_TRUE(desktop.urls.opened.isEmpty());
    EXPECT_TRUE(mailtos.isEmpty());
    ViewerWindow* inbox = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail(text), {}, "Inbox\\")));
    ASSERT_TRUE(inbox);
    emit inbox->textView()->urlClicked(QStringLiteral("www.example.com/page"));
    emit inbox->textView()->urlClicked(QStringLiteral("mailto:bob@example.org"));
    emit inbox->textView()->urlClicked(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(desktop.urls.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com/page"))});
    EXPECT_EQ(mailtos, QList<QString>{QStringLiteral("mailto:bob@example.org")});
}

TEST_F(ViewerTest, DeleteMovesToTheDeletedFolderAndPurgesThereOnlyAfterMessage28)
{
    program->session->lists().deletedFolderPairs = {"Trash\\", "Work"};
    const TMailFile mail = Store(PlainMail("to delete"));
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(mail));
    ASSERT_TRUE(w);
    QToolButton* remove = w->toolButton(QStringLiteral("ToolButton5"));
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->click();
    EXPECT_EQ(FolderOf(*program, mail), QByteArray("Trash\\"));
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_EQ(listed, QList<QByteArray>{"Inbox\\"});  // the listed folder is shown again
    EXPECT_TRUE(w->isVisible());                      // the viewer stays

    // A mail in the deleted folder: message 28 first; No keeps it, Yes removes it for good.
    TMailFile inTrash = Store(PlainMail("in the trash"), {}, "Trash\\");
    ViewerWindow* t = Shown(viewers().OpenStoredMailInViewer(inTrash));
    ASSERT_TRUE(t);
    int cleared = 0;
    main->clearReadingPane = [&] { ++cleared; };
    listed.clear();
    prompt.answers = {PromptAnswer::No};
    t->toolButton(QStringLiteral("ToolButton5"))->click();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0], QStringLiteral("Do You really want to delete the eMail?"));
    EXPECT_EQ(FolderOf(*program, inTrash), QByteArray("Trash\\"));
    EXPECT_EQ(cleared, 0);
    prompt.answers = {PromptAnswer::Yes};
    t->toolButton(QStringLiteral("ToolButton5"))->click();
    EXPECT_EQ(FolderOf(*program, inTrash), QByteArray());
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(listed.isEmpty());  // Trash is not the listed folder
    EXPECT_TRUE(t->textView()->toPlainText().contains(QStringLiteral("in the trash")));  // still shown
}

TEST_F(ViewerTest, AnswerCommandsGoToTheEditorWithTheViewersMail)
{
    QStringList calls;
    program->editor.newMail = [&] { calls << QStringLiteral("new"); };
    auto record = [&](const char* what) {
        return [&calls, what](const TMailFile& m) { calls << QString::fromLatin1(what) + QLatin1Char(' ') + QString::fromUtf8(m.Subject); };
    };
    program->editor.reply = record("reply");
    program->editor.replyAll = record("replyAll");
    program->editor.forward = record("forward");
    program->editor.sendAgain = record("sendAgain");
    Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("first"))));
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("second"))));
    ASSERT_TRUE(w);
    for (const char* name : {"ToolButton2", "ToolButton3", "ToolButton6", "ToolButton4", "ToolButton9"})
        w->toolButton(QString::fromLatin1(name))->click();
    EXPECT_EQ(calls, (QStringList{"new", "reply Subject 2", "replyAll Subject 2", "forward Subject 2",
                                  "sendAgain Subject 2"}));
    // Without an editor the commands do nothing.
    program->editor = EditorCommands();
    w->toolButton(QStringLiteral("ToolButton3"))->click();
}

TEST_F(ViewerTest, AttachmentsOfTheViewersOwnMail)
{
    const QList<QByteArray> names = {"tool.exe", "notes.txt"};
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(Store(AttachmentMail(names), names)));
    ASSERT_TRUE(w);
    auto select = [&](QList<int> rows) {
        w->attachmentList()->clearSelection();
        for (int r : rows)
            w->attachmentList()->item(r)->setSelected(true);
    };
    // The main window shows nothing: the viewer's own selection decides. No to the warning of the
    // first stops the whole command.
    select({0, 1});
    prompt.answers = {PromptAnswer::No};
    w->openSelectedAttachments();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].contains(QStringLiteral("virus")));
    EXPECT_TRUE(desktop.urls.opened.isEmpty());
    select({1});
    w->openSelectedAttachments();
    ASSERT_EQ(desktop.urls.opened.size(), 1);
    const QFileInfo opened(desktop.urls.opened[0].toLocalFile());
    EXPECT_EQ(opened.absolutePath(), QDir(profile() + QStringLiteral("temp")).absolutePath());
    EXPECT_FALSE(opened.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    EXPECT_EQ(ReadFile(opened.filePath()), QByteArray("content of notes.txt"));
    // Save: the directory picker, cancelled or chosen.
    QTemporaryDir target;
    select({0, 1});
    dialogs.directories = {std::nullopt, target.path() + QLatin1Char('/')};
    w->saveSelectedAttachments();
    EXPECT_TRUE(QDir(target.path()).isEmpty());
    w->saveSelectedAttachments();
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("notes.txt"), QStringLiteral("tool.exe")}));
    EXPECT_FALSE(QFileInfo(target.filePath(QStringLiteral("tool.exe"))).isExecutable());
    // A folder without attachments allowed: the list is disabled and does nothing.
    SetFolder("Locked\\", true, false);
    ViewerWindow* locked = Shown(viewers().OpenStoredMailInViewer(Store(AttachmentMail(names), names, "Locked\\")));
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->attachmentList()->isEnabled());
    locked->attachmentList()->item(1)->setSelected(true);
    locked->openSelectedAttachments();
    EXPECT_EQ(desktop.urls.opened.size(), 1);
}

TEST_F(ViewerTest, AMailFileHasNoDeleteAndItsAttachmentsOpenTheTempFolder)
{
    const QString path = home.file(QStringLiteral("pictures.eml"));
    home.write(QStringLiteral("pictures.eml"), RelatedMail("Bob <Bob@Example.ORG>"));
    ViewerWindow* w = Shown(viewers().OpenMailInViewer(path));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->fromFile());
    EXPECT_EQ(w->fromValue()->text(), QStringLiteral("\"bob \" <bob@example.org>"));
    EXPECT_EQ(w->subjectValue()->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(w->otherRecipients()->text(), QStringLiteral("carol@example.org; "));
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 1);
    // Only the picture (it has a content id) is listed; the PDF is not.
    ASSERT_EQ(w->attachmentList()->count(), 1);
    EXPECT_TRUE(w->attachmentList()->isEnabled());
    // Delete is not for a mail file: the button is disabled and the command does nothing.
    QToolButton* remove = w->toolButton(QStringLiteral("ToolButton5"));
    EXPECT_FALSE(remove->isEnabled());
    w->deleteMail();
    EXPECT_TRUE(prompt.asked.isEmpty());
    // Execute and Save open the folder the picture was saved to.
    w->attachmentList()->item(0)->setSelected(true);
    w->openSelectedAttachments();
    w->saveSelectedAttachments();
    const QUrl temp = QUrl::fromLocalFile(profile() + QStringLiteral("temp"));
    EXPECT_EQ(desktop.urls.opened, (QList<QUrl>{temp, temp}));
    EXPECT_EQ(dialogs.directoryRequests, 0);
    // The text view shows the page file itself: the source of the HTML.
    w->plainTextBox()->click();
    EXPECT_TRUE(w->textView()->toPlainText().contains(QStringLiteral("<p id=t>")));
    // The same slot shows a stored mail next: Delete works again.
    w->close();
    ViewerWindow* stored = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("stored"))));
    EXPECT_EQ(stored, w);
    EXPECT_FALSE(stored->fromFile());
    EXPECT_TRUE(remove->isEnabled());
    // A path that is no file opens nothing.
    EXPECT_EQ(viewers().OpenMailInViewer(home.file(QStringLiteral("missing.eml"))), nullptr);
    EXPECT_EQ(viewers().count(), 1);
}

TEST_F(ViewerTest, PrintsTheViewersOwnMailInEitherView)
{
    QTemporaryDir dir;
    int prints = 0;
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(Store(RelatedMail("alice@example.org"), {"image001.png", "report.pdf"})));
    ASSERT_TRUE(w);
    w->askPrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("out%1.pdf").arg(++prints)));
        return true;
    };
    // The page's print page: printed once loaded, then the mail's page comes back.
    QList<bool> results;
    QObject::connect(w, &ViewerWindow::printFinished, [&](bool ok) { results << ok; });
    w->print();
    ASSERT_TRUE(WaitFor([&] { return results.size() == 1; }, 60000));
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("out1.pdf"))).startsWith("%PDF"));
    ASSERT_TRUE(WaitFor([&] { return w->browser()->pageLoaded(); }));
    EXPECT_EQ(w->browser()->pageUrl().path(), QStringLiteral("/Mail0.html"));
    // The plain-text view prints its text; the view stays the text.
    w->plainTextBox()->click();
    w->print();
    ASSERT_TRUE(WaitFor([&] { return results.size() == 2; }, 60000));
    EXPECT_TRUE(results[1]);
    EXPECT_TRUE(ReadFile(dir.filePath(QStringLiteral("out2.pdf"))).startsWith("%PDF"));
    EXPECT_FALSE(w->htmlViewShown());
    // A cancelled print dialog prints nothing.
    w->askPrinter = [](QPrinter&) { return false; };
    w->print();
    Settle();
    EXPECT_EQ(results.size(), 2);
    EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(ViewerTest, ViewersTakeTheLanguageAndWordWrapAndCloseAtLogout)
{
    ViewerWindow* w = Shown(viewers().OpenStoredMailInViewer(Store(PlainMail("text"))));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Viewer"));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("From:"));
    EXPECT_EQ(w->toolButton(QStringLiteral("ToolButton10"))->toolTip(), QStringLiteral("Print"));
    EXPECT_EQ(w->textView()->lineWrapMode(), QTextEdit::WidgetWidth);
    // Another language and no word wrap: every viewer follows.
    QByteArray text = "\xEF\xBB\xBF";
    for (int i = 0; i < 805; ++i)
        text += "T" + QByteArray::number(i) + "\r\n";
    home.write(QStringLiteral("program/Languages/Test.txt"), text);
    program->settings.viewerWordWrap = false;
    ASSERT_TRUE(program->texts.LoadLanguage(QStringLiteral("Test")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("T4"));
    EXPECT_EQ(w->plainTextBox()->text(), QStringLiteral("T5"));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label4"))->text(), QStringLiteral("T9"));
    EXPECT_EQ(w->toolButton(QStringLiteral("ToolButton6"))->toolTip(), QStringLiteral("T338"));
    EXPECT_EQ(w->textView()->lineWrapMode(), QTextEdit::NoWrap);
    // The start-up instance only keeps the size: it is no viewer of the pool.
    QWidget* startup = program->windows.find(QStringLiteral("VViewer"));
    ASSERT_TRUE(startup);
    EXPECT_FALSE(viewers().windows().contains(static_cast<ViewerWindow*>(startup)));

    // A logout closes the viewers: their mails are the leaving user's.
    EXPECT_TRUE(program->Logout());
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
