// A file that is one long value: show, check and set hold it at most twice (the file and one
// copy of the value) plus 16 MiB for the program itself, measured as the peak resident size of
// the real binary by GNU time (a child started by this test would count the test's own memory:
// Linux gives a program the peak of the process it was started from). A file holding a value of
// 100 MB is set the same way.
#include "cli/SetCommand.h"
#include "tests/cli/CliRunner.h"
#include "tests/config/TempDir.h"

#include <filesystem>
#include <fstream>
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
        {"show"},
        {"show", "--json"},
        {"show", "--show-password"},
        {"check"},
        {"check", "--json"},
        {"set", "MaxPlayers=9"},
        {"set", "--diff", "MaxPlayers=9"},
        {"set", "--json", "--diff", "MaxPlayers=9"},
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

// A file of a million short lines, whose diff once cost hundreds of bytes a line, and input
// without end, which set once read until memory ran out: each within the same bound, and the
// input refused once past what set reads.
TEST(CliMemory, ADiffOfAMillionLinesAndEndlessInputStayWithinTheBound) {
    if (::access(kGnuTime, X_OK) != 0)
        GTEST_SKIP() << "GNU time (Debian's time package) measures the peak; " << kGnuTime
                     << " is not there";
    TempDir dir;
    const std::string path = dir.path("short.cfg");
    const std::string bytes = "[server config file]\r\nGameName=A\r\n" +
                              repeatedUpTo("x=1\r\n", 5 * 1000 * 1000) + "PPS=10\r\n";
    const long fileLimitKiB = static_cast<long>((2 * bytes.size() + (16 << 20)) / 1024);
    const long inputLimitKiB = static_cast<long>((2 * kMaxSetInputBytes + (16 << 20)) / 1024);
    const std::string peak = dir.path("peak");
    const std::string big = dir.path("big.values"), faulty = dir.path("faulty.values");
    writeFile(faulty, repeatedUpTo("x\n", kMaxSetInputBytes));
    writeFile(big,
              repeatedUpTo("GameName=x\n", kMaxSetInputBytes).substr(0, kMaxSetInputBytes) + "\n");
    struct Run {
        const char* name;
        std::vector<std::string> arguments; // after "set FILE"
        std::string feed;                   // a shell command whose output is standard input
        int status;
        long limitKiB;
    };
    const std::vector<Run> runs = {
        {"--diff", {"--diff", "MaxPlayers=9", "PPS=11"}, "", 0, fileLimitKiB},
        {"--json --diff", {"--json", "--diff", "MaxPlayers=9", "PPS=11"}, "", 0, fileLimitKiB},
        {"--from-file - of endless lines",
         {"--from-file", "-"},
         "/usr/bin/yes GameName=x",
         66,
         inputLimitKiB},
        {"--from-file of a file one byte longer than set reads",
         {"--from-file", big},
         "",
         66,
         inputLimitKiB},
        // Each of its half a million lines is a fault, reported as it is found.
        {"--from-file of as many short faulty lines as set reads",
         {"--from-file", faulty},
         "",
         64,
         inputLimitKiB},
        {"--password-stdin of endless bytes without a line end",
         {"--password-stdin"},
         "/bin/cat /dev/zero",
         66,
         inputLimitKiB},
    };
    for (const Run& run : runs) {
        writeFile(path, bytes);
        std::vector<std::string> arguments{"set", path};
        arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        CliRunOptions measured;
        const std::string time = std::string(kGnuTime) + " -f %M -o '" + peak + "' \"$0\" \"$@\"";
        measured.wrapper = {"/bin/sh", "-c",
                            run.feed.empty() ? "exec " + time : run.feed + " | " + time};
        const CliRun set = RunCli(arguments, measured);
        EXPECT_EQ(set.status, run.status) << run.name << ": " << set.err.substr(0, 300);
        EXPECT_LE(peakOf(readFile(peak)), run.limitKiB) << run.name;
        if (run.status == 0) {
            EXPECT_NE(set.out.find("+MaxPlayers=9"), std::string::npos) << run.name;
        } else if (run.status == 66) {
            EXPECT_NE(set.err.find("longer than 1 MiB"), std::string::npos) << run.name << set.err;
        }
    }
}

// set changes a key of a file that holds a value of 100 MB (as a hand edit leaves it: set itself
// reads at most 1 MiB of input) with the file's bytes and one copy of the value at most.
TEST(CliMemory, AHundredMegabyteValueIsKeptWithNoCopyBeyondTheFile) {
    if (::access(kGnuTime, X_OK) != 0)
        GTEST_SKIP() << "GNU time (Debian's time package) measures the peak; " << kGnuTime
                     << " is not there";
    constexpr std::size_t kLongBytes = 100'000'000;
    const struct {
        const char* name;
        std::string head;      // before the long game name
        std::string_view unit; // of the value, in UTF-8
    } cases[] = {
        {"a plain file", "[server config file]\r\nMaxPlayers=8\r\nGameName=", "n"},
        {"beyond ASCII after a byte-order mark",
         "\xEF\xBB\xBF[server config file]\r\nGameName=", "caf\xC3\xA9 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("long.cfg");
        // Written a piece at a time: this test holds nothing large, so nothing of it counts.
        {
            const std::string chunk = repeatedUpTo(c.unit, 1 << 16);
            std::ofstream file(path, std::ios::binary);
            file << c.head;
            for (std::size_t written = 0; written < kLongBytes; written += chunk.size())
                file << chunk;
            file << "\r\n";
        }
        for (const char* diff : {"", "--diff"}) {
            std::vector<std::string> arguments{"set", path, "MaxPlayers=9"};
            if (*diff)
                arguments.push_back(diff);
            CliRunOptions measured;
            measured.wrapper = {kGnuTime, "-f", "%M", "-o", dir.path("peak")};
            const CliRun run = RunCli(arguments, measured);
            EXPECT_EQ(run.status, 0) << diff << run.err.substr(0, 300);
            const std::size_t size = std::filesystem::file_size(path);
            EXPECT_GE(size, kLongBytes);
            const long limitKiB = static_cast<long>((2 * size + (16 << 20)) / 1024);
            EXPECT_LE(peakOf(readFile(dir.path("peak"))), limitKiB)
                << diff << ": the file is " << size / 1024 << " KiB";
        }
    }
}

} // namespace
