// Which commands the main window offers, greys and checks, for every kind of
// selection and state of the selected device: one row per state, every
// command checked in each.
#include <QAction>
#include <map>
#include <set>

#include "commands/CommandsFixture.h"
#include "compare/CompareView.h"
#include "customview/CustomView.h"

using namespace kt;
using namespace kt::test;

namespace {

// Puts the main window into one state after another and compares which commands it enables, checks
// and how it words them. A row of kStates supplies the device flags, the tree item to select, the
// row selection and the expected ids; kTexts supplies the commands that are looked up for that
// row. The expected sets grow from kAlways and kProductOpen by adding and removing ids. The rows
// share a single connection and one set of tree items, so the loop writes the device fields,
// selection and monitoring afresh before it refreshes the actions and reads them.
enum class Pick {
    Root,
    Node,
    Product,
    Peripheral,
    Group,
    PeripheralGroup,
    CustomView,
    EmptyView,
    CompareView
};

// kStates fills these fields by position, so the order here is part of the table: swapping two
// neighbouring bools would still compile and quietly change what the rows mean. Of the flags, boot
// and block go to the device that the pick stands for, while lock, links and barShown go to the
// product whatever is picked.
struct State {
    const char* name;
    Pick pick;
    int selectedRows = 0;
    std::uint32_t lock = kLockNone;
    bool boot = false;
    bool block = true;
    bool links = true;
    bool barShown = false;
    bool adapter131 = false;
    bool monitoring = true;
    std::set<UINT> enabled;
    std::set<UINT> checked;
};

// Every command of the document and the frame's Control Bar and Help, with
// the text its menu item shows.
const std::map<UINT, std::string> kTexts = {
    {32774, "&Monitor"},
    {32775, "&New Custom View"},
    {32776, "&Open Custom View..."},
    {32777, "&Save Custom View..."},
    {32814, "&Delete Custom View"},
    {32784, "&Device Properties ..."},
    {32806, "&Non-Volatile Memory ..."},
    {32807, "&Go To..."},
    {32810, "&Adjust Columns"},
    {32813, "&Linking ..."},
    {32816, "&Compare ..."},
    {32855, "Control &Bar"},
    {32962, "&Download Saved File ..."},
    {32963, "Fast/Block..."},
    {32964, "&Upload and Save ..."},
    {32965, "Fast/Block..."},
    {32972, "&Error Check Download..."},
    {57634, "&Copy"},
    {57635, "Cu&t"},
    {57637, "&Paste"},
    {32800, "&Select All"},
    {57670, "&Help Topics"},
    {32976, "Unloc&k..."},
};

// The Lock/Unlock item names what it will do once the lock state is known.
std::string LockText(std::uint32_t lock) {
    // A state that is neither locked nor unlocked falls back to the table's text, so a kLockNone
    // row expects "Unloc&k..." on an item that is also greyed, since 32976 is in none of those
    // rows' sets.
    return lock == kLockLocked     ? "Unloc&k Node..."
           : lock == kLockUnlocked ? "Loc&k Node"
                                   : kTexts.at(32976);
}

// Offered whatever is selected.
const std::set<UINT> kAlways = {32775, 32776, 32810, 32816, 57670};

// Reads kAlways while the constants below are being initialized, so kAlways has to stay defined
// above kProductOpen and kStates.
std::set<UINT> With(std::initializer_list<UINT> more) {
    std::set<UINT> s = kAlways;
    s.insert(more);
    return s;
}
// Takes its set by value, so adding to kProductOpen for one row leaves it unchanged for the
// others. An id that is already there is simply kept once.
std::set<UINT> With(std::set<UINT> s, std::initializer_list<UINT> more) {
    s.insert(more);
    return s;
}
// Erasing an id that the set does not hold does nothing. The locked product shows the arithmetic:
// kProductOpen has 17 ids, 5 are removed here, and With then adds 32976, which leaves 13 expected
// commands.
std::set<UINT> Without(std::set<UINT> s, std::initializer_list<UINT> less) {
    for (UINT id : less)
        s.erase(id);
    return s;
}

// The product with its rows listed, none selected, nothing locked.
const std::set<UINT> kProductOpen =
    With({32774, 32784, 32806, 32807, 32813, 32855, 32962, 32963, 32964, 32965, 32972, 32800});

// clang-format off
const State kStates[] = {
    // name, pick, selected rows, lock, boot, block, links, bar shown, adapter 131, monitoring,
    // enabled, checked
    {"devices root", Pick::Root, 0, kLockNone, false, true, true, false, false, false,
     kAlways, {}},
    {"node", Pick::Node, 0, kLockNone, false, true, true, false, false, false,
     With({32855}), {}},
    {"product", Pick::Product, 0, kLockNone, false, true, true, false, false, true,
     kProductOpen, {32774}},
    {"product, monitoring off", Pick::Product, 0, kLockNone, false, true, true, false, false, false,
     kProductOpen, {}},
    {"product, two rows selected", Pick::Product, 2, kLockNone, false, true, true, false, false, false,
     With({32774, 32784, 32806, 32807, 32813, 32855, 32962, 32963, 32964, 32965, 32972, 32800,
           57634}), {}},
    {"product locked", Pick::Product, 0, kLockLocked, false, true, true, true, false, false,
     With(Without(kProductOpen, {32806, 32855, 32962, 32963, 32972}), {32976}), {}},
    {"product unlocked", Pick::Product, 0, kLockUnlocked, false, true, true, false, false, false,
     With(kProductOpen, {32976}), {}},
    {"product in boot mode", Pick::Product, 0, kLockNone, true, true, true, false, false, false,
     Without(kProductOpen, {32855, 32962, 32964, 32965}), {}},
    {"product without block transfer", Pick::Product, 0, kLockNone, false, false, true, false, false, false,
     Without(kProductOpen, {32963, 32965, 32972}), {}},
    {"product without links", Pick::Product, 0, kLockNone, false, true, false, false, false, false,
     Without(kProductOpen, {32813}), {}},
    {"product, control bar shown", Pick::Product, 0, kLockNone, false, true, true, true, false, false,
     kProductOpen, {32855}},
    {"product through an adapter of configuration 131", Pick::Product, 0, kLockNone, false, true, true, true, true, false,
     Without(kProductOpen, {32855}), {}},
    {"peripheral", Pick::Peripheral, 0, kLockNone, false, true, true, false, false, false,
     With({32774, 32784, 32806, 32807, 32855, 32962, 32963, 32964, 32965, 32972, 32800}), {}},
    {"peripheral of a locked product", Pick::Peripheral, 0, kLockLocked, false, true, true, false, false, false,
     With({32774, 32784, 32807, 32964, 32965, 32800, 32976}), {}},
    {"peripheral in boot mode", Pick::Peripheral, 0, kLockNone, true, true, true, false, false, false,
     With({32774, 32784, 32806, 32807, 32855, 32963, 32972, 32800}), {}},
    {"product's group", Pick::Group, 0, kLockNone, false, true, true, false, false, false,
     With({32774, 32784, 32806, 32813, 32855, 32962, 32963, 32964, 32965, 32972, 32800}), {}},
    {"peripheral's group", Pick::PeripheralGroup, 0, kLockNone, false, true, true, false, false, false,
     With({32774, 32784, 32806, 32855, 32962, 32963, 32964, 32965, 32972, 32800}), {}},
    {"peripheral's group without block transfer", Pick::PeripheralGroup, 0, kLockNone, false, false, true, false, false, false,
     With({32774, 32784, 32806, 32855, 32962, 32964, 32800}), {}},
    {"custom view, two rows selected", Pick::CustomView, 2, kLockNone, false, true, true, false, false, false,
     With({32774, 32777, 32814, 57634, 57635, 57637, 32800}), {}},
    {"custom view, no row selected", Pick::CustomView, 0, kLockNone, false, true, true, false, false, false,
     With({32774, 32777, 32814, 57637, 32800}), {}},
    {"empty custom view", Pick::EmptyView, 0, kLockNone, false, true, true, false, false, false,
     With({32777, 32814, 57637}), {}},
    {"compare result", Pick::CompareView, 0, kLockNone, false, true, true, false, false, false,
     kAlways, {}},
};
// clang-format on

class EnableTable : public CommandsTest {};

TEST_P(EnableTable, EveryCommandInEveryState) {
    // A fatal failure inside a helper returns only from the helper. The macro ends this test as
    // well, before product and doc are used.
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    CPeripheralDevice* periph = doc->GetPeripheralDevice(nodeNumber, 1);
    CPeripheralDevice* adapter = doc->GetPeripheralDevice(nodeNumber, 5);
    ASSERT_TRUE(periph && adapter);
    // Peripheral 4 is needed as well as 1 because the peripheral's group is taken from it; the
    // PeripheralGroup rows therefore set their flags on this device.
    CPeripheralDevice* module = doc->GetPeripheralDevice(nodeNumber, 4);
    ASSERT_TRUE(module);
    CTreeItem* group = FirstGroup(product);
    CTreeItem* moduleGroup = FirstGroup(module);
    ASSERT_TRUE(group && moduleGroup);
    // Configuration and route are saved before the loop, because rows with adapter131 overwrite
    // both and the other rows write these saved values back.
    const std::uint8_t adapterConfig = adapter->m_nConfig;
    const AddressRecord adapterRoute = product->GetAdapterRoute();

    // Two custom views, one with three of the product's rows, and an empty
    // compare result.
    SelectRows(3);
    // Taken before the new view is selected: from then on the list belongs to that view, and
    // pasting this text is what gives it its three rows.
    const std::string rows = List()->CopyRowsText();
    CViewItem* three = doc->m_pTreeView->NewCustomView("Three");
    ASSERT_TRUE(three);
    Select(three);
    ASSERT_EQ(List()->PasteRowsText(rows), 0u);
    ASSERT_EQ(List()->GetRowCount(), 3);
    CViewItem* none = doc->m_pTreeView->NewCustomView("None");
    ASSERT_TRUE(none);
    auto* compare = new CCompareView;
    compare->SetSubIndex(doc->TakeNextViewId());
    ASSERT_TRUE(doc->m_pTreeView->InsertTreeItem(doc->m_pCompareRoot, compare, 0));

    // State checks inside the loop are EXPECTs, so one wrong command does not hide the others; the
    // trace names the row a failure belongs to.
    for (const State& s : kStates) {
        SCOPED_TRACE(s.name);
        product->m_nLockState = s.lock;
        // A lock state other than none comes with a write-protect value.
        product->m_nWriteProtect = s.lock == kLockNone ? 0 : 4321;
        // A shown bar does not by itself mean a check mark. The locked row and the adapter 131 row
        // set it too, yet expect 32855 greyed and unchecked; "product, control bar shown" expects
        // it enabled and checked.
        product->m_bControlBarShown = s.barShown ? 1 : 0;
        // The 5 is the number the adapter was fetched with above. The route and the configuration
        // on the next line have to change together, or the product would not be reached through an
        // adapter of configuration 131.
        product->SetAdapterRoute(s.adapter131 ? AddressRecord(5, 0, 0) : adapterRoute);
        adapter->m_nConfig = s.adapter131 ? 131 : adapterConfig;
        // Root, node, product, product group and the views all fall through to the product here.
        CDevice* device = s.pick == Pick::Peripheral        ? static_cast<CDevice*>(periph)
                          : s.pick == Pick::PeripheralGroup ? static_cast<CDevice*>(module)
                                                            : product;
        // The two devices that are not chosen get 0 for these flags, so a command that looked at
        // the wrong device would show up. For "peripheral in boot mode", for instance, periph has
        // boot and block set while product has neither.
        for (CDevice* d : {static_cast<CDevice*>(product), static_cast<CDevice*>(periph),
                           static_cast<CDevice*>(module)}) {
            const bool selected = d == device;
            d->m_bBootMode = selected && s.boot ? 1 : 0;
            // One table value drives both directions: without it the rows expect 32963, 32965 and
            // 32972 to be greyed.
            d->m_bBlockDownload = d->m_bFastUpload = selected && s.block ? 1 : 0;
        }
        // Set on the product even when a peripheral is picked. Those rows leave links on and still
        // expect 32813 to be greyed.
        product->SetSupportsLinks(s.links);

        switch (s.pick) {
            case Pick::Root:
                Select(doc->m_pDevicesRoot);
                break;
            case Pick::Node:
                Select(doc->Tree().FindNode(nodeNumber));
                break;
            case Pick::Product:
                Select(product);
                break;
            case Pick::Peripheral:
                Select(periph);
                break;
            case Pick::Group:
                Select(group);
                break;
            case Pick::PeripheralGroup:
                Select(moduleGroup);
                break;
            case Pick::CustomView:
                Select(three);
                break;
            case Pick::EmptyView:
                Select(none);
                break;
            case Pick::CompareView:
                Select(compare);
                break;
        }
        // Written both ways after the selection, so that neither the previous row nor the
        // selection decides whether 32774 is checked.
        if (s.monitoring)
            List()->RequestNextValue();
        else
            List()->StopMonitor();
        // Also called for 0 rows, because the selection decides about 57634 and, in a custom view,
        // 57635.
        SelectRows(s.selectedRows);

        // Has to follow all the changes above: the actions are read right after it and show the
        // state found at this refresh.
        frame->UpdateCommandUI();
        for (const auto& [id, text] : kTexts) {
            QAction* a = frame->Action(id);
            ASSERT_TRUE(a) << id;
            EXPECT_EQ(a->isEnabled(), s.enabled.count(id) == 1) << id << " " << text;
            // The checked set is compared for checkable actions alone; an id listed there for
            // another action would have no effect.
            if (a->isCheckable()) {
                EXPECT_EQ(a->isChecked(), s.checked.count(id) == 1) << id << " " << text;
            }
            // 32976 is the one command whose wording follows the lock state; the others must keep
            // their text in each row.
            EXPECT_EQ(a->text().toStdString(), id == 32976 ? LockText(s.lock) : text) << id;
        }
    }
    List()->StopMonitor();
    // The last row has adapter131 off and so has already put this back; the line keeps that true
    // if the rows are reordered.
    adapter->m_nConfig = adapterConfig;
}

// A TEST_P body does not run until it is instantiated. With a single value the table is walked
// once.
INSTANTIATE_TEST_SUITE_P(Ethernet, EnableTable, testing::Values(true));

}  // namespace
