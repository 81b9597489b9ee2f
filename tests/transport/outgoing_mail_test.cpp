/*
 * Builds outgoing mails from texts, pictures and attachments and checks them from two sides. The
 * finished bytes are written to a scratch folder and read back by Python's email package, so a
 * mistake in the builder cannot be hidden by a matching one in our own parser. The TMailFile
 * record filled during the build is compared separately for names, sizes and addresses.
 * BuildMimeMessage is tested first on its own, then PrepareOutgoingMail, which adds the headers,
 * recipients, signature and zip on top of it. Source files have to exist on disk before a build,
 * and /usr/bin/python3 has to be installed.
 */
#include "transport/send/outgoing_mail.h"

#include "support/test_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// What Python's email package reads from the bytes.
QJsonObject ParseWithPython(const test::ScratchHome& home, const QByteArray& bytes)
{
    // The counter gives each call its own file, mail1.eml, mail2.eml and so on, so several mails
    // of one test can stay side by side for inspection.
    static int n = 0;
    const QString path = home.file(QStringLiteral("mail%1.eml").arg(++n));
    home.write(QFileInfo(path).fileName(), bytes);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VEXO_SOURCE_DIR "/tests/transport/parse_mail.py"), path});
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    // A failing script reports its error output here. Output that is not JSON gives an empty
    // object, so the comparisons in the caller fail as well.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(out).object();
}

// "type@depth" for every part, in document order.
QStringList Tree(const QJsonObject& parsed)
{
    QStringList out;
    for (const QJsonValue& v : parsed["parts"].toArray())
        out << v["type"].toString() + QLatin1Char('@') + QString::number(v["depth"].toInt());
    return out;
}

// The index counts containers too: in a related mail 0 is the multipart, 1 the HTML and 2 the
// first picture.
QJsonObject Part(const QJsonObject& parsed, int i)
{
    return parsed["parts"].toArray()[i].toObject();
}

TMailAccount Account()
{
    TMailAccount a;
    a.AccountName = "Work";
    a.DisplayName = "J\xf6rg Me";   // single-byte text
    a.MailAddress = "me@work.org";
    return a;
}

struct Files {
    test::ScratchHome home;
    // Returns the full path, ready to be put into an attachment list or an image link. The same
    // name again replaces the content.
    QString make(const QString& name, const QByteArray& data)
    {
        home.write(name, data);
        return home.file(name);
    }
};

}  // namespace

TEST(OutgoingMail, SixShapesReadBackByAnIndependentParser)
{
    Files f;
    const QString att1 = f.make("Report.txt", "report body\n");
    const QString att2 = f.make("data.bin", QByteArray(3000, '\xab'));
    const QString pic = f.make("Pic One.JPG", QByteArray(500, '\x11'));
    const QString html = QStringLiteral("<p>Hi <img src=\"file:///%1\"></p>").arg(pic.mid(1));
    struct Case { const char* name; bool html; QStringList att; QStringList rel; QStringList tree; };
    // The tree gives the expected nesting. A picture passed along with a plain mail is ignored,
    // and HTML with an attachment but no picture gets no plain-text alternative.
    const Case cases[] = {
        {"plain", false, {}, {pic}, {"text/plain@0"}},
        {"plain+att", false, {att1, att2}, {}, {"multipart/mixed@0", "text/plain@1",
                                              "text/plain@1", "application/octet-stream@1"}},
        {"html", true, {}, {}, {"multipart/alternative@0", "text/plain@1", "text/html@1"}},
        {"html+pics", true, {}, {pic}, {"multipart/related@0", "text/html@1", "image/jpeg@1"}},
        {"html+att", true, {att1}, {}, {"multipart/mixed@0", "text/html@1", "text/plain@1"}},
        {"html+both", true, {att1}, {pic}, {"multipart/mixed@0", "multipart/alternative@1",
                                           "text/plain@2", "multipart/related@2", "text/html@3",
                                           "image/jpeg@3", "text/plain@1"}},
    };
    for (const Case& c : cases) {
        TMailFile rec;
        auto m = BuildMimeMessage(QStringLiteral("Gr\u00fc\u00dfe"), html, 0, rec, c.html, c.rel, c.att);
        ASSERT_TRUE(m) << c.name;
        const QJsonObject parsed = ParseWithPython(f.home, m->toBytes());
        EXPECT_EQ(Tree(parsed), c.tree) << c.name;
        // Even the binary file and the umlauts have to travel in 7-bit form.
        EXPECT_FALSE(parsed["eightBit"].toBool()) << c.name;
        EXPECT_TRUE(parsed["defects"].toArray().isEmpty()) << c.name;
        for (const QJsonValue& v : parsed["parts"].toArray()) {
            const QJsonObject p = v.toObject();
            // Report.txt is text/plain as well; only the missing file name marks the message text.
            if (p["type"] == "text/plain" && p["filename"].isNull()) {
                EXPECT_EQ(p["charset"].toString(), "iso-8859-15") << c.name;
                EXPECT_EQ(p["text"].toString(), QStringLiteral("Gr\u00fc\u00dfe")) << c.name;
                EXPECT_NE(p["cte"].toString(), "7bit") << c.name;
            }
            if (p["type"] == "text/html") {
                EXPECT_EQ(p["charset"].toString(), "utf-8") << c.name;
                // The image link is rewritten to a cid only when the picture is passed as related;
                // otherwise the HTML keeps its file link.
                const QString want = c.rel.isEmpty() ? html : "<p>Hi <img src=\"cid:image00\"></p>";
                EXPECT_EQ(p["text"].toString().trimmed(), want) << c.name;
            }
            if (p["type"] == "image/jpeg") {
                EXPECT_EQ(p["cid"].toString(), "image00");
                EXPECT_EQ(p["size"].toInt(), 500);
            }
            if (p["type"] == "multipart/related") {
                EXPECT_EQ(p["typeparam"].toString(), "text/html");
            }
        }
        // FullEnd adds up the source files' sizes, not their encoded sizes, and leaves the message
        // text out. For "html+both" that is 12 + 500 = 512.
        qint64 expectedSize = 0;
        for (const QString& a : c.att)
            expectedSize += QFileInfo(a).size();
        // Matches the ignored picture of the plain case, which must not be counted.
        if (c.html && !c.rel.isEmpty())
            expectedSize += 500;
        EXPECT_EQ(rec.FullEnd, expectedSize) << c.name;
    }
}

