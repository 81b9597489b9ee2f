// The send threads on a logged-in program against aiosmtpd on loopback: an editor's mail sent,
// its copy filed (through the outgoing rules, Bcc kept) and the answered mail marked; an editor
// mail whose account is gone; send-all over the outboxes, moving only what went out and naming
// every failure; a web-mail account; and no thread left running after a stop.
#include "send_test_util.h"

#include "core/profile/folder_settings.h"
#include "core/profile/option_lists.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_model.h"
#include "transport/send/send_threads.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

using namespace vexo;
using namespace vexo::test;

namespace {

class SendThreads : public SendFixture {};

TEST_F(SendThreads, EditorMailGoesOutAndItsCopyIsFiledWhereTheRulesSay)
{
    SmtpTestServer server;
    const TMailAccount work = StartWork(server);
    AddMoveRule("project", "Projects\\");

    // The mail being answered.
    TMailFile answered;
    answered.Subject = "Question";
    answered.ToAddress = "alice@work.org";
    answered.FromAddress = "ann@x.org";
    answered.MailDate = 45000.5;
    answered.MailId = "1000answered";
    answered.Folder = "Inbox\\";
    answered.Account = "Work";
    ASSERT_TRUE(FileMailCopy(store(), answered, "From: ann@x.org\r\nSubject: Question\r\n\r\nwhy?\r\n"));

    StandInEditor editor(*controller);
    editor.show();
    EditorSendRequest reply = EditorMail("Work", "Ann <ann@x.org>", "Re: Question");
    reply.answeredMail = answered;
    reply.cc = "cc@x.org";
    reply.bcc = "Hidden <hidden@z.org>";
    editor.send(reply);
    EXPECT_FALSE(editor.isEnabled());
    EXPECT_TRUE(report->isVisible());
    ASSERT_TRUE(report->panelShown(editor.slot));
    EXPECT_EQ(report->titleLabel(editor.slot)->text(), QStringLiteral("Work"));
    EXPECT_EQ(report->statusLabel(editor.slot)->text(), QStringLiteral("Re: Question"));
    EXPECT_EQ(controller->editorSendsRunning(), 1);

    ASSERT_TRUE(WaitUntil([&] { return editor.ended; }));
    ASSERT_TRUE(editor.outcome.succeeded) << editor.outcome.status.toStdString();
    EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(report->panelShown(editor.slot));
    EXPECT_FALSE(controller->SendRunning());
    // The editor closes half a second later, the report 1.5 s after its last panel went.
    EXPECT_TRUE(editor.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !editor.isVisible(); }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return !report->isVisible(); }, 4000));

    // What went over the wire: every recipient in the envelope, no Bcc header.
    ASSERT_TRUE(server.waitForMessages(1));
    const SmtpTestServer::Received r = server.received().first();
    EXPECT_EQ(r.mailFrom, "alice@work.org");
    EXPECT_EQ(r.rcptTos, (QList<QByteArray>{"ann@x.org", "cc@x.org", "hidden@z.org"}));
    const QJsonObject wire = ParseMail(home, r.data);
    EXPECT_EQ(MailHeader(wire, "Subject"), QStringList{QStringLiteral("Re: Question")});
    EXPECT_EQ(MailHeader(wire, "Cc"), QStringList{QStringLiteral("cc@x.org")});
    EXPECT_TRUE(MailHeader(wire, "Bcc").isEmpty());
    EXPECT_FALSE(r.data.contains("hidden@z.org"));

    // The copy in the sent folder, read back from the store, keeps its Bcc for a later send.
    const QList<TMailFile> sent = MailsIn("Sent\\");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Subject, "Re: Question");
    EXPECT_EQ(sent[0].ToAddress, "Ann <ann@x.org>");
    EXPECT_EQ(sent[0].FromAddress, "alice@work.org");
    EXPECT_EQ(sent[0].OtherRecipients, "cc@x.org; Hidden <hidden@z.org>");
    EXPECT_EQ(MailHeader(ParseMail(home, StoredCopy(sent[0])), "Bcc"), QStringList{QStringLiteral("Hidden <hidden@z.org>")});
    EXPECT_EQ(sent[0].MailId, editor.outcome.sentCopy.MailId);
    // The answered mail is marked, in memory and in the saved index.
    TMailFile now;
    ASSERT_TRUE(store().ReadMailHead(answered.MailId, FormatDayNumber(answered.MailDate), answered.FromAddress,
                                     answered.Subject, answered.ToAddress, now));
    EXPECT_TRUE(now.Answered);
    EXPECT_FALSE(store().isDirty());
    // The recipient became a trusted sender.
    EXPECT_TRUE(program->session->lists().trustedSenderList.contains("ann@x.org"));
    EXPECT_TRUE(ReadFile(program->session->filePath(QStringLiteral("MList.dat"))).contains("ann@x.org"));
    EXPECT_EQ(shownFolders.size(), 1);

    // A second mail to her, a new one, whose text the rule moves into its folder.
    StandInEditor second(*controller);
    second.send(EditorMail("Work", "ann@x.org", "Plans", "The Project plan"));
    ASSERT_TRUE(WaitUntil([&] { return second.ended; }));
    ASSERT_TRUE(second.outcome.succeeded) << second.outcome.status.toStdString();
    EXPECT_EQ(second.outcome.sentCopy.Folder, "Projects\\");
    EXPECT_EQ(MailsIn("Projects\\").size(), 1);
    EXPECT_EQ(MailsIn("Sent\\").size(), 1);
    // Trusted once, however often she is written to.
    EXPECT_EQ(ReadFile(program->session->filePath(QStringLiteral("MList.dat"))).count("ann@x.org"), 1);
    EXPECT_EQ(program->optionLists.trustedSenders.count("ann@x.org"), 1);
}

