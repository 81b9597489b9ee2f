#pragma once
// The main window's commands that bring mails into the store or sort a folder again:
//   - "Import eml" (File > Import, `Importeml1`) and "Import eMail" on a folder of the tree
//     (`ImporteMail1`): mail files (or folders of them) chosen in the open dialog, the target
//     folder in the move dialog, the files imported with progress shown, then the tree and the
//     list refreshed and "Finished" with what could not be imported;
//   - "Use filter" (`Usefilter1`, the panes' seam): the folder's mails through the spam tests and
//     the filter rules again, with progress shown.
// The work runs on a thread of its own behind a modal progress dialog; a logout or the close
// stops it and waits for it before the login's data goes.

#include <QByteArray>
#include <QObject>

namespace vexo {

class Program;
class WorkProgressDialog;

class MailImportCommands : public QObject {
    Q_OBJECT
public:
    // Connects the commands of the main window and fills the panes' seams.
    explicit MailImportCommands(Program& program);
    ~MailImportCommands() override;

    // "Import eml"; `preselected` is the folder the move dialog starts at (empty: the first).
    void ImportEml(const QByteArray& preselected = {});
    // "Use filter" on `folder`, then the tree rebuilt (the panes' command shows the folder).
    void RescanFolder(const QByteArray& folder);

    // The dialog of the work under way, null when none runs.
    WorkProgressDialog* runningDialog() const { return dialog_; }
    // Asks the work under way to stop and waits for it (the logout, the close).
    void stopAndWait();

private:
    QString messageText(int n) const;
    // Whether stopAndWait() ended the work under way (the login's data is gone); cleared.
    bool takeReleased();

    Program& program_;
    WorkProgressDialog* dialog_ = nullptr;  // the dialog of the work under way
    bool released_ = false;
};

}  // namespace vexo
