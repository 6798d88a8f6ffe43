// A custom view in the list: its entries are read from their devices by the
// monitoring sweep, each at its own address, and an entry whose device does
// not answer shows as missing while the others go on.
#include <QFile>
#include <QTemporaryDir>

#include "customview/CustomView.h"
#include "customview/ViewFile.h"
#include "frame/FrameIds.h"
#include "list/ListFixture.h"

namespace kt::test {
namespace {

class CustomViewList : public ListTest {
  protected:
    CCustomView* MakeView(const std::vector<std::uint16_t>& numbers) {
        auto* view = static_cast<CCustomView*>(Tree()->NewCustomView("Line 3 pumps"));
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        for (std::uint16_t n : numbers) {
            CParmRecord record;
            record.m_nNumber = n;
            view->AddItem(CCustomViewItem::ForDevice(record, kNode, 0, product->m_nFamily, 1,
                                                     product->m_nConfig, 0, product->Address()),
                          true);
        }
        return view;
    }
};

TEST_F(CustomViewList, EntriesAreMonitoredAtTheirDevices) {
    MakeFrame(20);
    CCustomView* view = MakeView({8, 3, 5});
    ASSERT_TRUE(view);
    ClearSeen();
    Select(view);
    QCoreApplication::processEvents();
    ASSERT_EQ(List()->GetRowCount(), 3);
    ASSERT_TRUE(WaitForFullReads(7));
    Quiesce();
    std::vector<int> reads = FullReads(Seen());
    reads.resize(6);
    EXPECT_EQ(reads, (std::vector<int>{8, 3, 5, 8, 3, 5}));
    for (int row = 0; row < 3; ++row) {
        const CParmRecord* r = view->GetItemParm(static_cast<std::size_t>(row));
        EXPECT_TRUE(r->m_bLoaded) << row;
        EXPECT_FALSE(r->m_strName.empty()) << row;
        EXPECT_EQ(List()->GetCellText(row, 2), r->m_strName);
        EXPECT_EQ(List()->GetCellText(row, 1), "1: 0." + std::to_string(r->m_nNumber));
    }
    SavePng("custom-view-monitoring.png");
    EXPECT_TRUE(AllRecordsBack());
}

TEST_F(CustomViewList, AnEntryWhoseParameterFailsShowsMissingAndTheOthersGoOn) {
    MakeFrame(20);
    // Parameter 9999 does not exist on the drive: its read fails.
    CCustomView* view = MakeView({8, 9999, 5});
    ASSERT_TRUE(view);
    Select(view);
    QCoreApplication::processEvents();
    ASSERT_TRUE(platform::PumpUntil([&] { return view->GetItem(1)->m_bFound == 0; }, 10000));
    const std::size_t from = FullReads(Seen()).size();
    ASSERT_TRUE(WaitForFullReads(from + 4));
    Quiesce();
    EXPECT_EQ(List()->GetCellText(1, 0), "X");
    EXPECT_EQ(List()->GetCellText(1, 2), std::string(16, '-'));
    EXPECT_TRUE(view->GetItemParm(0)->m_bLoaded);
    EXPECT_TRUE(view->GetItemParm(2)->m_bLoaded);
    std::vector<int> later = FullReads(Seen());
    later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(from));
    EXPECT_EQ(std::count(later.begin(), later.end(), 9999), 0);
    EXPECT_TRUE(AllRecordsBack());
}

// A view file whose second entry names a node that is no longer in the plant
// opens with that entry marked missing and named to the user; the other
// entries are monitored, and saving it again keeps the missing entry too.
TEST_F(CustomViewList, AViewOfAChangedPlantOpensSaysWhatIsMissingAndKeepsIt) {
    MakeFrame(20);
    ASSERT_NE(g_CommDispatcher.m_nConnectionKind, 0);
    QTemporaryDir dir;
    const std::string path = dir.filePath("pumps.ktv").toStdString();
    {
        CCustomView source("Line 3 pumps");
        CParmRecord record;
        record.m_nNumber = 8;
        source.AddItem(CCustomViewItem::ForDevice(record, kNode, 0, product->m_nFamily, 1,
                                                  product->m_nConfig, 0, product->Address()),
                       true);
        record.m_nNumber = 5;
        source.AddItem(CCustomViewItem::ForDevice(record, 7, 0, product->m_nFamily, 1,
                                                  product->m_nConfig, 0, product->Address()),
                       true);
        ASSERT_EQ(source.WriteToFile(path), 0u);
    }
    modal->ClearLog();
    modal->AnswerFile(path);
    ClearSeen();
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_OPEN_CUSTOM_VIEW));
    auto* view = dynamic_cast<CCustomView*>(Tree()->GetSelectedCustomView());
    for (const auto& m : modal->Messages())
        SCOPED_TRACE(m.text);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->EntryCount(), 2u);
    EXPECT_EQ(view->GetViewName(), "Line 3 pumps");
    EXPECT_EQ(view->GetItem(0)->m_bFound, 1u);
    EXPECT_EQ(view->GetItem(1)->m_bFound, 0u);
    bool told = false;
    for (const auto& m : modal->Messages())
        told = told || (m.kind == "message" && m.text.find("7: 0.5") != std::string::npos);
    EXPECT_TRUE(told);

    Select(view);
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitForFullReads(3));
    Quiesce();
    for (int n : FullReads(Seen()))
        EXPECT_EQ(n, 8);
    EXPECT_EQ(List()->GetCellText(1, 0), "X");
    EXPECT_EQ(List()->GetCellText(1, 1), "7:0");

    const std::string again = dir.filePath("again.ktv").toStdString();
    modal->AnswerFile(again);
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_SAVE_CUSTOM_VIEW));
    QFile a(QString::fromStdString(path)), b(QString::fromStdString(again));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    SavePng("custom-view-opened.png");
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
