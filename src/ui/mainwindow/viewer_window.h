#pragma once
// `TVViewer`, the viewer window: one mail in a window of its own, with its header fields
// (`Panel1`), the body in the browser `EmbeddedWB1` or the plain-text view `RichEdit1`, the
// attachment list `ListView1`, and the tool bar `ToolBar1` to answer, delete or print the mail.
// A viewer shows a stored mail or a mail file (.eml); every viewer has a task-bar button of its
// own and closing one only hides it.
//
// `ViewerWindows` is the pool: a closed (hidden) viewer is the next one taken, else a new one is
// made in a new slot. The slot names the viewer's page file (temp/Mail<slot>.html), which the
// slot reuses for every mail it shows. The browser follows the reading pane's rules, with the
// viewer's own mail deciding: links as the mail's folder allows them, remote content when online
// or from a trusted sender, scripts per "Allow Scripts", nothing with "Show never html eMails.".
//
// The answer commands (new mail, reply, reply all, forward, send again) go to the editor's seams
// on the program (Program::editor); until the editor exists they do nothing.

#include "core/store/mail_file.h"
#include "mainwindow/browser/browser_policy.h"
#include "platform/window_routines.h"
#include "ui/browser/mail_page_scheme.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPrinter;
class QToolBar;
class QToolButton;

namespace vexo {

class LinkTextView;
class MailBodyView;
class MailBrowser;
class Program;
struct AttachmentContext;

class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    // `slot` -1 is the viewer made at start-up, which only keeps the window size.
    ViewerWindow(Program& program, int slot);
    ~ViewerWindow() override;

    int slot() const { return slot_; }

    // `OpenStoredMailInViewer` and `OpenMailInViewer` once this window is taken: fill it, show
    // it and bring it to the front.
    void showStoredMail(const TMailFile& mail);
    void showMailFile(const QString& path);

    // The mail shown (for a mail file: what its header gave), its page file (a disk path), and
    // whether it came from a file (the outside-file marker is set).
    const TMailFile& mail() const { return mail_; }
    QString pageFile() const { return pageFile_; }
    bool fromFile() const;

    // The tool bar's commands.
    void newMail();     // ToolButton2Click, ToolButton12Click
    void reply();       // ToolButton3Click
    void replyAll();    // ToolButton6Click
    void forward();     // ToolButton4Click
    void sendAgain();   // ToolButton9Click
    // ToolButton5Click: moves the mail to its deleted folder, or, when it lies in one already,
    // removes it for good after message 28 and empties the main window's reading pane; the
    // message list shows the mail's folder again when it is the one listed. Not for a mail file.
    void deleteMail();
    // ToolButton10Click: prints this viewer's own mail, its header lines in front.
    void print();
    // CheckBox3Click: the plain-text view (checked) or the page.
    void setPlainTextView(bool plain);

    // ListBox1DblClick / Execute1Click and Save1Click. For a mail file both open the folder its
    // pictures were saved to.
    void openSelectedAttachments();
    void saveSelectedAttachments();

    // The controls.
    MailBrowser* browser();  // made when first needed
    MailBrowser* existingBrowser() const;
    LinkTextView* textView() const { return text_; }
    QListWidget* attachmentList() const { return attachments_; }
    QCheckBox* plainTextBox() const { return plainBox_; }
    QToolButton* toolButton(const QString& name) const;
    QLabel* fromValue() const { return from_; }
    QLabel* subjectValue() const { return subject_; }
    QLabel* toValue() const { return to_; }
    QLineEdit* otherRecipients() const { return others_; }
    bool htmlViewShown() const;
    // A mail is shown: in the HTML view its page has loaded.
    bool mailReady() const { return !pageFile_.isEmpty() && !waitingForPage_; }
    const BrowserPolicy& policy() const;
    bool printing() const { return printing_; }

    // The printer asked for before printing (the print dialog; a test sets up its own printer).
    std::function<bool(QPrinter& printer)> askPrinter;

signals:
    // The mail has been shown: in the HTML view once its page has loaded, else at once.
    void mailShown();
    // A print has ended.
    void printFinished(bool ok);

private:
    void buildToolBar();
    void buildHeader();
    void fillHeader(const TMailFile& mail);
    void fillAttachments();
    // Steps shared by both openers once the page file is written.
    void showPage(bool hasHtml, const QString& text, const QStringList& savedFiles);
    void loadPage();
    void pageFinished(bool ok);
    void openMailto(const QUrl& url);
    void openTempFolder();
    QStringList selectedAttachmentNames() const;
    AttachmentContext& renderContext();
    void restoreAfterPrint();

    Program& program_;
    const int slot_;
    QToolBar* toolBar_ = nullptr;
    QCheckBox* plainBox_ = nullptr;
    QLabel* from_ = nullptr;
    QLabel* subject_ = nullptr;
    QLabel* to_ = nullptr;
    QLineEdit* others_ = nullptr;
    MailBodyView* view_ = nullptr;
    LinkTextView* text_ = nullptr;  // the view's
    QListWidget* attachments_ = nullptr;
    QMenu* attachmentMenu_ = nullptr;  // PopupMenu1
    QMenu* textMenu_ = nullptr;        // PopupMenu6

    TMailFile mail_;
    QString pageFile_;
    QByteArray marker_;
    bool waitingForPage_ = false;
    bool printPending_ = false;
    bool printing_ = false;
    std::unique_ptr<AttachmentContext> ctx_;
    std::unique_ptr<QPrinter> printer_;
    FileIconCache icons_;
};

class ViewerWindows {
public:
    explicit ViewerWindows(Program& program);
    ~ViewerWindows();
    ViewerWindows(const ViewerWindows&) = delete;
    ViewerWindows& operator=(const ViewerWindows&) = delete;

    // `OpenStoredMailInViewer`: the stored mail (its index record, attachment names included) in
    // a free viewer. By key: the mail is looked up in the index first; null when it is not there.
    ViewerWindow* OpenStoredMailInViewer(const TMailFile& mail);
    ViewerWindow* OpenStoredMailInViewer(const MailKey& key);
    // `OpenMailInViewer`: the mail of a mail file in a free viewer; null for a path that is no
    // file. Nothing opens while no user is logged in.
    ViewerWindow* OpenMailInViewer(const QString& path);

    // The first hidden viewer, or a new one in a new slot (sized as new editor windows are).
    ViewerWindow* takeWindow();
    // `ViewerWindows`, slot by slot.
    QList<ViewerWindow*> windows() const;
    int count() const { return int(windows_.size()); }
    // Every viewer closed (at a logout: their mails belong to the user who leaves).
    void hideAll();

private:
    Program& program_;
    std::vector<std::unique_ptr<ViewerWindow>> windows_;
};

}  // namespace vexo
