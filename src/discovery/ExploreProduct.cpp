// The exploration of a node's product (its identity, options, revisions,
// custom-drive data, parameters and write protection) and the file and group
// stage that the product and every peripheral run.
#include "app/TextFormat.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreChain.h"
#include "discovery/ExploreInternal.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;
namespace tag = kt::discovery::tag;
using kt::discovery::kDeviceTextLength;
using kt::discovery::TrimRight;

namespace {
// Tested as a mask against the first descriptor byte: 0x0A contains it and hides the entry, 0x03
// does not.
constexpr std::uint8_t kHiddenBit = 0x08;  // of file and group descriptors
}

// Starts the chain of product reads, of which the vendor code is the first. The product object
// does not exist yet; the family text answer creates it, and each answer then triggers the next
// request.
void CExploreChain::StartProduct(std::uint16_t identityTag) {
    if (identityTag == tag::kFinish)
        Progress(IDS_READING_PRODUCT_VENDOR_CODE);
    // The product comes before any peripheral, so flags left over from earlier peripherals must
    // not carry over into its reads.
    m_bPeripheralStage = false;
    m_bPeripheralFiles = false;
    SendToProduct(&CCommDispatcher::ReadProductVendorCode, tag::kVendor);
}

// Makes the product from the family text and puts it under the current node at port 0. Returns
// false if the tree refuses it; the object is then deleted and m_pCurrentProduct is null, so no
// later step can reach it.
bool CExploreChain::CreateProduct(const std::string& familyText) {
    auto* product = new CProductDevice;
    m_pCurrentProduct = product;
    product->m_nNodeNumber = m_nNodeNumber;
    product->SetPort(0);
    product->m_nAdapterPort = 0;
    // The link kind stored in the product depends on the connection. A serial one takes over the
    // chain's kind, a gateway gives the local Wpl kind, and any kind not listed leaves the
    // product's default in place.
    switch (m_nConnectionKind) {
        case kConnSerial:
        case kConnReexploreLocal:
            product->m_nLinkKind = m_nLinkKind;
            break;
        case kConnSerialNetwork:
            // On the serial network the interface class decides: 139 or 150 gives the remote Wpl
            // kind and is stored with the product, while any other class gives the remote Tamlink
            // kind and is not stored.
            if (m_nProductInterfaceClass == 139 || m_nProductInterfaceClass == 150) {
                product->m_nLinkKind = kLinkWplRemote;
                product->m_nInterfaceClass = m_nProductInterfaceClass;
            } else {
                product->m_nLinkKind = kLinkTamlinkRemote;
            }
            break;
        case kConnGateway:
            product->m_nLinkKind = kLinkWplLocal;
            product->m_nInterfaceClass = m_nProductInterfaceClass;
            break;
        default:
            break;
    }
    product->SetRoute(AddressRecord(0, 1, 0));
    product->m_pNode = m_pCurrentNode;
    // The vendor code was read before there was a product, so the chain kept it until now.
    product->m_nBrand = m_nVendorCode;
    product->m_strDeviceName = familyText.substr(0, kDeviceTextLength);
    // The flag is cleared only if the label really changed; RelabelItem returns false without a
    // tree view, and the name then still counts as blank.
    if (m_bBlankName && RelabelItem(m_nNodeNumber, 0, 1, product->m_strDeviceName))
        m_bBlankName = 0;
    if (!InsertItem(m_pCurrentNode, product, 0)) {
        delete product;
        m_pCurrentProduct = nullptr;
        return false;
    }
    return true;
}

// ---- The product's reads ----

void CExploreChain::SendToProduct(ProductRead read, std::uint16_t next) {
    Send(read, To(ProductRoute()), 0, next);
}

