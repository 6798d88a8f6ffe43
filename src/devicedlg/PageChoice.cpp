/*
 * Decides which pages a device's dialog shows and in what order. ChoiceInputOf collects the facts
 * and may load the device's control configuration to do so; ChoosePages then works from those
 * facts alone and never touches the device. The link kind picks the branch, and boot mode, family
 * and option bits add or drop pages within it.
 */
#include "devicedlg/PageChoice.h"

#include "model/ControlConfig.h"
#include "model/Device.h"
#include "model/PeripheralDevice.h"

namespace kt::devicedlg {

namespace {

bool Has(const PageChoiceInput& in, int bit) {
    return ((in.options >> bit) & 1) != 0;
}

// The status page of a device on link kind 0 or 1 (none: no page).
bool StatusPage(const PageChoiceInput& in, ChosenPage& page) {
    // On interface codes 150 and 151 a device that isn't a product gets no status page when its
    // configuration was held without status records or couldn't be loaded. A configuration just
    // loaded without records still gets one.
    const bool ifTest = !in.product && (in.ifCode == 150 || in.ifCode == 151);
    switch (in.status) {
        case StatusRecords::HeldWith:
        case StatusRecords::LoadedWith:
            page = {PageKind::ProductStatus, 0};
            return true;
        case StatusRecords::HeldWithout:
        case StatusRecords::LoadFailed:
            if (ifTest)
                return false;
            page = {PageKind::WplStatus, 0};
            return true;
        case StatusRecords::LoadedWithout:
            page = {PageKind::WplStatus, 0};
            return true;
    }
    return false;
}

// The pages of a device on the newer interface after its Details page.
void WplPages(const PageChoiceInput& in, std::vector<ChosenPage>& pages) {
    // Boot mode leaves such a device with Details alone, since ChoosePages has already left out
    // General.
    if (in.bootMode)
        return;
    // The initial value only fills the variable; StatusPage sets the page itself whenever it
    // returns true.
    ChosenPage status{PageKind::WplStatus, 0};
    if (StatusPage(in, status))
        pages.push_back(status);
    if (Has(in, kOptionAlarms))
        pages.push_back({PageKind::Alarms, kIdsCaptionAlarms, 1});
    pages.push_back({PageKind::Faults, kIdsCaptionFaults, 0});
    if (Has(in, kOptionDiagnostics))
        pages.push_back({PageKind::Diagnostics, kIdsCaptionDiagnostics});
    // This option works the other way round: the set bit removes the page.
    if (!Has(in, kOptionNoLanguage))
        pages.push_back({PageKind::Language, kIdsCaptionLanguage});
}

void MonitorPages(std::vector<ChosenPage>& pages) {
    pages.push_back({PageKind::InputMonitor, kIdsCaptionInputMonitor});
    pages.push_back({PageKind::OutputMonitor, kIdsCaptionOutputMonitor});
}

}  // namespace

std::vector<ChosenPage> ChoosePages(const PageChoiceInput& in) {
    std::vector<ChosenPage> pages;
    // Families 0 and 255 count as adapters. This affects the caption of General and, on link kinds
    // 0 and 1, which pages follow Details.
    const bool adapterFamily = in.family == 0 || in.family == 255;
    if (!in.bootMode) {
        const bool adapterCaption = !in.product && adapterFamily;
        pages.push_back(
            {PageKind::General, adapterCaption ? kIdsCaptionGeneralAdapter : kIdsCaptionGeneral});
    }
    // A product is settled here and returns early, so it never reaches the adapter pages below. On
    // a link kind not listed it has at most the General page.
    if (in.product) {
        switch (in.linkKind) {
            case 0:
            case 1:
                pages.push_back({PageKind::Details, kIdsCaptionDetails});
                WplPages(in, pages);
                break;
            case 2:
            case 4:
            case 6:
                pages.push_back({PageKind::Status, 0});
                pages.push_back({PageKind::Alarms, kIdsCaptionAlarms, 1});
                pages.push_back({PageKind::Faults, kIdsCaptionFaults, 0});
                break;
            default:
                break;
        }
        return pages;
    }
    switch (in.linkKind) {
        case 0:
        case 1:
            pages.push_back({PageKind::Details, kIdsCaptionDetails});
            if (!adapterFamily) {
                WplPages(in, pages);
            } else if (!in.bootMode) {
                if (in.config == 32 || in.config == 132)
                    pages.push_back({PageKind::EthernetSettings, 0});
                pages.push_back({PageKind::AdapterEvents, kIdsCaptionAdapterEvents, 2});
                if (Has(in, kOptionDiagnostics))
                    pages.push_back({PageKind::Diagnostics, kIdsCaptionDiagnostics});
            }
            break;
        case 3:
        case 7:
            // A local adapter has no events page, but its two monitor pages are still added.
            if (!in.localAdapter)
                pages.push_back({PageKind::AdapterEvents, kIdsCaptionAdapterEvents, 2});
            MonitorPages(pages);
            break;
        case 5:
            pages.push_back({PageKind::AdapterEvents, kIdsCaptionAdapterEvents, 2});
            MonitorPages(pages);
            break;
        default:
            break;
    }
    return pages;
}

PageChoiceInput ChoiceInputOf(CDevice& device, bool product, int ifCode) {
    PageChoiceInput in;
    in.product = product;
    in.linkKind = device.m_nLinkKind;
    in.bootMode = device.m_bBootMode != 0;
    in.family = device.m_nFamily;
    in.config = device.m_nConfig;
    in.options = device.GetOptions();
    // Narrower than the adapter family test in ChoosePages: family 255 never counts as local, and
    // config must be 0.
    in.localAdapter = !product && device.m_nFamily == 0 && device.m_nConfig == 0;
    in.ifCode = ifCode;
    // Only link kinds 0 and 1 can lead to StatusPage, so the configuration isn't loaded for the
    // others and status keeps its default.
    if (in.linkKind == 0 || in.linkKind == 1) {
        // The held configuration has to be looked at before loading, because afterwards the two
        // cases look alike. StatusPage tells them apart: without records, interface code 150 drops
        // the page for a held configuration but not for one just loaded.
        if (const CControlConfig* held = device.GetControlConfig()) {
            in.status =
                held->HasStatusRecords() ? StatusRecords::HeldWith : StatusRecords::HeldWithout;
        } else if (device.LoadControlConfig() && device.GetControlConfig()) {
            in.status = device.GetControlConfig()->HasStatusRecords()
                            ? StatusRecords::LoadedWith
                            : StatusRecords::LoadedWithout;
        } else {
            in.status = StatusRecords::LoadFailed;
        }
    }
    return in;
}

}  // namespace kt::devicedlg
