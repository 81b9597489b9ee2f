/*
 * Runs the option-list loading on scratch home folders and checks both the lists in memory and the
 * bytes on disk. Loading also writes: a new home gets DoNotZip.dat and Warn.dat from the built-in
 * lists, while a file already there takes their place. Mail groups have their own load and save
 * calls, which keep two lines per group in Addr.lst.
 */
#include "core/base/linefile.h"
#include "core/profile/option_lists.h"
#include "core/state/global_lists.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

TEST(OptionLists, NewProfileGetsTheBuiltInExtensionLists)
{
    test::ScratchHome home;
    OptionLists lists;
    QStringList errors;
    LoadOptionLists(home.path(), lists, &errors);
    EXPECT_TRUE(errors.isEmpty());
    ByteLines zip, warn;
    ASSERT_TRUE(ReadLineFile(home.file("DoNotZip.dat"), zip));
    ASSERT_TRUE(ReadLineFile(home.file("Warn.dat"), warn));
    EXPECT_EQ(zip.size(), 15);
    EXPECT_EQ(warn.size(), 36);
    // Comparing the file with a sorted copy of itself pins the stored order without spelling out
    // the 36 entries.
    ByteLines sorted = warn;
    SortOptionList(sorted);
    EXPECT_EQ(warn, sorted);
    EXPECT_TRUE(warn.contains(".bas"));
    EXPECT_FALSE(warn.contains(".bas."));
    EXPECT_TRUE(ExtensionListed(lists.warn, ".BAS"));
    EXPECT_TRUE(ExtensionListed(lists.doNotZip, ".Zip"));
    EXPECT_TRUE(home.read("DoNotZip.dat").startsWith(".arc\r\n.arj\r\n"));
    EXPECT_TRUE(lists.spamWords.isEmpty());
    EXPECT_TRUE(lists.receiptTemplate.startsWith(QStringLiteral("[%OwnName%]  ([%OwnMail%]) has read")));
}

TEST(OptionLists, FilesReplaceTheBuiltInsAndAreSorted)
{
    test::ScratchHome home;
    home.write("DoNotZip.dat", ".exe\r\n");
    home.write("MList.dat", "zed@x.org\r\nAnn@x.org\r\nbob@x.org\r\n");
    home.write("SpamList.dat", "b@spam.org\nA@spam.org\n");
    OptionLists lists;
    LoginLists login;
    // Seeded to show that the load replaces the login list and does not extend it: the snapshot
    // must equal the three addresses from MList.dat, without this one.
    login.trustedSenderList.append("former@user.org");
    LoadOptionLists(home.path(), lists, nullptr, &login);
    EXPECT_EQ(login.trustedSenderList.snapshot(), lists.trustedSenders);
    EXPECT_EQ(lists.doNotZip, QList<QByteArray>{".exe"});
    EXPECT_EQ(home.read("DoNotZip.dat"), ".exe\r\n");
    EXPECT_EQ(lists.trustedSenders, (QList<QByteArray>{"Ann@x.org", "bob@x.org", "zed@x.org"}));
    EXPECT_EQ(lists.spamSenders, (QList<QByteArray>{"A@spam.org", "b@spam.org"}));
}

TEST(OptionLists, UnicodeFilesByTheirMark)
{
    test::ScratchHome home;
    ASSERT_TRUE(SaveSpamWords(home.path(), {QStringLiteral("viagra"), QString::fromUtf8("gr\xC3\xBC\xC3\x9F")}));
    const QByteArray bytes = home.read("SpamWords.dat");
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // The length is given because these are UTF-16 little-endian bytes: read as a C string, the
    // literal would end at its first zero.
    EXPECT_TRUE(bytes.endsWith(QByteArray("\r\0\n\0", 4)));
    OptionLists lists;
    LoadOptionLists(home.path(), lists);
    EXPECT_EQ(lists.spamWords, (QStringList{QStringLiteral("viagra"), QString::fromUtf8("gr\xC3\xBC\xC3\x9F")}));

    // In order: UTF-8 with its mark, no mark, where the single byte E9 gives é, and big-endian
    // UTF-16, whose 10 bytes are the mark and four two-byte characters.
    const struct {
        QByteArray data;
        QString first;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9\r\n"), QString::fromUtf8("caf\xC3\xA9")},
        {QByteArray("caf\xE9\r\n"), QString::fromUtf8("caf\xC3\xA9")},
        {QByteArray("\xFE\xFF\0h\0i\0\r\0\n", 10), QStringLiteral("hi")},
    };
    for (const auto& c : cases) {
        home.write("SpamWords.dat", c.data);
        LoadOptionLists(home.path(), lists);
        // The same object is loaded again in each round, so a size of 1 also shows that the
        // earlier words are dropped.
        ASSERT_EQ(lists.spamWords.size(), 1);
        EXPECT_EQ(lists.spamWords[0], c.first);
    }

    const QString reply = QStringLiteral("Hello\r\n\r\n[%QuotedText%]");
    ASSERT_TRUE(SaveTemplate(home.path(), kReplyTemplateFile, reply));
    OptionLists again;
    LoadOptionLists(home.path(), again);
    EXPECT_EQ(again.replyTemplate, reply);
    EXPECT_EQ(again.forwardTemplate, BuiltInForwardTemplate());
}

TEST(OptionLists, MailGroups)
{
    test::ScratchHome home;
    const QString greek = QString::fromUtf8("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC");
    // The empty second group still takes two lines, both blank, so names and members stay paired
    // and two groups come back.
    ASSERT_TRUE(SaveMailGroups(home.path(), {{greek, "a@x; b@y; "}, {QString(), QByteArray()}}));
    EXPECT_EQ(home.read("Addr.lst"), greek.toUtf8() + "\r\na@x; b@y; \r\n\r\n\r\n");
    QList<MailGroup> groups = LoadMailGroups(home.path());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, greek);
    EXPECT_EQ(groups[0].members, "a@x; b@y; ");

    home.write("Addr.lst", "One\r\na@x; \r\nTwo\r\n");  // a last name without members
    groups = LoadMailGroups(home.path());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[1].name, QStringLiteral("Two"));
    EXPECT_TRUE(groups[1].members.isEmpty());
}
