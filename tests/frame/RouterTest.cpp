// The main window's answer router: every tag of its tag space reaches its
// owner, every record is given back exactly once, and the parameter write's
// completion and failure.
#include <gtest/gtest.h>

#include <map>

#include "comm/CommErrorDlg.h"
#include "frame/FrameFixture.h"
#include "frame/ModelFixtures.h"

using namespace kt;

namespace {

enum class To { List, ControlBar, ConfigSet, Nobody };

// A list that records what it is handed, and gives every record back.
class RecordingList : public CDrvListView {
  public:
    using CDrvListView::CDrvListView;
    LRESULT OnMonitorResponse(WPARAM tag, comm::AnswerRecord record) override {
        answers.push_back(static_cast<int>(tag));
        return CDrvListView::OnMonitorResponse(tag, std::move(record));
    }
    LRESULT OnMonitorError(WPARAM tag, comm::AnswerRecord record) override {
        failures.push_back(static_cast<int>(tag));
        return CDrvListView::OnMonitorError(tag, std::move(record));
    }
    void ResumeMonitor() override { ++resumes; }
    void EditNextParameter(int row) override { nextRows.push_back(row); }
    void EditPreviousParameter(int row) override { previousRows.push_back(row); }
    std::vector<int> answers, failures, nextRows, previousRows;
    int resumes = 0;
};

// A frame whose control bar and configuration-set chain record their part.
class RoutingFrame : public CMainFrame {
  public:
    using CMainFrame::CMainFrame;
    bool ProductHoldsControl(CProductDevice*) override { return holdsControl; }
    void RemoveControlBar(CProductDevice* p) override { removed.push_back(p); }
    std::vector<int> controlAnswers, configAnswers;
    int configEnds = 0;
    bool holdsControl = false;
    std::vector<CProductDevice*> removed;

  protected:
    void OnControlBarResponse(UINT tag, comm::AnswerRecord record) override {
        controlAnswers.push_back(static_cast<int>(tag));
        CMainFrame::OnControlBarResponse(tag, std::move(record));
    }
    void OnConfigSetResponse(UINT tag, comm::AnswerRecord record) override {
        configAnswers.push_back(static_cast<int>(tag));
        CMainFrame::OnConfigSetResponse(tag, std::move(record));
    }
    void EndConfigSetTransferAfterFailure() override { ++configEnds; }
};

class Router : public test::FrameTest {
  protected:
    Router() {
        CMainFrame::SetListViewFactory(
            [](CArvntDoc* d, QWidget* parent) { return new RecordingList(d, parent); });
        doc = std::make_unique<CArvntDoc>();
        routing = new RoutingFrame(doc.get());
        frame = routing;
        EXPECT_TRUE(frame->LoadFrame());
        list = static_cast<RecordingList*>(frame->GetListView());
    }
    ~Router() override { CMainFrame::SetListViewFactory({}); }

    static std::uint8_t* Answer(wire::UserValue user = 0) { return wire::AllocRecord(16, user); }
    static std::uint8_t* Failure(const wire::ErrorBlock& block, wire::UserValue user = 0) {
        std::uint8_t* r = wire::AllocRecord(wire::kFailureRecordSize - 4, user);
        block.WriteTo(r);
        return r;
    }
    void SendAnswer(int tag, std::uint8_t* r) {
        platform::SendMessage(frame->GetSafeHwnd(), WM_COMM_ANSWER, static_cast<WPARAM>(tag),
                              wire::ToLParam(r));
    }
    void SendFailure(int tag, std::uint8_t* r) {
        platform::SendMessage(frame->GetSafeHwnd(), WM_COMM_FAILURE, static_cast<WPARAM>(tag),
                              wire::ToLParam(r));
    }
    // Captures the Communication Error dialog's texts.
    struct Shown {
        std::string message, caption, node, errorCode;
    };
    void ExpectErrorDialog(std::vector<Shown>& shown) {
        modal->AnswerDialog([&shown](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CCommErrorDlg&>(d);
            dlg.InitDialog();
            shown.push_back({dlg.m_message1162->text().toStdString(),
                             dlg.windowTitle().toStdString(), dlg.m_node1156->text().toStdString(),
                             dlg.m_errorCode1161->text().toStdString()});
            return IDOK;
        });
    }

    RoutingFrame* routing = nullptr;
    RecordingList* list = nullptr;
};

}  // namespace

