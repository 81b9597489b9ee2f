/*
 * Builds the pages of the options window and ties their controls to the settings models. The
 * constructor makes the tree, the heading and the page stack, lets `buildPages` create the
 * controls and keep pointers to them in `Bindings`, and then lets `bindControls` attach the
 * handlers that copy edits into `program_.settings` and `program_.proxy`. Handlers that code can
 * set off as well as the user check `loading_` first, so that filling the window from the settings
 * does not write back to them. Texts of the mode templates take a slower path: a changed box is
 * noted in `dirtyTemplates_` and a short timer starts `flushTemplates`.
 */
#include "ui/options/options_window.h"

#include "ui/options/options_controls.h"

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

using namespace options_detail;

namespace {

// The nodes with children are drawn bold.
class BoldParentsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Runs for each item when it is measured and when it is drawn, so the bold text also gets the
    // width it needs. The base call must come first, because it fills `option` from the model,
    // font included, and could replace a bold font set before it. Whether a node has children is
    // asked anew each time, so a rebuilt tree needs no extra care.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.model()->hasChildren(index))
            option->font.setBold(true);
    }
};

}  // namespace

// The order of the steps matters: `b_` exists before the body runs because `buildPages` writes
// into it, the font list can be filled only after its combo box is made, and the first page is
// shown once heading, stack and pages are all there.
OptionsWindow::OptionsWindow(Program& program, QWidget* parent)
    : QDialog(parent), program_(program), b_(std::make_unique<Bindings>())
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Option"));
    setSizeGripEnabled(true);
    // Not modal: the main window stays usable while the options are open, so a change made here
    // can be seen there at once.
    setModal(false);

    // The tree gets no nodes here. When rows arrive, expanding waits for the next turn of the
    // event loop, because `rowsInserted` can be emitted while the tree is still being filled and a
    // node's children may not be in it yet.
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
    // Two signals lead to one slot. The selection signal covers the keyboard, and the click signal
    // covers a click on the node that is already selected, which changes no selection. A click on
    // another node therefore calls `treeNodeChosen` twice, and the slot must bear that.
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &OptionsWindow::treeNodeChosen);
    connect(tree_, &QTreeWidget::itemClicked, this, &OptionsWindow::treeNodeChosen);

    heading_ = new QLabel(this);
    QFont headingFont = heading_->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    heading_->setFont(headingFont);
    heading_->setForegroundRole(QPalette::Highlight);
    stack_ = NamedControl<QStackedWidget>(this, "PageControl1");

    // `buildPages` must run before `bindControls`, which finds the check boxes and proxy boxes in
    // the tables filled there. Start values set while building, such as the position of the spam
    // slider, also stay out of the settings this way, since the handlers that store them are not
    // connected yet.
    buildPages();
    bindControls();

    auto* close = NamedButton(this, "BitBtn22", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &OptionsWindow::SaveAndClose);
    // Push buttons in a dialog are auto-default, so Enter typed in a text box could press this
    // one. Enter in `Edit17`, for example, is meant to add a spam sender, not to save and close
    // the window.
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

    // Every change in a mode template starts this timer again, so `flushTemplates` runs once
    // typing pauses and not at each key. With keys at 0, 200 and 300 ms it runs at about 700 ms.
    templateSaveTimer_.setSingleShot(true);
    templateSaveTimer_.setInterval(400);
    connect(&templateSaveTimer_, &QTimer::timeout, this, &OptionsWindow::flushTemplates);

    // The installed fonts, each once, sorted.
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    families.sort(Qt::CaseInsensitive);
    // Filling the list does not count as a choice: the combo box is connected through `activated`,
    // which only the user's own pick emits, so `InterfaceFontChosen` is not called here.
    b_->interfaceFont->addItems(families);

    showPage(OptionsPage::Checking);
}

// Defined here and not in the class, because deleting `b_` needs the complete `Bindings` type, and
// that comes from options_controls.h.
OptionsWindow::~OptionsWindow() = default;

