// Failed requests of the exploration: by the step that failed, the chain goes
// on with a default, skips a device, or ends (with 1 after a message, or with
// 2 after the Communication Error dialog or a message).
#include "app/TextFormat.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreChain.h"
#include "discovery/ExploreInternal.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::Format;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;
using kt::wire::ErrorBlock;
namespace tag = kt::discovery::tag;

namespace {

// A links read that fails with one of these two statuses still answers the question, so
// OnLinkFailed takes them as a result: 3 stores false on the product and 4 stores true.
constexpr std::uint8_t kLinksUnsupported = 3;  // Tamlink error of a links read
constexpr std::uint8_t kLinksSupported = 4;

// Decides whose port FailureBlock puts in the error block. A tag missing from this list counts as
// a product step, so a new peripheral read must be added here or its error would carry the
// product's port.
bool isPeripheralStep(std::uint16_t t) {
    switch (t) {
        case tag::kPeriphFamilyText:
        case tag::kPeriphFamilyCode:
        case tag::kPeriphConfigText:
        case tag::kPeriphConfigCode:
        case tag::kPeriphVendor:
        case tag::kPeriphOptions:
        case tag::kPeriphNetworkInstances:
        case tag::kPeriphSeries:
        case tag::kPeriphRevision:
        case tag::kPeriphFastDownload:
        case tag::kPeriphParmCount:
        case tag::kPeriphFileCount:
        case tag::kPeriphFileDescriptor:
        case tag::kPeriphFileText:
        case tag::kPeriphGroupCount:
        case tag::kPeriphGroupDescriptor:
        case tag::kPeriphGroupText:
        case tag::kPeriphElementCount:
        case tag::kVerifyPeriphFamily:
        case tag::kVerifyPeriphConfig:
        case tag::kVerifyWho:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Shows the dialog first and ends the chain with IDCANCEL (2) after it. The chain is over when
// this returns, so a caller must not send another request afterwards.
void CExploreChain::Fatal(ErrorBlock& block, std::uint32_t messageId, std::uint32_t operationId,
                          std::uint8_t n1, std::uint8_t n2) {
    ShowCommError(block, messageId, operationId, n1, n2);
    m_bFailed = 1;
    EndFailed();
}

// Starts from the record's own error block when there is a live record and from an empty block
// otherwise, then overlays what the chain knows of the node and the port. It reads the current
// items, so it has to run before a handler removes or replaces them.
ErrorBlock CExploreChain::FailureBlock(std::uint16_t t, const std::uint8_t* record) const {
    ErrorBlock block;
    if (record && kt::wire::IsLiveRecord(record))
        block = kt::wire::FailureView(record).Block();
    // Without a current node, for instance when the very first identification fails, the address
    // and node stay as the record gave them.
    if (m_pCurrentNode) {
        const AddressRecord& address = m_pCurrentNode->GetCommAddressRecord();
        block.SetAddress(address.Word());
        block.SetAddressKind(address.Byte4());
        block.SetNode(m_pCurrentNode->m_nNodeNumber);
    }
    // The port the Communication Error dialog names.
    switch (t) {
        // These product steps name port 0 whatever port the product item holds. The other product
        // steps, kGroupText and kElementCount among them, take the port from the item.
        case tag::kFamilyCode:
        case tag::kFamilyText:
        case tag::kParmCount:
        case tag::kFileText:
        case tag::kGroupCount:
        case tag::kRevision:
            block.SetPort(0);
            break;
        default:
            // The item may already be gone by the time its request fails; 255 then stands in for
            // its port.
            if (isPeripheralStep(t))
                block.SetPort(m_pCurrentPeripheral ? m_pCurrentPeripheral->GetPort() : 255);
            else
                block.SetPort(m_pCurrentProduct ? m_pCurrentProduct->GetPort() : 255);
            break;
    }
    return block;
}

// Fills the failure handlers from four tables, by outcome: end with the dialog, go on with a
// default, drop the peripheral, or let a member function decide. A tag belongs in one table only,
// as each table registers its own handler for it.
void CExploreChain::RegisterFailures() {
    // The failures that end the exploration after the Communication Error
    // dialog: the progress text (0: it stays), the dialog's message and
    // operation, and whether it names the file and the group.
    struct FatalStep {
        std::uint16_t tag;
        std::uint32_t progress;
        std::uint32_t message;
        std::uint32_t operation;
        bool fileAndGroup;
    };
    // clang-format off
    static constexpr FatalStep kFatal[] = {
        {tag::kFamilyText,   IDS_COMM_ERROR_PRODUCT_FAMILY_TEXT, IDS_COMM_ERROR_PRODUCT_FAMILY_TEXT, IDS_READING_PRODUCT_FAMILY_TEXT, false},
        {tag::kFamilyCode,   IDS_COMM_ERROR_PRODUCT_FAMILY_CODE, IDS_COMM_ERROR_PRODUCT_FAMILY_CODE, IDS_READING_PRODUCT_FAMILY_CODE, false},
        {tag::kRevision,     0,     IDS_ERROR_READING_FIRMWARE_REV,   IDS_READING_FIRMWARE_REV, false},
        {tag::kParmCount,    IDS_COMM_ERROR_NUMBER_OF_PARAMETERS, IDS_COMM_ERROR_NUMBER_OF_PARAMETERS, IDS_READING_NUMBER_OF_PRODUCT_PARMS, false},
        {tag::kGroupCount,   IDS_ERROR_READING_NUMBER_OF_GROUPS, IDS_ERROR_READING_NUMBER_OF_GROUPS, IDS_FILE_READING_GROUP, true},
        {tag::kGroupText,    IDS_ERROR_READING_GROUP_NAME, IDS_ERROR_READING_GROUP_NAME, IDS_FILE_READING_GROUP, true},
        {tag::kElementCount, IDS_ERROR_READING_NUMBER_OF_ELEMENTS, IDS_ERROR_READING_NUMBER_OF_ELEMENTS, IDS_FILE_READING_GROUP, true},
    };
    // The product's reads whose failure leaves a default: what is reset,
    // the progress text and the next read.
    struct DefaultStep {
        std::uint16_t tag;
        void (*reset)(CExploreChain& self);
        std::uint32_t progress;
        ProductRead next;
        std::uint16_t nextTag;
    };
    // Each row lets the chain carry on as if the read had answered. A failed kVendor, for example,
    // sets the vendor code to 1 and sends the family text read, whose answer comes back under
    // kFamilyText.
    static constexpr DefaultStep kDefaults[] = {
        {tag::kVendor,     [](CExploreChain& d) { d.m_nVendorCode = 1; },
         IDS_READING_PRODUCT_FAMILY_TEXT, &CCommDispatcher::ReadProductFamilyText,   tag::kFamilyText},
        {tag::kConfigText, [](CExploreChain& d) {
                               // The reference is null once the product item has been removed from
                               // the tree, so it is tested before the fields are reset.
                               if (CProductDevice* p = d.m_pCurrentProduct) {
                                   p->m_strConfigText.clear();
                                   p->m_nConfig = 0;
                               } },
         IDS_READING_PRODUCT_SERIES, &CCommDispatcher::ReadProductSeriesNumber, tag::kSeries},
        {tag::kConfigCode, [](CExploreChain& d) {
                               if (CProductDevice* p = d.m_pCurrentProduct)
                                   p->m_nConfig = 0; },
         IDS_READING_PRODUCT_SERIES, &CCommDispatcher::ReadProductSeriesNumber, tag::kSeries},
        {tag::kCustomCode, [](CExploreChain&) {},
         IDS_READING_NUMBER_OF_PRODUCT_PARMS, &CCommDispatcher::ReadNumParms,            tag::kParmCount},
        {tag::kCustomRev,  [](CExploreChain&) {},
         IDS_READING_NUMBER_OF_PRODUCT_PARMS, &CCommDispatcher::ReadNumParms,            tag::kParmCount},
    };
    // The reads of a peripheral whose failure removes it: the operation the
    // Communication Error dialog names.
    struct SkipStep {
        std::uint16_t tag;
        std::uint32_t operation;
    };
    // A failure here costs only the one peripheral: it is removed and the exploration goes on with
    // the next port. The fast download and file count reads are absent because their failure keeps
    // the peripheral; they have their own rows in kBranches.
    static constexpr SkipStep kSkips[] = {
        {tag::kPeriphFamilyText, IDS_READING_PERIPHERAL_FAMILY_TEXT},
        {tag::kPeriphFamilyCode, IDS_READING_PERIPHERAL_FAMILY_CODE},
        {tag::kPeriphConfigText, IDS_READING_PERIPHERAL_CONFIG_TEXT},
        {tag::kPeriphConfigCode, IDS_READING_PERIPHERAL_FAMILY_CODE},
        {tag::kPeriphVendor,     IDS_READING_PERIPHERAL_VENDOR_CODE},
        {tag::kPeriphSeries,     IDS_READING_PERIPHERAL_SERIES_NUM},
        {tag::kPeriphRevision,   IDS_READING_PERIPHERAL_REVISION},
        {tag::kPeriphParmCount,  IDS_READING_PERIPHERAL_NUM_PARAMS},
    };
    // The failures that decide what comes next.
    struct Branch {
        std::initializer_list<std::uint16_t> tags;
        void (CExploreChain::*failed)(std::uint16_t tag, ErrorBlock& block, std::uint8_t status);
    };
    static const Branch kBranches[] = {
        {{tag::kWhoConnect, tag::kFinish, tag::kRemoteConnect}, &CExploreChain::OnConnectFailed},
        {{tag::kIdentify},             &CExploreChain::OnIdentifyFailed},
        {{tag::kSeries},               &CExploreChain::OnSeriesFailed},
        {{tag::kLink},                 &CExploreChain::OnLinkFailed},
        {{tag::kWriteProtect},         &CExploreChain::OnWriteProtectFailed},
        {{tag::kFileCount},            &CExploreChain::OnFileCountFailed},
        {{tag::kFileText},             &CExploreChain::OnFileTextFailed},
        {{tag::kProductFastDownload},  &CExploreChain::OnProductFastDownloadFailed},
        {{tag::kPeers},                &CExploreChain::OnPeersFailed},
        {{tag::kPeriphFastDownload},   &CExploreChain::OnPeripheralFastDownloadFailed},
        {{tag::kPeriphFileCount},      &CExploreChain::OnPeripheralFileCountFailed},
        {{tag::kVerifyProductConfig},  &CExploreChain::OnVerifyConfigFailed},
    };
    // clang-format on
    for (const FatalStep& step : kFatal) {
        // The handler runs long after this function has returned. Capturing the row by reference
        // works only because the table is static; a local table would leave the reference
        // dangling.
        OnFailure(step.tag, [this, &step](std::uint16_t t, const std::uint8_t* record) {
            ErrorBlock block = FailureBlock(t, record);
            if (step.progress)
                Progress(step.progress);
            // The group and element steps pass the file and group numbers on to the dialog, so a
            // failure in file 2, group 3 hands it 2 and 3. The other steps leave both at 0.
            if (step.fileAndGroup)
                Fatal(block, step.message, step.operation, m_nFileNumber, m_nGroupNumber);
            else
                Fatal(block, step.message, step.operation);
        });
    }
    for (const DefaultStep& step : kDefaults) {
        OnFailure(step.tag, [this, &step](std::uint16_t, const std::uint8_t*) {
            // The default has to be in place before the next request goes out, since the following
            // stages work with it as if it had been read.
            step.reset(*this);
            Progress(step.progress);
            SendToProduct(step.next, step.nextTag);
        });
    }
    for (const SkipStep& step : kSkips) {
        OnFailure(step.tag, [this, &step](std::uint16_t t, const std::uint8_t* record) {
            // The error block takes its port from the current peripheral, so it is built and shown
            // before RemoveCurrentPeripheral; in the opposite order the dialog would be given 255.
            ShowCommError(FailureBlock(t, record), IDS_ERROR_COMMUNICATING_DEVICE, step.operation);
            RemoveCurrentPeripheral();
            NextPeripheralOrDone();
        });
    }
    for (const Branch& branch : kBranches) {
        // The member pointer is copied into the handler, so the handler does not depend on the
        // table row.
        const auto failed = branch.failed;
        OnFailure(branch.tags, [this, failed](std::uint16_t t, const std::uint8_t* record) {
            ErrorBlock block = FailureBlock(t, record);
            // The status is 0 when no live record came with the failure. OnLinkFailed then sees
            // neither 3 nor 4 and treats it as a real error.
            const std::uint8_t status = record && kt::wire::IsLiveRecord(record)
                                            ? kt::wire::FailureView(record).TamlinkError()
                                            : 0;
            (this->*failed)(t, block, status);
        });
    }
}

// Any other failed read ends the exploration.
void CExploreChain::OnOtherFailure(std::uint16_t t, const std::uint8_t* record) {
    // The block is built like those of the tabled steps, so the dialog still gets the node's
    // address and the port of the product or peripheral concerned. The chain then ends with 2.
    ErrorBlock block = FailureBlock(t, record);
    Progress(IDS_APPLICATION_ERROR);
    Fatal(block, IDS_ERROR_COMMUNICATING_DEVICE, IDS_APPLICATION_ERROR);
}

// Shared by the three connecting steps. The chain ends with IDOK (1) although nothing was found,
// so a caller that needs to know must look at m_bFailed and not at the result alone.
void CExploreChain::OnConnectFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    m_bFailed = 1;
    if (EthernetActive())
        KtMessageBox("This is not a supported device.");
    else
        KtMessageBox(IDS_NODE_NOT_FOUND);
    OnOK();
}

// Ends with 1 as OnConnectFailed does, but leaves m_bFailed as it is, and shows a message only
// while Ethernet is active. For node 5 the text starts with "Node 5 - ".
void CExploreChain::OnIdentifyFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    if (EthernetActive())
        KtMessageBox(Format("Node %d - ", m_nNodeNumber) + LoadString(IDS_NODE_NOT_FOUND));
    OnOK();
}

// Uses a plain message box instead of Fatal, so the error block goes unused; the result is 2 all
// the same.
void CExploreChain::OnSeriesFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    m_bFailed = 1;
    KtMessageBox(IDS_COMM_ERROR_SERIES_NUMBER);
    EndFailed();
}

