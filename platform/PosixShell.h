#pragma once
// The real program start: no Qt, only the standard library and the Windows-1252 table.

#include "platform/Shell.h"

#include <string>

// Starts a program detached: a Windows program (a file starting with "MZ") through `wine` on
// PATH with its arguments' paths in Windows form, anything else directly. A path that is not
// there as written is looked up ignoring letter case, as Windows finds it ("main.exe" for
// "Main.exe"). A Windows program is not started when an absolute path among its arguments
// would, in Windows form, name another file (FindWindowsFormProblem).
class PosixShellService final : public ShellService {
public:
    explicit PosixShellService(std::string winePrefix);
    std::uintptr_t ShellExecuteOpen(const std::string& file,
                                    const std::vector<std::string>& arguments) override;
    std::optional<RefusedArgument>
    FindRefusedArgument(const std::string& file,
                        const std::vector<std::string>& arguments) override;

private:
    std::string m_winePrefix;
};