TEST_F(Router, AnswersReachTheirOwnerByTag) {
    const std::map<int, To> table = {
        {1, To::List},         {24, To::List},        {35, To::List},        {47, To::Nobody},
        {48, To::Nobody},      {53, To::List},        {157, To::List},       {80, To::List},
        {93, To::ControlBar},  {103, To::ControlBar}, {110, To::ControlBar}, {111, To::Nobody},
        {112, To::ControlBar}, {114, To::ControlBar}, {115, To::ControlBar}, {117, To::ControlBar},
        {121, To::ConfigSet},  {126, To::ConfigSet},  {129, To::ConfigSet},  {136, To::ConfigSet},
        {137, To::ConfigSet},  {139, To::ConfigSet},  {140, To::List},       {200, To::List},
        {0, To::List},
    };
    for (const auto& [tag, to] : table) {
        SCOPED_TRACE(tag);
        list->answers.clear();
        routing->controlAnswers.clear();
        routing->configAnswers.clear();
        SendAnswer(tag, Answer());
        EXPECT_EQ(list->answers, to == To::List ? std::vector<int>{tag} : std::vector<int>{});
        EXPECT_EQ(routing->controlAnswers,
                  to == To::ControlBar ? std::vector<int>{tag} : std::vector<int>{});
        EXPECT_EQ(routing->configAnswers,
                  to == To::ConfigSet ? std::vector<int>{tag} : std::vector<int>{});
        EXPECT_EQ(wire::LiveRecordCount(), liveRecords);
    }
    EXPECT_TRUE(modal->Log().empty());
}

TEST_F(Router, FailuresReachTheirOwnerByTag) {
    wire::ErrorBlock block;
    block.SetErrorClass(0);
    block.SetErrorCode(16);
    // List failures show nothing here, and each first ends a configuration-set
    // transfer; the tree shows a failed node name write or read itself.
    for (int tag : {1, 24, 47, 48, 80, 114, 115, 157, 200}) {
        SCOPED_TRACE(tag);
        list->failures.clear();
        routing->configEnds = 0;
        modal->ClearLog();
        SendFailure(tag, Failure(block));
        const bool tree = tag == 47 || tag == 48;
        EXPECT_EQ(list->failures, tree ? std::vector<int>{} : std::vector<int>{tag});
        EXPECT_EQ(routing->configEnds, tree ? 0 : 1);
        EXPECT_EQ(modal->Log().size(), tree ? 1u : 0u);
        EXPECT_EQ(wire::LiveRecordCount(), liveRecords);
    }
    modal->ClearLog();

    // The configuration-set chain: the error dialog, then the transfer ends.
    std::vector<Shown> shown;
    for (int tag : {121, 126, 129, 136, 137, 139}) {
        ExpectErrorDialog(shown);
        routing->configEnds = 0;
        SendFailure(tag, Failure(block));
        EXPECT_EQ(routing->configEnds, 1) << tag;
    }
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].message, "An error occured while communicating to a device.");
    EXPECT_EQ(shown[0].errorCode, "STS 0x10");
    EXPECT_EQ(list->failures, std::vector<int>{200});
    EXPECT_EQ(wire::LiveRecordCount(), liveRecords);
}

TEST_F(Router, ConfigSetFailureOverEthernetNamesTheSelectedNode) {
    doc->m_selection.node = 9;
    wire::ErrorBlock block;
    block.SetAddressKind(2);
    block.SetNode(0);
    std::vector<Shown> shown;
    ExpectErrorDialog(shown);
    SendFailure(126, Failure(block));
    ExpectErrorDialog(shown);
    block.SetAddressKind(1);
    block.SetNode(4);
    SendFailure(126, Failure(block));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].node, "9");
    EXPECT_EQ(shown[1].node, "4");
}

TEST_F(Router, ControlBarFailuresShowOneErrorAndDropTheBar) {
    Tree()->InsertTreeItem(doc->m_pDevicesRoot, test::MakeNode(6), 0);
    CProductDevice* product = test::MakeProduct(6, "Drive 6");
    Tree()->InsertTreeItem(nullptr, product, 0);
    doc->m_selection.node = 6;
    routing->holdsControl = true;
    wire::ErrorBlock block;
    block.SetNode(99);
    std::vector<Shown> shown;
    ExpectErrorDialog(shown);
    SendFailure(110, Failure(block));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].node, "6");
    auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "A communication error occurred while controlling the device. \n\nControl Bar will "
              "be disabled.");
    EXPECT_EQ(messages[0].caption, "Drive 6");
    EXPECT_EQ(messages[0].flags & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_EQ(routing->removed, std::vector<CProductDevice*>{product});

    // Once shown, further control-bar errors show nothing.
    modal->ClearLog();
    for (int tag : {93, 111, 112, 117})
        SendFailure(tag, Failure(block));
    EXPECT_TRUE(modal->Log().empty());

    // A refused control write always explains itself.
    SendFailure(103, Failure(block));
    messages = modal->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text.substr(0, 50), "Another device may already be controlling this pro");
    EXPECT_EQ(routing->removed.size(), 2u);
    EXPECT_EQ(wire::LiveRecordCount(), liveRecords);
}

