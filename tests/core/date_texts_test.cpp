#include "core/base/date_texts.h"
#include "core/base/daynumber.h"
#include "core/base/linefile.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "support/test_paths.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>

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

// A day number outside the range of dates (1 January 100 to 31 December 9999) is refused where it
// is read and never reaches a date conversion.
TEST(DayNumbers, OutsideTheRangeOfDatesIsRefused)
{
    struct Case { QByteArray text; bool accepted; };
    const Case cases[] = {
        {"45122.5", true}, {"0", true}, {"-657434", true}, {"-657434.75", true},
        {"2958465.999", true}, {"1E300", false}, {"-1E300", false}, {"2958466", false},
        {"-657435", false}, {"9.2233720368547758E18", false}, {"1E+15", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDayNumber(c.text).has_value(), c.accepted) << c.text.constData();

    // Formatting a value that got past a reader gives the texts of an unknown date.
    for (double d : {1e300, -1e300, 3e6, std::nan("")}) {
        EXPECT_FALSE(DayNumberToDateTime(d).isValid()) << d;
        EXPECT_EQ(MailDateToStr(d, 0), QByteArray()) << d;
        EXPECT_EQ(MailDateTimeToStr(d, 1), QByteArray(", ")) << d;
    }
    EXPECT_EQ(DayNumberToDateTime(2958465.5), QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
    EXPECT_EQ(DayNumberToDateTime(-657434), QDateTime(QDate(100, 1, 1), QTime(0, 0)));
}

// In the index a date line outside the range reads as the unknown date (0); the record stays
// whole and readable.
TEST(DayNumbers, IndexRecordWithADateOutsideTheRangeHasAnUnknownDate)
{
    test::ScratchHome home;
    const ByteLines record = {"S", "t@x", "1E300", "f@x", "A", "Inbox\\", "1001x", "0", "1000", "0", "0", "0",
                              "utf-8", "False", "False", "False", "", "3", "0", "0", "0", "0"};
    ASSERT_TRUE(WriteLineFileAtomic(home.file("MailHead.dat"), record));
    ProgramLocks locks;
    MailStore store(home.path(), QByteArray(), locks);
    ASSERT_TRUE(store.Open());
    LockGuard index(locks.mailIndex);
    ASSERT_EQ(store.mailHeadCount(), 1);
    TMailFile out;
    EXPECT_TRUE(store.DecodeMailHead(store.mailHeadAt(0), out));
    EXPECT_EQ(out.MailDate, 0.0);
    EXPECT_EQ(out.Subject, "S");
    EXPECT_EQ(MailDateToStr(out.MailDate, 0), "12.30.1899");
}
