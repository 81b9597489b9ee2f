#pragma once
// The reading pane of the main window: one stored mail at a time, in the HTML view (the browser
// `EmbeddedWB1`, a MailBrowser made when it is first needed) or the plain-text view (`RichEdit1`,
// the link-detecting text view), with the attachment caption `Panel5` and the attachment list
// `ListView1` under it.
//
// `showMail` is `ShowMail`: the mail is looked up by its key, rendered into the profile folder
// (Mail.html, Mail.rtf, its content-id pictures in temp/) and shown; `shownMail()` is `ShownMail`,
// which the attachment commands, the print command and the source view read. The browser follows
// the mail's own policy: scripts per "Allow Scripts", links per the mail's folder, remote content
// when online or from a trusted sender, nothing at all with "Show never html eMails.".
//
// InstallReadingPane puts the pane into the main window's host, connects the menu items and the
// pop-up menus that belong to it, and sets the main window's showMail and clearReadingPane.

#include "core/profile/mail_state.h"
#include "core/render/render.h"
#include "core/store/mail_file.h"
#include "mainwindow/browser/browser_policy.h"
#include "platform/window_routines.h"
#include "ui/browser/mail_page_scheme.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPrinter;

namespace vexo {

class LinkTextView;
class MailBodyView;
class MailBrowser;
class MainWindow;
class Program;

class ReadingPane : public QWidget {
    Q_OBJECT
public:
    explicit ReadingPane(Program& program, QWidget* parent = nullptr);
    ~ReadingPane() override;

    // `ShowMail`: shows the stored mail with that key. A mail no longer in the index leaves an
    // empty plain-text view, and the shown mail and its attachment list stay as they were.
    void showMail(const MailKey& key);
    // No mail: an empty plain-text view, no attachments, no shown mail (logout, a folder emptied).
    void clear();
    // `ShownMail`: the mail last shown.
    const std::optional<TMailFile>& shownMail() const { return shown_; }

    // "View as plain text" (`Viewasplaintext1Click`): the plain-text view, or back to the page of
    // the mail shown (not rendered again).
    void setPlainTextView(bool plain);
    bool plainTextView() const { return plainView_; }
    // "Offline mode" (`Online1Click`): every browser switches at once; the settings are saved.
    void setOfflineMode(bool offline);
    // The settings were read: the menu items follow them.
    void applySettings();

    // The attachment commands: `Execute1Click` (also a double-click), `Save1Click`,
    // `Openwith1Click`, and "Save Attachments" of the message list for the mail of one row.
    void openSelectedAttachments();
    void saveSelectedAttachments();
    void openSelectedWithOwnProgram();
    void saveAllAttachments(const MailKey& key);

    // `PrintBrowserPage` for the view shown: the page of the browser, or the text of the
    // plain-text view. "Printing not possible" when it fails.
    void printShownView();
    // The print page of the print command: loaded into the browser, shown, and printed once it
    // has loaded (`PrintPending`).
    void printPage(const QByteArray& html);
    // The printer asked for before printing (the print dialog; a test sets up its own printer).
    std::function<bool(QPrinter& printer)> askPrinter;

    // The controls.
    MailBrowser* browser();  // made when first needed
    MailBrowser* existingBrowser() const;
    LinkTextView* textView() const { return text_; }
    // The text view and the browser in their stack.
    MailBodyView* bodyView() const { return view_; }
    QListWidget* attachmentList() const { return attachments_; }
    QLabel* attachmentCaption() const { return caption_; }
    bool htmlViewShown() const;
    // A print of the browser's page is running.
    bool printing() const { return printing_; }

    // The page the browser shows or would show for the mail, and the policy it follows.
    const BrowserPolicy& policy() const { return policy_; }

    // Seams filled by the windows that own these commands; each may stay empty.
    std::function<void(const QUrl& mailto)> openMailto;   // a new mail in our editor
    ReceiptSendHook receiptSender;                        // sends a read receipt
    std::function<QList<MailKey>()> selectedListMails;    // the message list's selected rows
    std::function<QByteArray()> currentFolder;            // `CurrentFolder`
    std::function<void()> deleteSelectedMails;            // `DeleteSelectedMails`
    // Menus and items of the main window the pane uses (set by InstallReadingPane).
    QPointer<QAction> plainTextAction;   // Viewasplaintext1
    QPointer<QAction> offlineAction;     // Online1
    QPointer<QMenu> attachmentMenu;      // PopupMenu3
    QPointer<QMenu> textMenu;            // PopupMenu6
    QPointer<MainWindow> mainWindow;

signals:
    // The mail has been shown: in the HTML view once its page has loaded, else at once.
    void mailShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTextView();
    void showBrowserView();
    void loadPage();
    bool commonKey(int key, Qt::KeyboardModifiers modifiers);
    QStringList selectedAttachmentNames() const;
    RenderContext& renderContext();
    QString message(int n) const;
    QString tempFolder() const;
    void applyPolicy();
    bool printOnPrinter(std::function<void(bool)> printed);

    Program& program_;
    MailBodyView* view_ = nullptr;
    LinkTextView* text_ = nullptr;  // the view's
    QLabel* caption_ = nullptr;
    QListWidget* attachments_ = nullptr;
    QWidget* attachmentRow_ = nullptr;

    std::optional<TMailFile> shown_;
    bool plainView_ = true;
    bool printPending_ = false;
    bool printing_ = false;
    bool waitingForPage_ = false;
    BrowserPolicy policy_;
    std::unique_ptr<RenderContext> ctx_;
    FileIconCache icons_;
    std::unique_ptr<QPrinter> printer_;
};

// Puts the pane into the main window's reading-pane host and wires it (menu items, pop-up
// menus, the main window's showMail and clearReadingPane, the start-up's settingsLoaded).
ReadingPane* InstallReadingPane(Program& program, MainWindow& main);

}  // namespace vexo
