#include "model/ControlItem.h"

CControlItemList::~CControlItemList() {
    while (!m_Items.empty())
        m_Items.pop_back();  // last first
}

const CControlItem* CControlItemList::GetAt(int i) const {
    if (i < 0 || i >= GetSize())
        return nullptr;
    return m_Items[static_cast<std::size_t>(i)].get();
}

const CControlItem* CControlItemList::button(int i) const {
    if (i < 0 || i >= m_nButtonCount)
        return nullptr;
    return GetAt(i);
}

std::uint16_t CControlItemList::GetItemKind(int i) const {
    const CControlItem* it = GetAt(i);
    return it ? it->m_nKind : 0;
}

std::uint32_t CControlItemList::GetStateMask(int i) const {
    const CControlItem* it = GetAt(i);
    return it ? it->m_nStateMask : 0;
}

std::uint32_t CControlItemList::GetCommandMask(int i) const {
    const CControlItem* it = GetAt(i);
    return it ? it->m_nCommandMask : 0;
}

std::uint32_t CControlItemList::GetSetBits(int i) const {
    const CControlItem* it = GetAt(i);
    return it ? it->m_nSetBits : 0;
}

std::uint32_t CControlItemList::GetAltSetBits(int i) const {
    const CControlItem* it = GetAt(i);
    return it ? it->m_nAltSetBits : 0;
}

std::uint32_t CControlItemList::GetReleaseBits(int i) const {
    const CControlItem* it = GetAt(i);
    return it ? it->m_nReleaseBits : 0;
}

const std::string* CControlItemList::GetButtonText(int i) const {
    const CControlItem* it = button(i);
    return it ? &it->m_strText : nullptr;
}

const std::string* CControlItemList::GetButtonTip(int i) const {
    const CControlItem* it = button(i);
    return it ? &it->m_strTip : nullptr;
}

const std::string* CControlItemList::GetIconFile(int i) const {
    const CControlItem* it = button(i);
    return it ? &it->m_strIconFile : nullptr;
}

int CControlItemList::GetButtonStyle(int i) const {
    const CControlItem* it = button(i);
    return it ? it->m_nStyle : -1;
}
