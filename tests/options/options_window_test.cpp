// The options window driven offscreen in a logged-in program: every page from its node, each
// page's controls set and saved (Setup.ini, WindowState.dat and proxy.ini read back line by line),
// the number boxes, the lists and templates written at once, the default user, the backups, the
// desktop integration into temporary XDG folders, and the program password changed from the
// window with the next login under the new password.
#include "profile_fixture.h"

#include "core/base/linefile.h"
#include "core/login/profiles.h"
#include "core/profile/option_lists.h"
#include "core/texts/language_texts.h"
#include "core/store/mail_store_rewrite.h"
#include "core/upkeep/backup.h"
#include "support/recording_desktop.h"
#include "support/scripted_dialogs.h"
#include "ui/icons/image_strips.h"
#include "ui/mainwindow/main_window.h"
#include "ui/options/options_window.h"
#include "ui/startup/program.h"
#include "ui/widgets/radio_group.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>

using namespace vexo;
using namespace vexo::test;

namespace {

// A program logged in as "Anna" (its profile built by ProfileFixture), with its windows and
// scripted questions and pickers.
class OptionsWindowTest : public ::testing::Test {
protected:
    ProfileFixture p;
    RecordingDesktop desktop;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    // Declared after the objects it was given pointers and references to, so it is destroyed
    // before them.
    std::unique_ptr<Program> program;
    // Belongs to the program and is only borrowed here: after program.reset() it must not be used.
    OptionsWindow* options = nullptr;
    // Read by the login hook at the moment of each login. A test that changes the password sets
    // this before Logout(), and the next login uses the new one.
    QByteArray password;