TEST_F(Router, ParameterWriteFailureNamesTheParameterAndValue) {
    frame->m_nLastWrittenParm = 12;
    frame->m_nLastWrittenValue = 5000;
    frame->m_bEditNextPending = 1;
    std::vector<Shown> shown;
    // Over Ethernet the node number travels as the user value.
    wire::ErrorBlock block;
    block.SetErrorClass(5);
    block.SetErrorCode(193);
    block.SetAddressKind(2);
    ExpectErrorDialog(shown);
    SendFailure(76, Failure(block, 5));
    // On serial the library's node stays.
    block.SetErrorClass(1);
    block.SetAddressKind(1);
    block.SetNode(17);
    frame->m_nLastWrittenValue = 0x100000000LL + 7;
    ExpectErrorDialog(shown);
    SendFailure(76, Failure(block, 5));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].message, "Parameter 12, Value 5000");
    EXPECT_EQ(shown[0].caption, "An error occurred while writing a value.");
    EXPECT_EQ(shown[0].node, "5");
    EXPECT_EQ(shown[1].message, "Parameter 12, Value 7");
    EXPECT_EQ(shown[1].node, "17");
    // The pending move waits for a write that succeeds.
    EXPECT_EQ(frame->m_bEditNextPending, 1);
    EXPECT_EQ(wire::LiveRecordCount(), liveRecords);
}

namespace {

class Sheet : public CDiagnosticsEditHost {
  public:
    bool GetDiagnosticsSelection(int& row) override {
        row = selected;
        return hasList;
    }
    void EditNextDiagnosticItem(int row) override { next.push_back(row); }
    void EditPreviousDiagnosticItem(int row) override { previous.push_back(row); }
    bool hasList = true;
    int selected = 2;
    std::vector<int> next, previous;
};

}  // namespace

TEST_F(Router, ParameterWriteCompletionMovesTheEditorOrResumes) {
    // Edit next: the list's first selected row.
    const int row = list->GetFirstSelectedRow();
    frame->m_bEditNextPending = 1;
    SendAnswer(76, Answer());
    EXPECT_EQ(list->nextRows, std::vector<int>{row});
    EXPECT_EQ(frame->m_bEditNextPending, 0);
    frame->m_bEditPreviousPending = 1;
    SendAnswer(76, Answer());
    EXPECT_EQ(list->previousRows, std::vector<int>{row});
    EXPECT_EQ(frame->m_bEditPreviousPending, 0);

    // Through the property sheet's Diagnostics page.
    Sheet sheet;
    frame->m_pDevicePropertySheet = &sheet;
    frame->m_bEditNextPending = 1;
    SendAnswer(76, Answer());
    EXPECT_EQ(sheet.next, std::vector<int>{2});
    EXPECT_EQ(frame->m_pDevicePropertySheet, nullptr);
    EXPECT_EQ(frame->m_bEditNextPending, 0);
    sheet.hasList = false;
    frame->m_pDevicePropertySheet = &sheet;
    frame->m_bEditPreviousPending = 1;
    SendAnswer(76, Answer());
    EXPECT_TRUE(sheet.previous.empty());
    EXPECT_EQ(frame->m_pDevicePropertySheet, nullptr);
    EXPECT_EQ(frame->m_bEditPreviousPending, 0);

    // Nothing pending: monitoring resumes only for a deferred resume on Ethernet.
    list->resumes = 0;
    list->m_bMonitorBeforeEdit = 1;
    list->m_bDeferredResume = 1;
    SendAnswer(76, Answer());
    EXPECT_EQ(list->resumes, 0);
    g_CommDispatcher.m_nConnectionKind = 1;
    SendAnswer(76, Answer());
    EXPECT_EQ(list->resumes, 1);
    list->m_bDeferredResume = 0;
    SendAnswer(76, Answer());
    EXPECT_EQ(list->resumes, 1);
    g_CommDispatcher.m_nConnectionKind = 0;
    EXPECT_EQ(list->nextRows.size(), 1u);
    EXPECT_EQ(wire::LiveRecordCount(), liveRecords);
}
