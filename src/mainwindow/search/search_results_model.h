#pragma once
// The result list of the search window (`ListView2`): one row per found mail, with the columns
// "Read", "Attachment", "From", "Subject", "Date", "To", "Folder" and "ID", its own sort state and
// the column-click rule of the message list. Rows arriving while a search runs are merged into
// the current order.

#include "mainwindow/search/mail_search.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <vector>

namespace vexo {

class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ReadColumn, AttachmentColumn, FromColumn, SubjectColumn, DateColumn, ToColumn, FolderColumn,
                  IdColumn, ColumnCount };
    enum Role {
        // Column 0: the row image; column 1: the attachment sub-image; -1 for none.
        ImageIndexRole = Qt::UserRole + 1,
        // The date re-written from its day number (US-English), the date column's sort key.
        RawDateRole,
    };
    // Images of the list's image strip.
    static constexpr int kImageUnread = 1;
    static constexpr int kImageRead = 3;
    static constexpr int kImageReplied = 4;
    static constexpr int kSubImageAttachment = 0;
    static constexpr int kSubImageNoAttachment = 3;  // address searches only

    explicit SearchResultsModel(QObject* parent = nullptr);

    // The date format setting the Date column is shown in (Setup.ini, `DateFormatIndex`).
    void setDateFormatIndex(int index);

    // A new search: the rows go, the sort column becomes Date (the direction flag stays).
    // `addressStyle` for the address searches, whose Attachment column reads "Attach" or " ".
    void beginSearch(bool addressStyle);
    // Adds found mails where the current sort puts them.
    void appendHits(const QList<SearchHit>& hits);

    // A click on a column header: the same column again turns the direction flag over, another
    // column sets it; then the rows are sorted by that column.
    void clickColumn(int column);
    int sortColumn() const { return sortColumn_; }
    // Set: ascending (compare(A, B)); clear: descending. Clear at program start: newest first.
    bool directionFlag() const { return direction_; }
    // Sorts by `column`, ascending when `order` is Qt::AscendingOrder (the flag set).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const SearchHit& hit(int row) const { return rows_[size_t(row)].hit; }
    QList<SearchHit> hits(const QList<int>& rows) const;
    // The rows' Folder column after a move.
    void setFolder(const QList<int>& rows, const QByteArray& folder);
    // Removes rows (any order, duplicates allowed).
    void removeHits(QList<int> rows);

    // Rows can be dragged (onto the folder tree); the drop side moves SearchSelectionEntries.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The language texts put the column captions here.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // The built-in column captions.
    static QString columnCaption(int column);

private:
    struct Row {
        SearchHit hit;
        QString from, subject, date, to, folder, id;
        QByteArray rawDate;
        int image = kImageRead;
        int subImage = -1;
    };
    Row makeRow(const SearchHit& hit) const;
    // compare(A, B) of the sort column: < 0 when A sorts first.
    int compareRows(const Row& a, const Row& b) const;
    bool sortsBefore(const Row& a, const Row& b) const;
    // Puts the rows into the order `order` gives (new row i = old row order[i]), keeping the
    // views' persistent indexes on their rows.
    void applyOrder(const std::vector<int>& order);
    void resort();

    std::vector<Row> rows_;
    QString captions_[ColumnCount];
    int sortColumn_ = DateColumn;
    int lastColumn_ = DateColumn;
    bool direction_ = false;
    bool addressStyle_ = false;
    int dateFormatIndex_ = 0;
};

}  // namespace vexo
