/*
 * Reads contacts out of CSV and LDIF files and appends them to the contact store; records already
 * stored are not overwritten. The CSV path splits the text into a CsvTable, checks the user's
 * column mapping and offers a rename where a name is taken, while the LDIF path passes over such
 * names without asking. Both first gather the stored names into a set, which has to grow with each
 * contact added so that equal names inside one import file are noticed too. The contact lists are
 * reloaded after the writing.
 */
#include "organizer/contact_import.h"

#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/state/session.h"
#include "core/state/user_prompt.h"
#include "core/texts/language_texts.h"
#include "organizer/contact_book.h"

#include <QStringDecoder>

namespace vexo {

// Decides the encoding for its whole input at once: a byte-order mark is cut off, strict UTF-8 is
// tried, and a single invalid sequence sends everything through AnsiToUnicode. The CSV parser
// passes the whole file but the LDIF code passes one value at a time, so there the choice can
// differ from line to line.
QString DecodeImportText(const QByteArray& bytes)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArray body = bom ? bytes.mid(3) : bytes;
    // Stateless makes a character cut off at the end of the input count as an error instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return AnsiToUnicode(body);
}

// ----------------------------------------------------------------- CSV

CsvTable CsvTable::Parse(const QByteArray& bytes)
{
    const QString text = DecodeImportText(bytes);
    QList<QStringList> lines;
    QStringList fields;
    QString value;
    // Tells a blank line from one with empty fields: a line holding just ";" gives a row of two
    // empty fields, a blank line gives no row.
    bool lineHasText = false;
    auto endLine = [&] {
        if (lineHasText) {
            fields << value;
            lines << fields;
        }
        fields.clear();
        value.clear();
        lineHasText = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\')) {
            lineHasText = true;
            // A backslash at the very end of the text is dropped; the final endLine still keeps
            // the line read so far.
            if (++i >= text.size())
                break;
            const QChar next = text[i];
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                value += QStringLiteral("\r\n");
            } else if (next == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                value += QStringLiteral("\r\n");  // an escaped line break stays in the value
                ++i;
            } else {
                // Lets the separator and the backslash itself be data: the line a;b\;c gives the
                // two fields "a" and "b;c".
                value += next;
            }
        } else if (c == QLatin1Char(';')) {
            lineHasText = true;
            fields << value;
            value.clear();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endLine();
        } else {
            lineHasText = true;
            value += c;
        }
    }
    // The last line may lack a line break, so it is closed here. After a final break lineHasText
    // is false and this adds nothing.
    endLine();

    CsvTable table;
    if (!lines.isEmpty()) {
        table.names_ = lines.takeFirst();
        table.rows_ = lines;
    }
    return table;
}

std::optional<CsvTable> CsvTable::Load(const QString& path, QString* error)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes)) {
        if (error)
            *error = ErrnoText("Cannot read", path);
        return std::nullopt;
    }
    return Parse(bytes);
}

QStringList CsvTable::columnLines() const
{
    QStringList out;
    // Without a data row the value part is empty. Name and value go into one arg call so that a
    // "%3" inside a field name is not replaced by the value.
    for (int n = 1; n <= fieldCount(); ++n)
        out << QStringLiteral("%1: %2: %3").arg(n).arg(fieldName(n), value(0, n));
    return out;
}

// The position in this list matters: entry i belongs to text i of boxTexts in ValidateCsvMapping
// and ImportCsvContacts, so a reordering here shifts the mapping unless the window's boxes move
// along.
const QList<CsvMappingBox>& CsvMappingBoxes()
{
    static const QList<CsvMappingBox> boxes{
        {ContactField::Name, "Name:"},         {ContactField::Mail, "Mail- Address:"},
        {ContactField::Company, "Company:"},   {ContactField::Title, "Title:"},
        {ContactField::Address, "Address:"},   {ContactField::City, "City:"},
        {ContactField::Zipcode, "Zipcode:"},   {ContactField::Country, "Country:"},
        {ContactField::Phone, "Phone-Number:"}, {ContactField::Mobile, "Mobil-Number:"},
        {ContactField::Note, "Note:"},         {ContactField::Category, "Categorie:"},
    };
    return boxes;
}

