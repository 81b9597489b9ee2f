// The message list's logic: the rows of a fill and of the new-mail queue, the sort, the place of a
// new row, the "Show" filters, and selections that follow their rows.
#include "mainwindow/list/message_list_fill.h"
#include "mainwindow/list/message_list_model.h"
#include "core/base/date_texts.h"
#include "mainwindow/pane_test_util.h"

#include <QItemSelectionModel>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// Reading the ids in row order lets a single list comparison check both the order of the rows and
// which of them are left.
QList<QByteArray> IdsInOrder(const MessageListModel& model)
{
    QList<QByteArray> ids;
    for (int r = 0; r < model.count(); ++r)
        ids << model.row(r).fieldBytes(MailListRow::Id);
    return ids;
}

// The date goes in as raw index text, so a test can pass one that is no number, such as "x". With
// the defaults, rows differ just in id, subject and date.
MailListRow Row(const char* id, const char* date, const char* from = "a@x", int image = MailListImage::Read)
{
    MailListRow r = MailListRow::make(from, QByteArray("Subject ") + id, "to@x", id, date, "Inbox\\");
    r.image = qint8(image);
    return r;
}

std::vector<MailListRow> Rows(std::initializer_list<MailListRow> rows)
{
    return std::vector<MailListRow>(rows);
}

}  // namespace

// Stores one mail per case, collects the folder's rows from the index and registries, then checks
// them twice: as row fields and as cells of the model.
TEST(MessageListRows, FillBuildsEachColumn)
{
    PaneProfile p;
    TMailFile replied = PaneMail("replied", 45000.25, "Inbox\\", "Re: t\xC3\xA4st");
    replied.Answered = true;
    replied.Priority = 5;
    replied.Attachments = {"a.pdf"};
    p.add(replied);
    ASSERT_TRUE(p.registries->AddUnreadEntry(replied));  // replied wins over unread
    // Priority 5 is on the replied mail, so these six cover the rest of 1 to 5 and a value on
    // either side. Their dates end at 45007, which leaves "server" the newest row of the folder.
    for (int prio : {0, 1, 2, 3, 4, 6}) {
        TMailFile m = PaneMail("prio" + QByteArray::number(prio), 45001 + prio, "Inbox\\");
        m.Priority = prio;
        p.add(m);
    }
    const TMailFile unread = p.add("unread", 45010.5, "Inbox\\", true);
    const TMailFile deleted = p.add("server", 45011.5, "Inbox\\");
    // The registry takes the date as text, so the day number is formatted first; 45011.5 goes in
    // as "45011.5".
    ASSERT_TRUE(p.registries->QueueServerDelete(deleted.FromAddress, FormatDayNumber(deleted.MailDate), "Work", deleted.MailId));
    p.add("other folder", 45012, "inbox\\", true);  // the folder compares exactly

    const std::vector<MailListRow> rows = CollectFolderRows(*p.store, p.registries.get(), "Inbox\\");
    // One replied mail, six priorities, "unread" and "server" make nine. The tenth mail lies in
    // "inbox\" and would also be the first row if folder names were compared without letter case.
    ASSERT_EQ(rows.size(), 9u);
    // The hash points into rows, which is const and outlives it, so the pointers hold to the end
    // of the test.
    QHash<QByteArray, const MailListRow*> byId;
    for (const MailListRow& r : rows)
        byId.insert(r.fieldBytes(MailListRow::Id), &r);
    EXPECT_EQ(rows.front().fieldBytes(MailListRow::Id), QByteArray("server"));  // newest first

    const MailListRow& r = *byId.value("replied");
    EXPECT_EQ(r.image, MailListImage::Replied);
    EXPECT_EQ(r.priorityImage, 21);
    EXPECT_EQ(r.attachmentImage, MailListImage::Attachment);
    EXPECT_EQ(r.fieldBytes(MailListRow::Subject), QByteArray("Re: t\xC3\xA4st"));
    EXPECT_EQ(r.fieldBytes(MailListRow::From), QByteArray("alice@example.org"));
    EXPECT_EQ(r.fieldBytes(MailListRow::To), QByteArray("bob@example.org"));
    EXPECT_EQ(r.fieldBytes(MailListRow::RawDate), QByteArray("45000.25"));
    EXPECT_EQ(r.folder, QByteArray("Inbox\\"));
    EXPECT_FALSE(r.deleteMark);

    const int expectedPriority[] = {-1, 17, 18, -1, 20, -1};
    // Paired by position with the images above. Priorities 1, 2 and 4 give 16 plus the priority,
    // as 5 does with 21; 3 and the outside values 0 and 6 give -1, no image.
    const int priorities[] = {0, 1, 2, 3, 4, 6};
    for (int i = 0; i < 6; ++i) {
        const MailListRow& x = *byId.value("prio" + QByteArray::number(priorities[i]));
        EXPECT_EQ(x.priorityImage, expectedPriority[i]) << priorities[i];
        EXPECT_EQ(x.attachmentImage, MailListImage::None);
        EXPECT_EQ(x.image, MailListImage::Read);
    }
    EXPECT_EQ(byId.value("unread")->image, MailListImage::Unread);
    EXPECT_TRUE(byId.value("server")->deleteMark);

    MessageListModel model;
    model.setRows(rows);
    // Looks the row up by id, so the checks below don't depend on the sort. An id without a row
    // gives an invalid QVariant, which reads as an empty text or false.
    const auto cell = [&](const char* id, int column, int role) {
        for (int i = 0; i < model.count(); ++i)
            if (model.row(i).field(MailListRow::Id) == QByteArrayView(id))
                return model.data(model.index(i, column), role);
        return QVariant();
    };
    EXPECT_TRUE(cell("unread", 3, MessageListModel::BoldRole).toBool());
    EXPECT_FALSE(cell("replied", 3, MessageListModel::BoldRole).toBool());  // replied: normal weight
    EXPECT_EQ(cell("replied", 4, Qt::DisplayRole).toString(), QString::fromUtf8("Re: t\xC3\xA4st"));
    EXPECT_EQ(cell("server", 9, Qt::DisplayRole).toString(), QStringLiteral("D"));
    EXPECT_EQ(cell("server", 9, MessageListModel::ImageRole).toInt(), MailListImage::DeleteFromServer);
    EXPECT_EQ(cell("unread", 9, Qt::DisplayRole).toString(), QStringLiteral(" "));
    // The date cell shows formatted text, while the row's RawDate field keeps the day number as
    // the index has it.
    EXPECT_EQ(cell("unread", 5, Qt::DisplayRole).toString(), QString::fromUtf8(MailDateTimeToStr(45010.5, 0)));
}

