// show, check and set, through the real binary.
#include "cli/CliOutput.h"
#include "config/ConfigCheck.h"
#include "config/ServerConfig.h"
#include "config/ServerConfigFile.h"
#include "tests/cli/CliRunner.h"
#include "tests/config/MountedFileSystem.h"
#include "tests/config/TempDir.h"
#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Hand-edited: a comment, an earlier section with a key of the same name, the header in other
// case and with blanks, keys out of the writer's order, a duplicate, an inline "comment", a
// quoted value, a Windows-1252 byte, and twelve of the nineteen keys missing.
const std::string kHandEdited = "; Friday server, edited by hand\r\n"
                                "[Other]\r\n"
                                "GameName=not this one\r\n"
                                "\r\n"
                                "[ Server Config File ]\r\n"
                                "  maxplayers = 12 ; twelve\r\n"
                                "ScriptName=capture the flag\r\n"
                                "GameName = \"  Friday FFA  \"\r\n"
                                "# a note\r\n"
                                "HostPort=2300\r\n"
                                "ZNOPassword=hunter2\r\n"
                                "PPS=10\r\n"
                                "PPS=99\r\n"
                                "Caf\xE9=1\r\n"
                                "ZNOUsername=Ren\xE9\r\n"
                                "\r\n"
                                "[Mods]\r\n"
                                "X=1\r\n";

// The keys the file lists, in its order, then the missing ones in the writer's order with the
// reader's defaults.
const std::string kHandEditedShown = "MaxPlayers=12\n"
                                     "ScriptName=Capture The Flag\n"
                                     "GameName=  Friday FFA  \n"
                                     "HostPort=2300\n"
                                     "ZNOPassword=********\n"
                                     "PPS=10\n"
                                     "ZNOUsername=Ren\xC3\xA9\n"
                                     "MissionName=Polaris.v3l\n"
                                     "ConnectionName=Direct TCP~IP\n"
                                     "TimeLimit=0\n"
                                     "KillGoal=0\n"
                                     "RespawnTime=0\n"
                                     "SendRotVel=0\n"
                                     "BrightPlayers=0\n"
                                     "UseSmoothing=0\n"
                                     "UseAutolag=0\n"
                                     "NoMultiBmp=0\n"
                                     "AccurateCollisions=0\n"
                                     "Peer2Peer=0\n";

// Feeds `input` to the binary's standard input, for --password-stdin and for --from-file with a
// dash.
CliRunOptions withInput(std::string input) {
    CliRunOptions options;
    options.input = std::move(input);
    return options;
}

std::string section(const std::string& lines) {
    return "[server config file]\r\n" + lines;
}

// Tells an untouched file from one rewritten with the same bytes, which a comparison of contents
// cannot do. A replacement by rename gives the path another inode, and a rewrite in place moves
// the modification time, which is compared down to the nanosecond.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The file must exist: a failed stat leaves the zeroed struct, and two absent files would compare
// as equal.
FileIdentity identity(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_ino, st.st_mtim};
}

// The expected text holds the reader's rules. PPS stands twice and the first, 10, counts; the note
// after 12 is dropped; the quotes go but the blanks inside them stay; the GameName under [Other]
// and the unknown key are not shown. The byte E9 of the user name comes out as the UTF-8 pair C3
// A9. Seven keys come from the file and twelve from the defaults, which makes nineteen.
TEST(CliShow, PrintsTheValuesAsReadInTheFilesKeyOrder) {
    TempDir dir;
    writeFile(dir.path("ffa.cfg"), kHandEdited);
    const CliRun run = RunCli({"show", dir.path("ffa.cfg")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHandEditedShown);
    EXPECT_EQ(run.err, "");

    const CliRun shown = RunCli({"show", "--show-password", dir.path("ffa.cfg")});
    // The line break in front ties the match to the start of a line, so the password cannot be
    // found inside some other value.
    EXPECT_NE(shown.out.find("\nZNOPassword=hunter2\n"), std::string::npos) << shown.out;
}

TEST(CliShow, JsonHasNumbersAsNumbersAndEscapedStrings) {
    TempDir dir;
    writeFile(dir.path("a.cfg"), section("GameName=say \"hi\" \\ \x01 \x80\r\n"
                                         "ZNOPassword=pw\r\nTimeLimit=-5\r\nPeer2Peer=2\r\n"));
    const CliRun run = RunCli({"show", "--json", dir.path("a.cfg")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\n"
                       "  \"GameName\": \"say \\\"hi\\\" \\\\ \\u0001 \xE2\x82\xAC\",\n"
                       "  \"ZNOPassword\": \"********\",\n"
                       "  \"TimeLimit\": -5,\n"
                       "  \"Peer2Peer\": 2,\n"
                       "  \"MissionName\": \"Polaris.v3l\",\n"
                       "  \"ScriptName\": \"Capture The Flag\",\n"
                       "  \"ConnectionName\": \"Direct TCP~IP\",\n"
                       "  \"PPS\": 5,\n"
                       "  \"KillGoal\": 0,\n"
                       "  \"RespawnTime\": 0,\n"
                       "  \"MaxPlayers\": 2,\n"
                       "  \"HostPort\": 0,\n"
                       "  \"ZNOUsername\": \"\",\n"
                       "  \"SendRotVel\": 0,\n"
                       "  \"BrightPlayers\": 0,\n"
                       "  \"UseSmoothing\": 0,\n"
                       "  \"UseAutolag\": 0,\n"
                       "  \"NoMultiBmp\": 0,\n"
                       "  \"AccurateCollisions\": 0\n"
                       "}\n");
}

TEST(CliShowAndCheck, AFileThatCannotBeReadIsNoInputWithTheReason) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("folder.cfg"));
    const std::string missing = dir.path("none.cfg"), folder = dir.path("folder.cfg");
    for (const std::string command : {"show", "check"}) {
        const CliRun absent = RunCli({command, missing});
        // Written as a number, not as a constant from the header, so a change of the exit status
        // that scripts see fails here. An absent file and a folder share the status and differ in
        // the message.
        EXPECT_EQ(absent.status, 66);
        EXPECT_EQ(absent.out, "");
        EXPECT_EQ(absent.err, "pyrelok32-cli: " + missing + " does not exist.\n");
        const CliRun notFile = RunCli({command, folder});
        EXPECT_EQ(notFile.status, 66);
        EXPECT_EQ(notFile.err, "pyrelok32-cli: " + folder + " is a folder, not a file.\n");
    }
}

