// The devices around the product: on the newer interface the peripherals on
// the ports the communication adapter reports, on the older bus the one
// adapter (or the local serial converter) through which the node is reached.
#include "app/TextFormat.h"
#include "comm/AnswerRecord.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreChain.h"
#include "discovery/ExploreInternal.h"
#include "model/LocalConverter.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;
namespace tag = kt::discovery::tag;
using kt::discovery::kDeviceTextLength;
using kt::discovery::TrimRight;

namespace {
// Ports 1 to 6 are searched for peripherals; StartNextPeripheral steps past port 0 before its
// first test.
constexpr std::uint8_t kMaxPeripheralPort = 6;
// The local converter is never asked for a port number; OnAdapterParmCount gives it this one.
constexpr std::uint8_t kConverterPort = 100;
constexpr int kNetworkInstancesBit = 11;
constexpr std::uint32_t kAdapterMismatchText = IDS_ADAPTER_NOT_IDENTIFIED;
}  // namespace

// Runs once the product has been read, and chooses by link kind how its surroundings are found.
// The Wpl kinds ask the product for its peers and then walk the ports; the Tamlink kinds identify
// the one adapter; any other kind has nothing to look for and is done.
void CExploreChain::StartAdapterStage() {
    const HWND wnd = GetSafeHwnd();
    switch (m_nLinkKind) {
        case kLinkWplLocal:
        case kLinkWplRemote:
            // m_bFastUpload comes from the option bits read in OnProductOptions. With it set, the
            // peers are requested one step later, by OnProductFastDownload.
            if (m_pCurrentProduct && m_pCurrentProduct->m_bFastUpload) {
                Progress(IDS_READING_PERIPHERAL_FAST_DOWNLOAD);
                Send(&CCommDispatcher::ReadFastDownLoadSupport, To(ProductRoute()), 0,
                     tag::kProductFastDownload);
            } else {
                Progress(IDS_READING_ADAPTER_PEERS);
                Send(&CCommDispatcher::ReadAdapterPeers, To(ProductRoute()), 0, tag::kPeers);
            }
            return;
        case kLinkTamlinkDirect:
        case kLinkTamlinkAdapter:
            SendWho(m_nStation, tag::kAdapterIdentity);
            return;
        case kLinkTamlinkRemote:
            // A remote node is identified by a different request, whose answer has its own layout.
            // Both answers arrive under the same tag, and CreateAdapterDevice tells them apart by
            // the link kind.
            g_CommDispatcher.RequestRemoteID(wnd, 0, NodeStation(), NodeRoute(),
                                             m_CommAddress.data(), tag::kAdapterIdentity);
            return;
        default:
            Done();
            return;
    }
}

// ---- Peripherals on the newer interface ----

bool CExploreChain::CreatePeripheral(std::uint8_t port) {
    // Makes the device for one port and puts it under the current node. It becomes the current
    // peripheral, and m_PeripheralRoute and m_nLinkKind are switched to it, so the reads that
    // follow depend on this having run.
    auto* periph = new CPeripheralDevice;
    m_pCurrentPeripheral = periph;
    periph->m_nNodeNumber = m_nNodeNumber;
    periph->SetPort(port);
    periph->m_nAdapterPort = port;
    // Over the serial network or Ethernet the route's last part is 1, otherwise 0: port 3 gives
    // (3, 1, 1) over Ethernet and (3, 1, 0) over a direct serial connection.
    const bool remote =
        m_nConnectionKind == kConnSerialNetwork || m_nConnectionKind == kConnEthernet;
    m_PeripheralRoute = AddressRecord(port, 1, remote ? 1 : 0);
    periph->SetRoute(m_PeripheralRoute);
    periph->m_nLinkKind = remote ? kLinkWplRemote : kLinkWplLocal;
    // The chain's own link kind follows the peripheral, because OnPeripheralOptions and the file
    // stage decide by m_nLinkKind.
    m_nLinkKind = periph->m_nLinkKind;
    periph->m_pNode = m_pCurrentNode;
    if (m_pCurrentNode)
        periph->SetAdapterRoute(m_pCurrentNode->m_Address.m_Route);
    // OnPeers stores m_nAdapterPort before the walk begins, so the peripheral through which the
    // communication runs is recognised here, and the node and the product learn its port.
    if (port == m_nAdapterPort) {
        periph->m_bIsCommAdapter = 1;
        if (m_pCurrentNode)
            m_pCurrentNode->m_nAdapterPort = port;
        if (m_pCurrentProduct)
            m_pCurrentProduct->SetAdapterRoute(AddressRecord(port, 1, 0));
    }
    // On failure the device still belongs to this method, which must delete it and clear the
    // pointer; after success it must not be deleted here.
    if (!InsertItem(m_pCurrentNode, periph, 0)) {
        // Nothing more is read for a peripheral the tree did not take.
        delete periph;
        m_pCurrentPeripheral = nullptr;
        return false;
    }
    return true;
}

