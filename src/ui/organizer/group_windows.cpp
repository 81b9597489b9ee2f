/*
 * Lays out the two mail-group dialogs and turns their buttons into calls on the login's
 * MailGroupModel. The AddressBook hands that model out and it can be null, so the commands ask for
 * it afresh, and the groupsBound signal points the table at the current one. Adding and editing
 * share one AddGroupDialog, fetched by its window name. An edit starts with beginEdit, the
 * dialog's own addGroup stores the result, and cancelEdit ends an edit that was left without Add.
 */
#include "ui/organizer/group_windows.h"

#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "organizer/contact_book.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/contact_windows.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vexo {

namespace {

// A WriteResult tests false when the write failed; a successful write shows nothing.
void ShowWriteError(AddressBook& book, const WriteResult& result)
{
    if (!result)
        book.showError(result.error);
}

}  // namespace

// ----------------------------------------------------------------- MailGroupsWindow

MailGroupsWindow::MailGroupsWindow(AddressBook& book, QWidget* parent) : QDialog(parent), book_(book)
{
    NameWindow(this, "Form12", "Mail-groups", 18);
    table_ = NamedControl<QTableView>(this, "ListView1");
    table_->setShowGrid(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    // A model must be set before the column width: the header has no sections to size until a
    // model supplies columns.
    table_->setModel(&empty_);
    table_->setColumnWidth(0, 160);
    // Both functions look the model up when they are called, so they stay right after a login
    // changes it. Without a model a click sorts nothing and the indicator gets the default state.
    SortOnHeaderClick(
        table_->horizontalHeader(),
        [this](int column) {
            if (MailGroupModel* groups = book_.groups())
                groups->sortByColumn(column);
        },
        [this] { return book_.groups() ? book_.groups()->sortState() : ColumnSortState(); });
    ShowSortIndicator(table_->horizontalHeader(), ColumnSortState());

    QPushButton* add = NamedButton(this, "Button1", QStringLiteral("Add"));
    QPushButton* remove = NamedButton(this, "Button2", QStringLiteral("Delete"));
    QPushButton* edit = NamedButton(this, "Button3", QStringLiteral("Edit"));
    QPushButton* ok = NamedButton(this, "BitBtn1", QStringLiteral("OK"));
    // Push buttons in a QDialog are auto-default, so Enter would press whichever of these has the
    // focus. With that off, Enter goes to OK.
    for (QPushButton* b : {add, remove, edit})
        b->setAutoDefault(false);
    ok->setDefault(true);
    connect(add, &QPushButton::clicked, this, &MailGroupsWindow::addGroup);
    connect(remove, &QPushButton::clicked, this, &MailGroupsWindow::deleteGroup);
    connect(edit, &QPushButton::clicked, this, &MailGroupsWindow::editGroup);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(ButtonRow({add, edit, remove}, {ok}));
    resize(560, 340);

    // The signal covers later changes of the model; the direct call covers one that exists before
    // this window is built.
    connect(&book_, &AddressBook::groupsBound, this, &MailGroupsWindow::bind);
    bind(book_.groups());
    FinishWindow(this);
}

// A null model puts the table on empty_, so that it still shows its column headers. The sort state
// belongs to the model, so the indicator has to be set again with each change.
void MailGroupsWindow::bind(MailGroupModel* groups)
{
    MailGroupModel* model = groups ? groups : &empty_;
    SetModelKeepingHeaders(table_, model);
    ShowSortIndicator(table_->horizontalHeader(), model->sortState());
}

// Returns -1 when nothing is selected. deleteGroup stops on that value, while editGroup and
// chooseGroup hand it to the model and rely on its answer.
int MailGroupsWindow::selectedRow() const
{
    const QList<int> rows = SelectedRows(table_);
    return rows.isEmpty() ? -1 : rows.first();
}

void MailGroupsWindow::addGroup()
{
    if (!book_.groups())
        return;
    if (auto* dialog = book_.window<AddGroupDialog>("Form11"))
        dialog->run();
}

// Model and dialog are both checked before beginEdit, so that no edit is started that no dialog
// could finish.
void MailGroupsWindow::editGroup()
{
    MailGroupModel* groups = book_.groups();
    auto* dialog = book_.window<AddGroupDialog>("Form11");
    if (!groups || !dialog)
        return;
    const std::optional<MailGroup> group = groups->beginEdit(selectedRow());
    if (!group)
        return;
    // The run is modal: when it returns true, the dialog's addGroup has already handed the new
    // texts to the model, and cancelEdit must not follow.
    if (!dialog->run(group->name, group->members))
        groups->cancelEdit();  // left without Add: the group stays
}

void MailGroupsWindow::deleteGroup()
{
    MailGroupModel* groups = book_.groups();
    const int row = selectedRow();
    if (!groups || row < 0)
        return;
    ShowWriteError(book_, groups->deleteGroup(row));
}

GroupRecipients MailGroupsWindow::chooseGroup()
{
    // A dialog's modality takes effect when it is shown, so a window already open has to be hidden
    // before exec() can show it as modal.
    hide();
    exec();
    // How the window was closed does not matter: Escape with a row selected yields that group just
    // as OK does. The model is fetched after exec(), because it may have changed while the window
    // was open.
    const MailGroupModel* groups = book_.groups();
    return SplitGroupMembers(groups ? groups->members(selectedRow()) : QByteArray());
}

// ----------------------------------------------------------------- AddGroupDialog

AddGroupDialog::AddGroupDialog(AddressBook& book, QWidget* parent) : QDialog(parent), book_(book)
{
    NameWindow(this, "Form11", "Add group", 18);
    name_ = NamedControl<QLineEdit>(this, "Edit2");
    members_ = NamedControl<QLineEdit>(this, "Edit1");
    members_->setMinimumWidth(380);
    auto* nameLabel = NamedControl<QLabel>(this, "Label2");
    nameLabel->setText(QStringLiteral("Name of the Group:"));
    nameLabel->setBuddy(name_);
    auto* membersLabel = NamedControl<QLabel>(this, "Label1");
    membersLabel->setText(QStringLiteral("Mail-Adresses ('; ' to seperate each Mail-Adress):"));
    membersLabel->setBuddy(members_);

    QPushButton* contacts = NamedButton(this, "BitBtn1", QStringLiteral("Contacts"));
    // Keeps Enter in the text boxes on Add instead of opening the picker.
    contacts->setAutoDefault(false);
    QPushButton* add = NamedButton(this, "Button1", QStringLiteral("Add"));
    add->setDefault(true);
    connect(contacts, &QPushButton::clicked, this, &AddGroupDialog::pickContacts);
    connect(add, &QPushButton::clicked, this, &AddGroupDialog::addGroup);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameLabel);
    layout->addWidget(name_);
    layout->addWidget(membersLabel);
    layout->addWidget(members_);
    layout->addStretch();
    layout->addLayout(ButtonRow({contacts}, {add}));
    FinishWindow(this);
}

