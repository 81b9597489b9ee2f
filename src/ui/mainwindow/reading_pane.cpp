/*
 * Shows one stored mail with its attachments, and handles printing, saving and the pane's keys.
 * showMail looks up the index record under the lock, renders the mail to files in the data folder,
 * derives a browser policy and then picks the browser or the plain-text view. The page is handed
 * to the body view in either case, but loaded only when the browser view is in use. Loading is
 * asynchronous: two flags tell the pageFinished handler whether to print the page or to report the
 * mail as shown. InstallReadingPane creates the pane and connects it to the main window's hooks
 * and menu items.
 */
#include "ui/mainwindow/reading_pane.h"

#include "core/base/linefile.h"
#include "core/profile/account_store.h"
#include "core/profile/folder_settings.h"
#include "core/profile/option_lists.h"
#include "core/render/render_store.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/message_texts.h"
#include "mainwindow/html/html_text.h"
#include "mainwindow/reading/reading_pane_logic.h"
#include "platform/desktop_effects.h"
#include "ui/browser/mail_browser.h"
#include "ui/mainwindow/attachment_commands.h"
#include "ui/mainwindow/mail_body_view.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/widgets/link_text_view.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

// Numbers handed to message() to fetch the program's texts. They are keys into that table, so they
// must not be renumbered.
enum MessageNumber { PrintingNotPossible = 0, DeleteQuestion = 28, ChooseProgramFirst = 35 };

}  // namespace

ReadingPane::ReadingPane(Program& program, QWidget* parent) : QWidget(parent), program_(program)
{
    setObjectName(QStringLiteral("readingPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    view_ = new MailBodyView(program_.platform.urls, this);
    // The member is read at the moment of the click, so the owner can set openMailto after the
    // pane is built. Until then such a link does nothing.
    view_->openMailto = [this](const QUrl& url) {
        if (openMailto)
            openMailto(url);
    };
    text_ = view_->textView();
    // The filter puts the pane ahead of the text view and the attachment list for key releases, so
    // its shortcuts work while either has the focus.
    text_->installEventFilter(this);
    layout->addWidget(view_, 1);

    // The attachments: the caption and the list beside it, hidden while the mail has none.
    attachmentRow_ = new QWidget(this);
    attachmentRow_->setObjectName(QStringLiteral("attachmentRow"));
    auto* row = new QHBoxLayout(attachmentRow_);
    row->setContentsMargins(4, 0, 0, 0);
    caption_ = new QLabel(attachmentRow_);
    caption_->setObjectName(QStringLiteral("Panel5"));
    caption_->setText(QStringLiteral("Attachments:"));
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption_->setContentsMargins(0, 4, 0, 0);
    row->addWidget(caption_, 0, Qt::AlignTop);
    attachments_ = MakeAttachmentList(attachmentRow_);
    attachments_->installEventFilter(this);
    row->addWidget(attachments_, 1);
    layout->addWidget(attachmentRow_);
    attachmentRow_->hide();

    // Both flags are cleared before acting, so one finished page prints or reports once. The
    // success flag is ignored: a failed load also ends the wait, and mailShown still comes.
    connect(view_, &MailBodyView::pageFinished, this, [this](bool) {
        if (printPending_) {
            // `EmbeddedWB1DocumentComplete`: the print page has loaded.
            printPending_ = false;
            printShownView();
        }
        if (waitingForPage_) {
            waitingForPage_ = false;
            emit mailShown();
        }
    });
    connect(attachments_, &QListWidget::itemDoubleClicked, this, [this] { openSelectedAttachments(); });
    connect(attachments_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A disabled list offers no menu, which keeps the menu's open and save items out of reach
        // when the folder forbids attachments.
        if (attachmentMenu && attachments_->isEnabled())
            attachmentMenu->popup(attachments_->viewport()->mapToGlobal(pos));
    });

    // The default asks with the system's print dialog. It is a replaceable function, and a false
    // result means that nothing gets printed.
    askPrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, window());
        return dialog.exec() == QDialog::Accepted;
    };
    currentFolder = [this] { return program_.settings.currentFolder; };
}

ReadingPane::~ReadingPane() = default;

QString ReadingPane::message(int n) const
{
    return ProgramMessage(program_, n);
}

QString ReadingPane::tempFolder() const
{
    // The folder lies inside the session's data folder, so without a session the result is empty.
    return program_.session ? program_.session->dataFolder() + QStringLiteral("temp/") : QString();
}

