/*
 * Fills the rows of a device information page, partly from what the device object already holds
 * and partly from answers that arrive later. Init writes the header rows by link kind and sends
 * the first requests; the handlers set up in the constructor match answers by tag. Micros take
 * three steps: the count, then a version for each micro, then its text. Poll and the status
 * handlers share m_bStatusOutstanding, which allows one status request at a time and, when a
 * failure leaves it set, ends polling. Activate reads the user text and runs again after a
 * successful write.
 */
#include "devicedlg/InfoChain.h"

#include <algorithm>

#include "comm/CommDispatcher.h"
#include "discovery/InterfaceCode.h"
#include "model/PeripheralDevice.h"
#include "model/TreeItem.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"

namespace kt::devicedlg {

using kt::platform::Format;
using kt::platform::LoadString;
using kt::wire::AnswerView;

namespace {

constexpr int kOptionSerialNumber = 57;
constexpr int kOptionCustom = 32;
constexpr std::uint16_t kConverterSeriesParm = 5;
constexpr std::uint16_t kConverterRevisionParm = 6;
// The m_nConfig value for which the headers move the series letter on by one.
constexpr std::uint8_t kConfigTamlinkSeriesShift = 5;
constexpr unsigned kIfClassWpl = 139;

std::string Label(const char* text) {
    return std::string(text) + ":";
}

// The value counts hundredths, and the second part is padded to two digits: 1205 gives 12.05 and 7
// gives 0.07.
std::string Hundredths(unsigned value) {
    return Format("%u.%02u", value / 100, value % 100);
}

}  // namespace

CDeviceInfoChain::CDeviceInfoChain(CDevice* device, std::uint32_t captionId, bool locked)
    : CDevicePageChain(device), m_nCaptionId(captionId), m_bLocked(locked) {
    On(kTagInfoSeries, [this](std::uint16_t, const std::uint8_t* r) {
        // The series in this answer counts from 0, so 2 gives C. SeriesLetter differs: it works
        // from a series that counts from 1.
        m_rows[kSeries].value = Format("%c", AnswerView(r).U8(4) + 'A');
        Changed();
    });
    On(kTagInfoRevision, [this](std::uint16_t, const std::uint8_t* r) {
        m_rows[kRevision].value = Hundredths(AnswerView(r).U16(4));
        Changed();
    });
    On(kTagInfoStatus, [this](std::uint16_t, const std::uint8_t* r) {
        m_rows[kStatus].value = TrimRight(AnswerView(r).Text(4));
        // Clearing the flag lets the next Poll ask again.
        m_bStatusOutstanding = false;
        Changed();
    });
    On(kTagInfoMicros, [this](std::uint16_t, const std::uint8_t* r) { OnMicros(r); });
    // Tags 10 to 13 stand for micros 1 to 4. Tag 11 is micro 2: its revision goes to m_microRev[1]
    // and its text is asked for under tag 15. The text is requested only after the revision is
    // stored, because the text handler writes both into the row.
    On({10, 11, 12, 13}, [this](std::uint16_t tag, const std::uint8_t* r) {
        const int micro = tag - kTagInfoMicroRev + 1;
        m_microRev[static_cast<std::size_t>(micro - 1)] = AnswerView(r).U16(4);
        SendDevice(&CCommDispatcher::ReadMicroText, 0, static_cast<std::uint16_t>(13 + micro),
                   static_cast<std::uint8_t>(micro));
    });
    // A micro whose version can't be read still gets its text request, so its row is filled all
    // the same, with both parts of the revision 0. The stored 0 also replaces a revision left from
    // an earlier read.
    OnFailure({10, 11, 12, 13}, [this](std::uint16_t tag, const std::uint8_t*) {
        const int micro = tag - kTagInfoMicroRev + 1;
        m_microRev[static_cast<std::size_t>(micro - 1)] = 0;
        SendDevice(&CCommDispatcher::ReadMicroText, 0, static_cast<std::uint16_t>(13 + micro),
                   static_cast<std::uint8_t>(micro));
    });
    // Tag 15 gives index 1 and so the row kMicro2; this needs kMicro1 to kMicro4 to stay
    // consecutive in the Row enum. A revision of 312 is passed to the format as 3 and 12.
    On({14, 15, 16, 17}, [this](std::uint16_t tag, const std::uint8_t* r) {
        const auto i = static_cast<std::size_t>(tag - kTagInfoMicroText);
        m_rows[kMicro1 + i].label = TrimRight(AnswerView(r).Text(4)) + ":";
        m_rows[kMicro1 + i].value =
            Format(LoadString(kIdsMicroRev).c_str(), m_microRev[i] / 100, m_microRev[i] % 100);
        Changed();
    });
    // Without a text the label comes from the string table, where the four micro labels must
    // follow one another from kIdsMicro1. The revision stored in the step before is still shown.
    OnFailure({14, 15, 16, 17}, [this](std::uint16_t tag, const std::uint8_t*) {
        const auto i = static_cast<std::size_t>(tag - kTagInfoMicroText);
        m_rows[kMicro1 + i].label = LoadString(kIdsMicro1 + static_cast<std::uint32_t>(i));
        m_rows[kMicro1 + i].value =
            Format(LoadString(kIdsMicroRev).c_str(), m_microRev[i] / 100, m_microRev[i] % 100);
        Changed();
    });
    On(kTagInfoCustomText, [this](std::uint16_t, const std::uint8_t* r) {
        m_strCustomText = TrimRight(AnswerView(r).Text(4));
        Changed();
    });
    On(kTagInfoCustomCode, [this](std::uint16_t, const std::uint8_t* r) {
        m_rows[kCustomCode] = {Label("Custom Code"), Format("%u", AnswerView(r).U16(4))};
        Changed();
    });
    On(kTagInfoCustomRev, [this](std::uint16_t, const std::uint8_t* r) {
        m_rows[kCustomRev] = {Label("Custom Rev"), Hundredths(AnswerView(r).U16(4))};
        Changed();
    });
    On(kTagInfoPort, [this](std::uint16_t, const std::uint8_t* r) {
        m_rows[kPort] = {Label("Port"), Format("%u", AnswerView(r).U8(4))};
        Changed();
    });
    // The serial number uses the first micro row. The two don't collide because Init asks for the
    // serial number only on link kinds 0 and 1, and for the micros only on other kinds.
    On(kTagInfoSerial, [this](std::uint16_t, const std::uint8_t* r) {
        m_rows[kMicro1] = {Label("Serial Number"), Format("%08X", AnswerView(r).U32(4))};
        Changed();
    });
    On(kTagInfoWriteUserText, [this](std::uint16_t, const std::uint8_t*) {
        // Taken by the device: read it back.
        m_bUserTextChanged = false;
        if (onUserTextWritten)
            onUserTextWritten();
        Activate();
    });
    On(kTagInfoReadUserText, [this](std::uint16_t, const std::uint8_t* r) {
        m_bUserTextVisible = true;
        m_strUserText = TrimRight(AnswerView(r).Text(4, kUserTextSize));
        Changed();
    });

    // No status request need be under way here: the flag is set so that Poll sends nothing more
    // after a failed series or revision read.
    OnFailure({kTagInfoSeries, kTagInfoRevision}, [this](std::uint16_t, const std::uint8_t* r) {
        m_bStatusOutstanding = true;
        CommError(kIdsReadError, r, true);
    });
    OnFailure(kTagInfoStatus, [this](std::uint16_t, const std::uint8_t* r) {
        // Polling stops for the life of the page either way.
        m_bStatusOutstanding = true;
        if (g_nIfClass == kIfClassWpl)
            CommError(kIdsReadError, r, true);
    });
    // The failure is reported, and the row then gets the same text as a device that lacks the
    // serial number option.
    OnFailure(kTagInfoSerial, [this](std::uint16_t, const std::uint8_t* r) {
        CommError(kIdsReadError, r, true);
        SerialNotSupported();
    });
    OnFailure(kTagInfoWriteUserText, [this](std::uint16_t, const std::uint8_t* r) {
        // Not written: say so, and the edit stays marked as changed.
        CommError(kIdsReadError, r, true);
        Changed();
    });
    // A device that doesn't answer with a user text has its row hidden, and no error is reported.
    OnFailure(kTagInfoReadUserText, [this](std::uint16_t, const std::uint8_t*) {
        m_bUserTextVisible = false;
        Changed();
    });
}

// The series counts from 1: series 2 gives B, or C with an offset of 1. The device isn't tested
// for null here or in the header methods, which are reached only through Init after its own test.
std::string CDeviceInfoChain::SeriesLetter(int offset) const {
    CDevice* d = GetDevice();
    return Format("%c", static_cast<char>('A' + d->m_nSeries - 1 + offset));
}

void CDeviceInfoChain::SerialNotSupported() {
    m_rows[kMicro1] = {Label("Serial Number"), LoadString(kIdsNotSupported)};
    Changed();
}

// Builds the title and the rows that need no request. The adapter form, chosen by caption 129, can
// add the local adapter text to the title but leaves out the custom code and revision rows.
void CDeviceInfoChain::AdapterHeader(bool adapterForm) {
    CDevice* d = GetDevice();
    std::string name = TrimRight(d->GetDeviceName().substr(0, 16));
    m_strTitle = name + "  " + d->m_strConfigText;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind == 1;
    if (adapterForm && !ethernet) {
        auto* p = dynamic_cast<CPeripheralDevice*>(d);
        if (p && p->m_bIsCommAdapter)
            m_strTitle += LoadString(kIdsLocalAdapter);
    }
    // The address word holds its first part in the highest byte, hence the shifts by 24, 16 and 8.
    // The title is trimmed first so that the gap before the bracket stays the same when the
    // configuration text is empty or ends in blanks.
    if (ethernet && d->m_pNode) {
        const std::uint32_t ip = d->m_pNode->m_NetAddress.Word();
        m_strTitle = TrimRight(m_strTitle) + Format("     (%u.%u.%u.%u)", (ip >> 24) & 0xFF,
                                                    (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    }
    m_rows[kPort] = {Label("Port"), Format("%u", d->GetPort())};
    m_rows[kSeries] = {Label("Series"), SeriesLetter(0)};
    m_rows[kRevision] = {Label("Revision"), d->FormatFirmwareRev()};
    if (!adapterForm && d->HasOption(kOptionCustom)) {
        m_rows[kCustomCode] = {Label("Custom Code"), Format("%u", d->m_nCustomCode)};
        m_rows[kCustomRev] = {Label("Custom Rev"), Hundredths(d->GetCustomRev())};
    }
}

void CDeviceInfoChain::TamlinkHeader() {
    CDevice* d = GetDevice();
    m_strTitle = TrimRight(d->GetDeviceName()) + "  " + d->m_strConfigText;
    // For config 5 the letter moves on by one, so series 1 shows as B instead of A.
    m_rows[kSeries] = {Label("Series"),
                       SeriesLetter(d->m_nConfig == kConfigTamlinkSeriesShift ? 1 : 0)};
}

// Puts the adapter type's name in the title. Configs 1 and 2 share a name, so from 3 on the offset
// into the names is the config less one: 3 gives offset 2 and 6 gives offset 5, the last of the
// six. Any other value gets the text for an unknown adapter.
void CDeviceInfoChain::AdapterTypeHeader() {
    CDevice* d = GetDevice();
    std::uint32_t id = kIdsUnknownAdapter;
    switch (d->m_nConfig) {
        case 0:
            id = kIdsAdapterType0;
            break;
        case 1:
        case 2:
            id = kIdsAdapterType0 + 1;
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            id = kIdsAdapterType0 + d->m_nConfig - 1;
            break;
        default:
            break;
    }
    m_strTitle = TrimRight(d->GetDeviceName()) + " " + LoadString(id);
    m_rows[kSeries] = {Label("Series"),
                       SeriesLetter(d->m_nConfig == kConfigTamlinkSeriesShift ? 1 : 0)};
}

// Returns true also for a link kind it has no case for; such a page has only its status label, and
// pollStatus stays false.
bool CDeviceInfoChain::Init(bool& pollStatus) {
    pollStatus = false;
    CDevice* d = GetDevice();
    if (!d || !d->m_pNode)
        return false;
    m_bStatusOutstanding = false;
    // Rows are emptied before the headers are written, so a second Init leaves no text behind in
    // rows that this link kind doesn't fill.
    m_rows = {};
    m_rows[kStatus].label = Label("Status");
    switch (d->m_nLinkKind) {
        case 0:
        case 1:
            AdapterHeader(m_nCaptionId == 129);
            if (d->HasOption(kOptionSerialNumber))
                SendDevice(&CCommDispatcher::ReadASASerial, 0, kTagInfoSerial);
            else
                SerialNotSupported();
            // Custom text is asked for only outside the adapter form, matching the custom code and
            // revision rows that AdapterHeader fills under the same condition.
            if (m_nCaptionId != 129 && d->HasOption(kOptionCustom))
                SendDevice(&CCommDispatcher::ReadProductCustomText, 0, kTagInfoCustomText);
            pollStatus = true;
            break;
        case 2:
        case 4:
        case 6:
            TamlinkHeader();
            SendDevice(&CCommDispatcher::ReadProductCustomText, 0, kTagInfoCustomText);
            SendDevice(&CCommDispatcher::ReadProductCustomCode, 0, kTagInfoCustomCode);
            SendDevice(&CCommDispatcher::ReadProductCustomRev, 0, kTagInfoCustomRev);
            SendDevice(&CCommDispatcher::ReadNumMicros, 0, kTagInfoMicros);
            pollStatus = true;
            break;
        case 3:
        case 7: {
            AdapterTypeHeader();
            auto* p = dynamic_cast<CPeripheralDevice*>(d);
            // A local adapter is asked for two port parameters directly through vexlink and not
            // through SendDevice, so the window handle and node number are passed here. Their
            // answers arrive under the series and revision tags, whose handlers set only the
            // value; the labels therefore have to be set here. Status isn't polled on this path.
            if (p && p->IsLocalAdapter()) {
                Start();
                m_rows[kSeries].label = Label("Series");
                m_rows[kRevision].label = Label("Revision");
                ::vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), 0, NodeNumber(), kTagInfoSeries,
                                                    kConverterSeriesParm);
                ::vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), 0, NodeNumber(),
                                                    kTagInfoRevision, kConverterRevisionParm);
            } else {
                SendDevice(&CCommDispatcher::ReadAdapterPortNum, 0, kTagInfoPort);
                SendDevice(&CCommDispatcher::ReadNumMicros, 0, kTagInfoMicros);
                pollStatus = true;
            }
            break;
        }
        case 5:
            TamlinkHeader();
            AdapterTypeHeader();
            SendDevice(&CCommDispatcher::ReadAdapterPortNum, 0, kTagInfoPort);
            SendDevice(&CCommDispatcher::ReadNumMicros, 0, kTagInfoMicros);
            pollStatus = true;
            break;
        default:
            break;
    }
    // The user text row stays hidden until an answer to the request from Activate shows it.
    m_bUserTextVisible = false;
    Changed();
    return true;
}

