// The modes of the exploration dialog other than a plain connect: identify,
// finish a node, verify a product or a peripheral; the interface codes a node
// may report; boot mode; items the tree does not take; Cancel.
#include <algorithm>

#include "discovery/ExploreFixture.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

// An exploration dialog whose tree refuses chosen items.
class RefusingExploreDlg : public CExploreDlg {
  public:
    using CExploreDlg::CExploreDlg;
    // When left empty, nothing is refused and the dialog behaves like its base class.
    std::function<bool(const CTreeItem*)> refuse;

  protected:
    // A refused object never reaches the base class, so the dialog sees the same false result as
    // from a failed insertion.
    bool InsertItem(CTreeItem* parent, CTreeItem* object, std::uint32_t flag) override {
        if (refuse && refuse(object))
            return false;
        return CExploreDlg::InsertItem(parent, object, flag);
    }
};

}  // namespace

// ---- Identify and finish ----

// Identifying over Ethernet creates the node item only; finishing it later
// builds its product and the rest.
TEST_F(ExploreTest, IdentifiedNodeIsBuiltWhenFinished) {
    MakeFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath())});
    const AddressRecord address(0x7F000001, 4, 0);
    // The simulated node does not choose the number: 9 comes from the caller, and both the item
    // and the later finishing use it.
    ASSERT_EQ(Explore(kConnEthernet, address, kExploreIdentify, 9), IDOK);
    CNodeItem* node = Tree()->FindNodeItem(9);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->m_bExplored, 0u);
    EXPECT_TRUE(Children(node).empty());
    // Identifying costs exactly one request; nothing of the product is read yet.
    EXPECT_EQ(Ops(), (std::vector<Op>{Op::WPLRequestRemoteID}));

    log->Clear();
    ASSERT_EQ(Explore(kConnEthernet, address, kExploreFinishNode, 9), IDOK);
    // The item is looked up again, because the pointer from before need not survive the finishing.
    node = Tree()->FindNodeItem(9);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->m_bExplored, 1u);
    ASSERT_TRUE(doc->GetProductDevice(9));
    // A peripheral behind the product shows that finishing went on past the product's own files.
    EXPECT_TRUE(doc->GetPeripheralDevice(9, 4));
    EXPECT_EQ(dialog->GetProgressHistory().at(1), "Reading Product Vendor Code");
    EXPECT_EQ(g_nIfClass, 139u);
}

// A node left half built (its exploration failed after the product and its
// first files) is built again from scratch, not given a second product.
TEST_F(ExploreTest, FinishingAHalfBuiltNodeRebuildsItOnce) {
    MakeFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    // The device error strikes while element counts are read. By then the product item exists, but
    // the node is not yet marked as explored.
    node->InjectFault({Op::NetReadNumElements, 0, wire::kStatusDeviceError, 4, 1});
    OpenLink(false, {node});
    ASSERT_EQ(ExploreSerial(), IDCANCEL);
    ASSERT_TRUE(doc->GetProductDevice(1));
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 0u);

    // The first run has learnt the number, so the address now names node 1 and not 255.
    ASSERT_EQ(Explore(kConnSerial, AddressRecord(1, 1, 0), kExploreFinishNode, 1), IDOK);
    const std::vector<CTreeItem*> children = Children(Tree()->FindNodeItem(1));
    // Exactly one product must remain: two would mean that the half built one was kept beside the
    // new one.
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [](CTreeItem* c) { return c->GetKind() == kTreeProduct; }),
              1);
    // Eight files is the count of one complete build, so files from the failed run were not left
    // among them.
    EXPECT_EQ(Children(doc->GetProductDevice(1)).size(), 8u);
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 1u);
}

TEST_F(ExploreTest, FinishingANodeThatIsNotInTheTreeFails) {
    MakeFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath())});
    // The tree is empty and node 3 was never identified, so there is no item to finish, although
    // the address itself would answer.
    EXPECT_EQ(Explore(kConnEthernet, AddressRecord(0x7F000001, 4, 0), kExploreFinishNode, 3),
              IDCANCEL);
}

// Identifying always ends with 1, also when the node is refused.
TEST_F(ExploreTest, IdentifyingARefusedNodeEndsWith1) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    // The connection kind and the code of this node do not go together, which brings up message
    // 326. The result is still IDOK, so a caller must look in the tree to learn whether the node
    // was taken.
    EXPECT_EQ(Explore(kConnReexploreLocal, AddressRecord(1, 1, 0), kExploreIdentify, 1), IDOK);
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{326}));
    EXPECT_FALSE(Tree()->FindNodeItem(1));
}

