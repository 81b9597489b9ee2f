// The editor window driven as the user drives it, in a logged-in program: typed mails sent
// through aiosmtpd and read back part by part, a reply to a hostile HTML mail, failed sends, the
// main window's commands and drop-downs, mailto links, the slots and the refusal to close.
#include "editor_fixture.h"

#include "core/store/mail_store.h"
#include "ui/organizer/address_book.h"
#include "ui/mainwindow/reading_pane.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>

using namespace vexo;
using namespace vexo::test;

namespace {

class EditorWindowTest : public EditorFixture {};

// A mail without a "parts" entry gives an empty array, so the helpers below need no check of their
// own.
QJsonArray Parts(const QJsonObject& mail)
{
    return mail[QStringLiteral("parts")].toArray();
}

QStringList Types(const QJsonObject& mail)
{
    // Containers are listed along with their contents in the order of the array, so a multipart
    // type stands before the parts inside it.
    QStringList out;
    for (const QJsonValue& p : Parts(mail))
        out << p[QStringLiteral("type")].toString();
    return out;
}

QJsonObject PartOfType(const QJsonObject& mail, const QString& type)
{
    // The first match wins. Without a match the empty object reads as empty text, so a missing
    // part shows up as a failed comparison.
    for (const QJsonValue& p : Parts(mail))
        if (p[QStringLiteral("type")].toString() == type)
            return p.toObject();
    return {};
}

QByteArray HostileMail(const QString& remotePicture)
{
    // Each script here leaves a trace in one of two places: a page title containing "ran", or a
    // data-ran attribute on the body whose value names the source. Checking these two covers the
    // head script, the load and error handlers, the frame and the link. The remote picture is
    // traced by the web server instead.
    return "From: bob@example.org\r\nTo: alice@work.org\r\nSubject: Offer\r\nMessage-ID: <offer@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<html><head><script>document.title='head ran'</script></head><body onload=\"document.title='onload ran'\">"
           "<p id=offer>Special offer</p>"
           "<script>document.body.setAttribute('data-ran','script')</script>"
           "<img src=\"nothing.png\" onerror=\"document.body.setAttribute('data-ran','onerror')\">"
           "<img id=remote src=\"" + remotePicture.toUtf8() + "\">"
           "<iframe src=\"javascript:parent.document.body.setAttribute('data-ran','frame')\"></iframe>"
           "<object data=\"x.swf\"></object><embed src=\"y.swf\">"
           "<a id=link href=\"javascript:document.body.setAttribute('data-ran','link')\">click</a>"
           "</body></html>\r\n";
}

}  // namespace

