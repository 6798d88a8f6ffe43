/*
 * Keeps the entries of a custom view and sends the read requests for them. A caller asks for an
 * entry by index, the view moves the Ethernet connection to that entry's node if needed, and the
 * request goes to g_CommDispatcher with the address the entry builds from its own fields.
 * Parameter reads pass the index as the user value, so StoreParmFull and StoreCurrentEnumText can
 * put an answer into the right entry. The last connected node is shared by all requests, which is
 * why a run of entries on one node connects once.
 */
#include "customview/CustomView.h"

#include "comm/CommDispatcher.h"
#include "customview/ViewFile.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"

CCustomViewItem::CCustomViewItem(const CParmRecord& record, std::uint8_t node, std::uint8_t port,
                                 std::uint8_t family, std::uint8_t vendor, std::uint8_t config,
                                 std::uint32_t custom, std::uint8_t netPort,
                                 std::uint8_t routerNode, std::uint8_t deviceType,
                                 std::uint32_t netAddress, std::uint32_t netSize)
    : m_nFamily(family),
      m_nVendor(vendor),
      m_nConfig(config),
      m_nCustom(custom),
      m_nNode(node),
      m_nNetAddress(netAddress),
      m_nNetSize(netSize),
      m_nNetPort(netPort),
      m_nRouterNode(routerNode),
      m_nPort(port),
      m_nDeviceType(deviceType) {
    // The entry gets its own copy, so it does not depend on the caller's record. m_bFound and
    // m_nOptions keep their defaults: a new entry counts as found and has no options yet.
    record.CopyTo(m_Parm);
}

CCustomViewItem& CCustomViewItem::operator=(const CCustomViewItem& other) {
    if (this == &other)
        return *this;
    // The copy constructor runs through here too. The three address records are left out on
    // purpose of safety in pointers: Address() makes them anew from the fields copied below,
    // inside whichever entry it is called on.
    other.m_Parm.CopyTo(m_Parm);
    m_nFamily = other.m_nFamily;
    m_bFound = other.m_bFound;
    m_nVendor = other.m_nVendor;
    m_nConfig = other.m_nConfig;
    m_nCustom = other.m_nCustom;
    m_nOptions = other.m_nOptions;
    m_nNode = other.m_nNode;
    m_nNetAddress = other.m_nNetAddress;
    m_nNetSize = other.m_nNetSize;
    m_nNetPort = other.m_nNetPort;
    m_nRouterNode = other.m_nRouterNode;
    m_nPort = other.m_nPort;
    m_nDeviceType = other.m_nDeviceType;
    return *this;
}

// Compares what identifies the parameter and the way to its device. m_bFound and m_nOptions are
// left out as well, so an entry still matches after its device went missing or its options were
// read.
bool CCustomViewItem::SameEntry(const CCustomViewItem& other) const {
    return m_Parm.m_nRecordKind == other.m_Parm.m_nRecordKind &&
           m_Parm.m_nNumber == other.m_Parm.m_nNumber && m_nFamily == other.m_nFamily &&
           m_nVendor == other.m_nVendor && m_nConfig == other.m_nConfig &&
           m_nCustom == other.m_nCustom && m_nNode == other.m_nNode &&
           m_nNetAddress == other.m_nNetAddress && m_nNetSize == other.m_nNetSize &&
           m_nNetPort == other.m_nNetPort && m_nRouterNode == other.m_nRouterNode &&
           m_nPort == other.m_nPort && m_nDeviceType == other.m_nDeviceType;
}

