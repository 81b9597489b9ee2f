/*
 * Builds the main window from constant tables and gives the rest of the program access to its
 * parts by object name. The constructor makes the menus first, then the tool bar, whose drop-downs
 * are looked up among those menus, then the status bar and the central panes. Almost no command is
 * connected here: other code fetches an action, menu or button by name and connects it, or sets a
 * hook such as popupTick or closeQuery, which is tested for being set each time it is due. Pane
 * sizes and column widths travel to and from a WindowState through a restore and a store method
 * that use the same line numbers.
 */
#include "ui/mainwindow/main_window.h"

#include "core/profile/settings_file.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/list/message_list_model.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/folder_tree_view.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/texts/window_texts_ui.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

// One entry of a menu: a submenu (">"), a check item ("x"), a separator ("-") or an item. Items
// without a language line carry their own English text.
struct MenuEntry {
    // Compared as text while the menus are built. Any kind other than "-" and ">" makes an item,
    // and only "x" makes it checkable.
    const char* kind;
    const char* name;
    // An empty text leaves the menu or item blank until a caption is set on it by name.
    const char* text;
};

// One menu with its rows in display order. A ">" entry is joined to its definition by equal names,
// so renaming one side alone leaves that submenu empty. A definition without entries still gives a
// menu that can be found by name and filled at run time.
struct MenuDef {
    const char* name;  // the menu's objectName
    const char* text;  // for menus without a language line
    std::initializer_list<MenuEntry> entries;
};

// The menu bar, in order.
const MenuDef kBarMenus[] = {
    {"File2", "", {{"", "NewMail2", ""}, {">", "Import1", ""}, {">", "ExporteMails1", ""}, {"-", "", ""},
                   {"", "Print2", ""}, {"x", "Online1", ""}, {"-", "", ""}, {"", "Logout1", ""}, {"", "Exit2", ""}}},
    {"Edit1", "", {{"", "SendAgain3", ""}, {"", "Replay1", ""}, {"", "Replayall1", ""}, {"", "Forward3", ""},
                   {"", "DeleteMail2", ""}, {"-", "", ""}, {">", "SearchMailsfrom1", ""},
                   {">", "SearcheMailsrecievedfrom1", ""}, {"-", "", ""}, {"", "ViewSource1", ""},
                   {"x", "Viewasplaintext1", ""}, {"", "Markallemailsasread1", ""}}},
    {"Search2", "", {{"", "Search3", ""}, {"x", "DateWindow1", ""}, {"x", "ShowContacts1", ""}}},
    {"CheckMail2", "", {{">", "Account1", ""}, {">", "Accountwithheader1", ""}, {"", "Checkallaccounts1", ""},
                        {"x", "Autocheckmail1", ""}, {"-", "", ""}, {"", "Log1", "Log"}}},
    {"PIM1", "", {{"", "Contacts2", ""}, {"", "Groups2", ""}, {"", "Calendar1", ""}, {"", "NewsFeeds1", ""}}},
    {"Options4", "", {{"", "Options5", ""}, {"", "Accounts1", ""}, {"", "Filter2", "Filter"}}},
    {"N9", "", {{"", "N8", ""}, {"", "Stats1", ""}, {"", "MakeaDonation1", ""}, {"", "FailureReport1", ""},
                {"", "Checkforupdates1", ""}}},
};

