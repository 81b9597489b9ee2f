#include "core/base/linefile.h"
#include "core/profile/settings_file.h"
#include "organizer/contact_book.h"
#include "organizer_test_util.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;
using test::ContactsProfile;
using test::Fields;

namespace {

int ListRowOfRecord(ContactBook& book, int recordIndex)
{
    const auto& rows = book.listModel()->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].recordIndex == recordIndex)
            return i;
    return -1;
}

int ListRowNamed(ContactBook& book, const QByteArray& name)
{
    const auto& rows = book.listModel()->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].name() == name)
            return i;
    return -1;
}

QStringList Column(const ContactTableModel& model, int column)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, column).data().toString();
    return out;
}

}  // namespace

TEST(ContactBook, NewContactsAppendAndAChangedOneOverwritesItsOwnRecord)
{
    ContactsProfile p;
    ContactBook& book = *p.book;
    ContactEditorFields editor = Fields("Bob", "b1@x.org", "First");
    ASSERT_TRUE(book.saveContact(editor));
    // The editor is ready for the next contact: edit boxes empty, Title and Category kept.
    EXPECT_TRUE(editor.name.isEmpty());
    EXPECT_EQ(editor.title, "Mr");
    EXPECT_EQ(editor.category, "Business");
    editor = Fields("Bob", "b2@x.org", "Second");
    ASSERT_TRUE(book.saveContact(editor));  // a second Bob: appended
    // Contacts without a name never overwrite each other.
    editor = Fields("", "nobody@x.org");
    ASSERT_TRUE(book.saveContact(editor));
    editor = Fields("", "nobody2@x.org");
    ASSERT_TRUE(book.saveContact(editor));
    ASSERT_EQ(p.store.recordCount(), 4);

    // Change the second Bob: its own fields come up, and its own record is overwritten.
    ContactEditorFields opened;
    ASSERT_TRUE(book.changeContact(ListRowOfRecord(book, 1), opened));
    EXPECT_EQ(opened.company, "Second");
    EXPECT_EQ(book.editedContactName(), "Bob");
    opened.company = QStringLiteral("Changed");
    ASSERT_TRUE(book.saveContact(opened));
    EXPECT_EQ(p.record(0).field(ContactField::Company), "First");
    EXPECT_EQ(p.record(1).field(ContactField::Company), "Changed");
    EXPECT_EQ(QFileInfo(p.store.filePath()).size(), 4 * 815);
    EXPECT_TRUE(book.editedContactName().isEmpty());

    // Renaming in place; the reserved bytes of the record stay.
    QByteArray raw = p.record(0).bytes();
    raw.replace(700, 3, "xyz");
    ASSERT_TRUE(p.store.WriteRecord(0, ContactRecord(raw)));
    ASSERT_TRUE(book.ReloadContactLists());
    ASSERT_TRUE(book.changeContact(ListRowOfRecord(book, 0), opened));
    opened.name = QStringLiteral("Bobby");
    ASSERT_TRUE(book.saveContact(opened));
    EXPECT_EQ(p.names(), (QList<QByteArray>{"Bobby", "Bob", "", ""}));
    EXPECT_EQ(p.record(0).bytes().mid(700, 3), "xyz");

    // After "New Contact" a save appends again, even under an existing name.
    book.beginNewContact(opened);
    opened.name = QStringLiteral("Bobby");
    ASSERT_TRUE(book.saveContact(opened));
    EXPECT_EQ(p.store.recordCount(), 5);

    // The opened record deleted meanwhile: the save goes to a record of that name, else appends.
    ASSERT_TRUE(book.changeContact(ListRowOfRecord(book, 1), opened));  // Bob
    ASSERT_TRUE(p.store.DeleteByNames({"Bobby"}));
    opened.note = QStringLiteral("still Bob");
    ASSERT_TRUE(book.saveContact(opened));
    EXPECT_EQ(p.names(), (QList<QByteArray>{"Bob", "", ""}));
    EXPECT_EQ(p.record(0).field(ContactField::Note), "still Bob");
}

