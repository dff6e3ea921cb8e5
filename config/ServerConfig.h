#pragma once
// The configuration record of one dedicated server, shared by the file reader and writer and
// the three editor pages.
//
// Type letters in member names: str = 8-bit text (Windows-1252 bytes, the game's ANSI code
// page), n / l = 32-bit signed integer, b = 32-bit flag (0 off, anything else on).

#include <cstdint>
#include <string>

// Fields of the "Game Setup" page, in the page's declaration (and exchange) order.
struct GameSetupFields {
    std::string m_strGameName;
    std::int32_t m_nMaxPlayers = 8;
    std::int32_t m_nRespawnTime = 60;
    std::int32_t m_nTimeLimit = 0;
    std::int32_t m_nGameType = 0;
    std::int32_t m_nKillGoal = 0;
    std::int32_t m_nMission = 0;

    bool operator==(const GameSetupFields&) const = default;
};

// Fields of the "Network Parameters" page.
struct NetworkFields {
    std::int32_t m_nPacketsPerSecond = 5;
    std::int32_t m_nConnectionType = 0;
    std::string m_strZNOPassword;
    std::string m_strZNOUsername;
    std::int32_t m_lHostPort = 0; // 32 bits like the n members; reading saturates to that range

    bool operator==(const NetworkFields&) const = default;
};

// Fields of the "Game Options" page (all check boxes).
struct GameOptionsFields {
    std::int32_t m_bAccurateCollisions = 0;
    std::int32_t m_bBrightShips = 1;
    std::int32_t m_bUseAutolag = 1;
    std::int32_t m_bUseRotVel = 0;
    std::int32_t m_bTransmitShipLogos = 0;
    std::int32_t m_bUseSmoothing = 0;
    std::int32_t m_bPeer2Peer = 0;

    bool operator==(const GameOptionsFields&) const = default;
};

// The whole record: the union of the three pages' fields. The page classes derive from the
// matching part, so the record can be gathered from and scattered to them by slicing.
struct ServerConfig : GameSetupFields, NetworkFields, GameOptionsFields {
    bool operator==(const ServerConfig&) const = default;
};
