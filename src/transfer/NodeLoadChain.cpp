/*
 * Serves a load control that uploads or downloads a node: the control raises events, an event that
 * needs the device becomes a request, and the answer or failure goes back through the control's
 * matching response call. Keep stores what a request was about under a key that travels with it,
 * and Take fetches it when the record returns. IdentityStep and AdapterStep chain several reads
 * and respond once at the end. StartRun must come first, because the mode and adapter kind it sets
 * choose the route of later requests. NodeStillThere ends the chain when the node has gone.
 */
#include "transfer/NodeLoadChain.h"

#include <cstdio>

#include "comm/CommDispatcher.h"
#include "model/ModelTypes.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "platform/Types.h"
#include "vexlink/Vexlink.h"

namespace kt::transfer {

using kt::wire::AnswerView;
using kt::wire::UserValue;

namespace {

// The error the control gets for a service this link does not have, and for
// an event whose data is not as long as it must be.
constexpr int kErrServiceNotSupported = 1;
constexpr int kErrBadLength = 6;
// What the control gets for a failure whose error block carries no code:
// 0 would tell it the request succeeded.
constexpr int kErrWithoutCode = 0xFFFF;
constexpr std::uint32_t kIdsRunningDownload = 40287;
constexpr std::uint16_t kStatusRunning = 0x0002;

// Descriptor flag words of the local serial converter's parameters 1 to 7.
constexpr std::uint32_t kConverterFlags[7] = {803, 803, 803, 803, 35, 8227, 803};

// A failure response carries only the port; parts read before the failure are not passed on.
NodeIdentityAnswer ZeroIdentity(int port) {
    NodeIdentityAnswer a;
    a.port = port;
    return a;
}

int ControlCode(const kt::wire::ErrorBlock& block) {
    return block.ErrorCode() != 0 ? block.ErrorCode() : kErrWithoutCode;
}

// Missing arguments read as 0, so an event with too few of them asks about port, instance or
// parameter 0 and does not read past the list.
int Arg(const NodeLoadEvent& e, std::size_t i) {
    return i < e.args.size() ? e.args[i] : 0;
}

}  // namespace

CNodeLoadChain::CNodeLoadChain(CNodeItem* node, std::string nodeName, bool supportsLinks,
                               INodeLoadControl& control)
    : CRequestChain(IDCANCEL),
      m_pNode(node),
      m_strNodeName(std::move(nodeName)),
      m_bSupportsLinks(supportsLinks),
      m_control(control) {
    // From here the control can raise events into this object. The destructor takes the sink away
    // again, so the control must outlive the chain.
    m_control.SetEventSink(this);
    RegisterAnswers();
}

CNodeLoadChain::~CNodeLoadChain() {
    m_control.SetEventSink(nullptr);
    m_records.clear();
}

// Callers return at once on false: the chain has then ended with IDABORT, and Address, which
// dereferences the node, must not be called.
bool CNodeLoadChain::NodeStillThere() {
    if (m_pNode)
        return true;
    m_records.clear();
    End(IDABORT);
    return false;
}

bool CNodeLoadChain::SerialNode() const {
    const CNodeItem* n = m_pNode.Get();
    return n &&
           (n->m_nConnectionKind == kConnSerial || n->m_nConnectionKind == kConnReexploreLocal);
}

// Picks the link for a device at a port of the node. In mode 1 a port other than 0 is reached
// through the adapter, by the local converter link on a serial node and by the adapter-remote link
// elsewhere. Port 0 and mode 0 use the node's own link kind.
int CNodeLoadChain::PortLinkKind(int port) const {
    const CNodeItem* n = m_pNode.Get();
    if (!n)
        return 0;
    if (m_nMode == 1 && port != 0)
        return SerialNode() ? kLinkLocalConverter : kLinkAdapterRemote;
    return n->m_nLinkKind;
}

// The returned record points into m_route and the node, and the next call rewrites m_route, so it
// serves one request and is built right before sending. The node must be there; callers have
// tested it. nameRoute is set only for the instance name read.
kt::chain::DeviceAddress CNodeLoadChain::Address(int port, int linkKind, bool nameRoute) {
    const CNodeItem* n = m_pNode.Get();
    // The route is set for each request: the port asked for, never the
    // last device's.
    m_route = AddressRecord(static_cast<std::uint32_t>(port), 1, nameRoute ? 1 : 0);
    m_address = {n->m_Address.m_nStation, m_route.data(), n->m_Address.m_Route.data(),
                 n->GetCommAddress(), linkKind};
    return m_address;
}

// The record that comes back identifies its request only by this key, so the port, instance, block
// and parameter wait here. Keys count up, which keeps two open requests of the same kind apart.
UserValue CNodeLoadChain::Keep(const Request& r) {
    const UserValue key = m_nNextKey++;
    m_records[key] = r;
    return key;
}

// Takes the request out of the map, so it works once per record. An unknown key gives a default
// Request, not an error.
CNodeLoadChain::Request CNodeLoadChain::Take(const std::uint8_t* record) {
    const UserValue key = kt::wire::RecordUserValue(record);
    auto it = m_records.find(key);
    if (it == m_records.end())
        return {};
    Request r = it->second;
    m_records.erase(it);
    return r;
}

// Turns a failure record into the code the control gets and, on the way, shows the dialog if a
// handler is set and the caption is not empty. Without a dialog the choice is IDOK. The return
// value does not depend on what the user picked.
int CNodeLoadChain::ErrorOf(const std::uint8_t* record, const std::string& message,
                            const std::string& caption, bool cancelButton, int* choice) {
    kt::wire::ErrorBlock block = kt::wire::ErrorBlock::FromRecord(record);
    if (const CNodeItem* n = m_pNode.Get())
        block.SetNode(n->m_nNodeNumber);
    int result = IDOK;
    if (m_showError && !caption.empty())
        result = m_showError(block, message, caption, cancelButton);
    if (choice)
        *choice = result;
    return ControlCode(block);
}

// Forgets what the last run learned. 99 is neither of the adapter kinds tested for, 0 and 5, so no
// adapter route is taken until AdapterStep has read the kind, and descriptors are tried the normal
// way again.
void CNodeLoadChain::StartRun() {
    m_bRunning = true;
    m_bFullReadRetry = 0;
    m_nAdapterKind = 99;
    const CNodeItem* n = m_pNode.Get();
    // Link kinds 0 and 1 are the newer interface; 2 to 7 the older bus.
    m_nMode = n && n->m_nLinkKind > kLinkWplRemote ? 1 : 0;
    if (m_changed)
        m_changed();
}

// A second press during a run, or after the end, does nothing. StartRun comes before the control
// is called because it computes the mode passed along.
void CNodeLoadChain::OnUpload() {
    if (m_bRunning || HasEnded() || !NodeStillThere())
        return;
    StartRun();
    m_control.Upload(m_strNodeName, m_nMode);
}

// The control is started later, from the status answer or its failure. m_bRunning is already set
// by then, so another press while the read is out is ignored.
void CNodeLoadChain::OnDownload() {
    if (m_bRunning || HasEnded() || !NodeStillThere())
        return;
    StartRun();
    // The drive's status first: a running drive is written only after the
    // user said so.
    Send(&CCommDispatcher::ReadCommonLogicStatus, Address(0, m_pNode->m_nLinkKind), Keep({}),
         kTagRunState);
}

// Either calls the control's Download or takes back the running mark of StartRun, so that a new
// run can be started. A supplied question handler takes precedence over the message box, where No
// is the default button.
void CNodeLoadChain::DownloadAfterRunState(bool running) {
    if (running) {
        bool go = false;
        if (m_askRunning) {
            go = m_askRunning();
        } else {
            // The block download's question.
            const std::string text =
                kt::platform::HasString(kIdsRunningDownload)
                    ? kt::platform::LoadString(kIdsRunningDownload)
                    : std::string(
                          "It is recommended that if the drive is currently running,\n"
                          "stop the drive before proceeding with the block download.\n"
                          " Do you wish to continue with the download anyway ?");
            go = kt::platform::KtMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
                 IDYES;
        }
        if (!go) {
            m_bRunning = false;
            if (m_changed)
                m_changed();
            return;
        }
    }
    m_control.Download(m_nMode);
}

// A second call returns at once. Messages are cancelled and the control stopped before the chain
// ends; once it has ended, HasEnded turns later events away.
void CNodeLoadChain::Close() {
    if (HasEnded())
        return;
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    m_control.Cancel();
    m_records.clear();
    m_bRunning = false;
    End(IDCANCEL);
}

// Translates an event into a request. The first argument is read as the port unless a case says
// otherwise; further ones are the instance, block or parameter, kept in r so that the answer can
// name them. The tag tells the answer handler which response to give. Some events are answered on
// the spot, and ids not listed are ignored.
void CNodeLoadChain::OnNodeLoadEvent(const NodeLoadEvent& e) {
    using namespace nlevent;
    if (HasEnded() || !NodeStillThere())
        return;
    const int port = Arg(e, 0);
    Request r;
    r.port = port;
    switch (e.id) {
        case kConfigText:
            Send(&CCommDispatcher::ReadProductConfigText, Address(port, PortLinkKind(port)),
                 Keep(r), kTagConfigTextEvent);
            return;
        case kFamilyText:
            Send(&CCommDispatcher::ReadProductFamilyText, Address(port, PortLinkKind(port)),
                 Keep(r), kTagFamilyTextEvent);
            return;
        case kInstanceDesc:
            r.instance = Arg(e, 1);
            Send(&CCommDispatcher::ReadInstanceDescriptor, Address(port, PortLinkKind(port)),
                 Keep(r), kTagInstanceDesc, static_cast<std::uint16_t>(r.instance));
            return;
        case kInstanceName:
            r.instance = Arg(e, 1);
            Send(&CCommDispatcher::ReadInstanceName, Address(port, PortLinkKind(port), true),
                 Keep(r), kTagInstanceName, static_cast<std::uint16_t>(r.instance));
            return;
        case kNumInstances:
            Send(&CCommDispatcher::ReadNumberOfInstances, Address(port, PortLinkKind(port)),
                 Keep(r), kTagNumInstances);
            return;
        case kProductOptions:
            Send(&CCommDispatcher::ReadProductOptions, Address(port, PortLinkKind(port)), Keep(r),
                 kTagOptions);
            return;
        case kAdapterPeers:
            // Peers are asked of port 0, whatever argument came.
            r.port = 0;
            Send(&CCommDispatcher::ReadAdapterPeers, Address(0, PortLinkKind(0)), Keep(r),
                 kTagPeers);
            return;
        case kNumBlocks:
            r.instance = Arg(e, 1);
            Send(&CCommDispatcher::ReadConfigObjectNumberOfBlocks,
                 Address(port, PortLinkKind(port)), Keep(r), kTagNumBlocks,
                 static_cast<std::uint16_t>(r.instance));
            return;
        case kInstanceBlock:
            r.instance = Arg(e, 1);
            r.block = Arg(e, 2);
            Send(&CCommDispatcher::ReadConfigObjectInstanceBlock, Address(port, PortLinkKind(port)),
                 Keep(r), kTagInstanceBlock, static_cast<std::uint16_t>(r.instance),
                 static_cast<std::uint16_t>(r.block));
            return;
        case kNumParms: {
            if (port != 0 && m_nAdapterKind == 0) {
                // The local serial converter: its seven parameters are known.
                m_control.NumParmsResponse(7, 0);
                return;
            }
            // Adapter kind 5 has a link of its own for its parameters: mode 1, port 2, kind 5 goes
            // out on kLinkAdapterParms, while port 0 keeps the node's link.
            const int kind = m_nMode == 1 && port != 0 && m_nAdapterKind == 5 ? kLinkAdapterParms
                                                                              : PortLinkKind(port);
            Send(&CCommDispatcher::ReadNumParms, Address(port, kind), Keep(r), kTagNumParms);
            return;
        }
        case kParmFull:
            r.parameter = Arg(e, 1);
            ReadDescriptor(r);
            return;
        case kParmValue:
            r.parameter = Arg(e, 1);
            ReadValue(r);
            return;
        case kIdentity:
            IdentityStep(0, r, nullptr);
            return;
        case kWriteValue:
            r.parameter = Arg(e, 1);
            WriteValue(r, e);
            return;
        case kFastDownload:
            Send(&CCommDispatcher::ReadFastDownLoadSupport, Address(port, PortLinkKind(port)),
                 Keep(r), kTagFastDownload);
            return;
        case kWriteBlock:
            r.instance = Arg(e, 1);
            r.block = Arg(e, 2);
            // Tested before sending, since WriteBlockData gets only a pointer and no length.
            if (e.data.size() != kNodeLoadBlockSize) {
                m_control.WriteBlockResponse(port, r.instance, r.block, kErrBadLength);
                return;
            }
            Send(&CCommDispatcher::WriteBlockData, Address(port, PortLinkKind(port)), Keep(r),
                 kTagWriteBlock, static_cast<std::uint16_t>(r.instance), e.data.data());
            return;
        // A finished run does not end the chain: clearing the mark lets a new upload or download
        // start.
        case kUploadDone:
        case kDownloadDone:
            m_bRunning = false;
            if (m_changed)
                m_changed();
            return;
        case kAdapterInfo:
            AdapterStep(0, nullptr, false);
            return;
        case kFamilyCodeList:
            Send(&CCommDispatcher::ReadProductFamilyCodeList, Address(port, PortLinkKind(port)),
                 Keep(r), kTagFamilyCodes);
            return;
        case kErrorCount:
            r.instance = Arg(e, 1);
            Send(&CCommDispatcher::ReadErrorCountAttribute, Address(port, PortLinkKind(port)),
                 Keep(r), kTagErrorCount, static_cast<std::uint16_t>(r.instance));
            return;
        case kSupportsLinks:
            m_control.SupportsLinksResponse(m_bSupportsLinks ? 1 : 0);
            return;
        case kParmLink:
            r.port = 0;
            // This event carries the parameter as its first argument; the link is read from port
            // 0.
            r.parameter = Arg(e, 0);
            Send(&CCommDispatcher::ReadParmLink, Address(0, PortLinkKind(0)), Keep(r), kTagLink,
                 static_cast<std::uint16_t>(r.parameter));
            return;
        default:
            return;
    }
}

// There are three ways to read a descriptor. A port behind an adapter of kind 0 or 5 goes to the
// vexlink calls, mode 0 uses the descriptor read, and the rest read the parameter in full. After
// one failure m_bFullReadRetry closes the first two ways for the rest of the run.
void CNodeLoadChain::ReadDescriptor(const Request& r) {
    const auto parm = static_cast<std::uint16_t>(r.parameter);
    const std::uint8_t station = m_pNode->m_Address.m_nStation;
    if (!m_bFullReadRetry && r.port != 0 && (m_nAdapterKind == 0 || m_nAdapterKind == 5)) {
        const UserValue key = Keep(r);
        if (m_nAdapterKind == 0)
            vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), key, station, kTagDescriptor, parm);
        else
            vexlink::ReadAdapterParmFull(GetSafeHwnd(), key, station, kTagDescriptor, parm);
        return;
    }
    if (!m_bFullReadRetry && m_nMode == 0) {
        Send(&CCommDispatcher::ReadParmDescriptor, Address(r.port, m_pNode->m_nLinkKind), Keep(r),
             kTagDescriptor, parm);
        return;
    }
    // On a retry the node's own link kind replaces the port's: in mode 1 with port 2 on a serial
    // node, the first try uses kLinkLocalConverter and the retry uses m_nLinkKind.
    const int kind =
        m_nMode == 1 && !m_bFullReadRetry ? PortLinkKind(r.port) : m_pNode->m_nLinkKind;
    Send(&CCommDispatcher::ReadParmFull, Address(r.port, kind), Keep(r), kTagDescriptor, parm);
}

