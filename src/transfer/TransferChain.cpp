/*
 * Runs an upload or download between a device and a parameter list or block list as a chain of
 * asynchronous requests, in which the handler of one answer sends the next request. A parameter
 * download first compares the device's identity with the file's, one answer at a time, and reaches
 * BeginWrites() only when every comparison made has matched or been accepted by the user. A
 * parameter upload collects the micro revisions where the link offers them, then reads values and,
 * in a links pass, links. Block mode moves whole 66-byte blocks and judges a download by the
 * device's error count before and after. The handlers share the item index, the skipped count and
 * the device handle, which is cleared when the device leaves the tree, so they call DeviceThere()
 * before touching the device.
 */
#include "transfer/TransferChain.h"

#include <algorithm>

#include "comm/CommDispatcher.h"
#include "model/ModelTypes.h"
#include "model/ParmRecord.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

using kt::platform::Format;
using kt::platform::LoadString;
using kt::wire::GetU16;
namespace tag = kt::transfer::tag;

namespace {

// The texts of the transfer.
constexpr std::uint32_t kIdsNoParmsToUpload = IDS_NO_PARMS_TO_UPLOAD;
constexpr std::uint32_t kIdsReadingProductInfo = IDS_READING_PRODUCT_INFO;
constexpr std::uint32_t kIdsUploadCaption = IDS_UPLOAD_CAPTION;
constexpr std::uint32_t kIdsReadingPeripheralInfo = IDS_READING_PERIPHERAL_INFO;
constexpr std::uint32_t kIdsApplicationError = 142;
constexpr std::uint32_t kIdsSelectAdapterOrProduct = IDS_SELECT_ADAPTER_OR_PRODUCT;
constexpr std::uint32_t kIdsErrorVerifyingAdapter = IDS_ERROR_VERIFYING_ADAPTER;
constexpr std::uint32_t kIdsReadingParameter = 226;
constexpr std::uint32_t kIdsReadingLink = IDS_READING_LINK;
constexpr std::uint32_t kIdsWritingParameter = IDS_WRITING_PARAMETER;
constexpr std::uint32_t kIdsWritingAdapterParameter = IDS_WRITING_ADAPTER_PARAMETER;
constexpr std::uint32_t kIdsWritingLink = IDS_WRITING_LINK;
constexpr std::uint32_t kIdsCannotLoadLinks = IDS_CANNOT_LOAD_LINKS;
constexpr std::uint32_t kIdsErrorReadingFamily = IDS_ERROR_READING_FAMILY;
constexpr std::uint32_t kIdsErrorReadingParameter = IDS_ERROR_READING_PARAMETER;
constexpr std::uint32_t kIdsErrorReadingLink = IDS_ERROR_READING_LINK;
constexpr std::uint32_t kIdsErrorReadingProductCode = IDS_ERROR_READING_PRODUCT_CODE;
constexpr std::uint32_t kIdsNoParameters = IDS_NO_PARAMETERS;
constexpr std::uint32_t kIdsErrorReadingFirmware = 237;
constexpr std::uint32_t kIdsReadingKp4Info = IDS_READING_KP4_INFO;
constexpr std::uint32_t kIdsVerifyingPeripheral = IDS_VERIFYING_PERIPHERAL;
constexpr std::uint32_t kIdsDownloadCaption = IDS_DOWNLOAD_CAPTION;
constexpr std::uint32_t kIdsVerifyingProduct = IDS_VERIFYING_PRODUCT;
constexpr std::uint32_t kIdsTamlinkNote = IDS_TAMLINK_NOTE;
constexpr std::uint32_t kIdsRetrievingSizes = IDS_RETRIEVING_SIZES;
constexpr std::uint32_t kIdsWriteErrorCaption = 378;
// A format text filled with a parameter number and a long value; read and write failures both use
// it, so its placeholders must suit both calls.
constexpr std::uint32_t kIdsParameterValue = 381;
// The reading and writing block texts are formats taking one int, unlike the parameter texts, to
// which Status() appends the number.
constexpr std::uint32_t kIdsReadingBlock = IDS_READING_BLOCK;
constexpr std::uint32_t kIdsWritingBlock = IDS_WRITING_BLOCK;
constexpr std::uint32_t kIdsStorageFull = IDS_STORAGE_FULL;
constexpr std::uint32_t kIdsWritingDeviceValues = IDS_WRITING_DEVICE_VALUES;
constexpr std::uint32_t kIdsDownloadErrors = IDS_DOWNLOAD_ERRORS;
// A format taking two ints: first the count announced in block 0, then the count the chain
// expected.
constexpr std::uint32_t kIdsBlockCountMismatch = IDS_BLOCK_COUNT_MISMATCH;
constexpr std::uint32_t kIdsIdentityReadFailed = IDS_IDENTITY_READ_FAILED;
constexpr std::uint32_t kIdsDeviceGone = IDS_DEVICE_GONE;
constexpr std::uint32_t kIdsTransferIncomplete = IDS_TRANSFER_INCOMPLETE;
constexpr std::uint32_t kIdsIncorrectSize = IDS_INCORRECT_SIZE;

constexpr const char* kErrorDuringLoad = "Error during load";
constexpr const char* kBlockWriteError = "Block Write Error";

// The first byte after the echoed user value, and the words from there.
std::uint8_t AnswerByte(const std::uint8_t* r, std::size_t n) {
    // The first four bytes of an answer are the user value given with the request, so
    // AnswerByte(r, 36) reads r[44 - 4], that is r[40]. No length is passed in: the caller must
    // know the answer reaches that far.
    return r[4 + n];
}
std::uint16_t AnswerU16(const std::uint8_t* r) {
    return GetU16(r + 4);
}

// The value size a descriptor's flag word gives.
std::uint8_t DataSizeFromFlags(std::uint32_t flags) {
    // The low three bits hold the type code. Code 7 is extended by bits 16 to 18: flags 0x00010007
    // give 7 + 8 * 1 = 15, a four-byte value, while extension 0 leaves 7, a two-byte value.
    std::uint32_t type = flags & 7;
    if (type == 7)
        type = 7 + 8 * ((flags >> 16) & 7);
    switch (type) {
        case 0:
        case 2:
        case 5:
            return 1;
        case 1:
        case 3:
        case 7:
            return 2;
        case 4:
        case 6:
        case 15:
            return 4;
        default:
            // 0 means a type without a known size, including each extended code above 15;
            // OnDescriptor() ends the transfer on it.
            return 0;
    }
}

// The value of a write as the failure message shows it: 1 to 4 bytes, low
// byte first; 0 for any other size.
long WrittenValue(const std::uint8_t* bytes, std::uint8_t size) {
    if (!bytes || size < 1 || size > 4)
        return 0;
    std::uint32_t v = 0;
    // Starts at the highest byte so that the lowest ends up in the low bits: bytes 34 12 (hex)
    // with size 2 give 0x12, then 0x1234, shown as 4660.
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    // Where long has 32 bits, as on Windows, four bytes FF show as -1; two bytes FF still show as
    // 65535, because shorter values are not sign-extended.
    return static_cast<long>(v);
}

}  // namespace