QStringList CsvMappingItems(int fieldCount)
{
    QStringList items;
    for (int n = 1; n <= fieldCount; ++n)
        items << QString::number(n);
    items << QStringLiteral("Nil");
    return items;
}

// Compares without trimming, whereas numbers are trimmed: " 3 " passes as column 3, but " Nil " is
// reported as invalid.
static bool IsNil(const QString& box) { return box == QLatin1String("Nil"); }

std::optional<QString> ValidateCsvMapping(const QStringList& boxTexts, int fieldCount)
{
    const QList<CsvMappingBox>& boxes = CsvMappingBoxes();
    for (int i = 0; i < boxes.size(); ++i) {
        // Boxes beyond the end of a shorter list count as "Nil".
        const QString text = boxTexts.value(i, QStringLiteral("Nil"));
        if (IsNil(text))
            continue;
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        // With 4 fields in the table, "4" passes while "0", "5" and "x" are reported.
        if (!ok || n < 1 || n > fieldCount)
            return QStringLiteral("%1 \"%2\" is not a column of the file (1 to %3) or \"Nil\".")
                .arg(QString::fromLatin1(boxes[i].label), text)
                .arg(fieldCount);
    }
    return std::nullopt;
}

// Works on its own copy of the record, so a rename does not reach the caller's. Each pass reads
// the name back from the record, which means the comparison uses the name as the field holds it
// after cutting, byte for byte. The loop ends when a free name is written, the write fails or the
// user gives up.
ImportedContact AddImportedContact(ContactRecord record, QSet<QByteArray>& storedNames, ContactStore& store,
                                   UserPrompt& prompt, QString* error)
{
    for (;;) {
        const QByteArray name = record.name();
        if (!storedNames.contains(name)) {
            if (!store.WriteRecord(store.recordCount(), record)) {
                if (error)
                    *error = store.lastError();
                return ImportedContact::Failed;
            }
            // Entered only after a successful write, so the set does not claim a name the file
            // lacks.
            storedNames.insert(name);
            return ImportedContact::Added;
        }
        const QString question =
            LanguageText(App(), 155, QStringLiteral("A contact of this name exists already. Rename it? ")) + AnsiToUnicode(name);
        if (prompt.ask(question, PromptButtons::YesNo) != PromptAnswer::Yes)
            return ImportedContact::Dropped;
        QString newName = AnsiToUnicode(name);
        if (!prompt.askText(QStringLiteral("Name"), QStringLiteral("Name:"), newName))
            return ImportedContact::Dropped;
        // Goes back to the test at the top: a new name that is taken as well, or the old one
        // confirmed unchanged, brings the same question again.
        record.setField(ContactField::Name, UnicodeToAnsi(newName));
    }
}

// Adds the name of every stored record to the set. On a failed walk nothing is inserted, and both
// imports then write no contact.
static bool StoredNames(ContactStore& store, QSet<QByteArray>& names, QString* error)
{
    QList<ContactRecord> records;
    if (!store.Walk(records)) {
        if (error)
            *error = store.lastError();
        return false;
    }
    for (const ContactRecord& r : records)
        names.insert(r.name());
    return true;
}

// Takes every outcome but Added as skipped, so the caller has to deal with Failed beforehand.
static void Count(ContactImportResult& result, ImportedContact outcome)
{
    if (outcome == ImportedContact::Added)
        ++result.added;
    else
        ++result.skipped;
}

