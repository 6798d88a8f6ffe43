// The elements of a product's control bar, built from its control
// configuration: the toolbar buttons in file order, then one item per feature
// (status text, feedback, reference slider, run-state icon).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum ControlItemKind : std::uint16_t {
    kControlButton = 0,
    kControlStatusText = 1,
    kControlFeedback = 2,
    kControlSlider = 3,
    kControlRunStateIcon = 4,
};

class CControlItem {
  public:
    std::uint16_t m_nKind = kControlButton;
    std::uint8_t m_nStyle = 0;  // 0 push button, 1 separator, 2 check button
    std::string m_strIconFile;
    std::uint32_t m_nStateMask = 0;
    std::uint32_t m_nCommandMask = 0;
    std::uint32_t m_nSetBits = 0;
    std::uint32_t m_nAltSetBits = 0;
    std::uint32_t m_nReleaseBits = 0;
    std::string m_strText;
    std::string m_strTip;
};

class CControlItemList {
  public:
    CControlItemList(std::uint8_t configFormat, std::uint8_t buttonCount)
        : m_nConfigFormat(configFormat), m_nButtonCount(buttonCount) {}
    ~CControlItemList();
    CControlItemList(const CControlItemList&) = delete;
    CControlItemList& operator=(const CControlItemList&) = delete;

    void Add(std::unique_ptr<CControlItem> item) { m_Items.push_back(std::move(item)); }
    int GetSize() const { return static_cast<int>(m_Items.size()); }
    const CControlItem* GetAt(int i) const;

    // Over the whole list (0 outside it).
    std::uint16_t GetItemKind(int i) const;
    std::uint32_t GetStateMask(int i) const;
    std::uint32_t GetCommandMask(int i) const;
    std::uint32_t GetSetBits(int i) const;
    std::uint32_t GetAltSetBits(int i) const;
    std::uint32_t GetReleaseBits(int i) const;
    // Over the first button-count items (null, or -1 for the style, outside).
    const std::string* GetButtonText(int i) const;
    const std::string* GetButtonTip(int i) const;
    const std::string* GetIconFile(int i) const;
    int GetButtonStyle(int i) const;

    std::uint8_t m_nConfigFormat;
    std::uint8_t m_nButtonCount;

  private:
    const CControlItem* button(int i) const;
    std::vector<std::unique_ptr<CControlItem>> m_Items;
};
