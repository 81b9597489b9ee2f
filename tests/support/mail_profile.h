#pragma once
// Window tests over a logged-in profile: the Program with its main window, the user "alice" logged
// in with scripted questions and pickers and a recording desktop, mails stored straight into the
// store, and folder settings. Also the mails such tests store.

#include "core/login/user_data.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "support/program_fixture.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace vexo::test {

// A 1x1 PNG picture.
inline QByteArray OnePixelPng()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// A mail with an HTML body (title "mail"), its picture by content id and a PDF attachment.
inline QByteArray RelatedMail(const QByteArray& from, const QByteArray& extraHtml = QByteArray())
{
    return "From: " + from + "\r\nTo: me@example.org\r\nCc: Carol <carol@example.org>\r\nSubject: Pictures\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><head><title>mail</title></head><body><p id=t>Hello <b>there</b></p><img id=pic src=\"cid:pic1@x\">"
        + extraHtml + "</body></html>\r\n--rel\r\nContent-Type: image/png; name=\"image001.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-ID: <pic1@x>\r\n\r\n" + OnePixelPng().toBase64() +
        "\r\n--rel--\r\n--mix\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        QByteArray("%PDF-1.4 report").toBase64() + "\r\n--mix--\r\n";
}

inline QByteArray PlainMail(const QByteArray& text)
{
    return "From: alice@example.org\r\nTo: me@example.org\r\nSubject: Plain\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n";
}

// A mail with attachments of the given names (each holding its own name as content).
inline QByteArray AttachmentMail(const QList<QByteArray>& names)
{
    QByteArray m = "From: alice@example.org\r\nTo: me@example.org\r\nSubject: Files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nsee the files\r\n";
    for (const QByteArray& name : names) {
        QByteArray quoted = name;
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        m += "--mix\r\nContent-Type: application/octet-stream; name=\"" + quoted + "\"\r\n"
            "Content-Disposition: attachment; filename=\"" + quoted + "\"\r\n\r\ncontent of " + name + "\r\n";
    }
    return m + "--mix--\r\n";
}

class LoggedInProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgramFolders(app, home);
        QDir().mkpath(app.dataRoot + QStringLiteral("/alice"));
        Settings s = Settings::Defaults(app.programFolder);
        s.showTipOfTheDay = false;
        s.currentFolder = "Inbox\\";
        adjustSettings(s);
        ASSERT_TRUE(SaveSettings(app.dataRoot + QStringLiteral("/alice"), s));
        program = std::make_unique<Program>(app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        program->hooks.loginUser = [](AppState&, const QString&) {
            return LoginOutcome{true, QStringLiteral("alice"), QByteArray()};
        };
        beforeMainWindow();
        main = static_cast<MainWindow*>(program->createWindow(QStringLiteral("Form1")));
        ASSERT_TRUE(main);
        beforeLogin();
        if (HasFatalFailure())
            return;
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        main->resize(1000, 760);
        main->show();
    }
    // The settings of alice's Setup.ini before the login reads them.
    virtual void adjustSettings(Settings&) {}
    // Seams the test fills before the main window takes its own.
    virtual void beforeMainWindow() {}
    // The main window exists; nobody is logged in yet.
    virtual void beforeLogin() {}

    QString profile() const { return program->session->dataFolder(); }

    // Stores a mail straight into the store and its index: subject "Subject <n>", the n-th mail
    // stored, dated one day after the one before. The record as the index gives it back.
    TMailFile StoreMail(const QByteArray& source, const QList<QByteArray>& attachments = {},
                        const QByteArray& folder = "Inbox\\", const QByteArray& from = "alice@example.org")
    {
        TMailFile m;
        m.Subject = "Subject " + QByteArray::number(++stored);
        m.ToAddress = "me@example.org";
        m.MailDate = 45000 + stored;
        m.FromAddress = from;
        m.OtherRecipients = "carol@example.org; ";
        m.Account = "Work";
        m.Folder = folder;
        m.MailId = "1000mail" + QByteArray::number(stored);
        // The index lists them in the reverse order of the record's list.
        for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
            m.Attachments.append(*it);
        MailStore& store = *program->data->mailStore;
        EXPECT_TRUE(store.AppendStreamToMailDat(m, source));
        {
            LockGuard guard(program->session->locks().mailIndex);
            store.InsertMailHead(m, IndexSave::None);
        }
        std::reverse(m.Attachments.begin(), m.Attachments.end());
        return m;
    }

    void SetFolder(const QByteArray& path, bool links, bool attachments = true)
    {
        TFolder f;
        f.FolderPath = path;
        f.AllowUrls = links;
        f.AllowAttachments = attachments;
        ASSERT_TRUE(program->data->folderSettings->SaveFolderSettings(f));
    }

    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    MainWindow* main = nullptr;
    int stored = 0;
};

}  // namespace vexo::test
