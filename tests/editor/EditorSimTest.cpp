// The parameter editor against the simulated drive over the Ethernet link:
// refresh, writes of each size, refused writes, Next after the write answer,
// the write failure, and the enumeration and bit pages with the drive's texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <bit>
#include <functional>
#include <memory>

#include "comm/CommErrorDlg.h"
#include "frame/FrameFixture.h"
#include "frame/ModelFixtures.h"
#include "parmdlg/ParmEditSheet.h"
#include "sim/InProcessTransport.h"
#include "sim/Node.h"
#include "support/Receiver.h"

using namespace kt;

namespace {

constexpr std::uint8_t kNodeNumber = 7;

// A list whose Next and Previous move the open editor to the record the test names.
class MovingList : public CDrvListView {
  public:
    using CDrvListView::CDrvListView;
    void StopMonitor() override { ++stops; }
    void ResumeMonitor() override { ++resumes; }
    void EditNextParameter(int row) override {
        nextRows.push_back(row);
        if (target)
            ReloadParmEditor(*target);
    }
    void EditPreviousParameter(int row) override { previousRows.push_back(row); }
    std::vector<int> nextRows, previousRows;
    const ParmEditorArgs* target = nullptr;
    int stops = 0, resumes = 0;
};

void SavePng(QWidget* w, const char* name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w->grab().save(QString(KT_TEST_OUTPUT_DIR) + "/" + name);
}

class EditorSim : public test::FrameTest {
  protected:
    EditorSim() {
        std::string error;
        node = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
        EXPECT_TRUE(node) << error;
        auto n = node;
        CQuenlo::SetTransportFactory([n]() -> std::unique_ptr<wire::Transport> {
            auto t = std::make_unique<sim::InProcessTransport>();
            t->AddNode(n);
            return t;
        });
        CMainFrame::SetListViewFactory(
            [](CArvntDoc* d, QWidget* parent) { return new MovingList(d, parent); });
        MakeFrame();
        list = static_cast<MovingList*>(frame->GetListView());
        CParmEditSheet::SetMainFrame(frame);
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 1;
        EXPECT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
        g_CommDispatcher.Connect(0, 0, node->Identity().ipv4, 0);

        nodeItem.m_nNodeNumber = kNodeNumber;
        nodeItem.SetNetAddress(AddressRecord(node->Identity().ipv4, 4, 0));
        product.m_pNode = &nodeItem;
        product.m_nNodeNumber = kNodeNumber;
        product.m_nLinkKind = kLinkWplLocal;
        product.SetPort(0);
        const std::uint8_t route[6] = {0, 1, 0, 0, 0, 0};
        product.SetRoute(route);
        product.m_Parms.CreateRecords(static_cast<int>(drive().parameters.size()), kRecordProduct);
    }
    ~EditorSim() override {
        CParmEditSheet::SetMainFrame(nullptr);
        CMainFrame::SetListViewFactory({});
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }

    sim::Device& drive() { return *node->FindDevice(0); }
    std::uint32_t DriveValue(std::uint16_t number) { return drive().parameters[number - 1].value; }

    // The record of a parameter, read from the drive as the list would have.
    CParmRecord* Loaded(std::uint16_t number) {
        test::Receiver rx;
        g_CommDispatcher.ReadParmFull(rx.GetSafeHwnd(), number, product.GetStation(),
                                      product.GetRoute(), product.GetNodeRoute(),
                                      product.GetCommAddress(), product.m_nLinkKind, 1, number);
        EXPECT_TRUE(rx.WaitFor(1));
        CParmRecord* r = product.GetParmByNumber(number);
        if (!rx.received.empty() && rx.received[0].message == WM_COMM_ANSWER)
            r->LoadDescriptor32(rx.received[0].bytes.data(), rx.received[0].bytes.size());
        return r;
    }

    ParmEditorArgs Args(CParmRecord* r) {
        ParmEditorArgs a;
        a.parent = list;
        a.parm = r;
        a.listView = list;
        a.node = kNodeNumber;
        a.device = &product;
        return a;
    }

    // Opens the editor on a record and runs `drive` while it is open.
    int Edit(CParmRecord* r, const std::function<int(CParmEditSheet&)>& body) {
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
            EXPECT_NE(sheet, nullptr);
            EXPECT_EQ(GetOpenParmEditor(), sheet);
            sheet->show();
            return sheet ? body(*sheet) : 0;
        });
        return OpenParmEditor(Args(r));
    }

    static CParmValuePage* ValuePage(CParmEditSheet& s) {
        return dynamic_cast<CParmValuePage*>(s.Page(0));
    }
    static void TypeDisplay(CParmValuePage* p, const char* text) {
        p->m_pDisplay->setText(text);
        p->OnDisplayChanged();
    }
    bool WaitDrive(std::uint16_t number, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF) {
        return platform::PumpUntil([&] { return (DriveValue(number) & mask) == value; }, 5000);
    }

    std::shared_ptr<sim::Node> node;
    MovingList* list = nullptr;
    CNodeItem nodeItem;
    CProductDevice product;
};

