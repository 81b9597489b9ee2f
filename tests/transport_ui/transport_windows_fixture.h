#pragma once
// A program on a scratch data root with the main window, the accounts window and the two
// filter-rule windows, logged in through a scripted login; the hooks the windows call are
// recorded in `calls`.

#include "core/login/profiles.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (const QString& text : list)
        *os << " \"" << text.toStdString() << '"';
    *os << " }";
}

namespace vexo::test {

// Chooses the entry `text` of a list box as a user's pick does (the box's activated signal).
inline void Choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

struct TransportWindowsFixture {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    QStringList calls;    // the hooks in the order they ran
    QStringList logins;   // the users the scripted login logs in, in turn
    std::unique_ptr<Program> program;

    TransportWindowsFixture()
    {
        app.programFolder = home.file(QStringLiteral("program"));
        app.dataRoot = home.file(QStringLiteral("root"));
        QDir().mkpath(app.programFolder + QStringLiteral("/Languages"));
        QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"),
                    app.programFolder + QStringLiteral("/Languages/English.txt"));
        QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/ServerSettings.dat"),
                    app.programFolder + QStringLiteral("/ServerSettings.dat"));
        QDir().mkpath(app.dataRoot);
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        StartupHooks& h = program->hooks;
        h.loginUser = [this](AppState&, const QString&) {
            if (logins.isEmpty())
                return LoginOutcome{};
            return LoginOutcome{true, logins.takeFirst(), QByteArray()};
        };
        h.rebuildFolderTree = [this] { calls << QStringLiteral("tree"); };
        h.expandFolders = [this](const QStringList& paths) { calls << QStringLiteral("expand ") + paths.join('|'); };
        h.rebuildAccountMenus = [this] { calls << QStringLiteral("menus"); };
        for (const char* name : {"Form1", "Form28", "Form24", "Form15"})
            program->createWindow(QString::fromLatin1(name));
    }
    ~TransportWindowsFixture()
    {
        program.reset();
    }

    QString profile(const QString& user) const { return app.dataRoot + QLatin1Char('/') + user; }
    void makeProfile(const QString& user)
    {
        QDir().mkpath(profile(user));
        Settings s = Settings::Defaults(app.programFolder);
        s.showTipOfTheDay = false;
        ASSERT_TRUE(SaveSettings(profile(user), s));
    }
    // Logs `user` in through both start-up phases; `prepare` may put files into the profile first.
    void login(const QString& user, const std::function<void(const QString& folder)>& prepare = {})
    {
        makeProfile(user);
        if (prepare)
            prepare(profile(user));
        logins << user;
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
    }
    QAction* mainAction(const char* name) const { return program->mainWindow()->action(QString::fromLatin1(name)); }
    QString currentUser() const { return program->userName; }
    QByteArray profileFile(const QString& name) const { return ReadFile(profile(currentUser()) + '/' + name); }

    // The accounts as a fresh store reads them from the user's MailAccount.dat.
    QList<TMailAccount> storedAccounts(const QString& user = QString())
    {
        OrderedLock lock(LockId::AccountStore);
        AccountStore store(profile(user.isEmpty() ? currentUser() : user) + QStringLiteral("/MailAccount.dat"), lock);
        EXPECT_TRUE(store.Load());
        QList<TMailAccount> out;
        for (int i = 0; i <= store.GetAccountMaxIndex(); ++i) {
            TMailAccount a;
            store.GetAccountByIndex(i, a);
            out << a;
        }
        return out;
    }
    QList<QByteArray> storedFolders()
    {
        FolderSettingsStore store(profile(currentUser()) + QStringLiteral("/FolderSettings.dat"));
        EXPECT_TRUE(store.Load());
        return store.ListFolders();
    }
};

}  // namespace vexo::test
