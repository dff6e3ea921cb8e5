/*
 * Ties seven check boxes to the option flags and raises g_bUnsaved when one of them changes.
 */
#include "editor/CPage3.h"

#include "editor/EditorState.h"
#include "res/PageTemplates.h"
#include "res/resource.h"

// The view reads and sets the flags directly, even before the page has been created.
CPage3::CPage3(QWidget* parent) : CPropertyPage(GameOptionsTemplate(), parent) {}

void CPage3::DoDataExchange(CDataExchange* pDX) {
    DDX_Check(pDX, IDC_ACCURATE_COLLISIONS, m_bAccurateCollisions);
    DDX_Check(pDX, IDC_BRIGHT_SHIPS, m_bBrightShips);
    DDX_Check(pDX, IDC_USE_AUTOLAG, m_bUseAutolag);
    DDX_Check(pDX, IDC_USE_ROT_VEL, m_bUseRotVel);
    DDX_Check(pDX, IDC_TRANSMIT_SHIP_LOGOS, m_bTransmitShipLogos);
    DDX_Check(pDX, IDC_USE_SMOOTHING, m_bUseSmoothing);
    DDX_Check(pDX, IDC_PEER2PEER, m_bPeer2Peer);
}

void CPage3::OnInitDialog() {
    // The order is free, but the ids must be the same set as in the exchange.
    for (int id : {IDC_USE_ROT_VEL, IDC_BRIGHT_SHIPS, IDC_ACCURATE_COLLISIONS, IDC_USE_AUTOLAG,
                   IDC_TRANSMIT_SHIP_LOGOS, IDC_USE_SMOOTHING, IDC_PEER2PEER})
        onControlChanged(id, [this] { OnFieldChanged(); });
}

void CPage3::OnFieldChanged() {
    g_bUnsaved = 1;
}
