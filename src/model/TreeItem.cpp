/*
 * Picks the address a request to a node carries and keeps node names at a fixed 16 characters.
 */
#include "model/TreeItem.h"

#include "comm/CommDispatcher.h"
#include "platform/Strings.h"

namespace {
constexpr std::size_t kNodeNameLength = 16;
constexpr std::uint32_t kDefaultNameText = IDS_DEFAULT;  // "Default"
}  // namespace

CNodeItem::CNodeItem() {
    m_nKind = kTreeNode;
}

const AddressRecord& CNodeItem::GetCommAddressRecord() const {
    // Both conditions must hold: a node of link kind 0 still uses its network address under
    // another connection kind.
    if (m_nLinkKind == kLinkWplLocal && g_CommDispatcher.m_nConnectionKind == 0)
        return m_LocalAddress;
    return m_NetAddress;
}

const std::uint8_t* CNodeItem::GetCommAddress() const {
    return GetCommAddressRecord().data();
}

kt::comm::DeviceAddress CNodeItem::Address() const {
    // Static, so the pointer taken from it outlives this call.
    static const AddressRecord productRoute(0, 1, 0);
    return {m_Address.m_nStation, productRoute.data(), m_Address.m_Route.data(), GetCommAddress(),
            m_nLinkKind};
}

bool CNodeItem::HasDefaultName() const {
    return m_strName == std::string(kNodeNameLength, ' ');
}

std::string CNodeItem::GetDisplayName() const {
    if (HasDefaultName())
        return kt::platform::LoadString(kDefaultNameText);
    return m_strName;
}

void CNodeItem::SetName(const std::string& name) {
    // A 20-character name loses its last 4, a 5-character one gains 11 blanks, and an empty one
    // becomes the default name.
    m_strName = name.substr(0, kNodeNameLength);
    m_strName.resize(kNodeNameLength, ' ');
}
