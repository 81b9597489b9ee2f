/*
 * Builds a scratch profile on disk, logs a Program into it and gives the tests short ways to store
 * mails, select rows and find controls. The constructor only fills settings and templates in
 * memory, so a test can change them before start() writes them out and brings the program up. The
 * helpers reach through the program pointer, which is null until start() has made it. Mails go
 * into the store first; refresh() then rebuilds the tree and the list, and the selection and id
 * helpers work on that list.
 */
#pragma once
// A small profile and the program logged into it, its main window shown offscreen: two accounts,
// the folders Inbox, Work, Deleted, Sent, Outbox and Spam, two templates, and mails stored through
// the store. The mail check the keys start is recorded.

#include "browser/browser_test_util.h"
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/mail_state.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "mainwindow/list/message_list_model.h"
#include "mainwindow/search/mail_search.h"
#include "support/program_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "support/test_profile.h"
#include "ui/compose/editor_window.h"
#include "ui/compose/editor_windows.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_commands.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

// GoogleTest finds these printers by argument-dependent lookup, so they stand in the global
// namespace beside the Qt types. The quotes keep an empty text or trailing blanks visible in a
// failure message.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vexo::test {

struct CommandsFixture {
    static constexpr const char* kUser = "anna";

    // The program is built on app and desktop and holds pointers to prompt and dialogs, so all of
    // these are declared before it and outlive it.
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    Settings settings;
    QList<QByteArray> templates;  // Template.dat as lines

    // What the check at start was asked.
    QStringList seamCalls;

    CommandsFixture()
    {
        // profile() is built from app.dataRoot and the defaults from app.programFolder, so app has
        // to be prepared before either is used.
        PrepareProgramFolders(app, home);
        QDir().mkpath(profile());
        settings = Settings::Defaults(app.programFolder);
        settings.showTipOfTheDay = false;
        settings.scanStoreAtStart = false;
        // Folder paths end in one backslash, doubled here by the C++ literal. Lookups by folder
        // need that ending too.
        settings.currentFolder = "Inbox\\";
        settings.autoviewMessage = false;
        // Three entries make one template: the marker line, the name and the text. These six lines
        // are the two templates the menu tests count.
        templates = {"$$$&New Template$$$$&", "Offer", "Our offer: [%Body%]", "$$$&New Template$$$$&", "Re&ply",
                     "Thanks"};
    }
    // settings, templates and seamCalls are declared after program and would be destroyed before
    // it. The reset ends the program first, while the list its mail check hook writes to still
    // exists.
    ~CommandsFixture() { program.reset(); }

    // The path ends in a slash, so file names are appended to it directly.
    QString profile() const { return app.dataRoot + QLatin1Char('/') + QLatin1String(kUser) + QLatin1Char('/'); }
    QByteArray profileFile(const char* name) const { return ReadFile(profile() + QLatin1String(name)); }

    // The test account "Acc" of bob@example.org, and one more with the same folders.
    static TMailAccount Account(const QByteArray& name, const QByteArray& address)
    {
        TMailAccount a = TestAccount();
        a.AccountName = name;
        a.MailAddress = address;
        return a;
    }

