#include "launcher/WebLinks.h"

#include "platform/UrlOpener.h"
#include "res/resource.h"

namespace {

const char* pathOf(int commandId) {
    switch (commandId) {
    case ID_WEB_PYRELOK:
        return "/varnman/pyrelok";
    case ID_WEB_TUTORIAL:
        return "/support/tutorials/multiplayer";
    case ID_WEB_VARNMAN:
        return "/varnman";
    case ID_WEB_FAQ:
        return "/varnman/faq";
    case ID_WEB_BUGS:
        return "/varnman/bugs";
    case ID_WEB_HOME:
        return ""; // the site's home page: the base address alone
    default:
        return nullptr;
    }
}

} // namespace

QString WebLinkAddress(int commandId) {
    const char* path = pathOf(commandId);
    if (path == nullptr)
        return {};
    return QString::fromLatin1(kWebSiteBase) + QString::fromLatin1(path);
}

void OpenWebLink(int commandId, UrlOpenerService& urls) {
    const QString address = WebLinkAddress(commandId);
    if (!address.isEmpty())
        urls.OpenUrl(address);
}
