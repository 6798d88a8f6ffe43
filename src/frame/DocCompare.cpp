// The document's Compare command: a device with a text parameter file, with
// an instance of a configuration-set file or with its own defaults. Each
// compare that ran to its end with differences becomes a view under
// "Compare Results"; a compare that was stopped or failed shows no result
// and says so, never that nothing differs.
#include <QFile>
#include <algorithm>
#include <cctype>
#include <memory>

#include "compare/CompareDlg.h"
#include "compare/CompareTextFile.h"
#include "compare/CompareView.h"
#include "compare/CompareWizardDlgs.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "model/Device.h"
#include "model/ItemRef.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "transfer/ConfigInstance.h"
#include "transfer/ConfigSetCommands.h"
#include "transfer/ConfigSetDlgs.h"
#include "transfer/ConfigSetFile.h"
#include "transfer/ConfigSetList.h"
#include "transfer/FileMismatchDlg.h"

using kt::frame::ID_COMPARE;
using kt::platform::Format;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kIdsFilterValues = 40164;
constexpr std::uint32_t kIdsExtKtp = 40165;
constexpr std::uint32_t kIdsExtKtl = 40159;
constexpr std::uint32_t kIdsExtCsf = 61207;
constexpr std::uint32_t kIdsNotValidFileType = 61217;

