#pragma once
// The desktop tool's window lookup with libX11 loaded at run time, so that the command-line tool
// neither links it nor needs it on a box without X.

#include "platform/Shell.h"

#include <string>

// Top-level windows on the display named by $DISPLAY (or by `displayName`); finds nothing when
// libX11 cannot be loaded or the display cannot be opened.
class DynamicX11WindowLookup final : public WindowLookupService {
public:
    explicit DynamicX11WindowLookup(std::string displayName = {});
    bool FindWindowByTitle(const std::string& title) override;

private:
    std::string m_displayName;
};

// Why no display can be used ($DISPLAY unset, libX11 missing, the display not answering), or
// empty when it opens.
std::string DisplayProblem(const std::string& displayName = {});
