// Whole checks against a real Dovecot: POP3 and IMAP4, plain and TLS. Every mail arrives byte
// for byte (after one dot is taken off each line that starts with one), a second check finds
// them all known, a stop in the middle commits no deletion on the server, and an IMAP mailbox
// deletes nothing that was queued in another.

#include "check_test_util.h"
#include "support/servers.h"
#include "transport/net/connection_options.h"
#include "core/base/dot_stuffing.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

namespace {

QList<QByteArray> SampleMails()
{
    QList<QByteArray> mails;
    mails << Crlf("From: One <one@example.org>\nTo: me@example.org\nSubject: dots\nDate: Mon, 7 Mar 2005 "
                  "10:11:12 +0100\nMessage-ID: <1@x>\n\n.\n..x\n...\n.a\nend\n");
    mails << Crlf("From: Two <two@example.org>\nSubject: long header\nDate: Tue, 8 Mar 2005 10:11:12 +0100\nX-Long: " +
                  QByteArray(200000, 'L') + "\nMessage-ID: <2@x>\n\nshort body\n");
    mails << Crlf("From: =?UTF-8?B?SsO8cmdlbg==?= <three@example.org>\nSubject: Gr\xc3\xbc\xc3\x9f"
                  "e 8-bit\nDate: Wed, 9 Mar 2005 10:11:12 +0100\nMessage-ID: <3@x>\nContent-Type: text/plain; "
                  "charset=UTF-8\n\n\xc3\xa4\xc3\xb6\n");
    QByteArray big = "From: Four <four@example.org>\nSubject: big\nDate: Thu, 10 Mar 2005 10:11:12 +0100\n"
                     "Message-ID: <4@x>\n\n";
    for (int i = 0; big.size() < 5 * 1024 * 1024; ++i)
        big += (i % 7 == 0 ? "." : "") + QByteArray::number(i).rightJustified(76, 'x') + "\n";
    mails << Crlf(big);
    return mails;
}

QByteArray Simple(const QByteArray& subject, const QByteArray& date)
{
    return Crlf("From: s@example.org\nTo: me@example.org\nSubject: " + subject + "\nDate: " + date +
                "\nMessage-ID: <" + subject.toLower().replace(' ', '-') + "@x>\n\nbody of " + subject + "\n");
}

QByteArray Today()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, d MMM yyyy hh:mm:ss")).toLatin1()
        + " +0000";
}

class CheckDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dovecot = std::make_unique<DovecotServer>();
        for (const char* user : {"popuser", "popsuser", "imapuser", "imapsuser", "popstop", "imapstop", "twoboxes", "crpop", "crimap", "noidpop", "noidimap", "expunger"})
            dovecot->addUser(user, "pw");
        for (const QByteArray& m : SampleMails())
            for (const char* user : {"popuser", "popsuser", "imapuser", "imapsuser", "popstop", "imapstop"})
                dovecot->seed(user, "INBOX", m);
        for (int i = 1; i <= 3; ++i) {
            dovecot->seed("twoboxes", "INBOX", Simple("Old " + QByteArray::number(i), "Mon, 7 Mar 2005 10:11:12 +0000"));
            dovecot->seed("twoboxes", "Work (old)", Simple("New " + QByteArray::number(i), Today()));
        }
        started = dovecot->start();
        if (!started)
            startError = dovecot->error();
    }
    static void TearDownTestSuite() { dovecot.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(started) << startError.toStdString();
        login.options.trustedFingerprints = {TestCerts().caFingerprint};
    }

    void addAccount(const QByteArray& user, bool imap, bool tls)
    {
        const quint16 port = imap ? (tls ? dovecot->imapsPort() : dovecot->imapPort())
                                  : (tls ? dovecot->pop3sPort() : dovecot->pop3Port());
        TMailAccount a = MakeAccount("Acc", imap ? 1 : 0, port, user, "pw");
        a.IncomingSsl = tls ? 4 : 0;
        login.profile->addAccount(a);
    }
    TMailAccount& account() { return login.profile->accounts["Acc"]; }
    // Seeds the mails into INBOX of `user` and gives `local` the account "Acc" for it.
    static void seedAccount(CheckLogin& local, const QByteArray& user, bool imap, const QList<QByteArray>& mails)
    {
        for (const QByteArray& m : mails)
            ASSERT_TRUE(dovecot->seed(user, "INBOX", m));
        local.profile->addAccount(MakeAccount("Acc", imap ? 1 : 0, imap ? dovecot->imapPort() : dovecot->pop3Port(),
                                              user, "pw"));
    }

    // Checks twice: the first files every sample mail exactly, the second finds them known.
    void checkSamplesArriveOnce(const QByteArray& folder)
    {
        auto thread = login.runCheck();
        const QList<QByteArray> want = SampleMails();
        const QList<QByteArray> got = login.storedSources();
        ASSERT_EQ(got.size(), want.size()) << login.app.logSnapshot().join("\n").toStdString();
        // Filed newest first: the index's top record is server message 1.
        for (int i = 0; i < want.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << "message " << i + 1;
        const QList<TMailFile> mails = login.storedMails();
        EXPECT_EQ(mails[2].Subject, "Gr\xc3\xbc\xc3\x9f" "e 8-bit");
        EXPECT_EQ(mails[2].FromAddress, "\"j\xc3\xbcrgen \" <three@example.org>");
        EXPECT_EQ(mails[0].Folder, folder);

        login.runCheck();
        EXPECT_EQ(login.store->mailHeadCount(), want.size()) << "the second check downloads nothing";
    }

    static std::unique_ptr<DovecotServer> dovecot;
    static bool started;
    static QString startError;
    CheckLogin login;
};
std::unique_ptr<DovecotServer> CheckDovecot::dovecot;
bool CheckDovecot::started = false;
QString CheckDovecot::startError;

