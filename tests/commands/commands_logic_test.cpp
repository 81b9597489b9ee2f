// What the main window's commands decide without a window: the version page's answer, the
// failure report's link, the address "Visit domain" opens, and the maker's settings file.
#include "mainwindow/commands/sender_commands.h"
#include "mainwindow/commands/update_check.h"
#include "mainwindow/maker_addresses.h"
#include "support/test_paths.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace vexo;

// Each row is judged against 3.583 as the running version. Status and body both count: 203 with
// "3.600" is a newer version, 404 with the same body is a failure.
TEST(UpdateCheck, TheAnswerMustBeASuccessWithAVersion)
{
    struct Case {
        int status;
        QByteArray body;
        UpdateVerdict verdict;
    };
    // In "3.1000" the group 1000 is above 583, though as text it would sort before it; in "3.5"
    // the group 5 is below 583. White space around the version is accepted, but not text after it,
    // as in "3.600 beta". Five groups are too many.
    const Case cases[] = {
        {200, "3.583", UpdateVerdict::UpToDate},
        {200, " 3.583\r\n", UpdateVerdict::UpToDate},
        {200, "3.600\n", UpdateVerdict::NewerVersion},
        {200, "4", UpdateVerdict::NewerVersion},
        {200, "3.583.1", UpdateVerdict::NewerVersion},
        {200, "3.1000", UpdateVerdict::NewerVersion},  // groups compare as numbers
        {200, "3.5", UpdateVerdict::UpToDate},         // an older page does not call the program out of date
        {203, "3.600", UpdateVerdict::NewerVersion},
        // Anything but a success with a version text is a failure, never "out of date".
        {404, "3.600", UpdateVerdict::Failure},
        {500, "3.583", UpdateVerdict::Failure},
        {301, "3.600", UpdateVerdict::Failure},
        {0, "3.600", UpdateVerdict::Failure},
        {200, "", UpdateVerdict::Failure},
        {200, "<html><body>Not found</body></html>", UpdateVerdict::Failure},
        {200, "3.600 beta", UpdateVerdict::Failure},
        {200, "v3.600", UpdateVerdict::Failure},
        {200, "3..600", UpdateVerdict::Failure},
        {200, "1.2.3.4.5", UpdateVerdict::Failure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeVersionAnswer(c.status, c.body, "3.583"), c.verdict) << c.status << " " << c.body.toStdString();
}

TEST(UpdateCheck, OnlyHttpsEndpointsAreUsed)
{
    EXPECT_TRUE(IsHttpsEndpoint(QStringLiteral("https://vexo-mail.example/version.txt")));
    EXPECT_TRUE(IsHttpsEndpoint(QStringLiteral("HTTPS://127.0.0.1:8443/v")));
    for (const char* bad : {"", "http://vexo-mail.example/version.txt", "ftp://x/y", "https://", "file:///etc/passwd",
                            "vexo-mail.example/version.txt", "javascript:alert(1)"})
        EXPECT_FALSE(IsHttpsEndpoint(QString::fromLatin1(bad))) << bad;
}

TEST(FailureReport, EveryValueStaysInsideItsField)
{
    // The encrypted flag is left at its default for the first report and set for the second, so
    // both forms of the body are compared.
    FailureReportFacts facts;
    facts.supportAddress = QStringLiteral("support@vexo-mail.example");
    facts.autoCheck = true;
    facts.checkInterval = QStringLiteral("3");
    facts.accountSummary = "2 Pop3 IMAP";
    facts.browserVersion = QStringLiteral("108.0.5359.220");
    const QUrl link = FailureReportLink(facts);
    ASSERT_TRUE(link.isValid());
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(link.path(), QStringLiteral("support@vexo-mail.example"));
    const QUrlQuery query(link);
    // Exactly two items, Subject and BODY. A value that broke out of its field would raise the
    // count.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Subject"), QUrl::FullyDecoded),
              QStringLiteral("Failure from Vexo-Mail:_3.583"));
    // Without encryption its line stays empty, hence the two \r before the browser version. The
    // second report has "Encrypted" in that place.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded),
              QStringLiteral("Vexo-Mail: 3.583\rSettings:\rAuto-Checkmail: True\r3\rMail-Accounts:\r2 Pop3 IMAP\r\r"
                             "108.0.5359.220"));
    // The line separators are written as %0D.
    EXPECT_TRUE(link.toEncoded().contains("%0DSettings%3A%0DAuto-Checkmail%3A%20True%0D3%0D"));

    // Texts with the link's own characters add no field and cut none off.
    facts.autoCheck = false;
    facts.encrypted = true;
    // Unescaped, & would begin a new field, # would begin the fragment and %41 would be read as A.
    // The body must give all three back as they were typed.
    facts.checkInterval = QStringLiteral("5&BODY=evil#frag %41");
    facts.accountSummary = "1 Pop3?x=y";
    const QUrl hostile = FailureReportLink(facts);
    ASSERT_TRUE(hostile.isValid());
    const QUrlQuery q(hostile);
    EXPECT_EQ(q.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_TRUE(hostile.fragment().isEmpty());
    EXPECT_EQ(q.queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded),
              QStringLiteral("Vexo-Mail: 3.583\rSettings:\rAuto-Checkmail: False\r5&BODY=evil#frag %41\rMail-Accounts:\r"
                             "1 Pop3?x=y\rEncrypted\r108.0.5359.220"));

    // No support address, or one that is no address: no link.
    for (const char* bad : {"", "   ", "support", "a@b?cc=x@y", "a b@c.d", "<a@b.c>"}) {
        // Only the address changes here; the other facts are those that just gave a valid link. In
        // a mailto link, "a@b?cc=x@y" would add a second recipient.
        facts.supportAddress = QString::fromLatin1(bad);
        EXPECT_FALSE(FailureReportLink(facts).isValid()) << bad;
    }
}