void CExploreChain::OnLinkFailed(std::uint16_t, ErrorBlock&, std::uint8_t status) {
    CProductDevice* product = m_pCurrentProduct;
    // The product is part of the condition because the answer is stored on it. If its item is
    // gone, even status 3 or 4 falls through to the failure below.
    if ((status == kLinksUnsupported || status == kLinksSupported) && product) {
        // Status 4 gives true and status 3 gives false. The chain then goes on to the custom code
        // read.
        product->SetSupportsLinks(status == kLinksSupported);
        Progress(IDS_CHECKING_CUSTOM_DRIVE);
        SendToProduct(&CCommDispatcher::ReadProductCustomCode, tag::kCustomCode);
        return;
    }
    // Any other status, 0 included, leaves the links support undecided, and the exploration ends
    // with 2.
    m_bFailed = 1;
    Progress(IDS_ERROR_DETERMINING_LINKS_SUPPORT);
    KtMessageBox(IDS_COMM_ERROR_LINKS_SUPPORT);
    EndFailed();
}

void CExploreChain::OnWriteProtectFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    // Without a product item there is nothing to lock and nothing left to build, so the chain ends
    // with 2 and no message.
    if (!m_pCurrentProduct) {
        EndFailed();
        return;
    }
    // Nothing is known of the protection: the product is kept locked, and
    // the user is told why it is.
    m_pCurrentProduct->SetWriteProtect(WriteProtectNotRead());
    // The request is filled in by hand because the text needs the node number inserted, while the
    // text's id is still passed along with it.
    kt::platform::MessageBoxRequest box;
    box.text = kt::app::FormatString(IDS_WRITE_PROTECT_NOT_READ, {m_nNodeNumber});
    box.textId = IDS_WRITE_PROTECT_NOT_READ;
    box.flags = MB_OK | MB_ICONSTOP;
    kt::platform::Modal().MessageBox(box);
    // Takes up the chain where a successful read would have gone on, once the user has closed the
    // message. Without this call no request would be pending and the chain would stand still.
    AfterWriteProtect();
}

