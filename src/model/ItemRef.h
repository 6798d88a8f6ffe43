// A weak reference to a tree item: it gives the item while the item lives and
// null once the item has been deleted (removed from its tree, or deleted by
// whoever held it outside a tree). Whoever keeps a device, file, group or
// view beyond the handler that found it keeps one of these instead of a raw
// pointer, and checks it before each use.
#pragma once

#include <cstddef>
#include <memory>

#include "model/TreeItem.h"

class CDevice;

template <class T>
class ItemRef {
  public:
    ItemRef() = default;
    ItemRef(std::nullptr_t) {}          // NOLINT: stands in for a raw pointer
    ItemRef(T* item) { *this = item; }  // NOLINT: stands in for a raw pointer
    ItemRef& operator=(std::nullptr_t) {
        m_anchor.reset();
        return *this;
    }
    ItemRef& operator=(T* item) {
        if (item)
            m_anchor = static_cast<const CTreeItem*>(item)->Anchor();
        else
            m_anchor.reset();
        return *this;
    }

    // The item, or null when none was set or the item is gone.
    T* Get() const { return m_anchor && *m_anchor ? static_cast<T*>(*m_anchor) : nullptr; }
    operator T*() const { return Get(); }  // NOLINT: stands in for a raw pointer
    T* operator->() const { return Get(); }
    void Reset() { m_anchor.reset(); }
    // True when an item was set and has been deleted since.
    bool IsGone() const { return m_anchor && !*m_anchor; }

  private:
    std::shared_ptr<CTreeItem*> m_anchor;
};

// What a long-lived holder of a device keeps.
using DeviceHandle = ItemRef<CDevice>;
