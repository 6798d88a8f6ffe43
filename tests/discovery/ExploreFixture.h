// A main window over a fresh profile whose serial and Ethernet links answer
// from simulated nodes inside the process, a record of every request the
// links carried, and a modal service that runs the exploration and the value
// refresh dialogs with the event loop alone (no modal loop).
#pragma once

#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppFixture.h"
#include "comm/CommDispatcher.h"
#include "comm/CommErrorDlg.h"
#include "discovery/ExploreDlg.h"
#include "discovery/InterfaceCode.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Profile.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "sim/Node.h"
#include "support/RecordingTransport.h"
#include "support/ScriptedModal.h"
#include "vexlink/Vexlink.h"
#include "wire/Mapping.h"
#include "wire/Record.h"

namespace kt::test {

// Runs the exploration and refresh dialogs headless; every other dialog and
// message box goes to the script.
class ExploreModal : public ScriptedModal {
  public:
    // Picks the handling by the dynamic type of the dialog. The exploration dialog runs under its
    // own time limit and the refresh dialog runs or is answered. A communication error dialog is
    // only recorded, and then falls through to the script, which supplies its answer.
    int RunModal(platform::ModalDialog& dialog) override {
        if (auto* e = dynamic_cast<CExploreDlg*>(&dialog)) {
            dialogsRun.push_back(CExploreDlg::IDD);
            lastExplore = e;
            // The hook runs before the dialog starts, so a test can still change the dialog's
            // fields from it.
            if (onExplore)
                onExplore(*e);
            // The progress and the failure flag are copied right after the run, so a test can read
            // them even when the dialog has since been destroyed.
            const int r = e->RunHeadless(20000);
            exploreProgress = e->GetProgressHistory();
            exploreFailed = e->m_bFailed;
            return r;
        }
        if (auto* r = dynamic_cast<CParmRefreshDlg*>(&dialog)) {
            dialogsRun.push_back(CParmRefreshDlg::IDD);
            // The id was recorded above, so dialogsRun lists the refresh dialog even when a preset
            // answer keeps it from running.
            if (refreshAnswer >= 0)
                return refreshAnswer;
            return r->RunHeadless(20000);
        }
        if (auto* c = dynamic_cast<CCommErrorDlg*>(&dialog)) {
            dialogsRun.push_back(CCommErrorDlg::IDD);
            commErrors.push_back(
                {c->m_nMessageId, c->m_nCaptionId, c->m_block.Port(), c->m_block.Node()});
        }
        return ScriptedModal::RunModal(dialog);
    }
    std::vector<std::uint32_t> MessageIds() const {
        std::vector<std::uint32_t> ids;
        for (const auto& m : Messages())
            ids.push_back(m.id);
        return ids;
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : Messages())
            texts.push_back(m.text);
        return texts;
    }

    struct CommError {
        std::uint32_t message = 0;
        std::uint32_t operation = 0;
        std::uint16_t port = 0;
        std::uint16_t node = 0;
    };
    std::vector<int> dialogsRun;
    std::vector<CommError> commErrors;
    std::vector<std::string> exploreProgress;
    std::uint8_t exploreFailed = 0;
    // Not owned: the pointer is good only as long as the caller's dialog lives.
    CExploreDlg* lastExplore = nullptr;
    std::function<void(CExploreDlg&)> onExplore;
    int refreshAnswer = -1;  // < 0: run the refresh dialog
};

// A file that cannot be opened gives an empty string instead of an error.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A node from a description file, changed on the way by `edit`.
inline std::shared_ptr<sim::Node> LoadNode(const std::string& path,
                                           const std::function<void(nlohmann::json&)>& edit = {}) {
    // An empty or malformed text makes parse throw, which fails the test before any node is built.
    nlohmann::json j = nlohmann::json::parse(ReadText(path));
    if (edit)
        edit(j);
    std::string error;
    std::unique_ptr<sim::Node> node = sim::Node::LoadJson(j.dump(), &error);
    // An ASSERT cannot be used in a function that returns a value, so after a failed load the
    // caller gets a null pointer.
    EXPECT_TRUE(node) << error;
    return std::shared_ptr<sim::Node>(std::move(node));
}

inline std::string DevicePath(const std::string& leaf) {
    return std::string(KT_SIM_DATA_DIR) + "/" + leaf;
}

// The device of a description by port.
inline nlohmann::json& DeviceAt(nlohmann::json& j, int port) {
    // A device entry without a "port" key counts as port 0, and so matches a search for the
    // product.
    for (auto& d : j["devices"]) {
        if (d.value("port", 0) == port)
            return d;
    }
    ADD_FAILURE() << "no device at port " << port;
    // Static, because a reference must be returned even when nothing was found. An edit made
    // through it changes no device.
    static nlohmann::json none;
    return none;
}