// The route chosen here decides where the value sits in the answer, so the answer handler looks at
// m_bAdapterRead as well as the adapter kind. The flag is a single member: a second read started
// before the first answer would overwrite it.
void CNodeLoadChain::ReadValue(const Request& r) {
    const auto parm = static_cast<std::uint16_t>(r.parameter);
    m_bAdapterRead = false;
    const bool adapter = m_nAdapterKind == 0 || m_nAdapterKind == 5;
    // With adapter kind 0 or 5, port 0 is read in full, which is why the answer handler skips 10
    // bytes to reach the value.
    if (m_nMode == 1 && r.port == 0 && adapter) {
        Send(&CCommDispatcher::ReadParmFull, Address(0, m_pNode->m_nLinkKind), Keep(r), kTagValue,
             parm);
        return;
    }
    if (m_nMode == 1 && r.port != 0 && SerialNode()) {
        if (adapter) {
            m_bAdapterRead = true;
            const UserValue key = Keep(r);
            const std::uint8_t station = m_pNode->m_Address.m_nStation;
            if (m_nAdapterKind == 0)
                vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), key, station, kTagValue, parm);
            else
                vexlink::ReadAdapterParmValue(GetSafeHwnd(), key, station, kTagValue, parm);
            return;
        }
        Send(&CCommDispatcher::ReadParmValue, Address(r.port, kLinkLocalConverter), Keep(r),
             kTagValue, parm);
        return;
    }
    Send(&CCommDispatcher::ReadParmValue, Address(r.port, PortLinkKind(r.port)), Keep(r), kTagValue,
         parm);
}

