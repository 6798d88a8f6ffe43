// The node-load control: the component that transfers a whole node (its
// product and every peripheral) to files and back. It walks the node and
// keeps its files; for every device service it raises an event, and the
// program answers each one by calling one of its answer methods, the last
// argument of each being the error code (0 for success). The control is
// chosen by its class id; the maker's own control is not part of this
// build, so the class ids here are our own stand-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kt::transfer {

using Bytes = std::vector<std::uint8_t>;

// Events the control raises (numbers and arguments as the control defines).
namespace nlevent {
constexpr int kConfigText = 1;       // port
constexpr int kFamilyText = 2;       // port
constexpr int kInstanceDesc = 3;     // port, instance
constexpr int kInstanceName = 4;     // port, instance
constexpr int kNumInstances = 5;     // port
constexpr int kProductOptions = 6;   // port
constexpr int kAdapterPeers = 7;     // none
constexpr int kNumBlocks = 8;        // port, instance
constexpr int kInstanceBlock = 9;    // port, instance, block
constexpr int kNumParms = 11;        // port
constexpr int kParmFull = 12;        // port, parameter
constexpr int kParmValue = 13;       // port, parameter
constexpr int kIdentity = 14;        // port
constexpr int kWriteValue = 16;      // port, parameter, byte a, byte b, size; data = value
constexpr int kFastDownload = 17;    // port
constexpr int kWriteBlock = 18;      // port, instance, block; data = the 66 block bytes
constexpr int kUploadDone = 19;      // ignored
constexpr int kDownloadDone = 20;    // ignored
constexpr int kAdapterInfo = 21;     // none
constexpr int kFamilyCodeList = 22;  // port
constexpr int kErrorCount = 23;      // port, instance
constexpr int kSupportsLinks = 24;   // none
constexpr int kParmLink = 25;        // parameter
}  // namespace nlevent

constexpr std::size_t kNodeLoadBlockSize = 66;

struct NodeLoadEvent {
    NodeLoadEvent(int eventId = 0, std::vector<int> eventArgs = {}, Bytes eventData = {})
        : id(eventId), args(std::move(eventArgs)), data(std::move(eventData)) {}
    int id = 0;
    std::vector<int> args;
    Bytes data;  // the value of event 16, the block of event 18
};

// What the control raises its events to.
class INodeLoadEvents {
  public:
    virtual ~INodeLoadEvents() = default;
    virtual void OnNodeLoadEvent(const NodeLoadEvent& event) = 0;
};

struct NodeIdentityAnswer {
    int port = 0;
    int vendor = 0, family = 0, config = 0, series = 0, major = 0, minor = 0;
    std::string familyText, configText;
};

class INodeLoadControl {
  public:
    virtual ~INodeLoadControl() = default;
    virtual void SetEventSink(INodeLoadEvents* sink) = 0;
    // The node the control works on, given before the buttons (its Upload
    // names it again; Download has only the mode).
    virtual void SetNodeName(const std::string& nodeName) { (void)nodeName; }

    virtual void Upload(const std::string& nodeName, int mode) = 0;                     // 1
    virtual void Download(int mode) = 0;                                                // 12
    virtual void Cancel() = 0;                                                          // 20
    virtual void ConfigTextResponse(int port, const std::string& text, int error) = 0;  // 2
    virtual void FamilyTextResponse(int port, const std::string& text, int error) = 0;  // 3
    virtual void InstanceDescriptorResponse(int port, int instance, std::uint32_t descriptor,
                                            int error) = 0;  // 4
    virtual void InstanceNameResponse(int port, int instance, const std::string& name,
                                      int error) = 0;                                     // 5
    virtual void NumInstancesResponse(int port, int count, int error) = 0;                // 6
    virtual void ProductOptionsResponse(int port, std::uint64_t options, int error) = 0;  // 7
    virtual void AdapterPeersResponse(int peers, int error) = 0;                          // 8
    virtual void NumBlocksResponse(int port, int instance, int count, int error) = 0;     // 9
    virtual void InstanceBlockResponse(int port, int instance, int block, const Bytes& bytes,
                                       int error) = 0;                                 // 10
    virtual void NumParmsResponse(int count, int error) = 0;                           // 13
    virtual void ParmFullResponse(int parameter, std::uint32_t flags, int error) = 0;  // 14
    virtual void ParmValueResponse(int parameter, int zero, const Bytes& value,
                                   int error) = 0;                                      // 15
    virtual void IdentityResponse(const NodeIdentityAnswer& identity, int error) = 0;   // 16
    virtual void WriteValueResponse(int port, int parameter, int error) = 0;            // 17
    virtual void FastDownloadSupportResponse(int port, int supported, int error) = 0;   // 18
    virtual void WriteBlockResponse(int port, int instance, int block, int error) = 0;  // 19
    virtual void AdapterInfoResponse(int adapterPort, int id1, int id2, const std::string& name,
                                     int id3, int firmwareMajor, int error) = 0;        // 21
    virtual void FamilyCodeListResponse(int port, const Bytes& codes, int error) = 0;   // 22
    virtual void ErrorCountResponse(int port, int instance, int count, int error) = 0;  // 23
    virtual void SupportsLinksResponse(int supported) = 0;                              // 24
    virtual void ParmLinkResponse(int parameter, int source, int error) = 0;            // 25
};

// Controls by class id: the dialog creates its control from the id it is
// given; an unknown id gives none.
using NodeLoadFactory = std::function<std::unique_ptr<INodeLoadControl>()>;
void RegisterNodeLoadControl(const std::string& classId, NodeLoadFactory factory);
std::unique_ptr<INodeLoadControl> CreateNodeLoadControl(const std::string& classId);

// The class ids of the two controls of this build.
extern const char* const kRecordingNodeLoadClassId;
extern const char* const kNodeLoadEngineClassId;

}  // namespace kt::transfer
