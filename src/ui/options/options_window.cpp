#include "ui/options/options_window.h"

#include "core/charset/charset.h"
#include "core/login/profiles.h"
#include "core/profile/option_lists.h"
#include "core/profile/profile_error.h"
#include "core/startup/login_upkeep.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "core/upkeep/backup.h"
#include "core/upkeep/password_change.h"
#include "core/upkeep/store_rewrites.h"
#include "compose/template/template_engine.h"
#include "mainwindow/texts/window_texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/options/password_progress.h"
#include "ui/startup/program.h"
#include "ui/widgets/radio_group.h"
#include "ui/widgets/wrapping_check_box.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vexo {

namespace {

// The language line of the scan's "the store is sound" notice.
constexpr int kStoreSoundLine = 603;

// Check boxes that hold one flag of Setup.ini each.
struct FlagOption {
    const char* control;
    bool Settings::*field;
    bool wraps;  // a text long enough to wrap
};
constexpr FlagOption kFlagOptions[] = {
    {"CheckBox10", &Settings::deleteAttachmentsWithMail, false},
    {"CheckBox9", &Settings::quoteWholeMail, false},
    {"CheckBox6", &Settings::trayIconOnNewMail, false},
    {"CheckBox4", &Settings::soundOnNewMail, false},
    {"CheckBox3", &Settings::neverShowHtml, false},
    {"CheckBox8", &Settings::alwaysShowHtml, false},
    {"CheckBox14", &Settings::newMailsOnTop, false},
    {"CheckBox29", &Settings::allowScripts, false},
    {"CheckBox17", &Settings::allowActiveX, false},
    {"CheckBox18", &Settings::scanStoreAtStart, false},
    {"CheckBox20", &Settings::dialAutomatically, true},
    {"CheckBox21", &Settings::autofillAddresses, false},
    {"CheckBox22", &Settings::addProgramSignature, false},
    {"CheckBox25", &Settings::emptyTrashAtNextStart, false},
    {"CheckBox28", &Settings::checkMailAtStart, false},
    {"CheckBox16", &Settings::askReceiptAlways, false},
    {"CheckBox30", &Settings::spamWordScan, false},
    {"CheckBox31", &Settings::zipAttachments, false},
    {"CheckBox32", &Settings::unzipAttachments, false},
    {"CheckBox33", &Settings::useProxy, false},
    {"CheckBox34", &Settings::stopAtFirstKnown, true},
    {"CheckBox35", &Settings::boldUnreadFolders, false},
    {"CheckBox36", &Settings::saveIndexOncePerAccount, true},
    {"CheckBox38", &Settings::viewerWordWrap, false},
    {"CheckBox39", &Settings::minimizeToTray, false},
    {"CheckBox42", &Settings::addWrittenToTrusted, true},
    {"CheckBox19", &Settings::allButTrustedIsSpam, true},
    {"CheckBox43", &Settings::saveAttachmentsInFolder, false},
    {"CheckBox1", &Settings::autoviewMessage, false},
    {"CheckBox2", &Settings::contactsWithAddresses, true},
};

// The text boxes of proxy.ini (single-byte text) and its two check boxes.
struct ProxyText {
    const char* control;
    QByteArray ProxyFileSettings::*field;
    bool port;
    bool secret;
};
constexpr ProxyText kProxyTexts[] = {
    {"Edit18", &ProxyFileSettings::incomingHost, false, false},
    {"Edit26", &ProxyFileSettings::incomingPort, true, false},
    {"Edit27", &ProxyFileSettings::incomingUser, false, false},
    {"Edit28", &ProxyFileSettings::incomingPassword, false, true},
    {"Edit24", &ProxyFileSettings::outgoingHost, false, false},
    {"Edit25", &ProxyFileSettings::outgoingPort, true, false},
    {"Edit29", &ProxyFileSettings::outgoingUser, false, false},
    {"Edit30", &ProxyFileSettings::outgoingPassword, false, true},
};
struct ProxyFlag {
    const char* control;
    bool ProxyFileSettings::*field;
};
constexpr ProxyFlag kProxyFlags[] = {
    {"CheckBox26", &ProxyFileSettings::incomingNeedsLogin},
    {"CheckBox27", &ProxyFileSettings::outgoingNeedsLogin},
};

// Controls of the window that its texts name but that have no use any more: an account page of
// an earlier form of the window, two labels the proxy grid does not need, and buttons that were
// never connected. They exist (hidden) so that every text of the window has its control.
constexpr const char* kUnusedLabels[] = {"Label29", "Label30", "Label31", "Label33", "Label34", "Label35",
                                         "Label36", "Label37", "Label38", "Label39", "Label40", "Label41",
                                         "Label42", "Label43", "Label44", "Label45", "Label55", "Label57"};

// The nodes with children are drawn bold.
class BoldParentsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.model()->hasChildren(index))
            option->font.setBold(true);
    }
};

QString Ansi(const QByteArray& bytes) { return AnsiToUnicode(bytes); }
QByteArray ToAnsi(const QString& text) { return RemoveLineBreaks(UnicodeToAnsi(text)); }

QStringList MemoLines(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

}  // namespace

// ------------------------------------------------------------------------- the controls

struct OptionsWindow::Bindings {
    QHash<QString, QCheckBox*> flags;
    QHash<QString, QLineEdit*> proxyTexts;
    QHash<QString, QCheckBox*> proxyFlags;
    QLineEdit* checkMinutes = nullptr;   // Edit10
    QLineEdit* markReadSeconds = nullptr;// Edit36
    QLineEdit* ownProgram = nullptr;     // Edit37
    QLineEdit* soundFile = nullptr;      // Edit35
    QLineEdit* spamSenderEdit = nullptr; // Edit17
    QLineEdit* spamWordEdit = nullptr;   // Edit19
    QLineEdit* trustedEdit = nullptr;
    QLineEdit* templateName = nullptr;   // Edit11
    QLineEdit* password = nullptr;       // Edit22
    QCheckBox* passwordBox = nullptr;    // CheckBox11
    QCheckBox* startWithSession = nullptr; // CheckBox40
    QCheckBox* separateBackups = nullptr;  // CheckBox41
    QComboBox* defaultAccount = nullptr; // ComboBox5
    QComboBox* defaultUser = nullptr;    // ComboBox7
    QComboBox* dialUp = nullptr;         // ComboBox6
    QComboBox* interfaceFont = nullptr;  // ComboBox16
    QComboBox* outgoingSocks = nullptr;  // ComboBox4
    QComboBox* incomingSocks = nullptr;  // ComboBox9
    QSpinBox* textSize = nullptr;        // SpinEdit2
    QSpinBox* tickerSize = nullptr;      // SpinEdit1
    QSlider* spamLevel = nullptr;        // TrackBar1
    QLabel* spamLevelValue = nullptr;
    RadioGroupBox* dateFormat = nullptr; // RadioGroup3
    RadioGroupBox* backupType = nullptr; // RadioGroup4
    RadioGroupBox* language = nullptr;   // RadioGroup1
    QListWidget* spamSenders = nullptr;  // ListBox3
    QListWidget* trusted = nullptr;      // ListBox8
    QListWidget* spamWords = nullptr;    // ListBox5
    QListWidget* doNotZip = nullptr;     // ListBox4
    QListWidget* warn = nullptr;         // ListBox6
    QListWidget* templates = nullptr;    // ListBox2
    QPlainTextEdit* templateBody = nullptr; // Memo2
    QPlainTextEdit* newTemplate = nullptr;  // Memo6
    QPlainTextEdit* replyTemplate = nullptr;// Memo5
    QPlainTextEdit* forwardTemplate = nullptr; // Memo4
    QPlainTextEdit* receiptTemplate = nullptr; // Memo7
    QWidget* proxyGroup = nullptr;
    QWidget* spamWordControls[4] = {};
    QLabel* backupFolder = nullptr;
    QHash<QListWidget*, QMenu*> listMenus;
};