RenderContext& ReadingPane::renderContext()
{
    return ProgramRenderContext(program_, ctx_);
}

MailBrowser* ReadingPane::browser()
{
    return view_->browser();
}

MailBrowser* ReadingPane::existingBrowser() const
{
    return view_->existingBrowser();
}

bool ReadingPane::htmlViewShown() const
{
    return view_->htmlViewShown();
}

void ReadingPane::showTextView()
{
    view_->showTextView();
}

void ReadingPane::showBrowserView()
{
    view_->showBrowserView();
}

void ReadingPane::applyPolicy()
{
    view_->setPolicy(policy_);
}

void ReadingPane::loadPage()
{
    // The policy goes first, so that the page is loaded under the rules of the mail it belongs to
    // and not those of the one before.
    view_->setPolicy(policy_);
    view_->loadPage();
}

void ReadingPane::showMail(const MailKey& key)
{
    // The pane starts as an empty plain-text view; the notifier and its sound stop.
    text_->setLinkedText(QString());
    showTextView();
    // Drops the wait for an earlier page, so that its end is not taken for the end of this mail's
    // page.
    waitingForPage_ = false;
    if (program_.hooks.closeNewMailPopup)
        program_.hooks.closeNewMailPopup();
    if (program_.soundAvailable && program_.platform.sound)
        program_.platform.sound->stop();
    UserData* data = program_.data.get();
    if (!data || !data->mailStore || !program_.session)
        return;

    // The read-receipt question of this mail.
    if (data->registries && program_.prompt)
        data->registries->CheckReceiptRequest(key.MailId, key.FromAddress, key.Subject, key.ToAddress,
                                              *program_.prompt, receiptSender);

    // The whole index record, under MailIndexLock.
    MailStore& store = *data->mailStore;
    // The result is decoded into a copy of its own. The record pointer is used only inside the
    // block below, while the lock is held; everything after it works on the copy.
    TMailFile mail;
    bool found = false;
    {
        LockGuard guard(program_.session->locks().mailIndex);
        TMailFile work;
        if (const MailRecord* record =
                store.FindMailHeadEnd(work, key.MailId, key.MailDate, key.ToAddress, key.Subject, key.FromAddress))
            found = store.DecodeMailHead(record, mail);
    }
    if (!found)
        return;

    // The folder's permissions for attachments and links.
    TFolder folder;
    // Without folder settings the folder object keeps its default values, and these then decide
    // about attachments and links.
    if (data->folderSettings)
        data->folderSettings->GetFolderSettings(mail.Folder, folder);
    attachments_->setEnabled(folder.AllowAttachments);
    // Visibility depends on the mail, enabling on the folder: a mail with attachments in a folder
    // that forbids them shows its list greyed out.
    attachmentRow_->setVisible(!mail.Attachments.isEmpty());

    shown_ = mail;
    QStringList saved;
    const QString dataFolder = program_.session->dataFolder();
    // Rendering has to come before the steps below: it reports whether the mail has HTML and fills
    // `saved`, which RenderedMailPage needs to build the page.
    const bool hasHtml = RenderMail(store, mail, QStringLiteral("Mail.html"), CidLinkTempFolder, &saved, renderContext());

    FillAttachmentList(attachments_, mail.Attachments, icons_);

    const Settings& settings = program_.settings;
    ReadingPaneOptions options{settings.allowScripts, settings.neverShowHtml, settings.offlineMode};
    policy_ = MailBrowserPolicy(mail, folder, options, program_.session->lists().trustedSenderList);

    // The page of the mail: its HTML, or its text made a page (escaped). Never the text itself,
    // which a browser would read as HTML.
    const QString htmlPath = dataFolder + QStringLiteral("Mail.html");
    const QString readable = ReadTextFileWithBom(dataFolder + QStringLiteral("Mail.rtf"));
    const EditorFont font{settings.editorFontName, settings.editorFontSize};
    // This only sets the page. Nothing is loaded before loadPage(), so a mail opened as plain text
    // can be switched to the browser later without rendering it again.
    view_->setPage(RenderedMailPage(hasHtml, htmlPath, readable, saved, QStringLiteral("temp/"), font));

    const MailView view = ChooseMailView(hasHtml, settings.neverShowHtml, settings.alwaysShowHtml);
    if (view == MailView::Html) {
        if (!hasHtml)  // the page the browser shows is written as the file too
            TextFileToHtmlFile(htmlPath, font);
        showBrowserView();
        plainView_ = false;
        // Nothing at all loads while pages are not shown.
        waitingForPage_ = policy_.pagesShown;
        loadPage();
    } else {
        plainView_ = true;
        // The hidden browser loads the page only when the view is switched to it.
        applyPolicy();
    }
    // The text view is filled even when the browser is in front, so switching to plain text needs
    // only a change of view.
    text_->setLinkedText(readable);
    if (plainTextAction)
        plainTextAction->setChecked(plainView_);
    // For a plain-text mail, or when no page loads, the signal is sent now. Otherwise the
    // pageFinished handler sends it, so listeners get it only after the page has ended loading.
    if (!waitingForPage_)
        emit mailShown();
}

