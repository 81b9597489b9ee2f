#pragma once
// The number and date forms of the data files (US English, whatever the user's locale) and the
// date texts of the message list and the templates.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace vexo {

// The US-English number form: "." as decimal separator, no group separators. Every
// floating-point number and every day number written to or read from a data file goes through
// it (FormatDayNumber/ParseDayNumber and FormatEnglishFloat/ParseEnglishFloat), never through
// the user's locale.
struct EnglishFormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    QLocale locale;  // en_US with group separators omitted, for the rare text that needs a QLocale

    QByteArray formatFloat(double value) const;
    std::optional<double> parseFloat(const QByteArray& text) const;
};
const EnglishFormatSettings& GetEnglishFormatSettings();

// The date in the order of the date-format setting (`DateFormatIndex`): 1 day.month.year,
// 2 year.month.day, any other month.day.year; day and month two digits, the year in full. An
// invalid date (a day number outside the range of dates) gives an empty text.
QByteArray MailDateToStr(const QDate& date, int dateFormatIndex);
QByteArray MailDateToStr(double dayNumber, int dateFormatIndex);

// The system's long time format without a time-zone name (e.g. "HH:mm:ss" or "h:mm:ss AP").
QString LongTimeFormat();

// MailDateToStr, ", ", then the time in LongTimeFormat() (UTF-8).
QByteArray MailDateTimeToStr(const QDateTime& dateTime, int dateFormatIndex);
QByteArray MailDateTimeToStr(double dayNumber, int dateFormatIndex);

}  // namespace vexo