// Parameter mode. The device is not looked up here but in OnStart(), and the micros, selection and
// elements are used through the caller's pointers, so they must stay valid while the transfer
// runs. The body only ties request tags to handlers; a new request needs a tag registered here, or
// its answer lands in OnOtherAnswer().
CTransferChain::CTransferChain(DeviceLookup findDevice, std::uint8_t kind, std::uint32_t direction,
                               MicroRevisionRecord* micros,
                               const std::vector<std::uint32_t>* selection,
                               CBlockElementList* elements)
    : CRequestChain(IDCANCEL),
      m_findDevice(std::move(findDevice)),
      m_nKind(kind),
      m_nDirection(direction),
      m_pMicros(micros),
      m_pSelection(selection),
      m_pElements(elements) {
    using R = const std::uint8_t*;
    // Both vendor tags share a handler, which needs the tag to ask for the matching family code
    // next.
    On({tag::kPeripheralVendorCode, tag::kProductVendorCode},
       [this](std::uint16_t t, R r) { OnVendor(t, r); });
    On({tag::kFamilyCode, tag::kPeripheralFamilyCode}, [this](std::uint16_t, R r) { OnFamily(r); });
    On(tag::kFamilyCodeList, [this](std::uint16_t, R r) { OnFamilyList(r); });
    On(tag::kConfigCode, [this](std::uint16_t, R r) { OnConfig(r); });
    On(tag::kProductRevision, [this](std::uint16_t, R r) { OnProductRevision(r); });
    On(tag::kNumMicros, [this](std::uint16_t, R r) { OnNumMicros(r); });
    On(tag::kMicroFirmware, [this](std::uint16_t, R r) { OnMicroFirmware(r); });
    On(tag::kMicroLanguage, [this](std::uint16_t, R r) { OnMicroLanguage(r); });
    On(tag::kAdapterValue6, [this](std::uint16_t, R r) { OnAdapterValue6(r); });
    On(tag::kCustomCode, [this](std::uint16_t, R r) { OnCustomCode(r); });
    On(tag::kCustomRev, [this](std::uint16_t, R r) { OnCustomRev(r); });
    On(tag::kRemoteIdentity, [this](std::uint16_t, R r) { OnRemoteIdentity(r); });
    On(tag::kWho, [this](std::uint16_t, R r) { OnWho(r); });
    On(tag::kDescriptor, [this](std::uint16_t, R r) { OnDescriptor(r); });
    // A confirmed write carries nothing the chain needs; it only triggers the next write.
    On({tag::kWrite, tag::kWriteFileData}, [this](std::uint16_t, R) { OnWritten(); });
    // Writes and reads of single items have their own failure handlers because the user may go on
    // after one. Tags with no failure handler here are sorted by OnOtherFailure().
    OnFailure({tag::kWrite, tag::kWriteFileData}, [this](std::uint16_t, R r) { OnWriteFailed(r); });
    On({tag::kReadFull, tag::kReadValue, tag::kReadLink},
       [this](std::uint16_t t, R r) { OnRead(t, r); });
    OnFailure({tag::kReadFull, tag::kReadValue, tag::kReadLink},
              [this](std::uint16_t t, R r) { OnReadFailed(t, r); });
    On(tag::kReadBlock, [this](std::uint16_t, R r) { OnBlock(r); });
    On(tag::kErrorCount, [this](std::uint16_t, R r) { OnErrorCount(r); });
    On(tag::kWriteBlock, [this](std::uint16_t, R) { OnBlockWritten(); });
    OnFailure(tag::kWriteBlock, [this](std::uint16_t, R r) { OnBlockWriteFailed(r); });
}

// Block mode. Micros, selection and elements stay null, so the parameter handlers must not be
// reached in this mode. The link kind passed as `kind` is not tested, because OnStart() branches
// to StartBlockMode() before its kind check. `blocks` is filled on upload and read on download
// through the caller's pointer.
CTransferChain::CTransferChain(std::uint16_t instance, std::uint16_t blockCount,
                               const std::string& setName, CTransferBlockList* blocks,
                               CDevice* device, std::uint32_t direction, std::uint8_t setFlag)
    : CTransferChain([handle = DeviceHandle(device)]() { return handle.Get(); },
                     device ? device->m_nLinkKind : 0, direction, nullptr, nullptr, nullptr) {
    m_nInstance = instance;
    m_nBlockCount = blockCount;
    m_strSetName = setName;
    m_pBlocks = blocks;
    m_bBlockMode = 1;
    m_bSetFlag = setFlag;
}

CTransferChain::~CTransferChain() = default;

// --- Common ------------------------------------------------------------------

kt::chain::DeviceAddress CTransferChain::Address() const {
    // Dereferences the device without a check, so callers make sure of it first. The address is
    // built anew for each request, and a caller may change its own copy, as OnWho() does with the
    // link kind.
    CDevice* d = m_pDevice.Get();
    return {d->GetStation(), d->GetRoute(), d->GetNodeRoute(), d->GetCommAddress(), d->m_nLinkKind};
}

// Also false when the device is gone, so false alone does not prove a product.
bool CTransferChain::IsPeripheral() const {
    return m_pDevice && !m_pDevice->IsProduct();
}

std::uint8_t CTransferChain::LinkKind() const {
    return m_pDevice ? m_pDevice->m_nLinkKind : 0;
}

// Tells a file that lists revisions per micro from one with a single product revision
// (HasProdRev()). The two decide which revision requests a download makes; for elements decoded
// from blocks both are false.
bool CTransferChain::HasNumMicros() const {
    return m_pElements && m_pElements->m_nHeaderKey == kHeaderKeyNumMicros;
}

bool CTransferChain::HasProdRev() const {
    return m_pElements && m_pElements->m_nHeaderKey == kHeaderKeyProdRev;
}

// 0 when the device or its node is missing, so it can be used while reporting an error.
std::uint16_t CTransferChain::NodeNumber() const {
    return m_pDevice && m_pDevice->m_pNode ? m_pDevice->m_pNode->m_nNodeNumber : 0;
}

// A false result means the transfer has ended, and the caller must return without sending
// anything. Fail() does nothing once the chain has ended, so a late answer does not repeat the
// message.
bool CTransferChain::DeviceThere() {
    if (m_pDevice)
        return true;
    Fail(kIdsDeviceGone);
    return false;
}

// A negative number leaves the text as it is; 0 and above are appended after a blank, so number 12
// adds " 12".
void CTransferChain::Status(std::uint32_t textId, int number) {
    std::string text = LoadString(textId);
    if (number >= 0)
        text += Format(" %d", number);
    Progress(text);
}

// Ends the transfer as cancelled with one text, shown both as status and as message. The
// outstanding requests are cancelled before the message is shown, and End() comes last.
void CTransferChain::Fail(std::uint32_t textId) {
    // The loss of a device can be reported by the tree callback and again by a handler; only the
    // first report counts.
    if (HasEnded())
        return;
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    Status(textId);
    if (m_pQuestions)
        m_pQuestions->Message(LoadString(textId));
    End(IDCANCEL);
}