// Makes an empty page inside a scroll area and returns the inner widget, which the caller fills.
// `pageWidgets_` keeps the outer scroll area instead, because that is the widget `stack_` can
// show.
QWidget* OptionsWindow::addPage(OptionsPage page)
{
    auto* scroll = new QScrollArea(stack_);
    // The page takes the size of the visible area and grows with the window. Scroll bars come only
    // when the page cannot shrink any further.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent: `setWidget` below takes ownership of it.
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(OptionsPageName(page)));
    scroll->setWidget(widget);
    stack_->addWidget(scroll);
    // Pages are stored by their enum value, not by the order in which they are added, so the list
    // is first padded with nulls. For a page of value 5 and an empty list, six nulls are appended
    // and the last one is then replaced. A page that was never added stays null or lies past the
    // end.
    while (pageWidgets_.size() <= int(page))
        pageWidgets_.append(nullptr);
    pageWidgets_[int(page)] = scroll;
    return widget;
}

void OptionsWindow::buildPages()
{
    Bindings& b = *b_;
    // Makes the check box of a flag and enters it in `b.flags`, where `bindControls` looks it up
    // by the same name. The table also decides whether the box can wrap its text: `CheckBox20`
    // gets a `WrappingCheckBox`, `CheckBox9` a plain one.
    auto flag = [&](QWidget* page, const char* name) -> QCheckBox* {
        for (const FlagOption& f : kFlagOptions)
            if (qstrcmp(f.control, name) == 0) {
                QCheckBox* box = f.wraps ? NamedControl<WrappingCheckBox>(page, name) : NamedControl<QCheckBox>(page, name);
                b.flags.insert(QString::fromLatin1(name), box);
                return box;
            }
        // A name that is not in `kFlagOptions` still gets a box, but it is not entered in
        // `b.flags`, so no setting follows it.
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
    // The validator limits typing to whole numbers from 0 to `top`, but it still lets unfinished
    // input through, such as an empty box. Handlers of these boxes therefore ask
    // `hasAcceptableInput` before they store anything.
    auto numberEdit = [](QWidget* page, const char* name, int top) {
        auto* e = NamedControl<QLineEdit>(page, name);
        e->setValidator(new QIntValidator(0, top, e));
        e->setMaximumWidth(90);
        return e;
    };
    // Makes a list together with its context menu. Each item is an action name and a kind: 0 adds
    // an entry, any other value deletes the selected ones. `{{"Add1", 0}, {"Delete3", 1}}` gives a
    // menu with both commands, and both act on this list only.
    auto list = [&](QWidget* page, const char* name, std::initializer_list<std::pair<const char*, int>> items) {
        auto* l = NamedControl<QListWidget>(page, name);
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        // The window sees the list's events before the list does, which allows for keys such as
        // the Del that the tool tip below promises.
        l->installEventFilter(this);
        auto* menu = new QMenu(this);
        for (const auto& [actionName, kind] : items) {
            auto* a = new QAction(menu);
            a->setObjectName(QString::fromLatin1(actionName));
            menu->addAction(a);
            // The list pointer is captured by value, so the same two methods serve every list and
            // each action still knows which one it belongs to.
            if (kind == 0)
                connect(a, &QAction::triggered, this, [this, l] { AddExtensionTo(l); });
            else
                connect(a, &QAction::triggered, this, [this, l] { DeleteSelected(l); });
        }
        b.listMenus.insert(l, menu);
        l->setToolTip(QStringLiteral("Right-click for the list's commands; Del removes the selected entries."));
        // A list reports the position of a right click in the coordinates of its viewport, so it
        // is the viewport and not the list that maps it to the screen. `popup` returns at once and
        // does not wait for a choice.
        connect(l, &QWidget::customContextMenuRequested, this,
                [l, menu](const QPoint& at) { menu->popup(l->viewport()->mapToGlobal(at)); });
        return l;
    };
    // Puts controls side by side. The stretch at the end takes the spare width, so they keep their
    // own size at the left. The layout has no parent until the caller adds it to one.
    auto row = [](std::initializer_list<QWidget*> widgets, bool stretch = true) {
        auto* r = new QHBoxLayout;
        for (QWidget* w : widgets)
            r->addWidget(w);
        if (stretch)
            r->addStretch();
        return r;
    };
    // Long lines are not wrapped, so the line breaks seen are those in the text. Tab moves on to
    // the next control, which means that a tab character cannot be typed into these boxes.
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
        // 0 is a valid entry here and is stored like any other number, so `applyAutoCheckTimer`
        // has to cope with it.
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
        // The indent shows this box as belonging to the one above it, which puts
        // `unzipAttachments` under `saveAttachmentsInFolder`.
        unzipRow->addSpacing(24);
        unzipRow->addWidget(unzip);
        unzipRow->addStretch();
        v->addLayout(unzipRow);
        // These two lists have an add command in their menus, handled by `AddExtensionTo`. The
        // address and word lists on the next pages get new entries from a text box and offer only
        // deletion.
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
        // Enter in the box and a click on the button do the same. The word list and the trusted
        // addresses follow this pattern too.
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
        // The controls that belong to the word scan, collected so that they can be handled in one
        // loop. The array in `Bindings` has exactly four places; a fifth control needs a larger
        // array there.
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
        // `activated` comes only from the user's own choice, so filling the box with names or
        // selecting one in code does not call `DefaultUserChosen`.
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
        // Connected to `clicked` and not to `toggled`: setting the box from code, to show the
        // present state, must not run `SetStartWithSession`. That is why this handler needs no
        // `loading_` check.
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
        // The position of an entry is what gets stored: choosing the second one sets
        // `dateFormatIndex` to 1. Changing the order here would give settings already saved
        // another meaning.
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
        // The path can be read but not typed; it is changed through `ChooseSoundFile`. For this
        // reason `bindControls` connects nothing to this box.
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
        // The handler holds a copy of the box's pointer and has the box as its context, so the
        // connection ends when the box is destroyed. Only the display changes; the text stays as
        // typed.
        connect(reveal, &QAction::toggled, b.password, [pw = b.password](bool on) {
            pw->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        });
        auto* setPassword = NamedButton(p, "Button12");
        connect(setPassword, &QPushButton::clicked, this, &OptionsWindow::SetPassword);
        // Ticking the box only changes which controls are enabled. No password is set or removed
        // until `Button12` calls `SetPassword`.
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
        // Connected after `setItems`, so filling the group cannot save anything. These two
        // controls are handled here and not in `bindControls` because their values go to the
        // backup settings in the data folder, not to `program_.settings`. Each call passes both
        // values: choosing the third entry while `CheckBox41` is ticked saves 2 and true. Without
        // a session there is no data folder, and nothing is saved.
        connect(b.backupType, &RadioGroupBox::itemIndexChanged, this, [this] {
            if (!loading_ && program_.session)
                SaveBackupSettings(program_.session->dataFolder(), b_->backupType->itemIndex(), -1,
                                   b_->separateBackups->isChecked());
        });
        // Passes the same pair of values as the handler above, starting from the other control.
        // The enabled states are brought up to date even when nothing was saved.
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
        // The grid sits in a widget of its own, so all proxy controls can be enabled or disabled
        // with one call. `CheckBox33`, which turns the proxy on, stays outside and remains usable.
        auto* group = new QWidget(p);
        b.proxyGroup = group;
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(heading(group, "Label20"), 0, 1);
        grid->addWidget(heading(group, "Label58"), 0, 2);
        // The order is fixed, because `bindControls` stores the row number as the SOCKS version:
        // NoSocks is 0, Socks4 is 1, Socks4A is 2 and Socks5 is 3. A new entry can go only at the
        // end without changing what saved numbers mean.
        const QStringList socks = {QStringLiteral("NoSocks"), QStringLiteral("Socks4"), QStringLiteral("Socks4A"),
                                   QStringLiteral("Socks5")};
        b.incomingSocks = NamedControl<QComboBox>(group, "ComboBox9");
        b.outgoingSocks = NamedControl<QComboBox>(group, "ComboBox4");
        for (QComboBox* c : {b.incomingSocks, b.outgoingSocks})
            c->addItems(socks);
        grid->addWidget(b.incomingSocks, 1, 1);
        grid->addWidget(b.outgoingSocks, 1, 2);
        // Makes a proxy text box, registers it for `bindControls` and applies what the table says
        // about it: a port takes 1 to 65535, a secret is shown masked. Each name in `kProxyTexts`
        // needs a box made here, because `bindControls` uses the result of its lookup without
        // testing it for null.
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
        // The position in `kProxyFlags` chooses the column: entry 0, incoming, goes to column 1
        // and entry 1, outgoing, to column 2. The order of that table must therefore match the
        // headings in row 0.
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
        // Editable, so a stored entry can be shown as text even when the list holds no such item.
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
        // Selecting the present language while the window is being filled also emits this signal.
        // The `loading_` check keeps that from being taken as a change of language.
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
        // Replaces the extended selection that `list` has set: the name and the body beside the
        // list can show only one template at a time.
        b.templates->setSelectionMode(QAbstractItemView::SingleSelection);
        b.templates->setMaximumWidth(220);
        // A click on the row that is already current changes no row, so it needs a signal of its
        // own; moving by keyboard comes through `currentRowChanged`. A click on another row calls
        // `ShowNamedTemplate` twice.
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
    // The four pages differ only in the name of their text box. Their handlers do not save; they
    // note the box and leave the rest to `templateSaveTimer_`.
    for (const auto& [page, name] : modes) {
        QWidget* p = addPage(page);
        auto* v = new QVBoxLayout(p);
        QPlainTextEdit* m = memo(p, name);
        v->addWidget(m);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] {
            if (loading_)
                return;
            // Each box is listed once, however many keys are typed. Editing `Memo6` and then
            // `Memo5` within 400 ms leaves both in the list for one flush.
            if (!dirtyTemplates_.contains(m))
                dirtyTemplates_.append(m);
            templateSaveTimer_.start();
        });
    }
    // The loop above keeps no pointers, so the boxes are fetched by object name. This works
    // because their pages are already inside `stack_` and so count as children of this window.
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
        // The help is running text to be read, so it wraps at the width of the box, unlike the
        // template boxes that `memo` is otherwise used for.
        help->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        help->setPlainText(TemplateCommandsHelp().join(QLatin1Char('\n')));
        v->addWidget(help);
    }

    // The hidden controls (see kUnusedLabels).
    auto* unused = new QWidget(this);
    unused->setObjectName(QStringLiteral("UnusedControls"));
    // Hiding the common parent hides everything in it. The controls are in no layout, so if they
    // were visible they would lie on top of each other in a corner of the window.
    unused->hide();
    for (const char* name : kUnusedLabels)
        NamedControl<QLabel>(unused, name);
    NamedButton(unused, "Button5");
    NamedButton(unused, "BitBtn2");
    // "Delete attachments when the mail is deleted." is a setting without a place on a page.
    QCheckBox* deleteAttachments = flag(unused, "CheckBox10");
    // `flag` was called for its side effect: the box is now in `b.flags` and is bound to its
    // setting like the visible ones, so the pointer itself is not needed.
    Q_UNUSED(deleteAttachments);
    auto* accountMenu = new QMenu(this);
    accountMenu->setObjectName(QStringLiteral("PopupMenu1"));
    for (const char* name : {"NewAccount1", "CopyAccount1", "DeleteAccount1"}) {
        auto* a = new QAction(accountMenu);
        a->setObjectName(QString::fromLatin1(name));
        accountMenu->addAction(a);
    }
}

