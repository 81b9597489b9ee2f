// The client's daily work end to end in one process, offscreen, against real servers on loopback:
// a profile with a POP3 and an IMAP account on Dovecot and sending over aiosmtpd; a check started
// with the check button fills the message list and the tree; a mail is read in the reading pane;
// a new mail goes out through the send thread into the sent folder; a check with a wrong password
// asks that account only; and the window is closed while a check hangs at a slow server: it
// closes, every mail filed so far is in the store, and no thread is left. A web-mail account on
// the loopback HTTPMail server is checked and sent through from the same window.
#include "bridge_fixture.h"

#include "core/profile/mail_state.h"
#include "support/fake_pop3.h"
#include "support/servers.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/transport/send_controller.h"
#include "ui/widgets/link_text_view.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>

#include <map>

using namespace vexo;
using namespace vexo::test;

namespace {

// Answers the password window by the account that asks.
class PasswordsByAccount : public ScriptedDialogs {
public:
    std::map<QString, PasswordAnswer> answers;
    std::optional<PasswordAnswer> askAccountPassword(const QString& account) override
    {
        passwordAccounts << account;
        const auto it = answers.find(account);
        if (it == answers.end())
            return std::nullopt;
        return it->second;
    }
};

QSet<QByteArray> StoredSubjects(MailStore& store, ProgramLocks& locks, QMap<QByteArray, QByteArray>* folders = nullptr)
{
    QSet<QByteArray> out;
    LockGuard index(locks.mailIndex);
    for (int i = 0; i < store.mailHeadCount(); ++i) {
        TMailFile m;
        store.DecodeMailHead(store.mailHeadAt(i), m);
        out.insert(m.Subject);
        if (folders)
            folders->insert(m.Subject, m.Folder);
    }
    return out;
}

// A plain-text mail to friend@example.org from `account`, as the editor hands it to the send
// thread; returns when the thread has reported it sent.
void SendThroughWindow(SendController& sends, const QByteArray& account, const QByteArray& subject,
                       const QByteArray& text)
{
    EditorSendRequest request;
    request.sentMail.Account = account;
    request.sentMail.ToAddress = "friend@example.org";
    request.sentMail.Subject = subject;
    request.sentMail.Priority = 3;
    request.plainText = true;
    request.plainLines = {text};
    request.htmlLines = {"<p>" + text + "</p>"};
    std::optional<EditorSendOutcome> outcome;
    ASSERT_GE(sends.SendMail(request, [&](const EditorSendOutcome& o) { outcome = o; }), 0);
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_TRUE(outcome->succeeded) << outcome->status.toStdString();
}

int RequestsOf(const HttpMailTestServer& server, const QByteArray& method)
{
    int n = 0;
    for (const HttpMailTestServer::Request& r : server.requests())
        n += r.method == method ? 1 : 0;
    return n;
}

}  // namespace

