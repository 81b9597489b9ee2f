// The read-receipt question's Yes: the confirmation goes out on the answer worker to a real SMTP
// server on loopback; a send that fails puts the request back.
#include "core/profile/mail_state.h"
#include "core/state/app_state.h"
#include "support/servers.h"
#include "support/test_paths.h"
#include "transport/send/net_smtp_session.h"
#include "transport/send/receipt_on_worker.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

const QByteArray kRequest = "ID7\r\nbob@x.org\r\nHello\r\nme@work.org\r\n";

TEST(ReceiptOnWorker, YesSendsOnTheWorkerAndAFailedSendAsksAgain)
{
    test::SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    test::ScratchHome home;
    home.write("P/ReceiptAddr.dat", kRequest);
    AppState app;
    MailStateRegistries registries(home.file("P"), app.locks);
    ASSERT_TRUE(registries.Load());

    TMailAccount account;
    account.AccountName = "Work";
    account.DisplayName = "Me";
    account.MailAddress = "me@work.org";
    account.SmtpHost = "127.0.0.1";
    account.SmtpPort = server.port();
    account.TimeOut = 20000;
    bool accountKnown = true;
    AnswerEnvironment env;
    env.send.newSession = NetSmtpSessionFactory();
    env.receiptTemplate = [] { return QByteArray("Read: [%Subject%]\r\n"); };
    env.accountByAddress = [&](const QByteArray& address, TMailAccount& a) {
        if (!accountKnown || address != "me@work.org")
            return false;
        a = account;
        return true;
    };
    AnswerWorker worker;
    const ReceiptSendHook hook = ReceiptSenderOnWorker(worker, env, registries);
    FixedAnswerPrompt yes(PromptAnswer::Yes);

    // Sent: the request is gone at once, from the list and from the file.
    ReceiptResult r = registries.CheckReceiptRequest("ID7", "\"Bob\" <Bob@x.org>", "Hello", "me@work.org", yes, hook);
    EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
    EXPECT_TRUE(r.save.ok);
    worker.waitIdle();
    ASSERT_TRUE(server.waitForMessages(1));
    ASSERT_EQ(server.received()[0].rcptTos.size(), 1);
    EXPECT_EQ(server.received()[0].rcptTos[0].toLower(), "bob@x.org");
    EXPECT_TRUE(server.received()[0].data.contains("Read: Hello"));
    EXPECT_TRUE(registries.receiptLines().isEmpty());
    EXPECT_EQ(home.read("P/ReceiptAddr.dat"), QByteArray());

    // No account can send it: once the worker is done the request is back, and the next opening
    // of the mail asks again.
    ASSERT_TRUE(registries.AddReceiptRequest("ID8", "bob@x.org", "Again", "me@work.org").ok);
    accountKnown = false;
    r = registries.CheckReceiptRequest("ID8", "bob@x.org", "Again", "me@work.org", yes, hook);
    EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
    worker.waitIdle();
    EXPECT_EQ(registries.receiptLines(), ByteLines({"ID8", "bob@x.org", "Again", "me@work.org"}));
    EXPECT_EQ(home.read("P/ReceiptAddr.dat"), "ID8\r\nbob@x.org\r\nAgain\r\nme@work.org\r\n");
    accountKnown = true;
    r = registries.CheckReceiptRequest("ID8", "bob@x.org", "Again", "me@work.org", yes, hook);
    EXPECT_EQ(r.outcome, ReceiptOutcome::Sent);
    worker.waitIdle();
    ASSERT_TRUE(server.waitForMessages(2));
    EXPECT_TRUE(registries.receiptLines().isEmpty());
}

}  // namespace
