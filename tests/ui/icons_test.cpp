// The image strips draw every picture from the installed icon theme.
#include "ui/icons/image_strips.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace vexo;

TEST(ImageStrips, EveryIndexWithANameHasAThemeIcon)
{
    InstallIconTheme();
    for (ImageStrip strip : {ImageStrip::ImageList1, ImageStrip::ImageList2, ImageStrip::ImageList3,
                             ImageStrip::ImageList4, ImageStrip::ToolbarImages}) {
        const auto names = StripIconNames(strip);
        for (size_t i = 0; i < names.size(); ++i) {
            if (!*names[i])
                continue;
            EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(names[i]))) << names[i];
            const QPixmap pixmap = StripIcon(strip, int(i)).pixmap(StripIconSize(strip));
            ASSERT_FALSE(pixmap.isNull()) << names[i];
            // Drawn, not an empty square: some pixel is not transparent.
            const QImage image = pixmap.toImage();
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 0;
            EXPECT_TRUE(drawn) << names[i];
        }
    }
    EXPECT_TRUE(StripIcon(ImageStrip::ImageList1, 19).isNull());   // normal priority: no picture
    EXPECT_TRUE(StripIcon(ImageStrip::ImageList4, 99).isNull());
    EXPECT_EQ(StripIconSize(ImageStrip::ImageList2), QSize(24, 24));
    // The button glyphs name existing pictures.
    for (const ButtonGlyph& glyph : ButtonGlyphs())
        EXPECT_FALSE(StripIcon(glyph.strip, glyph.index).isNull()) << glyph.window << "." << glyph.control;
}
