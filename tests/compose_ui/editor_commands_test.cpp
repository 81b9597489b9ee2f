// The editor's commands driven in the window as the user drives them: the two save commands read
// back from the store, a mail that cannot be built, zipped attachments, the pickers of contacts
// and groups, attaching and dropping files, the account box, pictures, the document properties,
// the link, colour and signature commands and the options that are kept in the settings.
#include "editor_fixture.h"
#include "../contacts_ui/contacts_ui_fixture.h"

#include "compose/editor/editor_text.h"
#include "core/base/dot_stuffing.h"
#include "core/base/linefile.h"
#include "core/store/mail_store.h"
#include "organizer/contact_book.h"
#include "organizer/mail_groups.h"
#include "ui/compose/document_properties.h"
#include "ui/icons/image_strips.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/contact_windows.h"
#include "ui/organizer/group_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QToolBar>
#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTreeView>

using namespace vexo;
using namespace vexo::test;

namespace {

// Holds the steps the tests share. Mails are judged by the stored copy parsed by an independent
// mail reader, and settings by the lines of the file on disk, so a value that only looks right in
// the window does not pass.
class EditorCommandsTest : public EditorFixture {
protected:
    // A new mail from the main window's button, the account "Work" chosen, the body ready.
    EditorWindow* NewMail()
    {
        // Both settings are made before the click, so that the window opens with the account
        // "Work" and an HTML body.
        program->settings.defaultAccountName = "Work";
        program->settings.plainTextDefault = false;
        ClickMain("ToolButton2");
        EditorWindow* w = LastEditor();
        // This has to be EXPECT: a failing ASSERT returns without a value, which a method with a
        // result cannot do.
        EXPECT_TRUE(Ready(w));
        return w;
    }

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.file(name);
        // QFile creates a file but not the folder it lies in.
        QDir().mkpath(QFileInfo(path).path());
        // The file is closed and flushed when the method returns, so callers can hand the path on
        // at once.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The stored copy of a record as Python's email package reads it.
    QJsonObject StoredMail(const TMailFile& record)
    {
        QByteArray source;
        EXPECT_TRUE(store().LoadMailSourceText(record, source));
        // The store keeps the source with doubled leading dots. They are undone here, or a text
        // line that begins with a dot would reach the parser with one too many.
        return ParseMail(home, RemoveDotStuffing(source));
    }

    // Gives an empty object when no part has that file name, so isEmpty() on the result means the
    // part is absent.
    static QJsonObject PartNamed(const QJsonObject& mail, const QString& filename)
    {
        for (const QJsonValue& p : mail[QStringLiteral("parts")].toArray())
            if (p[QStringLiteral("filename")].toString() == filename)
                return p.toObject();
        return {};
    }

    // Must be called before the click that opens the window: that click does not return until the
    // modal window closes, so the step has to be waiting already.
    static void Run(const std::function<void(QWidget*)>& step) { WhenModal(step); }

    // Lines count from 0. The file is read anew on each call, and a line beyond its end comes back
    // empty.
    QByteArray SetupLine(int n)
    {
        ByteLines lines;
        ReadLineFile(program->session->dataFolder() + QStringLiteral("/Setup.ini"), lines);
        return n < lines.size() ? lines[n] : QByteArray();
    }

    void AddContact(const QString& name, const QString& mail)
    {
        ContactEditorFields f;
        f.name = name;
        f.mail = mail;
        ASSERT_TRUE(program->addressBook().contacts()->saveContact(f));
    }
};

}  // namespace