TEST(SenderCommands, VisitDomainOpensOnlyAPlainDomain)
{
    struct Case {
        const char* from;
        const char* url;  // empty: nothing opened
    };
    const Case cases[] = {
        {"A <a@ex-ample.co.uk>", "https://www.ex-ample.co.uk"},
        {"\"Alice\" <alice@Example.ORG>", "https://www.example.org"},
        {"bob@example.org", "https://www.example.org"},
        {"A <a@ex ample.com>", ""},
        {"<a@x/y>", ""},
        {"a@", ""},
        {"no address", ""},
        {"a@x.com:8080", ""},
        {"a@evil.com\\@good.com", ""},
        {"a@ex%41mple.com", ""},
        {"a@exämple.com", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = VisitDomainUrl(QByteArray(c.from));
        if (!*c.url) {
            EXPECT_FALSE(url.has_value()) << c.from;
            continue;
        }
        // EXPECT lets the remaining cases run after a failure, so the value is tested again before
        // it is read.
        EXPECT_TRUE(url.has_value()) << c.from;
        if (url)
            EXPECT_EQ(url->toString(), QString::fromLatin1(c.url)) << c.from;
    }
}

TEST(MakerAddresses, TheSettingsFileReplacesWhatItNames)
{
    test::ScratchHome home;
    // Without the file: the built-in addresses.
    const MakerAddresses builtIn = MakerAddresses::Defaults();
    EXPECT_EQ(LoadMakerAddresses(home.path()).versionPage, builtIn.versionPage);
    // Blanks around the equals sign and the case of the key do not matter, and only the first
    // equals sign splits the line, so "a=1&b=2" stays whole. Unknown keys and lines without an
    // equals sign are passed over.
    home.write(QLatin1String(kMakerSettingsFile), "# the maker of this build\r\n"
                                                   "VersionPage = https://updates.example.net/v.txt\r\n"
                                                   "; no failure reports\r\n"
                                                   "SupportAddress=\r\n"
                                                   "downloadpage=https://example.net/get?a=1&b=2\r\n"
                                                   "Unknown=x\r\n"
                                                   "no equals sign\r\n");
    const MakerAddresses a = LoadMakerAddresses(home.path());
    EXPECT_EQ(a.versionPage, QStringLiteral("https://updates.example.net/v.txt"));
    // A key with nothing after the equals sign replaces the built-in address with an empty one; it
    // does not fall back to the default.
    EXPECT_EQ(a.supportAddress, QString());
    EXPECT_EQ(a.downloadPage, QStringLiteral("https://example.net/get?a=1&b=2"));
    // Keys the file does not name keep their built-in values.
    EXPECT_EQ(a.homePage, builtIn.homePage);
    EXPECT_EQ(a.donationPage, builtIn.donationPage);
}