TEST(MessageListRows, TextsShowAsUtf8OrAsAnsiBytes)
{
    MessageListModel model;
    // The second literal is split after \xDF because a hex escape takes in each hex digit that
    // follows, and "e" is one.
    model.setRows(Rows({MailListRow::make("J\xC3\xBCrgen <j@x>", "Gr\xFC\xDF" "e", "to@x", "id", "45000", "Inbox\\")}));
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString::fromUtf8("J\xC3\xBCrgen <j@x>"));
    // Bytes that are no UTF-8 (an older index): ANSI.
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e"));
}

// One mail takes both ways into the list, through the new-mail queue and through a fill, and must
// give the same row. Otherwise its look would change at the next fill.
TEST(MessageListRows, QueuedRowEqualsFilledRow)
{
    PaneProfile p;
    TMailFile m = PaneMail("new", 45020.75, "Inbox\\", "N\xC3\xBC");
    m.Priority = 1;
    m.Attachments = {"x.zip", "y.zip"};
    p.add(m);
    ASSERT_TRUE(p.registries->AddUnreadEntry(m));
    p.store->setCurrentFolder("Inbox\\");
    ASSERT_TRUE(p.store->QueueNewMailHead(m, true));
    ByteLines record;
    ASSERT_TRUE(p.store->TakeNewMailHead(record));
    const std::optional<MailListRow> queued = MailListRowFromQueue(record);
    ASSERT_TRUE(queued);
    const MailListRow filled = CollectFolderRows(*p.store, p.registries.get(), "Inbox\\").at(0);
    EXPECT_EQ(queued->texts, filled.texts);
    EXPECT_EQ(queued->folder, filled.folder);
    EXPECT_EQ(queued->image, filled.image);
    EXPECT_EQ(queued->priorityImage, filled.priorityImage);
    EXPECT_EQ(queued->attachmentImage, filled.attachmentImage);
    EXPECT_EQ(queued->date, filled.date);
    // A record cut to its first nine lines gives no row at all, not one with missing fields.
    EXPECT_FALSE(MailListRowFromQueue(record.mid(0, 9)));
}