OptionsWindow::OptionsWindow(Program& program, QWidget* parent)
    : QDialog(parent), program_(program), b_(std::make_unique<Bindings>())
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Option"));
    setSizeGripEnabled(true);
    setModal(false);

    tree_ = NamedControl<QTreeWidget>(this, "TreeView1");
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setItemDelegate(new BoldParentsDelegate(tree_));
    tree_->setMinimumWidth(170);
    tree_->setMaximumWidth(210);
    tree_->setRootIsDecorated(true);
    // The tree is rebuilt from the language lines (WindowTexts): its nodes stay open.
    connect(tree_->model(), &QAbstractItemModel::rowsInserted, this,
            [this] { QTimer::singleShot(0, tree_, &QTreeView::expandAll); });
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &OptionsWindow::treeNodeChosen);
    connect(tree_, &QTreeWidget::itemClicked, this, &OptionsWindow::treeNodeChosen);

    heading_ = new QLabel(this);
    QFont headingFont = heading_->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    heading_->setFont(headingFont);
    heading_->setForegroundRole(QPalette::Highlight);
    stack_ = NamedControl<QStackedWidget>(this, "PageControl1");

    buildPages();
    bindControls();

    auto* close = NamedButton(this, "BitBtn22", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &OptionsWindow::SaveAndClose);
    close->setAutoDefault(false);

    auto* right = new QVBoxLayout;
    right->addWidget(heading_);
    right->addWidget(stack_, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(tree_);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(ButtonRow({}, {close}));
    resize(820, 580);

    templateSaveTimer_.setSingleShot(true);
    templateSaveTimer_.setInterval(400);
    connect(&templateSaveTimer_, &QTimer::timeout, this, &OptionsWindow::flushTemplates);

    // The installed fonts, each once, sorted.
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    families.sort(Qt::CaseInsensitive);
    b_->interfaceFont->addItems(families);

    showPage(OptionsPage::Checking);
}

OptionsWindow::~OptionsWindow() = default;

QWidget* OptionsWindow::addPage(OptionsPage page)
{
    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(OptionsPageName(page)));
    scroll->setWidget(widget);
    stack_->addWidget(scroll);
    while (pageWidgets_.size() <= int(page))
        pageWidgets_.append(nullptr);
    pageWidgets_[int(page)] = scroll;
    return widget;
}

