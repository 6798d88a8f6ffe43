// "Network Discovery Dialog" (dialog 392): searches the networks behind the
// gateway on the serial port (CNetworkDiscoveryChain) while it takes no
// input; one network ends the dialog by itself, several are listed to
// choose from.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>
#include <vector>

#include "app/KtDialog.h"
#include "discovery/NetworkDiscovery.h"

class CNetworkDiscoveryDlg : public CKtDialog, private kt::chain::CRequestChain::Listener {
    Q_OBJECT

  public:
    static constexpr int IDD = 392;

    // connectedPort: the gateway port of the network connected now (0: none).
    explicit CNetworkDiscoveryDlg(std::uint8_t connectedPort, QWidget* parent = nullptr);
    ~CNetworkDiscoveryDlg() override;

    // Runs the dialog through the modal service: 1 when a network was
    // chosen, 2 otherwise.
    int DoModal();

    void OnSelect();
    void OnCancel() override;

    kt::discovery::CNetworkDiscoveryChain& Chain() { return m_chain; }
    const std::vector<kt::discovery::NetworkRecord>& Records() const { return m_chain.Records(); }
    std::uint8_t Station() const { return m_chain.Station(); }
    // The chosen network (the first when there is only one).
    kt::discovery::NetworkRecord Chosen() const;
    // The result once the dialog has ended, -1 before.
    int EndResult() const { return m_nEndResult; }
    bool IsChoosing() const { return m_bChoosing; }

    std::uint8_t m_nChosen = 0;
    std::uint32_t m_bDropNodes = 0;

    QLabel* m_status1270 = nullptr;
    QListWidget* m_list1163 = nullptr;
    QGroupBox* m_group1272 = nullptr;
    QPushButton* m_select1223 = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    void OnProgress(const std::string&) override {}
    void OnEnded(int result) override;
    void FinishSearch();
    void ShowSelection(bool choose);
    // Asks whether the nodes in the tree may go; true when they may.
    bool AgreeToDrop();
    void finish(int result);

    std::uint8_t m_nConnectedPort;
    kt::discovery::CNetworkDiscoveryChain m_chain;
    int m_nEndResult = -1;
    bool m_bChoosing = false;
};
