/*
 * Binds seven controls to the game fields and marks the editor unsaved when one of them changes.
 */
#include "editor/CPage1.h"

#include "config/ConfigRules.h"
#include "editor/EditorState.h"
#include "res/PageTemplates.h"
#include "res/resource.h"

CPage1::CPage1(QWidget* parent) : CPropertyPage(GameSetupTemplate(), parent) {}

void CPage1::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_GAME_NAME, m_strGameName);
    DDX_Text(pDX, IDC_MAX_PLAYERS, m_nMaxPlayers);
    // Tests the member, so it must follow the transfer that fills it.
    DDV_MinMaxInt(pDX, m_nMaxPlayers, kMaxPlayersLimits.lower, kMaxPlayersLimits.upper);
    DDX_Text(pDX, IDC_RESPAWN_TIME, m_nRespawnTime);
    DDV_MinMaxInt(pDX, m_nRespawnTime, kRespawnTimeLimits.lower, kRespawnTimeLimits.upper);
    DDX_Text(pDX, IDC_TIME_LIMIT, m_nTimeLimit);
    // The member holds a position in the list, so reordering the entries changes what a stored
    // number means.
    DDX_CBIndex(pDX, IDC_GAME_TYPE, m_nGameType);
    DDX_Text(pDX, IDC_KILL_GOAL, m_nKillGoal);
    DDX_CBIndex(pDX, IDC_MISSION, m_nMission);
}

void CPage1::OnInitDialog() {
    // A control exchanged above but left out here would change without raising g_bUnsaved.
    for (int id : {IDC_GAME_NAME, IDC_MAX_PLAYERS, IDC_TIME_LIMIT, IDC_KILL_GOAL, IDC_RESPAWN_TIME,
                   IDC_GAME_TYPE, IDC_MISSION})
        onControlChanged(id, [this] { OnFieldChanged(); });
}

void CPage1::OnFieldChanged() {
    g_bUnsaved = 1;
}
