/*
 * Moves a whole node between devices and files as a queue of small steps. A step raises one event,
 * or passes on when there is nothing to ask; the matching answer method stores the result in the
 * current device and calls Next, which runs the following step. Upload finds the ports, reads each
 * device either as set blocks or parameter by parameter, and saves it under the node's folder.
 * Download reads the files first, then checks the devices, and queues writes only when nothing was
 * refused. An answer that brings a count puts its new steps at the front of the queue, so one
 * device is finished before the next begins.
 */
#include "transfer/NodeLoadEngine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "model/Device.h"
#include "model/ModelTypes.h"
#include "model/ParmRecord.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetFile.h"

namespace kt::transfer {

namespace {

// ReadNodeLoadFile compares the first line with this text exactly, so a changed text makes the
// files already saved unreadable.
constexpr const char* kFileHeader = "KT node load 1";
constexpr const char* kFileSuffix = ".ktn";
constexpr const char* kSetSuffix = ".csf";
// This ends like a set file too, but Download's name pattern wants the suffix right after the port
// digits, so port0-links.csf is not taken for a set of its own.
constexpr const char* kLinksSuffix = "-links.csf";
// What a set file holds, as the file's content kind: a set uploaded as
// blocks, or links.
constexpr std::uint16_t kContentBlocks = 0;
constexpr std::uint16_t kContentLinks = 3;
// The instance type of a links set, as Upload and Save writes it.
constexpr std::uint16_t kLinksInstanceType = 2;
// The first block that carries values; a device's own set is written from
// there on, its header blocks being the device's.
constexpr int kFirstDataBlock = 2;
// The configuration element a write goes to: the parameter class, and its
// value or link attribute.
constexpr int kElementClass = 3;
constexpr int kElementValue = 9;
constexpr int kElementLink = 11;

// Two digits per byte, so 0A 01 becomes "0A01". An empty value is written as "-", because an empty
// field would vanish between the spaces of its line and shift the fields after it.
std::string Hex(const Bytes& b) {
    std::string out;
    char two[3];
    for (std::uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out.empty() ? "-" : out;
}

// The reverse of Hex: "-" gives no bytes and "0A01" gives 0A and 01. An odd length is refused, and
// so are more than eight digits, since a value has at most four bytes.
bool FromHex(const std::string& s, Bytes& out) {
    out.clear();
    if (s == "-")
        return true;
    if (s.size() % 2 || s.size() > 8)
        return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1)
            return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Lets a parameter record work out the value size from the flag bits. A result outside 1 to 4 is
// taken as 2 bytes, so the caller can resize a value without further checks.
std::size_t SizeOf(std::uint32_t flags) {
    CParmRecord r;
    r.m_nFlags = flags;
    const std::uint32_t size = r.GetDataSize();
    return size >= 1 && size <= 4 ? size : 2;
}

// A text kept on one line: the rest of the line after the keyword.
std::string OneLine(std::string s) {
    // A line break left in a device's text would start a new line in the file, and
    // ReadNodeLoadFile would refuse that line as an unknown keyword.
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// NUL bytes are dropped at the end as well as spaces, but at the front just spaces. A text of
// nothing but spaces comes back empty.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

// Port 3 with the set suffix gives port3.csf in the folder. Download takes the port number back
// out of this name, so the form here and its pattern must change together.
std::string PortFile(const std::string& folder, int port, const char* suffix) {
    return folder + "/port" + std::to_string(port) + suffix;
}

// The device as the set file's writer needs it: its port and identity.
void FillDevice(CDevice& device, const NodeLoadDevice& d, bool tamlink,
                MicroRevisionRecord& micros) {
    const NodeIdentityAnswer& i = d.identity;
    device.m_nPort = static_cast<std::uint8_t>(d.port);
    device.m_nBrand = static_cast<std::uint8_t>(i.vendor);
    device.m_nFamily = static_cast<std::uint8_t>(i.family);
    device.m_nConfig = static_cast<std::uint8_t>(i.config);
    device.m_nSeries = static_cast<std::uint8_t>(i.series);
    device.m_nLinkKind = tamlink ? kLinkLocalConverter : kLinkWplLocal;
    device.SetFirmwareRev(static_cast<std::uint16_t>(i.major), static_cast<std::uint16_t>(i.minor));
    micros.count = 1;
    // Major and minor go into one number: firmware 4.3 becomes 403.
    micros.micros[0].firmware = static_cast<std::uint16_t>(i.major * 100 + i.minor);
}

// Reads a set file of one instance; false and the reason otherwise. Every
// block from 2 on must decode: a set the device would choke on is not sent.
bool ReadOneSet(const std::string& path, CConfigInstanceList& list, std::string& error) {
    CConfigSetFile file;
    // A result of 0 is success. Any other is also the id of the message to show, and its bare
    // number is shown when there is no such string.
    if (const std::uint32_t result = file.ReadSetFile(path, list, -1)) {
        error = kt::platform::HasString(result) ? kt::platform::LoadString(result)
                                                : "error " + std::to_string(result);
        return false;
    }
    const CTransferBlockList* blocks = list.GetSize() == 1 ? list.GetBlockList(0) : nullptr;
    if (!blocks || blocks->GetSize() < kFirstDataBlock) {
        error = "not one configuration set";
        return false;
    }
    // The elements gathered here are thrown away; the parse serves just to find a block that does
    // not decode before anything is sent.
    CBlockElementList elements;
    for (int b = kFirstDataBlock; b < blocks->GetSize(); ++b) {
        if (!elements.ParseBlock(blocks->GetBlockData(b))) {
            error = "block " + std::to_string(b) + " does not decode";
            return false;
        }
    }
    return true;
}

}  // namespace

// Saves one device as a set file, then its links as a second set file beside it. When only the
// second save fails the result is false, but the new set file stays in place.
bool WriteNodeLoadSet(const std::string& folder, const NodeLoadDevice& d, bool tamlink,
                      std::string& error) {
    if (d.setBlocks.size() < static_cast<std::size_t>(kFirstDataBlock)) {
        error = "no configuration set";
        return false;
    }
    CDevice device;
    MicroRevisionRecord micros;
    FillDevice(device, d, tamlink, micros);
    const std::uint8_t connection = tamlink ? 1 : 0;

    CTransferBlockList set;
    for (const Bytes& b : d.setBlocks) {
        // AddRawBlock is given a bare pointer without a length, so a short block has to be stopped
        // here.
        if (b.size() != kBlockSize) {
            error = "a block of the set is not whole";
            return false;
        }
        set.AddRawBlock(b.data());
    }
    set.ReadHeaderBlock();
    CConfigSetFile setFile(&device, 0, 0, &micros, kContentBlocks);
    // Of the descriptor just the low byte goes into the file, as the instance type. That is
    // enough, because the engine tests this byte alone to tell the device's own set.
    const std::vector<std::uint8_t> bytes =
        setFile.BuildSetFileData(device, set, static_cast<std::uint16_t>(d.instance), connection,
                                 static_cast<std::uint16_t>(d.descriptor & 0xFF));
    if (bytes.empty() || !SaveFileBytes(PortFile(folder, d.port, kSetSuffix), bytes, error))
        return false;

    // The links, as a set of link elements of their own.
    CTransferBlockList links;
    links.m_nBrand = static_cast<std::uint16_t>(d.identity.vendor);
    links.m_nFamily = static_cast<std::uint8_t>(d.identity.family);
    links.m_nConfig = static_cast<std::uint8_t>(d.identity.config);
    links.m_nSeries = static_cast<std::uint8_t>(d.identity.series);
    links.m_nFirmwareMajor = static_cast<std::uint8_t>(d.identity.major);
    links.m_nFirmwareMinor = static_cast<std::uint8_t>(d.identity.minor);
    links.BuildHeaderBlocks(std::string());
    int sinks = 0;
    for (const NodeLoadDevice::Parm& p : d.parms) {
        // This also leaves out a link whose read failed, since ParmLinkResponse sets the same flag
        // for it.
        if (p.flags & parmflag::kNotLinkSink)
            continue;
        // The link goes in low byte first: source 300 is stored as 2C 01, and the rest of the
        // value stays zero. A link of 0 is stored too, because "no link" is a setting to put back.
        const std::uint8_t data[kMaxValueSize] = {static_cast<std::uint8_t>(p.link & 0xFF),
                                                  static_cast<std::uint8_t>(p.link >> 8)};
        links.AddValue(static_cast<std::uint16_t>(p.number), data, 3, kParmClass, kLinkAttribute);
        ++sinks;
    }
    const std::string linksPath = PortFile(folder, d.port, kLinksSuffix);
    // Without sinks there is no links file. One left from an earlier Upload must go, or
    // ReadNodeLoadSet would pair it with the new set.
    if (sinks == 0) {
        QFile::remove(QString::fromStdString(linksPath));
        return true;
    }
    CConfigSetFile linksFile(&device, 0, 0, &micros, kContentLinks);
    const std::vector<std::uint8_t> linkBytes =
        linksFile.BuildSetFileData(device, links, 1, connection, kLinksInstanceType);
    if (!linkBytes.empty() && SaveFileBytes(linksPath, linkBytes, error))
        return true;
    // Links of an older Upload do not go with the new set.
    QFile::remove(QString::fromStdString(linksPath));
    return false;
}

// Fills the device from a set file and, when there is one, the links file beside it. The
// parameters come from the links file alone and have no value, so Download sends their links while
// their values travel in the blocks.
bool ReadNodeLoadSet(const std::string& path, NodeLoadDevice& d, std::string& error) {
    d = NodeLoadDevice{};
    CConfigInstanceList list;
    if (!ReadOneSet(path, list, error))
        return false;
    const CTransferBlockList& set = *list.GetBlockList(0);
    d.blocks = true;
    d.port = list.GetPort(0);
    d.instance = list.GetInstanceNumber(0);
    d.descriptor = set.m_nInstanceType & 0xFF;
    // The blocks are copied out, because the list that holds them ends with this function.
    for (int b = 0; b < set.GetSize(); ++b)
        d.setBlocks.emplace_back(set.GetBlockData(b), set.GetBlockData(b) + kBlockSize);
    NodeIdentityAnswer& i = d.identity;
    i.port = d.port;
    i.vendor = set.m_nBrand;
    i.family = set.m_nFamily;
    i.config = set.m_nConfig;
    i.series = set.m_nSeries;
    i.major = set.m_nFirmwareMajor;
    i.minor = set.m_nFirmwareMinor;

    // The links file beside it, when the device has one.
    std::string linksPath = path;
    // port0.csf becomes port0-links.csf. The path must end in the set suffix, or the wrong
    // characters are cut off; Download passes such names only.
    linksPath.replace(linksPath.size() - std::string(kSetSuffix).size(), std::string::npos,
                      kLinksSuffix);
    if (!QFile::exists(QString::fromStdString(linksPath)))
        return true;
    CConfigInstanceList linkList;
    if (!ReadOneSet(linksPath, linkList, error)) {
        error = CConfigSetFile::GetFileName(linksPath) + ": " + error;
        return false;
    }
    const CTransferBlockList& links = *linkList.GetBlockList(0);
    // A links file copied in from another device would set wrong sources, so its port, brand and
    // family must match those of the set.
    if (linkList.GetPort(0) != d.port || links.m_nBrand != set.m_nBrand ||
        links.m_nFamily != set.m_nFamily) {
        error = CConfigSetFile::GetFileName(linksPath) + ": not of the same device";
        return false;
    }
    CBlockElementList elements;
    // ReadOneSet has already parsed these same blocks with success, so the result is not tested
    // again.
    for (int b = kFirstDataBlock; b < links.GetSize(); ++b)
        elements.ParseBlock(links.GetBlockData(b));
    for (int e = 0; e < elements.GetSize(); ++e) {
        // Parameters are numbered from 1, so an element numbered 0 is passed over, as are elements
        // that are not parameter links.
        if (elements.GetElementClass(e) != kParmClass ||
            elements.GetElementAttribute(e) != kLinkAttribute || elements.GetElementNumber(e) == 0)
            continue;
        NodeLoadDevice::Parm p;
        p.number = elements.GetElementNumber(e);
        const std::uint8_t* v = elements.GetElementValue(e);
        p.link = v ? v[0] | (v[1] << 8) : 0;
        d.parms.push_back(p);
    }
    return true;
}

// Writes a device without block support as plain text, one keyword per line. The closing "end"
// line is what lets the reader tell a whole file from one cut short.
bool WriteNodeLoadFile(const std::string& path, const NodeLoadDevice& d, std::string& error) {
    std::ostringstream out;
    const NodeIdentityAnswer& i = d.identity;
    out << kFileHeader << "\n";
    out << "port " << d.port << "\n";
    out << "identity " << i.vendor << ' ' << i.family << ' ' << i.config << ' ' << i.series << ' '
        << i.major << ' ' << i.minor << "\n";
    out << "family " << OneLine(i.familyText) << "\n";
    out << "config " << OneLine(i.configText) << "\n";
    for (const NodeLoadDevice::Parm& p : d.parms) {
        char flags[16];
        std::snprintf(flags, sizeof flags, "%08X", p.flags);
        // For example, "parm 12 00000000 0A00 7" is parameter 12 with no flag set, the value bytes
        // 0A 00 and link source 7. The reader needs all four fields, so the link is written even
        // where it has no meaning.
        out << "parm " << p.number << ' ' << flags << ' ' << Hex(p.value) << ' ' << p.link << "\n";
    }
    out << "end\n";
    const std::string text = out.str();
    return SaveFileBytes(path, Bytes(text.begin(), text.end()), error);
}

bool ReadNodeLoadFile(const std::string& path, NodeLoadDevice& d, std::string& error) {
    QFile f(QString::fromStdString(path));
    // The file is opened without text translation, so a copy saved with CR LF line ends keeps its
    // CR and fails the comparison with the header line.
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString().toStdString();
        return false;
    }
    std::istringstream in(f.readAll().toStdString());
    std::string line;
    d = NodeLoadDevice{};
    if (!std::getline(in, line) || line != kFileHeader) {
        error = "not a node-load file";
        return false;
    }
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "port") {
            ls >> d.port;
        } else if (key == "identity") {
            NodeIdentityAnswer& i = d.identity;
            ls >> i.vendor >> i.family >> i.config >> i.series >> i.major >> i.minor;
        } else if (key == "family" || key == "config") {
            // The rest of the line is taken whole, since these texts may contain spaces. An empty
            // text leaves "family " with its one space, seven characters, which is not longer than
            // the keyword plus one and so gives an empty string.
            std::string rest = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : "";
            (key == "family" ? d.identity.familyText : d.identity.configText) = rest;
        } else if (key == "parm") {
            NodeLoadDevice::Parm p;
            std::string flags, value;
            ls >> p.number >> flags >> value >> p.link;
            // A missing field sets the stream's fail state. The number must fit 16 bits, because
            // the set writer and the device address a parameter with no more than that.
            if (ls.fail() || p.number < 1 || p.number > 65535 || !FromHex(value, p.value)) {
                error = "bad line: " + line;
                return false;
            }
            p.flags = static_cast<std::uint32_t>(std::stoul(flags, nullptr, 16));
            d.parms.push_back(std::move(p));
        } else if (key == "end") {
            ended = true;
            break;
        } else if (!key.empty()) {
            error = "bad line: " + line;
            return false;
        }
        // Catches a port or identity line with a field missing or not a number; the parameter line
        // has made its own check above.
        if (ls.fail()) {
            error = "bad line: " + line;
            return false;
        }
    }
    if (!ended) {
        error = "the file is cut short";
        return false;
    }
    // The port has a line of its own and is not part of the identity line, so it is copied across
    // here.
    d.identity.port = d.port;
    return true;
}

