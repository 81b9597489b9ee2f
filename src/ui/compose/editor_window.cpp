/*
 * Builds the window a mail is written in and takes the mail from an empty form to the send
 * controller. The constructor makes menus, tool bars and boxes and then connects them by name;
 * ResetForNewMail prepares the same window for a further mail. The document view is created on
 * first need and gives up its text through a callback, so sending runs in steps: SendMail,
 * handOff, makeRequest, sendFinished, then a timer that closes the window or frees it for
 * correction. sending_ and saving_ mark a mail on its way and hold off closing, while RelatedFiles
 * gathers the files that go with the document.
 */
#include "ui/compose/editor_window.h"

#include "compose/editor/editor_text.h"
#include "compose/editor/html_to_text.h"
#include "compose/template/template_engine.h"
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/base/text_routines.h"
#include "core/charset/charset.h"
#include "core/login/user_data.h"
#include "core/profile/account_store.h"
#include "core/state/app_state.h"
#include "core/state/user_prompt.h"
#include "core/texts/message_texts.h"
#include "mainwindow/html/html_text.h"
#include "transport/send/outgoing_mail.h"
#include "ui/compose/html_editor.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/transport/send_controller.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

constexpr int kChooseAccountMessage = 3;   // "Please choose a mail account."

// The pictures of the editor's buttons, by icon name.
struct ButtonPicture {
    const char* name;
    const char* icon;
};
const ButtonPicture kButtonPictures[] = {
    {"SpeedButton5", "mail-send"},          {"SpeedButton3", "mail-queue"},
    {"ToolButton4", "document-save"},       {"SpeedButton1", "document-sign"},
    {"SpeedButton4", "document-new-from-template"},
    {"BoldButton", "format-text-bold"},     {"ItalicButton", "format-text-italic"},
    {"UnderlineButton", "format-text-underline"},
    {"ToolButton1", "format-justify-left"}, {"ToolButton2", "format-justify-center"},
    {"ToolButton5", "format-justify-right"}, {"ToolButton3", "format-text-color"},
    {"ToolButton6", "insert-image"},        {"ToolButton7", "document-properties"},
    {"ToolButton8", "insert-link"},
};

// Compares the characters of the names, not the pointers; a name missing from the table gives a
// null icon, and the button then has no picture.
QIcon PictureOf(const char* name)
{
    for (const ButtonPicture& p : kButtonPictures)
        if (qstrcmp(p.name, name) == 0)
            return QIcon::fromTheme(QString::fromLatin1(p.icon));
    return QIcon();
}

// The name does two jobs: it picks the picture from the table, and connectCommands and
// setTemplateNames find buttons by it. The text also serves the buttons that show only an icon, as
// their tooltip.
QToolButton* NewToolButton(QToolBar* bar, const char* name, const QString& text, bool withText)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setIcon(PictureOf(name));
    button->setToolButtonStyle(withText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The menu owns the action, which puts it among the window's descendants, where connectCommands
// can find it by name.
QAction* NewAction(QMenu* menu, const char* name, const QString& text, bool checkable = false)
{
    auto* action = new QAction(text, menu);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    menu->addAction(action);
    return action;
}

}  // namespace

EditorWindow::EditorWindow(Program& program, QWidget* parent) : QMainWindow(parent), program_(program)
{
    setObjectName(QStringLiteral("VEditor"));
    setWindowTitle(QStringLiteral("Editor"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("mail-message-new")));
    // Closing only hides the window, so the object can be filled again through ResetForNewMail.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The lambdas connected for the menus and bars use panels that buildBoxes makes later; they
    // run only on signals that come after that. connectCommands has to be last, as it searches for
    // controls made in all three.
    buildMenus();
    buildToolBars();
    buildBoxes();
    connectCommands();

    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setSingleShot(true);
    timer1_.setInterval(500);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        // `Timer1Timer`: the mail went out (or was stored): the window closes.
        timer4_.stop();
        timer1_.stop();
        close();
    });
    timer3_.setObjectName(QStringLiteral("Timer3"));
    timer3_.setSingleShot(true);
    // With interval 0, failedSendTimer runs from the event loop, after sendFinished has returned
    // to its caller.
    timer3_.setInterval(0);
    connect(&timer3_, &QTimer::timeout, this, &EditorWindow::failedSendTimer);
    // The charset refresh of `Timer4` has nothing to do here: the document is Unicode.
    timer4_.setObjectName(QStringLiteral("Timer4"));
    timer4_.setInterval(4000);
    resize(760, 620);
}

