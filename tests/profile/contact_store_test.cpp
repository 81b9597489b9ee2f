/*
 * Works on the contact file, a row of 815-byte records whose field texts are scrambled with the
 * program password, or with a fixed default key when that is empty. Tests write through the store,
 * then read the raw file, patch bytes in it or open a second store to see what is on disk.
 * Deleting and rekeying rewrite the records and must carry the reserved bytes along. A rekey
 * depends on order: the password is set before the walk to it, and cleared after the walk back.
 */
#include "core/base/scramblers.h"
#include "core/profile/contact_store.h"
#include "support/test_paths.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

ContactRecord Contact(const QByteArray& name, const QByteArray& mail = "ann@x.org")
{
    ContactRecord r;
    r.setField(ContactField::Name, name);
    r.setField(ContactField::Mail, mail);
    r.setField(ContactField::Note, "n");
    r.setField(ContactField::Category, "Business");
    return r;
}

qint64 FileSize(const QString& path) { return QFileInfo(path).size(); }

}  // namespace

TEST(ContactStore, RecordLayoutAndScrambling)
{
    // A field is one length byte plus its capacity, so 50-byte fields lie 51 apart and the
    // 100-byte note at 510 takes 101. The last field starts at 611 and ends at 662, where 153
    // reserved bytes fill the record up to 815.
    const int offsets[] = {0, 51, 102, 153, 204, 255, 306, 357, 408, 459, 510, 611};
    for (int i = 0; i < int(ContactField::Count); ++i)
        EXPECT_EQ(ContactFieldOffset(ContactField(i)), offsets[i]);

    test::ScratchHome home;
    ContactStore store(home.path(), QByteArray());
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(FileSize(store.filePath()), 0);
    ASSERT_TRUE(store.FindAndOverwrite(Contact("Ann")));
    const QByteArray bytes = home.read("Contact.dat");
    ASSERT_EQ(bytes.size(), 815);
    const QByteArray key = GetFixedKeys().defaultContact;
    // The length byte is stored in clear. The scrambled text after it is as long as the plain
    // text, so lengths can be checked without the key.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes.mid(1, 3), EncryptText(key, "Ann"));
    EXPECT_NE(bytes.mid(1, 3), "Ann");  // never stored in clear, also without a password
    EXPECT_EQ(bytes[51], 9);
    EXPECT_EQ(bytes.mid(52, 9), EncryptText(key, "ann@x.org"));
    EXPECT_EQ(bytes[510], 1);
    EXPECT_EQ(bytes.mid(662), QByteArray(153, '\0'));

    QList<ContactRecord> all;
    ASSERT_TRUE(store.Walk(all));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].name(), "Ann");
    EXPECT_EQ(all[0].field(ContactField::Category), "Business");
}

TEST(ContactStore, CapacitiesAndDamagedLengths)
{
    ContactRecord r;
    // Setting a field cuts the value to the capacity: 60 bytes become 50 and 120 become 100, while
    // 50 just fit.
    r.setField(ContactField::Name, QByteArray(60, 'n'));
    r.setField(ContactField::Note, QByteArray(120, 'x'));
    r.setField(ContactField::Mail, QByteArray(50, 'm'));
    EXPECT_EQ(r.name(), QByteArray(50, 'n'));
    EXPECT_EQ(r.field(ContactField::Note), QByteArray(100, 'x'));
    EXPECT_EQ(r.field(ContactField::Mail), QByteArray(50, 'm'));

    QByteArray raw(815, 'a');
    // A stored length of 200 is more than the 50 bytes the field has, so it must be capped or the
    // name would run into the next fields. Where char is signed this byte is negative, so it has
    // to be read as unsigned.
    raw[0] = char(200);
    EXPECT_EQ(ContactRecord(raw).name().size(), 50);

    // Bytes outside 32..127 pass the scrambler unchanged.
    ContactRecord high;
    high.setField(ContactField::City, "\xE4\xF6\xFC");
    EXPECT_EQ(EncodeContactRecord(high, "pw").field(ContactField::City), "\xE4\xF6\xFC");
}