TEST_F(SendThreads, EditorMailFailsAndTheEditorComesBack)
{
    SmtpTestServer server;
    StartWork(server, Refusing("nobody@x.org"));

    struct Case {
        const char* name;
        QByteArray account;
        QByteArray to;
        QString status;  // what the box shows (a prefix when the server's text follows)
        bool exact;
    } cases[] = {
        // The account was deleted or renamed while the editor was open.
        {"account gone", "Gone", "ann@x.org", QStringLiteral("Could not set account-settings"), true},
        {"recipient refused", "Work", "nobody@x.org", QStringLiteral("Could not send the message (550 5.1.1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.asked.clear();
        StandInEditor editor(*controller);
        editor.show();
        editor.send(EditorMail(c.account, c.to, "Lost?"));
        ASSERT_TRUE(WaitUntil([&] { return editor.ended; }));
        EXPECT_FALSE(editor.outcome.succeeded);
        if (c.exact)
            EXPECT_EQ(editor.outcome.status, c.status);
        else
            EXPECT_TRUE(editor.outcome.status.startsWith(c.status)) << editor.outcome.status.toStdString();
        EXPECT_TRUE(editor.outcome.status.contains(c.exact ? QString() : QStringLiteral("User unknown")));
        ASSERT_EQ(prompt.asked.size(), 1);
        EXPECT_EQ(prompt.asked[0], editor.outcome.status);
        // The editor is usable again, its panel gone; nothing was filed.
        EXPECT_TRUE(editor.isEnabled());
        EXPECT_TRUE(editor.isVisible());
        EXPECT_FALSE(report->panelShown(editor.slot));
        EXPECT_TRUE(MailsIn("Sent\\").isEmpty());
    }
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(SendThreads, SendAllMovesWhatWentOutAndNamesWhatFailed)
{
    SmtpTestServer server;
    const TMailAccount work = StartWork(server, Refusing("nobody@x.org"));
    AddMoveRule("project", "Projects\\");
    QToolButton* button = main->toolButton(QStringLiteral("ToolButton8"));
    ASSERT_TRUE(button);

    // Nothing to send: the run ends at once with the all-sent text.
    button->click();
    EXPECT_TRUE(controller->SendAllRunning());
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !controller->SendAllRunning(); }));
    EXPECT_TRUE(button->isEnabled());
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0], QStringLiteral("All eMails have been sent."));
    prompt.asked.clear();

    // Three mails waiting, newest last; the middle one is refused by the server.
    StoreInOutbox(work, "bob@x.org", "First", "Secret <secret@z.org>");
    StoreInOutbox(work, "nobody@x.org", "Second \xc3\xa9t\xc3\xa9");
    StoreInOutbox(work, "carol@x.org", "Third", QByteArray(), "about the project");
    ASSERT_EQ(MailsIn("To Send\\").size(), 3);
    const int rebuildsBefore = treeRebuilds;

    bool allSent = true;
    QObject::connect(controller, &SendController::sendAllEnded, [&](bool all) { allSent = all; });
    button->click();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(controller->sendAllSlot() >= 0);
    const int slot = controller->sendAllSlot();
    ASSERT_TRUE(WaitUntil([&] { return !controller->SendAllRunning(); }, 60000));
    EXPECT_FALSE(allSent);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(report->panelShown(slot));
    EXPECT_EQ(treeRebuilds, rebuildsBefore + 1);

    // The two good ones went out, in index order (newest first); the failed one stayed.
    ASSERT_TRUE(server.waitForMessages(2));
    const QList<SmtpTestServer::Received> got = server.received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].rcptTos, QList<QByteArray>{"carol@x.org"});
    EXPECT_EQ(got[1].rcptTos, (QList<QByteArray>{"bob@x.org", "secret@z.org"}));
    // The Bcc of the stored copy reached its recipient, but not the wire.
    EXPECT_TRUE(MailHeader(ParseMail(home, got[1].data), "Bcc").isEmpty());
    EXPECT_FALSE(got[1].data.contains("secret@z.org"));

    const QList<TMailFile> outbox = MailsIn("To Send\\");
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].Subject, "Second \xc3\xa9t\xc3\xa9");
    const QList<TMailFile> sent = MailsIn("Sent\\");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Subject, "First");
    // The outgoing rule moved the third one to its folder.
    ASSERT_EQ(MailsIn("Projects\\").size(), 1);
    EXPECT_EQ(MailsIn("Projects\\")[0].Subject, "Third");
    EXPECT_FALSE(store().isDirty());

    // The message names the failed mail with the server's text and never claims success.
    ASSERT_EQ(prompt.asked.size(), 1);
    const QString text = prompt.asked[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failure"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Second \u00e9t\u00e9"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("User unknown"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("First")));
    EXPECT_FALSE(text.contains(QStringLiteral("All eMails have been sent.")));
}

