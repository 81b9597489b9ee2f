/*
 * Turns the rows of a finished search into work on the mail store: looking mails up again, moving,
 * deleting, exporting, and editing the spam sender list. Hits are snapshots, so export first
 * matches them against the current index, while move and delete turn them into selection entries
 * and hand those to the upkeep routines. Those routines shorten the entry list they are given;
 * comparing it with a full copy tells which rows went, and the results model is updated from that.
 * Both exports share one loop and differ only in how a mail becomes file bytes.
 */
#include "mainwindow/search/search_actions.h"

#include "core/base/daynumber.h"
#include "core/base/dot_stuffing.h"
#include "core/base/mail_addresses.h"
#include "core/base/text_routines.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/profile/option_lists.h"
#include "core/texts/language_texts.h"
#include "core/upkeep/mail_selection.h"
#include "mainwindow/search/search_results_model.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

namespace vexo {

QString SearchEmptyQueryText(const AppState& app)
{
    return LanguageText(app, 617, QStringLiteral("Please enter a keyword."));
}

QString SearchStatusText(const AppState& app, int rowCount)
{
    // The number and the text are joined without a separator, so the text has to bring its own
    // leading space, as the fallback does: 3 rows give "3 eMails found".
    return QString::number(rowCount) + LanguageText(app, 619, QStringLiteral(" eMails found"));
}

QString SearchExportReport(const AppState& app, const SearchExportResult& result)
{
    QString text = LanguageText(app, 624, QStringLiteral("Finished"));
    if (result.cancelled)
        text += QStringLiteral("\n\nStopped: ") + QString::number(result.written) + QStringLiteral(" files written.");
    if (!result.failures.isEmpty())
        text += QStringLiteral("\n\nNot written:\n") + result.failures.join(QLatin1Char('\n'));
    return text;
}

// ---- Finding a row's mail again ------------------------------------------------------------------

QList<QList<TMailFile>> FindSearchResultMails(MailStore& store, const QList<SearchHit>& hits)
{
    // Sized up front with empty lists, so that found[i] belongs to hits[i] and a hit without a
    // match keeps an empty list.
    QList<QList<TMailFile>> found(hits.size());
    // A multi-hash, because several hits may carry the same ID; each of them has to be tested
    // against a record with that ID.
    QMultiHash<QByteArray, qsizetype> byId;
    QList<MailSelectionEntry> entries;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        entries.append(MailSelectionEntry::of(hits[i].mail, false));
        byId.insert(hits[i].mail.MailId, i);
    }
    LockGuard indexLock(store.locks().mailIndex);
    store.ForEachMailHead([&](const MailRecord& r) {
        if (r.damaged())
            return true;
        // The ID line alone rules out most records in a large index, so the full decode below is
        // spent only on candidates.
        const QByteArray id = store.MailHeadLine(&r, 6);
        if (!byId.contains(id))
            return true;
        TMailFile m;
        if (!store.DecodeMailHead(&r, m))
            return true;
        // Entries with an equal key lie next to each other in a QMultiHash, so the loop ends at
        // the first other key. The ID only nominates a hit; matches() decides on the whole entry.
        for (auto it = byId.constFind(id); it != byId.constEnd() && it.key() == id; ++it)
            if (entries[it.value()].matches(m))
                found[it.value()].append(m);
        return true;
    });
    return found;
}

bool FindSearchResultMail(MailStore& store, const SearchHit& hit, TMailFile& out)
{
    // On failure `out` is left as the caller passed it.
    const QList<TMailFile> mails = FindSearchResultMails(store, {hit}).value(0);
    if (mails.isEmpty())
        return false;
    out = mails.first();
    return true;
}

// ---- Move and delete -----------------------------------------------------------------------------

ByteLines SearchSelectionEntries(const UpkeepContext& ctx, const SearchResultsModel& model, const QList<int>& rows)
{
    ByteLines lines;
    for (int row : rows) {
        const SearchHit& h = model.hit(row);
        bool unread = h.unread;
        // The flag in the hit dates from the search and the mail may have been read since, so the
        // registry is asked again. Without a registry the snapshot's flag stands.
        if (ctx.mailState)
            unread = ctx.mailState->FindUnreadEntryLocked(h.mail.Subject, h.mail.FromAddress,
                                                          FormatDayNumber(h.mail.MailDate), h.mail.MailId, false);
        MailSelectionEntry::of(h.mail, unread).appendTo(lines);
    }
    return lines;
}

