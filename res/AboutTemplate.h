#pragma once
// Dialog template 100, the About box, with the saved state of its two custom controls.

#include "dialogkit/DialogTemplate.h"

#include <QFont>
#include <QStringList>

// Caption, size and controls in template (and tab) order; 1000 and 1001 are Custom controls.
const DialogTemplate& aboutTemplate();

// Tab strip 1000's saved tabs, in order; the first is selected when the box opens.
const QStringList& aboutTabCaptions();

// Rich-text box 1001's saved font, Tahoma 8.25 points, regular: the box keeps it whatever font
// the rest of the dialog is shown in (the system substitutes a family it has for Tahoma).
QFont aboutRichTextFont();
