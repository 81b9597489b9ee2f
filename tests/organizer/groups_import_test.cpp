/*
 * Checks the mail group table and the import of contacts from CSV and LDIF files. For CSV, a text
 * becomes a table, twelve boxes say which column feeds which contact field, and the rows go
 * through the contact book into the store; LDIF records go the same way without a mapping. A
 * scripted prompt plays the user and logs what was asked. Results are mostly read back from the
 * store or from the file on disk, not from the object that wrote them.
 */
#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "organizer/contact_import.h"
#include "organizer/mail_groups.h"
#include "organizer_test_util.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;
using test::ContactsProfile;
using test::Fields;

namespace {

QStringList Names(const MailGroupModel& m)
{
    QStringList out;
    for (const auto& g : m.groups())
        out << g.name;
    return out;
}

// The name is compared as stored bytes, so callers convert names outside ASCII with UnicodeToAnsi
// first. A missing name records a failure and returns an empty record, which lets the test run on.
ContactRecord Stored(ContactsProfile& p, const QByteArray& name)
{
    QList<ContactRecord> all;
    p.store.Walk(all);
    for (const auto& r : all)
        if (r.name() == name)
            return r;
    ADD_FAILURE() << "no contact " << name.constData();
    return ContactRecord();
}

// One "Nil" for each of the twelve boxes, meaning no column. Tests overwrite just the boxes they
// map.
QStringList NoMapping() { return QStringList(12, QStringLiteral("Nil")); }

}  // namespace

TEST(MailGroups, FileRoundTripAndTheWindowsCommands)
{
    test::ScratchHome home;
    MailGroupModel groups(home.path());
    const QString greek = QString::fromUtf8("Ελληνικά");
    ASSERT_TRUE(groups.addGroup(greek, "a@x; b@y; "));
    // A group without name and members is kept as two empty lines and counts as a row after
    // loading.
    ASSERT_TRUE(groups.addGroup(QString(), QByteArray()));
    // Each group is a name line in UTF-8 and a members line, the latter kept byte for byte with
    // its trailing blank.
    EXPECT_EQ(home.read("Addr.lst"), QByteArray("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\r\n"
                                                 "a@x; b@y; \r\n\r\n\r\n"));
    MailGroupModel again(home.path());
    again.load();
    ASSERT_EQ(again.rowCount(), 2);
    EXPECT_EQ(again.groups()[0].name, greek);
    EXPECT_EQ(again.members(0), "a@x; b@y; ");

    ASSERT_TRUE(groups.addGroup("Team", "t1@x; t2@x; "));
    ASSERT_TRUE(groups.addGroup("Board", "z@x; "));
    // A cancelled edit keeps the group in the table and the file.
    const QByteArray before = home.read("Addr.lst");
    // The rows are now the Greek group, the empty one, Team and Board. beginEdit hands out the
    // group's data and leaves the row in the table.
    const auto edited = groups.beginEdit(2);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->name, "Team");
    EXPECT_EQ(groups.rowCount(), 4);
    groups.cancelEdit();
    // Deleting the empty group rewrites the file, so a Team lost by the cancelled edit would be
    // missing from it here.
    ASSERT_TRUE(groups.deleteGroup(1));  // the next save still holds Team
    EXPECT_EQ(Names(groups), (QStringList{greek, "Team", "Board"}));
    EXPECT_NE(home.read("Addr.lst"), before);

    // Edit followed by Add: the group moves to the end of the table and of the file.
    ASSERT_TRUE(groups.beginEdit(1).has_value());
    // With an edit pending, addGroup replaces the edited group, so the count stays at three.
    ASSERT_TRUE(groups.addGroup("Team A", "t1@x; "));
    EXPECT_EQ(Names(groups), (QStringList{greek, "Board", "Team A"}));
    // Skips four lines, two each for the Greek group and Board.
    EXPECT_EQ(SplitLines(home.read("Addr.lst")).mid(4), (ByteLines{"Team A", "t1@x; "}));

    // Sorting by members, then deleting: the rest is written in the sorted order.
    groups.sortByColumn(MailGroupModel::Members);  // another column keeps the direction: ascending
    EXPECT_EQ(Names(groups), (QStringList{greek, "Team A", "Board"}));
    // Row numbers refer to the sorted table: row 0 is the Greek group because its members start
    // with "a@x".
    ASSERT_TRUE(groups.deleteGroup(0));
    EXPECT_EQ(SplitLines(home.read("Addr.lst")), (ByteLines{"Team A", "t1@x; ", "Board", "z@x; "}));
    ASSERT_TRUE(groups.deleteGroup(0));
    ASSERT_TRUE(groups.deleteGroup(0));
    // QFileInfo also reports 0 for a file that does not exist, so this holds for an empty file as
    // well as for a removed one.
    EXPECT_EQ(QFileInfo(home.file("Addr.lst")).size(), 0);
    groups.load();
    EXPECT_EQ(groups.rowCount(), 0);
}

