/*
 * Answers where on the form a key of the server configuration is edited. kBindings pairs each
 * control with a ServerConfig member; FormFieldOf searches it by that member, and FormFieldLabel
 * takes the result to the page's template to find the label's text. The table has to agree with
 * what the pages bind, or a key would be given another field's label.
 */
#include "editor/FormFields.h"

#include "res/PageTemplates.h"
#include "res/resource.h"

#include <algorithm>
#include <array>

namespace {

struct Binding {
    FormField field;
    // Each row sets one of these two, by the member's type. The other stays null, so a text key
    // cannot match a number row.
    std::string ServerConfig::*text = nullptr;
    std::int32_t ServerConfig::*number = nullptr;
};

// The pages' bindings, as their DoDataExchange makes them.
const std::array<Binding, kServerConfigKeyCount> kBindings{{
    {{0, IDC_GAME_NAME}, &ServerConfig::m_strGameName},
    {{0, IDC_MAX_PLAYERS}, nullptr, &ServerConfig::m_nMaxPlayers},
    {{0, IDC_RESPAWN_TIME}, nullptr, &ServerConfig::m_nRespawnTime},
    {{0, IDC_TIME_LIMIT}, nullptr, &ServerConfig::m_nTimeLimit},
    {{0, IDC_GAME_TYPE}, nullptr, &ServerConfig::m_nGameType},
    {{0, IDC_KILL_GOAL}, nullptr, &ServerConfig::m_nKillGoal},
    {{0, IDC_MISSION}, nullptr, &ServerConfig::m_nMission},
    {{1, IDC_PACKETS_PER_SECOND}, nullptr, &ServerConfig::m_nPacketsPerSecond},
    {{1, IDC_CONNECTION_TYPE}, nullptr, &ServerConfig::m_nConnectionType},
    {{1, IDC_ZNO_PASSWORD}, &ServerConfig::m_strZNOPassword},
    {{1, IDC_ZNO_USERNAME}, &ServerConfig::m_strZNOUsername},
    {{1, IDC_HOST_PORT}, nullptr, &ServerConfig::m_lHostPort},
    {{2, IDC_ACCURATE_COLLISIONS}, nullptr, &ServerConfig::m_bAccurateCollisions},
    {{2, IDC_BRIGHT_SHIPS}, nullptr, &ServerConfig::m_bBrightShips},
    {{2, IDC_USE_AUTOLAG}, nullptr, &ServerConfig::m_bUseAutolag},
    {{2, IDC_USE_ROT_VEL}, nullptr, &ServerConfig::m_bUseRotVel},
    {{2, IDC_TRANSMIT_SHIP_LOGOS}, nullptr, &ServerConfig::m_bTransmitShipLogos},
    {{2, IDC_USE_SMOOTHING}, nullptr, &ServerConfig::m_bUseSmoothing},
    {{2, IDC_PEER2PEER}, nullptr, &ServerConfig::m_bPeer2Peer},
}};

const DialogTemplate& pageTemplate(int page) {
    switch (page) {
    case 0:
        return GameSetupTemplate();
    case 1:
        return NetworkParametersTemplate();
    // Page 2, and any other number too, so a wrong page is not noticed here.
    default:
        return GameOptionsTemplate();
    }
}

} // namespace

FormField FormFieldOf(const ServerConfigKey& key) {
    const auto bound = std::find_if(kBindings.begin(), kBindings.end(), [&](const Binding& b) {
        return key.text ? b.text == key.text : b.number == key.number;
    });
    return bound->field; // every key has its field
}

QString FormFieldLabel(FormField field) {
    for (const ControlTemplate& control : pageTemplate(field.page).controls)
        if (control.kind == ControlKind::Label && control.buddy == field.control)
            return control.text;
    // No label on that page has the control as its buddy; the caller gets an empty text.
    return {};
}
