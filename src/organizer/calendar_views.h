#pragma once
// The data side of the calendar window (`TForm18`) and the entry dialog (`TForm19`): the day view
// as an item model, the entry dialog's fields and what each command puts into them, the repeat
// kinds' texts, and the entries made from mails dropped on the views.

#include "organizer/calendar_store.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace vexo {

struct AppState;

// The day view (`ListBox1`): for each hour h from 0 to 23 the hour row "hh:00", followed by a row
// for each entry of the day that starts in that hour: three blanks, the start's time of day in
// the long time format, " - " and the title. The rows carry what the commands need as data, so
// nothing is parsed back from the shown text.
class CalendarDayModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsEntryRole = Qt::UserRole + 1,  // bool: an entry row (false: an hour row)
        HourRole,                        // int: the hour of the row
        TitleRole,                       // QByteArray: the entry's title (UTF-8)
        StartLineRole,                   // QByteArray: the entry's start line
        InstantRole,                     // QDateTime: the day plus the row's time
    };

    // `timeFormat` is the long time format of the entry rows (LongTimeFormat() when empty).
    explicit CalendarDayModel(CalendarStore* store, const QString& timeFormat = QString(), QObject* parent = nullptr);

    // `ShowCalendarDay`'s day view: the rows of a day (also refreshed on every change of the
    // entries).
    void setDay(const QDate& day);
    QDate day() const { return day_; }
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of the hour row "hh:00" (the view is scrolled so that hour 8 is at the top).
    int hourRow(int hour) const;
    int scrollRow() const { return hourRow(8); }
    // The hour of the hour row at or above a row; nothing for a row outside the list.
    std::optional<int> hourAtOrAbove(int row) const;

    // The day view's commands on a row. Delete and open work on entry rows only (on an hour row
    // they do nothing); a new entry starts at the row's hour, or now without a row.
    struct EntryRef {
        QByteArray title;
        QDateTime instant;  // the day plus the entry row's time
    };
    std::optional<EntryRef> entryAt(int row) const;
    // Day-view "Delete": every entry with the row's title that matches its instant.
    WriteResult deleteRow(int row, int* removed = nullptr);

    struct Row {
        bool entry = false;
        int hour = 0;
        QString text;
        QByteArray title, startLine;
        QDateTime instant;
    };
    const QList<Row>& rows() const { return rows_; }

private:
    QPointer<CalendarStore> store_;
    QString timeFormat_;
    QDate day_;
    QList<Row> rows_;
};

// The day view's rows of a day, built from the store's occurrences.
QList<CalendarDayModel::Row> BuildDayViewRows(const CalendarStore& store, const QDate& day, const QString& timeFormat);

// The four repeat kinds as the entry dialog lists them (language lines 766, 768, 769 and 789 over
// built-in English texts).
QStringList RepeatKindTexts(const AppState& app);
QStringList RepeatKindTexts();

// The entry dialog's fields: the title, the two dates with their time texts, the repeat kind as
// the box's item index, the note and "Remind".
struct CalendarEntryDraft {
    QString title;
    QDate startDate;
    QString startTimeText;
    QDate endDate;
    QString endTimeText;
    int kindIndex = 0;
    QString note;
    bool remind = true;
    // The six lines of the entry the dialog was opened on (empty for a new entry): its save
    // replaces that entry.
    ByteLines openedLines;
};

// A new entry at an instant (now, the selected day plus an hour row's hour, a month-view day at
// midnight): both dates and time texts set to it, title and note emptied; the repeat kind and
// "Remind" stay as the dialog last had them.
CalendarEntryDraft NewEntryDraft(const CalendarEntryDraft& previous, const QDateTime& at, const QString& timeFormat);
// `OpenCalendarEntry`'s fill of the dialog from an entry.
CalendarEntryDraft DraftFromEntry(const CalendarEntry& entry, const QString& timeFormat);

// A time text of the dialog in the given format (or as hours and minutes, with or without
// seconds). Nothing when it is no valid time.
std::optional<QTime> ParseTimeText(const QString& text, const QString& timeFormat);

// Save: the time texts set as the times of the two dates. A time text that is no valid time
// fails the save with `error` ("invalid time"); nothing is stored and the dialog stays open.
std::optional<CalendarEntryValues> EntryValuesFromDraft(const CalendarEntryDraft& draft, const QString& timeFormat,
                                                        QString* error = nullptr);
// The dialog's Save: an opened entry is replaced, a new one added.
WriteResult SaveEntryDraft(CalendarStore& store, const CalendarEntryDraft& draft, const QString& timeFormat,
                           QString* error = nullptr);

// A mail dropped on the calendar: its From text, ": " and its Subject as the title.
struct DroppedMail {
    QString from;
    QString subject;
};
// The entries made from mails dropped on an hour row (day plus hour) or a month-view day
// (midnight): one entry per mail, once, no note, remind on, start = end = the instant.
WriteResult AddDroppedMails(CalendarStore& store, const QList<DroppedMail>& mails, const QDateTime& at);

}  // namespace vexo
