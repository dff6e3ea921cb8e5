#pragma once
// CPage3: the property page "Game Options" (template 152), the seven flags as check boxes.

#include "config/ServerConfig.h"
#include "dialogkit/DataExchange.h"

class CPage3 : public CPropertyPage, public GameOptionsFields {
    Q_OBJECT
public:
    explicit CPage3(QWidget* parent = nullptr);

public slots:
    // A check box clicked by the user: sets g_bUnsaved.
    void OnFieldChanged();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitDialog() override;
};
