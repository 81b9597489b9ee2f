// Importing mail files into a folder of the store: the fixture mails of the rendering tests read
// back from the store, the index entry of an imported mail, hostile attachment names and zip
// entries kept inside the profile, the files that cannot be imported and the report beside
// "Finished", the stop, and the index saved at the end of every batch.

#include "core/base/dot_stuffing.h"
#include "core/base/linefile.h"
#include "core/login/collected_addresses.h"
#include "core/mime/mail_model.h"
#include "core/state/app_state.h"
#include "core/state/locks.h"
#include "core/state/session.h"
#include "core/store/mail_store.h"
#include "core/upkeep/mail_import.h"
#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vexo;
using namespace vexo::test;

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

struct ImportLogin {
    ScratchHome home;
    AppState app;
    std::unique_ptr<Session> session;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<CollectedAddressList> addresses;
    QStringList log;

    explicit ImportLogin(const QByteArray& password = "secret")
    {
        QDir().mkpath(profile());
        QDir().mkpath(home.file("files"));
        session = std::make_unique<Session>(app, profile(), password);
        store = std::make_unique<MailStore>(*session);
        QString error;
        if (!store->Open(&error))
            ADD_FAILURE() << error.toStdString();
        addresses = std::make_unique<CollectedAddressList>(*session);
    }
    QString profile() const { return home.file("profile") + QLatin1Char('/'); }

    MailImportContext context()
    {
        MailImportContext ctx{*session, *store, addresses.get()};
        ctx.now = [] { return 45356.4375; };
        ctx.log = [this](const QString& t) { log << t; };
        return ctx;
    }
    // A mail file below files/.
    QString file(const QString& name, const QByteArray& bytes) const
    {
        home.write("files/" + name, bytes);
        return home.file("files/" + name);
    }
    // The records of the index, newest first.
    QList<TMailFile> mails() const
    {
        QList<TMailFile> out;
        LockGuard g(session->locks().mailIndex);
        for (int i = 0; i < store->mailHeadCount(); ++i) {
            TMailFile m;
            EXPECT_TRUE(store->DecodeMailHead(store->mailHeadAt(i), m));
            out << m;
        }
        return out;
    }
    QByteArray source(const TMailFile& mail) const { return RemoveDotStuffing(store->LoadMailSourceText(mail)); }
};

QByteArray Crlf(const char* text)
{
    QByteArray b(text);
    b.replace("\n", "\r\n");
    return b;
}

// Every file below `folder`, as paths relative to it.
QSet<QString> FilesBelow(const QString& folder)
{
    QSet<QString> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(QDir(folder).relativeFilePath(it.next()));
    return out;
}

// What a reader of the mail sees of it: the body and each part's type and decoded content.
QList<QByteArray> PartsOf(const QByteArray& source)
{
    const auto model = MailModel::parse(source);
    QList<QByteArray> out{model->contentType() + " " + model->body()};
    for (int i = 0; i < model->parts().size(); ++i)
        out << model->parts()[i].contentType + " " + model->partContent(i);
    return out;
}

// The names of the attachment parts (inline HTML files aside), in the order the index keeps them.
QList<QByteArray> AttachmentNamesOf(const QByteArray& source)
{
    QList<QByteArray> out;
    const auto model = MailModel::parse(source);
    for (const MailPart& p : model->parts())
        if (p.isAttachment && !(p.disposition == "inline" && QRegularExpression("\\.html?$", QRegularExpression::CaseInsensitiveOption).match(p.fileName).hasMatch()))
            out.prepend(p.fileName.toUtf8());  // the index keeps them last first
    return out;
}

}  // namespace

// The mails of the rendering tests come back from the store as they were: every part with its
// type, name and content, the subject and sender indexed, all in the chosen folder.
TEST(MailImport, FixtureMailsReadBackFromTheStore)
{
    ImportLogin login;
    const QStringList files = MailFilesToImport({FixturePath("mime")});
    ASSERT_GE(files.size(), 10);
    MailImportContext ctx = login.context();
    const MailImportReport report = ImportMailFiles(ctx, files, "Archive\\Old\\");
    EXPECT_EQ(report.imported, files.size());
    EXPECT_TRUE(report.failed.isEmpty()) << report.failed.join('\n').toStdString();
    EXPECT_EQ(MailImportReportText(report, "Finished"), "Finished");

    const QList<TMailFile> mails = login.mails();
    ASSERT_EQ(mails.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        const TMailFile& m = mails[mails.size() - 1 - i];  // the first file is the oldest record
        const QByteArray original = ReadFile(files[i]);
        SCOPED_TRACE(files[i].toStdString());
        EXPECT_EQ(m.Folder, "Archive\\Old\\");
        EXPECT_EQ(m.Account, "");
        EXPECT_EQ(PartsOf(login.source(m)), PartsOf(original));
        // Unnamed parts carry their default names in the stored copy and the index alike.
        EXPECT_EQ(AttachmentNamesOf(login.source(m)), m.Attachments);
    }
    // A second reader of the files finds them: the batch saved the index.
    ProgramLocks locks;
    MailStore reader(login.profile(), "secret", locks);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.mailHeadCount(), files.size());
    reader.CloseWithoutSaving();
}

