/*
 * Keeps the shown folder's mails as a vector of compact rows and serves them to Qt views cell by
 * cell. A fill replaces the vector with a model reset and is sorted by a separate call; later
 * mails are placed one at a time by the same comparison, so the position found is meaningful only
 * while the rows are in the current sort order. Sorting builds a permutation and moves persistent
 * indexes along with it, while the filters collect unwanted row numbers and hand them to one
 * removal routine.
 */
#include "mainwindow/list/message_list_model.h"

#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "core/charset/charset.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vexo {

namespace {

const char* const kDefaultHeaders[MessageListModel::kColumns] = {
    "Read", "Priority", "Attachment", "From", "Subject", "Date", "To", "Folder", "ID", "Delete from Server",
};

// A text of a row as shown: UTF-8 when it is valid UTF-8 (the store keeps decoded header values
// so), else the ANSI bytes of an older index.
QString ShownText(QByteArrayView bytes)
{
    // The choice is made for the whole text: one invalid sequence sends all of it through the ANSI
    // conversion.
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : AnsiToUnicode(bytes.toByteArray());
}

// Larger index first.
int CompareImages(int a, int b)
{
    return a > b ? -1 : (a < b ? 1 : 0);
}

inline char FoldAscii(char c)
{
    // Bytes outside a to z pass unchanged, so the bytes of multi-byte UTF-8 characters are never
    // altered.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The text a column sorts by; empty for the picture columns.
QByteArrayView SortText(const MailListRow& r, int column)
{
    // The views point into the row's own buffers and must not outlive the row or a change to it.
    switch (column) {
    case 3: return r.field(MailListRow::From);
    case 4: return r.field(MailListRow::Subject);
    case 5: return r.field(MailListRow::RawDate);
    case 6: return r.field(MailListRow::To);
    case 7: return r.folder;
    case 8: return r.field(MailListRow::Id);
    default: return QByteArrayView();
    }
}

// Above this many separate ranges a removal resets the model instead of removing range by range.
constexpr int kMaxRemovedRanges = 64;

}  // namespace

int PriorityImage(int priority)
{
    switch (priority) {
    case 1: return 17;
    case 2: return 18;
    case 4: return 20;
    case 5: return 21;
    default: return MailListImage::None;
    }
}

MailListRow MailListRow::make(const QByteArray& from, const QByteArray& subject, const QByteArray& to,
                              const QByteArray& id, const QByteArray& rawDate, const QByteArray& folder)
{
    MailListRow row;
    row.texts.reserve(from.size() + subject.size() + to.size() + id.size() + rawDate.size());
    // This order must match the Field enum, because field() finds a text by its enum number. Texts
    // of 2, 0 and 3 bytes give the ends 2, 2 and 5, so an empty field has the same end as the one
    // before it.
    const QByteArray* parts[FieldCount] = {&from, &subject, &to, &id, &rawDate};
    for (int f = 0; f < FieldCount; ++f) {
        row.texts += *parts[f];
        row.ends[f] = quint32(row.texts.size());
    }
    row.texts.squeeze();
    row.folder = folder;
    // When parsing fails, date stays 0 and dateValid false; readers must test the flag, since 0
    // alone does not tell a missing date.
    if (const auto day = ParseDayNumber(rawDate)) {
        row.date = *day;
        row.dateValid = true;
    }
    return row;
}

QByteArrayView MailListRow::field(Field f) const
{
    const quint32 begin = f == 0 ? 0 : ends[f - 1];
    return QByteArrayView(texts.constData() + begin, qsizetype(ends[f] - begin));
}

int CompareTextFolded(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Bytes compare unsigned, so those from 0x80 up sort after ASCII instead of before it.
        // When one text is a prefix of the other, the shorter comes first: "ab" sorts before
        // "ABC".
        const unsigned char x = uchar(FoldAscii(a[i]));
        const unsigned char y = uchar(FoldAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareMailRows(const MailListRow& a, const MailListRow& b, int column)
{
    switch (column) {
    case 0: return CompareImages(a.image, b.image);
    case 1: return CompareImages(a.priorityImage, b.priorityImage);
    case 2: return CompareImages(a.attachmentImage, b.attachmentImage);
    // The Date column compares the raw text byte by byte, not the parsed number, so rows with an
    // unreadable date still have a defined place.
    case 3: case 4: case 5: case 6: case 7: case 8:
        return CompareTextFolded(SortText(a, column), SortText(b, column));
    case 9: return int(a.deleteMark) - int(b.deleteMark);  // " " before "D"
    default: return 0;
    }
}

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Fills exactly kColumns entries, which setHeaderData relies on when it indexes the list.
    for (const char* h : kDefaultHeaders)
        headers_ << QString::fromLatin1(h);
}

void MessageListModel::setDateFormatIndex(int index)
{
    if (dateFormat_ == index)
        return;
    dateFormat_ = index;
    // With no rows the last index would be row -1, so nothing is signalled. The order of the rows
    // is unaffected, because sorting uses the raw date and not the shown text.
    if (!rows_.empty())
        emit dataChanged(this->index(0, 5), this->index(count() - 1, 5), {Qt::DisplayRole});
}

void MessageListModel::setRows(std::vector<MailListRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void MessageListModel::clear()
{
    setRows({});
}

int MessageListModel::directed(const MailListRow& a, const MailListRow& b) const
{
    // Reversing swaps the arguments, so equal rows still compare as 0 and a stable sort keeps
    // their order in both directions.
    return sort_.directionFlag ? CompareMailRows(a, b, sort_.column) : CompareMailRows(b, a, sort_.column);
}

void MessageListModel::sortAfterFill(bool newMailsOnTop)
{
    sort_.column = 5;
    // Setting the last column too makes a first click on Date invert the direction instead of
    // starting a new sort.
    sort_.lastColumn = 5;
    sort_.directionFlag = !newMailsOnTop;
    sortRows();
}

void MessageListModel::columnClicked(int column)
{
    if (column < 0 || column >= kColumns)
        return;
    // After a fill with new mails on top the flag is clear: a click on Date sets it and shows the
    // oldest first, a click on Subject sets it as well, and a second click on Subject clears it.
    if (column == sort_.lastColumn)
        sort_.directionFlag = !sort_.directionFlag;
    else
        sort_.directionFlag = true;
    sort_.column = column;
    sortRows();
    sort_.lastColumn = column;
}

namespace {

// The first 24 bytes of a text, folded, as three numbers that order like the texts do (a
// shorter text is padded with 0, which sorts first, as the shorter text does).
struct SortKey {
    quint64 part[3] = {};
    int row = 0;
};

SortKey MakeSortKey(QByteArrayView text, int row)
{
    SortKey k;
    k.row = row;
    const qsizetype n = std::min<qsizetype>(text.size(), 24);
    // The first byte goes into the highest bits, so comparing numbers equals comparing bytes: byte
    // 0 is shifted by 56, byte 7 by 0, and byte 8 starts the next number. The text "a" gives 0x41
    // in the top byte of part[0].
    for (qsizetype i = 0; i < n; ++i)
        k.part[i / 8] |= quint64(uchar(FoldAscii(text[i]))) << (8 * (7 - (i % 8)));
    return k;
}

}  // namespace

void MessageListModel::sortRows()
{
    if (rows_.size() < 2)
        return;
    // order[i] is the old number of the row that ends up at position i.
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    const int column = sort_.column;
    if (column >= 3 && column <= 8) {
        // Text columns: most comparisons end in the first 24 bytes, which are compared as numbers.
        std::vector<SortKey> keys(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            keys[i] = MakeSortKey(SortText(rows_[i], column), int(i));
        const bool forward = sort_.directionFlag;
        // Must give the same order as directed(), or insertionRow would search rows sorted by
        // another rule. The rows stay in place during the sort because the tie-break below reads
        // their texts.
        std::stable_sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
            const SortKey& x = forward ? a : b;
            const SortKey& y = forward ? b : a;
            for (int i = 0; i < 3; ++i)
                if (x.part[i] != y.part[i])
                    return x.part[i] < y.part[i];
            // Equal keys prove only that the first 24 padded bytes agree, so the full texts
            // decide.
            return CompareTextFolded(SortText(rows_[size_t(x.row)], column), SortText(rows_[size_t(y.row)], column)) < 0;
        });
        for (size_t i = 0; i < keys.size(); ++i)
            order[i] = keys[i].row;
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return directed(rows_[size_t(a)], rows_[size_t(b)]) < 0; });
    }
    std::vector<int> newRowOf(rows_.size());
    std::vector<MailListRow> sorted;
    sorted.reserve(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // Inverts the order for the persistent indexes: order {2, 0, 1} gives newRowOf {1, 2, 0},
        // so old row 0 moves to row 1.
        newRowOf[size_t(order[i])] = int(i);
        sorted.push_back(std::move(rows_[size_t(order[i])]));
    }
    applyPermutation(std::move(sorted), newRowOf);
}

