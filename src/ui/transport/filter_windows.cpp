/*
 * Shows the rules of a FilterRulesEditor in a sortable list and edits one rule at a time in a
 * second window of combo boxes. FilterListWindow owns the editor and lends a plain pointer to
 * FilterRuleEditorWindow, so its bind() switches both windows and makes them drop the old editor
 * before that is destroyed. A list command turns the selected row into a rule number and hands it
 * to the editor. In the rule window a choice travels from the boxes into the editor's fields,
 * through an editor command and back into the boxes, while filling_ holds such commands off during
 * a refill.
 */
#include "ui/transport/filter_windows.h"

#include "core/texts/language_texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/texts/window_texts_ui.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vexo {

namespace {

// Rows are matched by objectName, so the window must have its name before this runs. The loop does
// not stop at the first match, since one window can have several lists.
void ApplyOwnItemLists(QWidget* window)
{
    for (const ItemListRow& row : ItemListRows())
        if (window->objectName() == QLatin1String(row.window))
            ApplyItemList(window, row, {});
}

// An unchanged list is left alone, because clear() would also drop the current index and the text
// typed into an editable box. With "a", "b" in the box, the items "a", "b" return early, while
// "b", "a" have the same count but differ at index 0 and refill it.
void SetItems(QComboBox* box, const QStringList& items)
{
    if (box->count() == items.size()) {
        bool same = true;
        for (int i = 0; same && i < items.size(); ++i)
            same = box->itemText(i) == items[i];
        if (same)
            return;
    }
    box->clear();
    box->addItems(items);
}

}  // namespace

// --- FilterRuleEditorWindow ----------------------------------------------------------------------

FilterRuleEditorWindow::FilterRuleEditorWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form24"));
    setWindowTitle(QStringLiteral("Filter"));
    setSizeGripEnabled(true);
    account_ = NamedControl<QComboBox>(this, "ComboBox6");
    direction_ = NamedControl<QComboBox>(this, "ComboBox5");
    condition_ = NamedControl<QComboBox>(this, "ComboBox1");
    conditionValue_ = NamedControl<QComboBox>(this, "ComboBox4");
    action_ = NamedControl<QComboBox>(this, "ComboBox2");
    actionValue_ = NamedControl<QComboBox>(this, "ComboBox3");
    // The value boxes take free text besides their list. NoInsert keeps Enter from adding typed
    // text as an item, so the lists hold only what SetItems() puts there.
    for (QComboBox* value : {conditionValue_, actionValue_}) {
        value->setEditable(true);
        value->setInsertPolicy(QComboBox::NoInsert);
    }
    for (QComboBox* box : {account_, direction_, condition_, conditionValue_, action_, actionValue_}) {
        // The width follows the fixed length of 30 characters and not the longest item, so a long
        // entry cannot widen the window when the lists are refilled.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(30);
    }
    save_ = NamedButton(this, "BitBtn1");
    close_ = NamedButton(this, "BitBtn2");
    save_->setDefault(true);

    auto* settingsLabel = NamedControl<QLabel>(this, "Label1");
    auto* conditionLabel = NamedControl<QLabel>(this, "Label3");
    auto* actionLabel = NamedControl<QLabel>(this, "Label2");
    // Every list spans the window's width but for 25 pixels on each side.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(25, 12, 25, 12);
    layout->addWidget(settingsLabel);
    layout->addWidget(account_);
    layout->addWidget(direction_);
    layout->addSpacing(8);
    layout->addWidget(conditionLabel);
    layout->addWidget(condition_);
    layout->addWidget(conditionValue_);
    layout->addSpacing(8);
    layout->addWidget(actionLabel);
    layout->addWidget(action_);
    layout->addWidget(actionValue_);
    layout->addStretch();
    layout->addSpacing(8);
    layout->addLayout(ButtonRow({}, {save_, close_}));

    // Only a choice of the user runs the rules of the value boxes; a refill of the lists by the
    // language texts does not.
    connect(condition_, &QComboBox::activated, this, &FilterRuleEditorWindow::conditionChanged);
    connect(action_, &QComboBox::activated, this, &FilterRuleEditorWindow::actionChanged);
    connect(save_, &QPushButton::clicked, this, &FilterRuleEditorWindow::save);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    ApplyWindowRows(this, TextGroup::Windows, {});
    ApplyOwnItemLists(this);
    // This single entry stands only until setAccountChoices() clears the box, which happens as
    // soon as an editor is bound.
    account_->addItem(BuiltInEnglishLine(719));
    account_->setCurrentIndex(0);
    resize(460, sizeHint().height());
}

