#pragma once
// Asking for a secret on the terminal, with the terminal's echo off.

#include <optional>
#include <string>

class SecretPrompt {
public:
    virtual ~SecretPrompt() = default;
    // True when standard input is a terminal, where a person can be asked.
    virtual bool isTerminal() = 0;
    // Writes `prompt` to standard error and reads one line from standard input without showing
    // it, the line end removed; null at the end of the input or when it cannot be read.
    virtual std::optional<std::string> readSecret(const std::string& prompt) = 0;
};

// Standard input and standard error of this process, through termios.
class TerminalSecretPrompt final : public SecretPrompt {
public:
    bool isTerminal() override;
    std::optional<std::string> readSecret(const std::string& prompt) override;
};