namespace {

// The rows whose entry is no longer in `left` (the entries a move or purge did not take).
QList<int> RowsTaken(const QList<int>& rows, const ByteLines& all, const ByteLines& left)
{
    // The key is an entry without its last line, so a difference in that line alone does not make
    // an entry count as taken.
    auto keyAt = [](const ByteLines& l, qsizetype i) {
        ByteLines k = l.mid(i * MailSelectionEntry::kLines, MailSelectionEntry::kLines - 1);
        return k.join('\n');
    };
    // Counts rather than a set, because rows can have equal keys. Example: rows 4, 7, 9 have keys
    // A, B, A and `left` holds one A. Row 4 uses up that A and stays, row 7 finds no B, and row 9
    // finds A at 0, so 7 and 9 are returned.
    QHash<QByteArray, int> remaining;
    for (qsizetype i = 0; i < left.size() / MailSelectionEntry::kLines; ++i)
        ++remaining[keyAt(left, i)];
    QList<int> taken;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        int& n = remaining[keyAt(all, i)];
        if (n > 0)
            --n;
        else
            taken.append(rows[i]);
    }
    return taken;
}

}  // namespace

SearchMoveResult MoveSearchResults(UpkeepContext& ctx, SearchResultsModel& model, const QList<int>& rows,
                                   const QByteArray& target)
{
    SearchMoveResult result;
    const ByteLines all = SearchSelectionEntries(ctx, model, rows);
    // The move works on this copy, while `all` stays complete and in step with `rows`, which
    // RowsTaken relies on when it pairs entry i with rows[i].
    ByteLines left = all;
    result.saved = MoveMailsToFolder(ctx, left, target);
    result.movedRows = RowsTaken(rows, all, left);
    model.setFolder(result.movedRows, RemoveLineBreaks(target));
    if (ctx.showFolderMails)
        ctx.showFolderMails(ctx.store->currentFolder());
    return result;
}

SearchDeleteResult DeleteSearchResults(UpkeepContext& ctx, SearchResultsModel& model, const QList<int>& rows)
{
    SearchDeleteResult result;
    // Set beforehand so that a delete with nothing to move does not read as a failed move; a real
    // move overwrites it.
    result.moved.ok = true;
    QList<int> toMove, toPurge;
    for (int row : rows)
        (ctx.isDeletedFolder(model.hit(row).mail.Folder) ? toPurge : toMove).append(row);
    // Row numbers are gathered here and removed from the model in one go at the end, since
    // removing some earlier would shift the numbers still held in toPurge. The list is not
    // ascending in general: moved rows come first, then purged ones.
    QList<int> gone;
    if (!toMove.isEmpty()) {
        const ByteLines all = SearchSelectionEntries(ctx, model, toMove);
        ByteLines left = all;
        result.moved = MoveMailsToDeleted(ctx, left);
        gone += RowsTaken(toMove, all, left);
    }
    if (!toPurge.isEmpty()) {
        // Asked once for all rows to purge and after the move is done, so a No leaves the moved
        // mails moved and spares only these.
        const QString question = UpkeepMessageText(28, "Do You really want to delete the eMail?");
        if (ctx.ask(question, PromptButtons::YesNo) == PromptAnswer::Yes) {
            const ByteLines all = SearchSelectionEntries(ctx, model, toPurge);
            ByteLines left = all;
            result.purged = PurgeMails(ctx, left);
            if (result.purged)
                gone += RowsTaken(toPurge, all, left);
        } else {
            result.purged.declined = true;
        }
    }
    result.removedRows = int(gone.size());
    model.removeHits(gone);
    if (ctx.showFolderMails)
        ctx.showFolderMails(ctx.store->currentFolder());
    return result;
}

// ---- Export --------------------------------------------------------------------------------------

namespace {

// Replaces `path` with `data`; the reason when that fails.
bool WriteExportFile(const QString& path, const QByteArray& data, QString& why)
{
    // QSaveFile writes to a temporary file and replaces `path` only in commit(), so an existing
    // file survives a failed write.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        why = f.errorString();
        return false;
    }
    if (f.write(data) != data.size()) {
        why = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        why = f.errorString();
        return false;
    }
    return true;
}

// Runs `exportOne` for every mail of every row in row order; k counts the mails found.
SearchExportResult ExportEach(MailStore& store, const QList<SearchHit>& hits, const QString& baseName,
                              const char* extension, const SearchExportProgress& progress,
                              const std::function<bool(const TMailFile&, QByteArray&, QString&)>& exportOne)
{
    // The mails are looked up for all rows before the first file is written, and the index lock is
    // released again by then; loading and writing run outside that hold.
    SearchExportResult result;
    int k = 0;
    const QList<QList<TMailFile>> found = FindSearchResultMails(store, hits);
    for (qsizetype row = 0; row < found.size(); ++row) {
        // Asked before a row, so for 3 rows it sees 0, 1 and 2 of 3, not 3 of 3. Files written
        // before a cancel stay on disk.
        if (progress && !progress(int(row), int(found.size()))) {
            result.cancelled = true;
            break;
        }
        const QList<TMailFile>& mails = found[row];
        if (mails.isEmpty()) {
            ++result.notFound;
            continue;
        }
        for (const TMailFile& m : mails) {
            // k advances for a failed file too, so the numbers can have a gap. Example: row 0 has
            // two mails, row 1 none, row 2 one; they get 0, 1 and 2, and row 2 keeps 2 even if
            // file 1 fails.
            const QString path = baseName + QString::number(k++) + QLatin1String(extension);
            QByteArray data;
            QString why;
            // The write is tried only when the mail was turned into data, so `why` comes from the
            // step that failed.
            if (exportOne(m, data, why) && WriteExportFile(path, data, why))
                ++result.written;
            else
                result.failures.append(QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
        }
    }
    return result;
}

}  // namespace

