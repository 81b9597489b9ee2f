// Link detection, the text panel's stepping and the tip picker.
#include "mainwindow/dialogs/folder_dialog_logic.h"
#include "mainwindow/dialogs/tip_picker.h"
#include "mainwindow/text/link_detection.h"
#include "mainwindow/text/text_panel_scroll.h"
#include "support/test_paths.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace vexo;

// Each row gives a text and the links expected from it, in order of appearance. The prefix is
// matched in either case and the link comes back as typed, so a www link gets no scheme added.
// Full stops, commas and exclamation marks after a link are left out, and so are enclosing quotes
// and angle brackets.
TEST(LinkDetection, Table)
{
    struct Case { QString text; QStringList links; };
    // A closing bracket belongs to a link only if its opening one does: of the two that end
    // "Foo_(bar))" the first stays and the second closes the bracket before "see".
    const Case cases[] = {
        {QStringLiteral("see http://a.b/c d"), {QStringLiteral("http://a.b/c")}},
        {QStringLiteral("HTTPS://Example.org/x?y=1&z=2#f."), {QStringLiteral("HTTPS://Example.org/x?y=1&z=2#f")}},
        {QStringLiteral("ftp://files.example/a.zip, and mailto:anna@example.org!"),
         {QStringLiteral("ftp://files.example/a.zip"), QStringLiteral("mailto:anna@example.org")}},
        {QStringLiteral("visit www.example.com/page."), {QStringLiteral("www.example.com/page")}},
        {QStringLiteral("(see http://en.wikipedia.org/wiki/Foo_(bar))"), {QStringLiteral("http://en.wikipedia.org/wiki/Foo_(bar)")}},
        {QStringLiteral("<http://a.example/x>"), {QStringLiteral("http://a.example/x")}},
        {QStringLiteral("\"http://a.example/q\""), {QStringLiteral("http://a.example/q")}},
        {QStringLiteral("https://bücher.example/straße?ä=1 end"), {QStringLiteral("https://bücher.example/straße?ä=1")}},
        {QStringLiteral("http://пример.испытание/путь"), {QStringLiteral("http://пример.испытание/путь")}},
        {QStringLiteral("line\nhttp://a.example/1\r\nwww.b.example"), {QStringLiteral("http://a.example/1"), QStringLiteral("www.b.example")}},
        // Not links: a bare prefix, a prefix inside a word, other schemes, plain addresses.
        {QStringLiteral("http:// www. mailto:"), {}},
        {QStringLiteral("xhttp://a.example awww.example.com"), {}},
        {QStringLiteral("file:///etc/passwd javascript:alert(1) news:a.b"), {}},
        {QStringLiteral("anna@example.org"), {}},
    };
    for (const Case& c : cases) {
        QStringList found;
        for (const TextLink& l : FindLinks(c.text)) {
            // Start and length count QString characters. Counted in UTF-8 bytes, the row with
            // umlauts would run on into " end".
            EXPECT_EQ(c.text.mid(l.start, l.length), l.url);
            found << l.url;
        }
        EXPECT_EQ(found, c.links) << c.text.toStdString();
    }
    const QList<TextLink> links = FindLinks(QStringLiteral("see http://a.b/c d"));
    // The link starts at index 4 and has 12 characters, so it covers 4 to 15; index 16 is the
    // blank after it.
    EXPECT_EQ(LinkAt(links, 3), nullptr);
    ASSERT_NE(LinkAt(links, 4), nullptr);
    EXPECT_NE(LinkAt(links, 15), nullptr);
    EXPECT_EQ(LinkAt(links, 16), nullptr);
}

TEST(TextPanelScroll, Stepping)
{
    // Three lines, one visible, a line 13 pixels high, one pixel per tick: the first drawn line
    // is 1, then 2, 0, 1 as whole lines pass.
    TextPanelScroll scroll;
    QList<int> firstDrawn;
    for (int line = 0; line < 4; ++line) {
        // Read before the 13 ticks that move one whole line, so the samples are taken at pixels 0,
        // 13, 26 and 39.
        firstDrawn << scroll.drawnItems(1, 3).front();
        for (int tick = 0; tick < 13; ++tick)
            scroll.tick(1, 13, 3);
    }
    EXPECT_EQ(firstDrawn, (QList<int>{1, 2, 0, 1}));
    // Four rounds make 52 pixels, one line past a full turn of 39, so the list starts at 2 and
    // wraps. It holds one index more than the visible lines, because a line scrolled partly out
    // leaves room for part of another.
    EXPECT_EQ(scroll.drawnItems(2, 3), (QList<int>{2, 0, 1}));
    // A single line scrolls past and comes back.
    TextPanelScroll one;
    // With one line, 13 ticks are already a full turn, so top line and offset are both back at 0.
    for (int tick = 0; tick < 13; ++tick)
        one.tick(1, 13, 1);
    EXPECT_EQ(one.topLine, 0);
    EXPECT_EQ(one.offset, 0);
    EXPECT_EQ(one.drawnItems(3, 1), (QList<int>{0, 0, 0, 0}));
    // A step larger than a line moves the top line on by one per tick; the text stays in view.
    TextPanelScroll big;
    for (int tick = 1; tick <= 5; ++tick) {
        // 50 pixels are nearly four lines, but the excess is not carried over: the offset stays
        // within one line. Five ticks on ten lines never wrap, so the top line equals the tick
        // number.
        big.tick(50, 13, 10);
        EXPECT_EQ(big.topLine, tick);
        EXPECT_GT(big.offset, -13);
        EXPECT_LE(big.offset, 0);
    }
    // No items: nothing drawn; zero height: no visible lines.
    EXPECT_TRUE(TextPanelScroll().drawnItems(5, 0).isEmpty());
    EXPECT_EQ(TextPanelScroll::visibleLines(0, 13), 0);
    // Only whole lines count: 40 / 13 is 3, with one pixel left over.
    EXPECT_EQ(TextPanelScroll::visibleLines(40, 13), 3);
}

