#pragma once
// The commands of the main window (`TForm1`) that are not folder-tree or message-list mechanisms
// of their own: the main menu `MainMenu1`, the tool bar `ToolBar1`, the list menu `PopupMenu2`
// (its sender, spam, contact, filter, mark and server-delete commands), the month calendar
// `MonthCalendar1` in `Panel9`, the form's keys and the account searches of the Edit menu. Most
// commands check a guard (a selection) and hand over to the routine that owns the work.
//
// The windows that own a command connect it themselves: the editor (New, Reply, Reply all,
// Forward, Send again, the template drop-downs `PopupMenu7` / `PopupMenu8`), the check bridge
// (the check button, the check and account menus, the tray's Check-Mail), the tray (Show), the
// search and statistics windows, the options window, the import of mail files, the organizer
// and transport windows.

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

class MainWindow;
class Program;
class VersionPageFetch;

class MainWindowCommands : public QObject {
    Q_OBJECT
public:
    MainWindowCommands(Program& program, MainWindow& main);
    ~MainWindowCommands() override;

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
    void clickButton(const char* name);
    bool openUrl(const QUrl& url);

    Program& program_;
    MainWindow& main_;
    QWidget* datePanel_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    VersionPageFetch* versionFetch_ = nullptr;
    // The last key release of the tree, the list or the reading pane, which answer it themselves
    // (the event and what it carries: a later event may take the same address).
    struct OwnKey {
        const QEvent* event = nullptr;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp = 0;
        bool operator==(const OwnKey&) const = default;
    };
    OwnKey ownKey_;
};

}  // namespace vexo
