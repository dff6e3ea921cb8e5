#pragma once
// Which of Qt's display platforms the tool runs on, decided before QApplication exists.

#include <optional>
#include <string>

// The platform to ask Qt for, from the values of QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY
// (null or empty: unset): "xcb;wayland" when nobody chose one and the session offers both
// Wayland and an X server (XWayland there), so that the game's window (an X window, Wine draws
// through X), the lock keys and the window manager's decorations work as on X, and Wayland is
// used when the X server does not answer (Qt tries the platforms in turn). Otherwise nothing: a
// platform the user named is kept, and with only one display Qt's own choice finds it.
std::optional<std::string> PreferredDisplayPlatform(const char* qtQpaPlatform,
                                                    const char* waylandDisplay,
                                                    const char* display);
