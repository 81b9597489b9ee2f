/*
 * Checks the built-in English texts and their replacement from a language file. Texts are found by
 * position: message and tip tables are filled from fixed line numbers, and the filter texts look
 * their line up in the loaded language table. A shifted line would therefore show a wrong text
 * without any error, which is why the tests use lines that carry their own number. A missing line
 * falls back to English, whereas an empty one counts as a text.
 */
#include "core/base/linefile.h"
#include "core/state/app_state.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"

#include "support/test_paths.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vexo;
using vexo::test::ScratchHome;

TEST(MessageTexts, EnglishTablesAsShipped)
{
    AppState app;
    InitMessageTexts(app);
    // These stop the test on a wrong size, since the fixed indexes below would otherwise reach
    // past the end of a list.
    ASSERT_EQ(app.messageTexts.size(), 46);
    ASSERT_EQ(app.tipTexts.size(), 33);
    EXPECT_EQ(app.messageTexts[0], QStringLiteral("Printing not possible"));
    EXPECT_EQ(app.messageTexts[5], QStringLiteral("Unauthorized access with "));   // trailing blank kept
    EXPECT_EQ(app.messageTexts[15], QStringLiteral(" already exists"));
    EXPECT_EQ(app.messageTexts[24], QStringLiteral("The author of this message would like a confimation. To you want to send one?"));
    EXPECT_EQ(app.messageTexts[34], QStringLiteral("You are sending/checking eMails. Please try later"));
    EXPECT_EQ(app.messageTexts[40], QStringLiteral("Could not set recievers"));
    EXPECT_EQ(app.messageTexts[45], QStringLiteral("Could not disconnect from server"));
    EXPECT_EQ(app.tipTexts[0], QStringLiteral("eMails can be deleted completely by pressing Strg-Entf."));
    EXPECT_TRUE(app.tipTexts[7].contains(QStringLiteral("as \"sam\" and")));
    EXPECT_TRUE(app.tipTexts[32].endsWith(QStringLiteral("main application folder of Vexo-Mail.")));
}

TEST(MessageTexts, LanguageLinesReplaceTablesAndCaption)
{
    AppState app;
    InitMessageTexts(app);
    EXPECT_TRUE(app.questionCaption.isEmpty());
    QStringList lines;
    // 800 lines reach past the highest line read here, the caption at 761.
    for (int i = 0; i < 800; ++i)
        lines.append(QStringLiteral("L%1").arg(i));
    ApplyLanguageMessageTexts(app, lines);
    EXPECT_EQ(app.messageTexts.size(), 46);
    EXPECT_EQ(app.messageTexts[0], QStringLiteral("L65"));
    EXPECT_EQ(app.messageTexts[45], QStringLiteral("L110"));
    EXPECT_EQ(app.tipTexts.size(), 33);
    EXPECT_EQ(app.tipTexts[32], QStringLiteral("L143"));
    EXPECT_EQ(app.questionCaption, QStringLiteral("L761"));

    // A short file: the texts it lacks keep the English ones; the tables never end up short.
    ApplyLanguageMessageTexts(app, lines.mid(0, 70));
    // The 70 lines are L0 to L69. Message 4 is the last one they cover; message 5 would need L70
    // and returns to English, not to the text of the language applied before.
    EXPECT_EQ(app.messageTexts[4], QStringLiteral("L69"));
    EXPECT_EQ(app.messageTexts[5], QStringLiteral("Unauthorized access with "));
    EXPECT_EQ(app.messageTexts.size(), 46);
    EXPECT_EQ(app.tipTexts, EnglishTipTexts());
    EXPECT_EQ(app.questionCaption, QStringLiteral("L761"));
    EXPECT_TRUE(InformationCaption().isEmpty());

    // Lines that are there but empty give empty texts.
    QStringList blank(800);
    ApplyLanguageMessageTexts(app, blank);
    EXPECT_TRUE(app.messageTexts[28].isEmpty());
    EXPECT_EQ(app.messageTexts.size(), 46);
    EXPECT_TRUE(app.questionCaption.isEmpty());
}