TEST_F(EditorWindowTest, ATypedMailArrivesAsItWasTyped)
{
    SmtpTestServer server;
    StartWork(server);
    // Both settings are made before the button is clicked, because the new editor takes its
    // account and its format from them.
    program->settings.defaultAccountName = "Work";
    program->settings.plainTextDefault = false;

    // The main window's New-mail button opens the editor at its recipient, the account chosen.
    ClickMain("ToolButton2");
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    EXPECT_EQ(w->accountBox()->currentText(), QStringLiteral("Work"));
    EXPECT_FALSE(w->plainTextBox()->isChecked());
    EXPECT_TRUE(w->formatBar()->isVisibleTo(w));
    w->recipientBox()->setCurrentText(QStringLiteral("Dora <dora@example.org>"));
    w->subjectBox()->setText(QStringLiteral("Typed Gr\u00fc\u00dfe"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Typed Gr\u00fc\u00dfe"));

    w->browser()->focusDocument();
    Settle(150);
    Type(w, QStringLiteral("Hello bold world"));
    // Formatting applies to the selection, so the word is selected first. The caret then has to go
    // to the end, or the next key would replace the selected word.
    ASSERT_TRUE(SelectWord(w, QStringLiteral("bold")));
    Click(w, "BoldButton");
    CaretToEnd(w);
    QTest::keyClick(BodyInput(w), Qt::Key_Return);   // a line break, no new paragraph
    Type(w, QStringLiteral("see the link here"));
    ASSERT_TRUE(SelectWord(w, QStringLiteral("link")));
    w->browser()->createLink(QStringLiteral("http://example.org/page"));
    // The link is not in the document as soon as createLink returns, so the source is read again
    // until the closing tag appears.
    ASSERT_TRUE(WaitFor([&] { return Document(w).contains(QLatin1String("</a>")); }));
    const QString typed = Document(w);
    EXPECT_TRUE(typed.contains(QLatin1String("Hello <b>bold</b> world<br>see the "))) << typed.toStdString();
    EXPECT_TRUE(typed.contains(QLatin1String("<a href=\"http://example.org/page\">link</a> here")));

    Click(w, "SpeedButton5");
    EXPECT_FALSE(w->isEnabled());   // disabled while its thread sends
    // The server has the message before the window closes, so the two are waited for in that
    // order.
    ASSERT_TRUE(server.waitForMessages(1));
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }));   // closed after the success

    const SmtpTestServer::Received r = server.received()[0];
    // The envelope carries the bare address, without the display name typed in the box.
    EXPECT_EQ(r.rcptTos, QList<QByteArray>{"dora@example.org"});
    const QJsonObject mail = ParseMail(home, r.data);
    EXPECT_EQ(MailHeader(mail, "Subject"), QStringList{QStringLiteral("Typed Gr\u00fc\u00dfe")});
    EXPECT_TRUE(MailHeader(mail, "X-Priority").isEmpty());   // normal priority
    EXPECT_TRUE(MailHeader(mail, "References").isEmpty());
    EXPECT_EQ(Types(mail), (QStringList{"multipart/alternative", "text/plain", "text/html"}));
    // The line break typed with Return has to come out as a line break in the plain text too. Line
    // ends are made equal first, and trimming drops what the conversion leaves at the edges.
    EXPECT_EQ(PartOfType(mail, "text/plain")["text"].toString().replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed(),
              QStringLiteral("Hello bold world\nsee the link here"));
    const QString html = PartOfType(mail, "text/html")["text"].toString();
    EXPECT_TRUE(html.contains(QLatin1String("Hello <b>bold</b> world<br>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("<a href=\"http://example.org/page\">link</a>")));
    EXPECT_FALSE(html.contains(QLatin1String("contenteditable"), Qt::CaseInsensitive));
    // The sent copy lies in the sent folder.
    ASSERT_EQ(MailsIn("Sent\\").size(), 1);
    // The literal is split before the last letter because a hex escape takes in all the hex digits
    // that follow: "\x9fe" would be read as one value too large for a byte.
    EXPECT_EQ(MailsIn("Sent\\")[0].Subject, QByteArray("Typed Gr\xc3\xbc\xc3\x9f" "e"));

    // A second mail with a picture: it goes as a part of its own that the page links to.
    ClickMain("ToolButton2");
    EditorWindow* second = LastEditor();
    ASSERT_TRUE(Ready(second));
    second->recipientBox()->setCurrentText(QStringLiteral("dora@example.org"));
    second->subjectBox()->setText(QStringLiteral("Picture"));
    second->browser()->focusDocument();
    Type(second, QStringLiteral("Look:"));
    const QString picture = program->session->dataFolder() + QStringLiteral("temp/dot picture.png");
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(program->session->dataFolder() + QStringLiteral("temp"));
    {
        // The block closes the file, which flushes it to disk before the editor is asked to load
        // it.
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TinyPng());
    }
    CaretToEnd(second);
    second->insertPicture(picture);
    // The editor shows it, from its own page.
    ASSERT_TRUE(WaitFor([&] {
        // naturalWidth stays 0 until a picture has been loaded and decoded, and the script also
        // gives 0 when there is no image element. A result of 1 therefore proves that the
        // one-pixel-wide picture is really displayed.
        return Js(second, QStringLiteral("(function(){var i=document.querySelector('img');return i?i.naturalWidth:0;})()")).toInt() == 1;
    }));
    Click(second, "SpeedButton5");
    ASSERT_TRUE(server.waitForMessages(2));
    const QJsonObject withPicture = ParseMail(home, server.received()[1].data);
    // The whole list is compared, so this mail must have no text/plain part, unlike the first one.
    EXPECT_EQ(Types(withPicture), (QStringList{"multipart/related", "text/html", "image/png"}));
    const QJsonObject image = PartOfType(withPicture, "image/png");
    // Equal hashes show that the picture's bytes survived encoding and sending unchanged.
    EXPECT_EQ(image["sha256"].toString(), QString::fromLatin1(QCryptographicHash::hash(TinyPng(), QCryptographicHash::Sha256).toHex()));
    const QString cid = image["cid"].toString();
    ASSERT_FALSE(cid.isEmpty());
    const QString pictureHtml = PartOfType(withPicture, "text/html")["text"].toString();
    // The page must name the picture by the same content id that the image part carries, or the
    // recipient's mail program could not match the two.
    EXPECT_TRUE(pictureHtml.contains(QStringLiteral("src=\"cid:") + cid + QLatin1Char('"'))) << pictureHtml.toStdString();
    EXPECT_FALSE(pictureHtml.contains(program->session->dataFolder()));   // no local path goes out
}

