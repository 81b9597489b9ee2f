/*
 * Renders mails taken from fixtures or built as byte strings, then compares what was written to a
 * scratch folder, mostly byte for byte. RenderTest supplies the folder, a prompt that records what
 * it is asked and a RenderContext made from both; a test calls RenderMail or one of the save
 * functions and then reads Mail.html, Mail.rtf, temp/ or the recorded texts. The RenderRules tests
 * need no folder and call the string helpers directly. Later tests feed the same entry points with
 * zip attachments built through libzip and with mails kept in a MailStore.
 */
#include "core/base/dot_stuffing.h"
#include "core/base/linefile.h"
#include "core/charset/charset.h"
#include "core/render/render.h"
#include "core/render/render_store.h"
#include "core/state/locks.h"
#include "core/store/mail_store.h"
#include "core/state/user_prompt.h"
#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

using namespace vexo;

namespace {

QString U8(const char* s) { return QString::fromUtf8(s); }

// Answers Ok at once and keeps the text, so a test can assert both that a failure was reported
// and, with an empty list, that nothing was asked. The buttons offered are ignored.
class RecordingPrompt : public UserPrompt {
public:
    PromptAnswer ask(const QString& text, PromptButtons) override
    {
        texts.append(text);
        return PromptAnswer::Ok;
    }
    QStringList texts;
};

// A profile folder of its own for each test.
class RenderTest : public ::testing::Test {
protected:
    test::ScratchHome home;
    RecordingPrompt prompt;
    // Returned by value: a test that changes a limit or a message text edits its own copy, and the
    // next ctx() is unchanged. The context holds the address of prompt, so it must not outlive the
    // fixture.
    RenderContext ctx() { return RenderContext{home.path(), &prompt, QString()}; }
    QByteArray fixture(const char* name) { return test::ReadFixture(QString::fromLatin1("mime/") + name); }
    // Decodes by the byte-order mark: despite its extension, Mail.rtf is expected to hold plain
    // UTF-16 text here.
    QString rtfText() { return DecodeTextWithBom(home.read("Mail.rtf")); }
    // An index record with an attachment, which is what makes RenderMail rewrite cid: links; with
    // a plain TMailFile() they stay as they are. The name itself need not match a part: the test
    // with 200 pictures uses this record although its parts are called p.png.
    static TMailFile withAttachments()
    {
        TMailFile m;
        m.Attachments = {"img1.png"};
        return m;
    }
    // Lists hidden files and subfolders too, so a stray file cannot go unnoticed. The sort is
    // needed because QDirIterator promises no order and the callers compare whole lists.
    QStringList filesUnder(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(dir).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
};

}  // namespace

TEST_F(RenderTest, AlternativeMailRendersItsHtmlPart)
{
    const QByteArray src = fixture("alternative.eml");
    QStringList saved;
    EXPECT_TRUE(RenderMail(src, TMailFile(), "Mail.html", CidLinkTempFolder, &saved, ctx()));
    // The part declares no charset of its own, so it is converted from its part charset and
    // written as UTF-8 with a byte-order mark.
    EXPECT_EQ(home.read("Mail.html"), "\xEF\xBB\xBF<html><body><b>Hi</b> &amp; bye</body></html>\r\n");
    const QByteArray rtf = home.read("Mail.rtf");
    // Asserted before decoding, because rtfText() picks the encoding from this mark.
    ASSERT_TRUE(rtf.startsWith("\xFF\xFE"));
    EXPECT_EQ(rtfText(), U8("Hi & bye\r\n"));
    // The display text keeps the markup and the entity, while Mail.rtf gets the readable form:
    // "<b>Hi</b> &amp; bye" becomes "Hi & bye".
    EXPECT_EQ(GetMailDisplayText(src), U8("<html><body><b>Hi</b> &amp; bye</body></html>\r\n"));
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(RenderTest, HtmlCharsetRule)
{
    // The declaration agrees with the part: the bytes are written as they came.
    EXPECT_TRUE(RenderMail(fixture("html_same_charset.eml"), TMailFile(), "Mail.html", 0, nullptr, ctx()));
    EXPECT_EQ(home.read("Mail.html"),
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
              "</head><body>caf\xE9 \x80</body></html>\r\n");
    // Byte 0x80 must come out as U+0080, the strict ISO-8859-1 reading. Windows-1252 would turn it
    // into the euro sign, so this tells the two decoders apart.
    EXPECT_EQ(rtfText(), QString(U8("caf\xC3\xA9 ") + QChar(0x80) + U8("\r\n")));

    // The declaration differs: converted from the part's charset, written as UTF-8 with a BOM.
    EXPECT_TRUE(RenderMail(fixture("html_other_charset.eml"), TMailFile(), "Mail.html", 0, nullptr, ctx()));
    QByteArray html = home.read("Mail.html");
    EXPECT_TRUE(html.startsWith("\xEF\xBB\xBF<html>"));
    EXPECT_TRUE(html.contains("caf\xC3\xA9</body>"));
    EXPECT_EQ(rtfText(), U8("café\r\n"));  // not decoded a second time

    // No declaration and a charset outside ANSI: nothing is lost.
    EXPECT_TRUE(RenderMail(fixture("html_koi8r.eml"), TMailFile(), "View.html", 0, nullptr, ctx()));
    html = home.read("View.html");
    EXPECT_EQ(html, QByteArray("\xEF\xBB\xBF<html><body>") + U8("Привет").toUtf8() + "</body></html>\r\n");
    EXPECT_EQ(rtfText(), U8("Привет\r\n"));
}

TEST_F(RenderTest, PlainKoi8rMail)
{
    // False means that no HTML part was rendered, not that writing failed: Mail.html is still
    // written, with the same UTF-16 bytes as Mail.rtf.
    EXPECT_FALSE(RenderMail(fixture("plain_koi8r.eml"), TMailFile(), "Mail.html", 0, nullptr, ctx()));
    const QByteArray expected = EncodeUtf16LeWithBom(U8("Привет\r\n"));
    EXPECT_EQ(home.read("Mail.html"), expected);
    EXPECT_EQ(home.read("Mail.rtf"), expected);
    EXPECT_EQ(GetMailDisplayText(fixture("plain_koi8r.eml")), U8("Привет\r\n"));
}

TEST_F(RenderTest, CidLinksInTheThreeModes)
{
    const QByteArray src = fixture("cid_links.eml");
    // The link text expected for each mode: relative to the profile folder, the bare file name, or
    // the full path. img1Unquoted belongs to a link whose attribute has no quotes; modes 0 and 1
    // leave it bare, mode 2 adds quotes around the path.
    struct Mode { int mode; QString img1, img10, img1Unquoted; };
    const QString temp = QDir::cleanPath(home.path()) + "/temp/";
    const Mode modes[] = {
        {0, "\"temp/img1.png\"", "\"temp/img10.gif\"", "temp/img1.png"},
        {1, "\"img1.png\"", "\"img10.gif\"", "img1.png"},
        {2, "\"" + temp + "img1.png\"", "\"" + temp + "img10.gif\"", "\"" + temp + "img1.png\""},
    };
    for (const Mode& m : modes) {
        // File names are made unique against what is already in temp/, so leftovers of the
        // previous mode would turn img1.png into img10.png and break the table.
        QDir(temp).removeRecursively();
        QStringList saved;
        ASSERT_TRUE(RenderMail(src, withAttachments(), "Mail.html", m.mode, &saved, ctx()));
        const QString html = "<html><body><img src=" + m.img1 + "><img src=" + m.img10 + "><img src="
            + m.img1Unquoted + "><a href=\"cid:doc\">doc</a></body></html>\r\n";
        EXPECT_EQ(home.read("Mail.html"), "\xEF\xBB\xBF" + html.toUtf8()) << m.mode;
        // The saved list follows the order of the parts. doc.pdf is written as well, although its
        // link in the page stays cid:doc.
        EXPECT_EQ(saved, QStringList({temp + "img1.png", temp + "img10.gif", temp + "doc.pdf"}));
        EXPECT_EQ(home.read("temp/img1.png").left(4), "\x89PNG");
        // In Qt's permission bits the two low hex digits are group and others, so the mask 0x0077
        // covers read, write and execute for everyone but the owner.
        EXPECT_EQ(QFileInfo(temp).permissions() & 0x0077, 0);  // the temp folder is the user's alone
        EXPECT_EQ(QFileInfo(home.file("Mail.html")).permissions() & 0x0077, 0);
    }
    // Without attachments in the index record the links stay.
    RenderMail(src, TMailFile(), "Mail.html", 0, nullptr, ctx());
    EXPECT_TRUE(home.read("Mail.html").contains("src=\"cid:img1\""));
    // Rendered again, the pictures get fresh names.
    QDir(temp).removeRecursively();
    RenderMail(src, withAttachments(), "Mail.html", 0, nullptr, ctx());
    QStringList again;
    RenderMail(src, withAttachments(), "Mail.html", 0, &again, ctx());
    // The first rendering left img1.png behind, so the second appends a 0 to the stem and gets
    // img10.png. It does not clash with the other picture, img10.gif, because the extension
    // differs.
    EXPECT_EQ(QFileInfo(again.value(0)).fileName(), "img10.png");
    EXPECT_TRUE(home.read("Mail.html").contains("src=\"temp/img10.png\""));
}

// Of many pictures with a content id the page refers to two: only those two are written into
// temp/ (and linked); the others are written when the user saves them. A mail whose links are
// not rewritten writes none.
TEST_F(RenderTest, OnlyThePartsThePageRefersToAreWritten)
{
    // The page names ids p7, p12 and one that no part has. The 200 parts below share the file name
    // p.png, and their ids run from p0 to p199. Each body spells its own number, so the content of
    // a written file shows which part it came from.
    QByteArray src = "From: a@example.com\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
                     "Content-Type: text/html; charset=us-ascii\r\n\r\n"
                     "<p><img src=\"cid:p7\"><img src=\"cid:p12\"><img src=\"cid:none\"></p>\r\n";
    for (int i = 0; i < 200; ++i)
        src += "--r\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-ID: <p" + QByteArray::number(i) + ">\r\n\r\n" + QByteArray("picture " + QByteArray::number(i)).toBase64()
            + "\r\n";
    src += "--r--\r\n";
    const QString temp = QDir::cleanPath(home.path()) + "/temp/";
    QStringList saved;
    ASSERT_TRUE(RenderMail(src, withAttachments(), "Mail.html", CidLinkTempFolder, &saved, ctx()));
    // Part order: p7 before p12; the second gets the unique name.
    EXPECT_EQ(saved, QStringList({temp + "p.png", temp + "p0.png"}));
    EXPECT_EQ(filesUnder(temp), QStringList({"p.png", "p0.png"}));
    EXPECT_EQ(home.read("temp/p.png"), "picture 7");
    EXPECT_EQ(home.read("temp/p0.png"), "picture 12");
    EXPECT_EQ(home.read("Mail.html"),
              "\xEF\xBB\xBF<p><img src=\"temp/p.png\"><img src=\"temp/p0.png\"><img src=\"cid:none\"></p>\r\n");
    // Links that are not rewritten (no attachment in the index record) need no file.
    QDir(temp).removeRecursively();
    saved.clear();
    ASSERT_TRUE(RenderMail(src, TMailFile(), "Mail.html", CidLinkTempFolder, &saved, ctx()));
    EXPECT_TRUE(saved.isEmpty());
    // The folder must not even be created when nothing is to be written into it.
    EXPECT_FALSE(QFileInfo::exists(temp));
    // A part the page does not show is written when the user saves it.
    QString path;
    ASSERT_TRUE(SaveMailAttachment(src, home.file("saved"), "p.png", &path, ctx()));
    // All 200 parts carry the name that was asked for, so saving "p.png" writes each of them under
    // a unique name instead of choosing one.
    EXPECT_EQ(filesUnder(home.file("saved")).size(), 200);
}

TEST_F(RenderTest, CidLinkNamesCannotLeaveTheirAttribute)
{
    QStringList saved;
    RenderMail(fixture("cid_hostile_name.eml"), withAttachments(), "Mail.html", 0, &saved, ctx());
    const QByteArray html = home.read("Mail.html");
    // The part's name contains a quote, spaces, an equals sign and parentheses. They are
    // percent-encoded in the link, for instance the quote as %22, so the name cannot end the src
    // attribute and start another one.
    EXPECT_EQ(html, "\xEF\xBB\xBF<img src=\"temp/x%22%20onerror%3D%22alert%281%29%20.png\">\r\n");
}

TEST(RenderRules, ReplaceCidLinksAndNextContentIdIndex)
{
    // img10 must be handled before img1: "cid:img1" is also the start of "cid:img10", so replacing
    // the shorter id first would leave the longer link as the wrong file name followed by a 0.
    // Empty ids are passed over, and -1 means that none is left.
    EXPECT_EQ(NextContentIdIndex({"img1", "img10", ""}), 1);
    EXPECT_EQ(NextContentIdIndex({"", ""}), -1);
    EXPECT_EQ(NextContentIdIndex({"a", "b"}), 0);
    EXPECT_EQ(NextContentIdIndex({"a", "a"}), 0);  // equal ids: the first
    // Files belong to ids by position. Mode 1 yields the bare file name, and the .txt file shows
    // that a link is left alone when its file is not a picture.
    const QStringList files = {"/t/a.png", "/t/b.jpg", "/t/c.gif", "/t/d.txt"};
    // Ids keep or lose their brackets and quotes; a one-character "<" stays.
    EXPECT_EQ(ReplaceCidLinks("cid:a@b cid:q cid:< cid:d", {"<a@b>", "\"q\"", "<", "d"}, files, 1),
              "a.png b.jpg c.gif cid:d");
    // The extension is recognised in capitals too. The text also comes back with uniform line
    // ends: the bare \n and the final lone \r both become \r\n.
    EXPECT_EQ(ReplaceCidLinks("x\ncid:a\r", {"a"}, {"/t/A.JPEG"}, 1), "x\r\nA.JPEG\r\n");
    // Mode 2 puts quotes around a link that had none and encodes the space as %20, while the
    // slashes of the path stay.
    EXPECT_EQ(ReplaceCidLinks("cid:a", {"a"}, {"/t/a b.png"}, 2), "\"/t/a%20b.png\"");
}

TEST(RenderRules, ExtractCharsetAndDefaultAttachmentName)
{
    EXPECT_EQ(ExtractCharset("content=\"text/html; charset=ISO-8859-1\""), "ISO-8859-1");
    EXPECT_EQ(ExtractCharset("<meta CHARSET = utf-8>"), "utf-8");
    EXPECT_EQ(ExtractCharset("charset=  koi8-r x"), "koi8-r");
    // The value stops at a quote, a space or ">". Here the quote comes first, so the result is
    // empty, just as when the phrase is absent. In the first case the closing quote ends the value
    // ISO-8859-1 in the same way.
    EXPECT_EQ(ExtractCharset("<meta charset=\"utf-8\">"), "");
    EXPECT_EQ(ExtractCharset("no phrase"), "");
    EXPECT_EQ(ExtractCharset("charset=abc"), "abc");

    struct Case { const char* name; const char* type; int n; const char* out; };
    // A name that has an extension is kept. Otherwise an image takes its subtype as extension, and
    // message/rfc822 gets the number as well, so "foo" with 2 becomes foo2.eml. Without a name, a
    // word for the type and the number are used. The type is compared in lower case only:
    // "Image/GIF" leaves "foo" without an extension.
    const Case cases[] = {
        {"a.txt", "image/gif", 1, "a.txt"},      {"foo", "image/gif", 2, "foo.gif"},
        {"foo", "message/rfc822", 2, "foo2.eml"}, {"", "image/gif", 3, "image3.gif"},
        {"", "text/plain", 4, "unknown4.dat"},   {"", "message/rfc822", 1, "message1.eml"},
        {"foo", "Image/GIF", 1, "foo"},          {"foo", "image/jpeg", 1, "foo.jpeg"},
        {"", "image/bmp", 7, "image7.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultAttachmentName(c.name, c.type, c.n), QString::fromLatin1(c.out)) << c.name << c.type;
}

TEST_F(RenderTest, SavingAttachmentsKeepsNamesUniqueAndInsideTheFolder)
{
    const QByteArray src = fixture("attachment_names.eml");
    // Two levels deep on purpose: a name that climbed one level up would land in out/, which is
    // listed further down.
    const QString folder = home.file("out/inner");
    QStringList saved;
    EXPECT_TRUE(SaveAllMailAttachments(src, folder, &saved, ctx()));
    QStringList names;
    for (const QString& p : saved) {
        EXPECT_TRUE(p.startsWith(QDir::cleanPath(folder) + "/")) << p.toStdString();
        names.append(QFileInfo(p).fileName());
    }
    ASSERT_EQ(names.size(), 12);
    // Clashing names get a number before the extension, counting from 0: a.txt, a0.txt, a1.txt.
    // The same rule covers the unknown.dat names, so the last entry is unknown1.dat.
    EXPECT_EQ(names.mid(0, 10), QStringList({"a.txt", "a0.txt", "a1.txt", "unknown.dat", "e.txt",
                                             "f.txt", "evil.txt", "unknown0.dat", "y.txt", "ctl__.txt"}));
    EXPECT_TRUE(names[10].endsWith(".txt"));
    // Measured in UTF-8 bytes, not characters, because Linux file systems limit a name to 255
    // bytes. The overlong name is cut so that its extension survives.
    EXPECT_LE(names[10].toUtf8().size(), 255);
    EXPECT_EQ(names[11], "unknown1.dat");
    EXPECT_EQ(filesUnder(home.file("out")).size(), 12);  // nothing beside the folder
    EXPECT_EQ(home.read("out/inner/a0.txt"), "body1");
    EXPECT_TRUE(prompt.texts.isEmpty());

    // One attachment by its listed name (the last of equal names is returned).
    QString path;
    EXPECT_TRUE(SaveMailAttachment(src, home.file("one"), "a.txt", &path, ctx()));
    EXPECT_EQ(QFileInfo(path).fileName(), "a1.txt");
    // Asking for a.txt saved all three parts listed under that name; only the returned path is
    // limited to the last one.
    EXPECT_EQ(filesUnder(home.file("one")).size(), 3);
    // The lookup goes by the name in the attachment list, not by the one used on disk: the files
    // saved above include no unknown12.dat, only unknown.dat, unknown0.dat and unknown1.dat.
    EXPECT_TRUE(SaveMailAttachment(src, home.file("one"), "unknown12.dat", &path, ctx()));
    EXPECT_FALSE(SaveMailAttachment(src, home.file("one"), "none.txt", &path, ctx()));
}

namespace {

// Builds an archive at path and returns its bytes. Entry names are stored as given, so a test can
// put in names that point outside the target folder. The file stays on disk, and the callers
// delete it.
QByteArray MakeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& e : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* s = zip_source_buffer(z, e.second.constData(), zip_uint64_t(e.second.size()), 0);
        zip_file_add(z, e.first.constData(), s, ZIP_FL_ENC_UTF_8);
    }
    // The archive is written here, so the file can be read back only afterwards.
    zip_close(z);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Wraps the archive as the second part of a mail, after a short text; this is why the tests save
// part index 1.
QByteArray MailWithZip(const QByteArray& zip)
{
    return "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"z\"\r\n\r\n"
           "--z\r\nContent-Type: text/plain\r\n\r\nzip inside\r\n"
           "--z\r\nContent-Type: application/zip; name=\"pack.zip\"\r\n"
           "Content-Disposition: attachment; filename=\"pack.zip\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + zip.toBase64() + "\r\n--z--\r\n";
}

}  // namespace

TEST_F(RenderTest, ZipAttachmentIsUnpackedInsideTheFolder)
{
    // Two entries may be saved. The other four point outside the folder by "..", by an absolute
    // path, by backslashes and by a climb hidden behind a subfolder. sub/b.txt loses its folder
    // and is saved as b.txt.
    const QByteArray zip = MakeZip(home.file("made.zip"), {
        {"a.txt", "A"}, {"sub/b.txt", "B"}, {"../evil.txt", "E"}, {"/abs.txt", "X"},
        {"..\\evil2.txt", "E2"}, {"sub/../../evil3.txt", "E3"}});
    // With the file gone, the mail is the only source left for what is unpacked.
    QFile::remove(home.file("made.zip"));
    const auto m = MailModel::parse(MailWithZip(zip));
    ASSERT_EQ(m->parts().size(), 2);
    QString path = "untouched";
    EXPECT_TRUE(SaveAttachmentPart(*m, 1, home.file("dl"), true, &path, ctx()));
    // Unpacking can produce many files, so the path argument is left as it was; it is set only
    // when a single file is saved, as with pack.zip below.
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(filesUnder(home.file("dl")), QStringList({"a.txt", "b.txt"}));
    EXPECT_EQ(home.read("dl/b.txt"), "B");
    // Searches the whole profile folder, since an entry could also have escaped into temp/ or
    // beside dl/.
    for (const QString& f : filesUnder(home.path()))
        EXPECT_FALSE(f.contains("evil") || f.contains("abs")) << f.toStdString();
    // Saving it again keeps the first files and the zip kept in temp.
    EXPECT_TRUE(SaveAttachmentPart(*m, 1, home.file("dl"), true, &path, ctx()));
    EXPECT_EQ(filesUnder(home.file("dl")), QStringList({"a.txt", "a0.txt", "b.txt", "b0.txt"}));
    // Without unzipping the zip itself is saved.
    EXPECT_TRUE(SaveAttachmentPart(*m, 1, home.file("raw"), false, &path, ctx()));
    EXPECT_EQ(QFileInfo(path).fileName(), "pack.zip");
    EXPECT_EQ(home.read("raw/pack.zip"), zip);
}

// A zip attachment that unpacks past the bounds: the files unpacked whole are saved, the first
// one that was not is reported with message text 8.
TEST_F(RenderTest, ZipAttachmentStopsAtTheUnpackBounds)
{
    const QByteArray zip = MakeZip(home.file("big.zip"), {
        {"one.txt", QByteArray(60000, 'a')}, {"two.txt", QByteArray(60000, 'b')}, {"three.txt", QByteArray(60000, 'c')}});
    QFile::remove(home.file("big.zip"));
    const auto m = MailModel::parse(MailWithZip(zip));
    RenderContext c = ctx();
    // one.txt uses 60000 of the 100000 bytes. two.txt would bring the total to 120000, so it is
    // dropped whole and reported, and nothing of three.txt appears either.
    c.unzipLimits.maxTotalBytes = 100000;
    EXPECT_FALSE(SaveAttachmentPart(*m, 1, home.file("dl"), true, nullptr, c));
    EXPECT_EQ(filesUnder(home.file("dl")), QStringList({"one.txt"}));
    EXPECT_EQ(home.read("dl/one.txt"), QByteArray(60000, 'a'));
    EXPECT_EQ(prompt.texts, QStringList({"Could not save " + QDir::toNativeSeparators(QDir::cleanPath(home.file("dl")) + "/two.txt")}));
}

TEST_F(RenderTest, FailedCopiesAndSavesAreReported)
{
    home.write("src.txt", "x");
    // A file standing where the folder must go makes the save fail whatever rights the test runs
    // with, which permission bits would not do for root.
    home.write("blocker", "a file where a folder should be");
    QStringList files = {home.file("src.txt")};
    EXPECT_FALSE(MoveFilesToFolder(files, home.file("blocker"), ctx()));
    ASSERT_EQ(prompt.texts.size(), 1);
    EXPECT_TRUE(prompt.texts[0].startsWith("Could not save ")) << prompt.texts[0].toStdString();
    // After a failure the list still names the sources. After a success, below, it holds the new
    // paths, while the source file itself remains: the files are copied.
    EXPECT_EQ(files, QStringList({home.file("src.txt")}));

    files = {home.file("src.txt")};
    EXPECT_TRUE(MoveFilesToFolder(files, home.file("copies"), ctx()));
    EXPECT_EQ(files, QStringList({QDir::cleanPath(home.file("copies")) + "/src.txt"}));
    EXPECT_TRUE(QFile::exists(home.file("src.txt")));

    const auto m = MailModel::parse(fixture("attachment_names.eml"));
    QString path;
    RenderContext c = ctx();
    c.messageText8 = "Nicht gespeichert: ";
    EXPECT_FALSE(SaveAttachmentPart(*m, 1, home.file("blocker"), false, &path, c));
    EXPECT_TRUE(prompt.texts.last().startsWith("Nicht gespeichert: "));
}

TEST_F(RenderTest, MalformedMailRendersWhatCanBeRead)
{
    // Opens 1000 multiparts inside each other and closes none. The parser must cope with the depth
    // and still find the text at the bottom.
    QByteArray deep;
    for (int i = 0; i < 1000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
            + QByteArray::number(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    EXPECT_FALSE(RenderMail(deep, TMailFile(), "Mail.html", 0, nullptr, ctx()));
    EXPECT_TRUE(rtfText().contains("innermost"));

    // Combines an encoded subject of 100000 characters, a charset nobody knows and base64 followed
    // by characters outside its alphabet. The valid part still decodes to <b>ok</b>.
    const QByteArray big = "Subject: =?utf-8?q?" + QByteArray(100000, 'x') + "?=\r\nContent-Type: text/html; "
        "charset=nonsense-charset\r\nContent-Transfer-Encoding: base64\r\n\r\nPGI+b2s8L2I+!!!\r\n";
    EXPECT_TRUE(RenderMail(big, TMailFile(), "Mail.html", 0, nullptr, ctx()));
    EXPECT_TRUE(home.read("Mail.html").contains("<b>ok</b>"));

    // The declared boundary never occurs in the body, so the HTML after "--other" is not found as
    // a part and the result is false.
    const QByteArray broken = "Content-Type: multipart/related; boundary=\"nope\"\r\n\r\n"
        "--other\r\nContent-Type: text/html\r\n\r\n<p>lost boundary</p>\r\n";
    EXPECT_FALSE(RenderMail(broken, TMailFile(), "Mail.html", 0, nullptr, ctx()));
    // Ends inside a tag and holds a character number above the last Unicode code point, 1114111.
    // Only the return value is checked, as the point is to get through the input.
    EXPECT_TRUE(RenderMail("Content-Type: text/html\r\n\r\n<scr<!--<a href=\"&&&&&#99999999;", TMailFile(),
                           "Mail.html", 0, nullptr, ctx()));
    EXPECT_EQ(GetMailDisplayText(""), "");
    EXPECT_FALSE(RenderMail("", TMailFile(), "Mail.html", 0, nullptr, ctx()));
    // An empty mail still replaces the previous Mail.html, leaving nothing but the UTF-16
    // byte-order mark.
    EXPECT_EQ(home.read("Mail.html"), "\xFF\xFE");
}

TEST(RenderRules, RemoveDotStuffingAndStripHtml)
{
    // One dot is taken from the start of each line and no more: "..." becomes "..", while the dot
    // at the end of "b." stays. The last line counts even without a line end.
    EXPECT_EQ(RemoveDotStuffing("..a\r\n...\r\nb.\r\n..\r\n.x"), ".a\r\n..\r\nb.\r\n.\r\nx");
    // Title, style, script and comment vanish together with their content, <br> becomes a line
    // break, and an unknown entity is kept as typed.
    EXPECT_EQ(StripHtml("<html><head><title>T</title><style>p{}</style></head><body>a<br>b&lt;&#233;&#x20AC;"
                        "&bogus;<script>x()</script><!-- c --></body>"),
              U8("a\r\nb<é€&bogus;"));
    // A head that is never closed must not swallow the rest of the text.
    EXPECT_EQ(StripHtml("<head>no end <b>x</b>"), "no end x");
}

TEST_F(RenderTest, InlineHtmlAttachmentAndSinglePartHtml)
{
    const QByteArray src = fixture("inline_html.eml");
    EXPECT_TRUE(RenderMail(src, TMailFile(), "Mail.html", 0, nullptr, ctx()));
    EXPECT_EQ(home.read("Mail.html"), "\xEF\xBB\xBF<p>" + U8("Привет").toUtf8() + "</p>\r\n");
    EXPECT_EQ(rtfText(), U8("Привет\r\n"));
    EXPECT_EQ(GetMailDisplayText(src), U8("<p>Привет</p>\r\n"));

    // A single-part HTML message whose declaration matches: byte for byte, also as display text.
    const QByteArray single = "Content-Type: text/html; charset=utf-8\r\n\r\n"
                              "<meta charset=utf-8><p>\xC3\xA9</p>\r\n";
    EXPECT_TRUE(RenderMail(single, TMailFile(), "Mail.html", 0, nullptr, ctx()));
    EXPECT_EQ(home.read("Mail.html"), "<meta charset=utf-8><p>\xC3\xA9</p>\r\n");
    EXPECT_EQ(rtfText(), U8("é\r\n"));
    // The display text of this mail goes through the ANSI conversion, so the expected value is
    // computed by the same function. Mail.rtf, checked above, is decoded by the declared utf-8
    // instead.
    EXPECT_EQ(GetMailDisplayText(single), AnsiToUnicode("<meta charset=utf-8><p>\xC3\xA9</p>\r\n"));
}

TEST_F(RenderTest, StoredMailIsReadFromTheStore)
{
    // Declared before the store, which receives it by reference, so it is destroyed after the
    // store.
    ProgramLocks locks;
    MailStore store(home.path(), "secret", locks);
    ASSERT_TRUE(store.Open());
    // Stored dot-stuffed, as received: the line "..x" is the mail's ".x".
    const QByteArray mail = "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\r\n..x\r\n";
    TMailFile record;
    // Appending fills the record, and the calls below find the mail in the store through it.
    ASSERT_TRUE(store.AppendStreamToMailDat(record, mail));
    EXPECT_EQ(GetMailDisplayText(store, record), U8("При\r\n.x\r\n"));
    EXPECT_FALSE(RenderMail(store, record, "Mail.html", 0, nullptr, ctx()));
    EXPECT_EQ(rtfText(), U8("При\r\n.x\r\n"));

    const QByteArray withFile = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"z\"\r\n\r\n"
        "--z\r\nContent-Type: text/plain\r\n\r\nsee\r\n--z\r\nContent-Type: text/plain; name=\"n.txt\"\r\n"
        "Content-Disposition: attachment\r\n\r\n..dots\r\n--z--\r\n";
    TMailFile second;
    ASSERT_TRUE(store.AppendStreamToMailDat(second, withFile));
    QString path;
    EXPECT_TRUE(SaveMailAttachment(store, second, home.file("att"), "n.txt", &path, ctx()));
    // The stuffed dot is removed, and there is no line end: in MIME the line break before a
    // boundary belongs to the boundary.
    EXPECT_EQ(home.read("att/n.txt"), ".dots");
    QStringList all;
    EXPECT_TRUE(SaveAllMailAttachments(store, second, home.file("att"), &all, ctx()));
    // The earlier save left n.txt in the folder, so this copy is numbered. The text part "see" is
    // not counted as an attachment.
    EXPECT_EQ(all, QStringList({QDir::cleanPath(home.file("att")) + "/n0.txt"}));

    // A damaged record renders as an empty mail.
    TMailFile damaged = second;
    // A count of 1073741824 chunks cannot be true of a mail this short, so reading the record has
    // to fail.
    damaged.LightChunks = 1 << 30;
    EXPECT_FALSE(RenderMail(store, damaged, "Mail.html", 0, nullptr, ctx()));
    EXPECT_EQ(home.read("Mail.html"), "\xFF\xFE");
}