void ReadingPane::clear()
{
    // Without a shown mail selectedAttachmentNames() returns nothing, so the attachment commands
    // do nothing on an empty pane.
    shown_.reset();
    text_->setLinkedText(QString());
    showTextView();
    attachments_->clear();
    attachmentRow_->hide();
    view_->clearPage();
    // Both flags are dropped, so a page that still finishes after the clearing neither reports a
    // mail nor opens the print dialog.
    waitingForPage_ = false;
    printPending_ = false;
    icons_.clear();
    ctx_.reset();
}

void ReadingPane::setPlainTextView(bool plain)
{
    plainView_ = plain;
    // setChecked does not emit triggered(), the signal connected to this method, so updating the
    // menu item cannot call it again.
    if (plainTextAction)
        plainTextAction->setChecked(plain);
    if (plain) {
        showTextView();
        return;
    }
    showBrowserView();
    // The page is loaded on each switch to the browser, as it may not have been loaded yet. With
    // pages turned off or no mail shown, only the view changes.
    if (policy_.pagesShown && shown_)
        loadPage();
}

void ReadingPane::setOfflineMode(bool offline)
{
    // The setting is changed first because SaveSettings at the end writes this same object.
    // Without a session the change lasts only in memory.
    program_.settings.offlineMode = offline;
    if (offlineAction)
        offlineAction->setChecked(offline);
    policy_.offline = offline;
    MailBrowser::SetOfflineMode(offline);
    if (program_.session)
        SaveSettings(*program_.session, program_.settings);
}

void ReadingPane::applySettings()
{
    if (offlineAction)
        offlineAction->setChecked(program_.settings.offlineMode);
    // Only the three fields that come straight from the settings are replaced. The rest of the
    // policy was derived from the shown mail and its folder and stays valid for them.
    policy_.scriptsAllowed = program_.settings.allowScripts;
    policy_.offline = program_.settings.offlineMode;
    policy_.pagesShown = !program_.settings.neverShowHtml;
    applyPolicy();
    MailBrowser::SetOfflineMode(program_.settings.offlineMode);
    // The text size of the settings is the plain-text view's.
    QFont f = text_->font();
    // Zero or a negative size means no choice, and the view keeps its present size.
    if (program_.settings.textSize > 0)
        f.setPointSize(program_.settings.textSize);
    text_->setFont(f);
}

// ------------------------------------------------------------------------ attachments

QStringList ReadingPane::selectedAttachmentNames() const
{
    // Nothing to do without a selection, with the list disabled or without the shown mail's store.
    const UserData* data = program_.data.get();
    // A non-empty result also tells the callers that a mail is shown and its store exists. They
    // rely on this when they use shown_ and the store without a test of their own.
    if (!shown_ || !data || !data->mailStore)
        return QStringList();
    return SelectedAttachmentNames(attachments_);
}

void ReadingPane::openSelectedAttachments()
{
    const QStringList names = selectedAttachmentNames();
    if (!names.isEmpty())
        OpenMailAttachments(program_, *shown_, names, renderContext());
}

void ReadingPane::saveSelectedAttachments()
{
    const QStringList names = selectedAttachmentNames();
    if (!names.isEmpty())
        SaveMailAttachments(program_, *shown_, names, renderContext());
}

void ReadingPane::openSelectedWithOwnProgram()
{
    const QStringList names = selectedAttachmentNames();
    if (names.isEmpty())
        return;
    MailStore& store = *program_.data->mailStore;
    QString program = QString::fromUtf8(program_.settings.ownMailProgram);
    // A stored program that has since been removed or moved is treated like none at all: the user
    // is told and asked to choose.
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        program_.prompt->inform(message(ChooseProgramFirst));
        const std::optional<QString> chosen =
            program_.dialogs ? program_.dialogs->chooseProgram(QString()) : std::nullopt;
        if (!chosen)
            return;
        program = *chosen;
        // Kept in the settings object, so the next call does not ask again as long as the file
        // exists. Nothing is written to disk here.
        program_.settings.ownMailProgram = program.toUtf8();
    }
    for (const QString& name : names) {
        QString path;
        // Each attachment becomes a file in the temp folder first. An empty path afterwards means
        // there is no file to open, and the loop goes on with the next name.
        SaveMailAttachment(store, *shown_, tempFolder(), name, &path, renderContext());
        // The program and the file as two arguments: no name can add arguments of its own.
        if (!path.isEmpty() && program_.platform.programs)
            program_.platform.programs->startProgram(program, {path});
    }
}

