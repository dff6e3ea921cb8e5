#pragma once
// The tool's pictures, compiled into the binary from res/images (rendered from the SVG sources in
// res/images/src by tools/render-images.sh).

#include <QIcon>
#include <QPixmap>

// Bitmap 128 (the toolbar strip, 110 x 22: New, Open, Save, start the server, About), 140 (the
// splash, 421 x 261) or 154 (the About box's picture, 48 x 48). A null pixmap for any other id.
QPixmap LoadBitmap(int id);

// Icon 128, the main window's icon, at 16, 32 and 48 pixels.
QIcon LoadAppIcon();

// Size of one image of the toolbar strip.
inline constexpr int kToolbarImageSize = 22;
