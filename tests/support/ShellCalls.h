#pragma once
// Shell starts as the tests ask for them.

#include "platform/Shell.h"

#include <cstdint>
#include <string>
#include <vector>

// ShellExecuteEx with the default options, giving only its result code.
inline std::uintptr_t ShellExecuteOpen(ShellService& shell, const std::string& file,
                                       const std::vector<std::string>& arguments) {
    return shell.ShellExecuteEx(file, arguments, {}).code;
}
