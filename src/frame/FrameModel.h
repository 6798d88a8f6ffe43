// How the frame, the document and the tree read the data model's items.
#pragma once

#include <cstdint>
#include <string>

#include "model/Device.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "model/TreeItem.h"

namespace kt::frame {

inline bool IsNodeLike(const CTreeItem* o) {
    switch (o ? static_cast<int>(o->GetKind()) : static_cast<int>(kTreeRoot)) {
        case kTreeNode:
        case kTreePeripheral:
        case kTreeProduct:
        case kTreeParmFile:
        case kTreeParmGroup:
            return true;
        default:
            return false;
    }
}

// The node number of a node, device, file or group item; 0 for others.
inline std::uint8_t NodeNumberOf(const CTreeItem* o) {
    return IsNodeLike(o) ? static_cast<const CNodeItem*>(o)->m_nNodeNumber : 0;
}

// The port of the device a device, file or group item belongs to.
inline std::uint8_t PortOf(const CTreeItem* o) {
    if (!o)
        return 0;
    switch (o->GetKind()) {
        case kTreePeripheral:
        case kTreeProduct:
            return static_cast<const CDevice*>(o)->GetPort();
        case kTreeParmFile:
        case kTreeParmGroup:
            return static_cast<const CNodeItem*>(o)->m_nAdapterPort;
        default:
            return 0;
    }
}

inline std::uint8_t FileNumberOf(const CTreeItem* o) {
    return o && (o->GetKind() == kTreeParmFile || o->GetKind() == kTreeParmGroup)
               ? static_cast<const CParmFile*>(o)->m_nFileNumber
               : 0;
}

inline std::uint8_t GroupNumberOf(const CTreeItem* o) {
    return o && o->GetKind() == kTreeParmGroup ? static_cast<const CParmGroup*>(o)->m_nGroupNumber
                                               : 0;
}

inline std::string DeviceNameOf(const CTreeItem* o) {
    return o && (o->GetKind() == kTreePeripheral || o->GetKind() == kTreeProduct)
               ? static_cast<const CDevice*>(o)->GetDeviceName()
               : std::string();
}

inline std::string FileNameOf(const CTreeItem* o) {
    return o && o->GetKind() == kTreeParmFile ? static_cast<const CParmFile*>(o)->m_strFileName
                                              : std::string();
}

inline std::string GroupNameOf(const CTreeItem* o) {
    return o && o->GetKind() == kTreeParmGroup ? static_cast<const CParmGroup*>(o)->m_strGroupName
                                               : std::string();
}

inline bool IsProductFile(const CParmFile* f) {
    return f && f->m_bOfProduct != 0;
}

inline bool IsProductGroup(const CParmGroup* g) {
    return g && g->IsProductGroup();
}

inline int ProductLinkKind(const CProductDevice* p) {
    return p ? p->m_nLinkKind : 0;
}

inline std::uint8_t NodeNumberOf(const CProductDevice* p) {
    return p ? p->m_nNodeNumber : 0;
}

inline std::string DeviceNameOf(const CProductDevice* p) {
    return p ? p->GetDeviceName() : std::string();
}

// Checked casts from a tree item (null when the kind does not fit).
inline CDevice* AsDevice(CTreeItem* o) {
    return o && (o->GetKind() == kTreePeripheral || o->GetKind() == kTreeProduct)
               ? static_cast<CDevice*>(o)
               : nullptr;
}
inline CDevice* AsDevice(CProductDevice* p) {
    return p;
}
inline CDevice* AsDevice(CPeripheralDevice* p) {
    return p;
}
inline CProductDevice* AsProduct(CDevice* d) {
    return d && d->GetKind() == kTreeProduct ? static_cast<CProductDevice*>(d) : nullptr;
}
inline CPeripheralDevice* AsPeripheral(CDevice* d) {
    return d && d->GetKind() == kTreePeripheral ? static_cast<CPeripheralDevice*>(d) : nullptr;
}
inline CParmFile* AsParmFile(CTreeItem* o) {
    return o && o->GetKind() == kTreeParmFile ? static_cast<CParmFile*>(o) : nullptr;
}
inline CParmGroup* AsParmGroup(CTreeItem* o) {
    return o && o->GetKind() == kTreeParmGroup ? static_cast<CParmGroup*>(o) : nullptr;
}
inline CTreeItem* AsTreeItem(CTreeItem* o) {
    return o;
}

}  // namespace kt::frame