// The index entry: the ID prefix and the Message-ID, the first recipient as To and the others
// behind Cc and Bcc, the subject decoded on one line, the sender normalized and collected, the
// current date for a mail without one, the priority, and a second import of the same file as a
// mail of its own.
TEST(MailImport, IndexEntryOfAnImportedMail)
{
    ImportLogin login;
    const QString path = login.file(
        "three.eml", Crlf("From: \"Ann Lee\" <Ann@Example.ORG>\n"
                          "To: A@X.org, b@y.org,\n c@Z.org\n"
                          "Cc: Carl <carl@c.org>\nBcc: dora@d.org\n"
                          "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe=0D=0Avon_hier?=\n"
                          "Message-ID: <m1@example.org>\nX-Priority: 1\n\nHello\n"));
    MailImportContext ctx = login.context();
    const MailImportReport report = ImportMailFiles(ctx, {path, path}, "Inbox\\");
    ASSERT_EQ(report.imported, 2);

    const QList<TMailFile> mails = login.mails();
    ASSERT_EQ(mails.size(), 2);
    const TMailFile& m = mails[1];
    EXPECT_EQ(m.MailId.size(), 4 + QByteArray("<m1@example.org>").size());
    EXPECT_TRUE(m.MailId.endsWith("<m1@example.org>"));
    EXPECT_NE(mails[0].MailId.left(4), m.MailId.left(4));
    EXPECT_EQ(m.ToAddress, "a@x.org");
    EXPECT_TRUE(m.OtherRecipients.endsWith("b@y.org; c@z.org; ")) << m.OtherRecipients.constData();
    EXPECT_TRUE(m.OtherRecipients.contains("dora@d.org; ")) << m.OtherRecipients.constData();
    EXPECT_TRUE(m.OtherRecipients.contains("carl@c.org")) << m.OtherRecipients.constData();
    EXPECT_EQ(m.Subject, "Gr\xC3\xBC\xC3\x9F" "evon hier");
    EXPECT_EQ(m.FromAddress, "\"ann lee\" <ann@example.org>");
    EXPECT_EQ(m.Account, "");
    EXPECT_EQ(m.MailDate, 45356.4375);
    EXPECT_EQ(m.Priority, 5);
    EXPECT_TRUE(m.Attachments.isEmpty());
    EXPECT_EQ(login.addresses->entries(), (ByteLines{"ann@example.org"}));
    // Address.dat is written by its own saves, not by the import.
    EXPECT_FALSE(QFileInfo::exists(login.profile() + "Address.dat"));
}

// Attachments named as paths and a zip whose entries climb out of the folder: with "Save
// attachments in a folder" and "Unzip attachments automatically" on, everything written lands
// in the profile's Attachments folder (and the zip's work folder in temp); nothing else on disk
// changes. The listed names carry no path.
TEST(MailImport, HostileAttachmentNamesAndZipEntriesStayInsideTheProfile)
{
    ImportLogin login;
    const QString path = login.file("hostile.eml", ReadFixture("import/hostile_attachments.eml"));
    const QSet<QString> before = FilesBelow(login.home.path());
    MailImportContext ctx = login.context();
    ctx.saveAttachments = true;
    ctx.unzipAttachments = true;
    const MailImportReport report = ImportMailFiles(ctx, {path}, "Inbox\\");
    ASSERT_EQ(report.imported, 1) << report.failed.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists("/tmp/vexo_absolute_evil.txt"));

    // New files: the index, the saved attachments, the zip's work folder; nothing else anywhere.
    QStringList elsewhere;
    for (const QString& f : FilesBelow(login.home.path()) - before)
        if (!f.startsWith("profile/Attachments/") && !f.startsWith("profile/temp/") && f != "profile/MailHead.dat")
            elsewhere << f;
    EXPECT_TRUE(elsewhere.isEmpty()) << elsewhere.join(' ').toStdString();

    const QStringList saved = QDir(login.profile() + "Attachments").entryList(QDir::Files);
    EXPECT_TRUE(saved.contains("x")) << saved.join(' ').toStdString();
    EXPECT_TRUE(saved.contains("y")) << saved.join(' ').toStdString();
    EXPECT_TRUE(saved.contains("inside.txt")) << saved.join(' ').toStdString();
    for (const QString& name : saved)
        EXPECT_FALSE(name.contains("evil")) << name.toStdString();

    // The index lists the names as the mail gives them; they are cleaned where they touch the
    // disk, as above.
    EXPECT_EQ(login.mails().first().Attachments, (QList<QByteArray>{"slip.zip", "..\\..\\y", "../../x"}));
}