EditorWindow::~EditorWindow() = default;

// A text missing or empty in the loaded language comes from the English table.
QString EditorWindow::messageText(int n) const
{
    const QString text = program_.app.messageTexts.value(n);
    return text.isEmpty() ? EnglishMessageTexts().value(n) : text;
}

void EditorWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* send = NewAction(file, "Send1", QStringLiteral("Send"));
    NewAction(file, "SaveinToSend1", QStringLiteral("Save in To Send"));
    file->addSeparator();
    QAction* exit = NewAction(file, "FileExitItem", QStringLiteral("E&xit"));
    // An action directly on the menu bar: a click runs Group1Click and opens no menu.
    auto* groups = new QAction(QStringLiteral("Groups"), bar);
    groups->setObjectName(QStringLiteral("Group1"));
    bar->addAction(groups);
    QMenu* options = bar->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("Options1"));
    ccBccAction_ = NewAction(options, "CCBcc1", QStringLiteral("CC/BCC"), true);
    receiptAction_ = NewAction(options, "Readingconfirmation1", QStringLiteral("Reading confirmation"), true);
    unicodeAction_ = NewAction(options, "Unicode1", QStringLiteral("Unicode"), true);
    zipAction_ = NewAction(options, "Zipattachments1", QStringLiteral("Zip attachments"), true);
    moreStylingAction_ = NewAction(options, "Morestylingoptionsentershiftenter1",
                                   QStringLiteral("More styling options (enter, shift-enter)"), true);

    connect(send, &QAction::triggered, this, &EditorWindow::SendMail);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    // toggled also follows setChecked in code, so the panel and the styling follow the mark when
    // ResetForNewMail or Group1Click changes it.
    connect(ccBccAction_, &QAction::toggled, this, [this](bool on) { ccBccPanel_->setVisible(on); });
    connect(moreStylingAction_, &QAction::toggled, this, [this](bool on) { setMoreStyling(on); });
}

// Each pair is the name shown and the HTML tag that formatBlock gets as its value: choosing
// "Heading 2" sends "h2". The order counts, as ResetForNewMail selects entry 0, "Normal", for a
// new mail.
QList<QPair<QString, QString>> EditorWindow::BlockFormats()
{
    return {
        {QStringLiteral("Normal"), QStringLiteral("p")},        {QStringLiteral("Formatted"), QStringLiteral("pre")},
        {QStringLiteral("Address"), QStringLiteral("address")}, {QStringLiteral("Heading 1"), QStringLiteral("h1")},
        {QStringLiteral("Heading 2"), QStringLiteral("h2")},    {QStringLiteral("Heading 3"), QStringLiteral("h3")},
        {QStringLiteral("Heading 4"), QStringLiteral("h4")},    {QStringLiteral("Heading 5"), QStringLiteral("h5")},
        {QStringLiteral("Heading 6"), QStringLiteral("h6")},    {QStringLiteral("Paragraph"), QStringLiteral("div")},
    };
}