void CTransferChain::Finish() {
    // Items the user chose to pass over, or that the device does not have, make the whole transfer
    // incomplete: a single one among a hundred still ends it with IDCANCEL.
    if (m_nSkipped > 0) {
        Fail(kIdsTransferIncomplete);
        return;
    }
    End(IDOK);
}

// For failures that leave no choice: the error record itself is shown through CommError(), whose
// last argument false goes with an ignored result, and the transfer ends. Fail() in contrast has
// only a text to show.
void CTransferChain::LoadError(const std::uint8_t* r) {
    if (m_pQuestions)
        m_pQuestions->CommError(r, NodeNumber(), kErrorDuringLoad, "", false);
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    Status(kIdsApplicationError);
    End(IDCANCEL);
}

void CTransferChain::OnStart() {
    m_nNextItem = 0;
    // The lookup runs at start, so a device that vanished after construction is found here as
    // null.
    m_pDevice = m_findDevice ? m_findDevice() : nullptr;
    // Must come before the kind check below, since block mode keeps a link kind in that member.
    if (m_bBlockMode) {
        StartBlockMode();
        return;
    }
    if (!m_pDevice || m_nKind < kTreePeripheral || m_nKind > kTreeParmGroup) {
        Fail(kIdsSelectAdapterOrProduct);
        return;
    }
    // A device that leaves the tree ends the transfer at once.
    m_deviceGone = CDeviceTree::WhenGone(m_pDevice.Get(), [this]() {
        // Cleared before Fail() so that code running from here on sees no device and does not use
        // the old pointer.
        m_pDevice = nullptr;
        Fail(kIdsDeviceGone);
    });
    const bool upload = m_nDirection == kt::transfer::kTransferUpload;
    m_strCaption = LoadString(upload ? kIdsUploadCaption : kIdsDownloadCaption) + " - " +
                   m_pDevice->GetDeviceName();
    // The upper end of the progress range: the number of selected entries for a product with a
    // selection, otherwise the device's parameter count.
    m_nHigh = m_pSelection && !IsPeripheral() ? static_cast<int>(m_pSelection->size())
                                              : m_pDevice->GetParmCount();
    m_nPosition = 0;
    Status(upload           ? kIdsReadingProductInfo
           : IsPeripheral() ? kIdsVerifyingPeripheral
                            : kIdsVerifyingProduct);
    if (upload)
        StartUpload();
    else
        StartDownload();
}

// An answer without a registered handler changes only the status text; it neither moves the chain
// on nor ends it.
void CTransferChain::OnOtherAnswer(std::uint16_t, const std::uint8_t*) {
    Status(kIdsApplicationError);
}

// Maps a failed request to the text that fits its stage. None of these failures can be passed
// over: each branch ends the transfer. Some tags, such as the micro count, serve uploads as well,
// so the texts apply to both directions.
void CTransferChain::OnOtherFailure(std::uint16_t t, const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    switch (t) {
        case tag::kWho:
            Fail(kIdsErrorVerifyingAdapter);
            return;
        case tag::kFamilyCode:
        case tag::kPeripheralFamilyCode:
            Fail(kIdsErrorReadingFamily);
            return;
        case tag::kConfigCode:
            Fail(kIdsErrorReadingProductCode);
            return;
        case tag::kMicroFirmware:
            Fail(kIdsErrorReadingFirmware);
            return;
        case tag::kPeripheralVendorCode:
        case tag::kProductVendorCode:
        case tag::kFamilyCodeList:
        case tag::kProductRevision:
        case tag::kNumMicros:
        case tag::kMicroLanguage:
        case tag::kAdapterValue6:
        case tag::kCustomCode:
        case tag::kCustomRev:
        case tag::kRemoteIdentity:
        case tag::kDescriptor:
            // Without the identity the file cannot be checked: nothing is
            // written.
            Fail(kIdsIdentityReadFailed);
            return;
        default:
            // Reached in block mode too: reading a block and reading the error count have no
            // failure handler of their own.
            LoadError(r);
            return;
    }
}

// --- Download identity chain ---------------------------------------------------

void CTransferChain::StartDownload() {
    // Without elements there is nothing to compare or write, so the transfer ends quietly before
    // any request.
    if (!m_pElements) {
        End(IDCANCEL);
        return;
    }
    const std::uint8_t lk = LinkKind();
    // A file with per-micro revisions going to a device on one of the links up to kLinkWplRemote
    // needs the user's consent first. With no question interface the answer counts as no.
    if (HasNumMicros() && lk <= kLinkWplRemote) {
        if (!m_pQuestions || !m_pQuestions->Note(kIdsTamlinkNote)) {
            End(IDCANCEL);
            return;
        }
    }
    const kt::chain::DeviceAddress to = Address();
    // The first request sets the route through the checks. The vendor code leads step by step over
    // family and configuration, while the remote identity and Who answers each bring brand, family
    // and configuration at once.
    if (m_nKind == kTreePeripheral) {
        if (lk <= kLinkWplRemote)
            Send(&CCommDispatcher::ReadProductVendorCode, to, 0, tag::kPeripheralVendorCode);
        else if (lk == kLinkAdapterRemote)
            g_CommDispatcher.RequestRemoteID(GetSafeHwnd(), 0, to.station, to.deviceRoute,
                                             to.commAddress, tag::kRemoteIdentity);
        else
            vexlink::Who(GetSafeHwnd(), 0, NodeNumber(), tag::kWho);
        return;
    }
    // Links above kLinkWplRemote start at the family code, so the brand comparison in OnVendor()
    // is not part of their route.
    if (lk <= kLinkWplRemote)
        Send(&CCommDispatcher::ReadProductVendorCode, to, 0,
             IsPeripheral() ? tag::kPeripheralVendorCode : tag::kProductVendorCode);
    else
        Send(&CCommDispatcher::ReadProductFamilyCode, to, 0,
             IsPeripheral() ? tag::kPeripheralFamilyCode : tag::kFamilyCode);
}

// Reports a difference the user cannot override (first argument false) and ends the transfer. Both
// values are cut to 16 bits for the report; the comparison itself was made by the caller.
void CTransferChain::Abort(std::uint16_t kind, std::uint32_t fileValue, std::uint32_t deviceValue) {
    if (m_pQuestions)
        m_pQuestions->Mismatch(false, kind, static_cast<std::uint16_t>(fileValue),
                               static_cast<std::uint16_t>(deviceValue));
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    End(IDCANCEL);
}

// Asks whether to go on in spite of a difference. True only when the user agrees; otherwise the
// transfer has already ended, and the caller must return without sending the next request.
bool CTransferChain::Caution(std::uint16_t kind, std::uint32_t fileValue,
                             std::uint32_t deviceValue) {
    if (m_pQuestions && m_pQuestions->Mismatch(true, kind, static_cast<std::uint16_t>(fileValue),
                                               static_cast<std::uint16_t>(deviceValue)))
        return true;
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    End(IDCANCEL);
    return false;
}