TEST(ContactBook, SaveAddsTheAddressToTrustedAndCollectedOnce)
{
    ContactsProfile p;
    ContactBook& book = *p.book;
    ContactEditorFields editor = Fields("Ann", "Ann@X.org");
    ASSERT_TRUE(book.saveContact(editor));
    EXPECT_EQ(p.lists.trustedSenders, QList<QByteArray>{"Ann@X.org"});
    EXPECT_TRUE(p.session.lists().trustedSenderList.contains("Ann@X.org"));
    EXPECT_EQ(p.home.read("MList.dat"), "Ann@X.org\r\n");
    EXPECT_EQ(p.collected.entries(), ByteLines{"Ann@X.org"});
    const QByteArray addressFile = p.home.read("Address.dat");
    ASSERT_FALSE(addressFile.isEmpty());

    // The same address again (another case): neither list grows, Address.dat is not rewritten.
    QFile::remove(p.home.file("Address.dat"));
    editor = Fields("Ann 2", "ann@x.org");
    ASSERT_TRUE(book.saveContact(editor));
    EXPECT_FALSE(QFileInfo::exists(p.home.file("Address.dat")));
    EXPECT_EQ(p.lists.trustedSenders.size(), 2);  // the trusted list compares exactly as typed

    // With the option off the trusted list stays.
    book.setOptions(ContactOptions{true, true, false});
    editor = Fields("Cy", "cy@x.org");
    ASSERT_TRUE(book.saveContact(editor));
    EXPECT_EQ(p.lists.trustedSenders.size(), 2);
    EXPECT_EQ(p.collected.entries().size(), 2);
}

TEST(ContactBook, ListsQuickContactsSortingAndTheFilter)
{
    ContactsProfile p;
    ContactBook& book = *p.book;
    struct C {
        const char* name;
        const char* mail;
        const char* company;
        const char* category;
    };
    for (const C& c : {C{"bob", "bob@x.org", "Zeta", "Business"}, C{"Ann", "", "alpha", "Private"},
                       C{"Cy", "cy@x.org", "Beta", "all"}, C{"Bea", "bea@x.org", "beta", "Private"}}) {
        ContactEditorFields f = Fields(c.name, c.mail, c.company);
        f.category = c.category;
        ASSERT_TRUE(book.saveContact(f));
    }
    // Sorted by name ascending with A-Z folded; a first click on Name turns the direction.
    ContactTableModel& list = *book.listModel();
    EXPECT_EQ(Column(list, 0), (QStringList{"Ann", "Bea", "bob", "Cy"}));
    list.sortByColumn(0);
    EXPECT_EQ(Column(list, 0), (QStringList{"Cy", "bob", "Bea", "Ann"}));
    list.sortByColumn(4);  // Company: the direction is kept
    EXPECT_FALSE(list.sortState().ascending);
    EXPECT_EQ(Column(list, 4), (QStringList{"Zeta", "Beta", "beta", "alpha"}));
    list.sortByColumn(4);
    EXPECT_EQ(Column(list, 4), (QStringList{"alpha", "Beta", "beta", "Zeta"}));
    // A refill keeps the sort.
    ASSERT_TRUE(book.ReloadContactLists());
    EXPECT_EQ(Column(list, 4), (QStringList{"alpha", "Beta", "beta", "Zeta"}));

    // Quick contacts: contacts with an address, by name or by address.
    EXPECT_EQ(book.quickContacts(), (QStringList{"Bea", "bob", "Cy"}));
    book.setOptions(ContactOptions{false, true, true});
    EXPECT_EQ(book.quickContacts(), (QStringList{"bea@x.org", "bob@x.org", "cy@x.org"}));

    // The picker's filter: "All" lists every contact, any other text the contacts of exactly
    // that category; a save refills it with every contact.
    ContactTableModel& picker = *book.pickerModel();
    ASSERT_TRUE(book.applyPickerFilter("Private"));
    EXPECT_EQ(Column(picker, 0), (QStringList{"Ann", "Bea"}));
    ASSERT_TRUE(book.applyPickerFilter("all"));
    EXPECT_EQ(Column(picker, 0), (QStringList{"Cy"}));
    ASSERT_TRUE(book.applyPickerFilter("All"));
    EXPECT_EQ(picker.rowCount(), 4);
    ASSERT_TRUE(book.applyPickerFilter("Private"));
    ContactEditorFields f = Fields("Dan", "dan@x.org");
    ASSERT_TRUE(book.saveContact(f));
    EXPECT_EQ(picker.rowCount(), 5);

    // Check marks: the picked rows' addresses, "; " alone for a contact without one.
    picker.setCheckable(true);
    picker.setChecked(0, true);  // Ann, no address
    picker.setChecked(1, true);  // Bea
    EXPECT_EQ(book.PickedAddresses(picker.checkedRows()), "; bea@x.org; ");
    picker.clearChecks();
    EXPECT_TRUE(picker.checkedRows().isEmpty());
}