CNodeLoadEngine::CNodeLoadEngine(std::string baseFolder) : m_strBase(std::move(baseFolder)) {}

// Upload and Download both find their files through this name, so a changed rule would hide the
// files already saved.
std::string CNodeLoadEngine::NodeFolder() const {
    std::string name = Trim(m_strNode);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    if (name.empty())
        name = "Default";
    return m_strBase + "/" + name;
}

// Without a sink the event is lost and no answer comes, so the run stands still until Cancel.
void CNodeLoadEngine::Raise(const NodeLoadEvent& e) {
    if (m_pSink)
        m_pSink->OnNodeLoadEvent(e);
}

// Runs the next step, and is called once for each answer. A sink may answer while the step is
// still running; that inner call just sets m_bAgain and returns, and the loop here takes the next
// step. Without this, a device with a thousand parameters would nest thousands of calls. When the
// answer comes later, the loop has ended and the answer's own call starts it again.
void CNodeLoadEngine::Next() {
    if (m_bInNext) {
        m_bAgain = true;
        return;
    }
    m_bInNext = true;
    do {
        m_bAgain = false;
        // Cancel may have been called from inside the step before; the run then ends here without
        // Finish.
        if (!m_bRunning)
            break;
        if (m_steps.empty()) {
            Finish();
            break;
        }
        // The step is moved out and removed before it runs, because it may insert at the front of
        // the queue or clear it, and that would destroy a step still standing there.
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
    } while (m_bAgain);
    m_bInNext = false;
}