void OptionsWindow::buildPages()
{
    Bindings& b = *b_;
    auto flag = [&](QWidget* page, const char* name) -> QCheckBox* {
        for (const FlagOption& f : kFlagOptions)
            if (qstrcmp(f.control, name) == 0) {
                QCheckBox* box = f.wraps ? NamedControl<WrappingCheckBox>(page, name) : NamedControl<QCheckBox>(page, name);
                b.flags.insert(QString::fromLatin1(name), box);
                return box;
            }
        return NamedControl<QCheckBox>(page, name);
    };
    auto label = [](QWidget* page, const char* name, const QString& text = QString()) {
        auto* l = NamedControl<QLabel>(page, name);
        l->setText(text);
        return l;
    };
    auto heading = [&](QWidget* page, const char* name) {
        QLabel* l = label(page, name);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    auto numberEdit = [](QWidget* page, const char* name, int top) {
        auto* e = NamedControl<QLineEdit>(page, name);
        e->setValidator(new QIntValidator(0, top, e));
        e->setMaximumWidth(90);
        return e;
    };
    auto list = [&](QWidget* page, const char* name, std::initializer_list<std::pair<const char*, int>> items) {
        auto* l = NamedControl<QListWidget>(page, name);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        l->installEventFilter(this);
        auto* menu = new QMenu(this);
        for (const auto& [actionName, kind] : items) {
            auto* a = new QAction(menu);
            a->setObjectName(QString::fromLatin1(actionName));
            menu->addAction(a);
            if (kind == 0)
                connect(a, &QAction::triggered, this, [this, l] { AddExtensionTo(l); });
            else
                connect(a, &QAction::triggered, this, [this, l] { DeleteSelected(l); });
        }
        b.listMenus.insert(l, menu);
        l->setToolTip(QStringLiteral("Right-click for the list's commands; Del removes the selected entries."));
        connect(l, &QWidget::customContextMenuRequested, this,
                [l, menu](const QPoint& at) { menu->popup(l->viewport()->mapToGlobal(at)); });
        return l;
    };
    auto row = [](std::initializer_list<QWidget*> widgets, bool stretch = true) {
        auto* r = new QHBoxLayout;
        for (QWidget* w : widgets)
            r->addWidget(w);
        if (stretch)
            r->addStretch();
        return r;
    };
    auto memo = [](QWidget* page, const char* name) {
        auto* m = NamedControl<QPlainTextEdit>(page, name);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setTabChangesFocus(true);
        return m;
    };

    // Checking.
    {
        QWidget* p = addPage(OptionsPage::Checking);
        auto* v = new QVBoxLayout(p);
        b.checkMinutes = numberEdit(p, "Edit10", kMaxCheckIntervalMinutes);
        v->addLayout(row({label(p, "Label23"), b.checkMinutes}));
        v->addWidget(flag(p, "CheckBox28"));
        v->addWidget(flag(p, "CheckBox34"));
        v->addWidget(flag(p, "CheckBox36"));
        v->addStretch();
    }
    // Editor.
    {
        QWidget* p = addPage(OptionsPage::Editor);
        auto* v = new QVBoxLayout(p);
        v->addWidget(flag(p, "CheckBox9"));
        v->addWidget(flag(p, "CheckBox22"));
        v->addWidget(flag(p, "CheckBox16"));
        b.defaultAccount = NamedControl<QComboBox>(p, "ComboBox5");
        b.defaultAccount->setMinimumWidth(220);
        v->addLayout(row({label(p, "Label68"), b.defaultAccount}));
        v->addWidget(flag(p, "CheckBox21"));
        auto* reset = NamedButton(p, "Button1");
        connect(reset, &QPushButton::clicked, this, &OptionsWindow::ResetAddressList);
        v->addLayout(row({reset}));
        v->addStretch();
    }
    // Attachments.
    {
        QWidget* p = addPage(OptionsPage::Attachments);
        auto* v = new QVBoxLayout(p);
        b.ownProgram = NamedControl<QLineEdit>(p, "Edit37");
        auto* browse = NamedControl<QToolButton>(p, "SpeedButton1");
        browse->setText(QStringLiteral("…"));
        browse->setToolTip(QStringLiteral("Choose the program"));
        connect(browse, &QToolButton::clicked, this, &OptionsWindow::ChooseOwnProgram);
        v->addWidget(label(p, "Label70"));
        auto* programRow = new QHBoxLayout;
        programRow->addWidget(b.ownProgram, 1);
        programRow->addWidget(browse);
        v->addLayout(programRow);
        v->addWidget(flag(p, "CheckBox31"));
        v->addWidget(flag(p, "CheckBox43"));
        QCheckBox* unzip = flag(p, "CheckBox32");
        auto* unzipRow = new QHBoxLayout;
        unzipRow->addSpacing(24);
        unzipRow->addWidget(unzip);
        unzipRow->addStretch();
        v->addLayout(unzipRow);
        b.doNotZip = list(p, "ListBox4", {{"Add1", 0}, {"Delete3", 1}});
        b.warn = list(p, "ListBox6", {{"Add2", 0}, {"Delete4", 1}});
        auto* lists = new QGridLayout;
        lists->addWidget(label(p, "Label51"), 0, 0);
        lists->addWidget(label(p, "Label52"), 0, 1);
        lists->addWidget(b.doNotZip, 1, 0);
        lists->addWidget(b.warn, 1, 1);
        v->addLayout(lists, 1);
    }
    // Spam.
    {
        QWidget* p = addPage(OptionsPage::Spam);
        auto* v = new QVBoxLayout(p);
        v->addWidget(heading(p, "Label56"));
        b.spamSenderEdit = NamedControl<QLineEdit>(p, "Edit17");
        auto* add = NamedButton(p, "Button9");
        connect(add, &QPushButton::clicked, this, &OptionsWindow::AddSpamSender);
        connect(b.spamSenderEdit, &QLineEdit::returnPressed, this, &OptionsWindow::AddSpamSender);
        auto* senderRow = new QHBoxLayout;
        senderRow->addWidget(label(p, "Label18"));
        senderRow->addWidget(b.spamSenderEdit, 1);
        senderRow->addWidget(add);
        v->addLayout(senderRow);
        b.spamSenders = list(p, "ListBox3", {{"Delete2", 1}});
        v->addWidget(b.spamSenders, 1);
        v->addWidget(flag(p, "CheckBox19"));
        v->addWidget(flag(p, "CheckBox30"));
        QLabel* wordsLabel = heading(p, "Label69");
        v->addWidget(wordsLabel);
        b.spamWordEdit = NamedControl<QLineEdit>(p, "Edit19");
        auto* addWord = NamedButton(p, "Button11");
        connect(addWord, &QPushButton::clicked, this, &OptionsWindow::AddSpamWord);
        connect(b.spamWordEdit, &QLineEdit::returnPressed, this, &OptionsWindow::AddSpamWord);
        auto* wordRow = new QHBoxLayout;
        wordRow->addWidget(b.spamWordEdit, 1);
        wordRow->addWidget(addWord);
        v->addLayout(wordRow);
        b.spamWords = list(p, "ListBox5", {{"Lschen1", 1}});
        v->addWidget(b.spamWords, 1);
        b.spamLevel = NamedControl<QSlider>(p, "TrackBar1");
        b.spamLevel->setOrientation(Qt::Horizontal);
        b.spamLevel->setRange(0, 100);
        b.spamLevel->setValue(70);
        b.spamLevel->setTickPosition(QSlider::TicksBelow);
        b.spamLevel->setTickInterval(10);
        b.spamLevelValue = new QLabel(p);
        b.spamLevelValue->setMinimumWidth(30);
        auto* levelRow = new QHBoxLayout;
        levelRow->addWidget(label(p, "Label71"));
        levelRow->addWidget(b.spamLevel, 1);
        levelRow->addWidget(b.spamLevelValue);
        v->addLayout(levelRow);
        b.spamWordControls[0] = b.spamWordEdit;
        b.spamWordControls[1] = addWord;
        b.spamWordControls[2] = b.spamWords;
        b.spamWordControls[3] = b.spamLevel;
    }
    // Trusted addresses.
    {
        QWidget* p = addPage(OptionsPage::Trusted);
        auto* v = new QVBoxLayout(p);
        v->addWidget(heading(p, "TntLabel4"));
        b.trustedEdit = NamedControl<QLineEdit>(p, "TrustedAddressEdit");
        auto* add = NamedButton(p, "BitBtn17");
        connect(add, &QPushButton::clicked, this, &OptionsWindow::AddTrustedAddress);
        connect(b.trustedEdit, &QLineEdit::returnPressed, this, &OptionsWindow::AddTrustedAddress);
        auto* addRow = new QHBoxLayout;
        addRow->addWidget(label(p, "Label53"));
        addRow->addWidget(b.trustedEdit, 1);
        addRow->addWidget(add);
        v->addLayout(addRow);
        b.trusted = list(p, "ListBox8", {{"Delete1", 1}});
        v->addWidget(b.trusted, 1);
        v->addWidget(flag(p, "CheckBox42"));
    }
    // General.
    {
        QWidget* p = addPage(OptionsPage::General);
        auto* v = new QVBoxLayout(p);
        b.defaultUser = NamedControl<QComboBox>(p, "ComboBox7");
        b.defaultUser->setMinimumWidth(200);
        connect(b.defaultUser, &QComboBox::activated, this, [this] { DefaultUserChosen(); });
        v->addLayout(row({label(p, "Label11"), b.defaultUser}));
        auto* client = NamedButton(p, "Button2");
        auto* eml = NamedButton(p, "Button15");
        auto* startMenu = NamedButton(p, "Button8");
        auto* desktop = NamedButton(p, "Button7");
        connect(client, &QPushButton::clicked, this, &OptionsWindow::RegisterDefaultClient);
        connect(eml, &QPushButton::clicked, this, &OptionsWindow::RegisterEml);
        connect(startMenu, &QPushButton::clicked, this, &OptionsWindow::CreateStartMenuShortcut);
        connect(desktop, &QPushButton::clicked, this, &OptionsWindow::CreateDesktopShortcut);
        auto* buttons = new QGridLayout;
        buttons->addWidget(client, 0, 0);
        buttons->addWidget(eml, 0, 1);
        buttons->addWidget(startMenu, 1, 0);
        buttons->addWidget(desktop, 1, 1);
        buttons->setColumnStretch(2, 1);
        v->addLayout(buttons);
        b.startWithSession = NamedControl<QCheckBox>(p, "CheckBox40");
        connect(b.startWithSession, &QCheckBox::clicked, this, &OptionsWindow::SetStartWithSession);
        v->addWidget(b.startWithSession);
        v->addWidget(flag(p, "CheckBox39"));
        v->addStretch();
    }
    // Viewer.
    {
        QWidget* p = addPage(OptionsPage::Viewer);
        auto* v = new QVBoxLayout(p);
        b.textSize = NamedControl<QSpinBox>(p, "SpinEdit2");
        b.textSize->setRange(1, 72);
        auto* set = NamedButton(p, "Button6");
        connect(set, &QPushButton::clicked, this, &OptionsWindow::SetTextSize);
        v->addLayout(row({label(p, "Label12"), b.textSize, set}));
        b.markReadSeconds = numberEdit(p, "Edit36", kMaxMarkReadSeconds);
        v->addLayout(row({label(p, "Label19"), b.markReadSeconds}));
        v->addWidget(flag(p, "CheckBox38"));
        b.dateFormat = NamedControl<RadioGroupBox>(p, "RadioGroup3");
        b.dateFormat->setItems({BuiltInEnglishLine(676), BuiltInEnglishLine(677), BuiltInEnglishLine(730)});
        v->addLayout(row({b.dateFormat}));
        b.interfaceFont = NamedControl<QComboBox>(p, "ComboBox16");
        b.interfaceFont->setMinimumWidth(220);
        b.interfaceFont->setMaxVisibleItems(20);
        connect(b.interfaceFont, &QComboBox::activated, this, [this] { InterfaceFontChosen(); });
        v->addLayout(row({label(p, "TntLabel1"), b.interfaceFont}));
        v->addWidget(flag(p, "CheckBox35"));
        v->addWidget(flag(p, "CheckBox14"));
        v->addWidget(flag(p, "CheckBox2"));
        v->addStretch();
    }
    // Sounds and notification.
    {
        QWidget* p = addPage(OptionsPage::Notification);
        auto* v = new QVBoxLayout(p);
        v->addWidget(flag(p, "CheckBox6"));
        v->addWidget(flag(p, "CheckBox4"));
        b.soundFile = NamedControl<QLineEdit>(p, "Edit35");
        b.soundFile->setReadOnly(true);
        auto* browse = NamedControl<QToolButton>(p, "SpeedButton2");
        browse->setText(QStringLiteral("…"));
        browse->setToolTip(QStringLiteral("Choose the sound file"));
        connect(browse, &QToolButton::clicked, this, &OptionsWindow::ChooseSoundFile);
        v->addWidget(label(p, "Label17"));
        auto* soundRow = new QHBoxLayout;
        soundRow->addWidget(b.soundFile, 1);
        soundRow->addWidget(browse);
        v->addLayout(soundRow);
        b.tickerSize = NamedControl<QSpinBox>(p, "SpinEdit1");
        b.tickerSize->setRange(1, 72);
        v->addLayout(row({label(p, "Label64"), b.tickerSize}));
        v->addStretch();
    }
    // Database.
    {
        QWidget* p = addPage(OptionsPage::Database);
        auto* v = new QVBoxLayout(p);
        b.passwordBox = NamedControl<QCheckBox>(p, "CheckBox11");
        b.password = NamedControl<QLineEdit>(p, "Edit22");
        b.password->setEchoMode(QLineEdit::Password);
        b.password->setMinimumWidth(200);
        // What was typed can be looked at (a typing error would lock the user out of every mail).
        QAction* reveal = b.password->addAction(QIcon::fromTheme(QStringLiteral("view-visible")), QLineEdit::TrailingPosition);
        reveal->setCheckable(true);
        reveal->setToolTip(QStringLiteral("Show the password"));
        connect(reveal, &QAction::toggled, b.password, [pw = b.password](bool on) {
            pw->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        });
        auto* setPassword = NamedButton(p, "Button12");
        connect(setPassword, &QPushButton::clicked, this, &OptionsWindow::SetPassword);
        connect(b.passwordBox, &QCheckBox::toggled, this, [this] { updateEnabledStates(); });
        v->addLayout(row({b.passwordBox, b.password, setPassword}));
        v->addSpacing(12);
        v->addWidget(heading(p, "Label21"));
        auto* scan = NamedButton(p, "Button3");
        auto* repair = NamedButton(p, "Button4");
        connect(scan, &QPushButton::clicked, this, &OptionsWindow::ScanDatabase);
        connect(repair, &QPushButton::clicked, this, &OptionsWindow::RepairDatabase);
        v->addLayout(row({scan, repair}));
        v->addWidget(flag(p, "CheckBox18"));
        v->addWidget(flag(p, "CheckBox25"));
        v->addStretch();
    }
    // Backup.
    {
        QWidget* p = addPage(OptionsPage::Backup);
        auto* v = new QVBoxLayout(p);
        v->addWidget(heading(p, "Label72"));
        auto* manual = NamedButton(p, "Button13");
        auto* into = NamedButton(p, "Button14");
        connect(manual, &QPushButton::clicked, this, &OptionsWindow::ManualBackup);
        connect(into, &QPushButton::clicked, this, &OptionsWindow::BackupIntoFolder);
        v->addLayout(row({manual, into}));
        v->addSpacing(12);
        b.backupType = NamedControl<RadioGroupBox>(p, "RadioGroup4");
        b.backupType->setItems({BuiltInEnglishLine(681), BuiltInEnglishLine(682), BuiltInEnglishLine(683),
                                BuiltInEnglishLine(684), BuiltInEnglishLine(685)});
        v->addLayout(row({b.backupType}));
        b.separateBackups = NamedControl<QCheckBox>(p, "CheckBox41");
        v->addWidget(b.separateBackups);
        b.backupFolder = new QLabel(p);
        b.backupFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        b.backupFolder->setTextFormat(Qt::PlainText);
        b.backupFolder->setWordWrap(true);
        auto* folderRow = new QHBoxLayout;
        folderRow->addWidget(label(p, "Label73"));
        folderRow->addWidget(b.backupFolder, 1);
        v->addLayout(folderRow);
        v->addStretch();
        connect(b.backupType, &RadioGroupBox::itemIndexChanged, this, [this] {
            if (!loading_ && program_.session)
                SaveBackupSettings(program_.session->dataFolder(), b_->backupType->itemIndex(), -1,
                                   b_->separateBackups->isChecked());
        });
        connect(b.separateBackups, &QCheckBox::clicked, this, [this] {
            if (!loading_ && program_.session)
                SaveBackupSettings(program_.session->dataFolder(), b_->backupType->itemIndex(), -1,
                                   b_->separateBackups->isChecked());
            updateEnabledStates();
        });
    }
    // Security.
    {
        QWidget* p = addPage(OptionsPage::Security);
        auto* v = new QVBoxLayout(p);
        v->addWidget(flag(p, "CheckBox29"));
        QCheckBox* activeX = flag(p, "CheckBox17");
        // The browser of this system runs no ActiveX controls: the setting is kept, and has no effect.
        activeX->setEnabled(false);
        activeX->setToolTip(QStringLiteral("ActiveX controls do not exist on this system; the setting is kept."));
        v->addWidget(activeX);
        v->addWidget(flag(p, "CheckBox3"));
        v->addWidget(flag(p, "CheckBox8"));
        v->addWidget(flag(p, "CheckBox1"));
        v->addStretch();
    }
    // Proxy and dial-up.
    {
        QWidget* p = addPage(OptionsPage::Proxy);
        auto* v = new QVBoxLayout(p);
        v->addWidget(flag(p, "CheckBox33"));
        auto* group = new QWidget(p);
        b.proxyGroup = group;
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(heading(group, "Label20"), 0, 1);
        grid->addWidget(heading(group, "Label58"), 0, 2);
        const QStringList socks = {QStringLiteral("NoSocks"), QStringLiteral("Socks4"), QStringLiteral("Socks4A"),
                                   QStringLiteral("Socks5")};
        b.incomingSocks = NamedControl<QComboBox>(group, "ComboBox9");
        b.outgoingSocks = NamedControl<QComboBox>(group, "ComboBox4");
        for (QComboBox* c : {b.incomingSocks, b.outgoingSocks})
            c->addItems(socks);
        grid->addWidget(b.incomingSocks, 1, 1);
        grid->addWidget(b.outgoingSocks, 1, 2);
        auto text = [&](const char* name) {
            auto* e = NamedControl<QLineEdit>(group, name);
            b.proxyTexts.insert(QString::fromLatin1(name), e);
            for (const ProxyText& t : kProxyTexts)
                if (qstrcmp(t.control, name) == 0) {
                    if (t.port)
                        e->setValidator(new QIntValidator(1, 65535, e));
                    if (t.secret)
                        e->setEchoMode(QLineEdit::Password);
                }
            return e;
        };
        grid->addWidget(label(group, "Label26"), 2, 0);
        grid->addWidget(text("Edit18"), 2, 1);
        grid->addWidget(text("Edit24"), 2, 2);
        grid->addWidget(label(group, "Label32"), 3, 0);
        grid->addWidget(text("Edit26"), 3, 1);
        grid->addWidget(text("Edit25"), 3, 2);
        for (int i = 0; i < 2; ++i) {
            auto* box = NamedControl<WrappingCheckBox>(group, kProxyFlags[i].control);
            b.proxyFlags.insert(QString::fromLatin1(kProxyFlags[i].control), box);
            grid->addWidget(box, 4, 1 + i);
        }
        grid->addWidget(label(group, "Label46"), 5, 0);
        grid->addWidget(text("Edit27"), 5, 1);
        grid->addWidget(text("Edit29"), 5, 2);
        grid->addWidget(label(group, "Label54"), 6, 0);
        grid->addWidget(text("Edit28"), 6, 1);
        grid->addWidget(text("Edit30"), 6, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        v->addWidget(group);
        v->addSpacing(12);
        // Dial-up connections do not exist here: the entry and the flag are kept as they are.
        b.dialUp = NamedControl<QComboBox>(p, "ComboBox6");
        b.dialUp->setEditable(true);
        b.dialUp->setMinimumWidth(200);
        QCheckBox* dial = flag(p, "CheckBox20");
        QLabel* dialLabel = label(p, "Label22");
        for (QWidget* w : std::initializer_list<QWidget*>{b.dialUp, dial, dialLabel}) {
            w->setEnabled(false);
            w->setToolTip(QStringLiteral("Dial-up connections are not used on this system; the setting is kept."));
        }
        v->addLayout(row({dialLabel, b.dialUp}));
        v->addWidget(dial);
        v->addStretch();
    }
    // Language.
    {
        QWidget* p = addPage(OptionsPage::Language);
        auto* v = new QVBoxLayout(p);
        v->addWidget(label(p, "TntLabel2"));
        b.language = NamedControl<RadioGroupBox>(p, "RadioGroup1");
        connect(b.language, &RadioGroupBox::itemIndexChanged, this, [this](int index) {
            if (!loading_)
                LanguageChosen(index);
        });
        v->addLayout(row({b.language}));
        v->addStretch();
    }
    // Named templates.
    {
        QWidget* p = addPage(OptionsPage::NamedTemplates);
        auto* grid = new QGridLayout(p);
        grid->addWidget(label(p, "TntLabel3"), 0, 0);
        b.templates = list(p, "ListBox2", {{"Delete6", 1}});
        b.templates->setSelectionMode(QAbstractItemView::SingleSelection);
        b.templates->setMaximumWidth(220);
        connect(b.templates, &QListWidget::itemClicked, this, &OptionsWindow::ShowNamedTemplate);
        connect(b.templates, &QListWidget::currentRowChanged, this, [this] {
            if (!loading_)
                ShowNamedTemplate();
        });
        grid->addWidget(b.templates, 1, 0, 2, 1);
        b.templateName = NamedControl<QLineEdit>(p, "Edit11");
        grid->addWidget(b.templateName, 0, 1);
        b.templateBody = memo(p, "Memo2");
        grid->addWidget(b.templateBody, 1, 1);
        auto* save = NamedButton(p, "BitBtn8");
        auto* remove = NamedButton(p, "BitBtn13");
        connect(save, &QPushButton::clicked, this, &OptionsWindow::SaveNamedTemplate);
        connect(remove, &QPushButton::clicked, this, &OptionsWindow::DeleteNamedTemplate);
        grid->addLayout(row({save, remove}), 2, 1);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(1, 1);
    }
    // The four mode templates.
    const std::pair<OptionsPage, const char*> modes[] = {{OptionsPage::NewTemplate, "Memo6"},
                                                         {OptionsPage::ReplyTemplate, "Memo5"},
                                                         {OptionsPage::ForwardTemplate, "Memo4"},
                                                         {OptionsPage::ReceiptTemplate, "Memo7"}};
    for (const auto& [page, name] : modes) {
        QWidget* p = addPage(page);
        auto* v = new QVBoxLayout(p);
        QPlainTextEdit* m = memo(p, name);
        v->addWidget(m);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] {
            if (loading_)
                return;
            if (!dirtyTemplates_.contains(m))
                dirtyTemplates_.append(m);
            templateSaveTimer_.start();
        });
    }
    b.newTemplate = findChild<QPlainTextEdit*>(QStringLiteral("Memo6"));
    b.replyTemplate = findChild<QPlainTextEdit*>(QStringLiteral("Memo5"));
    b.forwardTemplate = findChild<QPlainTextEdit*>(QStringLiteral("Memo4"));
    b.receiptTemplate = findChild<QPlainTextEdit*>(QStringLiteral("Memo7"));
    // The placeholders.
    {
        QWidget* p = addPage(OptionsPage::Commands);
        auto* v = new QVBoxLayout(p);
        QPlainTextEdit* help = memo(p, "Memo3");
        help->setReadOnly(true);
        help->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        help->setPlainText(TemplateCommandsHelp().join(QLatin1Char('\n')));
        v->addWidget(help);
    }

    // The hidden controls (see kUnusedLabels).
    auto* unused = new QWidget(this);
    unused->setObjectName(QStringLiteral("UnusedControls"));
    unused->hide();
    for (const char* name : kUnusedLabels)
        NamedControl<QLabel>(unused, name);
    NamedButton(unused, "Button5");
    NamedButton(unused, "BitBtn2");
    // "Delete attachments when the mail is deleted." is a setting without a place on a page.
    QCheckBox* deleteAttachments = flag(unused, "CheckBox10");
    Q_UNUSED(deleteAttachments);
    auto* accountMenu = new QMenu(this);
    accountMenu->setObjectName(QStringLiteral("PopupMenu1"));
    for (const char* name : {"NewAccount1", "CopyAccount1", "DeleteAccount1"}) {
        auto* a = new QAction(accountMenu);
        a->setObjectName(QString::fromLatin1(name));
        accountMenu->addAction(a);
    }
}

