// "Exploring Devices ...": the exploration chain (discovery/ExploreChain.h)
// run for a document as a chain dialog of the modal service. The dialog
// answers what the chain asks of its host: the document's addresses and
// tree, the labels of the tree view and the list, the Communication Error
// dialog and the value refresh. The Qt view (progress line, caption, Cancel)
// is created only while the service runs the dialog; without it the chain
// runs just the same, so it can be driven with the event loop alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChainDialog.h"
#include "discovery/ExploreChain.h"

class QWidget;
class CArvntDoc;

class CExploreDlg : public CExploreChain,
                    public CChainDialog,
                    private kt::chain::CRequestChain::Listener {
  public:
    static constexpr int IDD = 130;
    static constexpr int IDC_PROGRESS = 1000;
    static constexpr int IDC_CANCEL = 1019;

    // What the Qt view shows of the chain.
    class View {
      public:
        virtual ~View() = default;
        virtual void ShowCaption(const std::string& caption) = 0;
        virtual void ShowProgress(const std::string& text) = 0;
        virtual void Activate() {}
        // The widget that owns the dialogs the chain opens.
        virtual QWidget* Widget() { return nullptr; }
        // The chain has ended with this result.
        virtual void Close(int result) = 0;
    };

    // See CExploreChain; the caller also sets the document.
    CExploreDlg(std::uint8_t connectionKind, const AddressRecord* commAddress, int hiddenOption,
                QWidget* parent = nullptr);
    ~CExploreDlg() override;
    CExploreDlg(const CExploreDlg&) = delete;
    CExploreDlg& operator=(const CExploreDlg&) = delete;

    // The modal service runs the dialog (DoModal): 1 when the chain ended
    // normally, 2 on a fatal failure or a verification that did not match,
    // 1019 when cancelled. RunHeadless runs it with the event loop only; a
    // chain still running then is cancelled (1019).
    int DialogId() const override { return IDD; }
    using kt::chain::CRequestChain::RunHeadless;

    void SetView(View* view) { m_pView = view; }
    using CChainDialog::GetParentWidget;

    CArvntDoc* m_pDocument = nullptr;

  protected:
    // The host of the chain.
    CDeviceTree* ModelTree() const override;
    CRootItem* DevicesRoot() const override;
    const CNodeAddress& NetworkRoute() const override;
    AddressRecord GatewayAddress() const override;
    AddressRecord RemoteNodeAddress() const override;
    void SetRemoteNodeAddress(const AddressRecord& address) override;
    void RemoveNode(std::uint8_t node) override;
    void RemovePeripheral(std::uint8_t node, std::uint8_t port) override;
    void ClearList() override;
    bool RelabelItem(std::uint8_t node, std::uint8_t port, int mode,
                     const std::string& text) override;
    void AppendToLabel(CTreeItem* item, const std::string& text, bool trimCurrent) override;
    void ShowCaption(const std::string& caption) override;
    void ActivateWindow() override;
    void ShowCommError(const kt::wire::ErrorBlock& block, std::uint32_t messageId,
                       std::uint32_t operationId, std::uint8_t n1 = 0,
                       std::uint8_t n2 = 0) override;
    int RunValueRefresh() override;

    // The dialog.
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { m_pView = nullptr; }
    bool RunsHidden() const override { return IsHidden(); }

  private:
    void OnProgress(const std::string& text) override;
    void OnEnded(int result) override;
    // The widget that owns the dialogs the chain opens.
    QWidget* DialogParent() const;

    View* m_pView = nullptr;
};

namespace kt::discovery {

// Runs one exploration dialog for the document and returns its result; its
// window's requests are dropped afterwards.
int RunExploreDialog(CArvntDoc& doc, std::uint8_t connectionKind, const AddressRecord& address,
                     int mode, std::uint8_t node, int hidden);
// The document's explorer (CArvntDoc::m_exploreNode): the dialog with the
// profile's hidden option; true when it ended with OK.
bool ExploreWithDialog(CArvntDoc& doc, std::uint8_t connectionKind, const AddressRecord& address,
                       int mode, std::uint8_t node);

}  // namespace kt::discovery
