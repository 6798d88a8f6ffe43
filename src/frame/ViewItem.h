// What the device tree and the document need of a custom view (kind 7) or a
// compare view (kind 8): a tree item with a name, a modified flag and
// entries, that a custom view can write into its file. The view classes
// derive from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/TreeItem.h"

class CViewItem : public CTreeItem {
  public:
    static constexpr std::size_t kMaxNameLength = 50;

    explicit CViewItem(std::uint8_t kind) { m_nKind = kind; }

    const std::string& GetViewName() const { return m_strName; }
    void SetViewName(const std::string& name) { m_strName = name.substr(0, kMaxNameLength); }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    virtual std::size_t EntryCount() const { return 0; }
    // Writes the view into a file: 0 on success, else the string id of the
    // message that tells why not.
    virtual std::uint32_t WriteToFile(const std::string& path) = 0;

  private:
    std::string m_strName;
    bool m_bModified = false;
};
