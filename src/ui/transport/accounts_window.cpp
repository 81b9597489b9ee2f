/*
 * Lets the user edit mail accounts in a dialog that holds only the controls; the data and the
 * rules are in an AccountsEditor handed over by bind. Nearly every action goes through run, which
 * copies the controls into the editor's form, calls the editor, and shows the resulting form
 * again. The flag filling_ is set while code writes to the controls, so the signals this causes
 * don't start another round. After showForm, applyControlStates enables, disables or hides
 * controls to suit the form. Without an editor the dialog shows a new account's values and is
 * disabled.
 */
#include "ui/transport/accounts_window.h"

#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/texts/window_texts_ui.h"
#include "ui/widgets/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vexo {

namespace {

// The object name is how the text table finds the label later. Labels made with an empty text
// count on that table to fill them.
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy = nullptr)
{
    auto* label = NamedControl<QLabel>(parent, name);
    label->setText(text);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// A short box for a number (ports, time-out, days).
QLineEdit* NumberEdit(QWidget* parent, const char* name)
{
    auto* edit = NamedControl<QLineEdit>(parent, name);
    // Wide enough for ten digits plus 16 pixels for the frame. This limits the width only: nothing
    // checks the input here, and the text goes into the form as typed.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 16);
    return edit;
}

QComboBox* FolderCombo(QWidget* parent, const char* name)
{
    auto* box = NamedControl<QComboBox>(parent, name);
    box->setEditable(true);
    // NoInsert keeps Enter from adding the typed folder to the drop-down list, which is to hold
    // just the folders given to prepareForShow.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(24);
    return box;
}

// Swaps the list of an editable box without losing what stands in it, even when that text isn't
// among the new items.
void SetComboItemsKeepingText(QComboBox* box, const QStringList& items)
{
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    // Filling an empty box selects its first item, and setting the index to -1 clears the edit
    // text. The saved text must therefore be put back last.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

}  // namespace

// The round trip behind the window's commands. The form is read first, so that text typed but not
// yet stored isn't overwritten when showForm writes the form back. The command may take the editor
// or nothing; an empty one just recomputes which controls are usable.
template <class F> void AccountsWindow::run(F&& command)
{
    // Without an editor there is no form to read into. During filling the controls are half old
    // and half new, and reading them would mix two accounts.
    if (!editor_ || filling_)
        return;
    readForm();
    if constexpr (std::is_invocable_v<F, AccountsEditor&>)
        command(*editor_);
    else
        command();
    showForm();
}

AccountsWindow::AccountsWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form28"));
    setWindowTitle(QStringLiteral("Accounts"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    // Left: the account names with their pop-up menu.
    list_ = NamedControl<QListWidget>(this, "ListBox1");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Needed for the Delete key, which eventFilter handles.
    list_->installEventFilter(this);
    listMenu_ = NamedControl<QMenu>(this, "PopupMenu1");
    QAction* newAction = listMenu_->addAction(StripIcon(ImageStrip::ImageList4, 5), QStringLiteral("New Account"));
    newAction->setObjectName(QStringLiteral("NewAccount1"));
    QAction* copyAction = listMenu_->addAction(StripIcon(ImageStrip::ImageList3, 4), QStringLiteral("Copy Account"));
    copyAction->setObjectName(QStringLiteral("CopyAccount1"));
    QAction* deleteAction =
        listMenu_->addAction(StripIcon(ImageStrip::ImageList3, 8), QStringLiteral("Delete Account"));
    deleteAction->setObjectName(QStringLiteral("DeleteAccount1"));
    // The position is given in the coordinates of the list's viewport, so it is the viewport that
    // maps it to the screen.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu_->popup(list_->viewport()->mapToGlobal(at)); });
    connect(newAction, &QAction::triggered, this, &AccountsWindow::newAccount);
    connect(copyAction, &QAction::triggered, this, &AccountsWindow::copyAccount);
    connect(deleteAction, &QAction::triggered, this, &AccountsWindow::deleteAccount);
    // This also fires while showNames refills the list, which filling_ holds off, and with row -1
    // when no row is current.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0)
            selectAccount(row);
    });
    // A click on the row that is already current doesn't change the row and so isn't seen by the
    // handler above. This one loads the account in that case too. A click on another row can reach
    // selectAccount through both.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!filling_)
            selectAccount(list_->row(item));
    });

    // The five pages.
    pages_ = NamedControl<QTabWidget>(this, "PageControl1");
    struct Page {
        const char* name;
        const char* title;
        void (AccountsWindow::*build)(QWidget*);
    };
    // The order here is the order of the tabs. Each page is filled by its build method before it
    // is added, and its object name lets a caption row of the text table reach the tab.
    for (const Page& p : {Page{"TabSheet8", "Name", &AccountsWindow::buildNamePage},
                          Page{"TabSheet10", "Login", &AccountsWindow::buildLoginPage},
                          Page{"TabSheet11", "Server", &AccountsWindow::buildServerPage},
                          Page{"TabSheet12", "Folders", &AccountsWindow::buildFoldersPage},
                          Page{"TntTabSheet2", "Signatur", &AccountsWindow::buildSignaturePage}}) {
        auto* page = NamedControl<QWidget>(pages_, p.name);
        (this->*p.build)(page);
        pages_->addTab(page, QString::fromLatin1(p.title));
    }

    // The foot: the presets and Save Settings.
    presets_ = NamedControl<QComboBox>(this, "ComboBox15");
    presets_->setMinimumContentsLength(20);
    presets_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* presetsLabel = NamedLabel(this, "Label68", QStringLiteral("Default settings:"), presets_);
    // The activated signal comes from the user's choice and not from code, so filling the box in
    // bind applies no preset.
    connect(presets_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            applyPreset(presets_->itemText(index));
    });
    save_ = NamedButton(this, "BitBtn1");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &AccountsWindow::saveSettings);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(pages_, 1);
    auto* foot = new QHBoxLayout;
    foot->addWidget(presetsLabel);
    foot->addWidget(presets_, 1);
    foot->addSpacing(12);
    foot->addWidget(save_);
    rightLayout->addLayout(foot);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(list_);
    splitter->addWidget(right);
    // Extra width goes to the pages; the list keeps its width until the user drags the splitter.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    list_->setMinimumWidth(150);
    splitter->setSizes({170, 520});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Many labels were made with an empty text, and this pass sets the table's texts on them. It
    // has to run after the pages are built, as controls are found by name. No language lines are
    // passed at this point.
    ApplyWindowRows(this, TextGroup::Windows, {});
    showForm();
    // The height comes from the layout's size hint, so it is taken after the texts are set and the
    // controls that don't apply are hidden.
    resize(760, sizeHint().height());
}