void ReadingPane::saveAllAttachments(const MailKey& key)
{
    if (program_.hooks.closeNewMailPopup)
        program_.hooks.closeNewMailPopup();
    if (program_.soundAvailable && program_.platform.sound)
        program_.platform.sound->stop();
    UserData* data = program_.data.get();
    if (!data || !data->mailStore || !program_.session || !program_.dialogs)
        return;
    MailStore& store = *data->mailStore;
    // Each call takes the lock and decodes the record afresh. It returns false when the mail is no
    // longer in the index under this key.
    auto lookUp = [&](TMailFile& mail) {
        LockGuard guard(program_.session->locks().mailIndex);
        TMailFile work;
        const MailRecord* record =
            store.FindMailHeadEnd(work, key.MailId, key.MailDate, key.ToAddress, key.Subject, key.FromAddress);
        return record && store.DecodeMailHead(record, mail);
    };
    TMailFile mail;
    if (!lookUp(mail))
        return;
    // No lock while the picker waits for the user; the mail is looked up again afterwards.
    const std::optional<QString> folder = program_.dialogs->chooseDirectory(QString());
    // The second lookup replaces the first copy, as the mail can be moved or deleted while the
    // picker is open. If it is gone, nothing is saved.
    if (!folder || !lookUp(mail))
        return;
    QStringList saved;
    SaveAllMailAttachments(store, mail, *folder, &saved, renderContext());
}

// ------------------------------------------------------------------------ printing

bool ReadingPane::printOnPrinter(std::function<void(bool)> printed)
{
    if (printing_)  // the printer of a print still running stays as it is
        return false;
    // The printer is a member because the browser goes on printing after this method has returned;
    // a local one would be destroyed under it.
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setPageOrientation(QPageLayout::Portrait);
    if (!askPrinter || !askPrinter(*printer_))
        return false;  // cancelled: nothing to report
    if (htmlViewShown() && existingBrowser()->pageLoaded()) {
        // Set before the call, so that a callback arriving at once is not overwritten. While it is
        // set, a further print request returns false and leaves the printer alone.
        printing_ = true;
        existingBrowser()->printOn(printer_.get(), [this, printed = std::move(printed)](bool ok) {
            printing_ = false;
            printed(ok);
        });
        return true;
    }
    if (htmlViewShown()) {  // no document to print
        printed(false);
        return true;
    }
    // The text document prints within this call, so the result is known at once and the callback
    // runs before the return. In the browser case it runs later.
    text_->document()->print(printer_.get());
    printed(printer_->printerState() != QPrinter::Error);
    return true;
}

void ReadingPane::printShownView()
{
    printOnPrinter([this](bool ok) {
        if (!ok)
            program_.prompt->inform(message(PrintingNotPossible));
    });
}

void ReadingPane::printPage(const QByteArray& html)
{
    MailPageContent content;
    content.html = html;
    content.mimeType = "text/html; charset=utf-8";
    content.name = QStringLiteral("MailP.html");
    // The print page takes over the files of the mail's page, so that pictures it refers to by the
    // same names can still be found.
    content.files = view_->page().files;
    // Set before the page is loaded; the pageFinished handler then opens the print dialog once the
    // page is there.
    printPending_ = true;
    plainView_ = false;
    if (plainTextAction)
        plainTextAction->setChecked(false);
    showBrowserView();
    // A copy, so the shown mail's policy stays as it is. Pages must be allowed here even if the
    // settings turn HTML off, or the print page would not load and no print would follow.
    BrowserPolicy printPolicy = policy_;
    printPolicy.pagesShown = true;
    // The browser shows the print page now, not the mail's page.
    view_->showOtherPage(std::move(content), printPolicy);
}

// ------------------------------------------------------------------------ keys

