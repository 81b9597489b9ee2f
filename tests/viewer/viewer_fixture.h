#pragma once
// A logged-in profile with the main window, for the viewer windows: mails stored in its store,
// folder settings, and a viewer that is waited for until its mail is shown.
#include "../browser/browser_test_util.h"
#include "core/login/user_data.h"
#include "core/profile/folder_settings.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/viewer_window.h"
#include "ui/startup/program.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace vexo::test {

// A mail with an HTML body, its picture by content id and a PDF attachment.
inline QByteArray RelatedMail(const QByteArray& from, const QByteArray& extraHtml = QByteArray())
{
    return "From: " + from + "\r\nTo: me@example.org\r\nCc: Carol <carol@example.org>\r\nSubject: Pictures\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
        "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><head><title>mail</title></head><body><p id=t>Hello <b>there</b></p><img id=pic src=\"cid:pic1@x\">"
        + extraHtml + "</body></html>\r\n--rel\r\nContent-Type: image/png; name=\"image001.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-ID: <pic1@x>\r\n\r\n" + TinyPng().toBase64() +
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
    for (const QByteArray& name : names)
        m += "--mix\r\nContent-Type: application/octet-stream; name=\"" + name + "\"\r\n"
            "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\ncontent of " + name + "\r\n";
    return m + "--mix--\r\n";
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.programFolder = home.file(QStringLiteral("program"));
        app.dataRoot = home.file(QStringLiteral("root"));
        QDir().mkpath(app.programFolder + QStringLiteral("/Languages"));
        QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"),
                    app.programFolder + QStringLiteral("/Languages/English.txt"));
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
        program->hooks.showFolderMails = [this](const QByteArray& folder) { listed.append(folder); };
        main = static_cast<MainWindow*>(program->createWindow(QStringLiteral("Form1")));
        ASSERT_TRUE(main);
        ASSERT_TRUE(program->createWindow(QStringLiteral("VViewer")));
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        listed.clear();
        main->resize(900, 700);
        main->show();
    }
    virtual void adjustSettings(Settings&) {}

    QString profile() const { return program->session->dataFolder(); }
    ViewerWindows& viewers() { return program->viewers(); }

    TMailFile Store(const QByteArray& source, const QList<QByteArray>& attachments = {},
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
        for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
            m.Attachments.append(*it);
        MailStore& store = *program->data->mailStore;
        EXPECT_TRUE(store.AppendStreamToMailDat(m, source));
        LockGuard guard(program->session->locks().mailIndex);
        store.InsertMailHead(m, IndexSave::None);
        // The index gives them back in the order of the record.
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

    // Waits until the viewer has shown its mail (its page loaded in the HTML view).
    static ViewerWindow* Shown(ViewerWindow* w)
    {
        return w && WaitFor([&] { return w->mailReady(); }) ? w : nullptr;
    }

    QVariant Js(ViewerWindow* w, const QString& code) { return RunJs(w->browser()->page(), code); }

    ScratchHome home;
    AppState app;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    MainWindow* main = nullptr;
    QList<QByteArray> listed;
    int stored = 0;
};

}  // namespace vexo::test