    // Brings the program up in the order it needs: language files, profile on disk, accounts,
    // texts, windows, then the start itself and the options window. An ASSERT that fails in here
    // ends only this function, and the calling test carries on.
    void start(const QByteArray& pw = QByteArray(), int mails = 12, int contacts = 4)
    {
        password = pw;
        p.app.programFolder = p.home.file(QStringLiteral("program"));
        QDir().mkpath(p.app.programFolder + QStringLiteral("/Languages"));
        QFile::copy(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"),
                    p.app.programFolder + QStringLiteral("/Languages/English.txt"));
        // Makes a second language by changing one line of the English file. The line breaks in the
        // pattern restrict the change to the line that reads exactly "Database".
        QByteArray deutsch = ReadFile(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"));
        deutsch.replace("\r\nDatabase\r\n", "\r\nDatenbank\r\n");
        QFile german(p.app.programFolder + QStringLiteral("/Languages/Deutsch.txt"));
        ASSERT_TRUE(german.open(QIODevice::WriteOnly));
        german.write(deutsch);
        german.close();
        p.build(pw, mails, contacts);
        // Two accounts, so the default user box offers the empty entry and both names.
        ASSERT_TRUE(SaveUserAccounts(p.app.dataRoot, {QStringLiteral("Anna"), QStringLiteral("Bert")}));
        LoadEnglishLanguageTexts(p.app);
        program = std::make_unique<Program>(p.app, desktop.services());
        program->prompt = &prompt;
        program->dialogs = &dialogs;
        // Stands in for the login window: it logs in as Anna straight away with whatever password
        // holds at that time.
        program->hooks.loginUser = [this](AppState&, const QString&) {
            return LoginOutcome{true, QStringLiteral("Anna"), password};
        };
        for (const char* name : {"Form1", "Form2", "Form26", "Form7", "Form9", "Form6", "Form8", "Form23", "InfoForm"})
            program->createWindow(QString::fromLatin1(name));
        options = program->window<OptionsWindow>(QStringLiteral("Form2"));
        ASSERT_NE(options, nullptr);
        // Password changes run without the progress window unless a test switches it on, as the
        // two tests with 300 mails do.
        options->showPasswordProgress = false;
        program->StartProgram();
        ASSERT_FALSE(program->exitRequested());
        program->FinishStartup();
        options->showOptions();
    }
    void TearDown() override
    {
        // Tests that destroy the program themselves, or whose session has already ended, have
        // nothing left to close.
        if (program && program->session)
            program->CloseProgram();
    }

    // Finds a control by its object name. A missing one is reported by that name and returned as
    // null, and the callers use the pointer at once, so the names must match exactly.
    template <class W> W* control(const char* name) const
    {
        W* w = options->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { control<QAbstractButton>(name)->click(); }
    // Sends real key presses, so validators and edit signals act on every character as they do for
    // a user. Selecting everything first makes the typed text replace the old. If a key is
    // refused, the characters accepted before it remain.
    void type(const char* name, const QString& text)
    {
        QLineEdit* e = control<QLineEdit>(name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Returns the first node with this text in tree order, or null. The text depends on the
    // language in force, so after a change of language a node must be looked up again.
    QTreeWidgetItem* node(const QString& text) const
    {
        for (QTreeWidgetItemIterator it(options->tree()); *it; ++it)
            if ((*it)->text(0) == text)
                return *it;
        return nullptr;
    }
    // Each page sits in a scroll area of its own, so the name is taken from the widget inside it.
    QString shownPage() const
    {
        auto* scroll = qobject_cast<QScrollArea*>(options->pages()->currentWidget());
        return scroll && scroll->widget() ? scroll->widget()->objectName() : QString();
    }
    // Reads the profile's file afresh on each call, so the tests check what reached the disk and
    // not what the program holds in memory.
    ByteLines fileLines(const char* name) const
    {
        ByteLines lines;
        ReadLineFile(p.folder + QLatin1String(name), lines);
        return lines;
    }
    QStringList listItems(const char* name) const
    {
        QStringList items;
        QListWidget* l = control<QListWidget>(name);
        for (int i = 0; i < l->count(); ++i)
            items << l->item(i)->text();
        return items;
    }
};

}  // namespace

TEST_F(OptionsWindowTest, EveryNodeOpensItsPage)
{
    start();
    const struct {
        const char* node;
        const char* page;
    } nodes[] = {{"eMail", "TntTabSheet3"}, {"Checking", "TntTabSheet3"}, {"Editor", "TabSheet18"},
                 {"Attachments", "TabSheet17"}, {"Spam", "TabSheet5"}, {"Trusted addresss", "TabSheet13"},
                 {"General", "TabSheet19"}, {"Viewer", "TabSheet20"}, {"Notification", "TabSheet21"},
                 {"Database", "TabSheet22"}, {"Backup", "TabSheet25"}, {"Security", "TabSheet26"},
                 {"Proxy", "TabSheet7"}, {"Language", "TabSheet15"}, {"Templates", "TabSheet3"},
                 {"New mail", "TabSheet14"}, {"Reply", "TabSheet16"}, {"Forward", "TabSheet23"},
                 {"Reading confirmation", "TntTabSheet1"}, {"Commands", "TabSheet24"}};
    int count = 0;
    for (QTreeWidgetItemIterator it(options->tree()); *it; ++it)
        ++count;
    // The table above covers 20 of these 22 nodes. The count guards the shape of the tree, so
    // adding or losing a node fails here.
    EXPECT_EQ(count, 22);
    for (const auto& n : nodes) {
        QTreeWidgetItem* item = node(QString::fromLatin1(n.node));
        ASSERT_NE(item, nullptr) << n.node;
        options->tree()->setCurrentItem(item);
        EXPECT_EQ(shownPage(), QLatin1String(n.page)) << n.node;
    }
    // The roots hold their children and are open.
    EXPECT_EQ(options->tree()->topLevelItemCount(), 3);
    EXPECT_EQ(options->tree()->topLevelItem(1)->childCount(), 8);
    // The node may only unfold once pending events have run, so the check is repeated after
    // processing them.
    EXPECT_TRUE(options->tree()->topLevelItem(0)->isExpanded() || (QApplication::processEvents(), options->tree()->topLevelItem(0)->isExpanded()));
    // The commands page holds the placeholder help, read-only.
    auto* help = control<QPlainTextEdit>("Memo3");
    EXPECT_TRUE(help->isReadOnly());
    EXPECT_TRUE(help->toPlainText().startsWith(QStringLiteral("[%OwnName%] =  Account.UserName")));
}

// Every control of every page set, "Close" pressed: Setup.ini holds each value in its line. The
// proxy page and the window size are written at the close of the program.
TEST_F(OptionsWindowTest, EachPagesControlsAreSavedLineByLine)
{
    start();
    // line is the position in Setup.ini counted from 0, as in setup[it.key()] below.
    struct Flag {
        const char* control;
        int line;
    };
    // Each box flipped from its default.
    const Flag flags[] = {{"CheckBox9", 2},   {"CheckBox6", 4},   {"CheckBox4", 5},   {"CheckBox3", 8},
                          {"CheckBox8", 12},  {"CheckBox14", 15}, {"CheckBox29", 16}, {"CheckBox18", 19},
                          {"CheckBox21", 23}, {"CheckBox22", 24}, {"CheckBox25", 26}, {"CheckBox28", 28},
                          {"CheckBox16", 31}, {"CheckBox30", 37}, {"CheckBox31", 40}, {"CheckBox43", 54},
                          {"CheckBox33", 43}, {"CheckBox34", 44}, {"CheckBox35", 46}, {"CheckBox36", 47},
                          {"CheckBox38", 49}, {"CheckBox39", 50}, {"CheckBox42", 52}, {"CheckBox19", 53},
                          {"CheckBox1", 56},  {"CheckBox2", 58}};
    QMap<int, QByteArray> expected;
    for (const Flag& f : flags) {
        QCheckBox* box = control<QCheckBox>(f.control);
        // The new state is worked out before the click, so the table needs no default values: a
        // box that was ticked must be saved as "False".
        const bool to = !box->isChecked();
        box->click();
        expected[f.line] = to ? "True" : "False";
    }
    // Unzip is enabled once "Save attachments in a folder" is ticked.
    control<QCheckBox>("CheckBox32")->click();
    expected[41] = "True";
    type("Edit10", QStringLiteral("7"));
    expected[3] = "7";
    type("Edit36", QStringLiteral("4"));
    expected[34] = "4";
    type("Edit37", QStringLiteral("/usr/bin/mail reader"));
    expected[36] = "/usr/bin/mail reader";
    control<QSpinBox>("SpinEdit2")->setValue(12);
    expected[11] = "12";
    control<QSpinBox>("SpinEdit1")->setValue(10);
    expected[57] = "10";
    control<QSlider>("TrackBar1")->setValue(35);
    expected[42] = "35";
    control<RadioGroupBox>("RadioGroup3")->button(2)->click();
    expected[51] = "2";
    auto* fonts = control<QComboBox>("ComboBox16");
    ASSERT_GT(fonts->count(), 0);
    fonts->setCurrentIndex(fonts->count() - 1);
    // Setting the index from code does not emit activated, which Qt reserves for a choice made by
    // the user, so it is sent by hand.
    emit fonts->activated(fonts->count() - 1);
    expected[9] = fonts->currentText().toUtf8();
    // The picker's answer must be queued before the button is clicked, because the click asks for
    // it at once.
    dialogs.openFiles.push_back(p.home.file(QStringLiteral("ding.wav")));
    p.home.write(QStringLiteral("ding.wav"), "RIFF");
    click("SpeedButton2");
    expected[32] = p.home.file(QStringLiteral("ding.wav")).toUtf8();
    EXPECT_EQ(desktop.sound.openedPath, p.home.file(QStringLiteral("ding.wav")));
    EXPECT_EQ(dialogs.openFilters.value(0), QStringLiteral("Audio (*.mid *.wav *.mp3)"));
    // The proxy page.
    type("Edit18", QStringLiteral("socks.example.org"));
    type("Edit26", QStringLiteral("1080"));
    type("Edit27", QStringLiteral("in-user"));
    type("Edit28", QStringLiteral("in-s3cret"));
    control<QCheckBox>("CheckBox26")->click();
    type("Edit24", QStringLiteral("out.example.org"));
    type("Edit25", QStringLiteral("1081"));
    // No activated signal is sent for these two boxes, and their values must reach proxy.ini all
    // the same.
    control<QComboBox>("ComboBox9")->setCurrentIndex(3);
    control<QComboBox>("ComboBox4")->setCurrentIndex(1);

    click("BitBtn22");
    EXPECT_FALSE(options->isVisible());
    const ByteLines setup = fileLines("Setup.ini");
    // The size is asserted first because the loop indexes the lines directly.
    ASSERT_EQ(setup.size(), kSetupLines);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(setup[it.key()], it.value()) << "Setup.ini line " << it.key();
    // Line 25 is untouched by the window: no password, an empty line.
    EXPECT_TRUE(setup[25].isEmpty());

    // The close of the program writes proxy.ini and WindowState.dat.
    options->resize(900, 640);
    program->CloseProgram();
    const ByteLines proxy = fileLines("proxy.ini");
    ASSERT_EQ(proxy.size(), kProxyLines);
    EXPECT_EQ(proxy[0], "socks.example.org");
    EXPECT_EQ(proxy[1], "1080");
    // Both the user name and the password are stored encoded, so they are decoded before the
    // comparison.
    EXPECT_EQ(DecodeProxySecret(proxy[2]), "in-user");
    EXPECT_EQ(DecodeProxySecret(proxy[3]), "in-s3cret");
    EXPECT_FALSE(proxy[3].contains("s3cret"));  // scrambled on disk
    // proxy.ini writes its flags in lower case, unlike the True and False of Setup.ini.
    EXPECT_EQ(proxy[4], "true");
    EXPECT_EQ(proxy[5], "out.example.org");
    EXPECT_EQ(proxy[6], "1081");
    EXPECT_EQ(proxy[9], "false");
    EXPECT_EQ(proxy[10], "1");
    EXPECT_EQ(proxy[11], "3");
    const ByteLines state = fileLines("WindowState.dat");
    ASSERT_EQ(state.size(), kWindowStateLines);
    EXPECT_EQ(state[6], "900");   // the Options window's client width
    EXPECT_EQ(state[7], "640");   // and client height
    EXPECT_EQ(state[12], "900");  // the second block repeats the first
    EXPECT_EQ(state[13], "640");
}

TEST_F(OptionsWindowTest, NumberBoxesTakeOnlyNumbersAndDriveTheirTimers)
{
    start();
    QTimer* autoCheck = program->mainWindow()->autoCheckTimer();
    EXPECT_TRUE(autoCheck->isActive());
    // The box counts minutes and the timer milliseconds: 3 minutes are 180000 ms.
    EXPECT_EQ(autoCheck->interval(), 3 * 60000);

    type("Edit10", QStringLiteral("5"));
    EXPECT_EQ(autoCheck->interval(), 5 * 60000);
    EXPECT_TRUE(autoCheck->isActive());
    // An empty box is no number: the interval in force stays; letters are refused as typed.
    control<QLineEdit>("Edit10")->selectAll();
    QTest::keyClick(control<QLineEdit>("Edit10"), Qt::Key_Backspace);
    // Each letter is refused, so the box stays empty and the 5 minutes remain in force.
    type("Edit10", QStringLiteral("abc"));
    EXPECT_TRUE(control<QLineEdit>("Edit10")->text().isEmpty());
    EXPECT_EQ(program->settings.checkIntervalMinutes, 5);
    EXPECT_EQ(autoCheck->interval(), 5 * 60000);
    // Leaving the box shows the number in force again.
    emit control<QLineEdit>("Edit10")->editingFinished();
    EXPECT_EQ(control<QLineEdit>("Edit10")->text(), QStringLiteral("5"));
    // 0 minutes: no automatic check at all (never a timer of interval 0).
    type("Edit10", QStringLiteral("0"));
    EXPECT_FALSE(autoCheck->isActive());
    type("Edit10", QStringLiteral("2"));
    EXPECT_TRUE(autoCheck->isActive());
    EXPECT_EQ(autoCheck->interval(), 2 * 60000);
    // Too large for a timer: refused.
    type("Edit10", QStringLiteral("99999"));
    // The box takes four digits and refuses the fifth, which leaves 9999. That is 599940000 ms and
    // fits an int, while 99999 minutes would be 5999940000 ms and would not.
    EXPECT_EQ(program->settings.checkIntervalMinutes, 9999);

    QSignalSpy markRead(options, &OptionsWindow::markReadDelayChanged);
    type("Edit36", QStringLiteral("5"));
    type("Edit36", QStringLiteral("0"));
    type("Edit36", QStringLiteral("5"));
    type("Edit36", QStringLiteral("x"));
    // Each digit replaces the selected text in one key press and gives one signal. The refused "x"
    // gives none, so four entries make three signals. The 0 is announced as 1 ms.
    ASSERT_EQ(markRead.size(), 3);
    EXPECT_EQ(markRead[0][0].toInt(), 5000);
    EXPECT_EQ(markRead[1][0].toInt(), 1);
    EXPECT_EQ(markRead[2][0].toInt(), 5000);
    EXPECT_EQ(program->settings.secondsUntilRead, QByteArray("5"));
    // The message list's mark-as-read timer follows.
    EXPECT_EQ(program->mainWindow()->markAsReadTimer()->interval(), 5000);
    type("Edit36", QStringLiteral("0"));
    EXPECT_EQ(program->mainWindow()->markAsReadTimer()->interval(), 1);

    // A port box keeps its number while what is typed is none.
    type("Edit26", QStringLiteral("0"));
    // A 0 is not accepted as a port, so the setting keeps 110.
    EXPECT_EQ(program->proxy.incomingPort, QByteArray("110"));
}

TEST_F(OptionsWindowTest, ListsAreWrittenAtOnce)
{
    start();
    // Do-not-zip: "Add" asks for the extension.
    prompt.texts.push_back(QStringLiteral("ZIP"));
    prompt.texts.push_back(QStringLiteral("7Z"));
    QListWidget* zip = control<QListWidget>("ListBox4");
    options->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
    options->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
    EXPECT_EQ(prompt.inputs.value(0), QStringLiteral("Extension/Extension:/"));
    ByteLines doNotZip = fileLines("DoNotZip.dat");
    EXPECT_EQ(doNotZip.size(), BuiltInDoNotZipList().size() + 1);  // ".zip" was there, ".7z" is new
    EXPECT_EQ(doNotZip.front(), ".7z");
    // Del removes the selected entries.
    zip->clearSelection();
    // Takes the new .7z, which sorts first, and the entry after it. The list had one more than the
    // built-in ones, so it ends with one fewer.
    zip->item(0)->setSelected(true);
    zip->item(1)->setSelected(true);
    QTest::keyClick(zip, Qt::Key_Delete);
    doNotZip = fileLines("DoNotZip.dat");
    EXPECT_EQ(doNotZip.size(), BuiltInDoNotZipList().size() - 1);
    EXPECT_FALSE(doNotZip.contains(".7z"));
    EXPECT_EQ(listItems("ListBox4").size(), doNotZip.size());

    // Spam senders: lower case, sorted, each once.
    type("Edit17", QStringLiteral("Zed@Spam.example"));
    click("Button9");
    type("Edit17", QStringLiteral("adam@spam.example"));
    click("Button9");
    type("Edit17", QStringLiteral("ADAM@spam.example"));
    click("Button9");
    EXPECT_EQ(fileLines("SpamList.dat"), (ByteLines{"adam@spam.example", "zed@spam.example"}));
    EXPECT_EQ(listItems("ListBox3"), (QStringList{QStringLiteral("adam@spam.example"), QStringLiteral("zed@spam.example")}));

    // Spam words: Unicode lower case, as a UTF-16 file.
    control<QCheckBox>("CheckBox30")->setChecked(true);
    type("Edit19", QStringLiteral("GRATIS Übernachtung"));
    click("Button11");
    QStringList words;
    ASSERT_TRUE(ReadUnicodeLines(p.folder + QStringLiteral("SpamWords.dat"), words));
    EXPECT_EQ(words, QStringList{QStringLiteral("gratis übernachtung")});
    EXPECT_TRUE(p.home.read(QStringLiteral("Anna/SpamWords.dat")).startsWith("\xFF\xFE"));

    // Trusted addresses: the list of the check thread follows.
    type("TrustedAddressEdit", QStringLiteral("Friend@Example.org"));
    click("BitBtn17");
    EXPECT_EQ(fileLines("MList.dat"), ByteLines{"friend@example.org"});
    EXPECT_TRUE(program->session->lists().trustedSenderList.contains("friend@example.org"));
    QListWidget* trusted = control<QListWidget>("ListBox8");
    trusted->item(0)->setSelected(true);
    // A removal must reach both copies, the file and the session's list; otherwise the address
    // would still count as trusted until the next login.
    options->findChild<QAction*>(QStringLiteral("Delete1"))->trigger();
    EXPECT_TRUE(fileLines("MList.dat").isEmpty());
    EXPECT_FALSE(program->session->lists().trustedSenderList.contains("friend@example.org"));
}

TEST_F(OptionsWindowTest, TemplatesAreWrittenWhenTheyChange)
{
    start();
    // A mode template: written shortly after the change, and at the latest when the window closes.
    control<QPlainTextEdit>("Memo5")->setPlainText(QStringLiteral("Hello [%ReplyName%],\n\nRe: Grüße"));
    // Closing straight away leaves the delayed write no time to happen by itself, so this shows
    // that closing forces it.
    QTest::keyClick(options, Qt::Key_Escape);
    QStringList reply;
    ASSERT_TRUE(ReadUnicodeLines(p.folder + QStringLiteral("ReplyTemplate.dat"), reply));
    // The empty line in the middle is kept. The copy in memory is one text with \n, the file a
    // list of lines.
    EXPECT_EQ(reply, (QStringList{QStringLiteral("Hello [%ReplyName%],"), QString(), QStringLiteral("Re: Grüße")}));
    EXPECT_EQ(program->optionLists.replyTemplate, QStringLiteral("Hello [%ReplyName%],\n\nRe: Grüße"));

    // Named templates: save, show, delete.
    options->showOptions();
    // The ampersand is dropped when the template is saved, so file and list both show "Thanks".
    type("Edit11", QStringLiteral("Th&anks"));
    control<QPlainTextEdit>("Memo2")->setPlainText(QStringLiteral("Thank you!\n[%Signatur%]"));
    click("BitBtn8");
    // A template is stored as a marker line, its name and then its body, up to the next marker.
    EXPECT_EQ(fileLines("Template.dat"), (ByteLines{"$$$&New Template$$$$&", "Thanks", "Thank you!", "[%Signatur%]"}));
    EXPECT_EQ(listItems("ListBox2"), QStringList{QStringLiteral("Thanks")});
    EXPECT_TRUE(control<QLineEdit>("Edit11")->text().isEmpty());
    QListWidget* named = control<QListWidget>("ListBox2");
    named->setCurrentRow(0);
    // Selecting a template loads its name and body back into the edit fields, which were emptied
    // by the save.
    EXPECT_EQ(control<QLineEdit>("Edit11")->text(), QStringLiteral("Thanks"));
    EXPECT_EQ(control<QPlainTextEdit>("Memo2")->toPlainText(), QStringLiteral("Thank you!\n[%Signatur%]"));
    // Deletes the selected template. It was the only one, so the file is left without lines.
    click("BitBtn13");
    EXPECT_TRUE(fileLines("Template.dat").isEmpty());
    EXPECT_EQ(named->count(), 0);
}

TEST_F(OptionsWindowTest, DefaultUserBackupsAndLanguage)
{
    start();
    // The default user: "Bert" into AutoLogin.dat (no line end); the empty entry removes it.
    auto* users = control<QComboBox>("ComboBox7");
    // The empty entry, Anna and Bert.
    ASSERT_EQ(users->count(), 3);
    EXPECT_EQ(users->itemText(0), QString());
    users->setCurrentIndex(users->findText(QStringLiteral("Bert")));
    emit users->activated(users->currentIndex());
    EXPECT_EQ(p.home.read(QStringLiteral("AutoLogin.dat")), QByteArray("Bert"));
    options->showOptions();
    // Opening the window again must show the choice made before, not fall back to the empty entry.
    EXPECT_EQ(users->currentText(), QStringLiteral("Bert"));
    users->setCurrentIndex(0);
    emit users->activated(0);
    EXPECT_FALSE(QFileInfo::exists(p.home.file(QStringLiteral("AutoLogin.dat"))));

    // The manual backup: a folder named after the date, whatever separators the locale uses.
    options->today = [] { return QDate(2024, 3, 5); };
    options->backupLocale = QLocale(QStringLiteral("en_US"));
    click("Button13");
    EXPECT_TRUE(QFileInfo::exists(p.folder + QStringLiteral("3-5-24/Mail.dat")));
    EXPECT_TRUE(QFileInfo::exists(p.folder + QStringLiteral("3-5-24/MailHead.dat")));
    EXPECT_TRUE(QFileInfo::exists(p.folder + QStringLiteral("3-5-24/Contact.dat")));
    EXPECT_EQ(prompt.asked.value(prompt.asked.size() - 1), LanguageText(p.app, 602));
    // Into a chosen folder.
    dialogs.directories.push_back(p.home.file(QStringLiteral("stick")));
    click("Button14");
    // The copy in the chosen folder is compared with the live file byte for byte, not just looked
    // for.
    EXPECT_EQ(ReadFile(p.home.file(QStringLiteral("stick/Mail.dat"))), ReadFile(p.folder + QStringLiteral("Mail.dat")));
    // The schedule is written when it is chosen.
    control<RadioGroupBox>("RadioGroup4")->button(2)->click();
    control<QCheckBox>("CheckBox41")->click();
    const std::optional<BackupSettings> schedule = LoadBackupSettings(p.folder);
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->type, 2);
    EXPECT_TRUE(schedule->separateFolders);
    // The chosen type comes first and the separate folders flag third; both were written without
    // closing the window.
    EXPECT_EQ(fileLines("Backup.ini"), (ByteLines{"2", "-1", "True", "0"}));

    // A language chosen applies at once: the tree's node texts follow.
    auto* languages = control<RadioGroupBox>("RadioGroup1");
    EXPECT_EQ(languages->items(), (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English")}));
    // Deutsch comes first in the list. It is the file made in start(), whose only difference from
    // the English one is "Datenbank".
    languages->button(0)->click();
    EXPECT_EQ(program->settings.languageName, QByteArray("Deutsch"));
    EXPECT_NE(node(QStringLiteral("Datenbank")), nullptr);
    options->tree()->setCurrentItem(node(QStringLiteral("Datenbank")));
    EXPECT_EQ(shownPage(), QStringLiteral("TabSheet22"));
    // The backup type group was refilled and still shows the stored choice.
    EXPECT_EQ(control<RadioGroupBox>("RadioGroup4")->itemIndex(), 2);
}

TEST_F(OptionsWindowTest, DesktopIntegrationIntoTemporaryFolders)
{
    QTemporaryDir xdg;
    // Points the XDG folders at the temporary directory, so nothing is written to the real desktop
    // or menus. The destructor removes the variables even when an ASSERT leaves the test early. It
    // must be set up before start().
    struct Environment {
        explicit Environment(const QString& root)
        {
            qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        }
        ~Environment()
        {
            qunsetenv("XDG_DATA_HOME");
            qunsetenv("XDG_CONFIG_HOME");
        }
    } environment(xdg.path());
    QDir().mkpath(xdg.path() + "/config");
    QDir().mkpath(xdg.path() + "/Desktop");
    // This file tells programs where the desktop folder is. It has to exist before the program
    // looks for that folder, or the entry would not go to the temporary one.
    QFile dirs(xdg.path() + "/config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"" + QFile::encodeName(xdg.path()) + "/Desktop\"\n");
    dirs.close();
    start();
    click("Button2");
    click("Button15");
    click("Button8");
    click("Button7");
    control<QCheckBox>("CheckBox40")->click();
    // The prompt is used for failures, so an empty list means that all five actions went through.
    // Otherwise the messages are printed.
    EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join('\n').toStdString();
    const QString mailEntry = xdg.path() + "/data/applications/vexo-mail.desktop";
    const QString emlEntry = xdg.path() + "/data/applications/vexo-mail-eml.desktop";
    const QString autostart = xdg.path() + "/config/autostart/vexo-mail.desktop";
    const QString onDesktop = xdg.path() + "/Desktop/vexo-mail.desktop";
    for (const QString& f : {mailEntry, emlEntry, autostart, onDesktop}) {
        ASSERT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        // Runs the freedesktop validator over each written entry, so the tool must be installed
        // where the tests run.
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {f});
        ASSERT_TRUE(validate.waitForFinished(30000)) << "desktop-file-validate (package desktop-file-utils)";
        EXPECT_EQ(validate.exitCode(), 0) << f.toStdString() << validate.readAll().toStdString();
    }
    // %u passes a URL, as mailto: links need, and %f in the other entry passes the path of a file.
    EXPECT_TRUE(ReadFile(mailEntry).contains(QuoteExecArgument(QCoreApplication::applicationFilePath()).toUtf8() + " /m %u"));
    EXPECT_TRUE(ReadFile(emlEntry).contains(" %f"));
    for (const auto& [type, entry] : {std::pair{"x-scheme-handler/mailto", "vexo-mail.desktop"},
                                      std::pair{"message/rfc822", "vexo-mail-eml.desktop"}}) {
        QProcess query;
        // The system-wide folders are replaced by one that does not exist and the desktop session
        // variables are removed. The answer of xdg-mime then depends on the entries written here
        // and not on the machine's desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_DIRS", xdg.path() + "/none");
        env.insert("XDG_CONFIG_DIRS", xdg.path() + "/none");
        for (const char* session : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env.remove(session);
        query.setProcessEnvironment(env);
        query.start(QStringLiteral("xdg-mime"), {"query", "default", type});
        ASSERT_TRUE(query.waitForFinished(30000)) << "xdg-mime (package xdg-utils)";
        EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), QLatin1String(entry)) << type;
    }
    EXPECT_TRUE(control<QCheckBox>("CheckBox40")->isChecked());
    // The second click takes the autostart entry away again, and the box must follow what is on
    // disk.
    control<QCheckBox>("CheckBox40")->click();
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_FALSE(control<QCheckBox>("CheckBox40")->isChecked());

    // Targets that cannot be written: each fails on its own, all in one message, and the box
    // shows what holds.
    QFile::remove(xdg.path() + "/config/mimeapps.list");
    QDir(xdg.path() + "/config/autostart").removeRecursively();
    // An ordinary file now stands where the autostart folder has to be, so that folder cannot be
    // created.
    QFile blocker(xdg.path() + "/config/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkpath(xdg.path() + "/config/mimeapps.list/x");  // a folder where the file must go
    prompt.asked.clear();
    click("Button2");
    control<QCheckBox>("CheckBox40")->click();
    // One message for each click, however many targets failed behind it.
    ASSERT_EQ(prompt.asked.size(), 2);
    EXPECT_TRUE(prompt.asked[0].contains(QStringLiteral("mimeapps.list"))) << prompt.asked[0].toStdString();
    EXPECT_FALSE(control<QCheckBox>("CheckBox40")->isChecked());
}

TEST_F(OptionsWindowTest, EscapeClosesWithoutWritingAndTheChangeStays)
{
    start();
    // The bytes before the change, to show that Escape leaves the file exactly as it was.
    const QByteArray before = ReadFile(p.folder + QStringLiteral("Setup.ini"));
    control<QCheckBox>("CheckBox9")->click();
    QTest::keyClick(control<QCheckBox>("CheckBox9"), Qt::Key_Escape);
    EXPECT_FALSE(options->isVisible());
    EXPECT_EQ(ReadFile(p.folder + QStringLiteral("Setup.ini")), before);
    // The setting takes effect in memory with the click; only the file waits for the next save.
    EXPECT_FALSE(program->settings.quoteWholeMail);
    // The next save of the settings (the logout here) writes it.
    ASSERT_TRUE(program->Logout());
    EXPECT_EQ(fileLines("Setup.ini").value(2), QByteArray("False"));
}

TEST_F(OptionsWindowTest, ScanAndRepairAreRefusedWhileACheckRuns)
{
    start();
    {
        // Marks the store as busy for as long as this object lives. The braces end the run before
        // the scan is tried again below.
        MailStore::TransferRun check(*program->data->mailStore);
        click("Button3");
        click("Button4");
        click("Button12");
    }
    ASSERT_EQ(prompt.asked.size(), 3);
    // All three actions, the change of password among them, must be refused with the same message
    // text 34.
    for (const QString& text : prompt.asked)
        EXPECT_EQ(text, p.app.messageTexts.value(34));
    EXPECT_TRUE(program->mainWindow()->autoCheckTimer()->isActive());  // enabled again afterwards
    prompt.asked.clear();
    click("Button3");
    EXPECT_EQ(prompt.asked, QStringList{LanguageText(p.app, 603)});
}

TEST_F(OptionsWindowTest, ThePasswordIsSetFromTheWindowAndAskedAtTheNextLogin)
{
    start(QByteArray(), 300, 20);
    options->showPasswordProgress = true;  // the worker and the progress window, offscreen
    auto* box = control<QCheckBox>("CheckBox11");
    auto* edit = control<QLineEdit>("Edit22");
    EXPECT_FALSE(box->isChecked());
    // The box for the password can be used only after CheckBox11 has been ticked, which is why the
    // click comes before the typing.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    box->click();
    type("Edit22", QStringLiteral("Geheim 123"));
    click("Button12");
    // The expected text is spelled as the program shows it; the comparison is exact.
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("Encypted")});
    EXPECT_EQ(program->session->programPassword(), QByteArray("Geheim 123"));
    // The box never shows the password in force.
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(CheckStartPassword(fileLines("Setup.ini").value(25), "Geheim 123"));

    // The next login asks for it; the old (empty) one is wrong now.
    password = "Geheim 123";
    // Logout is followed by a new login through the hook, which is why a session exists again
    // right after it.
    ASSERT_TRUE(program->Logout());
    ASSERT_TRUE(program->session);
    EXPECT_EQ(program->session->programPassword(), QByteArray("Geheim 123"));
    EXPECT_TRUE(control<QCheckBox>("CheckBox11")->isChecked());
    EXPECT_TRUE(control<QLineEdit>("Edit22")->text().isEmpty());
    program->CloseProgram();
    // The program is gone before the profile is opened again, so what is read comes from disk.
    program.reset();
    ProfileFixture::Login again = p.open("Geheim 123");
    p.expectEverythingReadable(again);
    // A profile that had no password must now refuse the empty one.
    EXPECT_EQ(p.open(QByteArray()).result.outcome, OpenUserDataResult::Outcome::WrongPassword);
}

// The worker is held once Mail.new is written: meanwhile the window's timers run, the progress
// window shows how far the body file has come, and no window can be closed (the main window's
// close would end the login under the worker), nor the progress window put away with Escape.
TEST_F(OptionsWindowTest, APasswordChangeShowsItsProgressWhileTheWindowsStayResponsive)
{
    start(QByteArray(), 300, 20);
    options->showPasswordProgress = true;
    // Both flags are shared between the worker, which runs the observer, and the window's thread,
    // where the timer runs; hence the atomics.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    MailStoreRewrite::setCommitObserver([&](MailStoreRewrite::CommitStep step) {
        if (step != MailStoreRewrite::CommitStep::BodyWritten)
            return;
        // Tells the timer that the worker now waits. The wait lasts at most 4000 times 5 ms, about
        // 20 seconds, so if the progress window never shows, the test fails instead of hanging.
        held = true;
        for (int i = 0; i < 4000 && !release; ++i)
            QThread::msleep(5);
    });
    int ticksWhileHeld = 0;
    int shownValue = -1;
    bool mainWindowClosed = true;
    bool progressStayed = false;
    QTimer watch;
    watch.setInterval(20);
    // Runs inside the password change, whose event loop must keep going for it to fire at all. It
    // waits for 30 ticks of 20 ms, about 0.6 seconds, and a visible progress window, makes its
    // checks once and then lets the worker go.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!held || release)
            return;
        ++ticksWhileHeld;
        auto* progress = options->findChild<QProgressDialog*>(QStringLiteral("PasswordProgress"));
        if (!progress || !progress->isVisible() || ticksWhileHeld < 30)
            return;
        shownValue = progress->value();
        if (const QString folder = qEnvironmentVariable("VEXO_OPTIONS_SCREENSHOTS"); !folder.isEmpty())
            progress->grab().save(folder + QStringLiteral("/password-progress.png"));
        // close() returns false when the window refuses, and that is the result wanted while the
        // worker is busy.
        mainWindowClosed = program->mainWindow()->close();
        QTest::keyClick(progress, Qt::Key_Escape);
        progressStayed = progress->isVisible();
        // Set last, so every check above is made while the worker is still held.
        release = true;
    });
    watch.start();
    control<QCheckBox>("CheckBox11")->click();
    type("Edit22", QStringLiteral("Langsam"));
    click("Button12");
    // The observer refers to local variables of this test, so it has to be taken out before they
    // go.
    MailStoreRewrite::setCommitObserver(nullptr);
    watch.stop();

    EXPECT_TRUE(release) << "the progress window never showed while the store was re-keyed";
    EXPECT_GE(ticksWhileHeld, 30);
    // Mail.new is complete when the worker is held.
    EXPECT_GE(shownValue, 900);
    // Below 1000 because the change is not finished while the worker is held: the later commit
    // steps are still to come.
    EXPECT_LT(shownValue, 1000);
    EXPECT_FALSE(mainWindowClosed);
    EXPECT_TRUE(progressStayed);
    EXPECT_TRUE(program->session);
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("Encypted")});
    // The progress window must be gone from the options window afterwards, not merely hidden.
    EXPECT_FALSE(options->findChild<QProgressDialog*>(QStringLiteral("PasswordProgress")));
    // Closing works again afterwards.
    program->CloseProgram();
    program.reset();
    ProfileFixture::Login again = p.open("Langsam");
    p.expectEverythingReadable(again);
}