// TakeRandomTip removes the tip it returns from the caller's list. The 33 texts all differ, so a
// set of 33 after 33 calls means that none came twice.
TEST(Tips, EveryTipOnceThenEmpty)
{
    QStringList tips;
    for (int i = 0; i < 33; ++i)
        tips << QStringLiteral("tip %1").arg(i);
    // The fixed seed makes each run draw in the same order.
    QRandomGenerator random(42);
    QSet<QString> shown;
    for (int i = 0; i < 33; ++i)
        shown.insert(TakeRandomTip(tips, random));
    EXPECT_EQ(shown.size(), 33);
    EXPECT_TRUE(tips.isEmpty());
    EXPECT_EQ(TakeRandomTip(tips, random), QString());
}

TEST(FolderDialogLogic, PathsAndRefusals)
{
    test::ScratchHome home;
    FolderSettingsStore store(home.file(QStringLiteral("FolderSettings.dat")));
    // These two must be stored first: the dialog logic looks up both the parent and the move
    // target in the store.
    ASSERT_TRUE(store.AddFolderSettings("Inbox\\"));
    ASSERT_TRUE(store.AddFolderSettings("Archive\\"));

    EXPECT_EQ(StripFolderNameInput(QStringLiteral("A\\(b)")), QStringLiteral("Ab"));

    struct Case { const char* parent; const char* name; const char* path; };
    const Case cases[] = {
        {"\\", "News", "News\\"},
        {"Inbox\\", "News", "Inbox\\News\\"},
        {"Nowhere\\", "News", "News\\"},   // a parent without settings: top level
        {"", "News", "News\\"},
        {"Inbox\\", "Ü (3)", "Inbox\\Ü 3\\"},
    };
    for (const Case& c : cases) {
        // A fresh input per row leaves both day options off, which the record shows as -1.
        FolderDialogInput in;
        in.parent = QString::fromUtf8(c.parent);
        in.name = QString::fromUtf8(c.name);
        const FolderDialogResult r = BuildFolderFromDialog(in, store);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r.folder.FolderPath, QByteArray(c.path)) << c.name;
        EXPECT_EQ(r.folder.DeleteAfterDays, -1);
        EXPECT_EQ(r.folder.MoveAfterDays, -1);
    }
    using R = FolderDialogResult::Refusal;
    // One input goes through the refusals in turn. Each step first corrects the field refused
    // before, so the next refusal comes from the newly changed field; reordering the steps would
    // mix them up.
    FolderDialogInput in;
    in.parent = QStringLiteral("Inbox\\");
    in.name = QStringLiteral("\\()");  // nothing left of the name
    EXPECT_EQ(BuildFolderFromDialog(in, store).refusal, R::EmptyName);
    in.name = QStringLiteral("Old");
    in.moveAfterDays = true;
    in.moveDays = QStringLiteral("30");
    in.moveTarget = QStringLiteral("Missing\\");
    EXPECT_EQ(BuildFolderFromDialog(in, store).refusal, R::MoveTargetUnknown);
    in.moveTarget = QStringLiteral("Archive\\");
    in.moveDays = QStringLiteral("x");
    EXPECT_EQ(BuildFolderFromDialog(in, store).refusal, R::BadMoveDays);
    in.moveDays = QStringLiteral("30");
    in.deleteAfterDays = true;
    in.deleteDays = QStringLiteral("1.5");
    // Days must be whole numbers, so "1.5" is refused, while blanks around a number are accepted:
    // " 7 " gives 7 below.
    EXPECT_EQ(BuildFolderFromDialog(in, store).refusal, R::BadDeleteDays);
    in.deleteDays = QStringLiteral(" 7 ");
    const FolderDialogResult ok = BuildFolderFromDialog(in, store);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.folder.DeleteAfterDays, 7);
    EXPECT_EQ(ok.folder.MoveAfterDays, 30);
    EXPECT_EQ(ok.folder.MoveTarget, QByteArray("Archive\\"));
    // The target is stored also when moving is off; the root's properties are the record "\".
    in.moveAfterDays = false;
    in.moveTarget = QStringLiteral("Somewhere\\");
    EXPECT_EQ(BuildFolderFromDialog(in, store).folder.MoveTarget, QByteArray("Somewhere\\"));
    FolderDialogInput root;
    root.rootFolder = true;
    root.name = QStringLiteral("\\");
    // Without rootFolder this name would be stripped to nothing, like the one refused with
    // EmptyName above.
    EXPECT_EQ(BuildFolderFromDialog(root, store).folder.FolderPath, QByteArray("\\"));
}