void MessageListModel::applyPermutation(std::vector<MailListRow> rows, const std::vector<int>& newRowOf)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because selection models and views may create persistent indexes in
    // answer to it, and those must be moved too.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        const int n = i.row() < int(newRowOf.size()) ? newRowOf[size_t(i.row())] : -1;
        // An invalid target index makes Qt drop the persistent index of a row that has gone.
        to << (n < 0 ? QModelIndex() : createIndex(n, i.column()));
    }
    rows_ = std::move(rows);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int MessageListModel::insertionRow(const MailListRow& row) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (directed(row, rows_[i]) <= 0)
            return int(i);
    return count();
}

int MessageListModel::insertSorted(MailListRow row)
{
    // The position must be known before beginInsertRows, which announces it to the views while the
    // rows are still unchanged.
    const int at = insertionRow(row);
    beginInsertRows(QModelIndex(), at, at);
    rows_.insert(rows_.begin() + at, std::move(row));
    endInsertRows();
    return at;
}

void MessageListModel::removeRowList(QList<int> rows)
{
    // Sorting first is what lets unique drop duplicates and the loop below join neighbours;
    // dropping numbers out of range keeps the later erase within the vector.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= count(); }), rows.end());
    if (rows.isEmpty())
        return;
    // Contiguous ranges, removed from the bottom up.
    QList<std::pair<int, int>> ranges;
    // Rows 7, 2, 3, 3, 9 become the ranges 2-3, 7-7 and 9-9, with both ends included.
    for (int r : rows) {
        if (!ranges.isEmpty() && ranges.back().second + 1 == r)
            ranges.back().second = r;
        else
            ranges.append({r, r});
    }
    // One pass and one reset replace many vector shifts and signals: 64 ranges still go singly, 65
    // do not. A reset makes views forget selection and persistent indexes, unlike the path below.
    if (ranges.size() > kMaxRemovedRanges) {
        QSet<int> gone(rows.begin(), rows.end());
        std::vector<MailListRow> kept;
        kept.reserve(rows_.size() - size_t(rows.size()));
        for (size_t i = 0; i < rows_.size(); ++i)
            if (!gone.contains(int(i)))
                kept.push_back(std::move(rows_[i]));
        setRows(std::move(kept));
        return;
    }
    // Going from the bottom up keeps the row numbers of the ranges still to be removed valid.
    for (auto it = ranges.crbegin(); it != ranges.crend(); ++it) {
        beginRemoveRows(QModelIndex(), it->first, it->second);
        rows_.erase(rows_.begin() + it->first, rows_.begin() + it->second + 1);
        endRemoveRows();
    }
}