// Looks for the next port that is set in the peers mask and sends the first read for it. The
// search resumes after m_nCurrentPort: with mask 0x0012, starting from 0, the calls pick port 1,
// then port 4, and the third one runs through port 6 and returns false.
bool CExploreChain::StartNextPeripheral() {
    while (m_nCurrentPort < kMaxPeripheralPort) {
        ++m_nCurrentPort;
        if (!(m_nPeersMask & (1u << m_nCurrentPort)))
            continue;
        // A port whose device the tree refuses is passed over, and the loop tries the next one.
        if (!CreatePeripheral(m_nCurrentPort))
            continue;
        m_bPeripheralStage = true;
        // Cleared for each new peripheral, since the one before may have left it set after its
        // files.
        m_bPeripheralFiles = false;
        ProgressText(
            kt::app::FormatString(IDS_READING_PERIPHERAL_FAMILY_TEXT_PORT, {m_nCurrentPort}));
        Send(&CCommDispatcher::ReadProductFamilyText, To(DeviceRoute()), 0, tag::kPeriphFamilyText);
        return true;
    }
    return false;
}

// The common way on when a peripheral is finished or abandoned; it either sends the next request
// or ends the exploration, so callers must not send anything after it.
void CExploreChain::NextPeripheralOrDone() {
    if (!StartNextPeripheral())
        Done();
}

// The pointers to the removed peripheral and to its file and group are dropped with it. A
// peripheral read answered afterwards finds no current peripheral and moves the chain to the next
// port.
void CExploreChain::RemoveCurrentPeripheral() {
    RemovePeripheral(m_nNodeNumber, m_nCurrentPort);
    m_pCurrentPeripheral = nullptr;
    m_pCurrentFile = nullptr;
    m_pCurrentGroup = nullptr;
}

// ---- The peripherals' reads ----

void CExploreChain::SendToDevice(ProductRead read, std::uint16_t next) {
    Send(read, To(DeviceRoute()), 0, next);
}

