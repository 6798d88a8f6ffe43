// "Exploring Devices ...": the one dialog that creates, completes or verifies
// a node of the device tree. It runs a chain of requests with its own window
// and tags: every answer stores what it learnt in the data model, inserts tree
// items through the tree view and sends the next request, so at most one
// request of the dialog is pending at any time.
//
// The chain lives in this class, a request chain (chain/RequestChain.h) run
// as a chain dialog of the modal service. Its tag table sends each answer
// to the stage it belongs to. The Qt view (progress line, caption, Cancel)
// is created only while the service runs the dialog; without it the chain
// runs just the same, so it can be driven with the event loop alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ChainDialog.h"
#include "chain/RequestChain.h"
#include "model/ItemRef.h"
#include "model/ModelTypes.h"
#include "wire/Record.h"

class QWidget;
class CArvntDoc;
class CDevice;
class CNodeItem;
class CParmFile;
class CParmGroup;
class CPeripheralDevice;
class CProductDevice;
class CTreeItem;

// What the caller asks of the dialog.
enum ExploreMode : int {
    kExploreIdentify = 1,          // find the node and create its item only
    kExploreConnect = 2,           // find the node and build it completely
    kExploreVerifyProduct = 3,     // silently check the node's product
    kExploreVerifyPeripheral = 4,  // silently check a peripheral
    kExploreFinishNode = 6,        // identify an existing node again and build it
};

// The dialog's own end code for Cancel, the system menu's close and a
// cancelled hidden-parameter reading.
constexpr int kExploreCancelled = 1019;