// The two extra bytes of the event are passed on only by the last route, WriteFileDataValue; the
// adapter routes leave them out.
void CNodeLoadChain::WriteValue(const Request& r, const NodeLoadEvent& e) {
    const auto parm = static_cast<std::uint16_t>(r.parameter);
    const auto byteA = static_cast<std::uint8_t>(Arg(e, 2));
    const auto byteB = static_cast<std::uint8_t>(Arg(e, 3));
    const int size = Arg(e, 4);
    // Checked first, because the value is then read straight from the event's data. A size of 3
    // with only two bytes of data is turned down with kErrBadLength.
    if (size < 1 || size > 4 || e.data.size() < static_cast<std::size_t>(size)) {
        m_control.WriteValueResponse(r.port, r.parameter, kErrBadLength);
        return;
    }
    const auto sz = static_cast<std::uint8_t>(size);
    const std::uint8_t* value = e.data.data();
    const bool adapter = m_nAdapterKind == 0 || m_nAdapterKind == 5;
    if (m_nMode == 1 && r.port != 0 && adapter) {
        const UserValue key = Keep(r);
        const std::uint8_t station = m_pNode->m_Address.m_nStation;
        // The vexlink writes take one 16-bit word. A one-byte value is widened rather than read as
        // a word, since a second byte need not be there.
        const std::uint16_t word = size >= 2 ? kt::wire::GetU16(value) : value[0];
        if (m_nAdapterKind == 0)
            vexlink::WriteAdapterPortParmValue(GetSafeHwnd(), key, station, kTagWriteValue, parm,
                                               word);
        else
            vexlink::WriteAdapterParmValue(GetSafeHwnd(), key, station, kTagWriteValue, parm, word);
        return;
    }
    if (m_nMode == 1 && r.port == 0 && adapter) {
        Send(&CCommDispatcher::WriteParmValue, Address(0, m_pNode->m_nLinkKind), Keep(r),
             kTagWriteValue, parm, sz, value);
        return;
    }
    const kt::chain::DeviceAddress to = Address(r.port, PortLinkKind(r.port));
    g_CommDispatcher.WriteFileDataValue(GetSafeHwnd(), Keep(r), to.station, to.deviceRoute,
                                        to.nodeRoute, to.commAddress, to.linkKind, kTagWriteValue,
                                        parm, sz, value, byteA, byteB);
}

