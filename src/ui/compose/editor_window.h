#pragma once
// `TVEditor` "Editor", the compose window: the recipient, account, subject and attachment boxes,
// the Cc/Bcc panel, the send tool bar `ToolBar2`, the formatting tool bar `StandardToolBar`, the
// menu `MainMenu1` and the body `WebBrowser1`, an HTML page in design mode
// (ui/compose/html_editor.h). Each window is a top-level window of its own with its own task-bar
// entry; any number are open at once, kept by EditorWindows (ui/compose/editor_windows.h), which
// fills them. Closing hides a window; a hidden window is a free slot.
//
// Sending (`SendMail`): the window hands the mail to a send thread through the send controller
// (ui/transport/send_controller.h) and stays disabled while it runs; 500 ms after a successful
// send it closes (`Timer1`), after a failure it is usable again with everything typed (`Timer3`),
// the thread's end handler having shown why.
//
// What the commands of the buttons and menus do beyond formatting and sending belongs to the
// editor commands, which connect to the controls by their objectNames (the accessors below):
// the pickers of To, Cc, Bcc and Groups, Attach, the colour, picture, properties and link
// buttons, the signature, the two save commands and the settings of the Options menu.

#include "core/store/mail_file.h"
#include "transport/send/send_threads.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;

namespace vexo {

class HtmlEditorView;
class Program;
struct EditorSendOutcome;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    // The program's editor; the start-up instance of the program block is made without a body.
    explicit EditorWindow(Program& program, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // Own fields.
    int ReportPanelIndex = -1;        // this mail's panel in the send report while it is sent
    QByteArray References;            // the Message-ID of the mail answered (replies)
    int SlotIndex = -1;               // the window's place in EditorWindows
    TMailFile AnsweredMail;           // the mail answered; an empty MailId when none
    QStringList RelatedFiles;         // files the body shows (pictures); they travel with the mail

    // `ResetForNewMail`: every box emptied and every option as the settings say (see the window's
    // description in the Part); the window and the Send button enabled.
    void ResetForNewMail(int slot);
    // `LoadBrowserHTML`: the body shows `html`, which may show `files` by their full paths.
    void LoadBrowserHTML(const QString& html, const QStringList& files);
    // The body's browser policy for remote pictures (the offline rule of the reading pane).
    void setRemoteContent(bool offline, bool trustedSender);
    // `GetDocumentSource` of the body, given to `done` (empty without a document).
    void documentSource(std::function<void(const QString& source)> done);
    // `ExecHtmlCommand`: a formatting command of the body.
    void ExecHtmlCommand(const QString& command, const QString& value = QString());
    // The window's caption: the subject and the attachments' size (`Edit4Change`, `Edit5Change`).
    void updateCaption();
    // `TVEditor.SendMail`.
    void SendMail();
    bool sending() const { return sending_; }
    // The template menu `PopupMenu2` (`RebuildTemplateMenus`): one item per name.
    void setTemplateNames(const QStringList& names);
    // `SpeedButton2Click`: inserts the template of a menu item's caption ("&" removed).
    void insertTemplate(const QString& caption);
    // "More styling options": Enter makes a paragraph; the block formats are enabled.
    void setMoreStyling(bool on);
    // The formatting tool bar is visible exactly when "plain text" is not ticked.
    void setPlainText(bool plain);

    // A picture (a copy in the profile's temp folder) inserted at the caret; it travels with the
    // mail as a related file.
    void insertPicture(const QString& path);

    // The editor commands (ui/compose/editor_commands.cpp), by the window's handler names.
    void button2Click();        // "To:": the contact picker, one contact as the recipient
    void Button1Click();        // "Cc:": the ticked contacts appended to the Cc box
    void Button3Click();        // "BCc:": the ticked contacts appended to the Bcc box
    void Group1Click();         // "Groups": the first member as recipient, the others as Cc
    void Button4Click();        // "Attach": the chosen files appended to the attachment box
    // `ExplorerDrop1Dropped` and the attach command: every path appended with "; ".
    void addAttachments(const QStringList& paths);
    void ComboBox1Change();     // the account box: Bcc off for a web-mail (HTTPMail) account
    void ToolButton3Click();    // text colour
    void ToolButton6Click();    // picture
    void ToolButton7Click();    // document properties
    void ToolButton8Click();    // link
    void SpeedButton1Click();   // the account's signature at the caret
    // "Save in Draft" (`toSend` false: the account's temp folder) and "Save in to send" (its
    // to-send folder; the answered mail is marked). A mail that cannot be built is not stored:
    // the failure is shown and the window stays open with everything typed.
    void saveInFolder(bool toSend);
    // The body's background: a picture (then a related file), or none and a colour (kNoColor:
    // none).
    void applyBackground(const QString& imagePath, quint32 colorNumber);
    // The picture command after its dialog: the picture copied into the profile's temp folder
    // (CopyPictureToTemp) and inserted at the caret. False (the failure shown) when it could not
    // be copied.
    bool insertPictureFile(const QString& path);
    // Whether a save (or the reading of the document for one) is under way.
    bool saving() const { return saving_; }

    class DocumentPropertiesDialog* propertiesDialog();
    class FileDropTarget* fileDrop() const { return drop_; }

    // The body (made when first needed; the start-up instance never has one).
    HtmlEditorView* browser();
    HtmlEditorView* existingBrowser() const { return browser_; }

    // The controls by role (objectNames in the comments).
    QComboBox* recipientBox() const { return recipient_; }      // ComboBox2
    QComboBox* accountBox() const { return account_; }          // ComboBox1
    QLineEdit* subjectBox() const { return subject_; }          // Edit4
    QLineEdit* attachmentBox() const { return attachments_; }   // Edit5
    QLineEdit* ccBox() const { return cc_; }                    // Edit2
    QLineEdit* bccBox() const { return bcc_; }                  // Edit3
    QWidget* ccBccPanel() const { return ccBccPanel_; }         // Panel4
    QCheckBox* plainTextBox() const { return plainText_; }      // CheckBox1
    QComboBox* priorityBox() const { return priority_; }        // ComboBoxEx1
    QToolBar* formatBar() const { return formatBar_; }          // StandardToolBar
    QToolBar* sendBar() const { return sendBar_; }              // ToolBar2
    QToolButton* sendButton() const { return sendButton_; }     // SpeedButton5
    QMenu* templateMenu() const { return templateMenu_; }       // PopupMenu2
    QComboBox* blockFormatBox() const { return blockFormat_; }  // BlockFormatCombo
    QComboBox* fontNameBox() const { return fontName_; }        // FontName
    QComboBox* textSizeBox() const { return textSize_; }        // TextSizeCombo
    QAction* ccBccAction() const { return ccBccAction_; }                 // CCBcc1
    QAction* readingConfirmationAction() const { return receiptAction_; } // Readingconfirmation1
    QAction* unicodeAction() const { return unicodeAction_; }             // Unicode1
    QAction* zipAction() const { return zipAction_; }                     // Zipattachments1
    QAction* moreStylingAction() const { return moreStylingAction_; }     // Morestylingoptionsentershiftenter1
    QTimer* closeTimer() { return &timer1_; }     // Timer1
    QTimer* failureTimer() { return &timer3_; }   // Timer3

    // The block formats of `BlockFormatCombo` (`LoadBlockFormats`): shown name and element.
    static QList<QPair<QString, QString>> BlockFormats();

signals:
    // The send handed off by SendMail has ended (after the end handler showed a failure).
    void sendEnded(bool succeeded);
    // The window was closed (hidden).
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolBars();
    void buildBoxes();
    void connectCommands();
    EditorSendRequest makeRequest(const QString& source) const;
    void storeInFolder(const QString& source, bool toSend);
    void saveSetting();
    bool findAccount(TMailAccount& account) const;
    void handOff(const QString& savedHtml);
    void sendFinished(const EditorSendOutcome& outcome);
    void failedSendTimer();
    void setSending(bool on);
    QString messageText(int n) const;

    Program& program_;
    HtmlEditorView* browser_ = nullptr;
    QWidget* bodyHost_ = nullptr;
    QComboBox* recipient_ = nullptr;
    QComboBox* account_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QLineEdit* attachments_ = nullptr;
    QLineEdit* cc_ = nullptr;
    QLineEdit* bcc_ = nullptr;
    QWidget* ccBccPanel_ = nullptr;
    QCheckBox* plainText_ = nullptr;
    QComboBox* priority_ = nullptr;
    QToolBar* formatBar_ = nullptr;
    QToolBar* sendBar_ = nullptr;
    QToolButton* sendButton_ = nullptr;
    QMenu* templateMenu_ = nullptr;
    QComboBox* blockFormat_ = nullptr;
    QComboBox* fontName_ = nullptr;
    QComboBox* textSize_ = nullptr;
    QAction* ccBccAction_ = nullptr;
    QAction* receiptAction_ = nullptr;
    QAction* unicodeAction_ = nullptr;
    QAction* zipAction_ = nullptr;
    QAction* moreStylingAction_ = nullptr;
    QTimer timer1_;
    QTimer timer3_;
    QTimer timer4_;
    bool sending_ = false;
    bool saving_ = false;
    class DocumentPropertiesDialog* properties_ = nullptr;
    class FileDropTarget* drop_ = nullptr;
};

}  // namespace vexo