// ---- Interface codes ----

struct CodeCase {
    // The two class fields are compared only when result is IDOK; in the rows that end with
    // IDCANCEL their zeros are not checked. The messages must match exactly, and an empty list
    // means that no box was shown.
    int code;
    int result;
    std::vector<std::uint32_t> messages;
    unsigned ifClass;
    std::uint8_t productClass;
};

// Found by GoogleTest through argument-dependent lookup, so a failure names the code instead of
// dumping the bytes of the struct.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

class InterfaceCodeTest : public ExploreTest, public testing::WithParamInterface<CodeCase> {};

// The device on the local port answers Who with node address 1 and the code.
TEST_P(InterfaceCodeTest, PointToPointNodeByInterfaceCode) {
    const CodeCase& c = GetParam();
    MakeFrame();
    // The code is replaced in the description before the node is built from it, so the rest of the
    // drive stays the standard one.
    OpenLink(false, {LoadNode(sim::StandardDevicePath(),
                              [&](nlohmann::json& j) { j["node"]["interfaceCode"] = c.code; })});
    EXPECT_EQ(ExploreSerial(), c.result);
    EXPECT_EQ(modal->MessageIds(), c.messages);
    if (c.result == IDOK) {
        ASSERT_TRUE(Tree()->FindNodeItem(1));
        EXPECT_EQ(Tree()->FindNodeItem(1)->m_nLinkKind, kLinkWplLocal);
        // The global keeps the code as reported, while the class is derived from it. Code 151, for
        // example, gives class 139 here, but 150 as the product interface class of the dialog.
        EXPECT_EQ(g_nIfCode, static_cast<unsigned>(c.code));
        EXPECT_EQ(g_nIfClass, c.ifClass);
        EXPECT_EQ(dialog->m_nProductInterfaceClass, c.productClass);
        EXPECT_EQ(dialog->GetCaption(), "Device Read - Node #1");
    } else {
        EXPECT_FALSE(Tree()->FindNodeItem(1));
    }
}

// The numbers 139 and 150 are valid classes, yet refused with message 326 when a node reports them
// as its code. Code 200 is refused with a different message, 40144.
INSTANTIATE_TEST_SUITE_P(Codes, InterfaceCodeTest,
                         testing::Values(CodeCase{143, IDOK, {}, 139, 139},
                                         CodeCase{151, IDOK, {}, 139, 150},
                                         CodeCase{139, IDCANCEL, {326}, 0, 0},
                                         CodeCase{150, IDCANCEL, {326}, 0, 0},
                                         CodeCase{200, IDCANCEL, {40144}, 0, 0}),
                         [](const auto& info) { return std::to_string(info.param.code); });

// Over Ethernet the code of the node just identified is the one the rest of
// the program reads, the multi-drive variant included.
TEST_F(ExploreTest, EthernetNodeSetsTheInterfaceCodeAndClass) {
    MakeFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath(),
                             [](nlohmann::json& j) { j["node"]["interfaceCode"] = 151; })});
    // Both globals start with a stale value that differs from the expected ones, so the checks
    // below pass only if the exploration overwrites them.
    g_nIfCode = 127;
    g_nIfClass = 127;
    ASSERT_EQ(ExploreEthernet(), IDOK);
    EXPECT_EQ(g_nIfCode, 151u);
    EXPECT_EQ(g_nIfClass, 139u);
}

// Exploring a node number the tree already holds replaces the old node.
TEST_F(ExploreTest, ExploringAgainReplacesTheOldNode) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    ASSERT_EQ(ExploreSerial(), IDOK);
    // Kept only to compare addresses; after the second exploration this pointer must not be
    // dereferenced.
    CNodeItem* first = Tree()->FindNodeItem(1);
    ASSERT_EQ(ExploreSerial(), IDOK);
    CNodeItem* second = Tree()->FindNodeItem(1);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    // One child under the root shows that the old item was taken out, not just hidden behind the
    // new one in the lookup.
    EXPECT_EQ(Children(doc->m_pDevicesRoot).size(), 1u);
}

