/*
 * Shows the due reminders by putting the reminders' own list model into a view, so new lines
 * appear without copying. Between logins a permanently empty model takes its place.
 */
#include "ui/organizer/reminder_window.h"

#include "organizer/calendar_reminders.h"
#include "ui/common/dialog_parts.h"

#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace vexo {

ReminderWindow::ReminderWindow(QWidget* parent) : QDialog(parent), empty_(new QStringListModel(this))
{
    setObjectName(QStringLiteral("Form27"));
    setWindowTitle(QStringLiteral("Calendar"));
    list_ = NamedControl<QListView>(this, "ListBox1");
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setModel(empty_);
    clear_ = NamedButton(this, "Button1", QStringLiteral("Clear"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(ButtonRow({}, {clear_}));
    // Clears the shared due list, not just this view; without reminders the button does nothing.
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (reminders_)
            reminders_->clearDue();
    });
    resize(380, 220);
}

void ReminderWindow::setReminders(CalendarReminders* reminders)
{
    reminders_ = reminders;
    // The cast gives both branches one pointer type.
    list_->setModel(reminders ? static_cast<QAbstractItemModel*>(reminders->dueList()) : empty_);
    if (!reminders)
        hide();
}

void ReminderWindow::showDue()
{
    show();
    // The newest lines stand at the end, so a long list is scrolled there.
    if (list_->model() && list_->model()->rowCount() > 0)
        list_->scrollToBottom();
    raise();
    activateWindow();
}

}  // namespace vexo
