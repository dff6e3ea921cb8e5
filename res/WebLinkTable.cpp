/*
 * Keeps the web pages in a compile-time table and finds a row by its command id with a linear
 * search.
 */
#include "res/WebLinkTable.h"

#include "res/resource.h"

const std::array<WebLink, 6>& WebLinks() {
    static constexpr std::array<WebLink, 6> links{{
        {ID_WEB_PYRELOK, "Pyrelok website", "/varnman/pyrelok"},
        {ID_WEB_TUTORIAL, "Multiplayer Settings Tutorial", "/support/tutorials/multiplayer"},
        {ID_WEB_VARNMAN, "Varnock Manager website", "/varnman"},
        {ID_WEB_FAQ, "Varnock Manager FAQ", "/varnman/faq"},
        {ID_WEB_BUGS, "Varnock Manager - Known Bugs", "/varnman/bugs"},
        {ID_WEB_HOME, kWebSiteHost, ""},
    }};
    return links;
}

// The pointer leads into the static table, so it stays valid and must not be freed.
const WebLink* FindWebLink(int command) {
    for (const WebLink& link : WebLinks()) {
        if (link.command == command)
            return &link;
    }
    return nullptr;
}
