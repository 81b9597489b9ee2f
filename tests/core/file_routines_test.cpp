/*
 * Runs the file helpers on real files in scratch folders and on plain file names. Written results
 * are mostly read back through the scratch folder's own read, so that a helper does not vouch for
 * itself. Failures are provoked with missing files, a folder used as a file and a missing target
 * folder, and the old target has to survive a failed copy.
 */
#include "core/base/file_routines.h"

#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;
using vexo::test::ScratchHome;

namespace {
// Byte i is (i * 131 + 7) mod 256: 7, 138, 13 and so on. As 131 is odd, 256 neighbouring bytes all
// differ, so a shifted piece shows unless the shift is a multiple of 256.
QByteArray Pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) & 0xFF);
    return data;
}
}  // namespace

TEST(FileRoutines, CopyFileInChunksCopiesEverySizeExactly)
{
    ScratchHome home;
    // The sizes cover an empty file, both sides of 255, twice 255 and large files. From the second
    // round on dst.bin exists already, so replacing it is tested too.
    for (int size : {0, 1, 254, 255, 256, 510, 100000, 1 << 20}) {
        const QByteArray data = Pattern(size);
        home.write("src.bin", data);
        const WriteResult r = CopyFileInChunks(home.file("src.bin"), home.file("dst.bin"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(home.read("dst.bin"), data) << size;
    }
    // No work file is left beside the target.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(FileRoutines, CopyFileInChunksReadsAReadOnlySource)
{
    ScratchHome home;
    home.write("ro.bin", "read only");
    ::chmod(QFile::encodeName(home.file("ro.bin")).constData(), 0400);
    ASSERT_TRUE(CopyFileInChunks(home.file("ro.bin"), home.file("copy.bin")).ok);
    EXPECT_EQ(home.read("copy.bin"), "read only");
}

TEST(FileRoutines, CopyFileInChunksFailureKeepsTheOldTarget)
{
    ScratchHome home;
    home.write("target.dat", "the good old copy");
    const WriteResult missing = CopyFileInChunks(home.file("no-such-file"), home.file("target.dat"));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_EQ(home.read("target.dat"), "the good old copy");

    // A folder as source cannot be read as a file either.
    QDir(home.path()).mkdir("folder");
    EXPECT_FALSE(CopyFileInChunks(home.file("folder"), home.file("target.dat")).ok);
    EXPECT_EQ(home.read("target.dat"), "the good old copy");

    // A target folder that does not exist.
    home.write("src.bin", "x");
    EXPECT_FALSE(CopyFileInChunks(home.file("src.bin"), home.file("nowhere/target.dat")).ok);
    // The two are target.dat and src.bin; the filter leaves out the folder made above.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(FileRoutines, ListFilesRecursiveIsBreadthFirstAndSorted)
{
    ScratchHome home;
    QDir root(home.path());
    root.mkpath("root/s1/s3");
    root.mkpath("root/s2");
    root.mkpath("root/empty");
    home.write("root/b", "");
    home.write("root/a", "");
    home.write("root/s1/b", "");
    home.write("root/s1/s3/c", "");
    home.write("root/s2/d.txt", "");
    const QString base = home.file("root");
    // Level by level: s2/d.txt precedes the deeper s1/s3/c, which a depth-first walk would list
    // earlier. b is written before a, so their order here does not follow creation.
    const QStringList expected{base + "/a", base + "/b", base + "/s1/b", base + "/s2/d.txt", base + "/s1/s3/c"};
    EXPECT_EQ(ListFilesRecursive(base), expected);
    EXPECT_EQ(ListFilesRecursive(base + "/"), expected);
    EXPECT_TRUE(ListFilesRecursive(home.file("missing")).isEmpty());
    // The order stays the same, d.txt loses its extension, and the second b is kept.
    EXPECT_EQ(ListFileBaseNames(base), (QStringList{"a", "b", "b", "d", "c"}));

    // A link back up the tree is not walked into.
    ASSERT_EQ(::symlink(QFile::encodeName(base).constData(), QFile::encodeName(base + "/s2/loop").constData()), 0);
    EXPECT_EQ(ListFilesRecursive(base), expected);
}

TEST(FileRoutines, WholeFileHelpers)
{
    ScratchHome home;
    // The length is given because the text holds a zero byte, where the constructor would
    // otherwise stop.
    const QByteArray bytes("no line end \x00\xFF", 14);
    ASSERT_TRUE(SaveStringToFile(bytes, home.file("f.bin")).ok);
    EXPECT_EQ(home.read("f.bin"), bytes);
    EXPECT_EQ(LoadFileToString(home.file("f.bin")).value_or("?"), bytes);
    EXPECT_EQ(GetFileSizeByName(home.file("f.bin")).value_or(-1), 14);

    QString error;
    EXPECT_FALSE(LoadFileToString(home.file("missing"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(GetFileSizeByName(home.file("missing")).has_value());

    // Saving over an existing file replaces it whole.
    ASSERT_TRUE(SaveStringToFile("short", home.file("f.bin")).ok);
    EXPECT_EQ(home.read("f.bin"), "short");
    EXPECT_FALSE(SaveStringToFile("x", home.file("nowhere/f.bin")).ok);

    auto stream = StringToStream("abc");
    EXPECT_EQ(stream->pos(), 0);
    EXPECT_EQ(stream->readAll(), "abc");

    const QString docs = GetSpecialFolderPath(QStandardPaths::TempLocation);
    EXPECT_TRUE(docs.endsWith('/'));
}

TEST(FileRoutines, CleanAttachmentFileName)
{
    EXPECT_EQ(CleanAttachmentFileName("../../e.txt"), "e.txt");
    EXPECT_EQ(CleanAttachmentFileName("..\\..\\e.txt"), "e.txt");
    EXPECT_EQ(CleanAttachmentFileName("c:evil.txt"), "evil.txt");
    // A name with nothing usable left after the folders are cut off gets a fixed replacement.
    EXPECT_EQ(CleanAttachmentFileName(".."), "unknown.dat");
    EXPECT_EQ(CleanAttachmentFileName("dir/"), "unknown.dat");
    EXPECT_EQ(CleanAttachmentFileName(QString::fromLatin1("a\x01\nb.txt")), "a__b.txt");
    // The letter takes two bytes in UTF-8, so 300 of them make 600 bytes. The limit counts bytes,
    // not characters, and the cut has to spare the extension.
    const QString longName = CleanAttachmentFileName(QString(300, QChar(0x00E9)) + ".txt");
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(".txt"));
}
