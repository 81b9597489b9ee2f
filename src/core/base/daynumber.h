#pragma once
// Dates in the data files are day numbers: days since 30 December 1899, the fraction being the
// time of day. Every writer and every comparer of a date text uses these routines: shortest
// general form with at most 15 significant digits, "." as separator, whatever the locale.

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace vexo {

QByteArray FormatDayNumber(double value);
// A day number outside the range of dates (IsDayNumberInRange) is refused like a text that is no
// number: the reader's unknown date takes its place.
std::optional<double> ParseDayNumber(const QByteArray& text);

// The range of dates: from 1 January 100 (day -657434) to 31 December 9999 (day 2958465), the
// time of day included.
inline constexpr double kFirstDay = -657434;
inline constexpr double kLastDay = 2958465;
bool IsDayNumberInRange(double value);

// The US-English number form used for every stored floating-point number.
QByteArray FormatEnglishFloat(double value);
std::optional<double> ParseEnglishFloat(const QByteArray& text);

// 64-bit decimal integers of the data files ("-" for negative values, nothing else).
std::optional<qint64> ParseDecimal64(const QByteArray& text);
std::optional<int> ParseDecimal32(const QByteArray& text);

// Local date and time <-> day number. A day number outside the range of dates gives an invalid
// QDateTime.
double DateTimeToDayNumber(const QDateTime& dt);
QDateTime DayNumberToDateTime(double dayNumber);
double NowDayNumber();

}  // namespace vexo