class CExploreDlg : public kt::chain::CRequestChain,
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

    // The first word and the address kind of the communication address are
    // copied; the caller then sets the mode, the node number and the
    // document, for modes 3, 4 and 6 the node item, and for modes 3 and 4 the
    // peripheral and the product.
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

    // Sends the first request of the mode (or ends at once).
    void OnInitDialog() { Start(); }
    // Cancel button and the system menu's close: pending requests are
    // cancelled and the dialog ends with 1019.
    void OnCancel() { Cancel(); }

    bool IsHidden() const {
        return m_nMode == kExploreVerifyProduct || m_nMode == kExploreVerifyPeripheral;
    }
    const std::string& GetCaption() const { return m_strCaption; }
    void SetView(View* view) { m_pView = view; }
    using CChainDialog::GetParentWidget;

    // Steps the chain shares.
    void StartAdapterStage();
    // Creates the peripheral on the next port of the peers mask and asks for
    // its family text; false when no port is left.
    bool StartNextPeripheral();
    bool RequestFileText();
    bool RequestGroupText();

    // Fields.
    int m_nHiddenOption;
    std::uint16_t m_nPeersMask = 0;
    std::uint8_t m_nCurrentPort = 0;
    std::uint16_t m_nAdapterPort = 0;
    std::uint8_t m_nConnectionKind;
    std::uint8_t m_nLinkKind = 0;
    std::uint8_t m_nVendorCode = 0;
    AddressRecord m_CommAddress;
    std::uint8_t m_nNodeNumber = 0;
    std::uint8_t m_nStation = 255;
    std::uint8_t m_nFileNumber = 0;
    std::uint8_t m_nGroupNumber = 0;
    std::uint8_t m_nFileCount = 0;
    std::uint8_t m_nGroupCount = 0;
    std::uint8_t m_nElementCount = 0;
    std::uint8_t m_bBlankName = 0;
    std::uint8_t m_nProductInterfaceClass = 0;
    int m_nMode = 0;
    // The items being built or checked; each is null once its item is gone
    // (removed from the tree, or given up before it was inserted).
    ItemRef<CNodeItem> m_pCurrentNode;
    ItemRef<CPeripheralDevice> m_pCurrentPeripheral;
    ItemRef<CProductDevice> m_pCurrentProduct;
    ItemRef<CParmFile> m_pCurrentFile;
    ItemRef<CParmGroup> m_pCurrentGroup;
    CArvntDoc* m_pDocument = nullptr;
    std::uint8_t m_bFailed = 0;
    // Set once the product's file stage has been entered or skipped.
    std::uint8_t m_bFileStage = 0;

  protected:
    // Inserts an item into the device tree; false when the tree refused it.
    virtual bool InsertItem(CTreeItem* parent, CTreeItem* object, std::uint32_t flag);

    // The chain.
    void OnStart() override;
    // A tag the table does not know ends the chain with 2.
    void OnOtherAnswer(std::uint16_t tag, const std::uint8_t* record) override;
    // Failed requests, by the step that failed (ExploreError.cpp).
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

    // The dialog.
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { m_pView = nullptr; }
    bool RunsHidden() const override { return IsHidden(); }

  private:
    class Answer;
    void RegisterStages();

    void OnProgress(const std::string& text) override;
    void OnEnded(int result) override;

    // Ending.
    void EndDialog(int result) { End(result); }
    void OnOK() { EndDialog(IDOK); }
    void EndFailed() { EndDialog(IDCANCEL); }
    void Done();
    void SetCaptionForNode();
    void Progress(std::uint32_t textId);
    void ProgressText(const std::string& text);

    // Addressing of the chain's requests.
    std::uint8_t NodeStation() const;
    const std::uint8_t* NodeRoute() const;
    const std::uint8_t* ProductRoute() const;
    const std::uint8_t* DeviceRoute() const;
    // The current node's address with this device route, the exploration's
    // communication address and link kind.
    kt::chain::DeviceAddress To(const std::uint8_t* deviceRoute) const;
    bool EthernetActive() const;
    bool SendWho(std::uint8_t node, std::uint16_t tag);
    void SendRemoteIdentify(kt::wire::UserValue user, std::uint16_t tag);
    void ConnectAndIdentify(std::uint16_t tag);
    // The first request: the node's identity by the mode and the connection
    // kind, or the silent check of a product or a peripheral.
    void StartIdentification();
    void StartVerifyProduct();
    void StartVerifyPeripheral();
    // The silent checks: connects to the node; false (and the dialog ended
    // with 2) when it does not answer.
    bool ConnectForVerify();

    // Identification and node items.
    void OnIdentity(std::uint16_t tag, const Answer& a);
    void OnFinishIdentity(std::uint16_t tag, const Answer& a);
    bool CreateAdapterInterfaceNode(const Answer& a);
    bool CreatePointToPointNode(const Answer& a);
    bool CreateGatewayNode(const Answer& a);
    bool CreateRemoteNode(const Answer& a);
    CNodeItem* BeginNode(std::uint8_t number, const Answer& a, std::size_t nameOffset);
    bool InsertNode(CNodeItem* node);
    void RemoveChildrenOfNode(CNodeItem* node);
    void OnVerification(std::uint16_t tag, const Answer& a);

    // The product.
    void StartProduct(std::uint16_t tag);
    bool CreateProduct(const std::string& familyText);
    using ProductRead = void (CCommDispatcher::*)(HWND, kt::wire::UserValue,
                                                  const kt::chain::DeviceAddress&, std::uint16_t);
    void RegisterProductSteps();
    void SendToProduct(ProductRead read, std::uint16_t next);
    void OnProductFamilyText(const Answer& a);
    void OnProductSeries(const Answer& a);
    void OnProductOptions(const Answer& a);
    void OnProductRevision(const Answer& a);
    void OnProductMicroFirmware(const Answer& a);
    void OnProductParmCount(const Answer& a);
    void OnProductWriteProtect(const Answer& a);
    void OnProductFileCount(const Answer& a);
    void AfterParmCount(std::uint16_t count);
    void AfterWriteProtect();

    // Files and groups.
    bool OfProduct() const { return !m_bPeripheralFiles; }
    void EndOfDeviceFiles();
    void NextFileOrEnd();
    void NextGroupOrFile();
    void RegisterFileSteps();
    void OnFileDescriptor(bool product, const Answer& a);
    void OnFileText(bool product, const Answer& a);
    void OnGroupCount(bool product, const Answer& a);
    void OnGroupDescriptor(bool product, const Answer& a);
    void OnGroupText(bool product, const Answer& a);
    void OnElementCount(bool product, const Answer& a);
    void CreateFileItem(const std::string& name);
    void CreateGroupItem(const std::string& name);

    // Adapters and peripherals.
    bool CreatePeripheral(std::uint8_t port);
    void NextPeripheralOrDone();
    void RegisterPeripheralSteps();
    // Sends to the device being read: the product, or the peripheral in the
    // peripheral stage.
    void SendToDevice(ProductRead read, std::uint16_t next);
    void OnProductFastDownload(const Answer& a);
    void OnPeers(const Answer& a);
    void OnPeripheralFamilyText(CPeripheralDevice& p, const Answer& a);
    void OnPeripheralConfigText(CPeripheralDevice& p, const Answer& a);
    void OnPeripheralOptions(CPeripheralDevice& p, const Answer& a);
    void OnPeripheralSeries(CPeripheralDevice& p, const Answer& a);
    void OnPeripheralRevision(CPeripheralDevice& p, const Answer& a);
    void OnPeripheralParmCount(CPeripheralDevice& p, const Answer& a);
    void OnPeripheralFileCount(CPeripheralDevice& p, const Answer& a);
    bool CreateAdapterDevice(const Answer& a);
    void RegisterAdapterSteps();
    void OnAdapterIdentity(const Answer& a);
    void OnAdapterFirmware(CPeripheralDevice& adapter, const Answer& a);
    void OnAdapterSeries(CPeripheralDevice& adapter, const Answer& a);
    void OnAdapterParmCount(CPeripheralDevice& adapter, const Answer& a);
    void OnAdapterPort(CPeripheralDevice& adapter, const Answer& a);
    bool IsConverter() const;
    bool InsertAdapter();

    // Failures.
    void RegisterFailures();
    // The failure's error block, with the node's address and the port the
    // Communication Error dialog names.
    kt::wire::ErrorBlock FailureBlock(std::uint16_t tag, const std::uint8_t* record) const;
    void OnConnectFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnIdentifyFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnSeriesFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnLinkFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnWriteProtectFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnFileCountFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnFileTextFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnProductFastDownloadFailed(std::uint16_t tag, kt::wire::ErrorBlock& block,
                                     std::uint8_t status);
    void OnPeersFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void OnPeripheralFastDownloadFailed(std::uint16_t tag, kt::wire::ErrorBlock& block,
                                        std::uint8_t status);
    void OnPeripheralFileCountFailed(std::uint16_t tag, kt::wire::ErrorBlock& block,
                                     std::uint8_t status);
    void OnVerifyConfigFailed(std::uint16_t tag, kt::wire::ErrorBlock& block, std::uint8_t status);
    void Fatal(kt::wire::ErrorBlock& block, std::uint32_t messageId, std::uint32_t operationId,
               std::uint8_t n1 = 0, std::uint8_t n2 = 0);
    void ShowCommError(const kt::wire::ErrorBlock& block, std::uint32_t messageId,
                       std::uint32_t operationId, std::uint8_t n1 = 0, std::uint8_t n2 = 0);
    void RemoveCurrentPeripheral();

    // Labels of tree entries.
    void AppendToLabel(CTreeItem* item, const std::string& text, bool trimCurrent);

    View* m_pView = nullptr;
    bool m_bPeripheralStage = false;
    bool m_bPeripheralFiles = false;
    AddressRecord m_PeripheralRoute;
    // The Tamlink adapter, owned here until it is inserted into the tree.
    std::unique_ptr<CPeripheralDevice> m_pAdapter;
    std::string m_strCaption = "Exploring Devices ...";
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