TEST_F(EditorWindowTest, AReplyToAHostileMailRunsNothingAndSendsNothingOn)
{
    SmtpTestServer server;
    StartWork(server);
    StaticHttpServer web;
    ASSERT_TRUE(web.start());
    // Set before the reply opens, since the quoted picture would be requested while the page
    // loads.
    program->settings.offlineMode = true;
    // The mail id is a number followed by the Message-ID. The reply's References must hold just
    // the part in angle brackets.
    const MailKey key = StoreAndSelect(HostileMail(web.url(QStringLiteral("/remote.png"))), "Offer", "1005<offer@example.org>");

    ClickMain("ToolButton3");
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    // Something that must not happen cannot be waited for, so a fixed pause has to pass before the
    // checks mean anything.
    Settle(500);   // time for anything that would run or load
    // A missing attribute comes back as null, which reads as an empty string. If a script had run,
    // its name would stand here.
    EXPECT_EQ(Js(w, QStringLiteral("document.body.getAttribute('data-ran')")).toString(), QString());
    EXPECT_FALSE(w->browser()->page()->title().contains(QLatin1String("ran")));
    // Beyond not running, the elements and handler attributes must be gone from the page, since
    // the page is what gets sent.
    EXPECT_EQ(Js(w, QStringLiteral("document.querySelectorAll('script,iframe,object,embed,[onerror],[onload]').length")).toInt(), 0);
    // Guards against an empty quote, which would pass all the checks above.
    EXPECT_TRUE(Js(w, QStringLiteral("document.body.innerText")).toString().contains(QLatin1String("Special offer")));
    // Offline, the sender's remote picture is not fetched.
    EXPECT_TRUE(web.requests().isEmpty());
    EXPECT_EQ(w->recipientBox()->currentText(), QStringLiteral("bob@example.org"));
    EXPECT_EQ(w->subjectBox()->text(), QStringLiteral("Re: Offer"));
    EXPECT_EQ(w->References, QByteArray("<offer@example.org>"));
    EXPECT_FALSE(w->plainTextBox()->isChecked());

    // The user's click on the quoted script link runs nothing and opens nothing.
    ASSERT_TRUE(ClickElement(*w->browser(), QStringLiteral("link")));
    Settle(300);
    EXPECT_EQ(Js(w, QStringLiteral("document.body.getAttribute('data-ran')")).toString(), QString());
    EXPECT_TRUE(desktop.urls.opened.isEmpty());
    // The document is given focus again after the click. The typed text must land before the
    // quote, because the plain-text check further down expects the part to start with it.
    w->browser()->focusDocument();
    Settle(100);

    // The reply starts above the quote.
    Type(w, QStringLiteral("Thanks, no."));
    Click(w, "SpeedButton5");
    ASSERT_TRUE(server.waitForMessages(1));
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }));
    const QJsonObject mail = ParseMail(home, server.received()[0].data);
    EXPECT_EQ(MailHeader(mail, "References"), QStringList{QStringLiteral("<offer@example.org>")});
    const QString html = PartOfType(mail, "text/html")["text"].toString();
    EXPECT_TRUE(html.contains(QLatin1String("Special offer")));
    // Searching without regard to case also catches tags and attributes written in capitals. The
    // html is printed with the failing word to show where it survived.
    for (const char* gone : {"<script", "onerror", "onload", "javascript:", "<iframe", "<object", "<embed", "data-ran"})
        EXPECT_FALSE(html.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << "\n" << html.toStdString();
    EXPECT_TRUE(PartOfType(mail, "text/plain")["text"].toString().startsWith(QLatin1String("Thanks, no.")));

    // The answered mail is marked answered.
    TMailFile answered;
    {
        // The record found is a pointer into the index, so it is decoded into a copy under the
        // same lock and not used after the block.
        LockGuard guard(program->session->locks().mailIndex);
        TMailFile work;
        const MailRecord* record = store().FindMailHeadEnd(work, key.MailId, key.MailDate, key.ToAddress, key.Subject, key.FromAddress);
        ASSERT_TRUE(record);
        ASSERT_TRUE(store().DecodeMailHead(record, answered));
    }
    EXPECT_TRUE(answered.Answered);
}

