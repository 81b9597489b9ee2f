/*
 * Turns the waiting messages of one mailbox into rows, shows them through a table model, and turns
 * the marks on them back into a skip list and deletion numbers. Row order carries the meaning
 * throughout: row index plus one is the message number, so failed messages keep a row and nothing
 * is sorted. Filling and keep-alives run on the thread that owns the connection, while the model
 * works on its own copy of the rows. The marks are changed in that copy and then read from it by
 * the two list functions.
 */
#include "transport/check/server_preview.h"

#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "core/state/pending_server_preview.h"
#include "transport/check/check_types.h"
#include "transport/check/server_message.h"

namespace vexo {

// Answers through headerPreview, which gets just the account and the row count, not the rows
// themselves. Its false result becomes `cancelled`. The request must not be null.
bool CheckObserver::serverPreview(const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer)
{
    const bool go = headerPreview(request->account, int(request->rows.size()), answer.selection, answer.deleteList);
    answer.cancelled = !go;
    return go;
}

int ServerPreviewRequest::serveKeepAlive()
{
    int sent = 0;
    // The exchange takes all waiting ticks and zeroes the counter in one step, so a tick added
    // meanwhile by another thread is not lost but waits for the next call.
    for (int due = keepAliveDue.exchange(0); due > 0; --due) {
        if (keepAlive)
            keepAlive();
        ++sent;
    }
    return sent;
}

int ServePendingServerPreviewKeepAlive(PendingServerPreview& pending)
{
    // The local shared pointer keeps the request alive during the keep-alives, even if `pending`
    // lets go of it.
    const std::shared_ptr<ServerPreviewRequest> request = pending.get();
    return request ? request->serveKeepAlive() : 0;
}

void FillServerPreview(ServerPreviewRequest& request, int count, ServerPreviewSource& source,
                       const PreviewNewDecision& isNew)
{
    // Only the rows are reset. The failure fields keep their earlier values, so a request should
    // arrive here with them at their defaults.
    request.rows.clear();
    for (int n = 1; n <= count; ++n) {
        ServerPreviewRow row;
        row.failed = true;
        QByteArray header;
        qint64 size = -1;
        // The short circuit matters: a lost connection stops both fetches, and a failed header
        // skips the size. If the connection drops at message 2 of 3, row 1 is good and rows 2 and
        // 3 are failures.
        const bool fetched = !request.connectionLost && source.fetchHeader(n, header) && source.fetchSize(n, size);
        if (!fetched) {
            if (!request.connectionLost) {
                // Later failures leave the first error text in place.
                if (!request.anyFailed)
                    request.firstError = source.errorString();
                if (!source.connected())
                    request.connectionLost = true;
            }
            request.anyFailed = true;
            request.rows.append(row);
            continue;
        }
        const ServerMessageFacts facts = ReadServerMessageFacts(header);
        const QByteArray from = NormalizeAddress(facts.from);
        row.failed = false;
        row.from = " " + from;
        row.subject = facts.subject;
        // The current time is for display only; the decision below gets the date and `dateKnown`
        // as read, so a missing date is not mistaken for a real one.
        row.date = facts.dateKnown && facts.date != 0 ? facts.date : NowDayNumber();
        row.to = request.account.MailAddress;
        row.msgId = facts.msgId;
        row.size = size;
        row.download = true;
        row.remove = false;
        // Without a decision function the row counts as known. The sender is passed without the
        // leading space that the row shows.
        row.isNew = isNew && isNew(facts.msgId, from, n, facts.date, facts.dateKnown, facts.subject, size);
        request.rows.append(row);
    }
}

QList<QByteArray> ServerPreviewSkipList(const QList<ServerPreviewRow>& rows)
{
    QList<QByteArray> skip;
    skip.reserve(rows.size());
    for (const ServerPreviewRow& row : rows)
        skip.append(row.download ? "false" : "true");
    return skip;
}

void AddPreviewDeletions(const QList<ServerPreviewRow>& rows, QList<QByteArray>& deleteList)
{
    // Failure rows hold their place, so i + 1 stays the right number after them.
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].remove)
            AddNumberOnce(deleteList, i + 1);
}