// Starts with two questions alone; the steps for the devices are queued by AdapterPeersResponse
// once the ports are known. A call during a run is ignored, so the running transfer keeps its
// state.
void CNodeLoadEngine::Upload(const std::string& nodeName, int mode) {
    if (m_bRunning)
        return;
    m_strNode = nodeName;
    m_nMode = mode;
    m_bUpload = true;
    m_bRunning = true;
    m_summary = Summary{};
    m_summary.upload = true;
    m_devices.clear();
    m_steps.clear();
    // This comes first because m_bLinks decides later which parameters and links are read.
    m_steps.push_back([this] { Raise({nlevent::kSupportsLinks}); });
    m_steps.push_back([this] { Raise({nlevent::kAdapterPeers}); });
    Next();
}

void CNodeLoadEngine::SupportsLinksResponse(int supported) {
    m_bLinks = supported != 0;
    Next();
}

void CNodeLoadEngine::AdapterPeersResponse(int peers, int error) {
    // Port 0, the product itself, is read even when the peers are not known. Bit n of the mask
    // stands for port n: a mask of 6 has bits 1 and 2 set and gives the ports 0, 1 and 2.
    m_ports = {0};
    if (error)
        m_summary.lines.push_back("Peers not read: error " + std::to_string(error));
    else
        for (int port = 1; port <= 15; ++port)
            if (peers & (1 << port))
                m_ports.push_back(port);
    for (int port : m_ports)
        UploadDevice(port);
    Next();
}