// Ties the product's answer tags to their handlers. The common start is vendor, family,
// configuration, language and series; there OnProductSeries splits the way into options and
// revision on the Wpl links, and micro firmware and parameter links on the others. Both meet again
// at the parameter count.
void CExploreChain::RegisterProductSteps() {
    // The reads that store one value, show the next step's text (0: the text
    // stays) and ask for the next value.
    struct Step {
        std::uint16_t tag;
        // The functions use m_pCurrentProduct without a test of their own; the handler has checked
        // it with needsProduct before it calls them.
        void (*store)(CExploreChain& self, const Answer& a);
        std::uint32_t progress;
        ProductRead next;
        std::uint16_t nextTag;
    };
    // clang-format off
    static constexpr Step kSteps[] = {
        {tag::kVendor,     [](CExploreChain& d, const Answer& a) { d.m_nVendorCode = a.U8(4); },
         IDS_READING_PRODUCT_FAMILY_TEXT, &CCommDispatcher::ReadProductFamilyText,   tag::kFamilyText},
        {tag::kFamilyCode, [](CExploreChain& d, const Answer& a) {
                               d.m_pCurrentProduct->m_nFamily = a.U8(4); },
         IDS_READING_PRODUCT_CONFIG_TEXT, &CCommDispatcher::ReadProductConfigText,   tag::kConfigText},
        {tag::kConfigText, [](CExploreChain& d, const Answer& a) {
                               CProductDevice* p = d.m_pCurrentProduct;
                               p->m_strConfigText = TrimRight(a.Text(4, kDeviceTextLength));
                               d.AppendToLabel(p, p->m_strConfigText, false); },
         IDS_READING_PRODUCT_CONFIG_CODE, &CCommDispatcher::ReadProductConfigCode,   tag::kConfigCode},
        {tag::kConfigCode, [](CExploreChain& d, const Answer& a) {
                               d.m_pCurrentProduct->m_nConfig = a.U8(4); },
         IDS_READING_PRODUCT_SERIES, &CCommDispatcher::ReadProductLanguageCode, tag::kLanguage},
        {tag::kLanguage,   [](CExploreChain& d, const Answer& a) {
                               d.m_pCurrentProduct->m_nLanguage = a.U8(4); },
         0,     &CCommDispatcher::ReadProductSeriesNumber, tag::kSeries},
        {tag::kLink,       [](CExploreChain& d, const Answer&) {
                               // The content of the answer does not matter: that the read was
                               // answered is what marks links as supported.
                               d.m_pCurrentProduct->SetSupportsLinks(true); },
         IDS_CHECKING_CUSTOM_DRIVE, &CCommDispatcher::ReadProductCustomCode,   tag::kCustomCode},
        {tag::kCustomCode, [](CExploreChain& d, const Answer& a) {
                               d.m_pCurrentProduct->m_nCustomCode = a.U16(4); },
         IDS_READING_CUSTOM_DRIVE_INFO, &CCommDispatcher::ReadProductCustomRev,    tag::kCustomRev},
        {tag::kCustomRev,  [](CExploreChain& d, const Answer& a) {
                               d.m_pCurrentProduct->SetCustomRev(a.U16(4)); },
         IDS_READING_NUMBER_OF_PRODUCT_PARMS, &CCommDispatcher::ReadNumParms,            tag::kParmCount},
    };
    // The reads whose answer decides what comes next.
    struct Branch {
        std::uint16_t tag;
        void (CExploreChain::*read)(const Answer& a);
    };
    static constexpr Branch kBranches[] = {
        {tag::kFamilyText,    &CExploreChain::OnProductFamilyText},
        {tag::kSeries,        &CExploreChain::OnProductSeries},
        {tag::kOptions,       &CExploreChain::OnProductOptions},
        {tag::kRevision,      &CExploreChain::OnProductRevision},
        {tag::kMicroFirmware, &CExploreChain::OnProductMicroFirmware},
        {tag::kParmCount,     &CExploreChain::OnProductParmCount},
        {tag::kWriteProtect,  &CExploreChain::OnProductWriteProtect},
        {tag::kFileCount,     &CExploreChain::OnProductFileCount},
    };
    // clang-format on
    // Until the family text has created the product, only the vendor and
    // the family text can be read.
    auto needsProduct = [this](std::uint16_t t) {
        if (m_pCurrentProduct || t == tag::kVendor || t == tag::kFamilyText)
            return false;
        // Fails the exploration itself, so a handler that gets true only has to return.
        EndFailed();
        return true;
    };
    for (const Step& step : kSteps) {
        // The row is held by reference and used long after this method has ended, so the table
        // must remain static.
        On(step.tag, [this, &step, needsProduct](std::uint16_t t, const std::uint8_t* record) {
            if (needsProduct(t))
                return;
            // Stores first and sends last, so that the next answer finds the value in place.
            step.store(*this, Answer(record));
            if (step.progress)
                Progress(step.progress);
            SendToProduct(step.next, step.nextTag);
        });
    }
    for (const Branch& branch : kBranches) {
        On(branch.tag, [this, &branch, needsProduct](std::uint16_t t, const std::uint8_t* record) {
            if (!needsProduct(t))
                (this->*branch.read)(Answer(record));
        });
    }
}

