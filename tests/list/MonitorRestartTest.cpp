// Starting or resuming monitoring while one of its reads is still out: one
// sweep runs, never more than one of its requests is out on the link, and
// monitoring comes back whichever way it was restarted.
#include "list/ListFixture.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include "app/FrameTags.h"
#include "customview/CustomView.h"
#include "parmdlg/ParmEditOpen.h"

namespace kt::test {
namespace {

// A list that notes, at each answer or failure of its monitoring, how many
// other requests are still out on the link, and that can act right after a
// given answer, while the next read is out.
class CountingList : public CDrvListView {
  public:
    using CDrvListView::CDrvListView;
    using CDrvListView::SelectRow;

    LRESULT OnMonitorResponse(WPARAM tag, comm::AnswerRecord record) override {
        Note(tag);
        const LRESULT result = CDrvListView::OnMonitorResponse(tag, std::move(record));
        After();
        return result;
    }
    LRESULT OnMonitorError(WPARAM tag, comm::AnswerRecord record) override {
        Note(tag);
        const LRESULT result = CDrvListView::OnMonitorError(tag, std::move(record));
        After();
        return result;
    }

    int answers = 0;
    int mostOthers = 0;
    // Runs once, after the answer of this count.
    int actAfter = -1;
    std::function<void()> act;

  private:
    static std::size_t OnLink() {
        wire::Engine* engine = nullptr;
        if (g_CommDispatcher.m_nConnectionKind == 0)
            engine = vexlink::ActiveEngine();
        else if (CQuenlo* q = CCommDispatcher::EthernetLibrary())
            engine = q->GetEngine();
        return engine ? engine->Pending() : 0;
    }
    int Others() const {
        // The record handed over now still counts as posted.
        return static_cast<int>(OnLink()) + platform::PendingPostCount() - 1;
    }
    void Note(WPARAM tag) {
        ++answers;
        int others = Others();
        // The link's thread counts a request as out until just after it
        // posted the answer: it is given a moment to catch up.
        for (int i = 0; i < 200 && others > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            others = Others();
        }
        if (others > mostOthers) {
            mostOthers = others;
            ADD_FAILURE() << "answer " << answers << " (tag " << tag << "): " << others
                          << " more requests out (" << OnLink() << " on the link)";
        }
    }
    void After() {
        if (answers != actAfter || !act)
            return;
        auto run = std::move(act);
        act = nullptr;
        run();
    }
};

struct Path {
    const char* name;
    bool ethernetOnly;
    // Whether the path waits out the link's time-out (an answer that never comes).
    bool lost;
};

class RestartTest : public ListTest {
  protected:
    RestartTest() {
        CMainFrame::SetListViewFactory(
            [](CArvntDoc* d, QWidget* parent) { return new CountingList(d, parent); });
        CDrvListView::SetParmEditorOpener([](const ParmEditorArgs&) { return IDOK; });
    }
    ~RestartTest() override {
        CDrvListView::SetParmEditorOpener({});
        CMainFrame::SetListViewFactory({});
        vexlink::SetTransportFactory({});
    }

    void UseSerialLink() {
        auto n = node;
        auto l = log;
        vexlink::SetTransportFactory(
            [n, l](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return std::make_unique<RecordingTransport>(l, std::vector{n});
            });
        platform::WriteProfileInt("Settings", "Comm Type", 0);
    }

    CountingList* Counting() { return static_cast<CountingList*>(List()); }