// A bad mapping or an unreadable store returns before anything is written. Later, a failed write
// ends the loop through result.ok; the contacts added until then stay stored and counted, and the
// lists are reloaded all the same.
ContactImportResult ImportCsvContacts(const CsvTable& table, const QStringList& boxTexts, ContactBook& contacts,
                                      UserPrompt& prompt)
{
    ContactImportResult result;
    if (const auto bad = ValidateCsvMapping(boxTexts, table.fieldCount()))
        return ContactImportResult{false, *bad};
    QSet<QByteArray> names;
    if (!StoredNames(contacts.store(), names, &result.error)) {
        result.ok = false;
        return result;
    }
    const QList<CsvMappingBox>& boxes = CsvMappingBoxes();
    for (int row = 0; row < table.rowCount() && result.ok; ++row) {
        ContactRecord record;
        for (int i = 0; i < boxes.size(); ++i) {
            const QString box = boxTexts.value(i, QStringLiteral("Nil"));
            // The number needs no check here because ValidateCsvMapping has accepted the same
            // trimmed text. A row with too few fields gives an empty text.
            if (!IsNil(box))
                record.setField(boxes[i].field, UnicodeToAnsi(table.value(row, box.trimmed().toInt())));
        }
        const ImportedContact outcome = AddImportedContact(record, names, contacts.store(), prompt, &result.error);
        if (outcome == ImportedContact::Failed)
            result.ok = false;
        else
            Count(result, outcome);
    }
    contacts.ReloadContactLists();
    if (result.ok)
        prompt.inform(QStringLiteral("Finished"));
    return result;
}

// ----------------------------------------------------------------- LDIF

const QList<QByteArray>& LdifAttributeNames()
{
    static const QList<QByteArray> names{
        "givenname", "sn", "title", "xmozillanickname", "cn", "mail", "description", "o", "ou", "streetaddress",
        "postalcode", "locality", "countryname", "telephonenumber", "facsimiletelephonenumber", "homephone",
        "pagerphone", "cellphone", "homeurl"};
    return names;
}

// Counts on one blank after the colon: "mail: a@x" gives "mail" and "a@x", but "mail:a@x" gives
// "@x". LdifValue therefore takes only the key from here when the line has a colon.
std::pair<QByteArray, QByteArray> SplitLdifLine(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return {QByteArray(), line.mid(1)};
    return {line.left(colon), line.mid(colon + 2)};
}

namespace {

// The field an attribute sets; nothing for the ignored ones.
std::optional<ContactField> LdifField(const QByteArray& key)
{
    static const QList<std::pair<QByteArray, ContactField>> fields{
        {"title", ContactField::Title},           {"mail", ContactField::Mail},
        {"o", ContactField::Company},             {"streetaddress", ContactField::Address},
        {"postalcode", ContactField::Zipcode},    {"locality", ContactField::City},
        {"countryname", ContactField::Country},   {"telephonenumber", ContactField::Phone},
        {"cellphone", ContactField::Mobile}};
    for (const auto& [name, field] : fields)
        if (name == key)
            return field;
    return std::nullopt;
}

// The logical lines of an LDIF file: continuation lines joined (before any decoding, since a
// fold may split a character), comment lines left out, and what comes before the first entry
// (empty lines, the "version:" line) skipped.
QList<QByteArray> LdifLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    for (const QByteArray& raw : SplitLines(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes)) {
        if (raw.startsWith(' ') && !lines.isEmpty()) {
            // Drops just the one blank that marks the fold: "mail: a@" followed by " x" becomes
            // "mail: a@x".
            lines.last() += raw.mid(1);
            continue;
        }
        lines << raw;
    }
    // Comments go after the joining, so that a folded comment takes its continuation lines with
    // it; removed earlier, those would be glued to the line before the comment.
    lines.removeIf([](const QByteArray& l) { return l.startsWith('#'); });
    // The first line left supplies the key that separates the records in ParseLdifContacts, so a
    // blank or "version:" line must not stand there.
    while (!lines.isEmpty() && (lines.first().trimmed().isEmpty() || lines.first().startsWith("version:")))
        lines.removeFirst();
    return lines;
}

