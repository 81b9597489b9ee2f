/*
 * Writes a profile to disk, logs a Program into it, drives the search window with typed keys and
 * clicks, and reads the outcome from the result rows and from the store. A test sets `fill` and
 * any other content first and then calls start(), which writes everything through a store of its
 * own, closes it and logs in, so what the windows show has come from the files. Commands that
 * would open a mail, an editor or a contact are replaced by recorders whose lists the test
 * inspects. The window and store accessors go through `program` and work only after login().
 */
#pragma once
// A profile on disk with mails filed as the check files them, and a program logged into it with
// the main window, the dialogs, the search window and the statistics window made.

#include "core/base/linefile.h"
#include "core/login/profiles.h"
#include "core/profile/mail_state.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "support/test_profile.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/search_window.h"
#include "ui/mainwindow/statistics_window.h"
#include "ui/startup/program.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vexo::test {

// Names the profile folder and is also the user the scripted login reports, so the program opens
// the folder that writeProfile() filled.
inline constexpr const char* kUser = "Anna";

struct SearchUi {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    Settings settings;
    QList<MailKey> shown;
    // The mail and the folder handed over with it, in the order of the requests.
    QList<QPair<MailKey, QByteArray>> viewed;
    QList<int> editorModes;
    QList<QPair<QByteArray, QByteArray>> contacts;
    // Read once, in login(), so it must be set before that.
    bool recordContacts = true;  // false: "Add to contacts" reaches the contact editor

    // The profile's content, written by writeProfile(): folders with settings, the account, and
    // what `fill` puts into the store.
    QList<QByteArray> folders = {"Inbox\\", "Inbox\\Lists\\", "Work\\", "Sent\\", "Deleted\\"};
    // Runs while the store is open and without the mailIndex lock, which bulk() takes itself.
    std::function<void(MailStore&)> fill;
    // Records returned by file() or plain() that are to start as unread; `fill` can add them, as
    // the entries are written after it has run.
    QList<TMailFile> unread;
    int next = 0;

    SearchUi()
    {
        // Must come before profile() is called, which builds its path from dataRoot.
        app.dataRoot = home.file(QStringLiteral("root"));
        settings = PrepareProgramAndProfile(app, home, profile());
    }
    // Members die in reverse order, so the recorder lists, declared after `program`, would go
    // while its windows still hold callbacks into them. Resetting it here ends the program first.
    ~SearchUi() { program.reset(); }

    // Ends in a slash because callers append file names directly.
    QString profile() const { return ProfileFolderPath(app.dataRoot, QString::fromLatin1(kUser)) + QLatin1Char('/'); }

    // Files a message as the check does: the subject decoded from its header, the rest as given.
    TMailFile file(MailStore& store, const QByteArray& raw, const QByteArray& folder = "Inbox\\",
                   const QByteArray& from = "Alice <alice@example.org>", QList<QByteArray> attachments = {},
                   const QByteArray& to = "bob@example.org")
    {
        TMailFile m;
        m.ToAddress = to;
        m.FromAddress = from;
        // Steps of an eighth of a day: the first mail is dated 45000.125, the second 45000.25. A
        // mail filed later is thus newer, which the tests rely on for the order of rows.
        m.MailDate = 45000 + (++next) / 8.0;
        m.Account = "Acc";
        m.Folder = folder;
        m.MailId = "1000<" + QByteArray::number(next) + "@test>";
        m.Attachments = attachments;
        return FileMessage(store, raw, m);
    }
    TMailFile plain(MailStore& store, const QByteArray& subject, const QByteArray& body,
                    const QByteArray& folder = "Inbox\\", const QByteArray& from = "Alice <alice@example.org>",
                    const QByteArray& to = "bob@example.org")
    {
        return file(store,
                    Message("Subject: " + subject + "\r\nContent-Type: text/plain; charset=us-ascii\r\n", body + "\r\n"),
                    folder, from, {}, to);
    }
    // Many small mails quickly: the record and a body as given, without parsing.
    void bulk(MailStore& store, const QByteArray& subject, const QByteArray& body)
    {
        TMailFile m;
        m.Subject = subject;
        m.ToAddress = "bob@example.org";
        m.FromAddress = "alice@example.org";
        // Finer steps than in file(): 12000 mails reach only 45012. Because both share the counter
        // but not the step, filing order is date order only among mails made by the same method.
        m.MailDate = 45000 + (++next) / 1000.0;
        m.Account = "Acc";
        m.Folder = "Inbox\\";
        m.MailId = "2000<" + QByteArray::number(next) + "@test>";
        m.Charset = "us-ascii";
        // The text goes in before the record, so the index does not list a mail whose text is not
        // there yet.
        ASSERT_TRUE(store.AppendStreamToMailDat(m, "Subject: " + subject + "\r\n\r\n" + body));
        LockGuard g(store.locks().mailIndex);
        // No save for each mail; writeProfile() saves the index once after `fill`, which keeps
        // thousands of mails quick.
        store.InsertMailHead(m, IndexSave::None);
    }