AccountsWindow::~AccountsWindow() = default;

void AccountsWindow::buildNamePage(QWidget* page)
{
    accountName_ = NamedControl<QLineEdit>(page, "Edit5");
    displayName_ = NamedControl<QLineEdit>(page, "Edit1");
    mailAddress_ = NamedControl<QLineEdit>(page, "Edit2");
    autoCheck_ = NamedControl<QCheckBox>(page, "CheckBox12");
    previewHeader_ = NamedControl<QCheckBox>(page, "CheckBox15");
    leaveOnServer_ = NamedControl<QCheckBox>(page, "CheckBox5");
    deleteWhenDeleted_ = NamedControl<QCheckBox>(page, "CheckBox23");
    deleteWhenDeletedLabel_ = NamedControl<QLabel>(page, "Label49");
    deleteAfterDaysOn_ = NamedControl<QCheckBox>(page, "CheckBox7");
    deleteAfterDays_ = NumberEdit(page, "Edit15");
    deleteAfterDaysUnit_ = NamedControl<QLabel>(page, "Label16");

    auto* form = new QFormLayout;
    // No buddy: a buddy's label would take the "&&" of its text for a shortcut mark.
    form->addRow(NamedLabel(page, "Label2", QString()), accountName_);
    form->addRow(NamedLabel(page, "Label1", QString(), displayName_), displayName_);
    form->addRow(NamedLabel(page, "Label4", QString(), mailAddress_), mailAddress_);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(autoCheck_);
    layout->addWidget(previewHeader_);
    layout->addSpacing(8);
    layout->addWidget(leaveOnServer_);
    auto* deleted = new QHBoxLayout;
    // The 20 pixel indent marks this row and the next as depending on the box above them.
    deleted->setContentsMargins(20, 0, 0, 0);
    deleted->addWidget(deleteWhenDeleted_);
    deleted->addWidget(deleteWhenDeletedLabel_);
    deleted->addStretch();
    layout->addLayout(deleted);
    auto* days = new QHBoxLayout;
    days->setContentsMargins(20, 0, 0, 0);
    days->addWidget(deleteAfterDaysOn_);
    days->addWidget(deleteAfterDays_);
    days->addWidget(deleteAfterDaysUnit_);
    days->addStretch();
    layout->addLayout(days);
    layout->addStretch();

    // These two boxes decide whether others can be used. The empty command stores the new tick and
    // lets showForm work out the control states again. The toggled signal also comes from
    // setChecked, hence the test of filling_.
    for (QCheckBox* box : {leaveOnServer_, deleteAfterDaysOn_})
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!filling_)
                run([] {});
        });
}