// On a direct Tamlink link a missing file count is tolerated without a message: the files are
// skipped and the chain moves on to the adapter. On other links it is fatal.
void CExploreChain::OnFileCountFailed(std::uint16_t, ErrorBlock& block, std::uint8_t) {
    CProductDevice* product = m_pCurrentProduct;
    if (product && product->m_nLinkKind == kLinkTamlinkDirect) {
        // Marks the file stage as dealt with and clears the file and group counters, so nothing
        // left from it is carried into the adapter stage.
        m_bFileStage = 1;
        m_nFileNumber = m_nGroupNumber = m_nFileCount = m_nGroupCount = 0;
        SendWho(m_nStation, tag::kAdapterIdentity);
        return;
    }
    Progress(IDS_ERROR_READING_NUMBER_OF_FILES);
    Fatal(block, IDS_ERROR_READING_NUMBER_OF_FILES, IDS_READING_NUMBER_OF_PRODUCT_FILES);
}

// Differs from OnFileCountFailed in that the user sees the dialog whatever the link, and that a
// remote Tamlink link can go on as well as a direct one.
void CExploreChain::OnFileTextFailed(std::uint16_t, ErrorBlock& block, std::uint8_t) {
    CProductDevice* product = m_pCurrentProduct;
    Progress(IDS_ERROR_READING_FILE_NAME);
    ShowCommError(block, IDS_ERROR_READING_FILE_NAME, IDS_READING_PRODUCT_FILE_TEXT, m_nFileNumber);
    if (product && (product->m_nLinkKind == kLinkTamlinkDirect ||
                    product->m_nLinkKind == kLinkTamlinkRemote)) {
        m_bFileStage = 1;
        m_nFileNumber = m_nGroupNumber = m_nFileCount = m_nGroupCount = 0;
        // Both ways ask for the adapter's identity under the same tag, so the same stage handles
        // the answer. A direct link asks the station itself, while a remote one sends the request
        // along the node's route with the exploration's communication address.
        if (product->m_nLinkKind == kLinkTamlinkDirect)
            SendWho(m_nStation, tag::kAdapterIdentity);
        else
            g_CommDispatcher.RequestRemoteID(GetSafeHwnd(), 0, NodeStation(), NodeRoute(),
                                             m_CommAddress.data(), tag::kAdapterIdentity);
        return;
    }
    // Fatal is not used here because the dialog has already been shown above and would appear a
    // second time.
    m_bFailed = 1;
    EndFailed();
}

