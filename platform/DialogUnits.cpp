/*
 * Converts dialog units to pixels, taking the font's average letter width as 4 horizontal units
 * and its height as 8 vertical ones.
 */
#include "platform/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cmath>

namespace {
int mulDiv(int value, int numerator, int denominator) {
    // Halves round away from zero: 7 units at base 6 give 42 / 4 = 10.5, so 11.
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}
} // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(letters);
    // Adding 26, half of 52, rounds to nearest: a total of 338 gives 7, not 6.
    return {(total + 26) / 52, metrics.height()};
}

QFont dialogFont() {
    QFont font = QGuiApplication::font();
    font.setPointSize(8);
    return font;
}

QRect mapDialogRect(const QRect& du, DialogBaseUnits base) {
    return {mulDiv(du.x(), base.x, 4), mulDiv(du.y(), base.y, 8), mulDiv(du.width(), base.x, 4),
            mulDiv(du.height(), base.y, 8)};
}

QSize mapDialogSize(const QSize& du, DialogBaseUnits base) {
    return {mulDiv(du.width(), base.x, 4), mulDiv(du.height(), base.y, 8)};
}
