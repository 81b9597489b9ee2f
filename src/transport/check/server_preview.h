#pragma once
// The server mail preview of one mailbox: the header and size of every waiting message, read by
// the check thread over its own open connection, shown to the user in the preview window, and
// the user's marks (download, delete on the server) handed back to the same check.
//
// Threads: the check thread makes a ServerPreviewRequest, fills its rows (FillServerPreview) and
// hands it to the main window through its CheckObserver; it then waits. The window reads the
// rows and makes a ServerPreviewAnswer, which the observer hands back; while the window is shown
// its keep-alive timer asks for a NOOP (requestKeepAlive), which the waiting check thread sends
// on its connection (serveKeepAlive). The socket is used by the check thread alone. The request
// is shared, so a window still open after the check stopped waiting (withdraw) touches nothing
// that is gone.

#include "transport/account/mail_account.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>

namespace vexo {

// One row of `ListView2`: row k stands for message number k + 1.
struct ServerPreviewRow {
    bool failed = false;     // header or size could not be fetched: "Failure!", no marks
    QByteArray from;         // " " + NormalizeAddress(From)
    QByteArray subject;      // decoded, UTF-8
    double date = 0;         // day number; the time of the fetch when the mail has none
    QByteArray to;           // the account's own address
    QByteArray msgId;
    qint64 size = -1;        // bytes
    bool isNew = false;      // row image 2
    bool download = false;   // Download mark
    bool remove = false;     // Delete mark
};

// What the check thread reads the preview with: its open POP3 or IMAP connection.
class ServerPreviewSource {
public:
    virtual ~ServerPreviewSource() = default;
    // POP3 "TOP n 0" / IMAP header fetch, the bytes as the server sent them.
    virtual bool fetchHeader(int n, QByteArray& header) = 0;
    // POP3 "LIST n" / IMAP RFC822.SIZE.
    virtual bool fetchSize(int n, qint64& size) = 0;
    virtual bool connected() const = 0;
    virtual QString errorString() const = 0;
};

// The new-or-known decision the rows are marked with (IsNewServerMessageForPreview, side-effect
// free): Message-ID, normalised From, number, date (dateKnown), subject, size.
using PreviewNewDecision = std::function<bool(const QByteArray& msgId, const QByteArray& from, int number,
                                              double date, bool dateKnown, const QByteArray& subject, qint64 size)>;

// What the check thread hands to the window. The rows and the failure facts do not change once
// handed over, so the window may read them; the two flags are the only shared, changing state.
struct ServerPreviewRequest {
    // The preview account: a copy of the checked account with DeleteWhenDeleted off.
    TMailAccount account;
    QList<ServerPreviewRow> rows;
    // Some row failed: the one report the user gets ("Failure by downloading Message" and the
    // first error). connectionLost: the connection went during the listing; the rows from there
    // on are failure rows and no further command was sent.
    bool anyFailed = false;
    bool connectionLost = false;
    QString firstError;
    // The numbers the check had queued for deletion in this mailbox before the preview.
    QList<QByteArray> deleteList;

    // Runs on the check thread: one keep-alive command on its connection.
    std::function<void()> keepAlive;

    // Main window: the keep-alive timer ticked (any thread).
    void requestKeepAlive() { keepAliveDue.fetch_add(1); }
    // Check thread, while it waits: sends the keep-alive NOOPs asked for since the last call
    // (one per tick). Returns how many were sent.
    int serveKeepAlive();
    // Check thread: it no longer waits (answered, stopped, closing); a window still showing the
    // rows closes without an answer.
    void withdraw() { withdrawn.store(true); }
    bool isWithdrawn() const { return withdrawn.load(); }

    std::atomic<int> keepAliveDue{0};
    std::atomic<bool> withdrawn{false};
};

// The user's answer, made by the window on its own copy and handed back by the observer.
struct ServerPreviewAnswer {
    QList<QByteArray> selection;   // one line per row: "false" = download, "true" = skip
    QList<QByteArray> deleteList;  // the check's delete list as the preview leaves it
    bool cancelled = false;        // "Cancel": the mailbox is skipped
};

// Check thread, while a question of the header preview waits (the program's request handshake,
// which knows only the message count): the keep-alive NOOPs of the preview in
// AppState::pendingServerPreview.
class PendingServerPreview;
int ServePendingServerPreviewKeepAlive(PendingServerPreview& pending);

// ShowServerPreview's first half, on the check thread: one row per message 1..count, in this
// order. A failed fetch gives a failure row and the next message follows; once the connection is
// gone no more commands are sent and every remaining row is a failure row.
void FillServerPreview(ServerPreviewRequest& request, int count, ServerPreviewSource& source,
                       const PreviewNewDecision& isNew);

// "false" for a row with its Download mark, "true" otherwise.
QList<QByteArray> ServerPreviewSkipList(const QList<ServerPreviewRow>& rows);
// "Download": every Delete-marked row's number (row + 1) into `deleteList` unless it is there.
void AddPreviewDeletions(const QList<ServerPreviewRow>& rows, QList<QByteArray>& deleteList);

// The Size column: bytes / 1024 to two decimals (nearest, halves to even), "." as separator,
// trailing zeros dropped ("1.5", "1").
QString PreviewSizeText(qint64 bytes);

// ListViewHitColumn: the column whose span (widths added from the left, starting at `left`)
// holds x; -1 when x lies beside every column.
int ListViewHitColumn(int x, const QList<int>& columnWidths, int left = 0);

// The rows of `ListView2` (From, Subject, Download, Delete, Date, To, ID, Size). Not sortable:
// the row is the message number. The window gives the pictures of the marks and of a new mail.
class ServerPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FromColumn, SubjectColumn, DownloadColumn, DeleteColumn, DateColumn, ToColumn, IdColumn,
                  SizeColumn, ColumnCount };

    explicit ServerPreviewModel(QObject* parent = nullptr);

    void setRows(const QList<ServerPreviewRow>& rows);
    const QList<ServerPreviewRow>& rows() const { return rows_; }
    void setDateFormat(int dateFormatIndex);
    // Decoration values (QIcon, QPixmap): the set Download and Delete marks, a new mail, and the
    // blank a known mail shows so that every From text starts at one place.
    void setPictures(const QVariant& downloadSet, const QVariant& deleteSet, const QVariant& newMail,
                     const QVariant& known);

    // The commands on rows; a failure row takes no mark.
    void toggleDownload(int row);
    void toggleDelete(int row);
    void invertDownload();
    void invertDelete();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    void rowChanged(int row);
    void toggle(int row, bool ServerPreviewRow::*mark);
    void invert(bool ServerPreviewRow::*mark, int column);

    QList<ServerPreviewRow> rows_;
    QStringList titles_;
    int dateFormat_ = 0;
    QVariant downloadSet_, deleteSet_, newMail_, known_;
};

}  // namespace vexo
