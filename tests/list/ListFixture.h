// The main window over Ethernet to one simulated drive, with the drive's
// product (and one peripheral) in the tree as the exploration leaves them.
// The link records every request it carries, and can hold requests
// unanswered so that a test decides what comes back.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/AppFixture.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "frame/ModelFixtures.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "sim/Node.h"
#include "support/RecordingTransport.h"
#include "support/ScriptedModal.h"
#include "vexlink/Vexlink.h"
#include "wire/Engine.h"
#include "wire/Mapping.h"
#include "wire/Record.h"

namespace kt::test {

// One request the link carried.
using SeenRequest = Carried;

class ListTest : public testing::Test {
  protected:
    static constexpr std::uint8_t kNode = 1;

    ListTest() {
        std::string error;
        node = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
        EXPECT_TRUE(node) << error;
        auto n = node;
        auto l = log;
        CQuenlo::SetTransportFactory([n, l]() -> std::unique_ptr<wire::Transport> {
            return std::make_unique<RecordingTransport>(l, std::vector{n});
        });
        vexlink::SetTransportFactory({});
        platform::WriteProfileInt("Settings", "DangerDlg", 0);
        platform::WriteProfileInt("Settings", "Comm Type", 1);
    }
    ~ListTest() override {
        delete frame;
        doc.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        CQuenlo::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }

    // The main window, shown offscreen at a fixed size, with the link open
    // and node 1 in the tree: its product with `count` parameters listed in
    // the given display order (empty: reversed, so that a row's parameter
    // number is never row + 1), and a peripheral on port 1.
    // Unless told otherwise, the node's first verification ends normally.
    void MakeFrame(int count = 200, std::vector<std::uint32_t> order = {}, bool verifyOk = true) {
        doc = std::make_unique<CArvntDoc>();
        frame = new CMainFrame(doc.get());
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(frame->LoadFrame());
        frame->InitCommunication();
        ASSERT_TRUE(frame->m_bCommOpened);
        // The first selection of the node verifies it through the exploration
        // dialog (tested with the exploration): it ends normally.
        if (verifyOk) {
            modal->AnswerDialog([](platform::ModalDialog& d) {
                EXPECT_EQ(d.DialogId(), CExploreDlg::IDD);
                return IDOK;
            });
        }
        // Requests that wait are answered by the test, never by the time-out.
        if (CQuenlo* q = CCommDispatcher::EthernetLibrary())
            q->SetTimeout(60000);
        frame->resize(900, 500);
        frame->show();
        QCoreApplication::processEvents();

        nodeItem = MakeNode(kNode, "Line 3 Mixer    ");
        nodeItem->m_nConnectionKind = kConnEthernet;
        nodeItem->SetNetAddress(AddressRecord(0x7F000001, 4, 0));
        ASSERT_EQ(Tree()->InsertTreeItem(doc->m_pDevicesRoot, nodeItem, 0), 1);
        sim::Device* simProduct = node->FindDevice(0);
        ASSERT_TRUE(simProduct);
        product = MakeProduct(kNode, "Drive");
        product->m_pNode = nodeItem;
        product->m_nFamily = simProduct->family;
        product->m_nConfig = simProduct->config;
        const int parms = static_cast<int>(simProduct->parameters.size());
        product->GetParmArray().CreateRecords(parms, kRecordProduct);
        if (order.empty()) {
            for (int i = 0; i < count; ++i)
                order.push_back(static_cast<std::uint32_t>(count - 1 - i));
        }
        for (std::uint32_t index : order)
            product->AddDisplayOrderEntry(index);
        ASSERT_EQ(Tree()->InsertTreeItem(nullptr, product, 0), 1);

        sim::Device* simPeriph = node->FindDevice(1);
        ASSERT_TRUE(simPeriph);
        periph = MakePeripheral(kNode, 1, "Keypad");
        periph->m_pNode = nodeItem;
        periph->m_nFamily = simPeriph->family;
        periph->m_nConfig = simPeriph->config;
        periph->GetParmArray().CreateRecords(static_cast<int>(simPeriph->parameters.size()),
                                             kRecordPeripheral);
        periph->InitDisplayOrder(static_cast<std::uint16_t>(simPeriph->parameters.size()));
        ASSERT_EQ(Tree()->InsertTreeItem(nullptr, periph, 0), 1);
    }

    CDrvTreeView* Tree() { return frame->GetTreeView(); }
    CDrvListView* List() { return frame->GetListView(); }
    HWND MainWnd() { return frame->GetSafeHwnd(); }

    void Select(CTreeItem* item) { Tree()->setCurrentItem(CDrvTreeView::ItemOf(item)); }

    std::vector<SeenRequest> Seen() { return log->Seen(); }
    std::size_t SeenCount() { return log->Count(); }
    void ClearSeen() { log->Clear(); }
    void Hold(bool on) { log->Hold(on); }
    // The parameter numbers of the value reads among the requests seen.
    std::vector<int> FullReads(const std::vector<SeenRequest>& seen) {
        std::vector<int> numbers;
        for (const auto& s : seen) {
            if (s.op == wire::Op::NetReadParmFull)
                numbers.push_back(static_cast<int>(s.args.a));
        }
        return numbers;
    }
    std::size_t CountOp(wire::Op op) {
        const auto seen = Seen();
        return static_cast<std::size_t>(std::count_if(
            seen.begin(), seen.end(), [op](const SeenRequest& s) { return s.op == op; }));
    }
    bool WaitForRequests(std::size_t count) { return log->WaitFor(count, 10000); }
    bool WaitForFullReads(std::size_t count) {
        return platform::PumpUntil([&] { return FullReads(Seen()).size() >= count; }, 10000);
    }
    // Stops the chain and waits until the link is idle and every message
    // still queued has arrived (bounded).
    void Quiesce() {
        List()->StopMonitor();
        Idle();
    }
    // Nothing is under way on either link, and nothing is waiting to be
    // delivered.
    bool Idle() {
        return platform::PumpUntil(
            [] {
                CQuenlo* q = CCommDispatcher::EthernetLibrary();
                const wire::Engine* e = q ? q->GetEngine() : nullptr;
                const wire::Engine* serial = vexlink::ActiveEngine();
                return (!e || e->Pending() == 0) && (!serial || serial->Pending() == 0) &&
                       platform::PendingPostCount() == 0;
            },
            5000);
    }
    // Every record the libraries handed out has come back.
    bool AllRecordsBack() {
        Idle();
        return wire::LiveRecordCount() == liveRecords;
    }
    void SavePng(const std::string& name) {
        QDir().mkpath(KT_TEST_OUTPUT_DIR);
        frame->grab().save(QString::fromStdString(std::string(KT_TEST_OUTPUT_DIR) + "/" + name));
    }

    FreshFolders folders;
    ScopedModal modal;
    std::shared_ptr<sim::Node> node;
    // The link's requests; held ones stay unanswered until they time out.
    std::shared_ptr<WireLog> log = std::make_shared<WireLog>();
    std::unique_ptr<CArvntDoc> doc;
    CMainFrame* frame = nullptr;
    CNodeItem* nodeItem = nullptr;
    CProductDevice* product = nullptr;
    CPeripheralDevice* periph = nullptr;
    long liveRecords = wire::LiveRecordCount();
};

}  // namespace kt::test
