// The mail-groups window and the add-group dialog, driven offscreen over a logged-in profile.
#include "contacts_ui_fixture.h"

#include "ui/mainwindow/main_window.h"
#include "ui/organizer/contact_windows.h"
#include "ui/organizer/group_windows.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace vexo;
using test::AddressBookProgram;
using test::ColumnTexts;
using test::SelectRows;

namespace {

// Gives the tests the group table window, Form12, and the dialog it opens, Form11. Buttons are
// found by object name, so a renamed one gives null. The dialog blocks the click that opens it, so
// its answers have to be queued before that click.
struct GroupWindows : AddressBookProgram {
    MailGroupsWindow* groups() { return window<MailGroupsWindow>("Form12"); }
    AddGroupDialog* dialog() { return window<AddGroupDialog>("Form11"); }
    QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // The next run of the add-group dialog: the boxes set (when given), then Add or Escape.
    void answerDialog(std::optional<QString> name, std::optional<QString> members, bool add)
    {
        // WhenModal posts the step and returns at once; the step runs later, inside the dialog's
        // own modal loop. The texts are captured by value because this call's arguments are gone
        // by then.
        test::WhenModal([=, this](QWidget* modal) {
            ASSERT_EQ(modal, dialog());
            // A missing value leaves the box as the dialog shows it; an empty string would clear
            // it.
            if (name)
                dialog()->nameBox()->setText(*name);
            if (members)
                dialog()->membersBox()->setText(*members);
            if (add)
                QTest::mouseClick(button(dialog(), "Button1"), Qt::LeftButton);
            else
                QTest::keyClick(dialog(), Qt::Key_Escape);
        });
    }
    void addGroup(const QString& name, const QString& members)
    {
        answerDialog(name, members, true);
        QTest::mouseClick(button(groups(), "Button1"), Qt::LeftButton);
    }
    // Addr.lst as pairs "name|members".
    QStringList file() const
    {
        const ByteLines lines = fileLines(QStringLiteral("Addr.lst"));
        QStringList out;
        // Keeping i + 1 in range drops an unpaired last line instead of reading past the end.
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
            out << QString::fromUtf8(lines[i]) + QLatin1Char('|') + QString::fromLatin1(lines[i + 1]);
        return out;
    }
    QStringList table() { return ColumnTexts(groups()->table(), 0); }
};

}  // namespace

TEST(GroupWindows, AddEditCancelledEditAndDelete)
{
    GroupWindows w;
    w.program->mainWindow()->action(QStringLiteral("Groups2"))->trigger();
    ASSERT_TRUE(w.groups()->isVisible());
    w.addGroup(QStringLiteral("Ελληνικά"), QStringLiteral("a@x.org; b@y.org; "));
    w.addGroup(QStringLiteral("Team"), QStringLiteral("t1@x.org; "));
    w.addGroup(QStringLiteral("Zoo"), QStringLiteral("z@x.org; "));
    // The window is still open, so the groups have to be on disk without waiting for it to close.
    EXPECT_EQ(w.file(), (QStringList{"Ελληνικά|a@x.org; b@y.org; ", "Team|t1@x.org; ", "Zoo|z@x.org; "}));
    EXPECT_EQ(w.table(), (QStringList{"Ελληνικά", "Team", "Zoo"}));

    // Edit, and the dialog left with Escape: the group stays in the table and the file.
    SelectRows(w.groups()->table(), {1});
    w.answerDialog(std::nullopt, QStringLiteral("changed@x.org; "), false);
    QTest::mouseClick(w.button(w.groups(), "Button3"), Qt::LeftButton);
    EXPECT_EQ(w.table(), (QStringList{"Ελληνικά", "Team", "Zoo"}));
    EXPECT_EQ(w.file()[1], "Team|t1@x.org; ");
    // A later Add is a new group: the cancelled edit replaces nothing.
    w.addGroup(QStringLiteral("New"), QStringLiteral("n@x.org; "));
    EXPECT_EQ(w.table(), (QStringList{"Ελληνικά", "Team", "Zoo", "New"}));

    // Edit with Add: the dialog shows the group; the changed group moves to the end.
    SelectRows(w.groups()->table(), {1});
    // Written out instead of calling answerDialog, because the boxes have to be read before new
    // members overwrite them.
    test::WhenModal([&](QWidget*) {
        EXPECT_EQ(w.dialog()->nameBox()->text(), "Team");
        EXPECT_EQ(w.dialog()->membersBox()->text(), "t1@x.org; ");
        w.dialog()->membersBox()->setText(QStringLiteral("t1@x.org; t2@x.org; "));
        QTest::mouseClick(w.button(w.dialog(), "Button1"), Qt::LeftButton);
    });
    QTest::mouseClick(w.button(w.groups(), "Button3"), Qt::LeftButton);
    // Team leaves row 1 and is appended, so Zoo and New each move up one place.
    EXPECT_EQ(w.file(), (QStringList{"Ελληνικά|a@x.org; b@y.org; ", "Zoo|z@x.org; ", "New|n@x.org; ",
                                     "Team|t1@x.org; t2@x.org; "}));
    // The dialog keeps its texts for the next Add.
    w.answerDialog(std::nullopt, std::nullopt, false);
    QTest::mouseClick(w.button(w.groups(), "Button1"), Qt::LeftButton);
    EXPECT_EQ(w.dialog()->nameBox()->text(), "Team");

    // Sorted by Members (descending after a second click), then a delete writes that order.
    test::ClickHeader(w.groups()->table()->horizontalHeader(), 1);
    // The members begin with a, n, t and z, which gives this order; before the click Zoo stood
    // second.
    EXPECT_EQ(w.table(), (QStringList{"Ελληνικά", "New", "Team", "Zoo"}));
    test::ClickHeader(w.groups()->table()->horizontalHeader(), 1);
    EXPECT_EQ(w.table(), (QStringList{"Zoo", "Team", "New", "Ελληνικά"}));
    // Row 0 counts in the sorted view, so Zoo goes; in the unsorted order the same number would
    // have meant Ελληνικά.
    SelectRows(w.groups()->table(), {0});
    QTest::mouseClick(w.button(w.groups(), "Button2"), Qt::LeftButton);
    EXPECT_EQ(w.file(), (QStringList{"Team|t1@x.org; t2@x.org; ", "New|n@x.org; ", "Ελληνικά|a@x.org; b@y.org; "}));
    // Without a selected row Edit and Delete do nothing.
    w.groups()->table()->clearSelection();
    QTest::mouseClick(w.button(w.groups(), "Button2"), Qt::LeftButton);
    QTest::mouseClick(w.button(w.groups(), "Button3"), Qt::LeftButton);
    EXPECT_EQ(w.file().size(), 3);
    // Deleting every group leaves an empty Addr.lst, and the next login shows no group.
    for (int i = 0; i < 3; ++i) {
        // Each delete brings another group to row 0, so that row is selected again every time.
        SelectRows(w.groups()->table(), {0});
        QTest::mouseClick(w.button(w.groups(), "Button2"), Qt::LeftButton);
    }
    EXPECT_EQ(test::ReadFile(w.profile() + QStringLiteral("/Addr.lst")), QByteArray());
    QTest::keyClick(w.groups(), Qt::Key_Escape);
    EXPECT_FALSE(w.groups()->isVisible());
}