TEST(ContactBook, DeleteAsksAndRemovesEveryContactOfTheName)
{
    ContactsProfile p;
    ContactBook& book = *p.book;
    for (const char* n : {"Bob", "Ann", "Bob"}) {
        ContactEditorFields f = Fields(n, "x@y.org");
        ASSERT_TRUE(book.saveContact(f));
    }
    test::ScriptedPrompt prompt;
    EXPECT_EQ(book.deleteContact({0, 1}, prompt), ContactBook::DeleteOutcome::NotApplicable);
    EXPECT_EQ(book.deleteContact({}, prompt), ContactBook::DeleteOutcome::NotApplicable);
    EXPECT_TRUE(prompt.asked.isEmpty());
    const int bob = ListRowNamed(book, "Bob");
    EXPECT_EQ(book.deleteContact({bob}, prompt), ContactBook::DeleteOutcome::Declined);
    EXPECT_EQ(p.store.recordCount(), 3);
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_TRUE(prompt.asked[0].endsWith("Bob"));
    prompt.answers = {PromptAnswer::Yes};
    EXPECT_EQ(book.deleteContact({bob}, prompt), ContactBook::DeleteOutcome::Deleted);
    EXPECT_EQ(p.names(), QList<QByteArray>{"Ann"});
    EXPECT_EQ(book.listModel()->rowCount(), 1);
}

TEST(ContactBook, EmailCommandAndLookups)
{
    ContactsProfile p;
    ContactBook& book = *p.book;
    for (auto [n, m] : {std::pair{"Ann", "Ann@X.org"}, std::pair{"Ann", "Ann Lee <Ann2@X.org>"},
                        std::pair{"Bob", ""}}) {
        ContactEditorFields f = Fields(n, m);
        ASSERT_TRUE(book.saveContact(f));
    }
    ASSERT_TRUE(p.collected.AddCollectedAddress("kept@x.org"));
    Settings settings = Settings::Defaults(QString());
    settings.autofillAddresses = false;
    book.setOptions(ContactOptions::FromSettings(settings));
    const auto request = book.emailContact({ListRowNamed(book, "Bob")});
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->recipient, "");
    EXPECT_FALSE(request->autofill);
    EXPECT_TRUE(p.collected.entries().contains("kept@x.org"));  // never emptied
    EXPECT_FALSE(book.emailContact({0, 1}).has_value());

    // The last match wins; by name with the quick-contacts option on, by address with it off.
    EXPECT_EQ(book.LookupContactAddress("Ann"), "\"ann lee \" <ann2@x.org>");
    EXPECT_EQ(book.LookupContactAddressByName("Ann"), "\"ann lee \" <ann2@x.org>");
    EXPECT_EQ(book.LookupContactAddress("Nobody"), "");
    book.setOptions(ContactOptions{false, true, true});
    // (A bare address with capitals gets the quoted form of NormalizeAddress.)
    EXPECT_EQ(book.LookupContactAddress("Ann@X.org"), "\"ann@x.org\" <ann@x.org>");
    EXPECT_EQ(book.LookupContactAddress("Ann"), "");
    // The picker's To mode takes the bare address.
    EXPECT_EQ(book.PickedAddress(*book.listModel()->row(ListRowNamed(book, "Ann"))), "ann2@x.org");
}