// Refusals go to standard output and make the status kCliRefused; warnings go to standard error
// and leave it at success. One line can cause both: MaxPlayers=lots is refused as 0, the value it
// is read as, and also warned of with the text that stands in the file.
TEST(CliCheck, ReportsWhatTheFormRefusesAndWarnsWhatTheGameReadsOtherwise) {
    struct Case {
        const char* name;
        std::string lines; // in [server config file]
        int status;
        std::string out;
        std::string err;
    };
    // One character more than the 255 the game reads, so it is the shortest name that draws the
    // warning.
    const std::string longName(256, 'x');
    // The numbers beyond 32 bits are not all read alike. HostPort stops at 2147483647, and since
    // that is above 65535 it draws a second warning. The others keep the low 32 bits: 99999999999
    // less 23 times 4294967296 is 1215752191, -2147483649 plus 4294967296 is 2147483647, and
    // 4294967301 less 4294967296 is 5. That 5 lies within 3 to 20, so the PPS line is warned of
    // and not refused. TimeLimit=0x10 is read as hexadecimal, 16, yet still warned of.
    const std::vector<Case> cases = {
        {.name = "fine at every limit",
         .lines = "GameName=A\r\nMaxPlayers=2\r\nRespawnTime=999\r\nPPS=20\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = ""},
        {.name = "the other limits",
         .lines = "GameName=A\r\nMaxPlayers=16\r\nRespawnTime=0\r\nPPS=3\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = ""},
        {.name = "a missing game name is read as (untitled)",
         .lines = "MaxPlayers=8\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = ""},
        {.name = "every refusal, in the file's order",
         .lines = "PPS=21\r\nMaxPlayers=40\r\nGameName=\r\nRespawnTime=-1\r\n",
         .status = kCliRefused,
         .out = "PPS=21: Please enter an integer between 3 and 20.\n"
                "MaxPlayers=40: Please enter an integer between 2 and 16.\n"
                "GameName=: Please Enter A Game Name\n"
                "RespawnTime=-1: Please enter an integer between 0 and 999.\n",
         .err = ""},
        {.name = "just outside the limits",
         .lines = "GameName=A\r\nMaxPlayers=1\r\nRespawnTime=1000\r\nPPS=2\r\n",
         .status = kCliRefused,
         .out = "MaxPlayers=1: Please enter an integer between 2 and 16.\n"
                "RespawnTime=1000: Please enter an integer between 0 and 999.\n"
                "PPS=2: Please enter an integer between 3 and 20.\n",
         .err = ""},
        {.name = "a text the page shows as a number out of range",
         .lines = "GameName=A\r\nMaxPlayers=lots\r\n",
         .status = kCliRefused,
         .out = "MaxPlayers=0: Please enter an integer between 2 and 16.\n",
         .err = "pyrelok32-cli: warning: MaxPlayers=lots: not an integer; the game reads 0\n"},
        {.name = "a host port a network has, or 0 as a new file has it",
         .lines = "GameName=A\r\nHostPort=65535\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = ""},
        {.name = "host port 1",
         .lines = "GameName=A\r\nHostPort=1\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = ""},
        {.name = "host port 0",
         .lines = "GameName=A\r\nHostPort=0\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = ""},
        {.name = "a host port above the network's",
         .lines = "GameName=A\r\nHostPort=65536\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = "pyrelok32-cli: warning: HostPort=65536: a host port is 1 to 65535, or 0 as a new "
                "file has it; the game reads 65536\n"},
        {.name = "a negative host port",
         .lines = "GameName=A\r\nHostPort=-1\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = "pyrelok32-cli: warning: HostPort=-1: a host port is 1 to 65535, or 0 as a new "
                "file has it; the game reads -1\n"},
        {.name = "numbers beyond 32 bits, as the game reads them",
         .lines = "GameName=A\r\nHostPort=99999999999\r\nTimeLimit=99999999999\r\n"
                  "KillGoal=-2147483649\r\nPPS=4294967301\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = "pyrelok32-cli: warning: HostPort=99999999999: beyond 32 bits; the game reads "
                "2147483647\n"
                "pyrelok32-cli: warning: HostPort=99999999999: a host port is 1 to 65535, or 0 as "
                "a new file has it; the game reads 2147483647\n"
                "pyrelok32-cli: warning: TimeLimit=99999999999: beyond 32 bits; the game reads "
                "1215752191\n"
                "pyrelok32-cli: warning: KillGoal=-2147483649: beyond 32 bits; the game reads "
                "2147483647\n"
                "pyrelok32-cli: warning: PPS=4294967301: beyond 32 bits; the game reads 5\n"},
        {.name = "a value's control characters as escapes",
         .lines = "GameName=A\r\nScriptName=\x1B[2J\x1B]0;x\x07\r\n",
         .status = kCliSuccess,
         .out = "",
         .err = "pyrelok32-cli: warning: ScriptName=\\e[2J\\e]0;x\\x07: no game type of that name; "
                "the names are \"Anarchy\", \"Capture The Flag\"\n"},
        {.name = "warnings only",
         .lines = "GameName=" + longName +
                  "\r\nScriptName=Deathmatch\r\nMissionName=theCore.v3l\r\n"
                  "SendRotVel=2\r\nTimeLimit=0x10\r\nHostPort=2300 ; port\r\nZNOPassword=" +
                  longName + "\r\nUseAutolag=\r\n",
         .status = kCliSuccess,
         .out = "",
         .err =
             "pyrelok32-cli: warning: GameName=" + longName +
             ": longer than the 255 characters the game reads\n"
             "pyrelok32-cli: warning: ScriptName=Deathmatch: no game type of that name; the names "
             "are \"Anarchy\", \"Capture The Flag\"\n"
             "pyrelok32-cli: warning: SendRotVel=2: a flag is 0 or 1; the game reads 2\n"
             "pyrelok32-cli: warning: TimeLimit=0x10: not an integer; the game reads 16\n"
             "pyrelok32-cli: warning: HostPort=2300 ; port: not an integer; the game reads 2300\n"
             "pyrelok32-cli: warning: ZNOPassword=********: longer than the 255 characters the "
             "game reads\n"
             "pyrelok32-cli: warning: UseAutolag=: not an integer; the game reads 0\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.path("a.cfg"), section(c.lines));
        // The messages about values and keys do not name the file, so the table can hold them in
        // full without the temporary path.
        const CliRun run = RunCli({"check", dir.path("a.cfg")});
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// run refuses a file whose name the game would read as another file; check warns, on one line,
// and its status stays what the values make it. A folder with a device's name is no problem.
TEST(CliCheck, WarnsOnAFileNameTheGameWouldReadAsAnotherFile) {
    // The two folders hold the difference between the rules: a dot at the end matters in a
    // folder's name as much as in the file's, while a device name matters in the file's own name
    // and not in a folder's.
    TempDir dir;
    std::filesystem::create_directories(dir.path("con"));
    std::filesystem::create_directories(dir.path("dir."));
    const struct {
        std::string file;
        std::string lines;
        int status;
        std::string warning; // after "pyrelok32-cli: warning: <file>: "
    } cases[] = {
        {.file = "ffa.cfg.",
         .lines = "GameName=A\r\n",
         .status = kCliSuccess,
         .warning = "The game would not read the name \"ffa.cfg.\" as written: it ends in a dot. "
                    "Rename the file or folder. (run refuses to start the game with it)"},
        {.file = "dir./ffa.cfg",
         .lines = "GameName=A\r\n",
         .status = kCliSuccess,
         .warning = "The game would not read the name \"dir.\" as written: it ends in a dot. "
                    "Rename the file or folder. (run refuses to start the game with it)"},
        {.file = "NUL.cfg",
         .lines = "GameName=\r\n",
         .status = kCliRefused,
         .warning = "The game would not read the name \"NUL.cfg\" as written: \"NUL\" is a device "
                    "name Windows reserves, with or without an extension. Rename the file. (run "
                    "refuses to start the game with it)"},
        {.file = "con/ffa.cfg", .lines = "GameName=A\r\n", .status = kCliSuccess, .warning = ""},
    };
    CliRunOptions options;
    // A prefix folder that this test does not make, so the warnings have to come from the name
    // alone.
    options.extraEnv = {"WINEPREFIX=" + dir.path("no-prefix")};
    // A name that would command the terminal is shown with the escape, as values are.
    writeFile(dir.path("a\x1b]0;x\x07.cfg"), section("GameName=A\r\n"));
    // The name appears twice in the message, in the path and in the quoted part, and both must be
    // escaped. It holds two control characters, and the message names the first, U+001B, and not
    // the 07 after it.
    const CliRun hostile = RunCli({"check", dir.path("a\x1b]0;x\x07.cfg")}, options);
    EXPECT_EQ(hostile.status, 0);
    EXPECT_EQ(hostile.err, "pyrelok32-cli: warning: " + dir.path("a\\e]0;x\\x07.cfg") +
                               ": The game would not read the name \"a\\e]0;x\\x07.cfg\" as "
                               "written: it holds the control character U+001B. Rename the file or "
                               "folder. (run refuses to start the game with it)\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir.path(c.file), section(c.lines));
        // With --json the warning about the file's name still goes to standard error, unlike
        // warnings about keys, which go into the JSON object. That is why the text expected there
        // is the same in both rounds, and standard output is compared in the plain round alone.
        for (const bool json : {false, true}) {
            std::vector<std::string> arguments{"check", dir.path(c.file)};
            if (json)
                arguments.push_back("--json");
            const CliRun run = RunCli(arguments, options);
            EXPECT_EQ(run.status, c.status);
            // The refused case is the one with an empty game name. It shows that the name's
            // warning neither replaces the refusal nor changes its status.
            const std::string problems =
                c.status == 0 ? "" : "GameName=: Please Enter A Game Name\n";
            if (!json) {
                EXPECT_EQ(run.out, problems);
            }
            EXPECT_EQ(run.err, c.warning.empty() ? ""
                                                 : "pyrelok32-cli: warning: " + dir.path(c.file) +
                                                       ": " + c.warning + "\n");
        }
    }
}

// The game stops at the first section of the name, so a later one has no effect. In the case of
// two sections the second holds PPS=99, which would be refused if it were read; the status stays 0
// and just the place of the sections is reported.
TEST(CliCheck, WarnsWhereTheGameReadsNoSectionOrOnlyTheFirst) {
    struct Case {
        const char* name;
        std::string file;
        std::string err;
    };
    const std::string none = "pyrelok32-cli: warning: no [server config file] section; the game "
                             "reads the default of every key\n";
    const std::vector<Case> cases = {
        {"an empty file", "", none},
        {"a file of another kind", "box.example.org\n", none},
        {"other sections only", "[Other]\r\nGameName=A\r\n[server config]\r\n", none},
        {"the name in another case, with blanks and a note: still the one section",
         "[ SERVER Config file ] ; ours\r\nGameName=A\r\n", ""},
        {"twice",
         "[server config file]\r\nGameName=A\r\n[Mods]\r\n[Server Config File]\r\nPPS=99\r\n",
         "pyrelok32-cli: warning: [server config file] stands on lines 1 and 4; the game reads "
         "the one on line 1 only\n"},
        {"three times, lines ended by CRLF, CR and LF",
         "\r\n\r\n[server config file]\rGameName=A\n[server config file]\r\n\r\n"
         "  [server config file]\r\n",
         "pyrelok32-cli: warning: [server config file] stands on lines 3, 5 and 7; the game reads "
         "the one on line 3 only\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.path("a.cfg"), c.file);
        const CliRun run = RunCli({"check", dir.path("a.cfg")});
        // Files without the section succeed too, since a game name that is absent is read as
        // (untitled) and is no refusal.
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    TempDir dir;
    // A warning about the file as a whole belongs to no key, so both "key" and "value" are null;
    // whoever reads the JSON must expect that.
    writeFile(dir.path("a.cfg"), "hostname\n");
    EXPECT_EQ(RunCli({"check", "--json", dir.path("a.cfg")}).out,
              "{\n  \"problems\": [],\n  \"warnings\": [\n    {\"key\": null, \"value\": null, "
              "\"message\": \"no [server config file] section; the game reads the default of "
              "every key\"}\n  ]\n}\n");
}

// A key in the section that the game does not know (a line cut short, a misspelt name) reads
// as nothing: check says so, naming the key it knows that is nearest.
TEST(CliCheck, WarnsOfKeysTheGameDoesNotKnowNamingTheNearest) {
    const std::string unknown = ": the game knows no such key in [server config file]; the "
                                "nearest key it knows is ";
    const std::string warning = "pyrelok32-cli: warning: ";
    struct Case {
        const char* name;
        std::string lines;
        std::string err;
    };
    // Twelve unknown keys, Extra0 to Extra11, two more than check lists one by one. The first ten
    // get a line each and the rest are counted in a closing line, which therefore says 2. A name
    // that resembles no key still gets a nearest one, here PPS.
    std::string many;
    for (int i = 0; i < 12; ++i)
        many += "Extra" + std::to_string(i) + "=1\r\n";
    std::string manyErr;
    for (int i = 0; i < 10; ++i)
        manyErr += warning + "Extra" + std::to_string(i) + unknown + "PPS\n";
    manyErr += warning + "2 more keys in [server config file] that the game does not know\n";
    // A line without "=" has a message of its own, because the game does not see a key there at
    // all. Case is ignored in key names, so maxplayers is known and draws nothing. Comment lines
    // and lines of other sections are not looked at. These are warnings throughout, so the status
    // stays 0.
    const std::vector<Case> cases = {
        {"a last line cut short", "GameName=A\r\nPeer2Pee",
         warning + "Peer2Pee: a line with no \"=\", which the game reads as no key, in [server "
                   "config file]; the nearest key it knows is Peer2Peer\n"},
        {"a line with no \"=\" between keys, and a comment",
         "GameName=A\r\nMaxPlayers 8\r\n; note\r\nPPS=5\r\n",
         warning + "MaxPlayers 8: a line with no \"=\", which the game reads as no key, in "
                   "[server config file]; the nearest key it knows is MaxPlayers\n"},
        {"a last key cut short", "GameName=A\r\nPeer2Pee=0",
         warning + "Peer2Pee" + unknown + "Peer2Peer\n"},
        {"misspelt", "GameName=A\r\nMaxPlayer=8\r\n",
         warning + "MaxPlayer" + unknown + "MaxPlayers\n"},
        {"another case of a known name", "GameName=A\r\nmaxplayers=8\r\n", ""},
        {"a control character, escaped", "GameName=A\r\nHst\x07Port=1\r\n",
         warning + "Hst\\x07Port" + unknown + "HostPort\n"},
        {"in another section", "GameName=A\r\n[Mods]\r\nMaxPlayer=8\r\n", ""},
        {"many", "GameName=A\r\n" + many, manyErr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.path("a.cfg"), section(c.lines));
        const CliRun run = RunCli({"check", dir.path("a.cfg")});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// Values are JSON strings even where they are numbers, "17" here, because they quote what the file
// holds. Standard error stays empty since the warnings have moved into the object, and the status
// is still 65, so a caller can go by the status without parsing the output.
TEST(CliCheck, JsonHoldsProblemsAndWarnings) {
    TempDir dir;
    writeFile(dir.path("a.cfg"), section("GameName=\"A\"\r\nMaxPlayers=17\r\nPeer2Peer=on\r\n"));
    const CliRun run = RunCli({"check", "--json", dir.path("a.cfg")});
    EXPECT_EQ(run.status, 65);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "{\n"
                       "  \"problems\": [\n"
                       "    {\"key\": \"MaxPlayers\", \"value\": \"17\", \"message\": \"Please "
                       "enter an integer between 2 and 16.\"}\n"
                       "  ],\n"
                       "  \"warnings\": [\n"
                       "    {\"key\": \"Peer2Peer\", \"value\": \"on\", \"message\": \"not an "
                       "integer; the game reads 0\"}\n"
                       "  ]\n"
                       "}\n");

    // With nothing to report both arrays are present and empty, not left out.
    writeFile(dir.path("b.cfg"), section("GameName=B\r\n"));
    const CliRun fine = RunCli({"check", "--json", dir.path("b.cfg")});
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.out, "{\n  \"problems\": [],\n  \"warnings\": []\n}\n");
}

// Eighteen keys are given as arguments and the password comes on standard input, which makes all
// nineteen. The first round holds what set tidies: +7 is stored as 7, a 2 between a blank and a
// tab as 2, and names of choices get their proper case. A game name that itself contains "=" shows
// that the split is at the first one. The second round runs without --create and takes TimeLimit
// and KillGoal to the two ends of the 32-bit range.
TEST(CliSet, EveryKeyRoundTripsThroughShow) {
    TempDir dir;
    const std::string path = dir.path("a.cfg");
    // Away from every default, then (on the existing file) back through the other names.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rounds = {
        {{"--create", "GameName= Friday \"FFA\"=1", "MissionName=polaris.v3l",
          "ScriptName=CAPTURE THE FLAG", "ConnectionName=direct tcp~ip", "PPS=20", "TimeLimit=-5",
          "KillGoal=+7", "RespawnTime=999", "MaxPlayers= 2\t", "HostPort=1",
          "ZNOUsername=Ren\xC3\xA9", "SendRotVel=1", "BrightPlayers=0", "UseSmoothing=1",
          "UseAutolag=0", "NoMultiBmp=1", "AccurateCollisions=1", "Peer2Peer=1"},
         "GameName= Friday \"FFA\"=1\nMissionName=Polaris.v3l\nScriptName=Capture The Flag\n"
         "ConnectionName=Direct TCP~IP\nPPS=20\nTimeLimit=-5\nKillGoal=7\nRespawnTime=999\n"
         "MaxPlayers=2\nHostPort=1\nZNOUsername=Ren\xC3\xA9\nZNOPassword=p\xC3\xA4ss\n"
         "SendRotVel=1\nBrightPlayers=0\nUseSmoothing=1\nUseAutolag=0\nNoMultiBmp=1\n"
         "AccurateCollisions=1\nPeer2Peer=1\n"},
        {{"gamename=\xE2\x82\xAC 5", "MissionName=THECORE.V3L", "ScriptName=anarchy",
          "ConnectionName=Zenthari Online", "PPS=3", "TimeLimit=2147483647", "KillGoal=-2147483648",
          "RespawnTime=0", "MaxPlayers=16", "HostPort=65535", "ZNOUsername=", "SendRotVel=0",
          "BrightPlayers=1", "UseSmoothing=0", "UseAutolag=1", "NoMultiBmp=0",
          "AccurateCollisions=0", "Peer2Peer=0"},
         "GameName=\xE2\x82\xAC 5\nMissionName=TheCore.v3l\nScriptName=Anarchy\n"
         "ConnectionName=Zenthari Online\nPPS=3\nTimeLimit=2147483647\n"
         "KillGoal=-2147483648\nRespawnTime=0\nMaxPlayers=16\nHostPort=65535\nZNOUsername=\n"
         "ZNOPassword=\nSendRotVel=0\nBrightPlayers=1\nUseSmoothing=0\nUseAutolag=1\n"
         "NoMultiBmp=0\nAccurateCollisions=0\nPeer2Peer=0\n"},
    };
    // One password per round. The line end, CRLF or LF, is not part of the password, so the
    // second, a bare line break, sets an empty one and clears the first.
    const std::vector<std::string> passwords = {"p\xC3\xA4ss\r\n", "\n"};
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        std::vector<std::string> arguments = {"set", path, "--password-stdin"};
        arguments.insert(arguments.end(), rounds[i].first.begin(), rounds[i].first.end());
        const CliRun set = RunCli(arguments, withInput(passwords[i]));
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, "changed\n");
        const CliRun show = RunCli({"show", "--show-password", path});
        EXPECT_EQ(show.out, rounds[i].second) << "round " << i;
        // Nothing was left to change.
        arguments.erase(arguments.begin() + 2); // --password-stdin
        // Without --password-stdin the password stays as it is. The first round repeats its
        // arguments with --create still among them, which shows that the option does no harm on a
        // file that exists, and that untidy values such as +7 compare equal to what was stored for
        // them.
        EXPECT_EQ(RunCli(arguments).out, "unchanged\n") << "round " << i;
    }
}

// The desktop tool's Save writes a record with WriteServerConfigFile; a file that set creates
// from the form's values must be the same file.
TEST(CliSet, CreatesTheSameBytesAsTheDesktopToolsSave) {
    // The name "Capture the Flag" is given in another case than the writer uses. The files can
    // match only if set stores the proper name and not the argument's text, and if it starts from
    // the form's defaults and not from the reader's.
    TempDir dir;
    const CliRun run =
        RunCli({"set", dir.path("cli.cfg"), "--create", "GameName=Friday FFA", "MaxPlayers=12",
                "ScriptName=Capture the Flag", "ConnectionName=Direct TCP~IP", "UseAutolag=0",
                "HostPort=2300", "ZNOUsername=op", "--password-stdin"},
               withInput("secret\n"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "changed\n");

    ServerConfig form; // the form's defaults, then the same edits
    form.m_strGameName = "Friday FFA";
    form.m_nMaxPlayers = 12;
    // Index 1 is the second name of its list, Capture The Flag, and on the next line Direct
    // TCP~IP. Index 0 would be Anarchy and Zenthari Online.
    form.m_nGameType = 1;
    form.m_nConnectionType = 1;
    form.m_bUseAutolag = 0;
    form.m_lHostPort = 2300;
    form.m_strZNOUsername = "op";
    form.m_strZNOPassword = "secret";
    ASSERT_TRUE(WriteServerConfigFile(form, dir.path("saved.cfg")).ok);
    EXPECT_EQ(readFile(dir.path("cli.cfg")), readFile(dir.path("saved.cfg")));
    // The file holds a password, so it is readable and writable for its owner and nobody else.
    EXPECT_EQ(std::filesystem::status(dir.path("cli.cfg")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A changed value replaces the rest of its line after the "=", so the note "; twelve" goes and the
// quotes around the name go too. The indentation, the key's own spelling and the blanks round "="
// stay. KillGoal was absent and is added after the section's last entry, before the blank line
// that parts it from [Mods]. The second PPS, the unknown key and the GameName under [Other] keep
// their bytes.
TEST(CliSet, ChangesOnlyTheNamedValuesOfAHandEditedFile) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeFile(path, kHandEdited);
    // ScriptName and ZNOUsername already hold these values as the game reads them.
    const CliRun run =
        RunCli({"set", path, "MaxPlayers=16", "GameName=Saturday", "ScriptName=Capture The Flag",
                "ZNOUsername=Ren\xC3\xA9", "KillGoal=5"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "changed\n");
    EXPECT_EQ(readFile(path), "; Friday server, edited by hand\r\n"
                              "[Other]\r\n"
                              "GameName=not this one\r\n"
                              "\r\n"
                              "[ Server Config File ]\r\n"
                              "  maxplayers = 16\r\n"
                              "ScriptName=capture the flag\r\n"
                              "GameName = Saturday\r\n"
                              "# a note\r\n"
                              "HostPort=2300\r\n"
                              "ZNOPassword=hunter2\r\n"
                              "PPS=10\r\n"
                              "PPS=99\r\n"
                              "Caf\xE9=1\r\n"
                              "ZNOUsername=Ren\xE9\r\n"
                              "KillGoal=5\r\n"
                              "\r\n"
                              "[Mods]\r\n"
                              "X=1\r\n");
}

// What counts is the value as it is read, not the text of the line. Hence neither the quotes round
// the game name nor the note after 12 make a difference, and a flag equal to its default is not
// added to the file.
TEST(CliSet, ValuesTheFileAlreadyHasLeaveItUntouched) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeFile(path, kHandEdited);
    const FileIdentity before = identity(path);
    // As the game reads them: 12 from "12 ; twelve", 0 for a missing flag, any case of a name.
    const CliRun run = RunCli({"set", path, "MaxPlayers=12", "ScriptName=CAPTURE the flag",
                               "GameName=  Friday FFA  ", "SendRotVel=0", "PPS=10"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "unchanged\n");
    EXPECT_EQ(readFile(path), kHandEdited);
    EXPECT_TRUE(identity(path) == before);
}

TEST(CliSet, ANameLongerThanTheGameReadsIsWrittenWithAWarning) {
    TempDir dir;
    const std::string name(256, 'n');
    const CliRun run = RunCli({"set", dir.path("a.cfg"), "--create", "GameName=" + name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "changed\n");
    EXPECT_EQ(run.err,
              "pyrelok32-cli: warning: GameName: longer than the 255 characters the game reads\n");
    // The line breaks on both sides make this match a whole line, so that the name of 256
    // characters and the one of 255 cannot be taken for each other.
    EXPECT_NE(readFile(dir.path("a.cfg")).find("\r\nGameName=" + name + "\r\n"), std::string::npos);

    // The game reads both as the same 255 characters, but the file does not hold the value set.
    const std::string cut = name.substr(0, 255);
    // The file holds 256 characters and the game reads 255 of them, so by the value as read there
    // would be nothing to do. Set also has to compare with what is stored, and so it writes the
    // shorter name. The second call then finds exactly that name and reports unchanged.
    const CliRun shorter = RunCli({"set", dir.path("a.cfg"), "GameName=" + cut});
    EXPECT_EQ(shorter.status, 0) << shorter.err;
    EXPECT_EQ(shorter.out, "changed\n");
    EXPECT_NE(readFile(dir.path("a.cfg")).find("\r\nGameName=" + cut + "\r\n"), std::string::npos);
    EXPECT_EQ(RunCli({"set", dir.path("a.cfg"), "GameName=" + cut}).out, "unchanged\n");
}

TEST(CliSet, ARefusedValueLeavesTheFileByteIdentical) {
    struct Case {
        std::string assignment;
        std::string err;
    };
    // Set is stricter than the reader: a number that would be stored as another one is refused,
    // and the message says as which. The last KillGoal has 33 zeros before its 12, 35 characters
    // in all; the 31 that the form reads are zeros, so it would become 0. -2147483649 would be
    // stored as -2147483648, although the game would read that text as 2147483647. Values are
    // echoed with line breaks, control characters and invalid bytes escaped, so that each message
    // stays on one line.
    const std::vector<Case> cases = {
        {"MaxPlayers=17", "MaxPlayers=17: Please enter an integer between 2 and 16."},
        {"RespawnTime=-1", "RespawnTime=-1: Please enter an integer between 0 and 999."},
        {"PPS=21", "PPS=21: Please enter an integer between 3 and 20."},
        {"KillGoal=12a", "KillGoal=12a: Please enter an integer."},
        {"HostPort=1 2", "HostPort=1 2: Please enter an integer."},
        {"HostPort=", "HostPort=: Please enter an integer."},
        {"MaxPlayers=-0", "MaxPlayers=-0: Please enter an integer."},
        {"ScriptName=Deathmatch",
         "ScriptName=Deathmatch: the game type is one of \"Anarchy\", \"Capture The Flag\""},
        {"ConnectionName=IPX",
         "ConnectionName=IPX: the connection type is one of \"Zenthari Online\", \"Direct "
         "TCP~IP\""},
        {"SendRotVel=2", "SendRotVel=2: a flag is 0 or 1"},
        {"Peer2Peer=yes", "Peer2Peer=yes: a flag is 0 or 1"},
        {"GameName=a\r\nPPS=99",
         "GameName=a\\r\\nPPS=99: a line break cannot be stored in the file"},
        {"ZNOUsername=a\nb", "ZNOUsername=a\\nb: a line break cannot be stored in the file"},
        {"GameName=Caf\xC3\xA9 \xE2\x9C\x93",
         "GameName=Caf\xC3\xA9 \xE2\x9C\x93: the file's text is Windows-1252, which has no "
         "\"\xE2\x9C\x93\""},
        {"ZNOUsername=\xFF", "ZNOUsername=\\xFF: the text is not valid UTF-8"},
        {"GameName=", "GameName=: Please Enter A Game Name"},
        {"HostPort=65536", "HostPort=65536: a host port is 1 to 65535, or 0 as a new file has it"},
        {"HostPort=-1", "HostPort=-1: a host port is 1 to 65535, or 0 as a new file has it"},
        {"HostPort=99999999999",
         "HostPort=99999999999: beyond the 32-bit range of -2147483648 to 2147483647; it would "
         "be stored as 2147483647"},
        {"KillGoal=-2147483649",
         "KillGoal=-2147483649: beyond the 32-bit range of -2147483648 to 2147483647; it would "
         "be stored as -2147483648"},
        {"KillGoal=" + std::string(33, '0') + "12",
         "KillGoal=" + std::string(33, '0') +
             "12: longer than the 31 characters the form reads; it would be stored as 0"},
        {"MaxPlayers=\x1B[2J", "MaxPlayers=\\e[2J: Please enter an integer."},
    };
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeFile(path, kHandEdited);
    const FileIdentity before = identity(path);
    for (const Case& c : cases) {
        // A valid change beside the refused one is not made either.
        const CliRun run = RunCli({"set", path, "TimeLimit=30", c.assignment});
        // A value the file cannot take gives 65, while a fault in the form of the command line
        // gives 64, as the next test holds.
        EXPECT_EQ(run.status, 65) << c.assignment;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "pyrelok32-cli: " + c.err + "\n");
    }
    // Checked once after the loop, since the cases share the file: a write by any of them would
    // show here in the bytes or in the identity.
    EXPECT_EQ(readFile(path), kHandEdited);
    EXPECT_TRUE(identity(path) == before);
}

// The password given as an argument is refused without being repeated in the message. Key names
// are compared without regard to case, so GameName and gamename are the same key given twice, and
// the message uses the key's proper spelling. An empty list of assignments is a fault as well, not
// a run that changes nothing.
TEST(CliSet, CommandLineFaultsAreUsageErrorsAndChangeNothing) {
    struct Case {
        std::vector<std::string> arguments; // after "set FILE"
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"GameName"}, "\"GameName\" is not KEY=VALUE."},
        {{"Frob=1"}, "The server configuration file has no key \"Frob\"."},
        {{"ZNOPassword=hunter3"},
         "ZNOPassword is not taken from the command line, where other users can see it; give "
         "it on standard input with --password-stdin."},
        {{"GameName=A", "gamename=B"}, "GameName is given more than once."},
        {{}, "Nothing to set: give KEY=VALUE or --password-stdin."},
    };
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeFile(path, kHandEdited);
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"set", path};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 64) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "pyrelok32-cli: " + c.err + "\n");
    }
    EXPECT_EQ(readFile(path), kHandEdited);
}

TEST(CliSet, MissingFilesAndFailedWrites) {
    TempDir dir;
    const std::string missing = dir.path("new.cfg");
    const CliRun absent = RunCli({"set", missing, "GameName=A"});
    EXPECT_EQ(absent.status, 66);
    EXPECT_EQ(absent.err,
              "pyrelok32-cli: " + missing +
                  " does not exist. Use --create to make it with the default values.\n");
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Save refuses a record without a game name, and the fresh record has none.
    const CliRun nameless = RunCli({"set", missing, "--create", "MaxPlayers=12"});
    // The status is 65 because a value is lacking, not because a write failed. Nothing is left
    // behind either, not even an empty file.
    EXPECT_EQ(nameless.status, 65);
    EXPECT_EQ(nameless.err, "pyrelok32-cli: A new file needs a game name (Save requires one): "
                            "give GameName=NAME.\n");
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::filesystem::create_directory(dir.path("folder.cfg"));
    const CliRun folder = RunCli({"set", dir.path("folder.cfg"), "--create", "GameName=A"});
    // A folder at the file's own path counts as input that cannot be read, 66, with the message
    // that show and check give. It is not reported as a failed write, 73, and --create makes no
    // difference.
    EXPECT_EQ(folder.status, 66);
    EXPECT_EQ(folder.err,
              "pyrelok32-cli: " + dir.path("folder.cfg") + " is a folder, not a file.\n");

    // A parent that is a file fails for root too.
    writeFile(dir.path("plain"), "x");
    // Joined by hand, so that the path goes through plain, which is a file.
    const std::string unwritable = dir.path("plain") + "/a.cfg";
    const CliRun failed = RunCli({"set", unwritable, "--create", "GameName=A"});
    EXPECT_EQ(failed.status, 73);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "pyrelok32-cli: " + dir.path("plain") + " is not a folder.\n");
}

// Returns the permission bits together with the set-id and sticky bits, without the file type. A
// path that cannot be examined gives 0, which matches none of the modes expected below, so an
// absent folder fails the comparison and does not slip through.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A new account has no ~/servers yet: --create makes the missing folders, for this account
// alone, and leaves those that exist as they are.
TEST(CliSet, CreateMakesMissingFoldersOnlyThisAccountCanEnter) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("shared"));
    // Set outright, because the mode of a folder just made depends on the umask of whoever runs
    // the tests.
    ASSERT_EQ(::chmod(dir.path("shared").c_str(), 0755), 0);
    const std::string file = dir.path("shared") + "/servers/friday/ffa.cfg";

    const CliRun run = RunCli({"set", file, "--create", "GameName=Friday FFA"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "changed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // Two levels are absent, and both must be closed to others; a restriction on the last one
    // alone would leave the folder above it open.
    EXPECT_EQ(modeOf(dir.path("shared") + "/servers"), 0700u);
    EXPECT_EQ(modeOf(dir.path("shared") + "/servers/friday"), 0700u);
    EXPECT_EQ(modeOf(dir.path("shared")), 0755u);
}

TEST(CliSet, CreateMakesNoFolderForARefusedFileAndSaysWhichCannotBeMade) {
    TempDir dir;
    // The folder is absent and the game name is lacking. The refusal has to come before any folder
    // is made, or a command that failed would leave an empty one behind.
    const CliRun nameless =
        RunCli({"set", dir.path("servers") + "/ffa.cfg", "--create", "MaxPlayers=12"});
    EXPECT_EQ(nameless.status, 65);
    EXPECT_FALSE(std::filesystem::exists(dir.path("servers")));

    // A folder below a file cannot be made, for root either.
    writeFile(dir.path("plain"), "x");
    // Here the folder that has to be made lies below the plain file, so the message names that
    // folder and the system's reason. In the earlier test the file's direct parent was the plain
    // file, and the message said that it is not a folder.
    const CliRun failed =
        RunCli({"set", dir.path("plain") + "/servers/ffa.cfg", "--create", "GameName=A"});
    EXPECT_EQ(failed.status, 73);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "pyrelok32-cli: Could not create the folder " + dir.path("plain") +
                              "/servers: Not a directory.\n");
}

// Another account's link in a folder others may write, on the way to a new file: the link is
// refused before any folder is made, so nothing is made where it leads.
TEST(CliSet, CreateMakesNoFolderThroughALinkASaveWouldRefuse) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another account's link needs root";
    TempDir dir;
    const std::string shared = dir.path("shared");
    const std::string mine = dir.path("mine");
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(mine);
    // Open to everyone with the sticky bit set, the mode /tmp usually has: other accounts can add
    // entries of their own here.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_directory_symlink(mine, shared + "/servers");
    // Changes the owner of the link itself; chown would follow it and give away the folder it
    // points to. The expected message calls the owner nobody, so the host's user database must
    // know 65534 by that name.
    ASSERT_EQ(::lchown((shared + "/servers").c_str(), 65534, 65534), 0);

    const CliRun run =
        RunCli({"set", shared + "/servers/friday/ffa.cfg", "--create", "GameName=Friday"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.err, "pyrelok32-cli: Nothing was saved: " + shared +
                           "/servers is a symbolic link that belongs to nobody, not to you or to "
                           "root.\n");
    // Had the folders been made first and the link examined afterwards, friday would now stand in
    // here.
    EXPECT_TRUE(std::filesystem::is_empty(mine));
}

} // namespace

namespace {

// NTFS without permissions shows every file as everyone's, whatever the save asks: set and
// check say once that the password can be read.
TEST(CliSetAndCheck, WarnOnceWhereTheFileSystemCannotKeepThePasswordPrivate) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    // Other users can read a file only if they may pass through the folders above it, so the work
    // folder is opened to them.
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    // Declared after the work folder, and so destroyed before it when the test ends.
    mounted::Mount mount(work, mounted::Kind::Ntfs3g, "");
    if (!mount.skipReason().empty())
        GTEST_SKIP() << mount.skipReason();
    const std::string path = mount.point() + "/ffa.cfg";
    const std::string warning = "pyrelok32-cli: warning: every local user can read " + path +
                                ", which holds the ZNO password\n";
    CliRunOptions options = withInput("secret\n");
    options.extraEnv = {"HOME=" + work.path(), "XDG_CONFIG_HOME=" + work.path("config")};
    const CliRun set = RunCli({"set", path, "--create", "GameName=A", "--password-stdin"}, options);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, warning);
    // The warning depends on what the file holds, not on whether this run wrote it, so it comes
    // with "unchanged" too. The options still carry the password's text, but without
    // --password-stdin it is not taken.
    const CliRun unchanged = RunCli({"set", path, "GameName=A"}, options);
    EXPECT_EQ(unchanged.out, "unchanged\n");
    EXPECT_EQ(unchanged.err, warning);
    const CliRun check = RunCli({"check", path});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, warning);
    // Without a password there is nothing to warn of.
    const std::string plain = mount.point() + "/plain.cfg";
    // The same standard input as above, again without --password-stdin, so the new file holds no
    // password.
    const CliRun noPassword = RunCli({"set", plain, "--create", "GameName=A"}, options);
    EXPECT_EQ(noPassword.err, "");
    EXPECT_EQ(RunCli({"check", plain}).err, "");
}

} // namespace

