#pragma once
// A program logged in to a scratch profile with the address-book windows made, driven offscreen:
// questions and input boxes answered from a script, the mails the windows open recorded.

#include "core/base/linefile.h"
#include "core/profile/contact_store.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "organizer/contact_book.h"
#include "organizer/mail_groups.h"
#include "support/program_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/organizer/address_book.h"
#include "ui/startup/program.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>

namespace vexo::test {

struct AddressBookProgram {
    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    QStringList logins;
    QList<ContactMailRequest> mails;  // what reached the editor's seam
    std::unique_ptr<Program> program;

    explicit AddressBookProgram(const std::function<void(Settings&)>& adjust = {})
    {
        PrepareProgramFolders(app, home);
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->hooks.loginUser = LoginUsersInTurn(logins);
        for (const char* name : {"Form1", "Form22", "Form11", "Form12", "Form4", "Form5", "IMContacts"})
            program->createWindow(QString::fromLatin1(name));
        book().openNewMail = [this](const ContactMailRequest& r) { mails << r; };
        makeProfile(QStringLiteral("ann"), adjust);
        login(QStringLiteral("ann"));
    }

    QString profile(const QString& user = QStringLiteral("ann")) const { return app.dataRoot + QLatin1Char('/') + user; }
    void makeProfile(const QString& user, const std::function<void(Settings&)>& adjust = {})
    {
        WriteProfileSettings(profile(user), app.programFolder, adjust);
    }
    void login(const QString& user)
    {
        logins << user;
        program->StartProgram();
        if (!program->exitRequested())
            program->FinishStartup();
    }

    AddressBook& book() { return program->addressBook(); }
    ContactBook& contacts() { return *book().contacts(); }
    template <class W> W* window(const char* name) { return program->window<W>(QString::fromLatin1(name)); }

    // Contact.dat as a second reader finds it.
    QList<ContactRecord> fileRecords(const QString& user = QStringLiteral("ann")) const
    {
        ContactStore reader(profile(user), QByteArray());
        QList<ContactRecord> records;
        if (reader.Open())
            reader.Walk(records);
        return records;
    }
    ByteLines fileLines(const QString& name) const
    {
        ByteLines lines;
        ReadLineFile(profile() + QLatin1Char('/') + name, lines);
        return lines;
    }
};

// Runs `step` on the modal window once the next modal run has begun. A dialog that `step` left
// open (a failed expectation) is closed, so that the test goes on.
inline void WhenModal(std::function<void(QWidget* modal)> step)
{
    QTimer::singleShot(0, qApp, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        step(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
}

// A click on the header of `column`.
inline void ClickHeader(QHeaderView* header, int column)
{
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
}

// A double-click on the first cell of `row`: a click, then the second press as a double-click.
inline void DoubleClickRow(QAbstractItemView* view, int row)
{
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Selects exactly `rows` of `view`.
inline void SelectRows(QAbstractItemView* view, const QList<int>& rows)
{
    view->clearSelection();
    for (int r : rows)
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The row of `view` whose first column reads `text` and whose column `column` reads `other`
// (any, when `other` is empty); -1 when none.
inline int RowOf(const QAbstractItemView* view, const QString& text, int column = -1, const QString& other = QString())
{
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == text
            && (column < 0 || m->index(r, column).data().toString() == other))
            return r;
    return -1;
}

inline QStringList ColumnTexts(const QAbstractItemView* view, int column)
{
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, column).data().toString();
    return out;
}

}  // namespace vexo::test