// The identity chain: tag 0 starts it; each answer stores its part and
// sends the next read.
void CNodeLoadChain::IdentityStep(int tag, const Request& r, const std::uint8_t* record) {
    const AnswerView a(record);
    const int port = r.port;
    // Mode 0 reads vendor, family, configuration, series, revision and the two texts in turn. Mode
    // 1 starts at the family code with vendor 1, and a device behind an adapter of kind 0 or 5 is
    // read for series and firmware only. m_identity collects the parts, so one identity chain can
    // run at a time.
    const bool remoteAdapter = m_nMode == 1 && port != 0;
    using Read = void (CCommDispatcher::*)(HWND, kt::wire::UserValue,
                                           const kt::chain::DeviceAddress&, std::uint16_t);
    // Take has removed the request from the map, so each step keeps it anew under a fresh key.
    auto next = [&](Read op, int kind, std::uint16_t nextTag) {
        Send(op, Address(port, kind), Keep(r), nextTag);
    };
    switch (tag) {
        case 0:
            // Parts that a route does not read stay at their defaults, not at the last device's
            // values.
            m_identity = NodeIdentityAnswer{};
            m_identity.port = port;
            if (m_nMode == 0) {
                next(&CCommDispatcher::ReadProductVendorCode, PortLinkKind(port), kTagVendor);
                return;
            }
            m_identity.vendor = 1;
            // For adapter kind 0 the series comes from parameter 5 and the firmware from parameter
            // 6, both read as plain parameter values.
            if (remoteAdapter && m_nAdapterKind == 0) {
                vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), Keep(r),
                                                  m_pNode->m_Address.m_nStation, kTagSeries, 5);
            } else if (remoteAdapter && m_nAdapterKind == 5) {
                m_identity.config = 5;
                next(&CCommDispatcher::ReadProductSeriesNumber, kLinkAdapterParms, kTagSeries);
            } else {
                next(&CCommDispatcher::ReadProductFamilyCode, PortLinkKind(port), kTagFamilyCode);
            }
            return;
        case kTagVendor:
            m_identity.vendor = a.U16(4);
            next(&CCommDispatcher::ReadProductFamilyCode, PortLinkKind(port), kTagFamilyCode);
            return;
        case kTagFamilyCode:
            m_identity.family = record[4];
            next(&CCommDispatcher::ReadProductConfigCode, PortLinkKind(port), kTagConfigCode);
            return;
        case kTagConfigCode:
            m_identity.config = record[4];
            next(&CCommDispatcher::ReadProductSeriesNumber, PortLinkKind(port), kTagSeries);
            return;
        case kTagSeries:
            m_identity.series = record[4];
            if (m_nMode == 0) {
                next(&CCommDispatcher::ReadProductRevision, PortLinkKind(port), kTagFirmware);
            } else if (remoteAdapter && m_nAdapterKind == 0) {
                vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), Keep(r),
                                                  m_pNode->m_Address.m_nStation, kTagFirmware, 6);
            } else if (!g_CommDispatcher.IsOpen() || g_CommDispatcher.m_nConnectionKind != 0) {
                // The firmware version is read through the serial library
                // only: on Ethernet the control is answered at once.
                m_control.IdentityResponse(ZeroIdentity(port), kErrServiceNotSupported);
            } else {
                const int kind =
                    remoteAdapter && m_nAdapterKind == 5 ? kLinkAdapterParms : PortLinkKind(port);
                Send(&CCommDispatcher::ReadMicroFirmwareVersion, Address(port, kind), Keep(r),
                     kTagFirmware, static_cast<std::uint8_t>(1));
            }
            return;
        case kTagFirmware:
            if (m_nMode == 0) {
                m_identity.major = record[4];
                m_identity.minor = record[5];
            } else {
                // Mode 0 gets major and minor as two bytes, mode 1 as one number: 1203 splits into
                // 12 and 3.
                m_identity.major = a.U16(4) / 100;
                m_identity.minor = a.U16(4) % 100;
            }
            // These two adapter kinds get a fixed family text, so the chain ends here and
            // configText stays at its default.
            if (remoteAdapter && (m_nAdapterKind == 0 || m_nAdapterKind == 5)) {
                m_identity.familyText = m_nAdapterKind == 0 ? "Serial Converter" : "Adapter";
                m_control.IdentityResponse(m_identity, 0);
                return;
            }
            next(&CCommDispatcher::ReadProductFamilyText, PortLinkKind(port), kTagFamilyText);
            return;
        case kTagFamilyText:
            // Answer data starts at byte 4 of a record, and a text takes 16 bytes of it.
            m_identity.familyText = a.Text(4, 16);
            next(&CCommDispatcher::ReadProductConfigText, PortLinkKind(port), kTagConfigText);
            return;
        case kTagConfigText:
            m_identity.configText = a.Text(4, 16);
            m_identity.port = port;
            m_control.IdentityResponse(m_identity, 0);
            return;
        default:
            return;
    }
}

