/*
 * Writes the lines of the current language onto live windows, following table rows that name a
 * window, a control and the kind of text. ApplyWindowRows picks the rows for a window,
 * ApplyTextRow and ApplyItemList find the control by object name, and the Set helpers choose the
 * right Qt call by the control's type. WindowTexts drives this for the registered windows and,
 * through optional callbacks, for viewers and editors. The lines themselves live in
 * AppState::languageTexts, which LoadLanguage replaces before it applies them. The interface font
 * is kept here too and goes on after the texts.
 */
#include "ui/texts/window_texts_ui.h"

#include "core/base/linefile.h"
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "ui/common/window_registry.h"
#include "ui/widgets/radio_group.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTableWidget>
#include <QTreeWidget>

namespace vexo {

namespace {

// Tries the control types from special to general. Menus, buttons, labels and group boxes are all
// widgets, so they must be tested before the QWidget branch, or a menu would be treated as a plain
// widget and not get its title.
bool SetCaption(QObject* control, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setText(text);
        return true;
    }
    if (auto* menu = qobject_cast<QMenu*>(control)) {
        menu->setTitle(text);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
        return true;
    }
    if (auto* box = qobject_cast<QGroupBox*>(control)) {
        box->setTitle(text);
        return true;
    }
    if (auto* widget = qobject_cast<QWidget*>(control)) {
        // A page of a tab widget: its tab's text.
        if (auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
                // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the
                // page's grandparent. The page itself has no visible caption; its tab is found
                // through the page's index.
                tabs->setTabText(tabs->indexOf(widget), text);
                return true;
            }
        if (widget->isWindow()) {
            widget->setWindowTitle(text);
            return true;
        }
    }
    // Last resort for controls with a "text" property, such as a line edit. setProperty returns
    // true only for a declared property that accepts the value, so a plain QWidget reports false
    // here.
    return control->setProperty("text", text);
}

// Actions are no widgets and need their own branch. Menus, buttons and other visible controls all
// go through the QWidget one.
bool SetHint(QObject* control, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setToolTip(text);
        return true;
    }
    if (auto* widget = qobject_cast<QWidget*>(control)) {
        widget->setToolTip(text);
        return true;
    }
    return false;
}

// Sets a header text by its zero-based column: with three columns, 0 to 2 are accepted and 3
// returns false without a change. The tree and table widgets are item views too, so they have to
// be tested before the general view.
bool SetColumn(QObject* control, int column, const QString& text)
{
    if (auto* tree = qobject_cast<QTreeWidget*>(control)) {
        if (column >= tree->columnCount())
            return false;
        tree->headerItem()->setText(column, text);
        return true;
    }
    if (auto* table = qobject_cast<QTableWidget*>(control)) {
        if (column >= table->columnCount())
            return false;
        // A table widget has no header item for a column until one is set, so a missing one is
        // created first. The table takes ownership of it.
        if (!table->horizontalHeaderItem(column))
            table->setHorizontalHeaderItem(column, new QTableWidgetItem);
        table->horizontalHeaderItem(column)->setText(text);
        return true;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        QAbstractItemModel* model = view->model();
        // A view may have no model, and a model may refuse header data. Both count as a text not
        // taken, since setHeaderData's own result is passed on.
        return model && column < model->columnCount() && model->setHeaderData(column, Qt::Horizontal, text);
    }
    return false;
}

// Renames one existing entry and never adds one, so an index at or past the count returns false.
// Because nothing is cleared, the current choice stays. For a menu bar the index counts its
// top-level entries, for a tab widget its tabs.
bool SetItem(QObject* control, int index, const QString& text)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (index >= combo->count())
            return false;
        combo->setItemText(index, text);
        return true;
    }
    if (auto* group = qobject_cast<RadioGroupBox*>(control)) {
        if (index >= group->count())
            return false;
        group->setItemText(index, text);
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(control)) {
        if (index >= list->count())
            return false;
        list->item(index)->setText(text);
        return true;
    }
    if (auto* bar = qobject_cast<QMenuBar*>(control)) {
        const QList<QAction*> actions = bar->actions();
        if (index >= actions.size())
            return false;
        actions[index]->setText(text);
        return true;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
        if (index >= tabs->count())
            return false;
        tabs->setTabText(index, text);
        return true;
    }
    return false;
}

// Replaces the whole list, in contrast to SetItem, so the earlier choice goes with the old
// entries. With selectFirst the first new entry is chosen, unless the new list is empty and there
// is nothing to choose.
bool SetItems(QObject* control, const QStringList& items, bool selectFirst)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->clear();
        combo->addItems(items);
        if (selectFirst && !items.isEmpty())
            combo->setCurrentIndex(0);
        return true;
    }
    if (auto* group = qobject_cast<RadioGroupBox*>(control)) {
        group->setItems(items);
        if (selectFirst && !items.isEmpty())
            group->setItemIndex(0);
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(control)) {
        list->clear();
        list->addItems(items);
        if (selectFirst && !items.isEmpty())
            list->setCurrentRow(0);
        return true;
    }
    return false;
}

