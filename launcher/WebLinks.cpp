/*
 * Looks a menu command's page up in the link table and opens its full address; an id without an
 * entry opens nothing.
 */
#include "launcher/WebLinks.h"

#include "platform/UrlOpener.h"

QString WebLinkAddress(int commandId) {
    const WebLink* link = FindWebLink(commandId);
    if (link == nullptr)
        return {};
    return QString::fromLatin1(kWebSiteBase) + QString::fromLatin1(link->path);
}

void OpenWebLink(int commandId, UrlOpenerService& urls) {
    const QString address = WebLinkAddress(commandId);
    if (!address.isEmpty())
        urls.OpenUrl(address);
}