// Ties each answer tag to its handler. For one peripheral the order is family text and code,
// configuration text and code, vendor, options, network instances where offered, series, revision,
// fast download where offered, parameter count, and then the files if it has them.
void CExploreChain::RegisterPeripheralSteps() {
    // The adapter's reads of the product, before any peripheral exists.
    On(tag::kProductFastDownload, [this](std::uint16_t, const std::uint8_t* record) {
        OnProductFastDownload(Answer(record));
    });
    On(tag::kPeers, [this](std::uint16_t, const std::uint8_t* record) { OnPeers(Answer(record)); });

    // The reads of the current peripheral that store one value, show the
    // next step's text (0: the text stays) and ask for the next value.
    struct Step {
        std::uint16_t tag;
        // A plain function pointer keeps the table constexpr, so the lambdas stored in it cannot
        // capture and get the device as a parameter.
        void (*store)(CPeripheralDevice& p, const Answer& a);
        std::uint32_t progress;
        ProductRead next;
        std::uint16_t nextTag;
    };
    // clang-format off
    static constexpr Step kSteps[] = {
        {tag::kPeriphFamilyCode,       [](CPeripheralDevice& p, const Answer& a) {
                                           p.m_nFamily = a.U8(4); },
         IDS_READING_PERIPHERAL_CONFIG_TEXT, &CCommDispatcher::ReadProductConfigText,   tag::kPeriphConfigText},
        {tag::kPeriphConfigCode,       [](CPeripheralDevice& p, const Answer& a) {
                                           p.m_nConfig = a.U8(4); },
         IDS_READING_PERIPHERAL_VENDOR_CODE, &CCommDispatcher::ReadProductVendorCode,   tag::kPeriphVendor},
        {tag::kPeriphVendor,           [](CPeripheralDevice& p, const Answer& a) {
                                           p.m_nBrand = a.U8(4); },
         IDS_READING_PERIPHERAL_OPTIONS, &CCommDispatcher::ReadProductOptions,      tag::kPeriphOptions},
        {tag::kPeriphNetworkInstances, [](CPeripheralDevice&, const Answer&) {},
         0,     &CCommDispatcher::ReadProductSeriesNumber, tag::kPeriphSeries},
        {tag::kPeriphFastDownload,     [](CPeripheralDevice& p, const Answer& a) {
                                           // Two flags in one word: a value of 2 sets only the
                                           // block download, 1 only the run state check, and 3
                                           // both.
                                           const std::uint32_t w = a.U32(4);
                                           p.m_bBlockDownload = (w & 2) ? 1 : 0;
                                           p.m_bRunStateCheck = (w & 1) ? 1 : 0; },
         IDS_READING_PERIPHERAL_NUM_PARAMS, &CCommDispatcher::ReadNumParms,            tag::kPeriphParmCount},
    };
    // The reads whose answer decides what comes next.
    struct Branch {
        std::uint16_t tag;
        void (CExploreChain::*read)(CPeripheralDevice& p, const Answer& a);
    };
    static constexpr Branch kBranches[] = {
        {tag::kPeriphFamilyText, &CExploreChain::OnPeripheralFamilyText},
        {tag::kPeriphConfigText, &CExploreChain::OnPeripheralConfigText},
        {tag::kPeriphOptions,    &CExploreChain::OnPeripheralOptions},
        {tag::kPeriphSeries,     &CExploreChain::OnPeripheralSeries},
        {tag::kPeriphRevision,   &CExploreChain::OnPeripheralRevision},
        {tag::kPeriphParmCount,  &CExploreChain::OnPeripheralParmCount},
        {tag::kPeriphFileCount,  &CExploreChain::OnPeripheralFileCount},
    };
    // clang-format on
    // Without a current peripheral the chain goes on with the next one.
    auto peripheral = [this]() -> CPeripheralDevice* {
        // When this returns null it has already sent the chain on, so the handler must return
        // without another request; two requests would then be under way at once.
        CPeripheralDevice* p = m_pCurrentPeripheral;
        if (!p)
            NextPeripheralOrDone();
        return p;
    };
    for (const Step& step : kSteps) {
        // The handler keeps a reference to the table row and runs long after this method has
        // returned. That works because the table is static; a local table would leave the
        // reference dangling.
        On(step.tag, [this, &step, peripheral](std::uint16_t, const std::uint8_t* record) {
            CPeripheralDevice* p = peripheral();
            if (!p)
                return;
            // The value is stored before the next request goes out, because later steps decide by
            // what earlier ones stored.
            step.store(*p, Answer(record));
            if (step.progress)
                Progress(step.progress);
            SendToDevice(step.next, step.nextTag);
        });
    }
    for (const Branch& branch : kBranches) {
        On(branch.tag, [this, &branch, peripheral](std::uint16_t, const std::uint8_t* record) {
            if (CPeripheralDevice* p = peripheral())
                (this->*branch.read)(*p, Answer(record));
        });
    }
}

