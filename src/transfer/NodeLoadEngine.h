// A small node-load control of our own, standing in for the maker's: Upload
// walks port 0 and the node's peers, reads each device's identity and every
// parameter (descriptor and value, and the product's links), and keeps one
// file per device in a folder per node (docs/nodeload-files.md). Download
// reads the files back, refuses the whole node when a device's vendor or
// family differs from its file, writes every writable value, and ends with a
// summary of the errors. It raises "done" (19 after Upload, 20 after
// Download) either way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "transfer/NodeLoadControl.h"

namespace kt::transfer {

// One device as a node-load file keeps it.
struct NodeLoadDevice {
    int port = 0;
    NodeIdentityAnswer identity;
    struct Parm {
        int number = 0;
        std::uint32_t flags = 0;
        Bytes value;  // the value's bytes, little-endian, its data size long
        int link = 0;
    };
    std::vector<Parm> parms;
};

// Writes (through a temporary file) and reads one device's file; false and
// the reason when it failed.
bool WriteNodeLoadFile(const std::string& path, const NodeLoadDevice& device, std::string& error);
bool ReadNodeLoadFile(const std::string& path, NodeLoadDevice& device, std::string& error);

class CNodeLoadEngine : public INodeLoadControl {
  public:
    // baseFolder: the node folders go below it.
    explicit CNodeLoadEngine(std::string baseFolder);

    struct Summary {
        bool upload = false;
        bool refused = false;  // a device of another brand or family
        int devices = 0;
        int errors = 0;
        std::vector<std::string> lines;  // one per device, then the total
    };
    const Summary& LastSummary() const { return m_summary; }
    std::string NodeFolder() const;
    // Told when a run ends.
    std::function<void(const Summary&)> m_done;

    void SetEventSink(INodeLoadEvents* sink) override { m_pSink = sink; }
    void SetNodeName(const std::string& nodeName) override { m_strNode = nodeName; }
    void Upload(const std::string& nodeName, int mode) override;
    void Download(int mode) override;
    void Cancel() override;

    void ConfigTextResponse(int, const std::string&, int) override {}
    void FamilyTextResponse(int, const std::string&, int) override {}
    void InstanceDescriptorResponse(int, int, std::uint32_t, int) override {}
    void InstanceNameResponse(int, int, const std::string&, int) override {}
    void NumInstancesResponse(int, int, int) override {}
    void ProductOptionsResponse(int, std::uint64_t, int) override {}
    void AdapterPeersResponse(int peers, int error) override;
    void NumBlocksResponse(int, int, int, int) override {}
    void InstanceBlockResponse(int, int, int, const Bytes&, int) override {}
    void NumParmsResponse(int count, int error) override;
    void ParmFullResponse(int parameter, std::uint32_t flags, int error) override;
    void ParmValueResponse(int parameter, int zero, const Bytes& value, int error) override;
    void IdentityResponse(const NodeIdentityAnswer& identity, int error) override;
    void WriteValueResponse(int port, int parameter, int error) override;
    void FastDownloadSupportResponse(int, int, int) override {}
    void WriteBlockResponse(int, int, int, int) override {}
    void AdapterInfoResponse(int, int, int, const std::string&, int, int, int) override {}
    void FamilyCodeListResponse(int, const Bytes&, int) override {}
    void ErrorCountResponse(int, int, int, int) override {}
    void SupportsLinksResponse(int supported) override;
    void ParmLinkResponse(int parameter, int source, int error) override;

  private:
    using Step = std::function<void()>;
    void Raise(const NodeLoadEvent& e);
    // Runs the next step; a step that is answered at once runs the next
    // one after it returns, never inside it.
    void Next();
    void Finish();
    void DeviceError(const std::string& what);
    void UploadDevice(int port);
    void DownloadDevice(std::size_t index);
    NodeLoadDevice::Parm* CurrentParm(int number);

    std::string m_strBase;
    std::string m_strNode;
    INodeLoadEvents* m_pSink = nullptr;
    std::deque<Step> m_steps;
    bool m_bRunning = false;
    bool m_bInNext = false;
    bool m_bAgain = false;
    bool m_bUpload = false;
    bool m_bLinks = false;
    int m_nMode = 0;
    std::vector<int> m_ports;
    std::vector<NodeLoadDevice> m_devices;
    NodeLoadDevice* m_pDevice = nullptr;
    bool m_bDeviceFailed = false;
    int m_nDeviceErrors = 0;
    Summary m_summary;
};

}  // namespace kt::transfer