TEST_F(SendThreads, SendAllKeepsMailsWithoutServerOrAccount)
{
    SmtpTestServer server;
    const TMailAccount work = StartWork(server);
    // An account whose server is not running; its mails wait in the same to-send folder.
    TMailAccount stopped = SmtpAccount("Home", "alice@home.org", FreePort());
    AddAccount(stopped);
    // A mail whose sender no account has any more.
    TMailAccount gone = SmtpAccount("Old", "alice@old.org", server.port());

    StoreInOutbox(work, "bob@x.org", "Good one");
    StoreInOutbox(stopped, "bob@x.org", "Server down");
    StoreInOutbox(gone, "bob@x.org", "Orphan");

    ASSERT_TRUE(controller->StartSendAll());
    EXPECT_FALSE(controller->StartSendAll());  // one run at a time
    ASSERT_TRUE(WaitUntil([&] { return !controller->SendAllRunning(); }, 60000));

    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.received().size(), 1);
    EXPECT_EQ(MailsIn("Sent\\").size(), 1);
    QStringList waiting;
    for (const TMailFile& m : MailsIn("To Send\\"))
        waiting << QString::fromUtf8(m.Subject);
    EXPECT_EQ(waiting, (QStringList{QStringLiteral("Orphan"), QStringLiteral("Server down")}));

    ASSERT_EQ(prompt.asked.size(), 1);
    const QString text = prompt.asked[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failure")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Server down\" (bob@x.org):\nCould not connect to the server (")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Orphan\" (bob@x.org):\nCould not set account-settings (alice@old.org)")))
        << text.toStdString();
}

TEST_F(SendThreads, SendAllLeavesAMailTheUserTookOutOfTheOutbox)
{
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.dataDelaySeconds = 2;
    const TMailAccount work = StartWork(server, o);
    const TMailFile kept = StoreInOutbox(work, "bob@x.org", "Not yet after all");
    StoreInOutbox(work, "carol@x.org", "Goes first");

    ASSERT_TRUE(controller->StartSendAll());
    ASSERT_TRUE(WaitUntil([&] { return report->progressBar(controller->sendAllSlot())->value() > 0; }));
    // While the first one is on its way, the user moves the other one to the inbox.
    {
        LockGuard lock(program->session->locks().mailIndex);
        const MailRecord* r = store().FindMailHead(MailKey::of(kept));
        ASSERT_TRUE(r);
        store().SetMailHeadFolder(r, "Inbox\\");
    }
    ASSERT_TRUE(WaitUntil([&] { return !controller->SendAllRunning(); }, 30000));
    EXPECT_EQ(server.received().size(), 1);
    ASSERT_EQ(MailsIn("Inbox\\").size(), 1);
    EXPECT_EQ(MailsIn("Inbox\\")[0].Subject, "Not yet after all");
    EXPECT_EQ(MailsIn("Sent\\").size(), 1);
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("All eMails have been sent.")});
}

