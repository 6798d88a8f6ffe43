// The program's side of the node-load control: each event of the control
// becomes one device request (or a short chain of them) to the node, sent
// with this chain's window, and each answer or failure goes back to the
// control through its answer method. Failures hand the control the real
// error code of the failure's error block. Every request carries a record
// of its own (port, instance, block, parameter) that the chain keeps and
// frees with the answer, or on Close. The chain ends on Close, or as failed
// (IDABORT) when the node leaves the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "chain/RequestChain.h"
#include "model/ItemRef.h"
#include "model/TreeItem.h"
#include "transfer/NodeLoadControl.h"
#include "wire/Record.h"

namespace kt::transfer {

class CNodeLoadChain : public kt::chain::CRequestChain, public INodeLoadEvents {
  public:
    // A failure to show: the block (its node field set), message and
    // caption; `cancelButton` offers Cancel beside OK. Returns IDOK or
    // IDCANCEL. Without one nothing is shown and IDOK is taken.
    using ErrorHost =
        std::function<int(const kt::wire::ErrorBlock& block, const std::string& message,
                          const std::string& caption, bool cancelButton)>;

    CNodeLoadChain(CNodeItem* node, std::string nodeName, bool supportsLinks,
                   INodeLoadControl& control);
    ~CNodeLoadChain() override;

    // The buttons: both reset the per-run state and set the mode.
    void OnUpload();
    void OnDownload();
    // Close: the chain's requests are dropped, the control told to cancel,
    // every request record freed, and the chain ends.
    void Close();
    bool IsRunning() const { return m_bRunning; }
    int Mode() const { return m_nMode; }
    std::size_t PendingRecords() const { return m_records.size(); }

    void OnNodeLoadEvent(const NodeLoadEvent& event) override;

    ErrorHost m_showError;
    // The run-state question before a running drive is written; true goes
    // on. Without one the question goes through the message box.
    std::function<bool()> m_askRunning;
    // Told when the buttons change (a run starts or ends).
    std::function<void()> m_changed;

    // Tags of the requests.
    enum Tag : std::uint16_t {
        kTagFamilyCode = 3,
        kTagFamilyTextEvent = 4,
        kTagConfigCode = 5,
        kTagConfigTextEvent = 6,
        kTagSeries = 7,
        kTagNumParms = 8,
        kTagAdapterPort = 21,
        kTagRemoteId = 23,
        kTagValue = 31,
        kTagLink = 37,
        kTagFirmware = 40,
        kTagAdapterFirmware = 45,
        kTagPeers = 46,
        kTagOptions = 66,
        kTagFamilyText = 67,
        kTagVendor = 74,
        kTagConfigText = 85,
        kTagFamilyCodes = 121,
        kTagFastDownload = 125,
        kTagNumBlocks = 126,
        kTagErrorCount = 127,
        kTagWriteBlock = 128,
        kTagNumInstances = 136,
        kTagInstanceName = 137,
        kTagInstanceBlock = 138,
        kTagInstanceDesc = 139,
        kTagWriteValue = 141,
        kTagDescriptor = 156,
        kTagRunState = 129,
    };

  protected:
    void OnStart() override {}
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

  private:
    struct Request {
        int port = 0;
        int instance = 0;
        int block = 0;
        int parameter = 0;
    };

    void StartRun();
    bool NodeStillThere();
    // The address of a request to a port: the route set for this request
    // only; the link kind by the addressing rule.
    kt::chain::DeviceAddress Address(int port, int linkKind, bool nameRoute = false);
    int PortLinkKind(int port) const;
    bool SerialNode() const;
    kt::wire::UserValue Keep(const Request& r);
    Request Take(const std::uint8_t* record);
    int ErrorOf(const std::uint8_t* record, const std::string& message, const std::string& caption,
                bool cancelButton = false, int* choice = nullptr);

    void ReadDescriptor(const Request& r);
    void ReadValue(const Request& r);
    void WriteValue(const Request& r, const NodeLoadEvent& e);
    void IdentityStep(int tag, const Request& r, const std::uint8_t* record);
    void AdapterStep(int tag, const std::uint8_t* record, bool failed);
    void RegisterAnswers();
    // After the status read: asks when the drive runs, then downloads.
    void DownloadAfterRunState(bool running);

    ItemRef<CNodeItem> m_pNode;
    std::string m_strNodeName;
    bool m_bSupportsLinks;
    INodeLoadControl& m_control;

    bool m_bRunning = false;
    int m_nMode = 0;
    int m_bFullReadRetry = 0;
    int m_nAdapterKind = 99;
    bool m_bAdapterRead = false;
    int m_nAdapterPort = 1;
    int m_nAdapterId[3] = {0, 0, 0};
    std::string m_strAdapterName;
    NodeIdentityAnswer m_identity;
    kt::chain::DeviceAddress m_address;
    AddressRecord m_route;
    std::uint32_t m_nNextKey = 1;
    std::map<kt::wire::UserValue, Request> m_records;
};

}  // namespace kt::transfer
