/*
 * Shows single mails in top-level windows and keeps those windows in a pool for reuse. A mail
 * comes from the store or from a mail file; both ways fill the same header, attachment list and
 * view policy and meet in showPage, which picks the browser or the plain-text view. The mail, its
 * page file and the outside-file marker kept there are what the tool bar, printing and attachment
 * commands work on later. Pages load asynchronously, and pageFinished uses two flags to tell a
 * page loaded for printing from one loaded for reading.
 */
#include "ui/mainwindow/viewer_window.h"

#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/login/user_data.h"
#include "core/profile/folder_settings.h"
#include "core/render/render_store.h"
#include "core/startup/login_upkeep.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/store/mail_store.h"
#include "core/upkeep/mail_selection.h"
#include "mainwindow/html/html_text.h"
#include "mainwindow/reading/print_page.h"
#include "mainwindow/reading/reading_pane_logic.h"
#include "mainwindow/search/search_text.h"
#include "mainwindow/viewer/viewer_mail.h"
#include "platform/desktop_effects.h"
#include "ui/browser/mail_browser.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/attachment_commands.h"
#include "ui/mainwindow/mail_body_view.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/widgets/link_text_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

// The values are the numbers given to ProgramMessage, so changing one picks a different text.
enum MessageNumber { PrintingNotPossible = 0, DeleteQuestion = 28 };

// The size of a viewer made on demand when no editor size is known yet.
constexpr int kDefaultWidth = 780;
constexpr int kDefaultHeight = 600;

// A hook may be empty, and calling an empty std::function throws; here such a command simply does
// nothing. A result of the hook is dropped.
template <class F, class... A> void Call(const F& hook, A&&... args)
{
    if (hook)
        hook(std::forward<A>(args)...);
}

}  // namespace

// ------------------------------------------------------------------------ the window