namespace {

using Kind = ServerConfigKey::Kind;

// Every key of the table, so that a key added to it is held here by itself.
TEST(CliSet, EveryKeyRefusesWhatItCannotHold) {
    struct Case {
        std::string assignment;
        std::string err; // after "KEY=VALUE: "; empty: any refusal
    };
    std::vector<Case> cases;
    std::size_t flags = 0;
    // The cases are built from the program's own table of keys: its kinds, limits and lists of
    // names decide what is tried. A new key of a kind handled here needs no new line, except that
    // another flag changes the count checked below.
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        const std::string name = key.name;
        switch (key.kind) {
        case Kind::Flag:
            ++flags;
            // A flag is compared as text, so 01 is refused although its number is 1.
            for (const char* value : {"2", "-1", "on", "01"})
                cases.push_back({name + "=" + value, "a flag is 0 or 1"});
            break;
        case Kind::Integer:
        case Kind::Decimal:
            cases.push_back({name + "=1x", "Please enter an integer."});
            // The wording differs between keys, since a key with limits can name its range, so for
            // this value any refusal will do.
            cases.push_back({name + "=99999999999", ""});
            if (key.limits) {
                // One step outside each end of the range: for MaxPlayers, with limits 2 and 16,
                // the values are 1 and 17.
                for (const std::int32_t value : {key.limits->lower - 1, key.limits->upper + 1})
                    cases.push_back({name + "=" + std::to_string(value),
                                     "Please enter an integer between " +
                                         std::to_string(key.limits->lower) + " and " +
                                         std::to_string(key.limits->upper) + "."});
            }
            break;
        case Kind::Choice:
            cases.push_back({name + "=Deathmatch", ""});
            // A proper name with a blank after it is refused too: case is ignored in the name of a
            // choice, but blanks are not.
            cases.push_back({name + "=" + key.choice->names[0] + " ", ""});
            break;
        case Kind::Text:
            // The password is left out because set does not take it as an argument at all. It
            // would end with the usage status 64, and the loop below expects 65.
            if (!IsPasswordKey(key))
                cases.push_back({name + "=a\nb", "a line break cannot be stored in the file"});
            break;
        }
    }
    // The Game Options page has seven check boxes, each a flag of the file.
    EXPECT_EQ(flags, 7u);

    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeFile(path, kHandEdited);
    for (const Case& c : cases) {
        const CliRun run = RunCli({"set", path, c.assignment});
        EXPECT_EQ(run.status, 65) << c.assignment;
        // Compares the key's name and not the whole assignment, because the message shows the
        // value escaped: a line break in the argument appears as \n in the text.
        const std::string prefix =
            "pyrelok32-cli: " + c.assignment.substr(0, c.assignment.find('='));
        EXPECT_TRUE(run.err.starts_with(prefix)) << run.err;
        if (!c.err.empty()) {
            EXPECT_TRUE(run.err.ends_with(": " + c.err + "\n")) << run.err;
        }
    }
    EXPECT_EQ(readFile(path), kHandEdited);
}

