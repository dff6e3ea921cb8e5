// A record of random values saved into a random file reads back as itself (flags, connection
// types and a game name longer than the game reads aside), or is refused with the file
// untouched.
#include "FuzzCheck.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ServerConfig c;
    c.m_strGameName = input.ConsumeRandomLengthString(300);
    c.m_strZNOUsername = input.ConsumeRandomLengthString(64);
    c.m_strZNOPassword = input.ConsumeRandomLengthString(64);
    for (std::int32_t* n :
         {&c.m_nMaxPlayers, &c.m_nRespawnTime, &c.m_nTimeLimit, &c.m_nGameType, &c.m_nKillGoal,
          &c.m_nMission, &c.m_nPacketsPerSecond, &c.m_nConnectionType, &c.m_lHostPort,
          &c.m_bAccurateCollisions, &c.m_bBrightShips, &c.m_bUseAutolag, &c.m_bUseRotVel,
          &c.m_bTransmitShipLogos, &c.m_bUseSmoothing, &c.m_bPeer2Peer})
        *n = input.ConsumeIntegral<std::int32_t>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    ProfileFile file = ProfileFile::fromBytes(bytes);
    const WriteResult result = StoreServerConfig(c, file);
    const auto clean = [](const std::string& s) {
        return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
    };
    if (!clean(c.m_strGameName) || !clean(c.m_strZNOUsername) || !clean(c.m_strZNOPassword)) {
        FUZZ_CHECK(!result.ok && !result.reason.empty());
        FUZZ_CHECK(file.bytes() == bytes);
        return 0;
    }
    FUZZ_CHECK(result.ok);

    ServerConfig expected = c;
    expected.m_nMission = c.m_nMission == 1 ? 1 : 0;
    expected.m_nGameType = c.m_nGameType == 0 ? 0 : 1;
    expected.m_nConnectionType = c.m_nConnectionType == 0 ? 0 : 1;
    for (std::int32_t* flag :
         {&expected.m_bAccurateCollisions, &expected.m_bBrightShips, &expected.m_bUseAutolag,
          &expected.m_bUseRotVel, &expected.m_bTransmitShipLogos, &expected.m_bUseSmoothing,
          &expected.m_bPeer2Peer})
        *flag = *flag != 0 ? 1 : 0;
    // Written in full, read as the game reads it: at most kTextReadLength bytes.
    if (expected.m_strGameName.size() > kTextReadLength)
        expected.m_strGameName.resize(kTextReadLength);
    // In a file with a UTF-8 byte-order mark every Windows-1252 byte survives as well.
    const ProfileFile reread = ProfileFile::fromBytes(file.bytes());
    FUZZ_CHECK(ReadServerConfig(reread) == expected);
    return 0;
}