// Submenus of the bar and the pop-up menus.
const MenuDef kSubMenus[] = {
    {"Import1", "", {{"", "Importeml1", ""}, {"", "ImportContacts2", ""}, {"", "Importcsv1", ""}, {"", "ImportWab1", ""}}},
    {"ExporteMails1", "", {{"", "Exporteml1", "eml"}}},
    {"SearchMailsfrom1", "", {}},
    {"SearcheMailsrecievedfrom1", "", {}},
    {"Account1", "", {}},
    {"Accountwithheader1", "", {}},
    {"PopupMenu1", "", {{"", "NewFolder1", ""}, {"", "DeleteFolder1", ""}, {"", "Properties1", ""}, {"-", "", ""},
                        {"", "MarkalleMailsasread2", ""}, {"", "Deleteallemals1", ""}, {"", "Usefilter1", ""},
                        {"", "Deleteallattachmentsinthisfolder1", ""}, {"-", "", ""}, {"", "ImporteMail1", ""}}},
    {"PopupMenu2", "", {{"", "Sendagain2", ""}, {"", "Reply1", ""}, {"", "Forward2", ""}, {"", "Delete1", ""},
                        {"", "DeletefromServer1", ""}, {"", "MarkasRead1", ""}, {">", "Show2", "Show"},
                        {"", "MoveTo1", ""}, {"", "Search1", ""}, {"-", "", ""},
                        {"", "ShoeeMailtrafficwiththatperson1", ""}, {">", "Special1", ""},
                        {"", "SaveAttachments1", ""}, {"-", "", ""}, {"", "Addtocontacts1", ""},
                        {"", "AddtoSpamlist1", ""}, {"", "Addtotrustedaddresses1", ""}, {"", "Filter1", "Filter"},
                        {"", "DeletefromSpam1", ""}, {"", "Deletefromtrustedaddresses1", ""}}},
    {"Show2", "Show", {{"", "AlleMails1", ""}, {"", "AlleMailsnewerthen1day1", ""}, {"", "AlleMailsnewerthen1", ""},
                       {"", "AlleMailsnewerthenDays1", ""}, {"", "AllunreadeMails1", ""}, {"", "AllunreplyedeMails1", ""}}},
    {"Special1", "", {{"", "Copymailaddress1", ""}, {"", "Copyname1", ""}, {"", "Visitdomain1", ""}}},
    {"PopupMenu3", "", {{"", "Save1", ""}, {"", "Execute1", ""}, {"", "Openwith1", ""}}},
    {"PopupMenu4", "", {{"", "Show1", ""}, {"", "News1", ""}, {"", "Calendar2", ""}, {"", "NewMail1", ""},
                        {">", "CheckMail1", ""}, {"-", "", ""}, {"", "Exit1", ""}}},
    {"CheckMail1", "", {}},
    {"PopupMenu5", "", {}},
    {"PopupMenu6", "", {{"", "Copy2", ""}}},
    {"PopupMenu7", "", {}},
    {"PopupMenu8", "", {}},
};

// The tool bar: button, image of ImageList2, drop-down menu.
struct ToolDef {
    // An empty name stands for a separator, and the other two fields are then ignored.
    const char* name;
    int image;
    // Empty for a plain button. Otherwise it has to be a menu that buildMenus makes, because it is
    // looked up by this name.
    const char* dropDown;
};
const ToolDef kToolButtons[] = {
    {"ToolButton1", ToolImage::CheckIdle, "PopupMenu5"}, {"ToolButton8", ToolImage::SendOutbox, ""},
    {"", 0, ""},
    {"ToolButton2", ToolImage::NewMail, ""}, {"ToolButton3", ToolImage::Reply, ""},
    {"ToolButton6", ToolImage::ReplyAll, ""}, {"ToolButton4", ToolImage::Forward, ""},
    {"ToolButton9", ToolImage::SendAgain, ""}, {"ToolButton5", ToolImage::Delete, ""},
    {"", 0, ""},
    {"ToolButton10", ToolImage::Print, ""},
    {"", 0, ""},
    {"ToolButton13", ToolImage::Contacts, ""}, {"TntToolButton1", ToolImage::Calendar, ""},
    {"ToolButton14", ToolImage::NewsFeeds, ""},
};