TEST(MessageListRows, FillEmptiesTheQueueUnderTheIndexLock)
{
    PaneProfile p;
    TMailFile m = p.add("a", 45000, "Inbox\\");
    p.store->setCurrentFolder("Inbox\\");
    p.store->QueueNewMailHead(m, false);
    // The mail is in the index and in the queue. The fill already returns its row, so the queue
    // has to end empty or the mail would be listed a second time. The null registries are accepted
    // here.
    EXPECT_EQ(CollectFolderRows(*p.store, nullptr, "Inbox\\", true).size(), 1u);
    EXPECT_EQ(p.store->newMailQueueCount(), 0);
}

TEST(MessageListSort, FillOrderAndHeaderClicks)
{
    MessageListModel model;
    // The order b, c, a is neither oldest first nor newest first, so a sort that did nothing would
    // fail both checks.
    const auto fill = [&] {
        model.setRows(Rows({Row("b", "45001.5", "Zed@x"), Row("c", "45002", "amy@x"), Row("a", "45000.25", "Bob@x")}));
    };
    fill();
    model.sortAfterFill(true);  // new mails on top
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"c", "b", "a"}));
    EXPECT_EQ(model.sortState().column, 5);
    EXPECT_FALSE(model.sortState().directionFlag);
    fill();
    model.sortAfterFill(false);  // at the bottom
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"a", "b", "c"}));

    model.columnClicked(5);  // the same column twice inverts
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"c", "b", "a"}));
    // With case folded, amy, Bob, Zed gives c, a, b. Compared as raw bytes, capitals would come
    // first and give a, b, c.
    model.columnClicked(3);  // another column: the flag is set, From ascending, A-Z folded
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"c", "a", "b"}));
    model.columnClicked(3);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"b", "a", "c"}));
    model.columnClicked(5);  // From then Date: the flag is set again
    EXPECT_TRUE(model.sortState().directionFlag);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"a", "b", "c"}));
}

// A negative result places the first argument above the second while the direction flag is set;
// these calls bypass the model and its flag.
TEST(MessageListSort, ComparisonsPerColumn)
{
    MailListRow unread = Row("1", "45000", "a@x", MailListImage::Unread);
    MailListRow replied = Row("2", "45000", "a@x", MailListImage::Replied);
    EXPECT_LT(CompareMailRows(replied, unread, 0), 0);  // larger image first
    unread.priorityImage = 17;
    replied.priorityImage = 21;
    EXPECT_LT(CompareMailRows(replied, unread, 1), 0);
    unread.attachmentImage = MailListImage::Attachment;
    EXPECT_LT(CompareMailRows(unread, replied, 2), 0);  // an attachment before none
    EXPECT_EQ(CompareMailRows(Row("x", "1", "ABC@x"), Row("y", "1", "abc@x"), 3), 0);  // A-Z folded
    EXPECT_GT(CompareMailRows(Row("x", "1", "_@x"), Row("y", "1", "a@x"), 3), 0);  // "a" folds to "A", below "_"
    // Raw dates compare as texts: "45000" before "45000.5", "45000.25" before "45000.5".
    EXPECT_LT(CompareMailRows(Row("x", "45000"), Row("y", "45000.5"), 5), 0);
    // The texts part at "2" and "5". Text order agrees with number order while the whole parts
    // have equally many digits; "9999" would come after "45000".
    EXPECT_LT(CompareMailRows(Row("x", "45000.25"), Row("y", "45000.5"), 5), 0);
    MailListRow marked = Row("z", "1");
    marked.deleteMark = true;
    // Marked rows go last, the reverse of the attachment column, where the row with an image
    // leads.
    EXPECT_LT(CompareMailRows(Row("y", "1"), marked, 9), 0);
}

TEST(MessageListSort, LongTextsSortByTheirWholeText)
{
    // Subjects that agree in more than their first 24 bytes (letter case aside), and one that is
    // the others' beginning.
    MessageListModel model;
    std::vector<MailListRow> rows;
    for (const char* tail : {"3", "1", "", "2", "10"}) {
        // Tails "1" and "10" get a capital beginning, so a comparison that minds case would put
        // both ahead of "none". Folded, the 36 bytes before the tail are equal and the tail alone
        // decides.
        const QByteArray subject = (tail[0] == '1' ? "A SUBJECT LINE that goes on, number " : "a subject line that goes on, number ");
        rows.push_back(MailListRow::make("a@x", subject + tail, "to@x", tail[0] ? tail : "none", "45000", "Inbox\\"));
    }
    model.setRows(std::move(rows));
    model.columnClicked(4);
    // The subject without a tail is the beginning of the others and so comes first; "10" stands
    // before "2" because digits compare as text.
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"none", "1", "10", "2", "3"}));
    model.columnClicked(4);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"3", "2", "10", "1", "none"}));
}

