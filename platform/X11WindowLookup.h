#pragma once
// Finding the game's window on the X display. libX11 is loaded at run time, so that what runs
// without a display (the command-line tool) neither links it nor needs it on a box without X.

#include "platform/Shell.h"

#include <string>

// Top-level windows on the display named by $DISPLAY (or by `displayName`), through a
// connection of its own, so that the lookup also works while Qt draws offscreen: the window
// manager's client list while a manager runs, else every level of the window tree; a window
// matches when its _NET_WM_NAME or WM_NAME is exactly the title. Finds nothing when libX11
// cannot be loaded or the display cannot be opened.
class X11WindowLookupService final : public WindowLookupService {
public:
    explicit X11WindowLookupService(std::string displayName = {});
    bool FindWindowByTitle(const std::string& title) override;

private:
    std::string m_displayName;
};

// Why no display can be used ($DISPLAY unset, libX11 missing, the display not answering), or
// empty when it opens.
std::string DisplayProblem(const std::string& displayName = {});
