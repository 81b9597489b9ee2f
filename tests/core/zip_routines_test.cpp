/*
 * Checks naming, packing and unpacking of attachment zips on real files in a scratch folder.
 * ZipAttachments and UnzipToFolder both use their list argument for input and output: the first
 * swaps packed files for the zip, the second swaps zip and target for the files it wrote. The
 * result structs carry what the lists cannot, such as missing or skipped names and the error text.
 * Several tests also look at the disk, since a correct list alone does not show what was written.
 */
#include "core/base/zip_routines.h"

#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;
using vexo::test::FixturePath;
using vexo::test::ScratchHome;

// The first name has no number and the count then starts at 0. A file on disk under the last name
// is what makes the next call move on, so each one is written before asking again. The temp folder
// is made by the call itself.
TEST(ZipRoutines, NewAttachmentZipNameCountsFromZero)
{
    ScratchHome home;
    const QString first = NewAttachmentZipName(home.path());
    EXPECT_EQ(first, home.file("temp/VexoMail_Attachments.zip"));
    EXPECT_TRUE(QFileInfo(home.file("temp")).isDir());
    home.write("temp/VexoMail_Attachments.zip", "x");
    EXPECT_EQ(NewAttachmentZipName(home.path()), home.file("temp/VexoMail_Attachments0.zip"));
    home.write("temp/VexoMail_Attachments0.zip", "x");
    // A slash at the end of the folder does not end up doubled in the name.
    EXPECT_EQ(NewAttachmentZipName(home.path() + "/"), home.file("temp/VexoMail_Attachments1.zip"));
}

// Extensions match whatever their case, so .jpg also keeps c.JPG out of the zip. Files kept out
// stay in the list behind the zip, while a file that does not exist leaves the list and is named
// in missing.
TEST(ZipRoutines, ZipAttachmentsPacksAllButListedExtensionsAndRoundTrips)
{
    ScratchHome home;
    home.write("a.txt", "text a");
    home.write("b.jpg", "jpeg b");
    home.write("c.JPG", "jpeg c");
    home.write("other/a.txt", "second a");
    const QString zip = home.file("out.zip");
    QStringList files{home.file("a.txt"), home.file("b.jpg"), home.file("missing.doc"),
                      home.file("c.JPG"), home.file("other/a.txt")};
    const ZipResult r = ZipAttachments(zip, files, {".jpg", ".exe"});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(files, (QStringList{zip, home.file("b.jpg"), home.file("c.JPG")}));
    EXPECT_EQ(r.missing, QStringList{home.file("missing.doc")});

    QStringList list{zip, home.file("unpacked")};
    const UnzipResult u = UnzipToFolder(list);
    ASSERT_TRUE(u.ok) << u.error.toStdString();
    // Both packed files are called a.txt and their folders are not kept, so the second comes out
    // as "a (2).txt" instead of overwriting the first.
    EXPECT_EQ(list, (QStringList{home.file("unpacked/a.txt"), home.file("unpacked/a (2).txt")}));
    EXPECT_EQ(home.read("unpacked/a.txt"), "text a");
    EXPECT_EQ(home.read("unpacked/a (2).txt"), "second a");
}

// Having nothing to pack counts as success. The zip name is then not put in the list, so a caller
// cannot take ok to mean that a zip exists.
TEST(ZipRoutines, ZipAttachmentsWithNothingToPackMakesNoZip)
{
    ScratchHome home;
    home.write("b.jpg", "jpeg b");
    QStringList files{home.file("b.jpg"), home.file("gone.txt")};
    ASSERT_TRUE(ZipAttachments(home.file("out.zip"), files, {".jpg"}).ok);
    EXPECT_EQ(files, QStringList{home.file("b.jpg")});
    EXPECT_FALSE(QFileInfo::exists(home.file("out.zip")));
}

// The zip cannot be created because its folder does not exist. The list has to stay as it was, or
// the caller would lose track of the files it still wants to send.
TEST(ZipRoutines, ZipAttachmentsFailureKeepsTheList)
{
    ScratchHome home;
    home.write("a.txt", "a");
    QStringList files{home.file("a.txt")};
    const ZipResult r = ZipAttachments(home.file("no/such/folder/out.zip"), files, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(files, QStringList{home.file("a.txt")});
}

// A missing zip is no error. The emptied list is what tells the caller that nothing was unpacked.
TEST(ZipRoutines, UnzipToFolderWithAMissingZipCreatesNothing)
{
    ScratchHome home;
    QStringList list{home.file("missing.zip"), home.file("target")};
    EXPECT_TRUE(UnzipToFolder(list).ok);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file("target")));
}

