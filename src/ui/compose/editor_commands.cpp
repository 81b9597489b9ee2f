// What the editor's buttons, menus and boxes do beyond typing and sending: the pickers of the
// recipients, the attachments, the formatting commands that need a dialog, the signature, the
// document properties, the two save commands and the settings of the Options menu.

#include "ui/compose/editor_window.h"

#include "compose/editor/editor_text.h"
#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/login/collected_addresses.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/profile/profile_error.h"
#include "core/profile/settings_file.h"
#include "core/state/app_state.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "mainwindow/html/html_text.h"
#include "organizer/mail_groups.h"
#include "ui/compose/document_properties.h"
#include "ui/compose/html_editor.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/contact_windows.h"
#include "ui/organizer/group_windows.h"
#include "ui/startup/program.h"
#include "ui/texts/window_texts_ui.h"
#include "ui/transport/send_controller.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace vexo {

namespace {
constexpr int kChooseAccountMessage = 3;   // "Please choose a mail account."
constexpr int kHttpMailProtocol = 2;
}  // namespace

// Finds the controls by objectName, so it can run only after the build methods have made them, and
// a name changed there must change here too: findChild gives null for an unknown name, and the
// signal is then not connected. The names are case-sensitive ("button2"). The document properties
// dialog, a later child of this window, has a Button1 and a SpeedButton1 of its own, so these
// lookups belong before it exists.
void EditorWindow::connectCommands()
{
    auto button = [this](const char* name) { return findChild<QPushButton*>(QString::fromLatin1(name)); };
    auto tool = [this](const char* name) { return findChild<QToolButton*>(QString::fromLatin1(name)); };
    auto action = [this](const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); };

    // The recipient buttons: "To" (Button1), "Cc" (button2), "Bcc" (Button3).
    connect(button("Button1"), &QPushButton::clicked, this, &EditorWindow::button2Click);
    // The handler names are crossed against the button names: "To" calls button2Click, which fills
    // recipient_, and "Cc" calls Button1Click, which adds to cc_.
    connect(button("button2"), &QPushButton::clicked, this, &EditorWindow::Button1Click);
    connect(button("Button3"), &QPushButton::clicked, this, &EditorWindow::Button3Click);
    connect(button("Button4"), &QPushButton::clicked, this, &EditorWindow::Button4Click);
    connect(action("Group1"), &QAction::triggered, this, &EditorWindow::Group1Click);
    // Also runs when code changes the account, as ResetForNewMail and insertTemplate do.
    connect(account_, &QComboBox::currentTextChanged, this, &EditorWindow::ComboBox1Change);

    connect(tool("ToolButton3"), &QToolButton::clicked, this, &EditorWindow::ToolButton3Click);
    connect(tool("ToolButton6"), &QToolButton::clicked, this, &EditorWindow::ToolButton6Click);
    connect(tool("ToolButton7"), &QToolButton::clicked, this, &EditorWindow::ToolButton7Click);
    connect(tool("ToolButton8"), &QToolButton::clicked, this, &EditorWindow::ToolButton8Click);
    connect(tool("SpeedButton1"), &QToolButton::clicked, this, &EditorWindow::SpeedButton1Click);

    // "Save in Draft" (ToolButton4) and "Save in to send" (SpeedButton3, and the File menu).
    connect(tool("ToolButton4"), &QToolButton::clicked, this, [this] { saveInFolder(false); });
    connect(tool("SpeedButton3"), &QToolButton::clicked, this, [this] { saveInFolder(true); });
    connect(action("SaveinToSend1"), &QAction::triggered, this, [this] { saveInFolder(true); });

    // The font and size chosen become the settings' defaults for new mails; the first font entry
    // clears the font of the selection and is not kept.
    connect(fontName_, &QComboBox::activated, this, [this](int index) {
        if (index <= 0)
            return;
        program_.settings.editorFontName = fontName_->itemText(index).toUtf8();
        saveSetting();
    });
    connect(textSize_, &QComboBox::activated, this, [this](int index) {
        program_.settings.editorFontSize = textSize_->itemText(index).toUtf8();
        saveSetting();
    });
    // Options the user switches are kept for the next mails.
    connect(unicodeAction_, &QAction::triggered, this, [this](bool on) {
        program_.settings.editorUnicode = on;
        saveSetting();
    });
    // triggered comes from the user's choice and not from setChecked, so the defaults that
    // ResetForNewMail loads are not written back. The effect itself hangs on toggled, in
    // buildMenus.
    connect(moreStylingAction_, &QAction::triggered, this, [this](bool on) {
        program_.settings.editorMoreStyling = on;
        saveSetting();
    });

    // Files dropped on the upper panel become attachments; folders are left out silently.
    drop_ = new FileDropTarget(this);
    drop_->allowFolders = false;
    drop_->setDestination(findChild<QWidget*>(QStringLiteral("Panel1")));
    connect(drop_, &FileDropTarget::dropped, this,
            [this](const QStringList& files, int, QPoint) { addAttachments(files); });
}

