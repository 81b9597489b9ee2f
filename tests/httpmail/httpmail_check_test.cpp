// Whole checks of web-mail accounts through the mail-check thread against the loopback HTTPMail
// server: the exact requests of a check, known mails, leave-on-server and keep-days, listings
// that lack fields, hrefs and redirects to another server, unreadable and undownloadable
// messages, a stop in the middle of a download, TLS, and the template answers queued for
// web-mail accounts.

#include "httpmail_test_util.h"

#include "transport/filter/filter_rules.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// The request texts as the server must receive them.
const QByteArray kRootQuery =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"             "
    "xmlns:hm=\"urn:schemas:httpmail:\">  <D:prop>    <h:adbar/>    <hm:contacts/>    <hm:inbox/>    "
    "<hm:outbox/>    <hm:sendmsg/>    <hm:sentitems/>    <hm:deleteditems/>    <hm:drafts/>    "
    "<hm:msgfolderroot/>    <h:maxpoll/>    <h:sig/>  </D:prop></D:propfind>";
// Body of the folder list request, compared byte for byte with what the server received. The runs
// of spaces and the repeated hm:special are therefore part of the expected text and must not be
// tidied.
const QByteArray kFolderQuery =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"             "
    "xmlns:hm=\"urn:schemas:httpmail:\">  <D:prop>    <D:isfolder/>    <D:displayname/>    <hm:special/>    "
    "<D:hassubs/>    <D:nosubs/>    <hm:unreadcount/>    <D:visiblecount/>    <hm:special/>  </D:prop></D:propfind>";
// Body of the request that lists the mails of one folder. It declares the mailheader namespace as
// well, because the m: fields belong to it.
const QByteArray kMessageQuery =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"             "
    "xmlns:hm=\"urn:schemas:httpmail:\"             xmlns:m=\"urn:schemas:mailheader:\">  <D:prop>    "
    "<D:isfolder/>    <hm:read/>    <m:hasattachment/>    <m:to/>    <m:from/>    <m:subject/>    <m:date/>    "
    "<D:getcontentlength/>  </D:prop></D:propfind>";
// Expected on the PROPFIND and BMOVE requests that are looked at below, while a GET must carry
// something else.
const QByteArray kUserAgent = "Outlook-Express/6.0 (MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705; TmstmpExt)";

// Builds the expected body of a BMOVE. The tests compare whole bodies, so the names must be given
// in the order in which the program lists them. They go in without XML escaping, which suits plain
// names such as 0001.eml.
QByteArray MoveBody(const QList<QByteArray>& names)
{
    QByteArray hrefs;
    for (const QByteArray& n : names)
        hrefs += "<D:href>" + n + "</D:href>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:move xmlns:D=\"DAV:\">  <D:target>" + hrefs
        + "</D:target></D:move>";
}

// Reduces each request to "METHOD path", so that a single comparison checks the order of a
// conversation and also that nothing is missing or extra.
QList<QByteArray> Lines(const QList<HttpMailTestServer::Request>& requests)
{
    QList<QByteArray> out;
    for (const auto& r : requests)
        out.append(r.method + " " + r.path);
    return out;
}

