#pragma once
// Dialog templates 101 (the editor's form) and 146 (the splash) as data.

#include "dialogkit/DialogTemplate.h"

// The form: no title and no controls; its size fixes the editor area.
const DialogTemplate& FormTemplate();

// The splash: one picture (bitmap 140) at the top-left corner.
const DialogTemplate& SplashTemplate();