TEST(OutgoingMail, FilePartsNamesAndDispositions)
{
    Files f;
    const QString att = f.make("Gr\u00fc\u00df Bericht.txt", "x");
    const QString pic = f.make("Pic.JPG", "jpg");
    const QString html = QStringLiteral("<img src=\"%1\">").arg(pic);

    TMailFile rec;
    auto m = BuildMimeMessage("t", html, 1, rec, true, {pic}, {});
    QJsonObject parsed = ParseWithPython(f.home, m->toBytes());
    // With pictures alone the name keeps its case and the part has no disposition. With an
    // attachment added, as in the second build, the name is lowered and the part is marked inline.
    EXPECT_EQ(Part(parsed, 2)["filename"].toString(), "Pic.JPG");
    EXPECT_TRUE(Part(parsed, 2)["disposition"].isNull());
    EXPECT_EQ(rec.Attachments, (QList<QByteArray>{"Pic.JPG"}));

    // A fresh record keeps the first build's names out of the second comparison.
    rec = TMailFile();
    m = BuildMimeMessage("t", html, 1, rec, true, {pic}, {att});
    parsed = ParseWithPython(f.home, m->toBytes());
    // The parts are mixed 0, alternative 1, plain 2, related 3, HTML 4, picture 5 and attachment
    // 6.
    EXPECT_EQ(Part(parsed, 5)["filename"].toString(), "pic.jpg");
    EXPECT_EQ(Part(parsed, 5)["disposition"].toString(), "inline");
    EXPECT_EQ(Part(parsed, 6)["filename"].toString(), QStringLiteral("Gr\u00fc\u00df Bericht.txt"));
    EXPECT_EQ(Part(parsed, 6)["disposition"].toString(), "attachment");
    EXPECT_EQ(rec.Attachments, (QList<QByteArray>{"pic.jpg", "Gr\xc3\xbc\xc3\x9f Bericht.txt"}));

    // A missing file fails the build with its name.
    QString error;
    rec = TMailFile();
    // A null result signals the failure, and the text goes to the optional last argument.
    EXPECT_FALSE(BuildMimeMessage("t", "", 1, rec, false, {}, {f.home.file("gone.txt")}, &error));
    EXPECT_TRUE(error.contains("gone.txt"));
}