// The reader takes every name but a choice's first as its second: a file that misspells it
// must still get the name the form writes, and set must say so.
TEST(CliSet, AChoiceTheFileMisspellsGetsTheNameTheFormWrites) {
    // For the second name of a list the file already reads as the wanted value, so a comparison of
    // values as read would answer unchanged and leave the wrong name in place. Each name starts
    // from a fresh file that holds Deathmatch, so that neither run profits from the other.
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        if (key.kind != Kind::Choice)
            continue;
        const std::string name = key.name;
        for (const char* given : key.choice->names) {
            TempDir dir;
            const std::string path = dir.path("ffa.cfg");
            writeFile(path, section("GameName=A\r\n" + name + "=Deathmatch\r\n"));
            const CliRun run = RunCli({"set", path, name + "=" + given});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "changed\n") << name << "=" << given;
            EXPECT_EQ(readFile(path), section("GameName=A\r\n" + name + "=" + given + "\r\n"));
        }
    }
}

// One run of set on ffa.cfg, with the output, the status and the effect on the file that it must
// have.
struct PreviewCase {
    const char* name;
    std::string file;                   // ffa.cfg before; empty: there is none
    std::vector<std::string> arguments; // after "set ffa.cfg"
    std::string input;
    int status;
    std::string out;
    std::string err;
    bool writes; // whether ffa.cfg may change
};