// Only addGroup calls accept() here, so true means that Add ran with a model present. Escape or
// closing the window gives false.
bool AddGroupDialog::run()
{
    hide();
    return exec() == QDialog::Accepted;
}

// The boxes are filled for good: an edit left without Add still leaves its texts there, and the
// next plain run() shows them. The members are ANSI bytes in the model and Unicode in the box, so
// addGroup converts them back.
bool AddGroupDialog::run(const QString& name, const QByteArray& members)
{
    name_->setText(name);
    members_->setText(AnsiToUnicode(members));
    return run();
}

void AddGroupDialog::pickContacts()
{
    ContactBook* contacts = book_.contacts();
    auto* picker = book_.window<ContactPickerWindow>("Form4");
    if (!contacts || !picker)
        return;
    // The state takes both texts as they stand, including unsaved typing, but only the members are
    // written back. With no contact ticked there is nothing to append.
    AddGroupDialogState state{name_->text(), UnicodeToAnsi(members_->text())};
    state.appendPicked(*contacts, picker->pickCheckedRows());
    members_->setText(AnsiToUnicode(state.members));
}

void AddGroupDialog::addGroup()
{
    MailGroupModel* groups = book_.groups();
    if (!groups)
        return;
    const WriteResult written = groups->addGroup(name_->text(), UnicodeToAnsi(members_->text()));
    // The dialog closes even when the write failed, so run() reports true and editGroup does not
    // cancel. The error is shown before exec() returns to its caller, since that waits for this
    // handler to end.
    accept();
    ShowWriteError(book_, written);
}

void AddGroupDialog::clear()
{
    name_->clear();
    members_->clear();
}

}  // namespace vexo
