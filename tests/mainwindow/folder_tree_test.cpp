// The folder tree's logic: captions and paths, the recount with its unread pruning, the role
// images and the bold rule.
#include "mainwindow/folders/folder_recount.h"
#include "mainwindow/folders/folder_tree_model.h"
#include "mainwindow/pane_test_util.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

QStringList Captions(const FolderTreeModel& model)
{
    QStringList out;
    for (const QModelIndex& i : model.allNodes())
        out << model.caption(i);
    return out;
}

void Build(FolderTreeModel& model, const QList<QByteArray>& folders, const QHash<QByteArray, int>& counts)
{
    model.rebuild(folders, counts, [](const QByteArray&) { return 5; });
}

}  // namespace

TEST(FolderTree, StripCountSuffix)
{
    const struct {
        const char* caption;
        const char* name;
    } cases[] = {
        {"Inbox (12)", "Inbox"}, {"Work (old) (3)", "Work (old)"}, {"abc)", ""}, {"abc", "abc"},
        {"x(3)", ""},  // the character before "(" goes, whatever it is
        {"(3)", ""},   {"", ""}, {"\\ (0)", "\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripCountSuffix(QString::fromUtf8(c.caption)), QString::fromUtf8(c.name)) << c.caption;
    EXPECT_EQ(FolderNodeCaption(QStringLiteral("Inbox"), 0), QStringLiteral("Inbox (0)"));
}

TEST(FolderTree, ShapeCaptionsAndPaths)
{
    FolderTreeModel model;
    // Sorted as ListFolders gives them; a parent without settings gets a node; children keep
    // the order they first appear in.
    Build(model, {"A\\B\\", "Inbox\\", "Inbox\\Lists\\", "Work (old)\\"}, {{"A\\B\\", 1}, {"Inbox\\", 4}});
    EXPECT_EQ(Captions(model), (QStringList{"\\ (0)", "A (0)", "B (1)", "Inbox (4)", "Lists (0)", "Work (old) (0)"}));

    const QModelIndex b = model.indexOfFolder("A\\B\\");
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(model.nodeFolderPath(b), QStringLiteral("A\\B"));
    EXPECT_EQ(model.folderPath(b), QByteArray("A\\B\\"));
    EXPECT_EQ(model.nodeFolderPath(model.rootIndex()), QStringLiteral("\\"));
    EXPECT_EQ(model.folderPath(model.rootIndex()), QByteArray("\\"));
    EXPECT_EQ(model.indexOfNodePath(QStringLiteral("A\\B")), b);
    EXPECT_EQ(model.indexOfNodePath(QStringLiteral("\\")), model.rootIndex());
    EXPECT_FALSE(model.indexOfNodePath(QStringLiteral("Gone\\Folder")).isValid());
    // A name with brackets of its own keeps them in its path.
    EXPECT_EQ(model.nodeFolderPath(model.indexOfFolder("Work (old)\\")), QStringLiteral("Work (old)"));

    const QModelIndex inbox = model.indexOfFolder("Inbox\\");
    EXPECT_EQ(model.findChildFolderNode(inbox, QStringLiteral("Lists")), 0);
    EXPECT_EQ(model.findChildFolderNode(inbox, QStringLiteral("Nothing")), -1);
    EXPECT_EQ(model.findChildFolderNode(model.rootIndex(), QStringLiteral("Inbox")), 1);
}

TEST(FolderTree, CountersChangeInPlace)
{
    FolderTreeModel model;
    Build(model, {"Inbox\\", "Inbox\\Lists\\"}, {});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setFolderCount("Inbox\\Lists\\", 3));
    EXPECT_EQ(model.caption(model.indexOfFolder("Inbox\\Lists\\")), QStringLiteral("Lists (3)"));
    // The node and each ancestor (their weight may change).
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(model.setFolderCount("Elsewhere\\", 1));
}

TEST(FolderTree, ImagePrecedence)
{
    FolderRoles roles;
    roles.deletedFolderPairs = {"Trash\\", "Work", "Both\\", "Home"};
    roles.outboxSentPairs = {"Outbox\\", "Sent\\", "Mixed\\", "Out\\", "Elsewhere\\", "\\"};
    const QList<QByteArray> spam = {"Both\\", "Spam\\"};
    const QList<QByteArray> inbox = {"Mixed\\", "Inbox\\"};
    const QList<QByteArray> sent = {"Sent\\", "Inbox\\"};
    roles.isSpamFolder = [&](const QByteArray& p) { return spam.contains(p); };
    roles.isInboxFolder = [&](const QByteArray& p) { return inbox.contains(p); };
    roles.isSentFolder = [&](const QByteArray& p) { return sent.contains(p); };
    const struct {
        const char* path;
        int image;
    } cases[] = {
        {"Trash\\", 6}, {"Both\\", 6},   // deleted before spam
        {"Spam\\", 11}, {"Mixed\\", 8},  // to send before incoming
        {"Inbox\\", 14},                 // incoming before sent
        {"Sent\\", 13}, {"Other\\", 5},
        {"Work", 5},                     // an account name is no deleted folder
        {"\\", 8},                       // the root: "\" anywhere in the to-send pairs
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderNodeImage(c.path, roles), c.image) << c.path;
    roles.deletedFolderPairs << "\\" << "Any";
    EXPECT_EQ(FolderNodeImage("\\", roles), 6);
    EXPECT_EQ(FolderNodeImage("\\", FolderRoles()), 5);
}

TEST(FolderTree, BoldRule)
{
    FolderTreeModel model;
    Build(model, {"Parent\\C\\", "Old (0)\\", "Quiet\\"}, {{"\\", 5}, {"Parent\\C\\", 2}, {"Old (0)\\", 2}});
    const auto bold = [&](const QByteArray& p) { return model.folderTreeHasUnread(model.indexOfFolder(p)); };
    EXPECT_FALSE(bold("\\"));  // the root never
    EXPECT_TRUE(bold("Parent\\"));  // "(0)" itself, but a child shows unread mail
    EXPECT_TRUE(bold("Parent\\C\\"));
    EXPECT_TRUE(bold("Old (0)\\"));  // its number counts, not the "(0)" of its name
    EXPECT_FALSE(bold("Quiet\\"));
    model.setBoldUnreadFolders(false);
    for (const QModelIndex& i : model.allNodes())
        EXPECT_FALSE(model.folderTreeHasUnread(i)) << model.caption(i).toStdString();
}

TEST(FolderRecount, CountsUnreadOrAllMails)
{
    PaneProfile p;
    p.addFolder("Outbox\\");
    p.addFolder("Normal\\");
    p.addFolder("Counted\\", true);
    p.addFolder("A\\B\\", true);
    for (const char* folder : {"Outbox\\", "Normal\\", "Counted\\"})
        for (int i = 0; i < 3; ++i)
            p.add(QByteArray(folder) + QByteArray::number(i), 45000 + i, folder);
    p.add("n-unread", 45010.25, "Normal\\", true);
    // Newest first in the index: a read mail of A\B\ (counts all), then one of A\ (no settings):
    // A's number is its unread mails, not inherited from the mail before.
    p.add("a", 45001, "A\\");
    p.add("ab", 45002, "A\\B\\");
    const FolderRecount r = RecountFolders(*p.store, p.registries.get(), p.folders.get(), {"Outbox\\", "Sent\\"});
    EXPECT_EQ(r.counts.value("Outbox\\"), 3);
    EXPECT_EQ(r.counts.value("Normal\\"), 1);
    EXPECT_EQ(r.counts.value("Counted\\"), 3);
    EXPECT_EQ(r.counts.value("A\\B\\"), 1);
    EXPECT_EQ(r.counts.value("A\\"), 0);
    EXPECT_EQ(r.unreadMatched, 1);
    EXPECT_EQ(r.pruned, 0);
}

TEST(FolderRecount, PrunesEntriesOfGoneMailsOnly)
{
    PaneProfile p;
    p.addFolder("Inbox\\");
    const TMailFile kept = p.add("kept", 45000.5, "Inbox\\", true);
    const TMailFile gone = PaneMail("gone", 45001.5, "Inbox\\");
    ASSERT_TRUE(p.registries->AddUnreadEntries({gone, kept}));  // E2 matches nothing, E1 twice
    const FolderRecount r = RecountFolders(*p.store, p.registries.get(), p.folders.get(), {});
    EXPECT_EQ(r.counts.value("Inbox\\"), 1);  // a mail counts once
    EXPECT_EQ(r.pruned, 2);
    ByteLines file;
    ASSERT_TRUE(ReadLineFile(p.folder() + QLatin1String(kUnreadFile), file));
    EXPECT_EQ(file, PaneProfile::UnreadEntry(kept));
}

TEST(FolderRecount, AnEntryWithTheIndexLinesOwnDateTextIsKept)
{
    // An index written by another hand: the date line "45000.50", which the day-number formatter
    // writes as "45000.5". Its unread entry carries the line's own text.
    {
        PaneProfile p;
        p.add("x", 45000.5, "Inbox\\");
        ASSERT_TRUE(p.store->Close());
        QByteArray head = ReadFile(p.store->mailHeadPath());
        ASSERT_TRUE(head.contains("\r\n45000.5\r\n"));
        head.replace("\r\n45000.5\r\n", "\r\n45000.50\r\n");
        p.home.write(QStringLiteral("profile/MailHead.dat"), head);
        p.home.write(QStringLiteral("profile/UnRead.dat"), "Subject x\r\nalice@example.org\r\n45000.50\r\nx\r\n");
        p.store = p.open();
        ASSERT_TRUE(p.registries->Load());
        const FolderRecount r = RecountFolders(*p.store, p.registries.get(), nullptr, {});
        EXPECT_EQ(r.counts.value("Inbox\\"), 1);
        EXPECT_EQ(r.pruned, 0);
        EXPECT_EQ(p.registries->unreadLines().size(), 4);
    }
}

TEST(FolderRecount, NoPruningWhileAMailIsBeingStored)
{
    PaneProfile p;
    // A received mail's entry is written before its index record.
    const TMailFile arriving = PaneMail("arriving", 45003, "Inbox\\");
    ASSERT_TRUE(p.registries->AddUnreadEntry(arriving));
    {
        MailStore::PendingInsert pending(*p.store);
        const FolderRecount r = RecountFolders(*p.store, p.registries.get(), nullptr, {});
        EXPECT_TRUE(r.pruneSkipped);
        EXPECT_EQ(r.pruned, 0);
    }
    EXPECT_EQ(p.registries->unreadLines().size(), 4);
    // Once nothing is being stored, a stale entry goes.
    const FolderRecount later = RecountFolders(*p.store, p.registries.get(), nullptr, {});
    EXPECT_EQ(later.pruned, 1);
    EXPECT_TRUE(p.registries->unreadLines().isEmpty());
}