// Menu icons of ImageList3 for the items that have one.
struct ItemIcon {
    // Resolved through action(), so a submenu's name would work here too. A name that matches
    // nothing is skipped without a message.
    const char* name;
    int image;
};
const ItemIcon kItemIcons[] = {
    {"NewMail2", 0}, {"Print2", 1}, {"Exit2", 2}, {"Checkallaccounts1", 3}, {"Copy2", 4}, {"Replay1", 5},
    {"Replayall1", 6}, {"Forward3", 7}, {"DeleteMail2", 8}, {"Save1", 9}, {"Execute1", 10},
    {"NewFolder1", 11}, {"Properties1", 12}, {"Search3", 14}, {"Options5", 15}, {"Contacts2", 17},
    {"Groups2", 18}, {"Stats1", 19}, {"N8", 20}, {"Logout1", 21}, {"Importeml1", 22}, {"Exporteml1", 23},
    {"Log1", 24}, {"ViewSource1", 24}, {"NewsFeeds1", 25}, {"AddtoSpamlist1", 26}, {"Addtotrustedaddresses1", 28},
    {"Checkforupdates1", 29}, {"Calendar1", 30}, {"Calendar2", 30}, {"NewMail1", 0}, {"Exit1", 2},
    {"Reply1", 5}, {"Forward2", 7}, {"Delete1", 8}, {"Sendagain2", 7},
};

}  // namespace

// The order of the build steps matters: buildToolBar looks up menus that buildMenus has made. The
// timers are only named and configured here. None is started, and Timer2 and Timer8 get no slot in
// this constructor.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vexo-Mail"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("internet-mail")));
    buildMenus();
    buildToolBar();
    buildStatusBar();
    buildCentralArea();

    timer4_.setObjectName(QStringLiteral("Timer4"));
    // The clock text has no seconds, so a tick every 10 seconds keeps the shown minute at most
    // about 10 seconds behind.
    timer4_.setInterval(10000);
    connect(&timer4_, &QTimer::timeout, this, &MainWindow::updateClock);
    timer5_.setObjectName(QStringLiteral("Timer5"));
    timer5_.setInterval(20);
    // The hook is tested at each tick, not at connection time, so it may be set or cleared after
    // the window exists.
    connect(&timer5_, &QTimer::timeout, this, [this] {
        if (popupTick)
            popupTick();
    });
    // No interval is set here. QTimer's default is 0, which fires on every pass of the event loop,
    // so whoever starts this timer has to give it an interval.
    timer7_.setObjectName(QStringLiteral("Timer7"));
    connect(&timer7_, &QTimer::timeout, this, [this] {
        if (autoCheckTick)
            autoCheckTick();
    });
    timer2_.setObjectName(QStringLiteral("Timer2"));
    timer2_.setSingleShot(true);
    timer2_.setInterval(1);
    timer8_.setObjectName(QStringLiteral("Timer8"));
    timer8_.setSingleShot(true);
    timer8_.setInterval(250);

    // Comes after the build steps because the menus, actions and buttons have to exist under their
    // names before texts can be put on them.
    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(1240, 760);
}

// Works in three passes: the bar menus with their submenus, then the stand-alone pop-ups, then the
// icons. The icons come last because action() can only find items that have already been created.
void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QHash<QString, QMenu*> menus;
    auto makeMenu = [&](const char* name, const char* text, QWidget* parent) {
        auto* m = new QMenu(QString::fromLatin1(text), parent);
        m->setObjectName(QString::fromLatin1(name));
        // The menu's own action gets a suffixed name, for example "File2Action" for the menu
        // "File2", so that menu and action stay distinct in lookups by name.
        m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        menus.insert(m->objectName(), m);
        return m;
    };
    // A std::function because the lambda calls itself for submenus. For PopupMenu2 it reaches the
    // ">" entry Show2, makes that menu, finds the Show2 row in kSubMenus and fills it with its six
    // items before going on with MoveTo1. A definition that contained itself would recurse without
    // end.
    std::function<void(QMenu*, const MenuDef&)> fill = [&](QMenu* m, const MenuDef& def) {
        for (const MenuEntry& e : def.entries) {
            const QString kind = QString::fromLatin1(e.kind);
            if (kind == QLatin1String("-")) {
                m->addSeparator();
            } else if (kind == QLatin1String(">")) {
                QMenu* sub = makeMenu(e.name, e.text, m);
                m->addMenu(sub);
                for (const MenuDef& s : kSubMenus)
                    if (qstrcmp(s.name, e.name) == 0)
                        fill(sub, s);
            } else {
                // The window is the parent, not the menu, so clearing a menu takes the item out of
                // it but does not delete the action.
                auto* a = new QAction(QString::fromLatin1(e.text), this);
                a->setObjectName(QString::fromLatin1(e.name));
                a->setCheckable(kind == QLatin1String("x"));
                m->addAction(a);
            }
        }
    };
    for (const MenuDef& def : kBarMenus) {
        QMenu* m = makeMenu(def.name, def.text, this);
        bar->addMenu(m);
        fill(m, def);
    }
    // The pop-up menus that stand alone (their submenus are filled from their parents).
    for (const MenuDef& def : kSubMenus) {
        const QString name = QString::fromLatin1(def.name);
        // Rows such as Import1 or Show2 were already built below their parents. Building them
        // again would give two menus with one object name, and a lookup could then return the one
        // that is not on screen.
        if (!name.startsWith(QLatin1String("PopupMenu")))
            continue;
        fill(makeMenu(def.name, def.text, this), def);
    }
    for (const ItemIcon& icon : kItemIcons)
        if (QAction* a = action(QString::fromLatin1(icon.name)))
            a->setIcon(StripIcon(ImageStrip::ImageList3, icon.image));
    // The Help menu's first item is the About window, "?".
    if (QAction* about = action(QStringLiteral("N8")))
        about->setMenuRole(QAction::AboutRole);
}