TEST_F(EditorWindowTest, RemotePicturesOfAQuoteLoadOnlineOrFromATrustedSender)
{
    StaticHttpServer web;
    // The answer's body is no real picture. The request alone counts here, not whether anything is
    // displayed.
    ASSERT_TRUE(web.start(QString(), R"({"/remote.png": {"body": "x"}})"));
    // With the same mail and the same button as in the test before, this switch is what lets the
    // request go out.
    program->settings.offlineMode = false;
    StoreAndSelect(HostileMail(web.url(QStringLiteral("/remote.png"))), "Offer", "1005<offer@example.org>");
    ClickMain("ToolButton3");
    ASSERT_TRUE(Ready(LastEditor()));
    EXPECT_TRUE(WaitFor([&] { return !web.requests().isEmpty(); }));
}

TEST_F(EditorWindowTest, AFailedSendLeavesEverythingTypedAndTheWindowUsable)
{
    SmtpTestServer server;
    // The server takes the connection but turns this recipient down, so the send fails after it
    // has begun.
    StartWork(server, Refusing("nobody@example.org"));
    ClickMain("ToolButton2");
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    // No default account is set in this test, so the account is chosen by hand.
    w->accountBox()->setCurrentText(QStringLiteral("Work"));
    w->recipientBox()->setCurrentText(QStringLiteral("nobody@example.org"));
    w->subjectBox()->setText(QStringLiteral("Refused"));
    w->browser()->focusDocument();
    Type(w, QStringLiteral("keep me"));
    Click(w, "SpeedButton5");
    // The window is visible throughout a failed send, so its end is recognised by the window being
    // enabled again and no longer sending.
    ASSERT_TRUE(WaitUntil([&] { return w->isEnabled() && !w->sending(); }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->sendButton()->isEnabled());
    EXPECT_FALSE(prompt.asked.isEmpty());   // the end handler showed why
    EXPECT_EQ(w->subjectBox()->text(), QStringLiteral("Refused"));
    EXPECT_TRUE(Document(w).contains(QLatin1String("keep me")));
    // The send report clears its panel in its own time, so this is waited for as well.
    EXPECT_TRUE(WaitUntil([&] { return report->shownPanelCount() == 0; }));
    EXPECT_TRUE(MailsIn("Sent\\").isEmpty());

    // Without an account of the box's name nothing is sent and the window stays as it was.
    prompt.asked.clear();
    w->accountBox()->setCurrentText(QStringLiteral("Nope"));
    Click(w, "SpeedButton5");
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("Please choose a mail account.")});
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(w->sending());
}

