#pragma once
// What the search window does with its results: find a row's mail again, move and delete the
// rows' mails, export them as .eml or .html files, the sender lists of the spam commands, and the
// window's texts.

#include "core/base/linefile.h"
#include "core/render/render.h"
#include "core/upkeep/store_rewrites.h"
#include "core/upkeep/upkeep_context.h"
#include "mainwindow/html/html_text.h"
#include "mainwindow/search/mail_search.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vexo {

struct AppState;
class MailStore;
class SearchResultsModel;

// ---- Texts ---------------------------------------------------------------------------------------
// Language line 617: the information box of an empty word box.
QString SearchEmptyQueryText(const AppState& app);
// The status bar after a search or a move: the row count followed by language line 619.
QString SearchStatusText(const AppState& app, int rowCount);

// ---- Finding a row's mail again ------------------------------------------------------------------
// Every record whose ID, folder, day number, From, subject and To equal the hit's, newest first.
// One hold of MailIndexLock for all hits; the result lists follow the order of `hits`.
QList<QList<TMailFile>> FindSearchResultMails(MailStore& store, const QList<SearchHit>& hits);
// The newest such record of one hit (the mail a click shows); false when none is left.
bool FindSearchResultMail(MailStore& store, const SearchHit& hit, TMailFile& out);

// ---- Move and delete -----------------------------------------------------------------------------
// The selection entries (seven lines each, as the move and delete routines take them) of the rows, in
// row order, their unread flag from the unread registry: also what a drop of result rows on the
// folder tree moves.
ByteLines SearchSelectionEntries(const UpkeepContext& ctx, const SearchResultsModel& model, const QList<int>& rows);
struct SearchMoveResult {
    WriteResult saved;
    QList<int> movedRows;    // rows whose mail was moved (their Folder column shows the target)
};
// Moves the rows' mails to `target` as the message list's Move To does (counters follow; the
// unread flag of each entry from the unread registry). The moved rows' Folder column becomes the
// target; then the message list is shown again (ctx.showFolderMails with the shown folder).
SearchMoveResult MoveSearchResults(UpkeepContext& ctx, SearchResultsModel& model, const QList<int>& rows,
                                   const QByteArray& target);

struct SearchDeleteResult {
    WriteResult moved;         // the move of the mails outside deleted folders
    RewriteOutcome purged;     // the purge of those already in a deleted folder (when asked)
    int removedRows = 0;
};
// Deletes the rows' mails: a mail outside a deleted folder moves to its account's deleted folder;
// one that already is in a deleted folder is purged after message text 28 is answered Yes. The
// rows whose mail went are removed from the list.
SearchDeleteResult DeleteSearchResults(UpkeepContext& ctx, SearchResultsModel& model, const QList<int>& rows);

// ---- Export --------------------------------------------------------------------------------------
struct SearchExportResult {
    int written = 0;           // files written
    int notFound = 0;          // rows whose mail is no longer in the index (skipped)
    QStringList failures;      // "<file>: <reason>" for each file that could not be written
    bool cancelled = false;    // the progress asked to stop; the rows after it were not exported
    bool ok() const { return failures.isEmpty(); }
};
// Called before each row with the rows done and the rows in all; false stops the export there.
using SearchExportProgress = std::function<bool(int done, int total)>;
// The information box after an export: language line 624, followed by the files not written.
QString SearchExportReport(const AppState& app, const SearchExportResult& result);

// Writes each row's mail (every record that is the row's mail, in row order) as the file
// `baseName` + k + ".eml", k counting the files from 0: the mail's full source as it came.
// A file of that name is replaced.
SearchExportResult ExportSearchResultsAsEml(MailStore& store, const QList<SearchHit>& hits, const QString& baseName,
                                            const SearchExportProgress& progress = {});
// The same as `baseName` + k + ".html": the mail rendered (into temp/Export.html of the profile
// folder), an HTML mail as the rendered page, a plain mail as its text made a page
// (TextToHtmlDocument with the UTF-8 head and the editor's font).
SearchExportResult ExportSearchResultsAsHtml(MailStore& store, const QList<SearchHit>& hits, const QString& baseName,
                                             const RenderContext& render, const EditorFont& font,
                                             const SearchExportProgress& progress = {});

// ---- Spam commands -------------------------------------------------------------------------------
// The bare sender address of every hit (ExtractMailAddress of From), in row order.
QList<QByteArray> SenderAddresses(const QList<SearchHit>& hits);
// Adds the addresses to / removes them from a sorted sender list (the spam list); the list stays
// sorted and holds each address once. Returns whether the list changed.
bool AddToSenderList(QList<QByteArray>& list, const QList<QByteArray>& addresses);
bool RemoveFromSenderList(QList<QByteArray>& list, const QList<QByteArray>& addresses);
// "Add to spam list" / "Delete from spam list": the hits' senders added to / removed from the
// spam sender list, which is then saved as SpamList.dat of the profile folder.
WriteResult UpdateSpamList(QList<QByteArray>& spamSenders, const QString& dataFolder, const QList<SearchHit>& hits,
                           bool add);

}  // namespace vexo
