// A file that is one long value: show, check and set hold it at most twice (the file and one
// copy of the value) plus 16 MiB for the program itself, measured as the peak resident size of
// the real binary by GNU time (a child started by this test would count the test's own memory:
// Linux gives a program the peak of the process it was started from). A value of 100 MB set from
// a file is held the same way.
#include "tests/cli/CliRunner.h"
#include "tests/config/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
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

// set stores a value of 100 MB given in --from-file (a command line holds far less) with the
// file's bytes and one copy of the value at most: the record's own copy, and the new line.
TEST(CliMemory, ALongValueFromAFileIsSetWithNoCopyBeyondTheFile) {
    if (::access(kGnuTime, X_OK) != 0)
        GTEST_SKIP() << "GNU time (Debian's time package) measures the peak; " << kGnuTime
                     << " is not there";
    constexpr std::size_t kLongBytes = 100'000'000;
    const struct {
        const char* name;
        std::optional<std::string> file; // none: made by --create
        std::string_view unit;           // of the value, in UTF-8
    } cases[] = {
        {"a short file", "[server config file]\r\nGameName=A\r\nMaxPlayers=8\r\n", "n"},
        {"a new file", std::nullopt, "n"},
        {"beyond ASCII after a byte-order mark",
         "\xEF\xBB\xBF[server config file]\r\nGameName=A\r\n", "caf\xC3\xA9 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("long.cfg");
        if (c.file)
            writeFile(path, *c.file);
        // Written a piece at a time: this test holds nothing large, so nothing of it counts.
        {
            const std::string chunk = repeatedUpTo(c.unit, 1 << 16);
            std::ofstream values(dir.path("values"), std::ios::binary);
            values << "# the game name\nGameName=";
            for (std::size_t written = 0; written < kLongBytes; written += chunk.size())
                values << chunk;
            values << "\n";
        }
        std::vector<std::string> arguments{"set", path, "--from-file", dir.path("values")};
        if (!c.file)
            arguments.push_back("--create");
        CliRunOptions measured;
        measured.wrapper = {kGnuTime, "-f", "%M", "-o", dir.path("peak")};
        const CliRun run = RunCli(arguments, measured);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::size_t size = std::filesystem::file_size(path);
        EXPECT_GE(size, kLongBytes);
        const long limitKiB = static_cast<long>((2 * size + (16 << 20)) / 1024);
        EXPECT_LE(peakOf(readFile(dir.path("peak"))), limitKiB)
            << "the file is " << size / 1024 << " KiB";
    }
}

} // namespace
