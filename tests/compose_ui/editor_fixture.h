/*
 * Builds on the send fixture: SetUp creates the editor window, fetches the editor list from the
 * program and then shows the main window, so that the tests can click its buttons. A typical test
 * stores a mail with StoreAndSelect or clicks a main-window button, takes the window from
 * LastEditor and waits on Ready before it touches the page. Typing goes through real key events,
 * while selections and page checks run as script in the editor's page. Page results come back
 * asynchronously, so the helpers wait or settle before they return.
 */
#pragma once
// A logged-in program with its main window (tree and list at work), the send report and the
// editors, an SMTP account on the loopback aiosmtpd, and the helpers that drive an editor window
// as the user does: waiting for its body, typing, selecting a word, reading its document.

#include "../browser/browser_test_util.h"
#include "../send/send_test_util.h"
#include "ui/compose/editor_window.h"
#include "ui/compose/editor_windows.h"
#include "ui/compose/html_editor.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/message_list_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

namespace vexo::test {

class EditorFixture : public SendFixture {
protected:
    void SetUp() override
    {
        SendFixture::SetUp();
        ASSERT_TRUE(program->createWindow(QStringLiteral("VEditor")));
        editors = FindEditorWindows(*program);
        ASSERT_TRUE(editors);
        main->resize(900, 600);
        main->show();
    }
    bool realPanes() const override { return true; }

    // A received mail in the Inbox, shown in the list and selected there.
    MailKey StoreAndSelect(const QByteArray& source, const QByteArray& subject, const QByteArray& mailId,
                           const QList<QByteArray>& attachments = {})
    {
        TMailFile m;
        m.Subject = subject;
        m.ToAddress = "alice@work.org";
        // The counter goes up by one before it is added, so mails stored in one test get rising
        // dates.
        m.MailDate = 45000 + (++stored);
        m.FromAddress = "\"bob\" <bob@example.org>";
        m.Account = "Work";
        m.Folder = "Inbox\\";
        m.MailId = mailId;
        m.IsHtml = source.contains("text/html");
        m.OtherRecipients = "carol@example.org; ";
        // The names are appended back to front: {"a", "b"} is stored as b, a.
        for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
            m.Attachments.append(*it);
        EXPECT_TRUE(store().AppendStreamToMailDat(m, source));
        {
            // The index lock covers just the insert and is released before the folder is shown.
            LockGuard guard(program->session->locks().mailIndex);
            store().InsertMailHead(m, IndexSave::None);
        }
        program->hooks.showFolderMails("Inbox\\");
        main->messageList()->selectOnlyRow(0);
        return MailKey::of(m);
    }

    EditorWindow* LastEditor() const
    {
        // The search runs from the highest slot down and skips null and hidden windows. The result
        // is the highest visible slot, which is not the newest window when a lower slot has been
        // reused.
        for (int i = editors->count() - 1; i >= 0; --i)
            if (EditorWindow* w = editors->window(i); w && w->isVisible())
                return w;
        return nullptr;
    }

    static bool Ready(EditorWindow* w)
    {
        // A null window gives false at once, so a test can pass LastEditor() straight in. A window
        // whose browser does not exist yet is waited for.
        return w && WaitFor([&] { return w->existingBrowser() && w->existingBrowser()->documentReady(); });
    }

    static QVariant Js(EditorWindow* w, const QString& code) { return RunJs(w->browser()->page(), code); }

    static QString Document(EditorWindow* w)
    {
        QString html;
        bool done = false;
        // The source arrives through a callback, so the flag tells an empty document from an
        // answer still to come. If the wait runs out, the result is an empty string.
        w->documentSource([&](const QString& s) {
            html = s;
            done = true;
        });
        WaitFor([&] { return done; });
        return html;
    }

    static QWidget* BodyInput(EditorWindow* w)
    {
        HtmlEditorView* view = w->browser();
        // Key events have to reach the widget that takes the page's input, which is the view's
        // focus proxy or, without one, its first child widget.
        return view->focusProxy() ? view->focusProxy() : view->findChild<QWidget*>();
    }

    static void Type(EditorWindow* w, const QString& text)
    {
        QTest::keyClicks(BodyInput(w), text);
        Settle(150);
    }

    // Selects the first occurrence of `word` in the body's text.
    static bool SelectWord(EditorWindow* w, const QString& word)
    {
        // The word is placed between double quotes in the script, so it must hold no quote or
        // backslash. It must also lie within one text node: a word split by a tag is not found and
        // gives false.
        return Js(w, QStringLiteral(
            "(function(word){var t=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),n;"
            "while((n=t.nextNode())){var i=n.data.indexOf(word);if(i>=0){var r=document.createRange();"
            "r.setStart(n,i);r.setEnd(n,i+word.length);var s=getSelection();s.removeAllRanges();s.addRange(r);"
            "return true;}}return false;})(%1)").arg(QLatin1Char('"') + word + QLatin1Char('"'))).toBool();
    }

    static void CaretToEnd(EditorWindow* w)
    {
        Js(w, QStringLiteral("(function(){var s=getSelection();s.selectAllChildren(document.body);s.collapseToEnd();})()"));
    }

    static void Click(EditorWindow* w, const char* button)
    {
        QToolButton* b = w->findChild<QToolButton*>(QString::fromLatin1(button));
        // A failed assertion leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(b) << button;
        b->click();
        Settle(150);
    }

    // The main window's tool button.
    void ClickMain(const char* button)
    {
        QToolButton* b = main->toolButton(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
    }

    // Null until SetUp has run; LastEditor uses it without a check.
    EditorWindows* editors = nullptr;
};

}  // namespace vexo::test