// The turning point of the chain: from here on the product exists. If it cannot be created there
// is nothing to store the later answers in, so the exploration fails.
void CExploreChain::OnProductFamilyText(const Answer& a) {
    if (!CreateProduct(TrimRight(a.Text(4, kDeviceTextLength)))) {
        EndFailed();
        return;
    }
    Progress(IDS_READING_PRODUCT_FAMILY_CODE);
    SendToProduct(&CCommDispatcher::ReadProductFamilyCode, tag::kFamilyCode);
}

void CExploreChain::OnProductSeries(const Answer& a) {
    m_pCurrentProduct->m_nSeries = a.U8(4);
    Progress(IDS_READING_FIRMWARE_REV);
    // Only the Wpl links are asked for option bits and a two-part revision. The others report a
    // firmware number instead, and their link support is found out by a trial read.
    if (IsWplLinkKind(m_nLinkKind))
        SendToProduct(&CCommDispatcher::ReadProductOptions, tag::kOptions);
    else
        Send(&CCommDispatcher::ReadMicroFirmwareVersion, To(ProductRoute()), 0, tag::kMicroFirmware,
             1);
}

// Takes over the option bits that steer the rest of the exploration. Fast upload decides how
// StartAdapterStage begins, parameter files whether AfterWriteProtect asks for files, and the
// custom code option whether OnProductRevision reads the custom data.
void CExploreChain::OnProductOptions(const Answer& a) {
    CProductDevice* p = m_pCurrentProduct;
    p->SetOptions(a.U32(4), a.U32(8));
    // On this way link support comes from an option bit; on the older links it comes from the
    // answer to the trial read.
    if (p->HasOption(option::kParmLinks))
        p->SetSupportsLinks(true);
    p->m_bFastUpload = p->HasOption(option::kFastUpload) ? 1 : 0;
    p->m_bParmFiles = p->HasOption(option::kParmFiles) ? 1 : 0;
    p->m_bDetailsOption = p->HasOption(option::kDetails) ? 1 : 0;
    if (p->HasOption(option::kBootMode)) {
        // A product running its boot code is read no further.
        p->m_bBootMode = 1;
        RelabelItem(m_nNodeNumber, 0, 4, {});
        const int answer =
            KtMessageBox(LoadString(IDS_BOOT_MODE_LIMITED), MB_OKCANCEL | MB_ICONEXCLAMATION,
                         kt::app::FormatString(IDS_NODE_AND_PORT, {m_nNodeNumber, 0}));
        if (answer == IDCANCEL) {
            EndFailed();
            return;
        }
        // This exit leaves out the parameters, the files and the adapter stage, so the node is
        // marked explored here before the dialog ends with OK.
        if (m_pCurrentNode)
            m_pCurrentNode->m_bExplored = 1;
        OnOK();
        return;
    }
    SendToProduct(&CCommDispatcher::ReadProductRevision, tag::kRevision);
}

void CExploreChain::OnProductRevision(const Answer& a) {
    CProductDevice* p = m_pCurrentProduct;
    p->SetFirmwareRev(a.U8(4), a.U8(5));
    Progress(IDS_CHECKING_OPTIONAL_SUPPORT);
    // With the option set, the custom code and its revision are read first, and their table rows
    // lead on to the parameter count; without it, that count is requested directly.
    if (p->HasOption(option::kCustomCode)) {
        Progress(IDS_READING_CUSTOM_DRIVE_CODE);
        SendToProduct(&CCommDispatcher::ReadProductCustomCode, tag::kCustomCode);
    } else {
        Progress(IDS_READING_PRODUCT_NUM_PARAMS);
        SendToProduct(&CCommDispatcher::ReadNumParms, tag::kParmCount);
    }
}

// Used on the links that have no option bits. The link read that follows leads on to the custom
// code without testing an option.
void CExploreChain::OnProductMicroFirmware(const Answer& a) {
    m_pCurrentProduct->m_nFirmwareNumber = a.U16(4);
    Progress(IDS_CHECKING_LINKS_SUPPORT);
    Send(&CCommDispatcher::ReadParmLink, To(ProductRoute()), 0, tag::kLink, 1);
}

void CExploreChain::OnProductParmCount(const Answer& a) {
    AfterParmCount(a.U16(4));
}

void CExploreChain::OnProductWriteProtect(const Answer& a) {
    CProductDevice* p = m_pCurrentProduct;
    p->SetWriteProtect(WriteProtectRead(a.U16(4)));
    AfterWriteProtect();
}

