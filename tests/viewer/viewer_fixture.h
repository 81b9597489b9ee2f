#pragma once
// The viewer windows over a logged-in profile: the start-up viewer made, the folders the message
// list is asked to show again recorded, and a viewer waited for until its mail is shown.
#include "../browser/browser_test_util.h"
#include "support/mail_profile.h"
#include "ui/mainwindow/viewer_window.h"

namespace vexo::test {

class ViewerTest : public LoggedInProgramTest {
protected:
    void beforeMainWindow() override
    {
        program->hooks.showFolderMails = [this](const QByteArray& folder) { listed.append(folder); };
    }
    void beforeLogin() override { ASSERT_TRUE(program->createWindow(QStringLiteral("VViewer"))); }
    void SetUp() override
    {
        LoggedInProgramTest::SetUp();
        listed.clear();
    }

    ViewerWindows& viewers() { return program->viewers(); }
    TMailFile Store(const QByteArray& source, const QList<QByteArray>& attachments = {},
                    const QByteArray& folder = "Inbox\\", const QByteArray& from = "alice@example.org")
    {
        return StoreMail(source, attachments, folder, from);
    }

    // Waits until the viewer has shown its mail (its page loaded in the HTML view).
    static ViewerWindow* Shown(ViewerWindow* w)
    {
        return w && WaitFor([&] { return w->mailReady(); }) ? w : nullptr;
    }

    QVariant Js(ViewerWindow* w, const QString& code) { return RunJs(w->browser()->page(), code); }

    QList<QByteArray> listed;
};

}  // namespace vexo::test