// Sending, plain text and the simple formatting commands are connected here; buttons that need a
// dialog, an account or a folder follow in connectCommands, where the font and size boxes also get
// a second handler that keeps the choice as a default.
void EditorWindow::buildToolBars()
{
    // The send tool bar.
    sendBar_ = addToolBar(QStringLiteral("Send"));
    sendBar_->setObjectName(QStringLiteral("ToolBar2"));
    sendBar_->setMovable(false);
    sendButton_ = NewToolButton(sendBar_, "SpeedButton5", QStringLiteral("Send"), true);
    NewToolButton(sendBar_, "SpeedButton3", QStringLiteral("Save in to send"), true);
    NewToolButton(sendBar_, "ToolButton4", QStringLiteral("Save in Draft"), true);
    sendBar_->addSeparator();
    plainText_ = new QCheckBox(QStringLiteral("Plain Text"), sendBar_);
    plainText_->setObjectName(QStringLiteral("CheckBox1"));
    sendBar_->addWidget(plainText_);
    sendBar_->addSeparator();
    NewToolButton(sendBar_, "SpeedButton1", QStringLiteral("Signature"), true);
    QToolButton* templates = NewToolButton(sendBar_, "SpeedButton4", QStringLiteral("Template"), true);
    templateMenu_ = new QMenu(templates);
    templateMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    templates->setMenu(templateMenu_);
    // A click opens the menu at once, so the button needs no handler; it stays disabled until
    // setTemplateNames brings at least one name.
    templates->setPopupMode(QToolButton::InstantPopup);
    templates->setEnabled(false);
    sendBar_->addSeparator();
    priority_ = new QComboBox(sendBar_);
    priority_->setObjectName(QStringLiteral("ComboBoxEx1"));
    const QStringList levels{QStringLiteral("Highest"), QStringLiteral("High"), QStringLiteral("Normal"),
                             QStringLiteral("Low"), QStringLiteral("Lowest")};
    // Relies on the five priority pictures standing in the strip in the order of `levels`: entry
    // 2, "Normal", takes PriorityHighest + 2.
    for (int i = 0; i < levels.size(); ++i)
        priority_->addItem(StripIcon(ImageStrip::ImageList1, ListImage::PriorityHighest + i), levels[i]);
    sendBar_->addWidget(priority_);
    connect(sendButton_, &QToolButton::clicked, this, &EditorWindow::SendMail);
    connect(plainText_, &QCheckBox::toggled, this, [this](bool on) { setPlainText(on); });

    addToolBarBreak();

    // The formatting tool bar.
    formatBar_ = addToolBar(QStringLiteral("Format"));
    formatBar_->setObjectName(QStringLiteral("StandardToolBar"));
    formatBar_->setMovable(false);
    blockFormat_ = new QComboBox(formatBar_);
    blockFormat_->setObjectName(QStringLiteral("BlockFormatCombo"));
    for (const auto& [name, tag] : BlockFormats())
        blockFormat_->addItem(name, tag);
    blockFormat_->setCurrentIndex(-1);
    formatBar_->addWidget(blockFormat_);
    fontName_ = new QComboBox(formatBar_);
    fontName_->setObjectName(QStringLiteral("FontName"));
    fontName_->setToolTip(QStringLiteral("Font"));
    // `FillFontNames`: the installed fonts, sorted, each once.
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    families.removeDuplicates();
    fontName_->addItems(families);
    fontName_->setCurrentIndex(-1);
    fontName_->setMinimumContentsLength(14);
    fontName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    formatBar_->addWidget(fontName_);
    textSize_ = new QComboBox(formatBar_);
    textSize_->setObjectName(QStringLiteral("TextSizeCombo"));
    // The seven sizes of the HTML font element, which is what the fontSize command takes.
    for (int i = 1; i <= 7; ++i)
        textSize_->addItem(QString::number(i));
    textSize_->setCurrentIndex(-1);
    formatBar_->addWidget(textSize_);
    formatBar_->addSeparator();
    QToolButton* bold = NewToolButton(formatBar_, "BoldButton", QStringLiteral("Bold"), false);
    QToolButton* italic = NewToolButton(formatBar_, "ItalicButton", QStringLiteral("Italic"), false);
    QToolButton* underline = NewToolButton(formatBar_, "UnderlineButton", QStringLiteral("Underline"), false);
    formatBar_->addSeparator();
    QToolButton* left = NewToolButton(formatBar_, "ToolButton1", QStringLiteral("Align left"), false);
    QToolButton* center = NewToolButton(formatBar_, "ToolButton2", QStringLiteral("Align center"), false);
    QToolButton* right = NewToolButton(formatBar_, "ToolButton5", QStringLiteral("Align right"), false);
    formatBar_->addSeparator();
    NewToolButton(formatBar_, "ToolButton3", QStringLiteral("Font colour"), false);
    NewToolButton(formatBar_, "ToolButton6", QStringLiteral("Picture"), false);
    NewToolButton(formatBar_, "ToolButton7", QStringLiteral("Document properties"), false);
    NewToolButton(formatBar_, "ToolButton8", QStringLiteral("Link"), false);
    for (QToolButton* b : formatBar_->findChildren<QToolButton*>())
        if (!b->objectName().isEmpty())
            b->setToolTip(b->text());

    // The formatting commands work on the body's selection or caret.
    auto command = [this](QToolButton* button, const char* name) {
        // The lambda keeps the pointer, not a copy of the text; the calls below pass string
        // literals, which live as long as the program.
        connect(button, &QToolButton::clicked, this, [this, name] { ExecHtmlCommand(QString::fromLatin1(name)); });
    };
    command(bold, "bold");
    command(italic, "italic");
    command(underline, "underline");
    command(left, "justifyLeft");
    command(center, "justifyCenter");
    command(right, "justifyRight");
    connect(blockFormat_, &QComboBox::activated, this, [this](int index) {
        ExecHtmlCommand(QStringLiteral("formatBlock"), blockFormat_->itemData(index).toString());
    });
    connect(fontName_, &QComboBox::activated, this, [this](int index) {
        ExecHtmlCommand(QStringLiteral("fontName"), index > 0 ? fontName_->itemText(index) : QString());
    });
    connect(textSize_, &QComboBox::activated, this, [this](int index) {
        ExecHtmlCommand(QStringLiteral("fontSize"), textSize_->itemText(index));
    });
}

