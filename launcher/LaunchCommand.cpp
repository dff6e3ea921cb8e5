/*
 * Turns the Run command's paths, shell result codes and refusal reasons into launch arguments, an
 * outcome and message text. Nothing here starts a process, shows a box or keeps state: RunServer
 * does that and passes the results in. It builds the command first, words a refused path or a lock
 * problem if there is one, and classifies the shell's code only after a start was tried. When the
 * executable is not found, the directory cut from the user's chosen file goes back into
 * MakeLaunchCommand on the retry.
 */
#include "launcher/LaunchCommand.h"

#include "config/Windows1252.h"

#include <cstdio>

namespace {

// "“é” (U+00E9)"; a character nobody can see, or a stray byte, by its number only.
std::string describeCharacter(const WindowsPathProblem& problem) {
    char number[64];
    if (!problem.utf8) {
        // The cast keeps a byte above 0x7F from being sign-extended: 0xE9 prints as 0xE9, not
        // 0xFFFFFFE9. An empty character is reported as byte 0x00.
        const unsigned byte =
            problem.character.empty() ? 0u : static_cast<unsigned char>(problem.character[0]);
        std::snprintf(number, sizeof number, "the byte 0x%02X, which is not UTF-8", byte);
        return number;
    }
    char32_t codePoint = 0;
    DecodeUtf8Character(problem.character, 0, codePoint);
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(codePoint));
    if (codePoint < 0x20)
        return std::string("the control character ") + number;
    return "\u201C" + problem.character + "\u201D (" + number + ")";
}

