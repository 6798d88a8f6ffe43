/*
 * Reads a device's components and flash objects step by step, and relays messages between a flash
 * update control and the comm dispatcher. The constructor registers handlers by reply tag; ReadAll
 * sends the first request, and the handler of a reply stores its part and sends the next request
 * until the components run out or a failed read stops it. For the relay, the control's events set
 * m_nPendingId and m_nEcho and send a message, and AnswerControl returns the reply under these
 * two. They hold one message, so the relay works on one exchange at a time.
 */
#include "devicedlg/DetailsChain.h"

#include <algorithm>
#include <cstring>

#include "comm/CommDispatcher.h"
#include "model/AVFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"

namespace kt::devicedlg {

using kt::platform::Format;
using kt::platform::LoadString;
using kt::wire::AnswerView;

namespace {

constexpr int kOptionFlashUpdate = 9;
constexpr int kOptionSerialNumber = 57;
constexpr std::size_t kItemTextLimit = 50;

std::string Limit(std::string text) {
    if (text.size() > kItemTextLimit)
        text.resize(kItemTextLimit);
    return text;
}

}  // namespace

// supported follows from the device option alone, while blocked gathers the reasons against an
// update now. The two are independent, so a device can have both set.
FlashUpdateState FlashUpdateStateOf(const CDevice& device) {
    FlashUpdateState s;
    s.supported = device.HasOption(kOptionFlashUpdate);
    const CNodeItem* node = device.m_pNode;
    if (!node) {
        s.blocked = true;
        return s;
    }
    const std::uint8_t conn = node->m_nConnectionKind;
    if (conn != kConnSerial && conn != kConnGateway && conn != kConnEthernet)
        s.blocked = true;
    if (CDeviceTree* tree = node->GetTree()) {
        if (const CProductDevice* p = tree->FindProduct(node->m_nNodeNumber)) {
            if (p->m_nLockState == kLockLocked || p->m_bControlBarShown)
                s.blocked = true;
        }
        if (const CPeripheralDevice* a =
                tree->FindPeripheral(node->m_nNodeNumber, node->m_nAdapterPort)) {
            // Firmware before 3.4 counts as old: 2.9 and 3.3 do, 3.4 and 4.0 do not. It blocks
            // only together with config 19 and family 0.
            const bool old = a->GetFirmwareMajor() < 3 ||
                             (a->GetFirmwareMajor() == 3 && a->GetFirmwareMinor() < 4);
            if (a->m_nConfig == 19 && a->m_nFamily == 0 && old)
                s.blocked = true;
        }
    }
    return s;
}

// The Vexlink timeout is taken here, before an update started from this object can change it, and
// this value is what OnFlashDone and the destructor put back.
CDeviceDetailsChain::CDeviceDetailsChain(CDevice* device)
    : CDevicePageChain(device), m_nSavedTimeout(::vexlink::GetTimeout()) {
    On(kTagSerial, [this](std::uint16_t, const std::uint8_t* r) {
        m_nSerial = AnswerView(r).U32(4);
        SendDevice(&CCommDispatcher::ReadNumComponents, 0, kTagNumComponents);
    });
    // A failed serial read does not stop the chain: the number stays 0, which Report prints as
    // "not supported", and reading goes on with the components.
    OnFailure(kTagSerial, [this](std::uint16_t, const std::uint8_t*) {
        m_nSerial = 0;
        SendDevice(&CCommDispatcher::ReadNumComponents, 0, kTagNumComponents);
    });
    On(kTagNumComponents, [this](std::uint16_t, const std::uint8_t* r) {
        m_nComponents = AnswerView(r).U8(4);
        // Components are numbered from 1; a count of 0 ends the reading at once.
        m_nComponent = 1;
        if (m_nComponents == 0) {
            m_bReading = false;
            Changed();
            return;
        }
        ReadComponent();
    });
    On(kTagComponentName, [this](std::uint16_t, const std::uint8_t* r) {
        Insert(1, TrimRight(AnswerView(r).Text(4)));
        SendDevice(&CCommDispatcher::ReadComponentRevision,
                   static_cast<kt::wire::UserValue>(m_nComponent), kTagComponentRev,
                   static_cast<std::uint8_t>(m_nComponent));
    });
    On(kTagComponentRev, [this](std::uint16_t, const std::uint8_t* r) {
        const AnswerView v(r);
        Insert(2, Format("Product Revision %u.%03u", v.U8(4), v.U8(5)));
        SendDevice(&CCommDispatcher::ReadComponentHdwChgNum,
                   static_cast<kt::wire::UserValue>(m_nComponent), kTagHardwareChange,
                   static_cast<std::uint8_t>(m_nComponent));
    });
    On(kTagHardwareChange, [this](std::uint16_t, const std::uint8_t* r) {
        Insert(2, Format("Hardware Change Number %02u", AnswerView(r).U8(4)));
        SendDevice(&CCommDispatcher::ReadNumFlashObjs,
                   static_cast<kt::wire::UserValue>(m_nComponent), kTagNumFlashObjects,
                   static_cast<std::uint8_t>(m_nComponent));
    });
    On(kTagNumFlashObjects, [this](std::uint16_t, const std::uint8_t* r) {
        m_nFlashCount = AnswerView(r).U8(4);
        if (m_nFlashCount == 0) {
            NextComponent();
            return;
        }
        SendDevice(&CCommDispatcher::ReadFirstFlashObj,
                   static_cast<kt::wire::UserValue>(m_nComponent), kTagFirstFlashObject,
                   static_cast<std::uint8_t>(m_nComponent));
    });
    On(kTagFirstFlashObject, [this](std::uint16_t, const std::uint8_t* r) {
        // The device gives the number of its first flash object. It is kept beside the running
        // number because the end of the run is worked out from it.
        m_nFirstFlash = m_nFlash = AnswerView(r).U8(4);
        ReadFlashObject();
    });
    On(kTagFlashObjectName, [this](std::uint16_t, const std::uint8_t* r) {
        Insert(2, TrimRight(AnswerView(r).Text(4)));
        SendDevice(&CCommDispatcher::ReadFlashObjRev, 0, kTagFlashObjectRev,
                   static_cast<std::uint8_t>(m_nFlash));
    });
    On(kTagFlashObjectRev, [this](std::uint16_t, const std::uint8_t* r) {
        const AnswerView v(r);
        // Held in members until the build number arrives, since the line is written from three
        // values out of two replies.
        m_nRevMajor = v.U8(4);
        m_nRevMinor = v.U8(5);
        SendDevice(&CCommDispatcher::ReadFlashObjBuildNum, 0, kTagFlashObjectBuild,
                   static_cast<std::uint8_t>(m_nFlash));
    });
    On(kTagFlashObjectBuild, [this](std::uint16_t, const std::uint8_t* r) {
        Insert(3, Format("Firmware Revision %u.%03u.%02u", m_nRevMajor, m_nRevMinor,
                         AnswerView(r).U16(4)));
        SendDevice(&CCommDispatcher::ReadFlashObjCSum, 0, kTagFlashObjectChecksum,
                   static_cast<std::uint8_t>(m_nFlash));
    });
    OnFailure(kTagFlashObjectBuild, [this](std::uint16_t, const std::uint8_t* r) {
        CommError(kIdsReadError, r);
        Insert(3, Format("Firmware Revision %u.%03u.??", m_nRevMajor, m_nRevMinor));
        SendDevice(&CCommDispatcher::ReadFlashObjCSum, 0, kTagFlashObjectChecksum,
                   static_cast<std::uint8_t>(m_nFlash));
    });
    On(kTagFlashObjectChecksum, [this](std::uint16_t, const std::uint8_t* r) {
        Insert(3, Format("Checksum 0x%04X", AnswerView(r).U16(4)));
        ++m_nFlash;
        // With first 3 and count 2, objects 3 and 4 are read; at 5 the test fails and the next
        // component follows.
        if (m_nFlash <= m_nFirstFlash + m_nFlashCount - 1)
            ReadFlashObject();
        else
            NextComponent();
    });
    On(kTagCipMessage, [this](std::uint16_t, const std::uint8_t* r) { AnswerControl(r, false); });
    OnFailure(kTagCipMessage,
              [this](std::uint16_t, const std::uint8_t* r) { AnswerControl(r, true); });
    // Any other failed read ends the reading.
    for (std::uint16_t tag : {kTagNumComponents, kTagComponentName, kTagComponentRev,
                              kTagHardwareChange, kTagNumFlashObjects, kTagFirstFlashObject,
                              kTagFlashObjectName, kTagFlashObjectRev, kTagFlashObjectChecksum}) {
        OnFailure(tag, [this](std::uint16_t, const std::uint8_t* r) {
            m_bReading = false;
            CommError(kIdsReadError, r);
            Changed();
        });
    }
}

CDeviceDetailsChain::~CDeviceDetailsChain() {
    // The control is detached, not deleted, so that it does not send events to an object that is
    // gone. The timeout is put back in case an update is still running.
    if (m_pFlash)
        m_pFlash->SetEvents(nullptr);
    if (m_bFlashRunning)
        ::vexlink::SetTimeout(m_nSavedTimeout);
}

// Depth is 0 for the device, 1 for a component, 2 for its details and flash objects, and 3 for a
// flash object's revision and checksum. Changed runs per line, so the list can be shown while it
// grows.
void CDeviceDetailsChain::Insert(int depth, const std::string& text) {
    m_items.push_back({depth, Limit(text)});
    Changed();
}

void CDeviceDetailsChain::ReadAll() {
    CDevice* d = GetDevice();
    if (!d || !d->m_pNode || IsStopped())
        return;
    m_items.clear();
    m_nSerial = 0;
    m_bReading = true;
    Insert(0, d->GetDeviceName() + " " + d->m_strConfigText);
    // The serial number comes first where the device has that option; its reply or failure then
    // asks for the component count, the same request that starts the chain otherwise.
    if (d->HasOption(kOptionSerialNumber))
        SendDevice(&CCommDispatcher::ReadASASerial, 0, kTagSerial);
    else
        SendDevice(&CCommDispatcher::ReadNumComponents, 0, kTagNumComponents);
}

void CDeviceDetailsChain::ReadComponent() {
    SendDevice(&CCommDispatcher::ReadComponentName, static_cast<kt::wire::UserValue>(m_nComponent),
               kTagComponentName, static_cast<std::uint8_t>(m_nComponent));
}

void CDeviceDetailsChain::NextComponent() {
    ++m_nComponent;
    if (m_nComponent <= m_nComponents) {
        ReadComponent();
    } else {
        m_bReading = false;
        Changed();
    }
}

void CDeviceDetailsChain::ReadFlashObject() {
    SendDevice(&CCommDispatcher::ReadFlashObjName, 0, kTagFlashObjectName,
               static_cast<std::uint8_t>(m_nFlash));
}

std::string CDeviceDetailsChain::Report(const std::string& appName, const std::string& time,
                                        const std::string& date) const {
    std::string out = "\r\n" + appName + "\t";
    out += LoadString(kIdsDetailsReport) + "\t";
    out += time + "\t";
    out += date + "\r\n";
    out += std::string(out.size(), '_');
    CDevice* d = GetDevice();
    if (d) {
        out += "\r\n\r\n" + d->GetDeviceName() + " " + d->m_strConfigText + "\r\n";
        out += Format("Series %c\r\n", static_cast<char>('A' + d->m_nSeries - 1));
        out += "Revision " + d->FormatFirmwareRev() + "\r\n";
        out += "Serial Number " +
               (m_nSerial ? Format("%08X", m_nSerial) : std::string("not supported")) + "\r\n\r\n";
    }
    // Two dots per level: an item of depth 3 gets six dots.
    for (const Item& item : m_items)
        out += std::string(static_cast<std::size_t>(2 * item.depth), '.') + item.text + "\r\n";
    return out;
}

std::string CDeviceDetailsChain::ReportFileName() const {
    CDevice* d = GetDevice();
    std::string name = d ? d->GetDeviceName() + " " + d->m_strConfigText : std::string("Details");
    StripFileNameChars(name);
    return name;
}

bool CDeviceDetailsChain::Ethernet() const {
    return g_CommDispatcher.m_nConnectionKind == 1;
}

// Drops and reopens the connection to the node's own address. On another kind of connection, or
// without a node, nothing happens.
void CDeviceDetailsChain::ReconnectLink() {
    CDevice* d = GetDevice();
    if (!Ethernet() || !d || !d->m_pNode)
        return;
    g_CommDispatcher.Disconnect();
    g_CommDispatcher.Connect(GetSafeHwnd(), 0, d->m_pNode->m_NetAddress.Word(), 0);
}

void CDeviceDetailsChain::SetFlashControl(IFlashUpdateControl* control) {
    // The old control is detached first, so that a replaced control no longer reports here. Null
    // just detaches. Nothing in this class deletes the control.
    if (m_pFlash)
        m_pFlash->SetEvents(nullptr);
    m_pFlash = control;
    if (m_pFlash)
        m_pFlash->SetEvents(this);
}

void CDeviceDetailsChain::StartFlashUpdate() {
    CDevice* d = GetDevice();
    if (!m_pFlash || !d || m_bFlashRunning || IsStopped())
        return;
    // Monitoring is paused and the flags are set before StartUpdate, so events raised during that
    // call already find an update running.
    if (suspendMonitoring)
        suspendMonitoring();
    m_bReconnectBeforeNext = false;
    m_bFlashRunning = true;
    m_pFlash->StartUpdate(static_cast<std::int16_t>(d->GetRoute()[0] + 1));
}

void CDeviceDetailsChain::SendCip(std::uint16_t v1, std::uint8_t b1, std::uint16_t v2,
                                  std::uint8_t b2, std::size_t length, const std::uint8_t* data) {
    CDevice* d = GetDevice();
    if (!d || IsStopped())
        return;
    Start();
    // The record holds at most 240 bytes of data.
    const auto n = static_cast<std::uint8_t>(std::min(length, kPendingDataMax));
    g_CommDispatcher.SendCIPMsg(GetSafeHwnd(), 0, 0, d->GetStation(), kTagCipMessage, v1, b1, v2,
                                b2, n, data);
}

// Fetches the message stored under id and takes it apart: echo in bytes 4-5, first value in 6-7
// with its byte in 8, second value in 9-10 with its byte in 11, length in 16-19, data from
// kPendingDataOffset. Two-byte values have the low byte first: 0x34, 0x12 gives 0x1234.
bool CDeviceDetailsChain::OnFlashPendingMessage(std::int16_t id) {
    if (!m_pFlash)
        return false;
    std::uint8_t record[kFlashBufferSize] = {};
    m_pFlash->GetPendingMessage(id, record);
    std::uint32_t length = 0;
    std::memcpy(&length, record + 16, 4);
    // Stored before the length test, since AnswerControl needs both even for a refused message.
    m_nPendingId = id;
    m_nEcho = static_cast<std::uint16_t>(record[4] | (record[5] << 8));
    if (length > kPendingDataMax) {
        // More than the record can hold: answered as failed, nothing read.
        AnswerControl(nullptr, true);
        return true;
    }
    const std::vector<std::uint8_t> data(record + kPendingDataOffset,
                                         record + kPendingDataOffset + length);
    SendCip(static_cast<std::uint16_t>(record[6] | (record[7] << 8)), record[8],
            static_cast<std::uint16_t>(record[9] | (record[10] << 8)), record[11], data.size(),
            data.data());
    return true;
}

bool CDeviceDetailsChain::OnFlashMessage(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                         std::int16_t p4, std::int16_t p5, std::int16_t p6) {
    // The reconnect that OnFlashMessageThenReconnect asked for is done here, ahead of the message,
    // and the flag is cleared so that it happens once.
    if (m_bReconnectBeforeNext && Ethernet()) {
        ReconnectLink();
        m_bReconnectBeforeNext = false;
    }
    m_nEcho = static_cast<std::uint16_t>(p1);
    m_nPendingId = p2;
    // p6 goes out before p5 because SendCip takes the second 16-bit value first and its byte after
    // it.
    SendCip(static_cast<std::uint16_t>(p3), static_cast<std::uint8_t>(p4),
            static_cast<std::uint16_t>(p6), static_cast<std::uint8_t>(p5), 0, nullptr);
    return true;
}

bool CDeviceDetailsChain::OnFlashMessageWithData(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                                 std::int16_t p4, std::int16_t p5, std::int16_t p6,
                                                 std::int32_t l1, std::int32_t l2,
                                                 std::int32_t l3) {
    // The control's l3 times 1000 becomes the link timeout, 5 giving 5000. It is not put back
    // after the message but when the update ends.
    const auto timeout = static_cast<std::uint32_t>(l3) * 1000u;
    if (timeout != ::vexlink::GetTimeout())
        ::vexlink::SetTimeout(timeout);
    std::uint8_t data[8];
    std::memcpy(data, &l1, 4);
    std::memcpy(data + 4, &l2, 4);
    m_nEcho = static_cast<std::uint16_t>(p1);
    m_nPendingId = p2;
    SendCip(static_cast<std::uint16_t>(p3), static_cast<std::uint8_t>(p4),
            static_cast<std::uint16_t>(p6), static_cast<std::uint8_t>(p5), sizeof data, data);
    return true;
}

bool CDeviceDetailsChain::OnFlashMessageWithBuffer(std::int16_t p1, std::int16_t p2,
                                                   std::int16_t p3, std::int16_t p4,
                                                   std::int16_t p5, std::int16_t p6, std::int32_t,
                                                   std::int16_t length) {
    if (!m_pFlash)
        return false;
    std::uint8_t buffer[kFlashBufferSize] = {};
    m_pFlash->GetMessageData(buffer);
    m_nEcho = static_cast<std::uint16_t>(p1);
    m_nPendingId = p2;
    // length is signed, so a negative one is caught before the cast would make it huge. The
    // control still gets a failed answer.
    if (length < 0 || static_cast<std::size_t>(length) > kPendingDataMax) {
        AnswerControl(nullptr, true);
        return true;
    }
    SendCip(static_cast<std::uint16_t>(p3), static_cast<std::uint8_t>(p4),
            static_cast<std::uint16_t>(p6), static_cast<std::uint8_t>(p5),
            static_cast<std::size_t>(length), buffer);
    return true;
}

bool CDeviceDetailsChain::OnFlashMessageThenReconnect(std::int16_t p1, std::int16_t p2,
                                                      std::int16_t p3, std::int16_t p4,
                                                      std::int16_t p5) {
    // The arguments sit one place lower than in OnFlashMessage, as the control passes no echo
    // here; 0 is used for it.
    m_nPendingId = p1;
    m_nEcho = 0;
    SendCip(static_cast<std::uint16_t>(p2), static_cast<std::uint8_t>(p3),
            static_cast<std::uint16_t>(p5), static_cast<std::uint8_t>(p4), 0, nullptr);
    // Set after the send: this message still uses the present connection, and the next
    // OnFlashMessage opens a new one.
    m_bReconnectBeforeNext = true;
    return true;
}

// Builds the reply buffer: echo in bytes 0-1, status in 2, up to three extra bytes in 3-5, data
// length in 6-9, data from kAnswerDataOffset. The buffer starts zeroed, so a failed answer carries
// length 0.
void CDeviceDetailsChain::AnswerControl(const std::uint8_t* record, bool failed) {
    std::uint8_t answer[kFlashBufferSize] = {};
    answer[0] = static_cast<std::uint8_t>(m_nEcho);
    answer[1] = static_cast<std::uint8_t>(m_nEcho >> 8);
    if (failed || !record) {
        answer[2] = kFlashFailedStatus;
    } else {
        const AnswerView v(record);
        const std::uint8_t status = v.U8(16);
        const std::size_t extra = std::min<std::size_t>(v.U8(17), 3);
        answer[2] = status;
        if (status != 0) {
            for (std::size_t i = 0; i < extra; ++i)
                answer[3 + i] = v.U8(18 + i);
        }
        // Byte 17 counts the extra bytes that precede the data. With a total of 20 and 2 extra
        // bytes, the data is 20 - 2 - 6 = 12 bytes from offset 20. A total too small for this
        // gives 0 instead of wrapping round.
        const std::uint32_t total = v.U32(8);
        // The data the record really holds, and at most what the buffer takes.
        std::size_t length = total > v.U8(17) + 6u ? total - v.U8(17) - 6u : 0;
        const std::size_t from = 18 + v.U8(17);
        const std::size_t held = v.Size() > from ? v.Size() - from : 0;
        length = std::min({length, held, kAnswerDataMax});
        const auto n = static_cast<std::uint32_t>(length);
        std::memcpy(answer + 6, &n, 4);
        if (length)
            std::memcpy(answer + kAnswerDataOffset, record + from, length);
    }
    if (m_pFlash)
        m_pFlash->MessageResponse(m_nPendingId, answer);
}

bool CDeviceDetailsChain::OnFlashDone(std::int16_t code) {
    ::vexlink::SetTimeout(m_nSavedTimeout);
    m_nPendingId = -1;
    m_nEcho = 0xFFFF;
    m_bFlashRunning = false;
    // The link is rebuilt before the question, so ReadAll below already runs over the new
    // connection.
    ReconnectLink();
    if (code == 0) {
        kt::platform::MessageBoxRequest q;
        q.text = LoadString(kIdsFirmwareChanged);
        q.caption = LoadString(kIdsFirmwareChangedCaption);
        q.flags = MB_YESNO | MB_ICONQUESTION;
        q.textId = kIdsFirmwareChanged;
        // Waits for the user, so monitoring stays paused while the box is open. Yes leaves the
        // device to reconnectDevice; any other answer rereads the details.
        const int answer = kt::platform::Modal().MessageBox(q);
        if (resumeMonitoring)
            resumeMonitoring();
        if (answer == IDYES) {
            if (reconnectDevice)
                reconnectDevice();
        } else {
            ReadAll();
        }
    } else if (code >= 1 && code <= 4) {
        // Codes 1 to 4 skip the question and the rereading; monitoring just goes on.
        if (resumeMonitoring)
            resumeMonitoring();
    }
    Changed();
    return true;
}

}  // namespace kt::devicedlg