TEST(OutgoingMail, RelatedPictures)
{
    Files f;
    QStringList pics;
    QString html = "<body>";
    for (int i = 0; i < 12; ++i) {
        // The sizes run from 10 to 21 bytes, so the total below also shows if a wrong picture was
        // left out.
        pics << f.make(QStringLiteral("img%1.gif").arg(i), QByteArray(10 + i, 'g'));
        if (i < 11)  // the twelfth is not shown
            html += QStringLiteral("<img src=\"file:///%1\">").arg(pics.last().mid(1));
    }
    // A picture whose name differs only in case is another file; the same path twice is one.
    const QString upper = f.make("IMG0.gif", "G");
    pics << pics[0] << upper;
    // The scheme is in capitals to check that it is matched in any case. The path brings its own
    // leading slash, which makes three.
    html += QStringLiteral("<img src=\"FILE://%1\"></body>").arg(upper);

    TMailFile rec;
    auto m = BuildMimeMessage("t", html, 1, rec, true, pics, {});
    const QJsonObject parsed = ParseWithPython(f.home, m->toBytes());
    QStringList cids;
    qint64 size = 0;
    for (const QJsonValue& v : parsed["parts"].toArray()) {
        if (v["type"] == "image/gif") {
            cids << v["cid"].toString();
            size += v["size"].toInt();
        }
    }
    QStringList expected;
    // The number is put after "image0" without padding, so index 10 gives image010.
    for (int i = 0; i < 11; ++i)
        expected << QStringLiteral("image0%1").arg(i);
    // Places are given after the repeated path is removed but before unshown pictures are dropped:
    // img0 to img11 take 0 to 11, and IMG0 takes 12.
    expected << "image012";   // the upper-case twin keeps its own place after the dropped one
    EXPECT_EQ(cids, expected);
    const QString text = Part(parsed, 1)["text"].toString();
    // The closing quote makes sure that the whole id is matched, not just the start of a longer
    // one.
    EXPECT_TRUE(text.contains("cid:image010\""));
    EXPECT_TRUE(text.contains("cid:image012\""));
    EXPECT_FALSE(text.contains("file:"));
    // The 1 is the single byte of IMG0.gif. With 10 to 20 added the total is 1 + 165 = 166.
    qint64 want = 1;
    for (int i = 0; i < 11; ++i)
        want += 10 + i;
    EXPECT_EQ(size, want);
    EXPECT_EQ(rec.FullEnd, want);
    EXPECT_EQ(rec.Attachments.size(), 12);
}

