// A custom view (tree item kind 7): a user-made list of parameters of any
// devices of any nodes. Each entry keeps a copy of its parameter record and
// every value needed to address its device again without the device tree, so
// an entry outlives the device it names; an entry whose device is not there
// is marked not found and shown as missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceAddress.h"
#include "frame/ViewItem.h"
#include "model/ModelTypes.h"
#include "model/ParmRecord.h"
#include "platform/Types.h"

// The data version the program writes into view files and the clipboard.
constexpr long kCustomViewDataVersion = 40205;
// The most entries a view file holds.
constexpr std::size_t kMaxCustomViewEntries = 4096;

// The product option that says the device has a custom code (bit 32, as
// the options answer gives it).
constexpr std::uint64_t kOptionHasCustomCode = std::uint64_t{1} << 32;

class CCustomViewItem {
  public:
    CCustomViewItem() = default;
    CCustomViewItem(const CParmRecord& record, std::uint8_t node, std::uint8_t port,
                    std::uint8_t family, std::uint8_t vendor, std::uint8_t config,
                    std::uint32_t custom, std::uint8_t netPort, std::uint8_t routerNode,
                    std::uint8_t deviceType, std::uint32_t netAddress, std::uint32_t netSize);
    virtual ~CCustomViewItem() = default;
    CCustomViewItem(const CCustomViewItem& other) { *this = other; }
    CCustomViewItem& operator=(const CCustomViewItem& other);

    // An entry for a parameter of a device at the given address (as a row of
    // a device or a group gives it).
    static std::unique_ptr<CCustomViewItem> ForDevice(const CParmRecord& record, std::uint8_t node,
                                                      std::uint8_t port, std::uint8_t family,
                                                      std::uint8_t vendor, std::uint8_t config,
                                                      std::uint32_t custom,
                                                      const kt::comm::DeviceAddress& address);

    // Where a request to the entry's device goes. The value points into the
    // entry, so it is taken right before the request is sent.
    kt::comm::DeviceAddress Address() const;

    // The same parameter of the same device (values not compared).
    bool SameEntry(const CCustomViewItem& other) const;

    CParmRecord m_Parm;
    std::uint8_t m_nFamily = 0;
    std::uint32_t m_bFound = 1;
    std::uint8_t m_nVendor = 1;
    std::uint8_t m_nConfig = 0;
    std::uint32_t m_nCustom = 0;
    std::uint64_t m_nOptions = 0;
    std::uint8_t m_nNode = 0;
    std::uint32_t m_nNetAddress = 0;
    std::uint32_t m_nNetSize = 1;
    std::uint8_t m_nNetPort = 0;
    std::uint8_t m_nRouterNode = 0;
    std::uint8_t m_nPort = 0;  // 0 the product, 1 to 8 a peripheral, or 100
    std::uint8_t m_nDeviceType = 0;

  private:
    // The addresses Address() points into, made from the fields above.
    mutable AddressRecord m_deviceRoute;
    mutable AddressRecord m_nodeRoute;
    mutable AddressRecord m_commAddress;
};

class CCustomViewItemArray {
  public:
    std::size_t GetSize() const { return m_items.size(); }
    CCustomViewItem* GetItem(std::size_t index) const {
        return index < m_items.size() ? m_items[index].get() : nullptr;
    }
    void Add(std::unique_ptr<CCustomViewItem> item) { m_items.push_back(std::move(item)); }
    // Inserts at index (at the end when index is past it).
    void InsertAt(std::size_t index, std::unique_ptr<CCustomViewItem> item);
    std::unique_ptr<CCustomViewItem> RemoveAt(std::size_t index);
    void RemoveAll() { m_items.clear(); }

  private:
    std::vector<std::unique_ptr<CCustomViewItem>> m_items;
};

class CCustomView : public CViewItem {
  public:
    explicit CCustomView(const std::string& name = std::string());

    std::size_t EntryCount() const override { return m_Items.GetSize(); }
    std::uint32_t WriteToFile(const std::string& path) override;

