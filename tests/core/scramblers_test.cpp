/*
 * Checks two reversible byte scramblers and the shared store of fixed keys. EncryptText and
 * DecryptText get their key from the caller, while ScrambleSetting takes its key from the store.
 * The store outlives a single test, so a test that replaces the keys puts the saved ones back at
 * its end.
 */
#include "core/base/scramblers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vexo;

// Bytes from 32 to 126 shift within a ring of 95 values. For key B and text a: (97 - 32) + (66 -
// 32) = 99, 99 mod 95 = 4, and 4 + 32 = 36, which is "$". Other bytes pass through but still use
// up a key position, so the b after CR LF meets the fourth key byte.
TEST(Scramblers, EncryptTextVectors)
{
    struct Case { QByteArray key, plain, scrambled; };
    const Case cases[] = {
        {"B", "a", "$"},
        {"pass", "Hello, World!", QByteArray("\x39\x47\x60\x60\x60\x6D\x73\x4B\x60\x54\x60\x58\x71")},
        {"pass", "a\r\nb", "R\r\nV"},                  // the key position counts every byte
        {" ", "xyz", "xyz"},                           // key byte 32 shifts by nothing
        {"\x7F", "xyz", "xyz"},                        // key byte 127 shifts by 95
        {"\xC8", "A", "+"},                            // key byte above 127
        {"pass", "\xC3\xA9z", QByteArray("\xC3\xA9") + EncryptText("ss", "zz").right(1)},
        {"", "text", "text"},
        {"key", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncryptText(c.key, c.plain), c.scrambled) << c.plain.toStdString();
        if (c.plain.indexOf('\x7F') < 0) {
            EXPECT_EQ(DecryptText(c.key, c.scrambled), c.plain) << c.plain.toStdString();
        }
    }
}

// Byte 127 lies 95 above the blank, a full turn of the ring, so both scramble to the same byte and
// the way back can give only one of them.
TEST(Scramblers, Byte127ComesBackAsBlank)
{
    EXPECT_EQ(EncryptText("K", "\x7F"), EncryptText("K", " "));
    EXPECT_EQ(DecryptText("K", EncryptText("K", "\x7F")), " ");
}

TEST(Scramblers, RoundTripOverAllBytes)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The third key mixes bytes below 32 and above 127, where signed arithmetic on char would give
    // other shifts.
    const QByteArray keys[] = {"a", "pass", "\x01\xFF\x80 ~", "Programm-Passw\xC3\xB6rt"};
    for (const QByteArray& key : keys) {
        QByteArray expected = all;
        expected[127] = ' ';
        const QByteArray enc = EncryptText(key, all);
        for (int i = 0; i < 256; ++i) {
            const unsigned char c = static_cast<unsigned char>(enc[i]);
            if (i >= 32 && i <= 127) {
                EXPECT_TRUE(c >= 32 && c <= 126);
            } else {
                EXPECT_EQ(c, i);
            }
        }
        EXPECT_EQ(DecryptText(key, enc), expected);
    }
}

// The % of C++ keeps the sign, so -1 % 95 is -1. Undoing a shift needs 0 to 94: "$" under key B
// gives 4 - 34 = -30, which must become 65, the place of "a".
TEST(Scramblers, PositiveMod)
{
    EXPECT_EQ(PositiveMod(-1, 95), 94);
    EXPECT_EQ(PositiveMod(-190, 95), 0);
    EXPECT_EQ(PositiveMod(96, 95), 1);
}

TEST(Scramblers, ScrambleSettingRoundTripAndControlBytes)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(UnscrambleSetting(ScrambleSetting(all)), all);
    EXPECT_TRUE(ScrambleSetting("").isEmpty());

    FixedKeys saved = GetFixedKeys();
    FixedKeys k = saved;
    k.proxySetting = "abcdefghijklmnopq";
    SetFixedKeys(k);
    // Here whole bytes are added modulo 256: "s" 0x73 plus "a" 0x61 is 0xD4. In the next check
    // 0x9F plus 0x61 is 0x100 and leaves a zero byte, so results need their length and cannot be
    // handled as C strings.
    EXPECT_EQ(ScrambleSetting("secret"), QByteArray("\xD4\xC7\xC6\xD6\xCA\xDA"));
    EXPECT_EQ(ScrambleSetting("\x9F"), QByteArray(1, '\0'));
    SetFixedKeys(saved);
}

// The fixed keys are read by worker threads while a setting may replace them: a reader gets a
// copy that a later replacement leaves as it was, and readers and a writer may run at once.
TEST(Scramblers, FixedKeysAreReadAsCopiesWhileReplaced)
{
    const FixedKeys saved = GetFixedKeys();
    // The reference keeps a returned copy alive. If GetFixedKeys handed out a reference to the
    // store instead, the replacement below would show through it.
    const auto& seen = GetFixedKeys();
    FixedKeys other = saved;
    other.accountLogin = "another key";
    SetFixedKeys(other);
    EXPECT_EQ(seen.accountLogin, saved.accountLogin) << "the copy taken before stays";
    EXPECT_EQ(GetFixedKeys().accountLogin, "another key");

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            SetFixedKeys(i % 2 ? other : saved);
        done = true;
    });
    int wrong = 0;
    while (!done.load()) {
        const QByteArray key = GetFixedKeys().accountLogin;
        // Both values are legitimate at any moment; only a mixture of the two counts as wrong.
        wrong += key != saved.accountLogin && key != other.accountLogin;
    }
    // The writer ends with the other keys (i = 1999 is odd), so the saved ones are put back only
    // after it has finished.
    writer.join();
    EXPECT_EQ(wrong, 0);
    SetFixedKeys(saved);
}
