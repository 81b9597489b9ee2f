#pragma once
// The three settings files of a profile as plain models that the windows bind to:
//   Setup.ini        59 lines: the user's settings (Settings)
//   WindowState.dat  115 lines: window, pane and column sizes and a few view settings (WindowState)
//   proxy.ini        12 lines: the SOCKS proxy page of the options (ProxyFileSettings)
// Loaders apply the lines in order and stop silently at the first missing or bad line: every later
// setting keeps its value. Savers write every line; texts lose NUL, CR and LF first. Text values
// are kept as the bytes of the file (decoded where they are used).

#include "core/base/linefile.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexo {

class Session;

inline constexpr const char* kSetupFile = "Setup.ini";
inline constexpr const char* kSetupWorkFile = "Setup2.ini";
inline constexpr const char* kWindowStateFile = "WindowState.dat";
inline constexpr const char* kProxyFile = "proxy.ini";
inline constexpr int kSetupLines = 59;
inline constexpr int kWindowStateLines = 115;
inline constexpr int kProxyLines = 12;

// The longest check interval whose milliseconds fit a timer (minutes x 60,000 <= INT_MAX).
inline constexpr int kMaxCheckIntervalMinutes = 35791;

struct Settings {
    bool deleteAttachmentsWithMail = true;     // 0
    bool editorMoreStyling = false;            // 1
    bool quoteWholeMail = true;                // 2
    int checkIntervalMinutes = 3;              // 3
    bool trayIconOnNewMail = true;             // 4
    bool soundOnNewMail = true;                // 5
    bool autoCheck = true;                     // 6
    bool offlineMode = false;                  // 7 (stored as "online")
    bool neverShowHtml = false;                // 8
    QByteArray viewerFontName;                 // 9
    int backgroundColor = 0xFFFFFF;            // 10, a colour number
    int textSize = 8;                          // 11
    bool alwaysShowHtml = false;               // 12
    bool editorUnicode = false;                // 13
    QByteArray languageName = "English";       // 14
    bool newMailsOnTop = true;                 // 15
    bool allowScripts = false;                 // 16
    bool allowActiveX = false;                 // 17
    QByteArray defaultAccountName;             // 18
    bool scanStoreAtStart = true;              // 19
    bool dateWindowShown = false;              // 20
    bool dialAutomatically = false;            // 21
    QByteArray dialUpEntry;                    // 22
    bool autofillAddresses = true;             // 23
    bool addProgramSignature = false;          // 24
    QByteArray startPasswordLine;              // 25, the start-password verifier (start_password.h)
    bool emptyTrashAtNextStart = false;        // 26
    bool plainTextDefault = true;              // 27
    bool checkMailAtStart = false;             // 28
    QByteArray editorFontName;                 // 29
    QByteArray backgroundPicture;              // 30
    bool askReceiptAlways = false;             // 31
    QByteArray soundFilePath;                  // 32
    QByteArray currentFolder;                  // 33, UTF-8
    QByteArray secondsUntilRead = "0";         // 34, the edit box's text
    bool mainWindowMaximized = false;          // 35, written, not read
    QByteArray ownMailProgram;                 // 36
    bool spamWordScan = false;                 // 37
    bool reservedFlag = true;                  // 38
    bool showTipOfTheDay = true;               // 39
    bool zipAttachments = false;               // 40
    bool unzipAttachments = false;             // 41
    int spamLevel = 70;                        // 42
    bool useProxy = false;                     // 43
    bool stopAtFirstKnown = true;              // 44
    bool collectAddresses = true;              // 45
    bool boldUnreadFolders = true;             // 46
    bool saveIndexOncePerAccount = false;      // 47
    bool showContacts = true;                  // 48
    bool viewerWordWrap = true;                // 49
    bool minimizeToTray = true;                // 50
    int dateFormatIndex = 0;                   // 51
    bool addWrittenToTrusted = true;           // 52
    bool allButTrustedIsSpam = false;          // 53
    bool saveAttachmentsInFolder = false;      // 54
    QByteArray editorFontSize;                 // 55
    bool autoviewMessage = true;               // 56
    int tickerTextSize = 8;                    // 57
    bool contactsWithAddresses = true;         // 58

    // Not stored: whether the sound file exists (set by LoadSettings from line 32).
    bool soundAvailable = false;

    // The values of a new profile; the sound is the program folder's "sound.mid".
    static Settings Defaults(const QString& programFolder);

    // The automatic-check timer's interval: minutes x 60,000 ms, the minutes clamped to
    // 0..kMaxCheckIntervalMinutes; 0 means no automatic check.
    int checkIntervalMs() const;
    bool automaticCheckRuns() const { return autoCheck && checkIntervalMs() > 0; }
};

// The 59 lines of Setup.ini for these settings.
ByteLines SettingsToLines(const Settings& settings);

enum class SettingsLoad {
    Loaded,      // the file was read (perhaps only partly: a bad line ends the loading silently)
    FirstStart,  // no Setup.ini: the caller runs the first start and then SaveSettings
    Unreadable,  // Setup.ini exists but cannot be read; nothing applied
};