    // Stops monitoring and waits until either link has nothing left out.
    bool Settle() {
        List()->StopMonitor();
        return platform::PumpUntil(
            [] {
                const wire::Engine* serial = vexlink::ActiveEngine();
                CQuenlo* q = CCommDispatcher::EthernetLibrary();
                const wire::Engine* ethernet = q ? q->GetEngine() : nullptr;
                return (!serial || serial->Pending() == 0) &&
                       (!ethernet || ethernet->Pending() == 0) && platform::PendingPostCount() == 0;
            },
            5000);
    }
};

class MonitorRestart : public RestartTest,
                       public testing::WithParamInterface<std::tuple<bool, int>> {};

const Path kPaths[] = {
    {"Monitor off and on", false, false},
    {"start again", false, false},
    {"resume", false, false},
    {"stop and resume", false, false},
    {"Go To", false, false},
    {"write completion resumes", true, false},
    {"answer dropped by another cancel", false, true},
};

TEST_P(MonitorRestart, OneSweepRunsAndComesBack) {
    const bool serial = std::get<0>(GetParam());
    const Path& path = kPaths[std::get<1>(GetParam())];
    if (serial)
        UseSerialLink();
    MakeFrame(30);
    if (serial) {
        nodeItem->m_nConnectionKind = kConnSerial;
        nodeItem->m_Address.m_nStation = kNode;
    }
    if (path.lost) {
        // The wait for an answer that never comes ends soon after the time-out.
        if (serial)
            vexlink::SetTimeout(300);
        else
            CCommDispatcher::EthernetLibrary()->SetTimeout(300);
    }
    CountingList* list = Counting();
    std::size_t restartAt = 0;
    // Mid-sweep, after the third answer: the next read is out.
    list->actAfter = 3;
    list->act = [&] {
        switch (std::get<1>(GetParam())) {
            case 0:
                list->OnMonitor();
                EXPECT_EQ(list->m_bMonitor, 0u);
                list->OnMonitor();
                break;
            case 1:
                list->RequestNextValue();
                break;
            case 2:
                list->ResumeMonitor();
                break;
            case 3:
                list->StopMonitor();
                list->ResumeMonitor();
                break;
            case 4:
                list->GoToItem(product->GetParmByDisplayIndex(0)->m_nNumber - 1);
                break;
            case 5: {
                // The editor's write came back, with the resume left to it.
                list->m_bMonitorBeforeEdit = 1;
                list->m_bDeferredResume = 1;
                std::uint8_t* r = wire::AllocRecord(16, 0);
                platform::SendMessage(MainWnd(), WM_COMM_ANSWER, frametag::kParmWrite,
                                      wire::ToLParam(r));
                break;
            }
            case 6:
                // Another user of the main window drops everything it had out.
                g_CommDispatcher.CancelMessages(MainWnd());
                list->RequestNextValue();
                restartAt = SeenCount();
                break;
        }
        EXPECT_EQ(list->m_bMonitor, 1u);
    };
    Select(product);
    modal->ClearLog();  // the node's verification
    ASSERT_TRUE(platform::PumpUntil([&] { return list->answers >= 3 + 12; }, 10000))
        << list->answers << " answers";
    EXPECT_TRUE(Settle());
    EXPECT_EQ(list->mostOthers, 0);
    if (path.lost) {
        // One sweep from the top row, each visible row once in its turn.
        auto seen = Seen();
        seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(restartAt));
        std::vector<int> reads = FullReads(seen);
        const int top = List()->GetTopIndex();
        // The read that was out when the answer was dropped may still follow.
        const auto first =
            std::find(reads.begin(), reads.end(), product->GetParmByDisplayIndex(top)->m_nNumber);
        reads.erase(reads.begin(), first);
        const std::size_t sweep = static_cast<std::size_t>(List()->GetCountPerPage() + 1);
        ASSERT_GE(reads.size(), 6u);
        for (std::size_t i = 0; i < reads.size() && i < sweep; ++i)
            EXPECT_EQ(reads[i],
                      product->GetParmByDisplayIndex(top + static_cast<int>(i))->m_nNumber)
                << "read " << i;
    }
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_TRUE(AllRecordsBack());
}

// A custom view's chain (its entry checks, then the values) restarted while
// one of its requests is out, by a start and by a paste into the view.
TEST_F(RestartTest, ACustomViewsSweepRunsOnceAfterARestart) {
    for (const bool paste : {false, true}) {
        SCOPED_TRACE(paste ? "paste" : "start again");
        MakeFrame(20);
        auto* view = static_cast<CCustomView*>(Tree()->NewCustomView("Line 3 pumps"));
        ASSERT_TRUE(view);
        for (std::uint16_t n : {8, 3, 5}) {
            CParmRecord record;
            record.m_nNumber = n;
            view->AddItem(CCustomViewItem::ForDevice(record, kNode, 0, product->m_nFamily, 1,
                                                     product->m_nConfig, 0, product->Address()),
                          true);
        }
        CountingList* list = Counting();
        list->actAfter = 3;
        list->act = [&] {
            if (paste) {
                list->SelectRow(0);
                EXPECT_EQ(list->PasteRowsText(list->CopyRowsText()), 0u);
            } else {
                list->RequestNextValue();
            }
        };
        Select(view);
        modal->ClearLog();
        ASSERT_TRUE(platform::PumpUntil([&] { return list->answers >= 3 + 12; }, 10000))
            << list->answers << " answers";
        EXPECT_EQ(List()->GetRowCount(), paste ? 4 : 3);
        EXPECT_TRUE(Settle());
        EXPECT_EQ(list->mostOthers, 0);
        EXPECT_TRUE(AllRecordsBack());
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        ClearSeen();
    }
}

// Every path on both links, but those that are the Ethernet link's only.
std::vector<std::tuple<bool, int>> AllPaths() {
    std::vector<std::tuple<bool, int>> all;
    for (const bool serial : {false, true})
        for (int i = 0; i < static_cast<int>(std::size(kPaths)); ++i)
            if (!serial || !kPaths[i].ethernetOnly)
                all.emplace_back(serial, i);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Paths, MonitorRestart, testing::ValuesIn(AllPaths()),
                         [](const testing::TestParamInfo<MonitorRestart::ParamType>& info) {
                             std::string name =
                                 std::string(std::get<0>(info.param) ? "Serial_" : "Ethernet_") +
                                 kPaths[std::get<1>(info.param)].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace kt::test