TEST(GroupWindows, GroupsSurviveALoginAndGiveTheEditorItsRecipients)
{
    GroupWindows w;
    w.addGroup(QStringLiteral("Ελληνικά"), QStringLiteral("ann@x.org; bob@y.org; cy@z.org; "));
    w.addGroup(QStringLiteral("Solo"), QStringLiteral("solo@x.org"));
    // The login hook draws on this list, so the user has to be in it before Logout leads to the
    // next login.
    w.logins << QStringLiteral("ann");
    ASSERT_TRUE(w.program->Logout());
    EXPECT_EQ(w.table(), (QStringList{"Ελληνικά", "Solo"}));

    // The editor's Groups command: the window shown modally, the chosen group split.
    test::WhenModal([&](QWidget* modal) {
        ASSERT_EQ(modal, w.groups());
        SelectRows(w.groups()->table(), {0});
        QTest::mouseClick(w.button(w.groups(), "BitBtn1"), Qt::LeftButton);
    });
    // Blocks until the step above closes the window. The members are cut after the first address:
    // the recipient loses its "; ", while the Cc text keeps the one at its end.
    GroupRecipients picked = w.groups()->chooseGroup();
    EXPECT_EQ(picked.to, "ann@x.org");
    EXPECT_EQ(picked.cc, "bob@y.org; cy@z.org; ");
    test::WhenModal([&](QWidget*) {
        SelectRows(w.groups()->table(), {1});
        // Escape does not cancel the choice: the selected group is returned just as with the
        // button.
        QTest::keyClick(w.groups(), Qt::Key_Escape);
    });
    picked = w.groups()->chooseGroup();
    // Solo was saved without a closing "; ", so the whole text is the recipient and nothing is
    // left for Cc.
    EXPECT_EQ(picked.to, "solo@x.org");
    EXPECT_TRUE(picked.cc.isEmpty());
    // No group selected: recipient and Cc empty.
    test::WhenModal([&](QWidget*) {
        w.groups()->table()->clearSelection();
        QTest::keyClick(w.groups(), Qt::Key_Escape);
    });
    picked = w.groups()->chooseGroup();
    EXPECT_TRUE(picked.to.isEmpty());
    EXPECT_TRUE(picked.cc.isEmpty());
}

TEST(GroupWindows, ContactsButtonAppendsTheTickedContactsAddresses)
{
    GroupWindows w;
    ContactEditorFields f;
    for (auto [name, mail] : {std::pair{"Ann", "Ann Lee <Ann@X.org>"}, std::pair{"Bob", ""}}) {
        f.name = QString::fromLatin1(name);
        f.mail = QString::fromLatin1(mail);
        ASSERT_TRUE(w.contacts().saveContact(f));
    }
    auto* picker = w.window<ContactPickerWindow>("Form4");
    // Two modal windows are nested. The outer step runs in the dialog's loop and queues the
    // picker's step before clicking the button that opens the picker. That click returns once the
    // picker has closed, so the members box can be read right after it.
    test::WhenModal([&](QWidget* modal) {
        ASSERT_EQ(modal, w.dialog());
        w.dialog()->nameBox()->setText(QStringLiteral("Friends"));
        w.dialog()->membersBox()->setText(QStringLiteral("first@x.org; "));
        test::WhenModal([&](QWidget* inner) {
            ASSERT_EQ(inner, picker);
            QAbstractItemModel* m = picker->table()->model();
            for (int r = 0; r < m->rowCount(); ++r)
                m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole);
            QTest::mouseClick(w.button(picker, "BitBtn1"), Qt::LeftButton);
        });
        QTest::mouseClick(w.button(w.dialog(), "BitBtn1"), Qt::LeftButton);
        EXPECT_EQ(w.dialog()->membersBox()->text(), "first@x.org; ann@x.org; ; ");
        QTest::mouseClick(w.button(w.dialog(), "Button1"), Qt::LeftButton);
    });
    QTest::mouseClick(w.button(w.groups(), "Button1"), Qt::LeftButton);
    EXPECT_EQ(w.file(), QStringList{QStringLiteral("Friends|first@x.org; ann@x.org; ; ")});
}