constexpr std::uint16_t kScurve = 75;     // u8, 0 to 100
constexpr std::uint16_t kRefHi = 56;      // s16, one decimal, -4000 to 4000
constexpr std::uint16_t kCurve = 45;      // real, 0.5 to 2.0
constexpr std::uint16_t kMotorType = 21;  // u8 enumeration of three texts
constexpr std::uint16_t kComp = 33;       // 8-bit binary with three named bits

}  // namespace

TEST_F(EditorSim, RereadsTheValueOnEveryRefreshTick) {
    CParmRecord* r = Loaded(kRefHi);
    Edit(r, [&](CParmEditSheet& s) {
        CParmValuePage* page = ValuePage(s);
        EXPECT_TRUE(page->IsTimerRunning());
        EXPECT_EQ(page->m_pDisplay->text(), "60.0");
        EXPECT_EQ(s.windowTitle().toStdString(), "56 -  " + r->m_strName);
        drive().parameters[kRefHi - 1].value = 725;
        platform::SendMessage(page->GetSafeHwnd(), WM_TIMER, kEditRefreshTimer, 0);
        EXPECT_TRUE(platform::PumpUntil([&] { return page->m_pDisplay->text() == "72.5"; }, 5000));
        // A change being typed is not overwritten by the next refresh.
        TypeDisplay(page, "10.0");
        drive().parameters[kRefHi - 1].value = 730;
        platform::SendMessage(page->GetSafeHwnd(), WM_TIMER, kEditRefreshTimer, 0);
        platform::PumpUntil([&] { return r->m_nValue == 730; }, 5000);
        EXPECT_EQ(page->m_pDisplay->text(), "10.0");
        SavePng(&s, "editor-value-page.png");
        return IDCANCEL;
    });
}

// A read the drive does not answer: the editor's own error names the
// parameter, reading stops, and the value shown is greyed as not read.
TEST_F(EditorSim, FailedReadIsReportedAndTheValueIsNotShownAsCurrent) {
    CParmRecord* r = Loaded(kRefHi);
    std::vector<std::pair<std::string, std::string>> errors;
    Edit(r, [&](CParmEditSheet& s) {
        CParmValuePage* page = ValuePage(s);
        EXPECT_TRUE(page->m_pDisplay->isEnabled());
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CCommErrorDlg&>(d);
            dlg.InitDialog();
            errors.emplace_back(dlg.m_message1162->text().toStdString(),
                                dlg.windowTitle().toStdString());
            return IDOK;
        });
        sim::Node::Fault gone;
        gone.op = wire::Op::NetReadParmFull;
        gone.status = 0x10;
        gone.count = -1;
        node->InjectFault(gone);
        platform::SendMessage(page->GetSafeHwnd(), WM_TIMER, kEditRefreshTimer, 0);
        EXPECT_TRUE(platform::PumpUntil([&] { return !errors.empty(); }, 5000));
        EXPECT_FALSE(page->m_pDisplay->isEnabled());
        EXPECT_FALSE(page->m_pRaw->isEnabled());
        EXPECT_NE(page->m_pDisplay->toolTip().indexOf("Not read"), -1);
        // No more reads once one has failed.
        platform::SendMessage(page->GetSafeHwnd(), WM_TIMER, kEditRefreshTimer, 0);
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        node->ClearFaults();
        return IDCANCEL;
    });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "Parameter 56");
    EXPECT_EQ(errors[0].second, "An error occurred while reading a value.");
}