// Reads DataFolder's Setup.ini into `settings` (recovering it from Setup2.ini when only that is
// there). With WindowState.dat present its lines 104, 105, 108 to 111 take the place of lines 6,
// 7, 27, 29, 30 and 33. `programFolder` is where a sound file named without a folder is found.
SettingsLoad LoadSettings(const QString& dataFolder, const QString& programFolder, Settings& settings);
// Writes Setup2.ini, syncs it and renames it over Setup.ini in one step.
WriteResult SaveSettings(const QString& dataFolder, const Settings& settings);
// The same for a login's profile; refused after an aborted start-up.
WriteResult SaveSettings(const Session& session, const Settings& settings);
// The start-password line (line 25) of a profile's Setup.ini; empty when it has none.
QByteArray ReadStartPasswordLine(const QString& dataFolder);
// Replaces line 25 of the profile's Setup.ini (through Setup2.ini), every other line kept as it
// is; fails when the file has no line 25.
WriteResult ReplaceStartPasswordLine(const QString& dataFolder, const QByteArray& line);

// ----------------------------------------------------------------- WindowState.dat

struct WindowGeometry {
    int clientWidth = 0, clientHeight = 0, width = 0, height = 0, top = 0, left = 0;
};

struct WindowState {
    // Lines 0 to 103 and 113, 114 as numbers (see the block starts below).
    QList<int> numbers = QList<int>(kWindowStateLines, 0);
    bool autoCheck = true;              // 104
    bool online = true;                 // 105
    bool plainTextDefault = true;       // 108
    QByteArray editorFontName;          // 109
    QByteArray backgroundPicture;       // 110
    QByteArray currentFolder;           // 111
    bool maximized = false;             // 112

    // After a load: how many of the size lines were read before the first missing or bad one, in
    // the order the restoring takes them (0..103, then 113, 114). Only those are applied; the
    // rest keeps the designed sizes. Zero when there was no file. A line the restoring does not
    // use (IsUnusedSizeLine) is read when it is a number but never ends the restoring.
    int restoredNumbers = 0;
    bool loaded = false;

    // The numbers of the i-th size line in restoring order (0..103 are lines 0..103; 104 and 105
    // are lines 113 and 114) is applied when i < restoredNumbers; an unused line never is.
    bool isRestored(int line) const;
    // Line 4 (the main window's top), the top and left lines of the other window blocks and the
    // second options-window block: written, never applied.
    static bool IsUnusedSizeLine(int line);

    // Six-line window blocks: client width, client height, width, height, top, left.
    enum Block : int {
        MainWindow = 0, Options = 6, OptionsAgain = 12, ContactPicker = 18, ContactList = 24,
        PasswordWindow = 30, NewFolder = 36, FolderPicker = 42, MoveTo = 48, Search = 54,
        AddGroup = 60, MailGroups = 66, Welcome = 72, Viewer = 78, Editor = 84
    };
    WindowGeometry geometry(int blockStart) const;
    void setGeometry(int blockStart, const WindowGeometry& g);
    enum Line : int {
        LowerPaneHeight = 5, MessageListWidth = 90, MessageListHeight = 91, BrowserWidth = 92,
        BrowserHeight = 93, TreePaneWidth = 94, QuickContactHeight = 95, ColumnWidth0 = 96,
        ColumnWidth8 = 113, ColumnWidth9 = 114
    };
};

ByteLines WindowStateToLines(const WindowState& state);
WindowState LoadWindowState(const QString& dataFolder);
WriteResult SaveWindowState(const QString& dataFolder, const WindowState& state);
WriteResult SaveWindowState(const Session& session, const WindowState& state);

// ----------------------------------------------------------------- proxy.ini

struct ProxyFileSettings {
    QByteArray incomingHost;            // 0
    QByteArray incomingPort = "110";    // 1, the edit box's text
    QByteArray incomingUser;            // 2, scrambled in the file
    QByteArray incomingPassword;        // 3, scrambled in the file
    bool incomingNeedsLogin = false;    // 4, "true"/"false"
    QByteArray outgoingHost;            // 5
    QByteArray outgoingPort = "25";     // 6
    QByteArray outgoingUser;            // 7
    QByteArray outgoingPassword;        // 8
    bool outgoingNeedsLogin = false;    // 9
    int outgoingSocksVersion = -1;      // 10: index in NoSocks, Socks4, Socks4A, Socks5; -1 none
    int incomingSocksVersion = -1;      // 11
};

// A scrambled proxy text as it stands on its line: ScrambleSetting, then the bytes 0, 10, 13 and
// "%" written as %00, %0A, %0D and %25 so that the value stays on its line.
QByteArray EncodeProxySecret(const QByteArray& plain);
QByteArray DecodeProxySecret(const QByteArray& line);

ByteLines ProxySettingsToLines(const ProxyFileSettings& settings);
// Applies proxy.ini to `settings` (a missing file leaves it as it is; a short or bad file stops
// at its first missing or bad line).
void LoadProxySettings(const QString& dataFolder, ProxyFileSettings& settings);
WriteResult SaveProxySettings(const QString& dataFolder, const ProxyFileSettings& settings);
WriteResult SaveProxySettings(const Session& session, const ProxyFileSettings& settings);

}  // namespace vexo