TEST(EndToEnd, CheckReadSendAskAndCloseDuringACheck)
{
    DovecotServer dovecot;
    dovecot.addUser("popuser", "pw");
    dovecot.addUser("imapuser", "pw");
    dovecot.seed("popuser", "INBOX", ServerMail("Pop one", "Ann <ann@example.org>", "The first pop mail"));
    dovecot.seed("popuser", "INBOX", ServerMail("Pop two", "Ben <ben@example.org>", "The second pop mail"));
    dovecot.seed("imapuser", "INBOX", ServerMail("Imap one", "Cid <cid@example.org>", "An imap mail"));
    dovecot.seed("imapuser", "INBOX", ServerMail("Imap two", "Dan <dan@example.org>", "Another imap mail"));
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    FakeServer slow;
    QList<QByteArray> slowMails;
    for (int i = 1; i <= 3; ++i)
        slowMails << ServerMail("Slow " + QByteArray::number(i), "s@example.org", "slow body");
    ASSERT_TRUE(slow.start(Pop3Script(slowMails, {Rule("^RETR 2$", "", "silent")}))) << slow.error().toStdString();

    BridgeProgram p;
    PasswordsByAccount dialogs;
    p.program->dialogs = &dialogs;
    // Neither account keeps its password: each is asked for it by name.
    TMailAccount pop = PopAccount("Pop Box", dovecot.pop3Port(), "popuser", QByteArray());
    pop.SmtpHost = "127.0.0.1";
    pop.SmtpPort = smtp.port();
    TMailAccount imap = PopAccount("Imap Box", dovecot.imapPort(), "imapuser", QByteArray());
    imap.Protocol = 1;
    imap.IncomingFolder = "Imap\\";
    TMailAccount slowAccount = PopAccount("Slow", slow.port(), "u", "pw");
    slowAccount.AutoCheck = false;
    p.makeProfile("Eve", {pop, imap, slowAccount});
    p.login("Eve");
    dialogs.answers[QStringLiteral("Pop Box")] = PasswordAnswer{"pw", true};
    dialogs.answers[QStringLiteral("Imap Box")] = PasswordAnswer{"pw", false};

    // The check button: both automatic accounts.
    ASSERT_TRUE(p.checkAndWait());
    EXPECT_EQ(QSet<QString>(dialogs.passwordAccounts.begin(), dialogs.passwordAccounts.end()),
              (QSet<QString>{QStringLiteral("Pop Box"), QStringLiteral("Imap Box")}));
    ASSERT_TRUE(WaitUntil([&] { return p.list().count() == 2; }));
    const QStringList rows = p.subjects();
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()), (QSet<QString>{QStringLiteral("Pop one"), QStringLiteral("Pop two")}));
    EXPECT_EQ(p.caption("Inbox\\"), QStringLiteral("Inbox (2)"));
    // The IMAP mailbox got a folder of its own, and the tree shows it with its count.
    EXPECT_EQ(p.caption("Imap\\INBOX\\"), QStringLiteral("INBOX (2)"));

    // Read one: select its row, the reading pane shows its text.
    auto* pane = p.main()->findChild<ReadingPane*>();
    ASSERT_TRUE(pane);
    const int row = p.subjects().indexOf(QStringLiteral("Pop two"));
    p.main()->messageList()->selectionModel()->select(p.list().index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(WaitUntil([&] { return pane->textView()->toPlainText().contains(QStringLiteral("The second pop mail")); }));

    // A new mail through the send thread: at the server, and its copy in the sent folder.
    SendController* sends = FindSendController(*p.program);
    ASSERT_TRUE(sends);
    SendThroughWindow(*sends, "Pop Box", "Sent from the window", "Hello from the end-to-end test");
    ASSERT_TRUE(smtp.waitForMessages(1));
    EXPECT_TRUE(smtp.received().front().data.contains("Hello from the end-to-end test"));
    EXPECT_EQ(smtp.received().front().rcptTos, QList<QByteArray>{"friend@example.org"});
    QMap<QByteArray, QByteArray> folders;
    StoredSubjects(p.store(), p.app.locks, &folders);
    EXPECT_EQ(folders.value("Sent from the window"), "Sent\\");

    // A wrong password for the IMAP account: it is asked again and fails alone; the POP
    // account's kept password still fetches its new mail.
    dovecot.seed("popuser", "INBOX", ServerMail("Pop three", "Eva <eva@example.org>", "The third pop mail"));
    dovecot.seed("imapuser", "INBOX", ServerMail("Imap three", "Fay <fay@example.org>", "A third imap mail"));
    dialogs.passwordAccounts.clear();
    dialogs.answers[QStringLiteral("Imap Box")] = PasswordAnswer{"wrong", false};
    ASSERT_TRUE(p.checkAndWait());
    EXPECT_EQ(dialogs.passwordAccounts, QStringList{QStringLiteral("Imap Box")});
    ASSERT_TRUE(WaitUntil([&] { return p.list().count() == 3; }));
    EXPECT_TRUE(p.subjects().contains(QStringLiteral("Pop three")));
    EXPECT_EQ(p.caption("Imap\\INBOX\\"), QStringLiteral("INBOX (2)"));
    EXPECT_TRUE(p.logText().contains(QStringLiteral("Imap Box"))) << p.logText().toStdString();

    // The window closed while a check hangs at a slow server (started from the Account menu).
    QAction* slowItem = nullptr;
    for (QAction* a : p.main()->menu(QStringLiteral("Account1"))->actions())
        if (a->text() == QLatin1String("Slow"))
            slowItem = a;
    ASSERT_TRUE(slowItem);
    slowItem->trigger();
    ASSERT_TRUE(WaitForCommand(slow, "RETR 2"));
    EXPECT_FALSE(p.main()->close());  // the check is asked to stop first
    ASSERT_TRUE(WaitUntil([&] { return !p.main()->isVisible(); }, 8000));
    EXPECT_FALSE(p.bridge()->CheckRunning());
    EXPECT_FALSE(sends->SendRunning());
    EXPECT_EQ(p.program->session, nullptr);
    EXPECT_FALSE(slow.commands().contains("DELE 3"));
    EXPECT_FALSE(slow.commands().contains("QUIT"));

    // Nothing is lost: the store read afresh holds every mail filed, with its unread mark.
    ProgramLocks locks;
    MailStore store(p.profile("Eve"), QByteArray(), locks);
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(StoredSubjects(store, locks),
              (QSet<QByteArray>{"Pop one", "Pop two", "Pop three", "Imap one", "Imap two", "Sent from the window",
                                "Slow 3"}));
    MailStateRegistries registries(p.profile("Eve"), locks);
    ASSERT_TRUE(registries.Load());
    // Pop one, Pop three, Imap one, Imap two and Slow 3; Pop two was read in the pane.
    EXPECT_EQ(registries.unreadLines().size(), 4 * 5);
}