TEST(MessageListSort, SelectionFollowsItsRows)
{
    MessageListModel model;
    model.setRows(Rows({Row("a", "45000"), Row("b", "45001"), Row("c", "45002"), Row("d", "45003")}));
    QItemSelectionModel selection(&model);
    selection.select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The order turns from a, b, c, d to d, c, b, a. A selection tied to row numbers 0 and 2 would
    // now hold d and b.
    model.sortAfterFill(true);
    QList<QByteArray> selected;
    for (const QModelIndex& i : selection.selectedRows())
        selected << model.row(i.row()).fieldBytes(MailListRow::Id);
    // The order in which selectedRows() lists rows isn't what is tested, so the ids are sorted
    // before comparing.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<QByteArray>{"a", "c"}));
}

TEST(MessageListInsert, NewRowGoesWhereTheSortPutsIt)
{
    MessageListModel model;
    EXPECT_EQ(model.insertSorted(Row("only", "45000")), 0);  // into an empty list
    model.setRows(Rows({Row("a", "45000"), Row("c", "45002")}));
    model.sortAfterFill(false);  // oldest first
    // insertionRow just works out the place and adds nothing, so the next two results still refer
    // to the two rows a and c.
    EXPECT_EQ(model.insertionRow(Row("b", "45001")), 1);
    EXPECT_EQ(model.insertionRow(Row("same", "45002")), 1);  // before an equal row
    EXPECT_EQ(model.insertionRow(Row("z", "45009")), 2);    // after every row: at the end
    model.sortAfterFill(true);  // newest first
    EXPECT_EQ(model.insertSorted(Row("z", "45009")), 0);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"z", "c", "a"}));
    EXPECT_EQ(model.findSameMail(Row("c", "45002")), 1);
    // The same id with another date is a different mail.
    EXPECT_EQ(model.findSameMail(Row("c", "45003")), -1);
}

TEST(MessageListFilters, ShowMenuKeepsTheRightRows)
{
    MessageListModel model;
    const auto fill = [&] {
        model.setRows(Rows({Row("d0", "45000.1", "a@x", MailListImage::Unread), Row("d1", "44999.9"),
                            Row("d2", "44998.2", "a@x", MailListImage::Replied), Row("bad", "x")}));
    };
    // Both sides count as whole days. At 45000.7, d2 from 44998.2 is 2.5 days old, yet 45000 -
    // 44998 = 2 keeps it for two days.
    const double today = 45000.7;
    const struct {
        int days;
        QList<QByteArray> kept;
    } newer[] = {
        {1, {"d0", "d1", "bad"}},  // "newer than 1 day": today and yesterday
        {2, {"d0", "d1", "d2", "bad"}},
        {0, {"d0", "bad"}},
    };
    for (const auto& c : newer) {
        // The filters remove rows from the model itself, so each case starts from a new fill.
        fill();
        // The return value is the number of rows left, not of rows removed. "bad" has no readable
        // date and stays under each day filter.
        EXPECT_EQ(KeepMailsNewerThan(model, c.days, today), c.kept.size());
        EXPECT_EQ(IdsInOrder(model), c.kept) << c.days;
    }
    fill();
    KeepMailsOfDay(model, 44999);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"d1", "bad"}));
    fill();
    // The image decides here, so "bad" goes too: its image is Read.
    KeepUnreadMails(model);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"d0"}));
    fill();
    DropRepliedMails(model);
    EXPECT_EQ(IdsInOrder(model), (QList<QByteArray>{"d0", "d1", "bad"}));
}

TEST(MessageListFilters, ManyScatteredRowsGoAtOnce)
{
    MessageListModel model;
    std::vector<MailListRow> rows;
    // Read and unread rows alternate, so the 500 rows to remove are 500 separate single rows, with
    // no run to take out together.
    for (int i = 0; i < 1000; ++i)
        rows.push_back(Row(QByteArray::number(i).constData(), QByteArray::number(45000 + i).constData(), "a@x",
                           i % 2 ? MailListImage::Unread : MailListImage::Read));
    model.setRows(std::move(rows));
    EXPECT_EQ(KeepUnreadMails(model), 500);
    for (int r = 0; r < model.count(); ++r)
        EXPECT_EQ(model.row(r).image, MailListImage::Unread);
    // Row "0" was read and is gone; the remaining rows keep their order, so "1" moves to the top.
    EXPECT_EQ(model.row(0).fieldBytes(MailListRow::Id), QByteArray("1"));
}