// Pairs one loopback server with one scratch login. The test framework builds a new fixture for
// each test, so requests, stored mails and log start fresh. A test fills the server, calls
// start(), adjusts the account and then runs a check.
class HttpMailCheck : public ::testing::Test {
protected:
    // Has to run before account() is used, because it adds the account to the profile, and it
    // builds that account only once the server is up. A failed ASSERT leaves only this function,
    // not the test that called it.
    void start(bool tls = false)
    {
        ASSERT_TRUE(server.start({"webuser", "webpw", tls})) << server.error().toStdString();
        login.profile->addAccount(WebAccount(server));
    }
    // Hands out a reference to the profile's own entry, so a change made through it counts for the
    // next check. The key is the name that WebAccount() gives its account.
    TMailAccount& account() { return login.profile->accounts["Web"]; }
    QByteArray log() const { return Joined(login.app.logSnapshot()); }
    QList<QByteArray> storedFolders()
    {
        QList<QByteArray> out;
        for (const TMailFile& m : login.storedMails())
            out.append(m.Folder);
        // Sorted, so that the expected list does not depend on the order in which the mails were
        // filed.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before the login and therefore destroyed after it, so the server outlives the login
    // whose account points at it.
    HttpMailTestServer server;
    CheckLogin login;
};

// Follows one complete check over five folders, from the requests on the wire to the stored mails,
// the log, the server's folders and the queued answer.
TEST_F(HttpMailCheck, ACheckSendsTheExactRequestsAndMovesFiledMailsAtEachFoldersEnd)
{
    // The first text of an entry is the path segment seen in the requests, the second the name the
    // folder is listed by. "Work" ends up as Inbox\Work\, while "inbox" is renamed and ends up as
    // Inbox\Inbox\.
    server.setFolders({{"inbox", "inbox", "inbox"},
                       {"sentitems", "sentitems", "sentitems"},
                       {"deleteditems", "deleteditems", "deleteditems"},
                       {"work", "Work", ""},
                       {"junk", "Junk E-Mail", ""}});
    server.addMail("inbox", "0001.eml", WebMail("one"));
    server.addMail("inbox", "0002.eml", WebMail("two"));
    server.addMail("sentitems", "0001.eml", WebMail("sent"));
    server.addMail("work", "0001.eml", WebMail("work"));
    start();
    // With this off, a mail that was filed is also moved away, which is why both folders with new
    // mail end in a BMOVE.
    account().LeaveOnServer = false;
    // An answer queued for a web-mail account by a send goes out at the end of this check.
    DeferredAnswerQueue queue;
    TMailFile answered;
    answered.FromAddress = "friend@example.org";
    queue.append(THMRecord{answered, account(), "Thanks"});
    QList<QByteArray> answersSent;
    login.configure = [&](ChkMThread::Environment& env) {
        env.filterEnvironment.answerQueue = &queue;
        env.filterEnvironment.sendAnswer = [&](const TMailFile& mail, const QByteArray& name, const TMailAccount&) {
            answersSent.append(mail.FromAddress + " " + name);
        };
    };
    auto thread = login.runCheck();

    // Drops the first tries that the server answered with 401, which would otherwise stand between
    // the expected requests.
    const QList<HttpMailTestServer::Request> got = Authorized(server.requests());
    // The root is asked twice, then the folder list. Within a folder the last listed mail is
    // fetched first, so 0002.eml comes before 0001.eml. Sent and deleted items are not opened
    // although they are in the folder list. The junk folder is listed, but being empty it gets
    // neither a GET nor a BMOVE.
    const QList<QByteArray> want{"PROPFIND /httpmail",           "PROPFIND /httpmail",
                                 "PROPFIND /folders/",           "PROPFIND /folders/inbox/",
                                 "GET /folders/inbox/0002.eml",  "GET /folders/inbox/0001.eml",
                                 "BMOVE /folders/inbox/",        "PROPFIND /folders/work/",
                                 "GET /folders/work/0001.eml",   "BMOVE /folders/work/",
                                 "PROPFIND /folders/junk/"};
    // An ASSERT, because the fixed indexes below are only valid when exactly these eleven requests
    // came in.
    ASSERT_EQ(Lines(got), want) << log().toStdString();

    // The two root queries carry their XML in a header named PROPFIND and leave the body empty,
    // unlike the folder and message queries checked next.
    for (int i = 0; i < 2; ++i) {
        const auto& root = got[i];
        EXPECT_EQ(root.header("PROPFIND"), kRootQuery);
        EXPECT_EQ(root.header("Content-Type"), "text/xml");
        EXPECT_EQ(root.header("Depth"), "0");
        EXPECT_EQ(root.header("User-Agent"), kUserAgent);
        EXPECT_TRUE(root.body.isEmpty());
    }
    EXPECT_EQ(got[2].body, kFolderQuery);
    EXPECT_EQ(got[3].body, kMessageQuery);
    // Index 2 is the folder list, 3 the listing of the inbox and 7 the listing of the work folder.
    // None of them sends a Depth header, though the root queries do.
    for (int i : {2, 3, 7}) {
        EXPECT_EQ(got[i].header("User-Agent"), kUserAgent);
        EXPECT_FALSE(got[i].hasHeader("Depth"));
    }
    for (const auto& get : OfMethod(got, "GET"))
        EXPECT_NE(get.header("User-Agent"), kUserAgent) << "the download carries no header of its own";
    // One move per folder with filed mail, not one per mail. The names follow the listing even
    // though the downloads ran the other way round.
    const auto moves = OfMethod(got, "BMOVE");
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[0].body, MoveBody({"0001.eml", "0002.eml"})) << "the names in listing order";
    EXPECT_EQ(moves[1].body, MoveBody({"0001.eml"}));
    for (const auto& m : moves) {
        // The target is a full address, not just a path, and is the server's deleted items folder
        // for both source folders.
        EXPECT_EQ(m.header("Destination"), server.baseUrl() + "/folders/deleteditems/");
        EXPECT_EQ(m.header("Content-Type"), "text/xml");
        EXPECT_EQ(m.header("User-Agent"), kUserAgent);
    }

