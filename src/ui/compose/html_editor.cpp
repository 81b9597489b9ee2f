/*
 * Turns a loaded mail page into an editable document and carries out formatting on it through
 * small scripts. loadDocument() serves the page, its finished load starts design mode, and only
 * when the script reports "on" does ready_ become true and the signal go out. Formatting commands
 * that arrive earlier are dropped, not queued. Scripts run asynchronously, so results come back
 * through callbacks.
 */
#include "ui/compose/html_editor.h"

#include "compose/editor/editor_text.h"
#include "mainwindow/html/html_sanitizer.h"
#include "mainwindow/html/html_text.h"
#include "ui/browser/mail_browser_setup.h"
#include "ui/browser/mail_page_scheme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEngineScript>

namespace vexo {

namespace {

// The arguments of a call as a JavaScript array literal.
QString ScriptArguments(const QStringList& values)
{
    // JSON quoting keeps quotes, backslashes and line breaks in a value from ending the script's
    // string. For example, the command bold without a value becomes ["bold",""].
    QJsonArray array;
    for (const QString& v : values)
        array.append(v);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Design mode on and the Enter key taken over, once per document; the Enter rule follows the
// flag given with every call. Returns the design mode.
constexpr const char* kStartEditing = R"((function (more) {
  var s = window.vexoEditor;
  if (!s) {
    s = window.vexoEditor = { moreStyling: more };
    document.designMode = 'on';
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'Enter' || e.isComposing || window.vexoEditor.moreStyling)
        return;
      e.preventDefault();
      document.execCommand('insertLineBreak');
    }, true);
  }
  s.moreStyling = more;
  return document.designMode;
})(%1))";

constexpr const char* kExecCommand =
    "(function (a) { return document.execCommand(a[0], false, a[1]); })(%1)";
// a[0] is the address and a[1] a complete anchor element. createLink needs selected text to work
// on, so with a bare caret the anchor is inserted instead.
constexpr const char* kCreateLink = R"((function (a) {
  var s = window.getSelection();
  if (s.rangeCount && !s.isCollapsed)
    return document.execCommand('createLink', false, a[0]);
  return document.execCommand('insertHTML', false, a[1]);
})(%1))";
// a[0] is the picture and a[1] the colour. A picture returns early and leaves bgcolor as it was;
// ["","#FF0000"] removes the picture and sets red, and ["",""] removes both.
constexpr const char* kSetBackground = R"((function (a) {
  var b = document.body;
  if (!b) return false;
  if (a[0]) {
    b.setAttribute('background', a[0]);
    return true;
  }
  b.removeAttribute('background');
  if (a[1]) b.setAttribute('bgcolor', a[1]); else b.removeAttribute('bgcolor');
  return true;
})(%1))";
constexpr const char* kQueryCommandState =
    "(function (a) { return document.queryCommandState(a[0]); })(%1)";
// The body takes the focus first, then a collapsed range at offset 0 replaces any selection, which
// puts the caret before the first child.
constexpr const char* kFocusDocument = R"((function () {
  var b = document.body;
  if (!b) return false;
  b.focus();
  var r = document.createRange();
  r.setStart(b, 0);
  r.collapse(true);
  var s = window.getSelection();
  s.removeAllRanges();
  s.addRange(r);
  return true;
})())";

}  // namespace

HtmlEditorView::HtmlEditorView(QWidget* parent) : MailBrowser(parent)
{
    setObjectName(QStringLiteral("WebBrowser1"));
    setPolicy(EditorPolicy(true, false));
    // A failed load does not start editing, so the view stays not ready.
    connect(this, &MailBrowser::pageFinished, this, [this](bool ok) {
        if (ok)
            startEditing();
    });
}

BrowserPolicy HtmlEditorView::EditorPolicy(bool offline, bool trustedSender)
{
    BrowserPolicy policy;
    policy.scriptsAllowed = false;
    policy.linksAllowed = false;
    policy.pagesShown = true;
    policy.offline = offline;
    policy.trustedSender = trustedSender;
    return policy;
}

void HtmlEditorView::loadDocument(const QString& html, const QStringList& files)
{
    // Cleared before the new load begins, so that commands meant for the old page are refused
    // until design mode is on again.
    ready_ = false;
    emit documentReadyChanged(false);
    files_ = files;
    MailPageContent content;
    // Every line followed by CR LF, as the document is written.
    QString text = GetDocumentSource(html);
    if (!text.isEmpty() && !text.endsWith(QLatin1String("\r\n")))
        text += QLatin1String("\r\n");
    content.html = text.toUtf8();
    content.mimeType = "text/html; charset=utf-8";
    content.name = QStringLiteral("VEditor.htm");
    // Each file is registered under its page path, the same mapping addFile() uses for later
    // additions.
    for (const QString& path : files)
        content.files.insert(PagePathOfFile(path), path);
    showContent(std::move(content));
}

