// The result list: its rows, its sort state with the column-click rule, and rows merged in as
// they are found.

#include "search_test_util.h"

#include "core/base/date_texts.h"
#include "mainwindow/search/search_results_model.h"

#include <QPersistentModelIndex>

using namespace vexo;
using namespace vexo::test;

namespace {

// Builds a row whose subject derives from the id. The defaults describe a read, unanswered mail
// without attachments, so a test names just what it needs to differ.
SearchHit Hit(const QByteArray& id, double date, const QByteArray& from = "a@x", bool unread = false,
              bool answered = false, QList<QByteArray> attachments = {})
{
    SearchHit h;
    h.mail = MakeMail(id, date, "Subject " + id);
    h.mail.FromAddress = from;
    h.mail.Answered = answered;
    h.mail.Attachments = attachments;
    h.unread = unread;
    return h;
}

// Collects a column from top to bottom through data(), the way a view reads it, so that an order
// can be compared in one line.
QStringList Column(const SearchResultsModel& m, int column)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, column).data().toString();
    return out;
}

}  // namespace

TEST(SearchResults, RowTexts)
{
    SearchResultsModel m;
    m.setDateFormatIndex(1);
    m.beginSearch(false);
    // Handed over oldest first, to show that the model sorts on its own. The row r is both unread
    // and answered, which decides the image test below.
    m.appendHits({Hit("r", 45000.25, "\"M\xC3\xBCller\" <m@x>", true, true, {"a.pdf"}),
                  Hit("u", 45001.5, "b@x", true), Hit("n", 45002, "c@x")});
    // Newest first.
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"n", "u", "r"}));
    // Row image: replied wins over unread; then unread; else read.
    QList<int> images, sub;
    for (int r = 0; r < 3; ++r) {
        images << m.index(r, SearchResultsModel::ReadColumn).data(SearchResultsModel::ImageIndexRole).toInt();
        sub << m.index(r, SearchResultsModel::AttachmentColumn).data(SearchResultsModel::ImageIndexRole).toInt();
    }
    // In row order n, u, r: 3 for read, 1 for unread, and 4 for the row that is answered and
    // unread at once.
    EXPECT_EQ(images, (QList<int>{3, 1, 4}));
    // The value -1 means no image. The attachment cell speaks through this image alone; its text
    // stays empty even for the row that has one.
    EXPECT_EQ(sub, (QList<int>{-1, -1, 0}));  // the word search: the sub-image only with attachments
    EXPECT_EQ(Column(m, SearchResultsModel::AttachmentColumn), (QStringList{"", "", ""}));
    EXPECT_EQ(m.index(2, SearchResultsModel::FromColumn).data().toString(), QStringLiteral("\"M\u00FCller\" <m@x>"));
    EXPECT_EQ(m.index(2, SearchResultsModel::SubjectColumn).data().toString(), QStringLiteral("Subject r"));
    EXPECT_EQ(m.index(2, SearchResultsModel::FolderColumn).data().toString(), QStringLiteral("Inbox\\"));
    EXPECT_EQ(m.index(2, SearchResultsModel::DateColumn).data().toString(),
              QString::fromUtf8(MailDateTimeToStr(45000.25, 1)));
    // The raw date is the unformatted number, and it can be asked for in column 0 as well as in
    // the date column's row text.
    EXPECT_EQ(m.index(2, 0).data(SearchResultsModel::RawDateRole).toString(), QStringLiteral("45000.25"));
    EXPECT_EQ(m.headerData(SearchResultsModel::ToColumn, Qt::Horizontal).toString(), QStringLiteral("To"));
}

TEST(SearchResults, ColumnClickRule)
{
    SearchResultsModel m;
    m.beginSearch(true);
    // The row images become 3, 1 and 4 for the ids 1, 2 and 3, which the sort by the read column
    // needs further down.
    m.appendHits({Hit("1", 45000, "b@x"), Hit("2", 45002, "A@x", true), Hit("3", 45001, "c@x", false, true)});
    EXPECT_EQ(m.sortColumn(), SearchResultsModel::DateColumn);
    EXPECT_FALSE(m.directionFlag());  // clear at start: newest first
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"2", "3", "1"}));

    m.clickColumn(SearchResultsModel::DateColumn);  // the same column: turned over
    EXPECT_TRUE(m.directionFlag());
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"1", "3", "2"}));

    // The flag is already set at this point, so merely turning it over would clear it. A click on
    // another column sets it whatever it was before.
    m.clickColumn(SearchResultsModel::FromColumn);  // another column: set, case-insensitive
    EXPECT_TRUE(m.directionFlag());
    EXPECT_EQ(Column(m, SearchResultsModel::FromColumn), (QStringList{"A@x", "b@x", "c@x"}));
    m.clickColumn(SearchResultsModel::FromColumn);
    EXPECT_EQ(Column(m, SearchResultsModel::FromColumn), (QStringList{"c@x", "b@x", "A@x"}));

    // The flag was cleared by the second click on the sender column and is set again here. With
    // images 4, 3 and 1 the order is 3, 1, 2.
    m.clickColumn(SearchResultsModel::ReadColumn);  // set: larger image first
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"3", "1", "2"}));

    // A new search sorts by date again and keeps the direction flag.
    m.clickColumn(SearchResultsModel::ReadColumn);
    EXPECT_FALSE(m.directionFlag());
    m.beginSearch(true);
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.sortColumn(), SearchResultsModel::DateColumn);
    // The flag was clear before the new search and still is, so the newer mail comes first. Had
    // beginSearch set it, the order would be 1, 2.
    m.appendHits({Hit("1", 45000), Hit("2", 45002)});
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"2", "1"}));
    m.clickColumn(SearchResultsModel::DateColumn);
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"1", "2"}));
}

