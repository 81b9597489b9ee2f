// The window-text table, the built-in English and the language file's name.
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "mainwindow/texts/window_texts.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// The line at index n reads "Ln", counted from "L0", so a text that comes out of the table tells
// which line it was taken from.
QStringList NumberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("L%1").arg(i);
    return lines;
}

}  // namespace

TEST(BuiltInEnglish, ShipsEveryLineAndTheQuotedTexts)
{
    // The shipped file and the compiled-in copy are the same 805 lines.
    const QStringList& english = BuiltInEnglishLines();
    ASSERT_EQ(english.size(), kLanguageLineCount);
    const std::optional<QStringList> shipped =
        ReadLanguageFile(QStringLiteral(VEXO_SOURCE_DIR "/resources/Languages/English.txt"));
    // Stops here when the file cannot be read, as the next line dereferences the optional.
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(*shipped, english);

    // Texts other parts of the program quote, at their lines.
    const QStringList messages = EnglishMessageTexts();
    const QStringList tips = EnglishTipTexts();
    for (int i = 0; i < kMessageTextCount; ++i)
        EXPECT_EQ(english[kFirstMessageTextLine + i], messages[i]) << i;
    for (int i = 0; i < kTipTextCount; ++i)
        EXPECT_EQ(english[kFirstTipTextLine + i], tips[i]) << i;
    EXPECT_EQ(english[161], QStringLiteral("Vexo-Mail tips"));
    EXPECT_EQ(english[630], QStringLiteral("Save the password for this session."));
    EXPECT_EQ(english[397], QStringLiteral("From"));

    // Every line a window row or an item list uses has a text.
    for (TextGroup group : {TextGroup::Windows, TextGroup::Viewer, TextGroup::Editor, TextGroup::PasswordForm})
        for (const WindowTextRow& row : WindowTextRows(group))
            EXPECT_FALSE(english[row.line].isEmpty()) << row.line << " " << row.window << "." << row.control;
    // Nodes and their children hold line numbers, not texts, so a blank line in the file would
    // give a tree entry without a caption.
    for (const OptionsTreeNode& node : OptionsTreeLayout()) {
        EXPECT_FALSE(english[node.line].isEmpty());
        for (int child : node.children)
            EXPECT_FALSE(english[child].isEmpty()) << child;
    }
}

TEST(WindowTextTable, RowsAndGroups)
{
    const QStringList lines = NumberedLines(kLanguageLineCount);
    struct Case { int line; const char* window; const char* control; TextTarget target; int index; const char* text; };
    // The first five fields pick out one row of the table, the last is the text RowText must give
    // for it. `index` counts columns or items and is -1 for targets that have neither.
    const Case cases[] = {
        {145, "Form1", "Deleteallemals1", TextTarget::Caption, -1, "L145"},
        {652, "Form1", "ListView3", TextTarget::Column, 9, "L652"},
        {460, "Form5", "ListView1", TextTarget::ColumnDropLast, 2, "L46"},  // the line without its last character
        {183, "Form1", "ToolButton14", TextTarget::Hint, -1, "L183"},
        {285, "Form2", "", TextTarget::WindowCaption, -1, "L285"},
        {730, "Form2", "RadioGroup3", TextTarget::Item, 2, "L730"},
    };
    for (const Case& c : cases) {
        bool found = false;
        for (const WindowTextRow& row : WindowTextRows(TextGroup::Windows)) {
            // The names are compared by content through QLatin1String; two const char* would only
            // have their addresses compared.
            if (row.line == c.line && QLatin1String(row.window) == QLatin1String(c.window)
                && QLatin1String(row.control) == QLatin1String(c.control) && row.target == c.target && row.index == c.index) {
                // The search goes on after a match, so a row entered twice has its text checked
                // both times.
                found = true;
                EXPECT_EQ(RowText(row, lines), QString::fromLatin1(c.text));
            }
        }
        EXPECT_TRUE(found) << c.line;
    }
    auto hasLine = [](TextGroup group, int line) {
        for (const WindowTextRow& row : WindowTextRows(group))
            if (row.line == line)
                return true;
        return false;
    };
    EXPECT_TRUE(hasLine(TextGroup::Editor, 42));
    EXPECT_FALSE(hasLine(TextGroup::AllEditors, 42));
    EXPECT_TRUE(hasLine(TextGroup::AllEditors, 705));
    EXPECT_FALSE(hasLine(TextGroup::StartupEditor, 705));
    EXPECT_FALSE(hasLine(TextGroup::StartupEditor, 802));

    // The Options tree: 22 nodes in three groups.
    int nodes = 0;
    // The layout is two levels deep, since children are plain line numbers: each node counts as 1
    // plus its children.
    for (const OptionsTreeNode& node : OptionsTreeLayout())
        nodes += 1 + int(node.children.size());
    EXPECT_EQ(nodes, 22);

    // Item lists: the rule editor's condition and action boxes take the sixteen and ten texts.
    for (const ItemListRow& row : ItemListRows()) {
        const QStringList texts = ItemListTexts(row, lines);
        if (row.source == ItemSource::FilterConditions) {
            // An assertion, because index 3 is read next.
            ASSERT_EQ(texts.size(), 16);
            EXPECT_EQ(texts[3], QStringLiteral("L699"));
        }
        if (row.source == ItemSource::FilterActions)
            EXPECT_EQ(texts.size(), 10);
    }
}