void AccountsWindow::buildLoginPage(QWidget* page)
{
    login_ = NamedControl<QLineEdit>(page, "Edit3");
    password_ = NamedControl<QLineEdit>(page, "Edit4");
    apop_ = NamedControl<QCheckBox>(page, "CheckBox24");
    savePassword_ = NamedControl<QCheckBox>(page, "CheckBox1");
    smtpAuth_ = NamedControl<QCheckBox>(page, "CheckBox2");
    smtpLogin_ = NamedControl<QLineEdit>(page, "Edit12");
    smtpPassword_ = NamedControl<QLineEdit>(page, "Edit13");
    // A stored password is shown masked only; the masked box lets nothing be copied out of it.
    for (QLineEdit* secret : {password_, smtpPassword_})
        secret->setEchoMode(QLineEdit::Password);

    auto* smtpLoginLabel = NamedLabel(page, "Label5", QString(), smtpLogin_);
    auto* smtpPasswordLabel = NamedLabel(page, "Label15", QStringLiteral("Password for smtp:"), smtpPassword_);
    auto* form = new QFormLayout;
    form->addRow(NamedLabel(page, "Label8", QString(), login_), login_);
    form->addRow(NamedLabel(page, "Label14", QString(), password_), password_);
    auto* smtpForm = new QFormLayout;
    smtpForm->addRow(smtpLoginLabel, smtpLogin_);
    smtpForm->addRow(smtpPasswordLabel, smtpPassword_);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(savePassword_);
    layout->addWidget(apop_);
    layout->addSpacing(12);
    layout->addWidget(smtpAuth_);
    layout->addLayout(smtpForm);
    layout->addStretch();
    // Controls in this list are shown or hidden together by applyControlStates. The labels belong
    // in it as well, or they would stay behind without their boxes. buildServerPage adds more.
    mailServerControls_ << smtpLoginLabel << smtpLogin_ << smtpPasswordLabel << smtpPassword_;

    // Both ticks feed into the control states, so a change runs the same empty round trip as on
    // the name page.
    for (QCheckBox* box : {savePassword_, smtpAuth_})
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!filling_)
                run([] {});
        });
    // Only a click asks; a box set from a stored account or a preset does not.
    connect(apop_, &QCheckBox::clicked, this, [this](bool on) {
        if (!filling_)
            run([&](AccountsEditor& e) { e.setApop(on); });
    });
}

