// "Network Connection - Node Selection" (dialog 394): one node, or a range
// of nodes, of a network behind the serial gateway, within the network's
// node limits; the chosen node (both ends of a range) is polled every 3
// seconds and shown "Online" once it answered.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>

#include "app/KtDialog.h"
#include "discovery/NetNodePoll.h"

class CNetNodeSelectDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 394;

    CNetNodeSelectDlg(const kt::discovery::NetworkRecord& network, std::uint8_t station,
                      int* hidden, QWidget* parent = nullptr);
    ~CNetNodeSelectDlg() override;

    // Through the modal service: 1 (Connect) or 2 (Cancel).
    int DoModal();

    void OnSingle();
    void OnMultiple();
    // An entry's text changed.
    void OnEntryChange(kt::discovery::PollField field);
    void OnOK() override;
    void OnCancel() override;

    kt::discovery::CNetNodePollChain& Poll() { return m_poll; }
    QLineEdit* Entry(kt::discovery::PollField f) const { return m_edits[idx(f)]; }
    QLabel* Status(kt::discovery::PollField f) const { return m_status[idx(f)]; }

    // The result: a single node, or the range in order.
    std::uint8_t m_bRange = 0;
    std::uint8_t SingleNode() const { return m_poll.Value(kt::discovery::PollField::Single); }
    std::uint8_t RangeFirst() const { return m_poll.RangeFirst(); }
    std::uint8_t RangeLast() const { return m_poll.RangeLast(); }

    QLabel* m_network1271 = nullptr;
    QRadioButton* m_single1203 = nullptr;
    QRadioButton* m_multiple1204 = nullptr;
    QGroupBox* m_range1210 = nullptr;
    QCheckBox* m_hidden1236 = nullptr;
    QLabel* m_note = nullptr;  // why a typed node was changed
    QPushButton* m_connect = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    static std::size_t idx(kt::discovery::PollField f) { return static_cast<std::size_t>(f); }
    void showStatus(kt::discovery::PollField f);
    void updateConnect();

    kt::discovery::CNetNodePollChain m_poll;
    int* m_pHidden;
    std::array<QLineEdit*, 3> m_edits{};
    std::array<QLabel*, 3> m_status{};
    bool m_bReady = false;
};