// Lays out the upper panel and the empty place for the body. The upper grid has four rows:
// recipient, Cc/Bcc panel, subject and attachments; the hidden panel takes no height until the
// CC/BCC option shows it.
void EditorWindow::buildBoxes()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    // The upper panel: recipient and account, the Cc/Bcc panel, subject, attachments.
    auto* upper = new QWidget(central);
    upper->setObjectName(QStringLiteral("Panel1"));
    auto* grid = new QGridLayout(upper);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);

    auto* toLabel = new QLabel(QStringLiteral("To:"), upper);
    toLabel->setObjectName(QStringLiteral("Label1"));
    recipient_ = new QComboBox(upper);
    recipient_->setObjectName(QStringLiteral("ComboBox2"));
    recipient_->setEditable(true);
    recipient_->setInsertPolicy(QComboBox::NoInsert);
    recipient_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toLabel->setBuddy(recipient_);
    auto* toButton = new QPushButton(QStringLiteral("To"), upper);
    toButton->setObjectName(QStringLiteral("Button1"));
    account_ = new QComboBox(upper);
    account_->setObjectName(QStringLiteral("ComboBox1"));
    account_->setEditable(true);
    account_->setInsertPolicy(QComboBox::NoInsert);
    account_->setMinimumContentsLength(16);
    account_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    account_->setToolTip(QStringLiteral("Account"));
    auto* toRow = new QHBoxLayout;
    toRow->setSpacing(6);
    toRow->addWidget(recipient_, 1);
    toRow->addWidget(toButton);
    toRow->addWidget(account_);
    grid->addWidget(toLabel, 0, 0);
    grid->addLayout(toRow, 0, 1);

    ccBccPanel_ = new QWidget(upper);
    ccBccPanel_->setObjectName(QStringLiteral("Panel4"));
    auto* ccGrid = new QGridLayout(ccBccPanel_);
    ccGrid->setContentsMargins(0, 0, 0, 0);
    ccGrid->setHorizontalSpacing(6);
    ccGrid->setVerticalSpacing(4);
    auto* ccButton = new QPushButton(QStringLiteral("Cc"), ccBccPanel_);
    ccButton->setObjectName(QStringLiteral("button2"));
    cc_ = new QLineEdit(ccBccPanel_);
    cc_->setObjectName(QStringLiteral("Edit2"));
    auto* bccButton = new QPushButton(QStringLiteral("Bcc"), ccBccPanel_);
    bccButton->setObjectName(QStringLiteral("Button3"));
    bcc_ = new QLineEdit(ccBccPanel_);
    bcc_->setObjectName(QStringLiteral("Edit3"));
    ccGrid->addWidget(ccButton, 0, 0);
    ccGrid->addWidget(cc_, 0, 1);
    ccGrid->addWidget(bccButton, 1, 0);
    ccGrid->addWidget(bcc_, 1, 1);
    grid->addWidget(ccBccPanel_, 1, 0, 1, 2);
    ccBccPanel_->hide();

    auto* subjectLabel = new QLabel(QStringLiteral("Subject:"), upper);
    subjectLabel->setObjectName(QStringLiteral("Label5"));
    subject_ = new QLineEdit(upper);
    subject_->setObjectName(QStringLiteral("Edit4"));
    subjectLabel->setBuddy(subject_);
    grid->addWidget(subjectLabel, 2, 0);
    grid->addWidget(subject_, 2, 1);

    auto* attachButton = new QPushButton(QStringLiteral("Attachments"), upper);
    attachButton->setObjectName(QStringLiteral("Button4"));
    attachButton->setIcon(QIcon::fromTheme(QStringLiteral("mail-attachment")));
    attachments_ = new QLineEdit(upper);
    attachments_->setObjectName(QStringLiteral("Edit5"));
    grid->addWidget(attachButton, 3, 0);
    grid->addWidget(attachments_, 3, 1);
    layout->addWidget(upper);

    // The body's place; the browser is made when the window is first filled.
    bodyHost_ = new QWidget(central);
    bodyHost_->setObjectName(QStringLiteral("bodyHost"));
    auto* bodyLayout = new QVBoxLayout(bodyHost_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bodyHost_, 1);
    setCentralWidget(central);

    // The boxes' buttons and the column of labels line up.
    const int labelWidth = std::max({toLabel->sizeHint().width(), subjectLabel->sizeHint().width(),
                                     ccButton->sizeHint().width(), bccButton->sizeHint().width(),
                                     attachButton->sizeHint().width()});
    // Two separate grids line up only when their first columns have the same minimum, so both get
    // the widest hint of the two labels and three buttons: a Cc button of 40 and an Attachments
    // button of 110 make both columns at least 110.
    grid->setColumnMinimumWidth(0, labelWidth);
    ccGrid->setColumnMinimumWidth(0, labelWidth);

    connect(subject_, &QLineEdit::textChanged, this, &EditorWindow::updateCaption);
    connect(attachments_, &QLineEdit::textChanged, this, &EditorWindow::updateCaption);
}

