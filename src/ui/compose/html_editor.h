#pragma once
// `WebBrowser1` of the mail editor: a mail browser whose page is the body of the mail, switched
// into design mode so that the user types into the page itself.
//
// The page's own scripts never run (the editor's policy allows none); our editing code runs in
// the application's own script world, which the page cannot reach. It switches design mode on,
// makes Enter (and Shift+Enter) a line break unless "More styling options" is on, and carries
// out the formatting commands (`execCommand`). The document is served from memory through the
// program's page scheme, with the files it shows by their full paths (pictures of a quoted mail,
// inserted pictures); nothing else of the disk is reachable. No navigation leaves the editor.

#include "mainwindow/browser/browser_policy.h"
#include "ui/browser/mail_browser.h"

#include <QStringList>
#include <functional>

namespace vexo {

class HtmlEditorView : public MailBrowser {
    Q_OBJECT
public:
    explicit HtmlEditorView(QWidget* parent = nullptr);

    // The editor's browser policy: no scripts, no links followed, its page always shown; remote
    // pictures as the reading pane's offline rule says (`offline`, or a trusted sender's mail).
    static BrowserPolicy EditorPolicy(bool offline, bool trustedSender);

    // `LoadBrowserHTML`: shows the document (its line breaks as CR LF), serving `files` under
    // the paths the document names them by. documentReady() follows once it can be edited.
    void loadDocument(const QString& html, const QStringList& files);
    // The document has loaded and design mode is on.
    bool documentReady() const { return ready_; }
    // Lets the document show one more file by its full path.
    void addFile(const QString& path);

    // "More styling options (enter, shift-enter)": Enter makes a new paragraph (true) or a line
    // break (false).
    void setMoreStyling(bool on);
    bool moreStyling() const { return moreStyling_; }

    // `ExecHtmlCommand`: a formatting command of the document on its selection or caret
    // ("bold", "fontSize" "5", "foreColor" "#FF0000", "formatBlock" "h2", ...). Nothing happens
    // before the document is ready.
    void execCommand(const QString& command, const QString& value = QString());
    // Pastes HTML over the selection or at the caret.
    void insertHtml(const QString& html);
    // Inserts a picture that the document shows by its full path.
    void insertPicture(const QString& path);
    // Makes the selection a link to `url`; with no selection the link is inserted with the
    // address as its text. Addresses that would run script are refused.
    void createLink(const QString& url);
    // The body's background: the picture `imagePath` (by its full path) or, without one, none
    // and the colour `htmlColor` ("#RRGGBB"; empty: none).
    void setBodyBackground(const QString& imagePath, const QString& htmlColor);
    // Whether a command is on for the selection ("bold"), given to `done`.
    void queryCommandState(const QString& command, std::function<void(bool)> done);
    // Puts the caret at the start of the document and the focus into it.
    void focusDocument();

    // The document as the page saves it now, given to `done` (`SaveDocumentToStream`); an empty
    // text when there is no document.
    void saveDocument(std::function<void(const QString& html)> done);

signals:
    // The document can be edited (after each loadDocument).
    void documentReadyChanged(bool ready);

private:
    void runEditorScript(const QString& code, std::function<void(const QVariant&)> done = {});
    void startEditing();

    bool ready_ = false;
    bool moreStyling_ = false;
    QStringList files_;
};

}  // namespace vexo