void CNodeLoadEngine::UploadDevice(int port) {
    m_steps.push_back([this, port] {
        m_devices.push_back(NodeLoadDevice{});
        m_devices.back().port = port;
        // The pointer is taken again for every port. Steps that capture it go to the front of the
        // queue and so run before the next port adds to m_devices.
        m_pDevice = &m_devices.back();
        m_bDeviceFailed = false;
        m_nDeviceErrors = 0;
        ++m_summary.devices;
        Raise({nlevent::kIdentity, {port}});
    });
    // Whether the device takes blocks decides how it is read.
    m_steps.push_back([this, port] {
        // A failed device's steps still run but just pass on. A step that neither raises an event
        // nor leads to Next would leave the run hanging.
        if (m_bDeviceFailed) {
            Next();
            return;
        }
        Raise({nlevent::kFastDownload, {port}});
    });
    m_steps.push_back([this, port] {
        if (m_bDeviceFailed) {
            Next();
            return;
        }
        // The choice is made when the step runs, not when it is queued, because the answer to the
        // question before it sets the blocks field.
        Raise({m_pDevice->blocks ? nlevent::kNumInstances : nlevent::kNumParms, {port}});
    });
}

void CNodeLoadEngine::FastDownloadSupportResponse(int, int supported, int error) {
    const bool blocks = !error && supported != 0;
    if (!m_pDevice) {
        Next();
        return;
    }
    if (m_bUpload) {
        // A device that cannot say is read value by value.
        m_pDevice->blocks = blocks;
    } else if (!blocks && !m_bDeviceFailed) {
        // One such device refuses the download of the whole node, as writing starts only after
        // this flag was checked. A device whose identity already failed is not reported a second
        // time.
        m_summary.refused = true;
        m_bDeviceFailed = true;
        DeviceError("the device does not take the blocks of its file");
    }
    Next();
}

