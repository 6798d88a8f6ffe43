// Renaming a node in the tree writes the name to the node's adapter, reads it
// back and only then relabels the node; links that take no name say so, and
// a failed write is shown.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidgetItem>

#include "discovery/ExploreFixture.h"
#include "model/ProductDevice.h"
#include "wire/Status.h"

namespace kt::test {
namespace {

class NodeNameTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }

    void Connect() {
        simNode = LoadNode(sim::StandardDevicePath());
        MakeFrame();
        OpenLink(Ethernet(), {simNode});
        ASSERT_EQ(Ethernet() ? ExploreEthernet() : ExploreSerial(), IDOK);
        node = doc->Tree().FindNode(Ethernet() ? 0 : 1);
        ASSERT_TRUE(node);
        modal->ClearLog();
        log->Clear();
    }
    // The user types `text` over the node's label and presses Enter.
    void Rename(const std::string& text, bool cancelled = false) {
        Tree()->OnEndLabelEdit(CDrvTreeView::ItemOf(node), QString::fromStdString(text), cancelled);
    }
    // Waits until the node shows this label (its name has been read back).
    void WaitForLabel(const std::string& label) {
        platform::PumpUntil([&] { return Label() == label; }, 5000);
    }
    // Waits until a failure has been shown.
    void WaitForFailure() {
        platform::PumpUntil([this] { return FailureShown(); }, 5000);
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }
    std::size_t Count(wire::Op op) {
        std::size_t n = 0;
        for (const Carried& c : log->Seen())
            n += c.op == op ? 1 : 0;
        return n;
    }
    bool FailureShown() { return !modal->Messages().empty() || !modal->commErrors.empty(); }
    std::string Label() { return ExploreTest::Label(node); }

    std::shared_ptr<sim::Node> simNode;
    CNodeItem* node = nullptr;
};

TEST_P(NodeNameTest, NewNameIsWrittenReadBackAndShown) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::string number = Ethernet() ? "0" : "1";
    const std::string before = Label();

    Rename("Pump Room 12");
    // Until the drive has answered, the label is the old one.
    EXPECT_EQ(Label(), before);
    WaitForLabel("Node " + number + ": - Pump Room 12    ");
    EXPECT_TRUE(modal->Messages().empty());
    EXPECT_EQ(simNode->Identity().name, "Pump Room 12    ");
    EXPECT_EQ(node->m_strName, "Pump Room 12    ");
    EXPECT_EQ(Label(), "Node " + number + ": - Pump Room 12    ");

    // A name longer than sixteen characters is cut.
    log->Clear();
    Rename("Main Compressor House");
    WaitForLabel("Node " + number + ": - Main Compressor ");
    EXPECT_EQ(simNode->Identity().name, "Main Compressor ");

    // An empty name (or "Default Name") clears it: the label takes the
    // product's name.
    CProductDevice* product = doc->GetProductDevice(node->m_nNodeNumber);
    ASSERT_TRUE(product);
    const std::string productLabel =
        "Node " + number + ": - " + product->GetDeviceName().substr(0, 16);
    for (const std::string cleared : {"Default Name", ""}) {
        Rename(cleared);
        WaitForLabel(productLabel);
        EXPECT_EQ(Label(), productLabel) << cleared;
        EXPECT_EQ(simNode->Identity().name, std::string(16, ' ')) << cleared;
    }

    // A cancelled edit sends nothing.
    log->Clear();
    Rename("Other", true);
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    EXPECT_EQ(Count(wire::Op::NetWriteAdapterNodeName), 0u);
}