// The two flags have the same bit layout as for a peripheral. A missing product only skips the
// storing: the peers are requested either way, so that the walk over the ports still takes place.
void CExploreChain::OnProductFastDownload(const Answer& a) {
    if (m_pCurrentProduct) {
        const std::uint32_t w = a.U32(4);
        m_pCurrentProduct->m_bBlockDownload = (w & 2) ? 1 : 0;
        m_pCurrentProduct->m_bRunStateCheck = (w & 1) ? 1 : 0;
    }
    Progress(IDS_READING_ADAPTER_PEERS);
    Send(&CCommDispatcher::ReadAdapterPeers, To(ProductRoute()), 0, tag::kPeers);
}

// Takes the adapter's port from bytes 4 and 5 and the peers mask from bytes 6 and 7. For example,
// a port of 5 with mask 0x002A explores ports 1, 3 and 5, and marks the one on port 5 as the
// communication adapter.
void CExploreChain::OnPeers(const Answer& a) {
    m_nAdapterPort = a.U16(4);
    if (EthernetActive() && m_pCurrentNode)
        m_pCurrentNode->SetRoutePort(static_cast<std::uint8_t>(m_nAdapterPort));
    // Rewinds the walk; a position left over from an earlier one would hide the lower ports.
    m_nCurrentPort = 0;
    m_nPeersMask = a.U16(6);
    NextPeripheralOrDone();
}

// The name is cut at 16 characters and loses its trailing blanks before it is stored, and the same
// text then replaces the label in the tree.
void CExploreChain::OnPeripheralFamilyText(CPeripheralDevice& p, const Answer& a) {
    p.m_strDeviceName = TrimRight(a.Text(4, kDeviceTextLength));
    RelabelItem(m_nNodeNumber, m_nCurrentPort, 2, p.m_strDeviceName);
    Progress(IDS_READING_PERIPHERAL_FAMILY_CODE);
    SendToDevice(&CCommDispatcher::ReadProductFamilyCode, tag::kPeriphFamilyCode);
}

void CExploreChain::OnPeripheralConfigText(CPeripheralDevice& p, const Answer& a) {
    p.m_strConfigText = TrimRight(a.Text(4, kDeviceTextLength));
    // The configuration text goes behind the name set by OnPeripheralFamilyText; blanks at the end
    // of the label are trimmed so that a single one separates the two.
    AppendToLabel(&p, p.m_strConfigText, true);
    Progress(IDS_READING_PERIPHERAL_FAMILY_CODE);
    SendToDevice(&CCommDispatcher::ReadProductConfigCode, tag::kPeriphConfigCode);
}

// Copies the option bits that later steps ask about into flags: boot mode is tested in
// OnPeripheralSeries, fast upload in OnPeripheralRevision and parameter files in
// OnPeripheralParmCount.
void CExploreChain::OnPeripheralOptions(CPeripheralDevice& p, const Answer& a) {
    p.SetOptions(a.U32(4), a.U32(8));
    p.m_bFastUpload = p.HasOption(option::kFastUpload) ? 1 : 0;
    p.m_bParmFiles = p.HasOption(option::kParmFiles) ? 1 : 0;
    p.m_bDetailsOption = p.HasOption(option::kDetails) ? 1 : 0;
    p.m_bBootMode = p.HasOption(option::kBootMode) ? 1 : 0;
    Progress(IDS_READING_PERIPHERAL_SERIES_NUM);
    // The extra read is made only on a remote link and only if the option bit is set. Its answer
    // is not stored; its table row simply goes on to the series, so both ways meet there.
    if (m_nLinkKind == kLinkWplRemote && p.HasOption(kNetworkInstancesBit))
        SendToDevice(&CCommDispatcher::ReadPeriphNetworkInstances, tag::kPeriphNetworkInstances);
    else
        SendToDevice(&CCommDispatcher::ReadProductSeriesNumber, tag::kPeriphSeries);
}