void CNodeLoadEngine::NumInstancesResponse(int port, int count, int error) {
    if (error || !m_pDevice) {
        m_bDeviceFailed = true;
        DeviceError("number of sets not read, error " + std::to_string(error));
        Next();
        return;
    }
    // Instance 1 is asked for even when the device reports none.
    std::deque<Step> steps;
    for (int i = 1; i <= std::max(count, 1); ++i)
        steps.push_back([this, port, i] {
            // Instances are numbered from 1, so 0 means that no own set was found yet. Once one is
            // found, the remaining questions are skipped.
            if (m_pDevice->instance != 0) {
                Next();
                return;
            }
            Raise({nlevent::kInstanceDesc, {port, i}});
        });
    steps.push_back([this, port] {
        if (m_pDevice->instance == 0) {
            m_bDeviceFailed = true;
            DeviceError("no configuration set of its own");
            Next();
            return;
        }
        Raise({nlevent::kNumBlocks, {port, m_pDevice->instance}});
    });
    // The steps go to the front, since the later ports are already waiting in the queue and would
    // otherwise run in between.
    m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    Next();
}

void CNodeLoadEngine::InstanceDescriptorResponse(int, int instance, std::uint32_t descriptor,
                                                 int error) {
    // The first set whose descriptor marks it as the device's own.
    if (m_pDevice && !error && (descriptor & 0xFF) == 0 && m_pDevice->instance == 0) {
        // An instance whose descriptor was not read is passed over without an error; if none fits,
        // the last step queued by NumInstancesResponse reports it.
        m_pDevice->instance = instance;
        m_pDevice->descriptor = descriptor;
    }
    Next();
}

void CNodeLoadEngine::NumBlocksResponse(int port, int instance, int count, int error) {
    // A set has at least its two header blocks, so a count of 0 or 1 is a failure.
    // WriteNodeLoadSet makes the same demand.
    if (error || !m_pDevice || count < kFirstDataBlock) {
        m_bDeviceFailed = true;
        DeviceError(error ? "number of blocks not read, error " + std::to_string(error)
                          : "the set has no blocks");
        Next();
        return;
    }
    NodeLoadDevice* device = m_pDevice;
    std::deque<Step> steps;
    for (int b = 0; b < count; ++b)
        steps.push_back([this, port, instance, b] {
            // After the first block that fails the others are not asked for, so the device reports
            // one error and not one per block.
            if (m_bDeviceFailed) {
                Next();
                return;
            }
            Raise({nlevent::kInstanceBlock, {port, instance, b}});
        });
    steps.push_back([this, device, port, count] {
        if (!m_bDeviceFailed) {
            // Bytes 2 and 3 of the first block give the number of blocks, low byte first: 05 00
            // means 5. The first block is there, because the count is at least 2 and no read
            // failed.
            const Bytes& header = device->setBlocks.front();
            const int announced = header[2] | (header[3] << 8);
            if (announced != count) {
                m_bDeviceFailed = true;
                DeviceError("the set announces " + std::to_string(announced) + " blocks, not " +
                            std::to_string(count));
            }
        }
        // Links are read for the product alone, and only if they are supported. A failed device
        // goes to SaveDevice too, which notes it and keeps the old file. SaveDevice calls Next
        // itself.
        if (m_bDeviceFailed || port != 0 || !m_bLinks) {
            SaveDevice(device);
            return;
        }
        Raise({nlevent::kNumParms, {port}});
    });
    m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    Next();
}

void CNodeLoadEngine::InstanceBlockResponse(int, int, int block, const Bytes& bytes, int error) {
    if (!m_pDevice) {
        Next();
        return;
    }
    if (error || bytes.size() != kBlockSize) {
        m_bDeviceFailed = true;
        // A block of the wrong length that came without an error code is reported as error -1.
        DeviceError("block " + std::to_string(block) + " not read, error " +
                    std::to_string(error ? error : -1));
    } else {
        // The position in the list is the block number. This holds because blocks are asked for
        // one at a time in order and reading stops at the first failure.
        m_pDevice->setBlocks.push_back(bytes);
    }
    Next();
}

// Writes the device's file and adds its line to the summary. It calls Next on every path, so a
// caller must return without calling it again.
void CNodeLoadEngine::SaveDevice(NodeLoadDevice* device) {
    std::string error;
    const std::string folder = NodeFolder();
    QDir().mkpath(QString::fromStdString(folder));
    const QString ownFile = QString::fromStdString(PortFile(folder, device->port, kFileSuffix));
    const QString setFile = QString::fromStdString(PortFile(folder, device->port, kSetSuffix));
    const QString linksFile = QString::fromStdString(PortFile(folder, device->port, kLinksSuffix));
    std::string what;
    if (device->blocks) {
        // A set read only in part is no set: the last whole one stays.
        if (m_bDeviceFailed) {
            m_summary.lines.push_back("Port " + std::to_string(device->port) +
                                      ": configuration set not read, file not written");
            Next();
            return;
        }
        if (!WriteNodeLoadSet(folder, *device, m_nMode == 1, error)) {
            DeviceError("file not written: " + error);
        } else {
            // A port has one form of file. The other form is removed only after the new file was
            // written, so a failed save loses nothing.
            QFile::remove(ownFile);
        }
        what = "configuration set " + std::to_string(device->instance) + ", " +
               std::to_string(device->setBlocks.size()) + " blocks";
    } else {
        if (!WriteNodeLoadFile(ownFile.toStdString(), *device, error)) {
            DeviceError("file not written: " + error);
        } else {
            // A set file from an earlier Upload would be preferred to the new file at Download, so
            // it and its links must go.
            QFile::remove(setFile);
            QFile::remove(linksFile);
        }
        what = std::to_string(device->parms.size()) + " parameters";
    }
    m_summary.lines.push_back("Port " + std::to_string(device->port) + ": " +
                              device->identity.familyText + ", " + what);
    Next();
}