TEST(SearchResults, BatchesMergeIntoTheOrder)
{
    SearchResultsModel m;
    m.beginSearch(false);
    m.appendHits({Hit("d40", 45040), Hit("d10", 45010)});
    // A persistent index follows its row only if the model announces insertions properly. Here the
    // row has to go from 1 to 3.
    const QPersistentModelIndex selected = m.index(1, SearchResultsModel::IdColumn);  // "d10"
    // The batch arrives unsorted and touches both ends and the middle of the list. The row d10b
    // has the same date as d10 and must go below it: among equals, the row that was there first
    // stays first.
    m.appendHits({Hit("d30", 45030), Hit("d50", 45050), Hit("d05", 45005), Hit("d10b", 45010)});
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"d50", "d40", "d30", "d10", "d10b", "d05"}));
    // Resetting the model for a new batch would make this index invalid, and a view would lose its
    // selection.
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.data().toString(), QStringLiteral("d10"));  // the view's selection stays on its row
    m.setFolder({0, 2}, "Archive\\");
    EXPECT_EQ(m.hit(0).mail.Folder, "Archive\\");
    EXPECT_EQ(m.index(2, SearchResultsModel::FolderColumn).data().toString(), QStringLiteral("Archive\\"));
    // The row numbers come unsorted and with a duplicate, and they all refer to the list before
    // the removal. Rows 5 and 0 go, which are d05 and d50. If the second 0 counted again, d40
    // would be lost as well.
    m.removeHits({5, 0, 0});
    EXPECT_EQ(Column(m, SearchResultsModel::IdColumn), (QStringList{"d40", "d30", "d10", "d10b"}));
}

TEST(SearchResults, AColumnClickAndTheMergeOfLaterRowsAgree)
{
    // A click sorts a text column by its folded texts; rows found later are merged in by
    // comparing without letter case. Both must give one order, whatever the letters (texts
    // that differ only in letter case may stand either way).
    auto folded = [](const SearchResultsModel& m) {
        QStringList out;
        for (const QString& s : Column(m, SearchResultsModel::SubjectColumn))
            out << s.toCaseFolded();
        return out;
    };
    // Contains pairs that differ in letter case, also outside ASCII, and the sharp s beside SS.
    // Full case folding turns the sharp s into ss, while a comparison of single letters need not,
    // so that pair can set the two ways of sorting apart.
    const QList<QByteArray> subjects = {"\xC3\x84rger", "apple", "Zebra", "\xC3\xA4pfel", "\xC3\x84RGER b",
                                        "stra\xC3\x9F" "e", "STRASSE", "zebra", "\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\xB9"};
    auto hit = [](int i, const QByteArray& subject) {
        SearchHit h = Hit(QByteArray::number(i), 45000 + i);
        h.mail.Subject = subject;
        return h;
    };
    SearchResultsModel clicked, merged;
    clicked.beginSearch(false);
    merged.beginSearch(false);
    // This model gets one row and the click first, so the rows that follow have to be merged into
    // a list already sorted by subject.
    merged.appendHits({hit(0, subjects[0])});
    merged.clickColumn(SearchResultsModel::SubjectColumn);
    QList<SearchHit> all;
    // Both models end up with the same rows. Row 0 is skipped for the merged one because it was
    // added above.
    for (int i = 0; i < subjects.size(); ++i) {
        all << hit(i, subjects[i]);
        if (i > 0)
            merged.appendHits({hit(i, subjects[i])});
    }
    // Here the rows come in at once under the date order, and the click then sorts them all in one
    // step.
    clicked.appendHits(all);
    clicked.clickColumn(SearchResultsModel::SubjectColumn);
    EXPECT_EQ(folded(clicked), folded(merged));
    // A dictionary order that treats a-umlaut as a would put another subject before apple.
    EXPECT_EQ(Column(clicked, SearchResultsModel::SubjectColumn).first(), QStringLiteral("apple"));
    // The second click turns both lists over, so the merge is tested against a descending order
    // too.
    clicked.clickColumn(SearchResultsModel::SubjectColumn);
    merged.clickColumn(SearchResultsModel::SubjectColumn);
    merged.appendHits({hit(99, "ZEBRA")});
    // This time the clicked model merges as well, into an order that a click produced. The new
    // subject equals two existing ones apart from letter case.
    clicked.appendHits({hit(99, "ZEBRA")});
    EXPECT_EQ(folded(clicked), folded(merged));
    EXPECT_EQ(Column(clicked, SearchResultsModel::SubjectColumn).last(), QStringLiteral("apple"));
}
