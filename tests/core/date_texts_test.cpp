#include "core/base/date_texts.h"
#include "core/base/daynumber.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vexo;

namespace {
// Makes the program's default locale one with a decimal comma for the test's duration.
struct CommaLocale {
    QLocale saved;
    CommaLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~CommaLocale() { QLocale::setDefault(saved); }
};
}  // namespace

TEST(DateTexts, MailDateToStrOrdersUnderACommaLocale)
{
    CommaLocale comma;
    const QDate d(2007, 3, 5);
    struct Case { int index; QByteArray text; };
    const Case cases[] = {{0, "03.05.2007"}, {1, "05.03.2007"}, {2, "2007.03.05"}, {7, "03.05.2007"}, {-1, "03.05.2007"}};
    for (const Case& c : cases) {
        EXPECT_EQ(MailDateToStr(d, c.index), c.text) << c.index;
        EXPECT_EQ(MailDateToStr(DateTimeToDayNumber(QDateTime(d, QTime(13, 5))), c.index), c.text);
    }
    EXPECT_EQ(MailDateToStr(QDate(12, 11, 30), 1), "30.11.12");  // the year in full, unpadded
}

TEST(DateTexts, EnglishFormatIgnoresTheLocale)
{
    CommaLocale comma;
    const EnglishFormatSettings& fmt = GetEnglishFormatSettings();
    EXPECT_EQ(fmt.decimalSeparator, '.');
    EXPECT_EQ(fmt.formatFloat(39146.5), "39146.5");
    EXPECT_EQ(fmt.parseFloat("39146.25").value_or(0), 39146.25);
    EXPECT_FALSE(fmt.parseFloat("39146,25").has_value());
    EXPECT_EQ(fmt.locale.toString(1234.5), QStringLiteral("1234.5"));
}

TEST(DateTexts, MailDateTimeToStrHasNoZoneName)
{
    const QDateTime dt(QDate(2007, 3, 5), QTime(14, 7, 9));
    const QByteArray text = MailDateTimeToStr(dt, 1);
    EXPECT_TRUE(text.startsWith("05.03.2007, ")) << text.toStdString();
    EXPECT_TRUE(text.contains("07")) << text.toStdString();
    EXPECT_FALSE(LongTimeFormat().contains(QLatin1Char('t')));
    EXPECT_FALSE(text.contains("UTC")) << text.toStdString();
}
