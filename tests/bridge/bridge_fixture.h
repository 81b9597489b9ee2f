/*
 * Sets up everything a bridge test needs on disk and then drives a whole Program through its
 * widgets. The constructor builds the program and its windows, makeProfile() writes a user's
 * files, and login() runs the start-up that reads them, so they are called in that order. The user
 * names in `logins` are shared state: login() adds one, the login hook takes one, and a test that
 * logs out adds the next user itself beforehand. The accessors look their object up in the program
 * on each call.
 */
#pragma once
// A logged-in program with the real main window (tree, list, reading pane), the log window, the
// password window's service, the new-mail pop-up and the check bridge, shown offscreen on a
// scratch data root; accounts and settings are written into the profile before the login. The
// user's questions are answered by a script, the desktop's effects are recorded.

#include "core/base/linefile.h"
#include "core/login/profiles.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_model.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "transport/account/mail_account.h"
#include "ui/dialogs/log_window.h"
#include "ui/mainwindow/check_bridge.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/new_mail_popup.h"
#include "ui/startup/program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace vexo::test {

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    // `done` is asked before the first wait, so a condition that already holds returns without
    // running the event loop.
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    // Asked once more because the last wait may have fulfilled it just as the time ran out. `done`
    // therefore runs at least twice and must bear repeating.
    return done();
}

// Callers change single fields afterwards, such as Protocol to 1 for IMAP or 2 for web mail.
inline TMailAccount PopAccount(const QByteArray& name, quint16 port, const QByteArray& login,
                               const QByteArray& password)
{
    TMailAccount a;
    a.AccountName = name;
    a.MailAddress = login + "@example.org";
    a.Login = login;
    a.Password = password;
    // An empty password also means it is not kept, which is how a test gets the password window to
    // ask for it.
    a.SavePassword = !password.isEmpty();
    a.IncomingHost = "127.0.0.1";
    a.IncomingPort = port;
    a.TimeOut = 30000;
    a.Protocol = 0;
    // Folder paths end in a backslash. This one matches the currentFolder that makeProfile() sets,
    // so fetched mails land in the list shown.
    a.IncomingFolder = "Inbox\\";
    a.SentFolder = "Sent\\";
    a.ToSendFolder = "Outbox\\";
    a.DeletedFolder = "Deleted\\";
    a.SpamFolder = "Spam\\";
    a.TempFolder = "Temp\\";
    a.AutoCheck = true;
    a.LeaveOnServer = true;
    return a;
}

// A plain mail as a server holds it.
inline QByteArray ServerMail(const QByteArray& subject, const QByteArray& from, const QByteArray& body,
                             const QByteArray& date = "Mon, 7 Mar 2005 10:11:12 +0000")
{
    QByteArray id = subject.toLower();
    id.replace(' ', '-');
    QByteArray m = "From: " + from + "\nTo: me@example.org\nSubject: " + subject + "\nDate: " + date +
                   "\nMessage-ID: <" + id + "@example.org>\n\n" + body + "\n";
    // This also converts the body's line ends, so callers pass bare "\n"; a "\r\n" would turn into
    // "\r\r\n".
    m.replace("\n", "\r\n");
    return m;
}

struct BridgeProgram {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    QStringList logins;