void OptionsWindow::bindControls()
{
    Bindings& b = *b_;
    Settings& s = program_.settings;
    for (const FlagOption& f : kFlagOptions) {
        QCheckBox* box = b.flags.value(QString::fromLatin1(f.control));
        if (!box)
            continue;
        const QString name = QString::fromLatin1(f.control);
        connect(box, &QCheckBox::toggled, this, [this, field = f.field, name](bool on) {
            if (loading_)
                return;
            program_.settings.*field = on;
            if (name == QLatin1String("CheckBox38")) {
                applyWordWrap();
                emit viewerWordWrapChanged(on);
            } else if (name == QLatin1String("CheckBox35")) {
                applyToPanes();
                if (MainWindow* main = program_.mainWindow())
                    if (QWidget* folders = main->findChild<QWidget*>(QStringLiteral("TreeView1")))
                        folders->update();
                emit folderDisplayChanged();
            } else if (name == QLatin1String("CheckBox2")) {
                if (program_.hooks.reloadContactLists)
                    program_.hooks.reloadContactLists();
            } else if (name == QLatin1String("CheckBox29") || name == QLatin1String("CheckBox17")
                       || name == QLatin1String("CheckBox3")) {
                if (MainWindow* main = program_.mainWindow())
                    if (auto* pane = main->findChild<ReadingPane*>())
                        pane->applySettings();
                emit securityPolicyChanged(program_.settings.allowScripts, program_.settings.allowActiveX);
            }
            updateEnabledStates();
            emit settingChanged();
        });
    }
    Q_UNUSED(s);
    for (const ProxyText& t : kProxyTexts) {
        QLineEdit* e = b.proxyTexts.value(QString::fromLatin1(t.control));
        connect(e, &QLineEdit::textChanged, this, [this, e, field = t.field, port = t.port](const QString& text) {
            if (loading_)
                return;
            // A port box keeps its last number while what is typed is none.
            if (port && !e->hasAcceptableInput())
                return;
            program_.proxy.*field = ToAnsi(text);
            emit settingChanged();
        });
        if (t.port)
            connect(e, &QLineEdit::editingFinished, this, [this, e, field = t.field] {
                if (!e->hasAcceptableInput())
                    e->setText(Ansi(program_.proxy.*field));
            });
    }
    for (const ProxyFlag& f : kProxyFlags)
        connect(b.proxyFlags.value(QString::fromLatin1(f.control)), &QCheckBox::toggled, this,
                [this, field = f.field](bool on) {
                    if (!loading_)
                        program_.proxy.*field = on;
                });
    connect(b.incomingSocks, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!loading_)
            program_.proxy.incomingSocksVersion = i;
    });
    connect(b.outgoingSocks, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!loading_)
            program_.proxy.outgoingSocksVersion = i;
    });

    // Edit10: the automatic check's interval follows every whole number typed.
    connect(b.checkMinutes, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (loading_)
            return;
        const std::optional<int> n = WholeNumber(text);
        if (!n || !b_->checkMinutes->hasAcceptableInput())
            return;
        program_.settings.checkIntervalMinutes = *n;
        applyAutoCheckTimer();
        emit settingChanged();
    });
    connect(b.checkMinutes, &QLineEdit::editingFinished, this, [this] {
        if (!b_->checkMinutes->hasAcceptableInput())
            b_->checkMinutes->setText(QString::number(program_.settings.checkIntervalMinutes));
    });
    connect(b.markReadSeconds, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (loading_)
            return;
        if (!WholeNumber(text) || !b_->markReadSeconds->hasAcceptableInput())
            return;
        program_.settings.secondsUntilRead = QByteArray::number(*WholeNumber(text));
        applyMarkReadDelay();
        emit settingChanged();
    });
    connect(b.markReadSeconds, &QLineEdit::editingFinished, this, [this] {
        if (!b_->markReadSeconds->hasAcceptableInput())
            b_->markReadSeconds->setText(QString::fromUtf8(program_.settings.secondsUntilRead));
    });
    connect(b.ownProgram, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!loading_)
            program_.settings.ownMailProgram = RemoveLineBreaks(text).toUtf8();
    });
    connect(b.dialUp, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!loading_)
            program_.settings.dialUpEntry = ToAnsi(text);
    });
    connect(b.defaultAccount, &QComboBox::activated, this, [this] {
        if (!loading_)
            program_.settings.defaultAccountName = b_->defaultAccount->currentText().toUtf8();
    });
    connect(b.textSize, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_)
            program_.settings.textSize = v;
    });
    connect(b.tickerSize, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_)
            program_.settings.tickerTextSize = v;
    });
    connect(b.spamLevel, &QSlider::valueChanged, this, [this](int v) {
        b_->spamLevelValue->setText(QString::number(v));
        if (!loading_)
            program_.settings.spamLevel = v;
    });
    connect(b.dateFormat, &RadioGroupBox::itemIndexChanged, this, [this](int index) {
        if (loading_)
            return;
        program_.settings.dateFormatIndex = index;
        applyToPanes();
        emit dateFormatChanged(index);
        emit settingChanged();
    });
}