// The pointer is borrowed: whoever owns the editor must call bind(nullptr) before destroying it.
// The folder and template lists are handed over first, then the account box is filled from the
// editor's own choices.
void FilterRuleEditorWindow::bind(FilterRulesEditor* editor)
{
    editor_ = editor;
    if (!editor_) {
        hide();
        return;
    }
    refreshChoices();
    setAccountChoices(editor_->accountChoices());
}

// Both callbacks are optional; one that is not set leaves the editor's list as it was. They are
// asked again on each call, so folders or templates changed in the meantime are picked up.
void FilterRuleEditorWindow::refreshChoices()
{
    if (!editor_)
        return;
    if (folderPaths)
        editor_->setFolderChoices(folderPaths());
    if (templateNames)
        editor_->setTemplateNames(templateNames());
}

// Fills the box and resets the editor's account to the first choice, so both agree: index 0 with
// its text, or -1 with an empty text when there are no choices. Any account chosen before is lost.
void FilterRuleEditorWindow::setAccountChoices(const QStringList& choices)
{
    if (editor_) {
        editor_->setAccountChoices(choices);
        editor_->fields().account = choices.isEmpty() ? -1 : 0;
        editor_->fields().accountText = choices.value(0);
    }
    // The earlier value is restored instead of plain false, so a fill that runs inside another one
    // does not lift the outer guard too early.
    const bool wasFilling = filling_;
    filling_ = true;
    account_->clear();
    account_->addItems(choices);
    account_->setCurrentIndex(choices.isEmpty() ? -1 : 0);
    filling_ = wasFilling;
}

void FilterRuleEditorWindow::showFields()
{
    if (!editor_)
        return;
    const FilterRuleFields& f = editor_->fields();
    const bool wasFilling = filling_;
    filling_ = true;
    SetItems(account_, editor_->accountChoices());
    // The items must be in place before the index is set. An index past the end selects nothing:
    // with 2 accounts, a stored 3 becomes -1.
    account_->setCurrentIndex(f.account < account_->count() ? f.account : -1);
    direction_->setCurrentIndex(f.direction < direction_->count() ? f.direction : -1);
    condition_->setCurrentIndex(f.condition < condition_->count() ? f.condition : -1);
    SetItems(conditionValue_, f.conditionItems);
    // The text is set after the items, because refilling an editable box changes its edit text. It
    // need not be one of the items.
    conditionValue_->setEditText(f.conditionValue);
    action_->setCurrentIndex(f.action < action_->count() ? f.action : -1);
    SetItems(actionValue_, f.actionItems);
    actionValue_->setEditText(f.actionValue);
    filling_ = wasFilling;
}

// The value boxes are read by text, not by index, so typed values count as well. A box without a
// selection gives -1.
void FilterRuleEditorWindow::readFields()
{
    if (!editor_)
        return;
    FilterRuleFields& f = editor_->fields();
    f.account = account_->currentIndex();
    f.accountText = account_->currentText();
    f.direction = direction_->currentIndex();
    f.condition = condition_->currentIndex();
    f.conditionValue = conditionValue_->currentText();
    f.action = action_->currentIndex();
    f.actionValue = actionValue_->currentText();
}

// The one round trip for box changes. The boxes are read first, otherwise showFields() would
// overwrite what the user has just entered; the choices are refreshed before the command so that
// it works with current folders and templates.
void FilterRuleEditorWindow::change(const std::function<void(FilterRulesEditor&)>& command)
{
    if (!editor_ || filling_)
        return;
    readFields();
    refreshChoices();
    command(*editor_);
    showFields();
}

