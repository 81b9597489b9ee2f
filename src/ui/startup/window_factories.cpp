// The windows of the program block by instance name. A window built later gets one line here
// (and its place in the program block, src/app/main.cpp).
#include "ui/startup/program.h"

#include "core/state/app_state.h"
#include "mainwindow/maker_addresses.h"
#include "ui/compose/editor_windows.h"
#include "ui/dialogs/directory_picker.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/log_window.h"
#include "ui/dialogs/move_to_dialog.h"
#include "ui/dialogs/password_dialog.h"
#include "ui/dialogs/source_window.h"
#include "ui/dialogs/tips_window.h"
#include "ui/mainwindow/main_window.h"
#include "ui/options/options_window.h"
#include "ui/mainwindow/new_mail_popup.h"
#include "ui/mainwindow/reading_pane.h"
#include "ui/mainwindow/viewer_window.h"
#include "ui/organizer/address_book.h"
#include "ui/organizer/calendar_entry_dialog.h"
#include "ui/organizer/calendar_search_window.h"
#include "ui/organizer/calendar_window.h"
#include "ui/organizer/contact_windows.h"
#include "ui/organizer/group_windows.h"
#include "ui/organizer/import_window.h"
#include "ui/organizer/news_feeds_window.h"
#include "ui/organizer/organizer_windows.h"
#include "ui/organizer/reminder_window.h"
#include "ui/transport/send_controller.h"
#include "ui/transport/send_report_window.h"
#include "ui/transport/server_preview_window.h"
#include "ui/transport/transport_windows.h"
#include "ui/mainwindow/search_window.h"
#include "ui/mainwindow/statistics_window.h"

#include <QHash>

