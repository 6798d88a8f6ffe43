// A small node-load control of our own, standing in for the maker's: Upload
// walks port 0 and the node's peers, reads each device's identity and every
// parameter (descriptor and value, and the product's links), and keeps one
// file per device in a folder per node (docs/nodeload-files.md). A device
// with block support is read as blocks instead: its own configuration set
// goes into a configuration-set file (.csf), the product's links into a
// second one. Download reads the files back, refuses the whole node when a
// file does not read or a device's vendor or family differs from its file,
// writes every writable value (or the set's blocks, counting the values the
// device did not take), and ends with a summary of the errors. It raises
// "done" (19 after Upload, 20 after Download) either way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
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
    // A device with block support: its configuration set as the device
    // gave it (blocks 0 and 1 included), and where it came from.
    bool blocks = false;
    int instance = 0;
    std::uint32_t descriptor = 0;  // low byte 0: the device's own set
    std::vector<Bytes> setBlocks;
};

// Writes (through a temporary file) and reads one device's file; false and
// the reason when it failed.
bool WriteNodeLoadFile(const std::string& path, const NodeLoadDevice& device, std::string& error);
bool ReadNodeLoadFile(const std::string& path, NodeLoadDevice& device, std::string& error);
// The same for a device with block support: `<port>.csf` holds its set,
// `<port>-links.csf` the links of its parameters, when it has any sink.
// `tamlink`: the node is on the older peripheral bus. Reading refuses a
// file that is damaged in any way.
bool WriteNodeLoadSet(const std::string& folder, const NodeLoadDevice& device, bool tamlink,
                      std::string& error);
bool ReadNodeLoadSet(const std::string& path, NodeLoadDevice& device, std::string& error);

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
    void InstanceDescriptorResponse(int port, int instance, std::uint32_t descriptor,
                                    int error) override;
    void InstanceNameResponse(int, int, const std::string&, int) override {}
    void NumInstancesResponse(int port, int count, int error) override;
    void ProductOptionsResponse(int, std::uint64_t, int) override {}
    void AdapterPeersResponse(int peers, int error) override;
    void NumBlocksResponse(int port, int instance, int count, int error) override;
    void InstanceBlockResponse(int port, int instance, int block, const Bytes& bytes,
                               int error) override;
    void NumParmsResponse(int count, int error) override;
    void ParmFullResponse(int parameter, std::uint32_t flags, int error) override;
    void ParmValueResponse(int parameter, int zero, const Bytes& value, int error) override;
    void IdentityResponse(const NodeIdentityAnswer& identity, int error) override;
    void WriteValueResponse(int port, int parameter, int error) override;
    void FastDownloadSupportResponse(int port, int supported, int error) override;
    void WriteBlockResponse(int port, int instance, int block, int error) override;
    void AdapterInfoResponse(int, int, int, const std::string&, int, int, int) override {}
    void FamilyCodeListResponse(int, const Bytes&, int) override {}
    void ErrorCountResponse(int port, int instance, int count, int error) override;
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
    void DownloadSet(std::size_t index);
    void SaveDevice(NodeLoadDevice* device);
    // The parameter walk: descriptors and values, or (for a device whose
    // values travel as blocks) descriptors and links only.
    void WalkParms(int count);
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
    // The device's error count before its blocks were written; -1 while
    // that first count is being read.
    int m_nErrorsBefore = -1;
    // Ports whose identity could not be read at Download: not written.
    std::set<int> m_unchecked;
    Summary m_summary;
};

}  // namespace kt::transfer
