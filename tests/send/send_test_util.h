#pragma once
// A logged-in program with its main window and send report, SMTP accounts on the loopback
// aiosmtpd, mails put into the to-send folders, and an editor stand-in that uses the send
// controller the way the editor window does.

#include "core/base/daynumber.h"
#include "core/base/dot_stuffing.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/store/mail_store.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/servers.h"
#include "support/test_paths.h"
#include "transport/send/auto_answer.h"
#include "transport/send/outgoing_mail.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/transport/send_controller.h"
#include "ui/transport/send_report_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace vexo::test {

// Polls the condition on the calling thread and runs the event loop in between, because callbacks
// and timers of a send need that loop to be delivered. The condition is tested before the clock,
// so one that already holds succeeds even with ms at 0. A timeout just returns false, so the
// caller has to assert the result.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// What Python's email package reads in a mail: {"headers": {name: [values]}, "parts": [...]}.
inline QJsonObject ParseMail(const ScratchHome& home, const QByteArray& data)
{
    // Numbers the folders parsed1, parsed2 and so on, so that a later call never hands the script
    // the mail of an earlier one.
    static int n = 0;
    const QString folder = home.file(QStringLiteral("parsed%1").arg(++n));
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/m.eml"));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXO_SOURCE_DIR "/tests/transport/parse_mail.py"), folder});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // Output that is not JSON, or has no entry for m.eml, becomes an empty object here, in which
    // MailHeader finds no values.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object()[QStringLiteral("m.eml")].toObject();
}

// Returns the values in their order in the mail, one per occurrence of the header. A missing
// header gives an empty list, which is how the tests check that no Bcc went out. The name must
// match the JSON key exactly, including case.
inline QStringList MailHeader(const QJsonObject& mail, const char* name)
{
    QStringList out;
    for (const QJsonValue& v : mail[QStringLiteral("headers")].toObject()[QLatin1String(name)].toArray())
        out << v.toString();
    return out;
}

// An editor window in miniature: disabled while its mail is sent, closed 500 ms after a
// success, usable again (its panel released) after a failure.
class StandInEditor : public QWidget {
public:
    explicit StandInEditor(SendController& controller) : controller_(controller) {}
    // Stays set after the send has ended, so that a test can check that this panel is gone.
    int slot = -1;
    bool ended = false;
    EditorSendOutcome outcome;
    QTimer closeTimer;   // Timer1 of the editor

    void send(EditorSendRequest request)
    {
        ended = false;
        setEnabled(false);
        closeTimer.setSingleShot(true);
        closeTimer.setInterval(500);
        // A second send on the same editor gets here again; the unique connection keeps the timer
        // from being connected to close twice.
        QObject::connect(&closeTimer, &QTimer::timeout, this, &QWidget::close, Qt::UniqueConnection);
        // The callback holds a bare pointer to this editor, which therefore has to live until the
        // send has ended. It takes the slot from the outcome, so it does not depend on the member
        // having been assigned yet.
        slot = controller_.SendMail(std::move(request), [this](const EditorSendOutcome& o) {
            outcome = o;
            ended = true;
            if (o.succeeded) {
                closeTimer.start();
            } else {
                controller_.ReleasePanel(o.slot);
                setEnabled(true);
                show();
            }
        });
    }

private:
    SendController& controller_;
};

class SendFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgramFolders(app, home);
        // The settings go into the folder of the same user that the login hook below reports, and
        // are written before the program is created.
        ASSERT_TRUE(WriteProfileSettings(app.dataRoot + QStringLiteral("/alice"), app.programFolder,
                                         [](Settings& s) { s.currentFolder = "Inbox\\"; }));
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        program->hooks.loginUser = [](AppState&, const QString&) {
            return LoginOutcome{true, QStringLiteral("alice"), QByteArray()};
        };
        if (!realPanes()) {
            program->hooks.rebuildFolderTree = [this] { ++treeRebuilds; };
            program->hooks.showFolderMails = [this](const QByteArray& folder) { shownFolders << folder; };
        }
        main = static_cast<MainWindow*>(program->createWindow(QStringLiteral("Form1")));
        ASSERT_TRUE(main);
        report = static_cast<SendReportWindow*>(program->createWindow(QStringLiteral("Form17")));
        ASSERT_TRUE(report);
        controller = FindSendController(*program);
        ASSERT_TRUE(controller);
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        // Startup may itself have used the hooks; clearing the records lets a test count just what
        // its own sends cause.
        shownFolders.clear();
        treeRebuilds = 0;
    }

    // Also runs when an ASSERT in SetUp failed, and the controller can then still be null. The
    // servers and editors local to a test are already destroyed by now, while the fixture's
    // members still exist.
    void TearDown() override
    {
        // No send thread outlives the test.
        if (controller)
            controller->StopAndJoin();
        if (controller)
            EXPECT_FALSE(controller->SendRunning());
    }

    // With the folder tree and the message list of the main window at work.
    virtual bool realPanes() const { return false; }

    MailStore& store() { return *program->data->mailStore; }

    // Only fills in the record; AddAccount makes it known to the program. A test can thus store a
    // mail for an account that does not exist. The accounts share one set of folders, so "To
    // Send\\" can hold mails of several.
    TMailAccount SmtpAccount(const QByteArray& name, const QByteArray& address, quint16 port)
    {
        TMailAccount a;
        a.AccountName = name;
        a.DisplayName = "Alice " + name;
        a.MailAddress = address;
        a.SmtpHost = "127.0.0.1";
        a.SmtpPort = port;
        a.TimeOut = 20000;
        a.SavePassword = true;
        a.IncomingFolder = "Inbox\\";
        a.SentFolder = "Sent\\";
        a.ToSendFolder = "To Send\\";
        a.DeletedFolder = "Deleted\\";
        a.SpamFolder = "Spam\\";
        a.TempFolder = "Temp\\";
        return a;
    }

    // The server started and the account "Work" (alice@work.org) sending through it.
    TMailAccount StartWork(SmtpTestServer& server, const SmtpTestServer::Options& options = {})
    {
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
        EXPECT_TRUE(server.start(options)) << server.error().toStdString();
        const TMailAccount work = SmtpAccount("Work", "alice@work.org", server.port());
        AddAccount(work);
        return work;
    }
    static SmtpTestServer::Options Refusing(const QByteArray& recipient)
    {
        SmtpTestServer::Options o;
        o.refuseRecipients = {recipient};
        return o;
    }
    static SmtpTestServer::Options Slow()
    {
        SmtpTestServer::Options o;
        // Far longer than the 5 seconds the stop test allows, so a send that ends in time there
        // was stopped and not merely finished.
        o.dataDelaySeconds = 30;
        return o;
    }

    void AddAccount(const TMailAccount& a)
    {
        ASSERT_TRUE(program->data->accounts->SaveAccount(a));
        // Saving alone does not refresh the session's account lists, so they are rebuilt from the
        // store.
        RebuildAccountLists(*program->data->accounts, program->session->lists(), program->session->locks().folderCounter);
    }

    // An outgoing rule: mails whose text holds `word` move to `folder`.
    void AddMoveRule(const QByteArray& word, const QByteArray& folder)
    {
        ByteLines lines = program->data->filterRules->lines();
        // These six lines form one rule, so their order matters. They are appended to the rules
        // already there.
        lines << "2" << "0" << "1" << word << "1" << folder;
        program->data->filterRules->setLines(lines);
    }

    EditorSendRequest EditorMail(const QByteArray& account, const QByteArray& to, const QByteArray& subject,
                                 const QByteArray& text = "Hello there")
    {
        EditorSendRequest r;
        r.sentMail.Account = account;
        r.sentMail.ToAddress = to;
        r.sentMail.Subject = subject;
        r.sentMail.Priority = 3;
        r.plainText = true;
        r.plainLines = {text, "Regards"};
        r.htmlLines = {"<p>" + text + "</p>"};
        return r;
    }

    // "Save in to send": the mail built as for sending and stored in the account's to-send
    // folder, its Bcc kept for the later send.
    TMailFile StoreInOutbox(const TMailAccount& account, const QByteArray& to, const QByteArray& subject,
                            const QByteArray& bcc = QByteArray(), const QByteArray& text = "Stored text")
    {
        OutgoingMailInput in;
        in.to = to;
        in.bcc = bcc;
        in.subject = subject;
        in.plainLines = {text};
        in.account = account;
        OutgoingMailOptions options;
        options.dataFolder = program->session->dataFolder();
        PreparedMail p = PrepareOutgoingMail(in, options);
        EXPECT_TRUE(p.status.isEmpty()) << p.status.toStdString();
        TMailFile record = p.sentRecord;
        record.Folder = account.ToSendFolder;
        // The date counts in days, so each step is 0.00001 day, or 0.864 seconds. Mails stored
        // later get a growing offset and count as newer, which is why send-all takes "Third"
        // before "First".
        record.MailDate += ++stored / 100000.0;  // distinct keys
        EXPECT_TRUE(FileMailCopy(store(), record, p.message->toStoredBytes()));
        return record;
    }

    // The records of a folder, newest first.
    QList<TMailFile> MailsIn(const QByteArray& folder)
    {
        QList<TMailFile> out;
        // Send threads can change the index during the walk, so the lock is held until the list is
        // complete.
        LockGuard lock(program->session->locks().mailIndex);
        store().ForEachMailHead([&](const MailRecord& r) {
            TMailFile m;
            if (store().DecodeMailHead(&r, m) && m.Folder == folder)
                out << m;
            return true;
        });
        return out;
    }

    QByteArray StoredCopy(const TMailFile& mail)
    {
        QByteArray bytes;
        EXPECT_TRUE(store().LoadMailSourceText(mail, bytes));
        return RemoveDotStuffing(bytes);
    }

    // Members are destroyed in reverse order, so the program goes before the dialogs, prompt,
    // desktop, state and scratch folder it was given. Keep it declared after them.
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    MainWindow* main = nullptr;
    SendReportWindow* report = nullptr;
    SendController* controller = nullptr;
    int treeRebuilds = 0;
    QList<QByteArray> shownFolders;
    int stored = 0;
};

}  // namespace vexo::test