TEST(WindowTextTable, ShortFileKeepsEnglish)
{
    const QStringList shortFile = NumberedLines(100);
    EXPECT_EQ(LanguageLine(shortFile, 99), QStringLiteral("L99"));
    EXPECT_EQ(LanguageLine(shortFile, 161), QStringLiteral("Vexo-Mail tips"));
    EXPECT_EQ(LanguageLine(shortFile, 900), QString());

    // The message texts: lines 65 to 99 from the file, the rest and every tip stay English.
    AppState app;
    // The English texts go in first and the file's lines are laid over them, so what the file
    // lacks stays English.
    InitMessageTexts(app);
    ApplyLanguageMessageTexts(app, shortFile);
    ASSERT_EQ(app.messageTexts.size(), kMessageTextCount);
    ASSERT_EQ(app.tipTexts.size(), kTipTextCount);
    EXPECT_EQ(app.messageTexts[0], QStringLiteral("L65"));
    EXPECT_EQ(app.messageTexts[34], QStringLiteral("L99"));
    EXPECT_EQ(app.messageTexts[35], EnglishMessageTexts()[35]);
    EXPECT_EQ(app.tipTexts, EnglishTipTexts());

    // With no language loaded, a line asked for without a fallback is the English one.
    EXPECT_EQ(LanguageText(app, 651), BuiltInEnglishLine(651));
    // A fallback passed by the caller goes before the built-in English.
    EXPECT_EQ(LanguageText(app, 651, QStringLiteral("x")), QStringLiteral("x"));
}

TEST(LanguageFiles, OnlyNamesOfFilesInTheLanguagesFolder)
{
    test::ScratchHome home;
    QDir().mkpath(home.file(QStringLiteral("prog/Languages")));
    home.write(QStringLiteral("prog/Languages/Deutsch.txt"), "x\r\n");
    home.write(QStringLiteral("prog/Languages/notes.dat"), "x");
    // This file exists one folder above Languages, so "../Secret" below cannot come out empty
    // merely because nothing is there.
    home.write(QStringLiteral("prog/Secret.txt"), "x");
    const QString prog = home.file(QStringLiteral("prog"));
    EXPECT_EQ(LanguageFilePath(prog, QStringLiteral("Deutsch")), prog + QStringLiteral("/Languages/Deutsch.txt"));
    // "notes" has a file in the folder, but with the extension .dat; only .txt files count as
    // languages.
    for (const char* bad : {"", "../Secret", "..", ".", "Missing", "/etc/passwd", "sub/Deutsch", "..\\Secret", "notes"})
        EXPECT_TRUE(LanguageFilePath(prog, QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_EQ(AvailableLanguages(prog), QStringList{QStringLiteral("Deutsch")});
}

TEST(LanguageFiles, EncodingsByByteOrderMark)
{
    test::ScratchHome home;
    // The last line has no line end and must be read all the same.
    const QString text = QStringLiteral("Größe\r\nzwei\nendé");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (QChar c : text) {
        // Each UTF-16 unit goes out low byte first in one file and high byte first in the other: ö
        // (U+00F6) becomes F6 00 and 00 F6.
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    home.write(QStringLiteral("a.txt"), "\xEF\xBB\xBF" + text.toUtf8());
    home.write(QStringLiteral("b.txt"), utf16le);
    home.write(QStringLiteral("c.txt"), utf16be);
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and "e" is one.
    home.write(QStringLiteral("d.txt"), "Gr\xF6\xDF" "e\r\nzwei\nend\xE9");  // no mark: ANSI
    const QStringList expected = {QStringLiteral("Größe"), QStringLiteral("zwei"), QStringLiteral("endé")};
    // value_or turns an unreadable file into an empty list, which fails the comparison under the
    // file's name while the loop goes on to the others.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_EQ(ReadLanguageFile(home.file(QString::fromLatin1(name))).value_or(QStringList()), expected) << name;
}
