/*
 * Holds the About box's fixed content: its control layout, tab captions and text font. The layout
 * and the captions are built on the first call and returned by reference, valid until the program
 * ends, while the font is made anew for each caller.
 */
#include "res/AboutTemplate.h"

#include "res/resource.h"

const DialogTemplate& aboutTemplate() {
    // Controls are placed by hand and must fit the 268 by 143 box. The tab strip ends at 44 + 14 =
    // 58, where the text area starts; that ends at 58 + 62 = 120, above the button at 124.
    static const DialogTemplate tmpl{
        IDD_ABOUTBOX,
        QStringLiteral("About PYRELOK32"),
        QSize(268, 143),
        {
            {IDOK_BUTTON, ControlKind::DefPushButton, QRect(211, 124, 50, 14),
             QStringLiteral("OK")},
            {IDC_TABSTRIP, ControlKind::Custom, QRect(7, 44, 254, 14), {}},
            {IDC_RICHTEXT, ControlKind::Custom, QRect(7, 58, 254, 62), {}},
            {IDC_STATIC, ControlKind::CentredLabel, QRect(57, 7, 196, 8),
             QStringLiteral("Varnock Manager for Windows 32 - PYRELOK32")},
            {IDC_STATIC, ControlKind::CentredLabel, QRect(57, 18, 196, 9),
             QStringLiteral("Version V1.0 Beta 02 Build 27 (Released 01/26/99)")},
            {IDC_STATIC, ControlKind::CentredLabel, QRect(57, 28, 196, 10),
             QStringLiteral("Copyright (C) 1998-99 Emberline Group")},
            {IDC_STATIC, ControlKind::Picture, QRect(7, 7, 33, 31), {}, 0, IDB_ABOUT, true},
            {IDC_STATIC, ControlKind::Label, QRect(7, 128, 187, 10),
             QStringLiteral("Varnock 3 is a trademark of Quillmoor Interactive, Inc.")},
        },
    };
    return tmpl;
}

const QStringList& aboutTabCaptions() {
    static const QStringList captions{QStringLiteral("Credits"), QStringLiteral("Images"),
                                      QStringLiteral("Thanks")};
    return captions;
}

QFont aboutRichTextFont() {
    QFont font(QStringLiteral("Tahoma"));
    // The floating-point setter is needed to keep the quarter point.
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}