// Connects the controls to the models. Signals such as `toggled` and `textChanged` are also
// emitted when code sets a value, so whoever fills the window must set `loading_` first. Otherwise
// half-loaded values would be written back and the side effects below would run.
void OptionsWindow::bindControls()
{
    Bindings& b = *b_;
    Settings& s = program_.settings;
    for (const FlagOption& f : kFlagOptions) {
        // A table entry whose box was not put on any page gives null here and is skipped.
        QCheckBox* box = b.flags.value(QString::fromLatin1(f.control));
        if (!box)
            continue;
        const QString name = QString::fromLatin1(f.control);
        // The name and the pointer to the `Settings` member are captured by value, so one handler
        // body serves every flag and still writes the right field long after the loop has ended.
        connect(box, &QCheckBox::toggled, this, [this, field = f.field, name](bool on) {
            if (loading_)
                return;
            // Stored before anything else, because the steps below read the settings themselves.
            // Ticking `CheckBox29` sets `allowScripts` first, so the reading pane and
            // `securityPolicyChanged` both work with true. Boxes not named in the chain below have
            // no further effect here than the stored value.
            program_.settings.*field = on;
            if (name == QLatin1String("CheckBox38")) {
                applyWordWrap();
                emit viewerWordWrapChanged(on);
            } else if (name == QLatin1String("CheckBox35")) {
                applyToPanes();
                // The main window or its tree may not exist yet; the repaint is then left out and
                // the signal below is still sent.
                if (MainWindow* main = program_.mainWindow())
                    if (QWidget* folders = main->findChild<QWidget*>(QStringLiteral("TreeView1")))
                        folders->update();
                emit folderDisplayChanged();
            } else if (name == QLatin1String("CheckBox2") || name == QLatin1String("CheckBox42")) {
                // The contact lists are made again with the options (names with addresses, the
                // people written to made trusted).
                if (program_.hooks.reloadContactLists)
                    program_.hooks.reloadContactLists();
            } else if (name == QLatin1String("CheckBox29") || name == QLatin1String("CheckBox17")
                       || name == QLatin1String("CheckBox3")) {
                // The pane is looked up by its type and not by name. `CheckBox3` takes this branch
                // as well: the signal then repeats the script and ActiveX values unchanged, while
                // the pane picks up the new HTML setting through `applySettings`.
                if (MainWindow* main = program_.mainWindow())
                    if (auto* pane = main->findChild<ReadingPane*>())
                        pane->applySettings();
                emit securityPolicyChanged(program_.settings.allowScripts, program_.settings.allowActiveX);
            }
            // Done for every flag, since one box can decide whether others may be used.
            // `settingChanged` comes last, so its receivers find the new value and its effects in
            // place.
            updateEnabledStates();
            emit settingChanged();
        });
    }
    Q_UNUSED(s);
    for (const ProxyText& t : kProxyTexts) {
        QLineEdit* e = b.proxyTexts.value(QString::fromLatin1(t.control));
        // Follows the text at every key. For a port, deleting 8080 from the end stores 808, 80 and
        // 8 in turn, as each is a valid port; the empty box that follows is not, so 8 stays in the
        // model. Host, user and password boxes have no such test and can be stored empty.
        connect(e, &QLineEdit::textChanged, this, [this, e, field = t.field, port = t.port](const QString& text) {
            if (loading_)
                return;
            // A port box keeps its last number while what is typed is none.
            if (port && !e->hasAcceptableInput())
                return;
            // `ToAnsi` also removes line breaks, so pasted text cannot spread the value over more
            // than one line.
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
    // The row number is stored as it is, in the order of the `socks` list in `buildPages`. An
    // emptied combo box would report -1, so the list must not be cleared outside `loading_`.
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
        // Two tests must pass: the text has to be a number, and the validator has to accept it,
        // which adds the upper limit. An empty box fails and leaves the old interval in force.
        const std::optional<int> n = WholeNumber(text);
        if (!n || !b_->checkMinutes->hasAcceptableInput())
            return;
        // The value is stored first because `applyAutoCheckTimer` takes no argument and has to
        // find it in the settings. It runs for each digit: typing 15 applies 1 minute and then 15.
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
        // This setting is held as text, so the number is written out again in decimal: typing 5
        // stores "5". As with the interval above, it must be stored before the delay is applied.
        program_.settings.secondsUntilRead = QByteArray::number(*WholeNumber(text));
        applyMarkReadDelay();
        emit settingChanged();
    });
    connect(b.markReadSeconds, &QLineEdit::editingFinished, this, [this] {
        if (!b_->markReadSeconds->hasAcceptableInput())
            b_->markReadSeconds->setText(QString::fromUtf8(program_.settings.secondsUntilRead));
    });
    // The program path is kept as UTF-8, while the dial-up entry below goes through the
    // single-byte `ToAnsi`. Code that reads either one must decode it the same way.
    connect(b.ownProgram, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!loading_)
            program_.settings.ownMailProgram = RemoveLineBreaks(text).toUtf8();
    });
    connect(b.dialUp, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!loading_)
            program_.settings.dialUpEntry = ToAnsi(text);
    });
    // The account is stored by its name, not by its position, so a change in the order of the
    // accounts does not alter the default. Filling the box emits no `activated` and leaves the
    // setting alone.
    connect(b.defaultAccount, &QComboBox::activated, this, [this] {
        if (!loading_)
            program_.settings.defaultAccountName = b_->defaultAccount->currentText().toUtf8();
    });
    // Only stores the number. `Button6` is connected to `SetTextSize` separately.
    connect(b.textSize, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_)
            program_.settings.textSize = v;
    });
    connect(b.tickerSize, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_)
            program_.settings.tickerTextSize = v;
    });
    // The number beside the slider is updated before the `loading_` check, so it also follows a
    // value set while the window is being filled. Only the setting is protected from that.
    connect(b.spamLevel, &QSlider::valueChanged, this, [this](int v) {
        b_->spamLevelValue->setText(QString::number(v));
        if (!loading_)
            program_.settings.spamLevel = v;
    });
    connect(b.dateFormat, &RadioGroupBox::itemIndexChanged, this, [this](int index) {
        if (loading_)
            return;
        // The index must be in the settings before `applyToPanes` runs, since that call is not
        // given the new format. The two signals follow once the panes have been updated.
        program_.settings.dateFormatIndex = index;
        applyToPanes();
        emit dateFormatChanged(index);
        emit settingChanged();
    });
}

}  // namespace vexo
