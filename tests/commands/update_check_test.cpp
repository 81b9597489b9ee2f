// Help › Check for updates against an https server on loopback (the test certificate accepted
// through the profile's TrustedCertificates.dat), and Help › Failure Report.
#include "commands/commands_fixture.h"

#include "mainwindow/maker_addresses.h"
#include "support/servers.h"
#include "transport/net/transport.h"

#include <QUrlQuery>

using namespace vexo;
using namespace vexo::test;

namespace {

// Adds an https server and its settings to the command fixture. The server must be running before
// a test puts one of its URLs into the settings, and trustServer() is a separate step so that a
// test can leave the certificate unaccepted.
struct UpdateProfile : CommandsFixture {
    StaticHttpServer server;

    void startServer()
    {
        // The error routes carry bodies that would pass as versions: if the status were ignored,
        // /missing would count as a newer version and /failing as the current one. Each must end
        // in the failure message instead.
        const QByteArray routes = R"({
            "/same": {"body": "3.583\n"},
            "/new": {"body": "4.0"},
            "/missing": {"status": 404, "body": "4.0"},
            "/failing": {"status": 500, "body": "3.583"},
            "/page": {"body": "<html><body>A new version is out!</body></html>", "content_type": "text/html"},
            "/big": {"generate": 100000},
            "/moved": {"status": 302, "location": "http://127.0.0.1:1/new"}
        })";
        ASSERT_TRUE(server.start(QString(), routes, true)) << server.error().toStdString();
    }
    void trustServer()
    {
        ASSERT_TRUE(WriteLineFileAtomic(profile() + QLatin1String(kTrustedCertificatesFile),
                                        {TestCerts().serverFingerprint}));
    }
    // Tests call this after start() and again between checks, so their expectations hold only if
    // the command reads the file anew at each trigger.
    void setMaker(const QByteArray& lines)
    {
        home.write(QStringLiteral("program/") + QLatin1String(kMakerSettingsFile), lines);
    }
    // Runs the command and waits for its message.
    QString check()
    {
        // The list of messages grows over the whole test, so the wait is for one more than before.
        // In the third case it already holds two, and a test for a non-empty list would return the
        // second case's message.
        const qsizetype before = prompt.asked.size();
        action("Checkforupdates1")->trigger();
        // On a timeout the returned text matches no expected message, so the caller's comparison
        // fails and shows the reason.
        if (!WaitFor([&] { return prompt.asked.size() > before; }, 40000))
            return QStringLiteral("(no answer)");
        return prompt.asked.back();
    }
};

}  // namespace

TEST(UpdateCheck, AnswersOfTheVersionPage)
{
    UpdateProfile p;
    p.startServer();
    p.trustServer();
    p.start();
    struct Case {
        const char* path;
        const char* message;
    };
    // The body of /same ends in a line feed and must still compare equal to the running version.
    const Case cases[] = {
        {"/same", "You have the newest Version of Vexo-Mail"},
        {"/new", "Your version of Vexo-Mail is out of date."},
        {"/missing", "Failure"},
        {"/failing", "Failure"},
        {"/page", "Failure"},
        {"/big", "Failure"},
        {"/moved", "Failure"},
    };
    for (const Case& c : cases) {
        p.setMaker("VersionPage=" + p.server.url(QString::fromLatin1(c.path)).toUtf8()
                   + "\nHomePage=https://vexo-mail.example/\nDownloadPage=https://vexo-mail.example/get\n");
        // Cleared per case, so that the check below speaks for this case alone. No Yes is queued
        // during the loop, so /new asks its question and opens nothing.
        p.desktop.urls.opened.clear();
        EXPECT_EQ(p.check(), QString::fromLatin1(c.message)) << c.path;
        // Only the question after a newer version opens pages, and only on Yes.
        EXPECT_TRUE(p.desktop.urls.opened.isEmpty()) << c.path;
    }
    // With Yes queued, the same /new answer opens both pages. The list comparison also fixes their
    // order: home page first, then download page.
    p.prompt.answers = {PromptAnswer::Yes};
    p.setMaker("VersionPage=" + p.server.url(QStringLiteral("/new")).toUtf8()
               + "\nHomePage=https://vexo-mail.example/\nDownloadPage=https://vexo-mail.example/get\n");
    EXPECT_EQ(p.check(), QStringLiteral("Your version of Vexo-Mail is out of date."));
    EXPECT_EQ(p.desktop.urls.opened, (QList<QUrl>{QUrl(QStringLiteral("https://vexo-mail.example/")),
                                                  QUrl(QStringLiteral("https://vexo-mail.example/get"))}));
}

TEST(UpdateCheck, AnUntrustedServerOrNoHttpsAddressIsNoAnswer)
{
    UpdateProfile p;
    p.startServer();
    p.start();  // the test certificate is not accepted by this profile
    p.setMaker("VersionPage=" + p.server.url(QStringLiteral("/new")).toUtf8() + "\n");
    EXPECT_EQ(p.check(), QStringLiteral("Failure"));
    // The message is the same as for a 404 or a bad page, so only the log shows that the
    // certificate was the cause.
    EXPECT_TRUE(p.app.takeLog().join('\n').contains("is not trusted"));

    // No version page, or one that is no https address: the command says it is not available
    // and asks no server.
    const qsizetype requests = p.server.requests().size();
    // The explicit QByteArray gives both elements one type, which the braced list needs.
    for (const QByteArray& setting : {QByteArray("VersionPage=\n"),
                                      "VersionPage=" + p.server.url(QStringLiteral("/new")).replace("https:", "http:").toUtf8()}) {
        p.setMaker(setting);
        EXPECT_EQ(p.check(), QStringLiteral("The update check is not available: no version page is set."))
            << setting.toStdString();
    }
    // Compared with the count taken after the first check, so that only requests made by these two
    // settings would show.
    EXPECT_EQ(p.server.requests().size(), requests);
}

TEST(FailureReport, OpensTheReportMailOrSaysItIsNotAvailable)
{
    UpdateProfile p;
    p.settings.autofillAddresses = false;
    p.start();
    p.program->data->collectedAddresses.AddCollectedAddress("friend@example.org");
    p.setMaker("SupportAddress=help@vexo-mail.example\n");
    // The link is read straight after trigger() with no wait, so the command must open it before
    // trigger() returns.
    p.action("FailureReport1")->trigger();
    ASSERT_EQ(p.desktop.urls.opened.size(), 1);
    const QUrl link = p.desktop.urls.opened.first();
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(link.path(), QStringLiteral("help@vexo-mail.example"));
    // FullyDecoded turns the percent-encoded carriage returns back into characters; the default
    // decoding would leave them encoded and the comparisons below would fail.
    const QString body = QUrlQuery(link).queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith(QStringLiteral("Vexo-Mail: 3.583\rSettings:\rAuto-Checkmail: "))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\r3\rMail-Accounts:\r2 Pop3\r\r"))) << body.toStdString();
    // The collected addresses are the user's: the report leaves them as they are.
    EXPECT_EQ(p.program->data->collectedAddresses.entries(), ByteLines{"friend@example.org"});
    EXPECT_TRUE(p.prompt.asked.isEmpty());

    p.setMaker("SupportAddress=\n");
    p.action("FailureReport1")->trigger();
    // Still the one link from the first trigger: without a support address only the message
    // appears.
    EXPECT_EQ(p.desktop.urls.opened.size(), 1);
    EXPECT_EQ(p.prompt.asked, QStringList{QStringLiteral("The failure report is not available: no support address is set.")});
}