TEST(MailGroups, MembersIntoRecipientsAndPickedContacts)
{
    struct Case {
        QByteArray members, to, cc;
    };
    // The first entry goes to To and the rest to Cc, without the blanks in front but with its
    // trailing "; " kept. An empty first entry leaves To empty; the next address does not move up.
    const Case cases[] = {
        {"a@x; b@y; c@z; ", "a@x", "b@y; c@z; "},
        {"a@x", "a@x", ""},
        {"a@x;b@y", "a@x", "b@y"},
        {"", "", ""},
        {";   b@y; ", "", "b@y; "},
    };
    for (const Case& c : cases) {
        const GroupRecipients r = SplitGroupMembers(c.members);
        EXPECT_EQ(r.to, c.to) << c.members.constData();
        EXPECT_EQ(r.cc, c.cc) << c.members.constData();
    }

    ContactsProfile p;
    for (auto [n, m] : {std::pair{"Ann", "Ann@X.org"}, std::pair{"Bob", ""}}) {
        ContactEditorFields f = Fields(n, m);
        ASSERT_TRUE(p.book->saveContact(f));
    }
    AddGroupDialogState dialog;
    dialog.appendPicked(*p.book, p.book->pickerModel()->rows());  // Ann, Bob in name order
    // The address comes out in lower case. Bob has no address but still adds a "; ", which leaves
    // an empty entry.
    EXPECT_EQ(dialog.members, "ann@x.org; ; ");
    dialog.appendPicked(*p.book, {});
    EXPECT_EQ(dialog.members, "ann@x.org; ; ");  // the box keeps its text
}

