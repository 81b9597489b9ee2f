// The window texts reach every window that exists, by objectName.
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "mainwindow/texts/window_texts.h"
#include "support/recording_desktop.h"
#include "support/test_paths.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"
#include "ui/widgets/radio_group.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Every window the program makes at start-up, as far as it is built.
struct AllWindows {
    // Members are destroyed in reverse order, so program goes first, while the app state, the
    // desktop and the scratch folder it was built with still exist. Keep program last.
    test::ScratchHome home;
    AppState app;
    test::RecordingDesktop desktop;
    std::unique_ptr<Program> program;

    // The order matters: Program takes app in its constructor, so the program folder is set and
    // its Languages folder made beforehand, and windows can be created only once the program
    // exists.
    AllWindows()
    {
        app.programFolder = home.file(QStringLiteral("program"));
        QDir().mkpath(app.programFolder + QStringLiteral("/Languages"));
        program = std::make_unique<Program>(app, desktop.services());
        // The windows of the text table plus seven names added by hand. createWindow's result is
        // not looked at here, so a name that yields no window shows up later as a null from
        // window().
        QStringList names = WindowsInTable();
        names << QStringLiteral("Form3") << QStringLiteral("Form13") << QStringLiteral("Form14") << QStringLiteral("Form26")
              << QStringLiteral("Form8") << QStringLiteral("InfoForm") << QStringLiteral("MInfo");
        for (const QString& name : names)
            program->createWindow(name);
    }

    // Line i, counted from 0, holds "L" and its own number, so an expected text such as "L145"
    // tells which line of the file a control was given.
    void writeLanguage(const QString& name, int lines)
    {
        QByteArray text = "\xEF\xBB\xBF";
        for (int i = 0; i < lines; ++i)
            text += "L" + QByteArray::number(i) + "\r\n";
        home.write(QStringLiteral("program/Languages/") + name + QStringLiteral(".txt"), text);
    }
    // Null when no such window was made. Tests that go on to use the result without a check rely
    // on the window being there.
    QWidget* window(const char* name) const { return program->windows.find(QString::fromLatin1(name)); }
};

QString ActionText(QWidget* window, const char* name)
{
    if (auto* menu = window->findChild<QMenu*>(QString::fromLatin1(name)))
        return menu->title();
    auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
    return action ? action->text() : QStringLiteral("<none>");
}

}  // namespace

TEST(WindowTexts, EveryRowFindsItsControlInEveryWindowThatExists)
{
    AllWindows all;
    // Counts the windows really looked at. Without it the test would pass even if every window
    // were skipped.
    int windowsChecked = 0;
    for (const QString& name : WindowsInTable()) {
        QWidget* window = all.program->windows.find(name);
        if (!window)
            continue;  // this window comes with later work
        ++windowsChecked;
        // The tables hold the rows of all windows together, so each pass picks out those of the
        // current window. The texts passed are empty; what counts here is the return value.
        for (TextGroup group : {TextGroup::Windows, TextGroup::PasswordForm})
            for (const WindowTextRow& row : WindowTextRows(group))
                if (name == QLatin1String(row.window))
                    EXPECT_TRUE(ApplyTextRow(window, row, {}))
                        << row.window << "." << row.control << " line " << row.line;
        // Item lists have a table and an apply function of their own, so they need a separate
        // pass.
        for (const ItemListRow& row : ItemListRows())
            if (name == QLatin1String(row.window))
                EXPECT_TRUE(ApplyItemList(window, row, {})) << row.window << "." << row.control;
    }
    EXPECT_GE(windowsChecked, 6);  // at least the windows of the start-up frame are there
    // The viewer and editor rows, for those windows once they are made.
    for (const char* name : {"VViewer", "VEditor"})
        if (QWidget* window = all.window(name))
            for (TextGroup group : {TextGroup::Viewer, TextGroup::Editor})
                for (const WindowTextRow& row : WindowTextRows(group))
                    if (QLatin1String(name) == QLatin1String(row.window))
                        EXPECT_TRUE(ApplyTextRow(window, row, {})) << name << "." << row.control;
}

