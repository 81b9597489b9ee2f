/*
 * Imports contacts from files into the login's ContactBook. A CSV import takes two steps:
 * openCsvFile loads a table and offers its columns in the boxes, then startImport reads the boxes
 * as a mapping, checks it and runs the import. The loaded table, the column list, the boxes and
 * the enabled state of the start button describe one file and are changed together. The LDIF and
 * WAB imports use none of these and can run without the window being shown.
 */
#include "ui/organizer/import_window.h"

#include "organizer/list_sorting.h"
#include "ui/common/dialog_parts.h"
#include "ui/icons/image_strips.h"
#include "ui/organizer/address_book.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

namespace {

// The box text for a field that no column supplies.
const QString kNil = QStringLiteral("Nil");

}  // namespace

ImportContactsWindow::ImportContactsWindow(AddressBook& book, QWidget* parent) : QDialog(parent), book_(book)
{
    NameWindow(this, "IMContacts", "Import contacts", 22);
    chooseFile = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, QString(), filter);
    };

    auto* hint1 = NamedControl<QLabel>(this, "Label1");
    hint1->setText(QStringLiteral("Please enter for each type the number of the comparably type in box on the left"));
    auto* hint2 = NamedControl<QLabel>(this, "Label14");
    hint2->setText(QStringLiteral("side. If there is no equal item enter 'Nil'."));

    columns_ = NamedControl<QListWidget>(this, "ListBox1");
    columns_->setMinimumWidth(260);
    open_ = NamedButton(this, "Button1", QStringLiteral("Open CSV-File"));
    open_->setAutoDefault(false);
    start_ = NamedButton(this, "Button2", QStringLiteral("Start Import"));
    start_->setAutoDefault(false);
    // Stays off until openCsvFile has loaded a table.
    start_->setEnabled(false);
    connect(open_, &QPushButton::clicked, this, &ImportContactsWindow::openCsvFile);
    connect(start_, &QPushButton::clicked, this, &ImportContactsWindow::startImport);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    const QList<CsvMappingBox>& fields = CsvMappingBoxes();
    for (int i = 0; i < fields.size(); ++i) {
        // The object names count from 1, so i = 0 gives ComboBox1. Its label is Label2, because
        // Label1 is the first hint; the twelfth field, i = 11, gets Label13, just short of the
        // second hint's Label14.
        auto* box = NamedControl<QComboBox>(this, QStringLiteral("ComboBox%1").arg(i + 1).toLatin1().constData());
        // An editable box accepts typed text as well as a listed item, which is why startImport
        // has to validate. NoInsert keeps Enter from adding the typed text to the list.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItem(kNil);
        box->setMinimumWidth(90);
        auto* label = NamedControl<QLabel>(this, QStringLiteral("Label%1").arg(i + 2).toLatin1().constData());
        label->setText(QString::fromLatin1(fields[i].label));
        label->setBuddy(box);
        grid->addWidget(label, i, 0);
        grid->addWidget(box, i, 1);
        // The position in boxes_ is the field's position in CsvMappingBoxes(); startImport builds
        // its mapping in this order, so the two must stay in step.
        boxes_ << box;
    }

    auto* left = new QVBoxLayout;
    left->addWidget(columns_);
    left->addWidget(open_, 0, Qt::AlignLeft);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addLayout(grid);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint1);
    layout->addWidget(hint2);
    layout->addLayout(middle);
    layout->addLayout(ButtonRow({}, {start_}));
    FinishWindow(this);
}

void ImportContactsWindow::openCsvFile()
{
    // A cancelled dialog gives an empty path and leaves the file opened before, with its mapping,
    // in place.
    const QString path = chooseFile(QStringLiteral("Open CSV-File"), QStringLiteral("csv (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    // Loaded into a local first: if the file cannot be read, the earlier table and the boxes that
    // belong to it remain usable.
    std::optional<CsvTable> table = CsvTable::Load(path, &error);
    if (!table) {
        book_.showError(error);
        return;
    }
    table_ = std::move(table);
    columns_->clear();
    for (const QString& line : table_->columnLines())
        columns_->addItem(SingleLineText(line));  // a value's line breaks shown as blanks
    const QStringList items = CsvMappingItems(table_->fieldCount());
    for (QComboBox* box : boxes_) {
        // Another file can have a different number of columns, so earlier choices are dropped and
        // each box starts again at Nil.
        box->clear();
        box->addItems(items);
        box->setCurrentText(kNil);
    }
    start_->setEnabled(true);
}

void ImportContactsWindow::startImport()
{
    ContactBook* contacts = book_.contacts();
    // The button's state is tested too, so a direct call cannot import a table that has already
    // been through an import.
    if (!contacts || !table_ || !start_->isEnabled())
        return;
    QStringList mapping;
    for (const QComboBox* box : boxes_)
        mapping << box->currentText();
    // A box that names no column is refused before anything is imported.
    if (const std::optional<QString> bad = ValidateCsvMapping(mapping, table_->fieldCount())) {
        // The window stays open with the start button enabled, so the mapping can be corrected and
        // tried again.
        book_.showError(*bad);
        return;
    }
    const ContactImportResult result = ImportCsvContacts(*table_, mapping, *contacts, book_.prompt());
    // Switched off whether or not the import succeeded, so the same rows are not imported twice;
    // opening a file switches it on again. The table itself stays loaded.
    start_->setEnabled(false);
    if (!result.ok)
        book_.showError(result.error);
    hide();
}

// The contact book is checked first, so that nobody is asked for a file when there is nowhere to
// put the contacts.
void ImportContactsWindow::importLdif()
{
    ContactBook* contacts = book_.contacts();
    if (!contacts)
        return;
    const QString path = chooseFile(QStringLiteral("Import Contacts-ldi"), QStringLiteral("Netscape-Ldi (*.ldi *.ldif)"));
    const ContactImportResult result = ImportLdifContacts(path, *contacts, book_.prompt());
    if (!result.ok)
        book_.showError(result.error);
}

// Asks for no file and shows a message in every case: the error text from ImportWabFile, followed
// by what to do instead.
void ImportContactsWindow::importWab()
{
    const ContactImportResult result = ImportWabFile(QString());
    book_.showError(result.error
                    + QStringLiteral("\n\nThe Windows Address Book does not exist on this system. Export the address "
                                     "book as a CSV or LDIF file and import that file instead."));
}

// Brings back the state after construction: no table, each box with Nil as its sole item, and the
// start button off until a file is opened.
void ImportContactsWindow::clear()
{
    table_.reset();
    columns_->clear();
    for (QComboBox* box : boxes_) {
        box->clear();
        box->addItem(kNil);
    }
    start_->setEnabled(false);
}

}  // namespace vexo