TEST(ContactImport, CsvFilesWithTheFieldLabelsAsHeaders)
{
    ContactsProfile p;
    const auto table = CsvTable::Load(test::FixturePath("organizer/contacts_utf8_bom.csv"));
    ASSERT_TRUE(table.has_value());
    // As many columns as there are boxes, which the one-to-one mapping below relies on.
    ASSERT_EQ(table->fieldCount(), 12);
    EXPECT_EQ(table->rowCount(), 4);  // the empty line is no row
    // Column numbers start at 1, as in the boxes, while the list from columnLines() is indexed
    // from 0.
    EXPECT_EQ(table->fieldName(2), "Mail- Address");
    EXPECT_EQ(table->columnLines()[0], QString::fromUtf8("1: Name: Jürgen Müller"));
    // The header names are the boxes' labels: box i takes column i + 1 of this file in the
    // window's order (Name, Mail, Company, Title, Address, City, Zipcode, Country, Phone,
    // Mobile, Note, Category).
    QStringList boxes;
    for (int i = 1; i <= 12; ++i)
        boxes << QString::number(i);
    test::ScriptedPrompt prompt;
    const ContactImportResult r = ImportCsvContacts(*table, boxes, *p.book, prompt);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 4);
    EXPECT_EQ(prompt.informed, QStringList{"Finished"});
    EXPECT_EQ(p.book->listModel()->rowCount(), 4);  // the lists are reloaded

    // Read back from Contact.dat (scrambled there, in the ANSI code page).
    ContactsProfile& q = p;
    // The lookup name has to be in the ANSI code page too, or the byte comparison in Stored finds
    // nothing.
    const ContactRecord j = Stored(q, UnicodeToAnsi(QString::fromUtf8("Jürgen Müller")));
    EXPECT_EQ(AnsiToUnicode(j.field(ContactField::Company)), QString::fromUtf8("Müller ; Söhne"));
    EXPECT_EQ(AnsiToUnicode(j.field(ContactField::Address)), QString::fromUtf8("Hauptstraße 1"));
    EXPECT_EQ(AnsiToUnicode(j.field(ContactField::City)), QString::fromUtf8("Köln"));
    EXPECT_EQ(j.field(ContactField::Title), "Dr");
    EXPECT_EQ(j.field(ContactField::Note), "Line one\r\nline two");
    EXPECT_EQ(j.field(ContactField::Category), "Business");
    // The tail from offset 662 is exactly 153 zero bytes, so a record is 815 bytes long and the
    // import leaves no stray data at its end.
    EXPECT_EQ(j.bytes().mid(662), QByteArray(153, '\0'));
    EXPECT_EQ(Stored(q, "Ann Lee").field(ContactField::Note), "Back\\slash");
    EXPECT_EQ(Stored(q, "Ann Lee").field(ContactField::Mobile), "");
    const ContactRecord s = Stored(q, "Short Row");
    EXPECT_EQ(s.field(ContactField::Mail), "short@example.org");
    EXPECT_EQ(s.field(ContactField::Company), "");
    EXPECT_EQ(AnsiToUnicode(Stored(q, UnicodeToAnsi(QString::fromUtf8("Renée O'Brien"))).field(ContactField::Company)),
              QString::fromUtf8("Café €"));

    // A Windows-1252 file without a mark; only Name and Mail mapped.
    const auto old = CsvTable::Load(test::FixturePath("organizer/contacts_1252.csv"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->fieldName(1), "Vorname");
    // Only the first two boxes get a column, so the other ten fields must stay empty.
    QStringList two = NoMapping();
    two[0] = "1";
    two[1] = "2";
    ASSERT_TRUE(ImportCsvContacts(*old, two, *p.book, prompt).ok);
    const ContactRecord z = Stored(q, UnicodeToAnsi(QString::fromUtf8("Zoë Åberg")));
    EXPECT_EQ(z.field(ContactField::Mail), "zoe@example.org");
    EXPECT_EQ(z.field(ContactField::Company), "");  // not mapped
    // Four contacts from the first file and two from this one.
    EXPECT_EQ(p.store.recordCount(), 6);
}

TEST(ContactImport, CsvEscapesAndTheMappingCheckedBeforeTheFirstRow)
{
    // In the file's own terms, "\;" is a plain semicolon, "\n" and "\N" are a line break and "\\"
    // is one backslash; the C++ literal doubles each backslash. Both LF and CRLF end a row, the
    // empty line is skipped, and the lone backslash at the very end is dropped.
    const CsvTable t = CsvTable::Parse("A;B\nx\\;y;l1\\nl2\r\n\r\n\\\\;\\N\nlast;row\\");
    ASSERT_EQ(t.rowCount(), 3);
    // Rows count from 0 but columns from 1. The escaped semicolon does not split the field.
    EXPECT_EQ(t.value(0, 1), "x;y");
    EXPECT_EQ(t.value(0, 2), "l1\r\nl2");
    EXPECT_EQ(t.value(1, 1), "\\");
    EXPECT_EQ(t.value(1, 2), "\r\n");
    EXPECT_EQ(t.value(2, 2), "row");
    EXPECT_EQ(t.value(2, 3), "");  // no such field in the row

    struct Case {
        int box;
        const char* text;
        bool valid;
    };
    // The table has two columns, so "1", "2" and "Nil" pass. Zero, negative or too large numbers,
    // other text and an empty box are refused, whichever box holds them.
    const Case cases[] = {{0, "1", true}, {0, "2", true}, {5, "Nil", true}, {0, "3", false},
                          {0, "0", false}, {1, "x", false}, {11, "-1", false}, {3, "", false}};
    for (const Case& c : cases) {
        QStringList boxes = NoMapping();
        boxes[c.box] = c.text;
        const auto error = ValidateCsvMapping(boxes, t.fieldCount());
        EXPECT_EQ(!error.has_value(), c.valid) << c.text;
        if (error) {
            // The message opens with the label of the box at fault, so the user can find it.
            EXPECT_TRUE(error->startsWith(QString::fromLatin1(CsvMappingBoxes()[c.box].label)));
        }
    }
    EXPECT_EQ(CsvMappingItems(2), (QStringList{"1", "2", "Nil"}));

    ContactsProfile p;
    QStringList boxes = NoMapping();
    boxes[0] = "1";
    boxes[11] = "9";  // Category: no such column
    test::ScriptedPrompt prompt;
    // Name is mapped properly and only the last box is wrong, yet no row is stored and no
    // "Finished" appears: the whole mapping is checked before any writing.
    const ContactImportResult r = ImportCsvContacts(t, boxes, *p.book, prompt);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("Categorie:"));
    EXPECT_EQ(p.store.recordCount(), 0);
    EXPECT_TRUE(prompt.informed.isEmpty());
}

