#include "transfer/NodeLoadEngine.h"

#include <QDir>
#include <QFile>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "model/ParmRecord.h"
#include "transfer/ConfigSetFile.h"

namespace kt::transfer {

namespace {

constexpr const char* kFileHeader = "KT node load 1";
constexpr const char* kFileSuffix = ".ktn";
// The configuration element a write goes to: the parameter class, and its
// value or link attribute.
constexpr int kElementClass = 3;
constexpr int kElementValue = 9;
constexpr int kElementLink = 11;

std::string Hex(const Bytes& b) {
    std::string out;
    char two[3];
    for (std::uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out.empty() ? "-" : out;
}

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

std::size_t SizeOf(std::uint32_t flags) {
    CParmRecord r;
    r.m_nFlags = flags;
    const std::uint32_t size = r.GetDataSize();
    return size >= 1 && size <= 4 ? size : 2;
}

// A text kept on one line: the rest of the line after the keyword.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

}  // namespace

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
        out << "parm " << p.number << ' ' << flags << ' ' << Hex(p.value) << ' ' << p.link << "\n";
    }
    out << "end\n";
    const std::string text = out.str();
    return SaveFileBytes(path, Bytes(text.begin(), text.end()), error);
}

bool ReadNodeLoadFile(const std::string& path, NodeLoadDevice& d, std::string& error) {
    QFile f(QString::fromStdString(path));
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
            std::string rest = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : "";
            (key == "family" ? d.identity.familyText : d.identity.configText) = rest;
        } else if (key == "parm") {
            NodeLoadDevice::Parm p;
            std::string flags, value;
            ls >> p.number >> flags >> value >> p.link;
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
        if (ls.fail()) {
            error = "bad line: " + line;
            return false;
        }
    }
    if (!ended) {
        error = "the file is cut short";
        return false;
    }
    d.identity.port = d.port;
    return true;
}

CNodeLoadEngine::CNodeLoadEngine(std::string baseFolder) : m_strBase(std::move(baseFolder)) {}

std::string CNodeLoadEngine::NodeFolder() const {
    std::string name = Trim(m_strNode);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    if (name.empty())
        name = "Default";
    return m_strBase + "/" + name;
}

void CNodeLoadEngine::Raise(const NodeLoadEvent& e) {
    if (m_pSink)
        m_pSink->OnNodeLoadEvent(e);
}

void CNodeLoadEngine::Next() {
    if (m_bInNext) {
        m_bAgain = true;
        return;
    }
    m_bInNext = true;
    do {
        m_bAgain = false;
        if (!m_bRunning)
            break;
        if (m_steps.empty()) {
            Finish();
            break;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
    } while (m_bAgain);
    m_bInNext = false;
}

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
    m_steps.push_back([this] { Raise({nlevent::kSupportsLinks}); });
    m_steps.push_back([this] { Raise({nlevent::kAdapterPeers}); });
    Next();
}

void CNodeLoadEngine::SupportsLinksResponse(int supported) {
    m_bLinks = supported != 0;
    Next();
}

void CNodeLoadEngine::AdapterPeersResponse(int peers, int error) {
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
        m_pDevice = &m_devices.back();
        m_bDeviceFailed = false;
        m_nDeviceErrors = 0;
        ++m_summary.devices;
        Raise({nlevent::kIdentity, {port}});
    });
    m_steps.push_back([this, port] {
        if (m_bDeviceFailed) {
            Next();
            return;
        }
        Raise({nlevent::kNumParms, {port}});
    });
}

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
        Next();
        return;
    }
    if (m_bUpload) {
        m_pDevice->identity = identity;
        m_pDevice->identity.familyText = Trim(identity.familyText);
        m_pDevice->identity.configText = Trim(identity.configText);
        m_pDevice->identity.port = m_pDevice->port;
    } else if (identity.vendor != m_pDevice->identity.vendor ||
               identity.family != m_pDevice->identity.family) {
        // Another brand or family on that port: nothing of the node is written.
        m_summary.refused = true;
        m_bDeviceFailed = true;
        DeviceError("the device is of another brand or family than its file (" +
                    Trim(identity.familyText) + ")");
    }
    Next();
}