    // Filed byte for byte under the incoming folder's sub-folder of the web folder's name.
    EXPECT_EQ(storedFolders(), (QList<QByteArray>{"Inbox\\Inbox\\", "Inbox\\Inbox\\", "Inbox\\Work\\"}));
    EXPECT_TRUE(login.storedSources().contains(WebMail("two")));
    EXPECT_TRUE(login.profile->createdFolders.contains("Inbox\\Work\\"));
    EXPECT_TRUE(thread->FoldersCreated);
    EXPECT_TRUE(thread->NewMailArrived);
    EXPECT_TRUE(log().contains("Checking mails of Web (1. new mail in Inbox)"));
    EXPECT_TRUE(log().contains("Checking mails of Web (2. new mail in Inbox)"));
    EXPECT_TRUE(log().contains("Checking mails of Web (1. new mail in Work)"));
    // The server really carried out the moves: the inbox is empty, and the folder that was never
    // opened still has its mail.
    EXPECT_EQ(server.mails("inbox"), QList<QByteArray>{});
    EXPECT_EQ(server.mails("sentitems"), QList<QByteArray>{"0001.eml"});
    // Three mails were moved but two names remain, since inbox/0001.eml and work/0001.eml share
    // one name in the target folder.
    EXPECT_EQ(server.mails("deleteditems"), (QList<QByteArray>{"0001.eml", "0002.eml"}));

    // The answer went out exactly once and left the queue, so a later check would not send it
    // again.
    EXPECT_EQ(answersSent, QList<QByteArray>{"friend@example.org Thanks"});
    EXPECT_EQ(queue.count(), 0);
    EXPECT_TRUE(login.profile->updates.contains("Web True"));
    EXPECT_TRUE(log().contains("Warning: ") && log().contains("Basic authentication over plain HTTP"))
        << "a plain-http account answered with Basic is warned of";
}

