/*
 * Edits one calendar entry by way of a draft, a plain copy of what the boxes hold. showNewEntry
 * and showEntry build a draft, setDraft puts it into the boxes, and save reads it back with draft
 * and hands it to the store. openedLines_ travels along without a box of its own: it comes in with
 * the draft and goes out again at saving, which lets the store side know the entry to replace. The
 * store and the time format are set from outside, and the same format serves for filling the boxes
 * and for saving.
 */
#include "ui/organizer/calendar_entry_dialog.h"

#include "core/state/user_prompt.h"
#include "organizer/calendar_store.h"
#include "ui/common/dialog_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexo {

CalendarEntryDialog::CalendarEntryDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form19"));
    setWindowTitle(QStringLiteral("New entry"));

    auto* titleLabel = NamedControl<QLabel>(this, "Label1");
    titleLabel->setText(QStringLiteral("Title:"));
    auto* fromLabel = NamedControl<QLabel>(this, "Label2");
    fromLabel->setText(QStringLiteral("From"));
    auto* toLabel = NamedControl<QLabel>(this, "Label3");
    toLabel->setText(QStringLiteral("To:"));
    auto* noteLabel = NamedControl<QLabel>(this, "Label4");
    noteLabel->setText(QStringLiteral("Note"));

    title_ = NamedControl<QLineEdit>(this, "Edit1");
    note_ = NamedControl<QLineEdit>(this, "Edit2");
    startTime_ = NamedControl<QLineEdit>(this, "Edit3");
    endTime_ = NamedControl<QLineEdit>(this, "Edit4");
    for (QLineEdit* time : {startTime_, endTime_}) {
        // The width follows the font: the sample's width plus 16 pixels. The sample has 11
        // characters, so a limit of 16 leaves some room for longer formats.
        time->setMaxLength(16);
        time->setMaximumWidth(time->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 MM")) + 16);
    }
    startDate_ = NamedControl<QDateEdit>(this, "DateTimePicker1");
    endDate_ = NamedControl<QDateEdit>(this, "DateTimePicker2");
    for (QDateEdit* date : {startDate_, endDate_}) {
        date->setCalendarPopup(true);
        date->setDate(QDate::currentDate());
    }
    repeat_ = NamedControl<QComboBox>(this, "ComboBox1");
    // Built in: the first three kinds; the language texts bring all four.
    repeat_->addItems(RepeatKindTexts().mid(0, 3));
    remind_ = NamedControl<QCheckBox>(this, "CheckBox1");
    remind_->setText(QStringLiteral("Remind"));
    remind_->setChecked(true);
    saveButton_ = NamedButton(this, "BitBtn1", QStringLiteral("Save"));
    // As the default button, Save is also triggered by Enter in one of the text lines.
    saveButton_->setDefault(true);

    titleLabel->setBuddy(title_);
    fromLabel->setBuddy(startDate_);
    toLabel->setBuddy(endDate_);
    noteLabel->setBuddy(note_);

    auto* grid = new QGridLayout;
    grid->addWidget(titleLabel, 0, 0);
    grid->addWidget(title_, 0, 1, 1, 2);
    grid->addWidget(fromLabel, 1, 0);
    grid->addWidget(startDate_, 1, 1);
    grid->addWidget(startTime_, 1, 2);
    grid->addWidget(toLabel, 2, 0);
    grid->addWidget(endDate_, 2, 1);
    grid->addWidget(endTime_, 2, 2);
    grid->addWidget(repeat_, 3, 1, 1, 2);
    grid->addWidget(noteLabel, 4, 0);
    grid->addWidget(note_, 4, 1, 1, 2);
    grid->addWidget(remind_, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(ButtonRow({}, {saveButton_}));

    // Without this chain Tab would follow the order of creation, where the note and both times
    // come before the dates. The chain goes down the grid row by row; a new control has to be
    // linked in between its neighbours.
    setTabOrder(title_, startDate_);
    setTabOrder(startDate_, startTime_);
    setTabOrder(startTime_, endDate_);
    setTabOrder(endDate_, endTime_);
    setTabOrder(endTime_, repeat_);
    setTabOrder(repeat_, note_);
    setTabOrder(note_, remind_);
    setTabOrder(remind_, saveButton_);

    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    resize(420, 250);
}

CalendarEntryDraft CalendarEntryDialog::draft() const
{
    CalendarEntryDraft d;
    d.title = title_->text();
    d.startDate = startDate_->date();
    d.startTimeText = startTime_->text();
    d.endDate = endDate_->date();
    d.endTimeText = endTime_->text();
    // A box with no line selected reports -1, which becomes 0, the first kind.
    d.kindIndex = qMax(0, repeat_->currentIndex());
    d.note = note_->text();
    d.remind = remind_->isChecked();
    // No box shows these lines, so they are passed on from the last setDraft.
    d.openedLines = openedLines_;
    return d;
}

// The counterpart of draft(): a field added to one must be added to the other, or it is lost
// between opening and saving.
void CalendarEntryDialog::setDraft(const CalendarEntryDraft& d)
{
    title_->setText(d.title);
    startDate_->setDate(d.startDate);
    startTime_->setText(d.startTimeText);
    endDate_->setDate(d.endDate);
    endTime_->setText(d.endTimeText);
    if (d.kindIndex < repeat_->count())
        repeat_->setCurrentIndex(d.kindIndex);
    note_->setText(d.note);
    remind_->setChecked(d.remind);
    openedLines_ = d.openedLines;
}

void CalendarEntryDialog::present()
{
    show();
    raise();
    activateWindow();
    title_->setFocus();
}

void CalendarEntryDialog::showNewEntry(const QDateTime& at)
{
    // The present boxes are the starting point of the new draft, which is how the repeat kind and
    // "Remind" carry over from the last use.
    setDraft(NewEntryDraft(draft(), at, timeFormat_));
    present();
}

void CalendarEntryDialog::showEntry(const CalendarEntry& entry)
{
    setDraft(DraftFromEntry(entry, timeFormat_));
    present();
}

bool CalendarEntryDialog::save()
{
    // store_ is a QPointer, so it is also null once the store has been deleted. The dialog then
    // stays open.
    if (!store_)
        return false;
    QString error;
    // A failure is told in two places: a filled error means the draft was turned down, while with
    // error empty the message of the file write is in saved.error.
    const WriteResult saved = SaveEntryDraft(*store_, draft(), timeFormat_, &error);
    if (!saved) {
        if (prompt_)
            prompt_->inform(error.isEmpty() ? saved.error : error);
        // An invalid time stores nothing; a failed file write keeps the entry in memory.
        if (!error.isEmpty())
            return false;
    }
    // Reached after a failed file write too, since the entry is in memory by then. The opened
    // lines are forgotten because that entry has been dealt with, and accept only hides the
    // dialog, whose fields live on until the next showing.
    openedLines_.clear();
    accept();
    return true;
}

}  // namespace vexo
