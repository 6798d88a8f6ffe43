// The document's transfer commands: Download (Standard and Fast/Block), Upload and
// Save (Standard and Fast/Block) and Error Check Download, with their enable rules.
#include <QItemSelectionModel>
#include <algorithm>
#include <cctype>
#include <vector>

#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/FrameIds.h"
#include "model/Device.h"
#include "model/ProductDevice.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetCommands.h"
#include "transfer/ConfigSetFile.h"
#include "transfer/SaveParmsDlg.h"
#include "transfer/TransferDlg.h"

using kt::frame::ID_DOWNLOAD;
using kt::frame::ID_DOWNLOAD_BLOCK;
using kt::frame::ID_ERROR_CHECK_DOWNLOAD;
using kt::frame::ID_UPLOAD;
using kt::frame::ID_UPLOAD_BLOCK;
using kt::platform::Format;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kIdsErrorLine = IDS_ERROR_LINE;
constexpr std::uint32_t kIdsFilterValues = IDS_FILTER_VALUES;
constexpr std::uint32_t kIdsExtKtp = 40165;
constexpr std::uint32_t kIdsSetupMayChange = IDS_SETUP_MAY_CHANGE;
constexpr std::uint32_t kIdsFilterWithLinks = IDS_FILTER_WITH_LINKS;
constexpr std::uint32_t kIdsExtKtl = 40159;
constexpr std::uint32_t kIdsExtCsf = 61207;
constexpr std::uint32_t kIdsNotValidFileType = 61217;
constexpr std::uint32_t kIdsApplicationError = 142;

