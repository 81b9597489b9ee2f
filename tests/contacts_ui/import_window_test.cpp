// The import window with a CSV file mapped through its boxes, the LDIF and address-book commands
// of the main menu; every import read back from Contact.dat.
#include "contacts_ui_fixture.h"

#include "ui/mainwindow/main_window.h"
#include "ui/organizer/import_window.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vexo;
using test::AddressBookProgram;

namespace {

struct ImportProgram : AddressBookProgram {
    QStringList chosen;  // "caption|filter" of every open dialog
    QString file;        // what the open dialog gives

    ImportProgram()
    {
        ContactEditorFields f;
        f.name = QStringLiteral("Ann Lee");
        f.mail = QStringLiteral("stored@example.org");
        contacts().saveContact(f);
        import()->chooseFile = [this](const QString& caption, const QString& filter) {
            chosen << caption + QLatin1Char('|') + filter;
            return file;
        };
    }
    ImportContactsWindow* import() { return window<ImportContactsWindow>("IMContacts"); }
    void menu(const char* item) { program->mainWindow()->action(QString::fromLatin1(item))->trigger(); }
    void click(const char* button)
    {
        QTest::mouseClick(import()->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    void map(const QStringList& texts)
    {
        for (int i = 0; i < texts.size(); ++i)
            import()->mappingBox(i)->setEditText(texts[i]);
    }
    QList<QByteArray> names() const
    {
        QList<QByteArray> out;
        for (const ContactRecord& r : fileRecords())
            out << r.name();
        return out;
    }
};

}  // namespace

TEST(ImportWindow, CsvColumnsMappedThroughTheBoxes)
{
    ImportProgram p;
    p.menu("Importcsv1");
    ASSERT_TRUE(p.import()->isVisible());
    EXPECT_FALSE(p.import()->startButton()->isEnabled());
    // No file chosen: nothing changes.
    p.click("Button1");
    EXPECT_EQ(p.import()->columnList()->count(), 0);
    EXPECT_FALSE(p.import()->startButton()->isEnabled());

    p.file = test::FixturePath(QStringLiteral("organizer/contacts_utf8_bom.csv"));
    p.click("Button1");
    ASSERT_EQ(p.chosen.size(), 2);
    EXPECT_TRUE(p.chosen[1].endsWith(QStringLiteral("(*.csv)")));
    ASSERT_EQ(p.import()->columnList()->count(), 12);
    EXPECT_EQ(p.import()->columnList()->item(0)->text(), QStringLiteral("1: Name: Jürgen Müller"));
    EXPECT_EQ(p.import()->columnList()->item(2)->text(), QStringLiteral("3: Company: Müller ; Söhne"));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(p.import()->mappingBox(i)->currentText(), "Nil");
        EXPECT_EQ(p.import()->mappingBox(i)->count(), 13);
    }
    EXPECT_TRUE(p.import()->startButton()->isEnabled());

