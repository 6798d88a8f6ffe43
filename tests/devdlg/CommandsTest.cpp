// The document's Non-Volatile Memory and Linking commands: when they are
// enabled, and the dialog each one opens on the selection's device.
#include <gtest/gtest.h>

#include "app/AppFixture.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/FrameFixture.h"
#include "frame/FrameIds.h"
#include "frame/MainFrame.h"
#include "frame/ModelFixtures.h"
#include "parmdlg/LinksDlg.h"
#include "parmdlg/NvsDlg.h"
#include "support/ScriptedModal.h"

using namespace kt;
using namespace kt::test;
using kt::frame::ID_LINKING;
using kt::frame::ID_NVS;

namespace {

// Checks which selections enable the memory, linking and upload/download commands, and which
// dialogs the first two open. Both fixtures build a small device tree by hand, write the selection
// fields directly and then ask for the command state, so no drive or connection is involved.
// DeviceCommands goes to the document itself and supplies the list view that the product's
// commands depend on, while UploadDownloadAllCommand goes through a whole frame. Dialogs are
// answered from a queue, so an answer has to be in place before the command that opens its dialog
// is run.
class DeviceCommands : public testing::Test {
  protected:
    DeviceCommands() {
        // The roots must exist first, because the node below is hung under the devices root.
        doc.CreateRoots();
        node = doc.Tree().Add(doc.Tree().GetRoot(kRootDevices),
                              std::unique_ptr<CTreeItem>(MakeNode(5)));
        // The tree takes ownership through the unique_ptr; the fixture keeps plain pointers that
        // are good only as long as doc is.
        product = static_cast<CProductDevice*>(
            doc.Tree().Add(node, std::unique_ptr<CTreeItem>(MakeProduct(5, "Drive"))));
        periph = static_cast<CPeripheralDevice*>(
            doc.Tree().Add(node, std::unique_ptr<CTreeItem>(MakePeripheral(5, 2, "Card"))));
        product->m_Parms.CreateRecords(3, kRecordProduct);
        periph->m_Parms.CreateRecords(3, kRecordPeripheral);
        list = std::make_unique<CDrvListView>(&doc, nullptr);
        list->m_bMonitor = 0;
        doc.m_pListView = list.get();
        // The selection finds its node by number, so this must match the 5 given to MakeNode.
        doc.m_selection.node = 5;
    }
    ~DeviceCommands() override {
        // The document holds a plain pointer to the list and is still alive here, so the pointer
        // is cleared before the list is destroyed.
        doc.m_pListView = nullptr;
        list.reset();
    }

    bool Enabled(UINT id) {
        EXPECT_TRUE(doc.HasCommand(id));
        CCmdUI ui(id);
        doc.OnUpdateCommand(id, ui);
        return ui.m_bEnabled;
    }
    void Select(std::uint8_t kind, std::uint8_t port) {
        doc.m_selection.kind = kind;
        doc.m_selection.port = port;
    }