TEST(ContactStore, TrailingPartialRecordAndAppend)
{
    test::ScratchHome home;
    {
        ContactStore store(home.path(), QByteArray());
        ASSERT_TRUE(store.Open());
        for (const char* n : {"A", "B", "C"})
            ASSERT_TRUE(store.FindAndOverwrite(Contact(n)));
    }
    QFile f(home.file("Contact.dat"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Three records take 2445 bytes. With ten stray ones the size is 2455, which still holds three
    // whole records.
    f.write(QByteArray(10, 'z'));
    f.close();

    ContactStore store(home.path(), QByteArray());
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(store.recordCount(), 3);
    bool clash = true;
    ASSERT_TRUE(store.AppendUnlessNamed(Contact("D"), &clash));
    EXPECT_FALSE(clash);
    // The new record goes to 3 * 815 = 2445, over the stray bytes, so the file ends at 3260 and
    // not at 3270.
    EXPECT_EQ(FileSize(store.filePath()), 815 * 4);
    // A name already taken is not a failure: the call returns true, sets the flag and adds
    // nothing.
    ASSERT_TRUE(store.AppendUnlessNamed(Contact("B"), &clash));
    EXPECT_TRUE(clash);
    EXPECT_EQ(store.recordCount(), 4);
}

TEST(ContactStore, OverwriteFirstOfTwoAndDeleteEveryNamedRecord)
{
    test::ScratchHome home;
    ContactStore store(home.path(), "pw");
    ASSERT_TRUE(store.Open());
    // WriteRecord places a record by index, which lets the test set up two records with the same
    // name. FindAndOverwrite would replace the first Ann instead.
    ASSERT_TRUE(store.WriteRecord(0, Contact("Ann", "first@x.org")));
    ASSERT_TRUE(store.WriteRecord(1, Contact("Bob")));
    ASSERT_TRUE(store.WriteRecord(2, Contact("Ann", "second@x.org")));
    // Reserved bytes of record 0 survive an overwrite.
    QFile f(store.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Offset 700 lies in the reserved part of record 0, 662 to 814. The record passed to the
    // overwrite has zeros there, so the old bytes must be taken from the file.
    f.seek(700);
    f.write("RES");
    f.close();

    int at = -1;
    ASSERT_TRUE(store.FindAndOverwrite(Contact("Ann", "new@x.org"), &at));
    EXPECT_EQ(at, 0);
    ContactRecord read;
    ASSERT_TRUE(store.ReadRecord(0, read));
    EXPECT_EQ(read.field(ContactField::Mail), "new@x.org");
    ContactRecord third;
    ASSERT_TRUE(store.ReadRecord(2, third));
    EXPECT_EQ(third.field(ContactField::Mail), "second@x.org");

    EXPECT_EQ(home.read("Contact.dat").mid(700, 3), "RES");
    EXPECT_EQ(home.read("Contact.dat").mid(815 + 700, 3), QByteArray(3, '\0'));  // new records carry zeros

    // Both Ann records go, and Bob moves from index 1 or later to 0, so an index kept from before
    // a delete is no longer valid.
    ASSERT_TRUE(store.DeleteByNames({"Ann"}));
    EXPECT_FALSE(QFile::exists(home.file("temp.dat")));
    EXPECT_EQ(store.recordCount(), 1);
    ASSERT_TRUE(store.ReadRecord(0, read));
    EXPECT_EQ(read.name(), "Bob");
    ASSERT_TRUE(store.DeleteByNames({"Bob"}));
    EXPECT_EQ(FileSize(store.filePath()), 0);
    ASSERT_TRUE(store.FindAndOverwrite(Contact("Cy")));  // still open and usable
    EXPECT_EQ(store.recordCount(), 1);
}

TEST(ContactStore, ReservedBytesCarriedThroughRewrites)
{
    test::ScratchHome home;
    ContactStore store(home.path(), QByteArray());
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.FindAndOverwrite(Contact("Ann")));
    ASSERT_TRUE(store.FindAndOverwrite(Contact("Bob")));
    QFile f(store.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The marks go to the first reserved bytes of record 1 and to its last three, so a copy that
    // stops short at either end is noticed.
    f.seek(815 + 662);
    f.write("keep me");
    f.seek(815 + 812);
    f.write("\x01\x02\x03", 3);
    f.close();
    // Deleting Ann moves Bob to the front, so the marks are looked for below without the 815 added
    // here. Delete and rekey are separate rewrites, and both have to keep them.
    ASSERT_TRUE(store.DeleteByNames({"Ann"}));
    store.setProgramPassword("pw");
    ASSERT_TRUE(store.RekeyContactsToPassword());
    const QByteArray bytes = home.read("Contact.dat");
    ASSERT_EQ(bytes.size(), 815);
    EXPECT_EQ(bytes.mid(662, 7), "keep me");
    EXPECT_EQ(bytes.mid(812, 3), QByteArray("\x01\x02\x03", 3));
}

TEST(ContactStore, RekeyRoundTrip)
{
    test::ScratchHome home;
    ContactStore store(home.path(), QByteArray());
    ASSERT_TRUE(store.Open());
    ContactRecord r = Contact("Ann");
    // The literal is split because a hex escape takes in the hex digits that follow, and the 2
    // would become part of it.
    r.setField(ContactField::Phone, QByteArray("1\x7F" "2"));
    ASSERT_TRUE(store.FindAndOverwrite(r));
    ASSERT_TRUE(store.FindAndOverwrite(Contact("Bob")));
    const QByteArray original = home.read("Contact.dat");

    // Setting a first password: only the walk to the password.
    store.setProgramPassword("pw");
    ASSERT_TRUE(store.RekeyContactsToPassword());
    QList<ContactRecord> all;
    ASSERT_TRUE(store.Walk(all));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].name(), "Ann");
    EXPECT_EQ(all[1].field(ContactField::Mail), "ann@x.org");
    ContactStore withDefault(home.path(), QByteArray());
    ASSERT_TRUE(withDefault.Open());
    // A store with the wrong key still walks the records and returns true; the names are merely
    // garbled. A wrong password therefore does not show up as an error here.
    ASSERT_TRUE(withDefault.Walk(all));
    EXPECT_NE(all[0].name(), "Ann");
    withDefault.Close();

    // Removing it again: the stored form comes back, byte 127 as a blank.
    ASSERT_TRUE(store.RekeyContactsToDefault());
    store.setProgramPassword(QByteArray());
    ASSERT_TRUE(store.Walk(all));
    EXPECT_EQ(all[0].field(ContactField::Phone), "1 2");
    const QByteArray back = home.read("Contact.dat");
    EXPECT_EQ(back.size(), original.size());
    ContactStore fresh(home.path(), QByteArray());
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.Walk(all));
    // Bob's record, which starts at 815, has no byte 127, so after both rekeys it must decode to
    // exactly what it was at first.
    EXPECT_EQ(all[1].bytes(), DecodeContactRecord(ContactRecord(original.mid(815)), GetFixedKeys().defaultContact).bytes());
}

TEST(ContactStore, MissingFileRecoveredFromTempAtOpen)
{
    test::ScratchHome home;
    {
        ContactStore store(home.path(), QByteArray());
        ASSERT_TRUE(store.Open());
        ASSERT_TRUE(store.FindAndOverwrite(Contact("Ann")));
    }
    // A delete stopped after temp.dat was complete but before it replaced Contact.dat.
    ASSERT_TRUE(QFile::rename(home.file("Contact.dat"), home.file("temp.dat")));
    ContactStore store(home.path(), QByteArray());
    // Open() has to look for temp.dat before it creates an empty Contact.dat, or Ann would be
    // lost.
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(store.recordCount(), 1);
    EXPECT_FALSE(QFile::exists(home.file("temp.dat")));
}
