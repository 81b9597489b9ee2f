#pragma once
// The message list of the main window (`ListView3`) as a table model over compact rows: one
// `MailListRow` per stored mail of the shown folder, with the list's ten columns, its sort, its
// filters and the insertion of newly received mails. The window binds a view to it; the rows are
// made by message_list_fill.h from the mail index or from a NewMailQueue record.
//
// Columns: 0 "Read" (the row's image), 1 "Priority" and 2 "Attachment" (images only), 3 From,
// 4 Subject, 5 Date (shown with MailDateTimeToStr), 6 To, 7 Folder, 8 ID, 9 "Delete from
// Server" (" " or "D" with image 12). The raw date text, as the index's date line gives it, has
// no column: it sorts the Date column and names the mail in every key.
//
// A row keeps its five texts in one byte string (one allocation a row) and decodes them only
// when a cell is shown: as UTF-8 (the store holds decoded header values so), or as ANSI text
// where an older index holds bytes that are no UTF-8.

#include "core/profile/mail_state.h"
#include "core/store/mail_file.h"
#include "core/upkeep/mail_selection.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <functional>
#include <vector>

namespace vexo {

// ImageList1 indices of the list.
namespace MailListImage {
inline constexpr int None = -1, Attachment = 0, Unread = 1, Read = 3, Replied = 4, DeleteFromServer = 12;
}

// The priority image of a priority (1 to 5): 1 -> 17, 2 -> 18, 4 -> 20, 5 -> 21, else none.
int PriorityImage(int priority);

struct MailListRow {
    enum Field { From, Subject, To, Id, RawDate, FieldCount };

    // The five texts one after another; ends[f] is where field f ends.
    QByteArray texts;
    quint32 ends[FieldCount] = {};
    QByteArray folder;             // UTF-8 path; rows of one fill share one buffer
    double date = 0;               // the raw date read as a day number
    bool dateValid = false;        // false when the raw date text is no number
    qint8 image = MailListImage::Read;
    qint8 priorityImage = MailListImage::None;
    qint8 attachmentImage = MailListImage::None;
    bool deleteMark = false;       // "D": queued for deletion on the server

    static MailListRow make(const QByteArray& from, const QByteArray& subject, const QByteArray& to,
                            const QByteArray& id, const QByteArray& rawDate, const QByteArray& folder);
    QByteArrayView field(Field f) const;
    QByteArray fieldBytes(Field f) const { return field(f).toByteArray(); }
};

// The sort state `MailListSortColumn`: the sort column, the column sorted last and the direction
// flag (set: compare(A, B); clear: compare(B, A)).
struct MailListSortState {
    int column = 5;
    int lastColumn = 5;
    bool directionFlag = false;
};

// Letters A to Z folded to one case, every other byte by its value.
int CompareTextFolded(QByteArrayView a, QByteArrayView b);
// compare(A, B) of the list's sort for a column, before the direction flag is applied: images by
// index, larger first (columns 0 to 2); texts folded (3, 4, 6, 7, 8; the raw date for 5); the
// server-delete mark (9).
int CompareMailRows(const MailListRow& a, const MailListRow& b, int column);

class MessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        ImageRole = Qt::UserRole + 1,  // int: the cell's ImageList1 index, -1 for none
        BoldRole,                      // bool: the row is drawn bold (its image is "unread")
        RawDateRole,                   // QByteArray: the row's raw date text
        MailIdRole,                    // QByteArray: the row's ID
    };
    static constexpr int kColumns = 10;

    explicit MessageListModel(QObject* parent = nullptr);

    // The date order of the Date column (the date-format setting).
    void setDateFormatIndex(int index);
    int dateFormatIndex() const { return dateFormat_; }

    // Replaces every row (a fill); the sort is not applied.
    void setRows(std::vector<MailListRow> rows);
    void clear();
    int count() const { return int(rows_.size()); }
    const MailListRow& row(int i) const { return rows_[size_t(i)]; }

    // ---- Sort
    const MailListSortState& sortState() const { return sort_; }
    // After a fill: column 5, last column 5, direction flag = not "new mails on top"; sorted.
    void sortAfterFill(bool newMailsOnTop);
    // `ListView3ColumnClick`: the same column inverts the direction flag, another sets it; the
    // rows are sorted and the column becomes the last sorted one.
    void columnClicked(int column);
    // Sorts by the current state (stable: equal rows keep their order). Selections and other
    // persistent indexes follow their rows.
    void sortRows();

    // ---- New rows
    // Where the current sort puts a new row: before the first row it does not sort after (an
    // equal row included), or at the end.
    int insertionRow(const MailListRow& row) const;
    // Inserts the row there; returns its row number.
    int insertSorted(MailListRow row);

    // ---- Removal and filters
    // Removes the given rows (any order, duplicates ignored); the other rows keep their order,
    // their selection and their persistent indexes.
    void removeRowList(QList<int> rows);
    // Keeps the rows for which `keep` holds; returns the rows left.
    int keepRows(const std::function<bool(const MailListRow&)>& keep);

    // ---- Rows as keys
    // The row's key as the registry commands take it (the folder as stored).
    MailRowKey rowKey(int row) const;
    // The mail key of the row (its raw date read as a day number).
    MailKey mailKey(int row) const;
    // The selection entry of the row (From, Subject, raw date, To, Folder, ID, unread).
    MailSelectionEntry selectionEntry(int row, bool unread) const;
    // The remembered row when its ID is `id`, else the first row with that ID; -1 when none.
    int findRow(const QByteArray& id, int rememberedRow = -1) const;
    // The first row with the key of `row` (ID, raw date, From, Subject, To); -1 when none.
    int findSameMail(const MailListRow& row) const;
    void setRowImage(int row, int image);

    // Heap and row bytes the rows take (an estimate for the benchmark).
    qint64 memoryBytes() const;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int directed(const MailListRow& a, const MailListRow& b) const;
    // Applies a new order: newRowOf[old] is the old row's new number, or -1 when it goes.
    void applyPermutation(std::vector<MailListRow> rows, const std::vector<int>& newRowOf);

    std::vector<MailListRow> rows_;
    MailListSortState sort_;
    QStringList headers_;
    int dateFormat_ = 0;
};

// The filters of the list's "Show" menu; each only removes rows and returns the rows left. A row
// whose raw date is no number stays.
//  KeepMailsNewerThan: a row stays when trunc(today) - trunc(its date) <= days.
//  KeepMailsOfDay: a row stays when trunc(its date) == day (the caller fills the list first).
int KeepMailsNewerThan(MessageListModel& model, int days, double today);
int KeepMailsOfDay(MessageListModel& model, int day);
// "All unread eMails": rows whose image is not "unread" go.
int KeepUnreadMails(MessageListModel& model);
// "All unreplyed eMails": rows whose image is "replied" go.
int DropRepliedMails(MessageListModel& model);

}  // namespace vexo
