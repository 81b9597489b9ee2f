#pragma once
// `TForm28` "Accounts": the sorted account names on the left (`ListBox1` with the pop-up menu
// "New Account", "Copy Account", "Delete Account"), the settings of one account on five pages
// ("Name", "Login", "Server", "Folders", "Signatur"), the provider presets `ComboBox15` and
// "Save Settings" at the foot. The window shows an AccountsEditor's form and forwards every
// command to it: before a command the boxes are read into the form, afterwards the form is
// shown again, so what the window shows is always what the editor holds.
//
// The window exists for the whole program; the editor belongs to one login (bind / unbind).
// Without an editor the window shows an empty form and its commands do nothing.

#include "transport/account/accounts_editor.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vexo {

class RadioGroupBox;

class AccountsWindow : public QDialog {
    Q_OBJECT
public:
    explicit AccountsWindow(QWidget* parent = nullptr);
    ~AccountsWindow() override;

    // The login's editor (made anew after each login); unbind hides the window and drops it.
    void bind(std::unique_ptr<AccountsEditor> editor);
    void unbind();
    AccountsEditor* editor() const { return editor_.get(); }

    // Before the window shows (the main window's "Accounts" command): the folder boxes and the
    // root box list `folders` and keep their texts, empty folder boxes get the default names,
    // the names are refilled and the enabled states follow the boxes.
    void prepareForShow(const QStringList& folders);
    // The names list refilled from the editor (RefreshAccountLists).
    void showNames();

    // The commands, as the list, its menu and the buttons run them.
    void selectAccount(int row);   // ListBox1Click
    void newAccount();             // NewAccount1Click
    void copyAccount();            // CopyAccount1Click
    void deleteAccount();          // DeleteAccount1Click, the Delete key in ListBox1
    void createFolders();          // Button10Click
    void saveSettings();           // BitBtn1Click
    void applyPreset(const QString& name);  // ComboBox15Change

    // The controls by role (objectNames in the comments).
    QListWidget* accountList() const { return list_; }           // ListBox1
    QMenu* accountMenu() const { return listMenu_; }             // PopupMenu1
    QTabWidget* pages() const { return pages_; }                 // PageControl1
    QLineEdit* accountNameEdit() const { return accountName_; }  // Edit5
    QLineEdit* displayNameEdit() const { return displayName_; }  // Edit1
    QLineEdit* mailAddressEdit() const { return mailAddress_; }  // Edit2
    QCheckBox* autoCheckBox() const { return autoCheck_; }       // CheckBox12
    QCheckBox* previewHeaderBox() const { return previewHeader_; }   // CheckBox15
    QCheckBox* leaveOnServerBox() const { return leaveOnServer_; }   // CheckBox5
    QCheckBox* deleteWhenDeletedBox() const { return deleteWhenDeleted_; }  // CheckBox23
    QCheckBox* deleteAfterDaysBox() const { return deleteAfterDaysOn_; }    // CheckBox7
    QLineEdit* deleteAfterDaysEdit() const { return deleteAfterDays_; }     // Edit15
    QLineEdit* loginEdit() const { return login_; }              // Edit3
    QLineEdit* passwordEdit() const { return password_; }        // Edit4
    QCheckBox* apopBox() const { return apop_; }                 // CheckBox24
    QCheckBox* savePasswordBox() const { return savePassword_; } // CheckBox1
    QCheckBox* smtpAuthBox() const { return smtpAuth_; }         // CheckBox2
    QLineEdit* smtpLoginEdit() const { return smtpLogin_; }      // Edit12
    QLineEdit* smtpPasswordEdit() const { return smtpPassword_; }  // Edit13
    RadioGroupBox* protocolGroup() const { return protocol_; }   // RadioGroup2
    QLineEdit* incomingHostEdit() const { return incomingHost_; }  // Edit6
    QLineEdit* webDavHostEdit() const { return webDavHost_; }    // Edit20
    QLineEdit* incomingPortEdit() const { return incomingPort_; }  // Edit8
    QComboBox* incomingSslBox() const { return incomingSsl_; }   // ComboBox8
    QLineEdit* smtpHostEdit() const { return smtpHost_; }        // Edit7
    QLineEdit* smtpPortEdit() const { return smtpPort_; }        // Edit14
    QComboBox* smtpSslBox() const { return smtpSsl_; }           // ComboBox1
    QLineEdit* timeOutEdit() const { return timeOut_; }          // Edit9
    QComboBox* rootFolderBox() const { return rootFolder_; }     // ComboBox14
    // Incoming, sent, deleted, to-send, temp and spam: ComboBox3, 11, 12, 10, 13, 2.
    QComboBox* folderBox(int i) const { return folders_[i]; }
    QPushButton* createFoldersButton() const { return createFolders_; }  // Button10
    QPlainTextEdit* signatureEdit() const { return signature_; } // Memo1
    QComboBox* presetBox() const { return presets_; }            // ComboBox15
    QPushButton* saveButton() const { return save_; }            // BitBtn1

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNamePage(QWidget* page);
    void buildLoginPage(QWidget* page);
    void buildServerPage(QWidget* page);
    void buildFoldersPage(QWidget* page);
    void buildSignaturePage(QWidget* page);
    // Boxes → editor form, editor form → boxes (and the enabled and shown states).
    void readForm();
    void showForm();
    void applyControlStates();
    // Reads the boxes, runs `command` on the editor, shows the form again.
    template <class F> void run(F&& command);
    void limitSignature();

    std::unique_ptr<AccountsEditor> editor_;
    // Set while the boxes are being filled: the change handlers stay quiet.
    bool filling_ = false;

    QListWidget* list_;
    QMenu* listMenu_;
    QTabWidget* pages_;
    QLineEdit* accountName_;
    QLineEdit* displayName_;
    QLineEdit* mailAddress_;
    QCheckBox* autoCheck_;
    QCheckBox* previewHeader_;
    QCheckBox* leaveOnServer_;
    QCheckBox* deleteWhenDeleted_;
    QLabel* deleteWhenDeletedLabel_;
    QCheckBox* deleteAfterDaysOn_;
    QLineEdit* deleteAfterDays_;
    QLabel* deleteAfterDaysUnit_;
    QLineEdit* login_;
    QLineEdit* password_;
    QCheckBox* apop_;
    QCheckBox* savePassword_;
    QCheckBox* smtpAuth_;
    QLineEdit* smtpLogin_;
    QLineEdit* smtpPassword_;
    RadioGroupBox* protocol_;
    QLineEdit* incomingHost_;
    QLineEdit* webDavHost_;
    QLineEdit* incomingPort_;
    QComboBox* incomingSsl_;
    QLineEdit* smtpHost_;
    QLineEdit* smtpPort_;
    QComboBox* smtpSsl_;
    QLineEdit* timeOut_;
    QComboBox* rootFolder_;
    QComboBox* folders_[6];
    QPushButton* createFolders_;
    QPlainTextEdit* signature_;
    QComboBox* presets_;
    QPushButton* save_;
    // The controls that only the mail protocols show, with their labels.
    QList<QWidget*> mailServerControls_;
    QList<QWidget*> webDavControls_;
};

}  // namespace vexo