void CTransferChain::OnVendor(std::uint16_t t, const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t brand = AnswerByte(r, 0);
    // The brand is compared directly, while the family, checked next, goes through Differs().
    if (m_pElements->m_nBrand != brand) {
        Abort(kt::transfer::kMismatchBrandKind, m_pElements->m_nBrand, brand);
        return;
    }
    // Keeps the peripheral and product routes apart by tag, although OnFamily() treats both alike.
    Send(&CCommDispatcher::ReadProductFamilyCode, Address(), 0,
         t == tag::kPeripheralVendorCode ? tag::kPeripheralFamilyCode : tag::kFamilyCode);
}

void CTransferChain::OnFamily(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t family = AnswerByte(r, 0);
    if (Differs(m_pElements->m_nFamily, family)) {
        // A device with option 24 can answer with a list of family codes, so a difference in the
        // single code is not final yet; OnFamilyList() decides.
        if (m_pDevice->HasOption(24)) {
            Send(&CCommDispatcher::ReadProductFamilyCodeList, Address(), 0, tag::kFamilyCodeList);
            return;
        }
        Abort(kt::transfer::kMismatchFamilyKind, m_pElements->m_nFamily, family);
        return;
    }
    ReadConfigCode();
}

// The answer holds a count and then that many family codes: 2, 5, 9 means two codes, 5 and 9. One
// match with the file's family is enough to go on to the configuration code.
void CTransferChain::OnFamilyList(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t count = AnswerByte(r, 0);
    // The count stays in front of the codes, because FamilyCodeError() is given the list in the
    // form of the answer.
    std::vector<std::uint8_t> list{count};
    bool found = false;
    // At most 199 codes are read, even if the count byte says up to 255. A count of 0 skips the
    // loop and ends as not found.
    for (std::size_t i = 1; i <= count && i < 200; ++i) {
        list.push_back(AnswerByte(r, i));
        found = found || AnswerByte(r, i) == m_pElements->m_nFamily;
    }
    if (found) {
        ReadConfigCode();
        return;
    }
    if (m_pQuestions)
        m_pQuestions->FamilyCodeError(m_pElements->m_nFamily, list);
    End(IDCANCEL);
}

void CTransferChain::ReadConfigCode() {
    Send(&CCommDispatcher::ReadProductConfigCode, Address(), 0, tag::kConfigCode);
}

void CTransferChain::OnConfig(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t config = AnswerByte(r, 0);
    if (Differs(m_pElements->m_nConfig, config)) {
        // With family 0 in the file a different configuration ends the download; with any other
        // family the user may accept it.
        if (m_pElements->m_nFamily == 0) {
            Abort(kt::transfer::kMismatchConfigurationKind, m_pElements->m_nConfig, config);
            return;
        }
        if (!Caution(kt::transfer::kMismatchConfigurationKind, m_pElements->m_nConfig, config))
            return;
    }
    const kt::chain::DeviceAddress to = Address();
    // Chooses where the device's revision comes from. The two WPL links give one product revision,
    // the two adapter links give the firmware of micro 1 for a file with a product revision, and
    // everything else starts with the number of micros.
    switch (LinkKind()) {
        case kLinkWplLocal:
        case kLinkWplRemote:
            Send(&CCommDispatcher::ReadProductRevision, to, 0, tag::kProductRevision);
            return;
        case kLinkLocalConverter:
        case kLinkAdapterRemote:
            if (HasProdRev()) {
                // One firmware number is enough here: OnMicroFirmware() compares its major part
                // and does not go on to the other micros.
                vexlink::ReadAdapterMicroFRN(GetSafeHwnd(), 1, NodeNumber(), tag::kMicroFirmware,
                                             1);
                return;
            }
            [[fallthrough]];
        default:
            Send(&CCommDispatcher::ReadNumMicros, to, 0, tag::kNumMicros);
            return;
    }
}

void CTransferChain::OnProductRevision(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t major = AnswerByte(r, 0);
    // Firmware numbers carry the major revision in the hundreds: 512 / 100 gives 5, which is
    // compared with the device's major byte. A file without per-micro revisions has its major
    // revision stored directly.
    const std::uint32_t fileMajor =
        HasNumMicros() && m_pMicros ? m_pMicros->FirstFirmware() / 100u : m_pElements->m_nMajorRev;
    if (fileMajor != major && !Caution(kt::transfer::kMismatchMajorRevisionKind, fileMajor, major))
        return;
    // For a product with option 32 the custom code and custom revision are checked before the
    // writes begin.
    if (!IsPeripheral() && m_pDevice->HasOption(32)) {
        Send(&CCommDispatcher::ReadProductCustomCode, Address(), 0, tag::kCustomCode);
        return;
    }
    if (HasNumMicros() && m_pElements->m_nDataVersion < 20101 && m_pElements->GetSize() > 0) {
        // Files saved over the older bus before sizes were kept: each
        // element's size comes from the device's descriptor.
        Status(kIdsRetrievingSizes);
        // The index walks the element list while the request carries the parameter number, as the
        // two need not agree.
        m_nDescriptorIndex = 0;
        const std::uint16_t number = m_pElements->GetElementNumber(0);
        vexlink::WPLReadParmDescriptor(GetSafeHwnd(), number, m_pDevice->GetStation(),
                                       m_pDevice->GetPort(), tag::kDescriptor, number);
        return;
    }
    BeginWrites();
}

// Fills in the element sizes one after another. The answer is matched to its element by
// m_nDescriptorIndex and not by number, which works because the next descriptor is requested only
// after the previous answer.
void CTransferChain::OnDescriptor(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t size = DataSizeFromFlags(kt::wire::GetU32(r + 4));
    // An unknown size stops the transfer here, before the first write.
    if (size == 0) {
        Fail(kIdsIncorrectSize);
        return;
    }
    // Changes the caller's element list; WriteNextItem() later takes the write size from it.
    m_pElements->SetElementSize(m_nDescriptorIndex, size);
    ++m_nDescriptorIndex;
    // The writes start only after the last size is in: with three elements the index reaches 3 on
    // the third answer.
    if (m_nDescriptorIndex >= m_pElements->GetSize()) {
        BeginWrites();
        return;
    }
    const std::uint16_t number = m_pElements->GetElementNumber(m_nDescriptorIndex);
    vexlink::WPLReadParmDescriptor(GetSafeHwnd(), number, m_pDevice->GetStation(),
                                   m_pDevice->GetPort(), tag::kDescriptor, number);
}