// Rows of these groups are meant for whatever viewer or editor is passed in, not for one named
// window. PasswordForm is not among them, so its rows are still matched by window name.
bool IsViewerOrEditorGroup(TextGroup group)
{
    return group == TextGroup::Viewer || group == TextGroup::Editor || group == TextGroup::AllEditors
        || group == TextGroup::StartupEditor;
}

}  // namespace

// The search goes through the whole tree below the window. It asks for QObject, not QWidget,
// because actions are named in the table as well and are not widgets.
QObject* FindWindowControl(QWidget* window, const QString& name)
{
    if (!window)
        return nullptr;
    if (name.isEmpty())
        return window;
    return window->findChild<QObject*>(name);
}

bool ApplyTextRow(QWidget* window, const WindowTextRow& row, const QStringList& languageLines)
{
    QObject* control = FindWindowControl(window, QString::fromLatin1(row.control));
    if (!control)
        return false;
    const QString text = RowText(row, languageLines);
    // Column and ColumnDropLast are set in the same way here; this switch makes no difference
    // between them. WindowCaption writes to the window itself, yet the row's control must still
    // have been found above.
    switch (row.target) {
    case TextTarget::Caption: return SetCaption(control, text);
    case TextTarget::Hint: return SetHint(control, text);
    case TextTarget::Column:
    case TextTarget::ColumnDropLast: return SetColumn(control, row.index, text);
    case TextTarget::Item: return SetItem(control, row.index, text);
    case TextTarget::WindowCaption: window->setWindowTitle(text); return true;
    }
    return false;
}

bool ApplyItemList(QWidget* window, const ItemListRow& row, const QStringList& languageLines)
{
    QObject* control = FindWindowControl(window, QString::fromLatin1(row.control));
    if (!control)
        return false;
    const QStringList texts = ItemListTexts(row, languageLines);
    if (row.inPlace) {
        bool all = true;
        // SetItem stands before "&& all" so that it runs for each text even after one has failed.
        // Three texts for a combo box of two entries rename entries 0 and 1, fail on the third and
        // return false.
        for (int i = 0; i < texts.size(); ++i)
            all = SetItem(control, i, texts[i]) && all;
        return all;
    }
    return SetItems(control, texts, row.selectFirst);
}

void ApplyWindowRows(QWidget* window, TextGroup group, const QStringList& languageLines)
{
    if (!window)
        return;
    const bool anyWindow = IsViewerOrEditorGroup(group);
    // The result of ApplyTextRow is ignored on purpose of the loop: a row whose control is absent
    // from the window is passed over and the remaining rows still go on.
    for (const WindowTextRow& row : WindowTextRows(group))
        if (anyWindow || window->objectName() == QLatin1String(row.window))
            ApplyTextRow(window, row, languageLines);
}

// ----------------------------------------------------------------- WindowTexts

WindowTexts::WindowTexts(AppState& app, WindowRegistry& windows) : app_(app), windows_(windows) {}

// When the name leads to no file or the file can't be read, languageTexts keeps its lines and
// false is returned, but the texts are applied all the same. The password form comes last because
// its own rows go on top of the Windows rows that ApplyLanguage may have put there.
bool WindowTexts::LoadLanguage(const QString& name)
{
    const QString path = LanguageFilePath(app_.programFolder, name);
    bool loaded = false;
    if (!path.isEmpty()) {
        if (std::optional<QStringList> lines = ReadLanguageFile(path)) {
            app_.languageTexts = *lines;
            loaded = true;
        }
    }
    ApplyLanguage();
    ApplyLanguageToViewers();
    ApplyLanguageToAllEditors();
    ApplyLanguageToPasswordForm();
    return loaded;
}

void WindowTexts::ApplyLanguage()
{
    // The message texts, the tips and the question caption; a short file keeps English for the
    // lines it lacks.
    ApplyLanguageMessageTexts(app_, app_.languageTexts);
    // The constant is a zero-based line index, so the list must be longer than it: a list of
    // exactly that size ends one line short. This comes after the message texts and so has the
    // last word on the caption.
    if (app_.languageTexts.size() <= kQuestionCaptionLine)
        app_.questionCaption = BuiltInEnglishLine(kQuestionCaptionLine);
    for (QWidget* window : windows_.windows()) {
        ApplyWindowRows(window, TextGroup::Windows, app_.languageTexts);
        for (const ItemListRow& row : ItemListRows())
            if (window->objectName() == QLatin1String(row.window))
                ApplyItemList(window, row, app_.languageTexts);
    }
    // Refilling an item list drops what was chosen in it, so this callback can only put settings
    // back after the loop above. It may be unset, and calling an empty std::function would throw.
    if (reloadBackupSettings)
        reloadBackupSettings();
    rebuildOptionsTree();
}

