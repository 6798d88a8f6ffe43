// The state a command's update handler gives its menu item, toolbar button or
// status bar pane.
#pragma once

#include <string>

#include "platform/Types.h"

class CCmdUI {
  public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(bool on = true) {
        m_bEnabled = on;
        m_bEnableChanged = true;
    }
    virtual void SetCheck(int check = 1) { m_nCheck = check; }
    virtual void SetText(const std::string& text) {
        m_strText = text;
        m_bTextSet = true;
    }

    UINT m_nID;
    bool m_bEnabled = true;
    bool m_bEnableChanged = false;
    int m_nCheck = -1;  // -1: not set
    std::string m_strText;
    bool m_bTextSet = false;
};
