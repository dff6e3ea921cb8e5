#pragma once
// CPage2: the property page "Network Parameters" (template 149), bound to the record's network
// fields (packets per second, connection type, ZNO password and user name, host port).

#include "config/ServerConfig.h"
#include "dialogkit/DataExchange.h"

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
