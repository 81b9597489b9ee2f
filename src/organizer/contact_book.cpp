/*
 * Keeps contact lists for display in step with a record store and carries out the edit, delete,
 * mail and lookup commands on them. ContactBook reads the store into rows tagged with their record
 * index, and ReloadContactLists fills the main table, the picker and the quick list from one such
 * read. The tables sort their own copies, so a table row must be mapped through recordIndex before
 * a record is touched. Editing starts with beginNewContact or changeContact, which set editedName_
 * and editedRecord_; saveContact uses these to decide where to write, then resets them and
 * reloads.
 */
#include "organizer/contact_book.h"

#include "core/base/linefile.h"
#include "core/base/mail_addresses.h"
#include "core/charset/charset.h"
#include "core/login/collected_addresses.h"
#include "core/profile/option_lists.h"
#include "core/profile/profile_error.h"
#include "core/profile/settings_file.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"

#include <algorithm>
#include <array>

namespace vexo {

// Record fields hold ANSI bytes; they are converted here for display, while comparisons elsewhere
// in the book work on the raw bytes.
QString ContactRow::text(ContactField f) const { return AnsiToUnicode(record.field(f)); }

// ----------------------------------------------------------------- ContactTableModel

ContactTableModel::ContactTableModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind)
{
    // columns_ and headers_ are parallel lists: entry i of one must describe entry i of the other,
    // since data() reads the first and headerData() the second.
    if (kind == Kind::List) {
        columns_ = {ContactField::Name, ContactField::Mail, ContactField::Phone, ContactField::Mobile,
                    ContactField::Company, ContactField::Category};
        headers_ = {QStringLiteral("Name"), QStringLiteral("eMail"), QStringLiteral("Tel"), QStringLiteral("Mobil"),
                    QStringLiteral("Company"), QStringLiteral("Category")};
    } else {
        columns_ = {ContactField::Name, ContactField::Mail, ContactField::Company, ContactField::Category};
        headers_ = {QStringLiteral("Name"), QStringLiteral("eMail"), QStringLiteral("Company"), QStringLiteral("Category")};
    }
}

// Reorders rows_ and checked_ together by the current sort column. It sends no model signals
// itself, so callers wrap it in a model reset.
void ContactTableModel::sortRows()
{
    // Each row's sort text is made once; check marks travel with their rows.
    struct Keyed {
        QString key;
        ContactRow row;
        bool checked;
    };
    const ContactField f = columnField(sort_.column);
    QList<Keyed> keyed;
    keyed.reserve(rows_.size());
    for (qsizetype i = 0; i < rows_.size(); ++i)
        keyed.append({rows_[i].text(f), rows_[i], checked_.value(i)});
    // The stable sort leaves rows with equal keys in their previous order, so sorting by name and
    // then by company keeps names ordered within each company.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return sort_.compare(a.key, b.key) < 0; });
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        rows_[i] = keyed[i].row;
        checked_[i] = keyed[i].checked;
    }
}

void ContactTableModel::setRows(const QList<ContactRow>& rows)
{
    beginResetModel();
    rows_ = rows;
    // The marks must be sized to the new rows before sortRows(), which writes checked_ by row
    // index. New rows start unchecked, so a reload drops earlier marks, while the chosen sort
    // column stays in force.
    checked_ = QList<bool>(rows.size(), false);
    sortRows();
    endResetModel();
}

void ContactTableModel::sortByColumn(int column)
{
    if (column < 0 || column >= columns_.size())
        return;
    // The click updates the sort state first, because sortRows() takes both the column and the
    // comparison from it.
    sort_.headerClicked(column);
    beginResetModel();
    sortRows();
    endResetModel();
}

void ContactTableModel::setCheckable(bool on)
{
    // The reset makes views ask again for flags and check states. The marks themselves are kept
    // when checking is switched off and show again when it is switched on.
    beginResetModel();
    checkable_ = on;
    endResetModel();
}

void ContactTableModel::clearChecks()
{
    std::fill(checked_.begin(), checked_.end(), false);
    // An empty table has no last row to build an index from, so the signal is skipped.
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0), {Qt::CheckStateRole});
}