// Without a session the change lives on in program_.settings alone and is not written.
void EditorWindow::saveSetting()
{
    if (program_.session)
        SaveSettings(*program_.session, program_.settings);
}

// Looks up the account named in the account box. No data, no account store, an unknown name and a
// ProfileFileError all give false, so callers use `account` only after true.
bool EditorWindow::findAccount(TMailAccount& account) const
{
    try {
        return program_.data && program_.data->accounts
            && program_.data->accounts->GetAccountByName(account_->currentText().toUtf8(), account);
    } catch (const ProfileFileError&) {
        return false;
    }
}

// --------------------------------------------------------------------------- recipients

void EditorWindow::button2Click()
{
    auto* picker = program_.addressBook().window<ContactPickerWindow>("Form4");
    if (!picker)
        return;
    // Replaces the recipient; with no address picked the old text stays.
    if (const std::optional<QByteArray> address = picker->pickRecipient())
        recipient_->setCurrentText(AnsiToUnicode(*address));
}

// Adds the picked recipients after the text already in the box, so several picks add up;
// Button3Click does the same for Bcc.
void EditorWindow::Button1Click()
{
    if (auto* picker = program_.addressBook().window<ContactPickerWindow>("Form4"))
        cc_->setText(cc_->text() + AnsiToUnicode(picker->pickRecipients()));
}

void EditorWindow::Button3Click()
{
    if (auto* picker = program_.addressBook().window<ContactPickerWindow>("Form4"))
        bcc_->setText(bcc_->text() + AnsiToUnicode(picker->pickRecipients()));
}

void EditorWindow::Group1Click()
{
    auto* groups = program_.addressBook().window<MailGroupsWindow>("Form12");
    if (!groups)
        return;
    const GroupRecipients picked = groups->chooseGroup();
    cc_->clear();
    recipient_->setCurrentText(AnsiToUnicode(picked.to));
    cc_->setText(AnsiToUnicode(picked.cc));
    // toggled comes only when the check mark changes; show() below covers a mark that was already
    // set.
    ccBccAction_->setChecked(true);
    ccBccPanel_->show();
}

void EditorWindow::ComboBox1Change()
{
    auto* bccButton = findChild<QPushButton*>(QStringLiteral("Button3"));
    // Everything is enabled first, and only a known web-mail account turns Bcc off again; a name
    // that matches no account leaves it on.
    bcc_->setEnabled(true);
    if (bccButton)
        bccButton->setEnabled(true);
    priority_->setEnabled(true);
    // A web-mail account sends through its server's own form, which has no Bcc.
    TMailAccount account;
    if (findAccount(account) && account.Protocol == kHttpMailProtocol) {
        bcc_->setEnabled(false);
        if (bccButton)
            bccButton->setEnabled(false);
    }
}

// --------------------------------------------------------------------------- attachments

void EditorWindow::Button4Click()
{
    if (!program_.dialogs)
        return;
    addAttachments(program_.dialogs->chooseFiles(QString(), QString(), QString(), false));
}

// Puts "; " after each path, the last one too, so a later call can simply append: two files give
// "/a/x.pdf; /b/y.png; ". An empty list, as from a drop with nothing taken, leaves the text as it
// is.
void EditorWindow::addAttachments(const QStringList& paths)
{
    QString text = attachments_->text();
    for (const QString& path : paths)
        text += path + QStringLiteral("; ");
    attachments_->setText(text);
}

// --------------------------------------------------------------------------- formatting

void EditorWindow::ToolButton3Click()
{
    if (!program_.dialogs || !browser_)
        return;
    if (const std::optional<quint32> rgb = program_.dialogs->chooseColor(0x000000)) {
        // ColorToHtml reads a colour number (blue, green, red).
        const quint32 number = ((*rgb & 0xFF) << 16) | (*rgb & 0xFF00) | ((*rgb >> 16) & 0xFF);
        // An orange picked as 0xFF8000 reaches ColorToHtml as 0x0080FF.
        ExecHtmlCommand(QStringLiteral("foreColor"), QString::fromLatin1(ColorToHtml(number)));
    }
}

void EditorWindow::ToolButton6Click()
{
    if (!program_.dialogs || !browser_)
        return;
    const QStringList files = program_.dialogs->chooseFiles(
        QString(), QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp);;All files (*)"), QString(), false);
    if (!files.isEmpty())
        insertPictureFile(files.first());
}

