#pragma once
// set FILE KEY=VALUE...: changes values by their file key names, all or nothing, or shows what
// it would change.

#include "cli/CliOutput.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PasswordProtector;
class SecretPrompt;
class SettingsStore;

// The most set reads of --from-file and of --password-stdin; more is refused.
inline constexpr std::size_t kMaxSetInputBytes = 1 << 20;

struct SetOptions {
    std::string file;
    std::vector<std::string> assignments; // "Key=Value", in command-line text (UTF-8)
    std::string fromFile; // more of them, one a line; "-" for standard input; empty for none
    bool create = false;
    bool passwordStdin = false;
    bool check = false;   // change nothing, store nothing; say what a real run would
    bool diff = false;    // the file's lines before and after, as a unified diff
    bool json = false;    // the result as one JSON object
    bool noStore = false; // the ZNO credentials go into the file alone, not the settings store
};

// What set needs besides its streams. The store and the protector are opened only when the
// ZNO credentials change, so that other changes never touch the settings store.
struct SetServices {
    SecretPrompt& prompt;
    std::function<std::unique_ptr<SettingsStore>()> openStore;
    std::function<std::unique_ptr<PasswordProtector>()> openProtector;
};

// Changes only the lines of the keys named and prints "changed" or "unchanged" (after the diff
// with `diff`), or one JSON object {"changed", "keys" (each key whose value in the file changes,
// with "before" and "after"), "diff" (with `diff`)}.
int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services);
// With the terminal, the user's settings store and the per-user password protector.
int RunSet(const SetOptions& options, const CliStreams& streams);