// Counts the error twice, for the device's own summary line and for the whole run. The text is
// kept only while there is a current device to name.
void CNodeLoadEngine::DeviceError(const std::string& what) {
    ++m_nDeviceErrors;
    ++m_summary.errors;
    if (m_pDevice)
        m_summary.lines.push_back("Port " + std::to_string(m_pDevice->port) + ": " + what);
}

void CNodeLoadEngine::IdentityResponse(const NodeIdentityAnswer& identity, int error) {
    if (!m_pDevice) {
        Next();
        return;
    }
    if (error) {
        m_bDeviceFailed = true;
        DeviceError("identity not read, error " + std::to_string(error));
        // A device that may not be the one of its file is left alone.
        if (!m_bUpload)
            m_unchecked.insert(m_pDevice->port);
        Next();
        return;
    }
    if (m_bUpload) {
        m_pDevice->identity = identity;
        m_pDevice->identity.familyText = Trim(identity.familyText);
        m_pDevice->identity.configText = Trim(identity.configText);
        m_pDevice->identity.port = m_pDevice->port;
    } else {
        // A set keeps the device's own brand, which the older bus does not
        // read (its vendor is always 1): there the family alone decides.
        const bool vendorKnown = !m_pDevice->blocks || m_nMode == 0;
        // In mode 1, a set file of brand 2 may meet a device answering vendor 1: vendorKnown is
        // false and the family alone is compared. A node-load file took its vendor from this same
        // answer, so there the vendor is compared in both modes.
        if ((vendorKnown && identity.vendor != m_pDevice->identity.vendor) ||
            identity.family != m_pDevice->identity.family) {
            // Another brand or family on that port: nothing of the node is written.
            m_summary.refused = true;
            m_bDeviceFailed = true;
            DeviceError("the device is of another brand or family than its file (" +
                        Trim(identity.familyText) + ")");
        } else if (m_pDevice->identity.familyText.empty()) {
            // A set file brings no family text, so the device's own is taken for the summary line.
            m_pDevice->identity.familyText = Trim(identity.familyText);
        }
    }
    Next();
}

void CNodeLoadEngine::NumParmsResponse(int count, int error) {
    if (error || !m_pDevice) {
        DeviceError("parameter count not read, error " + std::to_string(error));
        if (m_pDevice && m_pDevice->blocks) {
            SaveDevice(m_pDevice);  // the set is whole without its links
            return;
        }
        // No save is queued for a device read value by value, so its earlier file stays as it was.
        m_bDeviceFailed = true;
        Next();
        return;
    }
    WalkParms(count);
}

void CNodeLoadEngine::WalkParms(int count) {
    const int port = m_pDevice->port;
    NodeLoadDevice* device = m_pDevice;
    std::deque<Step> steps;
    // The steps for one parameter stay together, because the later answers look up the entry made
    // by the first. With blocks, 3 parameters give 6 steps and then the save.
    for (int n = 1; n <= count; ++n) {
        steps.push_back([this, port, n] { Raise({nlevent::kParmFull, {port, n}}); });
        if (device->blocks) {
            // The values are in the set: only the links of the sinks.
            steps.push_back([this, n] {
                // There is no entry when the read of the parameter itself failed, and then no link
                // is asked for.
                const NodeLoadDevice::Parm* p = CurrentParm(n);
                if (!p || (p->flags & parmflag::kNotLinkSink)) {
                    Next();
                    return;
                }
                Raise({nlevent::kParmLink, {n}});
            });
            continue;
        }
        steps.push_back([this, port, n] { Raise({nlevent::kParmValue, {port, n}}); });
        if (port == 0 && m_bLinks)
            steps.push_back([this, n] { Raise({nlevent::kParmLink, {n}}); });
    }
    steps.push_back([this, device] { SaveDevice(device); });
    m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    Next();
}

// Searches from the end, since the parameter being read is normally the last one added. Gives null
// when its first read failed, and the later answers then have nothing to fill.
NodeLoadDevice::Parm* CNodeLoadEngine::CurrentParm(int number) {
    if (!m_pDevice)
        return nullptr;
    for (auto it = m_pDevice->parms.rbegin(); it != m_pDevice->parms.rend(); ++it)
        if (it->number == number)
            return &*it;
    return nullptr;
}

void CNodeLoadEngine::ParmFullResponse(int parameter, std::uint32_t flags, int error) {
    if (error) {
        DeviceError("parameter " + std::to_string(parameter) + " not read, error " +
                    std::to_string(error));
    } else if (m_pDevice) {
        NodeLoadDevice::Parm p;
        p.number = parameter;
        p.flags = flags;
        m_pDevice->parms.push_back(p);
    }
    Next();
}