TEST_F(EditorSim, WritesOfEachSizeChangeTheDrive) {
    struct Case {
        std::uint16_t number;
        const char* text;
        std::uint32_t expected;
        std::uint32_t mask;
    } cases[] = {
        {kScurve, "42", 42, 0xFF},
        {kRefHi, "-12.5", 0xFF83, 0xFFFF},  // -125 in two bytes
        {kCurve, "1.5", std::bit_cast<std::uint32_t>(1.5f), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        CParmRecord* r = Loaded(c.number);
        ASSERT_TRUE(r->IsWritable()) << c.number;
        Edit(r, [&](CParmEditSheet& s) {
            TypeDisplay(ValuePage(s), c.text);
            EXPECT_FALSE(ValuePage(s)->IsInvalid()) << c.text;
            EXPECT_TRUE(s.ApplyButton()->isEnabled());
            s.OnApply();
            EXPECT_TRUE(WaitDrive(c.number, c.expected, c.mask)) << c.text;
            EXPECT_EQ(frame->m_nLastWrittenParm, c.number);
            return IDOK;
        });
    }
}

TEST_F(EditorSim, InvalidInputIsMarkedAndNeverWritten) {
    CParmRecord* r = Loaded(kScurve);
    const std::uint32_t before = DriveValue(kScurve);
    const int result = Edit(r, [&](CParmEditSheet& s) {
        CParmValuePage* page = ValuePage(s);
        TypeDisplay(page, "101");
        EXPECT_TRUE(page->IsInvalid());
        EXPECT_EQ(page->m_pRaw->text(), "Invalid");
        EXPECT_FALSE(s.OkButton()->isEnabled());
        EXPECT_FALSE(s.ApplyButton()->isEnabled());
        EXPECT_EQ(page->m_pRaw->palette().color(QPalette::Text), QColor(255, 0, 0));
        SavePng(&s, "editor-invalid.png");
        // OK is refused: the message, and the sheet stays open with the edit.
        s.OnOk();
        EXPECT_EQ(s.result(), 0);
        EXPECT_TRUE(page->IsChanged());
        // Next with the refused write: no move, and no move waits for a later write.
        modal->AnswerMessage(IDYES);
        s.OnNext();
        EXPECT_EQ(frame->m_bEditNextPending, 0);
        EXPECT_TRUE(list->nextRows.empty());
        // The raw field: 0x1F in decimal radix is 31.
        page->OnRadix(parmedit::kRadixDec);
        page->m_pRaw->setText("0x1F");
        page->OnRawChanged();
        EXPECT_FALSE(page->IsInvalid());
        EXPECT_EQ(page->m_pDisplay->text(), "31");
        page->m_pRaw->setText("12a");
        page->OnRawChanged();
        EXPECT_EQ(page->m_pDisplay->text(), "Invalid");
        return IDCANCEL;
    });
    EXPECT_EQ(result, IDCANCEL);
    int refusals = 0;
    for (const auto& m : modal->Messages())
        refusals += m.text == "Value out of range" && m.caption == "KT Utilities Error";
    EXPECT_EQ(refusals, 2);
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 1000);
    EXPECT_EQ(DriveValue(kScurve), before);
}

TEST_F(EditorSim, NextMovesOnlyAfterTheWriteAnswer) {
    CParmRecord* first = Loaded(kScurve);
    CParmRecord* second = Loaded(kRefHi);
    const ParmEditorArgs target = Args(second);
    list->target = &target;
    Edit(first, [&](CParmEditSheet& s) {
        TypeDisplay(ValuePage(s), "55");
        modal->AnswerMessage(IDYES);  // "Changes were made but not written.  Save changes?"
        s.OnNext();
        EXPECT_EQ(frame->m_bEditNextPending, 1);
        EXPECT_TRUE(list->nextRows.empty());
        EXPECT_TRUE(platform::PumpUntil([&] { return !list->nextRows.empty(); }, 5000));
        EXPECT_EQ(DriveValue(kScurve), 55u);
        EXPECT_EQ(frame->m_bEditNextPending, 0);
        EXPECT_EQ(s.Parameter(), second);
        EXPECT_EQ(ValuePage(s)->m_pDisplay->text(), "60.0");
        // Answering No moves at once without writing.
        list->target = nullptr;
        TypeDisplay(ValuePage(s), "1.0");
        modal->AnswerMessage(IDNO);
        s.OnNext();
        EXPECT_EQ(list->nextRows.size(), 2u);
        // The arrow keys move from a field, and a reload inside the key is safe.
        list->target = &target;
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(ValuePage(s)->m_pDisplay, &down);
        EXPECT_EQ(list->nextRows.size(), 3u);
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(ValuePage(s)->m_pDisplay, &up);
        EXPECT_EQ(list->previousRows.size(), 1u);
        platform::PumpMessages();
        // The key filter: a letter never reaches a decimal field.
        CParmValuePage* page = ValuePage(s);
        page->OnRadix(parmedit::kRadixDec);
        page->m_pDisplay->setFocus();
        const QString before = page->m_pDisplay->text();
        QKeyEvent g(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, "g");
        QApplication::sendEvent(page->m_pDisplay, &g);
        EXPECT_EQ(page->m_pDisplay->text(), before);
        EXPECT_FALSE(page->IsChanged());
        return IDOK;
    });
    EXPECT_EQ(DriveValue(kRefHi), 600u);
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Changes were made but not written.  Save changes?");
}