    FreshFolders folders;
    ScopedModal modal;
    CArvntDoc doc;
    std::unique_ptr<CDrvListView> list;
    CTreeItem* node = nullptr;
    CProductDevice* product = nullptr;
    CPeripheralDevice* periph = nullptr;
};

TEST_F(DeviceCommands, EnableRules) {
    struct Case {
        std::uint8_t kind, port;
        std::uint32_t lock;
        // Given to the product even in the peripheral rows, where linking stays off although the
        // product supports links.
        bool links;
        bool nvs, linking;
    } cases[] = {
        {kTreeProduct, 0, kLockNone, true, true, true},
        {kTreeProduct, 0, kLockUnlocked, false, true, false},
        {kTreeProduct, 0, kLockLocked, true, false, true},
        {kTreePeripheral, 2, kLockNone, true, true, false},  // the card has no links
        {kTreePeripheral, 2, kLockLocked, true, false, false},
        {kTreeNode, 0, kLockNone, true, false, false},
    };
    for (const Case& c : cases) {
        Select(c.kind, c.port);
        // The lock is the product's in every row. With the card on port 2 selected, a locked
        // product still turns the memory command off.
        product->m_nLockState = c.lock;
        product->SetSupportsLinks(c.links);
        // The kind is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(Enabled(ID_NVS), c.nvs) << int(c.kind) << " " << c.lock;
        EXPECT_EQ(Enabled(ID_LINKING), c.linking) << int(c.kind) << " " << c.lock;
    }
    // Without the list: the product's commands are off.
    doc.m_pListView = nullptr;
    // Link support is still true from the last row and the lock is lifted below, so only the
    // missing list can turn both commands off.
    Select(kTreeProduct, 0);
    product->m_nLockState = kLockNone;
    EXPECT_FALSE(Enabled(ID_NVS));
    EXPECT_FALSE(Enabled(ID_LINKING));
    // The card's memory command does not depend on the list.
    Select(kTreePeripheral, 2);
    EXPECT_TRUE(Enabled(ID_NVS));
}

TEST_F(DeviceCommands, EachOpensItsDialogOnTheSelectedDevice) {
    Select(kTreePeripheral, 2);
    CDevice* nvsDevice = nullptr;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto* dlg = dynamic_cast<CNonVolatileMemoryDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        // EXPECT_NE lets the test run on, so a dialog of another type must not be dereferenced.
        if (dlg) {
            nvsDevice = dlg->Chain().GetDevice();
            EXPECT_EQ(dlg->m_nNodeNumber, 5);
        }
        return IDCANCEL;
    });
    EXPECT_TRUE(doc.OnCommand(ID_NVS));
    // The chain has not started: its device is found when it starts.
    EXPECT_EQ(nvsDevice, nullptr);

    Select(kTreeProduct, 0);
    product->SetSupportsLinks(true);
    int opened = 0;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        opened += dynamic_cast<CLinksDlg*>(&d) ? 1 : 0;
        return IDCANCEL;
    });
    EXPECT_TRUE(doc.OnCommand(ID_LINKING));
    EXPECT_EQ(opened, 1);
    // An assertion, since the two entries are indexed next. The log keeps the order of opening:
    // the memory dialog, then the links dialog.
    ASSERT_EQ(modal->Log().size(), 2u);
    EXPECT_EQ(modal->Log()[0].id, 149u);
    EXPECT_EQ(modal->Log()[1].id, 162u);
}

}  // namespace

namespace {

class UploadDownloadAllCommand : public test::FrameTest {};

TEST_F(UploadDownloadAllCommand, EnabledOnAnUnlockedNodeSelection) {
    // Must come first: the frame and its document are used from here on.
    MakeFrame();
    CTreeItem* n =
        doc->Tree().Add(doc->Tree().GetRoot(kRootDevices), std::unique_ptr<CTreeItem>(MakeNode(4)));
    auto* p = static_cast<CProductDevice*>(
        doc->Tree().Add(n, std::unique_ptr<CTreeItem>(MakeProduct(4, "Drive"))));
    doc->m_selection.node = 4;
    // The last two rows have no lock and are still off, so the kind alone can refuse the command.
    // The fourth row has an accepted kind and is refused by the lock.
    const struct {
        std::uint8_t kind;
        std::uint32_t lock;
        bool enabled;
    } cases[] = {{kTreeNode, kLockNone, true},
                 {kTreeProduct, kLockUnlocked, true},
                 {kTreeParmGroup, kLockNone, true},
                 {kTreeProduct, kLockLocked, false},
                 {0, kLockNone, false},
                 {6, kLockNone, false}};
    for (const auto& c : cases) {
        doc->m_selection.kind = c.kind;
        // Set on the node's product whatever kind is selected.
        p->m_nLockState = c.lock;
        CCmdUI ui(kt::frame::ID_UPLOAD_DOWNLOAD_ALL);
        frame->OnUpdateCommand(kt::frame::ID_UPLOAD_DOWNLOAD_ALL, ui);
        EXPECT_EQ(ui.m_bEnabled, c.enabled) << int(c.kind) << " " << c.lock;
    }
}

}  // namespace
