#pragma once
// `TForm2` "Option": the options window. A tree (`TreeView1`) chooses one of nineteen pages; the
// controls are bound to the login's settings (Program::settings, proxy, optionLists): a change is
// in the model at once and takes effect where it is used, "Close" (`BitBtn22`) writes Setup.ini,
// Escape closes without writing (the changes stay, and the next save writes them). The lists and
// templates are written to their files when they change.
//
// The window is made once at start-up; its factory wires it into the start-up phases
// (the option lists at the end of phase 1, the settings in phase 2, the date format, the account
// and template lists) and into the main window's Options command.
//
// Windows that come later follow the options through the settings model and these signals.

#include "core/profile/options_logic.h"
#include "platform/desktop_integration.h"

#include <QDate>
#include <QDialog>
#include <QLocale>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace vexo {

class Program;
class RadioGroupBox;
struct PasswordChangeResult;
struct UpkeepContext;

class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    explicit OptionsWindow(Program& program, QWidget* parent = nullptr);
    ~OptionsWindow() override;

    // ---- The login ------------------------------------------------------------------------
    // End of phase 1 (`LoadOptionLists`): the lists, templates, languages, backup and proxy
    // settings, the start-with-the-session state and the password box.
    void LoadOptionLists();
    // Phase 2, after Setup.ini was read: every control from the settings, and what they drive
    // (the automatic check timer, the text size, the interface font, ...).
    void LoadSettings();
    // The date-format group (the start-up's SetDateFormat).
    void setDateFormat(int index);
    // ComboBox5 from the accounts of the login (RefreshAccountLists).
    void refreshAccounts();
    // ListBox2 from Template.dat's names (part of RebuildTemplateMenus).
    void refillTemplateList();
    // RadioGroup4 and CheckBox41 from Backup.ini, without writing it back.
    void loadBackupSettings();
    // Logout and close: pending template edits written, the user's values gone from the window.
    void releaseLogin();

    // Options › Options: the default-user box filled from UserAccount.dat and AutoLogin.dat, then
    // the window shown.
    void showOptions();

    // ---- Pages ----------------------------------------------------------------------------
    void showPage(OptionsPage page);
    OptionsPage currentPage() const;
    // `TreeView1Click`: the page of the one selected node.
    void treeNodeChosen();

    // ---- Commands -------------------------------------------------------------------------
    void SaveAndClose();            // BitBtn22
    void SetPassword();             // Button12
    void ScanDatabase();            // Button3
    void RepairDatabase();          // Button4
    void ManualBackup();            // Button13
    void BackupIntoFolder();        // Button14
    void ResetAddressList();        // Button1
    void SetTextSize();             // Button6
    void ChooseOwnProgram();        // the button beside Edit37
    void ChooseSoundFile();         // the button beside Edit35
    void AddExtensionTo(QListWidget* list);
    void AddSpamSender();           // Button9
    void AddSpamWord();             // Button11
    void AddTrustedAddress();       // BitBtn17
    void DeleteSelected(QListWidget* list);
    void ShowNamedTemplate();       // ListBox2Click
    void SaveNamedTemplate();       // BitBtn8
    void DeleteNamedTemplate();     // BitBtn13
    void RegisterDefaultClient();   // Button2
    void RegisterEml();             // Button15
    void CreateStartMenuShortcut(); // Button8
    void CreateDesktopShortcut();   // Button7
    void SetStartWithSession(bool on);  // CheckBox40
    void DefaultUserChosen();       // ComboBox7
    void LanguageChosen(int index); // RadioGroup1
    void InterfaceFontChosen();     // ComboBox16
    // Writes the mode templates whose memos changed since their last save.
    void flushTemplates();

    // ---- For tests and the program --------------------------------------------------------
    // Today and the date format of "Manual backup"'s folder.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    QLocale backupLocale = QLocale::system();
    // The desktop integration the General page's buttons use.
    std::function<DesktopIntegration()> integration = [] { return DesktopIntegration::ForRunningProgram(); };
    // Whether "Set Password" shows its progress window (tests run the change without one).
    bool showPasswordProgress = true;

    QTreeWidget* tree() const { return tree_; }
    QStackedWidget* pages() const { return stack_; }

signals:
    // The options that windows built later follow (each also in Program::settings).
    void markReadDelayChanged(int milliseconds);   // Edit36
    void textSizeSet(int size);                    // Button6 (and at login)
    void viewerWordWrapChanged(bool on);           // CheckBox38
    void dateFormatChanged(int index);             // RadioGroup3
    void folderDisplayChanged();                   // CheckBox35: the folder tree repaints
    void securityPolicyChanged(bool allowScripts, bool allowActiveX);  // CheckBox29, CheckBox17
    void optionListsChanged();                     // a list or template file was written
    void settingChanged();                         // any setting of the window changed

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bindings;
    void buildPages();
    QWidget* addPage(OptionsPage page);
    void bindControls();
    void settingsToControls();
    void proxyToControls();
    void listsToControls();
    void applyAutoCheckTimer();
    void holdAutoCheckTimer();
    void applyTextSize();
    void applyWordWrap();
    void applyMarkReadDelay();
    void applyToPanes();
    void applySoundFile(const QString& path);
    void saveList(QListWidget* list);
    void reportIntegration(const IntegrationReport& report);
    void inform(const QString& text);
    bool checkOrSendRunning() const;
    QString busyText() const;
    // Store work that a running check or send refuses, with the automatic check held off.
    void runWhenIdle(const std::function<void(UpkeepContext&)>& work);
    void backupInto(const QString& folder);
    PasswordChangeResult runPasswordChange(const QByteArray& newPassword);
    void updatePasswordBox();
    void updateEnabledStates();

    Program& program_;
    QTreeWidget* tree_ = nullptr;
    QLabel* heading_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QList<QWidget*> pageWidgets_;   // by OptionsPage
    bool loading_ = false;          // controls being filled: no handler writes
    QTimer templateSaveTimer_;
    QList<QPlainTextEdit*> dirtyTemplates_;
    std::unique_ptr<Bindings> b_;
};

// The window made by its factory, wired into the start-up (the option lists, the settings, the
// date format, the account and template lists, the logout) and the main window's Options command.
QWidget* MakeOptionsWindow(Program& program);

}  // namespace vexo