TEST(OutgoingMail, CharsetsAndTransferEncodings)
{
    test::ScratchHome home;
    struct Case { QString text; int charset; QByteArray wantCharset; bool sevenBit; };
    // Charset 0 takes ISO-8859-15 and falls back to UTF-8 when a character does not fit; charset 1
    // is UTF-8 even for ASCII. Mail lines may hold at most 998 characters, so the 1200-character
    // line has to be encoded although it is pure ASCII.
    const Case cases[] = {
        {"plain ascii", 0, "iso-8859-15", true},
        {QStringLiteral("Gr\u00fc\u00dfe \u20ac"), 0, "iso-8859-15", false},  // the euro fits
        {QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442"), 0, "utf-8", false},  // does not
        {QStringLiteral("\u201cquoted\u201d"), 0, "utf-8", false},
        {"ascii", 1, "utf-8", true},
        {QString(1200, QLatin1Char('a')), 0, "iso-8859-15", false},          // too long for 7bit
    };
    for (const Case& c : cases) {
        TMailFile rec;
        auto m = BuildMimeMessage(c.text, QString(), c.charset, rec, false, {}, {});
        const QJsonObject parsed = ParseWithPython(home, m->toBytes());
        const QJsonObject p = Part(parsed, 0);
        EXPECT_EQ(p["charset"].toString().toLatin1(), c.wantCharset) << c.text.left(20).toStdString();
        EXPECT_EQ(p["cte"].toString() == "7bit", c.sevenBit) << c.text.left(20).toStdString();
        QString text = p["text"].toString();
        if (text.endsWith(QLatin1String("\r\n")))   // a 7bit body ends with a line break
            text.chop(2);
        EXPECT_EQ(text, c.text) << c.text.left(20).toStdString();
        EXPECT_FALSE(parsed["eightBit"].toBool());
        EXPECT_FALSE(parsed["longLine"].toBool());
    }
}

TEST(OutgoingMail, PrepareSetsHeadersAndRecord)
{
    Files f;
    OutgoingMailInput in;
    in.to = "Ann <ann@x.org>; bob@y.org";
    in.cc = "c1@x.org; John Smith <j@x.org>";
    in.bcc = " hidden@z.org ;";
    // The line break checks that a header value cannot start a new header: it is removed, and the
    // rest stays part of the subject.
    in.subject = "Price \xe2\x82\xac 5\r\nBcc: evil@x.org";
    in.references = "<a@b>\r\nX-Evil: 1";
    in.plainLines = {"Hello", "World"};
    in.account = Account();
    in.charset = 0;
    in.priorityLevel = 5;
    in.readingConfirmation = true;
    OutgoingMailOptions opt;
    opt.dataFolder = f.home.path();
    opt.sentBySignature = true;
    QList<QByteArray> collected;
    opt.collectAddresses = [&](const QList<QByteArray>& a) { collected = a; };

    PreparedMail p = PrepareOutgoingMail(in, opt);
    // An empty status means success; only then may the message be used.
    ASSERT_TRUE(p.status.isEmpty()) << p.status.toStdString();
    // The order is To, Cc, Bcc, with bare addresses. Bcc people are found here but in no header.
    EXPECT_EQ(p.message->recipients(),
              (QList<QByteArray>{"ann@x.org", "bob@y.org", "c1@x.org", "j@x.org", "hidden@z.org"}));
    // Only Bcc and Cc are handed over, in that order, and names lose their spaces.
    EXPECT_EQ(collected, (QList<QByteArray>{"hidden@z.org", "c1@x.org", "JohnSmith<j@x.org>"}));
    const QJsonObject parsed = ParseWithPython(f.home, p.message->toBytes());
    const QJsonObject h = parsed["headers"].toObject();
    EXPECT_EQ(h["Subject"].toArray()[0].toString(), QStringLiteral("Price \u20ac 5Bcc: evil@x.org"));
    EXPECT_FALSE(h.contains("Bcc"));
    EXPECT_TRUE(h["References"].toArray()[0].toString().startsWith("<a@b>"));
    // Looks for a line start, since the text itself may remain inside the References value.
    EXPECT_FALSE(p.message->toBytes().contains("\nX-Evil"));
    EXPECT_FALSE(p.message->toBytes().contains("\nBcc"));
    // The scales run in opposite directions: level 5 is sent as X-Priority 1, while the record
    // below keeps the 5.
    EXPECT_EQ(h["X-Priority"].toArray()[0].toString(), "1");
    EXPECT_EQ(h["X-Mailer"].toArray()[0].toString(), "Vexo-Mail");
    EXPECT_EQ(h["Disposition-Notification-To"].toArray()[0].toString(), "me@work.org");
    EXPECT_EQ(h["From"].toArray()[0].toString(), QStringLiteral("J\u00f6rg Me <me@work.org>"));
    EXPECT_EQ(h["To"].toArray()[0].toString(), "Ann <ann@x.org>, bob@y.org");
    EXPECT_EQ(h["Cc"].toArray()[0].toString(), "c1@x.org, JohnSmith <j@x.org>");
    EXPECT_EQ(Part(parsed, 0)["charset"].toString(), "iso-8859-15");
    EXPECT_TRUE(Part(parsed, 0)["text"].toString().contains("Sent by Vexo-Mail"));

    const TMailFile& r = p.sentRecord;
    EXPECT_EQ(r.Subject, "Price \xe2\x82\xac 5Bcc: evil@x.org");
    EXPECT_EQ(r.ToAddress, in.to);
    EXPECT_EQ(r.FromAddress, "me@work.org");
    EXPECT_EQ(r.Account, "Work");
    // Cc and Bcc are joined by "; " just as typed. The Bcc text starts with a space of its own,
    // hence the two spaces.
    EXPECT_EQ(r.OtherRecipients, "c1@x.org; John Smith <j@x.org>;  hidden@z.org ;");
    EXPECT_EQ(r.Priority, 5);
    EXPECT_GT(r.MailDate, 40000);
    EXPECT_GE(r.MailId.size(), 18 + 7);

    // Normal priority: no X-Priority; no receipt asked: no notification header.
    in.priorityLevel = 3;
    // The same input is reused from here on, so each later change adds to the earlier ones.
    in.readingConfirmation = false;
    p = PrepareOutgoingMail(in, opt);
    EXPECT_TRUE(p.message->header("X-Priority").isEmpty());
    EXPECT_TRUE(p.message->header("Disposition-Notification-To").isEmpty());

    // A subject that does not fit ISO-8859-15 makes the whole message UTF-8.
    in.subject = "\xd0\x9f\xd1\x80\xd0\xb8";
    p = PrepareOutgoingMail(in, opt);
    EXPECT_EQ(p.message->charset, "UTF-8");

    // A missing attachment fails at the recipients step.
    in.attachments = f.home.file("none.txt").toUtf8();
    p = PrepareOutgoingMail(in, opt);
    EXPECT_TRUE(p.status.startsWith("Could not add attachments (")) << p.status.toStdString();
    EXPECT_TRUE(p.status.contains("none.txt"));
}

TEST(OutgoingMail, SmallRoutines)
{
    struct Split { QByteArray in; QStringList out; };
    // Leading spaces go, trailing ones stay, spaces inside a path are kept, and empty entries are
    // dropped.
    for (const Split& s : {Split{"a.txt; b.txt", {"a.txt", "b.txt"}},
                           Split{" a.txt ;b.txt", {"a.txt ", "b.txt"}},
                           Split{"a;;b", {"a", "b"}}, Split{";", {}}, Split{"", {}},
                           Split{"/p/My File.doc", {"/p/My File.doc"}}})
        EXPECT_EQ(SplitAttachmentPaths(s.in), s.out) << s.in.constData();

    const int levels[] = {1, 2, 3, 4, 5, 7};
    // Within 1 to 5 the result is 5 minus the level. Anything else counts as normal: 7 gives 2, as
    // level 3 does, and the way back turns 9 into 3.
    const int prios[] = {4, 3, 2, 1, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(LevelToMessagePriority(levels[i]), prios[i]);
    EXPECT_EQ(MessagePriorityToLevel(0), 5);
    EXPECT_EQ(MessagePriorityToLevel(4), 1);
    EXPECT_EQ(MessagePriorityToLevel(9), 3);

    const QByteArray dashes(34, '-');
    EXPECT_EQ(AppendSentBySignature({"Hi"}, true),
              "Hi\r\n\r\n\r\n" + dashes + "\r\nSent by Vexo-Mail\r\n" + kSentByWebAddress);
    // The signature is not added twice: a line that already holds it counts even when quoted and
    // in other case. An empty text gets none either.
    EXPECT_EQ(AppendSentBySignature({"Hi", "> sent by vexo-mail"}, true), "Hi\r\n> sent by vexo-mail");
    EXPECT_EQ(AppendSentBySignature({}, true), "");
    EXPECT_EQ(AppendSentBySignature({"Hi"}, false), "Hi");
    EXPECT_EQ(AppendSentBySignatureHtml({"<p>Hi</p>"}, true),
              "<p>Hi</p>\r\n<br><br>\r\n<br><br>\r\n<br>" + dashes
                  + "<br>\r\n<br>Sent by Vexo-Mail<br>\r\n<br>" + kSentByWebAddress + "<br>");
    EXPECT_EQ(SendStatusText({}, 39), "Could not create message ");
    EXPECT_EQ(SendStatusText({}, 45), "Could not disconnect from server");
}

TEST(OutgoingMail, ZippedAttachments)
{
    Files f;
    const QString x = f.make("x.txt", "one");
    const QString y = f.make("y.jpg", "jpg");
    OutgoingMailInput in;
    in.to = "a@x.org";
    in.account = Account();
    in.plainLines = {"t"};
    in.zip = true;
    // Mixes "; " and ";" as separators, and the last path does not exist.
    in.attachments = (x + "; " + y + ";" + f.home.file("missing.doc")).toUtf8();
    OutgoingMailOptions opt;
    opt.dataFolder = f.home.path();
    opt.doNotZip = {".jpg"};
    PreparedMail p = PrepareOutgoingMail(in, opt);
    ASSERT_TRUE(p.status.isEmpty()) << p.status.toStdString();
    // The zip comes first, and y.jpg stays outside it because of doNotZip. The missing file is
    // passed over here, whereas without zipping it makes the whole mail fail.
    EXPECT_EQ(p.sentRecord.Attachments, (QList<QByteArray>{"VexoMail_Attachments.zip", "y.jpg"}));
    EXPECT_TRUE(QFileInfo::exists(f.home.file("temp/VexoMail_Attachments.zip")));
    const QJsonObject parsed = ParseWithPython(f.home, p.message->toBytes());
    EXPECT_EQ(Part(parsed, 2)["type"].toString(), "application/zip");
    // The decoded part has to be as large as the zip on disk. Part 0 is the multipart and part 1
    // the text.
    EXPECT_EQ(Part(parsed, 2)["size"].toInt(), QFileInfo(f.home.file("temp/VexoMail_Attachments.zip")).size());
    EXPECT_EQ(Part(parsed, 3)["type"].toString(), "image/jpeg");
    // The next mail takes the next free name.
    p = PrepareOutgoingMail(in, opt);
    // The first zip still lies in the temp folder, so its name is taken and a number is added,
    // starting at 0.
    EXPECT_EQ(p.sentRecord.Attachments[0], "VexoMail_Attachments0.zip");
}