// On upload the count goes into the caller's record. On download it goes into m_DeviceMicros, so
// that the file's revisions in m_pMicros stay intact for the comparison. It is capped to the
// number of entries the record has.
void CTransferChain::OnNumMicros(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint8_t count = AnswerByte(r, 0);
    if (m_nDirection == kt::transfer::kTransferUpload) {
        if (m_pMicros)
            m_pMicros->count = std::min<std::uint8_t>(count, MicroRevisionRecord::kMaxMicros);
    } else {
        m_DeviceMicros.count = std::min<std::uint8_t>(count, MicroRevisionRecord::kMaxMicros);
    }
    // Micro 1 is read whatever the count says, even 0; the handlers decide afterwards whether
    // another one follows.
    ReadMicroFirmware(1);
}

// The micro number is passed twice: as the micro to read and as the user value, which the answer
// echoes. OnMicroFirmware() relies on that echo to know which micro it got.
void CTransferChain::ReadMicroFirmware(int micro) {
    if (IsPeripheral() && (LinkKind() == kLinkLocalConverter || LinkKind() == kLinkAdapterRemote))
        vexlink::ReadAdapterMicroFRN(GetSafeHwnd(), static_cast<kt::wire::UserValue>(micro),
                                     NodeNumber(), tag::kMicroFirmware,
                                     static_cast<std::uint8_t>(micro));
    else
        Send(&CCommDispatcher::ReadMicroFirmwareVersion, Address(),
             static_cast<kt::wire::UserValue>(micro), tag::kMicroFirmware,
             static_cast<std::uint8_t>(micro));
}

// First half of the loop over the micros: firmware of micro n, then its language, then firmware of
// n + 1. Upload records the numbers; download compares them with the file.
void CTransferChain::OnMicroFirmware(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const int micro = static_cast<int>(kt::wire::RecordUserValue(r) & 0xFF);
    const std::uint16_t firmware = AnswerU16(r);
    // Micros count from 1 and the array from 0, so the range is checked before `micro - 1` is used
    // as an index.
    const bool inRange = micro >= 1 && micro <= MicroRevisionRecord::kMaxMicros;
    if (m_nDirection == kt::transfer::kTransferUpload) {
        if (inRange && m_pMicros)
            m_pMicros->micros[static_cast<std::size_t>(micro - 1)].firmware = firmware;
        Send(&CCommDispatcher::ReadMicroLanguageVersion, Address(),
             static_cast<kt::wire::UserValue>(micro), tag::kMicroLanguage,
             static_cast<std::uint8_t>(micro));
        return;
    }
    // A file with a single product revision is compared by major part only, 512 giving 5, and
    // leaves the micro loop at once. The choice after it is the same as in AfterMicros() and must
    // be kept in step with it.
    if (HasProdRev()) {
        if (Differs(m_pElements->m_nMajorRev, firmware / 100u) &&
            !Caution(kt::transfer::kMismatchMajorRevisionKind, m_pElements->m_nMajorRev,
                     firmware / 100u))
            return;
        if (m_pElements->m_nDataVersion > 10116 && !IsPeripheral())
            Send(&CCommDispatcher::ReadProductCustomCode, Address(), 0, tag::kCustomCode);
        else
            BeginWrites();
        return;
    }
    if (inRange) {
        m_DeviceMicros.micros[static_cast<std::size_t>(micro - 1)].firmware = firmware;
        // Without a file record the file's side of the comparison is 0.
        const std::uint16_t fileFirmware =
            m_pMicros ? m_pMicros->micros[static_cast<std::size_t>(micro - 1)].firmware : 0;
        if (Differs(fileFirmware, firmware) &&
            !Caution(kt::transfer::kMismatchFirmwareKind, fileFirmware, firmware))
            return;
    }
    Send(&CCommDispatcher::ReadMicroLanguageVersion, Address(),
         static_cast<kt::wire::UserValue>(micro), tag::kMicroLanguage,
         static_cast<std::uint8_t>(micro));
}

// Second half of the micro loop: stores the language and either starts the next micro or moves to
// the next stage, which is the values on upload and AfterMicros() on download.
void CTransferChain::OnMicroLanguage(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const int micro = static_cast<int>(kt::wire::RecordUserValue(r) & 0xFF);
    const bool inRange = micro >= 1 && micro <= MicroRevisionRecord::kMaxMicros;
    if (m_nDirection == kt::transfer::kTransferUpload) {
        if (inRange && m_pMicros)
            m_pMicros->micros[static_cast<std::size_t>(micro - 1)].language = AnswerU16(r);
        // With a count of 2, micro 1 leads to micro 2, and micro 2 leads on to the values.
        if (m_pMicros && micro < m_pMicros->count && micro < MicroRevisionRecord::kMaxMicros) {
            ReadMicroFirmware(micro + 1);
            return;
        }
        ReadFirstValues();
        return;
    }
    if (inRange)
        m_DeviceMicros.micros[static_cast<std::size_t>(micro - 1)].language = AnswerU16(r);
    // Download loops over the micros listed in the file and not over the device's count, since
    // only those have something to be compared with.
    const int fileCount = m_pMicros ? m_pMicros->count : 0;
    if (micro < fileCount && micro < MicroRevisionRecord::kMaxMicros) {
        ReadMicroFirmware(micro + 1);
        return;
    }
    AfterMicros();
}

// The custom code is read only for products and only when the file's data version is above 10116;
// otherwise the identity checks are done.
void CTransferChain::AfterMicros() {
    if (m_pElements->m_nDataVersion > 10116 && !IsPeripheral())
        Send(&CCommDispatcher::ReadProductCustomCode, Address(), 0, tag::kCustomCode);
    else
        BeginWrites();
}

// Custom code and custom revision are two requests in a row. The user may accept a difference in
// either, but a refusal of the code ends the transfer before the revision is read.
void CTransferChain::OnCustomCode(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint16_t code = AnswerU16(r);
    if (Differs(m_pElements->m_nCustomCode, code) &&
        !Caution(kt::transfer::kMismatchCustomCodeKind, m_pElements->m_nCustomCode, code))
        return;
    Send(&CCommDispatcher::ReadProductCustomRev, Address(), 0, tag::kCustomRev);
}

void CTransferChain::OnCustomRev(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint16_t rev = AnswerU16(r);
    if (Differs(m_pElements->m_nCustomRev, rev) &&
        !Caution(kt::transfer::kMismatchCustomRevKind, m_pElements->m_nCustomRev, rev))
        return;
    // The last identity check on the routes that read the custom code.
    BeginWrites();
}

void CTransferChain::OnRemoteIdentity(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    // Brand, family and configuration lie 36, 37 and 38 bytes after the user value. This one
    // answer replaces the three separate requests of the vendor route.
    const std::uint8_t brand = AnswerByte(r, 36);
    const std::uint8_t family = AnswerByte(r, 37);
    const std::uint8_t config = AnswerByte(r, 38);
    if (Differs(m_pElements->m_nFamily, family)) {
        Abort(kt::transfer::kMismatchFamilyKind, m_pElements->m_nFamily, family);
        return;
    }
    if (m_pElements->m_nConfig != config &&
        !Caution(kt::transfer::kMismatchConfigurationKind, m_pElements->m_nConfig, config))
        return;
    if (m_pElements->m_nBrand != brand) {
        Abort(kt::transfer::kMismatchBrandKind, m_pElements->m_nBrand, brand);
        return;
    }
    // For a file with a product revision no revision is compared on this route, and the writes
    // follow directly.
    if (HasProdRev())
        BeginWrites();
    else
        Send(&CCommDispatcher::ReadNumMicros, Address(), 0, tag::kNumMicros);
}

