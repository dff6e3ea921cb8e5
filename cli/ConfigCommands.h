#pragma once
// The commands that read and change a server configuration file: show, check, set.

#include "cli/CliOutput.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PasswordProtector;
class SecretPrompt;
class SettingsStore;

struct ShowOptions {
    std::string file;
    bool json = false;
    bool showPassword = false;
};
int RunShow(const ShowOptions& options, const CliStreams& streams);

struct CheckOptions {
    std::string file;
    bool json = false;
};
int RunCheck(const CheckOptions& options, const CliStreams& streams);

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
int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services);
// With the terminal, the user's settings store and the per-user password protector.
int RunSet(const SetOptions& options, const CliStreams& streams);
