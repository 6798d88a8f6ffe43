/*
 * Turns the error codes of a failed entry request into one line of text built from a string
 * resource. The codes are tried in a fixed order and the first that applies decides the text.
 */
#include "customview/ItemError.h"

#include "customview/CustomView.h"
#include "platform/Strings.h"

namespace kt::customview {

namespace {

constexpr std::uint16_t kStsExtended = 0xF0;
constexpr unsigned kNewerInterfaceClass = 139;

// The resource text must take its values in this order: node, port, parameter number, code.
std::string Fill(std::uint32_t id, const CCustomViewItem& e, unsigned code) {
    return kt::platform::Format(kt::platform::LoadString(id).c_str(), static_cast<int>(e.m_nNode),
                                static_cast<int>(e.m_nPort), static_cast<int>(e.m_Parm.m_nNumber),
                                code);
}

}  // namespace

std::string FormatMonitorItemError(std::uint16_t sts, std::uint16_t extSts, std::uint16_t tamlink,
                                   std::uint16_t object, const CCustomViewItem& entry,
                                   unsigned interfaceClass) {
    // A nonzero STS wins over the other codes. With 0xF0 the extended status is shown instead: STS
    // 0xF0 and EXT STS 5 report 5.
    if (sts != 0)
        return sts == kStsExtended ? Fill(IDS_ITEM_EXT_STS_ERROR, entry, extSts)
                                   : Fill(IDS_ITEM_STS_ERROR, entry, sts);
    // The interface class decides which remaining code counts; the other one is ignored.
    if (interfaceClass == kNewerInterfaceClass)
        return object != 0 ? Fill(IDS_ITEM_OBJECT_ERROR, entry, object) : std::string();
    return tamlink != 0 ? Fill(IDS_ITEM_TAMLINK_ERROR, entry, tamlink) : std::string();
}

std::string FormatLocatingError(const CCustomViewItem& entry) {
    return kt::platform::Format(kt::platform::LoadString(IDS_ERROR_LOCATING_ITEM).c_str(),
                                static_cast<int>(entry.m_nNode), static_cast<int>(entry.m_nPort),
                                static_cast<int>(entry.m_Parm.m_nNumber));
}

}  // namespace kt::customview