TEST_F(EditorWindowTest, ReplyToAllAndForwardFromTheList)
{
    // The source has no text/html in it, so StoreAndSelect stores the mail as plain text. The
    // editor opened for it must then start with the plain-text box ticked and the format bar
    // hidden.
    const QByteArray withFile = "From: bob@example.org\r\nTo: alice@work.org\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nsee file\r\n"
        "--m\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n\r\n"
        + QByteArray(3000, 'p') + "\r\n--m--\r\n";
    StoreAndSelect(withFile, "Report", "1007<report@example.org>", {"report.pdf"});

    // Reply to all sits in a menu rather than on a button, so its action is triggered directly.
    main->action(QStringLiteral("Replayall1"))->trigger();
    EditorWindow* all = LastEditor();
    ASSERT_TRUE(Ready(all));
    EXPECT_TRUE(all->ccBccAction()->isChecked());
    EXPECT_TRUE(all->ccBccPanel()->isVisibleTo(all));
    // Carol comes from the stored mail's other recipients and alice from its To address; both are
    // set by StoreAndSelect. Each entry ends in "; ", the last one too. The sender bob is not
    // repeated in Cc.
    EXPECT_EQ(all->ccBox()->text(), QStringLiteral("carol@example.org; alice@work.org; "));
    EXPECT_TRUE(all->plainTextBox()->isChecked());
    EXPECT_FALSE(all->formatBar()->isVisibleTo(all));

    ClickMain("ToolButton4");
    EditorWindow* fw = LastEditor();
    // The reply is still open, so the forward has to use another slot. Were no new window opened,
    // LastEditor would return the reply again.
    ASSERT_NE(fw, all);
    ASSERT_TRUE(Ready(fw));
    EXPECT_EQ(fw->subjectBox()->text(), QStringLiteral("Fw: Report"));
    EXPECT_TRUE(fw->recipientBox()->currentText().isEmpty());
    EXPECT_TRUE(fw->attachmentBox()->text().endsWith(QLatin1String("report.pdf; ")));
    // The attachment has 3000 bytes; 3000 / 1024 is about 2.9 and is cut down to 2.
    EXPECT_EQ(fw->windowTitle(), QStringLiteral("Fw: Report (2kb)"));
    // Forwarding does not answer a mail, so no mail may be noted to be marked as answered.
    EXPECT_TRUE(fw->AnsweredMail.MailId.isEmpty());

    // Nothing selected: the commands do nothing.
    main->messageList()->clearSelection();
    const int before = editors->count();
    ClickMain("ToolButton9");
    EXPECT_EQ(editors->count(), before);
}

TEST_F(EditorWindowTest, TemplateDropDownsAndTheEditorsTemplateMenu)
{
    // The list is flat, with three entries for a template: marker, name and text. Six entries
    // therefore make two menu items. In the first text, [%ReplyMail%] becomes the sender's
    // address, and the inner [%Subject%] is filled in before the new subject is set, so "Prices"
    // gives "Offer: Prices".
    program->data->templateList = {kTemplateMarker, "Offer", "Our offer for [%ReplyMail%][%NewSubject{Offer: [%Subject%]}%]",
                                   kTemplateMarker, "Short", "short text"};
    // The menus do not follow the list by themselves and have to be rebuilt after a change to it.
    editors->RebuildTemplateMenus();
    QToolButton* reply = main->toolButton(QStringLiteral("ToolButton3"));
    ASSERT_TRUE(reply->menu());
    EXPECT_EQ(reply->menu()->objectName(), QStringLiteral("PopupMenu8"));
    ASSERT_EQ(reply->menu()->actions().size(), 2);

    StoreAndSelect("From: bob@example.org\r\nSubject: Prices\r\n\r\nwhat does it cost?\r\n", "Prices", "1009");
    // The items follow the order of the list, so index 0 is "Offer" and index 1 is "Short".
    reply->menu()->actions()[0]->trigger();
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    EXPECT_EQ(w->subjectBox()->text(), QStringLiteral("Offer: Prices"));
    EXPECT_TRUE(Js(w, QStringLiteral("document.body.innerText")).toString().contains(QLatin1String("Our offer for bob@example.org")));
    // Its own menu has the same names; an item inserts its template at the caret.
    ASSERT_EQ(w->templateMenu()->actions().size(), 2);
    // The template goes in at the caret, so the document needs the focus before the item is
    // triggered.
    w->browser()->focusDocument();
    Settle(100);
    w->templateMenu()->actions()[1]->trigger();
    EXPECT_TRUE(WaitFor([&] { return Document(w).contains(QLatin1String("short text<br>")); })) << Document(w).toStdString();

    // Without templates the buttons have no drop-down.
    program->data->templateList.clear();
    editors->RebuildTemplateMenus();
    EXPECT_EQ(reply->menu(), nullptr);
}

