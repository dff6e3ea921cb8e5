/*
 * Turns three environment values, passed in by the caller, into an optional platform list for Qt.
 */
#include "app/DisplayPlatform.h"

namespace {
bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}
} // namespace

std::optional<std::string> PreferredDisplayPlatform(const char* qtQpaPlatform,
                                                    const char* waylandDisplay,
                                                    const char* display) {
    // An empty DISPLAY counts as unset, so WAYLAND_DISPLAY alone gives nullopt.
    if (isSet(qtQpaPlatform) || !isSet(waylandDisplay) || !isSet(display))
        return std::nullopt;
    return "xcb;wayland";
}
