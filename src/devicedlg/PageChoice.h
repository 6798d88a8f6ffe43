// Which pages the device property sheet shows for a device: from the kind
// of sheet (product or peripheral), the device's link kind, boot flag,
// family, configuration and options, and for the status page whether the
// device's control configuration holds product-specific status records.
#pragma once

#include <cstdint>
#include <vector>

#include "res/StringIds.h"

class CDevice;

namespace kt::devicedlg {

// Caption string ids of the pages.
constexpr std::uint32_t kIdsCaptionGeneralAdapter = IDS_CAPTION_GENERAL_ADAPTER;
constexpr std::uint32_t kIdsCaptionGeneral = IDS_CAPTION_GENERAL;
constexpr std::uint32_t kIdsCaptionPeripheralSheet = IDS_CAPTION_PERIPHERAL_SHEET;
constexpr std::uint32_t kIdsCaptionDeviceSheet = IDS_CAPTION_DEVICE_SHEET;
constexpr std::uint32_t kIdsCaptionFaults = IDS_CAPTION_FAULTS;
constexpr std::uint32_t kIdsCaptionAlarms = IDS_CAPTION_ALARMS;
constexpr std::uint32_t kIdsCaptionAdapterEvents = IDS_CAPTION_ADAPTER_EVENTS;
constexpr std::uint32_t kIdsCaptionDiagnostics = IDS_CAPTION_DIAGNOSTICS;
constexpr std::uint32_t kIdsCaptionDetails = IDS_CAPTION_DETAILS;
constexpr std::uint32_t kIdsCaptionLanguage = IDS_CAPTION_LANGUAGE;
constexpr std::uint32_t kIdsCaptionInputMonitor = IDS_CAPTION_INPUT_MONITOR;
constexpr std::uint32_t kIdsCaptionOutputMonitor = IDS_CAPTION_OUTPUT_MONITOR;

// The pages a sheet can hold.
enum class PageKind {
    General,
    Details,
    Status,         // the common status page of older-bus devices
    WplStatus,      // status of a device on the newer interface
    ProductStatus,  // status with the product-specific status bits
    Alarms,
    Faults,
    AdapterEvents,
    Diagnostics,
    Language,
    EthernetSettings,
    InputMonitor,
    OutputMonitor,
};

struct ChosenPage {
    PageKind kind;
    std::uint32_t captionId;  // 0: the page brings its own caption
    int queue = -1;           // queue pages: 0 faults, 1 alarms, 2 adapter events

    bool operator==(const ChosenPage& o) const {
        return kind == o.kind && captionId == o.captionId && queue == o.queue;
    }
};

// How the status page is decided for link kinds 0 and 1.
enum class StatusRecords {
    HeldWith,       // configuration already held, status records present
    HeldWithout,    // configuration already held, no status records
    LoadFailed,     // none held and loading it failed
    LoadedWith,     // loaded now, status records present
    LoadedWithout,  // loaded now, no status records
};

struct PageChoiceInput {
    bool product = true;  // false: a peripheral sheet
    int linkKind = 0;
    bool bootMode = false;
    std::uint8_t family = 0;
    std::uint8_t config = 0;
    std::uint64_t options = 0;
    bool localAdapter = false;  // the local serial converter
    StatusRecords status = StatusRecords::LoadFailed;
    int ifCode = 0;  // interface code of the last identity answer
};

// Options bits that add or remove pages.
constexpr int kOptionAlarms = 7;
constexpr int kOptionDiagnostics = 18;
constexpr int kOptionNoLanguage = 25;

std::vector<ChosenPage> ChoosePages(const PageChoiceInput& in);

// The input for a device; looks at (and loads once, when none is held) the
// device's control configuration.
PageChoiceInput ChoiceInputOf(CDevice& device, bool product, int ifCode);

}  // namespace kt::devicedlg
