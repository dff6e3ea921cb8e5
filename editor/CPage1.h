#pragma once
// CPage1: the property page "Game Setup" (template 148), bound to the record's game fields
// (game name, players, respawn time, time limit, game type, kill goal, mission).

#include "config/ServerConfig.h"
#include "dialogkit/DataExchange.h"

class CPage1 : public CPropertyPage, public GameSetupFields {
    Q_OBJECT
public:
    explicit CPage1(QWidget* parent = nullptr);

public slots:
    // A control changed by the user: sets g_bUnsaved.
    void OnFieldChanged();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitDialog() override;
};