// ------------------------------------------------------------------------- filling

void OptionsWindow::LoadOptionLists()
{
    if (!program_.session)
        return;
    loading_ = true;
    listsToControls();
    const QString selected = QString::fromUtf8(program_.settings.languageName);
    b_->language->setItems(AvailableLanguages(program_.app.programFolder));
    b_->language->setItemIndex(int(b_->language->items().indexOf(selected)));
    loading_ = false;
    loadBackupSettings();
    loading_ = true;
    proxyToControls();
    b_->startWithSession->setChecked(integration().StartsWithSystem());
    loading_ = false;
    updatePasswordBox();
    refillTemplateList();
    updateEnabledStates();
}

void OptionsWindow::listsToControls()
{
    const OptionLists& lists = program_.optionLists;
    auto fill = [](QListWidget* list, const QList<QByteArray>& entries) {
        list->clear();
        for (const QByteArray& e : entries)
            list->addItem(Ansi(e));
    };
    fill(b_->spamSenders, lists.spamSenders);
    fill(b_->trusted, lists.trustedSenders);
    fill(b_->doNotZip, lists.doNotZip);
    fill(b_->warn, lists.warn);
    b_->spamWords->clear();
    b_->spamWords->addItems(lists.spamWords);
    b_->newTemplate->setPlainText(lists.newTemplate);
    b_->replyTemplate->setPlainText(lists.replyTemplate);
    b_->forwardTemplate->setPlainText(lists.forwardTemplate);
    b_->receiptTemplate->setPlainText(lists.receiptTemplate);
    dirtyTemplates_.clear();
}

void OptionsWindow::proxyToControls()
{
    const ProxyFileSettings& p = program_.proxy;
    for (const ProxyText& t : kProxyTexts)
        b_->proxyTexts.value(QString::fromLatin1(t.control))->setText(Ansi(p.*(t.field)));
    for (const ProxyFlag& f : kProxyFlags)
        b_->proxyFlags.value(QString::fromLatin1(f.control))->setChecked(p.*(f.field));
    b_->incomingSocks->setCurrentIndex(p.incomingSocksVersion);
    b_->outgoingSocks->setCurrentIndex(p.outgoingSocksVersion);
}

void OptionsWindow::loadBackupSettings()
{
    const bool was = loading_;
    loading_ = true;
    if (program_.session) {
        // Without Backup.ini no automatic backup is made: the group says so.
        const BackupSettings backup = LoadBackupSettings(program_.session->dataFolder()).value_or(BackupSettings());
        b_->backupType->setItemIndex(backup.type);
        b_->separateBackups->setChecked(backup.separateFolders);
    }
    loading_ = was;
    updateEnabledStates();
}

void OptionsWindow::LoadSettings()
{
    loading_ = true;
    settingsToControls();
    loading_ = false;
    if (MainWindow* main = program_.mainWindow())
        if (QAction* autoCheck = main->action(QStringLiteral("Autocheckmail1")); autoCheck && autoCheck->isCheckable())
            autoCheck->setChecked(program_.settings.autoCheck);
    applyAutoCheckTimer();
    applyTextSize();
    applyWordWrap();
    applyMarkReadDelay();
    updateEnabledStates();
}

