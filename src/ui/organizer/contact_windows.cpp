/*
 * Builds the contact list, the contact editor and the contact picker on top of the login's
 * ContactBook. The windows keep no contacts themselves: their methods ask the AddressBook for the
 * current book, which is null between logins, and pass it row numbers or field texts. The list and
 * the picker rebind their tables whenever contactsBound reports another book, and show an empty
 * model without one. The list fills the editor with a ContactEditorFields value, and the editor's
 * Save hands such a value back to the book. The picker runs as a modal dialog, and its result is
 * read from the table after it closes.
 */
#include "ui/organizer/contact_windows.h"

#include "core/profile/contact_store.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/organizer/address_book.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <array>
#include <memory>

namespace vexo {

namespace {

// The read-only, whole-row table of the contact windows.
QTreeView* ContactTable(QWidget* parent, QAbstractItemModel* model, QAbstractItemView::SelectionMode mode)
{
    auto* table = NamedControl<QTreeView>(parent, "ListView1");
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(mode);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not own its model. The windows pass their own empty model first, which gives the
    // header its columns before a login.
    table->setModel(model);
    table->header()->setStretchLastSection(true);
    return table;
}

// Both callbacks ask the table for its model at the time of the click. The model is exchanged with
// the login, so a pointer captured here would go stale.
void SortContactTable(QTreeView* table)
{
    SortOnHeaderClick(
        table->header(),
        [table](int column) {
            if (auto* model = qobject_cast<ContactTableModel*>(table->model()))
                model->sortByColumn(column);
        },
        [table] {
            auto* model = qobject_cast<ContactTableModel*>(table->model());
            return model ? model->sortState() : ColumnSortState();
        });
    ShowSortIndicator(table->header(), ColumnSortState());
}

// The login's table model, or the window's own empty one between logins.
void BindContactTable(QTreeView* table, ContactTableModel* model)
{
    // The header stays while the model changes, so the arrow has to be set again from the new
    // model's own sort state.
    SetModelKeepingHeaders(table, model);
    ShowSortIndicator(table->header(), model->sortState());
}

}  // namespace

// ----------------------------------------------------------------- ContactListWindow

ContactListWindow::ContactListWindow(AddressBook& book, QWidget* parent) : QDialog(parent), book_(book)
{
    NameWindow(this, "Form5", "Contacts", 17);
    table_ = ContactTable(this, &empty_, QAbstractItemView::ExtendedSelection);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    SortContactTable(table_);

    popup_ = NamedControl<QMenu>(this, "PopupMenu1");
    // The commands take no arguments, so connect drops the checked flag that triggered carries.
    // The lambda captures by reference and is used only inside this constructor.
    auto addItem = [&](const char* name, const char* text, ImageStrip strip, int image, void (ContactListWindow::*run)()) {
        QAction* action = popup_->addAction(StripIcon(strip, image), QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, run);
    };
    addItem("Changecontacts1", "Change contact", ImageStrip::ImageList4, 4, &ContactListWindow::changeContact);
    addItem("DeleteAccount1", "Delete Contact", ImageStrip::ImageList3, 8, &ContactListWindow::deleteContact);
    addItem("eMail1", "eMail", ImageStrip::ImageList3, 0, &ContactListWindow::emailContact);
    // The position is in viewport coordinates; mapped from the table itself, the menu would be off
    // by the height of the header.
    connect(table_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(table_->viewport()->mapToGlobal(at)); });
    // The clicked index is dropped; changeContact works on the selection, which the first click
    // has already set.
    connect(table_, &QAbstractItemView::doubleClicked, this, &ContactListWindow::changeContact);
    OnKeyPress(table_, Qt::Key_Delete, [this] { deleteContact(); });

