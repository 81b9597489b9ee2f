/*
 * Turns dates and day numbers into display text, with the day, month and year order chosen by an
 * index and the time taken from the system's locale. Day numbers are first converted to a
 * QDateTime, so both kinds of input share the same formatting. The US English number form is kept
 * apart from this and does not follow the user's locale.
 */
#include "core/base/date_texts.h"

#include "core/base/daynumber.h"

namespace vexo {

QByteArray EnglishFormatSettings::formatFloat(double value) const
{
    return FormatEnglishFloat(value);
}

std::optional<double> EnglishFormatSettings::parseFloat(const QByteArray& text) const
{
    return ParseEnglishFloat(text);
}

const EnglishFormatSettings& GetEnglishFormatSettings()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const EnglishFormatSettings settings = [] {
        EnglishFormatSettings s;
        s.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        s.locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return s;
    }();
    return settings;
}

QByteArray MailDateToStr(const QDate& date, int dateFormatIndex)
{
    if (!date.isValid())
        return QByteArray();
    // Padding gives 5 March 2024 as 05.03.2024 for index 1, 2024.03.05 for index 2 and 03.05.2024
    // otherwise.
    const QByteArray day = QByteArray::number(date.day()).rightJustified(2, '0');
    const QByteArray month = QByteArray::number(date.month()).rightJustified(2, '0');
    const QByteArray year = QByteArray::number(date.year());
    switch (dateFormatIndex) {
    case 1: return day + '.' + month + '.' + year;
    case 2: return year + '.' + month + '.' + day;
    default: return month + '.' + day + '.' + year;
    }
}

QByteArray MailDateToStr(double dayNumber, int dateFormatIndex)
{
    return MailDateToStr(DayNumberToDateTime(dayNumber).date(), dateFormatIndex);
}

QString LongTimeFormat()
{
    // Qt's long time format names the time zone ("t"); the mail texts show the time alone.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString out;
    // A "t" between single quotes is literal text and stays; outside them it is dropped, so
    // "HH:mm:ss t" becomes "HH:mm:ss" once trimmed.
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out.append(c);
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("HH:mm:ss") : out;
}

QByteArray MailDateTimeToStr(const QDateTime& dateTime, int dateFormatIndex)
{
    return MailDateToStr(dateTime.date(), dateFormatIndex) + ", "
        + QLocale::system().toString(dateTime.time(), LongTimeFormat()).toUtf8();
}

QByteArray MailDateTimeToStr(double dayNumber, int dateFormatIndex)
{
    return MailDateTimeToStr(DayNumberToDateTime(dayNumber), dateFormatIndex);
}

}  // namespace vexo