// The same mail is answered twice, once as a draft and once for sending. Only the second save may
// mark it as answered and collect its sender.
TEST_F(EditorCommandsTest, SavedDraftsAndToSendCopiesHoldWhatWasTyped)
{
    SmtpTestServer server;
    StartWork(server);
    // Without this option the trusted list checked near the end would not be filled from the
    // recipients.
    program->settings.addWrittenToTrusted = true;
    // The last argument is the stored id, with a prefix in front of the Message-ID. The reply's
    // References header must carry the part in brackets only.
    StoreAndSelect("From: bob@example.org\r\nTo: alice@work.org\r\nSubject: Plans\r\nMessage-ID: <plans@example.org>\r\n\r\n"
                   "Shall we meet?\r\n", "Plans", "0001<plans@example.org>");

    // A reply saved as a draft: stored in the temp folder, the answered mail not marked.
    ClickMain("ToolButton3");
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    w->ccBox()->setText(QStringLiteral("carl@example.org; "));
    w->bccBox()->setText(QStringLiteral("hidden@example.org; "));
    // The first item is level 1, the number expected in the stored record below.
    w->priorityBox()->setCurrentIndex(0);
    // The keys go to whatever has the focus, so the document has to get it before typing.
    w->browser()->focusDocument();
    Type(w, QStringLiteral("Tuesday suits me"));
    Click(w, "ToolButton4");
    // Saving goes on after the click has returned. The window closes only when the mail is stored,
    // so its closing is the signal that the folder can be read.
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }));   // closed once stored
    EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(MailsIn("Temp\\").size(), 1);
    // A draft may still be thrown away, so the answered mail stays unmarked for now.
    EXPECT_FALSE(MailsIn("Inbox\\")[0].Answered);
    const TMailFile draft = MailsIn("Temp\\")[0];
    EXPECT_EQ(draft.Subject, QByteArray("Re: Plans"));
    EXPECT_EQ(draft.FromAddress, QByteArray("alice@work.org"));
    EXPECT_EQ(draft.Priority, 1);
    const QJsonObject stored = StoredMail(draft);
    EXPECT_EQ(MailHeader(stored, "To"), QStringList{QStringLiteral("bob@example.org")});
    EXPECT_EQ(MailHeader(stored, "Cc"), QStringList{QStringLiteral("carl@example.org")});
    EXPECT_EQ(MailHeader(stored, "Bcc"), QStringList{QStringLiteral("hidden@example.org")});   // kept for the send
    EXPECT_EQ(MailHeader(stored, "References"), QStringList{QStringLiteral("<plans@example.org>")});
    // The typed words may sit in any of the mail's text parts, so all of them are searched.
    bool typed = false;
    for (const QJsonValue& p : stored[QStringLiteral("parts")].toArray())
        typed |= p[QStringLiteral("text")].toString().contains(QLatin1String("Tuesday suits me"));
    EXPECT_TRUE(typed);

    // The same reply saved into the to-send folder: the answered mail is marked at once, the
    // recipient collected and trusted, and the send-all run sends the copy as stored.
    ClickMain("ToolButton3");
    EditorWindow* again = LastEditor();
    ASSERT_TRUE(Ready(again));
    again->browser()->focusDocument();
    Type(again, QStringLiteral("Wednesday then"));
    // This command is a menu action, so it is triggered directly and not through a toolbar button.
    again->findChild<QAction*>(QStringLiteral("SaveinToSend1"))->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !again->isVisible(); }));
    ASSERT_EQ(MailsIn("To Send\\").size(), 1);
    // Here the mark is set on saving, before anything has been sent.
    EXPECT_TRUE(MailsIn("Inbox\\")[0].Answered);
    EXPECT_TRUE(program->data->collectedAddresses.entries().contains("bob@example.org"));
    EXPECT_TRUE(program->optionLists.trustedSenders.contains("bob@example.org"));
    // The copy has left the editor by now: the run works from the folder, and what the server
    // receives must still carry the reply's subject.
    ASSERT_TRUE(FindSendController(*program)->StartSendAll());
    ASSERT_TRUE(server.waitForMessages(1));
    const QJsonObject sent = ParseMail(home, server.received()[0].data);
    EXPECT_EQ(MailHeader(sent, "Subject"), QStringList{QStringLiteral("Re: Plans")});
}

// A failed save must cost the user nothing: one message, nothing in either folder, and the window
// open with its text.
TEST_F(EditorCommandsTest, AMailThatCannotBeBuiltIsNotStoredAndStaysInTheWindow)
{
    SmtpTestServer server;
    StartWork(server);
    EditorWindow* w = NewMail();
    w->recipientBox()->setCurrentText(QStringLiteral("dora@example.org"));
    w->subjectBox()->setText(QStringLiteral("Report"));
    // The folder "gone" is never created, so the file is certain to be unreadable when the mail is
    // built.
    w->attachmentBox()->setText(home.file(QStringLiteral("gone/report.pdf")) + QStringLiteral("; "));
    w->browser()->focusDocument();
    Type(w, QStringLiteral("My long text"));

    for (const char* button : {"ToolButton4", "SpeedButton3"}) {
        // Cleared for each button, so that the count of one below covers this click alone.
        prompt.asked.clear();
        Click(w, button);
        ASSERT_TRUE(WaitUntil([&] { return !w->saving(); }));
        // A window that was about to close would still be visible right after saving ended, so the
        // check waits until the timer would have fired.
        Settle(700);   // longer than the closing timer
        EXPECT_TRUE(w->isVisible()) << button;
        // The window must take input again, so the user can correct the attachment.
        EXPECT_TRUE(w->isEnabled());
        ASSERT_EQ(prompt.asked.size(), 1) << button;
        EXPECT_TRUE(prompt.asked[0].startsWith(QLatin1String("Could not add attachments"))) << prompt.asked[0].toStdString();
    }
    EXPECT_TRUE(MailsIn("Temp\\").isEmpty());
    EXPECT_TRUE(MailsIn("To Send\\").isEmpty());
    EXPECT_TRUE(Document(w).contains(QLatin1String("My long text")));

    // No account of the typed name: the known message, nothing stored, the recipient collected.
    prompt.asked.clear();
    // With the attachment gone, the account name is the one thing left that can stop the save.
    w->attachmentBox()->clear();
    w->accountBox()->setCurrentText(QStringLiteral("Nobody"));
    // The account is checked within the click itself, so the message can be read without waiting.
    Click(w, "ToolButton4");
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("Please choose a mail account.")});
    EXPECT_TRUE(MailsIn("Temp\\").isEmpty());
    // The recipient is collected even though no mail was stored.
    EXPECT_TRUE(program->data->collectedAddresses.entries().contains("dora@example.org"));
}