TEST_F(SendThreads, WebMailAccountSendsThroughHttpMail)
{
    HttpMailTestServer server;
    ASSERT_TRUE(server.start({"webuser", "webpw", false})) << server.error().toStdString();
    TMailAccount web = SmtpAccount("Web", "alice@web.example", 0);
    web.Protocol = 2;
    web.IncomingHost = server.rootUrl();
    web.Login = "webuser";
    web.Password = "webpw";
    AddAccount(web);

    StandInEditor editor(*controller);
    EditorSendRequest mail = EditorMail("Web", "ann@x.org", "Over the web");
    mail.cc = "cc@x.org";
    editor.send(mail);
    ASSERT_TRUE(WaitUntil([&] { return editor.ended; }, 30000));
    ASSERT_TRUE(editor.outcome.succeeded) << editor.outcome.status.toStdString();
    const QList<QByteArray> posted = server.posted();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].startsWith("MAIL FROM: \"Alice Web\" <alice@web.example>\r\nRCPT TO:<ann@x.org>, <cc@x.org>\r\n\r\n"))
        << posted[0].left(200).constData();
    EXPECT_TRUE(posted[0].contains("Subject: Over the web"));
    ASSERT_EQ(MailsIn("Sent\\").size(), 1);
}

TEST_F(SendThreads, StopEndsEverySendAndLosesNothing)
{
    // A server that keeps the end of DATA waiting.
    SmtpTestServer slow;
    const TMailAccount work = StartWork(slow, Slow());
    StoreInOutbox(work, "bob@x.org", "Waiting");

    StandInEditor editor(*controller);
    editor.send(EditorMail("Work", "ann@x.org", "Slow"));
    ASSERT_TRUE(controller->StartSendAll());
    EXPECT_TRUE(controller->SendRunning());
    EXPECT_EQ(report->shownPanelCount(), 2);
    // Both are in their DATA now: their progress has reached the report.
    const int sendAllSlot = controller->sendAllSlot();
    auto written = [&](int slot) {
        const QProgressBar* bar = report->progressBar(slot);
        return bar->maximum() > 0 && bar->value() > 0;
    };
    ASSERT_TRUE(WaitUntil([&] { return written(editor.slot) && written(sendAllSlot); }));
    EXPECT_EQ(report->progressBar(editor.slot)->maximum(), 5);
    QThread::msleep(300);

    // The close: stopped, joined, no question asked; nothing was lost.
    QElapsedTimer t;
    t.start();
    controller->StopAndJoin();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(controller->SendRunning());
    EXPECT_TRUE(editor.ended);
    EXPECT_FALSE(editor.outcome.succeeded);
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_EQ(MailsIn("To Send\\").size(), 1);
    EXPECT_TRUE(MailsIn("Sent\\").isEmpty());
    EXPECT_EQ(report->shownPanelCount(), 0);

    // A mail that went out before the stop, its end not yet handled, is still filed.
    SmtpTestServer fast;
    StartWork(fast);
    StandInEditor quick(*controller);
    quick.send(EditorMail("Work", "ann@x.org", "Quick"));
    ASSERT_TRUE(fast.waitForMessages(1));
    QThread::msleep(500);
    controller->StopAndJoin();
    EXPECT_TRUE(quick.ended);
    EXPECT_TRUE(quick.outcome.succeeded) << quick.outcome.status.toStdString();
    ASSERT_EQ(MailsIn("Sent\\").size(), 1);
    EXPECT_EQ(MailsIn("Sent\\")[0].Subject, "Quick");
}

TEST_F(SendThreads, LogoutWaitsForTheSendThreads)
{
    SmtpTestServer slow;
    StartWork(slow, Slow());
    StandInEditor editor(*controller);
    editor.send(EditorMail("Work", "ann@x.org", "Slow"));
    ASSERT_TRUE(WaitUntil([&] { return report->progressBar(editor.slot)->value() > 0; }));
    // The logout waits for the thread before the user's data goes, then logs in again.
    ASSERT_TRUE(program->Logout());
    EXPECT_FALSE(controller->SendRunning());
    EXPECT_TRUE(editor.ended);
    EXPECT_FALSE(editor.outcome.succeeded);
    EXPECT_TRUE(prompt.asked.isEmpty());
    ASSERT_TRUE(program->data);
}