// Creates the view on first use. Loading a document, setting the remote-content policy and
// inserting a picture go through here; the other uses of browser_ test it first and leave the
// document alone while there is none.
HtmlEditorView* EditorWindow::browser()
{
    if (!browser_) {
        browser_ = new HtmlEditorView(bodyHost_);
        browser_->setUrlOpener(program_.platform.urls);
        // setMoreStyling could not reach the view before it existed, so the present state of the
        // option is passed on here.
        browser_->setMoreStyling(moreStylingAction_->isChecked());
        bodyHost_->layout()->addWidget(browser_);
    }
    return browser_;
}

// Clears what the last mail left and sets the options from the settings. The document and the
// Plain Text box are not touched, and the account box is left empty, so these have to be filled
// separately.
void EditorWindow::ResetForNewMail(int slot)
{
    const Settings& s = program_.settings;
    ccBccAction_->setChecked(false);
    // setChecked(false) gives no toggled when the mark is already off, so the panel is hidden
    // directly; setMoreStyling is called below for the same reason.
    ccBccPanel_->hide();
    zipAction_->setChecked(s.zipAttachments);
    AnsweredMail = TMailFile();
    receiptAction_->setChecked(s.askReceiptAlways);
    // Enables the window and the Send button again: after a successful send both are still
    // disabled.
    setSending(false);
    References.clear();
    cc_->clear();
    bcc_->clear();
    subject_->clear();
    attachments_->clear();
    unicodeAction_->setChecked(s.editorUnicode);
    moreStylingAction_->setChecked(s.editorMoreStyling);
    setMoreStyling(s.editorMoreStyling);
    account_->setCurrentText(QString());
    recipient_->clear();
    recipient_->setCurrentText(QString());
    SlotIndex = slot;
    RelatedFiles.clear();
    priority_->setCurrentIndex(2);  // normal
    // The formatting boxes show what a new text is written in.
    blockFormat_->setCurrentIndex(0);
    const QString font = s.editorFontName.isEmpty() ? QFontInfo(this->font()).family() : QString::fromUtf8(s.editorFontName);
    // MatchFixedString ignores case; a font that is not in the list gives -1 and an empty box.
    fontName_->setCurrentIndex(fontName_->findText(font, Qt::MatchFixedString));
    textSize_->setCurrentIndex(textSize_->findText(s.editorFontSize.isEmpty() ? QStringLiteral("3") : QString::fromUtf8(s.editorFontSize)));
    ReportPanelIndex = -1;
    // Clearing boxes that were already empty gives no textChanged, so the caption is set directly.
    updateCaption();
}

