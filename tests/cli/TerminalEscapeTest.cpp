// Every message that can carry a file name or a text from outside (another program's output,
// the registry, the settings store, the environment) reaches the terminal with its control
// characters as escapes: a name holding ESC, BEL and a C1 control can never retitle the
// terminal, move its cursor or hide a line.
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/config/TempDir.h"

#include <functional>
#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// ESC ] 0 ; ... BEL sets a terminal's title; U+009B is the one-character CSI.
const std::string kRaw = "ev\x1B]0;pwned\x07il\xC2\x9B";
// ESC is written \e, BEL \x07, and the two bytes C2 9B become one \x9B, which names the code point
// and not the bytes. The doubled backslashes keep this constant free of control characters.
const std::string kShown = "ev\\e]0;pwned\\x07il\\x9B";

// The first byte that a terminal could obey: a control character other than the line end, DEL,
// or a C1 control in UTF-8.
std::string controlIn(const std::string& text) {
    // The position reported is a byte offset: for kRaw itself the answer is "byte 27 at 2".
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where plain char is signed, a UTF-8 byte such as 0xC2 would be negative, so it would
        // pass for a control character below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Tab and carriage return count too. A C1 control is reported by its lead byte, as 194.
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            return "byte " + std::to_string(c) + " at " + std::to_string(i);
    }
    return {};
}

// One run of the program. The message only labels a failure; it is not compared with the output.
struct Row {
    const char* message;
    // Makes what the run needs below the fixture's folder and gives the arguments.
    std::function<std::vector<std::string>(ServerFixture& f)> setUp;
    // Matched as a substring, so a row can stop before wording it does not pin, such as the
    // system's reason after "cannot write".
    std::string shown; // what the output holds instead, the fixture's folder as "@"
};

