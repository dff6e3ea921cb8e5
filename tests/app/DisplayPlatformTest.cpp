// Which display platform the tool asks Qt for, from the three variables that decide it.
#include "app/DisplayPlatform.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

TEST(DisplayPlatform, XFirstWhenBothDisplaysAreThereAndNobodyChose) {
    struct Case {
        const char* qtQpaPlatform; // null: unset
        const char* waylandDisplay;
        const char* display;
        std::optional<std::string> asked;
    };
    const Case cases[] = {
        // A Wayland session with XWayland: X first, Wayland when X does not answer.
        {nullptr, "wayland-0", ":0", "xcb;wayland"},
        {"", "wayland-0", ":0", "xcb;wayland"}, // set but empty counts as unset, as Qt reads it
        // The user's own choice stands, Wayland included, whatever else is there.
        {"wayland", "wayland-0", ":0", std::nullopt},
        {"xcb", "wayland-0", ":0", std::nullopt},
        {"offscreen", nullptr, nullptr, std::nullopt},
        {"wayland", "wayland-0", nullptr, std::nullopt},
        // Only one display: Qt finds it by itself.
        {nullptr, "wayland-0", nullptr, std::nullopt},
        {nullptr, "wayland-0", "", std::nullopt},
        {nullptr, nullptr, ":0", std::nullopt},
        {nullptr, "", ":0", std::nullopt},
        // No display at all: nothing to choose between.
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("QT_QPA_PLATFORM=") +
                     (c.qtQpaPlatform ? c.qtQpaPlatform : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.waylandDisplay ? c.waylandDisplay : "(unset)") +
                     " DISPLAY=" + (c.display ? c.display : "(unset)"));
        EXPECT_EQ(PreferredDisplayPlatform(c.qtQpaPlatform, c.waylandDisplay, c.display), c.asked);
    }
}

} // namespace