void CNodeLoadEngine::ParmValueResponse(int parameter, int, const Bytes& value, int error) {
    NodeLoadDevice::Parm* p = CurrentParm(parameter);
    if (error) {
        DeviceError("value of parameter " + std::to_string(parameter) + " not read, error " +
                    std::to_string(error));
        if (p)
            p->flags &= ~parmflag::kWritable;  // nothing to put back
    } else if (p) {
        p->value.assign(value.begin(), value.end());
        // The value is cut or filled with zeros to the size its flags give: 0A 00 00 00 becomes 0A
        // 00 for a 2-byte parameter.
        p->value.resize(SizeOf(p->flags), 0);
    }
    Next();
}

void CNodeLoadEngine::ParmLinkResponse(int parameter, int source, int error) {
    NodeLoadDevice::Parm* p = CurrentParm(parameter);
    // The value-by-value walk asks every parameter of the product for its link, so a failure on
    // one that is no link sink is expected and not counted.
    if (p && !error) {
        p->link = source;
    } else if (p && !(p->flags & parmflag::kNotLinkSink)) {
        // A link not read is not put back: as "no link" it would clear the
        // device's link at Download.
        p->flags |= parmflag::kNotLinkSink;
        DeviceError("link of parameter " + std::to_string(parameter) + " not read, error " +
                    std::to_string(error));
    }
    Next();
}

void CNodeLoadEngine::Download(int mode) {
    if (m_bRunning)
        return;
    m_nMode = mode;
    m_bUpload = false;
    m_bRunning = true;
    m_summary = Summary{};
    m_devices.clear();
    m_unchecked.clear();
    m_steps.clear();
    const QDir folder(QString::fromStdString(NodeFolder()));
    // One file per port: the set file of a device with block support, the
    // node-load file of any other.
    static const QRegularExpression name(QString("^port(\\d+)(\\.ktn|\\.csf)$"));
    std::map<int, QString> byPort;
    for (const QString& file : folder.entryList({"port*"}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = name.match(file);
        if (!m.hasMatch())
            continue;
        const int port = m.captured(1).toInt();
        // The set file wins whichever of the two names is listed first: it replaces a node-load
        // file already entered and is not replaced by one.
        if (!byPort.count(port) || m.captured(2) == kSetSuffix)
            byPort[port] = file;
    }
    for (const auto& [port, file] : byPort) {
        NodeLoadDevice d;
        std::string error;
        const std::string path = folder.filePath(file).toStdString();
        bool read = file.endsWith(kSetSuffix) ? ReadNodeLoadSet(path, d, error)
                                              : ReadNodeLoadFile(path, d, error);
        // A file renamed by hand, such as port3.csf to port4.csf, would go to the wrong device, so
        // the port inside must match the name.
        if (read && d.port != port) {
            error = "it holds port " + std::to_string(d.port);
            read = false;
        }
        if (!read) {
            ++m_summary.errors;
            m_summary.lines.push_back(file.toStdString() + ": " + error);
            // One unreadable file refuses the whole download, but the loop goes on so that the
            // summary names every bad file.
            m_summary.refused = true;
            continue;
        }
        m_devices.push_back(std::move(d));
    }
    if (m_devices.empty()) {
        m_summary.refused = true;
        if (m_summary.lines.empty()) {
            ++m_summary.errors;
            m_summary.lines.push_back("No node-load files in " + NodeFolder());
        }
    }
    if (m_summary.refused) {
        Finish();
        return;
    }
    m_steps.push_back([this] { Raise({nlevent::kSupportsLinks}); });
    // Every device is checked before anything is written.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        m_steps.push_back([this, i] {
            m_pDevice = &m_devices[i];
            m_bDeviceFailed = false;
            ++m_summary.devices;
            Raise({nlevent::kIdentity, {m_devices[i].port}});
        });
        // A set goes back only to a device that takes blocks.
        if (m_devices[i].blocks)
            m_steps.push_back([this, i] {
                // m_bDeviceFailed stays as the identity step left it, so the answer can tell a
                // device that has already failed.
                m_pDevice = &m_devices[i];
                Raise({nlevent::kFastDownload, {m_devices[i].port}});
            });
    }
    m_steps.push_back([this] {
        // By now the checks of all devices have run. On a refusal the queue is emptied and Next
        // finds nothing left, which leads to Finish.
        if (m_summary.refused) {
            m_steps.clear();
            Next();
            return;
        }
        // The writes are queued this late because DownloadDevice needs m_bLinks and m_unchecked,
        // which the answers before this step have filled.
        for (std::size_t i = 0; i < m_devices.size(); ++i)
            DownloadDevice(i);
        Next();
    });
    Next();
}