// With zipping on, the picture travels as a part of its own while the two text files share a
// single zip.
TEST_F(EditorCommandsTest, ZippedAttachmentsLeaveTheDoNotZipKindsApart)
{
    SmtpTestServer server;
    StartWork(server);
    const QString notes = WriteFile(QStringLiteral("files/notes.txt"), QByteArray("plain notes\n").repeated(50));
    const QString photo = WriteFile(QStringLiteral("files/photo.jpg"), QByteArray("\xff\xd8\xff\xe0 jpeg", 9));
    const QString table = WriteFile(QStringLiteral("files/table.csv"), "a;b\n1;2\n");
    EditorWindow* w = NewMail();
    w->recipientBox()->setCurrentText(QStringLiteral("dora@example.org"));
    w->subjectBox()->setText(QStringLiteral("Files"));
    // The answer for the file dialog is queued before the click, because the dialog asks for it
    // while the click is still running.
    dialogs.fileChoices.push_back(QStringList{notes, photo, table});
    w->findChild<QPushButton*>(QStringLiteral("Button4"))->click();
    // Each path is followed by "; ", the last one too, so further files can simply be appended.
    EXPECT_EQ(w->attachmentBox()->text(), notes + QStringLiteral("; ") + photo + QStringLiteral("; ") + table + QStringLiteral("; "));
    EXPECT_TRUE(w->windowTitle().startsWith(QLatin1String("Files (")));   // the size in the caption

    // -1 leaves nothing selected, which must be stored as level 3 and not as 0.
    w->priorityBox()->setCurrentIndex(-1);   // none chosen: normal
    w->zipAction()->trigger();
    ASSERT_TRUE(w->zipAction()->isChecked());
    Click(w, "ToolButton4");
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }));
    ASSERT_EQ(MailsIn("Temp\\").size(), 1);
    EXPECT_EQ(MailsIn("Temp\\")[0].Priority, 3);
    const QJsonObject mail = StoredMail(MailsIn("Temp\\")[0]);
    EXPECT_FALSE(PartNamed(mail, QStringLiteral("photo.jpg")).isEmpty());   // sent as it is
    EXPECT_TRUE(PartNamed(mail, QStringLiteral("notes.txt")).isEmpty());    // inside the zip
    EXPECT_TRUE(PartNamed(mail, QStringLiteral("table.csv")).isEmpty());
    int zips = 0;
    for (const QJsonValue& p : mail[QStringLiteral("parts")].toArray())
        zips += p[QStringLiteral("filename")].toString().endsWith(QLatin1String(".zip")) ? 1 : 0;
    // Exactly one zip: the files are packed together, not each for itself.
    EXPECT_EQ(zips, 1);
}

