// A custom view on the serial link whose entries sit on the local serial
// converter and on an adapter with parameters of its own: those entries are
// read by node number through the serial library's adapter services, the
// others through the ordinary parameter read.
#include <QFile>
#include <nlohmann/json.hpp>

#include "customview/CustomView.h"
#include "list/ListFixture.h"

namespace kt::test {
namespace {

using wire::Op;

constexpr std::uint8_t kConverterNode = 2;  // an older-bus drive behind the converter
constexpr std::uint8_t kAdapterNode = 3;    // a drive behind an adapter with its own parameters

std::shared_ptr<sim::Node> LoadSimNode(const std::string& path) {
    std::string error;
    std::shared_ptr<sim::Node> n = sim::Node::LoadFile(path, &error);
    EXPECT_TRUE(n) << error;
    return n;
}

// The drive behind the adapter; the adapter answers its own parameters in
// the 16-bit layout, as a device reached through it does.
std::shared_ptr<sim::Node> LoadAdapterNode() {
    QFile file(
        QString::fromStdString(std::string(KT_SIM_DATA_DIR) + "/explore-adapter-drive.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    nlohmann::json j = nlohmann::json::parse(file.readAll().toStdString());
    for (auto& d : j["devices"]) {
        if (d.value("port", 0) == 2)
            d["tamlink"] = true;
    }
    std::string error;
    std::shared_ptr<sim::Node> n = sim::Node::LoadJson(j.dump(), &error);
    EXPECT_TRUE(n) << error;
    return n;
}

class CustomViewAdapters : public ListTest {
  protected:
    CustomViewAdapters() {
        nodes = {LoadSimNode(sim::TamlinkDevicePath()), LoadAdapterNode()};
        auto n = nodes;
        auto l = log;
        vexlink::SetTransportFactory(
            [n, l](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return std::make_unique<RecordingTransport>(l, n);
            });
        platform::WriteProfileInt("Settings", "Comm Type", 0);
    }
    ~CustomViewAdapters() override {
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        vexlink::SetTransportFactory({});
    }

    // The main window on the serial link with both nodes in the tree.
    void MakeSerialFrame() {
        doc = std::make_unique<CArvntDoc>();
        frame = new CMainFrame(doc.get());
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(frame->LoadFrame());
        frame->InitCommunication();
        ASSERT_TRUE(frame->m_bCommOpened);
        ASSERT_EQ(g_CommDispatcher.m_nConnectionKind, 0);
        frame->resize(900, 500);
        frame->show();
        QCoreApplication::processEvents();
        for (std::uint8_t station : {kConverterNode, kAdapterNode}) {
            CNodeItem* n = MakeNode(station, "Serial node     ");
            n->m_nConnectionKind = kConnSerial;
            n->m_Address.m_nStation = station;
            ASSERT_EQ(Tree()->InsertTreeItem(doc->m_pDevicesRoot, n, 0), 1);
        }
    }

    struct Entry {
        std::uint8_t node;
        std::uint8_t port;
        std::uint8_t deviceType;
        std::uint8_t recordKind;
        std::uint16_t number;
    };
    CCustomView* MakeView(const std::vector<Entry>& entries) {
        auto* view = static_cast<CCustomView*>(Tree()->NewCustomView("Converters"));
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        for (const Entry& e : entries) {
            CParmRecord record;
            record.m_nNumber = e.number;
            record.m_nRecordKind = e.recordKind;
            view->AddItem(std::make_unique<CCustomViewItem>(record, e.node, e.port, 0, 1, 0, 0,
                                                            e.node, 0, e.deviceType, e.node, 1),
                          true);
        }
        return view;
    }

    // The parameter reads carried for an entry's node, as (service, number).
    std::vector<std::pair<std::string, int>> ReadsAt(std::uint8_t station) {
        std::vector<std::pair<std::string, int>> reads;
        for (const auto& s : Seen()) {
            if (s.target.station != station)
                continue;
            if (s.op == Op::ReadAdapterPortParmValue || s.op == Op::ReadAdapterParmFull ||
                s.op == Op::NetReadParmFull)
                reads.emplace_back(wire::OpName(s.op), static_cast<int>(s.args.a));
        }
        return reads;
    }
    bool WaitForReadsAt(std::uint8_t station, std::size_t count) {
        return platform::PumpUntil([&] { return ReadsAt(station).size() >= count; }, 10000);
    }

    std::vector<std::shared_ptr<sim::Node>> nodes;
};

// The converter's built-in row and the adapter's own parameter come back
// with their names and the drives' values; the drive's own parameter on the
// same node as the converter still goes through the ordinary read.
TEST_F(CustomViewAdapters, AdapterEntriesAreReadThroughTheAdapterServices) {
    MakeSerialFrame();
    CCustomView* view =
        MakeView({{kConverterNode, 100, kLinkLocalConverter, kRecordLocalConverter, 7},
                  {kAdapterNode, 2, kLinkAdapterParms, kRecordAdapterParms, 2},
                  {kConverterNode, 0, kLinkTamlinkDirect, kRecordProduct, 1},
                  {kConverterNode, 100, kLinkLocalConverter, kRecordLocalConverter, 3}});
    ASSERT_TRUE(view);
    ClearSeen();
    Select(view);
    QCoreApplication::processEvents();
    ASSERT_EQ(List()->GetRowCount(), 4);
    ASSERT_TRUE(WaitForReadsAt(kConverterNode, 6));
    Quiesce();

    std::vector<std::pair<std::string, int>> atConverter = ReadsAt(kConverterNode);
    atConverter.resize(6);
    EXPECT_EQ(atConverter,
              (std::vector<std::pair<std::string, int>>{{"ReadAdapterPortParmValue", 7},
                                                        {"NetReadParmFull", 1},
                                                        {"ReadAdapterPortParmValue", 3},
                                                        {"ReadAdapterPortParmValue", 7},
                                                        {"NetReadParmFull", 1},
                                                        {"ReadAdapterPortParmValue", 3}}));
    const std::vector<std::pair<std::string, int>> atAdapter = ReadsAt(kAdapterNode);
    ASSERT_FALSE(atAdapter.empty());
    for (const auto& read : atAdapter)
        EXPECT_EQ(read, std::make_pair(std::string("ReadAdapterParmFull"), 2));

    struct Expect {
        std::size_t entry;
        const char* name;
        std::int64_t value;
    };
    for (const Expect& e : {Expect{0, "Max Node Address", 31}, Expect{1, "Baud Rate", 2},
                            Expect{3, "Message TIMEOUT", 2}}) {
        SCOPED_TRACE(e.name);
        const CCustomViewItem* item = view->GetItem(e.entry);
        EXPECT_EQ(item->m_bFound, 1u);
        EXPECT_TRUE(item->m_Parm.m_bLoaded);
        EXPECT_EQ(item->m_Parm.m_strName.rfind(e.name, 0), 0u) << item->m_Parm.m_strName;
        EXPECT_EQ(item->m_Parm.m_nValue, e.value);
        EXPECT_EQ(List()->GetCellText(static_cast<int>(e.entry), 2), item->m_Parm.m_strName);
    }
    EXPECT_TRUE(view->GetItemParm(2)->m_bLoaded);
    EXPECT_TRUE(AllRecordsBack());
}

// An adapter parameter the adapter does not have fails like any entry: the
// entry shows missing and is passed over, the others go on being read.
TEST_F(CustomViewAdapters, AFailedAdapterReadMarksOnlyThatEntryMissing) {
    MakeSerialFrame();
    CCustomView* view =
        MakeView({{kConverterNode, 100, kLinkLocalConverter, kRecordLocalConverter, 7},
                  {kAdapterNode, 2, kLinkAdapterParms, kRecordAdapterParms, 9},
                  {kAdapterNode, 2, kLinkAdapterParms, kRecordAdapterParms, 1}});
    ASSERT_TRUE(view);
    Select(view);
    QCoreApplication::processEvents();
    ASSERT_TRUE(platform::PumpUntil([&] { return view->GetItem(1)->m_bFound == 0; }, 10000));
    const std::size_t from = ReadsAt(kAdapterNode).size();
    ASSERT_TRUE(WaitForReadsAt(kAdapterNode, from + 2));
    Quiesce();
    EXPECT_EQ(List()->GetCellText(1, 0), "X");
    std::vector<std::pair<std::string, int>> later = ReadsAt(kAdapterNode);
    later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(from));
    for (const auto& read : later)
        EXPECT_EQ(read, std::make_pair(std::string("ReadAdapterParmFull"), 1));
    EXPECT_TRUE(view->GetItemParm(0)->m_bLoaded);
    EXPECT_TRUE(view->GetItemParm(2)->m_bLoaded);
    EXPECT_EQ(view->GetItemParm(2)->m_nValue, 3);
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