// Runs the action's rule again for a template reply, a move or no action at all (-1), now with
// fresh folder and template lists. For other actions the boxes are still read and shown, but the
// rule's values are not rebuilt here.
void FilterRuleEditorWindow::prepare()
{
    change([](FilterRulesEditor& e) {
        const int action = e.fields().action;
        if (action == ActReplyWithTemplate || action == ActMove || action < 0)
            e.actionChanged(action);
    });
}

void FilterRuleEditorWindow::conditionChanged(int condition)
{
    change([condition](FilterRulesEditor& e) { e.conditionChanged(condition); });
}

void FilterRuleEditorWindow::actionChanged(int action)
{
    change([action](FilterRulesEditor& e) { e.actionChanged(action); });
}

// Unlike change(), this neither refreshes the choices nor shows the fields again, and it leaves
// the window open.
void FilterRuleEditorWindow::save()
{
    if (!editor_)
        return;
    readFields();
    editor_->save();
}

// --- FilterListWindow ----------------------------------------------------------------------------

FilterListWindow::FilterListWindow(FilterRuleEditorWindow* editorWindow, QWidget* parent)
    : QDialog(parent), editorWindow_(editorWindow)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Filter"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    list_ = NamedControl<QTreeView>(this, "ListView1");
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    QHeaderView* header = list_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(true);
    // The view gets a model from the start, so code that goes through list_->model() also works
    // before the first login.
    useModel(&emptyModel_);
    // ListView1ColumnClick: the rows sorted by the clicked column.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        auto* model = qobject_cast<FilterRuleListModel*>(list_->model());
        if (!model)
            return;
        model->columnClicked(column);
        // The direction is read after columnClicked(), so the arrow shows the order the model has
        // now, not the one before the click.
        list_->header()->setSortIndicator(column, model->sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        list_->header()->setSortIndicatorShown(true);
    });

    menu_ = NamedControl<QMenu>(this, "PopupMenu1");
    const struct {
        const char* name;
        const char* text;
        QIcon icon;
        void (FilterListWindow::*command)();
    } items[] = {
        {"Open1", "Open", StripIcon(ImageStrip::ImageList4, 4), &FilterListWindow::openSelected},
        {"Lschen1", "Delete", StripIcon(ImageStrip::ImageList3, 8), &FilterListWindow::deleteSelected},
        {"Up1", "Up", StripIcon(ImageStrip::ToolbarImages, 0), &FilterListWindow::upSelected},
        {"Down1", "Down", StripIcon(ImageStrip::ToolbarImages, 1), &FilterListWindow::downSelected},
    };
    for (const auto& item : items) {
        QAction* action = menu_->addAction(item.icon, QString::fromLatin1(item.text));
        action->setObjectName(QString::fromLatin1(item.name));
        connect(action, &QAction::triggered, this, item.command);
    }
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The commands are enabled each time the menu opens, and only when exactly one rule is
        // selected.
        const bool rule = selectedRule() >= 0;
        for (QAction* action : menu_->actions())
            action->setEnabled(rule);
        // For a scroll area such as the tree view this signal reports viewport coordinates, hence
        // the mapping through viewport() and not through the list itself.
        menu_->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, &FilterListWindow::openSelected);

    new_ = NamedButton(this, "BitBtn1");
    close_ = NamedButton(this, "BitBtn2");
    connect(new_, &QPushButton::clicked, this, &FilterListWindow::newRule);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(ButtonRow({new_}, {close_}));

    ApplyWindowRows(this, TextGroup::Windows, {});
    resize(820, 380);
}

FilterListWindow::~FilterListWindow()
{
    // The view lets go of the login's model before the editor that owns it goes.
    list_->setModel(&emptyModel_);
    if (editorWindow_)
        editorWindow_->bind(nullptr);
}

