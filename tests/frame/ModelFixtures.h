// Tree items built by hand, as the exploration would build them.
#pragma once

#include <string>
#include <vector>

#include "frame/ViewItem.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "model/TreeItem.h"

namespace kt::test {

inline CNodeItem* MakeNode(std::uint8_t number, const std::string& name = std::string(16, ' ')) {
    auto* n = new CNodeItem;
    n->m_nNodeNumber = number;
    n->SetName(name);
    n->m_bExplored = 1;
    return n;
}

inline CProductDevice* MakeProduct(std::uint8_t node, const std::string& name,
                                   std::uint8_t linkKind = kLinkWplLocal) {
    auto* p = new CProductDevice;
    p->m_nNodeNumber = node;
    p->SetPort(0);
    p->m_nAdapterPort = 0;
    p->m_nLinkKind = linkKind;
    p->m_strDeviceName = name;
    return p;
}

inline CPeripheralDevice* MakePeripheral(std::uint8_t node, std::uint8_t port,
                                         const std::string& name) {
    auto* p = new CPeripheralDevice;
    p->m_nNodeNumber = node;
    p->SetPort(port);
    p->m_nAdapterPort = port;
    p->m_strDeviceName = name;
    return p;
}

inline CParmFile* MakeFile(std::uint8_t node, std::uint8_t port, std::uint8_t number,
                           const std::string& name) {
    auto* f = new CParmFile(port == 0 ? 1 : 0);
    f->m_nNodeNumber = node;
    f->m_nAdapterPort = port;
    f->m_nFileNumber = number;
    f->m_strFileName = name;
    return f;
}

inline CParmGroup* MakeGroup(CDevice* device, std::uint8_t port, std::uint8_t file,
                             std::uint8_t number, const std::string& name) {
    CParmGroup* g = port == 0 ? static_cast<CParmGroup*>(new CProductParmGroup(device))
                              : static_cast<CParmGroup*>(new CPeripheralParmGroup(device));
    g->m_nNodeNumber = device->m_nNodeNumber;
    g->m_nAdapterPort = port;
    g->m_nFileNumber = file;
    g->m_nGroupNumber = number;
    g->m_strGroupName = name;
    return g;
}

// A custom or compare view that records what happens to it.
class TestView : public CViewItem {
  public:
    TestView(std::uint8_t kind, const std::string& name, bool* deleted = nullptr)
        : CViewItem(kind), m_deleted(deleted) {
        SetViewName(name);
    }
    ~TestView() override {
        if (m_deleted)
            *m_deleted = true;
    }
    std::size_t EntryCount() const override { return entries; }
    std::uint32_t WriteToFile(const std::string& path) override {
        written.push_back(path);
        return writeResult;
    }
    std::size_t entries = 0;
    std::uint32_t writeResult = 0;
    std::vector<std::string> written;

  private:
    bool* m_deleted;
};

}  // namespace kt::test
