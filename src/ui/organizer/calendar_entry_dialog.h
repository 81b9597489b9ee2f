#pragma once
// `TForm19` "New entry": one calendar entry's title, start and end (a date picker and a time
// text each), repeat kind, note and "Remind", and Save. Save stores the entry (an entry the
// dialog was opened on is replaced by it) and closes; a time text that is no valid time keeps
// the dialog open and nothing is stored. Escape closes it without saving.

#include "organizer/calendar_views.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vexo {

class CalendarStore;
class UserPrompt;

class CalendarEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit CalendarEntryDialog(QWidget* parent = nullptr);

    // Where Save stores the entry (null: Save does nothing) and how a failure is told.
    void setStore(CalendarStore* store) { store_ = store; }
    void setPrompt(UserPrompt* prompt) { prompt_ = prompt; }
    // The time format of the two time texts (the long time format when empty).
    void setTimeFormat(const QString& format) { timeFormat_ = format; }
    const QString& timeFormat() const { return timeFormat_; }

    // A new entry at an instant: both dates and times set to it, title and note emptied, the
    // repeat kind and "Remind" as they were. Shown and brought to the front.
    void showNewEntry(const QDateTime& at);
    // `OpenCalendarEntry`: the dialog filled from an entry; its Save replaces that entry.
    void showEntry(const CalendarEntry& entry);

    // The boxes as a draft, and a draft into the boxes.
    CalendarEntryDraft draft() const;
    void setDraft(const CalendarEntryDraft& draft);

    // Save (`BitBtn1`): true when the entry is in the calendar and the dialog closed (a failed
    // write of Calendar.dat is told, the entry staying in memory); false when a time text is no
    // valid time.
    bool save();

    QLineEdit* titleEdit() const { return title_; }          // Edit1
    QLineEdit* noteEdit() const { return note_; }            // Edit2
    QLineEdit* startTimeEdit() const { return startTime_; }  // Edit3
    QLineEdit* endTimeEdit() const { return endTime_; }      // Edit4
    QDateEdit* startDateEdit() const { return startDate_; }  // DateTimePicker1
    QDateEdit* endDateEdit() const { return endDate_; }      // DateTimePicker2
    QComboBox* repeatBox() const { return repeat_; }         // ComboBox1
    QCheckBox* remindBox() const { return remind_; }         // CheckBox1
    QPushButton* saveButton() const { return saveButton_; }  // BitBtn1

private:
    void present();

    QPointer<CalendarStore> store_;
    UserPrompt* prompt_ = nullptr;
    QString timeFormat_;
    ByteLines openedLines_;

    QLineEdit* title_;
    QLineEdit* note_;
    QLineEdit* startTime_;
    QLineEdit* endTime_;
    QDateEdit* startDate_;
    QDateEdit* endDate_;
    QComboBox* repeat_;
    QCheckBox* remind_;
    QPushButton* saveButton_;
};

}  // namespace vexo