int MessageListModel::keepRows(const std::function<bool(const MailListRow&)>& keep)
{
    // Row numbers are collected first, so the predicate sees an unchanged model throughout.
    QList<int> gone;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!keep(rows_[i]))
            gone << int(i);
    removeRowList(gone);
    return count();
}

MailRowKey MessageListModel::rowKey(int r) const
{
    // row() does not check its argument, so the caller must pass a number from 0 to count() - 1;
    // mailKey and selectionEntry need the same.
    const MailListRow& x = row(r);
    MailRowKey key;
    key.FromAddress = x.fieldBytes(MailListRow::From);
    key.Subject = x.fieldBytes(MailListRow::Subject);
    key.DateText = x.fieldBytes(MailListRow::RawDate);
    key.ToAddress = x.fieldBytes(MailListRow::To);
    key.Folder = x.folder;
    key.MailId = x.fieldBytes(MailListRow::Id);
    return key;
}

MailKey MessageListModel::mailKey(int r) const
{
    // Carries the parsed date rather than its text, so a row with an unreadable date has 0 here.
    const MailListRow& x = row(r);
    return MailKey{x.fieldBytes(MailListRow::Id), x.date, x.fieldBytes(MailListRow::From),
                   x.fieldBytes(MailListRow::Subject), x.fieldBytes(MailListRow::To)};
}

MailSelectionEntry MessageListModel::selectionEntry(int r, bool unread) const
{
    const MailRowKey k = rowKey(r);
    MailSelectionEntry e;
    e.fromAddress = k.FromAddress;
    e.subject = k.Subject;
    e.dateText = k.DateText;
    e.toAddress = k.ToAddress;
    e.folder = k.Folder;
    e.mailId = k.MailId;
    // The flag comes from the caller; the row's image is not consulted.
    e.unread = unread;
    return e;
}

int MessageListModel::findRow(const QByteArray& id, int rememberedRow) const
{
    // The remembered row is only a hint, since sorting or removal may have moved the mail. With
    // duplicate IDs it can pick a later row than the search below would.
    if (rememberedRow >= 0 && rememberedRow < count() && row(rememberedRow).field(MailListRow::Id) == id)
        return rememberedRow;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].field(MailListRow::Id) == id)
            return int(i);
    return -1;
}