// Both download flags are switched off, which leaves the product usable without them, and the
// chain goes on to the peers. The peripheral counterpart does the same but shows no dialog.
void CExploreChain::OnProductFastDownloadFailed(std::uint16_t, ErrorBlock& block, std::uint8_t) {
    if (CProductDevice* product = m_pCurrentProduct) {
        product->m_bBlockDownload = 0;
        product->m_bRunStateCheck = 0;
    }
    ShowCommError(block, IDS_ERROR_COMMUNICATING_DEVICE, IDS_APPLICATION_ERROR);
    Progress(IDS_READING_ADAPTER_PEERS);
    SendToProduct(&CCommDispatcher::ReadAdapterPeers, tag::kPeers);
}

// Without the peers mask no port is known to hold a peripheral, so the chain finishes through Done
// with what it has built so far. No message appears and m_bFailed stays untouched.
void CExploreChain::OnPeersFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    Done();
}

// The peripheral is kept with both flags off, and its parameter count is read next, so this
// failure does not cost the device as the steps in kSkips do.
void CExploreChain::OnPeripheralFastDownloadFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    if (m_pCurrentPeripheral) {
        m_pCurrentPeripheral->m_bBlockDownload = 0;
        m_pCurrentPeripheral->m_bRunStateCheck = 0;
    }
    Progress(IDS_READING_PERIPHERAL_NUM_PARAMS);
    SendToDevice(&CCommDispatcher::ReadNumParms, tag::kPeriphParmCount);
}

// The peripheral stays in place without its files; only the rest of its reading is given up before
// the next port is tried.
void CExploreChain::OnPeripheralFileCountFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    NextPeripheralOrDone();
}

// Ends with 2, the same result as a product that did not match. The message appears only if the
// product item still exists and has a nonzero configuration code.
void CExploreChain::OnVerifyConfigFailed(std::uint16_t, ErrorBlock&, std::uint8_t) {
    // A verification whose last read failed has not verified anything.
    if (m_pCurrentProduct && m_pCurrentProduct->m_nConfig != 0)
        KtMessageBox(IDS_VERIFY_ERROR);
    m_bFailed = 1;
    EndFailed();
}
