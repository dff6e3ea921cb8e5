/*
 * Converts dialog units to pixels in two steps: dialogBaseUnits measures a font, and the map
 * functions scale by the result.
 */
#include "dialogkit/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cmath>

namespace {
int mulDiv(int value, double numerator, int denominator) {
    // Halves round away from zero; 5 units at a base width of 7.4 are 9.25, so 9.
    return static_cast<int>(std::lround(value * numerator / denominator));
}
} // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(letters);
    return {total / 52.0, metrics.height()};
}

QFont dialogFont() {
    return QGuiApplication::font();
}

QRect mapDialogRect(const QRect& du, DialogBaseUnits base) {
    // The edges are converted, not the sizes, so controls that touch in dialog units touch on
    // the screen too.
    const int left = mulDiv(du.x(), base.x, 4);
    const int top = mulDiv(du.y(), base.y, 8);
    const int right = mulDiv(du.x() + du.width(), base.x, 4);
    const int bottom = mulDiv(du.y() + du.height(), base.y, 8);
    // At a base width of 7.4, x 3 and width 1 give the edges 6 and 7: one pixel, where the width
    // alone would round to 2.
    return {left, top, right - left, bottom - top};
}

QSize mapDialogSize(const QSize& du, DialogBaseUnits base) {
    return {mulDiv(du.width(), base.x, 4), mulDiv(du.height(), base.y, 8)};
}
