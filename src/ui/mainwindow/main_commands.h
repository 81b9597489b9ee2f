#pragma once
// The commands of the main window (`TForm1`) that are not folder-tree or message-list mechanisms
// of their own: the main menu `MainMenu1`, the tool bar `ToolBar1`, the list menu `PopupMenu2`
// (its sender, spam, contact, filter, mark and server-delete commands), the tray menu
// `PopupMenu4`, the month calendar `MonthCalendar1` in `Panel9`, the form's keys, the template
// drop-downs `PopupMenu7` / `PopupMenu8` (RebuildTemplateMenus) and the account menus
// (RebuildAccountMenus). Most commands check a guard (a selection) and hand over to the routine
// that owns the work.
//
// Commands whose windows other work builds go through seams the program holds: the editor's
// through EditorCommands (Program::editor), the others through MainCommands (Program::commands).
// Each may stay empty: its menu item or button is there and enabled, and does nothing until the
// window that owns the command fills the seam.

#include "core/store/mail_file.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QCalendarWidget;
class QMenu;
class QUrl;
class QWidget;

namespace vexo {

enum class SearchMode;
class MainWindow;
class Program;
class VersionPageFetch;

// Editor modes of OpenMailEditor (`TEditorMode`).
namespace EditorMode {
inline constexpr int New = 0, Forward = 1, SendAgain = 2, Reply = 3, ReplyAll = 4;
}

// The editor's commands are the program's EditorCommands (Program::editor); these are the rest.
struct MainCommands {
    // ---- The check (the check button `ToolButton1` and "Auto check-mail" are the check's own;
    // the tray's first "Check-Mail" item clicks the button)
    // `OnChkMail` / `OnChkMail2`: a check of one account, by its menu caption, with the header
    // preview for every mailbox when `withHeader`.
    std::function<void(const QString& accountCaption, bool withHeader)> checkAccount;
    // `Checkallaccounts1Click`: a check of every account.
    std::function<void()> checkAllAccounts;

    // ---- Other windows
    // Options › Options: the options window, its default-user box filled.
    std::function<void()> showOptions;
    // Search › Search, File › Export eMails › eml and the list menu's "Search": the search
    // window with its folder box filled.
    std::function<void()> showSearch;
    // A search of one kind: the traffic with a sender (`SearchMode::Traffic`, the row's From),
    // the mails received by or sent from an account's address (the menu item's caption).
    std::function<void(SearchMode mode, const QString& text)> searchMails;
    // Help › Statistics.
    std::function<void()> showStatistics;
    // File › Import › Import eml (and the tree menu's "Import eMail"): the chosen .eml files
    // imported into a folder chosen in the move dialog, then the tree, the list and "Finished".
    std::function<void()> importMailFiles;
};

class MainWindowCommands : public QObject {
    Q_OBJECT
public:
    MainWindowCommands(Program& program, MainWindow& main);
    ~MainWindowCommands() override;

    // New mail (`OpenMailEditor` in mode New, no stored mail): the tool button, File › New Mail,
    // the tray's New Mail and Ctrl+N pass no template name, an item of `PopupMenu7` its name.
    void NewMail(const QString& templateName = QString());
    // The common mail command: one editor per selected row, in row order; nothing without a
    // selection. Only Reply passes a template name (an item of `PopupMenu8`).
    void MailCommand(int mode, const QString& templateName = QString());
    // The mail of a row as the editor's commands take it (its key fields and folder).
    TMailFile rowMail(int row) const;

    // File › Print and `ToolButton10`, exactly one selected row: the print page MailP.html of the
    // shown mail (its plain text when "View as plain text" is ticked, else its page with the
    // header block) is written to the data folder and printed through the reading pane.
    void Print();
    // The page Print writes, for the row (empty when the row is not there).
    QByteArray PrintPageOf(int row) const;

    // Edit › View source: the source window with the shown mail's stored source.
    void ViewSource();
    // Edit › Mark all emails as read: UnRead.dat emptied, the tree and the list anew.
    void MarkAllMailsRead();
    // Search › Date-Window and Search › Show Contacts as ticked (Setup.ini saved).
    void setDateWindowShown(bool shown);
    void setContactsShown(bool shown);
    // A day clicked in the month calendar: the shown folder's mails of that day.
    void CalendarDayClicked(const QDate& date);

    // The list menu's sender commands on the selected rows.
    void CopyMailAddress();    // exactly one row
    void CopyName();           // exactly one row
    void VisitDomain();        // exactly one row
    void AddToContacts();      // exactly one row
    // Add to / delete from the spam list (SpamList.dat) or the trusted addresses (MList.dat).
    void ChangeSenderList(bool spamList, bool add);
    void FilterOnSender();     // exactly one row
    // "Mark as Unread" / "Mark as Read" and "Delete from Server" / its undo, by their captions;
    // the captions follow the selection when the list menu opens.
    void MarkAsReadCommand();
    void DeleteFromServerCommand();
    void updateListMenuCaptions();

    // Help › Check for updates and Help › Failure Report.
    void CheckForUpdates();
    void SendFailureReport();
    bool updateCheckRunning() const;

    // The tray menu: Show.
    void ShowMainWindow();

    // `RebuildTemplateMenus` and `RebuildAccountMenus`.
    void RebuildTemplateMenus();
    void RebuildAccountMenus();

    QWidget* datePanel() const { return datePanel_; }           // Panel9
    QCalendarWidget* monthCalendar() const { return calendar_; }  // MonthCalendar1

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire();
    void buildDatePanel();
    void applySettings();
    QString messageText(int n) const;
    QString languageText(int n) const;
    QList<int> selectedRows() const;
    // The row's From as shown (decoded), and its bare address.
    QString rowFrom(int row) const;
    QByteArray rowAddress(int row) const;
    void saveSettings();
    bool openUrl(const QUrl& url);

    Program& program_;
    MainWindow& main_;
    QWidget* datePanel_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    VersionPageFetch* versionFetch_ = nullptr;
};

}  // namespace vexo
