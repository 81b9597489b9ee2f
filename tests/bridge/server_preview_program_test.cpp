// The server preview in the program: "Account (with header)" starts a check whose preview window
// shows the waiting mails of the account (POP3 and IMAP on Dovecot); the mail marked for download
// arrives in the store, the one marked for deletion goes from the server, the third stays.
#include "bridge_fixture.h"

#include "support/servers.h"
#include "transport/check/server_preview.h"
#include "ui/transport/server_preview_window.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace vexo;
using namespace vexo::test;

namespace {

TEST(ServerPreviewProgram, AccountWithHeaderShowsThePreviewAndTheCheckFollowsItsMarks)
{
    DovecotServer dovecot;
    dovecot.addUser("popuser", "pw");
    dovecot.addUser("imapuser", "pw");
    for (const char* user : {"popuser", "imapuser"})
        for (const char* subject : {"Keep this", "Drop this", "Later"})
            dovecot.seed(user, "INBOX", ServerMail(subject, "Ann <ann@example.org>", "text"));
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();

    BridgeProgram p;
    p.program->createWindow(QStringLiteral("emPrw"));
    auto* preview = p.program->window<ServerPreviewWindow>(QStringLiteral("emPrw"));
    ASSERT_TRUE(preview);
    preview->keepAliveTimer()->setInterval(100);
    TMailAccount pop = PopAccount("Pop Box", dovecot.pop3Port(), "popuser", "pw");
    TMailAccount imap = PopAccount("Imap Box", dovecot.imapPort(), "imapuser", "pw");
    imap.Protocol = 1;
    imap.IncomingFolder = "Imap\\";
    p.makeProfile("Eve", {pop, imap});
    p.login("Eve");

    for (const char* account : {"Pop Box", "Imap Box"}) {
        SCOPED_TRACE(account);
        QAction* item = nullptr;
        for (QAction* a : p.main()->menu(QStringLiteral("Accountwithheader1"))->actions())
            if (a->text() == QLatin1String(account))
                item = a;
        ASSERT_TRUE(item);
        int rows = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!preview->waiting() || rows)
                return;
            rows = preview->model()->rowCount();
            ServerPreviewModel* m = preview->model();
            m->toggleDownload(1);  // "Drop this": not downloaded, deleted on the server
            m->toggleDelete(1);
            m->toggleDownload(2);  // "Later": left alone
            QTimer::singleShot(350, preview, [preview] { preview->downloadButton()->click(); });
        });
        poll.start();
        bool ended = false;
        auto c = QObject::connect(p.bridge(), &CheckBridge::checkEnded, [&] { ended = true; });
        item->trigger();
        ASSERT_TRUE(WaitUntil([&] { return ended; }, 30000));
        QObject::disconnect(c);
        poll.stop();
        EXPECT_EQ(rows, 3);
        EXPECT_FALSE(preview->isVisible());
        const QByteArray user = QByteArray(account) == "Pop Box" ? "popuser" : "imapuser";
        EXPECT_EQ(dovecot.messageCount(user, "INBOX"), 2) << p.logText().toStdString();
    }
    // Each account delivered only its "Keep this".
    int kept = 0;
    {
        LockGuard index(p.app.locks.mailIndex);
        for (int i = 0; i < p.store().mailHeadCount(); ++i) {
            TMailFile m;
            p.store().DecodeMailHead(p.store().mailHeadAt(i), m);
            EXPECT_EQ(m.Subject, "Keep this");
            ++kept;
        }
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(p.app.pendingServerPreview.get(), nullptr);
}

}  // namespace