void EditorWindow::LoadBrowserHTML(const QString& html, const QStringList& files)
{
    browser()->loadDocument(html, files);
}

void EditorWindow::setRemoteContent(bool offline, bool trustedSender)
{
    browser()->setPolicy(HtmlEditorView::EditorPolicy(offline, trustedSender));
}

// Passes the document's source to `done`. Without a view the call comes at once, before this
// method returns; otherwise it comes when saveDocument delivers, by which time the window may be
// gone, so callers hold it in a QPointer.
void EditorWindow::documentSource(std::function<void(const QString&)> done)
{
    if (!browser_) {
        done(QString());  // no document: an empty source
        return;
    }
    browser_->saveDocument([done = std::move(done)](const QString& html) { done(GetDocumentSource(html)); });
}

void EditorWindow::ExecHtmlCommand(const QString& command, const QString& value)
{
    if (browser_)
        browser_->execCommand(command, value);
}

void EditorWindow::updateCaption()
{
    setWindowTitle(EditorCaption(subject_->text(), attachments_->text()));
}

void EditorWindow::setMoreStyling(bool on)
{
    blockFormat_->setEnabled(on);
    if (browser_)
        browser_->setMoreStyling(on);
}

// Called by the box's own toggled signal and open to other callers. setPlainText(true) on an
// unticked box ticks it, which calls this method again; the second call finds the box as asked and
// goes no deeper, and both hide the formatting bar.
void EditorWindow::setPlainText(bool plain)
{
    if (plainText_->isChecked() != plain)
        plainText_->setChecked(plain);
    formatBar_->setVisible(!plain);
}