void CTransferChain::OnWho(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    // The order here is family, configuration, brand, unlike the remote identity, where the brand
    // comes first.
    const std::uint8_t family = AnswerByte(r, 3);
    const std::uint8_t config = AnswerByte(r, 4);
    const std::uint8_t brand = AnswerByte(r, 5);
    if (Differs(m_pElements->m_nFamily, family)) {
        Abort(kt::transfer::kMismatchFamilyKind, m_pElements->m_nFamily, family);
        return;
    }
    // A different configuration is final on this route, while OnRemoteIdentity() lets the user
    // accept it.
    if (m_pElements->m_nConfig != config) {
        Abort(kt::transfer::kMismatchConfigurationKind, m_pElements->m_nConfig, config);
        return;
    }
    if (m_pElements->m_nBrand != brand) {
        Abort(kt::transfer::kMismatchBrandKind, m_pElements->m_nBrand, brand);
        return;
    }
    if (HasProdRev()) {
        BeginWrites();
        return;
    }
    // The Who request is sent only by StartDownload() for the kind kTreePeripheral, which is what
    // this cast rests on.
    auto* peripheral = static_cast<CPeripheralDevice*>(m_pDevice.Get());
    // Three ways to the revision: a local adapter gives its firmware as port parameter 6, an
    // adapter with its own parameters is asked through a changed link kind, and any other through
    // the adapter call. The last two share a tag, so OnNumMicros() takes both answers.
    if (peripheral->IsLocalAdapter()) {
        vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), 0, NodeNumber(), tag::kAdapterValue6, 6);
    } else if (peripheral->HasAdapterParms()) {
        kt::chain::DeviceAddress to = Address();
        to.linkKind = kLinkAdapterParms;
        Send(&CCommDispatcher::ReadNumMicros, to, 0, tag::kNumMicros);
    } else {
        vexlink::ReadAdapterNumMicros(GetSafeHwnd(), 0, NodeNumber(), tag::kNumMicros);
    }
}

// The value read is treated as the firmware of a single micro, so this route asks for neither a
// count nor a language. Upload stores it in the caller's record; download compares it with the
// file's first firmware.
void CTransferChain::OnAdapterValue6(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint16_t firmware = AnswerU16(r);
    if (m_nDirection == kt::transfer::kTransferUpload) {
        if (m_pMicros) {
            m_pMicros->count = 1;
            m_pMicros->micros[0].firmware = firmware;
        }
        ReadFirstValues();
        return;
    }
    m_DeviceMicros.count = 1;
    m_DeviceMicros.micros[0].firmware = firmware;
    const std::uint16_t fileFirmware = m_pMicros ? m_pMicros->FirstFirmware() : 0;
    if (Differs(fileFirmware, firmware) &&
        !Caution(kt::transfer::kMismatchFirmwareKind, fileFirmware, firmware))
        return;
    BeginWrites();
}

// --- Write stage ---------------------------------------------------------------

void CTransferChain::BeginWrites() {
    // The identity checks are over; no value is written before this point.
    m_bWriting = true;
    // WriteNextItem() returns false both at the end of the list and after a failure that has ended
    // the chain, and HasEnded() tells the two apart. An empty list therefore finishes at once with
    // IDOK.
    if (!WriteNextItem() && !HasEnded())
        Finish();
}

// Sends the write for the next element and returns true when a request is on its way. One write is
// outstanding at a time, as the next call comes from its answer.
bool CTransferChain::WriteNextItem() {
    if (!m_pElements || m_nNextItem >= m_pElements->GetSize())
        return false;
    const int index = m_nNextItem;
    const std::uint16_t number = m_pElements->GetElementNumber(index);
    // Value, size and number are kept for the message of OnWriteFailed(). The value is a pointer
    // into the element list, so the list must not be changed or cleared while a write is running.
    m_pWriteValue = m_pElements->GetElementValue(index);
    m_nWriteSize = m_pElements->GetElementSize(index);
    m_nWriteNumber = number;
    const HWND wnd = GetSafeHwnd();
    std::uint32_t statusId = kIdsWritingParameter;
    // File data is tested first, so it goes by this call for products and peripherals alike. It is
    // also the only write that passes on the element's class and attribute.
    if (m_pElements->m_bFileData) {
        m_pDevice->WriteFileDataValue(wnd, number, tag::kWriteFileData, number, m_nWriteSize,
                                      m_pWriteValue, m_pElements->GetElementClass(index),
                                      m_pElements->GetElementAttribute(index));
        statusId = kIdsWritingDeviceValues;
    } else if (IsPeripheral()) {
        m_pDevice->WriteParmValue(wnd, number, tag::kWrite, number, m_nWriteSize, m_pWriteValue);
        statusId = kIdsWritingAdapterParameter;
    } else if (m_pElements->m_nSectionKind != kSectionLinks) {
        m_pDevice->WriteParmValue(wnd, number, tag::kWrite, number, m_nWriteSize, m_pWriteValue);
    } else {
        if (!m_pDevice->SupportsLinks() || !m_pDevice->IsProduct()) {
            // A links file for a drive without links: nothing can land.
            Fail(kIdsCannotLoadLinks);
            return false;
        }
        // A link is a 16-bit number taken from the first two value bytes, low byte first: 05 01
        // (hex) links to 0x0105 = 261.
        static_cast<CProductDevice*>(m_pDevice.Get())
            ->WriteParmLink(wnd, number, tag::kWrite, number, GetU16(m_pWriteValue));
        // Set to the two bytes actually written, so that a failure message shows the link and not
        // further value bytes.
        m_nWriteSize = 2;
        statusId = kIdsWritingLink;
    }
    m_nPosition = number;
    Status(statusId, number);
    // Advanced as soon as the request is sent, so after a failure the chain goes on to the
    // following element and does not repeat this one.
    ++m_nNextItem;
    return true;
}

void CTransferChain::OnWritten() {
    if (!DeviceThere())
        return;
    if (!WriteNextItem() && !HasEnded())
        Finish();
}

void CTransferChain::OnWriteFailed(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    // Built from the members WriteNextItem() kept, since the next element's data is not loaded
    // until this failure is dealt with.
    const std::string message = Format(LoadString(kIdsParameterValue).c_str(), m_nWriteNumber,
                                       WrittenValue(m_pWriteValue, m_nWriteSize));
    // The last argument true lets the user choose to go on. A refusal, or no question interface,
    // ends the transfer, and elements already written stay written.
    if (!m_pQuestions || !m_pQuestions->CommError(r, NodeNumber(), message,
                                                  LoadString(kIdsWriteErrorCaption), true)) {
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
        End(IDCANCEL);
        return;
    }
    // Counted so that Finish() ends the download as incomplete even if all later writes succeed.
    ++m_nSkipped;
    OnWritten();
}