// Files that cannot be imported leave nothing in the store and are named beside "Finished";
// the others are imported and saved.
TEST(MailImport, FilesThatCannotBeImportedAreReported)
{
    ImportLogin login;
    const QString good = login.file("good.eml", Crlf("From: a@b.org\nSubject: good\n\nbody\n"));
    const QString mbox = login.file("mbox.eml", Crlf("From a@b.org Mon Mar  7 10:11:12 2005\nFrom: a@b.org\nSubject: mbox\n\nbody\n"));
    struct Bad { QString path; const char* reason; };
    const Bad bad[] = {
        {login.home.file("files/missing.eml"), "does not exist"},
        {login.file("empty.eml", ""), "empty"},
        {login.file("picture.eml", "\x89PNG\r\n\x1a\n...."), "not a mail"},
        {login.file("text.eml", "Dear all,\r\nthis is no mail.\r\n"), "not a mail"},
        {login.home.file("files"), "not a file"},
    };
    QStringList files{good};
    for (const Bad& b : bad)
        files << b.path;
    files << mbox;
    MailImportContext ctx = login.context();
    const qint64 bodyBefore = login.store->mailDatSize();
    MailImportReport report = ImportMailFiles(ctx, files, "Inbox\\");
    EXPECT_EQ(report.imported, 2);
    ASSERT_EQ(report.failed.size(), std::size(bad));
    for (qsizetype i = 0; i < report.failed.size(); ++i)
        EXPECT_TRUE(report.failed[i].contains(QLatin1String(bad[i].reason))) << report.failed[i].toStdString();
    EXPECT_EQ(login.mails().size(), 2);
    EXPECT_EQ(login.mails().first().Subject, "mbox");
    EXPECT_GT(login.store->mailDatSize(), bodyBefore);
    EXPECT_EQ(login.log.size(), std::size(bad));

    const QString text = MailImportReportText(report, "Finished");
    EXPECT_TRUE(text.startsWith("Finished\n\n2 of 7 files imported.\n5 could not be imported:\nmissing.eml: "))
        << text.toStdString();

    // A file too large is refused before it is read; more than ten failures are counted.
    ctx.maxFileBytes = 8;
    report = ImportMailFiles(ctx, QStringList(12, good), "Inbox\\");
    EXPECT_EQ(report.imported, 0);
    EXPECT_TRUE(report.failed.first().contains("larger than")) << report.failed.first().toStdString();
    EXPECT_TRUE(MailImportReportText(report, "Finished").endsWith("... and 2 more (see the log)."));
}

// A stop ends the batch before the next file; what was imported stays and is saved.
TEST(MailImport, StopKeepsWhatWasImported)
{
    ImportLogin login;
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << login.file(QString("m%1.eml").arg(i), Crlf("From: a@b.org\nSubject: s\n\nbody\n"));
    std::atomic<bool> stop{false};
    QList<int> seen;
    MailImportContext ctx = login.context();
    const MailImportReport report = ImportMailFiles(ctx, files, "Inbox\\", [&](int done, int total) {
        seen << done;
        EXPECT_EQ(total, 5);
        if (done == 2)
            stop = true;
    }, &stop);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.imported, 2);
    EXPECT_EQ(seen, (QList<int>{1, 2}));
    EXPECT_EQ(MailImportReportText(report, "Finished"), "Finished\n\n2 of 5 files imported.\nStopped before the last 3.");
    ProgramLocks locks;
    MailStore reader(login.profile(), "secret", locks);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.mailHeadCount(), 2);
    reader.CloseWithoutSaving();
}

// A chosen folder stands for its ".eml" files in the order of their names (letter case ignored);
// chosen files stay as they are.
TEST(MailImport, ChosenFoldersStandForTheirMailFiles)
{
    ScratchHome home;
    for (const char* name : {"b.eml", "A2.eml", "a1.EML", "notes.txt", "sub/c.eml"})
        home.write(QString("dir/") + name, "From: a@b\r\n\r\n");
    const QString dir = home.file("dir");
    EXPECT_EQ(MailFilesToImport({dir, home.file("dir/notes.txt")}),
              (QStringList{dir + "/a1.EML", dir + "/A2.eml", dir + "/b.eml", dir + "/notes.txt"}));
}