bool EndsWithNoCase(const std::string& path, const std::string& ext) {
    if (path.size() < ext.size())
        return false;
    return std::equal(ext.begin(), ext.end(), path.end() - static_cast<long>(ext.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

bool CArvntDoc::IsCompareCommand(UINT id) {
    return id == ID_COMPARE;
}

void CArvntDoc::OnUpdateCompareCommand(UINT, CCmdUI& ui) {
    ui.Enable(true);
}

void CArvntDoc::OnCompareCommand(UINT) {
    CDevice* device = GetSelectedDevice();
    const std::uint32_t readable = device && !device->m_bBootMode ? 1 : 0;
    if (!m_pListView)
        return;
    CCompareSelectDlg choose(readable, m_pListView);
    if (kt::platform::Modal().RunModal(choose) != IDOK)
        return;
    const bool wasMonitoring = m_pListView->m_bMonitor != 0;
    if (wasMonitoring)
        m_pListView->StopMonitor();
    switch (choose.m_nChoice) {
        case CCompareSelectDlg::kDeviceToFile:
            if (readable)
                CompareDeviceWithFile(device);
            break;
        case CCompareSelectDlg::kDeviceToDefaults:
            if (readable)
                RunCompare(device, nullptr, {});
            break;
        default: {
            CConfigSetFile file(1);
            CCompareWizardDialogs pages(m_pListView);
            file.CompareInstances(pages);
            break;
        }
    }
    if (wasMonitoring && m_pListView)
        m_pListView->RequestNextValue();
}

void CArvntDoc::CompareDeviceWithFile(CDevice* device) {
    kt::platform::FileDialogRequest request;
    request.defaultExt = LoadString(kIdsExtKtp);
    request.filter = LoadString(kIdsFilterValues);
    const std::string path = kt::platform::Modal().FileDialog(request);
    if (path.empty())
        return;
    CBlockElementList elements;
    if (EndsWithNoCase(path, LoadString(kIdsExtCsf))) {
        CConfigSetFile file;
        CConfigInstanceList list;
        const std::uint32_t result = file.ReadSetFile(path, list, -1);
        if (result != 0) {
            kt::platform::KtMessageBox(result);
            return;
        }
        // A device with a family code list also takes the instances saved
        // from the other families of its list; when the list cannot be read
        // nothing is compared (the failure has been shown).
        const bool familyList = device->HasOption(option::kFamilyCodeList);
        ItemRef<CDevice> ref(device);
        if (!kt::transfer::ApplyFamilyCodeList(list, *device, m_pListView) || !(device = ref.Get()))
            return;
        // Only the instances that fit the device stay selected; the user
        // chooses among them when there are several.
        kt::transfer::InstanceCheck check;
        check.errorCheck = m_bErrorCheck != 0;
        check.compare = true;
        check.ask = [this](const kt::transfer::InstanceMismatch& m) {
            return ShowInstanceMismatch(m, m_pListView);
        };
        const int compatible = kt::transfer::FindCompatibleInstances(list, *device, check);
        if (compatible < 0) {
            // A Cancel after the family code list ends as the set chain
            // ends one.
            if (familyList)
                kt::platform::KtMessageBox(IDS_DOWNLOAD_CANCELLED);
            return;
        }
        if (compatible == 0) {
            kt::platform::KtMessageBox(IDS_NO_INSTANCES_FOR_DEVICE);
            return;
        }
        int chosen = -1;
        if (compatible == 1)
            list.GetFirstSelected(chosen);
        else
            chosen = ChooseInstanceWithDialog(list, m_pListView);
        if (chosen < 0 || !list.DecodeInstance(elements, chosen))
            return;
        std::string name;
        list.GetName(chosen, name);
        CompareWithFile(device,
                        kt::compare::CCompareChain::SourceLabel(
                            path, list.GetPort(chosen), list.GetInstanceNumber(chosen), name),
                        elements);
        return;
    }
    if (!EndsWithNoCase(path, LoadString(kIdsExtKtp)) &&
        !EndsWithNoCase(path, LoadString(kIdsExtKtl))) {
        kt::platform::KtMessageBox(kIdsNotValidFileType);
        return;
    }
    QFile text(QString::fromStdString(path));
    if (!text.open(QIODevice::ReadOnly)) {
        kt::platform::KtMessageBox(kt::transfer::kOpenFailed);
        return;
    }
    const QByteArray bytes = text.readAll();
    const auto ask = [this](std::uint16_t caution, std::uint16_t field, std::uint32_t fileValue,
                            std::uint32_t deviceValue) {
        CFileMismatchDlg dlg(caution, field, static_cast<std::uint16_t>(fileValue),
                             static_cast<std::uint16_t>(deviceValue), m_pListView);
        return kt::platform::Modal().RunModal(dlg) == IDOK && caution != 0;
    };
    const kt::compare::TextFileCheck check = kt::compare::ReadCompareTextFile(
        bytes.toStdString(), *device, device->IsProduct(), ask, elements);
    if (check.refused) {
        if (check.messageId)
            kt::platform::KtMessageBox(check.Message());
        return;
    }
    RunCompare(device, &elements, kt::compare::CCompareChain::SourceLabel(path), true);
}

void CArvntDoc::CompareWithFile(CDevice* device, const std::string& sourceLabel,
                                const CBlockElementList& elements) {
    if (elements.IsCondensed())
        kt::platform::KtMessageBox(IDS_COMPARE_CONDENSED);
    RunCompare(device, &elements, sourceLabel);
}

void CArvntDoc::RunCompare(CDevice* device, const CBlockElementList* elements,
                           const std::string& sourceLabel, bool valuesAsRead) {
    auto view = std::make_unique<CCompareView>();
    const CNodeItem* node = m_tree.FindNode(m_selection.node);
    const bool skipHidden = node && node->m_bShowHidden == 1;
    CCompareDlg dlg(device, m_selection.node, *view, elements, sourceLabel, skipHidden,
                    m_pListView);
    dlg.Chain().SetFileValuesAsRead(valuesAsRead);
    const int result = dlg.DoModal();
    const bool any = view->EntryCount() > 0;
    switch (result) {
        case kt::compare::kCompareComplete:
            if (!any) {
                kt::platform::KtMessageBox(elements ? IDS_NO_FILE_DIFFERENCES
                                                    : IDS_NO_DEFAULT_DIFFERENCES);
                return;
            }
            break;
        case kt::compare::kCompareIncomplete:
            kt::platform::KtMessageBox(IDS_COMPARE_INCOMPLETE, MB_OK | MB_ICONEXCLAMATION);
            if (!any)
                return;
            break;
        case kt::compare::kCompareFailed:
            kt::platform::KtMessageBox(IDS_COMPARE_FAILED, MB_OK | MB_ICONEXCLAMATION);
            return;
        default:
            kt::platform::KtMessageBox(IDS_COMPARE_STOPPED, MB_OK | MB_ICONEXCLAMATION);
            return;
    }
    CCompareView* shown = view.get();
    shown->SetSubIndex(TakeNextViewId());
    if (!m_pTreeView || !m_pTreeView->InsertTreeItem(m_pCompareRoot, view.release(), 0)) {
        delete shown;
        return;
    }
    m_selection.viewId = shown->GetSubIndex();
    // The new result is shown at once.
    if (QTreeWidgetItem* entry = CDrvTreeView::ItemOf(shown))
        m_pTreeView->setCurrentItem(entry);
}