void ContactTableModel::setChecked(int row, bool on)
{
    if (row < 0 || row >= rows_.size())
        return;
    checked_[row] = on;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

QList<ContactRow> ContactTableModel::checkedRows() const
{
    // Rows come out in the order currently shown, not in record order.
    QList<ContactRow> out;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (checked_[i])
            out << rows_[i];
    return out;
}

int ContactTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ContactTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ContactTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return rows_[index.row()].text(columns_[index.column()]);
    // Without checkable_ no check state is returned at all, which keeps views from drawing a check
    // box. Only column 0 carries one.
    if (role == Qt::CheckStateRole && checkable_ && index.column() == 0)
        return checked_[index.row()] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ContactTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !checkable_ || !index.isValid() || index.column() != 0)
        return false;
    // Anything other than Qt::Checked, including a partial check, clears the mark. setChecked()
    // checks the row range and emits the change signal.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ContactTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (checkable_ && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ContactTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return {};
    return headers_[section];
}

bool ContactTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (!SetColumnHeader(headers_, section, orientation, value, role))
        return false;
    emit headerDataChanged(orientation, section, section);
    return true;
}

void ContactTableModel::setHeaders(const QStringList& headers)
{
    // Only positions present in both lists are replaced: a shorter list leaves the remaining
    // headers as they are, and surplus texts are ignored.
    for (int i = 0; i < headers_.size() && i < headers.size(); ++i)
        headers_[i] = headers[i];
    emit headerDataChanged(Qt::Horizontal, 0, int(headers_.size()) - 1);
}

// ----------------------------------------------------------------- ContactEditorFields

namespace {

// The editor's controls in record order.
template <typename Fields>
auto EditorTexts(Fields& e)
{
    // The order must match the ContactField enumeration, because both conversions index this array
    // by field number. The array holds pointers into e, so it is usable only while e exists. As a
    // template it serves both the const and the writable editor.
    return std::array{&e.name, &e.mail, &e.address, &e.city, &e.zipcode, &e.country, &e.phone, &e.mobile,
                      &e.company, &e.title, &e.note, &e.category};
}

}  // namespace

ContactEditorFields ContactEditorFields::FromRecord(const ContactRecord& record)
{
    ContactEditorFields e;
    auto texts = EditorTexts(e);
    for (int i = 0; i < int(ContactField::Count); ++i)
        *texts[i] = AnsiToUnicode(record.field(ContactField(i)));
    return e;
}

ContactRecord ContactEditorFields::toRecord() const
{
    // Starts from a fresh record, so bytes outside the named fields do not come from the contact
    // being edited; saveContact copies those over separately.
    ContactRecord r;
    const auto texts = EditorTexts(*this);
    for (int i = 0; i < int(ContactField::Count); ++i)
        r.setField(ContactField(i), UnicodeToAnsi(*texts[i]));
    return r;
}

void ContactEditorFields::clearEditBoxes()
{
    // Title and category are saved and put back around the loop, so the next contact typed in
    // starts with the same choices.
    const QString keepTitle = title, keepCategory = category;
    for (QString* t : EditorTexts(*this))
        t->clear();
    title = keepTitle;
    category = keepCategory;
}

QStringList ContactTitleItems()
{
    return {QStringLiteral("CEO"), QStringLiteral("Dir"), QStringLiteral("Dr"), QStringLiteral("Ing"),
            QStringLiteral("Mr"), QStringLiteral("Mrs"), QStringLiteral("Prof")};
}

QStringList ContactCategoryItems() { return {QStringLiteral("Business"), QStringLiteral("Private")}; }

QStringList ContactFilterItems()
{
    // The first item is compared literally in applyPickerFilter to mean no filtering; changing its
    // text here alone would turn it into a category that has to match.
    return {QStringLiteral("All"), QStringLiteral("Business"), QStringLiteral("Private")};
}

// ----------------------------------------------------------------- ContactBook

ContactOptions ContactOptions::FromSettings(const Settings& settings)
{
    return ContactOptions{settings.contactsWithAddresses, settings.autofillAddresses, settings.addWrittenToTrusted};
}

ContactBook::ContactBook(ContactStore& store, CollectedAddressList& collected, Session& session,
                         OptionLists& optionLists, QObject* parent)
    : QObject(parent), store_(store), collected_(collected), session_(session), optionLists_(optionLists)
{
}

void ContactBook::setOptions(const ContactOptions& options)
{
    // The comparison must come before the assignment. Only the choice between names and addresses
    // affects list content, so other option changes cause no reload.
    const bool relist = options.namesInQuickList != options_.namesInQuickList;
    options_ = options;
    if (relist)
        ReloadContactLists();
}