    // Appends an entry; the view stays of the current data version only
    // while every entry it took was.
    void AddItem(std::unique_ptr<CCustomViewItem> item, bool current);
    std::unique_ptr<CCustomViewItem> RemoveItem(std::size_t index) {
        return m_Items.RemoveAt(index);
    }
    void InsertItem(std::size_t index, std::unique_ptr<CCustomViewItem> item) {
        m_Items.InsertAt(index, std::move(item));
    }
    void RemoveAll() { m_Items.RemoveAll(); }
    CCustomViewItem* GetItem(std::size_t index) const { return m_Items.GetItem(index); }
    CParmRecord* GetItemParm(std::size_t index) const {
        CCustomViewItem* item = m_Items.GetItem(index);
        return item ? &item->m_Parm : nullptr;
    }
    bool IsItemFamily(std::size_t index, std::uint8_t family) const {
        const CCustomViewItem* item = m_Items.GetItem(index);
        return item && item->m_nFamily == family;
    }
    // The first entry from `start` on whose device was found; -1 when none.
    int NextFoundItem(std::size_t start) const;
    // Entries whose device was not found.
    std::size_t MissingCount() const;

    // Whether a request to the entry first needs the Ethernet connection
    // moved to the entry's node; when so, the entry's node becomes the
    // view's last connected node.
    bool NeedsReconnect(std::size_t index, bool ethernet);
    // The connection may have been moved by others (monitoring stopped and
    // started again): the next request reconnects whatever its node.
    void ForgetConnection() { m_bLastKnown = false; }

    // Fills the entry's record from a parameter-full answer; null past the
    // entries.
    CParmRecord* StoreParmFull(std::size_t index, const std::uint8_t* answer);
    // The text of the entry's current value (an enumeration).
    void StoreCurrentEnumText(std::size_t index, const std::string& text);
    // Reads the first entry from `start` on whose device was found, with the
    // entry's index as the user value; moves the Ethernet connection to the
    // entry's node first when needed. -1 when no entry is left to read.
    int RequestItemParmFull(HWND wnd, std::uint16_t tag, std::size_t start, bool ethernet);
    void RequestItemEnumText(HWND wnd, std::uint16_t tag, std::size_t index, std::uint16_t value);

    // The identity reads of the entry check, each with the caller's user
    // value and tag, and each moving the Ethernet connection to the entry's
    // node first when needed. False when nothing was sent: no such entry; an
    // entry without a custom code (RequestItemCustomCode).
    bool RequestItemFamilyCode(HWND wnd, std::uint32_t user, std::uint16_t tag, std::size_t index,
                               bool ethernet);
    // Entries of device types 4 to 7 have no vendor code to read: they are
    // passed over, and after the last entry the configuration codes are read
    // from entry 0 on (with `configTag`).
    bool RequestItemVendorCode(HWND wnd, std::uint32_t user, std::uint16_t tag, std::size_t index,
                               bool ethernet, std::uint16_t configTag);
    bool RequestItemConfigCode(HWND wnd, std::uint32_t user, std::uint16_t tag, std::size_t index,
                               bool ethernet);
    bool RequestItemOptions(HWND wnd, std::uint32_t user, std::uint16_t tag, std::size_t index,
                            bool ethernet);
    bool RequestItemCustomCode(HWND wnd, std::uint32_t user, std::uint16_t tag, std::size_t index,
                               bool ethernet);

    bool IsCurrentVersion() const { return m_bCurrentVersion != 0; }
    std::uint8_t LastConnectedNode() const { return m_nLastNode; }

    // Where the view was last saved or opened (empty for a new view).
    std::string m_strPath;

  private:
    // Moves the Ethernet connection to the entry's node when it is not there.
    void ReconnectFor(HWND wnd, std::size_t index, bool ethernet);

    CCustomViewItemArray m_Items;
    std::uint8_t m_nLastNode = 0;
    bool m_bLastKnown = false;
    std::uint8_t m_bCurrentVersion = 1;
};