// Numbers the files from 1 and starts with the first. Without files the stage is marked as reached
// and the adapter stage begins at once.
void CExploreChain::OnProductFileCount(const Answer& a) {
    m_nFileNumber = 1;
    m_nFileCount = a.U8(4);
    if (m_nFileCount > 0) {
        // Marks the shared file stage as the product's; a peripheral raises this flag when its own
        // files begin.
        m_bPeripheralFiles = false;
        RequestFileText();
    } else {
        m_bFileStage = 1;
        StartAdapterStage();
    }
}

// Creates the product's parameter records and settles which of them are listed. If the node shows
// hidden parameters, all of them are put in order without reading; otherwise a modal refresh reads
// them first.
void CExploreChain::AfterParmCount(std::uint16_t count) {
    CProductDevice* p = m_pCurrentProduct;
    p->m_Parms.CreateRecords(count, kRecordProduct);
    if (m_pCurrentNode && m_pCurrentNode->m_bShowHidden == 1) {
        p->InitDisplayOrder(count);
    } else if (count > 0) {
        // Every parameter is read once, and only those not marked hidden
        // are listed. (With no parameters there is nothing to read.)
        if (RunValueRefresh() != IDOK) {
            // The requests still queued for this window are cancelled before the dialog ends, so
            // that no more answers are sent to it.
            g_CommDispatcher.CancelMessages(GetSafeHwnd());
            EndDialog(kExploreCancelled);
            return;
        }
    }
    Progress(IDS_READING_DEVICE_PASSWORD);
    Send(&CCommDispatcher::ReadWrtProtPassword, To(ProductRoute()), 0, tag::kWriteProtect);
}

// Decides whether the product has files to read. A Wpl product without the parameter files option
// goes straight to the adapter stage; on the other links no such option is known, so the file
// count is always requested.
void CExploreChain::AfterWriteProtect() {
    if (IsWplLinkKind(m_nLinkKind) &&
        !(m_pCurrentProduct && m_pCurrentProduct->HasOption(option::kParmFiles))) {
        StartAdapterStage();
        return;
    }
    Progress(IDS_READING_NUMBER_OF_PRODUCT_FILES);
    Send(&CCommDispatcher::ReadNumFiles, To(ProductRoute()), 0, tag::kFileCount);
}

// ---- Files and groups ----

bool CExploreChain::RequestFileText() {
    // False means that no request went out and the caller must find the next step. With 2 files,
    // numbers 1 and 2 are requested and 3 returns false.
    if (m_nFileNumber > m_nFileCount)
        return false;
    const bool product = OfProduct();
    // On a Wpl link with the hidden option set, the descriptor is read before the text, so that
    // OnFileDescriptor can leave out a hidden file. Otherwise the text is requested directly, and
    // nothing is left out.
    if (IsWplLinkKind(m_nLinkKind) && m_nHiddenOption != 0) {
        Progress(IDS_READ_HIDDEN_SUPPORT);
        Send(&CCommDispatcher::ReadFileDescriptor, To(DeviceRoute()), 0,
             product ? tag::kFileDescriptor : tag::kPeriphFileDescriptor, m_nFileNumber);
    } else {
        Progress(product ? IDS_READING_PRODUCT_FILE_TEXT : IDS_READING_PERIPHERAL_FILE_TEXT);
        Send(&CCommDispatcher::ReadFileText, To(DeviceRoute()), 0,
             product ? tag::kFileText : tag::kPeriphFileText, m_nFileNumber);
    }
    return true;
}

// The counterpart of RequestFileText for the groups of the current file, with the same range test
// and the same detour over the descriptor. The request needs both numbers, as groups are counted
// from 1 within each file.
bool CExploreChain::RequestGroupText() {
    if (m_nGroupNumber > m_nGroupCount)
        return false;
    const bool product = OfProduct();
    if (IsWplLinkKind(m_nLinkKind) && m_nHiddenOption != 0) {
        Progress(IDS_READ_HIDDEN_SUPPORT);
        Send(&CCommDispatcher::ReadGroupDescriptor, To(DeviceRoute()), 0,
             product ? tag::kGroupDescriptor : tag::kPeriphGroupDescriptor, m_nFileNumber,
             m_nGroupNumber);
    } else {
        Progress(product ? IDS_READING_PRODUCT_FILE_GROUP_TEXT
                         : IDS_READING_PERIPHERAL_FILE_GROUP_TEXT);
        Send(&CCommDispatcher::ReadGroupText, To(DeviceRoute()), 0,
             product ? tag::kGroupText : tag::kPeriphGroupText, m_nFileNumber, m_nGroupNumber);
    }
    return true;
}

