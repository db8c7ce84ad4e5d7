#include "program_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace {

// Sizes the icon theme has no picture for are drawn from the scalable picture, not enlarged from
// a small one: a 512-pixel icon (a high-DPI task switcher) is 512 pixels and has the fine detail
// that an enlarged 256-pixel picture lacks.
TEST(ProgramIconTest, SizesBeyondThePicturesAreDrawnFromTheScalableOne) {
  const QIcon icon = programIcon();
  const QPixmap large = icon.pixmap(QSize(512, 512), 1.0);
  EXPECT_EQ(large.size(), QSize(512, 512));
  const QImage image = large.toImage();
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
  }
  EXPECT_GT(opaque, 512 * 512 / 4) << "hardly anything was drawn";
}

TEST(ProgramIconTest, EachSizeOfTheThemeIsItsOwnPicture) {
  const QIcon icon = programIcon();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QImage drawn = icon.pixmap(QSize(size, size), 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage picture =
        QImage(QStringLiteral(":/icon/%1x%1/apps/io.github.zornivex.Zornivex.png").arg(size))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(drawn, picture) << size;
  }
}

}  // namespace
