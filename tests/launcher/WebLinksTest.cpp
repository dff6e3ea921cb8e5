/*
 * Checks the table that ties menu commands to web pages, both through the lookup and through the
 * opener, which is a fake that records addresses instead of starting a browser.
 */
#include "launcher/WebLinks.h"

#include "res/resource.h"
#include "tests/support/Fakes.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(WebLinks, EachCommandOpensItsPageOnce) {
    const struct {
        int commandId;
        const char* address;
    } cases[] = {
        {ID_WEB_PYRELOK, "https://www.varnock3.example/varnman/pyrelok"},
        {ID_WEB_TUTORIAL, "https://www.varnock3.example/support/tutorials/multiplayer"},
        {ID_WEB_VARNMAN, "https://www.varnock3.example/varnman"},
        {ID_WEB_FAQ, "https://www.varnock3.example/varnman/faq"},
        {ID_WEB_BUGS, "https://www.varnock3.example/varnman/bugs"},
        // The home page: the base address alone, no trailing slash.
        {ID_WEB_HOME, "https://www.varnock3.example"},
    };
    for (const auto& c : cases) {
        FakeUrlOpener urls;
        OpenWebLink(c.commandId, urls);
        // Comparing the whole list also catches a page opened twice.
        EXPECT_EQ(urls.urls, (std::vector<QString>{QString::fromLatin1(c.address)})) << c.commandId;
        EXPECT_EQ(WebLinkAddress(c.commandId), QString::fromLatin1(c.address));
    }
}

TEST(WebLinks, OtherCommandsOpenNothing) {
    // An unknown command gives an empty address, and the opener must then not be called at all,
    // not even with that empty address.
    for (const int commandId : {ID_RUN_SERVER, ID_FILE_RUN, 0, 32779}) {
        FakeUrlOpener urls;
        OpenWebLink(commandId, urls);
        EXPECT_TRUE(urls.urls.empty()) << commandId;
        EXPECT_TRUE(WebLinkAddress(commandId).isEmpty()) << commandId;
    }
}

TEST(WebLinks, HostCaptionIsTheBaseAddressHost) {
    // Host and base address are separate constants; changing one without the other fails here.
    EXPECT_EQ(QUrl(QString::fromLatin1(kWebSiteBase)).host(), QString::fromLatin1(kWebSiteHost));
}

} // namespace