void EditorWindow::setTemplateNames(const QStringList& names)
{
    // Deletes the former entries too, as the menu owns them, and their connections go with them.
    templateMenu_->clear();
    for (const QString& name : names) {
        QAction* item = templateMenu_->addAction(name);
        item->setObjectName(QStringLiteral("SpeedButton2"));
        connect(item, &QAction::triggered, this, [this, item] { insertTemplate(item->text()); });
    }
    if (auto* button = sendBar_->findChild<QToolButton*>(QStringLiteral("SpeedButton4")))
        button->setEnabled(!names.isEmpty());
}

// Runs the template with the chosen account and the answered mail, and takes over the fields it
// filled: a new subject replaces the old, attachments are added, an account replaces the one
// chosen. Empty fields leave the boxes as they are.
void EditorWindow::insertTemplate(const QString& caption)
{
    if (!program_.data || !browser_)
        return;
    // Menu texts can carry an & for the access key: "&Offer" has to become "Offer" before the
    // template is looked up by name.
    const QByteArray name = DeleteChar(caption.toUtf8(), '&');
    const QByteArray body = GetTemplateText(program_.data->templateList, name);
    TMailAccount account;
    // An unknown account or a ProfileFileError does not stop the template; it then works with a
    // blank account.
    try {
        if (!program_.data->accounts->GetAccountByName(account_->currentText().toUtf8(), account))
            account = TMailAccount();
    } catch (const ProfileFileError&) {
        account = TMailAccount();
    }
    TTemplate tpl;
    TemplateContext context;
    context.dateFormatIndex = program_.settings.dateFormatIndex;
    ApplyTemplate(body, account, AnsweredMail, tpl, context);
    if (!tpl.NewSubject.isEmpty())
        subject_->setText(QString::fromUtf8(tpl.NewSubject));
    if (!tpl.AttachFiles.isEmpty())
        attachments_->setText(attachments_->text() + QString::fromUtf8(JoinWithSemicolons(tpl.AttachFiles)));
    if (!tpl.MailAccount.isEmpty())
        account_->setCurrentText(QString::fromUtf8(tpl.MailAccount));
    // Each file goes to two places: RelatedFiles for the mail, and the view, which can then load
    // it. That happens before the text that may name the files is inserted.
    for (const QByteArray& file : tpl.RelatedFiles) {
        RelatedFiles << QString::fromUtf8(file);
        browser_->addFile(QString::fromUtf8(file));
    }
    // Chromium knows no control selection: the template goes over the selection or at the caret.
    browser_->insertHtml(TextToHtmlLines(tpl.Text, tpl.Html));
}

void EditorWindow::insertPicture(const QString& path)
{
    RelatedFiles << path;
    browser()->insertPicture(path);
}

// Sets the flag that SendMail, saveInFolder and closeEvent test, and locks or frees the input with
// it.
void EditorWindow::setSending(bool on)
{
    sending_ = on;
    sendButton_->setEnabled(!on);
    setEnabled(!on);
}

// Checks first, then locks: a missing account is reported and a missing controller ends the call,
// both with the window still enabled. The send goes on in handOff once the source has arrived.
void EditorWindow::SendMail()
{
    if (sending_)
        return;
    // First the account of the account box.
    TMailAccount account;
    if (!findAccount(account)) {
        if (program_.prompt)
            program_.prompt->inform(messageText(kChooseAccountMessage));
        return;
    }
    SendController* controller = FindSendController(program_);
    if (!controller)
        return;
    // The window is disabled until the thread has ended; the body is read meanwhile.
    setSending(true);
    // The window can be destroyed before the source arrives; the callback then does nothing.
    QPointer<EditorWindow> self(this);
    documentSource([self](const QString& source) {
        if (self)
            self->handOff(source);
    });
}