// Reads all records afresh and numbers them by position. That number is later passed to ReadRecord
// and WriteRecord, so no record may be filtered out before it is assigned. On failure rows is left
// empty.
bool ContactBook::walk(QList<ContactRow>& rows, QString* error)
{
    rows.clear();
    QList<ContactRecord> records;
    if (!store_.Walk(records)) {
        if (error)
            *error = store_.lastError();
        return false;
    }
    rows.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        rows << ContactRow{int(i), records[i]};
    return true;
}

bool ContactBook::ReloadContactLists(QString* error)
{
    // Reading into a local list first means a failed read leaves the three existing lists
    // untouched and sends no signal.
    QList<ContactRow> rows;
    if (!walk(rows, error))
        return false;
    list_.setRows(rows);
    // The picker receives the unfiltered rows, so a category filter applied earlier no longer
    // holds after a reload.
    picker_.setRows(rows);
    quick_.clear();
    for (const ContactRow& r : rows) {
        // Contacts without a mail address are left out of the quick list even when it shows names,
        // since an entry there is looked up to obtain an address.
        if (r.record.field(ContactField::Mail).isEmpty())
            continue;
        quick_ << r.text(options_.namesInQuickList ? ContactField::Name : ContactField::Mail);
    }
    std::stable_sort(quick_.begin(), quick_.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    emit contactsChanged();
    return true;
}

bool ContactBook::applyPickerFilter(const QString& text, QString* error)
{
    QList<ContactRow> rows;
    if (!walk(rows, error))
        return false;
    if (text != QLatin1String("All")) {
        // The filter text is converted to ANSI once and compared byte for byte, so "private" does
        // not match a contact filed under "Private".
        const QByteArray category = UnicodeToAnsi(text);
        rows.removeIf([&](const ContactRow& r) { return r.record.field(ContactField::Category) != category; });
    }
    picker_.setRows(rows);
    return true;
}

void ContactBook::beginNewContact(ContactEditorFields& editor)
{
    editedName_.clear();
    // The index -1 tells saveContact that no record is being changed, so the contact is appended.
    editedRecord_ = -1;
    editor.clearEditBoxes();
}

bool ContactBook::changeContact(int listRow, ContactEditorFields& editor, QString* error)
{
    const ContactRow* row = list_.row(listRow);
    if (!row)
        return false;
    ContactRecord record;
    // A record index alone does not identify a contact, because records may have moved since the
    // list was filled. The name at that index must still equal the listed one before editing
    // begins.
    if (!store_.ReadRecord(row->recordIndex, record) || record.name() != row->name()) {
        // The file changed since the list was filled: show it as it is now.
        if (error)
            *error = store_.lastError().isEmpty() ? QStringLiteral("The contact list is out of date.") : store_.lastError();
        // The reload replaces the rows that row points into, so row must not be used after this
        // call.
        ReloadContactLists();
        return false;
    }
    editedName_ = record.name();
    editedRecord_ = row->recordIndex;
    editor = ContactEditorFields::FromRecord(record);
    return true;
}

void ContactBook::addToTrusted(const QByteArray& mail)
{
    if (!options_.addToTrusted || mail.isEmpty() || optionLists_.trustedSenders.contains(mail))
        return;
    // The address goes into two lists: the option list, which is kept sorted and written to disk,
    // and the session's list, so the running session knows it at once. When saves are refused,
    // both are still updated in memory.
    optionLists_.trustedSenders.append(mail);
    SortOptionList(optionLists_.trustedSenders);
    session_.lists().trustedSenderList.append(mail);
    if (!SavesRefused(&session_))
        SavePlainList(session_.dataFolder(), kTrustedListFile, optionLists_.trustedSenders);
}

bool ContactBook::saveContact(ContactEditorFields& editor, QString* error)
{
    // Where the record goes: over the record opened for change while it still holds that
    // contact, else over the first of its name; a new contact is appended.
    const int count = store_.recordCount();
    // The default target is one past the last record, which appends: with 5 records (0 to 4), a
    // new contact goes to index 5.
    int at = count;
    ContactRecord old;
    bool overwrite = false;
    if (editedRecord_ >= 0) {
        // Opened as record 2, a contact is written back to 2 if that record still has the name it
        // was opened under. If not, the store is searched for that name, and if it is gone the
        // contact is appended. The old name is used because the editor may hold a new one.
        if (editedRecord_ < count && store_.ReadRecord(editedRecord_, old) && old.name() == editedName_) {
            at = editedRecord_;
            overwrite = true;
        } else {
            QList<ContactRow> rows;
            if (!walk(rows, error))
                return false;
            for (const ContactRow& r : rows)
                if (r.name() == editedName_) {
                    at = r.recordIndex;
                    old = r.record;
                    overwrite = true;
                    break;
                }
        }
    }
    ContactRecord record = editor.toRecord();
    if (overwrite) {
        // A changed contact keeps the reserved bytes of the record it replaces.
        const int reserved = ContactFieldOffset(ContactField::Category) + ContactFieldCapacity(ContactField::Category) + 1;
        QByteArray bytes = record.bytes();
        // Everything after the category field is taken over from the old record, replacing the
        // same number of bytes so the record length stays the same.
        bytes.replace(reserved, kContactRecordSize - reserved, old.bytes().mid(reserved));
        record = ContactRecord(bytes);
    }
    // Taken before the editor is cleared, as it is needed again after the write for the collected
    // addresses.
    const QByteArray typedMail = UnicodeToAnsi(editor.mail);
    addToTrusted(typedMail);
    if (!store_.WriteRecord(at, record)) {
        if (error)
            *error = store_.lastError();
        // Leaving here keeps the editor texts and the edit target, so the same save can be tried
        // again.
        return false;
    }
    ReloadContactLists();
    // The collected list is written to disk only when the call reports that it added the address.
    if (!typedMail.isEmpty() && collected_.AddCollectedAddress(typedMail))
        collected_.SaveCollectedAddresses();
    editedName_.clear();
    editedRecord_ = -1;
    editor.clearEditBoxes();
    return true;
}

ContactBook::DeleteOutcome ContactBook::deleteContact(const QList<int>& selectedRows, UserPrompt& prompt,
                                                      QString* error)
{
    if (selectedRows.size() != 1 || !list_.row(selectedRows.first()))
        return DeleteOutcome::NotApplicable;
    // The row is copied because the list may be refilled before the copy is last used, which would
    // leave a pointer into it dangling.
    const ContactRow row = *list_.row(selectedRows.first());
    const QString question =
        LanguageText(session_.app(), 616, QStringLiteral("Do you really want to delete this contact: ")) + row.text(ContactField::Name);
    if (prompt.ask(question, PromptButtons::YesNo) != PromptAnswer::Yes)
        return DeleteOutcome::Declined;
    // The contact is identified by name and not by record index, so the delete does not depend on
    // the list's positions still being current.
    if (!store_.DeleteByNames({row.name()})) {
        if (error)
            *error = store_.lastError();
        return DeleteOutcome::Failed;
    }
    ReloadContactLists();
    return DeleteOutcome::Deleted;
}

std::optional<ContactMailRequest> ContactBook::emailContact(const QList<int>& selectedRows) const
{
    if (selectedRows.size() != 1 || !list_.row(selectedRows.first()))
        return std::nullopt;
    // The mail field is passed on as stored, without the normalizing that lookup() applies,
    // together with the option that tells the receiver whether to autofill.
    return ContactMailRequest{list_.row(selectedRows.first())->record.field(ContactField::Mail),
                              options_.autofillAddresses};
}

// Reads the store anew for each call and compares raw bytes exactly. An empty result stands for no
// match, a match without an address, or a failed read alike.
QByteArray ContactBook::lookup(const QByteArray& text, bool byName)
{
    QList<ContactRow> rows;
    if (!walk(rows, nullptr))
        return QByteArray();
    QByteArray result;
    for (const ContactRow& r : rows) {
        const QByteArray key = r.record.field(byName ? ContactField::Name : ContactField::Mail);
        // The loop does not stop at a match, so the last one wins: if records 1 and 4 share a
        // name, the address of record 4 is returned.
        if (key == text)
            result = NormalizeAddress(r.record.field(ContactField::Mail));
    }
    return result;
}

// The key follows the same option as the quick list, so a text picked there is compared with the
// field it was taken from.
QByteArray ContactBook::LookupContactAddress(const QByteArray& text) { return lookup(text, options_.namesInQuickList); }

QByteArray ContactBook::LookupContactAddressByName(const QByteArray& name) { return lookup(name, true); }

QByteArray ContactBook::PickedAddress(const ContactRow& row)
{
    return ExtractMailAddress(LookupContactAddressByName(row.name()));
}

QByteArray ContactBook::PickedAddresses(const QList<ContactRow>& rows)
{
    QByteArray out;
    // A separator follows every address, including the last: two picks give "first; second; ", and
    // no picks give an empty result.
    for (const ContactRow& r : rows)
        out += PickedAddress(r) + "; ";
    return out;
}

}  // namespace vexo