void CExploreChain::OnPeripheralSeries(CPeripheralDevice& p, const Answer& a) {
    p.m_nSeries = a.U8(4);
    Progress(IDS_READING_PERIPHERAL_REVISION);
    // A peripheral in boot mode is read no further. Cancel fails the whole exploration, while OK
    // relabels the item and continues with the next port; for the product, OK ends the exploration
    // instead.
    if (p.m_bBootMode) {
        const int answer =
            KtMessageBox(LoadString(IDS_BOOT_MODE_LIMITED), MB_OKCANCEL | MB_ICONEXCLAMATION,
                         kt::app::FormatString(IDS_NODE_AND_PORT, {m_nNodeNumber, m_nCurrentPort}));
        if (answer == IDCANCEL) {
            EndFailed();
            return;
        }
        RelabelItem(m_nNodeNumber, m_nCurrentPort, 5, {});
        NextPeripheralOrDone();
        return;
    }
    SendToDevice(&CCommDispatcher::ReadProductRevision, tag::kPeriphRevision);
}

void CExploreChain::OnPeripheralRevision(CPeripheralDevice& p, const Answer& a) {
    p.SetFirmwareRev(a.U8(4), a.U8(5));
    // Only a device with fast upload is asked about fast download; for the others both flags keep
    // the values they had.
    if (p.m_bFastUpload) {
        Progress(IDS_READING_PERIPHERAL_FAST_DOWNLOAD_SUPPORT);
        SendToDevice(&CCommDispatcher::ReadFastDownLoadSupport, tag::kPeriphFastDownload);
    } else {
        Progress(IDS_READING_PERIPHERAL_NUM_PARAMS);
        SendToDevice(&CCommDispatcher::ReadNumParms, tag::kPeriphParmCount);
    }
}

// The records and the display order are made for the same count. Without the parameter files
// option the peripheral is finished here.
void CExploreChain::OnPeripheralParmCount(CPeripheralDevice& p, const Answer& a) {
    const std::uint16_t count = a.U16(4);
    p.m_Parms.CreateRecords(count, kRecordPeripheral);
    p.InitDisplayOrder(count);
    if (p.m_bParmFiles)
        SendToDevice(&CCommDispatcher::ReadNumFiles, tag::kPeriphFileCount);
    else
        NextPeripheralOrDone();
}

void CExploreChain::OnPeripheralFileCount(CPeripheralDevice&, const Answer& a) {
    // Files are numbered from 1. A count of 0 finishes this peripheral without entering the file
    // stage.
    m_nFileNumber = 1;
    m_nFileCount = a.U8(4);
    if (m_nFileCount > 0) {
        // The file stage is shared with the product, so it has to be marked as the peripheral's
        // before the first request; OnProductFileCount clears the same flag for the product.
        m_bPeripheralFiles = true;
        RequestFileText();
    } else {
        NextPeripheralOrDone();
    }
}

// ---- The adapter on the older bus ----

bool CExploreChain::IsConverter() const {
    return m_pAdapter && m_pAdapter->m_nLinkKind == kLinkLocalConverter &&
           m_pAdapter->IsLocalAdapter();
}