ViewerWindow::ViewerWindow(Program& program, int slot) : QWidget(nullptr), program_(program), slot_(slot)
{
    // A window of its own with its own task-bar button, not a child of the main window.
    setObjectName(QStringLiteral("VViewer"));
    setWindowTitle(QStringLiteral("Viewer"));
    setWindowFlag(Qt::Window);
    setWindowIcon(QApplication::windowIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar();
    layout->addWidget(toolBar_);
    buildHeader();
    // buildHeader keeps no pointer to its panel, so it is found by object name; the name must stay
    // the same in both places, and buildHeader must have run before.
    layout->addWidget(findChild<QFrame*>(QStringLiteral("Panel1")));

    view_ = new MailBodyView(program_.platform.urls, this);
    view_->openMailto = [this](const QUrl& url) { openMailto(url); };
    // A shortcut to the text view inside view_, needed below for the Copy connection and later by
    // fillHeader and print.
    text_ = view_->textView();
    layout->addWidget(view_, 1);

    attachments_ = MakeAttachmentList(this);
    attachments_->hide();
    layout->addWidget(attachments_);

    attachmentMenu_ = new QMenu(this);
    attachmentMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* save = attachmentMenu_->addAction(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("Save1"));
    QAction* execute = attachmentMenu_->addAction(QStringLiteral("Execute"));
    execute->setObjectName(QStringLiteral("Execute1"));
    textMenu_ = new QMenu(this);
    textMenu_->setObjectName(QStringLiteral("PopupMenu6"));
    QAction* copy = textMenu_->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("Copy2"));
    view_->textMenu = textMenu_;

    connect(save, &QAction::triggered, this, &ViewerWindow::saveSelectedAttachments);
    connect(execute, &QAction::triggered, this, &ViewerWindow::openSelectedAttachments);
    connect(copy, &QAction::triggered, text_, &QTextEdit::copy);
    connect(view_, &MailBodyView::pageFinished, this, &ViewerWindow::pageFinished);
    // The clicked item is ignored: a double click opens the whole selection, just as the Execute
    // command does.
    connect(attachments_, &QListWidget::itemDoubleClicked, this, [this] { openSelectedAttachments(); });
    connect(attachments_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The list is disabled while a mail from a folder that does not allow attachments is
        // shown, and then no Save or Execute is offered.
        if (attachments_->isEnabled())
            attachmentMenu_->popup(attachments_->viewport()->mapToGlobal(pos));
    });

    // Kept as a replaceable function, so the printer can be chosen without this dialog. It returns
    // false for a cancel, and print() takes an empty function as a cancel too.
    askPrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    resize(kDefaultWidth, kDefaultHeight);
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::buildToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setIconSize(StripIconSize(ImageStrip::ImageList2));
    toolBar_->setMovable(false);
    // One row of the button table. A null command gives a button without a click handler; a row
    // that is not shown still makes a button that toolButton() can find by name.
    struct Button {
        const char* name;
        int image;
        const char* hint;
        void (ViewerWindow::*command)();
        bool shown;
    };
    // ToolButton1 carries a hint of the language file only; ToolButton12 is the second new-mail
    // button, which does what ToolButton2 does and is not shown beside it.
    const Button buttons[] = {
        {"ToolButton1", ToolImage::CheckMail, "Check mail", nullptr, false},
        {"ToolButton2", ToolImage::NewMail, "New Mail", &ViewerWindow::newMail, true},
        {"ToolButton3", ToolImage::Reply, "Reply", &ViewerWindow::reply, true},
        {"ToolButton6", ToolImage::ReplyAll, "Reply All", &ViewerWindow::replyAll, true},
        {"ToolButton4", ToolImage::Forward, "Forward", &ViewerWindow::forward, true},
        {"ToolButton9", ToolImage::SendAgain, "Send again", &ViewerWindow::sendAgain, true},
        {"ToolButton5", ToolImage::Delete, "Delete Mail", &ViewerWindow::deleteMail, true},
        {"ToolButton12", ToolImage::NewMail, "New Mail", &ViewerWindow::newMail, false},
        {"ToolButton10", ToolImage::Print, "Print", &ViewerWindow::print, true},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(toolBar_);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setIcon(StripIcon(ImageStrip::ImageList2, b.image));
        button->setIconSize(StripIconSize(ImageStrip::ImageList2));
        button->setAutoRaise(true);
        button->setToolTip(QString::fromLatin1(b.hint));
        // The command is copied into the lambda because the table is local and gone once this
        // method returns.
        if (b.command)
            connect(button, &QToolButton::clicked, this, [this, command = b.command] { (this->*command)(); });
        // In a QToolBar the action returned by addWidget decides whether the widget is seen;
        // hiding the button itself would not last.
        QAction* place = toolBar_->addWidget(button);
        place->setVisible(b.shown);
        // Separators follow Send again and Delete, so Delete stands in a group of its own: New
        // Mail to Send again, then Delete, then Print.
        if (qstrcmp(b.name, "ToolButton5") == 0 || qstrcmp(b.name, "ToolButton9") == 0)
            toolBar_->addSeparator();
    }
    toolBar_->addSeparator();
    plainBox_ = NamedControl<QCheckBox>(toolBar_, "CheckBox3");
    plainBox_->setText(QStringLiteral("Plain Text/html"));
    toolBar_->addWidget(plainBox_);
    // Only the user's click switches the view; the openers set the box themselves.
    connect(plainBox_, &QCheckBox::clicked, this, &ViewerWindow::setPlainTextView);
}