// The prefix as a shell takes it back: in single quotes unless it is plain.
std::string shellWord(const std::string& word) {
    // An empty word needs the quotes too: the search finds nothing wrong with it, and unquoted it
    // would vanish from the command line.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "_@%+=:,./-") == std::string::npos)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// RunServer takes only the executable from this; the arguments it passes come from
// LaunchArguments, so keep the two in step.
LaunchCommand MakeLaunchCommand(const std::string& gameDir, const std::string& configPath) {
    return {gameDir + "/Main.exe", "-launched -dedicated \"" + configPath + "\""};
}

std::vector<std::string> LaunchArguments(const std::string& configPath) {
    return {"-launched", "-dedicated", configPath};
}

// RunServer handles kShellSharingViolation before it calls this, so that code gets no outcome of
// its own here.
LaunchOutcome ClassifyLaunchResult(std::uintptr_t code) {
    if (code > kShellLastFailure)
        return LaunchOutcome::Started;
    if (code == kShellFileNotFound || code == kShellPathNotFound)
        return LaunchOutcome::ExecutableNotFound;
    return LaunchOutcome::LaunchFailed;
}

std::string FormatLaunchError(std::uintptr_t code) {
    return "Pyrelok32 Encountered Error # " + std::to_string(code);
}

std::string FormatStartObstacle(StartObstacle obstacle, const std::string& winePrefix) {
    // The default stays in double quotes, so that the shell expands the variables without
    // splitting the result; shellWord's single quotes would stop the expansion.
    const std::string prefix =
        winePrefix.empty() ? std::string("\"${WINEPREFIX:-$HOME/.wine}\"") : shellWord(winePrefix);
    // The suffix is added before quoting, so /home/a b gives '/home/a b.old' as one word.
    const std::string oldPrefix = winePrefix.empty()
                                      ? std::string("\"${WINEPREFIX:-$HOME/.wine}.old\"")
                                      : shellWord(winePrefix + ".old");
    switch (obstacle) {
    case StartObstacle::None:
        break;
    case StartObstacle::NoWine32:
        // Debian's "wine" brings the 64-bit loader only.
        return "Main.exe is a 32-bit Windows program, and the Wine installed here runs only "
               "64-bit programs. Its 32-bit part is added, as root, with:\n"
               "dpkg --add-architecture i386\n"
               "apt-get update\n"
               "apt-get install wine32:i386";
    case StartObstacle::NoWine:
        return "Main.exe is a Windows program, and no wine is on PATH to start it";
    case StartObstacle::EmptyFile:
        return "Main.exe is an empty file, not a program";
    case StartObstacle::NotAProgram:
        return "Main.exe is not a Windows program (it does not begin with \"MZ\") and not "
               "executable";
    // The order of the commands matters: mv frees the path first, so that wineboot makes a new
    // prefix there instead of meeting the old one.
    case StartObstacle::NoPrefix32:
        // wineboot -u does not add it either; only a new prefix has it.
        return "Main.exe is a 32-bit Windows program, and the Wine prefix was made without "
               "Wine's 32-bit part (its drive_c/windows/syswow64 holds no kernel32.dll), which "
               "Wine does not add later. Make a new prefix, then put the game into it again:\n"
               "mv " +
               prefix + " " + oldPrefix + "\nWINEPREFIX=" + prefix + " wineboot -i";
    // Names $HOME/.wine outright rather than the prefix in use, which is the one being refused.
    case StartObstacle::ForeignPrefix:
        return "The Wine prefix belongs to another account: Wine refuses it, and the game it "
               "registers is not yours to trust. Use a prefix of your own (WINEPREFIX), or make "
               "one:\nWINEPREFIX=\"$HOME/.wine\" wineboot -i";
    case StartObstacle::ForeignGameFolder:
        return "Main.exe or its folder belongs to another account, which could change what "
               "would run as you. Start a game in a folder of your own (or root's)";
    }
    // Reached for None. RunServer takes the empty text as no advice and shows the error number
    // alone.
    return {};
}

// Only the lengths count; the name is not compared with the path's end. /games/v3/main.exe with
// main.exe keeps 18 - 8 - 1 = 9 characters, /games/v3.
std::string GameDirFromChosenFile(const std::string& pathName, const std::string& fileName) {
    // Signed, so that a file name longer than the path gives nothing instead of wrapping.
    const auto keep = static_cast<std::ptrdiff_t>(pathName.size()) -
                      static_cast<std::ptrdiff_t>(fileName.size()) - 1;
    if (keep <= 0)
        return {};
    return pathName.substr(0, static_cast<std::size_t>(keep));
}

std::string PathProblemText(const WindowsPathProblem& problem) {
    // Comes first because this rule concerns the whole path; the texts below open with the one
    // component at fault.
    if (problem.rule == WindowsPathRule::TooLong)
        return "The game would not read it: its Windows form is " + std::to_string(problem.length) +
               " characters long, which is longer than Windows programs can open (" +
               std::to_string(kWindowsPathLimit) +
               " at most).\nMove the file to a shorter path, or give it a shorter name.";
    const std::string name =
        "The game would not read the name \"" + problem.component + "\" as written: ";
    switch (problem.rule) {
    case WindowsPathRule::EndsInDot:
        return name + "it ends in a dot.\nRename the file or folder.";
    case WindowsPathRule::EndsInBlank:
        return name + "it ends in a blank.\nRename the file or folder.";
    // For this rule, character holds the device's name, not a single character.
    case WindowsPathRule::DeviceName:
        return name + "\"" + problem.character +
               "\" is a device name Windows reserves, with or without an extension.\nRename the "
               "file.";
    // Character gets its text after the switch; TooLong has already returned above.
    case WindowsPathRule::Character:
    case WindowsPathRule::TooLong:
        break;
    }
    return name + "it holds " + describeCharacter(problem) + ".\nRename the file or folder.";
}

std::string FormatPathRefusal(const std::string& path, const WindowsPathProblem& problem) {
    return "Cannot start the server with\n" + path + "\n" + PathProblemText(problem);
}

// Does not check the pid: RunServer leaves this text out when the pid is not above 0.
std::string DescribeGameLockHolder(const GameLockHolder& holder) {
    std::string text = "process " + std::to_string(holder.pid) + " runs it";
    if (!holder.configPath.empty())
        text += " with " + holder.configPath;
    return text;
}

// The full stop is added here, so the problem text should come without one.
std::string FormatGameLockProblem(const std::string& path, const std::string& problem) {
    return "Cannot start the server with\n" + path +
           "\nThe lock that marks a running server cannot be used: " + problem + ".";
}