// Does nothing while the Options window isn't registered or has no such tree. Otherwise the items
// are made anew, so a selection or opened branch in the tree is lost. Each node stores line
// numbers, not texts; a node with two children gives one top item with two below it.
void WindowTexts::rebuildOptionsTree()
{
    QWidget* options = windows_.find(QString::fromLatin1(kOptionsWindow));
    auto* tree = options ? options->findChild<QTreeWidget*>(QString::fromLatin1(kOptionsTree)) : nullptr;
    if (!tree)
        return;
    tree->clear();
    for (const OptionsTreeNode& node : OptionsTreeLayout()) {
        auto* top = new QTreeWidgetItem(tree, {LanguageLine(app_.languageTexts, node.line)});
        for (int child : node.children)
            new QTreeWidgetItem(top, {LanguageLine(app_.languageTexts, child)});
    }
}

// Applies the viewer rows, then the word wrap, then the font. The wrap is asked for at this
// moment, so a viewer follows the option as it stands when this runs. Without the callback the
// text box keeps its mode.
void WindowTexts::applyToViewer(QWidget* viewer)
{
    if (!viewer)
        return;
    ApplyWindowRows(viewer, TextGroup::Viewer, app_.languageTexts);
    if (viewerWordWrap)
        if (auto* text = viewer->findChild<QTextEdit*>(QStringLiteral("RichEdit1")))
            text->setLineWrapMode(viewerWordWrap() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    applyFont(viewer);
}

void WindowTexts::ApplyLanguageToViewers()
{
    if (!viewerWindows)
        return;
    for (QWidget* viewer : viewerWindows())
        applyToViewer(viewer);
}

void WindowTexts::ApplyLanguageToEditor(QWidget* editor)
{
    if (!editor)
        return;
    ApplyWindowRows(editor, TextGroup::Editor, app_.languageTexts);
    applyFont(editor);
}

// Open editors get the AllEditors rows, while the start-up editor is found in the registry and
// gets a group of its own. Neither pass touches the font, which a change of language leaves as it
// was.
void WindowTexts::ApplyLanguageToAllEditors()
{
    if (editorWindows)
        for (QWidget* editor : editorWindows())
            ApplyWindowRows(editor, TextGroup::AllEditors, app_.languageTexts);
    if (QWidget* startupEditor = windows_.find(QStringLiteral("VEditor")))
        ApplyWindowRows(startupEditor, TextGroup::StartupEditor, app_.languageTexts);
}

void WindowTexts::ApplyLanguageToPasswordForm()
{
    if (QWidget* password = windows_.find(QStringLiteral("Form6")))
        ApplyWindowRows(password, TextGroup::PasswordForm, app_.languageTexts);
}

// Changes the family alone; size, weight and style stay as each control has them. The window's
// font reaches the controls that inherit it, but a control with a font of its own is cut off from
// that and has to be changed by hand.
void WindowTexts::applyFont(QWidget* window) const
{
    if (interfaceFont_.isEmpty() || !window)
        return;
    QFont font = window->font();
    font.setFamily(interfaceFont_);
    window->setFont(font);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->testAttribute(Qt::WA_SetFont))
            continue;  // takes the window's font
        QFont own = child->font();
        own.setFamily(interfaceFont_);
        child->setFont(own);
    }
}

void WindowTexts::SetInterfaceFont(const QString& name)
{
    if (name.isEmpty())
        return;
    // Stored before the loop because applyFont reads the member, not an argument. Windows made
    // later pick it up from there.
    interfaceFont_ = name;
    for (QWidget* window : windows_.windows())
        applyFont(window);
}

// Does for one window what ApplyLanguage and the password step do for all, in the same order:
// general rows, item lists, password rows, Options tree, font.
void WindowTexts::applyToWindow(QWidget* window)
{
    if (!window)
        return;
    ApplyWindowRows(window, TextGroup::Windows, app_.languageTexts);
    for (const ItemListRow& row : ItemListRows())
        if (window->objectName() == QLatin1String(row.window))
            ApplyItemList(window, row, app_.languageTexts);
    if (window->objectName() == QLatin1String("Form6"))
        ApplyWindowRows(window, TextGroup::PasswordForm, app_.languageTexts);
    // rebuildOptionsTree looks the Options window up in the registry and not through this
    // argument, so the window must be registered before this call or its tree stays empty.
    if (window->objectName() == QLatin1String(kOptionsWindow))
        rebuildOptionsTree();
    applyFont(window);
}

}  // namespace vexo
