/*
 * Checks how a ServerConfig record travels to and from its sectioned key=value file. The first
 * tests pin the text written for a value and the value read from a text, using in-memory
 * ProfileFile objects where no disk is needed. The later ones pin what a save does to a file that
 * already exists: bytes it has no reason to touch stay as they are, and edits made by others since
 * the file was read are merged, reported or cause the write to be held back. Those tests follow
 * one order: write a file, read a record or snapshot of it, let someone else change the file, then
 * save or compare against that earlier read.
 */
#include "config/ServerConfigFile.h"

#include "TempDir.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The file a default record produces, byte for byte, so it also fixes the key order and the CRLF
// line ends. Other tests build on it, one by cutting it into lines, so each line has to end in
// CRLF.
const char* const kFreshFile = "[server config file]\r\n"
                               "GameName=\r\n"
                               "MissionName=TheCore.v3l\r\n"
                               "ScriptName=Anarchy\r\n"
                               "ConnectionName=Zenthari Online\r\n"
                               "PPS=5\r\n"
                               "TimeLimit=0\r\n"
                               "KillGoal=0\r\n"
                               "RespawnTime=60\r\n"
                               "MaxPlayers=8\r\n"
                               "HostPort=0\r\n"
                               "ZNOUsername=\r\n"
                               "ZNOPassword=\r\n"
                               "SendRotVel=0\r\n"
                               "BrightPlayers=1\r\n"
                               "UseSmoothing=0\r\n"
                               "UseAutolag=1\r\n"
                               "NoMultiBmp=0\r\n"
                               "AccurateCollisions=0\r\n"
                               "Peer2Peer=0\r\n";

TEST(ServerConfigWriter, FreshRecordGivesTheExactFile) {
    TempDir dir;
    const WriteResult result = WriteServerConfigFile(ServerConfig{}, dir.path("ffa.cfg"));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(readFile(dir.path("ffa.cfg")), kFreshFile);
}

// Stores into an empty in-memory file and reads one key back as text. The "<missing>" fallback
// keeps a key that was never written apart from one written empty. The check inside is an EXPECT
// because a gtest ASSERT can't be used in a function that returns a value.
std::string written(const ServerConfig& config, const char* key) {
    ProfileFile file;
    EXPECT_TRUE(StoreServerConfig(config, file).ok);
    return file.getString(kServerConfigSection, key, "<missing>");
}

TEST(ServerConfigWriter, WrittenValues) {
    struct Case {
        // A pointer to member lets one table reach different fields of the record. It works
        // because the flags are std::int32_t too, which is also why values such as 7 and -1 can be
        // tried on them.
        std::int32_t ServerConfig::*field;
        std::int32_t value;
        const char* key;
        const char* expected;
    };
    // A number outside the known choices still gets a name: missions 2 and -1 are written as
    // TheCore.v3l, but game type -1 as Capture The Flag. Flags are reduced to 0 or 1, so 7 and -1
    // both become "1". Plain numbers are not clamped, so a port of 70000 or a time limit of -5
    // goes out as it stands.
    const Case cases[] = {
        {&ServerConfig::m_nMission, 0, "MissionName", "TheCore.v3l"},
        {&ServerConfig::m_nMission, 1, "MissionName", "Polaris.v3l"},
        {&ServerConfig::m_nMission, 2, "MissionName", "TheCore.v3l"},
        {&ServerConfig::m_nMission, -1, "MissionName", "TheCore.v3l"},
        {&ServerConfig::m_nGameType, 0, "ScriptName", "Anarchy"},
        {&ServerConfig::m_nGameType, 1, "ScriptName", "Capture The Flag"},
        {&ServerConfig::m_nGameType, -1, "ScriptName", "Capture The Flag"},
        {&ServerConfig::m_nConnectionType, 0, "ConnectionName", "Zenthari Online"},
        {&ServerConfig::m_nConnectionType, 1, "ConnectionName", "Direct TCP~IP"},
        {&ServerConfig::m_nConnectionType, 2, "ConnectionName", "Direct TCP~IP"},
        {&ServerConfig::m_nConnectionType, 3, "ConnectionName", "Direct TCP~IP"},
        {&ServerConfig::m_bUseRotVel, 0, "SendRotVel", "0"},
        {&ServerConfig::m_bUseRotVel, 1, "SendRotVel", "1"},
        {&ServerConfig::m_bUseRotVel, 7, "SendRotVel", "1"},
        {&ServerConfig::m_bUseRotVel, -1, "SendRotVel", "1"},
        {&ServerConfig::m_bTransmitShipLogos, 1, "NoMultiBmp", "1"}, // not inverted
        {&ServerConfig::m_bBrightShips, 0, "BrightPlayers", "0"},
        {&ServerConfig::m_nTimeLimit, -5, "TimeLimit", "-5"},
        {&ServerConfig::m_nKillGoal, INT32_MIN, "KillGoal", "-2147483648"},
        {&ServerConfig::m_nMaxPlayers, 40, "MaxPlayers", "40"},
        {&ServerConfig::m_lHostPort, 70000, "HostPort", "70000"},
        {&ServerConfig::m_lHostPort, -1, "HostPort", "-1"},
    };
    for (const Case& c : cases) {
        ServerConfig config;
        // The member access c.field binds tighter than .*, so this needs no parentheses. Each case
        // starts from a new default record, so no value leaks from one case to the next.
        config.*c.field = c.value;
        EXPECT_EQ(written(config, c.key), c.expected) << c.key << " " << c.value;
    }
}