    // The boxes follow the window's order (Name, Mail, Company, Title, Address, City, Zipcode,
    // Country, Phone, Mobile, Note, Category); the file's columns follow the contact's.
    const QStringList mapping{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    // A box naming no column of the file, or holding no number, is refused before the first row.
    for (const char* bad : {"13", "x", "0"}) {
        QStringList wrong = mapping;
        wrong[6] = QString::fromLatin1(bad);
        p.map(wrong);
        p.prompt.asked.clear();
        p.click("Button2");
        ASSERT_EQ(p.prompt.asked.size(), 1) << bad;
        EXPECT_TRUE(p.prompt.asked[0].startsWith(QStringLiteral("Zipcode:"))) << p.prompt.asked[0].toStdString();
        EXPECT_EQ(p.fileRecords().size(), 1) << bad;
        EXPECT_TRUE(p.import()->isVisible());
        EXPECT_TRUE(p.import()->startButton()->isEnabled());
    }

    // The stored Ann Lee clashes: Yes, and the new name; the rest comes in as it is.
    p.map(mapping);
    p.prompt.asked.clear();
    p.prompt.answers = {PromptAnswer::Yes};
    p.prompt.texts = {QStringLiteral("Ann Lee (Work)")};
    p.click("Button2");
    EXPECT_EQ(p.names(), (QList<QByteArray>{"Ann Lee", "J\xFCrgen M\xFCller", "Ann Lee (Work)", "Short Row",
                                             "Ren\xE9" "e O'Brien"}));
    ASSERT_EQ(p.prompt.inputs.size(), 1);
    EXPECT_EQ(p.prompt.inputs[0], QStringLiteral("Name/Name:/Ann Lee"));
    EXPECT_EQ(p.prompt.asked.last(), "Finished");
    const QList<ContactRecord> file = p.fileRecords();
    EXPECT_EQ(file[1].field(ContactField::Company), "M\xFCller ; S\xF6hne");
    EXPECT_EQ(file[1].field(ContactField::City), "K\xF6ln");
    EXPECT_EQ(file[1].field(ContactField::Note), "Line one\r\nline two");
    EXPECT_EQ(file[1].field(ContactField::Category), "Business");
    EXPECT_EQ(file[2].field(ContactField::Note), "Back\\slash");
    EXPECT_EQ(file[3].field(ContactField::Mail), "short@example.org");
    EXPECT_TRUE(file[3].field(ContactField::Company).isEmpty());
    EXPECT_EQ(file[4].field(ContactField::Company), "Caf\xE9 \x80");
    // The window closes; the lists show the new contacts; another import needs a file again.
    EXPECT_FALSE(p.import()->isVisible());
    EXPECT_FALSE(p.import()->startButton()->isEnabled());
    EXPECT_EQ(p.contacts().listModel()->rowCount(), 5);
}

TEST(ImportWindow, LdifFileWithVersionBase64AndFoldedLines)
{
    ImportProgram p;
    ContactEditorFields stored;
    stored.name = QStringLiteral("AnnLee");
    p.contacts().saveContact(stored);
    // The category question cancelled: nothing is imported.
    p.file = test::FixturePath(QStringLiteral("organizer/contacts.ldi"));
    p.menu("ImportContacts2");
    ASSERT_EQ(p.prompt.inputs.size(), 1);
    EXPECT_EQ(p.fileRecords().size(), 2);
    EXPECT_TRUE(p.chosen[0].contains(QStringLiteral("*.ldi")));

    p.prompt.texts = {QStringLiteral("Friends")};
    p.menu("ImportContacts2");
    // AnnLee is stored already, "No Name" has no name, the second AnnLee is skipped too; the
    // camel-cased givenName is not read, its sn is.
    EXPECT_EQ(p.names(), (QList<QByteArray>{"Ann Lee", "AnnLee", "J\xFCrgenM\xFCller", "Case"}));
    const QList<ContactRecord> file = p.fileRecords();
    const ContactRecord& j = file[2];
    EXPECT_EQ(j.field(ContactField::Address), "Hauptstra\xDF" "e 1, Hinterhaus");
    EXPECT_EQ(j.field(ContactField::Mail), "juergen@example.org");
    EXPECT_EQ(j.field(ContactField::City), "K\xF6ln");
    EXPECT_TRUE(j.field(ContactField::Company).isEmpty());  // "o:<" names a file: never read
    EXPECT_EQ(j.field(ContactField::Category), "Friends");
    EXPECT_EQ(file[3].field(ContactField::Category), "Friends");
    EXPECT_EQ(p.contacts().listModel()->rowCount(), 4);
    // No questions beside the category: duplicates are skipped silently.
    EXPECT_TRUE(p.prompt.asked.isEmpty());
}

TEST(ImportWindow, TheAddressBookCommandSaysItIsNotAvailable)
{
    ImportProgram p;
    p.menu("ImportWab1");
    ASSERT_EQ(p.prompt.asked.size(), 1);
    EXPECT_TRUE(p.prompt.asked[0].startsWith(QStringLiteral("Error loading WAB API")));
    EXPECT_TRUE(p.prompt.asked[0].contains(QStringLiteral("CSV or LDIF")));
    EXPECT_TRUE(p.chosen.isEmpty());  // no file is asked for
    EXPECT_EQ(p.fileRecords().size(), 1);
}
