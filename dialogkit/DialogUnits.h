#pragma once
// Dialog units: geometry of dialog templates, relative to the font the dialog is shown in.
// One horizontal unit is a quarter of the font's average character width, one vertical unit
// an eighth of its height.

#include <QRect>
#include <QSize>

class QFont;

struct DialogBaseUnits {
    // Average width of "A".."Z" and "a".."z" in pixels, not rounded: a rounded width shrinks
    // every template by up to 7 % at some sizes (DejaVu Sans 9 pt: 7.40 px taken as 7), enough
    // to cut labels that just fit.
    double x = 0;
    int y = 0; // font height in pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// The font every dialog, property page and form is laid out in: the desktop's own font at its
// own size, as the platform theme gives it to the application (under GNOME the GTK font). The
// tab bar, the menu bar, the toolbar and the status bar take the same font, so the form grows
// with them and none of them is cut.
QFont dialogFont();

// Converts with rounding to the nearest pixel (a * b / c rounded, not truncated), so that
// controls whose edges touch in dialog units touch on screen.
QRect mapDialogRect(const QRect& dialogUnits, DialogBaseUnits base);
QSize mapDialogSize(const QSize& dialogUnits, DialogBaseUnits base);
