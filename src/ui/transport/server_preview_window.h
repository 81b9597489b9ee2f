#pragma once
// `TemPrw` "Mail-Preview" (instance "emPrw"): the mails waiting in one mailbox on the server, as
// the check thread read them (transport/check/server_preview.h), with a Download and a Delete
// mark per mail. Always on top and modal to the windows open when it shows; the windows it opens
// itself (the filter-rule editor, a new mail) stay usable.
//
//   ListView2   From, Subject, Download, Delete, Date, To, ID, Size; row k is message k + 1
//   BitBtn1     "Download": the Delete marks go into the check's delete list; closes
//   BitBtn2     "Cancel": the check skips the mailbox; closes
//   Timer1      5 s while shown: a keep-alive NOOP, sent by the check thread on its connection
//   PopupMenu1  "Filter", "Reply", "Invert selection download", "Invert selection delete",
//               "Toogle download", "Toogle delete"
//
// Space toggles the Download mark of the selected row, D its Delete mark; a click into the
// Download or Delete column toggles that mark. Closing by the frame (or Escape) keeps the
// Download marks and adds no deletion.

#include "transport/check/server_preview.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

class QEventLoop;
class QMenu;
class QAction;
class QPushButton;
class QTreeView;

namespace vexo {

class UserPrompt;

class ServerPreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit ServerPreviewWindow(QWidget* parent = nullptr);
    ~ServerPreviewWindow() override;

    // `ShowServerPreview` on the main thread: shows the rows of `request` (none: no window, an
    // empty answer), reports a failed fetch once through `prompt`, waits until the window closes
    // or the check thread withdraws the request, and returns the user's answer. `answer` comes
    // in with the check's delete list.
    bool ShowServerPreview(const std::shared_ptr<ServerPreviewRequest>& request, ServerPreviewAnswer& answer,
                           int dateFormatIndex, UserPrompt* prompt);

    // The commands (handlers of the Part's controls).
    void downloadClicked();            // BitBtn1Click
    void cancelClicked();              // BitBtn2Click
    void filterSelected();             // Filter1Click
    void replySelected();              // Replay1Click
    void invertDownload();             // Invertselection1Click
    void invertDelete();               // Invertselectiondelete1Click
    void toggleDownloadSelected();     // oogledownload1Click
    void toggleDeleteSelected();       // oogledelete1Click
    void keepAliveTick();              // Timer1Timer

    // Filter: a new rule for the sender (its bare address). Reply: a new mail to `recipient`.
    std::function<void(const QString& address)> newSenderRule;
    std::function<void(const QString& recipient, const QString& subject)> replyTo;

    ServerPreviewModel* model() const { return model_; }
    QTreeView* mailList() const { return list_; }          // ListView2
    QPushButton* downloadButton() const { return download_; }  // BitBtn1
    QPushButton* cancelButton() const { return cancel_; }      // BitBtn2
    QTimer* keepAliveTimer() { return &timer1_; }           // Timer1
    QMenu* mailMenu() const { return menu_; }               // PopupMenu1
    // Whether the window is up and waiting for the user.
    bool waiting() const { return loop_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    enum class Outcome { Closed, Download, Cancel };
    int selectedRow() const;
    // The one selected row (exactly one), else -1.
    int singleSelectedRow() const;
    void finish(Outcome outcome);
    void fitColumns();

    ServerPreviewModel* model_;
    QTreeView* list_;
    QPushButton* download_;
    QPushButton* cancel_;
    QMenu* menu_;
    QTimer timer1_;
    QTimer withdrawnPoll_;
    std::shared_ptr<ServerPreviewRequest> request_;
    Outcome outcome_ = Outcome::Closed;
    QEventLoop* loop_ = nullptr;
};

class Program;

// "emPrw", with its Filter and Reply commands bound to the program's rule editor and editors.
QWidget* MakeServerPreviewWindow(Program& program);
// The program's ShowServerPreview: the preview window with the program's date format and
// questions. False when the window does not exist (every mail is then downloaded) or the user
// cancelled.
bool ShowServerPreview(Program& program, const std::shared_ptr<ServerPreviewRequest>& request,
                       ServerPreviewAnswer& answer);

// The same for the preview the check thread is waiting on now (AppState::pendingServerPreview),
// for a question that carries only the message count: `answer` comes in with the check's delete
// list. Without a pending preview nothing shows and every mail is downloaded.
bool ShowPendingServerPreview(Program& program, ServerPreviewAnswer& answer);

}  // namespace vexo