TEST(ZipRoutines, UnzipToFolderStaysInsideTheFolder)
{
    ScratchHome home;
    // The target lies two levels down, so names that climb out with ".." land in box or in the
    // scratch home, where the checks at the end can find them.
    const QString target = home.file("box/target");
    QDir().mkpath(target);
    QDir().mkpath(home.file("outside"));
    home.write("outside/victim.txt", "untouched");
    // Links planted in the target before the extraction must not be followed.
    ASSERT_EQ(::symlink(QFile::encodeName(home.file("outside")).constData(),
                        QFile::encodeName(target + "/pre_link").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(home.file("outside/victim.txt")).constData(),
                        QFile::encodeName(target + "/pre_file_link").constData()), 0);

    QStringList list{FixturePath("core/hostile.zip"), target + "/"};
    const UnzipResult r = UnzipToFolder(list);
    // link_escape is a link in the zip and is skipped, but a later entry lies below that name. It
    // is written into a real folder created in its place, which the check for a symbolic link
    // confirms.
    EXPECT_EQ(list, (QStringList{target + "/ok.txt", target + "/sub/inner.txt", target + "/win/style.txt",
                                 target + "/link_escape/through.txt", target + "/line_break.txt"}));
    EXPECT_EQ(home.read("box/target/ok.txt"), "fine\n");
    EXPECT_EQ(home.read("box/target/win/style.txt"), "style\n");
    EXPECT_TRUE(QFileInfo(target + "/empty_dir").isDir());
    EXPECT_FALSE(QFileInfo(target + "/link_escape").isSymLink());

    // Skipped names are reported as the zip spells them, backslashes included. Backslashes count
    // as separators here, so "..\" is refused just like "../", and so is a name with a drive
    // letter.
    for (const char* name : {"../escape.txt", "/abs_escape.txt", "..\\win_escape.txt", "C:\\drive_escape.txt",
                             "sub/../../escape2.txt", "sub\\..\\..\\win_escape2.txt", "link_escape", "pre_link/planted.txt", "pre_file_link"})
        EXPECT_TRUE(r.skipped.contains(QString::fromLatin1(name))) << name;

    // Nothing appeared anywhere outside the target.
    const QStringList boxFiles = QDir(home.file("box")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(boxFiles, QStringList{"target"});
    EXPECT_EQ(QDir(home.file("outside")).entryList(QDir::Files), QStringList{"victim.txt"});
    EXPECT_EQ(home.read("outside/victim.txt"), "untouched");
    EXPECT_FALSE(QFileInfo::exists("/abs_escape.txt"));
    EXPECT_FALSE(QFileInfo::exists(home.file("escape.txt")));
    EXPECT_FALSE(QFileInfo::exists(home.file("box/escape2.txt")));
}

// A small zip can unpack to far more than it holds: extraction stops at the bounds on the total
// size, the number of entries and the free space, keeps the whole files written so far and names
// the rest as not unpacked.
TEST(ZipRoutines, UnzipStopsAtItsBounds)
{
    ScratchHome home;
    QStringList names;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        // Each file repeats one byte 100,000 times, so half a megabyte packs into less than 10,000
        // bytes.
        home.write("src/" + name, QByteArray(100000, char('a' + i)));
        names << name;
    }
    QStringList files;
    for (const QString& n : names)
        files << home.file("src/" + n);
    const QString zip = home.file("five.zip");
    ASSERT_TRUE(ZipAttachments(zip, files, {}).ok);
    ASSERT_LT(QFileInfo(zip).size(), 10000);

    struct Case {
        const char* what;
        UnzipLimits limits;
        int written;
    };
    UnzipLimits bySize;
    // Two files make 200,000 bytes; the third would bring the total to 300,000, so two are
    // written.
    bySize.maxTotalBytes = 250000;
    UnzipLimits byCount;
    byCount.maxEntries = 3;
    UnzipLimits bySpace;
    // Of the 1,150,000 bytes free, 1,000,000 must stay free. The first file leaves 1,050,000; a
    // second would go below the reserve, so one is written.
    bySpace.freeSpaceReserve = 1000000;
    // A file system with 1,150,000 bytes free before the extraction.
    bySpace.freeBytes = [](const QString& folder) {
        // Counting what is already in the folder lets the free space shrink as files are written,
        // as on a real disk.
        qint64 used = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
            used += f.size();
        return qint64(1000000 + 150000) - used;
    };
    // Only the free space is replaced, so this case does not depend on the disk of the machine
    // running it.
    UnzipLimits unbounded;
    unbounded.freeBytes = [](const QString&) { return qint64(1) << 40; };
    const Case cases[] = {{"total size", bySize, 2}, {"entries", byCount, 3}, {"free space", bySpace, 1},
                          {"within the bounds", unbounded, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = home.file(QStringLiteral("out_%1").arg(QString::fromLatin1(c.what).replace(' ', '_')));
        QStringList list{zip, target};
        const UnzipResult r = UnzipToFolder(list, c.limits);
        // Reaching a bound makes ok false, yet the list still names the files written, so a caller
        // must look at it even after a failure.
        EXPECT_EQ(r.limitReached, c.written < 5);
        EXPECT_EQ(r.ok, c.written == 5);
        QStringList expected;
        for (int i = 0; i < c.written; ++i)
            expected << target + "/" + names[i];
        EXPECT_EQ(list, expected);
        // Only whole files stay in the folder; the rest is reported.
        EXPECT_EQ(QDir(target).entryList(QDir::Files), names.mid(0, c.written));
        for (int i = 0; i < c.written; ++i)
            EXPECT_EQ(QFileInfo(target + "/" + names[i]).size(), 100000);
        // The file at which extraction stopped is reported together with all those after it.
        EXPECT_EQ(r.skipped, names.mid(c.written));
        EXPECT_EQ(r.error.isEmpty(), c.written == 5);
    }

    // The defaults: 16 GiB, 100,000 entries, the file system's own free space.
    const UnzipLimits defaults;
    // The cast comes before the shift because 16 << 30 does not fit into a 32-bit int.
    EXPECT_EQ(defaults.maxTotalBytes, qint64(16) << 30);
    EXPECT_EQ(defaults.maxEntries, 100000);
    EXPECT_GT(defaults.freeSpaceReserve, 0);
    EXPECT_GT(UnzipLimits::SystemFreeBytes(home.path()), 0);
}