QString PreviewSizeText(qint64 bytes)
{
    if (bytes < 0)
        return QString();
    // Hundredths of a KB: bytes * 100 / 1024 = bytes * 25 / 256, rounded half to even.
    const qint64 scaled = bytes * 25;
    qint64 hundredths = scaled / 256;
    const qint64 rest = scaled % 256;
    // A rest of 128 is exactly half: 128 bytes give 12.5 and stay at 12 ("0.12"), 384 bytes give
    // 37.5 and go up to 38 ("0.38").
    if (rest * 2 > 256 || (rest * 2 == 256 && (hundredths % 2) == 1))
        ++hundredths;
    QString text = QString::number(hundredths / 100);
    const qint64 fraction = hundredths % 100;
    if (fraction != 0) {
        // Padding keeps the leading zero: 51 bytes give 5 hundredths, shown as "0.05" and not
        // "0.5".
        QString digits = QString::number(fraction).rightJustified(2, QLatin1Char('0'));
        if (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return text;
}

int ListViewHitColumn(int x, const QList<int>& columnWidths, int left)
{
    if (x < left)
        return -1;
    int right = left;
    for (int i = 0; i < columnWidths.size(); ++i) {
        right += columnWidths[i];
        // The right edge belongs to the next column: with widths 100 and 50 from 0, x = 99 hits
        // column 0, x = 100 column 1 and x = 150 none. A column of width 0 is never hit.
        if (x < right)
            return i;
    }
    return -1;
}

// ------------------------------------------------------------------------- model

ServerPreviewModel::ServerPreviewModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The order must match the Column enum, as headerData looks titles up by section number.
    titles_ = {QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Download"),
               QStringLiteral("Delete"), QStringLiteral("Date"), QStringLiteral("To"),
               QStringLiteral("ID"), QStringLiteral("Size")};
}

void ServerPreviewModel::setRows(const QList<ServerPreviewRow>& rows)
{
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void ServerPreviewModel::setDateFormat(int dateFormatIndex)
{
    dateFormat_ = dateFormatIndex;
    // An empty table has no last row to form the index range from.
    if (!rows_.isEmpty())
        emit dataChanged(index(0, DateColumn), index(rows_.size() - 1, DateColumn));
}

void ServerPreviewModel::setPictures(const QVariant& downloadSet, const QVariant& deleteSet, const QVariant& newMail,
                                     const QVariant& known)
{
    downloadSet_ = downloadSet;
    deleteSet_ = deleteSet;
    newMail_ = newMail;
    known_ = known;
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_.size() - 1, ColumnCount - 1));
}

void ServerPreviewModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// `mark` selects the bool member to flip, so both marks share the bounds and failure checks.
void ServerPreviewModel::toggle(int row, bool ServerPreviewRow::*mark)
{
    if (row < 0 || row >= rows_.size() || rows_[row].failed)
        return;
    rows_[row].*mark = !(rows_[row].*mark);
    rowChanged(row);
}

void ServerPreviewModel::invert(bool ServerPreviewRow::*mark, int column)
{
    // Each row is flipped on its own, so a mixed column stays mixed; one signal then covers the
    // whole column.
    for (ServerPreviewRow& row : rows_)
        if (!row.failed)
            row.*mark = !(row.*mark);
    if (!rows_.isEmpty())
        emit dataChanged(index(0, column), index(rows_.size() - 1, column));
}

void ServerPreviewModel::toggleDownload(int row)
{
    toggle(row, &ServerPreviewRow::download);
}

void ServerPreviewModel::toggleDelete(int row)
{
    toggle(row, &ServerPreviewRow::remove);
}

void ServerPreviewModel::invertDownload()
{
    invert(&ServerPreviewRow::download, DownloadColumn);
}

void ServerPreviewModel::invertDelete()
{
    invert(&ServerPreviewRow::remove, DeleteColumn);
}

int ServerPreviewModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ServerPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ServerPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ServerPreviewRow& row = rows_[index.row()];
    const int column = index.column();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // The marks appear as pictures; their state as text is given under AccessibleTextRole
        // below.
        if (column == DownloadColumn || column == DeleteColumn)
            return {};
        if (row.failed)
            return column == FromColumn ? QString() : QStringLiteral("Failure!");
        switch (column) {
        case FromColumn: return QString::fromUtf8(row.from);
        case SubjectColumn: return QString::fromUtf8(row.subject);
        case DateColumn: return QString::fromUtf8(MailDateTimeToStr(row.date, dateFormat_));
        case ToColumn: return QString::fromLatin1(row.to);
        case IdColumn: return QString::fromLatin1(row.msgId);
        case SizeColumn: return PreviewSizeText(row.size);
        default: return {};
        }
    }
    if (role == Qt::DecorationRole) {
        // This comes before the failure check so that a failure row also gets the `known_`
        // picture.
        if (column == FromColumn)
            return row.isNew && !row.failed ? newMail_ : known_;
        if (row.failed)
            return {};
        if (column == DownloadColumn && row.download)
            return downloadSet_;
        if (column == DeleteColumn && row.remove)
            return deleteSet_;
        return {};
    }
    if (role == Qt::AccessibleTextRole && (column == DownloadColumn || column == DeleteColumn) && !row.failed)
        return (column == DownloadColumn ? row.download : row.remove) ? QStringLiteral("1") : QStringLiteral("0");
    if (role == Qt::TextAlignmentRole && column == SizeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant ServerPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers fall through to Qt's default, section + 1, which here equals the message
    // number.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return titles_[section];
}

bool ServerPreviewModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= titles_.size())
        return false;
    titles_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

}  // namespace vexo
