/*
 * Exchanges five network controls with the page's members and raises g_bUnsaved when one of them
 * changes.
 */
#include "editor/CPage2.h"

#include "config/ConfigRules.h"
#include "editor/EditorState.h"
#include "res/PageTemplates.h"
#include "res/resource.h"

// Only hands over the template; the sheet calls Create() when the page is first needed.
CPage2::CPage2(QWidget* parent) : CPropertyPage(NetworkParametersTemplate(), parent) {}

void CPage2::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_PACKETS_PER_SECOND, m_nPacketsPerSecond);
    DDV_MinMaxInt(pDX, m_nPacketsPerSecond, kPacketsPerSecondLimits.lower,
                  kPacketsPerSecondLimits.upper);
    DDX_CBIndex(pDX, IDC_CONNECTION_TYPE, m_nConnectionType);
    DDX_Text(pDX, IDC_ZNO_PASSWORD, m_strZNOPassword);
    DDX_Text(pDX, IDC_ZNO_USERNAME, m_strZNOUsername);
    DDX_Text(pDX, IDC_HOST_PORT, m_lHostPort);
}

void CPage2::OnInitDialog() {
    for (int id : {IDC_PACKETS_PER_SECOND, IDC_ZNO_USERNAME, IDC_ZNO_PASSWORD, IDC_HOST_PORT,
                   IDC_CONNECTION_TYPE})
        onControlChanged(id, [this] { OnFieldChanged(); });
}

void CPage2::OnFieldChanged() {
    // Nothing is compared, so typing the old value back still leaves the flag at 1.
    g_bUnsaved = 1;
}
