#include "app/CCommandLineInfo.h"

#include "config/AsciiCase.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

bool isKnownSwitch(std::string_view name) {
    static constexpr std::array<std::string_view, 7> names{
        "p", "pt", "dde", "Embedding", "Automation", "Unregister", "Unregserver"};
    return std::any_of(names.begin(), names.end(), [name](std::string_view known) {
        return EqualsIgnoringAsciiCase(name, known);
    });
}

// The switch's name, or nothing when the argument is no switch.
std::optional<std::string_view> switchName(std::string_view argument) {
    if (argument.size() < 1)
        return std::nullopt;
    const std::string_view rest = argument.substr(1);
    if (argument.front() == '-')
        return rest;
    if (argument.front() == '/' && isKnownSwitch(rest))
        return rest;
    return std::nullopt;
}

} // namespace

CCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments) {
    CCommandLineInfo info;
    bool unregister = false;
    for (const std::string& argument : arguments) {
        if (const auto name = switchName(argument)) {
            if (EqualsIgnoringAsciiCase(*name, "Unregister") ||
                EqualsIgnoringAsciiCase(*name, "Unregserver"))
                unregister = true;
            else if (EqualsIgnoringAsciiCase(*name, "Embedding"))
                info.m_bRunEmbedded = true;
            else if (EqualsIgnoringAsciiCase(*name, "Automation"))
                info.m_bRunAutomated = true;
            // "p", "pt" and "dde" have no function here: the tool prints nothing and registers
            // no shell commands, so it starts as it would without them.
        } else if (info.m_strFileName.empty() && !argument.empty()) {
            info.m_strFileName = argument;
        }
    }
    if (unregister)
        info.m_nShellCommand = CCommandLineInfo::ShellCommand::AppUnregister;
    else if (!info.m_strFileName.empty())
        info.m_nShellCommand = CCommandLineInfo::ShellCommand::FileOpen;
    return info;
}