    QPushButton* add = NamedButton(this, "BitBtn1", QStringLiteral("New Contact"));
    QPushButton* close = NamedButton(this, "BitBtn2", QStringLiteral("Close"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in the table
    // would press one of them.
    add->setAutoDefault(false);
    close->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &ContactListWindow::newContact);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(ButtonRow({add}, {close}));
    resize(840, 480);
    // Widths for columns 0 to 4, given while the empty model is attached, since a header can only
    // size columns it has.
    const int widths[] = {150, 200, 105, 115, 130};
    for (int c = 0; c < 5; ++c)
        table_->setColumnWidth(c, widths[c]);

    // The signal covers later logins, the direct call the present one: a window created after the
    // login has missed its signal.
    connect(&book_, &AddressBook::contactsBound, this, &ContactListWindow::bind);
    bind(book_.contacts());
    FinishWindow(this);
}

void ContactListWindow::bind(ContactBook* contacts)
{
    BindContactTable(table_, contacts ? contacts->listModel() : &empty_);
}

// The editor's present texts are handed to the book, which changes them for a new contact, and the
// result is written back. Nothing opens without a login or an editor.
void ContactListWindow::newContact()
{
    ContactBook* contacts = book_.contacts();
    auto* editor = book_.window<ContactEditorWindow>("Form22");
    if (!contacts || !editor)
        return;
    ContactEditorFields fields = editor->fields();
    contacts->beginNewContact(fields);
    editor->setFields(fields);
    ShowInFront(editor);
}

// Also run by a double-click. With several rows selected only the first is edited.
void ContactListWindow::changeContact()
{
    ContactBook* contacts = book_.contacts();
    const QList<int> rows = SelectedRows(table_);
    if (!contacts || rows.isEmpty())
        return;
    // The editor is fetched before the book is told of the change, so no edit begins without a
    // window to show it.
    auto* editor = book_.window<ContactEditorWindow>("Form22");
    if (!editor)
        return;
    ContactEditorFields fields;
    QString error;
    // On failure the editor is neither filled nor raised and keeps its earlier texts.
    if (!contacts->changeContact(rows.first(), fields, &error)) {
        book_.showError(error);
        return;
    }
    editor->setFields(fields);
    ShowInFront(editor);
}

// Shared by the menu and the Delete key. The book gets the prompt for its question to the user.
// Only the Failed outcome brings an error message; the other outcomes end silently.
void ContactListWindow::deleteContact()
{
    ContactBook* contacts = book_.contacts();
    if (!contacts)
        return;
    QString error;
    if (contacts->deleteContact(SelectedRows(table_), book_.prompt(), &error) == ContactBook::DeleteOutcome::Failed)
        book_.showError(error);
}

void ContactListWindow::emailContact()
{
    ContactBook* contacts = book_.contacts();
    if (!contacts)
        return;
    // The book returns no request when there is nothing to mail. The callback is optional too, and
    // calling an empty std::function would throw.
    if (const std::optional<ContactMailRequest> request = contacts->emailContact(SelectedRows(table_)))
        if (book_.openNewMail)
            book_.openNewMail(*request);
}

// ----------------------------------------------------------------- ContactEditorWindow

namespace {

// The editor's edit boxes with their labels, in the order of ContactEditorFields' edit boxes.
struct EditorBox {
    // Object name of the edit box, by which edit() can find it.
    const char* edit;
    const char* label;
    const char* text;
    // Longest text in characters that the box lets the user type.
    int capacity;
};
// A position in this table is also the position in `edits_` and in EditTexts: index 8 is Company,
// box Edit2. Reordering one of them alone would put texts into the wrong fields.
constexpr EditorBox kEditorBoxes[] = {
    {"Edit9", "Label9", "Name:", 50},           {"Edit8", "Label8", "Mail- Address:", 50},
    {"Edit3", "Label3", "Address:", 50},        {"Edit4", "Label4", "City:", 50},
    {"Edit5", "Label5", "Zipcode:", 50},        {"Edit6", "Label6", "Country:", 50},
    {"Edit7", "Label7", "Phone-Number:", 50},   {"Edit1", "Label1", "Mobil-Number:", 50},
    {"Edit2", "Label2", "Company:", 50},        {"Edit11", "Label11", "Note:", 100},
};

// The ten edit-box texts of the fields, in kEditorBoxes order.
template <class Fields> auto EditTexts(Fields& f)
{
    // The pointers lead into `f`, which must outlive the array. fields() writes through them and
    // setFields() reads through them. The array type is deduced, so the ten members must share one
    // type.
    return std::array{&f.name, &f.mail, &f.address, &f.city, &f.zipcode, &f.country,
                      &f.phone, &f.mobile, &f.company, &f.note};
}

// An editable box whose typed text survives a refill of its items (the language's Title items).
QComboBox* EditableBox(QWidget* parent, const char* name, const QStringList& items, const QString& text)
{
    auto* box = NamedControl<QComboBox>(parent, name);
    box->setEditable(true);
    // Typed text stays out of the item list when Return is pressed.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setEditText(text);
    // The line edit exists only once the box is editable, so this must follow setEditable.
    box->lineEdit()->setMaxLength(50);
    // Shared by the three lambdas and freed with the last of them. The optional tells "nothing
    // saved" from a saved empty text.
    auto kept = std::make_shared<std::optional<QString>>();
    QObject::connect(box->model(), &QAbstractItemModel::modelAboutToBeReset, box,
                     [box, kept] { *kept = box->currentText(); });
    // Items may be removed in several steps, each of which can change the shown text. Only the
    // text before the first step is what the user typed, so a saved one is not overwritten.
    QObject::connect(box->model(), &QAbstractItemModel::rowsAboutToBeRemoved, box, [box, kept] {
        if (!*kept)
            *kept = box->currentText();
    });
    // Inserting into an empty box can select its first item and replace the text, so the saved
    // text is put back after the insert. With "Dr." typed, clearing saves "Dr." and refilling
    // restores it. The saved value is then dropped, so that a later ordinary insert does not bring
    // back an old text.
    QObject::connect(box->model(), &QAbstractItemModel::rowsInserted, box, [box, kept] {
        if (*kept) {
            box->setEditText(**kept);
            kept->reset();
        }
    });
    return box;
}

}  // namespace

ContactEditorWindow::ContactEditorWindow(AddressBook& book, QWidget* parent) : QDialog(parent), book_(book)
{
    NameWindow(this, "Form22", "Contacts", 17, false);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    // The row counter is captured by reference, so the order of the calls is the order on screen.
    auto addRow = [&](const char* labelName, const char* text, QWidget* control) {
        auto* label = NamedControl<QLabel>(this, labelName);
        label->setText(QString::fromLatin1(text));
        label->setBuddy(control);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    // The boxes are created in table order because their index ties them to the fields. Their
    // place in the grid is chosen separately below.
    for (const EditorBox& box : kEditorBoxes) {
        auto* edit = NamedControl<QLineEdit>(this, box.edit);
        edit->setMaxLength(box.capacity);
        edits_ << edit;
    }
    // A default-constructed value supplies the first texts of the two combo boxes.
    const ContactEditorFields start;
    title_ = EditableBox(this, "ComboBox1", ContactTitleItems(), start.title);
    category_ = EditableBox(this, "ComboBox2", ContactCategoryItems(), start.category);
    // Name, Mail, Title and Company first, the postal address after them, the note last.
    addRow("Label9", "Name:", edits_[0]);
    addRow("Label8", "Mail- Address:", edits_[1]);
    addRow("Label10", "Title:", title_);
    addRow("Label2", "Company:", edits_[8]);
    // Indexes 2 to 7 run from Address to Mobil-Number. Company (8) is already placed above and
    // Note (9) follows at the end.
    for (int i = 2; i < 8; ++i)
        addRow(kEditorBoxes[i].label, kEditorBoxes[i].text, edits_[i]);
    addRow("Label12", "Categorie:", category_);
    addRow("Label11", "Note:", edits_[9]);

    QPushButton* save = NamedButton(this, "BitBtn1", QStringLiteral("Save"));
    QPushButton* close = NamedButton(this, "BitBtn2", QStringLiteral("Close"));
    QPushButton* fresh = NamedButton(this, "BitBtn3", QStringLiteral("New Contact"));
    // Return in an edit box saves.
    save->setDefault(true);
    close->setAutoDefault(false);
    fresh->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &ContactEditorWindow::save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(fresh, &QPushButton::clicked, this, &ContactEditorWindow::newContact);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addStretch();
    layout->addLayout(ButtonRow({save, fresh}, {close}));
    resize(440, sizeHint().height());
    FinishWindow(this);
}

// Gives null when no edit box has this name.
QLineEdit* ContactEditorWindow::edit(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }

// Takes the texts exactly as typed, without trimming. The loop relies on `edits_` having no more
// boxes than the array has pointers.
ContactEditorFields ContactEditorWindow::fields() const
{
    ContactEditorFields f;
    auto texts = EditTexts(f);
    for (int i = 0; i < edits_.size(); ++i)
        *texts[i] = edits_[i]->text();
    f.title = title_->currentText();
    f.category = category_->currentText();
    return f;
}

// Replaces all the typed texts, so a caller that wants to keep them must read fields() first. The
// cursor ends in the Name box, ready for typing.
void ContactEditorWindow::setFields(const ContactEditorFields& fields)
{
    ContactEditorFields f = fields;
    auto texts = EditTexts(f);
    for (int i = 0; i < edits_.size(); ++i)
        edits_[i]->setText(*texts[i]);
    title_->setEditText(f.title);
    category_->setEditText(f.category);
    edits_[0]->setFocus();
}

void ContactEditorWindow::save()
{
    ContactBook* contacts = book_.contacts();
    if (!contacts)
        return;
    ContactEditorFields f = fields();
    QString error;
    if (!contacts->saveContact(f, &error)) {
        book_.showError(error);
        return;  // the typed texts stay
    }
    // The boxes are filled from `f` as it stands after the save, so changes the book made to it
    // become visible.
    setFields(f);
}

// With a login the book prepares the fields for a new contact; without one the edit boxes are just
// emptied.
void ContactEditorWindow::newContact()
{
    ContactEditorFields f = fields();
    if (ContactBook* contacts = book_.contacts())
        contacts->beginNewContact(f);
    else
        f.clearEditBoxes();
    setFields(f);
}

// ----------------------------------------------------------------- ContactPickerWindow

ContactPickerWindow::ContactPickerWindow(AddressBook& book, QWidget* parent) : QDialog(parent), book_(book)
{
    NameWindow(this, "Form4", "Contacts", 17);
    table_ = ContactTable(this, &empty_, QAbstractItemView::ExtendedSelection);
    SortContactTable(table_);
    // Accepting ends the exec() in prepare, and the double-clicked row is by then the selected
    // one.
    connect(table_, &QAbstractItemView::doubleClicked, this, &QDialog::accept);

    filter_ = NamedControl<QComboBox>(this, "ComboBox2");
    filter_->setEditable(true);
    filter_->setInsertPolicy(QComboBox::NoInsert);
    filter_->addItems(ContactFilterItems());
    // Set before the signal is connected, so building the window does not run the filter.
    filter_->setEditText(QStringLiteral("All"));
    filter_->setMinimumWidth(160);
    // Fires for typed text as well as for a chosen item, so the list is filtered again with each
    // keystroke.
    connect(filter_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (ContactBook* contacts = book_.contacts()) {
            QString error;
            if (!contacts->applyPickerFilter(text, &error))
                book_.showError(error);
        }
    });

    QPushButton* ok = NamedButton(this, "BitBtn1", QStringLiteral("OK"));
    QPushButton* add = NamedButton(this, "Button1", QStringLiteral("New"));
    ok->setDefault(true);
    add->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Opens the contact list, where a contact can be added, not the editor itself.
    connect(add, &QPushButton::clicked, this, [this] { book_.showWindow("Form5"); });

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* category = new QLabel(QStringLiteral("Categorie:"), this);
    category->setBuddy(filter_);
    top->addWidget(category);
    top->addWidget(filter_);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(table_);
    layout->addLayout(ButtonRow({add}, {ok}));
    resize(640, 440);
    table_->setColumnWidth(0, 170);
    table_->setColumnWidth(1, 220);
    table_->setColumnWidth(2, 140);

    connect(&book_, &AddressBook::contactsBound, this, &ContactPickerWindow::bind);
    bind(book_.contacts());
    FinishWindow(this);
}

// Binds the picker's model, the same one on which prepare resets the ticks and from which the pick
// methods read.
void ContactPickerWindow::bind(ContactBook* contacts)
{
    BindContactTable(table_, contacts ? contacts->pickerModel() : &empty_);
}

// Shared start of both ways to pick. The caller must have checked that a book exists, since it is
// used here without a test. With check boxes several rows can be selected, without them just one.
void ContactPickerWindow::prepare(bool checkBoxes)
{
    ContactTableModel* model = book_.contacts()->pickerModel();
    // Ticks and selection are left from the previous run and would otherwise count as picked in
    // this one.
    model->clearChecks();
    model->setCheckable(checkBoxes);
    table_->clearSelection();
    table_->setSelectionMode(checkBoxes ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // A window that is already visible takes on a new modality only after being hidden and shown
    // again. exec() then blocks until the dialog closes, so callers can read the table right after
    // prepare.
    hide();
    exec();
}

std::optional<QByteArray> ContactPickerWindow::pickRecipient()
{
    ContactBook* contacts = book_.contacts();
    if (!contacts)
        return std::nullopt;
    prepare(false);
    const QList<int> rows = SelectedRows(table_);
    // The pointer is null when no row is selected or the model has no such row; both end without a
    // recipient. It points to a row of the model and is used at once.
    const ContactRow* row = rows.isEmpty() ? nullptr : contacts->pickerModel()->row(rows.first());
    if (!row)
        return std::nullopt;
    return contacts->PickedAddress(*row);
}

// Reads the ticked rows, not the highlighted ones. Without a login the list is empty and no dialog
// appears.
QList<ContactRow> ContactPickerWindow::pickCheckedRows()
{
    ContactBook* contacts = book_.contacts();
    if (!contacts)
        return {};
    prepare(true);
    return contacts->pickerModel()->checkedRows();
}

QByteArray ContactPickerWindow::pickRecipients()
{
    // Runs the dialog first and then has the book turn the ticked rows into one address text.
    // Without a book the result is an empty byte array.
    const QList<ContactRow> rows = pickCheckedRows();
    ContactBook* contacts = book_.contacts();
    return contacts ? contacts->PickedAddresses(rows) : QByteArray();
}

}  // namespace vexo
