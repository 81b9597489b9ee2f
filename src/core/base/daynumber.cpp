/*
 * Converts between stored number texts, C++ numbers and local date-times without consulting the
 * locale. Parsing is strict: a text must be used up completely and its value must fit, otherwise
 * the result is empty. The range check guards both the parsing of day numbers and their conversion
 * to dates.
 */
#include "core/base/daynumber.h"

#include <charconv>
#include <cmath>

namespace vexo {

QByteArray FormatEnglishFloat(double value)
{
    // Infinity and NaN have no form in the data files and are written as 0.
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    QByteArray out(buf, res.ptr - buf);
    // The general form writes exponents as "e+20"; the data files use "E+20".
    out.replace('e', 'E');
    return out;
}

std::optional<double> ParseEnglishFloat(const QByteArray& text)
{
    QByteArray t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (t.startsWith('+'))
        t.remove(0, 1);
    double v = 0;
    // from_chars stops at the first character it cannot use, so the end pointer is compared too:
    // "12,5" stops at the comma and is refused.
    auto res = std::from_chars(t.constData(), t.constData() + t.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != t.constData() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QByteArray FormatDayNumber(double value)
{
    return FormatEnglishFloat(value);
}

bool IsDayNumberInRange(double value)
{
    if (!std::isfinite(value))
        return false;
    // Cutting the fraction first keeps the last day whole: 2958465.75 is in range, 2958466 is not.
    const double whole = std::trunc(value);
    return whole >= kFirstDay && whole <= kLastDay;
}

std::optional<double> ParseDayNumber(const QByteArray& text)
{
    const auto v = ParseEnglishFloat(text);
    if (!v || !IsDayNumberInRange(*v))
        return std::nullopt;
    return v;
}

std::optional<qint64> ParseDecimal64(const QByteArray& text)
{
    QByteArray t = text.trimmed();
    if (t.startsWith('+'))
        t.remove(0, 1);
    if (t.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    auto res = std::from_chars(t.constData(), t.constData() + t.size(), v, 10);
    if (res.ec != std::errc() || res.ptr != t.constData() + t.size())
        return std::nullopt;
    return v;
}

std::optional<int> ParseDecimal32(const QByteArray& text)
{
    auto v = ParseDecimal64(text);
    // Checked before the cast, which would otherwise change a value beyond 32 bits.
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        return std::nullopt;
    return int(*v);
}

static const QDate kEpoch(1899, 12, 30);

// 06:00 on 31 December 1899 gives 1.25, and 06:00 on 29 December gives -1.25.
double DateTimeToDayNumber(const QDateTime& dt)
{
    const QDateTime local = dt.toLocalTime();
    const qint64 days = kEpoch.daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight of that day.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QDateTime DayNumberToDateTime(double dayNumber)
{
    if (!IsDayNumberInRange(dayNumber))
        return QDateTime();
    const double whole = std::trunc(dayNumber);
    const double frac = std::fabs(dayNumber - whole);
    qint64 msecs = qint64(std::llround(frac * 86400000.0));
    qint64 days = qint64(whole);
    // Rounding can reach a full day, which is no valid time: 1.9999999999 becomes midnight of day
    // 2.
    if (msecs >= 86400000) {
        msecs -= 86400000;
        days += dayNumber >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

double NowDayNumber()
{
    return DateTimeToDayNumber(QDateTime::currentDateTime());
}

}  // namespace vexo