// The adapter chain: tag 0 starts it.
void CNodeLoadChain::AdapterStep(int tag, const std::uint8_t* record, bool failed) {
    // The steps run in a fixed order: adapter port, adapter id, firmware version, response.
    // m_nAdapterKind is set on the way, and the parameter and identity reads choose their routes
    // by it, so the control has to ask for the adapter before it asks for devices behind it.
    const bool serialLink = g_CommDispatcher.IsOpen() && g_CommDispatcher.m_nConnectionKind == 0;
    const bool direct = SerialNode();
    Request r;
    switch (tag) {
        case 0:
            if (!serialLink) {
                // The adapter services are the serial library's: on Ethernet
                // the control is answered at once.
                m_control.AdapterInfoResponse(0, 0, 0, std::string(), 0, 0,
                                              kErrServiceNotSupported);
                return;
            }
            Send(&CCommDispatcher::ReadAdapterPortNum,
                 Address(0, direct ? kLinkLocalConverter : kLinkAdapterRemote), Keep(r),
                 kTagAdapterPort);
            return;
        case kTagAdapterPort:
            // A failed port read does not stop the chain: port 1 is taken and the record's data is
            // left unread.
            m_nAdapterPort = failed ? 1 : AnswerView(record).U16(4);
            if (direct) {
                vexlink::Who(GetSafeHwnd(), Keep(r), m_pNode->m_Address.m_nStation, kTagRemoteId);
            } else {
                const kt::chain::DeviceAddress to = Address(0, m_pNode->m_nLinkKind);
                g_CommDispatcher.RequestRemoteID(GetSafeHwnd(), Keep(r), to.station, to.deviceRoute,
                                                 to.commAddress, kTagRemoteId);
            }
            return;
        case kTagRemoteId: {
            const std::uint8_t* p = record + 4;
            // The two answers lay the id out differently, but the name is taken from the same
            // place in both. Only the direct answer sets m_nAdapterKind; otherwise it keeps what
            // StartRun set, so the routes for kinds 0 and 5 belong to serial nodes.
            if (direct) {
                m_nAdapterId[0] = p[3];
                m_nAdapterId[1] = p[4];
                m_nAdapterId[2] = p[5];
                m_nAdapterKind = p[4];
            } else {
                m_nAdapterId[0] = p[37];
                m_nAdapterId[1] = p[38];
                m_nAdapterId[2] = p[36];
            }
            m_strAdapterName = AnswerView(record).Text(4 + 23, 16);
            if (m_nAdapterKind == 0) {
                r.port = m_nAdapterPort;
                vexlink::ReadAdapterPortParmValue(
                    GetSafeHwnd(), Keep(r), m_pNode->m_Address.m_nStation, kTagAdapterFirmware, 6);
                return;
            }
            // Kind 5 goes before the mode: it gives kLinkAdapterParms. Another kind in mode 1 on a
            // serial node gives kLinkLocalConverter, and mode 0 keeps the node's link.
            int kind = m_pNode->m_nLinkKind;
            if (m_nAdapterKind == 5)
                kind = kLinkAdapterParms;
            else if (m_nMode == 1)
                kind = direct ? kLinkLocalConverter : kLinkAdapterRemote;
            Send(&CCommDispatcher::ReadMicroFirmwareVersion, Address(0, kind), Keep(r),
                 kTagAdapterFirmware, static_cast<std::uint8_t>(1));
            return;
        }
        case kTagAdapterFirmware:
            // The id parts are not passed in stored order: the third comes after the name. Only
            // the major revision goes out, so 1203 is given as 12.
            m_control.AdapterInfoResponse(m_nAdapterPort, m_nAdapterId[0], m_nAdapterId[1],
                                          m_strAdapterName, m_nAdapterId[2],
                                          AnswerView(record).U16(4) / 100, 0);
            return;
        default:
            return;
    }
}

