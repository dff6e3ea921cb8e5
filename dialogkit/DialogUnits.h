#pragma once
// Dialog units: geometry of dialog templates, relative to the font the dialog is shown in.
// One horizontal unit is a quarter of the font's average character width, one vertical unit
// an eighth of its height.

#include <QRect>
#include <QSize>

class QFont;

struct DialogBaseUnits {
    int x = 0; // average width of "A".."Z" and "a".."z", in pixels, rounded
    int y = 0; // font height in pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// The font every dialog, property page and form is laid out in: the application's font at
// 8 points (the templates ask for 8-point fonts that do not exist here; the family is what
// the font configuration substitutes).
QFont dialogFont();

// Converts with rounding to the nearest pixel (a * b / c rounded, not truncated), so that
// controls whose edges touch in dialog units touch on screen.
QRect mapDialogRect(const QRect& dialogUnits, DialogBaseUnits base);
QSize mapDialogSize(const QSize& dialogUnits, DialogBaseUnits base);
