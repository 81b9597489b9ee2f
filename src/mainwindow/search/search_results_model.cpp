/*
 * Keeps the found mails as rows whose display texts and image numbers are worked out once on
 * arrival, so that painting and sorting read ready values. beginSearch empties the list and fixes
 * the address style, which has to happen before appendHits builds rows with it. Sorting first
 * orders a list of row numbers, using the shared sort column and direction flag; applyOrder then
 * moves the rows and tells the views. appendHits relies on the rows already standing in that
 * order, since it merges instead of sorting everything again.
 */
#include "mainwindow/search/search_results_model.h"

#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "mainwindow/search/search_text.h"

#include <algorithm>
#include <numeric>

namespace vexo {

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The captions are held per model, so setHeaderData can replace them; columnCaption supplies
    // only the starting texts, and a new search leaves replaced ones alone.
    for (int c = 0; c < ColumnCount; ++c)
        captions_[c] = columnCaption(c);
}

void SearchResultsModel::setDateFormatIndex(int index)
{
    if (index == dateFormatIndex_)
        return;
    dateFormatIndex_ = index;
    // Only the shown text depends on the format. The Date sort compares MailDate itself, so the
    // rows keep their places and no new sort is needed.
    for (Row& r : rows_)
        r.date = QString::fromUtf8(MailDateTimeToStr(r.hit.mail.MailDate, dateFormatIndex_));
    if (!rows_.empty())
        emit dataChanged(this->index(0, DateColumn), this->index(int(rows_.size()) - 1, DateColumn));
}

QString SearchResultsModel::columnCaption(int column)
{
    static const char* const captions[ColumnCount] = {"Read", "Attachment", "From", "Subject", "Date", "To",
                                                      "Folder", "ID"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(captions[column]) : QString();
}

SearchResultsModel::Row SearchResultsModel::makeRow(const SearchHit& hit) const
{
    Row r;
    r.hit = hit;
    const TMailFile& m = hit.mail;
    r.from = FieldText(m.FromAddress);
    r.subject = QString::fromUtf8(m.Subject);
    r.date = QString::fromUtf8(MailDateTimeToStr(m.MailDate, dateFormatIndex_));
    r.to = FieldText(m.ToAddress);
    r.folder = QString::fromUtf8(m.Folder);
    r.id = QString::fromLatin1(m.MailId);
    r.rawDate = FormatDayNumber(m.MailDate);
    // Answered wins over unread: a mail that is both gets image 4, not 1.
    r.image = m.Answered ? kImageReplied : hit.unread ? kImageUnread : kImageRead;
    const bool attached = m.Attachments.size() > 0;
    // An address search marks a mail without attachments with sub-image 3, any other search with
    // -1, meaning no image. The flag is read here once per row, so it must not change while rows
    // exist.
    if (addressStyle_)
        r.subImage = attached ? kSubImageAttachment : kSubImageNoAttachment;
    else
        r.subImage = attached ? kSubImageAttachment : -1;
    return r;
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children, hence 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return QVariant();
    const Row& r = rows_[size_t(index.row())];
    // The image role is answered for the first two columns only; the others return an empty
    // variant, not -1.
    if (role == ImageIndexRole) {
        if (index.column() == ReadColumn)
            return r.image;
        if (index.column() == AttachmentColumn)
            return r.subImage;
        return QVariant();
    }
    if (role == RawDateRole)
        return QString::fromLatin1(r.rawDate);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case ReadColumn:
        return QString();
    case AttachmentColumn:
        if (!addressStyle_)
            return QString();
        // The text follows the stored sub-image, so text and icon cannot disagree.
        return r.subImage == kSubImageAttachment ? QStringLiteral("Attach") : QStringLiteral(" ");
    case FromColumn:
        return r.from;
    case SubjectColumn:
        return r.subject;
    case DateColumn:
        return r.date;
    case ToColumn:
        return r.to;
    case FolderColumn:
        return r.folder;
    case IdColumn:
        return r.id;
    }
    return QVariant();
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section >= 0 && section < ColumnCount ? QVariant(captions_[section]) : QVariant();
}

bool SearchResultsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

int SearchResultsModel::compareRows(const Row& a, const Row& b) const
{
    auto threeWay = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (sortColumn_) {
    case ReadColumn:
        // With the direction flag set, replied (4) comes before read (3) and unread (1).
        return threeWay(b.image, a.image);  // larger image first
    case AttachmentColumn:
        // Also larger first: in an address search rows without attachments (3) precede those with
        // one (0), in other searches rows with one (0) precede those without (-1).
        return threeWay(b.subImage, a.subImage);
    case FromColumn:
        return a.from.compare(b.from, Qt::CaseInsensitive);
    case SubjectColumn:
        return a.subject.compare(b.subject, Qt::CaseInsensitive);
    case DateColumn:
        // The day numbers themselves: the same order as their texts for every date of equal
        // integer width, and the right one for the others.
        return threeWay(a.hit.mail.MailDate, b.hit.mail.MailDate);
    case ToColumn:
        return a.to.compare(b.to, Qt::CaseInsensitive);
    case FolderColumn:
        return a.folder.compare(b.folder, Qt::CaseInsensitive);
    case IdColumn:
        return a.id.compare(b.id, Qt::CaseInsensitive);
    }
    return 0;
}

bool SearchResultsModel::sortsBefore(const Row& a, const Row& b) const
{
    // Descending swaps the arguments instead of negating the result. Equal rows thus give false
    // both ways, which the standard sorts require of a comparison.
    return direction_ ? compareRows(a, b) < 0 : compareRows(b, a) < 0;
}