// --- Upload --------------------------------------------------------------------

void CTransferChain::StartUpload() {
    const std::uint8_t lk = LinkKind();
    // On these links an upload reads no micro revisions and goes straight to the values.
    if (lk <= kLinkWplRemote) {
        ReadFirstValues();
        return;
    }
    if (IsPeripheral()) {
        auto* peripheral = static_cast<CPeripheralDevice*>(m_pDevice.Get());
        kt::chain::DeviceAddress to = Address();
        switch (lk) {
            case kLinkLocalConverter:
            case kLinkAdapterRemote:
            case kLinkAdapterParms:
                Status(kIdsReadingPeripheralInfo);
                // For a local adapter one parameter replaces the whole micro loop;
                // OnAdapterValue6() then starts the values.
                if (peripheral->IsLocalAdapter()) {
                    vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), 0, NodeNumber(),
                                                      tag::kAdapterValue6, 6);
                    return;
                }
                // Only this copy of the address gets the other link kind; the device keeps its
                // own.
                if (peripheral->HasAdapterParms())
                    to.linkKind = kLinkAdapterParms;
                Send(&CCommDispatcher::ReadNumMicros, to, 0, tag::kNumMicros);
                return;
            case kLinkTamlinkAdapter:
                Status(kIdsReadingKp4Info);
                vexlink::ReadAdapterPortParmValue(GetSafeHwnd(), 0, NodeNumber(),
                                                  tag::kAdapterValue6, 6);
                return;
            default:
                // A peripheral straight on the older bus has no micros of its
                // own to read: its values are read at once.
                ReadFirstValues();
                return;
        }
    }
    // Products go through count, firmware and language of the micros before ReadFirstValues().
    Send(&CCommDispatcher::ReadNumMicros, Address(), 0, tag::kNumMicros);
}

// No selection means every parameter of the device; an empty selection means none.
int CTransferChain::SelectedCount() const {
    if (m_pSelection)
        return static_cast<int>(m_pSelection->size());
    return m_pDevice ? m_pDevice->GetParmCount() : 0;
}

std::uint16_t CTransferChain::SelectedNumber(int index) const {
    // Selection entries count from 0 and parameter numbers from 1, so entry 0 stands for parameter
    // 1.
    if (m_pSelection)
        return static_cast<std::uint16_t>((*m_pSelection)[static_cast<std::size_t>(index)] + 1);
    CParmRecord* p = m_pDevice->GetParm(index);
    // Without a selection the record's own number is used, as it may differ from its position;
    // index + 1 serves when there is no record. The device must be present here.
    return p ? p->m_nNumber : static_cast<std::uint16_t>(index + 1);
}

// Starts the value pass. A false result from the first ReadNextItem() means that no selected
// number exists on the device, and the upload ends as cancelled with a message.
void CTransferChain::ReadFirstValues() {
    m_nNextItem = 0;
    if (!ReadNextItem()) {
        if (m_pQuestions)
            m_pQuestions->Message(
                LoadString(LinkKind() <= kLinkWplRemote ? kIdsNoParmsToUpload : kIdsNoParameters));
        End(IDCANCEL);
    }
}

// Requests the next parameter the device knows. Numbers it does not know are passed over in the
// loop but counted, so the upload cannot end with IDOK.
bool CTransferChain::ReadNextItem() {
    while (m_nNextItem < SelectedCount()) {
        const std::uint16_t number = SelectedNumber(m_nNextItem);
        CParmRecord* parm = m_pDevice->GetParmByNumber(number);
        // Advanced before the checks, so that `continue` does not meet the same entry again and
        // the next answer resumes behind this one.
        ++m_nNextItem;
        if (!parm) {
            // A selection entry beyond the device's parameters.
            ++m_nSkipped;
            continue;
        }
        const bool loaded = parm->m_bLoaded != 0;
        // A record not loaded yet needs the full read, a loaded one only its value. Products on
        // kLinkTamlinkAdapter are read in full each time.
        const bool full = IsPeripheral() ? !loaded : (LinkKind() == kLinkTamlinkAdapter || !loaded);
        if (full)
            m_pDevice->RequestParmFull(GetSafeHwnd(), number, tag::kReadFull, number);
        else
            m_pDevice->RequestParmValue(GetSafeHwnd(), number, tag::kReadValue, number);
        // Progress counts requested entries here, starting at 1, since the index has already moved
        // on.
        m_nPosition = m_nNextItem;
        Status(kIdsReadingParameter, number);
        return true;
    }
    return false;
}

// The links counterpart of ReadNextItem(), using the same index, which AfterValues() sets back to
// 0 before this pass.
bool CTransferChain::ReadNextLink() {
    if (!m_pDevice->IsProduct() || !m_pDevice->SupportsLinks())
        return false;
    while (m_nNextItem < SelectedCount()) {
        const std::uint16_t number = SelectedNumber(m_nNextItem);
        CParmRecord* parm = m_pDevice->GetParmByNumber(number);
        ++m_nNextItem;
        // Parameters that cannot take a link are passed over without being counted as skipped,
        // because leaving them out does not make the upload incomplete.
        if (!parm || (parm->m_nFlags & parmflag::kNotLinkSink))
            continue;
        m_pDevice->RequestParmLink(GetSafeHwnd(), number, tag::kReadLink, number);
        m_nPosition = number;
        Status(kIdsReadingLink, number);
        return true;
    }
    return false;
}

// Called when a pass has no more items. After the values it starts the links pass if one is
// wanted; m_bReadingLinks then makes the second call finish the upload.
void CTransferChain::AfterValues() {
    if (m_bLinksPass && !m_bReadingLinks) {
        m_bReadingLinks = true;
        m_nNextItem = 0;
        // A device without links, or without a parameter that can take one, ends the links pass as
        // cancelled.
        if (!ReadNextLink())
            End(IDCANCEL);
        return;
    }
    Finish();
}

void CTransferChain::OnRead(std::uint16_t t, const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    // The request carried the parameter number as its user value, so the answer itself names the
    // record to fill; m_nNextItem already points past it.
    const auto number = static_cast<std::uint16_t>(kt::wire::RecordUserValue(r));
    if (t == tag::kReadFull)
        m_pDevice->SetParmFull(number, r);
    else if (t == tag::kReadValue)
        m_pDevice->StoreParmValue(number, r);
    else if (m_pDevice->IsProduct())
        static_cast<CProductDevice*>(m_pDevice.Get())->StoreParmLink(number, r);
    // The flag keeps the two passes apart, as both run through this handler and share the index.
    const bool more = m_bReadingLinks ? ReadNextLink() : ReadNextItem();
    if (!more)
        AfterValues();
}

