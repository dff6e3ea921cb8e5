#pragma once
// Dialog template 100, the About box, with the saved state of its two custom controls.

#include "dialogkit/DialogTemplate.h"

#include <QStringList>

// Caption, size and controls in template (and tab) order; 1000 and 1001 are Custom controls.
const DialogTemplate& aboutTemplate();

// Tab strip 1000's saved tabs, in order; the first is selected when the box opens.
const QStringList& aboutTabCaptions();
