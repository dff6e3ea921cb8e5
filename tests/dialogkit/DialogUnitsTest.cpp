// Dialog units: base units from the font, and conversion that keeps touching edges touching.
#include "dialogkit/DialogUnits.h"

#include <QFont>
#include <QRect>
#include <gtest/gtest.h>

TEST(DialogUnits, ConvertsEdgesWithRounding) {
    const DialogBaseUnits dejaVu{7, 13};
    const struct {
        QRect dialogUnits;
        QRect pixels;
    } cases[] = {
        {{0, 0, 231, 142}, {0, 0, 404, 231}}, // the form at DejaVu Sans 8 pt
        {{7, 7, 43, 12}, {12, 11, 76, 20}},
        {{76, 52, 37, 12}, {133, 85, 65, 19}}, // 84.5 rounds up, as MulDiv does
        {{1, 1, 1, 1}, {2, 2, 2, 1}}, // edges 1.75 -> 2 and 3.5 -> 4: the width follows them
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapDialogRect(c.dialogUnits, dejaVu), c.pixels) << c.dialogUnits.x();
    EXPECT_EQ(mapDialogSize({231, 142}, dejaVu), QSize(404, 231));
}

TEST(DialogUnits, AverageWidthIsNotRounded) {
    // DejaVu Sans 9 pt: 7.40 px on average. A width rounded to 7 would give the 65-unit label
    // "Packets Per Second" 114 px, too few for its 116.
    const DialogBaseUnits base{7.40, 14};
    EXPECT_EQ(mapDialogRect({7, 50, 65, 12}, base), QRect(13, 88, 120, 21));
    EXPECT_EQ(mapDialogSize({231, 142}, base), QSize(427, 249));
}

TEST(DialogUnits, RectanglesThatTouchInDialogUnitsTouchOnScreen) {
    // The About box's tab strip (7, 44, 254, 14) sits right on its text box (7, 58, 254, 62).
    for (const DialogBaseUnits base :
         {DialogBaseUnits{7, 13}, DialogBaseUnits{6, 12}, DialogBaseUnits{5, 11},
          DialogBaseUnits{9, 17}, DialogBaseUnits{7.40, 14}}) {
        const QRect strip = mapDialogRect({7, 44, 254, 14}, base);
        const QRect text = mapDialogRect({7, 58, 254, 62}, base);
        EXPECT_EQ(text.top(), strip.bottom() + 1) << base.x << "x" << base.y;
        EXPECT_EQ(text.left(), strip.left());
        EXPECT_EQ(text.width(), strip.width());
    }
}

TEST(DialogUnits, BaseUnitsComeFromTheFontUsed) {
    QFont small = dialogFont();
    QFont large = small;
    large.setPointSize(small.pointSize() * 2);
    const DialogBaseUnits a = dialogBaseUnits(small);
    const DialogBaseUnits b = dialogBaseUnits(large);
    EXPECT_GT(a.x, 0);
    EXPECT_GT(a.y, 0);
    EXPECT_GT(b.x, a.x);
    EXPECT_GT(b.y, a.y);
}