TEST(WindowTexts, ALanguageFileReachesTheControls)
{
    AllWindows all;
    // A file of full length, so that no text expected below can come from the built-in English.
    all.writeLanguage(QStringLiteral("Test"), kLanguageLineCount);
    ASSERT_TRUE(all.program->texts.LoadLanguage(QStringLiteral("Test")));
    QWidget* main = all.window("Form1");
    EXPECT_EQ(ActionText(main, "Deleteallemals1"), QStringLiteral("L145"));
    EXPECT_EQ(ActionText(main, "File2"), QStringLiteral("L508"));
    EXPECT_EQ(main->findChild<QToolButton*>(QStringLiteral("ToolButton14"))->toolTip(), QStringLiteral("L183"));
    auto* list = main->findChild<QTreeView*>(QStringLiteral("ListView3"));
    EXPECT_EQ(list->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("L652"));
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("L704"));
    EXPECT_EQ(all.window("Form7")->findChild<QCheckBox*>(QStringLiteral("CheckBox5"))->text(), QStringLiteral("L148"));
    EXPECT_EQ(all.window("Form7")->windowTitle(), QStringLiteral("L288"));
    EXPECT_EQ(all.window("Form21")->windowTitle(), QStringLiteral("L161"));
    // The password form takes its own lines after the general ones.
    EXPECT_EQ(all.window("Form6")->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->text(), QStringLiteral("L630"));
    EXPECT_EQ(all.window("Form6")->windowTitle(), QStringLiteral("L631"));
    // Loading a language fills the app state as well as the widgets: the question caption, the
    // message texts and the tip texts are checked from here on.
    EXPECT_EQ(all.app.questionCaption, QStringLiteral("L761"));
    // The size is asserted first because front() on an empty list is undefined; the same goes for
    // back() on the tips below.
    ASSERT_EQ(all.app.messageTexts.size(), kMessageTextCount);
    EXPECT_EQ(all.app.messageTexts.front(), QStringLiteral("L65"));
    ASSERT_EQ(all.app.tipTexts.size(), kTipTextCount);
    EXPECT_EQ(all.app.tipTexts.back(), QStringLiteral("L143"));

    // Another language after it: every text follows, none is left over.
    all.writeLanguage(QStringLiteral("Other"), kLanguageLineCount);
    // The file is read back and one line swapped, so it differs from the first language in that
    // text alone. The line end in the pattern makes it match a whole line ending, not the start of
    // a longer number.
    QByteArray other = test::ReadFile(all.home.file(QStringLiteral("program/Languages/Other.txt")));
    other.replace("L145\r\n", "Alle löschen\r\n");
    all.home.write(QStringLiteral("program/Languages/Other.txt"), other);
    ASSERT_TRUE(all.program->texts.LoadLanguage(QStringLiteral("Other")));
    EXPECT_EQ(ActionText(main, "Deleteallemals1"), QStringLiteral("Alle löschen"));
}

TEST(WindowTexts, ShortOrMissingFilesKeepEnglish)
{
    AllWindows all;
    // The built-in English from the start.
    QWidget* folder = all.window("Form7");
    // No language has been loaded yet, so these texts come from creating the windows alone.
    EXPECT_EQ(folder->findChild<QCheckBox*>(QStringLiteral("CheckBox5"))->text(), QStringLiteral("Allow to open attachments"));
    EXPECT_EQ(ActionText(all.window("Form1"), "Logout1"), QStringLiteral("Logout"));

    // A file of 150 lines: its lines where it has them, English for the rest; the tables stay full.
    all.writeLanguage(QStringLiteral("Short"), 150);
    ASSERT_TRUE(all.program->texts.LoadLanguage(QStringLiteral("Short")));
    EXPECT_EQ(ActionText(all.window("Form1"), "Deleteallemals1"), QStringLiteral("L145"));
    EXPECT_EQ(folder->findChild<QCheckBox*>(QStringLiteral("CheckBox6"))->text(), QStringLiteral("Allow to open urls"));
    // The tables keep their full size, so an index that is valid with a complete file stays valid
    // with a short one.
    EXPECT_EQ(all.app.tipTexts.size(), kTipTextCount);
    EXPECT_EQ(all.app.messageTexts.size(), kMessageTextCount);
    EXPECT_EQ(all.app.questionCaption, QStringLiteral("Question"));

    // A name that names no file of the folder, or walks out of it, changes nothing.
    all.home.write(QStringLiteral("Evil.txt"), "X\r\n");
    // Taken after the short file was loaded: a refused name must leave that language in place, not
    // fall back to English.
    const QStringList before = all.app.languageTexts;
    // Seen from program/Languages, "../../Evil" leads to the Evil.txt just written in the scratch
    // home. That file exists, so the name has to be refused for leaving the folder, not for want
    // of a file.
    for (const char* name : {"Missing", "../Evil", "../../Evil"})
        EXPECT_FALSE(all.program->texts.LoadLanguage(QString::fromLatin1(name))) << name;
    EXPECT_EQ(all.app.languageTexts, before);
    EXPECT_EQ(ActionText(all.window("Form1"), "Deleteallemals1"), QStringLiteral("L145"));
}

TEST(WindowTexts, InterfaceFontAndOptionsTreeAndItemLists)
{
    AllWindows all;
    all.program->texts.SetInterfaceFont(QStringLiteral("DejaVu Serif"));
    // QFont::family() gives the family that was asked for, so the comparison holds even where that
    // font is not installed.
    for (QWidget* window : all.program->windows.windows())
        EXPECT_EQ(window->font().family(), QStringLiteral("DejaVu Serif")) << window->objectName().toStdString();
    // A control with a font of its own takes the family too.
    EXPECT_EQ(all.window("InfoForm")->findChild<QWidget*>(QStringLiteral("Label5"))->font().family(), QStringLiteral("DejaVu Serif"));
    all.program->texts.SetInterfaceFont(QString());  // an empty name does nothing
    EXPECT_EQ(all.program->texts.interfaceFontName(), QStringLiteral("DejaVu Serif"));

    // The Options tree and the item lists, when their windows exist.
    if (QWidget* options = all.window("Form2")) {
        // Applied twice on purpose: if the tree were added to instead of being refilled or
        // relabelled, the node count below would grow with the second call.
        all.program->texts.ApplyLanguage();
        all.program->texts.ApplyLanguage();
        auto* tree = options->findChild<QTreeView*>(QStringLiteral("TreeView1"));
        ASSERT_NE(tree, nullptr);
        int nodes = 0;
        // Counts each top node and its direct children; anything deeper would not be counted.
        for (int top = 0; top < tree->model()->rowCount(); ++top)
            nodes += 1 + tree->model()->rowCount(tree->model()->index(top, 0));
        EXPECT_EQ(nodes, 22);
    }
}