// Needs the menus to exist already, since menu() returns null for a drop-down that has not been
// built. The buttons get an icon but no text or command here.
void MainWindow::buildToolBar()
{
    auto* bar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(StripIconSize(ImageStrip::ImageList2));
    for (const ToolDef& def : kToolButtons) {
        if (!*def.name) {
            bar->addSeparator();
            continue;
        }
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(def.name));
        button->setIcon(StripIcon(ImageStrip::ImageList2, def.image));
        button->setIconSize(StripIconSize(ImageStrip::ImageList2));
        button->setAutoRaise(true);
        if (*def.dropDown) {
            button->setMenu(menu(QString::fromLatin1(def.dropDown)));
            // Splits the button in two: the arrow opens the menu, while a click on the main part
            // still emits the button's own clicked signal.
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
        bar->addWidget(button);
    }
}

// Panel numbers are not screen positions. From left to right come panel 0, panel 3, the progress
// bar, panel 1 with the clock, and panel 2. The last three are permanent widgets, which a
// temporary status message does not cover.
void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Without this a QLabel guesses the format, and a text that looks like markup would be
        // rendered instead of shown as written.
        panels_[i]->setTextFormat(Qt::PlainText);
        panels_[i]->setContentsMargins(6, 0, 6, 0);
    }
    // The log line takes what room is left and is cut rather than widening the window.
    panels_[3]->setMinimumWidth(1);
    // With the Ignored policy the label's size hint, which grows with its text, plays no part in
    // the layout. The stretch of 1 given below lets the panel take the spare width.
    panels_[3]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    progress_->setMaximumHeight(14);
    bar->addWidget(panels_[0]);
    bar->addWidget(panels_[3], 1);
    bar->addPermanentWidget(progress_);
    bar->addPermanentWidget(panels_[1]);
    bar->addPermanentWidget(panels_[2]);
}

