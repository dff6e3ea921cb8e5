#pragma once
// The three property pages' dialog templates (148, 149, 152), in dialog units of the dialog font.
// The controls stand in tab order, which on Network Parameters is not the order on screen.

#include "dialogkit/DialogTemplate.h"

const DialogTemplate& GameSetupTemplate();         // 148, "Game Setup"
const DialogTemplate& NetworkParametersTemplate(); // 149, "Network Parameters"
const DialogTemplate& GameOptionsTemplate();       // 152, "Game Options"