TEST_F(CheckDovecot, Pop3PlainMailsArriveByteForByte)
{
    addAccount("popuser", false, false);
    checkSamplesArriveOnce("Inbox\\");
}

TEST_F(CheckDovecot, Pop3TlsMailsArriveByteForByte)
{
    addAccount("popsuser", false, true);
    checkSamplesArriveOnce("Inbox\\");
}

TEST_F(CheckDovecot, ImapPlainMailsArriveByteForByte)
{
    addAccount("imapuser", true, false);
    checkSamplesArriveOnce("Inbox\\INBOX\\");
    EXPECT_TRUE(login.profile->folders.contains("Inbox\\INBOX\\"));
}

TEST_F(CheckDovecot, ImapTlsMailsArriveByteForByte)
{
    addAccount("imapsuser", true, true);
    checkSamplesArriveOnce("Inbox\\INBOX\\");
}

TEST_F(CheckDovecot, StopAfterTheFirstDownloadCommitsNoDeletion)
{
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        CheckLogin local;
        local.options.trustedFingerprints = {TestCerts().caFingerprint};
        TMailAccount a = MakeAccount("Acc", imap ? 1 : 0, imap ? dovecot->imapPort() : dovecot->pop3Port(),
                                     imap ? "imapstop" : "popstop", "pw");
        a.LeaveOnServer = false;
        local.profile->addAccount(a);
        local.app.stopCheckRequested = false;
        auto thread = local.makeThread();
        // The stop comes while the second download runs.
        int downloads = 0;
        qint64 lastMax = 0;
        local.observer.onProgress = [&](qint64, qint64 maximum) {
            if (maximum > 0 && maximum != lastMax && ++downloads == 2)
                thread->requestStop();
            if (maximum > 0)
                lastMax = maximum;
        };
        thread->start();
        thread->join();
        // The download under way when the stop came may still be filed; nothing after it is,
        // and nothing at all is deleted on the server.
        EXPECT_GE(local.store->mailHeadCount(), 1);
        EXPECT_LE(local.store->mailHeadCount(), 2);
        EXPECT_EQ(dovecot->messageCount(imap ? "imapstop" : "popstop", "INBOX"), 4);
        EXPECT_FALSE(local.store->isDirty());
    }
}

TEST_F(CheckDovecot, ImapDeletesOnlyInTheMailboxThatQueuedIt)
{
    addAccount("twoboxes", true, false);
    account().DeleteAfterDays = 30;  // the INBOX mails are from 2005, the others from today
    login.runCheck();
    EXPECT_EQ(dovecot->messageCount("twoboxes", "INBOX"), 0);
    EXPECT_EQ(dovecot->messageCount("twoboxes", "Work (old)"), 3);
    EXPECT_EQ(login.store->mailHeadCount(), 6);
    // The mailbox "Work (old)" files into a folder of its own, made once.
    QList<QByteArray> created = login.profile->createdFolders;
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, (QList<QByteArray>{"Inbox\\INBOX\\", "Inbox\\Work old\\"}));
}

}  // namespace

namespace {

TEST_F(CheckDovecot, ThroughSocks5TheCheckKeepsTls)
{
    MicrosocksServer socks;
    ASSERT_TRUE(socks.start("proxy", "secret")) << socks.error().toStdString();
    TMailAccount a = MakeAccount("Acc", 0, dovecot->pop3sPort(), "popsuser", "pw");
    a.IncomingSsl = 4;
    login.profile->addAccount(a);
    QString error;
    ASSERT_TRUE(MakeProxySettings(true, QStringLiteral("127.0.0.1"), QString::number(socks.port()), "proxy",
                                  "secret", true, 3, login.options.proxy, &error))
        << error.toStdString();
    login.runCheck();
    EXPECT_EQ(login.store->mailHeadCount(), SampleMails().size()) << login.app.logSnapshot().join("\n").toStdString();
}

}  // namespace