void CNodeLoadChain::RegisterAnswers() {
    // Wraps the answer bodies below: a vanished node ends the chain before anything is decoded,
    // and Take is called just once, since a second call would find nothing. The body is captured
    // by copy because it is called after this function has returned.
    auto answer = [this](std::uint16_t tag, auto body) {
        On(tag, [this, body](std::uint16_t, const std::uint8_t* rec) {
            if (!NodeStillThere())
                return;
            const Request r = Take(rec);
            body(r, rec, AnswerView(rec));
        });
    };
    answer(kTagRunState, [this](const Request&, const std::uint8_t*, const AnswerView& a) {
        DownloadAfterRunState((a.U16(4) & kStatusRunning) != 0);
    });
    answer(kTagConfigTextEvent, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.ConfigTextResponse(r.port, a.Text(4, 16), 0);
    });
    answer(kTagFamilyTextEvent, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.FamilyTextResponse(r.port, a.Text(4, 16), 0);
    });
    answer(kTagInstanceDesc, [this](const Request& r, const std::uint8_t* rec, const AnswerView&) {
        m_control.InstanceDescriptorResponse(r.port, r.instance, kt::wire::GetU32(rec + 4), 0);
    });
    answer(kTagInstanceName, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.InstanceNameResponse(r.port, r.instance, a.Text(4, 16), 0);
    });
    answer(kTagNumInstances, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.NumInstancesResponse(r.port, a.U16(4), 0);
    });
    answer(kTagOptions, [this](const Request& r, const std::uint8_t* rec, const AnswerView&) {
        // Low word first. The high word is widened before the shift, as shifting a 32-bit value by
        // 32 is undefined.
        const std::uint64_t options = kt::wire::GetU32(rec + 4) |
                                      (static_cast<std::uint64_t>(kt::wire::GetU32(rec + 8)) << 32);
        m_control.ProductOptionsResponse(r.port, options, 0);
    });
    answer(kTagPeers, [this](const Request&, const std::uint8_t*, const AnswerView& a) {
        // The value is in the second word of the data; the first is passed over.
        m_control.AdapterPeersResponse(a.U16(4 + 2), 0);
    });
    answer(kTagNumBlocks, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.NumBlocksResponse(r.port, r.instance, a.U16(4), 0);
    });
    answer(kTagInstanceBlock,
           [this](const Request& r, const std::uint8_t* rec, const AnswerView& a) {
               // The whole block is copied from the record, so the record must hold the 4 bytes
               // before the data plus a full block. A shorter one is reported as kErrBadLength.
               if (a.Size() < 4 + kNodeLoadBlockSize) {
                   m_control.InstanceBlockResponse(r.port, r.instance, r.block, {}, kErrBadLength);
                   return;
               }
               m_control.InstanceBlockResponse(r.port, r.instance, r.block,
                                               Bytes(rec + 4, rec + 4 + kNodeLoadBlockSize), 0);
           });
    answer(kTagNumParms, [this](const Request&, const std::uint8_t*, const AnswerView& a) {
        m_control.NumParmsResponse(a.U16(4), 0);
    });
    answer(kTagDescriptor, [this](const Request& r, const std::uint8_t* rec, const AnswerView& a) {
        // Flags come from three places. Mode 0 takes a 32-bit word at the start of the data. A
        // port behind adapter kind 0 uses the table, where parameter 6 gives 8227 and parameter 8
        // gives 0. The rest take a 16-bit word 4 bytes into the data.
        std::uint32_t flags = 0;
        if (m_nMode == 0)
            flags = kt::wire::GetU32(rec + 4);
        else if (m_nAdapterKind == 0 && r.port != 0)
            flags = r.parameter >= 1 && r.parameter <= 7 ? kConverterFlags[r.parameter - 1] : 0;
        else
            flags = a.U16(4 + 4);
        m_control.ParmFullResponse(r.parameter, flags, 0);
    });
    answer(kTagValue, [this](const Request& r, const std::uint8_t* rec, const AnswerView&) {
        // A plain value read has the value at the start of the data, a full read 10 bytes in. In
        // mode 1 with kind 5, port 0 gives offset 10 and the value starts at record byte 14; a
        // vexlink read of port 2 gives offset 0 and byte 4. Four bytes are passed on whatever the
        // parameter's size.
        const std::size_t off =
            !m_bAdapterRead && (m_nAdapterKind == 0 || m_nAdapterKind == 5) ? 10 : 0;
        m_control.ParmValueResponse(r.parameter, 0, Bytes(rec + 4 + off, rec + 4 + off + 4), 0);
    });
    // The tag is captured by value, since the loop variable is gone when an answer comes.
    for (std::uint16_t t : {kTagVendor, kTagFamilyCode, kTagConfigCode, kTagSeries, kTagFirmware,
                            kTagFamilyText, kTagConfigText}) {
        answer(t, [this, t](const Request& r, const std::uint8_t* rec, const AnswerView&) {
            IdentityStep(t, r, rec);
        });
    }
    answer(kTagWriteValue, [this](const Request& r, const std::uint8_t*, const AnswerView&) {
        m_control.WriteValueResponse(r.port, r.parameter, 0);
    });
    answer(kTagFastDownload, [this](const Request& r, const std::uint8_t* rec, const AnswerView&) {
        // Bit 1 alone decides: 0x03 gives 1, 0x01 gives 0.
        m_control.FastDownloadSupportResponse(r.port, (rec[4] & 0x02) ? 1 : 0, 0);
    });
    answer(kTagWriteBlock, [this](const Request& r, const std::uint8_t*, const AnswerView&) {
        m_control.WriteBlockResponse(r.port, r.instance, r.block, 0);
    });
    answer(kTagFamilyCodes, [this](const Request& r, const std::uint8_t* rec, const AnswerView& a) {
        // The count byte comes from the device, so it is checked against the record: 3 codes need
        // 5 + 3 = 8 bytes.
        const std::size_t count = rec[4];
        if (a.Size() < 5 + count) {
            m_control.FamilyCodeListResponse(r.port, {}, kErrBadLength);
            return;
        }
        m_control.FamilyCodeListResponse(r.port, Bytes(rec + 5, rec + 5 + count), 0);
    });
    answer(kTagErrorCount, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.ErrorCountResponse(r.port, r.instance, a.U16(4), 0);
    });
    answer(kTagLink, [this](const Request& r, const std::uint8_t*, const AnswerView& a) {
        m_control.ParmLinkResponse(r.parameter, a.U16(4), 0);
    });
    for (std::uint16_t t : {kTagAdapterPort, kTagRemoteId, kTagAdapterFirmware}) {
        answer(t, [this, t](const Request&, const std::uint8_t* rec, const AnswerView&) {
            AdapterStep(t, rec, false);
        });
    }
}