// A new file's nineteen keys with the form's defaults. These are not the values the reader takes
// for absent keys: MaxPlayers is 8 here and 2 there, RespawnTime 60 and 0, BrightPlayers 1 and 0.
// With the section's header they make the 20 lines counted in the diff of a new file.
const std::string kFreshLines = "GameName=A\nMissionName=TheCore.v3l\nScriptName=Anarchy\n"
                                "ConnectionName=Zenthari Online\nPPS=5\nTimeLimit=0\nKillGoal=0\n"
                                "RespawnTime=60\nMaxPlayers=8\nHostPort=0\nZNOUsername=\n"
                                "ZNOPassword=\nSendRotVel=0\nBrightPlayers=1\nUseSmoothing=0\n"
                                "UseAutolag=1\nNoMultiBmp=0\nAccurateCollisions=0\nPeer2Peer=0\n";

// Turns lines into the "+" lines of a diff: two lines A and B become +A and +B. Each line, the
// last one included, must end with a line break, as the loop steps from one to the next by it.
std::string added(const std::string& lines) {
    std::string out;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        out += "+" + lines.substr(at, end + 1 - at);
        at = end + 1;
    }
    return out;
}

// A diff of kHandEdited: MaxPlayers on line 6 changed, KillGoal added after line 15.
const std::string kHandEditedDiff = "--- ffa.cfg\n+++ ffa.cfg\n"
                                    "@@ -3,7 +3,7 @@\n"
                                    " GameName=not this one\n"
                                    " \n"
                                    " [ Server Config File ]\n"
                                    "-  maxplayers = 12 ; twelve\n"
                                    "+  maxplayers = 16\n"
                                    " ScriptName=capture the flag\n"
                                    " GameName = \"  Friday FFA  \"\n"
                                    " # a note\n"
                                    "@@ -13,6 +13,7 @@\n"
                                    " PPS=99\n"
                                    " Caf\xC3\xA9=1\n"
                                    " ZNOUsername=Ren\xC3\xA9\n"
                                    "+KillGoal=5\n"
                                    " \n"
                                    " [Mods]\n"
                                    " X=1\n";