void SearchResultsModel::applyOrder(const std::vector<int>& order)
{
    bool identity = true;
    for (size_t i = 0; i < order.size() && identity; ++i)
        identity = order[i] == int(i);
    // When nothing moves, the views are spared a layout change.
    if (identity)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(order.size());
    // Inverts the order so old row numbers can be looked up: order {2, 0, 1} gives newRowOf {1, 2,
    // 0}, so old row 2 becomes row 0.
    for (size_t i = 0; i < order.size(); ++i)
        newRowOf[size_t(order[i])] = int(i);
    // Fetched after layoutAboutToBeChanged, because views may create persistent indexes in answer
    // to that signal and those must be moved too.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& p : before)
        after.append(index(newRowOf[size_t(p.row())], p.column()));
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    // Rows are moved out, not copied, so `order` must name each old row exactly once.
    for (int i : order)
        sorted.push_back(std::move(rows_[size_t(i)]));
    rows_.swap(sorted);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SearchResultsModel::resort()
{
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // The text columns compare without letter case: each text is folded once here rather than
    // in every comparison, which makes a click on a long list several times faster.
    const QString Row::*text = nullptr;
    switch (sortColumn_) {
    case FromColumn: text = &Row::from; break;
    case SubjectColumn: text = &Row::subject; break;
    case ToColumn: text = &Row::to; break;
    case FolderColumn: text = &Row::folder; break;
    case IdColumn: text = &Row::id; break;
    default: break;
    }
    if (text) {
        // Keys are numbered by old row. They stay valid during the sort because only `order` is
        // rearranged; the rows move later, in applyOrder.
        std::vector<QString> keys;
        keys.reserve(rows_.size());
        for (const Row& r : rows_)
            keys.push_back((r.*text).toCaseFolded());
        // Stable, so rows with equal keys keep their present relative order in both directions.
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            return direction_ ? keys[size_t(x)] < keys[size_t(y)] : keys[size_t(y)] < keys[size_t(x)];
        });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [this](int x, int y) { return sortsBefore(rows_[size_t(x)], rows_[size_t(y)]); });
    }
    applyOrder(order);
}

void SearchResultsModel::beginSearch(bool addressStyle)
{
    beginResetModel();
    rows_.clear();
    addressStyle_ = addressStyle;
    sortColumn_ = DateColumn;
    lastColumn_ = DateColumn;
    endResetModel();
}

void SearchResultsModel::appendHits(const QList<SearchHit>& hits)
{
    // Without hits the last row passed to beginInsertRows would be n - 1, below the first.
    if (hits.isEmpty())
        return;
    const int n = int(rows_.size());
    // The hits are announced at the end, where they really are at that moment; applyOrder reports
    // their move as a separate layout change.
    beginInsertRows(QModelIndex(), n, n + int(hits.size()) - 1);
    for (const SearchHit& h : hits)
        rows_.push_back(makeRow(h));
    endInsertRows();
    // The old rows are in order; the new ones are sorted and merged behind rows they equal.
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    auto less = [this](int x, int y) { return sortsBefore(rows_[size_t(x)], rows_[size_t(y)]); };
    // Newest first, with old days 9, 5, 2 and new days 3, 7: the tail 3, 4 is sorted to 4, 3, and
    // the merge gives 0, 4, 1, 3, 2, that is days 9, 7, 5, 3, 2.
    std::stable_sort(order.begin() + n, order.end(), less);
    std::inplace_merge(order.begin(), order.begin() + n, order.end(), less);
    applyOrder(order);
}

void SearchResultsModel::clickColumn(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // After beginSearch the last column is Date, so a first click on Date already turns the flag
    // over, while a first click on From sets it to ascending.
    direction_ = column == lastColumn_ ? !direction_ : true;
    sortColumn_ = column;
    lastColumn_ = column;
    resort();
}

void SearchResultsModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    sortColumn_ = column;
    // Recorded as if clicked, so the next click on this column reverses the order given here.
    lastColumn_ = column;
    direction_ = order == Qt::AscendingOrder;
    resort();
}

QList<SearchHit> SearchResultsModel::hits(const QList<int>& rows) const
{
    QList<SearchHit> out;
    // The result follows the order of `rows`; numbers out of range are skipped, so it can be
    // shorter than the request.
    for (int r : rows)
        if (r >= 0 && r < int(rows_.size()))
            out.append(rows_[size_t(r)].hit);
    return out;
}

void SearchResultsModel::setFolder(const QList<int>& rows, const QByteArray& folder)
{
    for (int r : rows) {
        if (r < 0 || r >= int(rows_.size()))
            continue;
        // Both copies are updated: hits() hands out the mail's folder, while data() shows the
        // row's text.
        rows_[size_t(r)].hit.mail.Folder = folder;
        rows_[size_t(r)].folder = QString::fromUtf8(folder);
        emit dataChanged(index(r, FolderColumn), index(r, FolderColumn));
    }
}

void SearchResultsModel::removeHits(QList<int> rows)
{
    // Highest row first, so a removal never shifts a row still to be removed: {1, 4, 1} becomes 4,
    // 1. Sorting also puts duplicates side by side, as std::unique needs.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) {
        if (r < 0 || r >= int(rows_.size()))
            continue;
        beginRemoveRows(QModelIndex(), r, r);
        rows_.erase(rows_.begin() + r);
        endRemoveRows();
    }
}

}  // namespace vexo