TEST_F(EditorWindowTest, MailtoLinksOpenANewMailWithTheirBodyAsText)
{
    program->settings.defaultAccountName = "Work";
    auto* pane = main->findChild<ReadingPane*>();
    ASSERT_TRUE(pane && pane->openMailto);
    pane->openMailto(QUrl(QStringLiteral("mailto:Bob@Example.org?subject=Hi%0D%0ABcc:%20x@y.org&body=%3Cb%3Eplain%3C/b%3E%0D%0Anext")));
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    EXPECT_EQ(w->recipientBox()->currentText(), QStringLiteral("bob@example.org"));
    EXPECT_EQ(w->subjectBox()->text(), QStringLiteral("Hi Bcc: x@y.org"));
    // No b element together with visible "<b>" characters shows that the body was inserted as text
    // and not as markup.
    EXPECT_EQ(Js(w, QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
    EXPECT_EQ(Js(w, QStringLiteral("document.body.innerText")).toString().trimmed(), QStringLiteral("<b>plain</b>\nnext"));

    // The program's own command line opens nothing for a link that names nothing.
    EXPECT_EQ(editors->OpenMailtoLink(QStringLiteral("mailto:"), false), -1);
    EXPECT_GE(editors->OpenMailtoLink(QStringLiteral("mailto:"), true), 0);
}

TEST_F(EditorWindowTest, SlotsClosingAndTheRefusalToCloseTheProgram)
{
    ClickMain("ToolButton2");
    ClickMain("ToolButton2");
    ASSERT_EQ(editors->count(), 2);
    EditorWindow* first = editors->window(0);
    ASSERT_TRUE(first->isVisible());

    // While an editor is open, neither closing nor logging out goes ahead.
    prompt.asked.clear();
    // Closing and logging out each ask once, which makes the two questions counted below.
    EXPECT_FALSE(program->hooks.closeQuery());
    EXPECT_FALSE(program->Logout());
    EXPECT_EQ(prompt.asked.size(), 2);
    EXPECT_EQ(prompt.asked.value(0), QStringLiteral("You are sending/checking eMails. Please try later"));

    // Closing with "plain text" ticked: the next new mail starts as plain text, at that size.
    first->plainTextBox()->setChecked(true);
    // The other window goes first, so that the first one is the last to close and its 640 x 480 is
    // the size remembered.
    editors->window(1)->close();
    first->resize(640, 480);
    first->close();   // the last window closed gives its size
    EXPECT_TRUE(program->settings.plainTextDefault);
    // Hidden windows keep their slots but no longer count as open, so closing is allowed again.
    EXPECT_TRUE(program->hooks.closeQuery());

    // Two hidden windows: the next opening takes slot 0, made anew.
    ClickMain("ToolButton2");
    EXPECT_EQ(editors->count(), 2);
    // The window is fetched from the list anew, because the old pointer may not refer to the
    // window now in slot 0.
    EditorWindow* again = editors->window(0);
    ASSERT_TRUE(again && again->isVisible());
    EXPECT_EQ(again->SlotIndex, 0);
    EXPECT_TRUE(again->plainTextBox()->isChecked());
    EXPECT_EQ(again->size(), QSize(640, 480));
    ClickMain("ToolButton2");
    ClickMain("ToolButton2");
    EXPECT_EQ(editors->count(), 3);   // slot 1 reused, then a new slot 2
    // length() is not the same figure as count(): with three windows counted it is 4.
    EXPECT_EQ(editors->length(), 4);

    // A window without a document (the start-up instance) reads as an empty source.
    auto* bodiless = program->window<EditorWindow>(QStringLiteral("VEditor"));
    ASSERT_TRUE(bodiless);
    bool done = false;
    // Starts with a value other than empty, so that the empty result must have come from the
    // callback.
    QString source = QStringLiteral("x");
    bodiless->documentSource([&](const QString& s) {
        source = s;
        done = true;
    });
    // There is no wait before this check: without a document the callback has to run within the
    // call itself.
    EXPECT_TRUE(done);
    EXPECT_TRUE(source.isEmpty());
}

TEST_F(EditorWindowTest, AReplyToAllOfASentCopyKeepsItsBccRecipientsHidden)
{
    SmtpTestServer server;
    StartWork(server);
    program->settings.defaultAccountName = "Work";
    ClickMain("ToolButton2");
    EditorWindow* w = LastEditor();
    ASSERT_TRUE(Ready(w));
    w->recipientBox()->setCurrentText(QStringLiteral("dora@example.org"));
    // Triggering the action shows the Cc and Bcc fields, as a user would have to do before filling
    // them in.
    w->ccBccAction()->trigger();
    EXPECT_TRUE(w->ccBccPanel()->isVisibleTo(w));
    w->ccBox()->setText(QStringLiteral("cc@example.org; "));
    w->bccBox()->setText(QStringLiteral("hidden@example.org; "));
    w->subjectBox()->setText(QStringLiteral("Plans"));
    w->browser()->focusDocument();
    Type(w, QStringLiteral("the plan"));
    Click(w, "SpeedButton5");
    ASSERT_TRUE(server.waitForMessages(1));
    // The envelope lists all three, To first, then Cc, then Bcc. The hidden recipient gets the
    // mail although the message itself must not name him.
    EXPECT_EQ(server.received()[0].rcptTos,
              (QList<QByteArray>{"dora@example.org", "cc@example.org", "hidden@example.org"}));
    EXPECT_TRUE(MailHeader(ParseMail(home, server.received()[0].data), "Bcc").isEmpty());
    // The server has the mail before the copy is filed, so the folder is watched until the copy is
    // there. Without the wait, the list below could be shown empty.
    ASSERT_TRUE(WaitUntil([&] { return MailsIn("Sent\\").size() == 1; }));

    // The sent copy answered to all: Cc names the Cc recipient and the recipient, never the Bcc.
    program->hooks.showFolderMails("Sent\\");
    main->messageList()->selectOnlyRow(0);
    main->action(QStringLiteral("Replayall1"))->trigger();
    EditorWindow* all = LastEditor();
    ASSERT_TRUE(Ready(all));
    EXPECT_EQ(all->ccBox()->text(), QStringLiteral("cc@example.org; dora@example.org; "));
}

TEST_F(EditorWindowTest, TheOtherWindowsOpenEditorsThroughTheirSeams)
{
    const MailKey key = StoreAndSelect("From: bob@example.org\r\nSubject: Seams\r\n\r\nhello\r\n", "Seams", "1011<seams@example.org>");
    TMailFile mail;
    // Just the fields that identify the stored mail are filled in, as a caller holding no more
    // than its list data would have them.
    mail.MailId = key.MailId;
    mail.MailDate = key.MailDate;
    mail.FromAddress = key.FromAddress;
    mail.Subject = key.Subject;
    mail.ToAddress = key.ToAddress;

    // A viewer's Reply and Send again on the mail it shows.
    ASSERT_TRUE(program->editor.reply);
    program->editor.reply(mail);
    EditorWindow* reply = LastEditor();
    ASSERT_TRUE(Ready(reply));
    EXPECT_EQ(reply->subjectBox()->text(), QStringLiteral("Re: Seams"));
    EXPECT_EQ(reply->References, QByteArray("<seams@example.org>"));
    // Send again keeps the subject as it is, while the reply to the same mail put "Re: " before
    // it.
    program->editor.sendAgain(mail);
    EXPECT_EQ(LastEditor()->subjectBox()->text(), QStringLiteral("Seams"));

    // A second copy hands over a mailto link (the first line is the handler's switch).
    program->ReceiveCommandLine(2, "/m\nmailto:dora@example.org?subject=From%20outside");
    EditorWindow* linked = LastEditor();
    ASSERT_TRUE(Ready(linked));
    EXPECT_EQ(linked->recipientBox()->currentText(), QStringLiteral("dora@example.org"));
    EXPECT_EQ(linked->subjectBox()->text(), QStringLiteral("From outside"));

    // The contact list's "eMail" with "Autofill eMail-Addresses" off: the drop-down offers no
    // collected address, and the collected addresses stay as they are.
    program->data->collectedAddresses.AddCollectedAddress("zed@example.org");
    // Counted after the addition, so that the later comparisons include the new address.
    const qsizetype collected = program->data->collectedAddresses.size();
    ASSERT_TRUE(program->addressBook().openNewMail);
    // The flag in the request is the switch: false leaves the drop-down empty, and true below
    // fills it with as many entries as there are collected addresses. The display name is dropped,
    // and the bare address goes into the box.
    program->addressBook().openNewMail(ContactMailRequest{"Ann <ann@example.org>", false});
    EditorWindow* contact = LastEditor();
    ASSERT_TRUE(Ready(contact));
    EXPECT_EQ(contact->recipientBox()->currentText(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(contact->recipientBox()->count(), 0);
    EXPECT_EQ(program->data->collectedAddresses.size(), collected);
    program->addressBook().openNewMail(ContactMailRequest{"ann@example.org", true});
    EXPECT_EQ(LastEditor()->recipientBox()->count(), int(collected));
}