    void writeProfile()
    {
        ASSERT_TRUE(SaveSettings(profile(), settings));
        ProgramLocks locks;
        {
            // The block ends this store's life before the program opens its own on the same files.
            MailStore store(profile(), QByteArray(), locks);
            ASSERT_TRUE(store.Open());
            if (fill)
                fill(store);
            {
                // The save needs the index lock; the inner block gives it up again before Close().
                LockGuard g(locks.mailIndex);
                ASSERT_TRUE(store.SaveMailIndex().ok);
            }
            ASSERT_TRUE(store.Close());
        }
        WriteFolderSettings(profile(), folders);
        if (!unread.isEmpty()) {
            MailStateRegistries registries(profile(), locks);
            ASSERT_TRUE(registries.AddUnreadEntries(unread));
        }
        WriteTestAccount(profile());
    }

    // Logs in, with the windows the search and the statistics need.
    void login()
    {
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        // Stands in for the login dialog and reports success at once, so no input is needed.
        program->hooks.loginUser = [](AppState&, const QString&) {
            return LoginOutcome{true, QString::fromLatin1(kUser), QByteArray()};
        };
        // The windows must exist before the callbacks below can be set on them. Form10 is the
        // search window and Form16 the statistics window.
        for (const char* name : {"Form1", "Form22", "Form9", "Form6", "Form8", "Form10", "Form16"})
            program->createWindow(QString::fromLatin1(name));
        main()->showMail = [this](const MailKey& k) { shown << k; };
        search()->commands.openInViewer = [this](const MailKey& k, const QByteArray& f) { viewed.append({k, f}); };
        search()->commands.openEditor = [this](const MailKey&, const QByteArray&, int mode) { editorModes << mode; };
        // When this is skipped, the window keeps its own command and the real contact editor
        // opens.
        if (recordContacts)
            search()->commands.addToContacts = [this](const QByteArray& a, const QByteArray& n) { contacts.append({a, n}); };
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        // Lets events queued during startup run before the test looks at the windows.
        QCoreApplication::processEvents();
    }
    void start()
    {
        writeProfile();
        login();
    }

    MainWindow* main() const { return program->mainWindow(); }
    SearchWindow* search() const { return program->window<SearchWindow>(QStringLiteral("Form10")); }
    StatisticsWindow* statistics() const { return program->window<StatisticsWindow>(QStringLiteral("Form16")); }
    // Looked up on each call; fetch it again after a logout rather than keeping the reference,
    // since the new login has its own store.
    MailStore& store() const { return *program->data->mailStore; }

    // Shows the window, types the words and clicks Search; waits for the search's end.
    void searchWords(const QString& words, bool headersOnly = true, int folderIndex = 0)
    {
        SearchWindow* w = search();
        if (!w->isVisible()) {
            w->showSearch();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        // keyClicks adds to what is in the box, so words of an earlier search must go first.
        w->wordBox()->clear();
        // QTest types ASCII only.
        bool ascii = true;
        for (QChar c : words)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(w->wordBox(), words);
        else
            w->wordBox()->setText(words);
        w->headersOnlyBox()->setChecked(headersOnly);
        // Index 0 is "All"; the folders follow it.
        w->folderBox()->setCurrentIndex(folderIndex);
        QTest::mouseClick(w->searchButton(), Qt::LeftButton);
        waitForSearch();
    }
    void waitForSearch()
    {
        // Keeps the event loop turning while it waits, so that results can reach the window. The
        // limit of a minute leaves room for searches through thousands of texts.
        QTRY_VERIFY_WITH_TIMEOUT(!search()->searchRunning(), 60000);
        // Handles what is still queued when the search reports its end, so rows and status text
        // are settled for the caller.
        QCoreApplication::processEvents();
    }

    // Reads the displayed text in the current sort order, so the result also shows how the rows
    // are sorted.
    QList<QByteArray> rowColumn(int column) const
    {
        QList<QByteArray> out;
        SearchResultsModel& m = search()->model();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, column)).toString().toUtf8();
        return out;
    }
    QList<QByteArray> rowSubjects() const { return rowColumn(SearchResultsModel::SubjectColumn); }
    // Gives -1 when no row has the subject, and the first row when several do.
    int rowOfSubject(const QByteArray& subject) const { return int(rowSubjects().indexOf(subject)); }
    void selectRows(const QList<int>& rows)
    {
        SearchResultsView* list = search()->resultList();
        // Select only adds to a selection, so earlier rows are cleared first; an empty list
        // therefore leaves nothing selected.
        list->clearSelection();
        for (int r : rows)
            list->selectionModel()->select(search()->model().index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The index records of the store, newest first.
    QList<TMailFile> storedMails() const
    {
        QList<TMailFile> out;
        MailStore& s = store();
        // Held for the whole walk, since the records are decoded while the index is being read.
        LockGuard g(s.locks().mailIndex);
        s.ForEachMailHead([&](const MailRecord& r) {
            TMailFile m;
            if (!r.damaged() && s.DecodeMailHead(&r, m))
                out << m;
            // True keeps the walk going, also past a record that was skipped as damaged or could
            // not be decoded.
            return true;
        });
        return out;
    }
    // An empty result means that no readable record has this ID, which is how tests see that a
    // mail was deleted for good.
    QByteArray folderOfStored(const QByteArray& id) const
    {
        for (const TMailFile& m : storedMails())
            if (m.MailId == id)
                return m.Folder;
        return QByteArray();
    }
};

}  // namespace vexo::test