// Runs three checks with the same login, so the mails filed by the first one are already known to
// the other two. Only the account's settings differ between the runs.
TEST_F(HttpMailCheck, KnownMailsAreNotFiledAgainAndLeaveOnServerWithKeepDaysMovesOnlyWhenAsked)
{
    // Keeps the default date of WebMail(), which lies in 2005, so this mail is older than any
    // short keep period.
    server.addMail("inbox", "0001.eml", WebMail("old"));
    // Dated today, so a keep period of 0 days does not yet cover it. That is why the second case
    // moves 0001.eml alone.
    server.addMail("inbox", "0002.eml", WebMail("new", TodayDate()));
    start();
    struct Case {
        const char* name;
        bool leaveOnServer;
        bool deleteWhenDeleted;
        int keepDays;
        QList<QByteArray> moved;  // the names of the one BMOVE; empty: no BMOVE
    };
    // Keep-days have an effect only together with deleteWhenDeleted: the first case has 0 days but
    // the flag off and moves nothing. The third has the flag on, but -1 means no age limit, so
    // nothing moves either.
    const Case cases[] = {
        {"leave on server, keep 0 days", true, false, 0, {}},
        {"leave on server, keep 0 days, delete when deleted", true, true, 0, {"0001.eml"}},
        {"leave on server, no keep-days", true, true, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account().LeaveOnServer = c.leaveOnServer;
        account().DeleteWhenDeleted = c.deleteWhenDeleted;
        account().DeleteAfterDays = c.keepDays;
        // Forgets the previous case's requests, so that the BMOVE count belongs to this run alone.
        server.clearRequests();
        login.runCheck();
        const auto moves = OfMethod(Authorized(server.requests()), "BMOVE");
        if (c.moved.isEmpty()) {
            EXPECT_TRUE(moves.isEmpty());
        } else {
            ASSERT_EQ(moves.size(), 1);
            EXPECT_EQ(moves[0].body, MoveBody(c.moved));
        }
        // Must hold after every case, also after the second, whose moved mail is put back and has
        // to be recognised by the third check.
        EXPECT_EQ(login.store->mailHeadCount(), 2) << "filed once, known afterwards";
        if (!c.moved.isEmpty())
            server.addMail("inbox", c.moved.first(), WebMail("old"));  // back for the next case
    }
    // The second and later checks logged no new mail.
    EXPECT_EQ(log().count("new mail in"), 2);
}

TEST_F(HttpMailCheck, EveryFieldIsReadFromItsOwnResponse)
{
    // The middle message's entry lacks date, subject, sender and size; the folder lists itself
    // first as a collection. No entry is skipped or shifted.
    for (const char* n : {"0001", "0002", "0003"})
        server.addMail("inbox", QByteArray(n) + ".eml", WebMail(QByteArray("m") + n));
    // Lets the listing contain the folder itself, which must not be taken for a mail and
    // downloaded.
    server.setConfig(QStringLiteral("list_collection"), true);
    server.setConfigEntry(QStringLiteral("omit_props"), QStringLiteral("inbox/0002.eml"),
                          QJsonArray{"date", "subject", "from", "size"});
    start();
    login.runCheck();
    QList<QByteArray> subjects;
    for (const TMailFile& m : login.storedMails())
        subjects.append(m.Subject);
    std::sort(subjects.begin(), subjects.end());
    // The listing gave no subject for 0002.eml, yet the stored mail has "m0002": the stored
    // subject comes from the downloaded message. Sorting beforehand makes the order of the
    // downloads irrelevant.
    EXPECT_EQ(subjects, (QList<QByteArray>{"m0001", "m0002", "m0003"})) << log().toStdString();
    EXPECT_FALSE(log().contains("skiped"));
    EXPECT_EQ(OfMethod(Authorized(server.requests()), "GET").size(), 3) << "the collection is no message";
}

// The second server has the same login and holds the mails in question, so a request that strayed
// there would succeed and show up both in its request list and in the stored mails.
TEST_F(HttpMailCheck, HrefsAndRedirectsToAnotherServerAreRefusedAndGetNoLogin)
{
    HttpMailTestServer other;
    other.addMail("inbox", "0002.eml", WebMail("elsewhere"));
    other.addMail("inbox", "0003.eml", WebMail("redirected"));
    ASSERT_TRUE(other.start({"webuser", "webpw", false})) << other.error().toStdString();
    server.addMail("inbox", "0001.eml", WebMail("here"));
    server.addMail("inbox", "0002.eml", WebMail("elsewhere"));
    server.addMail("inbox", "0003.eml", WebMail("redirected"));
    // Two ways lead to the other server: for 0002.eml the listing itself names a foreign address,
    // for 0003.eml the own server answers the download with a redirect.
    server.setConfigEntry(QStringLiteral("href_override"), QStringLiteral("inbox/0002.eml"),
                          QString::fromUtf8(other.baseUrl() + "/folders/inbox/0002.eml"));
    server.setConfigEntry(QStringLiteral("redirect"), QStringLiteral("/folders/inbox/0003.eml"),
                          QString::fromUtf8(other.baseUrl() + "/folders/inbox/0003.eml"));
    start();
    login.runCheck();

    // Looks at the unfiltered list on purpose. Authorized() would hide a request that arrived
    // without credentials, and even that one must not be made.
    EXPECT_TRUE(other.requests().isEmpty()) << "nothing at all goes to the other server";
    EXPECT_EQ(login.storedSources(), QList<QByteArray>{WebMail("here")});
    // One refusal for the foreign href and one for the redirect. Each costs a single mail, and the
    // account as a whole does not count as failed.
    EXPECT_EQ(log().count("Refused"), 2) << log().toStdString();
    EXPECT_TRUE(log().contains(other.baseUrl() + "/folders/inbox/0002.eml"));
    EXPECT_FALSE(log().contains("Couldn't check"));
}

// Puts two bad mails between two good ones and checks that each asks its own question once and
// that the mails after them are still handled.
TEST_F(HttpMailCheck, AnUnreadableMailAsksToDeleteItAndTheCheckGoesOn)
{
    struct Case {
        const char* name;
        PromptAnswer deleteAnswer;
        QList<QByteArray> moved;
    };
    // 0003.eml is in neither list because it was never downloaded. Whether 0002.eml is moved
    // depends only on the answer to the delete question.
    const Case cases[] = {
        {"Yes moves the unreadable mail too", PromptAnswer::Yes, {"0001.eml", "0002.eml", "0004.eml"}},
        {"No keeps it", PromptAnswer::No, {"0001.eml", "0004.eml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and login, since mails already moved or known from the
        // first case would change the result of the second.
        HttpMailTestServer s;
        for (const char* n : {"0001", "0002", "0003", "0004"})
            s.addMail("inbox", QByteArray(n) + ".eml", WebMail(QByteArray("m") + n));
        // An empty body arrives successfully but cannot be read as a mail, which leads to the
        // delete question. The status 500 on the next line fails the download itself and leads to
        // the other question.
        s.setConfigEntry(QStringLiteral("get_body"), QStringLiteral("inbox/0002.eml"), QString());
        s.setConfigEntry(QStringLiteral("get_status"), QStringLiteral("inbox/0003.eml"), 500);
        ASSERT_TRUE(s.start({"webuser", "webpw", false})) << s.error().toStdString();
        CheckLogin l;
        TMailAccount a = WebAccount(s);
        a.LeaveOnServer = false;
        l.profile->addAccount(a);
        l.observer.deleteAnswer = c.deleteAnswer;
        l.observer.downloadAnswer = PromptAnswer::No;
        l.runCheck();
        EXPECT_EQ(l.observer.deleteQuestions, 1);
        EXPECT_EQ(l.observer.downloadQuestions, 1) << "the 500 asks the download question";
        // 0001 and 0004 in both cases: answering Yes moves the unreadable mail on the server but
        // does not file it.
        EXPECT_EQ(l.store->mailHeadCount(), 2);
        const auto moves = OfMethod(Authorized(s.requests()), "BMOVE");
        ASSERT_EQ(moves.size(), 1);
        EXPECT_EQ(moves[0].body, MoveBody(c.moved));
        EXPECT_FALSE(Joined(l.app.logSnapshot()).contains("Couldn't check"));
    }
}

// Downloads start with the last listed mail, so 0003.eml is filed, 0002.eml stalls and 0001.eml is
// never asked for.
TEST_F(HttpMailCheck, AStopDuringADownloadEndsTheAccountWithoutAMove)
{
    for (const char* n : {"0001", "0002", "0003"})
        server.addMail("inbox", QByteArray(n) + ".eml", WebMail(QByteArray("m") + n));
    // The second download (of 0002) stalls half way.
    server.setConfigEntry(QStringLiteral("stall_get"), QStringLiteral("inbox/0002.eml"), true);
    start();
    account().LeaveOnServer = false;
    // Uses makeThread() instead of runCheck(), because the test has to act while the check is
    // still running.
    auto thread = login.makeThread();
    login.app.stopCheckRequested = false;
    thread->start();
    QElapsedTimer wait;
    wait.start();
    // Only the GET with valid credentials counts. The earlier try is answered with 401 at once and
    // does not mean that the download is under way.
    auto stalled = [&] {
        for (const auto& r : Authorized(server.requests()))
            if (r.method == "GET" && r.path.endsWith("0002.eml"))
                return true;
        return false;
    };
    // Limited to 20 seconds, so a check that never gets to this download ends in a failed
    // assertion instead of an endless wait.
    while (!stalled() && wait.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_TRUE(stalled());
    QThread::msleep(300);  // well inside the download
    thread->requestStop();
    // The results are read only after the thread has ended, so nothing below races with it.
    thread->join();

    // 0003.eml was filed and should leave the server, but moves are made at the end of a folder,
    // and the stop came before that.
    EXPECT_TRUE(OfMethod(server.requests(), "BMOVE").isEmpty());
    EXPECT_EQ(login.storedSources(), QList<QByteArray>{WebMail("m0003")});
    EXPECT_EQ(server.mails("inbox").size(), 3);
    EXPECT_TRUE(thread->StopAcknowledged);
    EXPECT_FALSE(log().contains("sent nothing")) << "the stop broke the wait, not the time-out";
    EXPECT_FALSE(log().contains("Couldn't check"));
    EXPECT_FALSE(log().contains("Checked mails of Web")) << "the account ended at once";
    EXPECT_FALSE(login.profile->updates.contains("Web True"));
}

TEST_F(HttpMailCheck, ASilentServerIsGivenUpAfterTheAccountsTimeOut)
{
    for (const char* n : {"0001", "0002"})
        server.addMail("inbox", QByteArray(n) + ".eml", WebMail(QByteArray("m") + n));
    server.setConfigEntry(QStringLiteral("stall_get"), QStringLiteral("inbox/0002.eml"), true);
    start();
    // Given in milliseconds; the log line expected below speaks of 1 s.
    account().TimeOut = 1000;
    account().LeaveOnServer = false;
    login.runCheck();
    EXPECT_TRUE(log().contains("sent nothing for 1 s")) << log().toStdString();
    EXPECT_TRUE(log().contains("Couldn't check Web"));
    // The stalled 0002.eml is fetched first, so nothing had been filed when the time ran out, and
    // 0001.eml is not tried afterwards.
    EXPECT_EQ(login.store->mailHeadCount(), 0) << "the check ends with the account";
    EXPECT_TRUE(OfMethod(server.requests(), "BMOVE").isEmpty());
}

TEST_F(HttpMailCheck, TlsIsVerifiedAgainstTheTrustedCertificates)
{
    server.addMail("inbox", "0001.eml", WebMail("secure"));
    start(true);
    // Not trusted: the handshake fails, no request is made.
    login.runCheck();
    EXPECT_EQ(login.store->mailHeadCount(), 0);
    EXPECT_TRUE(log().contains("is not trusted")) << log().toStdString();
    EXPECT_TRUE(log().contains("Couldn't check Web"));
    // Not even a request without credentials arrives, because the connection ends before any HTTP
    // is spoken.
    EXPECT_TRUE(server.requests().isEmpty());

    // The test authority listed: the check runs, with no warning about the login.
    login.options.trustedFingerprints = {TestCerts().caFingerprint};
    // Empties the log, so that what is looked for after the second check cannot stem from the
    // first.
    login.app.takeLog();
    login.runCheck();
    EXPECT_EQ(login.storedSources(), QList<QByteArray>{WebMail("secure")}) << log().toStdString();
    EXPECT_FALSE(log().contains("Basic authentication"));
}

// Three checks with one login, each failing for a different reason: no login name, a refused
// password and an address that is not a web address.
TEST_F(HttpMailCheck, LoginFailuresEndTheAccountClearly)
{
    server.addMail("inbox", "0001.eml", WebMail("one"));
    start();
    // No login: no request at all.
    account().Login.clear();
    login.runCheck();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log().contains("Invalid response from server"));
    EXPECT_EQ(login.store->mailHeadCount(), 0);

    // A wrong password asked from the user: answered once, refused, reported.
    account().Login = "webuser";
    // Makes the check ask the observer for the password instead of using the stored one.
    account().SavePassword = false;
    login.observer.password = "wrong";
    login.app.takeLog();
    login.runCheck();
    EXPECT_EQ(login.observer.passwordsAsked, QList<QByteArray>{"Web"});
    EXPECT_TRUE(log().contains("401")) << log().toStdString();
    EXPECT_TRUE(log().contains("Couldn't check Web"));
    // Counts all requests, with or without valid credentials. The first part made none, so the
    // list needs no clearing before this check.
    EXPECT_LE(server.requests().size(), 3) << "a refused login is not tried again and again";
    EXPECT_EQ(login.store->mailHeadCount(), 0);

    // Only web addresses are asked.
    account().SavePassword = true;
    account().IncomingHost = "file:///etc/passwd";
    login.app.takeLog();
    login.runCheck();
    EXPECT_TRUE(log().contains("no http or https address")) << log().toStdString();
    EXPECT_TRUE(log().contains("Couldn't check Web"));
}

}  // namespace

#include "core/base/daynumber.h"
#include "core/base/mail_addresses.h"
#include "transport/check/server_message.h"

namespace {

// A "Delete from Server" request of a web-mail message leaves ServerDel.dat only once the
// server has moved the message to its deleted items.
TEST_F(HttpMailCheck, DeleteFromServerRequestGoesOnlyWithASuccessfulMove)
{
    // The same steps run with a refused move (500) and an accepted one (207); only the second may
    // remove the request.
    for (const int moveStatus : {500, 207}) {
        SCOPED_TRACE(moveStatus);
        HttpMailTestServer s;
        s.addMail("inbox", "0001.eml", WebMail("old"));
        s.setConfig(QStringLiteral("move_status"), moveStatus);
        ASSERT_TRUE(s.start({"webuser", "webpw", false})) << s.error().toStdString();
        CheckLogin local;
        TMailAccount a = WebAccount(s);
        a.DeleteWhenDeleted = true;  // a web-mail folder moves what is queued only then
        local.profile->addAccount(a);
        // The first check files the mail, which provides the stored record that the request line
        // is built from.
        local.runCheck();
        ASSERT_EQ(local.store->mailHeadCount(), 1);
        const TMailFile stored = local.storedMails().first();
        // Sender, day number, account name and mail id identify the mail. They are taken from the
        // stored record so that the line matches what the second check finds.
        ASSERT_TRUE(local.profile->setServerDeleteLines(
            {stored.FromAddress, FormatDayNumber(stored.MailDate), "Web", stored.MailId}));
        local.runCheck();
        // The requests of both checks are counted, so this also shows that the first one, with
        // nothing queued, moved nothing.
        EXPECT_EQ(OfMethod(Authorized(s.requests()), "BMOVE").size(), 1);
        EXPECT_EQ(local.profile->serverDelete.isEmpty(), moveStatus == 207) << Joined(local.app.logSnapshot()).toStdString();
    }
}

}  // namespace