// Collects the whole mail from the controls and is used for sending and for saving alike. It
// changes nothing in the window, but each call takes a new mail id and the present time. Both the
// HTML lines and the plain lines are filled, whichever the Plain Text box asks for.
EditorSendRequest EditorWindow::makeRequest(const QString& source) const
{
    const QString cc = cc_->text();
    const QString bcc = bcc_->text();
    EditorSendRequest request;
    TMailFile& sent = request.sentMail;
    sent.Subject = subject_->text().toUtf8();
    // Recipient texts go through UnicodeToAnsi, while subject, account and attachments are UTF-8;
    // code that reads the request has to keep the two apart.
    sent.ToAddress = UnicodeToAnsi(recipient_->currentText());
    sent.MailDate = NowDayNumber();
    sent.Account = account_->currentText().toUtf8();
    sent.MailId = NewSentMailId();
    sent.IsHtml = !plainText_->isChecked();
    sent.Priority = PriorityLevelOfSelection(priority_->currentIndex());
    // The separator stands even when a box is empty: Cc "A" and Bcc "B" give "A; B", Cc "A" alone
    // gives "A; ".
    sent.OtherRecipients = UnicodeToAnsi(cc + QStringLiteral("; ") + bcc);
    request.answeredMail = AnsweredMail;
    request.references = References;
    request.cc = UnicodeToAnsi(cc);
    request.bcc = UnicodeToAnsi(bcc);
    request.attachments = attachments_->text().toUtf8();
    // The pictures go by their plain paths, which the message makes links to its picture parts.
    for (const QByteArray& line : SplitLines(LinkDocumentFiles(source, RelatedFiles).toUtf8()))
        request.htmlLines << line;
    request.plainLines = DocumentBodyLines(source);
    request.relatedFiles = RelatedFiles;
    request.plainText = plainText_->isChecked();
    request.readingConfirmation = receiptAction_->isChecked();
    request.zip = zipAction_->isChecked();
    request.unicode = unicodeAction_->isChecked();
    request.editorIndex = SlotIndex;
    return request;
}

// Second half of SendMail. Without a controller or a session the window is freed again, as nothing
// has been sent.
void EditorWindow::handOff(const QString& source)
{
    SendController* controller = FindSendController(program_);
    if (!controller || !program_.session) {
        setSending(false);
        return;
    }
    EditorSendRequest request = makeRequest(source);

    // Then the main window, the mail's panel in the send report, the thread.
    if (MainWindow* main = program_.mainWindow())
        main->show();
    QPointer<EditorWindow> self(this);
    ReportPanelIndex = controller->SendMail(std::move(request), [self](const EditorSendOutcome& outcome) {
        if (self)
            self->sendFinished(outcome);
    });
    if (ReportPanelIndex < 0)
        setSending(false);  // nothing was started
}

void EditorWindow::sendFinished(const EditorSendOutcome& outcome)
{
    ReportPanelIndex = outcome.slot;
    if (outcome.succeeded) {
        // Only the flag is cleared, so the window stays disabled for the half second until timer1_
        // closes it; with the flag still set, closeEvent would ignore that close.
        sending_ = false;
        timer1_.start();
    } else {
        // sending_ stays set until failedSendTimer runs, so no new send, save or close gets
        // through in between.
        timer3_.start();
    }
    emit sendEnded(outcome.succeeded);
}

void EditorWindow::failedSendTimer()
{
    // `Timer3Timer`: the mail's panel goes, and the user can correct the mail and send it again.
    timer3_.stop();
    // The panel is released before its index is forgotten, and only then can the user send again.
    if (SendController* controller = FindSendController(program_))
        controller->ReleasePanel(ReportPanelIndex);
    ReportPanelIndex = -1;
    setSending(false);
    show();
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // A mail being sent stays with its window until the send has ended.
    if (sending_ || saving_) {
        event->ignore();
        return;
    }
    timer4_.stop();
    // `FormClose`: the next new mail starts as this one ends, and the next editor takes this size.
    program_.settings.plainTextDefault = plainText_->isChecked();
    QMainWindow::closeEvent(event);
    // A refused close, here or in the base class, sends no windowClosed.
    if (event->isAccepted())
        emit windowClosed();
}

}  // namespace vexo