// A web-mail account in the same window: the check button fetches its mails over HTTPMail from
// the loopback server, the password asked of that account only, and a new mail through it is
// posted to the server and filed in the sent folder.
TEST(EndToEnd, AWebMailAccountIsCheckedFromTheWindowAndSendsThroughItsServer)
{
    HttpMailTestServer server;
    server.addMail("inbox", "0001.eml", ServerMail("Web one", "Gus <gus@example.org>", "The first web mail"));
    server.addMail("inbox", "0002.eml", ServerMail("Web two", "Hal <hal@example.org>", "The second web mail"));
    ASSERT_TRUE(server.start({"webuser", "webpw", false})) << server.error().toStdString();

    BridgeProgram p;
    PasswordsByAccount dialogs;
    p.program->dialogs = &dialogs;
    TMailAccount web = PopAccount("Web", 0, "webuser", QByteArray());
    web.Protocol = 2;
    web.IncomingHost = server.rootUrl();
    p.makeProfile("Gil", {web});
    p.login("Gil");
    dialogs.answers[QStringLiteral("Web")] = PasswordAnswer{"webpw", true};

    ASSERT_TRUE(p.checkAndWait());
    EXPECT_EQ(dialogs.passwordAccounts, QStringList{QStringLiteral("Web")});
    QMap<QByteArray, QByteArray> folders;
    EXPECT_EQ(StoredSubjects(p.store(), p.app.locks, &folders), (QSet<QByteArray>{"Web one", "Web two"}))
        << p.logText().toStdString();
    EXPECT_EQ(folders.value("Web one"), "Inbox\\Inbox\\");
    // The web folder's mails are in the tree under the incoming folder, counted unread.
    ASSERT_TRUE(WaitUntil([&] { return p.caption("Inbox\\Inbox\\") == QStringLiteral("Inbox (2)"); }))
        << p.caption("Inbox\\Inbox\\").toStdString();
    // The login went in the clear over plain HTTP, and the log window says so.
    EXPECT_TRUE(p.logText().contains(QStringLiteral("Basic authentication over plain HTTP"))) << p.logText().toStdString();
    // Left on the server: nothing moved to its deleted folder.
    EXPECT_EQ(RequestsOf(server, "BMOVE"), 0);

    // A second check knows both and files nothing again.
    ASSERT_TRUE(p.checkAndWait());
    EXPECT_EQ(p.store().mailHeadCount(), 2);
    EXPECT_EQ(p.caption("Inbox\\Inbox\\"), QStringLiteral("Inbox (2)"));
    EXPECT_EQ(dialogs.passwordAccounts, QStringList{QStringLiteral("Web")}) << "the session keeps the password";

    // A new mail through the web-mail account: posted to the server, its copy in the sent folder.
    SendController* sends = FindSendController(*p.program);
    ASSERT_TRUE(sends);
    SendThroughWindow(*sends, "Web", "Sent over the web", "Hello over HTTPMail");
    const QList<QByteArray> posted = server.posted();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].contains("RCPT TO:<friend@example.org>")) << posted[0].left(200).constData();
    EXPECT_TRUE(posted[0].contains("Hello over HTTPMail"));
    StoredSubjects(p.store(), p.app.locks, &folders);
    EXPECT_EQ(folders.value("Sent over the web"), "Sent\\");
    EXPECT_EQ(dialogs.passwordAccounts, QStringList{QStringLiteral("Web")}) << "the send used the session's password";
}