namespace {

// A dot after a lone CR does not start a line: the server sends it as it is, and the mail must
// read back with it, over POP3 as over IMAP. The second mail has a pair of dots there.
TEST_F(CheckDovecot, DotAfterALoneCrArrivesOverPop3AndImap)
{
    const QList<QByteArray> mails{
        Crlf("From: cr@example.org\nSubject: lone cr\nDate: Mon, 7 Mar 2005 10:11:12 +0000\nMessage-ID: <cr1@x>\n\n")
            + "x\r.y\r\n.z\r\n",
        Crlf("From: cr@example.org\nSubject: lone cr two\nDate: Mon, 7 Mar 2005 10:11:13 +0000\nMessage-ID: <cr2@x>\n\n")
            + "x\r..y\r\nend\r\n"};
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        CheckLogin local;
        seedAccount(local, imap ? "crimap" : "crpop", imap, mails);
        local.runCheck();
        const QList<QByteArray> got = local.storedSources();
        ASSERT_EQ(got.size(), 2) << local.app.logSnapshot().join("\n").toStdString();
        // Filed newest first: the index's top record is server message 1.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(got[i].toPercentEncoding().toStdString(), mails[i].toPercentEncoding().toStdString());
    }
}

}  // namespace

#include "transport/imap/imap_client.h"

namespace {

// Mails without a Message-ID or a date from one sender: each is filed once, over POP3 as over
// IMAP, and a second check files none again. The last one has an unnamed attachment, so its
// stored copy carries a default name and differs from what the server holds.
TEST_F(CheckDovecot, MailsWithoutIdFromOneSenderAreEachFiledOnce)
{
    const QList<QByteArray> mails{
        Crlf("From: cron@example.org\nTo: me@example.org\nSubject: report\n\none\n"),
        Crlf("From: cron@example.org\nTo: me@example.org\nSubject: report\n\ntwo two\n"),
        Crlf("From: cron@example.org\nTo: me@example.org\nSubject: other\n\none\n"),
        Crlf("From: cron@example.org\nTo: me@example.org\nSubject: report\nMIME-Version: 1.0\n"
             "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\nsee\n"
             "--B\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lGODlhAQABAAAAACw=\n--B--\n"),
    };
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        CheckLogin local;
        seedAccount(local, imap ? "noidimap" : "noidpop", imap, mails);
        local.runCheck();
        EXPECT_EQ(local.store->mailHeadCount(), 4) << local.app.logSnapshot().join("\n").toStdString();
        local.runCheck();
        EXPECT_EQ(local.store->mailHeadCount(), 4) << "nothing is filed twice";
    }
}

// A second client expunges a message while the check runs. The server keeps the check's numbers
// as they were until it may report the expunge; the vanished message is neither filed (as an
// empty mail) nor asked about, and exactly the mails due for deletion go.
TEST_F(CheckDovecot, SecondClientExpungingMidCheckDeletesOnlyTheDueMails)
{
    // Messages 1, 3 and 5 are from 2005 and due for deletion; 2 and 4 are from today.
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(dovecot->seed("expunger", "INBOX",
                                  Simple("Msg " + QByteArray::number(i),
                                         i % 2 ? "Mon, 7 Mar 2005 10:11:12 +0000" : Today())));
    TMailAccount a = MakeAccount("Acc", 1, dovecot->imapPort(), "expunger", "pw");
    a.DeleteAfterDays = 30;
    login.profile->addAccount(a);
    login.app.stopCheckRequested = false;
    auto thread = login.makeThread();
    // When the second download (message 4) starts, another client expunges message 2.
    int downloads = 0;
    qint64 lastMax = 0;
    bool expunged = false;
    QString otherError;
    login.observer.onProgress = [&](qint64, qint64 maximum) {
        if (maximum > 0 && maximum != lastMax && ++downloads == 2 && !expunged) {
            expunged = true;
            std::atomic<bool> stop{false};
            ImapClient other(stop);
            ConnectionSettings s;
            s.host = QStringLiteral("127.0.0.1");
            s.port = dovecot->imapPort();
            int exists = 0;
            if (!other.connect(s, "expunger", "pw") || !other.select("INBOX", exists) || !other.storeDeleted(2)
                || !other.expunge())
                otherError = other.errorString();
            other.logout();
        }
        if (maximum > 0)
            lastMax = maximum;
    };
    thread->start();
    thread->join();
    ASSERT_TRUE(expunged);
    EXPECT_TRUE(otherError.isEmpty()) << otherError.toStdString();
    EXPECT_EQ(login.observer.downloadQuestions, 0);
    QList<QByteArray> subjects;
    for (const TMailFile& m : login.storedMails())
        subjects.append(m.Subject);
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (QList<QByteArray>{"Msg 1", "Msg 3", "Msg 4", "Msg 5"}))
        << login.app.logSnapshot().join("\n").toStdString();
    // Only message 4 is left on the server.
    EXPECT_EQ(dovecot->messageCount("expunger", "INBOX"), 1);
    QDir cur(dovecot->maildir("expunger", "INBOX") + QStringLiteral("/cur"));
    const QStringList left = cur.entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1);
    QFile f(cur.filePath(left.first()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Subject: Msg 4"));
}

}  // namespace