TEST_F(OptionsWindowTest, ThePasswordIsRemovedAndAnEmptyBoxChangesNothing)
{
    start("alt", 40, 5);
    // Kept to show that the unchanged case does not rewrite the store: re-encrypting the mails
    // would alter these bytes.
    const QByteArray body = ReadFile(p.folder + QStringLiteral("Mail.dat"));
    // Ticked with nothing typed: no change, no message.
    click("Button12");
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_EQ(ReadFile(p.folder + QStringLiteral("Mail.dat")), body);
    // The profile has a password, so the box starts ticked and this click clears it. Button12 then
    // removes the password.
    control<QCheckBox>("CheckBox11")->click();
    click("Button12");
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("Decypted")});
    EXPECT_TRUE(fileLines("Setup.ini").value(25).isEmpty());
    program->CloseProgram();
    program.reset();
    ProfileFixture::Login again = p.open(QByteArray());
    p.expectEverythingReadable(again);
}

// VEXO_OPTIONS_SCREENSHOTS=<folder>: every page with realistic data, as PNG files (run under
// Xvfb with QT_QPA_PLATFORM=xcb to see the desktop's rendering).
TEST_F(OptionsWindowTest, Screenshots)
{
    // Without the variable the test is skipped, so a normal run writes no pictures.
    const QString folder = qEnvironmentVariable("VEXO_OPTIONS_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VEXO_OPTIONS_SCREENSHOTS";
    start("pw");
    QDir().mkpath(folder);
    InstallIconTheme();
    LoadButtonGlyphs(program->windows);
    // The sample data is put straight into the program's memory. The controls show it only after
    // the two load calls further down, so those must come last.
    for (const char* spam : {"offers@cheap.example", "win@lottery.example", "noreply@pharma.example"})
        AddAddress(program->optionLists.spamSenders, spam);
    for (const char* trusted : {"anna.meier@example.org", "team@work.example", "newsletter@club.example"})
        AddAddress(program->optionLists.trustedSenders, trusted);
    program->optionLists.spamWords = {QStringLiteral("lottery"), QStringLiteral("cheap pills"), QStringLiteral("winner")};
    // Two templates in the stored form: a marker line, the name, then the body.
    program->data->templateList = {"$$$&New Template$$$$&", "Thanks", "Thank you for your mail.",
                                   "$$$&New Template$$$$&", "Out of office", "I am away until Monday."};
    program->proxy.incomingHost = "socks.example.org";
    program->proxy.incomingPort = "1080";
    program->proxy.incomingSocksVersion = 3;
    program->proxy.outgoingSocksVersion = 0;
    program->settings.useProxy = true;
    program->optionLists.newTemplate = QStringLiteral("Hello,\n\n\n[%Signatur%]");
    options->LoadOptionLists();
    options->LoadSettings();
    options->resize(820, 580);
    options->show();
    int n = 0;
    // n advances with the node, so the files are numbered from 00 in tree order and sort that way
    // in the folder.
    for (QTreeWidgetItemIterator it(options->tree()); *it; ++it, ++n) {
        options->tree()->setCurrentItem(*it);
        QApplication::processEvents();
        // Gives the page time to be laid out and painted before it is grabbed.
        QTest::qWait(50);
        const QString name = QStringLiteral("%1/%2-%3.png").arg(folder).arg(n, 2, 10, QLatin1Char('0')).arg((*it)->text(0));
        options->grab().save(name);
    }
}
