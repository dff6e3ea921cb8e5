#pragma once
// The six Help > Internet pages of the game's web site: one table for the menu that shows them,
// the frame that routes their commands and the handler that opens them.

#include <array>

inline constexpr const char* kWebSiteBase = "https://www.varnock3.example";
inline constexpr const char* kWebSiteHost = "www.varnock3.example";

struct WebLink {
    int command;
    const char* caption; // the menu item's text
    const char* path;    // after the base address; the site's home page has none
};

// In the order of the submenu's items.
const std::array<WebLink, 6>& WebLinks();

// The link of that command, or null.
const WebLink* FindWebLink(int command);