// Recording the path makes a second call for the same file do nothing. With a page already served,
// the file is added to that page at once, without a reload.
void HtmlEditorView::addFile(const QString& path)
{
    if (files_.contains(path))
        return;
    files_ << path;
    if (!pageUrl().isEmpty())
        MailPages().addFile(pageUrl(), PagePathOfFile(path), path);
}

void HtmlEditorView::setMoreStyling(bool on)
{
    moreStyling_ = on;
    // Running the script again only changes the flag, since the key listener is installed once per
    // document. Before the document is ready the value is just stored, and startEditing() passes
    // it on.
    if (ready_)
        runEditorScript(QString::fromLatin1(kStartEditing).arg(on ? QStringLiteral("true") : QStringLiteral("false")));
}

void HtmlEditorView::startEditing()
{
    runEditorScript(QString::fromLatin1(kStartEditing).arg(moreStyling_ ? QStringLiteral("true") : QStringLiteral("false")),
                    [this](const QVariant& mode) {
                        // The script returns document.designMode; anything but "on", such as an
                        // empty result, counts as not ready.
                        ready_ = mode.toString() == QLatin1String("on");
                        emit documentReadyChanged(ready_);
                    });
}

void HtmlEditorView::runEditorScript(const QString& code, std::function<void(const QVariant&)> done)
{
    if (done)
        page()->runJavaScript(code, QWebEngineScript::ApplicationWorld, std::move(done));
    else
        page()->runJavaScript(code, QWebEngineScript::ApplicationWorld);
}

void HtmlEditorView::execCommand(const QString& command, const QString& value)
{
    if (!ready_)
        return;
    runEditorScript(QString::fromLatin1(kExecCommand).arg(ScriptArguments({command, value})));
}

void HtmlEditorView::insertHtml(const QString& html)
{
    execCommand(QStringLiteral("insertHTML"), html);
}

void HtmlEditorView::insertPicture(const QString& path)
{
    // The file must be registered before the command runs, because the page requests the picture
    // as soon as it is inserted.
    addFile(path);
    // Slashes stay as they are and other special characters are escaped, so /tmp/a b.png becomes
    // /tmp/a%20b.png.
    execCommand(QStringLiteral("insertImage"), QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
}

void HtmlEditorView::createLink(const QString& url)
{
    // A link that would run script for whoever follows it is not made.
    const QString target = url.trimmed();
    if (target.isEmpty() || IsScriptUrl(target) || !ready_)
        return;
    // The address is escaped only for the anchor's HTML text. The createLink command sets the
    // attribute itself and gets the plain address.
    const QString shown = QString::fromUtf8(EscapeHtml(target.toUtf8()));
    const QString link = QStringLiteral("<a href=\"") + shown + QStringLiteral("\">") + shown + QStringLiteral("</a>");
    runEditorScript(QString::fromLatin1(kCreateLink).arg(ScriptArguments({target, link})));
}

// A picture takes precedence over the colour, and its file is registered before the body refers to
// it.
void HtmlEditorView::setBodyBackground(const QString& imagePath, const QString& htmlColor)
{
    if (!ready_)
        return;
    QString image;
    if (!imagePath.isEmpty()) {
        addFile(imagePath);
        image = QString::fromLatin1(QUrl::toPercentEncoding(imagePath, "/"));
    }
    runEditorScript(QString::fromLatin1(kSetBackground).arg(ScriptArguments({image, htmlColor})));
}

// When the document is not ready, done is called with false before this returns; otherwise it is
// called later, when the script has answered.
void HtmlEditorView::queryCommandState(const QString& command, std::function<void(bool)> done)
{
    if (!ready_) {
        done(false);
        return;
    }
    runEditorScript(QString::fromLatin1(kQueryCommandState).arg(ScriptArguments({command})),
                    [done = std::move(done)](const QVariant& v) { done(v.toBool()); });
}

void HtmlEditorView::focusDocument()
{
    // The widget needs the keyboard focus as well as the page; without it, typing would not reach
    // the caret set by the script.
    setFocus();
    if (ready_)
        runEditorScript(QString::fromLatin1(kFocusDocument));
}

void HtmlEditorView::saveDocument(std::function<void(const QString&)> done)
{
    // Without a loaded page done gets its empty text immediately, while a real document arrives
    // later, so callers must cope with both.
    if (pageUrl().isEmpty() || !pageLoaded()) {
        done(QString());
        return;
    }
    page()->toHtml([done = std::move(done)](const QString& html) { done(html); });
}

}  // namespace vexo
