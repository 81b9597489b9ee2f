/*
 * Gives a test one whole program on a scratch folder, logged in as a scripted user. The
 * constructor prepares the folders and connects the recording desktop, the scripted prompt and the
 * hooks to a Program; makeProfile then writes a user's settings, and start logs that user in and
 * creates the windows. writeProfileFile creates no folder, so it needs makeProfile first. What the
 * program does shows up in prompt, desktop and notifierShown, which the tests read afterwards.
 */
#pragma once
// The program with the calendar windows and the news-feed window made as the program block makes
// them, logged in as a scripted user on a scratch data root.

#include "core/base/linefile.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "organizer/calendar_store.h"
#include "support/program_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/icons/image_strips.h"
#include "ui/organizer/organizer_windows.h"
#include "ui/startup/program.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>

namespace vexo::test {

struct OrganizerProgram {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    QStringList logins;
    int notifierShown = 0;
    // Declared last so that it is destroyed first: it holds pointers and hooks into the members
    // above.
    std::unique_ptr<Program> program;

    static constexpr const char* kTimeFormat = "HH:mm:ss";

    OrganizerProgram()
    {
        InstallIconTheme();
        PrepareProgramFolders(app, home);
        home.write(QStringLiteral("program/sound.mid"), "MThd");
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        // logins is still empty here. start and the tests append names later, so the hook has to
        // work on this very list and not on a copy.
        program->hooks.loginUser = LoginUsersInTurn(logins);
        program->hooks.showNewMailNotifier = [this] { ++notifierShown; };
        program->organizer().setTimeFormat(QString::fromLatin1(kTimeFormat));
    }

    QString profile(const QString& user) const { return app.dataRoot + QLatin1Char('/') + user; }
    void makeProfile(const QString& user, const std::function<void(Settings&)>& adjust = {})
    {
        QDir().mkpath(profile(user) + QStringLiteral("/temp"));
        Settings s = Settings::Defaults(app.programFolder);
        s.showTipOfTheDay = false;
        // Runs after the defaults and the tip switch, so adjust can override both before the
        // settings are saved.
        if (adjust)
            adjust(s);
        SaveSettings(profile(user), s);
    }
    void writeProfileFile(const QString& user, const QString& name, const QByteArray& data)
    {
        QFile f(profile(user) + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
    }
    ByteLines calendarFile(const QString& user) const
    {
        ByteLines lines;
        ReadLineFile(profile(user) + QStringLiteral("/Calendar.dat"), lines);
        return lines;
    }

    // The program block's order: the first windows, phase 1, the calendar windows, the feeds
    // window, phase 2.
    void start(const QString& user)
    {
        logins << user;
        for (const char* name : {"Form1", "Form20"})
            program->createWindow(QString::fromLatin1(name));
        program->StartProgram();
        for (const char* name : {"Form18", "Form19", "Form27"})
            program->createWindow(QString::fromLatin1(name));
        // After a refused login there is no NFForm and no phase 2, so window() must not be relied
        // on for it.
        if (program->exitRequested())
            return;
        program->createWindow(QStringLiteral("NFForm"));
        program->FinishStartup();
    }

    template <class W> W* window(const char* name) const { return program->window<W>(QString::fromLatin1(name)); }
};

// The six lines of an entry as Calendar.dat holds them.
inline ByteLines EntryLines(const QDateTime& start, const QByteArray& title, const QDateTime& end, int kind,
                            const QByteArray& note = QByteArray(), bool remind = true)
{
    // The order is the format: kind 2 becomes the line "2", and an empty note still takes up its
    // own line.
    return {CalendarTimeLine(start), title, CalendarTimeLine(end), QByteArray::number(kind), note,
            remind ? QByteArrayLiteral("True") : QByteArrayLiteral("False")};
}

}  // namespace vexo::test