// The full count is kept for ReportedMicros while requests stop at four: a count of 6 asks for
// micros 1 to 4 under tags 10 to 13. A count of 0 sends nothing. The requests don't wait for one
// another; each micro goes on to its text by itself.
void CDeviceInfoChain::OnMicros(const std::uint8_t* record) {
    m_nReportedMicros = AnswerView(record).U8(4);
    // Tags 14 to 17 are the micro texts: a fifth micro would collide with them.
    const int count = std::min(m_nReportedMicros, kMaxMicros);
    for (int micro = 1; micro <= count; ++micro)
        SendDevice(&CCommDispatcher::ReadMicroFirmwareVersion, 0,
                   static_cast<std::uint16_t>(kTagInfoMicroRev + micro - 1),
                   static_cast<std::uint8_t>(micro));
}

// User text is read on link kinds 0, 1 and 5, and on 3 unless the config is 0. On the others the
// row is hidden without a request.
void CDeviceInfoChain::Activate() {
    CDevice* d = GetDevice();
    if (!d)
        return;
    const int link = d->m_nLinkKind;
    if (link == 0 || link == 1 || link == 5 || (link == 3 && d->m_nConfig != 0)) {
        SendDevice(&CCommDispatcher::ReadAdapterNodeName, 0, kTagInfoReadUserText);
    } else {
        m_bUserTextVisible = false;
        Changed();
    }
}

void CDeviceInfoChain::Poll() {
    CDevice* d = GetDevice();
    if (!d || !d->m_pNode || m_bStatusOutstanding || IsStopped())
        return;
    // The flag is set only when the request was really sent, so a refused send is tried again at
    // the next tick.
    if (SendDevice(&CCommDispatcher::ReadProductStatusText, 0, kTagInfoStatus))
        m_bStatusOutstanding = true;
}

// Sends exactly 16 characters: a text of 4 is followed by 12 blanks, and one of 20 loses its last
// 4. The result tells only whether the request was sent; the device's own answer comes later under
// kTagInfoWriteUserText.
bool CDeviceInfoChain::ApplyUserText(const std::string& text) {
    std::string name = text.substr(0, kUserTextSize);
    name.resize(kUserTextSize, ' ');
    return SendDevice(&CCommDispatcher::WriteAdapterNodeName, 0, kTagInfoWriteUserText,
                      reinterpret_cast<const std::uint8_t*>(name.data()));
}

}  // namespace kt::devicedlg
