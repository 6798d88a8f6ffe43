#include "transfer/ConfigSetCommands.h"

#include "app/ChainDialog.h"
#include "comm/CommErrorDlg.h"
#include "transfer/ConfigSetChain.h"

#include "model/Device.h"
#include "model/ItemRef.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetDlgs.h"
#include "transfer/ConfigSetFile.h"
#include "transfer/ConfigSetList.h"
#include "transfer/TransferDlg.h"

namespace kt::transfer {

namespace {

constexpr std::uint32_t kIdsDownloadCancelled = IDS_DOWNLOAD_CANCELLED;
constexpr std::uint32_t kIdsNoInstances = IDS_NO_INSTANCES_FOR_DEVICE;
constexpr std::uint32_t kIdsStopDriveFirst = IDS_STOP_DRIVE_FIRST;
constexpr std::uint32_t kIdsCommError = 207;

// Runs the set chain without a window of its own.
class CConfigSetReadDlg : public CConfigSetChain,
                          public CChainDialog,
                          private kt::chain::CRequestChain::Listener {
  public:
    CConfigSetReadDlg(CDevice* device, SetChooser choose, QWidget* parent)
        : CConfigSetChain(device, std::move(choose)), CChainDialog(*this, parent) {
        SetListener(this);
    }
    ~CConfigSetReadDlg() override { SetListener(nullptr); }
    int DialogId() const override { return 0; }

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override {
        return std::make_unique<CKtDialog>(0, parent);
    }
    void DropWindow() override {}
    bool RunsHidden() const override { return true; }

  private:
    void OnProgress(const std::string&) override {}
    void OnEnded(int) override { ChainEnded(); }
};

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

int UploadConfigSet(CDevice* device, QWidget* parent) {
    if (!device)
        return IDCANCEL;
    // The active device set unless the user has a choice (the first set).
    CConfigSetReadDlg sets(
        device, [](CConfigSetList&) { return 0; }, parent);
    const int read = sets.DoModal();
    if (read != IDOK) {
        if (sets.HasFailed())
            platform::KtMessageBox(kIdsCommError);
        return IDCANCEL;
    }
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
    std::string fileName = Trim(*name);
    if (fileName.empty())
        fileName = "ConfigSet";
    std::uint8_t type = 0;
    list.GetEntryFlag(chosen, type);
    const CNodeItem* node = device->m_pNode;
    MicroRevisionRecord micros;
    CConfigSetFile file(device, 0, CConfigSetFile::kProductDevice, &micros, 1);
    const bool written =
        file.WriteSetFile(device, &blocks, fileName, instance,
                          static_cast<std::uint8_t>(node ? node->IsTamlink() : 0), type);
    return written ? IDOK : IDCANCEL;
}

int DownloadSetFile(const SetDownloadRequest& request) {
    CDevice* device = request.device;
    if (!device)
        return IDCANCEL;
    CConfigInstanceList list;
    MicroRevisionRecord micros;
    CConfigSetFile file(device, request.node, request.kind, &micros, 0);
    const CNodeItem* node = device->m_pNode;
    const int tamlink = node ? static_cast<int>(node->IsTamlink()) : -1;
    // The reader checks the length and the CRC before anything else.
    if (const std::uint32_t result = file.ReadSetFile(request.path, list, tamlink)) {
        platform::KtMessageBox(result);
        return IDCANCEL;
    }
    InstanceCheck check;
    check.errorCheck = request.errorCheck;
    check.ask = [parent = request.parent](const InstanceMismatch& m) {
        return ShowInstanceMismatch(m, parent);
    };
    const int compatible = FindCompatibleInstances(list, *device, check);
    if (compatible <= 0) {
        platform::KtMessageBox(compatible < 0 ? kIdsDownloadCancelled : kIdsNoInstances);
        return IDCANCEL;
    }
    int index = 0;
    if (compatible >= 2) {
        index = ChooseInstanceWithDialog(list, request.parent);
        if (index < 0)
            return IDCANCEL;
    } else if (!list.GetFirstSelected(index)) {
        return IDCANCEL;
    }
    CTransferBlockList* blocks = list.GetBlockList(index);
    if (!blocks)
        return IDCANCEL;

    if (device->m_bBlockDownload) {
        // Whether the drive runs is not known here: ask before every block
        // download.
        if (platform::KtMessageBox(kIdsStopDriveFirst,
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return IDCANCEL;
        const bool deviceSet = (list.GetInstanceType(index) & 0xFF) == 0;
        CTransferDlg dlg(list.GetInstanceNumber(index), 0, blocks->GetName(), blocks, device,
                         kTransferDownload, deviceSet ? 1 : 0, request.parent);
        return dlg.DoModal();
    }

    // Value by value: the chosen instance decoded into elements.
    CBlockElementList elements;
    if (!list.DecodeInstance(elements, index))
        return IDCANCEL;
    micros.Clear();
    micros.count = 1;
    micros.micros[0].firmware = static_cast<std::uint16_t>(list.GetFirmwareMajor(index) * 100 +
                                                           list.GetFirmwareMinor(index));
    ItemRef<CDevice> ref(device);
    CTransferDlg dlg([ref]() -> CDevice* { return ref.Get(); }, request.kind, kTransferDownload,
                     &micros, nullptr, &elements, request.parent);
    return dlg.DoModal();
}

}  // namespace kt::transfer