    // The profile's files, then the login through both phases with the windows the commands use.
    void start()
    {
        // The files have to be on disk before the program starts. ASSERT macros leave the function
        // with a plain return, which is why start() returns void.
        ASSERT_TRUE(SaveSettings(profile(), settings));
        ByteLines accounts = AccountStore::AccountToLines(Account("Work & Play", "play@example.net"));
        accounts += AccountStore::AccountToLines(Account("Acc", "bob@example.org"));
        ASSERT_TRUE(WriteLineFileAtomic(profile() + QLatin1String(kMailAccountFile), accounts));
        ASSERT_TRUE(WriteLineFileAtomic(profile() + QStringLiteral("Template.dat"), templates));
        {
            // The block ends this store's life before the program is created on the same profile.
            FolderSettingsStore folders(profile() + QLatin1String(kFolderSettingsFile));
            for (const char* f : {"Inbox\\", "Work\\", "Deleted\\", "Sent\\", "Outbox\\", "Spam\\"}) {
                TFolder t;
                t.FolderPath = f;
                ASSERT_TRUE(folders.SaveFolderSettings(t));
            }
        }
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        // Answers the login at once with success for kUser, whose folder the constructor made.
        // Like the prompt and the dialogs, the hook must be set before StartProgram runs.
        program->hooks.loginUser = [](AppState&, const QString&) {
            return LoginOutcome{true, QString::fromLatin1(kUser), QByteArray()};
        };
        recordSeams();
        // The windows are created up front under these names, and the tests fetch them again with
        // program->window<>() by the same names.
        for (const char* name : {"Form1", "Form22", "Form24", "Form15", "Form23", "Form26", "Form9", "Form6", "Form8",
                                 "VEditor", "Form10", "Form16", "Form2"})
            program->createWindow(QString::fromLatin1(name));
        main()->resize(1100, 720);
        // A child widget counts as visible only when its window is shown, so the main window is up
        // before a test asks for isVisible().
        main()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main()));
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        QCoreApplication::processEvents();
    }

    void recordSeams()
    {
        // Only notes the call instead of checking mail. A key that fires twice leaves two entries,
        // so comparing the whole list finds it.
        program->hooks.startMailCheck = [this] { seamCalls << QStringLiteral("auto check"); };
    }

    // Stores a mail (its body a parsable message) and shows the shown folder's list again.
    MailKey store(const QByteArray& id, double date, const QByteArray& folder, const QByteArray& from,
                  const QByteArray& subject, const QByteArray& body = "Hello there.", bool unread = false)
    {
        TMailFile m;
        m.MailId = id;
        m.MailDate = date;
        m.Folder = folder;
        m.FromAddress = from;
        m.ToAddress = "bob@example.org";
        m.Subject = subject;
        m.Account = "Acc";
        m.Charset = "utf-8";
        // The headers repeat the sender and subject of the index fields above, so list and source
        // agree. The empty line before the body ends the headers.
        const QByteArray source = "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject
            + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
        storeSource(m, source);
        // The unread entry is added before refresh(), so the rebuilt tree and list already take it
        // into account.
        if (unread)
            EXPECT_TRUE(program->data->registries->AddUnreadEntry(m));
        refresh();
        return MailKey::of(m);
    }
    // Stores `mail` with that source as it is kept (without refreshing the list).
    void storeSource(TMailFile& mail, const QByteArray& source)
    {
        // The append gets the mail by reference and comes first, so whatever it fills in is there
        // when the head goes into the index. The index lock is taken only for the insert.
        MailStore& s = *program->data->mailStore;
        EXPECT_TRUE(s.AppendStreamToMailDat(mail, source));
        LockGuard guard(program->session->locks().mailIndex);
        s.InsertMailHead(mail, IndexSave::None);
    }
    void refresh()
    {
        panes()->RebuildFolderTree();
        panes()->ShowFolderMails(panes()->currentFolder());
        QCoreApplication::processEvents();
    }

    // The editor windows shown now, in the order they were opened (slot order), and what each
    // shows: its subject and the mail it answers.
    QList<EditorWindow*> shownEditors() const
    {
        // Editors that exist but are hidden are skipped, and a null result from FindEditorWindows
        // gives an empty list.
        QList<EditorWindow*> shown;
        if (EditorWindows* e = FindEditorWindows(*program))
            for (QWidget* w : e->windows())
                if (auto* editor = qobject_cast<EditorWindow*>(w); editor && editor->isVisible())
                    shown << editor;
        return shown;
    }
    QStringList shownEditorSubjects() const
    {
        QStringList subjects;
        for (EditorWindow* w : shownEditors())
            subjects << w->subjectBox()->text();
        return subjects;
    }
    void closeEditors()
    {
        // The loop walks a list made before the first close, so closing a window does not change
        // what is being walked.
        for (EditorWindow* w : shownEditors())
            w->close();
        QCoreApplication::processEvents();
    }

    MainWindow* main() const { return program->mainWindow(); }
    MailPanes* panes() const { return program->mailPanes(); }
    MainWindowCommands* commands() const { return program->mainCommands(); }
    MessageListModel& list() const { return *main()->messageListModel(); }
    ReadingPane* pane() const { return main()->findChild<ReadingPane*>(); }
    QAction* action(const char* name) const { return main()->action(QString::fromLatin1(name)); }
    // Gives null for a name that is no tool button, which is how run() in the command tests tells
    // buttons from menu items.
    QToolButton* button(const char* name) const { return main()->toolButton(QString::fromLatin1(name)); }
    QMenu* menu(const char* name) const { return main()->menu(QString::fromLatin1(name)); }

    QList<QByteArray> listIds() const
    {
        QList<QByteArray> ids;
        for (int r = 0; r < list().count(); ++r)
            ids << list().row(r).fieldBytes(MailListRow::Id);
        return ids;
    }
    void select(const QList<QByteArray>& ids)
    {
        // The old selection goes first, so an empty list of ids simply selects nothing. The order
        // of the ids has no effect on the order of the rows.
        MessageListView* view = main()->messageList();
        view->clearSelection();
        for (const QByteArray& id : ids)
            view->selectionModel()->select(list().index(list().findRow(id), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QByteArray folderOf(const QByteArray& id) const
    {
        // Compares field 6 of each index line with the id and returns field 5, the folder, under
        // the index lock. An id that is not in the index gives an empty array, which the delete
        // test reads as gone for good.
        MailStore& s = *program->data->mailStore;
        LockGuard g(s.locks().mailIndex);
        for (int i = 0; i < s.mailHeadCount(); ++i)
            if (s.MailHeadLine(s.mailHeadAt(i), 6) == id)
                return s.MailHeadLine(s.mailHeadAt(i), 5);
        return QByteArray();
    }
};

}  // namespace vexo::test