int MessageListModel::findSameMail(const MailListRow& probe) const
{
    for (size_t i = 0; i < rows_.size(); ++i) {
        const MailListRow& x = rows_[i];
        // The folder is not compared.
        if (x.field(MailListRow::Id) == probe.field(MailListRow::Id)
            && x.field(MailListRow::RawDate) == probe.field(MailListRow::RawDate)
            && x.field(MailListRow::From) == probe.field(MailListRow::From)
            && x.field(MailListRow::Subject) == probe.field(MailListRow::Subject)
            && x.field(MailListRow::To) == probe.field(MailListRow::To))
            return int(i);
    }
    return -1;
}

void MessageListModel::setRowImage(int r, int image)
{
    if (r < 0 || r >= count() || rows_[size_t(r)].image == image)
        return;
    rows_[size_t(r)].image = qint8(image);
    // The whole row is signalled because BoldRole depends on the image in every column. The row is
    // not moved, even when the list is sorted by that image.
    emit dataChanged(index(r, 0), index(r, kColumns - 1));
}

qint64 MessageListModel::memoryBytes() const
{
    // A heap block's bookkeeping: the byte array's header and the allocator's own.
    constexpr qint64 kBlockOverhead = 16 + 16;
    qint64 bytes = qint64(rows_.capacity() * sizeof(MailListRow));
    // Rows can share one folder buffer, so buffers are told apart by address and counted once.
    QSet<const char*> folders;
    for (const MailListRow& r : rows_) {
        bytes += r.texts.capacity() + kBlockOverhead;
        if (!folders.contains(r.folder.constData())) {
            folders.insert(r.folder.constData());
            bytes += r.folder.capacity() + kBlockOverhead;
        }
    }
    return bytes;
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so a valid parent must report none.
    return parent.isValid() ? 0 : count();
}

int MessageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const MailListRow& r = row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (column) {
        case 3: return ShownText(r.field(MailListRow::From));
        case 4: return ShownText(r.field(MailListRow::Subject));
        case 5: return r.dateValid ? QString::fromUtf8(MailDateTimeToStr(r.date, dateFormat_)) : QString();
        case 6: return ShownText(r.field(MailListRow::To));
        case 7: return ShownText(r.folder);
        case 8: return ShownText(r.field(MailListRow::Id));
        // Column 9 and the picture columns give no tooltip, but still return a text for display.
        case 9: return role == Qt::DisplayRole ? QString(r.deleteMark ? QStringLiteral("D") : QStringLiteral(" ")) : QVariant();
        default: return role == Qt::DisplayRole ? QString() : QVariant();
        }
    case ImageRole:
        switch (column) {
        case 0: return int(r.image);
        case 1: return int(r.priorityImage);
        case 2: return int(r.attachmentImage);
        case 9: return r.deleteMark ? MailListImage::DeleteFromServer : MailListImage::None;
        default: return MailListImage::None;
        }
    case BoldRole: return r.image == MailListImage::Unread;
    case RawDateRole: return r.fieldBytes(MailListRow::RawDate);
    case MailIdRole: return r.fieldBytes(MailListRow::Id);
    default: return QVariant();
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return headers_.value(section);
    return QVariant();
}

bool MessageListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Both roles write the same stored text, which headerData returns for display and tooltip.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

int KeepMailsNewerThan(MessageListModel& model, int days, double today)
{
    // Whole days are compared, not hours. With today 45010.9 and days 1, a mail of 45009.1 stays
    // (difference 1) and one of 45008.99 goes (difference 2). A date in the future gives a
    // negative difference and stays.
    const double day = std::trunc(today);
    return model.keepRows([&](const MailListRow& r) { return !r.dateValid || day - std::trunc(r.date) <= days; });
}

int KeepMailsOfDay(MessageListModel& model, int day)
{
    // Day 45009 keeps dates from 45009.0 up to, but not including, 45010.0.
    return model.keepRows([&](const MailListRow& r) { return !r.dateValid || std::trunc(r.date) == double(day); });
}

int KeepUnreadMails(MessageListModel& model)
{
    // An answered mail carries the replied image instead of the unread one, so it goes too.
    return model.keepRows([](const MailListRow& r) { return r.image == MailListImage::Unread; });
}

int DropRepliedMails(MessageListModel& model)
{
    return model.keepRows([](const MailListRow& r) { return r.image != MailListImage::Replied; });
}

}  // namespace vexo