// Copies the picture into the temp folder under the session's data folder and inserts the copy, so
// the document and RelatedFiles name the copy, not the user's file. False means nothing was
// inserted; a failed copy is also reported to the user, a missing session is not.
bool EditorWindow::insertPictureFile(const QString& path)
{
    if (!program_.session)
        return false;
    QString error;
    const QString copy = CopyPictureToTemp(WithTrailingSlash(program_.session->dataFolder()) + QStringLiteral("temp"),
                                           path, &error);
    if (copy.isEmpty()) {
        if (program_.prompt)
            program_.prompt->inform(path + QStringLiteral("\n") + error);
        return false;
    }
    insertPicture(copy);
    return true;
}

// Made on first use and kept as a child of this window; its texts are set only then.
DocumentPropertiesDialog* EditorWindow::propertiesDialog()
{
    if (!properties_) {
        properties_ = new DocumentPropertiesDialog(this);
        properties_->setDialogs(program_.dialogs);
        ApplyWindowRows(properties_, TextGroup::Windows, program_.app.languageTexts);
    }
    return properties_;
}

void EditorWindow::ToolButton7Click()
{
    if (!browser_)
        return;
    DocumentPropertiesDialog* dialog = propertiesDialog();
    // The kept dialog may hold an older pointer, so the pickers are passed again each time.
    dialog->setDialogs(program_.dialogs);
    Settings& s = program_.settings;
    dialog->setChoice(QString::fromUtf8(s.backgroundPicture), quint32(s.backgroundColor));
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The choice is the default of the next time, also when nothing was changed.
    s.backgroundPicture = dialog->imagePath().toUtf8();
    s.backgroundColor = int(dialog->colorNumber());
    saveSetting();
    applyBackground(dialog->imagePath(), dialog->colorNumber());
}

// A picture wins over a colour: with a path given, the colour number is not used. The path joins
// RelatedFiles once, because makeRequest passes that list on with the mail.
void EditorWindow::applyBackground(const QString& imagePath, quint32 colorNumber)
{
    if (!browser_)
        return;
    if (!imagePath.isEmpty()) {
        if (!RelatedFiles.contains(imagePath))
            RelatedFiles << imagePath;
        browser_->setBodyBackground(imagePath, QString());
        return;
    }
    browser_->setBodyBackground(QString(), colorNumber == kNoColor ? QString() : QString::fromLatin1(ColorToHtml(colorNumber)));
}

void EditorWindow::ToolButton8Click()
{
    if (!browser_ || !program_.prompt)
        return;
    QString url = QStringLiteral("http://");
    if (program_.prompt->askText(QStringLiteral("Link"), QStringLiteral("URL:"), url))
        browser_->createLink(url);
}

void EditorWindow::SpeedButton1Click()
{
    TMailAccount account;
    if (!browser_ || !findAccount(account))
        return;
    // false marks the signature as plain text; insertTemplate passes tpl.Html in the same place.
    browser_->insertHtml(TextToHtmlLines(JoinLines(account.Signature), false));
}

// --------------------------------------------------------------------------- saving

void EditorWindow::saveInFolder(bool toSend)
{
    if (sending_ || saving_)
        return;
    // The recipient joins the collected addresses even when the account turns out to be missing.
    if (program_.data && program_.session) {
        const QByteArray to = UnicodeToAnsi(recipient_->currentText());
        // Held while the address is added and the list written, and released at the end of this
        // block, before a message can be shown.
        LockGuard state(program_.session->locks().mailState);
        if (!to.isEmpty() && program_.data->collectedAddresses.AddCollectedAddress(to))
            program_.data->collectedAddresses.SaveCollectedAddresses();
    }
    TMailAccount account;
    if (!findAccount(account)) {
        if (program_.prompt)
            program_.prompt->inform(messageText(kChooseAccountMessage));
        return;
    }
    // Until storeInFolder clears it, this flag refuses a second save and makes closeEvent ignore a
    // close.
    saving_ = true;
    setEnabled(false);
    QPointer<EditorWindow> self(this);
    documentSource([self, toSend](const QString& source) {
        if (self)
            self->storeInFolder(source, toSend);
    });
}

// Looks the account up again, as the one found in saveInFolder was not handed over. A missing
// controller gives the same message as a missing account.
void EditorWindow::storeInFolder(const QString& source, bool toSend)
{
    SendController* controller = FindSendController(program_);
    TMailAccount account;
    SaveMailResult result;
    if (!controller || !findAccount(account))
        result.status = messageText(kChooseAccountMessage);
    else
        result = controller->SaveMail(makeRequest(source), account, toSend);
    // Cleared on success and failure alike before anything else: closeEvent would otherwise ignore
    // the close that timer1_ makes.
    saving_ = false;
    setEnabled(true);
    if (!result.stored) {
        // Nothing was stored: the user's mail stays in the window.
        if (program_.prompt)
            program_.prompt->inform(result.status);
        return;
    }
    // Closes the window after half a second, as after a successful send.
    timer1_.start();
}

}  // namespace vexo