// A line's key and its value as text: "::" values decoded from base64 (UTF-8), plain values as
// the file's text; "<" values (a reference to a file or a web address) are never read. The blanks
// between the ":" and a plain value are not part of it ("mail:a@x" is "a@x", as "mail: a@x" is).
std::pair<QByteArray, std::optional<QString>> LdifValue(const QByteArray& line)
{
    const QByteArray key = SplitLdifLine(line).first;
    const qsizetype colon = line.indexOf(':');
    // A blank line between entries comes through here with an empty key and an empty value, which
    // ParseLdifContacts passes over.
    if (colon < 0)
        return {key, DecodeImportText(SplitLdifLine(line).second)};
    if (colon + 1 < line.size()) {
        // For example, "cn:: QQ==" gives "A".
        if (line[colon + 1] == ':')
            return {key, DecodeImportText(QByteArray::fromBase64(line.mid(colon + 2).trimmed()))};
        if (line[colon + 1] == '<')
            return {key, std::nullopt};
    }
    qsizetype start = colon + 1;
    while (start < line.size() && line[start] == ' ')
        ++start;
    return {key, DecodeImportText(line.mid(start))};
}

}  // namespace

// Goes through the lines once with one record in hand. If the first key is "dn", each further "dn"
// line stores that record and begins the next.
QList<ContactRecord> ParseLdifContacts(const QByteArray& bytes, const QByteArray& category)
{
    QList<ContactRecord> out;
    const QList<QByteArray> lines = LdifLines(bytes);
    if (lines.isEmpty())
        return out;
    const QByteArray firstKey = SplitLdifLine(lines.first()).first;
    ContactRecord record;
    QByteArray name;
    bool started = false;
    // Name and Category are set last, from the collected name parts and the given category. The
    // started test keeps the call at the very first line from storing an empty contact.
    auto finish = [&] {
        if (started) {
            record.setField(ContactField::Name, name);
            record.setField(ContactField::Category, category);
            out << record;
        }
        record = ContactRecord();
        name.clear();
    };
    for (const QByteArray& line : lines) {
        const auto [key, value] = LdifValue(line);
        // Tested before the value is looked at, so an entry whose first line has an empty or
        // unread value still begins a record.
        if (key == firstKey) {
            finish();
            started = true;
        }
        if (!value || value->isEmpty())
            continue;
        const QByteArray ansi = UnicodeToAnsi(*value);
        // The parts are joined in file order with nothing between them: "givenname: Ann" and "sn:
        // Lee" give "AnnLee".
        if (key == "givenname" || key == "sn")
            name = (name + ansi).left(ContactFieldCapacity(ContactField::Name));
        else if (const auto field = LdifField(key))
            record.setField(*field, ansi);
    }
    // No key line follows the last entry, so it is stored here.
    finish();
    return out;
}

// The file is read before the category is asked for, so an unreadable one is reported without a
// question. An empty path or a cancelled question counts as success with nothing added. Each way
// out reloads the lists.
ContactImportResult ImportLdifContacts(const QString& path, ContactBook& contacts, UserPrompt& prompt)
{
    ContactImportResult result;
    if (path.isEmpty()) {
        contacts.ReloadContactLists();
        return result;
    }
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes)) {
        contacts.ReloadContactLists();
        return ContactImportResult{false, ErrnoText("Cannot read", path)};
    }
    QString category;
    if (!prompt.askText(QStringLiteral("Import contacts"), QStringLiteral("Categorie:"), category)) {
        contacts.ReloadContactLists();
        return result;
    }
    QSet<QByteArray> names;
    if (StoredNames(contacts.store(), names, &result.error)) {
        for (const ContactRecord& r : ParseLdifContacts(bytes, UnicodeToAnsi(category))) {
            if (r.name().isEmpty() || names.contains(r.name())) {
                ++result.skipped;
                continue;
            }
            if (!contacts.store().WriteRecord(contacts.store().recordCount(), r)) {
                result.error = contacts.store().lastError();
                break;
            }
            names.insert(r.name());
            ++result.added;
        }
    }
    // The error text doubles as the failure flag; StoredNames or a failed write fills it.
    result.ok = result.error.isEmpty();
    contacts.ReloadContactLists();
    return result;
}

ContactImportResult ImportWabFile(const QString&)
{
    return ContactImportResult{false, QStringLiteral("Error loading WAB API")};
}

}  // namespace vexo