TEST(ContactImport, NameClashesAskToRename)
{
    ContactsProfile p;
    ContactEditorFields f = Fields("Ann", "ann@x.org");
    ASSERT_TRUE(p.book->saveContact(f));
    // Ann is stored already, so all four Ann rows clash and only Bob passes without a question.
    const CsvTable t = CsvTable::Parse("Name;Mail\nAnn;1@x\nAnn;2@x\nAnn;3@x\nAnn;4@x\nBob;5@x\n");
    QStringList boxes = NoMapping();
    boxes[0] = "1";
    boxes[1] = "2";
    test::ScriptedPrompt prompt;
    prompt.answers = {PromptAnswer::No,                     // row 1 dropped
                      PromptAnswer::Yes,                    // row 2 renamed to Ann2
                      PromptAnswer::Yes, PromptAnswer::Yes, // row 3: the same name again, then Ann3
                      PromptAnswer::Yes};                   // row 4: the input is cancelled
    // One text is used up per Yes. Row 3 takes two of them, because "Ann" clashes again and the
    // question is repeated. The nullopt stands for a cancelled input and makes row 4 a skipped
    // one.
    prompt.texts = {QStringLiteral("Ann2"), QStringLiteral("Ann"), QStringLiteral("Ann3"), std::nullopt};
    const ContactImportResult r = ImportCsvContacts(t, boxes, *p.book, prompt);
    ASSERT_TRUE(r.ok);
    // Ann2, Ann3 and Bob are added; rows 1 and 4 are skipped.
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(p.names(), (QList<QByteArray>{"Ann", "Ann2", "Ann3", "Bob"}));
    EXPECT_EQ(Stored(p, "Ann2").field(ContactField::Mail), "2@x");
    EXPECT_EQ(Stored(p, "Ann3").field(ContactField::Mail), "3@x");
    EXPECT_TRUE(prompt.asked[0].endsWith("Ann"));
    // Questions and inputs share one log: the questions for rows 1 and 2 come first, then the
    // input for row 2. It offers the clashing name as its initial text.
    EXPECT_EQ(prompt.asked[2], "input: Name/Name:/Ann");
}

