// Failed requests of the exploration: by the step that failed, the chain goes
// on with a default, skips a device, or ends (with 1 after a message, or with
// 2 after the Communication Error dialog or a message).
#include "app/TextFormat.h"
#include "comm/CommDispatcher.h"
#include "comm/CommErrorDlg.h"
#include "discovery/ExploreDlg.h"
#include "discovery/ExploreInternal.h"
#include "frame/ArvntDoc.h"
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

constexpr std::uint8_t kLinksUnsupported = 3;  // Tamlink error of a links read
constexpr std::uint8_t kLinksSupported = 4;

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

// The operation text of a failed identity step of a peripheral.
std::uint32_t peripheralOperation(std::uint16_t t) {
    switch (t) {
        case tag::kPeriphFamilyText:
            return 40296;
        case tag::kPeriphFamilyCode:
        case tag::kPeriphConfigCode:
            return 40123;
        case tag::kPeriphConfigText:
            return 40124;
        case tag::kPeriphVendor:
            return 40125;
        case tag::kPeriphSeries:
            return 40127;
        case tag::kPeriphRevision:
            return 40128;
        case tag::kPeriphParmCount:
            return 40129;
        default:
            return 0;
    }
}

}  // namespace

void CExploreDlg::ShowCommError(const ErrorBlock& block, std::uint32_t messageId,
                                std::uint32_t operationId, std::uint8_t n1, std::uint8_t n2) {
    CCommErrorDlg dlg(block, messageId, operationId, n1, n2,
                      m_pView ? m_pView->Widget() : GetParentWidget());
    kt::platform::Modal().RunModal(dlg);
}

void CExploreDlg::Fatal(ErrorBlock& block, std::uint32_t messageId, std::uint32_t operationId,
                        std::uint8_t n1, std::uint8_t n2) {
    ShowCommError(block, messageId, operationId, n1, n2);
    m_bFailed = 1;
    EndFailed();
}