class SendWithPanes : public SendFixture {
protected:
    bool realPanes() const override { return true; }
    int TreeCount(const QByteArray& folder)
    {
        FolderTreeModel* tree = main->folderTreeModel();
        return tree->count(tree->indexOfFolder(folder));
    }
};

TEST_F(SendWithPanes, TheTreeAndTheListFollowSendAll)
{
    SmtpTestServer server;
    const TMailAccount work = StartWork(server, Refusing("nobody@x.org"));
    for (const QByteArray& f : {QByteArray("Inbox\\"), QByteArray("Sent\\"), QByteArray("To Send\\")}) {
        TFolder folder;
        folder.FolderPath = f;
        ASSERT_TRUE(program->data->folderSettings->SaveFolderSettings(folder));
    }
    StoreInOutbox(work, "bob@x.org", "Goes out");
    StoreInOutbox(work, "nobody@x.org", "Stays");
    program->hooks.rebuildFolderTree();
    program->hooks.showFolderMails("To Send\\");
    ASSERT_EQ(main->messageListModel()->count(), 2);
    EXPECT_EQ(TreeCount("To Send\\"), 2);  // a to-send folder counts every mail

    ASSERT_TRUE(controller->StartSendAll());
    ASSERT_TRUE(WaitUntil([&] { return !controller->SendAllRunning(); }, 60000));
    EXPECT_EQ(main->messageListModel()->count(), 1);
    EXPECT_EQ(TreeCount("To Send\\"), 1);
    EXPECT_EQ(main->statusPanel(0), QStringLiteral("1 eMails"));

    // An editor's mail sent while its sent folder is shown appears in the list.
    program->hooks.showFolderMails("Sent\\");
    ASSERT_EQ(main->messageListModel()->count(), 1);
    StandInEditor editor(*controller);
    editor.send(EditorMail("Work", "ann@x.org", "Fresh"));
    ASSERT_TRUE(WaitUntil([&] { return editor.ended; }));
    ASSERT_TRUE(editor.outcome.succeeded) << editor.outcome.status.toStdString();
    EXPECT_EQ(main->messageListModel()->count(), 2);
}

TEST(SendProgress, MaximaOfBothSends)
{
    EXPECT_EQ(EditorSendProgressMaximum(1000), 1205);  // 1004 and a fifth of it
    EXPECT_EQ(EditorSendProgressMaximum(0), 5);
    EXPECT_EQ(StoredSendProgressMaximum(1000), 1200);
    EXPECT_EQ(StoredSendProgressMaximum(3), 4);
}

TEST(StoredCopy, KeepsBccForTheStoreAndHidesItOnTheWire)
{
    TMailAccount a;
    a.AccountName = "Work";
    a.MailAddress = "alice@work.org";
    OutgoingMailInput in;
    in.to = "ann@x.org";
    in.cc = "cc@x.org";
    in.bcc = "b1@z.org; Two <b2@z.org>";
    in.subject = "s";
    in.plainLines = {"text", ".dot"};
    in.account = a;
    PreparedMail p = PrepareOutgoingMail(in, OutgoingMailOptions());
    ASSERT_TRUE(p.status.isEmpty());
    const QByteArray wire = p.message->toBytes();
    const QByteArray stored = p.message->toStoredBytes();
    EXPECT_FALSE(wire.contains("b1@z.org"));
    EXPECT_FALSE(wire.contains("Bcc"));
    EXPECT_TRUE(stored.contains("Bcc: b1@z.org, Two <b2@z.org>")) << stored.constData();

    // Read back as a later send reads it: the envelope again holds every recipient.
    const std::unique_ptr<OutgoingMessage> again = OutgoingMessage::fromStored(stored);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->envelopeFrom, "alice@work.org");
    EXPECT_EQ(again->recipients(), (QList<QByteArray>{"ann@x.org", "cc@x.org", "b1@z.org", "b2@z.org"}));
    EXPECT_FALSE(again->toBytes().contains("b1@z.org"));
    EXPECT_TRUE(again->toBytes().contains("\r\n.dot\r\n"));
    EXPECT_TRUE(again->toStoredBytes().contains("Bcc:"));
    EXPECT_FALSE(OutgoingMessage::fromStored(QByteArray()) && !OutgoingMessage::fromStored(QByteArray())->envelopeFrom.isEmpty());
}

}  // namespace