// The adapter's identity; the layout is the one of the request that was
// sent: Who on link kinds 2 and 6, the remote identify on link kind 4.
bool CExploreChain::CreateAdapterDevice(const Answer& a) {
    // Decided before m_nLinkKind is overwritten with the adapter's own kind further down.
    const bool whoLayout = m_nLinkKind != kLinkTamlinkRemote;
    // A Who answer must come from the station that was asked and carry family 0. With m_nStation
    // 3, an answer with 3 in byte 4 and 0 in byte 7 is taken; one with 4 in byte 4 is refused, and
    // nothing has been changed by then.
    if (whoLayout && (a.U8(4) != m_nStation || a.U8(7) != 0))
        return false;
    auto adapter = std::make_unique<CPeripheralDevice>();
    adapter->m_nNodeNumber = m_nNodeNumber;
    adapter->m_bIsCommAdapter = 1;
    adapter->m_pNode = m_pCurrentNode;
    if (whoLayout) {
        adapter->m_nAdapterAddress = a.U8(5);
        adapter->m_nFamily = a.U8(7);
        adapter->m_nConfig = a.U8(8);
        adapter->m_nBrand = a.U8(9);
        // In this layout the configuration byte alone decides: 5 makes an adapter with parameters
        // of its own, any other value the local converter.
        adapter->m_nLinkKind = adapter->m_nConfig == 5 ? kLinkAdapterParms : kLinkLocalConverter;
        adapter->m_strDeviceName = TrimRight(a.Text(27, kDeviceTextLength));
    } else {
        adapter->m_nAdapterAddress = a.U8(4);
        adapter->m_nFamily = a.U8(41);
        adapter->m_nConfig = a.U8(42);
        adapter->m_nBrand = a.U8(40);
        adapter->m_nLinkKind = kLinkAdapterRemote;
        adapter->m_strDeviceName = TrimRight(a.Text(23, kDeviceTextLength));
    }
    // From here on the chain works with the adapter's link kind instead of the node's.
    m_nLinkKind = adapter->m_nLinkKind;
    // The adapter stays here, outside the tree, until all its values have been read; InsertAdapter
    // moves it over.
    m_pAdapter = std::move(adapter);
    m_pCurrentPeripheral = m_pAdapter.get();
    return true;
}

// Hands the finished adapter from m_pAdapter to the tree. The release comes first, so a refused
// adapter has to be deleted by hand, and m_pCurrentPeripheral is set only after success so that it
// never points at the deleted one.
bool CExploreChain::InsertAdapter() {
    CPeripheralDevice* adapter = m_pAdapter.release();
    m_pCurrentPeripheral = nullptr;
    if (!InsertItem(m_pCurrentNode, adapter, 0)) {
        delete adapter;
        return false;
    }
    m_pCurrentPeripheral = adapter;
    return true;
}

void CExploreChain::RegisterAdapterSteps() {
    On(tag::kAdapterIdentity,
       [this](std::uint16_t, const std::uint8_t* record) { OnAdapterIdentity(Answer(record)); });
    // The reads of the adapter once it exists, in the order they run.
    struct Step {
        std::uint16_t tag;
        void (CExploreChain::*read)(CPeripheralDevice& adapter, const Answer& a);
    };
    // clang-format off
    static constexpr Step kSteps[] = {
        {tag::kAdapterFirmware,  &CExploreChain::OnAdapterFirmware},
        {tag::kAdapterSeries,    &CExploreChain::OnAdapterSeries},
        {tag::kAdapterParmCount, &CExploreChain::OnAdapterParmCount},
        {tag::kAdapterPort,      &CExploreChain::OnAdapterPort},
    };
    // clang-format on
    for (const Step& step : kSteps) {
        const auto read = step.read;
        On(step.tag, [this, read](std::uint16_t, const std::uint8_t* record) {
            // These reads need the adapter made by OnAdapterIdentity; an answer that arrives
            // without one fails the exploration.
            if (CPeripheralDevice* adapter = m_pAdapter.get())
                (this->*read)(*adapter, Answer(record));
            else
                EndFailed();
        });
    }
}

void CExploreChain::OnAdapterIdentity(const Answer& a) {
    const HWND wnd = GetSafeHwnd();
    if (!CreateAdapterDevice(a)) {
        // Not the adapter this node is reached through: the node stays as
        // far as it was read, and the user is told why its adapter is
        // missing.
        KtMessageBox(kt::app::FormatString(kAdapterMismatchText, {m_nNodeNumber, a.U8(4), a.U8(7)}),
                     MB_OK | MB_ICONEXCLAMATION);
        Done();
        return;
    }
    Progress(IDS_READING_ADAPTER_MICRO_FRN);
    // The converter is read through the vexlink call, the other adapters through the product's
    // route. Both answers carry the same tag, so the next step need not know which was used. A
    // request the vexlink call refuses will bring no answer, so the exploration must end at once.
    if (IsConverter()) {
        if (!vexlink::ReadAdapterPortParmValue(wnd, 0, m_nNodeNumber, tag::kAdapterFirmware, 6))
            EndFailed();
    } else {
        Send(&CCommDispatcher::ReadMicroFirmwareVersion, To(ProductRoute()), 0,
             tag::kAdapterFirmware, 1);
    }
}