// Leaves the shared stage on the side it was entered from: the product goes on to the devices
// around it, a peripheral to the next port.
void CExploreChain::EndOfDeviceFiles() {
    if (OfProduct())
        StartAdapterStage();
    else
        NextPeripheralOrDone();
}

// Every way out of a file comes through here, whether it was hidden, had no groups or has just had
// its last group read.
void CExploreChain::NextFileOrEnd() {
    ++m_nFileNumber;
    if (!RequestFileText())
        EndOfDeviceFiles();
}

// Advances the inner of the two loops. Take two files with 2 and 0 groups: after group 2 of file
// 1, number 3 is out of range and file 2 is requested; its count of 0 leads to file 3, also out of
// range, and the stage ends.
void CExploreChain::NextGroupOrFile() {
    ++m_nGroupNumber;
    if (!RequestGroupText())
        NextFileOrEnd();
}

// Builds the tree item for the current file from the chain's counters. It carries node, port and
// file number because no parent is passed to InsertItem; the product's files get port 0, a
// peripheral's the port being explored.
void CExploreChain::CreateFileItem(const std::string& name) {
    const bool product = OfProduct();
    auto* file = new CParmFile(product ? 1 : 0);
    m_pCurrentFile = file;
    // A new file starts without a group, so nothing can be stored in the last group of the file
    // before.
    m_pCurrentGroup = nullptr;
    file->m_nNodeNumber = m_nNodeNumber;
    file->SetSubIndex(m_nFileNumber);
    file->m_nFileNumber = m_nFileNumber;
    file->m_nAdapterPort = product ? 0 : m_nCurrentPort;
    file->m_nLinkKind = m_nLinkKind;
    file->m_strFileName = name.substr(0, kDeviceTextLength);
    if (!InsertItem(nullptr, file, product ? 1 : 0)) {
        // A refused file is deleted and its pointer cleared, so that no later step sees the freed
        // item.
        delete file;
        m_pCurrentFile = nullptr;
    }
}

// Builds the item for the current group. It can end without one, if the device is not found or the
// tree refuses the item; m_pCurrentGroup is then null, which OnElementCount relies on.
void CExploreChain::CreateGroupItem(const std::string& name) {
    const bool product = OfProduct();
    m_pCurrentGroup = nullptr;
    // The peripheral is looked up by its port instead of being taken from m_pCurrentPeripheral, so
    // one that is no longer there gives null and no group is made.
    CDevice* device = product ? static_cast<CDevice*>(m_pCurrentProduct)
                              : static_cast<CDevice*>(FindPeripheral(m_nCurrentPort));
    if (!device)
        return;
    // The group is constructed with its device, which is why the device has to be found first.
    CParmGroup* group = product ? static_cast<CParmGroup*>(new CProductParmGroup(device))
                                : static_cast<CParmGroup*>(new CPeripheralParmGroup(device));
    m_pCurrentGroup = group;
    group->m_bOfProduct = product ? 1 : 0;
    group->m_nNodeNumber = m_nNodeNumber;
    group->SetSubIndex(m_nGroupNumber);
    group->m_nGroupNumber = m_nGroupNumber;
    group->m_nFileNumber = m_nFileNumber;
    group->m_nAdapterPort = product ? 0 : m_nCurrentPort;
    group->m_nLinkKind = m_nLinkKind;
    group->m_strGroupName = name;
    if (!InsertItem(nullptr, group, product ? 1 : 0)) {
        delete group;
        m_pCurrentGroup = nullptr;
    }
}

// Registers one handler for each pair of tags, so that product and peripherals run the same code.
// A file goes through descriptor, text and group count; each of its groups then goes through
// descriptor, text and element count.
void CExploreChain::RegisterFileSteps() {
    // The steps of the file and group stage, each by its product and its
    // peripheral tag, in the order the stage runs them.
    struct Step {
        std::uint16_t productTag;
        std::uint16_t peripheralTag;
        void (CExploreChain::*read)(bool product, const Answer& a);
    };
    // clang-format off
    static constexpr Step kSteps[] = {
        {tag::kFileDescriptor,  tag::kPeriphFileDescriptor,  &CExploreChain::OnFileDescriptor},
        {tag::kFileText,        tag::kPeriphFileText,        &CExploreChain::OnFileText},
        {tag::kGroupCount,      tag::kPeriphGroupCount,      &CExploreChain::OnGroupCount},
        {tag::kGroupDescriptor, tag::kPeriphGroupDescriptor, &CExploreChain::OnGroupDescriptor},
        {tag::kGroupText,       tag::kPeriphGroupText,       &CExploreChain::OnGroupText},
        {tag::kElementCount,    tag::kPeriphElementCount,    &CExploreChain::OnElementCount},
    };
    // clang-format on
    for (const Step& step : kSteps) {
        // The member pointer is copied into the handler, which therefore does not depend on the
        // table afterwards.
        const auto read = step.read;
        On({step.productTag, step.peripheralTag},
           [this, read](std::uint16_t, const std::uint8_t* record) {
               (this->*read)(OfProduct(), Answer(record));
           });
    }
}