bool ReadingPane::commonKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl alone: N new mail, R reply, F forward (the tool bar's commands), E a mail check.
    if (modifiers != Qt::ControlModifier)
        return false;
    // Going through the tool button keeps its state in force: click() on a disabled button does
    // nothing. The key counts as handled even when the button does not exist.
    auto click = [this](const char* button) {
        if (mainWindow)
            if (QToolButton* b = mainWindow->toolButton(QString::fromLatin1(button)))
                b->click();
    };
    switch (key) {
    case Qt::Key_N: click("ToolButton2"); return true;
    case Qt::Key_R: click("ToolButton3"); return true;
    case Qt::Key_F: click("ToolButton4"); return true;
    case Qt::Key_E:
        if (program_.hooks.startMailCheck)
            program_.hooks.startMailCheck();
        return true;
    default:
        return false;
    }
}

bool ReadingPane::eventFilter(QObject* watched, QEvent* event)
{
    // Shortcuts act on release, not on press. Returning true ends the event here, so the watched
    // widget does not see that release.
    if ((watched == text_ || watched == attachments_) && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (commonKey(key->key(), key->modifiers()))
            return true;
        if (watched == text_ && key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            text_->selectAll();
            return true;
        }
        if (watched == text_ && key->key() == Qt::Key_Delete) {
            // Delete removes the list's selected mails; in a deleted-mail folder only after asking.
            const QByteArray folder = currentFolder ? currentFolder() : QByteArray();
            const bool inTrash = program_.session && IsDeletedFolder(program_.session->lists().deletedFolderPairs, folder);
            // Any answer but Yes keeps the mails. The key is consumed all the same, so the text
            // view does not act on its release.
            if (inTrash && program_.prompt->ask(message(DeleteQuestion), PromptButtons::YesNo) != PromptAnswer::Yes)
                return true;
            if (deleteSelectedMails)
                deleteSelectedMails();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------------ installing

ReadingPane* InstallReadingPane(Program& program, MainWindow& main)
{
    QWidget* host = main.readingPaneHost();
    auto* pane = new ReadingPane(program, host);
    // The layout is created only if the host has none, since a widget can hold just one and a
    // second would be refused.
    if (!host->layout())
        new QVBoxLayout(host);
    host->layout()->addWidget(pane);
    // The lookups below give null for a name the window does not have, which is why the pane tests
    // these pointers before use.
    pane->mainWindow = &main;
    pane->plainTextAction = main.action(QStringLiteral("Viewasplaintext1"));
    pane->offlineAction = main.action(QStringLiteral("Online1"));
    pane->attachmentMenu = main.menu(QStringLiteral("PopupMenu3"));
    pane->textMenu = main.menu(QStringLiteral("PopupMenu6"));
    pane->bodyView()->textMenu = pane->textMenu;

    // The hooks hold a plain pointer to the pane. It belongs to the host inside this window, so
    // both go away together with the window.
    main.showMail = [pane](const MailKey& key) { pane->showMail(key); };
    main.clearReadingPane = [pane] { pane->clear(); };

    if (QAction* a = pane->plainTextAction)
        QObject::connect(a, &QAction::triggered, pane, [pane](bool checked) { pane->setPlainTextView(checked); });
    if (QAction* a = pane->offlineAction)
        QObject::connect(a, &QAction::triggered, pane, [pane](bool checked) { pane->setOfflineMode(checked); });
    // An item missing from the menus is skipped. With the pane as context the connection ends when
    // the pane is destroyed.
    auto connectItem = [&](const char* name, auto slot) {
        if (QAction* a = main.action(QString::fromLatin1(name)))
            QObject::connect(a, &QAction::triggered, pane, slot);
    };
    connectItem("Save1", [pane] { pane->saveSelectedAttachments(); });
    connectItem("Execute1", [pane] { pane->openSelectedAttachments(); });
    connectItem("Openwith1", [pane] { pane->openSelectedWithOwnProgram(); });
    connectItem("Copy2", [pane] { pane->textView()->copy(); });
    connectItem("SaveAttachments1", [pane] {
        // Only for exactly one selected row of the message list.
        const QList<MailKey> rows = pane->selectedListMails ? pane->selectedListMails() : QList<MailKey>();
        if (rows.size() == 1)
            pane->saveAllAttachments(rows.front());
    });

    // The hook holds a single function, so the earlier one is kept and called first. Plain
    // assignment would silence whoever had registered before the pane.
    auto before = program.hooks.settingsLoaded;
    program.hooks.settingsLoaded = [before, pane] {
        if (before)
            before();
        pane->applySettings();
    };
    return pane;
}

}  // namespace vexo