// Both checks are needed: a run that prints nothing has no control characters either, so the
// escaped name must also be found. Exit statuses are not compared, as the rows mix commands that
// succeed and fail.
TEST(TerminalEscapes, EveryMessageThatNamesAFileOrAnOutsideTextEscapesIt) {
    // Only builds the path. Rows that use it without creating anything there get the "does not
    // exist" messages.
    const auto file = [](ServerFixture& f) {
        return f.dir + "/" + kRaw + ".cfg";
    };
    const auto valid = [&](ServerFixture& f) {
        f.config(kRaw + ".cfg");
        return file(f);
    };
    const std::vector<Row> rows = {
        {"show: does not exist",
         [&](ServerFixture& f) {
             // The s suffix makes each element a std::string, from which the vector's type is
             // deduced; a bare literal beside file(f) would not compile.
             return std::vector{"show"s, file(f)};
         },
         "@/" + kShown + ".cfg does not exist."},
        {"check: does not exist",
         [&](ServerFixture& f) {
             return std::vector{"check"s, file(f)};
         },
         "@/" + kShown + ".cfg does not exist."},
        {"set: does not exist, use --create",
         [&](ServerFixture& f) {
             return std::vector{"set"s, file(f), "MaxPlayers=9"s};
         },
         "@/" + kShown + ".cfg does not exist. Use --create"},
        {"show: a folder",
         [&](ServerFixture& f) {
             std::filesystem::create_directory(file(f));
             return std::vector{"show"s, file(f)};
         },
         "@/" + kShown + ".cfg is a folder, not a file."},
        {"set --diff: the header",
         [&](ServerFixture& f) {
             return std::vector{"set"s, valid(f), "--check"s, "--diff"s, "MaxPlayers=9"s};
         },
         "--- @/" + kShown + ".cfg\n+++ @/" + kShown + ".cfg\n"},
        {"set --from-file: does not exist",
         [&](ServerFixture& f) {
             return std::vector{"set"s, f.config("ffa.cfg"), "--from-file"s, file(f)};
         },
         "@/" + kShown + ".cfg does not exist."},
        {"set --from-file: a line that is not KEY=VALUE",
         [&](ServerFixture& f) {
             f.write(kRaw + ".cfg", "x\n");
             return std::vector{"set"s, f.config("ffa.cfg"), "--from-file"s, file(f)};
         },
         "@/" + kShown + ".cfg:1: The line is not KEY=VALUE."},
        {"set: no such key",
         [&](ServerFixture& f) {
             return std::vector{"set"s, f.config("ffa.cfg"), kRaw + "=1"};
         },
         "has no key \"" + kShown + "\"."},
        {"set: a value refused",
         [&](ServerFixture& f) {
             // The raw text is the value here, the key in the row above, and the whole argument in
             // the row below.
             return std::vector{"set"s, f.config("ffa.cfg"), "MaxPlayers=" + kRaw};
         },
         "MaxPlayers=" + kShown + ": "},
        {"set: not KEY=VALUE",
         [&](ServerFixture& f) {
             return std::vector{"set"s, f.config("ffa.cfg"), kRaw};
         },
         "\"" + kShown + "\" is not KEY=VALUE."},
        {"run: does not exist",
         [&](ServerFixture& f) {
             return std::vector{"run"s, file(f)};
         },
         "@/" + kShown + ".cfg does not exist."},
        {"run: a name the game would not read",
         [&](ServerFixture& f) {
             // The arguments equal those of the --dry-run row further down. There Main.exe is the
             // recorder script and the name is accepted; here it is not, and the start is refused
             // because of the name.
             f.installWine();
             f.write("game/Main.exe", "MZ\x90");
             return std::vector{"run"s, valid(f), "--dry-run"s, "--game-dir"s, f.dir + "/game"};
         },
         "Cannot start the server with @/" + kShown + ".cfg"},
        {"run --log: cannot write",
         [&](ServerFixture& f) {
             // Nothing creates the folder with the raw name, so the log cannot be opened.
             f.write("game/Main.exe", kRecorderScript, true);
             return std::vector{"run"s,        f.config("ffa.cfg"),
                                "--game-dir"s, f.dir + "/game",
                                "--log"s,      f.dir + "/" + kRaw + "/game.log"};
         },
         "cannot write @/" + kShown + "/game.log: "},
        {"run --dry-run: the argument vector",
         [&](ServerFixture& f) {
             // The newlines around the expected path require it to stand on a line of its own.
             f.write("game/Main.exe", kRecorderScript, true);
             return std::vector{"run"s, valid(f), "--dry-run"s, "--game-dir"s, f.dir + "/game"};
         },
         "\n@/" + kShown + ".cfg\n"},
        {"run --foreground: the journal's command line",
         [&](ServerFixture& f) {
             // This line is quoted as for a shell and spells ESC as \x1B instead of \e, so kShown
             // does not fit.
             f.write("game/Main.exe", kRecorderScript, true);
             return std::vector{"run"s, valid(f), "--foreground"s, "--game-dir"s, f.dir + "/game"};
         },
         " -launched -dedicated '@/ev\\x1B]0;pwned\\x07il\\x9B.cfg'\n"},
        {"check: a name the game would not read",
         [&](ServerFixture& f) {
             return std::vector{"check"s, valid(f)};
         },
         "warning: @/" + kShown + ".cfg: The game would not read"},
        {"run: the registration where the game was looked for",
         [&](ServerFixture& f) {
             // The registered Windows path is reported as a path below dosdevices/c:.
             f.registerGame("C:\\" + kRaw);
             return std::vector{"run"s, f.config("ffa.cfg")};
         },
         "/dosdevices/c:/ev\\e]0;pwned\\x07il"},
        {"run: the stored Exec where the game was looked for",
         [&](ServerFixture& f) {
             f.storeExec(f.dir + "/" + kRaw);
             return std::vector{"run"s, f.config("ffa.cfg")};
         },
         "@/ev\\e]0/Main.exe (in any letter case)"}, // the store reads up to the ";"
        {"doctor: wine --version",
         [&](ServerFixture& f) {
             // The backslashes reach the script as text, and its printf turns the octal \033, \007
             // and \302\233 into ESC, BEL and the bytes C2 9B.
             f.installWine("printf 'wine-8.0 \\033]0;pwned\\007\\302\\233\\n'");
             return std::vector{"doctor"s};
         },
         "(wine-8.0 \\e]0;pwned\\x07\\x9B)"},
        {"doctor: the registration",
         [&](ServerFixture& f) {
             f.registerGame("C:\\" + kRaw);
             return std::vector{"doctor"s};
         },
         "registration: @/prefix/dosdevices/c:/ev\\e]0;pwned\\x07il"},
        {"doctor: the stored Exec",
         [&](ServerFixture& f) {
             f.storeExec(f.dir + "/" + kRaw);
             return std::vector{"doctor"s};
         },
         "stored Exec: @/ev\\e]0 (in "},
        {"doctor: DISPLAY",
         [&](ServerFixture& f) {
             f.write("display", kRaw); // read back below as the variable's value
             return std::vector{"doctor"s};
         },
         "display: " + kShown},
        {"an unknown command", [](ServerFixture&) { return std::vector{kRaw}; },
         "unknown command '" + kShown + "'"},
        {"an unknown option",
         [&](ServerFixture& f) {
             return std::vector{"show"s, f.config("ffa.cfg"), "--" + kRaw};
         },
         "--" + kShown},
    };
    for (const Row& row : rows) {
        // A new fixture for each row keeps one row's files, registration and stored Exec from
        // reaching the next.
        ServerFixture f;
        const std::vector<std::string> arguments = row.setUp(f);
        CliRunOptions options;
        // setUp returns only arguments, so the existence of the file "display" tells this line to
        // pass kRaw as DISPLAY. It must therefore run first.
        options.extraEnv =
            f.env({"DISPLAY=" + (std::filesystem::exists(f.dir + "/display") ? kRaw : ":999")});
        const CliRun run = RunCli(arguments, options);
        // A message may come on either stream, so both are searched.
        const std::string output = run.out + run.err;
        std::string shown = row.shown;
        // Each "@" becomes the fixture's folder, twice in the --diff row. The search resumes
        // behind the inserted path, so an "@" within that path is not replaced again.
        for (std::size_t at = shown.find('@'); at != std::string::npos;
             at = shown.find('@', at + f.dir.size()))
            shown.replace(at, 1, f.dir);
        // EXPECT, not ASSERT, lets the remaining rows run after a failure.
        EXPECT_EQ(controlIn(output), "") << row.message << ":\n" << output;
        EXPECT_NE(output.find(shown), std::string::npos)
            << row.message << ": no \"" << shown << "\" in\n"
            << output;
    }
}

} // namespace
