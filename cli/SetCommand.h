#pragma once
// set FILE KEY=VALUE...: changes values by their file key names, all or nothing.

#include "cli/CliOutput.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PasswordProtector;
class SecretPrompt;
class SettingsStore;

struct SetOptions {
    std::string file;
    std::vector<std::string> assignments; // "Key=Value", in command-line text (UTF-8)
    bool create = false;
    bool passwordStdin = false;
};

// What set needs besides its streams. The store and the protector are opened only when the
// ZNO credentials change, so that other changes never touch the settings store.
struct SetServices {
    SecretPrompt& prompt;
    std::function<std::unique_ptr<SettingsStore>()> openStore;
    std::function<std::unique_ptr<PasswordProtector>()> openProtector;
};

// Changes only the lines of the keys named and prints "changed" or "unchanged".
int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services);
// With the terminal, the user's settings store and the per-user password protector.
int RunSet(const SetOptions& options, const CliStreams& streams);