// A hidden file is passed over as a whole: neither its text nor its group count is requested, so
// its groups never appear. For a visible one the text is requested now, as RequestFileText put it
// off.
void CExploreChain::OnFileDescriptor(bool product, const Answer& a) {
    if (product)
        m_bFileStage = 1;
    if (a.U8(4) & kHiddenBit) {
        NextFileOrEnd();
        return;
    }
    Progress(product ? IDS_READING_PRODUCT_FILE_TEXT : IDS_READING_PERIPHERAL_FILE_TEXT);
    Send(&CCommDispatcher::ReadFileText, To(DeviceRoute()), 0,
         product ? tag::kFileText : tag::kPeriphFileText, m_nFileNumber);
}

// The item is made before the group count is requested, so that the file is in the tree ahead of
// its groups.
void CExploreChain::OnFileText(bool product, const Answer& a) {
    CreateFileItem(TrimRight(a.Text(4, kDeviceTextLength)));
    if (product)
        m_bFileStage = 1;
    Progress(product ? IDS_READING_PRODUCT_FILE_GROUP_COUNT
                     : IDS_READING_PERIPHERAL_FILE_GROUP_COUNT);
    Send(&CCommDispatcher::ReadNumGroups, To(DeviceRoute()), 0,
         product ? tag::kGroupCount : tag::kPeriphGroupCount, m_nFileNumber);
}

// Starts the inner loop at group 1. A file without groups stays in the tree and the chain moves on
// to the next one.
void CExploreChain::OnGroupCount(bool, const Answer& a) {
    m_nGroupNumber = 1;
    m_nGroupCount = a.U8(4);
    if (m_nGroupCount == 0 || !RequestGroupText())
        NextFileOrEnd();
}

// Leaves out a hidden group only; the others of the same file are still read.
void CExploreChain::OnGroupDescriptor(bool product, const Answer& a) {
    if (a.U8(4) & kHiddenBit) {
        NextGroupOrFile();
        return;
    }
    Progress(product ? IDS_READING_PRODUCT_FILE_GROUP_TEXT
                     : IDS_READING_PERIPHERAL_FILE_GROUP_TEXT);
    Send(&CCommDispatcher::ReadGroupText, To(DeviceRoute()), 0,
         product ? tag::kGroupText : tag::kPeriphGroupText, m_nFileNumber, m_nGroupNumber);
}

void CExploreChain::OnGroupText(bool product, const Answer& a) {
    // Group names may have up to 255 characters, unlike the 16 of the device and file texts, and
    // CreateGroupItem does not shorten them.
    CreateGroupItem(TrimRight(a.Text(4, 255)));
    ProgressText(kt::app::FormatString(IDS_FILE_READING_GROUP, {m_nFileNumber, m_nGroupNumber}));
    // Also sent when no group item was made: the answer is what moves the chain on to the next
    // group.
    Send(&CCommDispatcher::ReadNumElements, To(DeviceRoute()), 0,
         product ? tag::kElementCount : tag::kPeriphElementCount, m_nFileNumber, m_nGroupNumber);
}

void CExploreChain::OnElementCount(bool, const Answer& a) {
    m_nElementCount = a.U8(4);
    // Only a group that made it into the tree is sized: a group whose
    // insertion failed is gone, and the element map of some other group must
    // not be touched in its place.
    if (m_pCurrentGroup) {
        // Emptied before the new size is set, so that no entries from before remain in the map.
        m_pCurrentGroup->m_ElementMap.clear();
        m_pCurrentGroup->SetElementCount(m_nElementCount);
    }
    // Runs with or without a group item, so one failed insertion does not stop the remaining
    // groups and files from being read.
    NextGroupOrFile();
}
