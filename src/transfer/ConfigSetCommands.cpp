/*
 * Runs the transfers of configuration sets between a device and files as a row of modal steps,
 * giving up with IDCANCEL when a step before the transfer fails or is refused. A download reads
 * the file into an instance list, narrows that to one instance, and hands its blocks or decoded
 * values to the transfer dialog; an upload reads the device's sets, transfers one and writes it
 * out. Requests to the device run in hidden chain dialogs that hold the caller until the chain
 * ends. The downloads keep the device in an ItemRef and fetch it again after modal steps, since it
 * may be gone by then.
 */
#include "transfer/ConfigSetCommands.h"

#include <algorithm>

#include "app/ChainDialog.h"
#include "comm/CommErrorDlg.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "model/ProductDevice.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetChain.h"
#include "transfer/ConfigSetDlgs.h"
#include "transfer/ConfigSetFile.h"
#include "transfer/ConfigSetList.h"
#include "transfer/TransferDlg.h"

namespace kt::transfer {

namespace {

constexpr std::uint32_t kIdsDownloadCancelled = IDS_DOWNLOAD_CANCELLED;
constexpr std::uint32_t kIdsNoInstances = IDS_NO_INSTANCES_FOR_DEVICE;
constexpr std::uint32_t kIdsStopDriveFirst = IDS_STOP_DRIVE_FIRST;
constexpr std::uint32_t kIdsRunStateUnknown = IDS_RUN_STATE_UNKNOWN;
constexpr std::uint32_t kIdsCommError = 207;
constexpr std::uint32_t kIdsApplicationError = 142;

// Runs one of the set chains without a window of its own.
template <class Chain>
class CHiddenChainDlg : public Chain,
                        public CChainDialog,
                        private kt::chain::CRequestChain::Listener {
  public:
    // The first argument goes to the dialog side, the rest are forwarded to the chain. Chain is
    // the first base, so it is already built when CChainDialog receives *this as its chain.
    template <class... Args>
    explicit CHiddenChainDlg(QWidget* parent, Args&&... args)
        : Chain(std::forward<Args>(args)...), CChainDialog(*this, parent) {
        Chain::SetListener(this);
    }
    // The listener is this object, so it is taken off before the bases are destroyed; otherwise
    // the chain could still call into a part that no longer exists.
    ~CHiddenChainDlg() override { Chain::SetListener(nullptr); }
    int DialogId() const override { return 0; }

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override {
        return std::make_unique<CKtDialog>(0, parent);
    }
    void DropWindow() override {}
    bool RunsHidden() const override { return true; }

  private:
    void OnProgress(const std::string&) override {}
    // The end code is dropped here. Callers learn the outcome from the result of DoModal and from
    // HasFailed on the chain.
    void OnEnded(int) override { ChainEnded(); }
};

using CConfigSetReadDlg = CHiddenChainDlg<CConfigSetChain>;
using CSetStepDlg = CHiddenChainDlg<CSetStepChain>;

void ShowCommError(const kt::wire::ErrorBlock& block, QWidget* parent) {
    CCommErrorDlg dlg(block, kIdsCommError, 0, 0, 0, parent);
    platform::Modal().RunModal(dlg);
}

// Strips blanks only, not tabs or NULs. For "  AB " first is 2 and the last non-blank is 3, so 3 -
// 2 + 1 = 2 characters are kept; a text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The drive whose run state a download into this device must respect: the
// node's product (a peripheral's set changes how that drive behaves).
CDevice* DriveOf(CDevice* device) {
    // Without a node or a tree there is nothing to search, so the device stands for its own drive.
    // A failed lookup below falls back the same way, so a valid device never yields null.
    if (device->IsProduct() || !device->m_pNode || !device->GetTree())
        return device;
    CDevice* product = device->GetTree()->FindProduct(device->m_pNode->m_nNodeNumber);
    return product ? product : device;
}

// Reads the device's sets; false (shown) when they could not be read.
bool ReadSets(CConfigSetReadDlg& sets, QWidget* parent) {
    if (sets.DoModal() == IDOK)
        return true;
    // Only a failure gets a message; a read that ended for another reason, such as a cancel,
    // returns false silently.
    if (sets.HasFailed())
        ShowCommError(sets.GetFailure(), parent);
    return false;
}

// The instance to load after the checks: the only compatible one, or the
// user's choice among several; -1 when nothing is loaded (shown).
int ChooseCheckedInstance(CConfigInstanceList& list, CDevice& device, bool errorCheck,
                          QWidget* parent) {
    InstanceCheck check;
    check.errorCheck = errorCheck;
    // The user's answer to a mismatch (1 yes, 2 no, 3 cancel) is passed back to the check as it
    // is.
    check.ask = [parent](const InstanceMismatch& m) { return ShowInstanceMismatch(m, parent); };
    const int compatible = FindCompatibleInstances(list, device, check);
    // A negative count means the checks were called off, zero that no instance fits; each has its
    // own message.
    if (compatible <= 0) {
        platform::KtMessageBox(compatible < 0 ? kIdsDownloadCancelled : kIdsNoInstances);
        return -1;
    }
    // Both ways out rely on the check having left the compatible instances selected in the list:
    // the dialog shows just those, and a single one is found as the first selected.
    if (compatible >= 2)
        return ChooseInstanceWithDialog(list, parent);
    int index = -1;
    return list.GetFirstSelected(index) ? index : -1;
}

}  // namespace

bool ConfirmBlockDownload(CDevice* device, QWidget* parent) {
    if (!device)
        return false;
    if (!device->m_bRunStateCheck)
        return true;
    CDevice* drive = DriveOf(device);
    // Only the newer peripheral interface reads the logic status; on any
    // other link the drive may run without our knowing, so nothing goes.
    if (drive->m_nLinkKind > kLinkWplRemote || device->m_nLinkKind > kLinkWplRemote) {
        platform::KtMessageBox(kIdsRunStateUnknown, MB_OK | MB_ICONSTOP);
        return false;
    }
    // The state is read from the drive, not from the device, which may be a peripheral of it.
    CSetStepDlg state(parent, drive, CSetStepChain::Step::kRunState);
    if (state.DoModal() != IDOK) {
        if (state.HasFailed())
            ShowCommError(state.GetFailure(), parent);
        return false;
    }
    if (!state.IsRunning())
        return true;
    // No is the default button, so pressing Enter by reflex does not start a download into a
    // running drive.
    return platform::KtMessageBox(kIdsStopDriveFirst, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

bool ApplyFamilyCodeList(CConfigInstanceList& list, CDevice& device, QWidget* parent) {
    if (!device.HasOption(option::kFamilyCodeList))
        return true;
    CSetStepDlg codes(parent, &device, CSetStepChain::Step::kFamilyCodes);
    if (codes.DoModal() != IDOK) {
        if (codes.HasFailed())
            ShowCommError(codes.GetFailure(), parent);
        return false;
    }
    const std::vector<std::uint8_t>& accepted = codes.GetFamilyCodes();
    for (int i = 0; i < list.GetSize(); ++i) {
        const std::uint8_t family = list.GetFamilyCode(i);
        // With device family 10 and accepted codes 11 and 12, an instance of family 11 is marked,
        // one of family 10 needs no mark, and one of family 13 stays unmarked for the later check
        // to judge.
        if (family != device.m_nFamily &&
            std::find(accepted.begin(), accepted.end(), family) != accepted.end())
            list.SetFamilyAccepted(i);
    }
    return true;
}

int UploadConfigSet(CDevice* device, QWidget* parent) {
    if (!device)
        return IDCANCEL;
    // With a choice, dialog 397 (where the sets can also be renamed).
    CConfigSetReadDlg sets(parent, device, [parent](CConfigSetList& list) {
        // Direction 1 gives the upload form of the dialog: renaming is on and the last set is not
        // offered.
        CUploadSetDlg dlg(&list, 1, 1, parent);
        return platform::Modal().RunModal(dlg) == IDOK ? dlg.m_nChosen : -1;
    });
    if (!ReadSets(sets, parent))
        return IDCANCEL;
    // The pointer is taken anew from the chain because events ran while the sets were read. It may
    // be null, which is tested below together with the name.
    device = sets.GetDevice();
    CConfigSetList& list = sets.Sets();
    const int chosen = sets.GetChosen();
    const std::string* name = list.GetEntryName(chosen);
    if (!device || !name)
        return IDCANCEL;
    CTransferBlockList blocks;
    const auto instance = static_cast<std::uint16_t>(list.GetEntryInstance(chosen));
    CTransferDlg dlg(instance, sets.GetBlockCount(), *name, &blocks, device, kTransferUpload, 0,
                     parent);
    if (dlg.DoModal() != IDOK)
        return IDCANCEL;
    // The set's name becomes the suggested file name without its padding; a name of blanks alone
    // becomes "ConfigSet".
    std::string fileName = Trim(*name);
    if (fileName.empty())
        fileName = "ConfigSet";
    std::uint8_t type = 0;
    list.GetEntryFlag(chosen, type);
    const CNodeItem* node = device->m_pNode;
    // A set uploaded as blocks (content kind 0) keeps the set's own name in
    // its first block, whatever the file is called.
    CConfigSetFile file;
    const bool written =
        file.WriteSetFile(device, &blocks, fileName, instance,
                          static_cast<std::uint8_t>(node ? node->IsTamlink() : 0), type);
    return written ? IDOK : IDCANCEL;
}

int DownloadConfigSet(CDevice* device, QWidget* parent) {
    if (!device || !device->m_pNode) {
        platform::KtMessageBox(kIdsApplicationError);
        return IDCANCEL;
    }
    ItemRef<CDevice> ref(device);
    const CNodeItem* node = device->m_pNode;
    CConfigInstanceList list;
    // Declared before the file object, which is given its address, so that it outlives it.
    MicroRevisionRecord micros;
    CConfigSetFile file(
        device, node->m_nNodeNumber,
        device->IsProduct() ? CConfigSetFile::kProductDevice : CConfigSetFile::kPeripheralDevice,
        &micros, 0);
    // Zero means the file was read; any other result is the id of the message to show.
    if (const std::uint32_t result =
            file.OpenConfigFile(list, static_cast<int>(node->IsTamlink()))) {
        platform::KtMessageBox(result);
        return IDCANCEL;
    }

    // The sets of the device, and the one to write.
    CConfigSetReadDlg sets(parent, device, CConfigSetChain::SetChooser{});
    if (!ReadSets(sets, parent) || !(device = ref.Get()))
        return IDCANCEL;
    CConfigSetList& setList = sets.Sets();
    int entry = 0;
    // With one set or none there is nothing to choose, and entry stays 0.
    if (setList.GetSize() > 1) {
        CUploadSetDlg choose(&setList, 0, 1, parent);
        if (platform::Modal().RunModal(choose) != IDOK || !(device = ref.Get()))
            return IDCANCEL;
        entry = choose.m_nChosen;
    }
    // An empty list counts as a device set. The size is tested first, so IsDeviceSet is not asked
    // about an entry that does not exist.
    const bool deviceSet = setList.GetSize() == 0 || setList.IsDeviceSet(entry);

    int index = -1;
    if (!deviceSet) {
        // Another set takes any instance of the file, without checks.
        if (list.GetSize() > 1) {
            // All instances are offered (selectedOnly is 0), since no check has marked any of them
            // on this path.
            CNodeInstancesDlg pick(&list, 0, parent);
            if (platform::Modal().RunModal(pick) != IDOK)
                return IDCANCEL;
            index = pick.m_nChosen;
        } else {
            index = 0;
        }
    } else {
        if (!ApplyFamilyCodeList(list, *device, parent) || !(device = ref.Get()))
            return IDCANCEL;
        index = ChooseCheckedInstance(list, *device, false, parent);
    }
    CTransferBlockList* blocks = list.GetBlockList(index);
    if (!blocks || !(device = ref.Get()))
        return IDCANCEL;
    // The run state is asked last, after the user's choices, so that the answer is as fresh as
    // possible when the transfer starts.
    if (!ConfirmBlockDownload(device, parent) || !(device = ref.Get()))
        return IDCANCEL;
    const std::int32_t target = setList.GetEntryInstance(entry);
    // An entry without a positive instance number is written to instance 1: 3 stays 3, while 0
    // becomes 1.
    const auto instance = static_cast<std::uint16_t>(target > 0 ? target : 1);
    CTransferDlg dlg(instance, 0, blocks->GetName(), blocks, device, kTransferDownload,
                     deviceSet ? 1 : 0, parent);
    return dlg.DoModal();
}

int DownloadSetFile(const SetDownloadRequest& request) {
    CDevice* device = request.device;
    if (!device || !device->m_pNode) {
        platform::KtMessageBox(kIdsApplicationError);
        return IDCANCEL;
    }
    ItemRef<CDevice> ref(device);
    CConfigInstanceList list;
    MicroRevisionRecord micros;
    CConfigSetFile file(device, request.node, request.kind, &micros, 0);
    // The reader checks the length and the CRC before anything else.
    if (const std::uint32_t result =
            file.ReadSetFile(request.path, list, static_cast<int>(device->m_pNode->IsTamlink()))) {
        platform::KtMessageBox(result);
        return IDCANCEL;
    }
    // The accepted families must be marked before the instances are checked, or instances the
    // device would take through its list would still count as foreign.
    if (!ApplyFamilyCodeList(list, *device, request.parent) || !(device = ref.Get()))
        return IDCANCEL;
    const int index = ChooseCheckedInstance(list, *device, request.errorCheck, request.parent);
    if (index < 0 || !(device = ref.Get()))
        return IDCANCEL;

    if (device->m_bBlockDownload && !request.errorCheck) {
        // As blocks, into the set the instance was taken from.
        CTransferBlockList* blocks = list.GetBlockList(index);
        if (!blocks || !ConfirmBlockDownload(device, request.parent) || !(device = ref.Get()))
            return IDCANCEL;
        // Only the low byte of the type decides: 0x0100 counts as a device set, 0x0001 does not.
        const bool deviceSet = (list.GetInstanceType(index) & 0xFF) == 0;
        CTransferDlg dlg(list.GetInstanceNumber(index), 0, blocks->GetName(), blocks, device,
                         kTransferDownload, deviceSet ? 1 : 0, request.parent);
        return dlg.DoModal();
    }

    // Value by value (a drive without block download, or the error-checked
    // download): the chosen instance decoded into elements.
    CBlockElementList elements;
    if (!list.DecodeInstance(elements, index))
        return IDCANCEL;
    // The record filled while reading the file is reused: it now describes just the chosen
    // instance. Major and minor are packed into one number, so 5 and 3 give 503.
    micros.Clear();
    micros.count = 1;
    micros.micros[0].firmware = static_cast<std::uint16_t>(list.GetFirmwareMajor(index) * 100 +
                                                           list.GetFirmwareMinor(index));
    // The dialog gets a function instead of a pointer, so it can ask for the device when it needs
    // it and notice that it has gone. The record and the elements are locals that stay alive until
    // DoModal returns.
    CTransferDlg dlg([ref]() -> CDevice* { return ref.Get(); }, request.kind, kTransferDownload,
                     &micros, nullptr, &elements, request.parent);
    return dlg.DoModal();
}

}  // namespace kt::transfer