void AccountsWindow::buildServerPage(QWidget* page)
{
    protocol_ = NamedControl<RadioGroupBox>(page, "RadioGroup2");
    protocol_->setTitle(QStringLiteral("Protocol"));
    protocol_->setItems(ProtocolTexts());
    incomingHost_ = NamedControl<QLineEdit>(page, "Edit6");
    webDavHost_ = NamedControl<QLineEdit>(page, "Edit20");
    incomingPort_ = NumberEdit(page, "Edit8");
    incomingSsl_ = NamedControl<QComboBox>(page, "ComboBox8");
    smtpHost_ = NamedControl<QLineEdit>(page, "Edit7");
    smtpPort_ = NumberEdit(page, "Edit14");
    smtpSsl_ = NamedControl<QComboBox>(page, "ComboBox1");
    timeOut_ = NumberEdit(page, "Edit9");
    for (QComboBox* ssl : {incomingSsl_, smtpSsl_})
        ssl->addItems(SslModeTexts());

    auto* incomingLabel = NamedLabel(page, "Label3", QString(), incomingHost_);
    auto* webDavLabel = NamedLabel(page, "Label21", QStringLiteral("WebDav-Host:"), webDavHost_);
    auto* incomingPortLabel = NamedLabel(page, "Label9", QString(), incomingPort_);
    auto* incomingSslLabel = NamedLabel(page, "Label10", QStringLiteral("SSL:"), incomingSsl_);
    auto* smtpLabel = NamedLabel(page, "Label13", QString(), smtpHost_);
    auto* smtpPortLabel = NamedLabel(page, "Label11", QStringLiteral("Port:"), smtpPort_);
    auto* smtpSslLabel = NamedLabel(page, "Label12", QStringLiteral("SSL:"), smtpSsl_);
    auto* timeOutLabel = NamedLabel(page, "Label17", QStringLiteral("Time-Out (Miliseconds):"), timeOut_);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Lays out one server as two grid rows and moves the shared row counter on by two. The
    // incoming server takes rows 0 and 1, the WebDav host 2, a gap 3, the smtp server 4 and 5, a
    // gap 6 and the time-out 7.
    const auto serverRows = [&](QLabel* hostLabel, QLineEdit* host, QLabel* portLabel, QLineEdit* port,
                                QLabel* sslLabel, QComboBox* ssl) {
        grid->addWidget(hostLabel, row, 0);
        grid->addWidget(host, row, 1, 1, 3);
        ++row;
        auto* details = new QHBoxLayout;
        details->addWidget(port);
        details->addSpacing(16);
        details->addWidget(sslLabel);
        details->addWidget(ssl);
        details->addStretch();
        grid->addWidget(portLabel, row, 0);
        grid->addLayout(details, row, 1, 1, 3);
        ++row;
    };
    serverRows(incomingLabel, incomingHost_, incomingPortLabel, incomingPort_, incomingSslLabel, incomingSsl_);
    grid->addWidget(webDavLabel, row, 0);
    grid->addWidget(webDavHost_, row, 1, 1, 3);
    ++row;
    grid->setRowMinimumHeight(row++, 8);
    serverRows(smtpLabel, smtpHost_, smtpPortLabel, smtpPort_, smtpSslLabel, smtpSsl_);
    grid->setRowMinimumHeight(row++, 8);
    grid->addWidget(timeOutLabel, row, 0);
    grid->addWidget(timeOut_, row, 1, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(protocol_);
    layout->addLayout(grid);
    layout->addStretch();
    mailServerControls_ << incomingLabel << incomingHost_ << incomingPortLabel << incomingPort_ << incomingSslLabel
                        << incomingSsl_ << smtpLabel << smtpHost_ << smtpPortLabel << smtpPort_ << smtpSslLabel
                        << smtpSsl_;
    // Kept apart from the mail server controls because the two sets have separate flags for being
    // shown.
    webDavControls_ << webDavLabel << webDavHost_;

    // run has already read the new index into the form when setProtocol is called, so the previous
    // protocol can't be learned from the form there. The SSL boxes below work the same way.
    connect(protocol_, &RadioGroupBox::itemIndexChanged, this, [this](int index) {
        if (!filling_)
            run([&](AccountsEditor& e) { e.setProtocol(index); });
    });
    // No test of filling_ is needed for this signal: it comes from a user's choice, and run tests
    // the flag anyway.
    connect(incomingSsl_, &QComboBox::activated, this, [this](int mode) {
        run([&](AccountsEditor& e) { e.setIncomingSsl(mode); });
    });
    connect(smtpSsl_, &QComboBox::activated, this, [this](int mode) {
        run([&](AccountsEditor& e) { e.setSmtpSsl(mode); });
    });
}

void AccountsWindow::buildFoldersPage(QWidget* page)
{
    rootFolder_ = FolderCombo(page, "ComboBox14");
    // The order of these names must match the order of AccountForm::folderBoxes(), because
    // readForm and showForm pair box i with entry i. A name moved here alone would store one
    // folder under another's setting.
    const char* const names[6] = {"ComboBox3", "ComboBox11", "ComboBox12", "ComboBox10", "ComboBox13", "ComboBox2"};
    // Incoming to temp take language lines; the spam folder's label has none.
    const char* const labels[6] = {"Label61", "Label60", "Label59", "Label62", "Label63", "Label64"};
    auto* form = new QFormLayout;
    form->addRow(NamedLabel(page, "Label66", QStringLiteral("Root folder:"), rootFolder_), rootFolder_);
    for (int i = 0; i < 6; ++i) {
        folders_[i] = FolderCombo(page, names[i]);
        auto* label = NamedLabel(page, labels[i], QString(), folders_[i]);
        if (i == 5)
            label->setText(QStringLiteral("Save spam mails into:"));
        form->addRow(label, folders_[i]);
    }
    createFolders_ = NamedButton(page, "Button10");
    createFolders_->setIcon(StripIcon(ImageStrip::ImageList3, 11));
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(createFolders_, 0, Qt::AlignLeft);
    layout->addStretch();

    // Choosing a root from the list and leaving an edited root both set the six boxes.
    connect(rootFolder_, &QComboBox::activated, this, [this](int index) {
        const QString root = rootFolder_->itemText(index);
        run([&](AccountsEditor& e) { e.setRootFolder(root); });
    });
    // textEdited fires on each keystroke but not when code sets the text, so showForm can write to
    // this box without calling back here. The six folders thus follow the root while it is being
    // typed.
    connect(rootFolder_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& root) {
        run([&](AccountsEditor& e) { e.setRootFolder(root); });
    });
    connect(createFolders_, &QPushButton::clicked, this, &AccountsWindow::createFolders);
}