TEST(ServerConfigReader, MissingFileGivesTheReadDefaults) {
    TempDir dir;
    // The values for a missing key are not those of a fresh record. A fresh record writes
    // RespawnTime=60 and MaxPlayers=8, while a file without these keys reads as 0 and 2. Fields
    // not assigned below, such as the kill goal, are expected to keep their default-constructed
    // value.
    ServerConfig expected;
    expected.m_strGameName = "(untitled)";
    expected.m_nMission = 1;
    expected.m_nGameType = 1;
    expected.m_nConnectionType = 1;
    expected.m_nPacketsPerSecond = 5;
    expected.m_nRespawnTime = 0;
    expected.m_nMaxPlayers = 2;
    expected.m_bBrightShips = 0;
    expected.m_bUseAutolag = 0;
    EXPECT_EQ(ReadServerConfigFile(dir.path("none.cfg")), expected);
    // A file that cannot be read, or one without the section, reads the same.
    EXPECT_EQ(ReadServerConfigFile(dir.path()), expected);
    // The keys have familiar names but stand in a different section. A reader that ignored
    // sections would return "x" and 9 here.
    writeFile(dir.path("other.cfg"), "[other]\r\nGameName=x\r\nPPS=9\r\n");
    EXPECT_EQ(ReadServerConfigFile(dir.path("other.cfg")), expected);
}

