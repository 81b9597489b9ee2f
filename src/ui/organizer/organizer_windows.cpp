/*
 * Connects the calendar, reminder and news-feed windows with the data of whoever is logged in.
 * Windows arrive through attach and live on; open builds the store, the reminders and the feeds
 * for a login, and close takes them away again. Both attach and open end in the bind functions, so
 * windows and data may come in either order. The program drives this through hooks set in the
 * constructor, and the raw pointers given to the windows must be withdrawn before their objects
 * are destroyed.
 */
#include "ui/organizer/organizer_windows.h"

#include "core/login/user_data.h"
#include "organizer/calendar_reminders.h"
#include "organizer/calendar_store.h"
#include "organizer/news_feeds.h"
#include "ui/mainwindow/main_window.h"
#include "ui/mainwindow/message_list_view.h"
#include "ui/organizer/calendar_entry_dialog.h"
#include "ui/organizer/calendar_search_window.h"
#include "ui/organizer/calendar_window.h"
#include "ui/organizer/news_feeds_window.h"
#include "ui/organizer/reminder_window.h"
#include "ui/startup/program.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QToolButton>

namespace vexo {

namespace {

// Does nothing for a window that was not attached or is already gone.
void ShowInFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// The message list's columns that make the title of an entry from a dropped mail.
constexpr int kFromColumn = 3;
constexpr int kSubjectColumn = 4;

}  // namespace

OrganizerWindows::OrganizerWindows(Program& program) : program_(program)
{
    // loginDataBound and setDateFormat copy the handler found at this moment and call it first. A
    // handler assigned to the hook later would replace the whole chain, not join it.
    StartupHooks& hooks = program_.hooks;
    // The login's data opened, or about to be freed (beside the other windows bound to it).
    hooks.loginDataBound = [this, other = hooks.loginDataBound](bool open) {
        if (other)
            other(open);
        if (open)
            this->open();
        else
            close();
    };
    // Today's reminders are built again for the new login.
    hooks.clearCalendarReminderDay = [this] {
        // Before a login there are no reminders and the call has no effect; open starts them
        // itself.
        if (reminders_)
            reminders_->start();
    };
    // The date format also goes to the Options window: keep what is there.
    hooks.setDateFormat = [this, other = hooks.setDateFormat](int index) {
        if (other)
            other(index);
        setDateFormat(index);
    };
    // The feed window was bound in open, before the feeds were loaded, so its check box and
    // minutes are filled again after load.
    hooks.loadFeeds = [this] {
        if (feeds_)
            feeds_->load();
        if (feedWindow_)
            feedWindow_->showSettings();
    };
}

OrganizerWindows::~OrganizerWindows()
{
    close();
}

// Called from the attach of the calendar and of the feed window. The flag is set only once a main
// window exists, so an early call leaves the wiring to the next one, and a later call does not
// connect the actions twice. The main window must therefore exist when the last of these two is
// attached.
void OrganizerWindows::wireMainWindow()
{
    MainWindow* main = program_.mainWindow();
    if (mainWindowWired_ || !main)
        return;
    mainWindowWired_ = true;
    // The window pointer is read at the click, so a window attached after the wiring is still
    // found.
    auto showCalendar = [this] { ShowInFront(calendarWindow_); };
    auto showFeeds = [this] { ShowInFront(feedWindow_); };
    for (const char* name : {"Calendar1", "Calendar2"})
        if (QAction* a = main->action(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, showCalendar);
    for (const char* name : {"NewsFeeds1", "News1"})
        if (QAction* a = main->action(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, showFeeds);
    if (QToolButton* b = main->toolButton(QStringLiteral("TntToolButton1")))
        connect(b, &QToolButton::clicked, this, showCalendar);
    if (QToolButton* b = main->toolButton(QStringLiteral("ToolButton14")))
        connect(b, &QToolButton::clicked, this, showFeeds);
}

void OrganizerWindows::attach(CalendarWindow* window)
{
    calendarWindow_ = window;
    window->setPrompt(program_.prompt);
    window->setTimeFormat(timeFormat_);
    window->setDateStyle(dateFormat_);
    // Drops are taken from the main window's message list only, with its selected rows.
    window->acceptsMailDrag = [this](const QObject* source) {
        MainWindow* main = program_.mainWindow();
        return main && source && (source == main->messageList() || source == main->messageList()->viewport());
    };
    // Reads the selection when it is called: each selected row gives one mail, made of the texts
    // in columns 3 and 4. A list without a model gives no mails.
    window->draggedMails = [this] {
        QList<DroppedMail> mails;
        MainWindow* main = program_.mainWindow();
        if (!main || !main->messageList()->model())
            return mails;
        QAbstractItemModel* model = main->messageList()->model();
        for (int row : main->messageList()->selectedRowNumbers())
            mails << DroppedMail{model->index(row, kFromColumn).data().toString(),
                                 model->index(row, kSubjectColumn).data().toString()};
        return mails;
    };
    wireMainWindow();
    bindCalendarWindows();
}

void OrganizerWindows::attach(CalendarEntryDialog* dialog)
{
    entryDialog_ = dialog;
    dialog->setPrompt(program_.prompt);
    dialog->setTimeFormat(timeFormat_);
    bindCalendarWindows();
}

void OrganizerWindows::attach(CalendarSearchWindow* window)
{
    searchWindow_ = window;
    window->setPrompt(program_.prompt);
    window->setDateFormatIndex(dateFormat_);
    bindCalendarWindows();
}

void OrganizerWindows::attach(ReminderWindow* window)
{
    reminderWindow_ = window;
    bindCalendarWindows();
}

// The prompt and the opener are taken as they are now; changing them in the program later does not
// reach the window.
void OrganizerWindows::attach(NewsFeedsWindow* window)
{
    feedWindow_ = window;
    window->setPrompt(program_.prompt);
    window->setUrlOpener(program_.platform.urls);
    wireMainWindow();
    bindFeedWindow();
}

// Brings every attached calendar window in line with the present store and reminders, null before
// a login. It runs after each attach and each open, so it must stand being repeated with only some
// of the windows there.
void OrganizerWindows::bindCalendarWindows()
{
    CalendarStore* store = store_.get();
    if (calendarWindow_) {
        calendarWindow_->setEntryDialog(entryDialog_);
        calendarWindow_->setSearchWindow(searchWindow_);
        // Attaching another window later must not bind the same store to the calendar a second
        // time.
        if (calendarWindow_->store() != store)
            calendarWindow_->setStore(store);
    }
    if (entryDialog_)
        entryDialog_->setStore(store);
    if (searchWindow_)
        searchWindow_->setStore(store);
    if (reminderWindow_)
        reminderWindow_->setReminders(reminders_.get());
}

void OrganizerWindows::bindFeedWindow()
{
    if (feedWindow_)
        feedWindow_->setFeeds(feeds_.get());
}

// Closes first, so a second open cannot leave a window pointing at the objects of the former
// login. Without a session or user data everything stays closed.
void OrganizerWindows::open()
{
    close();
    if (!program_.session || !program_.data)
        return;
    Session& session = *program_.session;
    store_ = std::make_unique<CalendarStore>(program_.data->calendarEntryList, session.dataFolder(), &session);
    // The reminders work on the store through a plain pointer, so the store is made before them
    // and must outlive them.
    reminders_ = std::make_unique<CalendarReminders>(store_.get(), timeFormat_);
    if (clock_)
        reminders_->setClock(clock_);
    // The rule reads the settings each time it is asked, so switching the sound on or off needs no
    // new reminders.
    reminders_->setSoundRule([this] { return program_.soundAvailable && program_.settings.soundOnNewMail; });
    // The texts passed along are not used, since the reminder window shows the due list itself.
    connect(reminders_.get(), &CalendarReminders::remindersDue, this, [this](const QStringList&, bool playSound) {
        if (reminderWindow_)
            reminderWindow_->showDue();
        if (playSound && program_.platform.sound)
            program_.platform.sound->play();
    });
    feeds_ = std::make_unique<NewsFeeds>(session);
    connect(feeds_.get(), &NewsFeeds::newItemsAnnounced, this, [this](int) {
        if (program_.hooks.showNewMailNotifier)
            program_.hooks.showNewMailNotifier();
    });
    bindCalendarWindows();
    bindFeedWindow();
    // Started last, when the windows are bound, so that a reminder found due at once already has
    // its list on show.
    reminders_->start();
}

// Without login data it returns at once, so the destructor and open can call it freely.
void OrganizerWindows::close()
{
    if (!store_ && !reminders_ && !feeds_)
        return;
    // The windows let go first and hide, then what they showed goes.
    if (feedWindow_) {
        feedWindow_->setFeeds(nullptr);
        feedWindow_->hide();
    }
    if (calendarWindow_) {
        calendarWindow_->setStore(nullptr);
        // The search text of the leaving user must not greet the next one.
        calendarWindow_->searchEdit()->clear();
        calendarWindow_->hide();
    }
    if (entryDialog_) {
        entryDialog_->setStore(nullptr);
        entryDialog_->hide();
    }
    if (searchWindow_)
        searchWindow_->setStore(nullptr);
    // The reminder window hides itself when it is given null.
    if (reminderWindow_)
        reminderWindow_->setReminders(nullptr);
    // Freed in the reverse order of their making, as the reminders still hold the store.
    feeds_.reset();
    reminders_.reset();
    store_.reset();
}

// The index is kept for windows attached later, which receive it in attach.
void OrganizerWindows::setDateFormat(int index)
{
    dateFormat_ = index;
    if (calendarWindow_)
        calendarWindow_->setDateStyle(index);
    if (searchWindow_)
        searchWindow_->setDateFormatIndex(index);
}

// Stored as well, because open passes it to the reminders when it builds them.
void OrganizerWindows::setTimeFormat(const QString& format)
{
    timeFormat_ = format;
    if (calendarWindow_)
        calendarWindow_->setTimeFormat(format);
    if (entryDialog_)
        entryDialog_->setTimeFormat(format);
    // The reminders take it with the next login's calendar.
}

void OrganizerWindows::setClock(std::function<QDateTime()> clock)
{
    clock_ = std::move(clock);
    // An empty clock does not disturb running reminders; it only means that the next login's
    // reminders keep their default clock.
    if (reminders_ && clock_)
        reminders_->setClock(clock_);
}

}  // namespace vexo