// Nests two splitters: the outer one sets the folder pane beside the right side, the inner one
// sets the message list above the reading pane. The layouts of the folder pane and the reading
// pane are kept as members so that more widgets can be added to them later.
void MainWindow::buildCentralArea()
{
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("centralArea"));
    centralLayout_ = new QVBoxLayout(central_);
    centralLayout_->setContentsMargins(0, 0, 0, 0);

    folderSplitter_ = new QSplitter(Qt::Horizontal, central_);
    folderSplitter_->setObjectName(QStringLiteral("folderSplitter"));
    // Keeps a pane from being dragged down to nothing.
    folderSplitter_->setChildrenCollapsible(false);

    // Left: the folder pane with the tree.
    folderPane_ = new QWidget(folderSplitter_);
    folderPane_->setObjectName(QStringLiteral("Panel3"));
    folderPaneLayout_ = new QVBoxLayout(folderPane_);
    folderPaneLayout_->setContentsMargins(0, 0, 0, 0);
    folderPaneLayout_->setSpacing(2);
    folderTree_ = new FolderTreeView(folderPane_);
    folderPaneLayout_->addWidget(folderTree_, 1);

    // Right: the list's header and the list over the reading pane.
    auto* right = new QWidget(folderSplitter_);
    right->setObjectName(QStringLiteral("Panel2"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    listHeader_ = new QLabel(QStringLiteral(" "), right);
    listHeader_->setObjectName(QStringLiteral("Panel4"));
    listHeader_->setTextFormat(Qt::PlainText);
    listHeader_->setFrameShape(QFrame::StyledPanel);
    listHeader_->setContentsMargins(4, 2, 4, 2);
    QFont headerFont = listHeader_->font();
    headerFont.setBold(true);
    listHeader_->setFont(headerFont);
    rightLayout->addWidget(listHeader_);
    readingSplitter_ = new QSplitter(Qt::Vertical, right);
    readingSplitter_->setObjectName(QStringLiteral("readingSplitter"));
    readingSplitter_->setChildrenCollapsible(false);
    messageList_ = new MessageListView(readingSplitter_);
    readingPane_ = new QWidget(readingSplitter_);
    readingPane_->setObjectName(QStringLiteral("Panel10"));
    readingPaneLayout_ = new QVBoxLayout(readingPane_);
    readingPaneLayout_->setContentsMargins(0, 0, 0, 0);
    // A widget created with the splitter as its parent is already in it, so adding it again only
    // moves it to the end. Adding both in turn fixes the list at index 0 and the reading pane at
    // 1, which the stretch factors, the sizes and restorePaneSizes rely on.
    readingSplitter_->addWidget(messageList_);
    readingSplitter_->addWidget(readingPane_);
    readingSplitter_->setStretchFactor(0, 1);
    readingSplitter_->setStretchFactor(1, 1);
    readingSplitter_->setSizes({330, 300});
    rightLayout->addWidget(readingSplitter_, 1);

    folderSplitter_->addWidget(folderPane_);
    folderSplitter_->addWidget(right);
    // When the window is resized, the extra width goes to the right side and the folder pane keeps
    // its own.
    folderSplitter_->setStretchFactor(0, 0);
    folderSplitter_->setStretchFactor(1, 1);
    // The two widths add up to 1240, the width the constructor gives the window.
    folderSplitter_->setSizes({250, 990});
    centralLayout_->addWidget(folderSplitter_, 1);
    setCentralWidget(central_);
}

FolderTreeModel* MainWindow::folderTreeModel() const
{
    return folderTree_->folderModel();
}

MessageListModel* MainWindow::messageListModel() const
{
    return messageList_->listModel();
}

namespace {

// The WindowState.dat lines of the list's column widths, columns 0 to 9.
int ColumnWidthLine(int column)
{
    // The widths lie in two separate runs of lines: column 7 gives ColumnWidth0 + 7, column 8
    // gives ColumnWidth8 and column 9 gives ColumnWidth8 + 1.
    return column < 8 ? WindowState::ColumnWidth0 + column : WindowState::ColumnWidth8 + (column - 8);
}

}  // namespace

// Each part is applied independently, so a state with only some of its lines restored changes just
// those parts and leaves the built-in sizes elsewhere. The splitters must already exist.
void MainWindow::restorePaneSizes(const WindowState& state)
{
    // A line counts only if it was really restored and is positive; a zero would otherwise squeeze
    // a pane or hide a column.
    const auto restored = [&state](int line) { return state.isRestored(line) && state.numbers.value(line) > 0; };
    if (restored(WindowState::TreePaneWidth)) {
        const int tree = state.numbers.value(WindowState::TreePaneWidth);
        const QList<int> sizes = folderSplitter_->sizes();
        // Keeps the splitter's total and gives the right side the remainder: with sizes 250 and
        // 990 and a stored 300, the total stays 1240 and the result is 300 and 940. A stored 2000
        // raises the total to 2001, so the right side never gets zero or a negative size, and the
        // splitter fits the pair into the room it has.
        const int total = std::max(tree + 1, sizes.value(0) + sizes.value(1));
        folderSplitter_->setSizes({tree, total - tree});
    }
    if (restored(WindowState::MessageListHeight) && restored(WindowState::LowerPaneHeight))
        readingSplitter_->setSizes({state.numbers.value(WindowState::MessageListHeight),
                                    state.numbers.value(WindowState::LowerPaneHeight)});
    for (int column = 0; column < 10; ++column)
        if (restored(ColumnWidthLine(column)))
            messageList_->setColumnWidth(column, state.numbers.value(ColumnWidthLine(column)));
}

// Only overwrites entries of the given state; writing it to disk is left to the caller. The
// visibility attribute is also off while the window itself is hidden, so a call made after hiding
// keeps the earlier pane sizes. Column widths are stored in either case.
void MainWindow::storePaneSizes(WindowState& state) const
{
    // Sizes of panes that were never laid out are not sizes: the file keeps its lines then.
    if (folderPane_->width() > 0 && messageList_->height() > 0 && folderPane_->testAttribute(Qt::WA_WState_Visible)) {
        // The reading pane's height goes into two lines, LowerPaneHeight and BrowserHeight. Of the
        // six values set here, restorePaneSizes reads back only LowerPaneHeight, MessageListHeight
        // and TreePaneWidth.
        state.numbers[WindowState::LowerPaneHeight] = readingPane_->height();
        state.numbers[WindowState::MessageListWidth] = messageList_->width();
        state.numbers[WindowState::MessageListHeight] = messageList_->height();
        state.numbers[WindowState::BrowserWidth] = readingPane_->width();
        state.numbers[WindowState::BrowserHeight] = readingPane_->height();
        state.numbers[WindowState::TreePaneWidth] = folderPane_->width();
    }
    // A hidden column reports a width of 0. Skipping it keeps its last real width in the state for
    // when it is shown again.
    for (int column = 0; column < 10; ++column)
        if (messageList_->columnWidth(column) > 0)
            state.numbers[ColumnWidthLine(column)] = messageList_->columnWidth(column);
}

// Menus are tried first, so a submenu's name such as "Import1" gives the action that shows it in
// its parent, which can be enabled, hidden or captioned like any item. Returns null when neither a
// menu nor an action has the name, so callers have to test the result.
QAction* MainWindow::action(const QString& name) const
{
    if (QMenu* m = menu(name))
        return m->menuAction();
    return findChild<QAction*>(name);
}

// Searches all descendants of the window, so object names have to stay unique among menus. Returns
// null if there is none.
QMenu* MainWindow::menu(const QString& name) const
{
    return findChild<QMenu*>(name);
}

QToolButton* MainWindow::toolButton(const QString& name) const
{
    return findChild<QToolButton*>(name);
}

// A panel number outside 0 to 3 is ignored, and statusPanel answers it with an empty string.
void MainWindow::setStatusPanel(int panel, const QString& text)
{
    if (panel >= 0 && panel < 4)
        panels_[panel]->setText(text);
}

QString MainWindow::statusPanel(int panel) const
{
    return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString();
}

QString MainWindow::ClockText(const QDateTime& now)
{
    const QLocale locale;
    // The system's time format without its seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Removes the seconds together with the separator before them: "HH:mm:ss" becomes "HH:mm", and
    // "h:mm:ss AP" becomes "h:mm AP". A format without seconds passes unchanged.
    format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    return locale.toString(now.time(), format.trimmed()) + QStringLiteral(" --- ")
        + locale.toString(now.date(), QLocale::ShortFormat);
}

// Timer4 first fires a full interval after it is started, so the clock panel needs a direct call
// to show the time at once.
void MainWindow::updateClock()
{
    setStatusPanel(1, ClockText(QDateTime::currentDateTime()));
}

// Runs the closing steps in a fixed order: ask closeQuery, mark the window closed, accept, then
// call onClose. An unset closeQuery counts as consent; a refusal leaves the window open and
// closed_ false, so the next attempt asks again.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    if (closeQuery && !closeQuery()) {
        event->ignore();
        return;
    }
    // Set before onClose runs, so that a further close event, even one raised from within that
    // hook, is accepted at once without asking again or running the hook twice.
    closed_ = true;
    event->accept();
    if (onClose)
        onClose();
}

}  // namespace vexo