TEST(ServerConfigReader, EdgeCases) {
    struct Case {
        const char* line;
        std::int32_t ServerConfig::*field;
        std::int32_t expected;
    };
    // Names match as a whole and without regard to case, so "aNARCHY" gives 0 but "Anarchy2" gives
    // 1. An empty number is treated like a missing one, so "PPS=" gives 5 where "PPS=0" stays 0.
    // HostPort is read as decimal and stops at the int32 limits, while TimeLimit also takes
    // hexadecimal, 0x10 being 16. Flags are not reduced to 0 or 1 on reading: SendRotVel=2 stays
    // 2, although the writer would put out 1.
    const Case cases[] = {
        {"ScriptName=Anarchy", &ServerConfig::m_nGameType, 0},
        {"ScriptName=anarchy", &ServerConfig::m_nGameType, 0},
        {"ScriptName=aNARCHY", &ServerConfig::m_nGameType, 0},
        {"ScriptName=Anarchy2", &ServerConfig::m_nGameType, 1},
        {"ScriptName=", &ServerConfig::m_nGameType, 1},
        {"MissionName=TheCore.v3l", &ServerConfig::m_nMission, 0},
        {"MissionName=thecore.V3L", &ServerConfig::m_nMission, 0},
        {"MissionName=Polaris.v3l", &ServerConfig::m_nMission, 1},
        {"ConnectionName=ZENTHARI ONLINE", &ServerConfig::m_nConnectionType, 0},
        {"ConnectionName=IPX", &ServerConfig::m_nConnectionType, 1},
        {"HostPort=-1", &ServerConfig::m_lHostPort, -1},
        {"HostPort=70000", &ServerConfig::m_lHostPort, 70000},
        {"HostPort=+12x", &ServerConfig::m_lHostPort, 12},
        {"HostPort=99999999999", &ServerConfig::m_lHostPort, INT32_MAX},
        {"HostPort=-99999999999", &ServerConfig::m_lHostPort, INT32_MIN},
        {"HostPort=0x10", &ServerConfig::m_lHostPort, 0}, // decimal only, unlike the integer read
        {"SendRotVel=2", &ServerConfig::m_bUseRotVel, 2},
        {"SendRotVel=on", &ServerConfig::m_bUseRotVel, 0},
        {"SendRotVel=\" 1\"", &ServerConfig::m_bUseRotVel, 1},
        {"Peer2Peer=-3", &ServerConfig::m_bPeer2Peer, -3},
        {"MaxPlayers=40", &ServerConfig::m_nMaxPlayers, 40},
        {"PPS=0", &ServerConfig::m_nPacketsPerSecond, 0},
        {"PPS=", &ServerConfig::m_nPacketsPerSecond, 5},
        {"RespawnTime=-7", &ServerConfig::m_nRespawnTime, -7},
        {"TimeLimit=0x10", &ServerConfig::m_nTimeLimit, 16},
    };
    for (const Case& c : cases) {
        // The file holds just this one line, so the other fields take their read defaults and
        // can't influence the result.
        const ProfileFile file =
            ProfileFile::fromBytes(std::string("[server config file]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ReadServerConfig(file).*c.field, c.expected) << c.line;
        // The same in UTF-8, after a byte-order mark.
        const ProfileFile utf8 = ProfileFile::fromBytes(
            std::string("\xEF\xBB\xBF[server config file]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ReadServerConfig(utf8).*c.field, c.expected) << c.line;
    }
    // A character beyond ASCII ends a number, and stands for none at its start.
    const Case utf8Cases[] = {
        {"PPS=12\xC3\xA9", &ServerConfig::m_nPacketsPerSecond, 12},
        {"PPS=\xC3\xA9"
         "12",
         &ServerConfig::m_nPacketsPerSecond, 0},
        {"HostPort=23\xE2\x82\xAC", &ServerConfig::m_lHostPort, 23},
        {"ScriptName=Anarch\xC3\xBD", &ServerConfig::m_nGameType, 1},
    };
    for (const Case& c : utf8Cases) {
        const ProfileFile file = ProfileFile::fromBytes(
            std::string("\xEF\xBB\xBF[server config file]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ReadServerConfig(file).*c.field, c.expected) << c.line;
    }
}

// The game reads every value but the integers into a buffer of 256 bytes: the first 255 bytes
// (Windows-1252 characters) of a longer value, also before a number is taken from it.
TEST(ServerConfigReader, TextsAreReadAsFarAsTheGamesBufferHolds) {
    // HostPort gets these 255 zeros and then a 7, which is character 256 and is cut off, so the
    // number is 0. SendRotVel loses its 1 the same way. UseAutolag has 254 zeros, so its 1 is
    // character 255 and still counts.
    const std::string zeros(255, '0');
    // The file has no byte-order mark, so each \xE9 is one character in one byte, and the limit
    // cuts this text from 256 to 255 bytes.
    const std::string accents(256, '\xE9');
    const ProfileFile file = ProfileFile::fromBytes(
        "[server config file]\r\nGameName=" + std::string(255, 'g') + "\r\nZNOUsername=" +
        std::string(256, 'u') + "\r\nZNOPassword=" + accents + "\r\nHostPort=" + zeros +
        "7\r\nSendRotVel=" + zeros + "1\r\nUseAutolag=" + std::string(254, '0') + "1\r\n");
    const ServerConfig read = ReadServerConfig(file);
    // Exactly 255 characters fit and come back whole. The user name below, one longer, loses its
    // last character.
    EXPECT_EQ(read.m_strGameName, std::string(255, 'g'));
    EXPECT_EQ(read.m_strZNOUsername, std::string(255, 'u'));
    EXPECT_EQ(read.m_strZNOPassword, accents.substr(0, 255));
    EXPECT_EQ(read.m_lHostPort, 0);
    EXPECT_EQ(read.m_bUseRotVel, 0);
    EXPECT_EQ(read.m_bUseAutolag, 1);
}

TEST(ServerConfigRoundTrip, WriteThenReadGivesTheRecordBack) {
    TempDir dir;
    const std::string path = dir.path("rt.cfg");
    ServerConfig full;
    full.m_strGameName = std::string(300, 'g');
    // Reading strips spaces around a value and a pair of quotes enclosing it. The writer therefore
    // has to protect both, or this user name and the password below would come back changed.
    full.m_strZNOUsername = "  user  ";
    full.m_strZNOPassword = "\"secret\"";
    full.m_nMission = 1;
    full.m_nGameType = 1;
    full.m_nConnectionType = 1;
    full.m_nMaxPlayers = 40;
    full.m_nRespawnTime = -1;
    full.m_nTimeLimit = -5;
    full.m_nKillGoal = INT32_MAX;
    // The extreme values, like the negative ones above, have to survive unclamped in both
    // directions.
    full.m_nPacketsPerSecond = INT32_MIN;
    full.m_lHostPort = 70000;
    full.m_bAccurateCollisions = 1;
    full.m_bBrightShips = 0;
    full.m_bUseAutolag = 0;
    full.m_bPeer2Peer = 1;
    ASSERT_TRUE(WriteServerConfigFile(full, path).ok);
    // The long name is the one field that can't come back whole: 300 characters go to the file and
    // 255 are read.
    ServerConfig expected = full;
    expected.m_strGameName.resize(255); // written in full, read as the game reads it
    EXPECT_EQ(ReadServerConfigFile(path), expected);

    // Connection types 2 and 3 are written with the same name as 1, so the file can't tell them
    // apart and they come back as 1. The file from the previous write is still there, so each of
    // these writes is an edit of an existing file.
    for (const std::int32_t connection : {2, 3}) {
        ServerConfig c;
        c.m_nConnectionType = connection;
        ASSERT_TRUE(WriteServerConfigFile(c, path).ok);
        EXPECT_EQ(ReadServerConfigFile(path).m_nConnectionType, 1) << connection;
    }
    // The writer reduces a nonzero flag to 1, so the original number is lost on the way and a
    // record holding 7 does not compare equal after a round trip.
    for (const std::int32_t flag : {7, -1, 2}) {
        ServerConfig c;
        c.m_bUseSmoothing = flag;
        ASSERT_TRUE(WriteServerConfigFile(c, path).ok);
        EXPECT_EQ(ReadServerConfigFile(path).m_bUseSmoothing, 1) << flag;
    }
}

// A file edited by hand: a byte-order mark, comments, mixed line ends, odd spacing, another
// section, a duplicate key, a line without "=", keys the tool does not know.
const char* const kHandEdited = "\xEF\xBB\xBF; Server for Friday night\r\n"
                                "\r\n"
                                "[Other Tool]\r\n"
                                "GameName=not ours\r\n"
                                "\r\n"
                                "[server config file]\r\n"
                                "  GameName   =   Friday FFA   \r\n"
                                "# not a comment to the game\r\n"
                                "MissionName=TheCore.v3l\r\n"
                                "ScriptName = Anarchy\n"
                                "ConnectionName=Zenthari Online\r\n"
                                "PPS=10 \r\n"
                                "PPS=99\r\n"
                                "TimeLimit=0\r\n"
                                "KillGoal=0\r\n"
                                "RespawnTime=60\r\n"
                                "MaxPlayers=8\r\n"
                                "HostPort=2300\r\n"
                                "ZNOUsername=\r\n"
                                "ZNOPassword=\r\n"
                                "this line has no equals sign\r\n"
                                "SendRotVel=0\r\n"
                                "BrightPlayers=1\r\n"
                                "UseSmoothing=0\r\n"
                                "UseAutolag=1\r\n"
                                "NoMultiBmp=0\r\n"
                                "AccurateCollisions=0\r\n"
                                "Peer2Peer=0\r\n"
                                "MOTD=Welcome, caf\xC3\xA9 regulars\r\n"
                                "\r\n"
                                "; end of file\r\n";

TEST(LosslessEdit, UnchangedRecordLeavesTheFileAlone) {
    TempDir dir;
    const std::string path = dir.path("friday.cfg");
    writeFile(path, kHandEdited);
    // The struct keyword is needed because stat also names the function called below.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const ServerConfig config = ReadServerConfigFile(path);
    // The value comes from the right section, not from "GameName=not ours" above it, and without
    // the spaces around it.
    EXPECT_EQ(config.m_strGameName, "Friday FFA");
    // Of the two PPS lines the first counts, so 10 is read and 99 is ignored.
    EXPECT_EQ(config.m_nPacketsPerSecond, 10);
    ASSERT_TRUE(WriteServerConfigFile(config, path).ok);

    EXPECT_EQ(readFile(path), kHandEdited);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Equal bytes alone would not prove that nothing was written. A save that puts a new file in
    // place by renaming would give the path another inode even with the same content.
    EXPECT_EQ(after.st_ino, before.st_ino); // not even rewritten
}

TEST(LosslessEdit, SaveChangesOnlyTheValuesThatChanged) {
    TempDir dir;
    const std::string path = dir.path("friday.cfg");
    writeFile(path, kHandEdited);
    ServerConfig config = ReadServerConfigFile(path);
    // The record holds text as Windows-1252, where this letter is the single byte E9, even though
    // the file it came from is UTF-8.
    config.m_strGameName = "Saturday \xE9";
    config.m_nGameType = 1;
    config.m_nPacketsPerSecond = 12;
    config.m_strZNOPassword = " pw ";
    ASSERT_TRUE(WriteServerConfigFile(config, path).ok);

    std::string expected = kHandEdited;
    // Replaces the first match, so the text searched for must be long enough to hit the intended
    // line. The ASSERT leaves just this lambda, which must return void for it to compile; the test
    // itself carries on after a failure.
    const auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("=   Friday FFA   \r\n", "=   Saturday \xC3\xA9   \r\n"); // UTF-8: the file has a BOM
    // This line ends in a bare LF among CRLF lines and keeps it. The spaces around its equals sign
    // stay too, because just the value is exchanged.
    replace("ScriptName = Anarchy\n", "ScriptName = Capture The Flag\n");
    // The space after the number stays, and so does the later PPS=99, because the edit goes to the
    // line that the reader uses.
    replace("PPS=10 \r\n", "PPS=12 \r\n");
    // The quotes are added because the spaces at both ends would otherwise be stripped at the next
    // read.
    replace("ZNOPassword=\r\n", "ZNOPassword=\" pw \"\r\n");
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(ReadServerConfigFile(path), config);
}

TEST(LosslessEdit, MissingKeysGoAfterTheLastKeyOfTheSection) {
    TempDir dir;
    const std::string path = dir.path("partial.cfg");
    // The lines end in LF, and the keys added by the save have to follow that instead of the CRLF
    // of a fresh file.
    writeFile(path, "[server config file]\nGameName=A\nPPS=7\n\n; trailing note\n[Next]\nX=1\n");
    ServerConfig config;
    config.m_strGameName = "A";
    config.m_nPacketsPerSecond = 7;
    ASSERT_TRUE(WriteServerConfigFile(config, path).ok);
    std::string fresh = kFreshFile;
    // Drops the section header and GameName, which the file already has. PPS stands further down
    // and is filtered out in the loop.
    fresh = fresh.substr(fresh.find("MissionName"));
    std::string added;
    for (std::size_t at = 0; at < fresh.size();) { // the fresh file's lines but the two present
        const auto end = fresh.find("\r\n", at);
        const std::string line = fresh.substr(at, end - at);
        if (!line.starts_with("PPS="))
            added += line + "\n";
        // Steps over the two bytes of CRLF. The search above can't fail, as each line of the fresh
        // file ends in CRLF.
        at = end + 2;
    }
    // The new lines go directly after PPS=7, before the blank line. The note and the next section
    // keep their distance from each other.
    EXPECT_EQ(readFile(path), "[server config file]\nGameName=A\nPPS=7\n" + added +
                                  "\n; trailing note\n[Next]\nX=1\n");
}

// The form after Open of the hand-edited file at `path`: its record with MaxPlayers changed,
// and the record it read.
struct Opened {
    ServerConfig form;
    ServerConfig since;
};
// The copy is taken before the edit, so the two records differ in MaxPlayers alone: 12 in the
// form, 8 in the record as read. That difference is how a merge can tell what the form changed.
Opened openAndEdit(const std::string& path) {
    writeFile(path, kHandEdited);
    Opened opened{ReadServerConfigFile(path), {}};
    opened.since = opened.form;
    opened.form.m_nMaxPlayers = 12;
    return opened;
}

// Save writes the form back to the file it opened, which someone else (pyrelok32-cli set, an
// editor) may have changed since: what the form changed is written, what they changed in the
// keys the form left alone is kept, and the record then holds what the file holds.
TEST(SaveBack, KeepsWhatOthersChangedInTheKeysTheFormLeftAlone) {
    struct Case {
        const char* name;
        // Works on the text of the file, not on the disk. A text left empty stands for a deleted
        // file.
        std::function<void(std::string& file)> meanwhile; // what someone else did to the file
        std::function<void(ServerConfig& expected)> kept; // and what the record then holds
    };
    const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // The expected record starts as the form's, so an empty second function means that the form's
    // values stand. HostPort is 2300 both in the form and in the record first read, so the file's
    // 14 is taken over. MaxPlayers went from 8 to 12 in the form, so 12 is written even over
    // someone else's 4.
    const std::vector<Case> cases = {
        {"nobody", [](std::string&) {},
         [](ServerConfig&) {
         }},
        {"another key", [&](std::string& f) { replace(f, "HostPort=2300", "HostPort=14"); },
         [](ServerConfig& e) {
             e.m_lHostPort = 14;
         }},
        {"the form's key: the later save wins",
         [&](std::string& f) { replace(f, "MaxPlayers=8", "MaxPlayers=4"); },
         [](ServerConfig&) {
         }},
        {"a text beyond ASCII, in UTF-8 after the byte-order mark",
         [&](std::string& f) { replace(f, "=   Friday FFA   ", "=Caf\xC3\xA9"); },
         [](ServerConfig& e) {
             // The two UTF-8 bytes C3 A9 in the file arrive as one Windows-1252 byte in the
             // record.
             e.m_strGameName = "Caf\xE9";
         }},
        {"a choice",
         [&](std::string& f) {
             replace(f, "ScriptName = Anarchy", "ScriptName = Capture The Flag");
         },
         [](ServerConfig& e) {
             e.m_nGameType = 1;
         }},
        {"a password set",
         [&](std::string& f) { replace(f, "ZNOPassword=", "ZNOPassword=hunter2"); },
         [](ServerConfig& e) {
             e.m_strZNOPassword = "hunter2";
         }},
        {"a key removed: the form's value is written again",
         [&](std::string& f) { replace(f, "HostPort=2300\r\n", ""); },
         [](ServerConfig&) {
         }},
        {"the file removed: the whole record is written", [](std::string& f) { f.clear(); },
         [](ServerConfig&) {
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("friday.cfg");
        auto [config, since] = openAndEdit(path);
        std::string changed = kHandEdited;
        c.meanwhile(changed);
        if (changed.empty())
            std::filesystem::remove(path);
        else
            writeFile(path, changed);
        // Must be copied before the merge, which brings the values taken from the file into config
        // itself.
        ServerConfig expected = config;
        c.kept(expected);

        ASSERT_TRUE(MergeServerConfigFile(config, path, since).ok);
        EXPECT_EQ(config, expected);
        EXPECT_EQ(ReadServerConfigFile(path), expected);
    }

    // Nothing else of the file changes: only the form's line.
    TempDir dir;
    const std::string path = dir.path("friday.cfg");
    auto [config, since] = openAndEdit(path);
    std::string changed = kHandEdited;
    replace(changed, "HostPort=2300", "HostPort=14");
    writeFile(path, changed);
    ASSERT_TRUE(MergeServerConfigFile(config, path, since).ok);
    // Someone else's bytes plus the form's one line are the whole expectation, so their
    // HostPort=14 has to be there as well.
    replace(changed, "MaxPlayers=8", "MaxPlayers=12");
    EXPECT_EQ(readFile(path), changed);
}

// Fails every rename, as a folder that became read-only does for root too.
class FailingRename : public FileCalls {
public:
    // Reports failure as the system call does, with -1 and errno. Calls not overridden here keep
    // the behaviour of FileCalls, so it is the rename that makes the save fail.
    int rename(int, const std::string&, const std::string&, bool) override {
        errno = EROFS;
        return -1;
    }
};

TEST(SaveBack, ASaveThatFailsLeavesTheRecordAsTheFormHadIt) {
    TempDir dir;
    const std::string path = dir.path("friday.cfg");
    auto [config, since] = openAndEdit(path);
    const ServerConfig form = config;
    std::string changed = kHandEdited;
    // The other person's edit is what gives this test its force. A merge that took over the new
    // name before the write had succeeded would leave "Someone's" in the record, and the
    // comparison with the form would show it.
    changed.replace(changed.find("Friday FFA"), 10, "Someone's");
    writeFile(path, changed);

    FailingRename calls;
    EXPECT_FALSE(MergeServerConfigFile(config, path, since, calls).ok);
    EXPECT_EQ(config, form);
    EXPECT_EQ(readFile(path), changed);
}

// What the desktop Save learns of the file at its next Save: which keys someone has changed, or
// that the file has gone or another stands in its place.
TEST(OnDisk, TellsKeyByKeyWhatChangedAndWhenTheFileIsNoLongerTheOneRead) {
    using File = ServerConfigChanges::File;
    const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> meanwhile;
        File file;
        // Listed in the order of ServerConfigKeys(), because that is the order in which the loop
        // below collects them. KillGoal therefore comes before HostPort.
        std::vector<std::string> changed; // key names
    };
    // The returned function captures by value because it outlives the parameter change. It reads
    // the file when it is run, so it edits what is on disk at that moment.
    const auto edit = [&](std::function<void(std::string&)> change) {
        return [=](const std::string& path) {
            std::string bytes = readFile(path);
            change(bytes);
            writeFile(path, bytes);
        };
    };
    // Adding, removing or respacing the line of a known key still counts as the same file, while
    // an added comment makes it another one even with no key changed. Keys are compared by the
    // value they read as: the fresh file has a KillGoal=0 that the opened file lacks, but a
    // missing one reads as 0 too, so it is not listed.
    const std::vector<Case> cases = {
        {"nobody", [](const std::string&) {}, File::Kept, {}},
        {"the writer (pyrelok32-cli set), a key the file lacked added too",
         [](const std::string& path) {
             ServerConfig config = ReadServerConfigFile(path);
             config.m_lHostPort = 14;
             config.m_nKillGoal = 3;
             ASSERT_TRUE(WriteServerConfigFile(config, path).ok);
         },
         File::Kept,
         {"KillGoal", "HostPort"}},
        {"an editor: a value and its line's spacing",
         edit([&](std::string& f) { replace(f, "PPS=10 ", " PPS = 11"); }),
         File::Kept,
         {"PPS"}},
        {"a key's line removed",
         edit([&](std::string& f) { replace(f, "HostPort=2300\r\n", ""); }),
         File::Kept,
         {"HostPort"}},
        {"a comment added",
         edit([](std::string& f) { f += "; changed by hand\r\n"; }),
         File::Replaced,
         {}},
        {"another file",
         [](const std::string& path) { writeFile(path, kFreshFile); },
         File::Replaced,
         {"GameName", "PPS", "HostPort"}},
        {"deleted",
         [](const std::string& path) { std::filesystem::remove(path); },
         File::Deleted,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("friday.cfg");
        std::string opened = kHandEdited;
        // Takes one key out of the starting file, so that the cases also cover a key that appears
        // later.
        replace(opened, "KillGoal=0\r\n", "");
        writeFile(path, opened);
        // Has to be taken before the other person's change, as it is the state that the later
        // comparison starts from.
        const ServerConfigSnapshot since = ReadServerConfigSnapshot(path);
        c.meanwhile(path);

        const ServerConfigChanges changes = ServerConfigChangesSince(path, since);

        EXPECT_EQ(changes.file, c.file);
        // The result carries the state of the file as it is now, which can serve as the starting
        // point for the next comparison.
        EXPECT_EQ(changes.now, ReadServerConfigSnapshot(path));
        if (c.file == File::Deleted)
            continue;
        std::vector<std::string> changed;
        // The marks and ServerConfigKeys() share one index, so entry i of one belongs to entry i
        // of the other.
        for (std::size_t i = 0; i < kServerConfigKeyCount; ++i)
            if (changes.changed[i])
                changed.push_back(ServerConfigKeys()[i].name);
        EXPECT_EQ(changed, c.changed);
    }

    // None when the file was opened; one now.
    TempDir dir;
    const std::string path = dir.path("new.cfg");
    const ServerConfigSnapshot none = ReadServerConfigSnapshot(path);
    // A file that was absent and still is counts as kept, not as deleted, since nothing has
    // changed.
    EXPECT_EQ(ServerConfigChangesSince(path, none).file, File::Kept);
    writeFile(path, kFreshFile);
    EXPECT_EQ(ServerConfigChangesSince(path, none).file, File::Replaced);
}

// The desktop Save's write: the keys marked are the form's, the others keep what the file holds,
// unless the file is no longer what the user decided on.
TEST(OnDisk, TheKeyedWriteKeepsOthersKeysAndRefusesAFileChangedSinceTheLook) {
    const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    std::array<bool, kServerConfigKeyCount> maxPlayers{};
    // The index depends on the order of the key table. The assertion below ties it to the name, so
    // reordering the keys stops this test instead of letting it mark the wrong one.
    maxPlayers[8] = true;
    ASSERT_STREQ(ServerConfigKeys()[8].name, "MaxPlayers");
    struct Case {
        const char* name;
        std::string from, to; // what someone else changed after the look
        bool changedMeanwhile;
    };
    // A change to an unmarked key such as HostPort does not hold up the write; it is merged. A
    // change to a marked key or to the text around the keys does, because the user's decision was
    // about different content.
    const Case cases[] = {
        {"nobody", "", "", false},
        {"another key", "HostPort=2300", "HostPort=14", false},
        {"the form's key", "MaxPlayers=8", "MaxPlayers=4", true},
        {"the rest of the file", "; Server for", "; Server of", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("friday.cfg");
        std::string bytes = kHandEdited;
        replace(bytes, "KillGoal=0\r\n", ""); // the write adds it
        writeFile(path, bytes);
        const ServerConfigSnapshot looked = ReadServerConfigSnapshot(path);
        if (!c.from.empty()) {
            replace(bytes, c.from, c.to);
            writeFile(path, bytes);
        }
        ServerConfig config = looked.record;
        config.m_nMaxPlayers = 12;
        config.m_nKillGoal = 3; // not marked: the file has none, so the form's is written

        const ServerConfigKeysWrite written =
            WriteServerConfigKeys(config, maxPlayers, path, looked);

        // A write held back is not a failure: ok is true in that case as well. A caller has to
        // look at changedMeanwhile to learn whether anything was written.
        ASSERT_TRUE(written.result.ok) << written.result.reason;
        EXPECT_EQ(written.changedMeanwhile, c.changedMeanwhile);
        if (c.changedMeanwhile) {
            // The file stays exactly as the other person left it, without even the missing
            // KillGoal being added.
            EXPECT_EQ(readFile(path), bytes);
            continue;
        }
        const ServerConfig saved = ReadServerConfigFile(path);
        EXPECT_EQ(saved.m_nMaxPlayers, 12);
        EXPECT_EQ(saved.m_nKillGoal, 3);
        EXPECT_EQ(saved.m_lHostPort, c.from.empty() ? 2300 : 14);
        // The record passed in is brought up to date as well. In the HostPort case it held 2300
        // before the call and holds 14 afterwards.
        EXPECT_EQ(config, saved);
        // What the next Save compares with is what a read of the file gives.
        EXPECT_EQ(written.written, ReadServerConfigSnapshot(path));
    }
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(LosslessEdit, AMillionBlankLinesAroundTheKeysAreReadPastAndKept) {
    // Together with the tail this makes 400,000 + 300,000 + 300,000 blank lines. They use three
    // different line ends, CRLF, a lone CR after a space and a tab, and LF, and all have to come
    // back unchanged.
    const std::string head = "[server config file]\r\n" + repeated("\r\n", 400'000) +
                             "GameName=Big Game\r\nPPS=12\r\n" + repeated(" \t\r", 300'000) +
                             "HostPort=2300\r\n";
    const std::string tail = repeated("\n", 300'000) + "[Other]\r\nMaxPlayers=3\r\n";
    // The text is split right after HostPort, the last key of the section, because that is where
    // the missing keys will be inserted.
    const std::string file = head + tail;
    ServerConfig config = ReadServerConfig(ProfileFile::fromBytes(file));
    EXPECT_EQ(config.m_strGameName, "Big Game");
    EXPECT_EQ(config.m_nPacketsPerSecond, 12);
    EXPECT_EQ(config.m_lHostPort, 2300);
    EXPECT_EQ(config.m_nMaxPlayers, 2); // the other section's key is not ours

    config.m_strGameName = "Bigger Game";
    ProfileFile saved = ProfileFile::fromBytes(file);
    ASSERT_TRUE(StoreServerConfig(config, saved).ok);
    // The added keys carry the read defaults, such as Polaris.v3l and MaxPlayers=2, not those of a
    // fresh file, because the record came from reading this one. They stand before the 300,000
    // blank lines of the tail, not after them.
    std::string expected = head +
                           "MissionName=Polaris.v3l\r\nScriptName=Capture The Flag\r\n"
                           "ConnectionName=Direct TCP~IP\r\nTimeLimit=0\r\nKillGoal=0\r\n"
                           "RespawnTime=0\r\nMaxPlayers=2\r\nZNOUsername=\r\n"
                           "ZNOPassword=\r\nSendRotVel=0\r\nBrightPlayers=0\r\n"
                           "UseSmoothing=0\r\nUseAutolag=0\r\nNoMultiBmp=0\r\n"
                           "AccurateCollisions=0\r\nPeer2Peer=0\r\n" +
                           tail;
    expected.replace(expected.find("Big Game"), 8, "Bigger Game");
    EXPECT_TRUE(saved.bytes() == expected); // not EXPECT_EQ: a diff of megabytes helps no one
    EXPECT_EQ(ReadServerConfig(ProfileFile::fromBytes(saved.bytes())), config);
}

} // namespace
