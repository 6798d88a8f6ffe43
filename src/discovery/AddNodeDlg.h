// "Add Node" (dialog 405): the node number and IPv4 address of one node of
// the Ethernet node list, either a new node (add mode: the lowest free node
// number is offered and only a free one is taken) or a new address for a
// listed node (change mode: the node number stays).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <cstdint>

#include "app/KtDialog.h"
#include "discovery/IPOctetEdit.h"
#include "discovery/NetworkFile.h"

class CAddNodeDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 405;
    static constexpr int kFirstOctetId = 1306;

    explicit CAddNodeDlg(QWidget* parent = nullptr);
    ~CAddNodeDlg() override;

    // Sets what the dialog shows; call it before each run. Add mode (1): the
    // node number becomes the lowest free one of the table (unchanged when
    // every entry is in use); change mode (0): the given node number. The
    // table must outlive the run.
    void SetNode(std::uint8_t node, std::uint32_t address,
                 const kt::discovery::ENetNodeTable* table, int addMode);

    // The lowest node number whose table entry is free, 0 when none is.
    static std::uint8_t LowestFreeNode(const kt::discovery::ENetNodeTable& table);

    void OnOK() override;
    // Edit 1279 changed: the availability text and OK follow it in add mode.
    void OnChangeNode();

    // The node and address: set by SetNode, read after OK.
    std::uint8_t m_nNode = 0;
    int m_nAddMode = 1;
    const kt::discovery::ENetNodeTable* m_pTable = nullptr;
    std::uint32_t m_nAddress = 0;
    std::string m_strAvailable;  // shown in static 1290

    // Controls: the node number edit 1279 with its spin 1001, the
    // availability static 1290, the address field over placeholder 1302.
    QSpinBox* m_node1279 = nullptr;
    QLabel* m_available1290 = nullptr;
    CIPAddressField* m_address1302 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    // The node number typed into edit 1279, 0 when it holds none of 1 to 255.
    int typedNode() const;
    bool nodeFree(int node) const;
    void showNode();
    bool m_bInitialised = false;
};