class ExploreTest : public testing::Test {
  protected:
    // The members are built before this body runs, folders among them, so these settings are
    // written after the folders exist. The interface code globals outlive a test and are cleared
    // here, or one test would see the code of another.
    ExploreTest() : log(std::make_shared<WireLog>()) {
        platform::WriteProfileInt("Settings", "DangerDlg", 0);
        platform::WriteProfileInt("Settings", "Hidden", 0);
        m_previousModal = platform::SetModalService(modal);
        g_nIfCode = 0;
        g_nIfClass = 0;
    }
    // The order matters. The dialog and the frame both hold a plain pointer to the document, so
    // they go before it. The link is closed next, then the factories that refer to the simulated
    // nodes are dropped.
    ~ExploreTest() override {
        dialog.reset();
        delete frame;
        doc.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        vexlink::SetTransportFactory({});
        CQuenlo::SetTransportFactory({});
        CQuenlo::SetPingFunction({});
        // Queued posts are run while the scripted modal service is still installed, and before the
        // records are counted.
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        platform::SetModalService(m_previousModal);
        EXPECT_EQ(wire::LiveRecordCount(), liveRecords) << "a record was not given back";
    }

    // Installs both links over these nodes and opens one of them.
    void OpenLink(bool ethernet, std::vector<std::shared_ptr<sim::Node>> simNodes) {
        // The lambdas below capture the nodes and the log by value, not the fixture, so each
        // transport shares ownership of what it uses.
        nodes = simNodes;
        auto l = log;
        vexlink::SetTransportFactory(
            [simNodes, l](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return std::make_unique<RecordingTransport>(l, simNodes);
            });
        CQuenlo::SetTransportFactory([simNodes, l]() -> std::unique_ptr<wire::Transport> {
            return std::make_unique<RecordingTransport>(l, simNodes);
        });
        // Answers 1 only for the IPv4 address of one of the simulated nodes, so a ping to another
        // address fails.
        CQuenlo::SetPingFunction([simNodes](std::uint32_t ip) {
            for (const auto& n : simNodes) {
                if (n->Identity().ipv4 == ip)
                    return 1;
            }
            return 0;
        });
        // The kind is set before Init. A failed ASSERT leaves only this function, and the test
        // itself carries on.
        g_CommDispatcher.m_nConnectionKind = ethernet ? 1 : 0;
        ASSERT_EQ(g_CommDispatcher.Init(ethernet ? nullptr : "COM1:", ethernet ? 0 : 19200), 1);
    }

    // Builds the main window (not shown) with its views and roots.
    CMainFrame* MakeFrame() {
        doc = std::make_unique<CArvntDoc>();
        doc->m_exploreNode = &kt::discovery::ExploreWithDialog;
        frame = new CMainFrame(doc.get());
        // The fixture deletes the frame itself; if closing the window deleted it too, it would be
        // freed twice.
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(frame->LoadFrame());
        return frame;
    }
    // Needs MakeFrame first, as frame is null until then.
    CDrvTreeView* Tree() { return frame->GetTreeView(); }

    // One exploration as the callers run it; the dialog stays for a look.
    int Explore(std::uint8_t connectionKind, const AddressRecord& address, int mode,
                std::uint8_t node, int hidden = 0) {
        // Destroys the dialog of the previous exploration, so pointers to that one end here.
        dialog = std::make_unique<CExploreDlg>(connectionKind, &address, hidden);
        dialog->m_nMode = mode;
        dialog->m_nNodeNumber = node;
        dialog->m_pDocument = doc.get();
        return dialog->DoModal();
    }
    // Asks with node number 255; the node then appears in the tree under the number it reports, 1
    // for the standard drive.
    int ExploreSerial(int hidden = 0) {
        return Explore(kConnSerial, AddressRecord(255, 1, 0), kExploreConnect, 255, hidden);
    }
    // The default is the loopback address. Here the caller chooses the node number, and the item
    // is found under it.
    int ExploreEthernet(std::uint32_t ipv4 = 0x7F000001, int hidden = 0, std::uint8_t node = 0) {
        return Explore(kConnEthernet, AddressRecord(ipv4, 4, 0), kExploreConnect, node, hidden);
    }

    // The label the tree shows for an item.
    static std::string Label(const CTreeItem* item) {
        QTreeWidgetItem* e = CDrvTreeView::ItemOf(item);
        return e ? e->text(0).toStdString() : std::string("<not in the tree>");
    }
    // The children of a tree item, as objects.
    static std::vector<CTreeItem*> Children(const CTreeItem* item) {
        std::vector<CTreeItem*> out;
        QTreeWidgetItem* e = CDrvTreeView::ItemOf(item);
        // An item that is not in the tree gives an empty list, just like one without children, so
        // check first that the item exists.
        for (int i = 0; e && i < e->childCount(); ++i)
            out.push_back(CDrvTreeView::ObjectOf(e->child(i)));
        return out;
    }
    std::vector<wire::Op> Ops() {
        std::vector<wire::Op> out;
        for (const Carried& c : log->Seen())
            out.push_back(c.op);
        return out;
    }

    FreshFolders folders;
    std::shared_ptr<ExploreModal> modal = std::make_shared<ExploreModal>();
    std::shared_ptr<WireLog> log;
    std::vector<std::shared_ptr<sim::Node>> nodes;
    std::unique_ptr<CArvntDoc> doc;
    CMainFrame* frame = nullptr;
    std::unique_ptr<CExploreDlg> dialog;
    // Taken when the fixture is built, so the destructor reports only records that this test left
    // over.
    long liveRecords = wire::LiveRecordCount();

  private:
    std::shared_ptr<platform::ModalService> m_previousModal;
};

}  // namespace kt::test
