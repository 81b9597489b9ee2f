/*
 * Runs two long jobs on a mail folder behind a progress dialog: importing eml files, and applying
 * the spam scan and filter rules again. A command checks that the login's data exists, gathers a
 * context, stores its dialog in dialog_, does the work inside dialog.run and clears the pointer
 * afterwards. While dialog_ is set, a second command refuses to start and stopAndWait can end the
 * running one. After such a stop, released_ tells the command that the login's data may be gone,
 * so it must return without touching it.
 */
#include "ui/mainwindow/mail_import_commands.h"

#include "core/base/system_routines.h"
#include "core/login/user_data.h"
#include "core/profile/profile_error.h"
#include "core/state/dialog_service.h"
#include "core/state/session.h"
#include "core/texts/language_texts.h"
#include "core/texts/message_texts.h"
#include "core/upkeep/folder_refilter.h"
#include "core/upkeep/mail_import.h"
#include "transport/check/check_runner.h"
#include "ui/dialogs/work_progress_dialog.h"
#include "ui/mainwindow/mail_panes.h"
#include "ui/mainwindow/main_window.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QDir>

namespace vexo {

namespace {

constexpr int kImportEmlLine = 278;  // "Import eml"
constexpr int kUseFilterLine = 146;  // "Use filter"
constexpr int kFinishedText = 13;    // "Finished"

}  // namespace

MailImportCommands::MailImportCommands(Program& program) : program_(program)
{
    MainWindow* main = program_.mainWindow();
    // The main window and the panes have to exist before this object is made; a missing action or
    // missing panes are passed over and stay unconnected.
    if (QAction* a = main ? main->action(QStringLiteral("Importeml1")) : nullptr)
        connect(a, &QAction::triggered, this, [this] { ImportEml(); });
    if (MailPanes* panes = program_.mailPanes()) {
        panes->commands.importMails = [this](const QByteArray& folder) { ImportEml(folder); };
        panes->commands.rescanFolderForSpamAndFilters = [this](const QByteArray& folder) { RescanFolder(folder); };
    }
}

MailImportCommands::~MailImportCommands() = default;

QString MailImportCommands::messageText(int n) const
{
    // A text that is absent or empty in the loaded language falls back to the built-in English
    // one.
    const QString text = program_.app.messageTexts.value(n);
    return text.isEmpty() ? EnglishMessageTexts().value(n) : text;
}

void MailImportCommands::stopAndWait()
{
    // With no job running the flag stays false; setting it here would make the next command return
    // early for no reason.
    if (!dialog_)
        return;
    dialog_->stopAndWait();
    // Set while the command's own frame is still on the stack; the command reads it through
    // takeReleased once dialog.run has returned.
    released_ = true;
}

bool MailImportCommands::takeReleased()
{
    // Reading also clears the flag, so one stop ends one command and the next starts fresh.
    const bool released = released_;
    released_ = false;
    return released;
}


void MailImportCommands::ImportEml(const QByteArray& preselected)
{
    UserData* data = program_.data.get();
    // dialog_ doubles as the busy mark: importing and rescanning exclude each other, since both
    // test it.
    if (dialog_ || !data || !data->mailStore || !program_.session || !program_.dialogs || !program_.prompt)
        return;
    Session& session = *program_.session;
    const QString title = LanguageText(program_.app, kImportEmlLine, QStringLiteral("Import eml"));
    const QStringList chosen =
        program_.dialogs->chooseFiles(title, QStringLiteral("eml (*.eml)"), QDir::homePath(), true);
    MailImportReport report;
    bool ran = false;
    if (!chosen.isEmpty()) {
        const QList<QByteArray> folders = data->folderSettings->ListFolders();
        // The folder handed in is offered only if it still exists. The menu action passes none, so
        // the first folder is offered, or an empty name when there are no folders.
        const QByteArray first = folders.contains(preselected) ? preselected : folders.value(0);
        const std::optional<QByteArray> folder = program_.dialogs->chooseMailFolder(folders, first);
        // Cancelling either question skips the import and leaves `ran` false, but still reaches
        // the refresh and the message below.
        if (folder) {
            MailImportContext ctx{session, *data->mailStore, &data->collectedAddresses};
            ctx.saveAttachments = program_.settings.saveAttachmentsInFolder;
            ctx.unzipAttachments = program_.settings.unzipAttachments;
            AppState& app = program_.app;
            ctx.log = [&app](const QString& text) { AddLog(app, text); };
            const QByteArray target = *folder;
            WorkProgressDialog dialog(program_.mainWindow(), title, [](int done, int total) {
                // `done` counts finished mails, so the label names the one in work: 0 of 5 reads
                // "mail 1 of 5", and min() keeps 5 of 5 from reading 6. A total of 0 means the
                // files are still being gathered.
                return total > 0 ? QStringLiteral("Importing mail %1 of %2").arg(std::min(done + 1, total)).arg(total)
                                 : QStringLiteral("Looking for mail files...");
            });
            dialog.setObjectName(QStringLiteral("ImportProgress"));
            // The dialog lives on this stack frame, so the pointer must be cleared before the
            // block ends.
            dialog_ = &dialog;
            dialog.run([&](WorkProgress& progress) {
                const QStringList files = MailFilesToImport(chosen);
                // The first report with a total above 0 moves the label from looking for files to
                // counting them.
                progress.report(0, int(files.size()));
                // The stop flag goes in by address so that the import can notice a request made
                // while it runs.
                report = ImportMailFiles(ctx, files, target,
                                         [&progress](int done, int total) { progress.report(done, total); },
                                         &progress.stop);
            });
            dialog_ = nullptr;
            ran = true;
        }
    }
    // The logout or the close ended the work and freed the login's data.
    if (takeReleased())
        return;
    // The panes read the login's data, so this has to stay behind the takeReleased check.
    if (MailPanes* panes = program_.mailPanes()) {
        panes->RebuildFolderTree();
        panes->ShowFolderMails(panes->currentFolder());
    }
    // Without an import there is no report to word, and the plain finished text is shown.
    program_.prompt->inform(ran ? MailImportReportText(report, messageText(kFinishedText))
                                : messageText(kFinishedText));
}

void MailImportCommands::RescanFolder(const QByteArray& folder)
{
    UserData* data = program_.data.get();
    // A missing prompt does not prevent the rescan, unlike the import; it is tested again where a
    // failure is shown.
    if (dialog_ || !data || !data->mailStore || !data->accounts || !program_.session)
        return;
    Session& session = *program_.session;
    // The check's copies of the option lists, as at a check's start.
    MailCheckRunner::CopyCheckLists(session, program_.optionLists);
    RefilterContext ctx{session, *data->mailStore, *data->accounts, data->filterRules.get()};
    // These snapshots must follow CopyCheckLists; taken before it, they would hold the session's
    // lists from before the copy.
    ctx.smartscan.spamWords = session.lists().spamWordList.snapshot();
    ctx.smartscan.trustedSenders = session.lists().trustedSenderList.snapshot();
    ctx.smartscan.smartscan = program_.settings.spamWordScan;
    ctx.smartscan.moveAllExceptTrusted = program_.settings.allButTrustedIsSpam;
    ctx.smartscan.level = program_.settings.spamLevel;
    // The filters get the same snapshot as the spam scan, so both judge a sender by one list.
    ctx.filterEnvironment.trustedSenders = ctx.smartscan.trustedSenders;
    try {
        for (const QByteArray& name : data->accounts->ListAccountNames()) {
            // Made anew for each name, so no field of the previous account can carry over.
            TMailAccount account;
            // Accounts that cannot be found or have no address add nothing. If reading throws, the
            // addresses gathered so far stay in use.
            if (data->accounts->GetAccountByName(name, account) && !account.MailAddress.isEmpty())
                ctx.filterEnvironment.ownAddresses << account.MailAddress;
        }
    } catch (const ProfileFileError&) {
        // The walk below meets the same damage and reports it.
    }

    const QString title = LanguageText(program_.app, kUseFilterLine, QStringLiteral("Use filter"));
    WorkProgressDialog dialog(program_.mainWindow(), title, [](int done, int total) {
        // As in the import, finished mails become the one in work: 3 of 10 reads "mail 4 of 10",
        // and 10 of 10 stays at 10.
        return QStringLiteral("Filtering mail %1 of %2").arg(std::min(done + 1, std::max(total, 1))).arg(total);
    });
    dialog.setObjectName(QStringLiteral("FilterProgress"));
    RefilterReport report;
    dialog_ = &dialog;
    dialog.run([&](WorkProgress& progress) {
        // The lambda captures locals by reference, which works because run returns before they go
        // out of scope and before `report` is read.
        report = RescanFolderForSpamAndFilters(ctx, folder, [&progress](int done, int total) { progress.report(done, total); },
                                               &progress.stop);
    });
    dialog_ = nullptr;
    // `ctx` still refers to the store and accounts of the login, which may have been freed by now;
    // only a false result lets the code go on.
    if (takeReleased())
        return;
    QString failure = report.error;
    // A failed index save replaces an error of the walk, so when both happened only the save is
    // logged and shown.
    if (!report.indexSave)
        failure = QStringLiteral("The mail index could not be saved: ") + report.indexSave.error;
    // A rescan without failure ends silently, where the import always closes with a message unless
    // it was released.
    if (!failure.isEmpty()) {
        AddLog(program_.app, failure);
        if (program_.prompt)
            program_.prompt->inform(failure);
    }
    // The counters are counted again; the panes' command shows the folder afterwards.
    if (MailPanes* panes = program_.mailPanes())
        panes->RebuildFolderTree();
}

}  // namespace vexo