// Apart from the run state, the adapter port and the first descriptor failure, a failed request
// gets the same response call as a good one, with empty data and a code that is not 0, so the
// control is not left waiting. Where ErrorOf is called as an argument, its dialog comes before the
// response.
void CNodeLoadChain::OnOtherFailure(std::uint16_t tag, const std::uint8_t* rec) {
    if (!NodeStillThere())
        return;
    const Request r = Take(rec);
    switch (tag) {
        case kTagRunState:
            // Not known whether it runs: asked as if it did.
            DownloadAfterRunState(true);
            return;
        case kTagVendor:
        case kTagFamilyCode:
        case kTagConfigCode:
        case kTagSeries:
        case kTagFirmware:
        case kTagFamilyText:
        case kTagConfigText: {
            // Every tag of the case labels above needs an entry, because at throws for a missing
            // one.
            static const std::map<std::uint16_t, const char*> captions = {
                {kTagVendor, "Error Reading Vendor Code"},
                {kTagFamilyCode, "Error Reading Family Code"},
                {kTagConfigCode, "Error Reading Configuration Code"},
                {kTagSeries, "Error Reading Series Number"},
                {kTagFirmware, "Error Reading Firmware Rev"},
                {kTagFamilyText, "Error Reading Family Text"},
                {kTagConfigText, "Error Reading Configuration Text"}};
            const int error = ErrorOf(rec, std::string(), captions.at(tag));
            m_control.IdentityResponse(ZeroIdentity(r.port), error);
            return;
        }
        case kTagFamilyTextEvent:
            m_control.FamilyTextResponse(
                r.port, std::string(),
                ErrorOf(rec, "Reading Family Text", "Comm Error Reading Product Family Text."));
            return;
        case kTagConfigTextEvent:
            m_control.ConfigTextResponse(r.port, std::string(),
                                         ErrorOf(rec, {}, "Error Reading Configuration Text"));
            return;
        case kTagNumParms:
            m_control.NumParmsResponse(0, ErrorOf(rec, {}, "Error Reading Number of Parameters"));
            return;
        case kTagAdapterPort:
            // No dialog and no error for the control here; the chain carries on with port 1.
            AdapterStep(kTagAdapterPort, rec, true);
            return;
        case kTagRemoteId:
        case kTagAdapterFirmware:
            m_control.AdapterInfoResponse(0, 0, 0, std::string(), 0, 0,
                                          ErrorOf(rec, {}, "Error Reading Tamlink Adapter Info"));
            return;
        case kTagValue:
            m_control.ParmValueResponse(r.parameter, 0, {},
                                        ErrorOf(rec, {}, "Error Reading Parameter Value"));
            return;
        case kTagLink:
            m_control.ParmLinkResponse(r.parameter, 0, ErrorOf(rec, {}, "Error Reading Link"));
            return;
        case kTagPeers:
            m_control.AdapterPeersResponse(
                0, ErrorOf(rec, {}, "Error Reading Number of Device Peers"));
            return;
        case kTagOptions:
            m_control.ProductOptionsResponse(r.port, 0, ErrorOf(rec, {}, "Error Reading Options"));
            return;
        case kTagFamilyCodes:
            m_control.FamilyCodeListResponse(r.port, {},
                                             ErrorOf(rec, {}, "Error Reading Family Code List"));
            return;
        case kTagFastDownload:
            m_control.FastDownloadSupportResponse(
                r.port, 0, ErrorOf(rec, {}, "Error Reading Fast Load Support"));
            return;
        case kTagNumBlocks:
            m_control.NumBlocksResponse(r.port, r.instance, 0,
                                        ErrorOf(rec, {}, "Error Reading Number of Blocks"));
            return;
        case kTagErrorCount: {
            // The control hears first, then the dialog shows.
            kt::wire::ErrorBlock block = kt::wire::ErrorBlock::FromRecord(rec);
            m_control.ErrorCountResponse(r.port, r.instance, 0, ControlCode(block));
            ErrorOf(rec, {}, "Error Reading Error Count");
            return;
        }
        case kTagWriteBlock:
            m_control.WriteBlockResponse(r.port, r.instance, r.block,
                                         ErrorOf(rec, {}, "Error Writing Block"));
            return;
        case kTagNumInstances:
            // The real code: a failed count is not "no instances".
            m_control.NumInstancesResponse(r.port, 0,
                                           ErrorOf(rec, {}, "Error Reading Number of Instances"));
            return;
        case kTagInstanceName:
            m_control.InstanceNameResponse(r.port, r.instance, std::string(),
                                           ErrorOf(rec, {}, "Error Reading Instance Name"));
            return;
        case kTagInstanceBlock: {
            char message[32];
            std::snprintf(message, sizeof message, "Block #%d", r.block);
            m_control.InstanceBlockResponse(r.port, r.instance, r.block, {},
                                            ErrorOf(rec, message, "Error Reading Data Block"));
            return;
        }
        case kTagInstanceDesc:
            m_control.InstanceDescriptorResponse(
                r.port, r.instance, 0, ErrorOf(rec, {}, "Error Reading Instance Descriptor"));
            return;
        case kTagWriteValue: {
            // Whatever the user answers, the control gets the real code.
            const int error = ErrorOf(rec, "An error occurred while writing a value.",
                                      "Error Writing Data Value", true);
            m_control.WriteValueResponse(r.port, r.parameter, error);
            return;
        }
        case kTagDescriptor:
            if (!m_bFullReadRetry) {
                // The first failure since the button: read in full from now on.
                m_bFullReadRetry = 1;
                // The request was taken out of the map above; ReadDescriptor keeps it again under
                // a new key, so the control gets one response for its one question.
                ReadDescriptor(r);
                return;
            }
            m_control.ParmFullResponse(r.parameter, 0,
                                       ErrorOf(rec, {}, "Reading Parameter Descriptor"));
            return;
        default:
            return;
    }
}

}  // namespace kt::transfer
