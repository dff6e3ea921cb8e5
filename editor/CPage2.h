#pragma once
// CPage2 plays the old property page "Network Parameters" (template 149).

#include "config/ServerConfig.h"
#include "platform/DataExchange.h"

class CPage2 : public CPropertyPage, public NetworkFields {
    Q_OBJECT
public:
    explicit CPage2(QWidget* parent = nullptr);

public slots:
    // A control changed by the user: sets g_bUnsaved.
    void OnFieldChanged();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitDialog() override;
};