void CExploreDlg::OnOtherFailure(std::uint16_t t, const std::uint8_t* record) {
    ErrorBlock block;
    std::uint8_t shortStatus = 0;
    if (record && kt::wire::IsLiveRecord(record)) {
        const kt::wire::FailureView failure(record);
        block = failure.Block();
        shortStatus = failure.TamlinkError();
    }
    if (m_pCurrentNode) {
        const AddressRecord& address = m_pCurrentNode->GetCommAddressRecord();
        block.SetAddress(address.Word());
        block.SetAddressKind(address.Byte4());
        block.SetNode(m_pCurrentNode->m_nNodeNumber);
    }
    if (HasEnded())
        return;

    // The port the Communication Error dialog names.
    switch (t) {
        case tag::kFamilyCode:
        case tag::kFamilyText:
        case tag::kParmCount:
        case tag::kFileText:
        case tag::kGroupCount:
        case tag::kRevision:
            block.SetPort(0);
            break;
        default:
            if (isPeripheralStep(t))
                block.SetPort(m_pCurrentPeripheral ? m_pCurrentPeripheral->GetPort() : 255);
            else
                block.SetPort(m_pCurrentProduct ? m_pCurrentProduct->GetPort() : 255);
            break;
    }

    const HWND wnd = GetSafeHwnd();
    CProductDevice* product = m_pCurrentProduct;
    auto sendProduct = [&](auto service, std::uint16_t next) {
        (g_CommDispatcher.*service)(wnd, 0, NodeStation(), ProductRoute(), NodeRoute(),
                                    m_CommAddress.data(), m_nLinkKind, next);
    };
    switch (t) {
        case tag::kWhoConnect:
        case tag::kFinish:
        case tag::kRemoteConnect:
            m_bFailed = 1;
            if (EthernetActive())
                KtMessageBox("This is not a supported device.");
            else
                KtMessageBox(40130);
            OnOK();
            return;
        case tag::kIdentify:
            if (EthernetActive())
                KtMessageBox(Format("Node %d - ", m_nNodeNumber) + LoadString(40130));
            OnOK();
            return;
        case tag::kVendor:
            m_nVendorCode = 1;
            Progress(40097);
            sendProduct(&CCommDispatcher::ReadProductFamilyText, tag::kFamilyText);
            return;
        case tag::kFamilyText:
            Progress(40131);
            Fatal(block, 40131, 40097);
            return;
        case tag::kFamilyCode:
            Progress(40132);
            Fatal(block, 40132, 40098);
            return;
        case tag::kConfigText:
            if (product) {
                product->m_strConfigText.clear();
                product->m_nConfig = 0;
            }
            Progress(40101);
            sendProduct(&CCommDispatcher::ReadProductSeriesNumber, tag::kSeries);
            return;
        case tag::kConfigCode:
            if (product)
                product->m_nConfig = 0;
            Progress(40101);
            sendProduct(&CCommDispatcher::ReadProductSeriesNumber, tag::kSeries);
            return;
        case tag::kSeries:
            m_bFailed = 1;
            KtMessageBox(40133);
            EndFailed();
            return;
        case tag::kLink:
            if ((shortStatus == kLinksUnsupported || shortStatus == kLinksSupported) && product) {
                product->SetSupportsLinks(shortStatus == kLinksSupported);
                Progress(40107);
                sendProduct(&CCommDispatcher::ReadProductCustomCode, tag::kCustomCode);
                return;
            }
            m_bFailed = 1;
            Progress(40134);
            KtMessageBox(40135);
            EndFailed();
            return;
        case tag::kRevision:
            Fatal(block, 237, 40102);
            return;
        case tag::kCustomCode:
        case tag::kCustomRev:
            Progress(40109);
            sendProduct(&CCommDispatcher::ReadNumParms, tag::kParmCount);
            return;
        case tag::kParmCount:
            Progress(40136);
            Fatal(block, 40136, 40109);
            return;
        case tag::kWriteProtect:
            if (!product) {
                EndFailed();
                return;
            }
            AfterWriteProtect();
            return;
        case tag::kFileCount:
            if (product && product->m_nLinkKind == kLinkTamlinkDirect) {
                m_bFileStage = 1;
                m_nFileNumber = m_nGroupNumber = m_nFileCount = m_nGroupCount = 0;
                SendWho(m_nStation, tag::kAdapterIdentity);
                return;
            }
            Progress(40137);
            Fatal(block, 40137, 40110);
            return;
        case tag::kFileText:
            Progress(40138);
            ShowCommError(block, 40138, 40111, m_nFileNumber);
            if (product && (product->m_nLinkKind == kLinkTamlinkDirect ||
                            product->m_nLinkKind == kLinkTamlinkRemote)) {
                m_bFileStage = 1;
                m_nFileNumber = m_nGroupNumber = m_nFileCount = m_nGroupCount = 0;
                if (product->m_nLinkKind == kLinkTamlinkDirect)
                    SendWho(m_nStation, tag::kAdapterIdentity);
                else
                    g_CommDispatcher.RequestRemoteID(wnd, 0, NodeStation(), NodeRoute(),
                                                     m_CommAddress.data(), tag::kAdapterIdentity);
                return;
            }
            m_bFailed = 1;
            EndFailed();
            return;
        case tag::kGroupCount:
            Progress(40139);
            Fatal(block, 40139, 40115, m_nFileNumber, m_nGroupNumber);
            return;
        case tag::kGroupText:
            Progress(40140);
            Fatal(block, 40140, 40115, m_nFileNumber, m_nGroupNumber);
            return;
        case tag::kElementCount:
            Progress(40141);
            Fatal(block, 40141, 40115, m_nFileNumber, m_nGroupNumber);
            return;
        case tag::kProductFastDownload:
            if (product) {
                product->m_bBlockDownload = 0;
                product->m_bRunStateCheck = 0;
            }
            ShowCommError(block, 207, 142);
            Progress(40112);
            sendProduct(&CCommDispatcher::ReadAdapterPeers, tag::kPeers);
            return;
        case tag::kPeers:
            Done();
            return;
        case tag::kPeriphFamilyText:
        case tag::kPeriphFamilyCode:
        case tag::kPeriphConfigText:
        case tag::kPeriphConfigCode:
        case tag::kPeriphVendor:
        case tag::kPeriphSeries:
        case tag::kPeriphRevision:
        case tag::kPeriphParmCount:
            ShowCommError(block, 207, peripheralOperation(t));
            RemoveCurrentPeripheral();
            NextPeripheralOrDone();
            return;
        case tag::kPeriphFastDownload:
            if (m_pCurrentPeripheral) {
                m_pCurrentPeripheral->m_bBlockDownload = 0;
                m_pCurrentPeripheral->m_bRunStateCheck = 0;
            }
            Progress(40129);
            g_CommDispatcher.ReadNumParms(wnd, 0, NodeStation(), DeviceRoute(), NodeRoute(),
                                          m_CommAddress.data(), m_nLinkKind, tag::kPeriphParmCount);
            return;
        case tag::kPeriphFileCount:
            NextPeripheralOrDone();
            return;
        case tag::kVerifyProductConfig:
            // A verification whose last read failed has not verified anything.
            if (product && product->m_nConfig != 0)
                KtMessageBox(40142);
            m_bFailed = 1;
            EndFailed();
            return;
        default:
            Progress(142);
            Fatal(block, 207, 142);
            return;
    }
}
