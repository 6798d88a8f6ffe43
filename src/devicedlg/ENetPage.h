// The Ethernet settings page of an adapter: IP address, subnet mask and
// gateway in dotted octet fields, and BOOTP, read on every activation and
// written with Apply.
#pragma once

#include <array>

#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/ENetInfoChain.h"

class CIPAddressField;
class QCheckBox;
class QPushButton;

class CENetInfoPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 398;
    CENetInfoPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnSetActive() override;
    bool OnKillActive() override;
    bool IsKeyTarget(const QObject* widget) const override;
    void OnTargetKey() override;

    kt::devicedlg::CENetInfoChain& Chain() { return m_chain; }
    // 0 IP address, 1 subnet mask, 2 gateway.
    CIPAddressField* Field(int i) const { return m_fields[static_cast<std::size_t>(i)]; }
    QCheckBox* BootPBox() const { return m_pBootP; }
    QPushButton* ApplyButton() const { return m_pApply; }
    bool Changed() const { return m_bChanged; }
    void OnApply();
    void OnBootP();

  protected:
    void OnInitPage() override;

  private:
    void Show();
    void EnableOctets();

    kt::devicedlg::CENetInfoChain m_chain;
    std::array<CIPAddressField*, 3> m_fields{};
    QCheckBox* m_pBootP = nullptr;
    QPushButton* m_pApply = nullptr;
    bool m_bChanged = false;
    bool m_bLocked = false;
    int m_nShown = 0;
};

void RegisterENetPage();
