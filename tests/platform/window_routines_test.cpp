/*
 * Checks the window helpers against real image files and widgets. A strip is saved as a bitmap and
 * cut into tiles in a caller's list, whose size must match the returned count. File extensions are
 * turned into stable positions in a cache that the caller owns, and a minimised window is brought
 * back.
 */
#include "platform/window_routines.h"

#include "support/test_paths.h"

#include <QBitmap>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vexo;
using vexo::test::ScratchHome;

TEST(WindowRoutines, LoadImageStripCutsWholeTilesWithTheMaskColour)
{
    ScratchHome home;
    QImage strip(100, 16, QImage::Format_RGB32);
    const QRgb magenta = qRgb(255, 0, 255);
    strip.fill(magenta);
    for (int x = 0; x < 16; ++x)
        strip.setPixel(x, 5, qRgb(0, 0, 0));  // a line in the first tile only
    ASSERT_TRUE(strip.save(home.file("IM1.bmp"), "BMP"));

    QList<QPixmap> images{QPixmap(4, 4)};
    // 100 / 16 gives 6 whole tiles; the last 4 columns are dropped. The pixmap already in the list
    // is replaced.
    EXPECT_EQ(LoadImageStrip(images, home.file("IM1.bmp"), 16, 16), 6);
    ASSERT_EQ(images.size(), 6);
    EXPECT_EQ(images[0].size(), QSize(16, 16));
    // The mask colour is transparent, the drawn line is not.
    const QImage mask = images[0].mask().toImage();
    // Row 5 is the drawn line and row 6 is mask colour, so their mask values must differ.
    EXPECT_NE(mask.pixelIndex(3, 5), mask.pixelIndex(3, 6));
    EXPECT_EQ(images[5].mask().toImage().pixelIndex(0, 0), mask.pixelIndex(3, 6));

    // A failed load also empties the list.
    EXPECT_EQ(LoadImageStrip(images, home.file("missing.bmp"), 16, 16), 0);
    EXPECT_TRUE(images.isEmpty());
    home.write("broken.bmp", "not a bitmap");
    EXPECT_EQ(LoadImageStrip(images, home.file("broken.bmp"), 16, 16), 0);
}

TEST(WindowRoutines, FileIconCachePositionIsTheImageIndex)
{
    FileIconCache cache;
    EXPECT_EQ(GetFileIconIndex(cache, "PDF"), 0);
    EXPECT_EQ(GetFileIconIndex(cache, "txt"), 1);
    // Case and a leading dot do not matter, so pdf finds the position PDF received.
    EXPECT_EQ(GetFileIconIndex(cache, "pdf"), 0);
    EXPECT_EQ(GetFileIconIndex(cache, ".TXT"), 1);
    EXPECT_EQ(cache.count(), 2);
    cache.clear();
    EXPECT_EQ(GetFileIconIndex(cache, "txt"), 0);
}

TEST(WindowRoutines, ForceForegroundWindowShowsAndRaises)
{
    QWidget window;
    window.showMinimized();
    ForceForegroundWindow(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    ForceForegroundWindow(nullptr);
}
