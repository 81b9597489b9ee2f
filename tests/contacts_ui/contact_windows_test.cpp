// The contact list, the contact editor, the picker and the quick-contacts list, driven offscreen
// through their controls over a logged-in profile.
#include "contacts_ui_fixture.h"

#include "core/login/collected_addresses.h"
#include "core/login/user_data.h"
#include "ui/mainwindow/main_window.h"
#include "ui/organizer/contact_windows.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vexo;
using test::AddressBookProgram;
using test::ColumnTexts;
using test::RowOf;
using test::SelectRows;

namespace {

struct ContactsWindows : AddressBookProgram {
    using AddressBookProgram::AddressBookProgram;
    ContactListWindow* list() { return window<ContactListWindow>("Form5"); }
    ContactEditorWindow* editor() { return window<ContactEditorWindow>("Form22"); }
    ContactPickerWindow* picker() { return window<ContactPickerWindow>("Form4"); }

    // Types a contact into the editor and presses Save.
    void type(const QString& name, const QString& mail, const QString& company = QString(),
              const QString& category = QStringLiteral("Business"))
    {
        editor()->edit("Edit9")->setText(name);
        editor()->edit("Edit8")->setText(mail);
        editor()->edit("Edit2")->setText(company);
        editor()->categoryBox()->setEditText(category);
        QTest::mouseClick(editor()->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    }
    void trigger(const char* item) { list()->findChild<QAction*>(QString::fromLatin1(item))->trigger(); }
};

}  // namespace

TEST(ContactWindows, SameNamedContactsAreEditedApartAndNewOnesAlwaysAppend)
{
    ContactsWindows w;
    w.list()->show();
    QTest::mouseClick(w.list()->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);  // New Contact
    ASSERT_TRUE(w.editor()->isVisible());
    EXPECT_EQ(w.editor()->titleBox()->currentText(), "Mr");
    w.type(QStringLiteral("Bob"), QStringLiteral("b1@x.org"), QStringLiteral("First"));
    // The editor stays open for the next contact: its edit boxes empty, Title and Category kept.
    EXPECT_TRUE(w.editor()->isVisible());
    EXPECT_TRUE(w.editor()->edit("Edit9")->text().isEmpty());
    EXPECT_EQ(w.editor()->titleBox()->currentText(), "Mr");
    w.type(QStringLiteral("Bob"), QStringLiteral("b2@x.org"), QStringLiteral("Second"));
    // Two contacts without a name: the second does not overwrite the first.
    w.type(QString(), QStringLiteral("nobody1@x.org"));
    w.type(QString(), QStringLiteral("nobody2@x.org"));
    ASSERT_EQ(w.fileRecords().size(), 4);
    EXPECT_EQ(w.list()->table()->model()->rowCount(), 4);

    // The second Bob, changed through a double-click on its row: its own record changes.
    const int second = RowOf(w.list()->table(), QStringLiteral("Bob"), 1, QStringLiteral("b2@x.org"));
    ASSERT_GE(second, 0);
    test::DoubleClickRow(w.list()->table(), second);
    EXPECT_EQ(w.editor()->edit("Edit2")->text(), "Second");
    EXPECT_EQ(w.editor()->edit("Edit8")->text(), "b2@x.org");
    w.editor()->edit("Edit2")->setText(QStringLiteral("Changed"));
    w.editor()->edit("Edit4")->setText(QStringLiteral("Springfield"));
    QTest::mouseClick(w.editor()->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    QList<ContactRecord> file = w.fileRecords();
    ASSERT_EQ(file.size(), 4);
    EXPECT_EQ(file[0].field(ContactField::Company), "First");
    EXPECT_EQ(file[0].field(ContactField::Mail), "b1@x.org");
    EXPECT_EQ(file[1].field(ContactField::Company), "Changed");
    EXPECT_EQ(file[1].field(ContactField::City), "Springfield");
    EXPECT_EQ(QFileInfo(w.profile() + QStringLiteral("/Contact.dat")).size(), 4 * kContactRecordSize);

    // "Change contact" from the pop-up menu on the first Bob, then the editor's "New Contact":
    // what is typed next is a new contact, the first Bob stays.
    SelectRows(w.list()->table(), {RowOf(w.list()->table(), QStringLiteral("Bob"), 1, QStringLiteral("b1@x.org"))});
    w.trigger("Changecontacts1");
    EXPECT_EQ(w.editor()->edit("Edit2")->text(), "First");
    QTest::mouseClick(w.editor()->findChild<QPushButton*>(QStringLiteral("BitBtn3")), Qt::LeftButton);
    EXPECT_TRUE(w.editor()->edit("Edit2")->text().isEmpty());
    w.type(QStringLiteral("Bob"), QStringLiteral("b3@x.org"), QStringLiteral("Third"));
    file = w.fileRecords();
    ASSERT_EQ(file.size(), 5);
    EXPECT_EQ(file[0].field(ContactField::Company), "First");
    EXPECT_EQ(file[4].field(ContactField::Company), "Third");

    // Every typed address went to the collected addresses, and the trusted list.
    EXPECT_TRUE(w.program->data->collectedAddresses.entries().contains("b3@x.org"));
    EXPECT_TRUE(w.program->optionLists.trustedSenders.contains("b2@x.org"));
    EXPECT_TRUE(w.fileLines(QStringLiteral("MList.dat")).contains("b1@x.org"));

    // Escape closes the editor (it only hides).
    QTest::keyClick(w.editor(), Qt::Key_Escape);
    EXPECT_FALSE(w.editor()->isVisible());
}

TEST(ContactWindows, DeleteAsksAndRemovesEveryContactOfThatNameOnlyForOneSelectedRow)
{
    ContactsWindows w;
    for (const char* name : {"Bob", "Ann", "Bob"})
        w.type(QString::fromLatin1(name), QString::fromLatin1(name).toLower() + QStringLiteral("@x.org"));
    QTreeView* table = w.list()->table();
    // Two rows selected: nothing is asked, nothing goes.
    SelectRows(table, {0, 1});
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_TRUE(w.prompt.asked.isEmpty());
    // One row and the answer No: nothing changes.
    SelectRows(table, {RowOf(table, QStringLiteral("Bob"))});
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(w.prompt.asked.size(), 1);
    EXPECT_EQ(w.prompt.asked[0], QStringLiteral("Do you really want to delete this contact? Bob"));
    EXPECT_EQ(w.fileRecords().size(), 3);
    // Yes, from the pop-up menu: both Bobs go.
    w.prompt.answers.push_back(PromptAnswer::Yes);
    SelectRows(table, {RowOf(table, QStringLiteral("Bob"))});
    w.trigger("DeleteAccount1");
    ASSERT_EQ(w.fileRecords().size(), 1);
    EXPECT_EQ(w.fileRecords()[0].name(), "Ann");
    EXPECT_EQ(ColumnTexts(table, 0), QStringList{QStringLiteral("Ann")});
    EXPECT_EQ(ColumnTexts(w.picker()->table(), 0), QStringList{QStringLiteral("Ann")});
}

TEST(ContactWindows, HeaderClicksSortAndASecondClickReverses)
{
    ContactsWindows w;
    w.type(QStringLiteral("carl"), QStringLiteral("c@x.org"), QStringLiteral("Beta"));
    w.type(QStringLiteral("Anna"), QStringLiteral("a@x.org"), QStringLiteral("gamma"));
    w.type(QStringLiteral("bert"), QStringLiteral("b@x.org"), QStringLiteral("Alpha"));
    w.list()->show();
    QTreeView* table = w.list()->table();
    QHeaderView* header = table->header();
    // Sorted by name from the start, the letters A to Z compared without case.
    EXPECT_EQ(ColumnTexts(table, 0), (QStringList{"Anna", "bert", "carl"}));
    test::ClickHeader(header, 0);
    EXPECT_EQ(ColumnTexts(table, 0), (QStringList{"carl", "bert", "Anna"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Another column keeps the direction; a second click on it turns it.
    test::ClickHeader(header, 4);
    EXPECT_EQ(ColumnTexts(table, 4), (QStringList{"gamma", "Beta", "Alpha"}));
    EXPECT_EQ(header->sortIndicatorSection(), 4);
    test::ClickHeader(header, 4);
    EXPECT_EQ(ColumnTexts(table, 4), (QStringList{"Alpha", "Beta", "gamma"}));
    // A new contact is sorted in where the current order puts it.
    w.type(QStringLiteral("Dora"), QStringLiteral("d@x.org"), QStringLiteral("Delta"));
    EXPECT_EQ(ColumnTexts(table, 4), (QStringList{"Alpha", "Beta", "Delta", "gamma"}));
    // The picker keeps a sort of its own.
    EXPECT_EQ(ColumnTexts(w.picker()->table(), 0), (QStringList{"Anna", "bert", "carl", "Dora"}));
}

TEST(ContactWindows, PickerFiltersByCategoryAndHandsTheAddressesToTheEditor)
{
    ContactsWindows w;
    w.type(QStringLiteral("Ann"), QStringLiteral("Ann Lee <Ann@X.org>"), QString(), QStringLiteral("Private"));
    w.type(QStringLiteral("Bob"), QString(), QString(), QStringLiteral("Business"));
    w.type(QStringLiteral("Cy"), QStringLiteral("cy@x.org"), QString(), QStringLiteral("all"));
    ContactPickerWindow* picker = w.picker();
    QComboBox* filter = picker->filterBox();
    EXPECT_EQ(filter->currentText(), "All");
    filter->setCurrentText(QStringLiteral("Private"));
    EXPECT_EQ(ColumnTexts(picker->table(), 0), QStringList{QStringLiteral("Ann")});
    filter->setEditText(QStringLiteral("all"));  // typed: only the category "all"
    EXPECT_EQ(ColumnTexts(picker->table(), 0), QStringList{QStringLiteral("Cy")});
    filter->setCurrentText(QStringLiteral("Private"));
    // A saved contact refills the picker with every contact, whatever the filter shows.
    w.type(QStringLiteral("Dee"), QStringLiteral("dee@x.org"), QString(), QStringLiteral("Business"));
    EXPECT_EQ(ColumnTexts(picker->table(), 0), (QStringList{"Ann", "Bob", "Cy", "Dee"}));

    // Cc mode: check boxes; Ann and Bob (no address) ticked, the picker closed with OK.
    test::WhenModal([&](QWidget* modal) {
        ASSERT_EQ(modal, picker);
        QAbstractItemModel* m = picker->table()->model();
        EXPECT_EQ(m->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
        m->setData(m->index(RowOf(picker->table(), QStringLiteral("Bob")), 0), Qt::Checked, Qt::CheckStateRole);
        m->setData(m->index(RowOf(picker->table(), QStringLiteral("Ann")), 0), Qt::Checked, Qt::CheckStateRole);
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    });
    EXPECT_EQ(picker->pickRecipients(), QByteArray("ann@x.org; ; "));
    // The ticks of the last run are cleared; Escape closes and the ticked rows count all the same.
    test::WhenModal([&](QWidget*) {
        QAbstractItemModel* m = picker->table()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            EXPECT_EQ(m->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
        m->setData(m->index(RowOf(picker->table(), QStringLiteral("Dee")), 0), Qt::Checked, Qt::CheckStateRole);
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    EXPECT_EQ(picker->pickRecipients(), QByteArray("dee@x.org; "));

    // To mode: no check boxes; a double-click on a row chooses it.
    test::WhenModal([&](QWidget*) {
        EXPECT_FALSE(picker->table()->model()->index(0, 0).data(Qt::CheckStateRole).isValid());
        test::DoubleClickRow(picker->table(), RowOf(picker->table(), QStringLiteral("Cy")));
        EXPECT_FALSE(picker->isVisible());
    });
    EXPECT_EQ(picker->pickRecipient(), std::optional<QByteArray>("cy@x.org"));
    // Closed without a selected row: no recipient.
    test::WhenModal([&](QWidget*) { QTest::keyClick(picker, Qt::Key_Escape); });
    EXPECT_EQ(picker->pickRecipient(), std::nullopt);
}

TEST(ContactWindows, PickersNewButtonOpensTheContactListAboveIt)
{
    ContactsWindows w;
    w.type(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    w.list()->hide();
    bool listUsable = false;
    test::WhenModal([&](QWidget* picker) {
        QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        // The list is shown modal above the picker, so it takes input while the picker runs.
        listUsable = w.list()->isVisible() && QApplication::activeModalWidget() == w.list();
        w.list()->hide();
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    w.picker()->pickRecipients();
    EXPECT_TRUE(listUsable);
    // Shown from the menu later, it is an ordinary window again.
    w.program->mainWindow()->action(QStringLiteral("Contacts2"))->trigger();
    EXPECT_TRUE(w.list()->isVisible());
    EXPECT_FALSE(w.list()->isModal());
}

TEST(ContactWindows, EMailAndQuickContactsOpenMailsAndKeepTheCollectedAddresses)
{
    ContactsWindows w([](Settings& s) { s.autofillAddresses = false; });
    w.type(QStringLiteral("Ann"), QStringLiteral("Ann@X.org"));
    w.type(QStringLiteral("Ann"), QStringLiteral("Ann2@X.org"));
    w.type(QStringLiteral("Bob"), QString());
    const QByteArray collectedBefore = test::ReadFile(w.profile() + QStringLiteral("/Address.dat"));
    ASSERT_FALSE(collectedBefore.isEmpty());
    const qsizetype collected = w.program->data->collectedAddresses.size();

    // "eMail" with one row selected: a new mail to the row's address, without autofill; the
    // collected addresses stay as they are.
    SelectRows(w.list()->table(), {RowOf(w.list()->table(), QStringLiteral("Ann"), 1, QStringLiteral("Ann@X.org"))});
    w.trigger("eMail1");
    ASSERT_EQ(w.mails.size(), 1);
    EXPECT_EQ(w.mails[0].recipient, "Ann@X.org");
    EXPECT_FALSE(w.mails[0].autofill);
    EXPECT_EQ(w.program->data->collectedAddresses.size(), collected);
    EXPECT_EQ(test::ReadFile(w.profile() + QStringLiteral("/Address.dat")), collectedBefore);
    // With two rows selected nothing is opened.
    SelectRows(w.list()->table(), {0, 1});
    w.trigger("eMail1");
    EXPECT_EQ(w.mails.size(), 1);

    // The quick-contacts list of the main window: the contacts with an address, by name; a click
    // writes to the last contact of that name, and leaves no line selected.
    auto* quick = w.program->mainWindow()->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_NE(quick, nullptr);
    ASSERT_EQ(quick->count(), 2);
    EXPECT_EQ(quick->item(0)->text(), "Ann");
    EXPECT_EQ(quick->item(1)->text(), "Ann");
    const QRect line = quick->visualItemRect(quick->item(0));
    QTest::mouseClick(quick->viewport(), Qt::LeftButton, {}, line.center());
    ASSERT_EQ(w.mails.size(), 2);
    EXPECT_TRUE(w.mails[1].recipient.endsWith("<ann2@x.org>")) << w.mails[1].recipient.constData();
    EXPECT_TRUE(quick->selectedItems().isEmpty());
}

TEST(ContactWindows, QuickContactsFollowTheLoadedOptionAndTheLoginsComeAndGo)
{
    // The profile shows addresses, not names, in the quick-contacts list.
    ContactsWindows w([](Settings& s) { s.contactsWithAddresses = false; });
    w.type(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    auto* quick = w.program->mainWindow()->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_EQ(quick->count(), 1);
    EXPECT_EQ(quick->item(0)->text(), "ann@x.org");

    // A language reaches the tables' headers and the editor's Title items; the typed title stays.
    w.editor()->titleBox()->setEditText(QStringLiteral("Dr"));
    w.program->texts.ApplyLanguage();
    EXPECT_EQ(w.list()->table()->model()->headerData(1, Qt::Horizontal).toString(), "eMail");
    EXPECT_EQ(w.list()->table()->model()->headerData(2, Qt::Horizontal).toString(), "Phone");
    EXPECT_EQ(w.editor()->titleBox()->count(), 7);
    EXPECT_EQ(w.editor()->titleBox()->currentText(), "Dr");

    // A logout to another user: nothing of Ann's stays in the windows, the headers keep their
    // texts; Ann's window sizes are kept in her WindowState.dat.
    w.list()->show();
    w.list()->resize(700, 390);
    w.picker()->resize(610, 380);
    w.editor()->edit("Edit9")->setText(QStringLiteral("half typed"));
    w.makeProfile(QStringLiteral("bob"));
    w.logins << QStringLiteral("bob");
    ASSERT_TRUE(w.program->Logout());
    EXPECT_FALSE(w.list()->isVisible());
    EXPECT_TRUE(w.editor()->edit("Edit9")->text().isEmpty());
    EXPECT_EQ(w.list()->table()->model()->rowCount(), 0);
    EXPECT_EQ(quick->count(), 0);
    EXPECT_EQ(w.list()->table()->model()->headerData(2, Qt::Horizontal).toString(), "Phone");
    const WindowState sizes = LoadWindowState(w.profile());
    EXPECT_EQ(sizes.geometry(WindowState::ContactList).clientWidth, 700);
    EXPECT_EQ(sizes.geometry(WindowState::ContactList).clientHeight, 390);
    EXPECT_EQ(sizes.geometry(WindowState::ContactPicker).clientWidth, 610);
    w.type(QStringLiteral("Zed"), QStringLiteral("zed@x.org"));
    EXPECT_EQ(ColumnTexts(w.list()->table(), 0), QStringList{QStringLiteral("Zed")});
    EXPECT_EQ(w.fileRecords(QStringLiteral("bob")).size(), 1);
    EXPECT_EQ(w.fileRecords(QStringLiteral("ann")).size(), 1);
    EXPECT_FALSE(w.program->optionLists.trustedSenders.contains("ann@x.org"));
    EXPECT_TRUE(w.program->optionLists.trustedSenders.contains("zed@x.org"));
    // Back to Ann: her contacts, and her trusted addresses read from her MList.dat at the login.
    w.logins << QStringLiteral("ann");
    ASSERT_TRUE(w.program->Logout());
    EXPECT_EQ(ColumnTexts(w.list()->table(), 0), QStringList{QStringLiteral("Ann")});
    EXPECT_TRUE(w.program->session->lists().trustedSenderList.snapshot().contains("ann@x.org"));
    EXPECT_FALSE(w.program->session->lists().trustedSenderList.snapshot().contains("zed@x.org"));
}