void AccountsWindow::buildSignaturePage(QWidget* page)
{
    signature_ = NamedControl<QPlainTextEdit>(page, "Memo1");
    signature_->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(signature_, &QPlainTextEdit::textChanged, this, &AccountsWindow::limitSignature);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NamedLabel(page, "Label67", QString(), signature_));
    layout->addWidget(signature_, 1);
}

// Runs on every change of the text, typed, pasted or set by showForm, and cuts whatever goes past
// the limit off the end. Text at or below the limit is left alone, so normal typing never resets
// the box.
void AccountsWindow::limitSignature()
{
    const QString text = signature_->toPlainText();
    if (text.size() <= kSignatureMaxLength)
        return;
    // setPlainText would emit textChanged and call this method again from within itself.
    const QSignalBlocker blocker(signature_);
    QTextCursor cursor = signature_->textCursor();
    // Replacing the text sends the cursor to the start, so its place is kept and restored. It is
    // capped because it may lie in the part cut off: three characters past the limit becomes the
    // limit itself.
    const int position = qMin(cursor.position(), kSignatureMaxLength);
    signature_->setPlainText(text.left(kSignatureMaxLength));
    cursor = signature_->textCursor();
    cursor.setPosition(position);
    signature_->setTextCursor(cursor);
}

// Takes ownership of the editor and drops the one before it. Nothing is read from the controls
// first, so input not yet stored is discarded. A null editor is allowed and leaves the window
// disabled.
void AccountsWindow::bind(std::unique_ptr<AccountsEditor> editor)
{
    editor_ = std::move(editor);
    const QSignalBlocker blocker(presets_);
    presets_->clear();
    if (editor_)
        presets_->addItems(editor_->presetNames());
    // Adding items selects the first one, which would look like a preset in use. With -1 none
    // appears chosen.
    presets_->setCurrentIndex(-1);
    showNames();
    showForm();
}

// With the editor gone, showNames empties the list and showForm writes a new account's values over
// the boxes, so the last login's data doesn't stay in the controls.
void AccountsWindow::unbind()
{
    hide();
    editor_.reset();
    presets_->clear();
    showNames();
    showForm();
}

// The drop-down lists are filled before run because run reads the boxes; their texts have survived
// the refill by then. Without an editor the lists are still filled, but nothing else happens.
void AccountsWindow::prepareForShow(const QStringList& folders)
{
    SetComboItemsKeepingText(rootFolder_, folders);
    for (QComboBox* box : folders_)
        SetComboItemsKeepingText(box, folders);
    run([](AccountsEditor& e) { e.prepareForShow(); });
}