TEST(LanguageTexts, EnglishFileLoadedByItsByteOrderMark)
{
    ScratchHome home;
    AppState app;
    app.programFolder = home.path();
    // A missing file is reported by the return value and leaves the table empty.
    EXPECT_FALSE(LoadEnglishLanguageTexts(app));
    EXPECT_TRUE(app.languageTexts.isEmpty());

    QDir(home.path()).mkdir("Languages");
    QString text;
    for (int i = 0; i < 760; ++i)
        text += QStringLiteral("t%1\r\n").arg(i);
    text += QString::fromUtf8("Fr\xC3\xA4ge\r\n");
    home.write("Languages/English.txt", EncodeUtf16LeWithBom(text));
    EXPECT_TRUE(LoadEnglishLanguageTexts(app));
    // 760 numbered lines and the accented one. The line end after the last line does not add an
    // empty entry.
    ASSERT_EQ(app.languageTexts.size(), 761);
    EXPECT_EQ(app.languageTexts[397], QStringLiteral("t397"));
    EXPECT_EQ(app.languageTexts[760], QString::fromUtf8("Fr\xC3\xA4ge"));

    // UTF-8 with its mark, lone LF line ends.
    home.write("Languages/English.txt", QByteArray("\xEF\xBB\xBF" "a\n\xC3\xA9\nc"));
    EXPECT_TRUE(LoadEnglishLanguageTexts(app));
    EXPECT_EQ(app.languageTexts, (QStringList{"a", QString::fromUtf8("\xC3\xA9"), "c"}));

    // Without a mark: ANSI.
    home.write("Languages/English.txt", QByteArray("\xE9t\xE9\r\n"));
    // Each load replaces the whole table: nothing of the three lines before remains. Byte 0xE9
    // alone is not valid UTF-8 and is read as an accented e.
    EXPECT_TRUE(LoadEnglishLanguageTexts(app));
    EXPECT_EQ(app.languageTexts, QStringList{QString::fromUtf8("\xC3\xA9t\xC3\xA9")});
}

TEST(LanguageTexts, FilterKindTexts)
{
    AppState app;
    // Without a language table: the editor's own English entries for the first kinds.
    EXPECT_EQ(FilterConditionText(app, 0).value(), QStringLiteral("From"));
    EXPECT_EQ(FilterConditionText(app, 2).value(), QStringLiteral("Recieved at"));
    EXPECT_EQ(FilterActionText(app, 2).value(), QStringLiteral("Mark as read"));
    // Beyond them, the built-in English line.
    EXPECT_EQ(FilterConditionText(app, 5).value(), BuiltInEnglishLine(711));

    // The table must be filled before the cases are built, because their initializers already call
    // the lookups.
    for (int i = 0; i < 805; ++i)
        app.languageTexts.append(QStringLiteral("line %1").arg(i));
    struct Case { std::optional<QString> got; int line; };
    const Case cases[] = {
        {FilterConditionText(app, 0), 397}, {FilterConditionText(app, 5), 711},
        {FilterConditionText(app, 15), 743}, {FilterActionText(app, 0), 400},
        {FilterActionText(app, 3), 710}, {FilterActionText(app, 9), 737},
        {FilterDirectionText(app, 0), 720}, {FilterDirectionText(app, 1), 716},
        {FilterDirectionText(app, 2), 717}, {FilterDirectionText(app, 3), 753},
    };
    // The substitute text makes a missing value fail the comparison with its line number instead
    // of throwing.
    for (const Case& c : cases)
        EXPECT_EQ(c.got.value_or(QStringLiteral("none")), QStringLiteral("line %1").arg(c.line));
    // Conditions run from 0 to 15, actions from 0 to 9 and directions from 0 to 3. A kind outside
    // gives no value, so callers have to test for one.
    EXPECT_FALSE(FilterConditionText(app, 16).has_value());
    EXPECT_FALSE(FilterConditionText(app, -1).has_value());
    EXPECT_FALSE(FilterActionText(app, 10).has_value());
    EXPECT_FALSE(FilterDirectionText(app, 4).has_value());
}
