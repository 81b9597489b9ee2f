// The read-receipt question end to end: the request from ReceiptAddr.dat, the user's answer, the
// confirmation sent to a real SMTP server (aiosmtpd on loopback) for the account found in
// MailAccount.dat, and the request removed only once the mail went out.

#include "core/profile/account_store.h"
#include "core/profile/mail_state.h"
#include "core/profile/option_lists.h"
#include "core/profile/receipt_hook.h"
#include "core/state/locks.h"
#include "core/texts/message_texts.h"
#include "support/servers.h"
#include "support/test_paths.h"
#include "transport/send/auto_answer.h"
#include "transport/send/net_smtp_session.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Stands in for the user: says yes without showing anything and counts the questions, so the test
// can tell how often one was put.
class YesPrompt : public UserPrompt {
public:
    PromptAnswer ask(const QString&, PromptButtons) override
    {
        ++asked;
        return PromptAnswer::Yes;
    }
    int asked = 0;
};

}  // namespace

TEST(ReceiptSend, YesSendsOneConfirmationToTheSenderAndRemovesTheRequest)
{
    InitMessageTexts();
    test::SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    test::ScratchHome home;
    ProgramLocks locks;
    AccountStore accounts(home.file("MailAccount.dat"), locks.accountStore);
    TMailAccount work;
    work.AccountName = "Work";
    work.DisplayName = "Me";
    work.MailAddress = "me@work.org";
    work.SmtpHost = "127.0.0.1";
    work.SmtpPort = server.port();
    work.TimeOut = 20000;
    ASSERT_TRUE(accounts.SaveAccount(work));

    AnswerEnvironment env;
    env.send.newSession = NetSmtpSessionFactory();
    env.receiptTemplate = [] { return BuiltInReceiptTemplate().toUtf8(); };
    env.accountByAddress = [&](const QByteArray& address, TMailAccount& a) {
        return accounts.GetAccountByAddress(address, a);
    };
    env.accountByName = [&](const QByteArray& name, TMailAccount& a) { return accounts.GetAccountByName(name, a); };

    MailStateRegistries registries(home.path(), locks);
    ASSERT_TRUE(registries.AddReceiptRequest("ID7", "bob@x.org", "Hello", "me@work.org"));
    YesPrompt yes;
    const ReceiptResult r = registries.CheckReceiptRequest("ID7", "\"Bob\" <Bob@X.org>", "Hello", "me@work.org", yes,
                                                           MakeReceiptSendHook(env));
    EXPECT_EQ(r.outcome, ReceiptOutcome::Sent) << r.sendStatus.toStdString();
    EXPECT_TRUE(registries.receiptLines().isEmpty());
    EXPECT_EQ(home.read("ReceiptAddr.dat"), "");
    ASSERT_TRUE(server.waitForMessages(1));
    const auto received = server.received();
    // A fatal check, since the lines below index the first message; it also rules out a second
    // confirmation for the same answer.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].rcptTos, QList<QByteArray>{"bob@x.org"});
    EXPECT_TRUE(received[0].data.contains("MessageId: ID7"));
    EXPECT_TRUE(received[0].data.contains("Confirmation: Hello"));

    // With the server gone the request stays for the next opening of the mail.
    server.stop();
    ASSERT_TRUE(registries.AddReceiptRequest("ID8", "bob@x.org", "Again", "me@work.org"));
    const ReceiptResult failed = registries.CheckReceiptRequest("ID8", "bob@x.org", "Again", "me@work.org", yes,
                                                                MakeReceiptSendHook(env));
    EXPECT_EQ(failed.outcome, ReceiptOutcome::SendFailed);
    EXPECT_FALSE(failed.sendStatus.isEmpty());
    // One request takes four lines, for its id, sender, subject and account address. Four lines
    // therefore mean that ID8 is still there and that nothing of ID7 came back.
    EXPECT_EQ(registries.receiptLines().size(), 4);
    // The counter runs over both requests: one question for ID7 and one for ID8. The second was
    // asked and answered before the sending failed.
    EXPECT_EQ(yes.asked, 2);
}