// Refills the list from the editor and marks the account being edited. The old value of filling_
// is put back rather than false, so a call made during another filling doesn't end it early.
void AccountsWindow::showNames()
{
    const bool wasFilling = filling_;
    filling_ = true;
    list_->clear();
    if (editor_) {
        list_->addItems(editor_->names());
        // Setting the row emits currentRowChanged, which without the flag would load the account
        // again. A negative index means that no listed account is being edited, and no row is
        // marked.
        if (editor_->editIndex() >= 0)
            list_->setCurrentRow(editor_->editIndex());
        else
            list_->setCurrentRow(-1);
    }
    filling_ = wasFilling;
}

void AccountsWindow::selectAccount(int row)
{
    // The names stay as they are: the list is not refilled under the click that chose one.
    run([&](AccountsEditor& e) { e.selectAccount(row); });
}

// The editor changes its accounts first and the list is refilled afterwards, since run refreshes
// the form but not the names. Copying, deleting and saving do the same.
void AccountsWindow::newAccount()
{
    run([](AccountsEditor& e) { e.newAccount(); });
    showNames();
}

void AccountsWindow::copyAccount()
{
    // The row is the account's index, as showNames fills the list in the editor's order. With no
    // current row it is -1 and is passed on as such.
    const int row = list_->currentRow();
    run([&](AccountsEditor& e) { e.copyAccount(row); });
    showNames();
}

void AccountsWindow::deleteAccount()
{
    // Read before run and before the refill, both of which can change what the list shows as
    // current.
    const int row = list_->currentRow();
    run([&](AccountsEditor& e) { e.deleteAccount(row); });
    showNames();
}

void AccountsWindow::createFolders()
{
    run([](AccountsEditor& e) { e.createFolders(); });
}

void AccountsWindow::saveSettings()
{
    // run reads the controls before save is called, so what was typed last is saved too. The names
    // are shown again because the account's name may be among the changes.
    run([](AccountsEditor& e) { e.save(); });
    showNames();
}

void AccountsWindow::applyPreset(const QString& name)
{
    run([&](AccountsEditor& e) { e.applyPreset(name); });
}

// Needs an editor; run has checked for it. It writes straight into the editor's own form, so the
// values are in place when the command runs. Ports, time-out and days are handed over as text.
void AccountsWindow::readForm()
{
    AccountForm& f = editor_->form();
    f.accountName = accountName_->text();
    f.displayName = displayName_->text();
    f.mailAddress = mailAddress_->text();
    f.autoCheck = autoCheck_->isChecked();
    f.previewHeader = previewHeader_->isChecked();
    f.leaveOnServer = leaveOnServer_->isChecked();
    f.deleteWhenDeleted = deleteWhenDeleted_->isChecked();
    f.deleteAfterDaysOn = deleteAfterDaysOn_->isChecked();
    f.deleteAfterDays = deleteAfterDays_->text();
    f.login = login_->text();
    f.password = password_->text();
    f.apop = apop_->isChecked();
    f.savePassword = savePassword_->isChecked();
    f.smtpAuth = smtpAuth_->isChecked();
    f.smtpLogin = smtpLogin_->text();
    f.smtpPassword = smtpPassword_->text();
    f.protocol = protocol_->itemIndex();
    f.incomingHost = incomingHost_->text();
    f.webDavHost = webDavHost_->text();
    f.incomingPort = incomingPort_->text();
    f.incomingSsl = incomingSsl_->currentIndex();
    f.smtpHost = smtpHost_->text();
    f.smtpPort = smtpPort_->text();
    f.smtpSsl = smtpSsl_->currentIndex();
    f.timeOut = timeOut_->text();
    f.rootFolder = rootFolder_->currentText();
    // These pointers lead to the folder fields inside the form, so writing through them changes
    // the editor's data. Entry i belongs to folders_[i].
    const QList<QString*> boxes = f.folderBoxes();
    for (int i = 0; i < 6; ++i)
        *boxes[i] = folders_[i]->currentText();
    f.signature = signature_->toPlainText();
}

