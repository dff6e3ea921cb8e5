#pragma once
// Opening the six Help > Internet pages of the game's web site (res/WebLinkTable.h).

#include "platform/Services.h"
#include "res/WebLinkTable.h"

#include <QString>

// The full address for a web-link command id (32772..32776, 32778); empty for any other id.
QString WebLinkAddress(int commandId);

// Opens the page of that command; the result is not looked at.
void OpenWebLink(int commandId, UrlOpenerService& urls);