void ViewerWindow::buildHeader()
{
    auto* panel = NamedControl<QFrame>(this, "Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    auto* grid = new QGridLayout(panel);
    // The values reach to 10 pixels before the panel's right edge.
    grid->setContentsMargins(8, 6, 10, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    auto caption = [&](const char* name, const char* text, int row) {
        auto* label = NamedControl<QLabel>(panel, name);
        label->setText(QString::fromLatin1(text));
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
    };
    // Makes a value label in the second column. The text comes from the mail, so the format is
    // fixed to plain text; otherwise QLabel would render markup found in a subject or an address.
    auto value = [&](const char* name, int row) {
        auto* label = NamedControl<QLabel>(panel, name);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long value is cut at the window's edge rather than widening the window.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(label, row, 1);
        return label;
    };
    caption("Label1", "From:", 0);
    from_ = value("Label2", 0);
    caption("Label5", "Subject:", 1);
    subject_ = value("Label8", 1);
    caption("Label3", "To:", 2);
    to_ = value("Label6", 2);
    caption("Label4", "Cc:", 3);
    // A read-only line edit rather than a label: a long list of recipients can be scrolled and
    // selected in one line.
    others_ = NamedControl<QLineEdit>(panel, "Edit1");
    others_->setReadOnly(true);
    others_->setFrame(false);
    others_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The edit's own inner margin would set its text off from the labels above it.
    others_->setContentsMargins(0, 0, 0, 0);
    others_->setTextMargins(-2, 0, 0, 0);
    grid->addWidget(others_, 3, 1);
    grid->setColumnStretch(1, 1);
}

// showMailFile sets the marker and showStoredMail clears it, so the answer follows the mail shown
// last. Deleting and the attachment commands branch on it.
bool ViewerWindow::fromFile() const
{
    return marker_ == kOutsideFileMarker;
}

QToolButton* ViewerWindow::toolButton(const QString& name) const
{
    return toolBar_->findChild<QToolButton*>(name);
}

AttachmentContext& ViewerWindow::renderContext()
{
    return ProgramRenderContext(program_, ctx_);
}

MailBrowser* ViewerWindow::browser()
{
    return view_->browser();
}

MailBrowser* ViewerWindow::existingBrowser() const
{
    return view_->existingBrowser();
}

// Called for each page the view finishes. A pending print is looked at first; its flag is cleared
// at once so that the reload in restoreAfterPrint is not taken for another print.
void ViewerWindow::pageFinished(bool ok)
{
    if (printPending_) {
        printPending_ = false;
        if (!ok) {
            if (program_.prompt)
                program_.prompt->inform(ProgramMessage(program_, PrintingNotPossible));
            restoreAfterPrint();
            emit printFinished(false);
            return;
        }
        // The result arrives in a callback, so printing_ keeps print() from starting again until
        // then. That also keeps printer_ alive, since print() replaces it and the print still uses
        // it.
        printing_ = true;
        browser()->printOn(printer_.get(), [this](bool printed) {
            printing_ = false;
            if (!printed && program_.prompt)
                program_.prompt->inform(ProgramMessage(program_, PrintingNotPossible));
            restoreAfterPrint();
            emit printFinished(printed);
        });
        return;
    }
    // Only a load begun by showPage sets this flag. Switching views or reloading after a print
    // finishes a page too, but does not report the mail as shown again.
    if (waitingForPage_) {
        waitingForPage_ = false;
        emit mailShown();
    }
}

bool ViewerWindow::htmlViewShown() const
{
    return view_->htmlViewShown();
}

const BrowserPolicy& ViewerWindow::policy() const
{
    return view_->policy();
}

void ViewerWindow::loadPage()
{
    // Offline mode may have been switched since the mail was shown.
    BrowserPolicy p = view_->policy();
    p.offline = program_.settings.offlineMode;
    view_->setPolicy(p);
    view_->loadPage();
}

// ------------------------------------------------------------------------ showing a mail

void ViewerWindow::fillHeader(const TMailFile& mail)
{
    from_->setText(FieldText(mail.FromAddress));
    // The label is cut at the window's edge, so the tooltip carries the whole value.
    from_->setToolTip(from_->text());
    to_->setText(FieldText(mail.ToAddress));
    to_->setToolTip(to_->text());
    subject_->setText(QString::fromUtf8(mail.Subject));
    subject_->setToolTip(subject_->text());
    others_->setText(FieldText(mail.OtherRecipients));
    // setText leaves the cursor at the end, which would scroll a long list to its last recipients;
    // position 0 shows the first ones.
    others_->setCursorPosition(0);
    // The viewer's plain-text view takes the text size of the options.
    if (program_.settings.textSize > 0) {
        QFont f = text_->font();
        f.setPointSize(program_.settings.textSize);
        text_->setFont(f);
    }
}

void ViewerWindow::fillAttachments()
{
    FillAttachmentList(attachments_, mail_.Attachments, icons_);
    attachments_->setVisible(!mail_.Attachments.isEmpty());
}

// Without a login, store or session it returns before anything is touched, so the window keeps
// what it had. Otherwise the window's state is replaced first, then the mail is rendered, and
// showPage comes last because it needs the page file and the policy.
void ViewerWindow::showStoredMail(const TMailFile& mail)
{
    UserData* data = program_.data.get();
    if (!data || !data->mailStore || !program_.session)
        return;
    // Stays at its default values when no folder settings are loaded; they then decide about
    // attachments and the view policy.
    TFolder folder;
    if (data->folderSettings)
        data->folderSettings->GetFolderSettings(mail.Folder, folder);
    mail_ = mail;
    marker_.clear();
    fillHeader(mail_);
    attachments_->setEnabled(folder.AllowAttachments);
    fillAttachments();
    // A reused window still holds the text of its last mail; it goes before the new one is
    // rendered.
    text_->setLinkedText(QString());

    const QString dataFolder = program_.session->dataFolder();
    // The page file's name is made from the slot, so that viewers open side by side each have
    // their own page.
    const QString name = ViewerPageName(slot_);
    QStringList saved;
    const bool hasHtml = RenderMail(*data->mailStore, mail_, name, CidLinkBareName, &saved, renderContext());
    pageFile_ = dataFolder + name;
    const Settings& settings = program_.settings;
    // Must come before showPage, which reads pagesShown from this policy to decide whether a page
    // load is to be waited for.
    view_->setPolicy(MailBrowserPolicy(mail_, folder,
                                       {settings.allowScripts, settings.neverShowHtml, settings.offlineMode},
                                       program_.session->lists().trustedSenderList));
    // Mail.rtf carries no slot in its name, unlike the page file, so its text is read right after
    // the rendering and handed on as a string.
    showPage(hasHtml, ReadTextFileWithBom(dataFolder + QStringLiteral("Mail.rtf")), saved);
}

// The mail's fields are known only after the file has been prepared, so unlike a stored mail the
// header is filled after the rendering step. A missing path or a directory leaves the window as it
// was.
void ViewerWindow::showMailFile(const QString& path)
{
    if (!program_.session || !QFileInfo(path).isFile())
        return;
    // The slot names the page file, so the window is taken before the file is read.
    TMailFile mail;
    const QString name = ViewerPageName(slot_);
    const bool hasHtml = PrepareMailForDisplay(mail, name, path, renderContext());
    mail_ = mail;
    marker_ = kOutsideFileMarker;
    fillHeader(mail_);
    // Switched on explicitly, because a stored mail shown here earlier may have left the list
    // disabled.
    attachments_->setEnabled(true);
    fillAttachments();
    text_->setLinkedText(QString());
    pageFile_ = program_.session->dataFolder() + name;
    QStringList saved;
    // No list of saved files comes back here, so the paths are put together from the attachment
    // names: "a.pdf" becomes temp/a.pdf below the data folder.
    for (const QByteArray& attachment : mail_.Attachments)
        saved.append(program_.session->dataFolder() + QStringLiteral("temp/") + QString::fromUtf8(attachment));
    const Settings& settings = program_.settings;
    TFolder noFolder;  // a mail file lies in no folder: the defaults of a folder decide
    view_->setPolicy(MailBrowserPolicy(mail_, noFolder,
                                       {settings.allowScripts, settings.neverShowHtml, settings.offlineMode},
                                       program_.session->lists().trustedSenderList));
    // The plain-text view shows the page file itself (an HTML page as its source).
    showPage(hasHtml, ReadTextFileWithBom(pageFile_), saved);
}

// The common end of both ways to show a mail. It hands the page to the view, picks the view, sets
// the box to match and brings the window to the front; mailShown follows now or when the page has
// loaded.
void ViewerWindow::showPage(bool hasHtml, const QString& text, const QStringList& savedFiles)
{
    const Settings& settings = program_.settings;
    const EditorFont font{settings.editorFontName, settings.editorFontSize};
    // The page lies beside its pictures in temp/ and links them by name.
    MailPageContent page = RenderedMailPage(hasHtml, pageFile_, text, savedFiles, QString(), font);
    page.name = QFileInfo(pageFile_).fileName();
    view_->setPage(std::move(page));
    // Both flags may be left from the window's previous mail; cleared here, they cannot make the
    // new page count as a print.
    waitingForPage_ = false;
    printPending_ = false;

    if (ChooseMailView(hasHtml, settings.neverShowHtml, settings.alwaysShowHtml) == MailView::Html) {
        plainBox_->setChecked(false);
        if (!hasHtml)  // the page the browser shows is written as the page file too
            TextFileToHtmlFile(pageFile_, font);
        view_->showBrowserView();
        // Set before the load starts, so that the finish finds it. When the policy shows no pages
        // there is nothing to wait for, and mailShown is sent at the end of this method.
        waitingForPage_ = policy().pagesShown;
        loadPage();
    } else {
        plainBox_->setChecked(true);
        view_->showTextView();
    }
    // Filled in the HTML case too: the plain-text box can then switch views without rendering
    // again, and print() can take its text from here.
    text_->setLinkedText(text);
    if (QToolButton* remove = toolButton(QStringLiteral("ToolButton5")))
        remove->setEnabled(!fromFile());

    ForceForegroundWindow(this);
    program_.texts.ApplyLanguageToViewers();
    if (!waitingForPage_)
        emit mailShown();
}

// Switches the view of the mail already shown, without rendering it again. The box is set as well,
// because a caller other than the click has not changed it.
void ViewerWindow::setPlainTextView(bool plain)
{
    plainBox_->setChecked(plain);
    if (plain) {
        view_->showTextView();
        return;
    }
    view_->showBrowserView();
    // The browser may not hold the page yet, when the mail opened as plain text, or may still hold
    // the print page, so it is loaded again. An empty path means no mail has been shown.
    if (!pageFile_.isEmpty())
        loadPage();
}

// ------------------------------------------------------------------------ links

void ViewerWindow::openMailto(const QUrl& url)
{
    // The fully encoded form keeps escapes in the link: a space in a subject is passed on as %20.
    Call(program_.editor.openMailtoLink, url.toString(QUrl::FullyEncoded), true);
}

// ------------------------------------------------------------------------ tool bar

void ViewerWindow::newMail()
{
    Call(program_.editor.newMail);
}

// This and the commands below pass the mail held by this window, so they do not depend on what is
// selected in the main window.
void ViewerWindow::reply()
{
    Call(program_.editor.reply, mail_);
}

void ViewerWindow::replyAll()
{
    Call(program_.editor.replyAll, mail_);
}

void ViewerWindow::forward()
{
    Call(program_.editor.forward, mail_);
}

void ViewerWindow::sendAgain()
{
    Call(program_.editor.sendAgain, mail_);
}

// Moves the mail to the deleted folder, or removes it for good when it already lies there. Only
// the second case asks first; any answer but Yes, or having no prompt to ask with, ends it with
// nothing changed.
void ViewerWindow::deleteMail()
{
    // A mail file is not in the store: there is nothing to delete.
    UserData* data = program_.data.get();
    if (fromFile() || pageFile_.isEmpty() || !data || !data->mailStore || !program_.session)
        return;
    LoginUpkeep upkeep(*data, program_.prompt);
    // The selection entry made below carries the unread state, so it is looked up first, by
    // subject, sender, date text and id.
    const bool unread = upkeep.mailState.FindUnreadEntryLocked(mail_.Subject, mail_.FromAddress,
                                                               FormatDayNumber(mail_.MailDate), mail_.MailId, false);
    ByteLines entries;
    MailSelectionEntry::of(mail_, unread).appendTo(entries);
    QString failure;
    if (!upkeep.ctx.isDeletedFolder(mail_.Folder)) {
        const WriteResult saved = MoveMailsToDeleted(upkeep.ctx, entries);
        failure = saved ? QString() : saved.error;
    } else {
        // Removed for good: only after the question the main window asks too.
        if (!program_.prompt
            || program_.prompt->ask(ProgramMessage(program_, DeleteQuestion), PromptButtons::YesNo) != PromptAnswer::Yes)
            return;
        // Must be set before PurgeMails gets the context. The main window is looked up when the
        // function runs, and may be missing or have no such command.
        upkeep.ctx.clearReadingPane = [this] {
            if (MainWindow* main = program_.mainWindow(); main && main->clearReadingPane)
                main->clearReadingPane();
        };
        const RewriteOutcome outcome = PurgeMails(upkeep.ctx, entries);
        if (!outcome.ok && !outcome.refusedBusy)
            failure = outcome.error;
    }
    // A failed save is told, never passed over (a refusal while mail is checked told itself).
    if (!failure.isEmpty() && program_.prompt)
        program_.prompt->inform(failure);
    // The main list is refreshed only if it shows the folder this mail was in; after a failed save
    // it is refreshed as well.
    if (mail_.Folder == program_.settings.currentFolder)
        Call(program_.hooks.showFolderMails, mail_.Folder);
}

// Only prepares the print: it asks for the printer, builds a page with the mail's header fields
// and loads it into the browser. The printing itself starts in pageFinished once that page is
// ready.
void ViewerWindow::print()
{
    // One print at a time, from the loading of its page to the printer's answer; without a page
    // file there is no mail to print.
    if (printing_ || printPending_ || pageFile_.isEmpty())
        return;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setPageOrientation(QPageLayout::Portrait);
    if (!askPrinter || !askPrinter(*printer_))
        return;  // cancelled
    const Settings& settings = program_.settings;
    PrintHeader header;
    header.to = FieldText(mail_.ToAddress);
    header.from = FieldText(mail_.FromAddress);
    header.subject = QString::fromUtf8(mail_.Subject);
    // A date of 0 stands for no date, and the header's date field then stays empty.
    if (mail_.MailDate != 0)
        header.date = QString::fromUtf8(MailDateTimeToStr(mail_.MailDate, settings.dateFormatIndex));
    MailPageContent content;
    content.name = QStringLiteral("MailP.html");
    // The mail's files go along with the print page, so that the pictures it links by name can
    // still be found.
    content.files = view_->page().files;
    // The plain-text view prints its text; so does a viewer whose pages are never shown.
    if (plainBox_->isChecked() || !policy().pagesShown) {
        content.html = PlainTextPrintPage(header, text_->toPlainText(),
                                          EditorFont{settings.editorFontName, settings.editorFontSize});
        content.mimeType = "text/html; charset=utf-8";
    } else {
        content.html = HtmlPrintPage(view_->page().html, header);
        content.mimeType = view_->page().mimeType;
    }
    // Set before the page is loaded, so that its finish leads to the printer. A mail page still
    // loading is no longer waited for, since the print page takes its place.
    printPending_ = true;
    waitingForPage_ = false;
    view_->showBrowserView();
    BrowserPolicy printPolicy = policy();
    // Changed in a copy only. Where the policy hides pages, the branch above has built the page
    // from plain text, so this does not bring the mail's own HTML into view.
    printPolicy.pagesShown = true;
    printPolicy.offline = settings.offlineMode;
    view_->showOtherPage(std::move(content), printPolicy);
}

// The browser holds the print page at this point. The HTML view therefore loads the mail's page
// again; the text view only comes back to the front, and setPlainTextView reloads the page if the
// user switches later.
void ViewerWindow::restoreAfterPrint()
{
    if (plainBox_->isChecked())
        view_->showTextView();
    else
        loadPage();
}

// ------------------------------------------------------------------------ attachments

QStringList ViewerWindow::selectedAttachmentNames() const
{
    // Empty until a mail has been shown, so that the commands do nothing in a fresh window.
    return pageFile_.isEmpty() ? QStringList() : SelectedAttachmentNames(attachments_);
}

void ViewerWindow::openTempFolder()
{
    if (program_.session && program_.platform.urls)
        program_.platform.urls->openUrl(QUrl::fromLocalFile(program_.session->dataFolder() + QStringLiteral("temp")));
}

void ViewerWindow::openSelectedAttachments()
{
    // A mail file's parts lie in the temp folder: the folder opens.
    if (fromFile()) {
        openTempFolder();
        return;
    }
    const QStringList names = selectedAttachmentNames();
    if (!names.isEmpty())
        OpenMailAttachments(program_, mail_, names, renderContext());
}

void ViewerWindow::saveSelectedAttachments()
{
    const QStringList names = selectedAttachmentNames();
    // Unlike opening, saving wants a selection even for a mail file: with nothing selected the
    // temp folder is not opened.
    if (names.isEmpty())
        return;
    if (fromFile())
        openTempFolder();
    else
        SaveMailAttachments(program_, mail_, names, renderContext());
}

// ------------------------------------------------------------------------ the pool

ViewerWindows::ViewerWindows(Program& program) : program_(program)
{
    // The language code reaches the viewers through these two functions. Both capture this pool,
    // and the word wrap is read from the settings at each call, so a changed option takes effect
    // at the next one.
    program_.texts.viewerWindows = [this] {
        QList<QWidget*> out;
        for (const auto& w : windows_)
            out.append(w.get());
        return out;
    };
    program_.texts.viewerWordWrap = [this] { return program_.settings.viewerWordWrap; };
}

ViewerWindows::~ViewerWindows()
{
    // The functions point at this object and must not be called after it is gone.
    program_.texts.viewerWindows = nullptr;
    program_.texts.viewerWordWrap = nullptr;
}

// The pointers are borrowed, in slot order; the pool keeps ownership.
QList<ViewerWindow*> ViewerWindows::windows() const
{
    QList<ViewerWindow*> out;
    for (const auto& w : windows_)
        out.append(w.get());
    return out;
}

// Gives the first window that is not visible, or makes a new one. With three windows of which the
// second is closed, inUse is true, false, true and slot 1 is reused; with all three visible a
// fourth is made. A minimized window still counts as visible in Qt and is not taken.
ViewerWindow* ViewerWindows::takeWindow()
{
    QList<bool> inUse;
    for (const auto& w : windows_)
        inUse.append(w->isVisible());
    const int free = FirstFreeViewerSlot(inUse);
    if (free >= 0)
        return windows_[size_t(free)].get();
    // The count before the window is added is also its index in the list, so slot number and
    // position agree.
    auto window = std::make_unique<ViewerWindow>(program_, count());
    // New viewers take the size of new editor windows.
    const WindowState& state = program_.windowState;
    const WindowGeometry editor = state.geometry(WindowState::Editor);
    // The editor's size is used only if it was restored and both sides are above zero; otherwise
    // the 780 by 600 from the constructor stays.
    if (state.isRestored(WindowState::Editor + 1) && editor.clientWidth > 0 && editor.clientHeight > 0)
        window->resize(editor.clientWidth, editor.clientHeight);
    // The window is not in the list yet, so the viewerWindows function would miss it; the texts
    // are applied to it directly.
    program_.texts.applyToViewer(window.get());
    // The list holds owning pointers, so the windows stay where they are when it grows and
    // pointers handed out earlier remain valid.
    windows_.push_back(std::move(window));
    return windows_.back().get();
}

ViewerWindow* ViewerWindows::OpenStoredMailInViewer(const TMailFile& mail)
{
    // Checked before a window is taken, so that a failed call neither makes a window nor uses a
    // free one.
    if (!program_.session || !program_.data || !program_.data->mailStore)
        return nullptr;
    ViewerWindow* window = takeWindow();
    window->showStoredMail(mail);
    return window;
}

// Finds the mail by its key and opens a decoded copy; null when there is no login or no matching
// record.
ViewerWindow* ViewerWindows::OpenStoredMailInViewer(const MailKey& key)
{
    UserData* data = program_.data.get();
    if (!program_.session || !data || !data->mailStore)
        return nullptr;
    TMailFile mail;
    {
        // The record belongs to the index and is used only under this lock. It is decoded into
        // mail before the block ends, so rendering and showing run without holding the lock.
        LockGuard guard(program_.session->locks().mailIndex);
        TMailFile work;
        const MailRecord* record = data->mailStore->FindMailHeadEnd(work, key.MailId, key.MailDate, key.ToAddress,
                                                                    key.Subject, key.FromAddress);
        if (!record || !data->mailStore->DecodeMailHead(record, mail))
            return nullptr;
    }
    return OpenStoredMailInViewer(mail);
}

ViewerWindow* ViewerWindows::OpenMailInViewer(const QString& path)
{
    // showMailFile makes the same check, but by then a window would already have been taken for a
    // file that is not there.
    if (!program_.session || !QFileInfo(path).isFile())
        return nullptr;
    ViewerWindow* window = takeWindow();
    window->showMailFile(path);
    return window;
}

// Hidden windows stay in the pool, and takeWindow treats them as free.
void ViewerWindows::hideAll()
{
    for (const auto& w : windows_)
        w->hide();
}

}  // namespace vexo