    BridgeProgram()
    {
        app.programFolder = home.file(QStringLiteral("program"));
        app.dataRoot = home.file(QStringLiteral("root"));
        QDir().mkpath(app.programFolder + QStringLiteral("/Languages"));
        QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"),
                    app.programFolder + QStringLiteral("/Languages/English.txt"));
        home.write(QStringLiteral("program/sound.mid"), "MThd");
        QDir().mkpath(app.dataRoot);
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        // Each login uses up one name; with none left the hook returns a default LoginOutcome.
        program->hooks.loginUser = [this](AppState&, const QString&) {
            if (logins.isEmpty())
                return LoginOutcome{};
            return LoginOutcome{true, logins.takeFirst(), QByteArray()};
        };
        // popup() and logText() find their windows by these names, so both must stay in the list.
        for (const char* name : {"Form1", "Form26", "Form17", "Form7", "Form9", "Form6", "Form8", "Form23", "MInfo", "InfoForm"})
            program->createWindow(QString::fromLatin1(name));
    }
    ~BridgeProgram()
    {
        // A failed assertion can end a test in the middle of a check, so the worker is joined
        // before the objects it uses go away.
        if (program && program->checkBridge())
            program->checkBridge()->StopAndJoin();
        // `logins` is declared after `program` and would be destroyed first; resetting here keeps
        // it alive for the login hook, which captures `this`.
        program.reset();
    }

    QString profile(const QString& user) const { return app.dataRoot + QLatin1Char('/') + user + QLatin1Char('/'); }

    // The profile of `user` with these accounts and settings (no tips, no store scan, the inbox
    // shown, no automatic check unless `adjust` says so).
    void makeProfile(const QString& user, const QList<TMailAccount>& accounts,
                     const std::function<void(Settings&)>& adjust = {})
    {
        QDir().mkpath(profile(user));
        Settings s = Settings::Defaults(app.programFolder);
        s.showTipOfTheDay = false;
        s.scanStoreAtStart = false;
        s.currentFolder = "Inbox\\";
        // Zero leaves the automatic timer off even with the option on; 5 would give 300000 ms.
        s.checkIntervalMinutes = 0;
        // Runs after the values above and before the save, so the test's choices win.
        if (adjust)
            adjust(s);
        // A failed ASSERT leaves only this function; the calling test runs on, already marked as
        // failed.
        ASSERT_TRUE(SaveSettings(profile(user), s));
        ByteLines lines;
        for (const TMailAccount& a : accounts)
            lines += AccountStore::AccountToLines(a);
        ASSERT_TRUE(WriteLineFileAtomic(profile(user) + QLatin1String(kMailAccountFile), lines));
        // The folders of the accounts, as the accounts window makes them.
        FolderSettingsStore folders(profile(user) + QLatin1String(kFolderSettingsFile));
        // Accounts often share folders, so each path is looked up before it is saved. Three
        // accounts that differ only in one incoming folder give 18 paths, 7 of them distinct.
        for (const TMailAccount& a : accounts)
            for (const QByteArray& f : {a.IncomingFolder, a.SentFolder, a.ToSendFolder, a.DeletedFolder, a.SpamFolder,
                                        a.TempFolder})
                if (!f.isEmpty() && folders.FindFolderSettings(f) < 0) {
                    TFolder t;
                    t.FolderPath = f;
                    ASSERT_TRUE(folders.SaveFolderSettings(t));
                }
    }

    // Logs `user` in through both start-up phases with the main window shown.
    void login(const QString& user)
    {
        logins << user;
        // A second login finds the window already shown and leaves its size alone.
        if (!main()->isVisible()) {
            main()->resize(1100, 700);
            main()->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(main()));
        }
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        QCoreApplication::processEvents();
    }

    MainWindow* main() const { return program->mainWindow(); }
    CheckBridge* bridge() const { return program->checkBridge(); }
    MailPanes* panes() const { return program->mailPanes(); }
    MessageListModel& list() const { return *main()->messageListModel(); }
    FolderTreeModel& tree() const { return *main()->folderTreeModel(); }
    MailStore& store() const { return *program->data->mailStore; }
    QToolButton* checkButton() const { return main()->toolButton(QStringLiteral("ToolButton1")); }
    NewMailPopup* popup() const { return program->window<NewMailPopup>(QStringLiteral("MInfo")); }
    QString logText() const
    {
        auto* log = program->window<LogWindow>(QStringLiteral("Form26"));
        return log ? log->memo()->toPlainText() : QString();
    }
    QString caption(const QByteArray& folder) const { return tree().caption(tree().indexOfFolder(folder)); }
    QStringList subjects() const
    {
        // Rows come in the list's sort order, not in order of arrival.
        QStringList out;
        for (int r = 0; r < list().count(); ++r)
            out << QString::fromUtf8(list().row(r).fieldBytes(MailListRow::Subject));
        return out;
    }

    // Clicks the check button and waits for the check's end.
    bool checkAndWait(int ms = 30000)
    {
        // The end of a check does not mean the list is full: Timer6 still moves queued mails in
        // one a tick, so tests wait for the row count separately.
        bool ended = false;
        auto c = QObject::connect(bridge(), &CheckBridge::checkEnded, [&] { ended = true; });
        checkButton()->click();
        const bool ok = WaitUntil([&] { return ended; }, ms);
        // The lambda refers to the local `ended`, so it must be gone before the return, also after
        // a timeout, when the check may still end later.
        QObject::disconnect(c);
        return ok;
    }
};

}  // namespace vexo::test
