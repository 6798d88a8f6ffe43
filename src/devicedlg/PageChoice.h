// Which pages the device property sheet shows for a device: from the kind
// of sheet (product or peripheral), the device's link kind, boot flag,
// family, configuration and options, and for the status page whether the
// device's control configuration holds product-specific status records.
#pragma once

#include <cstdint>
#include <vector>

class CDevice;

namespace kt::devicedlg {

// Caption string ids of the pages.
constexpr std::uint32_t kIdsCaptionGeneralAdapter = 129;
constexpr std::uint32_t kIdsCaptionGeneral = 130;
constexpr std::uint32_t kIdsCaptionPeripheralSheet = 132;
constexpr std::uint32_t kIdsCaptionDeviceSheet = 133;
constexpr std::uint32_t kIdsCaptionFaults = 134;
constexpr std::uint32_t kIdsCaptionAlarms = 135;
constexpr std::uint32_t kIdsCaptionAdapterEvents = 150;
constexpr std::uint32_t kIdsCaptionDiagnostics = 215;
constexpr std::uint32_t kIdsCaptionDetails = 40005;
constexpr std::uint32_t kIdsCaptionLanguage = 40062;
constexpr std::uint32_t kIdsCaptionInputMonitor = 106;
constexpr std::uint32_t kIdsCaptionOutputMonitor = 107;

// The pages a sheet can hold.
enum class PageKind {
    General,
    Details,
    Status,          // the common status page of older-bus devices
    WplStatus,       // status of a device on the newer interface
    ProdSpecStatus,  // status with the product-specific status bits
    Alarms,
    Faults,
    AdapterEvents,
    Diagnostics,
    Language,
    EthernetSettings,
    InputMonitor,
    OutputMonitor,
};

struct PageSpec {
    PageKind kind;
    std::uint32_t captionId;  // 0: the page brings its own caption
    int queue = -1;           // queue pages: 0 faults, 1 alarms, 2 adapter events

    bool operator==(const PageSpec& o) const {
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

std::vector<PageSpec> ChoosePages(const PageChoiceInput& in);

// The input for a device; looks at (and loads once, when none is held) the
// device's control configuration.
PageChoiceInput ChoiceInputOf(CDevice& device, bool product, int ifCode);

}  // namespace kt::devicedlg