TEST_F(EditorSim, WriteFailureNamesTheParameterValueAndNode) {
    CParmRecord* r = Loaded(kScurve);
    CParmRecord missing;
    r->CopyTo(missing);
    missing.m_nNumber = 999;  // the drive has no such parameter: the read and the write fail
    struct Shown {
        std::string message, caption;
        int node;
    };
    std::vector<Shown> shown;
    auto record = [&](platform::ModalDialog& d) {
        auto* dlg = dynamic_cast<CCommErrorDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (dlg)
            shown.push_back({dlg->m_strMessage, dlg->m_strCaption, dlg->m_block.Node()});
        return IDOK;
    };
    Edit(&missing, [&](CParmEditSheet& s) {
        modal->AnswerDialog(record);
        modal->AnswerDialog(record);
        EXPECT_TRUE(platform::PumpUntil([&] { return shown.size() == 1; }, 5000));
        EXPECT_TRUE(ValuePage(s)->m_bReadFailed);
        TypeDisplay(ValuePage(s), "5");
        s.OnOk();
        EXPECT_EQ(s.result(), QDialog::Accepted);
        EXPECT_TRUE(platform::PumpUntil([&] { return shown.size() == 2; }, 5000));
        return IDOK;
    });
    ASSERT_EQ(shown.size(), 2u);
    // The read's failure, then the write's; each names node 7, the node of the
    // parameter's device.
    const auto has = [](const Shown& s, const std::string& text) {
        return s.message == text || s.caption == text;
    };
    EXPECT_TRUE(has(shown[0], "An error occurred while reading a value."));
    EXPECT_TRUE(has(shown[0], "Parameter 999"));
    EXPECT_TRUE(has(shown[1], "An error occurred while writing a value."));
    EXPECT_TRUE(has(shown[1], "Parameter 999, Value 5")) << shown[1].message << shown[1].caption;
    EXPECT_EQ(shown[0].node, kNodeNumber);
    EXPECT_EQ(shown[1].node, kNodeNumber);
}

TEST_F(EditorSim, EnumerationPageShowsTheDriveTextsAndWritesTheChoice) {
    CParmRecord* r = Loaded(kMotorType);
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmEnumPage*>(s.Page(0));
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(s.Tabs()->tabText(0), "&List Selection");
        EXPECT_EQ(page->m_nTextRequests, 3);
        EXPECT_TRUE(platform::PumpUntil([&] { return page->m_pList->count() == 3; }, 5000));
        EXPECT_EQ(page->m_pList->itemText(0), "Induction");
        EXPECT_EQ(page->m_pList->itemText(2), "Perm Magnet");
        EXPECT_EQ(page->m_pList->currentIndex(), 0);
        SavePng(&s, "editor-enum-page.png");
        // An internal value outside the limits selects the current value again.
        page->m_pInternal->setText("7");
        page->OnInternalChanged();
        EXPECT_TRUE(page->IsInvalid());
        EXPECT_FALSE(s.OkButton()->isEnabled());
        page->OnSelChange(2);
        EXPECT_FALSE(page->IsInvalid());
        s.OnApply();
        EXPECT_TRUE(WaitDrive(kMotorType, 2, 0xFF));
        return IDOK;
    });
}

TEST_F(EditorSim, EnumerationWithNothingSelectedWritesTheValueRead) {
    CParmRecord* r = Loaded(kMotorType);
    drive().parameters[kMotorType - 1].value = 1;
    r->m_nValue = 1;
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmEnumPage*>(s.Page(0));
        platform::PumpUntil([&] { return page->m_pList->count() == 3; }, 5000);
        page->m_pList->setCurrentIndex(-1);
        page->MarkChanged(true);  // a key press in the list
        EXPECT_EQ(page->GetEditValue(), 1);
        return IDCANCEL;
    });
}

TEST_F(EditorSim, BitPageLabelsTheNamedBitsAndWritesTheBoxes) {
    CParmRecord* r = Loaded(kComp);
    Edit(r, [&](CParmEditSheet& s) {
        auto* page = dynamic_cast<CParmBitPage*>(s.Page(0));
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(s.Tabs()->tabText(0), "&Bit Selection");
        EXPECT_TRUE(platform::PumpUntil(
            [&] { return page->m_pBox[2]->text() == "2 - Phase Reverse"; }, 5000));
        EXPECT_EQ(page->m_pBox[0]->text(), "0 - Wave Reflection");
        EXPECT_TRUE(page->m_pBox[0]->isChecked());
        EXPECT_FALSE(page->m_pBox[3]->isEnabled());
        EXPECT_TRUE(page->m_pBox[8]->isHidden());  // an 8-bit parameter
        SavePng(&s, "editor-bit-page.png");
        page->m_pBox[2]->setChecked(true);
        page->OnBoxClicked(2);
        s.OnApply();
        EXPECT_TRUE(WaitDrive(kComp, 5, 0xFF));
        return IDOK;
    });
}
