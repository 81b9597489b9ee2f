// The new-mail sound through Qt Multimedia: a file the machine cannot play switches the sound
// off quietly, and another file taken later is tried again.
#include "platform/system_desktop.h"
#include "support/test_paths.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTest>
#include <gtest/gtest.h>

using namespace vexo;

namespace {

// A tenth of a second of silence: 8 kHz, mono, 8 bits.
QByteArray SilentWav()
{
    const quint32 samples = 800;
    QByteArray w;
    const auto u32 = [&w](quint32 v) { for (int i = 0; i < 4; ++i) w.append(char(v >> (8 * i))); };
    const auto u16 = [&w](quint16 v) { w.append(char(v)); w.append(char(v >> 8)); };
    w += "RIFF";
    u32(36 + samples);
    w += "WAVEfmt ";
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(8000);  // samples a second
    u32(8000);  // bytes a second
    u16(1);     // block
    u16(8);     // bits
    w += "data";
    u32(samples);
    w += QByteArray(int(samples), char(0x80));
    return w;
}

}  // namespace

TEST(SystemSoundPlayer, AFileTheMachineCannotPlayTurnsTheSoundOffAndNothingElse)
{
    // As the program block chooses it; the test program has not loaded a media backend yet.
    PrepareSoundBackend();
    test::ScratchHome home;
    home.write(QStringLiteral("sound.mid"), QByteArray("not a sound at all", 18));
    SystemSoundPlayer player;
    EXPECT_FALSE(player.open(home.file(QStringLiteral("missing.mid"))));
    EXPECT_FALSE(player.playable());
    ASSERT_TRUE(player.open(home.file(QStringLiteral("sound.mid"))));
    EXPECT_TRUE(player.playable());
    player.play();
    QElapsedTimer clock;
    clock.start();
    while (player.playable() && clock.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_FALSE(player.playable());
    // Further plays and stops do nothing and fail nothing.
    player.play();
    player.stop();
    // Another file is tried again (and a sound without a sound device to play it on fails
    // quietly as well).
    home.write(QStringLiteral("other.wav"), SilentWav());
    ASSERT_TRUE(player.open(home.file(QStringLiteral("other.wav"))));
    EXPECT_TRUE(player.playable());
    player.play();
    QTest::qWait(500);
    if (QMediaDevices::defaultAudioOutput().isNull())
        EXPECT_FALSE(player.playable());
    player.close();
    EXPECT_FALSE(player.playable());
}