void CNodeLoadEngine::DownloadDevice(std::size_t index) {
    m_steps.push_back([this, index] {
        m_pDevice = &m_devices[index];
        m_nDeviceErrors = 0;
        Next();
    });
    const int port = m_devices[index].port;
    if (m_unchecked.count(port)) {
        m_steps.push_back([this, port] {
            m_summary.lines.push_back("Port " + std::to_string(port) +
                                      ": not written, its identity was not read");
            Next();
        });
        return;
    }
    // The product's links first, so that a linked value written after them
    // is the one its source gives.
    if (port == 0 && m_bLinks) {
        for (const NodeLoadDevice::Parm& p : m_devices[index].parms) {
            // A link of 0 is sent as well and clears the device's link; a parameter marked as no
            // sink is left alone.
            if (p.flags & parmflag::kNotLinkSink)
                continue;
            const Bytes link{static_cast<std::uint8_t>(p.link),
                             static_cast<std::uint8_t>(p.link >> 8)};
            m_steps.push_back([this, port, p, link] {
                Raise(
                    {nlevent::kWriteValue, {port, p.number, kElementClass, kElementLink, 2}, link});
            });
        }
    }
    for (const NodeLoadDevice::Parm& p : m_devices[index].parms) {
        // Read-only parameters and those without a value are passed over. The entries from a links
        // file have no value, so a device with a set gets its values from the blocks alone.
        if (!(p.flags & parmflag::kWritable) || p.value.empty())
            continue;
        m_steps.push_back([this, port, p] {
            Raise({nlevent::kWriteValue,
                   {port, p.number, kElementClass, kElementValue, static_cast<int>(p.value.size())},
                   p.value});
        });
    }
    if (m_devices[index].blocks)
        DownloadSet(index);
    m_steps.push_back([this, index] {
        const NodeLoadDevice& d = m_devices[index];
        m_summary.lines.push_back("Port " + std::to_string(d.port) + ": " + d.identity.familyText +
                                  ", " + std::to_string(m_nDeviceErrors) + " errors");
        Next();
    });
}

// The set's blocks, between two reads of the device's error count: what
// the device did not take of them is the difference.
void CNodeLoadEngine::DownloadSet(std::size_t index) {
    const NodeLoadDevice& d = m_devices[index];
    const int port = d.port;
    const int instance = d.instance;
    m_steps.push_back([this, port, instance] {
        // The -1 tells ErrorCountResponse that the next answer is the count before the blocks. The
        // question at the end leaves it alone, so that answer is compared with the first.
        m_nErrorsBefore = -1;
        Raise({nlevent::kErrorCount, {port, instance}});
    });
    // The device's own set keeps its header blocks.
    const int first = (d.descriptor & 0xFF) == 0 ? kFirstDataBlock : 0;
    for (int b = first; b < static_cast<int>(d.setBlocks.size()); ++b)
        m_steps.push_back([this, index, port, instance, b] {
            Raise({nlevent::kWriteBlock, {port, instance, b}, m_devices[index].setBlocks[b]});
        });
    m_steps.push_back([this, port, instance] { Raise({nlevent::kErrorCount, {port, instance}}); });
}

void CNodeLoadEngine::ErrorCountResponse(int, int, int count, int error) {
    if (m_nErrorsBefore < 0) {
        if (error)
            DeviceError("error count not read, error " + std::to_string(error));
        // If the first count was not read, 0 stands in for it, so the second count is then
        // reported in full. It must not stay negative, or the second answer would be taken for the
        // first.
        m_nErrorsBefore = error ? 0 : count;
        Next();
        return;
    }
    if (error) {
        DeviceError("error count not read, error " + std::to_string(error));
    } else if (count != m_nErrorsBefore) {
        // A count that went down was started again by the download.
        const int missed = count > m_nErrorsBefore ? count - m_nErrorsBefore : count;
        // Added here and not through DeviceError, which would count the whole difference as one
        // error.
        m_nDeviceErrors += missed;
        m_summary.errors += missed;
        if (m_pDevice)
            m_summary.lines.push_back("Port " + std::to_string(m_pDevice->port) + ": " +
                                      std::to_string(missed) +
                                      " values of the set not taken by the device");
    }
    Next();
}

// A failed write is counted and the download goes on with the next step; the blocks already
// written are not taken back.
void CNodeLoadEngine::WriteBlockResponse(int, int, int block, int error) {
    if (error)
        DeviceError("block " + std::to_string(block) + " not written, error " +
                    std::to_string(error));
    Next();
}

void CNodeLoadEngine::WriteValueResponse(int, int parameter, int error) {
    if (error)
        DeviceError("parameter " + std::to_string(parameter) + " not written, error " +
                    std::to_string(error));
    Next();
}

void CNodeLoadEngine::Finish() {
    // Cleared before the callbacks, so that they see the run as ended and a late answer's call to
    // Next does nothing.
    m_bRunning = false;
    m_steps.clear();
    m_pDevice = nullptr;
    if (m_summary.refused && !m_summary.upload)
        m_summary.lines.push_back("Download refused: nothing was written.");
    m_summary.lines.push_back(m_summary.errors == 0
                                  ? std::string("No errors occurred.")
                                  : std::to_string(m_summary.errors) + " errors occurred.");
    // The summary is complete at this point and is handed over before the event that announces the
    // end, whose argument is the number of errors.
    if (m_done)
        m_done(m_summary);
    Raise({m_summary.upload ? nlevent::kUploadDone : nlevent::kDownloadDone, {m_summary.errors}});
}

// Ends the run without Finish, so there is no summary and no closing event. An answer still on its
// way finds m_bRunning false in Next and starts nothing.
void CNodeLoadEngine::Cancel() {
    m_steps.clear();
    m_bRunning = false;
}

}  // namespace kt::transfer
