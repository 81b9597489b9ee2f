#pragma once
// What the options window's two source files share: the tables that bind check boxes and text
// boxes to the settings models, and the window's controls.

#include "core/charset/charset.h"
#include "core/base/linefile.h"
#include "core/profile/settings_file.h"
#include "ui/options/options_window.h"

#include <QHash>

class QWidget;

namespace vexo {

namespace options_detail {

// Check boxes that hold one flag of Setup.ini each.
struct FlagOption {
    const char* control;
    bool Settings::*field;
    bool wraps;  // a text long enough to wrap
};
inline constexpr FlagOption kFlagOptions[] = {
    {"CheckBox10", &Settings::deleteAttachmentsWithMail, false},
    {"CheckBox9", &Settings::quoteWholeMail, false},
    {"CheckBox6", &Settings::trayIconOnNewMail, false},
    {"CheckBox4", &Settings::soundOnNewMail, false},
    {"CheckBox3", &Settings::neverShowHtml, false},
    {"CheckBox8", &Settings::alwaysShowHtml, false},
    {"CheckBox14", &Settings::newMailsOnTop, false},
    {"CheckBox29", &Settings::allowScripts, false},
    {"CheckBox17", &Settings::allowActiveX, false},
    {"CheckBox18", &Settings::scanStoreAtStart, false},
    {"CheckBox20", &Settings::dialAutomatically, true},
    {"CheckBox21", &Settings::autofillAddresses, false},
    {"CheckBox22", &Settings::addProgramSignature, false},
    {"CheckBox25", &Settings::emptyTrashAtNextStart, false},
    {"CheckBox28", &Settings::checkMailAtStart, false},
    {"CheckBox16", &Settings::askReceiptAlways, false},
    {"CheckBox30", &Settings::spamWordScan, false},
    {"CheckBox31", &Settings::zipAttachments, false},
    {"CheckBox32", &Settings::unzipAttachments, false},
    {"CheckBox33", &Settings::useProxy, false},
    {"CheckBox34", &Settings::stopAtFirstKnown, true},
    {"CheckBox35", &Settings::boldUnreadFolders, false},
    {"CheckBox36", &Settings::saveIndexOncePerAccount, true},
    {"CheckBox38", &Settings::viewerWordWrap, false},
    {"CheckBox39", &Settings::minimizeToTray, false},
    {"CheckBox42", &Settings::addWrittenToTrusted, true},
    {"CheckBox19", &Settings::allButTrustedIsSpam, true},
    {"CheckBox43", &Settings::saveAttachmentsInFolder, false},
    {"CheckBox1", &Settings::autoviewMessage, false},
    {"CheckBox2", &Settings::contactsWithAddresses, true},
};

// The text boxes of proxy.ini (single-byte text) and its two check boxes.
struct ProxyText {
    const char* control;
    QByteArray ProxyFileSettings::*field;
    bool port;
    bool secret;
};
inline constexpr ProxyText kProxyTexts[] = {
    {"Edit18", &ProxyFileSettings::incomingHost, false, false},
    {"Edit26", &ProxyFileSettings::incomingPort, true, false},
    {"Edit27", &ProxyFileSettings::incomingUser, false, false},
    {"Edit28", &ProxyFileSettings::incomingPassword, false, true},
    {"Edit24", &ProxyFileSettings::outgoingHost, false, false},
    {"Edit25", &ProxyFileSettings::outgoingPort, true, false},
    {"Edit29", &ProxyFileSettings::outgoingUser, false, false},
    {"Edit30", &ProxyFileSettings::outgoingPassword, false, true},
};
struct ProxyFlag {
    const char* control;
    bool ProxyFileSettings::*field;
};
inline constexpr ProxyFlag kProxyFlags[] = {
    {"CheckBox26", &ProxyFileSettings::incomingNeedsLogin},
    {"CheckBox27", &ProxyFileSettings::outgoingNeedsLogin},
};

// Controls of the window that its texts name but that have no use any more: an account page of
// an earlier form of the window, two labels the proxy grid does not need, and buttons that were
// never connected. They exist (hidden) so that every text of the window has its control.
inline constexpr const char* kUnusedLabels[] = {"Label29", "Label30", "Label31", "Label33", "Label34", "Label35",
                                         "Label36", "Label37", "Label38", "Label39", "Label40", "Label41",
                                         "Label42", "Label43", "Label44", "Label45", "Label55", "Label57"};

inline QString Ansi(const QByteArray& bytes) { return AnsiToUnicode(bytes); }
inline QByteArray ToAnsi(const QString& text) { return RemoveLineBreaks(UnicodeToAnsi(text)); }

}  // namespace options_detail

struct OptionsWindow::Bindings {
    QHash<QString, QCheckBox*> flags;
    QHash<QString, QLineEdit*> proxyTexts;
    QHash<QString, QCheckBox*> proxyFlags;
    QLineEdit* checkMinutes = nullptr;   // Edit10
    QLineEdit* markReadSeconds = nullptr;// Edit36
    QLineEdit* ownProgram = nullptr;     // Edit37
    QLineEdit* soundFile = nullptr;      // Edit35
    QLineEdit* spamSenderEdit = nullptr; // Edit17
    QLineEdit* spamWordEdit = nullptr;   // Edit19
    QLineEdit* trustedEdit = nullptr;
    QLineEdit* templateName = nullptr;   // Edit11
    QLineEdit* password = nullptr;       // Edit22
    QCheckBox* passwordBox = nullptr;    // CheckBox11
    QCheckBox* startWithSession = nullptr; // CheckBox40
    QCheckBox* separateBackups = nullptr;  // CheckBox41
    QComboBox* defaultAccount = nullptr; // ComboBox5
    QComboBox* defaultUser = nullptr;    // ComboBox7
    QComboBox* dialUp = nullptr;         // ComboBox6
    QComboBox* interfaceFont = nullptr;  // ComboBox16
    QComboBox* outgoingSocks = nullptr;  // ComboBox4
    QComboBox* incomingSocks = nullptr;  // ComboBox9
    QSpinBox* textSize = nullptr;        // SpinEdit2
    QSpinBox* tickerSize = nullptr;      // SpinEdit1
    QSlider* spamLevel = nullptr;        // TrackBar1
    QLabel* spamLevelValue = nullptr;
    RadioGroupBox* dateFormat = nullptr; // RadioGroup3
    RadioGroupBox* backupType = nullptr; // RadioGroup4
    RadioGroupBox* language = nullptr;   // RadioGroup1
    QListWidget* spamSenders = nullptr;  // ListBox3
    QListWidget* trusted = nullptr;      // ListBox8
    QListWidget* spamWords = nullptr;    // ListBox5
    QListWidget* doNotZip = nullptr;     // ListBox4
    QListWidget* warn = nullptr;         // ListBox6
    QListWidget* templates = nullptr;    // ListBox2
    QPlainTextEdit* templateBody = nullptr; // Memo2
    QPlainTextEdit* newTemplate = nullptr;  // Memo6
    QPlainTextEdit* replyTemplate = nullptr;// Memo5
    QPlainTextEdit* forwardTemplate = nullptr; // Memo4
    QPlainTextEdit* receiptTemplate = nullptr; // Memo7
    QWidget* proxyGroup = nullptr;
    QWidget* spamWordControls[4] = {};
    QLabel* backupFolder = nullptr;
    QHash<QListWidget*, QMenu*> listMenus;
};

}  // namespace vexo