namespace vexo {

namespace {

// A window of the organizer, bound to the login's calendar or feeds by the program's organizer.
template <class W> QWidget* MakeOrganizerWindow(Program& p)
{
    // The window is made without a parent and by its default constructor, so a type used with this
    // template needs one. Each instantiation has the shape of a table entry and can stand in the
    // table below without a lambda around it.
    auto* w = new W;
    p.organizer().attach(w);
    return w;
}

}  // namespace

// Returns the function that builds the window of that instance name. It builds nothing itself, so
// looking a name up has no effect on the program. The match is on the exact spelling, case
// included.
WindowFactory FindWindowFactory(const QString& name)
{
    // The table is built on the first call and kept for the later ones. Its lambdas capture
    // nothing and get the program as an argument, so no entry holds on to a particular Program.
    // Keys must be unique: of two entries with one name, the later replaces the earlier.
    static const QHash<QString, WindowFactory> factories = {
        {QStringLiteral("Form1"),
         [](Program& p) -> QWidget* {
             auto* main = new MainWindow;
             // The pane is installed into an existing main window, so the window is made first.
             // Only the window goes back to the caller.
             InstallReadingPane(p, *main);
             return main;
         }},
        {QStringLiteral("Form26"), [](Program&) -> QWidget* { return new LogWindow; }},
        {QStringLiteral("Form2"), [](Program& p) -> QWidget* { return MakeOptionsWindow(p); }},
        {QStringLiteral("MInfo"),
         [](Program& p) -> QWidget* {
             auto* popup = new NewMailPopup;
             // The notifier takes the popup by reference and therefore comes after it. The caller
             // gets the popup and never sees the notifier.
             new NewMailNotifier(p, *popup);
             return popup;
         }},
        // The viewer made at start-up keeps the viewer's window size; the viewers that show mails
        // are made on demand (Program::viewers()).
        {QStringLiteral("VViewer"),
         [](Program& p) -> QWidget* {
             // The result is dropped: the call is made for its effect alone, and before the
             // start-up viewer is built.
             p.viewers();
             auto* viewer = new ViewerWindow(p, -1);
             // The viewer's texts stand in the Viewer group of the text table. The general pass
             // for a new window, WindowTexts::applyToWindow, takes only the Windows rows and the
             // password rows, so the viewer's own rows are applied here.
             p.texts.applyToViewer(viewer);
             return viewer;
         }},
        {QStringLiteral("Form17"), [](Program& p) -> QWidget* { return CreateSendReport(p); }},
        {QStringLiteral("Form14"),
         [](Program& p) -> QWidget* { return new DonationWindow(p.platform.urls, MakerAddresses::Defaults()); }},
        {QStringLiteral("Form21"), [](Program& p) -> QWidget* { return new TipsWindow(p.app.tipTexts); }},
        {QStringLiteral("Form8"), [](Program&) -> QWidget* { return new DirectoryPicker; }},
        {QStringLiteral("Form13"), [](Program&) -> QWidget* { return new WelcomeWindow; }},
        {QStringLiteral("Form6"), [](Program&) -> QWidget* { return new PasswordDialog; }},
        {QStringLiteral("Form7"), [](Program&) -> QWidget* { return new FolderDialog; }},
        {QStringLiteral("Form9"), [](Program& p) -> QWidget* { return new MoveToDialog(p.app); }},
        {QStringLiteral("Form23"), [](Program&) -> QWidget* { return new SourceWindow; }},
        {QStringLiteral("Form18"), &MakeOrganizerWindow<CalendarWindow>},
        {QStringLiteral("Form19"), &MakeOrganizerWindow<CalendarEntryDialog>},
        {QStringLiteral("Form20"), &MakeOrganizerWindow<CalendarSearchWindow>},
        {QStringLiteral("Form27"), &MakeOrganizerWindow<ReminderWindow>},
        {QStringLiteral("NFForm"), &MakeOrganizerWindow<NewsFeedsWindow>},
        {QStringLiteral("Form5"), [](Program& p) -> QWidget* { return new ContactListWindow(p.addressBook()); }},
        {QStringLiteral("Form22"), [](Program& p) -> QWidget* { return new ContactEditorWindow(p.addressBook()); }},
        {QStringLiteral("Form4"), [](Program& p) -> QWidget* { return new ContactPickerWindow(p.addressBook()); }},
        {QStringLiteral("Form12"), [](Program& p) -> QWidget* { return new MailGroupsWindow(p.addressBook()); }},
        {QStringLiteral("Form11"), [](Program& p) -> QWidget* { return new AddGroupDialog(p.addressBook()); }},
        {QStringLiteral("IMContacts"), [](Program& p) -> QWidget* { return new ImportContactsWindow(p.addressBook()); }},
        {QStringLiteral("Form28"), &MakeAccountsWindow},
        {QStringLiteral("Form24"), &MakeFilterRuleEditorWindow},
        {QStringLiteral("Form15"), &MakeFilterListWindow},
        {QStringLiteral("emPrw"), &MakeServerPreviewWindow},
        {QStringLiteral("VEditor"), &CreateStartupEditor},
        {QStringLiteral("Form10"),
         [](Program& p) -> QWidget* {
             auto* w = new SearchWindow(p);
             // Connecting is a second step because it needs the finished window. The statistics
             // window below is made in the same two steps.
             ConnectSearchWindow(p, w);
             return w;
         }},
        {QStringLiteral("Form16"),
         [](Program& p) -> QWidget* {
             auto* w = new StatisticsWindow(p);
             ConnectStatisticsWindow(p, w);
             return w;
         }},
        {QStringLiteral("InfoForm"),
         [](Program& p) -> QWidget* { return new InfoWindow(p.platform.urls, MakerAddresses::Defaults()); }},
    };
    // An unknown name yields a default-made, empty WindowFactory, not an error. The caller has to
    // test the result before calling it.
    return factories.value(name);
}

// Gives the window-state block that belongs to a window's instance name. The table covers fewer
// windows than the factories above: "Form1" gives WindowState::MainWindow, while "Form26" has a
// factory but no block and gives -1.
int WindowStateBlockOf(const QString& windowName)
{
    static const QHash<QString, int> blocks = {
        {QStringLiteral("Form1"), WindowState::MainWindow},   {QStringLiteral("Form2"), WindowState::Options},
        {QStringLiteral("Form4"), WindowState::ContactPicker}, {QStringLiteral("Form5"), WindowState::ContactList},
        {QStringLiteral("Form6"), WindowState::PasswordWindow}, {QStringLiteral("Form7"), WindowState::NewFolder},
        {QStringLiteral("Form8"), WindowState::FolderPicker}, {QStringLiteral("Form9"), WindowState::MoveTo},
        {QStringLiteral("Form10"), WindowState::Search},      {QStringLiteral("Form11"), WindowState::AddGroup},
        {QStringLiteral("Form12"), WindowState::MailGroups},  {QStringLiteral("Form13"), WindowState::Welcome},
        {QStringLiteral("VViewer"), WindowState::Viewer},     {QStringLiteral("VEditor"), WindowState::Editor},
    };
    // The default of -1 means "no block", so a caller must check for it before using the result as
    // an index.
    return blocks.value(windowName, -1);
}

}  // namespace vexo