TEST(CliSet, PreviewsAndTakesValuesFromAFileAsTheRealRunWould) {
    const std::vector<PreviewCase> cases = {
        {.name = "--check: changed, nothing written",
         .file = kHandEdited,
         .arguments = {"--check", "MaxPlayers=16"},
         .input = "",
         .status = kCliSuccess,
         .out = "changed\n",
         .err = "",
         .writes = false},
        {.name = "--check: unchanged",
         .file = kHandEdited,
         .arguments = {"--check", "MaxPlayers=12"},
         .input = "",
         .status = kCliSuccess,
         .out = "unchanged\n",
         .err = "",
         .writes = false},
        {.name = "--check: refused as the real run is",
         .file = kHandEdited,
         .arguments = {"--check", "MaxPlayers=17"},
         .input = "",
         .status = kCliRefused,
         .out = "",
         .err = "pyrelok32-cli: MaxPlayers=17: Please enter an integer between 2 and 16.\n",
         .writes = false},
        {.name = "--check --create: nothing made",
         .file = "",
         .arguments = {"--check", "--create", "GameName=A"},
         .input = "",
         .status = kCliSuccess,
         .out = "changed\n",
         .err = "",
         .writes = false},
        {.name = "--diff: two hunks, then the word",
         .file = kHandEdited,
         .arguments = {"--diff", "MaxPlayers=16", "KillGoal=5"},
         .input = "",
         .status = kCliSuccess,
         .out = kHandEditedDiff + "changed\n",
         .err = "",
         .writes = true},
        {.name = "--diff: the password's lines masked",
         .file = kHandEdited,
         .arguments = {"--diff", "--check", "--password-stdin"},
         .input = "hunter3\n",
         .status = kCliSuccess,
         .out = "--- ffa.cfg\n+++ ffa.cfg\n@@ -8,7 +8,7 @@\n GameName = \"  Friday FFA  \"\n # a "
                "note\n"
                " HostPort=2300\n-ZNOPassword=********\n+ZNOPassword=********\n PPS=10\n PPS=99\n"
                " Caf\xC3\xA9=1\nchanged\n",
         .err = "",
         .writes = false},
        {.name = "--diff --create: every line new",
         .file = "",
         .arguments = {"--diff", "--check", "--create", "GameName=A"},
         .input = "",
         .status = kCliSuccess,
         .out = "--- /dev/null\n+++ ffa.cfg\n@@ -0,0 +1,20 @@\n+[server config file]\n" +
                added(kFreshLines) + "changed\n",
         .err = "",
         .writes = false},
        {.name = "--diff: nothing to show",
         .file = kHandEdited,
         .arguments = {"--diff", "PPS=10"},
         .input = "",
         .status = kCliSuccess,
         .out = "unchanged\n",
         .err = "",
         .writes = false},
        {.name = "--json: each key whose value changes, before and after",
         .file = kHandEdited,
         .arguments = {"--json", "--check", "HostPort=2300", "MaxPlayers=16", "ZNOUsername=op",
                       "KillGoal=5", "ScriptName=Anarchy"},
         .input = "",
         .status = kCliSuccess,
         .out = "{\n"
                "  \"changed\": true,\n"
                "  \"keys\": {\n"
                "    \"ScriptName\": {\"before\": \"capture the flag\", \"after\": \"Anarchy\"},\n"
                "    \"KillGoal\": {\"before\": null, \"after\": 5},\n"
                "    \"MaxPlayers\": {\"before\": 12, \"after\": 16},\n"
                "    \"ZNOUsername\": {\"before\": \"Ren\xC3\xA9\", \"after\": \"op\"}\n"
                "  }\n"
                "}\n",
         .err = "",
         .writes = false},
        {.name = "--json: unchanged",
         .file = kHandEdited,
         .arguments = {"--json", "MaxPlayers=12"},
         .input = "",
         .status = kCliSuccess,
         .out = "{\n  \"changed\": false,\n  \"keys\": {}\n}\n",
         .err = "",
         .writes = false},
        {.name = "--json --diff: the password masked in both",
         .file = section("GameName=A\r\nZNOPassword=\r\n"),
         .arguments = {"--json", "--diff", "--password-stdin"},
         .input = "hunter3\n",
         .status = kCliSuccess,
         .out = "{\n"
                "  \"changed\": true,\n"
                "  \"keys\": {\n"
                "    \"ZNOPassword\": {\"before\": \"\", \"after\": \"********\"}\n"
                "  },\n"
                "  \"diff\": \"--- ffa.cfg\\n+++ ffa.cfg\\n@@ -1,3 +1,3 @@\\n [server config "
                "file]\\n GameName=A\\n-ZNOPassword=\\n+ZNOPassword=********\\n\"\n"
                "}\n",
         .err = "",
         .writes = true},
        {.name = "--from-file: comments, blank lines, CRLF",
         .file = kHandEdited,
         .arguments = {"--json", "--from-file", "values.txt", "KillGoal=5"},
         .input = "",
         .status = kCliSuccess,
         .out = "{\n"
                "  \"changed\": true,\n"
                "  \"keys\": {\n"
                "    \"GameName\": {\"before\": \"  Friday FFA  \", \"after\": \" Saturday \"},\n"
                "    \"KillGoal\": {\"before\": null, \"after\": 5},\n"
                "    \"MaxPlayers\": {\"before\": 12, \"after\": 16}\n"
                "  }\n"
                "}\n",
         .err = "",
         .writes = true},
        {.name = "--from-file -: standard input",
         .file = kHandEdited,
         .arguments = {"--from-file", "-"},
         .input = "MaxPlayers=16\nKillGoal=5",
         .status = kCliSuccess,
         .out = "changed\n",
         .err = "",
         .writes = true},
        {.name = "--from-file: its faults by line",
         .file = kHandEdited,
         .arguments = {"--from-file", "faults.txt", "MaxPlayers=12"},
         .input = "",
         .status = kCliUsage,
         .out = "",
         .err =
             "pyrelok32-cli: faults.txt:2: GameName is not given as KEY=VALUE.\n"
             "pyrelok32-cli: faults.txt:3: ZNOPassword is not taken from --from-file; give it on "
             "standard input with --password-stdin.\n"
             "pyrelok32-cli: faults.txt:4: The server configuration file has no key \"Fr\\eob\".\n"
             "pyrelok32-cli: faults.txt:5: MaxPlayers is given more than once.\n",
         .writes = false},
        {.name = "--from-file - and --password-stdin",
         .file = kHandEdited,
         .arguments = {"--from-file", "-", "--password-stdin"},
         .input = "MaxPlayers=16\n",
         .status = kCliUsage,
         .out = "",
         .err =
             "pyrelok32-cli: --from-file - and --password-stdin cannot both read standard input.\n",
         .writes = false},
        {.name = "--from-file: missing",
         .file = kHandEdited,
         .arguments = {"--from-file", "none.txt"},
         .input = "",
         .status = kCliNoInput,
         .out = "",
         .err = "pyrelok32-cli: none.txt does not exist.\n",
         .writes = false},
        {.name = "--from-file: a null character named",
         .file = kHandEdited,
         .arguments = {"--from-file", "nul.txt"},
         .input = "",
         .status = kCliRefused,
         .out = "",
         .err = "pyrelok32-cli: GameName=a\\x00b: a null character cannot be stored in the file\n",
         .writes = false},
    };
    for (const PreviewCase& c : cases) {
        TempDir dir;
        const std::string path = dir.path("ffa.cfg");
        // An empty text stands for no file at all, so that the --create cases start without one.
        if (!c.file.empty())
            writeFile(path, c.file);
        // Holds a comment, a blank line, a line of nothing but blanks and an indented comment, and
        // mixes CRLF with LF. The blanks on both sides of Saturday belong to the value and come
        // back in the expected JSON.
        writeFile(dir.path("values.txt"), "# the Saturday server\r\n\r\nMaxPlayers=16\r\n \t\r\n"
                                          "  # indented note\nGameName= Saturday \n");
        writeFile(dir.path("faults.txt"), "\nGameName\nZNOPassword=x\nFr\x1Bob=1\nMaxPlayers=3\n");
        // The length, 13, is given because the text would otherwise end at the null character
        // inside it.
        writeFile(dir.path("nul.txt"), std::string("GameName=a\0b\n", 13));
        CliRunOptions options = withInput(c.input);
        // Run from the folder itself, so that the diff headers and messages show the bare names
        // that the table holds, and not a temporary path.
        options.workingDirectory = dir.path();
        std::vector<std::string> arguments = {"set", "ffa.cfg"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = RunCli(arguments, options);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        // A case that may not write must leave the very bytes it started with, and an absent file
        // must stay absent unless it is empty. A case that writes must leave something else; its
        // exact content is held by the other tests.
        if (!c.writes) {
            EXPECT_EQ(std::filesystem::exists(path) ? readFile(path) : "", c.file) << c.name;
        } else {
            EXPECT_NE(readFile(path), c.file) << c.name;
        }
    }
}

// What --check previews is what the real run then does, and a new file's folders wait for it.
TEST(CliSet, CheckPreviewsWhatTheRealRunThenDoes) {
    // The folder servers is absent too. The preview has to get past that without making it, and
    // still report the values that the real run will write.
    TempDir dir;
    const std::string path = dir.path("servers") + "/ffa.cfg";
    const std::vector<std::string> values = {"--create", "GameName=A", "MaxPlayers=12"};
    std::vector<std::string> arguments = {"set", path, "--json"};
    arguments.insert(arguments.end(), values.begin(), values.end());
    std::vector<std::string> checked = arguments;
    checked.push_back("--check");
    const CliRun preview = RunCli(checked);
    EXPECT_FALSE(std::filesystem::exists(dir.path("servers")));
    const CliRun real = RunCli(arguments);
    EXPECT_EQ(preview.status, 0);
    // Both runs start without the file, so equal output means that the preview worked out the same
    // values before and after.
    EXPECT_EQ(preview.out, real.out);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Turns the preview into a plain one for the file that now exists. The closing --check is
    // overwritten with MaxPlayers=12 and added again behind it; then positions 3 to 5, --create,
    // GameName=A and the first MaxPlayers=12, are taken out. What is left is set, the path,
    // --json, MaxPlayers=12 and --check.
    checked.back() = "MaxPlayers=12";
    checked.push_back("--check");
    checked.erase(checked.begin() + 3, checked.begin() + 6); // --create GameName=A MaxPlayers=12
    EXPECT_EQ(RunCli(checked).out, "{\n  \"changed\": false,\n  \"keys\": {}\n}\n");
}

TEST(CliShow, ControlCharactersAreEscapesInTextAndExactInJson) {
    TempDir dir;
    // ESC, BEL, VT, 0x1F, DEL, 0x01, the C1 control 0x9D (OSC), and backslashes.
    const std::string name = "a\x1B]0;x\x07\x0B\x1F\x7F\x01\x9D\\e\\z";
    writeFile(dir.path("a.cfg"), section("GameName=" + name + "\r\nZNOUsername=\x1B[8m\r\n"));
    const CliRun text = RunCli({"show", dir.path("a.cfg")});
    EXPECT_EQ(text.status, 0);
    // The text form has to stay unambiguous: the backslash before e is doubled, as \e would
    // otherwise read as an escape character, while the one before z cannot be mistaken and stays
    // single. The byte 9D has no printable character in Windows-1252 and is shown by its number.
    EXPECT_NE(text.out.find("GameName=a\\e]0;x\\x07\\x0B\\x1F\\x7F\\x01\\x9D\\\\e\\z\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("ZNOUsername=\\e[8m\n"), std::string::npos) << text.out;
    // No raw control character below 20 may remain except the line ends. The cast is needed where
    // char is signed: the bytes of UTF-8 text would be negative and fail the comparison.
    for (const char c : text.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);

    // Python's parser, which refuses a raw control character in a string.
    const CliRun json = RunCli({"show", "--json", dir.path("a.cfg")});
    // Skips the JSON half alone; the checks of the text form have run by now.
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3 to parse the JSON with";
    ChildOptions input;
    input.input = json.out;
    // The script prints the two parsed strings as JSON again. Python's writer escapes control and
    // non-ASCII characters by default, so the result is plain ASCII that shows each character
    // exactly: the byte 9D has become U+009D, and both backslashes of the name are still there.
    const ChildRun parsed = RunChild(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "v = json.load(sys.stdin)\n"
         "print(json.dumps([v['GameName'], v['ZNOUsername']]))"},
        CliMachine().environment({"PYTHONNOUSERSITE=1", "PYTHONDONTWRITEBYTECODE=1"}), input);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "[\"a\\u001b]0;x\\u0007\\u000b\\u001f\\u007f\\u0001\\u009d\\\\e\\\\z\", "
                          "\"\\u001b[8m\"]\n");
}

} // namespace