// A node that reports no name is labelled with its product's family text.
TEST_F(ExploreTest, NodeWithoutANameIsLabelledWithItsProduct) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath(),
                              [](nlohmann::json& j) { j["node"]["name"] = ""; })});
    ASSERT_EQ(ExploreSerial(), IDOK);
    EXPECT_EQ(Label(Tree()->FindNodeItem(1)), "Node 1: - KT 700 Drive");
}

// ---- Boot mode ----

struct BootCase {
    // Becomes part of the test name, so it may hold only letters and digits.
    const char* name;
    int port;    // the device in boot mode
    int answer;  // of the boot-mode box
    // How the exploration ends: OK in the box lets it go on to IDOK, Cancel ends it with IDCANCEL.
    int result;
};

void PrintTo(const BootCase& c, std::ostream* os) {
    *os << c.name;
}

class BootModeTest : public ExploreTest, public testing::WithParamInterface<BootCase> {};

TEST_P(BootModeTest, ShowsTheBoxAndEndsOrSkipsTheDevice) {
    const BootCase& c = GetParam();
    MakeFrame();
    // The product case has a description file of its own. For a peripheral, option 3 is appended
    // to the standard drive's device at that port, which is enough to make it report boot mode.
    auto node = c.port == 0 ? LoadNode(DevicePath("explore-boot-drive.json"))
                            : LoadNode(sim::StandardDevicePath(), [&](nlohmann::json& j) {
                                  DeviceAt(j, c.port)["options"].push_back(3);
                              });
    OpenLink(false, {node});
    // Must be set before the exploration, because the box is answered while the dialog runs.
    modal->AnswerMessage(c.answer);
    // Read from the node instead of written as a constant, since the two descriptions need not use
    // the same station number.
    const std::uint8_t n = node->Identity().station;
    EXPECT_EQ(ExploreSerial(), c.result);
    const auto messages = modal->Messages();
    // An ASSERT, because the lines below index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kt::platform::LoadString(401));
    EXPECT_EQ(messages[0].caption, kt::platform::Format("Node: %u, Port: %d", n, c.port));
    EXPECT_EQ(messages[0].flags, MB_OKCANCEL | MB_ICONEXCLAMATION);

    std::vector<Op> atDevice;
    for (const Carried& carried : log->Seen()) {
        // Who is left out because it asks for the node and does not read from the device under
        // test.
        if (carried.request.port == c.port && carried.op != Op::Who)
            atDevice.push_back(carried.op);
    }
    // Nothing is read after the options (and, for a peripheral, the series).
    EXPECT_EQ(std::count(atDevice.begin(), atDevice.end(), Op::NetReadProductRevision), 0);
    EXPECT_EQ(std::count(atDevice.begin(), atDevice.end(), Op::NetReadNumParms), 0);
    // After Cancel, what the tree holds is not checked.
    if (c.answer != IDOK)
        return;
    // A product in boot mode still gets its item, marked in the label, and the node counts as
    // explored.
    if (c.port == 0) {
        ASSERT_TRUE(doc->GetProductDevice(n));
        EXPECT_EQ(doc->GetProductDevice(n)->m_bBootMode, 1u);
        EXPECT_EQ(Label(doc->GetProductDevice(n)), "0  - KT 700 Drive 480V 14.0A (Boot)");
        EXPECT_EQ(Tree()->FindNodeItem(n)->m_bExplored, 1u);
    } else {
        CPeripheralDevice* p = doc->GetPeripheralDevice(n, static_cast<std::uint8_t>(c.port));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->m_bBootMode, 1u);
        EXPECT_NE(Label(p).find("(Boot)"), std::string::npos) << Label(p);
        EXPECT_TRUE(doc->GetPeripheralDevice(n, 5));  // the next port is still read
        // The full parameter count shows that the port after the skipped device was read properly
        // and not merely listed.
        EXPECT_EQ(doc->GetPeripheralDevice(n, 5)->GetParmCount(),
                  static_cast<int>(node->FindDevice(5)->parameters.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Boot, BootModeTest,
                         testing::Values(BootCase{"ProductOk", 0, IDOK, IDOK},
                                         BootCase{"ProductCancel", 0, IDCANCEL, IDCANCEL},
                                         BootCase{"PeripheralOk", 4, IDOK, IDOK},
                                         BootCase{"PeripheralCancel", 4, IDCANCEL, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Items the tree does not take ----

TEST_F(ExploreTest, PeripheralTheTreeRefusedIsSkipped) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    // Built by hand, because Explore creates the plain dialog class. With a null address in the
    // constructor, the address has to be set on the dialog before it runs.
    RefusingExploreDlg dlg(kConnSerial, nullptr, 0);
    const AddressRecord local(255, 1, 0);
    dlg.m_CommAddress = local;
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = 255;
    dlg.m_pDocument = doc.get();
    // The kind is tested first: only then is the cast to a device valid, and other items are let
    // through.
    dlg.refuse = [](const CTreeItem* o) {
        return o->GetKind() == kTreePeripheral && static_cast<const CDevice*>(o)->GetPort() == 4;
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(doc->GetPeripheralDevice(1, 4));
    // The ports on both sides of the refused one are there, so a refusal skips just that one
    // device.
    EXPECT_TRUE(doc->GetPeripheralDevice(1, 1));
    EXPECT_TRUE(doc->GetPeripheralDevice(1, 5));
    for (const Carried& c : log->Seen())
        EXPECT_NE(c.request.port, 4) << "nothing is read for the refused peripheral";
}

TEST_F(ExploreTest, GroupTheTreeRefusedIsNotSized) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    RefusingExploreDlg dlg(kConnSerial, nullptr, 0);
    dlg.m_CommAddress = AddressRecord(255, 1, 0);
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = 255;
    dlg.m_pDocument = doc.get();
    // Refuses at two levels: the groups of file 2, whose file item is accepted, and file 3 itself.
    // The kind again decides which cast is valid.
    dlg.refuse = [](const CTreeItem* o) {
        if (o->GetKind() == kTreeParmGroup)
            return static_cast<const CParmGroup*>(o)->m_nFileNumber == 2;
        return o->GetKind() == kTreeParmFile &&
               static_cast<const CParmFile*>(o)->m_nFileNumber == 3;
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(doc->GetParmFile(1, 2, 0));
    // File 2 stays in the tree without children, whereas file 3 is missing altogether.
    EXPECT_TRUE(Children(doc->GetParmFile(1, 2, 0)).empty());
    EXPECT_FALSE(doc->GetParmFile(1, 3, 0));
    // A group outside both refused files must still get its element count, so the refusals do not
    // upset the sizing of the others.
    CParmGroup* kept = doc->GetParmGroup(1, 4, 1, 0);
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->GetElementCount(), 0);
    // Missing files and groups do not count as a failure; the node is complete all the same.
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 1u);
}

TEST_F(ExploreTest, ProductTheTreeRefusedEndsTheExploration) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    RefusingExploreDlg dlg(kConnSerial, nullptr, 0);
    dlg.m_CommAddress = AddressRecord(255, 1, 0);
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = 255;
    dlg.m_pDocument = doc.get();
    // Unlike a refused peripheral or group, a refused product is fatal, because the files and
    // groups hang below it.
    dlg.refuse = [](const CTreeItem* o) { return o->GetKind() == kTreeProduct; };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(doc->GetProductDevice(1));
}

// ---- Cancel ----

TEST_F(ExploreTest, CancelWhileARequestIsPendingEndsWith1019AndNothingArrives) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    CExploreDlg dlg(kConnSerial, nullptr, 0);
    dlg.m_CommAddress = AddressRecord(255, 1, 0);
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = 255;
    dlg.m_pDocument = doc.get();
    // Called directly and not through DoModal, so no event loop runs between the start and the
    // cancel, and the first request is still unanswered when OnCancel comes.
    dlg.OnInitDialog();
    dlg.OnCancel();
    EXPECT_EQ(dlg.Result(), kExploreCancelled);
    // Gives a late answer the chance to arrive. If the cancelled dialog still took it, a node
    // would appear in the tree or a second progress text in the history.
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    EXPECT_FALSE(Tree()->FindNodeItem(1));
    EXPECT_EQ(dlg.GetProgressHistory().size(), 1u);
}

// Without an open link nothing could ever answer: the dialog ends at once.
TEST_F(ExploreTest, ClosedLinkEndsTheDialogAtOnce) {
    MakeFrame();
    // OpenLink is not called in this test, so the dispatcher has no connection.
    CExploreDlg dlg(kConnSerial, nullptr, 0);
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = 255;
    dlg.m_pDocument = doc.get();
    dlg.OnInitDialog();
    // The dialog has ended before OnInitDialog returns, so a caller that starts it this way must
    // test for the end before waiting on it.
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{45301}));
}