void CCustomViewItemArray::InsertAt(std::size_t index, std::unique_ptr<CCustomViewItem> item) {
    if (index > m_items.size())
        index = m_items.size();
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

std::unique_ptr<CCustomViewItem> CCustomViewItemArray::RemoveAt(std::size_t index) {
    // Past the end nothing is removed and the result is null. Otherwise ownership passes to the
    // caller and later entries move down by one, so an index kept from before then names another
    // entry.
    if (index >= m_items.size())
        return nullptr;
    std::unique_ptr<CCustomViewItem> item = std::move(m_items[index]);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
}

CCustomView::CCustomView(const std::string& name) : CViewItem(kTreeCustomView) {
    SetViewName(name);
}

std::uint32_t CCustomView::WriteToFile(const std::string& path) {
    std::string error;
    // The path and the modified flag change only after a successful write, so a failed save leaves
    // the view marked as it was. The detailed error text is dropped in favour of one string id; 0
    // means success.
    if (!kt::customview::WriteViewFile(path, *this, g_CommDispatcher.m_nConnectionKind != 0, error))
        return IDS_FAILED_OPEN_FILE;
    m_strPath = path;
    SetModified(false);
    return 0;
}

void CCustomView::AddItem(std::unique_ptr<CCustomViewItem> item, bool current) {
    if (!item)
        return;
    m_Items.Add(std::move(item));
    // One entry of another version is enough to clear the flag, and nothing in the class sets it
    // again, not even RemoveAll.
    if (!current)
        m_bCurrentVersion = 0;
}

int CCustomView::NextFoundItem(std::size_t start) const {
    for (std::size_t i = start; i < m_Items.GetSize(); ++i)
        if (m_Items.GetItem(i)->m_bFound)
            return static_cast<int>(i);
    return -1;
}

std::size_t CCustomView::MissingCount() const {
    std::size_t missing = 0;
    for (std::size_t i = 0; i < m_Items.GetSize(); ++i)
        if (!m_Items.GetItem(i)->m_bFound)
            ++missing;
    return missing;
}

// Asking changes the state: a true result already records the node as connected, so the caller
// must connect at once. After node 5, an entry on node 5 gives false, one on node 6 gives true,
// and asking again for node 6 gives false.
bool CCustomView::NeedsReconnect(std::size_t index, bool ethernet) {
    const CCustomViewItem* item = m_Items.GetItem(index);
    if (!item || !ethernet || (m_bLastKnown && item->m_nNode == m_nLastNode))
        return false;
    m_nLastNode = item->m_nNode;
    m_bLastKnown = true;
    return true;
}

kt::comm::DeviceAddress CCustomViewItem::Address() const {
    // The returned pointers lead into these members, so the next call on the same entry rewrites
    // what an earlier result points to, and the entry must outlive the use of the result.
    m_deviceRoute = AddressRecord(m_nPort, 1, 0);
    m_nodeRoute = AddressRecord(m_nRouterNode, 0, 0);
    m_commAddress = AddressRecord(m_nNetAddress, static_cast<std::uint8_t>(m_nNetSize), 0);
    return {m_nNetPort, m_deviceRoute.data(), m_nodeRoute.data(), m_commAddress.data(),
            m_nDeviceType};
}

CParmRecord* CCustomView::StoreParmFull(std::size_t index, const std::uint8_t* answer) {
    CCustomViewItem* item = m_Items.GetItem(index);
    if (!item || !answer)
        return nullptr;
    CParmRecord& r = item->m_Parm;
    // The record kind is tested before the device type because a local converter's answer has a
    // layout of its own. Of the rest, device types 0 and 1 answer with the 32-bit descriptor and
    // higher types with the 16-bit one.
    if (r.m_nRecordKind == kRecordLocalConverter)
        r.LoadAdapterParm(answer);
    else if (item->m_nDeviceType <= 1)
        r.LoadDescriptor32(answer);
    else
        r.LoadDescriptor16(answer);
    return &r;
}

void CCustomView::StoreCurrentEnumText(std::size_t index, const std::string& text) {
    if (CParmRecord* r = GetItemParm(index))
        r->SetEnumText(static_cast<std::uint16_t>(r->m_nValue), text);
}

int CCustomView::RequestItemParmFull(HWND wnd, std::uint16_t tag, std::size_t start,
                                     bool ethernet) {
    // Entries marked not found are skipped. The index returned is the one actually read, so a
    // caller walking the list goes on from that index plus one.
    const int found = NextFoundItem(start);
    if (found < 0)
        return -1;
    const auto index = static_cast<std::size_t>(found);
    const CCustomViewItem* item = m_Items.GetItem(index);
    const auto user = static_cast<kt::wire::UserValue>(index);
    const std::uint16_t number = item->m_Parm.m_nNumber;
    // The local serial converter and an adapter with its own parameters are
    // read by node number through the serial library's adapter services.
    if (item->m_nDeviceType == kLinkLocalConverter || item->m_nDeviceType == kLinkAdapterParms) {
        // The record kind picks the adapter service. An entry of these device types with any other
        // record kind falls through to the dispatcher below.
        if (item->m_Parm.m_nRecordKind == kRecordLocalConverter) {
            vexlink::ReadAdapterPortParmValue(wnd, user, item->m_nNode, tag, number);
            return found;
        }
        if (item->m_Parm.m_nRecordKind == kRecordAdapterParms) {
            vexlink::ReadAdapterParmFull(wnd, user, item->m_nNode, tag, number);
            return found;
        }
    }
    // Only device type 0 moves the connection here, while the identity reads below call
    // ReconnectFor whatever the type.
    if (item->m_nDeviceType == 0)
        ReconnectFor(wnd, index, ethernet);
    g_CommDispatcher.ReadParmFull(wnd, user, item->Address(), tag, number);
    return found;
}

void CCustomView::RequestItemEnumText(HWND wnd, std::uint16_t tag, std::size_t index,
                                      std::uint16_t value) {
    const CCustomViewItem* item = m_Items.GetItem(index);
    // Device types from 8 up get no request, and the caller is not told, so it must not wait for
    // an answer from them.
    if (!item || item->m_nDeviceType >= 8)
        return;
    g_CommDispatcher.ReadParmEnum(wnd, static_cast<kt::wire::UserValue>(index), item->Address(),
                                  tag, item->m_Parm.m_nNumber, value);
}

std::unique_ptr<CCustomViewItem> CCustomViewItem::ForDevice(
    const CParmRecord& record, std::uint8_t node, std::uint8_t port, std::uint8_t family,
    std::uint8_t vendor, std::uint8_t config, std::uint32_t custom,
    const kt::comm::DeviceAddress& address) {
    // Splits the address record into the two values from which Address() builds it again. A null
    // node route is stored as router node 0.
    const AddressRecord comm = AddressRecord::FromBytes(address.commAddress);
    return std::make_unique<CCustomViewItem>(
        record, node, port, family, vendor, config, custom, address.station,
        address.nodeRoute ? address.nodeRoute[0] : 0, static_cast<std::uint8_t>(address.linkKind),
        comm.Word(), comm.Byte4());
}

void CCustomView::ReconnectFor(HWND wnd, std::size_t index, bool ethernet) {
    // A true result also proves that the entry exists, so GetItem needs no null check below. The
    // old connection is closed before the new one is opened.
    if (!NeedsReconnect(index, ethernet))
        return;
    g_CommDispatcher.Disconnect();
    g_CommDispatcher.Connect(wnd, 0, m_Items.GetItem(index)->m_nNetAddress, 0);
}

bool CCustomView::RequestItemFamilyCode(HWND wnd, std::uint32_t user, std::uint16_t tag,
                                        std::size_t index, bool ethernet) {
    const CCustomViewItem* item = m_Items.GetItem(index);
    if (!item)
        return false;
    ReconnectFor(wnd, index, ethernet);
    g_CommDispatcher.ReadProductFamilyCode(wnd, user, item->Address(), tag);
    return true;
}

bool CCustomView::RequestItemVendorCode(HWND wnd, std::uint32_t user, std::uint16_t tag,
                                        std::size_t index, bool ethernet, std::uint16_t configTag) {
    // The user value advances with the index, so the answer still names the entry read. Starting
    // at index 2 with user value 2, if entries 2 and 3 are of type 5, the request goes out for
    // entry 4 with user value 4.
    for (; index < m_Items.GetSize(); ++index, ++user) {
        const CCustomViewItem* item = m_Items.GetItem(index);
        if (item->m_nDeviceType >= 4 && item->m_nDeviceType <= 7)
            continue;
        ReconnectFor(wnd, index, ethernet);
        g_CommDispatcher.ReadProductVendorCode(wnd, user, item->Address(), tag);
        return true;
    }
    // Reached when no entry from the index on has a vendor code. The answer then carries configTag
    // and user value 0, so the caller must tell the two phases apart by the tag. The result is
    // false only when the view is empty.
    return RequestItemConfigCode(wnd, 0, configTag, 0, ethernet);
}

bool CCustomView::RequestItemConfigCode(HWND wnd, std::uint32_t user, std::uint16_t tag,
                                        std::size_t index, bool ethernet) {
    const CCustomViewItem* item = m_Items.GetItem(index);
    if (!item)
        return false;
    ReconnectFor(wnd, index, ethernet);
    g_CommDispatcher.ReadProductConfigCode(wnd, user, item->Address(), tag);
    return true;
}

bool CCustomView::RequestItemOptions(HWND wnd, std::uint32_t user, std::uint16_t tag,
                                     std::size_t index, bool ethernet) {
    const CCustomViewItem* item = m_Items.GetItem(index);
    if (!item)
        return false;
    ReconnectFor(wnd, index, ethernet);
    g_CommDispatcher.ReadProductOptions(wnd, user, item->Address(), tag);
    return true;
}

bool CCustomView::RequestItemCustomCode(HWND wnd, std::uint32_t user, std::uint16_t tag,
                                        std::size_t index, bool ethernet) {
    const CCustomViewItem* item = m_Items.GetItem(index);
    // m_nOptions starts at 0, so the options answer must be stored in the entry before this call,
    // or nothing is sent.
    if (!item || !(item->m_nOptions & kOptionHasCustomCode))
        return false;
    ReconnectFor(wnd, index, ethernet);
    g_CommDispatcher.ReadProductCustomCode(wnd, user, item->Address(), tag);
    return true;
}
