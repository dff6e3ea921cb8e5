// A file that is one long value: show, check and set hold it at most twice (the file and one
// copy of the value) plus 16 MiB for the program itself, measured as the peak resident size of
// the real binary by GNU time (a child started by this test would count the test's own memory:
// Linux gives a program the peak of the process it was started from).
#include "tests/cli/CliRunner.h"
#include "tests/config/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kValueBytes = 32 << 20;

std::string repeatedUpTo(std::string_view unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    return text;
}

constexpr const char* kGnuTime = "/usr/bin/time";

// GNU time's last line, "%M": the peak in KiB (a status other than 0 is said on a line before).
long peakOf(const std::string& report) {
    const auto end = report.find_last_not_of('\n');
    const auto start = report.rfind('\n', end);
    return std::stol(report.substr(start == std::string::npos ? 0 : start + 1));
}

TEST(CliMemory, AFileOfOneLongValueIsHeldAtMostTwice) {
    if (::access(kGnuTime, X_OK) != 0)
        GTEST_SKIP() << "GNU time (Debian's time package) measures the peak; " << kGnuTime
                     << " is not there";
    struct Shape {
        const char* name;
        std::string bytes;
    };
    const std::vector<Shape> shapes = {
        {"a long game name", "[server config file]\r\nGameName=" + repeatedUpTo("n", kValueBytes) +
                                 "\r\nMaxPlayers=8\r\n"},
        {"a long number",
         "[server config file]\r\nGameName=A\r\nPPS=" + repeatedUpTo("7", kValueBytes) + "\r\n"},
        // Converted to Windows-1252 to be read, and back to UTF-8 to be shown.
        {"a long game name beyond ASCII after a byte-order mark",
         "\xEF\xBB\xBF[server config file]\r\nGameName=\"" +
             repeatedUpTo("caf\xC3\xA9 \xE2\x82\xAC ", kValueBytes) + "\"\r\n"},
        {"a long password", "[server config file]\r\nGameName=A\r\nZNOPassword=" +
                                repeatedUpTo("p", kValueBytes) + "\r\n"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"show"},  {"show", "--json"},  {"show", "--show-password"},
        {"check"}, {"check", "--json"}, {"set", "MaxPlayers=9"},
    };
    for (const Shape& shape : shapes) {
        TempDir dir;
        const std::string path = dir.path("long.cfg");
        const long limitKiB = static_cast<long>((2 * shape.bytes.size() + (16 << 20)) / 1024);
        for (const std::vector<std::string>& command : commands) {
            writeFile(path, shape.bytes);
            std::vector<std::string> arguments{command[0], path};
            arguments.insert(arguments.end(), command.begin() + 1, command.end());
            CliRunOptions measured;
            measured.wrapper = {kGnuTime, "-f", "%M", "-o", dir.path("peak")};
            const CliRun run = RunCli(arguments, measured);
            const long peakKiB = peakOf(readFile(dir.path("peak")));
            const std::string what = std::string(shape.name) + ": " + command[0] + " " +
                                     (command.size() > 1 ? command[1] : "");
            EXPECT_TRUE(run.status == 0 || run.status == 65) << what << ": " << run.status;
            EXPECT_LE(peakKiB, limitKiB) << what;
        }
        // The set was saved, the long value kept.
        const std::string saved = readFile(path);
        EXPECT_NE(saved.find("\r\nMaxPlayers=9\r\n"), std::string::npos) << shape.name;
        EXPECT_GT(saved.size(), kValueBytes) << shape.name;
    }
}

} // namespace