TEST_F(EditorCommandsTest, RecipientsFromContactsAndGroups)
{
    SmtpTestServer server;
    StartWork(server);
    // The lists may not be bound yet at this point; a list that is already there is left as it is.
    if (!program->addressBook().contacts())
        program->addressBook().bindContacts();
    if (!program->addressBook().groups())
        program->addressBook().bindGroups();
    ASSERT_TRUE(program->addressBook().contacts() && program->addressBook().groups());
    // The contact is stored with a display name, so the checks can tell whether the picker hands
    // over the bare address.
    AddContact(QStringLiteral("Ann"), QStringLiteral("Ann Smith <ann@x.org>"));
    AddContact(QStringLiteral("Bob"), QStringLiteral("bob@y.org"));
    ASSERT_TRUE(program->addressBook().groups()->addGroup(QStringLiteral("Team"), "ann@x.org; bob@y.org; "));
    ASSERT_TRUE(program->addressBook().groups()->addGroup(QStringLiteral("Solo"), "solo@z.org"));
    EditorWindow* w = NewMail();
    auto* picker = program->addressBook().window<ContactPickerWindow>("Form4");
    ASSERT_TRUE(picker);

    // "To": the one selected contact, its bare address.
    Run([&](QWidget* modal) {
        ASSERT_EQ(modal, picker);
        DoubleClickRow(picker->table(), RowOf(picker->table(), QStringLiteral("Ann")));
    });
    w->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(w->recipientBox()->currentText(), QStringLiteral("ann@x.org"));

    // "Cc" and "Bcc": every ticked contact appended.
    w->ccBox()->setText(QStringLiteral("first@x.org; "));
    Run([&](QWidget*) {
        QAbstractItemModel* m = picker->table()->model();
        // Bob is ticked before Ann, yet Ann comes first in the result: the order is not that of
        // the ticking.
        m->setData(m->index(RowOf(picker->table(), QStringLiteral("Bob")), 0), Qt::Checked, Qt::CheckStateRole);
        m->setData(m->index(RowOf(picker->table(), QStringLiteral("Ann")), 0), Qt::Checked, Qt::CheckStateRole);
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    });
    w->findChild<QPushButton*>(QStringLiteral("button2"))->click();
    EXPECT_EQ(w->ccBox()->text(), QStringLiteral("first@x.org; ann@x.org; bob@y.org; "));
    Run([&](QWidget*) {
        QAbstractItemModel* m = picker->table()->model();
        m->setData(m->index(RowOf(picker->table(), QStringLiteral("Bob")), 0), Qt::Checked, Qt::CheckStateRole);
        // Escape closes the picker but still takes the ticked contact. Ann is missing from the Bcc
        // text, so the ticks of the round before are gone.
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    w->findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    EXPECT_EQ(w->bccBox()->text(), QStringLiteral("bob@y.org; "));

    // "Groups": the first member the recipient, the rest the Cc text, the Cc/Bcc panel shown.
    auto* groups = program->addressBook().window<MailGroupsWindow>("Form12");
    struct Case { const char* group; QString to, cc; };
    const Case cases[] = {
        {"Team", QStringLiteral("ann@x.org"), QStringLiteral("bob@y.org; ")},
        {"Solo", QStringLiteral("solo@z.org"), QString()},
        {nullptr, QString(), QString()},   // closed with no group selected
    };
    // The window is kept between rows, so each row first undoes what the one before left behind.
    // The boxes are not cleared here: the last row shows that closing without a group empties
    // both.
    for (const Case& c : cases) {
        // The panel is switched off first, otherwise the checks at the end would pass without the
        // command showing it.
        w->ccBccAction()->setChecked(false);
        Run([&](QWidget* modal) {
            ASSERT_EQ(modal, groups);
            // A selection left from the previous group would make the row without a group
            // meaningless.
            groups->table()->clearSelection();
            if (c.group)
                SelectRows(groups->table(), {RowOf(groups->table(), QString::fromLatin1(c.group))});
            QTest::mouseClick(groups->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        });
        w->findChild<QAction*>(QStringLiteral("Group1"))->trigger();
        EXPECT_EQ(w->recipientBox()->currentText(), c.to) << (c.group ? c.group : "none");
        EXPECT_EQ(w->ccBox()->text(), c.cc);
        EXPECT_TRUE(w->ccBccAction()->isChecked());
        // Asks whether the panel would show inside this window, whatever the state of the window
        // itself.
        EXPECT_TRUE(w->ccBccPanel()->isVisibleTo(w));
    }
}

TEST_F(EditorCommandsTest, DroppedFilesBecomeAttachmentsAndFoldersAreLeftOut)
{
    SmtpTestServer server;
    StartWork(server);
    const QString a = WriteFile(QStringLiteral("drop/a file.txt"), "a");
    // The name has 144 characters, and it must arrive in the box uncut.
    const QString longName = WriteFile(QStringLiteral("drop/") + QString(140, QLatin1Char('n')) + QStringLiteral(".txt"), "b");
    const QString folder = home.file(QStringLiteral("drop/folder"));
    QDir().mkpath(folder);
    EditorWindow* w = NewMail();
    QWidget* panel = w->findChild<QWidget*>(QStringLiteral("Panel1"));
    ASSERT_TRUE(panel->acceptDrops());

    // Sends the two events of a drag straight to the panel and returns whether the first was
    // accepted. The drop follows even after a refusal, so the last check can show that the drop
    // alone adds nothing.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &dropEvent);
        return accepted;
    };
    // Of the four entries only the two files get through; the folder and the web address are left
    // out without spoiling the drop for the rest.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(longName),
                      QUrl(QStringLiteral("https://example.org/x.txt"))}));
    EXPECT_EQ(w->attachmentBox()->text(), a + QStringLiteral("; ") + longName + QStringLiteral("; "));

    // The table of the drop filter: folders only when allowed, never a name that is not local.
    QStringList rejected;
    EXPECT_EQ(AcceptedDropPaths({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder)}, false, &rejected), QStringList{a});
    // A folder that is turned away is reported to the caller through this list.
    EXPECT_EQ(rejected, QStringList{folder});
    // Allowing folders does not let the web address in, since it has no local path.
    EXPECT_EQ(AcceptedDropPaths({QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://e.org/f"))}, true),
              (QStringList{a, folder}));

    // Once the destination is cleared the panel takes no drops.
    w->fileDrop()->setDestination(nullptr);
    EXPECT_FALSE(panel->acceptDrops());
    w->attachmentBox()->clear();
    drop({QUrl::fromLocalFile(a)});
    EXPECT_TRUE(w->attachmentBox()->text().isEmpty());
    // The drop target is restored, as the window outlives this check.
    w->fileDrop()->setDestination(panel);
}

// Only the Bcc box and its button follow the account; the priority stays available throughout.
TEST_F(EditorCommandsTest, TheAccountBoxSwitchesBccOffForWebMailAccounts)
{
    SmtpTestServer server;
    StartWork(server);
    TMailAccount web = SmtpAccount("Web", "alice@web.org", 1);
    // This value makes it the web mail account for which Bcc is switched off.
    web.Protocol = 2;
    AddAccount(web);
    EditorWindow* w = NewMail();
    auto* bccButton = w->findChild<QPushButton*>(QStringLiteral("Button3"));
    struct Case { const char* account; bool bcc; };
    // The order takes the switch in both directions and back again. A name that belongs to no
    // account counts as one that allows Bcc.
    for (const Case& c : {Case{"Web", false}, Case{"Work", true}, Case{"Web", false}, Case{"Unknown", true}}) {
        w->accountBox()->setCurrentText(QString::fromLatin1(c.account));
        EXPECT_EQ(w->bccBox()->isEnabled(), c.bcc) << c.account;
        EXPECT_EQ(bccButton->isEnabled(), c.bcc) << c.account;
        EXPECT_TRUE(w->priorityBox()->isEnabled());
    }
}

// Pictures are copied to the temp folder under their own name. An equal copy found there is used
// again, and a different file of the same name gets a number, so a picture already in the mail
// never changes.
TEST_F(EditorCommandsTest, PicturesAreCopiedOnceAndNeverOverAnotherPicture)
{
    SmtpTestServer server;
    StartWork(server);
    const QString first = WriteFile(QStringLiteral("pics/a/dot.png"), TinyPng());
    QByteArray other = TinyPng();
    // Extra bytes at the end make this a different file under the same name.
    other.append("different");
    const QString second = WriteFile(QStringLiteral("pics/b/dot.png"), other);
    EditorWindow* w = NewMail();
    w->browser()->focusDocument();
    const QString temp = program->session->dataFolder() + QStringLiteral("temp/");
    // The first picture is inserted twice and then the other one, which gives one reuse and one
    // clash of names.
    for (const QString& path : {first, first, second}) {
        dialogs.fileChoices.push_back(QStringList{path});
        Click(w, "ToolButton6");
    }
    // The list gets an entry per insertion, so the reused copy is in it twice.
    EXPECT_EQ(w->RelatedFiles, (QStringList{temp + "dot.png", temp + "dot.png", temp + "dot0.png"}));
    QFile copy(temp + QStringLiteral("dot0.png"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), other);
    ASSERT_TRUE(WaitFor([&] { return Js(w, QStringLiteral("document.images.length")).toInt() == 3; }));

    // A cancelled dialog changes nothing; a picture that cannot be read is reported.
    Click(w, "ToolButton6");
    dialogs.fileChoices.push_back(QStringList{home.file(QStringLiteral("pics/none.png"))});
    Click(w, "ToolButton6");
    // Still three: neither the cancelled dialog nor the unreadable file added an entry, and only
    // the latter led to a message.
    EXPECT_EQ(w->RelatedFiles.size(), 3);
    EXPECT_EQ(prompt.asked.size(), 1);

    // The logic alone: the same bytes reuse the copy, other bytes get the next free name.
    const QString folder = home.file(QStringLiteral("copies"));
    EXPECT_EQ(CopyPictureToTemp(folder, first), folder + QStringLiteral("/dot.png"));
    EXPECT_EQ(CopyPictureToTemp(folder, first), folder + QStringLiteral("/dot.png"));
    EXPECT_EQ(CopyPictureToTemp(folder, second), folder + QStringLiteral("/dot0.png"));
    // Equal bytes are looked for under the plain name only. dot.png differs and dot0.png is taken,
    // so the next free name is dot1.png.
    EXPECT_EQ(CopyPictureToTemp(folder, second), folder + QStringLiteral("/dot1.png"));
}

// The choice is followed all the way: the dialog, the body's attributes, the settings file, the
// next opening of the dialog, and at last the stored mail with its picture.
TEST_F(EditorCommandsTest, DocumentPropertiesColourTheBodyAndAreRemembered)
{
    SmtpTestServer server;
    StartWork(server);
    const QString picture = WriteFile(QStringLiteral("bg/paper.jpg"), TinyPng());
    EditorWindow* w = NewMail();
    DocumentPropertiesDialog* dialog = w->propertiesDialog();
    const QString setup = program->session->dataFolder() + QStringLiteral("/Setup.ini");
    // The raw bytes are compared, so even a rewrite with the same lines in another form would be
    // noticed.
    auto fileBytes = [&] {
        QFile f(setup);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    // Asks the live page, so it shows what the editor displays; a missing attribute comes back as
    // an empty text.
    auto body = [&](const char* attribute) {
        return Js(w, QStringLiteral("document.body.getAttribute('%1')").arg(QLatin1String(attribute))).toString();
    };

    // Cancel and Escape leave the settings file as it was.
    const QByteArray before = fileBytes();
    Run([&](QWidget* modal) {
        ASSERT_EQ(modal, dialog);
        // A colour is chosen before cancelling, so that there is something that could wrongly be
        // kept.
        dialog->colorBox()->setCurrentIndex(dialog->colorBox()->findText(QStringLiteral("Yellow")));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    });
    Click(w, "ToolButton7");
    Run([&](QWidget*) { QTest::keyClick(dialog, Qt::Key_Escape); });
    Click(w, "ToolButton7");
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(body("bgcolor").isEmpty());

    // A colour: the body's background colour, line 10 the colour number.
    Run([&](QWidget*) {
        // The picture field is emptied so that the choice is the colour alone.
        dialog->imageBox()->clear();
        dialog->colorBox()->setCurrentIndex(dialog->colorBox()->findText(QStringLiteral("Yellow")));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    Click(w, "ToolButton7");
    // The page is changed from outside its own process, so the attribute may appear a moment after
    // the dialog has closed.
    ASSERT_TRUE(WaitFor([&] { return body("bgcolor") == QLatin1String("#FFFF00"); }));
    // The number has red in its lowest byte: 0x00FFFF is red FF, green FF and blue 00, which in
    // HTML is #FFFF00.
    EXPECT_EQ(SetupLine(10), QByteArray::number(0x00FFFF));

    // The dialog starts with the last choice; a picture from "..." replaces the colour and
    // travels with the mail as a related file.
    Run([&](QWidget*) {
        EXPECT_EQ(dialog->colorBox()->currentText(), QStringLiteral("Yellow"));
        // Queued from inside the step, because this file dialog opens on top of the properties
        // dialog.
        dialogs.fileChoices.push_back(QStringList{picture});
        dialog->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
        EXPECT_EQ(dialog->imageBox()->text(), picture);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    Click(w, "ToolButton7");
    ASSERT_TRUE(WaitFor([&] { return !body("background").isEmpty(); }));
    EXPECT_EQ(dialogs.fileFilters.last(), QStringLiteral("Alle (*.gif *.jpg *.jpeg)"));
    EXPECT_EQ(SetupLine(30), picture.toUtf8());
    // The path has to be in this list, or the mail would link to a picture it does not contain.
    EXPECT_TRUE(w->RelatedFiles.contains(picture));
    // The picture is shown: the page serves it.
    EXPECT_TRUE(WaitFor([&] {
        // An attribute alone does not prove that the picture loads. The script gives -1 while
        // loading, 0 if it failed and the width of 1 pixel once it is there, so it is repeated
        // until 1 comes back.
        return Js(w, QStringLiteral("(function(){var i=new Image();i.src=document.body.getAttribute('background');"
                                    "return i.complete?i.naturalWidth:-1;})()")).toInt() == 1;
    }));

    // Saved, the picture goes in the mail as its picture part, the body linking to it.
    w->recipientBox()->setCurrentText(QStringLiteral("dora@example.org"));
    Click(w, "ToolButton4");
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }));
    ASSERT_EQ(MailsIn("Temp\\").size(), 1);
    const QJsonObject mail = StoredMail(MailsIn("Temp\\")[0]);
    QString html, cid;
    for (const QJsonValue& p : mail[QStringLiteral("parts")].toArray()) {
        if (p[QStringLiteral("type")].toString() == QLatin1String("text/html"))
            html = p[QStringLiteral("text")].toString();
        // The picture is found by its content id and not by its name, since the id is what the
        // body links to.
        if (!p[QStringLiteral("cid")].toString().isEmpty())
            cid = p[QStringLiteral("cid")].toString();
    }
    ASSERT_FALSE(cid.isEmpty());
    // The local path in the background attribute must have been replaced by the id of that very
    // part.
    EXPECT_TRUE(html.contains(QStringLiteral("background=\"cid:") + cid)) << html.toStdString();
}

TEST_F(EditorCommandsTest, LinkColourSignatureAndTheKeptOptions)
{
    SmtpTestServer server;
    TMailAccount work = StartWork(server);
    // The angle brackets are there to show that a signature goes in as text and not as HTML.
    work.Signature = {"Alice <Work>", "Phone 1234"};
    // Stored before the window is opened, so that the editor finds the signature.
    AddAccount(work);
    EditorWindow* w = NewMail();
    w->browser()->focusDocument();
    Type(w, QStringLiteral("see the site"));

    // The link: the address asked for; a script address is refused; no selection inserts it.
    ASSERT_TRUE(SelectWord(w, QStringLiteral("site")));
    // The refused address must leave the word selected, because the next click links the same word
    // without selecting it again.
    prompt.texts.push_back(QStringLiteral("javascript:alert(1)"));
    Click(w, "ToolButton8");
    prompt.texts.push_back(QStringLiteral("https://example.org/a?b=1&c=2"));
    Click(w, "ToolButton8");
    // Moving the caret drops the selection, so the address itself has to become the link's text.
    CaretToEnd(w);
    prompt.texts.push_back(QStringLiteral("https://example.org/end"));
    Click(w, "ToolButton8");
    prompt.texts.push_back(std::nullopt);   // cancelled
    Click(w, "ToolButton8");
    // The last link is waited for; the earlier ones were put in before it, so the document can
    // then be read once for all checks.
    ASSERT_TRUE(WaitFor([&] { return Document(w).contains(QLatin1String("/end</a>")); }));
    QString html = Document(w);
    // The "&" of the address is written as "&amp;" in the document source.
    EXPECT_TRUE(html.contains(QLatin1String("<a href=\"https://example.org/a?b=1&amp;c=2\">site</a>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("<a href=\"https://example.org/end\">https://example.org/end</a>")));
    EXPECT_FALSE(html.contains(QLatin1String("javascript")));

    // The text colour from the colour dialog; a cancelled dialog changes nothing.
    ASSERT_TRUE(SelectWord(w, QStringLiteral("see")));
    // Here red is in the high byte, the reverse of the colour number kept in the settings file.
    dialogs.colors.push_back(0xFF0000u);
    Click(w, "ToolButton3");
    // The queue is empty by now, so this second click is the cancelled dialog.
    Click(w, "ToolButton3");
    ASSERT_TRUE(WaitFor([&] { return Document(w).contains(QLatin1String("#ff0000"), Qt::CaseInsensitive); }));

    // The signature: the account's lines as text lines at the caret.
    CaretToEnd(w);
    Click(w, "SpeedButton1");
    ASSERT_TRUE(WaitFor([&] { return Document(w).contains(QLatin1String("Phone 1234")); }));
    html = Document(w);
    // Each signature line ends in a <br>, with its brackets escaped.
    EXPECT_TRUE(html.contains(QLatin1String("Alice &lt;Work&gt;<br>"))) << html.toStdString();

    // Options the user switches are kept for the next mails; the font and size chosen too.
    w->unicodeAction()->trigger();
    EXPECT_TRUE(program->settings.editorUnicode);
    // The option is written at once, not when the window closes.
    EXPECT_EQ(SetupLine(13), QByteArray("True"));
    w->moreStylingAction()->trigger();
    EXPECT_TRUE(w->blockFormatBox()->isEnabled());
    EXPECT_EQ(SetupLine(1), QByteArray("True"));
    w->ccBccAction()->trigger();
    EXPECT_TRUE(w->ccBccPanel()->isVisibleTo(w));
    w->ccBccAction()->trigger();
    EXPECT_FALSE(w->ccBccPanel()->isVisibleTo(w));
    // The font test needs a second entry, because the first one is not kept.
    ASSERT_GT(w->fontNameBox()->count(), 1);
    const QString font = w->fontNameBox()->itemText(1);
    w->fontNameBox()->setCurrentIndex(1);
    // Qt emits this signal only for a choice made by the user, not for setCurrentIndex, so it is
    // sent by hand.
    emit w->fontNameBox()->activated(1);
    EXPECT_EQ(SetupLine(29), font.toUtf8());
    w->fontNameBox()->setCurrentIndex(0);
    emit w->fontNameBox()->activated(0);
    EXPECT_EQ(SetupLine(29), font.toUtf8());   // the first entry is not kept
    w->textSizeBox()->setCurrentIndex(4);
    emit w->textSizeBox()->activated(4);
    // The box counts from 0 and the sizes from 1, so index 4 is kept as 5.
    EXPECT_EQ(SetupLine(55), QByteArray("5"));
    w->plainTextBox()->setChecked(true);
    // A plain text mail has no formatting, so the bar goes away with the switch.
    EXPECT_FALSE(w->formatBar()->isVisibleTo(w));
}

// Pictures of the editor with a realistic mail and of the properties dialog, for looking at;
// only when VEXO_SCREENSHOT_DIR names a folder (run under Xvfb with the xcb platform).
TEST_F(EditorCommandsTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("VEXO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VEXO_SCREENSHOT_DIR not set";
    InstallIconTheme();
    SmtpTestServer server;
    StartWork(server);
    // Together with the sheet below this makes 222 * 1024 bytes, which AttachmentSizeText gives as
    // 222kb.
    const QString report = WriteFile(QStringLiteral("files/Quarterly report.pdf"), QByteArray(180 * 1024, 'x'));
    TMailAccount work = SmtpAccount("Work", "alice@work.org", server.port());
    work.Signature = {"Alice Berger", "Work Ltd., Room 4.12", "+49 30 1234 567"};
    AddAccount(work);
    const QString sheet = WriteFile(QStringLiteral("files/figures-2026.xlsx"), QByteArray(42 * 1024, 'y'));
    EditorWindow* w = NewMail();
    w->resize(900, 640);
    w->recipientBox()->setCurrentText(QStringLiteral("Dora Fischer <dora.fischer@example.org>"));
    w->ccBccAction()->trigger();
    w->ccBox()->setText(QStringLiteral("carl@example.org; team@example.org; "));
    w->subjectBox()->setText(QStringLiteral("Quarterly figures and the meeting on Tuesday"));
    w->addAttachments({report, sheet});
    // The body as typed (typing through the X server races the page's own input queue).
    w->LoadBrowserHTML(QStringLiteral("<html><body>Hello Dora,<br><br>please find the quarterly report and the figures "
                                      "attached. The numbers <b>look good</b>.<br>Can we go through them on Tuesday?"
                                      "<br><br>Best regards,<br><br></body></html>"), {});
    // Loading a new document starts the page afresh, so it has to become ready again before the
    // caret is moved.
    ASSERT_TRUE(Ready(w));
    w->browser()->focusDocument();
    CaretToEnd(w);
    Click(w, "SpeedButton1");
    Settle(800);
    // Grabs the part of the screen that the window covers, frame included, and not the widget
    // alone. Whatever lies on top would be in the picture too, so the window is raised and given
    // time to paint first.
    auto shoot = [&](QWidget* widget, const QString& name) {
        widget->raise();
        widget->activateWindow();
        Settle(600);
        QScreen* screen = widget->screen();
        const QPixmap shot = screen->grabWindow(0, widget->frameGeometry().x(), widget->frameGeometry().y(),
                                                widget->frameGeometry().width(), widget->frameGeometry().height());
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name));
    };
    shoot(w, QStringLiteral("editor.png"));

    DocumentPropertiesDialog* dialog = w->propertiesDialog();
    dialog->setChoice(home.file(QStringLiteral("files/paper.jpg")), 0xF0FBFF);
    // Shown without waiting for an answer, so the test can go on and take the picture.
    dialog->show();
    shoot(dialog, QStringLiteral("document_properties.png"));
    dialog->colorBox()->showPopup();
    Settle(300);
    QScreen* screen = dialog->screen();
    // The open colour list is a window of its own that may reach beyond the dialog, so the whole
    // screen is taken.
    EXPECT_TRUE(screen->grabWindow(0).save(dir + QStringLiteral("/document_properties_colours.png")));
    dialog->colorBox()->hidePopup();
    dialog->hide();
}
