// The decisions of the options window: the page of a tree node, the number boxes, the list and
// template edits, the manual backup's folder and the default user's file.
#include "compose/template/template_engine.h"
#include "core/login/profiles.h"
#include "core/profile/options_logic.h"
#include "core/texts/language_texts.h"
#include "support/test_paths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vexo;

TEST(OptionsPages, ANodeTextOpensThePageOfTheLastLineThatMatches)
{
    const QStringList english;  // a short table: every line is the built-in English one
    struct Case {
        const char* text;
        OptionsPage page;
    };
    // The texts must equal the built-in lines letter for letter, including the spelling "Trusted
    // addresss". eMail and Checking lead to the same page, and a text that matches no line gives
    // None.
    const Case cases[] = {
        {"eMail", OptionsPage::Checking},        {"Checking", OptionsPage::Checking},
        {"Proxy", OptionsPage::Proxy},           {"Trusted addresss", OptionsPage::Trusted},
        {"General", OptionsPage::General},       {"Database", OptionsPage::Database},
        {"Templates", OptionsPage::NamedTemplates}, {"Reading confirmation", OptionsPage::ReceiptTemplate},
        {"Commands", OptionsPage::Commands},     {"Nothing of that name", OptionsPage::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageForNodeText(QString::fromLatin1(c.text), english), c.page) << c.text;

    // A language in which two nodes read alike: the later line in the order of the comparison
    // wins (line 169 "Templates" is compared after line 175).
    QStringList lines = BuiltInEnglishLines();
    lines[175] = QStringLiteral("Vorlagen");
    lines[169] = QStringLiteral("Vorlagen");
    EXPECT_EQ(PageForNodeText(QStringLiteral("Vorlagen"), lines), OptionsPage::NamedTemplates);
    lines[169] = QStringLiteral("Templates");
    EXPECT_EQ(PageForNodeText(QStringLiteral("Vorlagen"), lines), OptionsPage::Viewer);
    // These are the object names of the page widgets, by which the window test recognises the page
    // shown.
    EXPECT_STREQ(OptionsPageName(OptionsPage::Checking), "TntTabSheet3");
    EXPECT_STREQ(OptionsPageName(OptionsPage::ReceiptTemplate), "TntTabSheet1");
}

TEST(OptionsNumbers, WholeNumbersAndTheMarkReadInterval)
{
    EXPECT_EQ(WholeNumber(QStringLiteral("3")), 3);
    EXPECT_EQ(WholeNumber(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(WholeNumber(QStringLiteral("-4")), -4);
    // Fractions, trailing words, a lone sign and a number too large for an int yield no value at
    // all, rather than the part that could be read.
    for (const char* bad : {"", "1.5", "3 min", "x", "99999999999", "+"})
        EXPECT_FALSE(WholeNumber(QString::fromLatin1(bad))) << bad;
    // 0 seconds becomes 1 ms and not 0. Other values are multiplied by 1000, and anything above
    // the maximum counts as the maximum.
    EXPECT_EQ(MarkReadIntervalMs(0), 1);
    EXPECT_EQ(MarkReadIntervalMs(5), 5000);
    EXPECT_EQ(MarkReadIntervalMs(kMaxMarkReadSeconds + 10), kMaxMarkReadSeconds * 1000);
}

TEST(OptionsLists, ExtensionsAddressesAndWords)
{
    // An extension is put into lower case and given its dot before it is compared, so "ZIP" is
    // stored as ".zip" and ".Zip" is then a duplicate. The result stays sorted.
    QList<QByteArray> zip = {".gz", ".tar"};
    EXPECT_TRUE(AddExtension(zip, QStringLiteral("ZIP")));
    EXPECT_FALSE(AddExtension(zip, QStringLiteral("zip")));
    EXPECT_FALSE(AddExtension(zip, QStringLiteral(".Zip")));
    EXPECT_FALSE(AddExtension(zip, QString()));
    EXPECT_TRUE(AddExtension(zip, QStringLiteral(".Arj")));
    EXPECT_EQ(zip, (QList<QByteArray>{".arj", ".gz", ".tar", ".zip"}));

    QList<QByteArray> spam = {"b@x"};
    EXPECT_TRUE(AddAddress(spam, "A@Y"));
    EXPECT_FALSE(AddAddress(spam, "a@y"));
    EXPECT_FALSE(AddAddress(spam, "B@X"));
    EXPECT_FALSE(AddAddress(spam, ""));
    // The line break is taken out and the rest is kept as one entry, c@zd@w. Left in, it would
    // become two lines when the list is read back.
    EXPECT_TRUE(AddAddress(spam, "c@z\r\nd@w"));  // one line of the file, never two
    EXPECT_EQ(spam, (QList<QByteArray>{"a@y", "b@x", "c@zd@w"}));

    QStringList words = {QStringLiteral("viagra")};
    // Lower case follows Unicode here, so Ü becomes ü. Unlike the extensions and addresses, the
    // words keep the order in which they were added.
    EXPECT_TRUE(AddSpamWord(words, QStringLiteral("ÜBER Preis")));
    EXPECT_TRUE(AddSpamWord(words, QStringLiteral("viagra")));  // duplicates are kept
    EXPECT_FALSE(AddSpamWord(words, QString()));
    EXPECT_EQ(words, (QStringList{QStringLiteral("viagra"), QStringLiteral("über preis"), QStringLiteral("viagra")}));

    QList<QByteArray> list = {"a", "b", "c", "d"};
    // Positions refer to the list as it was before the call, in any order. Here d and a go; the
    // repeated 0 must not take b as well, and 9 lies outside the list and is ignored.
    RemoveAtPositions(list, {3, 0, 0, 9});
    EXPECT_EQ(list, (QList<QByteArray>{"b", "c"}));
}

TEST(OptionsTemplates, SaveReplacesByNameShowAndDelete)
{
    ByteLines list;
    // Returns the name as stored, without ampersands. "&&" leaves no name, so nothing is saved and
    // the result is empty.
    EXPECT_EQ(SaveNamedTemplate(list, QStringLiteral("Wo&rk"), {QStringLiteral("x")}), QStringLiteral("Work"));
    EXPECT_EQ(list, (ByteLines{kTemplateMarker, "Work", "x"}));
    EXPECT_TRUE(SaveNamedTemplate(list, QStringLiteral("&&"), {QStringLiteral("y")}).isEmpty());
    SaveNamedTemplate(list, QStringLiteral("Gr\u00FC\u00DFe"), {QStringLiteral("Hallo"), QStringLiteral("Tsch\u00FC\u00DF")});
    // The same name again: the earlier one goes, the new one stands at the end.
    SaveNamedTemplate(list, QStringLiteral("Work"), {QStringLiteral("y1"), QStringLiteral("y2")});
    // The literal is split before the final e because a hex escape takes every hex digit that
    // follows: "\x9Fe" would be read as one number.
    EXPECT_EQ(list, (ByteLines{kTemplateMarker, "Gr\xC3\xBC\xC3\x9F" "e", "Hallo", "Tsch\xC3\xBC\xC3\x9F", kTemplateMarker,
                               "Work", "y1", "y2"}));
    // Another letter case only: listed, but only the exact name is removed (both stay).
    SaveNamedTemplate(list, QStringLiteral("work"), {QStringLiteral("z")});
    EXPECT_EQ(TemplateNames(list), (QList<QByteArray>{"Gr\xC3\xBC\xC3\x9F" "e", "Work", "work"}));

    // Lookup by name is exact too: "Work" and "work" each have a body of their own.
    EXPECT_EQ(NamedTemplateBody(list, "Work"), (QStringList{QStringLiteral("y1"), QStringLiteral("y2")}));
    EXPECT_TRUE(NamedTemplateBody(list, "missing").isEmpty());
    EXPECT_TRUE(RemoveNamedTemplate(list, "Work"));
    EXPECT_FALSE(RemoveNamedTemplate(list, "Work"));
    EXPECT_EQ(TemplateNames(list), (QList<QByteArray>{"Gr\xC3\xBC\xC3\x9F" "e", "work"}));
    EXPECT_EQ(NamedTemplateBody(list, "work"), QStringList{QStringLiteral("z")});
}

TEST(OptionsBackup, TheManualFolderIsOneFolderWhateverTheDateFormat)
{
    const QDate day(2024, 3, 5);
    // These locales write a short date with different separators and orders. A slash left in the
    // name would create nested folders.
    const struct {
        const char* locale;
    } locales[] = {{"en_US"}, {"de_DE"}, {"ja_JP"}, {"nl_NL"}, {"fr_CA"}};
    for (const auto& l : locales) {
        const QString folder = ManualBackupFolder(QStringLiteral("/p/Anna/"), day, QLocale(QString::fromLatin1(l.locale)));
        ASSERT_TRUE(folder.startsWith(QLatin1String("/p/Anna/"))) << folder.toStdString();
        ASSERT_TRUE(folder.endsWith(QLatin1Char('/')));
        // Cuts off the 8 characters of "/p/Anna/" and the closing slash, leaving the folder name
        // alone.
        const QString name = folder.mid(8).chopped(1);
        EXPECT_FALSE(name.isEmpty());
        for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
            EXPECT_FALSE(name.contains(c)) << l.locale << " " << name.toStdString();
    }
    // A profile folder given without its final slash gets one, and the US date 3/5/24 becomes
    // 3-5-24.
    EXPECT_EQ(ManualBackupFolder(QStringLiteral("/p/Anna"), day, QLocale(QStringLiteral("en_US"))), QStringLiteral("/p/Anna/3-5-24/"));
}

TEST(OptionsDefaultUser, AutoLoginHoldsTheNameOrIsGone)
{
    test::ScratchHome home;
    ASSERT_TRUE(WriteAutoLoginName(home.path(), QStringLiteral("ann")));
    EXPECT_EQ(home.read(QStringLiteral("AutoLogin.dat")), QByteArray("ann"));
    // The third name is the two characters Ã and ©. In Latin-1 they are the bytes C3 A9, which
    // read as UTF-8 give é. It survives only if the file is really written as UTF-8, which makes
    // it the four bytes checked below.
    for (const QString& name : {QStringLiteral("J\u00F6rg"), QStringLiteral("\u0391\u03BD\u03BD\u03B1"), QStringLiteral("\u00C3\u00A9")}) {
        ASSERT_TRUE(WriteAutoLoginName(home.path(), name));
        EXPECT_EQ(ReadAutoLoginName(home.path()), name);
    }
    EXPECT_EQ(home.read(QStringLiteral("AutoLogin.dat")), QByteArray("\xC3\x83\xC2\xA9"));
    ASSERT_TRUE(WriteAutoLoginName(home.path(), QString()));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("AutoLogin.dat"))));
    EXPECT_TRUE(WriteAutoLoginName(home.path(), QString()));  // nothing to delete is no failure
}

TEST(OptionsHelp, TheCommandsPageListsEveryPlaceholder)
{
    const QStringList help = TemplateCommandsHelp();
    // The first and last lines are pinned along with some from the middle, so a help text cut
    // short at either end is noticed.
    EXPECT_EQ(help.front(), QStringLiteral("[%OwnName%] =  Account.UserName"));
    EXPECT_TRUE(help.contains(QStringLiteral("[%NewSubject{Some Text/Commands}%]")));
    EXPECT_TRUE(help.contains(QStringLiteral("[%RelatedFile{FileName}%]  = Attachs a related file (for example the background-image)")));
    EXPECT_TRUE(help.contains(QStringLiteral("For example:")));
    EXPECT_EQ(help.back(), QStringLiteral("If you add a background-image you have to use [%RelatedFile{FileName}%]"));
}
