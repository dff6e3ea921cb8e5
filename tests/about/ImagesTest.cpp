#include "res/Images.h"

#include "res/resource.h"

#include <QIcon>
#include <QPixmap>
#include <gtest/gtest.h>

// The pictures come from a resource file linked through a static library; a lost registration
// shows here as null pixmaps.
TEST(Images, BitmapsHaveTheirExactSizes) {
    const struct {
        int id;
        QSize size;
    } cases[] = {
        {IDR_MAINFRAME, QSize(5 * kToolbarImageSize, kToolbarImageSize)},
        {IDB_SPLASH, QSize(421, 261)},
        {IDB_ABOUT, QSize(48, 48)},
    };
    for (const auto& c : cases) {
        const QPixmap pixmap = LoadBitmap(c.id);
        EXPECT_FALSE(pixmap.isNull()) << c.id;
        EXPECT_EQ(pixmap.size(), c.size) << c.id;
    }
    EXPECT_TRUE(LoadBitmap(IDD_ABOUTBOX).isNull());
}

TEST(Images, AppIconOffersItsThreeSizes) {
    const QIcon icon = LoadAppIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 32, 48}) {
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
        EXPECT_EQ(icon.pixmap(QSize(side, side)).size(), QSize(side, side)) << side;
    }
}

// Each image of the toolbar strip is drawn (not left transparent), so no button shows blank.
TEST(Images, EveryToolbarImageIsDrawn) {
    const QImage strip = LoadBitmap(IDR_MAINFRAME).toImage();
    for (int button = 0; button < 5; ++button) {
        int opaque = 0;
        for (int y = 0; y < kToolbarImageSize; ++y)
            for (int x = 0; x < kToolbarImageSize; ++x)
                if (qAlpha(strip.pixel(button * kToolbarImageSize + x, y)) > 128)
                    ++opaque;
        EXPECT_GT(opaque, 100) << "button " << button;
    }
}