// Expects a model, never null; emptyModel_ stands in when there is no editor. The first call finds
// no old model, so there are no titles to carry over.
void FilterListWindow::useModel(FilterRuleListModel* model)
{
    // The column titles a language has given stay with the list.
    if (QAbstractItemModel* old = list_->model(); old && old != model) {
        QStringList titles;
        for (int c = 0; c < FilterRuleListModel::kColumns; ++c)
            titles << old->headerData(c, Qt::Horizontal).toString();
        model->setColumnTitles(titles);
    }
    // setModel() creates a new selection model but does not delete the old one, so that is fetched
    // beforehand and deleted afterwards. Setting the same model again skips this and keeps the
    // selection.
    if (QItemSelectionModel* oldSelection = list_->selectionModel(); list_->model() != model) {
        list_->setModel(model);
        delete oldSelection;
    }
    // Without this, each bind would leave a handler on the former model, and binding the same
    // model twice would run it twice.
    QObject::disconnect(resetConnection_);
    resetConnection_ = connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset takes the sort arrow away until a column is clicked again, and the new texts
        // need new column widths.
        list_->header()->setSortIndicatorShown(false);
        fitColumns();
    });
    fitColumns();
}

void FilterListWindow::fitColumns()
{
    // Every text shown whole, no column narrower than its title.
    for (int c = 0; c < FilterRuleListModel::kColumns; ++c)
        list_->resizeColumnToContents(c);
}

// The order matters: the rule window drops its pointer and the view changes its model while the
// old editor still lives, as the move assignment destroys it. Only then does the rule window get
// the new one. Null is allowed and leaves the empty list.
void FilterListWindow::bind(std::unique_ptr<FilterRulesEditor> editor)
{
    if (editorWindow_)
        editorWindow_->bind(nullptr);
    useModel(editor ? &editor->model() : &emptyModel_);
    editor_ = std::move(editor);
    if (editorWindow_)
        editorWindow_->bind(editor_.get());
}

void FilterListWindow::unbind()
{
    hide();
    bind(nullptr);
}

void FilterListWindow::showActions()
{
    if (editor_)
        editor_->showActions();
}

// Gives the rule's number, not the row, as the two can differ once the list is sorted. It is -1
// without an editor or a single selected row, so callers that got 0 or more use editor_ without
// testing it.
int FilterListWindow::selectedRule() const
{
    if (!editor_)
        return -1;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return -1;
    return editor_->model().ruleNumberAt(rows.front().row());
}

// Takes a view row. If the model has no such row, the selection stays as it is.
void FilterListWindow::selectRow(int row)
{
    const QModelIndex index = list_->model()->index(row, 0);
    if (!index.isValid())
        return;
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// raise() and activateWindow() bring the window to the front when it is already open behind
// others; show() alone would not.
void FilterListWindow::showEditor()
{
    if (!editorWindow_)
        return;
    editorWindow_->show();
    editorWindow_->raise();
    editorWindow_->activateWindow();
}

void FilterListWindow::openSelected()
{
    const int nr = selectedRule();
    if (nr < 0 || !editorWindow_)
        return;
    // The choices go to the editor before open(), so the rule is opened against current folders
    // and templates. If open() fails, the boxes keep their content and the window is not brought
    // up.
    editorWindow_->refreshChoices();
    if (!editor_->open(nr))
        return;
    editorWindow_->showFields();
    showEditor();
}

void FilterListWindow::newRule()
{
    if (!editor_)
        return;
    editor_->newRule();
    showEditor();
}

void FilterListWindow::deleteSelected()
{
    const int nr = selectedRule();
    if (nr >= 0)
        editor_->remove(nr);
}

void FilterListWindow::upSelected()
{
    const int nr = selectedRule();
    if (nr >= 0 && editor_->up(nr))
        selectRow(nr + 1);
}

void FilterListWindow::downSelected()
{
    const int nr = selectedRule();
    if (nr >= 0 && editor_->down(nr))
        selectRow(nr - 1);
}

bool FilterListWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // ListView1KeyUp: Delete deletes the selected rule; Enter opens it.
        if (key->key() == Qt::Key_Delete) {
            // Holding the key deletes one rule, not a series: auto-repeat sends releases too, and
            // only the final real one counts. The press is swallowed as well, so the view does not
            // act on it.
            if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
                deleteSelected();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter acts on the press, and both events end here. Passed on, the press could reach
            // the dialog, where Enter clicks the default button.
            if (event->type() == QEvent::KeyPress)
                openSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vexo