// Works from a copy of the form, so nothing that happens while the controls are set can alter the
// values halfway through. Without an editor it shows the values of NewAccountForm.
void AccountsWindow::showForm()
{
    const AccountForm f = editor_ ? editor_->form() : NewAccountForm();
    const bool wasFilling = filling_;
    filling_ = true;
    // Setting a text moves the cursor to the end and clears the undo steps, even when the text is
    // the same. As this runs during editing, only boxes that really differ are written.
    const auto setText = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(accountName_, f.accountName);
    setText(displayName_, f.displayName);
    setText(mailAddress_, f.mailAddress);
    autoCheck_->setChecked(f.autoCheck);
    previewHeader_->setChecked(f.previewHeader);
    leaveOnServer_->setChecked(f.leaveOnServer);
    deleteWhenDeleted_->setChecked(f.deleteWhenDeleted);
    deleteAfterDaysOn_->setChecked(f.deleteAfterDaysOn);
    setText(deleteAfterDays_, f.deleteAfterDays);
    setText(login_, f.login);
    setText(password_, f.password);
    apop_->setChecked(f.apop);
    savePassword_->setChecked(f.savePassword);
    smtpAuth_->setChecked(f.smtpAuth);
    setText(smtpLogin_, f.smtpLogin);
    setText(smtpPassword_, f.smtpPassword);
    protocol_->setItemIndex(f.protocol);
    setText(incomingHost_, f.incomingHost);
    setText(webDavHost_, f.webDavHost);
    setText(incomingPort_, f.incomingPort);
    incomingSsl_->setCurrentIndex(f.incomingSsl);
    setText(smtpHost_, f.smtpHost);
    setText(smtpPort_, f.smtpPort);
    smtpSsl_->setCurrentIndex(f.smtpSsl);
    setText(timeOut_, f.timeOut);
    // The comparison matters most here: this runs after each keystroke in the root box, and
    // writing the same text back would make the cursor jump while typing.
    if (rootFolder_->currentText() != f.rootFolder)
        rootFolder_->setEditText(f.rootFolder);
    // folderBoxes gives pointers for writing, so it is called on a copy that isn't const.
    AccountForm copy = f;
    const QList<QString*> boxes = copy.folderBoxes();
    for (int i = 0; i < 6; ++i)
        if (folders_[i]->currentText() != *boxes[i])
            folders_[i]->setEditText(*boxes[i]);
    // Setting the text calls limitSignature, which isn't held off by filling_. A longer stored
    // signature is therefore shown cut, and the cut text enters the form at the next readForm.
    if (signature_->toPlainText() != f.signature)
        signature_->setPlainText(f.signature);
    filling_ = wasFilling;
    applyControlStates();
}

// The rules come from ControlStatesFor, worked out from the form and not from the controls, so the
// form must be up to date first. The method only enables and shows; it changes no values.
void AccountsWindow::applyControlStates()
{
    const AccountControlStates s = ControlStatesFor(editor_ ? editor_->form() : NewAccountForm());
    deleteWhenDeleted_->setEnabled(s.deleteWhenDeletedEnabled);
    deleteWhenDeletedLabel_->setEnabled(s.deleteWhenDeletedEnabled);
    deleteAfterDaysOn_->setEnabled(s.deleteAfterDaysSwitchEnabled);
    deleteAfterDays_->setEnabled(s.deleteAfterDaysEnabled);
    deleteAfterDaysUnit_->setEnabled(s.deleteAfterDaysSwitchEnabled);
    password_->setEnabled(s.passwordEnabled);
    smtpLogin_->setEnabled(s.smtpLoginEnabled);
    smtpPassword_->setEnabled(s.smtpPasswordEnabled);
    apop_->setEnabled(s.apopEnabled);
    smtpAuth_->setEnabled(s.smtpAuthEnabled);
    previewHeader_->setEnabled(s.previewHeaderEnabled);
    // Hidden, not just disabled: the mail server boxes and the WebDav host each appear only when
    // the form calls for them. Their contents stay and are still read by readForm.
    for (QWidget* w : mailServerControls_)
        w->setVisible(s.mailServerControlsShown);
    for (QWidget* w : webDavControls_)
        w->setVisible(s.webDavHostShown);
    // The window works only with a login's accounts.
    for (QWidget* w : std::initializer_list<QWidget*>{pages_, save_, presets_, list_})
        w->setEnabled(editor_ != nullptr);
}

// Watches the list alone, so Delete in a text box keeps its usual meaning. Acting on the release
// and leaving out auto-repeat means that a key held down deletes one account and not a row of
// them. Other events go on to QDialog.
bool AccountsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // ListBox1KeyUp: the Delete key deletes the selected account.
    if (watched == list_ && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        deleteAccount();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vexo