void OptionsWindow::settingsToControls()
{
    const Settings& s = program_.settings;
    for (const FlagOption& f : kFlagOptions)
        if (QCheckBox* box = b_->flags.value(QString::fromLatin1(f.control)))
            box->setChecked(s.*(f.field));
    b_->checkMinutes->setText(QString::number(s.checkIntervalMinutes));
    b_->markReadSeconds->setText(QString::fromUtf8(s.secondsUntilRead));
    b_->ownProgram->setText(QString::fromUtf8(s.ownMailProgram));
    b_->soundFile->setText(QString::fromUtf8(s.soundFilePath));
    b_->dialUp->setEditText(Ansi(s.dialUpEntry));
    // No font chosen yet: none shown as chosen.
    b_->interfaceFont->setCurrentIndex(b_->interfaceFont->findText(QString::fromUtf8(s.viewerFontName)));
    const int account = b_->defaultAccount->findText(QString::fromUtf8(s.defaultAccountName));
    b_->defaultAccount->setCurrentIndex(account);
    b_->textSize->setValue(s.textSize);
    b_->tickerSize->setValue(s.tickerTextSize);
    b_->spamLevel->setValue(s.spamLevel);
    b_->spamLevelValue->setText(QString::number(s.spamLevel));
    b_->dateFormat->setItemIndex(s.dateFormatIndex);
    const int language = int(b_->language->items().indexOf(QString::fromUtf8(s.languageName)));
    if (language >= 0)
        b_->language->setItemIndex(language);
}

void OptionsWindow::setDateFormat(int index)
{
    loading_ = true;
    b_->dateFormat->setItemIndex(index);
    loading_ = false;
}

void OptionsWindow::refreshAccounts()
{
    const QString current = QString::fromUtf8(program_.settings.defaultAccountName);
    QStringList names;
    if (program_.data && program_.data->accounts)
        for (const QByteArray& name : program_.data->accounts->ListAccountNames())
            names << QString::fromUtf8(name);
    names.sort(Qt::CaseInsensitive);
    loading_ = true;
    b_->defaultAccount->clear();
    b_->defaultAccount->addItems(names);
    b_->defaultAccount->setCurrentIndex(int(names.indexOf(current)));
    loading_ = false;
}

void OptionsWindow::refillTemplateList()
{
    loading_ = true;
    b_->templates->clear();
    if (program_.data)
        for (const QByteArray& name : TemplateNames(program_.data->templateList))
            b_->templates->addItem(QString::fromUtf8(name));
    loading_ = false;
}

void OptionsWindow::releaseLogin()
{
    flushTemplates();
    hide();
    loading_ = true;
    for (QListWidget* l : {b_->spamSenders, b_->trusted, b_->spamWords, b_->doNotZip, b_->warn, b_->templates})
        l->clear();
    for (QPlainTextEdit* m : {b_->templateBody, b_->newTemplate, b_->replyTemplate, b_->forwardTemplate, b_->receiptTemplate})
        m->clear();
    b_->templateName->clear();
    b_->password->clear();
    b_->passwordBox->setChecked(false);
    b_->defaultAccount->clear();
    for (QLineEdit* e : b_->proxyTexts)
        e->clear();
    dirtyTemplates_.clear();
    loading_ = false;
}

void OptionsWindow::showOptions()
{
    // The default user: an empty first entry, the profiles, the one AutoLogin.dat names.
    QStringList users = LoadUserAccounts(program_.app.dataRoot);
    users.sort(Qt::CaseInsensitive);
    bool autoLogin = false;
    const QString named = ReadAutoLoginName(program_.app.dataRoot, &autoLogin);
    loading_ = true;
    b_->defaultUser->clear();
    b_->defaultUser->addItem(QString());
    b_->defaultUser->addItems(users);
    const qsizetype at = autoLogin ? IndexOfProfile(users, named) : -1;
    b_->defaultUser->setCurrentIndex(at >= 0 ? int(at) + 1 : 0);
    loading_ = false;
    updatePasswordBox();
    show();
    raise();
    activateWindow();
}

void OptionsWindow::showEvent(QShowEvent* event)
{
    // Other windows change the lists the window shows (the trusted and spam senders of the
    // message list's commands): it shows them as they are now.
    if (program_.session && !dirtyTemplates_.size()) {
        loading_ = true;
        auto fill = [](QListWidget* list, const QList<QByteArray>& entries) {
            list->clear();
            for (const QByteArray& e : entries)
                list->addItem(Ansi(e));
        };
        fill(b_->spamSenders, program_.optionLists.spamSenders);
        fill(b_->trusted, program_.optionLists.trustedSenders);
        loading_ = false;
    }
    QDialog::showEvent(event);
}

void OptionsWindow::reject()
{
    // Escape: closed without writing Setup.ini; the changes stay in force.
    flushTemplates();
    QDialog::reject();
}

// ------------------------------------------------------------------------- pages

void OptionsWindow::showPage(OptionsPage page)
{
    if (int(page) < 0 || int(page) >= pageWidgets_.size() || !pageWidgets_[int(page)])
        return;
    stack_->setCurrentWidget(pageWidgets_[int(page)]);
    // The heading: the text of the node that opens the page.
    QString title;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (PageForNodeText((*it)->text(0), program_.app.languageTexts) == page)
            title = (*it)->text(0);
    heading_->setText(title);
}

OptionsPage OptionsWindow::currentPage() const
{
    const int at = int(pageWidgets_.indexOf(stack_->currentWidget()));
    return at < 0 ? OptionsPage::None : OptionsPage(at);
}

void OptionsWindow::treeNodeChosen()
{
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.size() != 1)
        return;
    const OptionsPage page = PageForNodeText(selected.front()->text(0), program_.app.languageTexts);
    if (page == OptionsPage::None)
        return;
    showPage(page);
    heading_->setText(selected.front()->text(0));
}

// ------------------------------------------------------------------------- effects

void OptionsWindow::holdAutoCheckTimer()
{
    if (MainWindow* main = program_.mainWindow())
        main->autoCheckTimer()->stop();
}

void OptionsWindow::applyAutoCheckTimer()
{
    MainWindow* main = program_.mainWindow();
    if (!main)
        return;
    QTimer* timer = main->autoCheckTimer();
    // 0 minutes is no automatic check: a timer of interval 0 would fire on every event.
    const int ms = program_.settings.checkIntervalMs();
    if (ms <= 0 || !program_.settings.autoCheck || !program_.session) {
        timer->stop();
        return;
    }
    if (!timer->isActive() || timer->interval() != ms)
        timer->start(ms);
}

void OptionsWindow::applyTextSize()
{
    const int size = program_.settings.textSize;
    if (size <= 0)
        return;
    // The plain-text views of the main window and the viewer, the folder tree and the two labels
    // of the new-mail pop-up, as far as they exist.
    const std::pair<const char*, const char*> targets[] = {
        {"Form1", "RichEdit1"}, {"Form1", "TreeView1"}, {"VViewer", "RichEdit1"}, {"MInfo", "Label3"}, {"MInfo", "Label4"}};
    for (const auto& [window, control] : targets)
        if (QWidget* w = program_.windows.find(QString::fromLatin1(window)))
            if (auto* c = w->findChild<QWidget*>(QString::fromLatin1(control))) {
                QFont f = c->font();
                f.setPointSize(size);
                c->setFont(f);
            }
    emit textSizeSet(size);
}

