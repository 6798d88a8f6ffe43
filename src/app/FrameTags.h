// Tags of the requests sent with the main window as reply window. They share
// one tag space: each owner has its own enum (the list view's is
// listtag::ListTag in frame/DrvListView.h), and the main frame's answer router
// takes its table from these enums and refuses a tag owned twice.
#pragma once

#include <cstdint>
#include <vector>

// The tree view's node name write and read.
namespace treetag {
enum TreeTag : std::uint16_t {
    kNodeNameWrite = 47,
    kNodeNameRead = 48,
};
}  // namespace treetag

// The parameter editor's write, completed by the main frame.
namespace frametag {
enum FrameTag : std::uint16_t {
    kParmWrite = 76,
};
}  // namespace frametag

// The drive control bar's.
namespace controltag {
enum ControlBarTag : std::uint16_t {
    kRefFbkInfo = 93,
    kCommandWrite = 103,
    kLogicStatus = 110,
    kCommTimeoutWrite = 111,
    kStatusText = 112,
    kAnalogOutParmNum = 114,
    kAnalogOutParm = 115,
    kAdapterDiagnostic = 117,
};
// The writes that command, hold or let go of a drive: no cancel of the main
// window's requests drops them.
inline const std::vector<std::uint16_t> kSpareOnCancel = {kCommandWrite, kCommTimeoutWrite};
}  // namespace controltag

// The configuration-set transfer's.
namespace settag {
enum ConfigSetTag : std::uint16_t {
    kFamilyCodeList = 121,
    kBlockCount = 126,
    kRunState = 129,
    kInstanceCount = 136,
    kInstanceName = 137,
    kInstanceDescriptor = 139,
};
}  // namespace settag
