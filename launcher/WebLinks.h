#pragma once
// The six Help > Internet pages of the game's web site.

#include "platform/Services.h"

#include <QString>

inline constexpr const char* kWebSiteBase = "https://www.varnock3.example";
inline constexpr const char* kWebSiteHost = "www.varnock3.example";

// The full address for a web-link command id (32772..32776, 32778); empty for any other id.
QString WebLinkAddress(int commandId);

// Opens the page of that command; the result is not looked at.
void OpenWebLink(int commandId, UrlOpenerService& urls);