TEST(ContactImport, LdifWithVersionBase64AndFoldedLines)
{
    struct Case {
        QByteArray line, key, value;
    };
    // All five results fit a value that starts two characters after the first colon. In "cn::
    // QW5u" the second colon is the character passed over, so the value keeps its blank and is
    // still base64. In "abc" the missing colon counts as position -1, so the value starts at index
    // 1 and the a is lost.
    const Case cases[] = {{"mail: a", "mail", "a"}, {"abc", "", "bc"}, {"x:", "x", ""},
                          {"cn:: QW5u", "cn", " QW5u"}, {"a: b: c", "a", "b: c"}};
    for (const Case& c : cases) {
        const auto [key, value] = SplitLdifLine(c.line);
        EXPECT_EQ(key, c.key) << c.line.constData();
        EXPECT_EQ(value, c.value) << c.line.constData();
    }
    EXPECT_EQ(LdifAttributeNames().size(), 19);

    ContactsProfile p;
    ContactEditorFields existing = Fields("Case", "case@x.org");
    ASSERT_TRUE(p.book->saveContact(existing));
    test::ScriptedPrompt prompt;
    prompt.texts = {QStringLiteral("Friends")};
    const ContactImportResult r = ImportLdifContacts(test::FixturePath("organizer/contacts.ldi"), *p.book, prompt);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The category is the only thing asked for. Unlike the CSV import, a name that is already
    // taken is skipped without a question.
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].startsWith("input: "));
    // Ann Lee and Jürgen Müller; "No Name" has no name, the second AnnLee is a duplicate, and
    // "givenName" is not an attribute name, so that record is "Case", which is stored already.
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.skipped, 3);
    // The contact saved beforehand plus the two added.
    EXPECT_EQ(p.store.recordCount(), 3);

    // Given name and surname are joined without a blank, so the lookup is for "AnnLee" and not
    // "Ann Lee".
    const ContactRecord ann = Stored(p, "AnnLee");
    EXPECT_EQ(ann.field(ContactField::Mail), "ann@example.org");
    EXPECT_EQ(ann.field(ContactField::Company), "Acme");
    EXPECT_EQ(ann.field(ContactField::Phone), "555-0100");
    EXPECT_EQ(ann.field(ContactField::Mobile), "555-0199");
    EXPECT_EQ(ann.field(ContactField::Address), "1 Main St");
    EXPECT_EQ(ann.field(ContactField::City), "Springfield");
    EXPECT_EQ(ann.field(ContactField::Zipcode), "12345");
    EXPECT_EQ(ann.field(ContactField::Country), "USA");
    EXPECT_EQ(ann.field(ContactField::Title), "Engineer");
    EXPECT_EQ(ann.field(ContactField::Category), "Friends");
    const ContactRecord j = Stored(p, UnicodeToAnsi(QString::fromUtf8("JürgenMüller")));
    EXPECT_EQ(j.field(ContactField::Mail), "juergen@example.org");
    EXPECT_EQ(AnsiToUnicode(j.field(ContactField::Address)), QString::fromUtf8("Hauptstraße 1, Hinterhaus"));
    EXPECT_EQ(AnsiToUnicode(j.field(ContactField::City)), QString::fromUtf8("Köln"));
    EXPECT_EQ(j.field(ContactField::Company), "");  // "o:<" names a file, which is never read
    EXPECT_EQ(j.field(ContactField::Category), "Friends");

    // A cancelled category imports nothing; a missing file fails.
    ContactsProfile q;
    // With no texts scripted, the category input counts as cancelled. The result is still ok,
    // since cancelling is not an error.
    test::ScriptedPrompt cancel;
    EXPECT_TRUE(ImportLdifContacts(test::FixturePath("organizer/contacts.ldi"), *q.book, cancel).ok);
    EXPECT_EQ(q.store.recordCount(), 0);
    EXPECT_FALSE(ImportLdifContacts(q.home.file("missing.ldi"), *q.book, cancel).ok);
    // Without a "version:" line and with the first key "dn" the records split the same way.
    // Values written without a blank after the ":" lose no letter.
    const QList<ContactRecord> plain = ParseLdifContacts(
        "dn: cn=1\r\ngivenname: Ann\r\nsn: Lee\r\nmail: a@x\r\ndn: cn=2\r\ncn: Zed\r\n"
        "dn:cn=3\r\ngivenname:Bo\r\nmail:bo@x\r\ntitle:  Dr\r\n", "C");
    // Each "dn" line starts a new record; no empty line is needed between them.
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(plain[0].name(), "AnnLee");
    EXPECT_EQ(plain[0].field(ContactField::Mail), "a@x");
    // "cn" does not supply the name. The parser returns such a nameless record all the same, and
    // it is the import that skips it.
    EXPECT_EQ(plain[1].name(), "");
    EXPECT_EQ(plain[2].name(), "Bo");
    EXPECT_EQ(plain[2].field(ContactField::Mail), "bo@x");
    // Both blanks after the colon are removed, just as a value with no blank at all stays whole.
    EXPECT_EQ(plain[2].field(ContactField::Title), "Dr");

    // The call gets no contact book, so it can only report its result; here that is a failure with
    // a fixed message.
    const ContactImportResult wab = ImportWabFile(q.home.file("x.wab"));
    EXPECT_FALSE(wab.ok);
    EXPECT_EQ(wab.error, "Error loading WAB API");
}
