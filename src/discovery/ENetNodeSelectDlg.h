// "Network Connection - Node Selection - Ethernet" (dialog 395): the node
// list of a network file, with Add, Edit and Remove, New, Open and Save,
// the background check of which nodes answer, and the nodes the user
// chooses to connect to.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/KtDialog.h"
#include "discovery/AddNodeDlg.h"
#include "discovery/NetworkFile.h"
#include "discovery/NodeCheck.h"
#include "discovery/SortListCtrl.h"

class CENetNodeSelectDlg : public CKtDialog, public kt::discovery::NodeCheckRows {
    Q_OBJECT

  public:
    static constexpr int IDD = 395;

    // The chosen nodes go to result (cleared here) in list order and their
    // number to resultCount; hidden is the exploration's hidden option.
    // routePort and station: the gateway port and station of a network
    // behind a serial gateway (0 and 0 for a plain Ethernet connection).
    CENetNodeSelectDlg(std::uint8_t* resultCount, kt::discovery::ENetNodeTable* result, int* hidden,
                       std::uint8_t routePort, std::uint8_t station, QWidget* parent = nullptr);
    ~CENetNodeSelectDlg() override;

    // The buttons and list events.
    void OnAddNode();
    void OnEditNode();
    void OnRemoveNode();
    void OnNewNetwork();
    void OnOpenNetwork();
    void OnSaveNetwork();
    void OnConnect();
    void OnCancel() override;
    void OnSelectionChanged();
    void OnNameEdited(const QString& text);
    void OnListScroll(int code);

    kt::discovery::CNetworkFile& File() { return m_file; }
    kt::discovery::CNodeCheckChain& Check() { return *m_check; }
    CAddNodeDlg& AddNodeDlg() { return *m_addNode; }
    kt::discovery::CSortListCtrl* List() const { return m_list; }
    // The Status text of a node's row ("" when the node is not listed).
    std::string StatusOf(std::uint8_t node) const;

    QPushButton* m_connect = nullptr;
    QPushButton* m_newNetwork = nullptr;
    QPushButton* m_openNetwork = nullptr;
    QPushButton* m_saveNetwork = nullptr;
    QPushButton* m_addNodeButton = nullptr;
    QPushButton* m_removeNode = nullptr;
    QPushButton* m_editNode = nullptr;
    QPushButton* m_close = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_showHidden = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    // NodeCheckRows.
    std::vector<int> VisibleEntries(bool firstOnly) const override;
    kt::discovery::ENetNode Entry(int tableIndex) const override;
    void ShowStatus(int tableIndex, bool online) override;
    void ColourToggled(bool toggle) override;
    bool TakesInput() const override { return isEnabled(); }

    void resetButtons();
    void fillList();
    int addRow(int tableIndex);
    // The network's rows in the list's order.
    void takeListOrder();
    // Asks whether changes are saved first; Yes saves them.
    void askToSave();
    void stopChecking() { m_check->SetChecking(false); }
    void resumeChecking() { m_check->SetChecking(true); }

    std::uint8_t* m_pResultCount;
    kt::discovery::ENetNodeTable* m_pResult;
    int* m_pHidden;
    kt::discovery::CNetworkFile m_file;
    kt::discovery::CSortListCtrl* m_list = nullptr;
    std::unique_ptr<CAddNodeDlg> m_addNode;
    std::unique_ptr<kt::discovery::CNodeCheckChain> m_check;
};
