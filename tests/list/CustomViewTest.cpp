// A custom view in the list: its entries are read from their devices by the
// monitoring sweep, each at its own address, and an entry whose device does
// not answer shows as missing while the others go on.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "customview/CustomView.h"
#include "customview/RowText.h"
#include "customview/ViewFile.h"
#include "frame/FrameIds.h"
#include "frame/WarnDlg.h"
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
    // Only views are shown, so no node is verified; the dialog answered below
    // is the value refresh before Print to a File.
    MakeFrame(20, {}, false);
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
    // The warning window names the entry whose node is gone.
    ASSERT_TRUE(Tree()->WarnDialog());
    EXPECT_EQ(Tree()->WarnDialog()->Warnings(),
              (std::vector<std::string>{"Error Locating Item # 7 : 0 : 5"}));

    const std::string again = dir.filePath("again.ktv").toStdString();
    modal->AnswerFile(again);
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_SAVE_CUSTOM_VIEW));
    QFile a(QString::fromStdString(path)), b(QString::fromStdString(again));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    // Print to a File writes, after the view's title and the time, the rows
    // as printed once the values have been read again; the missing entry has
    // no parameter to print.
    const std::string printed = dir.filePath("printed.txt").toStdString();
    modal->AnswerFile(printed);
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });  // the refresh
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_PRINT_TO_FILE));
    QFile p(QString::fromStdString(printed));
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const CParmRecord* r = view->GetItemParm(0);
    const std::string file = p.readAll().toStdString();
    EXPECT_EQ(file.rfind("KT Utilities\t\tLine 3 pumps\t\r\n\r\n\t", 0), 0u) << file;
    const std::string row = std::string("\r\n\r\n\t") + (r->IsWritable() ? "*" : "R") +
                            "\t1: 0.8\t\t" + r->m_strName + "\t" + r->FormatValue(r->m_nValue) +
                            "\t\t" + r->m_strUnits + "\t\r\n";
    ASSERT_GE(file.size(), row.size());
    EXPECT_EQ(file.substr(file.size() - row.size()), row) << file;
    SavePng("custom-view-opened.png");
    EXPECT_TRUE(AllRecordsBack());
}

// Rows copied from the product's list go to the clipboard in the fixed text
// and paste into a view: appended with nothing selected, above the selected
// row in reverse order otherwise; text that is not rows says so.
TEST_F(CustomViewList, CopiedRowsPasteIntoAView) {
    MakeFrame(20);
    Select(product);
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitForFullReads(3));
    Quiesce();
    auto* sel = List()->selectionModel();
    for (int row : {0, 1, 2})
        sel->select(List()->model()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_EDIT_COPY));
    const std::string text = QGuiApplication::clipboard()->text().toLatin1().toStdString();
    ASSERT_EQ(text.size(), 15u + 3 * 87u);
    EXPECT_EQ(text.substr(0, 15), "   40205\t   3\r\n");
    std::vector<kt::customview::ClipboardRow> rows;
    ASSERT_TRUE(kt::customview::ParseClipboardText(text, rows));
    std::vector<int> copied;
    for (const auto& r : rows)
        copied.push_back(static_cast<int>(r.number));
    const std::vector<int> shown = {product->GetParmByDisplayIndex(0)->m_nNumber,
                                    product->GetParmByDisplayIndex(1)->m_nNumber,
                                    product->GetParmByDisplayIndex(2)->m_nNumber};
    EXPECT_EQ(copied, shown);

    CCustomView* view = MakeView({});
    Select(view);
    QCoreApplication::processEvents();
    List()->clearSelection();
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_EDIT_PASTE));
    ASSERT_EQ(view->EntryCount(), 3u);
    EXPECT_TRUE(view->IsModified());
    List()->clearSelection();
    List()->selectionModel()->select(List()->model()->index(1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_EDIT_PASTE));
    ASSERT_EQ(view->EntryCount(), 6u);
    ASSERT_EQ(List()->GetRowCount(), 6);
    std::vector<int> numbers;
    for (std::size_t i = 0; i < view->EntryCount(); ++i)
        numbers.push_back(view->GetItem(i)->m_Parm.m_nNumber);
    EXPECT_EQ(numbers,
              (std::vector<int>{shown[0], shown[2], shown[1], shown[0], shown[1], shown[2]}));
    // The pasted entries are read from the drive like the others.
    List()->RequestNextValue();
    ASSERT_TRUE(platform::PumpUntil([&] { return view->GetItemParm(5)->m_bLoaded != 0; }, 10000));
    Quiesce();

    modal->ClearLog();
    QGuiApplication::clipboard()->setText("not rows");
    ASSERT_TRUE(doc->OnCommand(kt::frame::ID_EDIT_PASTE));
    EXPECT_EQ(view->EntryCount(), 6u);
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Invalid Data in Clipboard");
    SavePng("custom-view-pasted.png");
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