void CTransferChain::OnReadFailed(std::uint16_t t, const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const bool link = t == tag::kReadLink;
    const std::uint32_t caption = link ? kIdsErrorReadingLink : kIdsErrorReadingParameter;
    Status(caption);
    const auto number = static_cast<int>(kt::wire::RecordUserValue(r) & 0xFFFF);
    // There is no value for a failed read, so 0 fills the second placeholder; it is a long because
    // the write message passes a long to the same format.
    const std::string message = Format(LoadString(kIdsParameterValue).c_str(), number, 0L);
    // Going on needs the user's agreement; with no question interface the first failed read ends
    // the upload.
    if (!m_pQuestions ||
        !m_pQuestions->CommError(r, NodeNumber(), message, LoadString(caption), true)) {
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
        End(IDCANCEL);
        return;
    }
    // The value stays unread: the upload goes on but cannot end as a success.
    ++m_nSkipped;
    const bool more = m_bReadingLinks ? ReadNextLink() : ReadNextItem();
    if (!more)
        AfterValues();
}

// --- Block mode ----------------------------------------------------------------

void CTransferChain::StartBlockMode() {
    // Block mode needs both a device and a block list, so either one missing stops it before any
    // request.
    if (!m_pDevice || !m_pBlocks) {
        Fail(kIdsApplicationError);
        return;
    }
    m_deviceGone = CDeviceTree::WhenGone(m_pDevice.Get(), [this]() {
        m_pDevice = nullptr;
        Fail(kIdsDeviceGone);
    });
    const bool upload = m_nDirection == kt::transfer::kTransferUpload;
    m_strCaption =
        LoadString(upload ? kIdsUploadCaption : kIdsDownloadCaption) + " - " + m_strSetName;
    // A download sends what the list holds. An upload keeps the count given to the constructor,
    // against which OnBlock() checks block 0.
    if (!upload)
        m_nBlockCount = static_cast<std::uint16_t>(m_pBlocks->GetSize());
    m_nHigh = m_nBlockCount;
    m_nBlockIndex = 0;
    Status(upload           ? kIdsReadingProductInfo
           : IsPeripheral() ? kIdsVerifyingPeripheral
                            : kIdsVerifyingProduct);
    if (upload)
        RequestNextBlock();
    else
        StartBlockDownload();
}

void CTransferChain::ShowBlockProgress() {
    m_nPosition = m_nBlockIndex;
    const bool upload = m_nDirection == kt::transfer::kTransferUpload;
    Progress(Format(LoadString(upload ? kIdsReadingBlock : kIdsWritingBlock).c_str(),
                    static_cast<int>(m_nBlockIndex)));
}

void CTransferChain::RequestNextBlock() {
    // With a count of 3 the blocks 0, 1 and 2 are read, and index 3 ends the upload. A count of 0
    // ends it without a read.
    if (m_nBlockIndex >= m_nBlockCount) {
        End(IDOK);
        return;
    }
    Send(&CCommDispatcher::ReadConfigObjectInstanceBlock, Address(), m_nInstance, tag::kReadBlock,
         m_nInstance, m_nBlockIndex);
}

void CTransferChain::OnBlock(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    // Skips the echoed user value; the block itself follows. Blocks are appended, so the list must
    // be empty at the start for block i to stand at index i.
    m_pBlocks->AddRawBlock(r + 4);
    const std::uint16_t announced = m_pBlocks->GetHeaderBlockCount();
    // The announced count stands in block 0, so a difference shows on the first answer. Later
    // blocks repeat the test against the same header.
    if (announced != m_nBlockCount) {
        if (m_pQuestions)
            m_pQuestions->Message(Format(LoadString(kIdsBlockCountMismatch).c_str(),
                                         static_cast<int>(announced),
                                         static_cast<int>(m_nBlockCount)));
        End(IDCANCEL);
        return;
    }
    ++m_nBlockIndex;
    ShowBlockProgress();
    RequestNextBlock();
}

void CTransferChain::StartBlockDownload() {
    // The error count is read before the first block to have a starting value; the writes begin in
    // OnErrorCount().
    if (m_nBlockIndex == 0)
        Send(&CCommDispatcher::ReadErrorCountAttribute, Address(), m_nInstance, tag::kErrorCount,
             m_nInstance);
    else
        WriteNextBlock();
}

// Serves two answers: the first gives the starting count and begins the writes, the second comes
// after the last block and decides the result.
void CTransferChain::OnErrorCount(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const std::uint16_t count = AnswerU16(r);
    if (!m_bErrorCountRead) {
        m_bErrorCountRead = true;
        // With the flag set, the header block 0 and the fixed block 1 are not sent, and writing
        // begins with the element records in block 2.
        if (m_bSetFlag)
            m_nBlockIndex = 2;
        // Nothing to write, for example a list of two blocks with the flag set; this also keeps
        // WriteNextBlock() from asking for a block outside the list.
        if (m_nBlockIndex >= m_pBlocks->GetSize()) {
            End(IDOK);
            return;
        }
        m_nErrorCount = count;
        ShowBlockProgress();
        WriteNextBlock();
        return;
    }
    // Only a change counts, not the number itself: 4 before and 4 after is a success, 4 before and
    // 5 after means the device found errors in what was written.
    if (count == m_nErrorCount) {
        End(IDOK);
        return;
    }
    m_nErrorCount = count;
    if (m_pQuestions)
        m_pQuestions->Message(LoadString(kIdsDownloadErrors));
    End(IDCANCEL);
}

// The index must lie inside the list, as GetBlockData() gives null otherwise; both callers that
// advance the download test this first.
void CTransferChain::WriteNextBlock() {
    Send(&CCommDispatcher::WriteBlockData, Address(), m_nInstance, tag::kWriteBlock, m_nInstance,
         m_pBlocks->GetBlockData(m_nBlockIndex));
}

void CTransferChain::OnBlockWritten() {
    if (!DeviceThere())
        return;
    ++m_nBlockIndex;
    if (m_nBlockIndex < m_pBlocks->GetSize()) {
        ShowBlockProgress();
        WriteNextBlock();
        return;
    }
    // After the last block the error count is read again, and m_bErrorCountRead leads its answer
    // to the comparison.
    Send(&CCommDispatcher::ReadErrorCountAttribute, Address(), m_nInstance, tag::kErrorCount,
         m_nInstance);
}

void CTransferChain::OnBlockWriteFailed(const std::uint8_t* r) {
    if (!DeviceThere())
        return;
    const kt::wire::ErrorBlock block = kt::wire::FailureView(r).Block();
    // A full storage is the one failure that does not end the chain here: no further request is
    // sent and End() is not called.
    if (block.ErrorCode() == kt::transfer::kStorageFullCode) {
        // The dialog stays open with its help; the user ends it with Cancel.
        m_bHelpWanted = true;
        Status(kIdsStorageFull);
        return;
    }
    // Unlike a parameter write, a failed block cannot be passed over, so the error is shown
    // without a choice and the download ends.
    if (m_pQuestions)
        m_pQuestions->CommError(r, NodeNumber(), kBlockWriteError, "", false);
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    Status(kIdsApplicationError);
    End(IDCANCEL);
}