void OptionsWindow::applyWordWrap()
{
    if (MainWindow* main = program_.mainWindow())
        if (auto* text = main->findChild<QTextEdit*>(QStringLiteral("RichEdit1")))
            text->setLineWrapMode(program_.settings.viewerWordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void OptionsWindow::applyToPanes()
{
    // The folder tree and the message list take their options (bold folders, the date format,
    // the mark-as-read delay) from the settings.
    if (MailPanes* panes = program_.mailPanes())
        panes->applySettings();
}

void OptionsWindow::applyMarkReadDelay()
{
    applyToPanes();
    const std::optional<int> seconds = WholeNumber(QString::fromUtf8(program_.settings.secondsUntilRead));
    emit markReadDelayChanged(MarkReadIntervalMs(seconds.value_or(0)));
}

void OptionsWindow::updateEnabledStates()
{
    const auto flag = [this](const char* name) {
        QCheckBox* box = b_->flags.value(QString::fromLatin1(name));
        return box && box->isChecked();
    };
    if (QCheckBox* unzip = b_->flags.value(QStringLiteral("CheckBox32")))
        unzip->setEnabled(flag("CheckBox43"));
    for (QWidget* w : b_->spamWordControls)
        if (w)
            w->setEnabled(flag("CheckBox30"));
    b_->proxyGroup->setEnabled(flag("CheckBox33"));
    b_->password->setEnabled(b_->passwordBox->isChecked());
    if (program_.session) {
        const QString profile = program_.session->dataFolder();
        b_->backupFolder->setText(QDir::toNativeSeparators(
            b_->separateBackups->isChecked() ? profile : profile + QStringLiteral("Backup/")));
    }
}

void OptionsWindow::updatePasswordBox()
{
    // The box never shows the password in force: ticked tells that there is one, and an empty
    // box with the tick changes nothing.
    const bool hasPassword = program_.session && !program_.session->programPassword().isEmpty();
    loading_ = true;
    b_->passwordBox->setChecked(hasPassword);
    b_->password->clear();
    loading_ = false;
    updateEnabledStates();
}

void OptionsWindow::inform(const QString& text)
{
    if (program_.prompt)
        program_.prompt->inform(text);
}

QString OptionsWindow::busyText() const
{
    // Message text 34 of the language in use.
    const QString text = program_.app.messageTexts.value(34);
    return text.isEmpty() ? EnglishMessageTexts().value(34) : text;
}

bool OptionsWindow::checkOrSendRunning() const
{
    return program_.data && program_.data->mailStore && program_.data->mailStore->transfersRunning() > 0;
}

// ------------------------------------------------------------------------- commands

void OptionsWindow::SaveAndClose()
{
    flushTemplates();
    if (program_.session) {
        const WriteResult r = SaveSettings(*program_.session, program_.settings);
        if (!r && !program_.session->startupAborted())
            inform(QStringLiteral("The settings could not be saved:\n") + r.error);
    }
    hide();
}

void OptionsWindow::ResetAddressList()
{
    if (!program_.data || !program_.session)
        return;
    {
        LockGuard guard(program_.session->locks().mailState);
        program_.data->collectedAddresses.clear();
        program_.data->collectedAddresses.setCollectAddresses(true);
        program_.data->collectedAddresses.SaveCollectedAddresses();
    }
    program_.settings.collectAddresses = true;
}

void OptionsWindow::SetTextSize()
{
    program_.settings.textSize = b_->textSize->value();
    applyTextSize();
    if (MainWindow* main = program_.mainWindow())
        if (auto* pane = main->findChild<ReadingPane*>())
            pane->applySettings();
}

void OptionsWindow::ChooseOwnProgram()
{
    if (!program_.dialogs)
        return;
    const QString start = QFileInfo(b_->ownProgram->text()).absolutePath();
    if (const std::optional<QString> path = program_.dialogs->chooseProgram(start))
        b_->ownProgram->setText(*path);
}

void OptionsWindow::ChooseSoundFile()
{
    if (!program_.dialogs)
        return;
    const std::optional<QString> path =
        program_.dialogs->chooseOpenFile(QStringLiteral("Audio (*.mid *.wav *.mp3)"), b_->soundFile->text());
    if (path)
        applySoundFile(*path);
}

void OptionsWindow::applySoundFile(const QString& path)
{
    program_.settings.soundFilePath = RemoveLineBreaks(path).toUtf8();
    b_->soundFile->setText(path);
    const bool exists = QFileInfo(path).isFile();
    const bool opened = exists && program_.platform.sound && program_.platform.sound->open(path);
    program_.soundAvailable = opened;
    program_.settings.soundAvailable = opened;
}

void OptionsWindow::saveList(QListWidget* list)
{
    if (!program_.session || SavesRefused(program_.session.get()))
        return;
    OptionLists& lists = program_.optionLists;
    const QString folder = program_.session->dataFolder();
    WriteResult r;
    if (list == b_->spamSenders)
        r = SavePlainList(folder, kSpamListFile, lists.spamSenders);
    else if (list == b_->trusted)
        r = SavePlainList(folder, kTrustedListFile, lists.trustedSenders);
    else if (list == b_->doNotZip)
        r = SavePlainList(folder, kDoNotZipFile, lists.doNotZip);
    else if (list == b_->warn)
        r = SavePlainList(folder, kWarnFile, lists.warn);
    else if (list == b_->spamWords)
        r = SaveSpamWords(folder, lists.spamWords);
    if (!r)
        inform(QStringLiteral("The list could not be saved:\n") + r.error);
    emit optionListsChanged();
}

void OptionsWindow::AddExtensionTo(QListWidget* list)
{
    QList<QByteArray>* entries = list == b_->doNotZip ? &program_.optionLists.doNotZip
                                 : list == b_->warn   ? &program_.optionLists.warn
                                                      : nullptr;
    if (!entries || !program_.prompt)
        return;
    QString answer;
    if (!program_.prompt->askText(QStringLiteral("Extension"), QStringLiteral("Extension:"), answer))
        return;
    if (!AddExtension(*entries, answer))
        return;
    loading_ = true;
    list->clear();
    for (const QByteArray& e : *entries)
        list->addItem(Ansi(e));
    loading_ = false;
    saveList(list);
}

void OptionsWindow::AddSpamSender()
{
    const QByteArray text = ToAnsi(b_->spamSenderEdit->text());
    if (!AddAddress(program_.optionLists.spamSenders, text))
        return;
    b_->spamSenderEdit->clear();
    loading_ = true;
    b_->spamSenders->clear();
    for (const QByteArray& e : program_.optionLists.spamSenders)
        b_->spamSenders->addItem(Ansi(e));
    loading_ = false;
    saveList(b_->spamSenders);
}

void OptionsWindow::AddTrustedAddress()
{
    const QByteArray text = ToAnsi(b_->trustedEdit->text());
    if (!AddAddress(program_.optionLists.trustedSenders, text))
        return;
    b_->trustedEdit->clear();
    loading_ = true;
    b_->trusted->clear();
    for (const QByteArray& e : program_.optionLists.trustedSenders)
        b_->trusted->addItem(Ansi(e));
    loading_ = false;
    if (program_.session)
        program_.session->lists().trustedSenderList.assign(program_.optionLists.trustedSenders);
    saveList(b_->trusted);
}

void OptionsWindow::AddSpamWord()
{
    if (!vexo::AddSpamWord(program_.optionLists.spamWords, b_->spamWordEdit->text()))
        return;
    b_->spamWordEdit->clear();
    b_->spamWords->addItem(program_.optionLists.spamWords.back());
    saveList(b_->spamWords);
}

void OptionsWindow::DeleteSelected(QListWidget* list)
{
    QList<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows << list->row(item);
    if (rows.isEmpty())
        return;
    if (list == b_->templates) {
        DeleteNamedTemplate();
        return;
    }
    OptionLists& lists = program_.optionLists;
    if (list == b_->spamWords)
        RemoveAtPositions(lists.spamWords, rows);
    else if (list == b_->spamSenders)
        RemoveAtPositions(lists.spamSenders, rows);
    else if (list == b_->trusted)
        RemoveAtPositions(lists.trustedSenders, rows);
    else if (list == b_->doNotZip)
        RemoveAtPositions(lists.doNotZip, rows);
    else if (list == b_->warn)
        RemoveAtPositions(lists.warn, rows);
    else
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows)
        delete list->takeItem(r);
    if (list == b_->trusted && program_.session)
        program_.session->lists().trustedSenderList.assign(lists.trustedSenders);
    saveList(list);
}

bool OptionsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* list = qobject_cast<QListWidget*>(watched);
        if (list && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteSelected(list);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OptionsWindow::flushTemplates()
{
    templateSaveTimer_.stop();
    const QList<QPlainTextEdit*> dirty = dirtyTemplates_;
    dirtyTemplates_.clear();
    if (!program_.session || SavesRefused(program_.session.get()))
        return;
    OptionLists& lists = program_.optionLists;
    const QString folder = program_.session->dataFolder();
    for (QPlainTextEdit* m : dirty) {
        const QString text = m->toPlainText();
        WriteResult r;
        if (m == b_->newTemplate) {
            lists.newTemplate = text;
            r = SaveTemplate(folder, kNewTemplateFile, text);
        } else if (m == b_->replyTemplate) {
            lists.replyTemplate = text;
            r = SaveTemplate(folder, kReplyTemplateFile, text);
        } else if (m == b_->forwardTemplate) {
            lists.forwardTemplate = text;
            r = SaveTemplate(folder, kForwardTemplateFile, text);
        } else if (m == b_->receiptTemplate) {
            lists.receiptTemplate = text;
            r = SaveTemplate(folder, kReceiptTemplateFile, text);
        }
        if (!r)
            inform(QStringLiteral("The template could not be saved:\n") + r.error);
    }
    if (!dirty.isEmpty())
        emit optionListsChanged();
}

void OptionsWindow::ShowNamedTemplate()
{
    QListWidgetItem* item = b_->templates->currentItem();
    if (!item || !program_.data)
        return;
    b_->templateBody->clear();
    const QByteArray name = item->text().toUtf8();
    b_->templateName->setText(item->text());
    b_->templateBody->setPlainText(NamedTemplateBody(program_.data->templateList, name).join(QLatin1Char('\n')));
}

namespace {

WriteResult SaveTemplateList(const Session& session, const ByteLines& list)
{
    if (SavesRefused(&session))
        return RefusedSave();
    return WriteLineFileAtomic(session.filePath(QStringLiteral("Template.dat")), list);
}

}  // namespace

void OptionsWindow::SaveNamedTemplate()
{
    if (!program_.data || !program_.session || b_->templateName->text().isEmpty())
        return;
    const QString stored = vexo::SaveNamedTemplate(program_.data->templateList, b_->templateName->text(),
                                                   MemoLines(b_->templateBody));
    if (stored.isEmpty())
        return;
    b_->templateName->setText(stored);
    const WriteResult r = SaveTemplateList(*program_.session, program_.data->templateList);
    if (!r)
        inform(QStringLiteral("Template.dat could not be saved:\n") + r.error);
    if (program_.hooks.rebuildTemplateMenus)
        program_.hooks.rebuildTemplateMenus();
    else
        refillTemplateList();
    b_->templateBody->clear();
    b_->templateName->clear();
    emit optionListsChanged();
}

void OptionsWindow::DeleteNamedTemplate()
{
    b_->templateBody->clear();
    QListWidgetItem* item = b_->templates->currentItem();
    if (!item || !program_.data || !program_.session)
        return;
    b_->templateName->clear();
    if (!RemoveNamedTemplate(program_.data->templateList, item->text().toUtf8()))
        return;
    const WriteResult r = SaveTemplateList(*program_.session, program_.data->templateList);
    if (!r)
        inform(QStringLiteral("Template.dat could not be saved:\n") + r.error);
    if (program_.hooks.rebuildTemplateMenus)
        program_.hooks.rebuildTemplateMenus();
    else
        refillTemplateList();
    emit optionListsChanged();
}

void OptionsWindow::DefaultUserChosen()
{
    if (loading_)
        return;
    const WriteResult r = WriteAutoLoginName(program_.app.dataRoot, b_->defaultUser->currentText());
    if (!r)
        inform(QStringLiteral("The default user could not be saved:\n") + r.error);
}

void OptionsWindow::LanguageChosen(int index)
{
    const QStringList names = b_->language->items();
    if (index < 0 || index >= names.size())
        return;
    program_.settings.languageName = names.at(index).toUtf8();
    const OptionsPage page = currentPage();
    program_.texts.LoadLanguage(names.at(index));
    showPage(page);
    emit settingChanged();
}

void OptionsWindow::InterfaceFontChosen()
{
    const QString name = b_->interfaceFont->currentText();
    if (name.isEmpty())
        return;
    program_.settings.viewerFontName = name.toUtf8();
    program_.texts.SetInterfaceFont(name);
    emit settingChanged();
}

// ---- desktop integration

void OptionsWindow::reportIntegration(const IntegrationReport& report)
{
    if (!report.ok())
        inform(report.message());
}

void OptionsWindow::RegisterDefaultClient() { reportIntegration(integration().RegisterAsDefaultMailClient()); }
void OptionsWindow::RegisterEml() { reportIntegration(integration().RegisterEmlFileType()); }
void OptionsWindow::CreateStartMenuShortcut() { reportIntegration(integration().ShortCutStartMenu()); }
void OptionsWindow::CreateDesktopShortcut() { reportIntegration(integration().ShortCutDesk()); }

void OptionsWindow::SetStartWithSession(bool on)
{
    DesktopIntegration desktop = integration();
    const IntegrationReport report = desktop.SetStartWithSystem(on);
    reportIntegration(report);
    // The box shows what holds now.
    b_->startWithSession->setChecked(desktop.StartsWithSystem());
}

// ---- database and backup

void OptionsWindow::ScanDatabase()
{
    if (!program_.data)
        return;
    holdAutoCheckTimer();
    if (checkOrSendRunning()) {
        inform(busyText());
    } else {
        LoginUpkeep upkeep(*program_.data, program_.prompt);
        if (ScanMailDatabase(upkeep.ctx))
            inform(LanguageText(program_.app, kStoreSoundLine));
    }
    applyAutoCheckTimer();
}

void OptionsWindow::RepairDatabase()
{
    if (!program_.data)
        return;
    holdAutoCheckTimer();
    if (checkOrSendRunning()) {
        inform(busyText());
    } else {
        LoginUpkeep upkeep(*program_.data, program_.prompt);
        const RewriteOutcome r = OptimizeMailDatabase(upkeep.ctx);
        if (!r.ok && !r.refusedBusy && !r.declined && !r.error.isEmpty())
            inform(QStringLiteral("The mail database could not be repaired:\n") + r.error);
    }
    applyAutoCheckTimer();
}

void OptionsWindow::ManualBackup()
{
    if (!program_.data || !program_.session)
        return;
    const QString folder = ManualBackupFolder(program_.session->dataFolder(), today(), backupLocale);
    LoginUpkeep upkeep(*program_.data, program_.prompt);
    upkeep.ctx.stopAutoCheckTimer = [this] { holdAutoCheckTimer(); };
    upkeep.ctx.restoreAutoCheckTimer = [this] { applyAutoCheckTimer(); };
    BackupOptions options;
    options.refuseWhileBusy = true;
    options.showDone = true;
    BackupDataFiles(upkeep.ctx, folder, options);
}

void OptionsWindow::BackupIntoFolder()
{
    if (!program_.data || !program_.session || !program_.dialogs)
        return;
    const std::optional<QString> folder = program_.dialogs->chooseDirectory(program_.session->dataFolder());
    if (!folder)
        return;
    LoginUpkeep upkeep(*program_.data, program_.prompt);
    upkeep.ctx.stopAutoCheckTimer = [this] { holdAutoCheckTimer(); };
    upkeep.ctx.restoreAutoCheckTimer = [this] { applyAutoCheckTimer(); };
    BackupOptions options;
    options.refuseWhileBusy = true;
    options.showDone = true;
    BackupDataFiles(upkeep.ctx, WithTrailingSlash(*folder), options);
}

// ---- the program password

PasswordChangeResult OptionsWindow::runPasswordChange(const QByteArray& newPassword)
{
    LoginUpkeep upkeep(*program_.data, program_.prompt);
    ProgramPasswordChange change(*program_.data, upkeep.ctx, program_.settings, newPassword);
    if (!showPasswordProgress) {
        if (!change.Prepare())
            return change.result();
        change.RekeyStore();
        return change.Finish();
    }
    return RunPasswordChangeWithProgress(this, change);
}

void OptionsWindow::SetPassword()
{
    if (!program_.data || !program_.session)
        return;
    holdAutoCheckTimer();
    if (checkOrSendRunning()) {
        inform(busyText());
        applyAutoCheckTimer();
        return;
    }
    const QByteArray typed = b_->password->text().toUtf8();
    const PasswordAction action =
        DecidePasswordAction(b_->passwordBox->isChecked(), typed, program_.session->programPassword());
    if (action == PasswordAction::None) {
        SaveSettings(*program_.session, program_.settings);
        updatePasswordBox();
        applyAutoCheckTimer();
        return;
    }
    const PasswordChangeResult r = runPasswordChange(action == PasswordAction::Set ? typed : QByteArray());
    if (r.ok) {
        inform(action == PasswordAction::Set ? QStringLiteral("Encypted") : QStringLiteral("Decypted"));
    } else if (r.committed) {
        inform(QStringLiteral("The password has been changed, but not every file could be written yet:\n") + r.error
               + QStringLiteral("\nThe change is finished at the next login, with the new password."));
    } else if (!r.refusedBusy) {
        inform(QStringLiteral("The password has not been changed; the old password stays in force:\n") + r.error);
        SaveSettings(*program_.session, program_.settings);
    }
    updatePasswordBox();
    applyAutoCheckTimer();
}

// ------------------------------------------------------------------------- wiring

namespace {

template <class... A> void Chain(std::function<void(A...)>& hook, std::function<void(A...)> more)
{
    hook = [before = hook, more = std::move(more)](A... args) {
        if (before)
            before(args...);
        more(args...);
    };
}

}  // namespace

QWidget* MakeOptionsWindow(Program& program)
{
    auto* options = new OptionsWindow(program);
    StartupHooks& hooks = program.hooks;
    Chain(hooks.loadOptionLists, std::function<void()>([options] { options->LoadOptionLists(); }));
    Chain(hooks.settingsLoaded, std::function<void()>([options] { options->LoadSettings(); }));
    Chain(hooks.setDateFormat, std::function<void(int)>([options](int index) { options->setDateFormat(index); }));
    Chain(hooks.refreshAccountLists, std::function<void()>([options] { options->refreshAccounts(); }));
    Chain(hooks.rebuildTemplateMenus, std::function<void()>([options] { options->refillTemplateList(); }));
    Chain(hooks.loginDataBound, std::function<void(bool)>([options](bool open) {
              if (!open)
                  options->releaseLogin();
          }));
    if (!program.texts.viewerWordWrap)
        program.texts.viewerWordWrap = [&program] { return program.settings.viewerWordWrap; };
    program.texts.reloadBackupSettings = [options] { options->loadBackupSettings(); };
    if (MainWindow* main = program.mainWindow())
        if (QAction* open = main->action(QStringLiteral("Options5")))
            QObject::connect(open, &QAction::triggered, options, &OptionsWindow::showOptions);
    return options;
}

}  // namespace vexo