// Each failure says what the link reported; one that carries no status
// byte at all (an Ethernet error) shows the Communication Error dialog.
TEST_P(NodeNameTest, FailedWriteIsShownAndTheLabelStays) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::string before = Label();
    struct Case {
        std::uint8_t status;
        std::uint16_t ext;
        const char* message;  // null: the Communication Error dialog
    };
    constexpr std::uint8_t kLinkStatus = 0xF1;  // the serial link's own STS byte
    const std::vector<Case> cases =
        Ethernet()
            ? std::vector<Case>{{wire::kStatusStateConflict, 0, nullptr},
                                {wire::kStatusDeviceError, 0, nullptr}}
            : std::vector<Case>{
                  {wire::kStatusStateConflict, 0, "Object Error - 0x7"},
                  {wire::kStatusExtended, 0x17, "Comm. Error - EXT STS 0x17"},
                  {kLinkStatus, 0x10, "Communications Error - STS 0x10\nDevice May Be Offline."},
              };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        modal->ClearLog();
        modal->commErrors.clear();
        log->Clear();
        simNode->InjectFault({wire::Op::NetWriteAdapterNodeName, {}, c.status, c.ext, 1});
        Rename("Pump Room 12");
        WaitForFailure();
        EXPECT_EQ(Count(wire::Op::NetReadAdapterNodeName), 0u);
        EXPECT_EQ(Label(), before);
        EXPECT_NE(simNode->Identity().name, "Pump Room 12    ");
        const auto messages = modal->Messages();
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_TRUE(modal->commErrors.empty());
        } else {
            EXPECT_TRUE(messages.empty());
            ASSERT_EQ(modal->commErrors.size(), 1u);
            EXPECT_EQ(modal->commErrors[0].message, IDS_ERROR_COMMUNICATING_DEVICE);
            EXPECT_EQ(modal->commErrors[0].node, node->m_nNodeNumber);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, NodeNameTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Ethernet" : "Serial"; });

// The adapter's link decides whether a name can be written; where it can't,
// the user is told and nothing is sent.
class NodeNameLinkTest : public NodeNameTest {};

TEST_P(NodeNameLinkTest, LinksWithoutNamesSayWhyAndSendNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    CPeripheralDevice* adapter =
        doc->GetPeripheralDevice(node->m_nNodeNumber, node->m_nAdapterPort);
    ASSERT_TRUE(adapter);
    const std::string before = Label();
    struct Case {
        std::uint8_t nodeLink;
        std::uint8_t adapterLink;
        const char* message;
    };
    const Case cases[] = {
        {kLinkWplLocal, kLinkTamlinkDirect, "The node name can't be changed on this link."},
        {kLinkWplLocal, kLinkTamlinkRemote, "The node name can't be changed on this link."},
        {kLinkWplLocal, kLinkAdapterParms, "The node name can't be changed on this link."},
        {kLinkTamlinkAdapter, kLinkWplLocal, "This adapter does not support user node names."},
    };
    const std::uint8_t nodeLink = node->m_nLinkKind;
    const std::uint8_t adapterLink = adapter->m_nLinkKind;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.adapterLink));
        node->m_nLinkKind = c.nodeLink;
        adapter->m_nLinkKind = c.adapterLink;
        modal->ClearLog();
        Rename("Pump Room 12");
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        const auto messages = modal->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_NE(messages[0].flags & MB_ICONEXCLAMATION, 0u);
        EXPECT_EQ(Count(wire::Op::NetWriteAdapterNodeName), 0u);
        EXPECT_EQ(Label(), before);
    }
    node->m_nLinkKind = nodeLink;
    adapter->m_nLinkKind = adapterLink;
}

// As the user does it: F2 on the node opens its name alone for editing,
// Enter writes it.
TEST_P(NodeNameLinkTest, EditingTheLabelWritesTheName) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    frame->resize(900, 500);
    frame->show();
    QTreeWidgetItem* entry = CDrvTreeView::ItemOf(node);
    Tree()->setCurrentItem(entry);
    QApplication::processEvents();
    Tree()->setFocus();
    // F2 opens the editor (one that has just closed may linger, hidden).
    auto openEditor = [this]() -> QLineEdit* {
        QTest::keyClick(Tree(), Qt::Key_F2);
        for (QLineEdit* e : Tree()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    QLineEdit* editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text().toStdString(), "Line 3 Mixer    ");
    editor->setText("Pump Room 12");
    QTest::keyClick(editor, Qt::Key_Return);
    WaitForLabel("Node 0: - Pump Room 12    ");
    EXPECT_EQ(simNode->Identity().name, "Pump Room 12    ");
    EXPECT_EQ(Label(), "Node 0: - Pump Room 12    ");

    // Cleared, the node shows its product's name; an edit left with Escape
    // then keeps that label and sends nothing.
    log->Clear();
    editor = openEditor();
    ASSERT_TRUE(editor);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    const std::string cleared =
        "Node 0: - " + doc->GetProductDevice(0)->GetDeviceName().substr(0, 16);
    WaitForLabel(cleared);
    EXPECT_EQ(Label(), cleared);
    log->Clear();
    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text().toStdString(), "Default Name");
    QTest::keyClick(editor, Qt::Key_Escape);
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    EXPECT_EQ(Label(), cleared);
    EXPECT_EQ(Count(wire::Op::NetWriteAdapterNodeName), 0u);
}

// The list stops its reads whenever the selection moves; a rename sent just
// before goes on, and the label follows.
TEST_P(NodeNameLinkTest, RenameOutlastsTheListStoppingItsReads) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Rename("Pump Room 12");
    doc->m_pListView->StopMonitor();
    WaitForLabel("Node 0: - Pump Room 12    ");
    EXPECT_EQ(Label(), "Node 0: - Pump Room 12    ");
    EXPECT_EQ(simNode->Identity().name, "Pump Room 12    ");
}

INSTANTIATE_TEST_SUITE_P(Links, NodeNameLinkTest, testing::Values(true),
                         [](const auto&) { return "Ethernet"; });

}  // namespace
}  // namespace kt::test
