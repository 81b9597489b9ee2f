#pragma once
// The accounts window's form as plain values: every box, check box and list of its five pages,
// the conversions between the form and a TMailAccount, the check of every value before anything
// is written, and the rules by which one control changes others (ports, enabled and shown
// controls). The window binds its controls to these fields; the commands live in AccountsEditor.

#include "transport/account/mail_account.h"

#include <QString>
#include <QStringList>

namespace vexo {

struct AppState;

// The SSL list of both server boxes, positions 0-4 ("No SSL" first).
QStringList SslModeTexts();
inline constexpr int kSslModeCount = 5;
// Protocol positions of the "Protocol" radio group.
inline constexpr int kProtocolPop3 = 0;
inline constexpr int kProtocolImap = 1;
inline constexpr int kProtocolWebDav = 2;
QStringList ProtocolTexts();
// The signature box takes at most this many characters.
inline constexpr int kSignatureMaxLength = 1000;

struct AccountForm {
    // "Name" page.
    QString accountName;             // Edit5
    QString displayName;             // Edit1
    QString mailAddress;             // Edit2
    bool autoCheck = true;           // CheckBox12 "Auto Check-Mail"
    bool previewHeader = false;      // CheckBox15 "Preview header"
    bool leaveOnServer = false;      // CheckBox5 "Leave Mail on Server"
    bool deleteWhenDeleted = false;  // CheckBox23 "Delete mails from server "
    bool deleteAfterDaysOn = false;  // CheckBox7 "Delete eMails from server after X days:"
    QString deleteAfterDays = QStringLiteral("-1");  // Edit15
    // "Login" page.
    QString login;                   // Edit3
    QString password;                // Edit4 (masked)
    bool apop = false;               // CheckBox24 "Auth. POP"
    bool savePassword = true;        // CheckBox1 "Save Password"
    bool smtpAuth = false;           // CheckBox2 "Authentication needed"
    QString smtpLogin;               // Edit12
    QString smtpPassword;            // Edit13 (masked)
    // "Server" page.
    int protocol = kProtocolPop3;    // RadioGroup2
    QString incomingHost;            // Edit6 "POP3/IMAP-Host:"
    QString webDavHost;              // Edit20 "WebDav-Host:"
    QString incomingPort = QStringLiteral("110");  // Edit8
    int incomingSsl = 0;             // ComboBox8
    QString smtpHost;                // Edit7
    QString smtpPort = QStringLiteral("25");       // Edit14
    int smtpSsl = 0;                 // ComboBox1
    QString timeOut = QStringLiteral("-1");        // Edit9
    // "Folders" page.
    QString rootFolder;              // ComboBox14
    QString incomingFolder = QStringLiteral("In\\");      // ComboBox3
    QString sentFolder = QStringLiteral("Out\\");         // ComboBox11
    QString deletedFolder = QStringLiteral("Deleted\\");  // ComboBox12
    QString toSendFolder = QStringLiteral("To Send\\");   // ComboBox10
    QString tempFolder = QStringLiteral("Temp\\");        // ComboBox13
    QString spamFolder = QStringLiteral("Spam\\");        // ComboBox2
    // "Signatur" page.
    QString signature;               // Memo1, lines joined by "\n"

    // The six folder boxes in the order incoming, sent, deleted, to-send, temp, spam.
    QList<QString*> folderBoxes();
};

// The form of "New Account": empty texts, ports 110 and 25, time-out -1, "Save Password" and
// "Auto Check-Mail" on, every other box off, POP3, no SSL, the folders "In\", "Out\", "Deleted\",
// "To Send\", "Temp\", "Spam\".
AccountForm NewAccountForm();

// The stored form of a folder box: a text that does not end in "\" gets one (the root "\" and an
// empty text stay as they are), then a text longer than one character loses a leading "\".
QString StoredFolderPath(const QString& text);

// Fills the form from a stored account (ShowAccount): the name, folders and signature from UTF-8,
// the single-byte fields widened; the incoming host into both host boxes; an SSL mode outside
// 0-4 leaves its box as it was; "Delete eMails from server after X days:" on when DeleteAfterDays
// is not -1.
void FillAccountForm(const TMailAccount& account, AccountForm& form);

// The default incoming port of a protocol and SSL mode: POP3 110 / 995 with SSL, IMAP 143 / 993;
// the web-mail protocol uses no port of its own and gets the POP3 numbers.
QString DefaultIncomingPort(int protocol, int incomingSsl);
QString DefaultSmtpPort(int smtpSsl);

// A changed protocol sets the incoming port to its default; WebDav leaves the port alone.
void SetAccountProtocol(AccountForm& form, int protocol);
// A changed SSL mode of a server sets that server's port to its default.
void SetIncomingSsl(AccountForm& form, int mode);
void SetSmtpSsl(AccountForm& form, int mode);

// Which controls are enabled and shown for the form's values.
struct AccountControlStates {
    // Enabled only while "Leave Mail on Server" is on: CheckBox23 with Label49, CheckBox7.
    bool deleteWhenDeletedEnabled = false;
    bool deleteAfterDaysSwitchEnabled = false;
    // Edit15: while both "Leave Mail on Server" and CheckBox7 are on.
    bool deleteAfterDaysEnabled = false;
    bool passwordEnabled = false;       // Edit4: "Save Password"
    bool smtpLoginEnabled = false;      // Edit12: "Authentication needed"
    bool smtpPasswordEnabled = false;   // Edit13: both
    // Disabled for the web-mail protocol: CheckBox24, CheckBox2, CheckBox15.
    bool apopEnabled = true;
    bool smtpAuthEnabled = true;
    bool previewHeaderEnabled = true;
    // WebDav shows Edit20 and its label and hides the POP3/IMAP host, both ports, the SMTP host,
    // the SMTP login and password with their labels and both SSL lists.
    bool webDavHostShown = false;
    bool mailServerControlsShown = true;
};
AccountControlStates ControlStatesFor(const AccountForm& form);

// The folder names a root folder gives the six boxes: root + "\" (unless the root is empty or
// ends in "\") + language lines 604-608 and "Spam\".
void SetRootFolder(AccountForm& form, const QString& root, const AppState& app);
// The default folder names of the language (lines 604 to 608), then "Spam\".
QStringList DefaultFolderNames(const AppState& app);
// Empty folder boxes get the default names (the accounts window is prepared so before it shows).
void FillEmptyFolderBoxes(AccountForm& form, const AppState& app);

// The name rule of new and renamed accounts: not "0" (every account in the filter rules), not
// "&&NoAccount&&" (the not-found marker), no "&&" and no "'" in it. Names already stored are read
// whatever they are.
bool IsAllowedAccountName(const QString& name);

// Every value checked before anything is written: the ports (1-65535), the time-out and, while
// its box is on, the day count (0 or more) as whole numbers; the single-byte fields representable
// in the single-byte code page; with `checkName`, the name rule. Empty when all is well, else the
// message for the first fault.
QString ValidateAccountForm(const AccountForm& form, bool checkName);

// ReadAccountForm: the record a valid form gives (the form must have passed ValidateAccountForm;
// a number that does not convert keeps the record's value). False, the record untouched, when the
// name box is empty. Reserved1 0, Reserved2 and Reserved3 false; "Save Password" off clears both
// passwords; a folder text longer than one character loses a leading "\".
bool ReadAccountForm(const AccountForm& form, TMailAccount& account);

}  // namespace vexo