// The path's last three characters equal the extension, ignoring case.
bool EndsWith(const std::string& path, const std::string& ext) {
    if (path.size() < 3 || ext.size() != 3)
        return false;
    return std::equal(ext.begin(), ext.end(), path.end() - 3, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool IsLocked(const CProductDevice* product) {
    return product && product->m_nLockState == kLockLocked;
}

}  // namespace

bool CArvntDoc::IsTransferCommand(UINT id) {
    return id == ID_DOWNLOAD || id == ID_UPLOAD || id == ID_ERROR_CHECK_DOWNLOAD ||
           id == ID_DOWNLOAD_BLOCK || id == ID_UPLOAD_BLOCK;
}

void CArvntDoc::OnUpdateTransferCommand(UINT id, CCmdUI& ui) {
    CProductDevice* product = GetProductDevice(m_selection.node);
    CDevice* device = GetSelectedDevice();
    const bool productOpen = product && !IsLocked(product);
    switch (id) {
        case ID_DOWNLOAD:
            ui.Enable(m_pListView && productOpen && device && !device->m_bBootMode);
            return;
        case ID_UPLOAD:
            ui.Enable(m_pListView && device && !device->m_bBootMode);
            return;
        case ID_DOWNLOAD_BLOCK:
            ui.Enable(m_pListView && productOpen && device && device->m_bBlockDownload);
            return;
        case ID_UPLOAD_BLOCK:
            ui.Enable(m_pListView && device && !device->m_bBootMode && device->m_bFastUpload);
            return;
        case ID_ERROR_CHECK_DOWNLOAD: {
            const int type = GetSelectionType();
            ui.Enable(productOpen && (type == kTreePeripheral || type == kTreeProduct) && device &&
                      device->m_bBlockDownload);
            return;
        }
        default:
            ui.Enable(false);
    }
}

void CArvntDoc::OnTransferCommand(UINT id) {
    if (id == ID_DOWNLOAD) {
        OnDownload();
    } else if (id == ID_UPLOAD) {
        OnUploadAndSave();
    } else if (id == ID_UPLOAD_BLOCK) {
        OnUploadSet();
    } else if (id == ID_DOWNLOAD_BLOCK) {
        OnDownloadSetFile();
    } else if (id == ID_ERROR_CHECK_DOWNLOAD) {
        m_bErrorCheck = 1;
        OnDownload();
        m_bErrorCheck = 0;
    }
}

// The transfer finds the selected device when it starts, by the selection
// it was given.
static CTransferChain::DeviceLookup SelectedDeviceLookup(CArvntDoc* doc) {
    const TreeSelection selection = doc->m_selection;
    return [doc, selection]() -> CDevice* {
        const TreeSelection now = doc->m_selection;
        if (now.node != selection.node || now.port != selection.port)
            return nullptr;
        return doc->GetSelectedDevice();
    };
}

void CArvntDoc::OnDownload() {
    CProductDevice* product = GetProductDevice(m_selection.node);
    CDevice* device = GetSelectedDevice();
    if (!m_pListView || !product || IsLocked(product) || !device)
        return;
    if (kt::platform::KtMessageBox(kIdsSetupMayChange,
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    const bool wasMonitoring = m_pListView->m_bMonitor != 0;
    if (wasMonitoring)
        m_pListView->StopMonitor();
    auto resume = [&] {
        if (wasMonitoring)
            m_pListView->ResumeMonitor();
    };
    // A device with block download takes its configuration-set download; an
    // error-checked download of it goes through a file as below.
    if (device->m_bBlockDownload && !m_bErrorCheck) {
        OnDownloadSetFile();
        resume();
        return;
    }
    kt::platform::FileDialogRequest request;
    request.defaultExt = LoadString(kIdsExtKtp);
    request.filter = LoadString(device->SupportsLinks() ? kIdsFilterWithLinks : kIdsFilterValues);
    const std::string path = kt::platform::Modal().FileDialog(request);
    if (path.empty()) {
        resume();
        return;
    }
    CBlockElementList elements;
    if (EndsWith(path, LoadString(kIdsExtKtp)) || EndsWith(path, LoadString(kIdsExtKtl))) {
        MicroRevisionRecord micros;
        const std::uint8_t type = static_cast<std::uint8_t>(GetSelectionType());
        CConfigSetFile file(device, m_selection.node, type, &micros, 0);
        const std::uint32_t result = file.ReadParmFile(path, elements);
        if (result != 0) {
            kt::platform::KtMessageBox(Format(LoadString(kIdsErrorLine).c_str(),
                                              static_cast<unsigned long>(file.GetLineNumber())) +
                                           LoadString(result).substr(0, 100),
                                       MB_OK | MB_ICONEXCLAMATION);
            resume();
            return;
        }
        CTransferDlg dlg(SelectedDeviceLookup(this), m_selection.kind,
                         kt::transfer::kTransferDownload, &micros, nullptr, &elements, m_pListView);
        dlg.DoModal();
    } else if (EndsWith(path, LoadString(kIdsExtCsf))) {
        kt::transfer::DownloadSetFile(
            {path, device, m_selection.node, m_selection.kind, m_bErrorCheck != 0, m_pListView});
    } else {
        kt::platform::KtMessageBox(kIdsNotValidFileType);
    }
    resume();
}

void CArvntDoc::OnUploadAndSave() {
    CDevice* device = GetSelectedDevice();
    if (!m_pListView || !device)
        return;
    // The selected rows, as indices into the device's parameter array.
    std::vector<std::uint32_t> selected;
    if (QItemSelectionModel* model = m_pListView->selectionModel()) {
        for (const QModelIndex& index : model->selectedRows()) {
            if (CParmRecord* parm = m_pListView->GetRowRecord(index.row()))
                selected.push_back(static_cast<std::uint32_t>(parm->m_nNumber - 1));
        }
    }
    CSaveParmsDlg choose(static_cast<std::uint32_t>(selected.size()),
                         device->SupportsLinks() ? 1 : 0, device->m_bFastUpload ? 1 : 0,
                         m_pListView);
    if (kt::platform::Modal().RunModal(choose) != IDOK)
        return;
    // All data of a drive with block upload is its configuration set.
    if (choose.m_nResult != CSaveParmsDlg::kResultSelected && device->m_bFastUpload) {
        OnUploadSet();
        return;
    }
    const bool wasMonitoring = m_pListView->m_bMonitor != 0;
    if (wasMonitoring)
        m_pListView->StopMonitor();
    MicroRevisionRecord micros;
    const bool selectedOnly = choose.m_nResult == CSaveParmsDlg::kResultSelected;
    CTransferDlg dlg(SelectedDeviceLookup(this), m_selection.kind, kt::transfer::kTransferUpload,
                     &micros, selectedOnly ? &selected : nullptr, nullptr, m_pListView);
    dlg.SetLinksPass(choose.m_nResult == CSaveParmsDlg::kResultLinks);
    if (dlg.DoModal() == IDOK)
        SaveUploadedValues(choose.m_nResult, selected);
    if (wasMonitoring)
        m_pListView->ResumeMonitor();
    m_pListView->viewport()->update();
}

// The values just read, as one instance of a configuration-set file.
void CArvntDoc::SaveUploadedValues(std::uint32_t choice,
                                   const std::vector<std::uint32_t>& selected) {
    CDevice* device = GetSelectedDevice();
    if (!device)
        return;
    MicroRevisionRecord micros;
    const std::uint8_t type = static_cast<std::uint8_t>(GetSelectionType());
    CConfigSetFile file(device, m_selection.node, type, &micros,
                        static_cast<std::uint16_t>(choice));
    int which = CConfigSetFile::kBuildAll;
    if (choice == CSaveParmsDlg::kResultSelected) {
        which = CConfigSetFile::kBuildSelected;
        for (std::uint32_t index : selected) {
            if (CParmRecord* parm = device->m_Parms.GetAt(static_cast<int>(index)))
                file.GetParmList().Add(parm);
        }
    } else if (choice == CSaveParmsDlg::kResultLinks) {
        which = CConfigSetFile::kBuildLinks;
    }
    CTransferBlockList blocks;
    const CNodeItem* node = device->m_pNode;
    if (!node || !file.BuildInstance(which, blocks, device->GetDeviceName())) {
        kt::platform::KtMessageBox(kIdsApplicationError);
        return;
    }
    file.WriteSetFile(device, &blocks, device->GetDeviceName(), 1,
                      static_cast<std::uint8_t>(node->IsTamlink()), 2);
}

// Download Saved File, Fast/Block: one instance of a file into one of the
// device's configuration sets.
void CArvntDoc::OnDownloadSetFile() {
    CProductDevice* product = GetProductDevice(m_selection.node);
    CDevice* device = GetSelectedDevice();
    if (!m_pListView || !product || IsLocked(product) || !device)
        return;
    const bool wasMonitoring = m_pListView->m_bMonitor != 0;
    if (wasMonitoring)
        m_pListView->StopMonitor();
    kt::transfer::DownloadConfigSet(device, m_pListView);
    if (wasMonitoring)
        m_pListView->ResumeMonitor();
}

// Upload and Save, Fast/Block: one configuration set into a .csf.
void CArvntDoc::OnUploadSet() {
    CDevice* device = GetSelectedDevice();
    if (!m_pListView || !device)
        return;
    const bool wasMonitoring = m_pListView->m_bMonitor != 0;
    if (wasMonitoring)
        m_pListView->StopMonitor();
    kt::transfer::UploadConfigSet(device, m_pListView);
    if (wasMonitoring)
        m_pListView->ResumeMonitor();
}