void CExploreChain::OnAdapterFirmware(CPeripheralDevice& adapter, const Answer& a) {
    adapter.m_nFirmwareNumber = a.U16(4);
    Progress(IDS_READING_ADAPTER_SERIES_NUMBER);
    if (IsConverter()) {
        if (!vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), 0, m_nNodeNumber, tag::kAdapterSeries,
                                               5))
            EndFailed();
    } else {
        SendToProduct(&CCommDispatcher::ReadProductSeriesNumber, tag::kAdapterSeries);
    }
}

// After the series the two kinds part: a bus adapter is asked for its parameter count, while the
// converter gets an answer record built on the spot, laid out like a received one with the count
// at byte 4, so that OnAdapterParmCount serves both.
void CExploreChain::OnAdapterSeries(CPeripheralDevice& adapter, const Answer& a) {
    adapter.m_nSeries = a.U8(4);
    Progress(IDS_READING_NUMBER_OF_ADAPTER_PARMS);
    if (IsConverter()) {
        // The converter's count is built in: the answer is made here and
        // delivered at once; the window procedure takes the record over.
        kt::comm::AnswerRecord record(vexlink::AllocMsgBuffer());
        kt::wire::SetRecordUserValue(record.Get(), 0);
        kt::wire::PutU16(record.Get() + 4, static_cast<std::uint16_t>(kLocalConverterParmCount));
        // The handler runs inside this call: it moves the adapter out of m_pAdapter and ends the
        // dialog before control returns. Nothing after it may use the adapter or send another
        // request.
        kt::platform::SendMessage(GetSafeHwnd(), WM_COMM_ANSWER, tag::kAdapterParmCount,
                                  kt::wire::ToLParam(record.Release()));
    } else {
        SendToProduct(&CCommDispatcher::ReadNumParms, tag::kAdapterParmCount);
    }
}

// For the converter this is the last step, since its port is fixed: the node is marked explored
// and the dialog ends. The other adapters still need their port number.
void CExploreChain::OnAdapterParmCount(CPeripheralDevice& adapter, const Answer& a) {
    const std::uint16_t count = a.U16(4);
    if (IsConverter()) {
        adapter.m_Parms.CreateRecords(count, kRecordLocalConverter);
        adapter.InitDisplayOrder(count);
        adapter.SetPort(kConverterPort);
        adapter.m_nAdapterPort = kConverterPort;
        if (m_pCurrentNode)
            m_pCurrentNode->m_nAdapterPort = kConverterPort;
        // Comes after all the adapter's values are set, because a refused insertion deletes the
        // object behind the reference.
        InsertAdapter();
        if (m_pCurrentNode)
            m_pCurrentNode->m_bExplored = 1;
        OnOK();
        return;
    }
    // Only an adapter with parameters of its own, which means configuration 5 in the Who layout,
    // gets that record kind; the rest are given peripheral records.
    const bool ownParms = adapter.m_nLinkKind == kLinkAdapterParms;
    adapter.m_Parms.CreateRecords(count, ownParms ? kRecordAdapterParms : kRecordPeripheral);
    adapter.InitDisplayOrder(count);
    Progress(ownParms ? IDS_READING_RS1_PORT_NUM : IDS_READING_ADAPTER_PORT_NUM);
    SendToProduct(&CCommDispatcher::ReadAdapterPortNum, tag::kAdapterPort);
}

void CExploreChain::OnAdapterPort(CPeripheralDevice& adapter, const Answer& a) {
    const std::uint8_t port = a.U8(4);
    adapter.SetPort(port);
    adapter.m_nAdapterPort = port;
    if (m_pCurrentNode)
        m_pCurrentNode->m_nAdapterPort = port;
    // The reference must not be used after this line, as the tree may have refused the adapter and
    // it would then be deleted.
    InsertAdapter();
    Done();
}
