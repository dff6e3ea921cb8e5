#pragma once
// CPage1 plays the old property page "Game Setup" (template 148).

#include "config/ServerConfig.h"
#include "platform/DataExchange.h"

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