SearchExportResult ExportSearchResultsAsEml(MailStore& store, const QList<SearchHit>& hits, const QString& baseName,
                                            const SearchExportProgress& progress)
{
    return ExportEach(store, hits, baseName, ".eml", progress, [&](const TMailFile& m, QByteArray& data, QString& why) {
        if (!store.LoadMailSourceText(m, data, &why))
            return false;
        data = RemoveDotStuffing(data);
        return true;
    });
}

SearchExportResult ExportSearchResultsAsHtml(MailStore& store, const QList<SearchHit>& hits, const QString& baseName,
                                             const RenderContext& render, const EditorFont& font,
                                             const SearchExportProgress& progress)
{
    const QString temp = WithTrailingSlash(render.dataFolder) + QStringLiteral("temp");
    const QString page = temp + QStringLiteral("/Export.html");
    return ExportEach(store, hits, baseName, ".html", progress, [&](const TMailFile& m, QByteArray& data, QString& why) {
        QByteArray light;
        if (!store.LoadMailLightText(m, light, &why))
            return false;
        EnsurePrivateFolder(temp);
        // The page file is shared by all mails of the export. Removing it first makes the open
        // below fail if rendering writes nothing, instead of exporting the previous mail's page
        // under this name.
        QFile::remove(page);
        const bool isHtml = RenderMail(RemoveDotStuffing(light), m, page, CidLinkFullPath, nullptr, render);
        QFile f(page);
        if (!f.open(QIODevice::ReadOnly)) {
            why = QStringLiteral("the mail could not be rendered (") + f.errorString() + QLatin1Char(')');
            return false;
        }
        data = f.readAll();
        // For a plain mail the rendered file holds text, which is decoded by its byte order mark
        // and passed on as UTF-8 to be wrapped in a page.
        if (!isHtml)
            data = TextToHtmlDocument(DecodeTextWithBom(data).toUtf8(), false, true, font);
        return true;
    });
}

// ---- Spam commands -------------------------------------------------------------------------------

QList<QByteArray> SenderAddresses(const QList<SearchHit>& hits)
{
    QList<QByteArray> out;
    // One entry per hit, duplicates and empty results included; AddToSenderList drops both.
    for (const SearchHit& h : hits)
        out.append(ExtractMailAddress(h.mail.FromAddress));
    return out;
}

bool AddToSenderList(QList<QByteArray>& list, const QList<QByteArray>& addresses)
{
    bool changed = false;
    for (const QByteArray& a : addresses) {
        if (a.isEmpty())
            continue;
        bool listed = false;
        // The scan covers addresses appended earlier in this call, so two selected mails from one
        // sender, even in different letter case, add one entry. It is linear and needs no order,
        // so sorting can wait until the end.
        for (const QByteArray& e : list)
            listed = listed || EqualsIgnoreCase(e, a);
        if (!listed) {
            list.append(a);
            changed = true;
        }
    }
    if (changed)
        SortOptionList(list);
    return changed;
}

bool RemoveFromSenderList(QList<QByteArray>& list, const QList<QByteArray>& addresses)
{
    const qsizetype before = list.size();
    list.removeIf([&](const QByteArray& e) {
        for (const QByteArray& a : addresses)
            if (EqualsIgnoreCase(e, a))
                return true;
        return false;
    });
    // Entries are only removed here, so a different size is proof of a change.
    return list.size() != before;
}

WriteResult UpdateSpamList(QList<QByteArray>& spamSenders, const QString& dataFolder, const QList<SearchHit>& hits,
                           bool add)
{
    const QList<QByteArray> senders = SenderAddresses(hits);
    if (add)
        AddToSenderList(spamSenders, senders);
    else
        RemoveFromSenderList(spamSenders, senders);
    // Saved even when the list did not change. The result tells how the write went, and the list
    // in memory has been altered before it.
    return SavePlainList(dataFolder, kSpamListFile, spamSenders);
}

}  // namespace vexo