void CNodeLoadEngine::NumParmsResponse(int count, int error) {
    if (error || !m_pDevice) {
        m_bDeviceFailed = true;
        DeviceError("parameter count not read, error " + std::to_string(error));
        Next();
        return;
    }
    const int port = m_pDevice->port;
    NodeLoadDevice* device = m_pDevice;
    std::deque<Step> steps;
    for (int n = 1; n <= count; ++n) {
        steps.push_back([this, port, n] { Raise({nlevent::kParmFull, {port, n}}); });
        steps.push_back([this, port, n] { Raise({nlevent::kParmValue, {port, n}}); });
        if (port == 0 && m_bLinks)
            steps.push_back([this, n] { Raise({nlevent::kParmLink, {n}}); });
    }
    steps.push_back([this, device] {
        std::string error;
        QDir().mkpath(QString::fromStdString(NodeFolder()));
        const std::string path =
            NodeFolder() + "/port" + std::to_string(device->port) + kFileSuffix;
        if (!WriteNodeLoadFile(path, *device, error))
            DeviceError("file not written: " + error);
        m_summary.lines.push_back("Port " + std::to_string(device->port) + ": " +
                                  device->identity.familyText + ", " +
                                  std::to_string(device->parms.size()) + " parameters");
        Next();
    });
    m_steps.insert(m_steps.begin(), steps.begin(), steps.end());
    Next();
}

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
        p->value.resize(SizeOf(p->flags), 0);
    }
    Next();
}

void CNodeLoadEngine::ParmLinkResponse(int parameter, int source, int error) {
    if (NodeLoadDevice::Parm* p = CurrentParm(parameter); p && !error)
        p->link = source;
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
    m_steps.clear();
    const QDir folder(QString::fromStdString(NodeFolder()));
    const QStringList files =
        folder.entryList({QString("port*") + kFileSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        NodeLoadDevice d;
        std::string error;
        if (!ReadNodeLoadFile(folder.filePath(name).toStdString(), d, error)) {
            ++m_summary.errors;
            m_summary.lines.push_back(name.toStdString() + ": " + error);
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
            ++m_summary.devices;
            Raise({nlevent::kIdentity, {m_devices[i].port}});
        });
    }
    m_steps.push_back([this] {
        if (m_summary.refused) {
            m_steps.clear();
            Next();
            return;
        }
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
    // The product's links first, so that a linked value written after them
    // is the one its source gives.
    if (port == 0 && m_bLinks) {
        for (const NodeLoadDevice::Parm& p : m_devices[index].parms) {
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
        if (!(p.flags & parmflag::kWritable) || p.value.empty())
            continue;
        m_steps.push_back([this, port, p] {
            Raise({nlevent::kWriteValue,
                   {port, p.number, kElementClass, kElementValue, static_cast<int>(p.value.size())},
                   p.value});
        });
    }
    m_steps.push_back([this, index] {
        const NodeLoadDevice& d = m_devices[index];
        m_summary.lines.push_back("Port " + std::to_string(d.port) + ": " + d.identity.familyText +
                                  ", " + std::to_string(m_nDeviceErrors) + " errors");
        Next();
    });
}

void CNodeLoadEngine::WriteValueResponse(int, int parameter, int error) {
    if (error)
        DeviceError("parameter " + std::to_string(parameter) + " not written, error " +
                    std::to_string(error));
    Next();
}

void CNodeLoadEngine::Finish() {
    m_bRunning = false;
    m_steps.clear();
    m_pDevice = nullptr;
    if (m_summary.refused && !m_summary.upload)
        m_summary.lines.push_back("Download refused: nothing was written.");
    m_summary.lines.push_back(m_summary.errors == 0
                                  ? std::string("No errors occurred.")
                                  : std::to_string(m_summary.errors) + " errors occurred.");
    if (m_done)
        m_done(m_summary);
    Raise({m_summary.upload ? nlevent::kUploadDone : nlevent::kDownloadDone, {m_summary.errors}});
}

void CNodeLoadEngine::Cancel() {
    m_steps.clear();
    m_bRunning = false;
}

}  // namespace kt::transfer
