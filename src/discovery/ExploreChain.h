// "Exploring Devices ...": the chain that creates, completes or verifies a
// node of the device tree. Every answer stores what it learnt in the data
// model, inserts items into the model's tree and sends the next request, so
// at most one request of the chain is pending at any time. Its tag table
// sends each answer to the stage it belongs to.
//
// The chain has no window of its own: what it needs of the document and of
// the screen (the document's addresses, the labels and the list the views
// show, the Communication Error dialog, the value refresh) it asks of the
// host virtuals below, which the exploration dialog (discovery/ExploreDlg.h)
// implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chain/RequestChain.h"
#include "model/ItemRef.h"
#include "model/ModelTypes.h"
#include "model/TreeItem.h"
#include "wire/Record.h"

class CDevice;
class CDeviceTree;
class CNodeItem;
class CParmFile;
class CParmGroup;
class CPeripheralDevice;
class CProductDevice;
class CTreeItem;

// What the caller asks of the exploration.
enum ExploreMode : int {
    kExploreIdentify = 1,          // find the node and create its item only
    kExploreConnect = 2,           // find the node and build it completely
    kExploreVerifyProduct = 3,     // silently check the node's product
    kExploreVerifyPeripheral = 4,  // silently check a peripheral
    kExploreFinishNode = 6,        // identify an existing node again and build it
};

// The exploration's own end code for Cancel, the system menu's close and a
// cancelled hidden-parameter reading.
constexpr int kExploreCancelled = 1019;

class CExploreChain : public kt::chain::CRequestChain {
  public:
    // The first word and the address kind of the communication address are
    // copied; the caller then sets the mode and the node number, for modes
    // 3, 4 and 6 the node item, and for modes 3 and 4 the peripheral and the
    // product.
    CExploreChain(std::uint8_t connectionKind, const AddressRecord* commAddress, int hiddenOption);
    ~CExploreChain() override;
    CExploreChain(const CExploreChain&) = delete;
    CExploreChain& operator=(const CExploreChain&) = delete;

    // Sends the first request of the mode (or ends at once).
    void OnInitDialog() { Start(); }
    // Cancel button and the system menu's close: pending requests are
    // cancelled and the chain ends with 1019.
    void OnCancel() { Cancel(); }

    bool IsHidden() const {
        return m_nMode == kExploreVerifyProduct || m_nMode == kExploreVerifyPeripheral;
    }
    const std::string& GetCaption() const { return m_strCaption; }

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
    std::uint8_t m_bFailed = 0;
    // Set once the product's file stage has been entered or skipped.
    std::uint8_t m_bFileStage = 0;

  protected:
    class Answer;

    // Inserts an item into the model's device tree where its kind goes;
    // false (and the item still the caller's) when the tree has no place.
    virtual bool InsertItem(CTreeItem* parent, CTreeItem* object, std::uint32_t flag);

    // ---- The host: what the chain asks of its document and its window ----
    // The document's model tree (null without a document: the chain ends).
    virtual CDeviceTree* ModelTree() const = 0;
    virtual CRootItem* DevicesRoot() const = 0;
    // The serial-to-network addresses of the document.
    virtual const CNodeAddress& NetworkRoute() const = 0;
    virtual AddressRecord GatewayAddress() const = 0;
    virtual AddressRecord RemoteNodeAddress() const = 0;
    virtual void SetRemoteNodeAddress(const AddressRecord& address) = 0;
    // Removing from the tree (the list, which may show them, is cleared by
    // the host first where it needs to be).
    virtual void RemoveNode(std::uint8_t node);
    virtual void RemovePeripheral(std::uint8_t node, std::uint8_t port);
    // Empties the list before items it may show go.
    virtual void ClearList() {}
    // The labels the tree shows; false from RelabelItem when nothing shows
    // the tree.
    virtual bool RelabelItem(std::uint8_t /*node*/, std::uint8_t /*port*/, int /*mode*/,
                             const std::string& /*text*/) {
        return false;
    }
    virtual void AppendToLabel(CTreeItem* /*item*/, const std::string& /*text*/,
                               bool /*trimCurrent*/) {}
    // The caption changed; the chain is starting on screen.
    virtual void ShowCaption(const std::string& /*caption*/) {}
    virtual void ActivateWindow() {}
    // The Communication Error dialog, modal.
    virtual void ShowCommError(const kt::wire::ErrorBlock& block, std::uint32_t messageId,
                               std::uint32_t operationId, std::uint8_t n1 = 0,
                               std::uint8_t n2 = 0) = 0;
    // Reads every parameter of the node's product once (the value refresh
    // run modally); IDOK when it completed.
    virtual int RunValueRefresh() = 0;

    // The chain.
    void OnStart() override;
    // A tag the table does not know ends the chain with 2.
    void OnOtherAnswer(std::uint16_t tag, const std::uint8_t* record) override;
    // Failed requests, by the step that failed (ExploreError.cpp).
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

  private:
    void RegisterStages();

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
    // The node item of this number in the model's tree, or null.
    CNodeItem* FindNode(std::uint8_t node) const;
    // The current node's peripheral on this port in the model's tree, or null.
    CPeripheralDevice* FindPeripheral(std::uint8_t port) const;
    bool SendWho(std::uint8_t node, std::uint16_t tag);
    void SendRemoteIdentify(kt::wire::UserValue user, std::uint16_t tag);
    void ConnectAndIdentify(std::uint16_t tag);
    // The first request: the node's identity by the mode and the connection
    // kind, or the silent check of a product or a peripheral.
    void StartIdentification();
    void StartVerifyProduct();
    void StartVerifyPeripheral();
    // The silent checks: connects to the node; false (and the chain ended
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
    void RemoveCurrentPeripheral();

    bool m_bPeripheralStage = false;
    bool m_bPeripheralFiles = false;
    AddressRecord m_PeripheralRoute;
    // The Tamlink adapter, owned here until it is inserted into the tree.
    std::unique_ptr<CPeripheralDevice> m_pAdapter;
    std::string m_strCaption = "Exploring Devices ...";
};
